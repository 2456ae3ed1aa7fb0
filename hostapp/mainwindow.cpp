#include "hostapp/mainwindow.h"

#include "host/frmformaprocesos.h"
#include "host/ugnproce.h"
#include "rtl/exceptions.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

TMainWindow::TMainWindow(QWidget* Parent) : QMainWindow(Parent) {
    setWindowTitle(QStringLiteral("Varnek"));
    FTaskArea = new QWidget(this);
    FTaskArea->setObjectName(QStringLiteral("PnlTareas"));
    setCentralWidget(FTaskArea);
    FTaskArea->installEventFilter(this);
    statusBar()->showMessage(QStringLiteral("Varnek"));
    resize(QSize(880, 660).boundedTo(Room()));
}

QSize TMainWindow::Room() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // The window's frame, once it has one.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    return s->availableGeometry().size() - frame;
}

TMainWindow::~TMainWindow() { UnloadModule(); }

void TMainWindow::LoadModule(const TSessionArgs& A) {
    UnloadModule();
    const QString path = A.Modulo.isEmpty() ? DefaultModulePath() : A.Modulo;
    if (!FModule.Open(path)) throw rtl::Exception(FModule.Error());
    auto w = [](const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); };
    const uintptr_t handle = uintptr_t(FTaskArea->winId());
    uintptr_t screen = 0;
    try {
        screen = FModule.VOpLoadDllW(handle, w(A.Protocolo), w(A.AliasCnx), w(A.Servidor),
                                     w(A.Usuario), w(A.Clave), w(A.Empresa), w(A.Filtro),
                                     w(A.Version));
    } catch (...) {
        FModule.Close();
        throw;
    }
    FModule.SetLoaded(true);
    FScreen = QWidget::find(WId(screen));
    if (!FScreen) {
        UnloadModule();
        throw rtl::Exception(QStringLiteral("El módulo no devolvió una pantalla válida"));
    }
    if (FScreen->parentWidget() != FTaskArea) FScreen->setParent(FTaskArea);
    FScreen->move(0, 0);
    // The window never gets smaller than what shows every control of the screen, unless the
    // monitor itself is smaller (a netbook's 600 lines): then it fits the monitor and the
    // screen's scroll box scrolls. It is titled with the process it shows.
    const QSize around = size() - FTaskArea->size();  // menu and status line
    FTaskArea->setMinimumSize(FScreen->minimumSizeHint().expandedTo(QSize(0, 0)).boundedTo(Room() - around));
    if (auto* form = qobject_cast<TFrmFormaProcesos*>(FScreen))
        setWindowTitle(QStringLiteral("%1 - Varnek").arg(form->Titulo()));
    FModule.CambiarTamano(FTaskArea->width(), FTaskArea->height());
    FScreen->show();
    MostrarSesion();
    // The status line follows the screen's company selector (its own handler runs first and
    // sets the session's company).
    if (auto* empresa = FScreen->findChild<QComboBox*>(QStringLiteral("cmbEmpresa")))
        connect(empresa, &QComboBox::currentIndexChanged, this, &TMainWindow::MostrarSesion);
}

void TMainWindow::MostrarSesion() {
    statusBar()->showMessage(QStringLiteral("Usuario %1, empresa %2").arg(gStCodiUsua, gStCodiEmpr));
}

void TMainWindow::UnloadModule() {
    FScreen = nullptr;
    FModule.Close();
    FTaskArea->setMinimumSize(0, 0);
    setWindowTitle(QStringLiteral("Varnek"));
}

bool TMainWindow::eventFilter(QObject* O, QEvent* E) {
    if (O == FTaskArea && E->type() == QEvent::Resize && FScreen && FModule.Loaded())
        FModule.CambiarTamano(FTaskArea->width(), FTaskArea->height());
    return QMainWindow::eventFilter(O, E);
}

void TMainWindow::closeEvent(QCloseEvent* E) {
    // A screen that is still working (a run waiting for its worker) refuses to close; the
    // module stays loaded until it can.
    if (FScreen && FModule.Loaded() && !FScreen->close()) {
        E->ignore();
        return;
    }
    UnloadModule();
    E->accept();
}
