// The run of the process screen against the reference server in this process over the demo
// database: what "Aceptar" checks, what it sends, what it shows, the error document it saves
// and loads, and the state the screen is left in.
#include "corrida.h"
#include "servidor.h"

#include "appserver/interface/digitoverificacion.h"
#include "appserver/interface/metodos.h"
#include "db/datapacket.h"
#include "host/application.h"
#include "host/sclientdataset.h"
#include "host/sdcomconnection.h"
#include "host/tvsdbqbe.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "rtl/convert.h"
#include "rtl/guid.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "screen/documentoerrores.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

using namespace corrida;

namespace {

const rtl::TDateTime kInicio{rtl::EncodeDate(2017, 6, 14) + rtl::EncodeTime(10, 0, 0, 0)};
const rtl::TDateTime kFin{rtl::EncodeDate(2017, 6, 14) + rtl::EncodeTime(10, 1, 5, 500)};
// The two stamps above are 65.5 seconds apart; the text shows 1M:5S, so the half second is
// dropped, not rounded up.
const QString kTiempo = QStringLiteral("0D:0H:1M:5S.");

/// Runs statements on the demo database beside the server (counts, extra rows).
int Ejecutar(const QString& Sentencia) {
    int n = -1;
    {
        // A connection with its own name leaves Qt's default one alone. The inner block ends the
        // query and the database handle before removeDatabase, which Qt requires: removing a
        // connection still in use warns and breaks its queries.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "corrida");
        db.setDatabaseName(Demo().BaseDatos);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(Sentencia)) << Sentencia.toStdString();
        // A SELECT gives the first column of its first row; an INSERT or DELETE has no row to step
        // to and gives the number of rows it touched.
        n = q.next() ? q.value(0).toInt() : q.numRowsAffected();
    }
    QSqlDatabase::removeDatabase("corrida");
    return n;
}

struct Corrida : TCorrida {
    void SetUp() override {
        Preparar();
        Demo().Servidor->FechaFija = rtl::TDateTime(rtl::EncodeDate(2017, 6, 14) + rtl::EncodeTime(15, 20, 0, 0));
        CargarPantalla();
        Tomar();
        Demo().Servidor->Olvidar();
    }
    void TearDown() override {
        // Undoes the pause that LaEsperaAtiendeActualizarYBloqueaLoDemas sets. Being in TearDown,
        // it also happens when an ASSERT leaves that test early.
        interfaz::SetPausaPorRegistroMs(-1);
        TCorrida::TearDown();
    }
    int Registro() {
        // Counts only this session's registry rows, so 0 after a run means that the run's own row
        // is gone.
        return Ejecutar(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1").arg(gInSessionID));
    }
};

}  // namespace

