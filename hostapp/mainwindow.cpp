#include "hostapp/mainwindow.h"

#include "host/frmformaprocesos.h"
#include "host/ugnproce.h"
#include "rtl/exceptions.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

TMainWindow::TMainWindow(QWidget* Parent) : QMainWindow(Parent) {
    setWindowTitle(QStringLiteral("Varnek"));
    FTaskArea = new QWidget(this);
    FTaskArea->setObjectName(QStringLiteral("PnlTareas"));
    setCentralWidget(FTaskArea);
    FTaskArea->installEventFilter(this);
    statusBar()->showMessage(QStringLiteral("Varnek"));
    resize(880, 660);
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
    // The window never gets smaller than what shows every control of the screen, and is
    // titled with the process it shows.
    FTaskArea->setMinimumSize(FScreen->minimumSizeHint().expandedTo(QSize(0, 0)));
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
