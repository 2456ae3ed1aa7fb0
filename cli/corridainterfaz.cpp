/*
 * Runs one interface from the command line on the screen's own data modules and worker thread, and
 * turns the outcome into an exit code. EjecutarInterfaz builds a TCorrida, whose Ejecutar goes
 * through Iniciar (options, output folder, connection, preview) and then Correr, which starts the
 * worker, polls the server for progress, cleans up and saves the results. The two phases share the
 * session, the company and the consecutive number kept in fields, and globals such as gInSessionID
 * and gDtHorInic, so Iniciar has to finish before Correr begins.
 */
#include "cli/corridainterfaz.h"

#include "cli/sesioninterfaz.h"

#include "host/application.h"
#include "host/sclientdataset.h"
#include "host/session.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "library/reportlinks.h"
#include "remote/errors.h"
#include "rtl/convert.h"
#include "rtl/exceptions.h"
#include "rtl/guid.h"
#include "rtl/paths.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#include "screen/documentoerrores.h"
#include "screen/resumen.h"
#include "server/UCrearProceso.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <memory>

namespace {

constexpr int kMovContable = 3;
constexpr unsigned long kSondeoMs = 1000;

/// The folder the results go to: given, or the screen's own; it must exist and take files,
/// so that nothing is sent whose results could not be kept.
QString CarpetaSalida(const QString& Dada) {
    // Made absolute once here, so the paths built from it later do not depend on the working
    // directory.
    const QString carpeta = QFileInfo(Dada.isEmpty() ? rtl::MapPath(QStringLiteral("C:\\varnek\\garh\\nm\\wrk"))
                                                     : rtl::MapPath(Dada))
                                .absoluteFilePath();
    if (!QFileInfo(carpeta).isDir())
        throw ENoInicio(QStringLiteral("La carpeta de salida %1 no existe").arg(QDir::toNativeSeparators(carpeta)));
    // Creating a real file is the test for write access; QTemporaryFile deletes it when the
    // function returns.
    QTemporaryFile prueba(QDir(carpeta).filePath(QStringLiteral(".varnek-interfaz-XXXXXX")));
    if (!prueba.open())
        throw ENoInicio(QStringLiteral("No se puede escribir en la carpeta de salida %1")
                            .arg(QDir::toNativeSeparators(carpeta)));
    return carpeta;
}

class TCorrida {
public:
    // The options, the progress display and the error stream are borrowed, not copied or closed:
    // they must outlive this object.
    TCorrida(const TOpcionesInterfaz& O, TAvance& A, std::FILE* E) : FOp(O), FAvance(A), FErrores(E), FSesion(O) {}
    int Ejecutar();

private:
    void Iniciar();
    int Correr();
    rtl::Variant ConsultarProgreso(QString* Fallo);
    QString GuardarResultados(const rtl::Variant& Salida, bool ConErrores, int& Rechazos);
    void Error(const QString& Texto) {
        // The bar's line is ended first, or the message would be printed in the middle of it when
        // both streams share a terminal.
        FAvance.Terminar();
        std::fprintf(FErrores, "varnek-interfaz: %s\n", Texto.toLocal8Bit().constData());
        std::fflush(FErrores);
    }