TEST_F(Corrida, TercerosConRechazosGuardaYCargaElDocumento) {
    Elegir(2);
    Consultar("01/01/2015");
    // The count, the rejectable lines and the statement are all taken before Aceptar, because the
    // run closes the preview they come from.
    const int registros = d->CdsTerceros->RecordCount();
    ASSERT_GT(registros, 0);
    const QStringList rechazables = Rechazables();
    ASSERT_FALSE(rechazables.isEmpty());
    const QString sentencia = d->CdsTerceros->SQLText();
    // Enabled by hand so that finding it disabled after the run shows that the run itself did it.
    f->BitBtnErrProc->setEnabled(true);
    // The run takes its start and end from these two stamps, which makes the elapsed time in the
    // closing box a fixed text.
    Demo().Servidor->FijarFechas({kInicio, kFin});

    Aceptar();

    ASSERT_EQ(Textos(), QStringList({kAviso, Exito(kTiempo, registros)}));
    EXPECT_EQ(mensajes->Messages[0].Icon, host::TMsgIcon::Information);
    EXPECT_EQ(mensajes->Messages[1].Icon, host::TMsgIcon::Information);
    EXPECT_EQ(mensajes->Messages[1].Caption, f->Titulo());
    EXPECT_EQ(double(gDtHorInic), double(kInicio));
    // What the worker sent: session, a braced GUID, the previewed statement, the date.
    const rtl::Variant entrada = Demo().Servidor->UltimaEntrada();
    ASSERT_EQ(entrada.Count(), 4);
    EXPECT_EQ(entrada[0].AsInteger(), gInSessionID);
    EXPECT_TRUE(rtl::IsGuidString(entrada[1].AsString()));
    EXPECT_EQ(entrada[2].AsString(), sentencia);
    EXPECT_EQ(double(entrada[3].AsDateTime()), double(rtl::EncodeDate(2015, 1, 1)));
    EXPECT_EQ(Demo().Servidor->Metodos().filter("Proc"), QStringList({"ProcTerceros"}));

    // The document: saved under the minute's name, loaded into CdsErrores in its order.
    EXPECT_TRUE(f->BitBtnErrorSiesa->isEnabled());
    EXPECT_FALSE(f->BitBtnErrProc->isEnabled());
    const QStringList documentos = Documentos();
    ASSERT_EQ(documentos.size(), 1) << documentos.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression("^VNmCTupex\\d{11,12}\\.xml$").match(documentos[0]).hasMatch());
    QFile archivo(QDir(Carpeta()).filePath(documentos[0]));
    ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
    EXPECT_TRUE(archivo.readAll().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""));
    EXPECT_EQ(LineasCargadas(), rechazables);
    // Reads the saved file into a fresh dataset and compares it with CdsErrores, so the document
    // on disk and the one on the screen must hold the same rows in the same order.
    db::TClientDataSet leido;
    leido.LoadFromFile(archivo.fileName());
    EXPECT_EQ(Filas(leido), Filas(*d->CdsErrores));

    // Clean-up: the preview closed, the registry row gone, the progress page hidden, every
    // control back.
    EXPECT_FALSE(d->CdsTerceros->Active());
    EXPECT_EQ(Registro(), 0);
    EXPECT_FALSE(f->PgeProceso->isTabVisible(f->PgeProceso->indexOf(f->TbsProgreso)));
    EXPECT_EQ(Bloqueables(), QList<bool>(7, true));
}

