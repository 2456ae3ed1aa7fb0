// The pre-check of the screen's preview against the reference server in this process over
// the demo database: the rows the run then refuses are the rows marked, in light red with
// their reasons as tooltip; the status line says how many; an older server without the
// method leaves the screen as it was.
#include "corrida.h"
#include "servidor.h"

#include "host/frmformaprocesos.h"
#include "host/sclientdataset.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "screen/prevalidacion.h"
#include "screen/tdbgrid.h"
#include "db/datasetmodel.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QCoreApplication>
#include <QElapsedTimer>

using namespace corrida;

namespace {

void Ejecutar(const QString& Sentencia) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "prevalidacion");
        db.setDatabaseName(Demo().BaseDatos);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(Sentencia)) << Sentencia.toStdString();
    }
    QSqlDatabase::removeDatabase("prevalidacion");
}

struct Prevalidacion : TCorrida {
    QString estadoBase;
    void SetUp() override {
        Preparar();
        Demo().Servidor->FechaFija = rtl::TDateTime(rtl::EncodeDate(2017, 6, 14) + rtl::EncodeTime(15, 20, 0, 0));
        Demo().Servidor->SinPrevalidar = false;
        CargarPantalla();
        Tomar();
        estadoBase = f->LblStatus->text();
    }
    void TearDown() override {
        Demo().Servidor->SinPrevalidar = false;
        TCorrida::TearDown();
    }
    /// The marked rows, 1-based as the document numbers third parties.
    QStringList Marcadas() {
        QStringList l;
        for (int i = 0; i < d->CdsTerceros->RecordCount(); ++i)
            if (!f->Prevalidacion()->Motivos(i).isEmpty()) l << QString::number(i + 1);
        return l;
    }
    /// The colour the grid paints in the middle of a row's first cell.
    QColor ColorDeFila(int Fila) {
        f->dbGrdDatos->scrollTo(f->dbGrdDatos->Model()->index(Fila, 0));
        const QRect r = f->dbGrdDatos->visualRect(f->dbGrdDatos->Model()->index(Fila, 0));
        const QImage im = f->dbGrdDatos->viewport()->grab().toImage();
        return im.pixelColor(r.left() + 2, r.center().y());
    }
};

}  // namespace

TEST_F(Prevalidacion, MarcaLasFilasQueLaCorridaRechazaYLoDiceEnLaLineaDeEstado) {
    Elegir(2);
    f->show();
    QCoreApplication::processEvents();
    const QRect grilla = f->dbGrdDatos->geometry(), estado = f->LblStatus->geometry();
    Consultar("01/01/2015");
    const int registros = d->CdsTerceros->RecordCount();
    const QStringList rechazables = Rechazables();
    ASSERT_GE(rechazables.size(), 2);
    EXPECT_EQ(Marcadas(), rechazables);
    EXPECT_EQ(f->LblStatus->text(), estadoBase + QStringLiteral("   Prevalidación: %1 de %2 registros serían rechazados")
                                                      .arg(rechazables.size())
                                                      .arg(registros));
    // Each marked row tells why: the check digit or the missing phone, with its NIT.
    const int fila = rechazables[0].toInt() - 1;
    const QString motivos = f->Prevalidacion()->Motivos(fila);
    EXPECT_TRUE(motivos.contains(u"dígito de verificación") || motivos.contains(u"TEL_TERC")) << motivos.toStdString();
    // Light red behind marked rows only; the layout stays as it was.
    f->dbGrdDatos->clearSelection();
    f->dbGrdDatos->setCurrentIndex(QModelIndex());
    EXPECT_EQ(ColorDeFila(fila), TPrevalidacionVista::ColorRechazo());
    int limpia = 0;
    while (rechazables.contains(QString::number(limpia + 1))) ++limpia;
    EXPECT_NE(ColorDeFila(limpia), TPrevalidacionVista::ColorRechazo());
    // The reasons as the row's tooltip.
    const QRect celda = f->dbGrdDatos->visualRect(f->dbGrdDatos->Model()->index(fila, 1));
    QHelpEvent ayuda(QEvent::ToolTip, celda.center(), f->dbGrdDatos->viewport()->mapToGlobal(celda.center()));
    QCoreApplication::sendEvent(f->dbGrdDatos->viewport(), &ayuda);
    EXPECT_EQ(QToolTip::text(), motivos);
    EXPECT_EQ(f->dbGrdDatos->geometry(), grilla);
    EXPECT_EQ(f->LblStatus->geometry(), estado);

    // The run refuses exactly those lines; after it the marks and the status text are gone.
    Aceptar();
    QStringList lineas = LineasCargadas();
    lineas.removeDuplicates();
    EXPECT_EQ(lineas, rechazables);
    EXPECT_EQ(f->Prevalidacion()->Marcadas(), 0);
    EXPECT_EQ(f->LblStatus->text(), estadoBase);

    // An empty preview is not checked.
    Demo().Servidor->Olvidar();
    Consultar("01/01/2030");
    ASSERT_EQ(d->CdsTerceros->RecordCount(), 0);
    EXPECT_FALSE(Demo().Servidor->Metodos().contains("PreValidar"));
    EXPECT_EQ(f->LblStatus->text(), estadoBase);
}

