// The screen as a clerk works it with the keyboard: the tab order, the accelerators of the
// visible buttons only, the grid left with Tab, and a window too small for the design.
#include "servidor.h"

#include "host/application.h"
#include "host/messagebox.h"
#include "host/sclientdataset.h"
#include "host/tvsdbqbe.h"
#include "module/cnmtupex.h"
#include "rtl/settings.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "tests/printers.h"
#include "tests/screen/esperaconsulta.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QStringList Nombres(const QList<QWidget*>& L) {
    QStringList r;
    for (QWidget* w : L) r << w->objectName();
    return r;
}

struct Teclado : testing::Test {
    host::TRecordMessages mensajes;
    rtl::TFormatSettings formato = rtl::FormatSettings();
    QWidget ventana;  // the host's task area
    TFrmNmTupex* f = nullptr;
    int consultas = 0;

    void SetUp() override {
        rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        rtl::FormatSettings().DateSeparator = '/';
        ventana.resize(855, 590);
        ventana.show();
        CargarPantalla(uintptr_t(ventana.winId()));
        f = FrmNmTupex;
        ASSERT_TRUE(f);
        f->show();
        QApplication::setActiveWindow(&ventana);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ventana));
        f->VSDBQbe1->AskConditions = [this](const QList<host::TQbeCondition>&) {
            ++consultas;
            return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{});
        };
    }
    void TearDown() override {
        VOpUnLoadDll();
        rtl::FormatSettings() = formato;
    }

    /// The controls Tab visits from the company selector until it comes back to it.
    QList<QWidget*> Recorrido() {
        f->cmbEmpresa->setFocus();
        QList<QWidget*> r{QApplication::focusWidget()};
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            if (!w || w == r.first()) break;
            r << w;
        }
        return r;
    }
};

TEST_F(Teclado, TabFollowsTheLayoutAndSkipsWhatIsOutOfSightOrDisabled) {
    // Clientes: the consecutive is disabled, the report buttons too, the progress page hidden.
    QList<QWidget*> esperado{f->cmbEmpresa, f->RdgInterfaz->Button(0), f->EdtFecProc,          f->VSDBQbe1,
                             f->dbGrdDatos, f->BitBtnAcepta,           f->PgeProceso->tabBar()};
    EXPECT_EQ(Nombres(Recorrido()), Nombres(esperado));

    // Movimiento Contable after a run: the consecutive and both report buttons, Errores Siesa
    // first; the radio group is one stop, on its chosen item.
    f->RdgInterfaz->Button(3)->click();
    f->BitBtnErrorSiesa->setEnabled(true);
    f->BitBtnErrProc->setEnabled(true);
    esperado = {
        f->cmbEmpresa, f->RdgInterfaz->Button(3), f->EdtFecProc,       f->EdtSecuencial, f->VSDBQbe1,
        f->dbGrdDatos, f->BitBtnAcepta,           f->BitBtnErrorSiesa, f->BitBtnErrProc, f->PgeProceso->tabBar()};
    EXPECT_EQ(Nombres(Recorrido()), Nombres(esperado));
    for (QWidget* w : {static_cast<QWidget*>(f->BitBtnCancela), static_cast<QWidget*>(f->BitBtnAyuda)})
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
}

TEST_F(Teclado, SpaceAfterAceptarDoesNotCloseTheScreen) {
    f->BitBtnAcepta->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), f->BitBtnCancela);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(f->isVisible());
}

TEST_F(Teclado, EachAcceleratorPressesOneVisibleButton) {
    f->EdtFecProc->setText("01/01/2010");
    f->EdtFecProc->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    QTest::qWait(300);  // an accelerator presses the button as a click, shown for a moment
    EXPECT_EQ(consultas, 1);  // Consultar, not the hidden Cancelar
    EXPECT_TRUE(f->isVisible());
    // No two visible buttons of the screen share an accelerator.
    QStringList teclas;
    for (QAbstractButton* b : f->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(f) || b->shortcut().isEmpty()) continue;
        const QRect enPanel = b->parentWidget()->rect();
        if (!enPanel.intersects(b->geometry())) continue;
        const QString k = b->shortcut().toString();
        EXPECT_FALSE(teclas.contains(k)) << k.toStdString() << " " << b->objectName().toStdString();
        teclas << k;
    }
    EXPECT_TRUE(teclas.contains("Alt+C"));
    EXPECT_TRUE(teclas.contains("Alt+A"));
}