    const TOpcionesInterfaz& FOp;
    TAvance& FAvance;
    std::FILE* FErrores;
    TSesionInterfaz FSesion;
    QString FCarpeta;
    int16_t FEmpresa = 0;
    // Stays 0 unless the interface is kMovContable, yet Correr passes it to EntradaCorrida in
    // either case.
    int32_t FConsecutivo = 0;
};

int TCorrida::Ejecutar() {
    try {
        Iniciar();
    } catch (const std::exception& e) {
        Error(MensajeDe(e));
        return salNoInicio;
    }
    // From here something may have been sent: an unexpected failure is a process error.
    try {
        return Correr();
    } catch (const std::exception& e) {
        Error(MensajeDe(e));
        return salErrores;
    }
}

void TCorrida::Iniciar() {
    // What the options alone can tell comes before any call to the server.
    if (FOp.Interfaz == kMovContable) FConsecutivo = LeerConsecutivo(FOp.Consecutivo);
    if (!FOp.Fecha.trimmed().isEmpty()) LeerFecha(FOp.Fecha);
    FCarpeta = CarpetaSalida(FOp.Salida);

    FSesion.Conectar();
    SClientDataSet* vista = FSesion.Consultar();
    FEmpresa = FSesion.Empresa;

    // The run's start, in the screen's order.
    DtmGnLibre->LimpiarLogErrores(&FSesion.Conexion, FEmpresa, gInSessionID, gStCodiUsua, gStNombProg);
    DtmGnLibre->InicLog();
    // The start is taken from the server's clock because Correr takes the end from it too; the
    // elapsed time then does not depend on this computer's clock.
    gDtHorInic = FSesion.FechaServidor();
    gInSessionID = host::SessionNumber(FSesion.Conexion.SessionId());
    DtmNmTupex->ValidarWebse();
    FSesion.ExigirRegistros(vista);
}

// Gives back an array of at least four values, so callers can index it unchecked: Correr reads the
// total at 0, the records done at 2 and the employee at 3. A remote error or a shorter answer
// becomes zeros and an empty name; only the remote error is reported, through Fallo when it is not
// null.
rtl::Variant TCorrida::ConsultarProgreso(QString* Fallo) {
    rtl::Variant entrada = rtl::VarArrayOf({int32_t(FEmpresa), gInSessionID, gStNombProg, gStCodiUsua});
    rtl::Variant salida = rtl::VarArrayOf({}), error = QString();
    try {
        FSesion.Conexion.AppServer().Invoke(QStringLiteral("Progreso"), {&entrada, &salida, &error});
    } catch (const remote::ERemoteError& e) {
        if (Fallo) *Fallo = e.Message();
        return rtl::VarArrayOf({0, QString(), 0, 0});
    }
    if (!salida.IsArray() || salida.Count() < 4) return rtl::VarArrayOf({0, QString(), 0, 0});
    return salida;
}

int TCorrida::Correr() {
    const int total = DtmNmTupex->DatasetInterfaz(FOp.Interfaz)->RecordCount();
    // Indexed directly by FOp.Interfaz, which must therefore be 0 to 3, in this order; 3 is
    // kMovContable.
    const char* const nombres[] = {"Clientes", "Proveedores", "Terceros", "Movimiento Contable"};
    FAvance.Linea(QStringLiteral("Enviando %1 de la empresa %2: %3 registros")
                      .arg(QLatin1String(nombres[FOp.Interfaz]))
                      .arg(FEmpresa)
                      .arg(total));

    // The worker gets its input and index before Start, so it never runs with half of them set.
    auto hilo = std::make_unique<TThLiquidador>(true);
    hilo->SetPriority(QThread::HighPriority);
    hilo->SetDataIn(DtmNmTupex->EntradaCorrida(FOp.Interfaz, rtl::CreateGuidString(), FConsecutivo, gDtFecha));
    hilo->SetIndice(FOp.Interfaz);
    hilo->Start();
    while (!hilo->Finished()) {
        // The second between polls is slept in 20 steps of 50 ms, so the end of the worker is
        // noticed within about one step instead of a whole second.
        for (unsigned long t = 0; t < kSondeoMs && !hilo->Finished(); t += 50) QThread::msleep(50);
        if (hilo->Finished()) break;
        const rtl::Variant p = ConsultarProgreso(nullptr);
        // A failed poll comes back with total 0 and is passed over: losing one progress reading
        // does not disturb the run.
        if (p[0].AsInteger() > 0) FAvance.Progreso(p[2].AsInteger(), p[0].AsInteger(), p[3].AsString().trimmed());
    }
    const rtl::Variant salida = hilo->DataOut();

    QString falloProgreso;
    // Unlike the polls above, a failure here counts: it becomes the run's error detail when the
    // worker reported none.
    const rtl::Variant progreso = ConsultarProgreso(&falloProgreso);
    rtl::TDateTime fin = rtl::Now();
    if (falloProgreso.isEmpty()) {
        try {
            fin = FSesion.FechaServidor();
        } catch (const remote::ERemoteError&) {
            // The server's clock is gone with it: the run's end is this computer's time.
        }
    }
    const QString detalle = hilo->Error().isEmpty() ? falloProgreso : hilo->Error();
    const bool conErrores = CorridaConErrores(hilo->Resultado(), detalle);
    // The refusal is recognised only by the start of the worker's message. If that wording changes
    // there and not here, a refused login no longer ends in salNoInicio by this test.
    const bool loginRechazado =
        hilo->Error().startsWith(QStringLiteral("Error en la ejecución del hilo de Liquidación: Error al iniciar sesión: "));
    const int32_t procesados = progreso[2].AsInteger();
    // The total is raised to the processed count if that is larger: with 100 previewed, 103
    // processed shows 103 of 103, while 98 shows 98 of 100.
    if (!conErrores) FAvance.Progreso(procesados, std::max(procesados, total), QString());
    FAvance.Terminar();
    QString resumen = ResumenCorrida(TDtmGnLibre::TimeEllapsed(gDtHorInic, fin), procesados, hilo->Resultado(), detalle);
    // A bare carriage return would move a terminal's cursor back and let the next text overwrite
    // the line.
    resumen.replace(u'\r', u'\n');
    FAvance.Linea(resumen);
    if (conErrores) Error(detalle.isEmpty() ? QStringLiteral("El proceso terminó con errores [%1]").arg(hilo->Resultado())
                                           : detalle);
    if (conErrores) AnotarErrorDeCorrida(detalle);

    // Clean-up, whatever happened; the results are kept even when it fails.
    bool limpio = true;
    try {
        DtmNmTupex->CdsTerceros->Close();
        DtmGnLibre->LimpiarRegistroProc(&FSesion.Conexion, FEmpresa, gInSessionID, gStCodiUsua, gStNombProg);
    } catch (const std::exception& e) {
        Error(QStringLiteral("No se pudo borrar el registro del proceso: ") + MensajeDe(e));
        limpio = false;
    }
    // The output, result and error texts were read above; nothing after this point may use hilo.
    hilo.reset();

    int rechazos = 0;
    try {
        GuardarResultados(salida, conErrores, rechazos);
    } catch (const std::exception& e) {
        Error(MensajeDe(e));
        return salErrores;
    }
    // The worker's program login refused (no permission for the company or the program), or
    // the server refused the run (nothing pending any more: another run sent it since the
    // preview): nothing was sent, the run could not start.
    const bool rechazada =
        salida.IsArray() && salida.Count() > 4 && salida[4].IsOrdinal() && salida[4].AsInteger() == 1;
    // The order sets the precedence: a refusal wins over process errors, and those win over
    // rejected lines, which are reported only for a run that was otherwise without errors.
    if (loginRechazado || rechazada) return salNoInicio;
    if (conErrores || !limpio) return salErrores;
    return rechazos > 0 ? salRechazos : salExito;
}

// Saves up to two sets of results under one base name: the error document with its PDF when
// Salida[0] is 2, its text being in Salida[1], and the process error report when ConErrores is
// set. One run can produce both. Rechazos is written only in the first case, so the caller must
// start it at 0.
QString TCorrida::GuardarResultados(const rtl::Variant& Salida, bool ConErrores, int& Rechazos) {
    const QString nombre = rtl::ExtractFileName(NombreDocumentoErrores(rtl::Now()));
    // completeBaseName drops only the last suffix: a name like a.b.xml would give a.b.
    QString base = QDir(FCarpeta).filePath(QFileInfo(nombre).completeBaseName());
    if (Salida.IsArray() && Salida.Count() > 1 && Salida[0] == rtl::Variant(2)) {
        const QString archivo = GuardarDocumentoErrores(QDir(FCarpeta).filePath(nombre), Salida[1].AsString());
        FAvance.Linea(QStringLiteral("Documento de errores de Siesa: %1").arg(archivo));
        // Taken again from the path the save returned, so the PDFs carry the name of the document
        // actually written.
        base = QFileInfo(archivo).absolutePath() + u'/' + QFileInfo(archivo).completeBaseName();
        db::TClientDataSet* errores = DtmNmTupex->CdsErrores;
        errores->Close();
        errores->LoadFromFile(archivo);
        errores->Open();
        // One record in the loaded document counts as one rejected line; Correr turns a count
        // above 0 into salRechazos.
        Rechazos = errores->RecordCount();
        DtmNmTupex->frxReporte->PrepareReport();
        DtmNmTupex->frxReporte->ExportToPdf(base + QStringLiteral("-ErroresSiesa.pdf"));
        const QString rechazadas = Rechazos == 1 ? QStringLiteral("1 línea rechazada")
                                                 : QStringLiteral("%1 líneas rechazadas").arg(Rechazos);
        FAvance.Linea(QStringLiteral("Reporte Errores Siesa (%1): %2")
                          .arg(rechazadas, base + QStringLiteral("-ErroresSiesa.pdf")));
    }
    if (ConErrores) {
        DtmGnLibre->PrepararRptError(gInSessionID, &FSesion.CdsGnEmpre);
        DtmGnLibre->RptErrores->PrepareReport();
        DtmGnLibre->RptErrores->ExportToPdf(base + QStringLiteral("-ErroresProceso.pdf"));
        FAvance.Linea(QStringLiteral("Reporte Errores de Proceso: %1").arg(base + QStringLiteral("-ErroresProceso.pdf")));
    }
    return base;
}

} // namespace

int EjecutarInterfaz(const TOpcionesInterfaz& Opciones, TAvance& Avance, std::FILE* Errores) {
    TCorrida corrida(Opciones, Avance, Errores);
    return corrida.Ejecutar();
}