TEST_F(Corrida, MovimientoContableConConsecutivoSoloDeSuEmpresa) {
    // Pending movements of the second company on the same date, on accounts of its own.
    const int otros = Ejecutar(
        "INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT, COD_CUEN, NAT_TRAN, VAL_TRAN, EST_MOVI)"
        " VALUES (800001, 2, 1, '2017-06-30', 1, '99999901', 'D', 100, 'P'),"
        "        (800002, 2, 1, '2017-06-30', 1, '99999902', 'C', 100, 'P')");
    ASSERT_EQ(otros, 2);
    // Counted while the movements are still pending; the run turns them to 'E' under consecutive
    // 7001, and that later count must match this one.
    const int propios = Ejecutar("SELECT COUNT(*) FROM NM_DNCMO WHERE COD_EMPR = 1 AND EST_MOVI = 'P'"
                                 " AND FEC_PROC = '2017-06-30'");
    ASSERT_GT(propios, 0);
    Elegir(3);
    Consultar("30/06/2017");
    QStringList cuentas;
    for (d->cdsMovContable->First(); !d->cdsMovContable->Eof(); d->cdsMovContable->Next())
        cuentas << d->cdsMovContable->FieldByName("COD_CUEN")->AsString().trimmed();
    EXPECT_FALSE(cuentas.contains("99999901") || cuentas.contains("99999902"));
    ASSERT_GT(cuentas.size(), 0);
    const QString sentencia = d->cdsMovContable->SQLText();
    // The company condition has to stand before GROUP BY: it then drops the other company's
    // movements before they are summed into groups, where they could no longer be told apart.
    EXPECT_TRUE(sentencia.contains("\nAND EST_MOVI = :PSTEST_MOVI\nAND COD_EMPR = :PSMCOD_EMPR\n GROUP BY "));
    // The blanks around the number are deliberate: the field must be trimmed before conversion,
    // giving 7001.
    f->EdtSecuencial->setText("  7001 ");
    Demo().Servidor->FijarFechas({kInicio, kFin});

    Aceptar();

    ASSERT_EQ(Textos().size(), 2) << Textos().join("\n").toStdString();
    const QString resumen = Textos()[1];
    EXPECT_TRUE(resumen.endsWith("Proceso Terminado Exitosamente.\rPor favor verifique el resultado del envío a Siesa"))
        << resumen.toStdString();
    EXPECT_EQ(gInConsecutivo, 7001);
    const rtl::Variant entrada = Demo().Servidor->UltimaEntrada();
    // One value more than the four ProcTerceros gets: the consecutive goes in at index 3 and moves
    // the date to index 4.
    ASSERT_EQ(entrada.Count(), 5);
    EXPECT_EQ(entrada[2].AsString(), sentencia);
    EXPECT_EQ(entrada[3].AsInteger(), 7001);
    EXPECT_EQ(double(entrada[4].AsDateTime()), double(rtl::EncodeDate(2017, 6, 30)));
    EXPECT_EQ(Demo().Servidor->Metodos().filter("Proc"), QStringList({"ProcMovContable"}));
    // Posted: no rejections, no document; the other company's movements stay pending.
    EXPECT_FALSE(f->BitBtnErrorSiesa->isEnabled());
    EXPECT_FALSE(f->BitBtnErrProc->isEnabled());
    EXPECT_TRUE(Documentos().isEmpty());
    EXPECT_EQ(Ejecutar("SELECT COUNT(*) FROM NM_DNCMO WHERE NRO_CONS = 7001 AND EST_MOVI = 'E'"), propios);
    // The movements sent are no longer offered: a second "Aceptar" asks for a preview.
    EXPECT_FALSE(d->cdsMovContable->Active());
    mensajes->Messages.clear();
    Aceptar();
    EXPECT_EQ(Textos(), QStringList{"Por favor seleccione los registros a procesar"});
    EXPECT_EQ(Ejecutar("SELECT COUNT(*) FROM NM_DNCMO WHERE COD_EMPR = 2 AND EST_MOVI = 'P'"), 2);
    EXPECT_EQ(Ejecutar("DELETE FROM NM_DNCMO WHERE RMT_DNCM >= 800000"), 2);
}

TEST_F(Corrida, IngresoRechazadoDaElResumenDeErrores) {
    Elegir(0);
    Consultar("01/01/2016");
    const int registros = d->CdsTerceros->RecordCount();
    ASSERT_GT(registros, 0);
    f->BitBtnErrorSiesa->setEnabled(true);
    // Changed after the preview has been read, so it is the login of the run that fails and the
    // error must come back through the worker's summary box.
    gStPassUsua = "otra";
    Demo().Servidor->FijarFechas({kInicio, kFin});

    Aceptar();

    // Nothing was processed: the registry row, if any, counts no record.
    ASSERT_EQ(Textos().size(), 2);
    EXPECT_EQ(Textos()[0], kAviso);
    EXPECT_EQ(Textos()[1], ConErrores(kTiempo, 0, 0, kPrefijoHilo + "Error al iniciar sesión: Usuario o contraseña no válidos"));
    EXPECT_EQ(mensajes->Messages[1].Icon, host::TMsgIcon::Error);
    // The reverse of a run with rejections: a failed process enables BitBtnErrProc and leaves
    // BitBtnErrorSiesa disabled, although the latter was enabled before the run.
    EXPECT_TRUE(f->BitBtnErrProc->isEnabled());
    EXPECT_FALSE(f->BitBtnErrorSiesa->isEnabled());
    EXPECT_TRUE(Demo().Servidor->Metodos().filter("Proc").isEmpty());
    EXPECT_EQ(Bloqueables(), QList<bool>(7, true));
}