TEST_F(Teclado, TabLeavesTheGridAndCtrlTabMovesInsideIt) {
    f->EdtFecProc->setText("01/01/2010");
    f->VSDBQbe1->click();
    EsperarConsulta(f->VSDBQbe1);
    ASSERT_GT(DtmNmTupex->CdsTerceros->RecordCount(), 1);
    f->dbGrdDatos->setFocus();
    f->dbGrdDatos->setCurrentIndex(f->dbGrdDatos->model()->index(0, 0));
    QTest::keyClick(f->dbGrdDatos, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f->dbGrdDatos->currentIndex().column(), 1);
    EXPECT_EQ(QApplication::focusWidget(), f->dbGrdDatos);
    EXPECT_EQ(f->PgeProceso->currentWidget(), f->TabSheet1);  // the page control kept its page
    QTest::keyClick(f->dbGrdDatos, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f->dbGrdDatos->currentIndex().column(), 0);
    QTest::keyClick(f->dbGrdDatos, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f->BitBtnAcepta);
}

TEST_F(Teclado, TheDateBoxOpensTheCalendarAndTypingReplacesItsDate) {
    int abierto = 0;
    f->VsFecha1->AskDate = [&](const QDate& Inicial) {
        ++abierto;
        EXPECT_EQ(Inicial, QDate(2017, 6, 30));
        return std::optional<QDate>(QDate(2017, 5, 31));
    };
    f->EdtFecProc->setText("30/06/2017");
    f->EdtFecProc->setFocus();
    QTest::keyClick(f->EdtFecProc, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(abierto, 1);
    EXPECT_EQ(f->EdtFecProc->text(), "31/05/2017");
    f->EdtFecProc->setText("30/06/2017");
    QTest::keyClick(f->EdtFecProc, Qt::Key_F4);
    EXPECT_EQ(abierto, 2);
    // Entered with the mouse or the keyboard, the box's date is replaced by what is typed.
    f->cmbEmpresa->setFocus();
    QTest::mouseClick(f->EdtFecProc, Qt::LeftButton, {}, QPoint(5, f->EdtFecProc->height() / 2));
    QApplication::processEvents();
    QTest::keyClicks(f->EdtFecProc, "01/01/2010");
    EXPECT_EQ(f->EdtFecProc->text(), "01/01/2010");
}

TEST_F(Teclado, TooSmallAWindowScrollsInsteadOfCoveringTheButtons) {
    EXPECT_EQ(f->minimumSizeHint(), QSize(855, 590));
    f->CambiarTamano(880, 560);
    QApplication::processEvents();
    // The controls keep their design places; the scroll box scrolls to reach them.
    EXPECT_EQ(f->PgeProceso->y(), 59);
    EXPECT_EQ(f->PgeProceso->height(), 361);
    EXPECT_GE(f->PnlOkCancel->geometry().top(), f->PgeProceso->geometry().bottom());
    EXPECT_GE(f->ScbContenido->height(), 493);
    EXPECT_TRUE(f->ScbPrincipal->verticalScrollBar()->isVisible());
    f->CambiarTamano(855, 590);
}

TEST_F(Teclado, TheTitleBandNamesTheProcess) {
    EXPECT_EQ(f->LblTitulo->text(), "Interfaz Nómina - Siesa");
    EXPECT_EQ(f->Titulo(), "Interfaz Nómina - Siesa");
    EXPECT_EQ(f->windowTitle(), "FrmNmTupex");
}

} // namespace
