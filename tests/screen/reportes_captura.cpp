// Runs the Clientes interface from the screen on the reference server over the demo database,
// which loads the Siesa error document the run returns, and opens both error reports from the
// screen's buttons; saves the first page of each report and a picture of the window with the
// preview open, after paging and zooming in it. Usage: reportes_captura FOLDER
#include "servidor.h"

#include "appserver/database.h"
#include "appserver/interface/logproceso.h"
#include "host/application.h"
#include "host/messagebox.h"
#include "host/sdcomconnection.h"
#include "host/tvsdbqbe.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "module/cnmtupex.h"
#include "report/preview.h"
#include "rtl/convert.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/paths.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "tests/screen/esperaconsulta.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

/// The Clientes run as the user starts it: the preview of those hired since 2010, then
/// Aceptar. Its notices are kept, not shown, so nothing waits for a click.
void Corrida(const QString& Unidad) {
    rtl::SetDriveRoot(Unidad);
    QDir().mkpath(Unidad + QStringLiteral("/varnek/garh/nm/wrk"));
    qputenv("VARNEK_MONITOR_PAUSA_MS", "0");
    FrmNmTupex->RdgInterfaz->Button(0)->click();
    FrmNmTupex->EdtFecProc->setText(rtl::DateToStr(rtl::EncodeDate(2010, 1, 1)));
    FrmNmTupex->VSDBQbe1->AskConditions = [](const QList<host::TQbeCondition>&) {
        return std::optional<QList<host::TQbeCondition>>(QList<host::TQbeCondition>{});
    };
    FrmNmTupex->VSDBQbe1->click();
    EsperarConsulta(FrmNmTupex->VSDBQbe1);
    FrmNmTupex->BitBtnAcepta->click();
    if (!FrmNmTupex->BitBtnErrorSiesa->isEnabled()) throw rtl::Exception(QStringLiteral("la corrida no dejó documento de errores"));
}

/// A few process errors of the session, written by the server's log writer, and two lines
/// in the library's in-memory list, as a run that ended with errors leaves them.
void ErroresDeProceso() {
    appserver::DatabaseSettings s;
    s.File = Demo().BaseDatos;
    appserver::TDatabase db(s);
    interfaz::TLogProceso log(db, FrmNmTupex->CodEmpr(), gInSessionID, gStParUsu, gStNombProg, rtl::Date());
    log.Grabar(QStringLiteral("17060702"), QStringLiteral("El dígito de verificación 1 no corresponde al NIT 17060702"));
    log.Grabar(QStringLiteral("17104299"), QStringLiteral("El teléfono es obligatorio para el tercero 17104299"));
    log.Grabar(QStringLiteral("14"), QStringLiteral("Clientes: 14 de 600 registros rechazados por el ERP"));
    db::TClientDataSet* lista = DtmGnLibre->CdsRptErrores;
    if (!lista->Active()) lista->CreateDataSet();
    for (const char* l : {"<b>VNmTupex</b>  Documento de errores guardado con 14 filas", "<b>VNmTupex</b>  Revise los terceros rechazados"}) {
        lista->Append();
        lista->FieldByName(QStringLiteral("TXT_ERRO"))->SetAsString(QString::fromUtf8(l));
        lista->Post();
    }
}

bool Guardar(const QImage& img, const QString& file) {
    const bool ok = img.save(file, "PNG");
    std::printf("%s %s\n", ok ? "guardado" : "NO guardado", file.toUtf8().constData());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("uso: reportes_captura CARPETA\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QMainWindow ventana;
    ventana.setWindowTitle(QStringLiteral("Varnek"));
    auto* tareas = new QWidget(&ventana);
    ventana.setCentralWidget(tareas);
    ventana.resize(855, 590);
    ventana.show();
    int rc = 1;
    host::TRecordMessages avisos;
    QTemporaryDir unidad;
    try {
        CargarPantalla(uintptr_t(tareas->winId()));
        FrmNmTupex->show();
        Corrida(unidad.path());
        std::printf("filas del documento: %d\n", DtmNmTupex->CdsErrores->RecordCount());
        // The run ended without the error summary: the process errors below are the
        // picture's, so their button is enabled for it.
        FrmNmTupex->BitBtnErrProc->setEnabled(true);
        FrmNmTupex->BitBtnErrorSiesa->click();
        report::TReport* siesa = DtmNmTupex->frxReporte;
        if (!siesa->Preview()) throw rtl::Exception(QStringLiteral("sin vista previa"));
        Guardar(siesa->RenderPage(0, 110), out.filePath(QStringLiteral("reporte-errores-siesa.png")));
        // The buttons of the preview, as a user presses them.
        report::TPreviewForm* vista = siesa->Preview();
        for (const char* b : {"ActSiguiente", "ActUltima", "ActPrimera", "ActAcercar", "ActAlejar"})
            if (QAction* a = vista->findChild<QAction*>(QLatin1String(b)); a && a->isEnabled()) a->trigger();
        if (auto* buscar = vista->findChild<QLineEdit*>(QStringLiteral("EdtBuscar"))) {
            buscar->setText(QStringLiteral("TEL_TERC"));
            emit buscar->returnPressed();
        }
        std::printf("vista previa: página %d de %d, zoom %d %%\n", vista->CurrentPage() + 1, vista->PageCount(), vista->Zoom());
        QTimer::singleShot(400, &ventana, [&] {
            Guardar(vista->grab().toImage(), out.filePath(QStringLiteral("vista-previa.png")));
            // "Imprimir" opens the print dialog; it is pictured and cancelled.
            QTimer::singleShot(600, &ventana, [&] {
                if (QWidget* d = QApplication::activeModalWidget(); d && d != vista) {
                    Guardar(d->grab().toImage(), out.filePath(QStringLiteral("dialogo-imprimir.png")));
                    d->close();
                }
            });
            vista->findChild<QAction*>(QStringLiteral("ActImprimir"))->trigger();
            vista->close();
            ErroresDeProceso();
            FrmNmTupex->BitBtnErrProc->click();
            report::TReport* proceso = DtmGnLibre->RptErrores;
            if (proceso->Preview() && Guardar(proceso->RenderPage(0, 110), out.filePath(QStringLiteral("reporte-errores-proceso.png"))))
                rc = 0;
            VOpUnLoadDll();
            app.quit();
        });
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    app.exec();
    host::Application()->FreeComponents();
    return rc;
}