TEST_F(Corrida, ValidacionEnSuOrden) {
    // Some cases carry two faults at once to fix the order of the checks. Company index 1 with
    // item 3 lacks both the web service and a consecutive, and the web service message wins; at
    // index 0 with no preview and no consecutive, the preview message wins. A preview opened but
    // empty, as for 2030, counts as none.
    const struct {
        const char* Caso;
        int Empresa;  // index in the selector
        int Item;
        const char* Fecha;  // preview date, none for no preview
        const char* Consecutivo;
        QString Mensaje;
    } casos[] = {
        {"sin servicio web, ni vista previa", 1, 0, nullptr, "", "No hay datos parametrizados en VGnWebse de tipo \"C\""},
        {"sin servicio web, con consecutivo vacío", 1, 3, nullptr, "", "No hay datos parametrizados en VGnWebse de tipo \"C\""},
        {"sin vista previa", 0, 2, nullptr, "", "Por favor seleccione los registros a procesar"},
        {"vista previa vacía", 0, 1, "01/01/2030", "", "Por favor seleccione los registros a procesar"},
        {"movimientos sin vista previa", 0, 3, nullptr, "", "Por favor seleccione los registros a procesar"},
        {"consecutivo vacío", 0, 3, "31/05/2017", "",
         "Por favor asigne el consecutivo para ser enviado al proceso de interfaz"},
        {"consecutivo en blanco", 0, 3, "31/05/2017", "   ",
         "Por favor asigne el consecutivo para ser enviado al proceso de interfaz"},
        {"consecutivo cero", 0, 3, "31/05/2017", "000", "Por favor asigne un consecutivo mayor que cero"},
        {"consecutivo negativo", 0, 3, "31/05/2017", "-5", "Por favor asigne un consecutivo mayor que cero"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Caso);
        mensajes->Messages.clear();
        Demo().Servidor->Olvidar();
        // The company is set before the preview is read because changing it closes any open
        // preview.
        f->cmbEmpresa->setCurrentIndex(c.Empresa);
        Elegir(c.Item);
        if (c.Fecha) Consultar(c.Fecha);
        f->EdtSecuencial->setText(c.Consecutivo);
        // Both buttons are enabled anew for each case, so a refused run must disable them every
        // time, not just the first.
        f->BitBtnErrorSiesa->setEnabled(true);
        f->BitBtnErrProc->setEnabled(true);
        Aceptar();
        EXPECT_EQ(Textos(), QStringList{c.Mensaje});
        EXPECT_EQ(mensajes->Messages[0].Icon, host::TMsgIcon::Error);
        EXPECT_EQ(mensajes->Messages[0].Caption, f->Titulo());  // as the screen's own boxes
        EXPECT_FALSE(f->BitBtnErrorSiesa->isEnabled());
        EXPECT_FALSE(f->BitBtnErrProc->isEnabled());
        EXPECT_TRUE(Demo().Servidor->Metodos().filter("Proc").isEmpty());
        EXPECT_FALSE(f->PgeProceso->isTabVisible(f->PgeProceso->indexOf(f->TbsProgreso)));
    }
    // A consecutive beyond 32 bits: the message, directly followed by the conversion's.
    QString conversion;
    // Takes the expected text from a real failed conversion, so the test does not depend on its
    // wording. 99999999999 exceeds 2147483647, the largest 32-bit integer.
    try {
        rtl::StrToInt("99999999999");
    } catch (const rtl::EConvertError& e) {
        conversion = e.Message();
    }
    mensajes->Messages.clear();
    // Relies on the movements preview left open by the last case of the table; without it the
    // preview check would answer before the consecutive is looked at.
    f->EdtSecuencial->setText("99999999999");
    Aceptar();
    EXPECT_EQ(Textos(), QStringList{"Por favor asigne un consecutivo de tipo numérico," + conversion});
}