TEST_F(Prevalidacion, ElComprobanteSeRevisaConElConsecutivoQueSeEscribe) {
    Ejecutar("INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT, COD_CUEN, NAT_TRAN,"
             " VAL_TRAN, EST_MOVI) VALUES (990001, 1, 1, '2017-05-31', 1, '99999999', 'D', 100, 'P')");
    Elegir(3);
    f->EdtSecuencial->clear();
    Consultar("31/05/2017");
    const int registros = d->cdsMovContable->RecordCount();
    ASSERT_GT(registros, 1);
    EXPECT_EQ(f->Prevalidacion()->Marcadas(), 1);
    const QString texto = f->LblStatus->text();
    EXPECT_TRUE(texto.contains(QStringLiteral("   Prevalidación: 1 de %1 registros sería rechazado; el comprobante "
                                              "sería rechazado: El consecutivo del comprobante debe ser mayor que cero")
                                   .arg(registros)))
        << texto.toStdString();
    for (int i = 0; i < registros; ++i) {
        if (!f->Prevalidacion()->Motivos(i).isEmpty()) {
            EXPECT_EQ(f->Prevalidacion()->Motivos(i), "La cuenta 99999999 no existe en el plan de cuentas");
        }
    }

    // Typed, the consecutive is checked again: the balance remains against it.
    f->EdtSecuencial->setText("8123");
    emit f->EdtSecuencial->textEdited("8123");
    QElapsedTimer reloj;
    reloj.start();
    while (!f->Prevalidacion()->EnCurso() && reloj.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EsperarPrevalidacion();
    EXPECT_FALSE(f->LblStatus->text().contains(u"mayor que cero")) << f->LblStatus->text().toStdString();
    EXPECT_TRUE(f->LblStatus->text().contains(u"El comprobante 8123 no está balanceado")) << f->LblStatus->text().toStdString();
    Ejecutar("DELETE FROM NM_DNCMO WHERE RMT_DNCM = 990001");
}

TEST_F(Prevalidacion, UnServidorSinElMetodoDejaLaPantallaComoEstaba) {
    Demo().Servidor->SinPrevalidar = true;
    Elegir(2);
    Consultar("01/01/2015");
    ASSERT_GT(d->CdsTerceros->RecordCount(), 0);
    EXPECT_FALSE(f->Prevalidacion()->Ofrecida());
    EXPECT_EQ(f->Prevalidacion()->Marcadas(), 0);
    EXPECT_EQ(f->LblStatus->text(), estadoBase);
    // Not asked again on the next preview.
    Demo().Servidor->Olvidar();
    Consultar("01/01/2016");
    EXPECT_FALSE(Demo().Servidor->Metodos().contains("PreValidar"));
    EXPECT_EQ(f->LblStatus->text(), estadoBase);
}