TEST_F(Corrida, LaEsperaAtiendeActualizarYBloqueaLoDemas) {
    Elegir(2);
    Consultar("01/01/2016");
    const int registros = d->CdsTerceros->RecordCount();
    ASSERT_GT(registros, 20);
    // Spreads the run over about a second and a half so that the timer at 700 ms falls inside it:
    // 100 records get 15 ms each. The division gives 0 above 1500 records, hence the minimum of 1
    // ms.
    interfaz::SetPausaPorRegistroMs(std::max(1, 1500 / registros));
    QList<bool> durante;
    QString contador;
    bool paginaVisible = false;
    bool cerrada = true;
    // Aceptar blocks this function but still serves events, so the lambda runs in the middle of
    // the wait and can fill these locals by reference. Their starting values make the checks below
    // fail if it never fires.
    QTimer::singleShot(700, f, [&] {
        durante = Bloqueables();
        // A refused close returns false and shows a box of its own, which is why three boxes are
        // expected below, with the refusal between the notice and the result.
        cerrada = f->close();
        paginaVisible = f->PgeProceso->currentWidget() == f->TbsProgreso;
        f->BitBtnActualizar->click();
        contador = f->LblItemActual->text();
    });
    Aceptar();
    EXPECT_EQ(durante, QList<bool>(7, false));
    EXPECT_TRUE(paginaVisible);
    EXPECT_FALSE(cerrada) << "the screen closed while its run was waiting";
    // The refresh read the running registry row: n de m, with n past the start.
    const QRegularExpressionMatch m = QRegularExpression("^(\\d+) de (\\d+)$").match(contador);
    ASSERT_TRUE(m.hasMatch()) << contador.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    EXPECT_EQ(m.captured(2).toInt(), registros);
    EXPECT_EQ(Bloqueables(), QList<bool>(7, true));
    ASSERT_EQ(Textos().size(), 3);
    EXPECT_EQ(Textos()[1], "Hay un proceso en ejecución; la pantalla podrá cerrarse cuando termine.");
    EXPECT_TRUE(Textos()[2].contains("Proceso Terminado Exitosamente."));
}

TEST_F(Corrida, CambioDeEmpresaCierraLaVistaPrevia) {
    Elegir(3);
    Consultar("31/05/2017");
    ASSERT_TRUE(d->cdsMovContable->Active());
    f->BitBtnErrorSiesa->setEnabled(true);
    f->BitBtnErrProc->setEnabled(true);
    f->cmbEmpresa->setCurrentIndex(1);
    EXPECT_FALSE(d->cdsMovContable->Active());
    EXPECT_FALSE(d->CdsTerceros->Active());
    EXPECT_FALSE(f->BitBtnErrorSiesa->isEnabled());
    EXPECT_FALSE(f->BitBtnErrProc->isEnabled());
    // The selector's index and the company code differ: index 1 is company 2.
    EXPECT_EQ(f->CodEmpr(), 2);
    // A query now sends the new company.
    Consultar("31/05/2017");
    // Looks at the last request the server recorded, so the parameter is checked as it was sent
    // and not as the screen holds it.
    EXPECT_EQ(Demo().Servidor->Peticiones.back().Parametros.ParamByName("PSMCOD_EMPR").AsInteger(), 2);
    EXPECT_EQ(d->cdsMovContable->RecordCount(), 0);
}

TEST_F(Corrida, SinCarpetaDeDocumentosElMensajeLaNombra) {
    // Removed before the run, so the process succeeds and only the saving of its error document
    // fails.
    ASSERT_TRUE(QDir(Carpeta()).removeRecursively());
    Elegir(2);
    Consultar("01/01/2015");
    Aceptar();
    // The success box still comes, followed by a separate one for the document: a failed save does
    // not turn the run into a failed one, and the clean-up checked below happens all the same.
    ASSERT_EQ(Textos().size(), 3) << Textos().join("\n").toStdString();
    EXPECT_TRUE(Textos()[1].contains("Proceso Terminado Exitosamente."));
    EXPECT_EQ(Textos()[2], "No se pudo guardar el documento de errores de Siesa en la carpeta " + Carpeta() +
                               ": la carpeta no existe");
    EXPECT_FALSE(f->BitBtnErrorSiesa->isEnabled());
    EXPECT_EQ(Registro(), 0);
    EXPECT_EQ(Bloqueables(), QList<bool>(7, true));
}
