#include "cli/corridainterfaz.h"

#include "host/application.h"
#include "host/sclientdataset.h"
#include "host/sdcomconnection.h"
#include "host/session.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "library/reportlinks.h"
#include "module/objetos.h"
#include "remote/errors.h"
#include "rtl/convert.h"
#include "rtl/exceptions.h"
#include "rtl/guid.h"
#include "rtl/paths.h"
#include "screen/DNmTupex.h"
#include "screen/documentoerrores.h"
#include "screen/resumen.h"
#include "server/UCrearProceso.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <memory>

namespace {

constexpr int kMovContable = 3;
constexpr unsigned long kSondeoMs = 1000;

/// A failure before anything was sent: exit 3 with this reason.
class ENoInicio : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

QString Mensaje(const std::exception& e) {
    const auto* r = dynamic_cast<const rtl::Exception*>(&e);
    return r ? r->Message() : QString::fromUtf8(e.what());
}

rtl::TDateTime LeerFecha(const QString& Texto) {
    const QDate iso = QDate::fromString(Texto.trimmed(), Qt::ISODate);
    if (iso.isValid()) return rtl::EncodeDate(uint16_t(iso.year()), uint16_t(iso.month()), uint16_t(iso.day()));
    try {
        return rtl::StrToDate(Texto.trimmed());
    } catch (const rtl::EConvertError& e) {
        throw ENoInicio(QStringLiteral("Formato de fecha no válido ") + e.Message());
    }
}

/// The folder the results go to: given, or the screen's own; it must exist and take files,
/// so that nothing is sent whose results could not be kept.
QString CarpetaSalida(const QString& Dada) {
    const QString carpeta = QFileInfo(Dada.isEmpty() ? rtl::MapPath(QStringLiteral("C:\\varnek\\garh\\nm\\wrk"))
                                                     : rtl::MapPath(Dada))
                                .absoluteFilePath();
    if (!QFileInfo(carpeta).isDir())
        throw ENoInicio(QStringLiteral("La carpeta de salida %1 no existe").arg(QDir::toNativeSeparators(carpeta)));
    QTemporaryFile prueba(QDir(carpeta).filePath(QStringLiteral(".varnek-interfaz-XXXXXX")));
    if (!prueba.open())
        throw ENoInicio(QStringLiteral("No se puede escribir en la carpeta de salida %1")
                            .arg(QDir::toNativeSeparators(carpeta)));
    return carpeta;
}

int32_t LeerConsecutivo(const QString& Texto) {
    const QString t = Texto.trimmed();
    if (t.isEmpty())
        throw ENoInicio(QStringLiteral("Por favor asigne el consecutivo para ser enviado al proceso de interfaz"));
    try {
        return rtl::StrToInt(t);
    } catch (const rtl::EConvertError& e) {
        throw ENoInicio(QStringLiteral("Por favor asigne un consecutivo de tipo numérico,") + e.Message());
    }
}

class TCorrida {
public:
    TCorrida(const TOpcionesInterfaz& O, TAvance& A, std::FILE* E) : FOp(O), FAvance(A), FErrores(E) {}
    ~TCorrida() {
        // The data modules read through the connection; they go first.
        delete DtmNmTupex;
        DtmNmTupex = nullptr;
        delete DtmGnLibre;
        DtmGnLibre = nullptr;
    }
    int Ejecutar();

private:
    void Iniciar();
    int Correr();
    rtl::TDateTime FechaServidor() {
        return FConexion.AppServer().Invoke(QStringLiteral("BuscarFechaServidor"), {}).AsDateTime();
    }
    rtl::Variant ConsultarProgreso(QString* Fallo);
    QString GuardarResultados(const rtl::Variant& Salida, bool ConErrores, int& Rechazos);
    void Error(const QString& Texto) {
        FAvance.Terminar();
        std::fprintf(FErrores, "varnek-interfaz: %s\n", Texto.toLocal8Bit().constData());
        std::fflush(FErrores);
    }

    const TOpcionesInterfaz& FOp;
    TAvance& FAvance;
    std::FILE* FErrores;
    SDCOMConnection FConexion;
    SClientDataSet FCdsGnEmpre{nullptr, QStringLiteral("CdsGnEmpre")};
    QString FCarpeta;
    int16_t FEmpresa = 0;
    int32_t FConsecutivo = 0;
};

int TCorrida::Ejecutar() {
    try {
        Iniciar();
    } catch (const std::exception& e) {
        Error(Mensaje(e));
        return salNoInicio;
    }
    return Correr();
}

void TCorrida::Iniciar() {
    // What the options alone can tell comes before any call to the server.
    if (FOp.Interfaz == kMovContable && !FOp.Historial) FConsecutivo = LeerConsecutivo(FOp.Consecutivo);
    const bool fechaDada = !FOp.Fecha.trimmed().isEmpty();
    if (fechaDada) gDtFecha = LeerFecha(FOp.Fecha);
    if (FOp.Historial)
        throw ENoInicio(QStringLiteral("El servidor de aplicaciones no ofrece el registro de envíos (--historial)"));
    if (FOp.DryRun)
        throw ENoInicio(QStringLiteral(
            "El servidor de aplicaciones no ofrece la verificación previa (--dry-run); no se envió nada"));
    FCarpeta = CarpetaSalida(FOp.Salida);

    const TSessionArgs& s = FOp.Sesion;
    TomarSesion(s.Protocolo, s.AliasCnx, s.Servidor, s.Usuario, s.Clave, s.Empresa, s.Filtro, s.Version);
    gStNombProg = QStringLiteral("VNmTupex");
    DtmGnLibre = new TDtmGnLibre(host::Application());
    DtmNmTupex = new TDtmNmTupex(host::Application());

    // The session as the base form opens it: the framework's globals, then the server's answer.
    host::FillSessionFromParameters();
    FConexion.ConfigurarSesion();
    try {
        FConexion.Open();
    } catch (const remote::ELoginRefused& e) {
        throw ENoInicio(QStringLiteral("Error al iniciar sesión: ") + e.Message());
    }
    host::FillSessionFromServer(FConexion.UserType(), host::SessionNumber(FConexion.SessionId()));

    // The company, as the screen's company list finds it.
    FCdsGnEmpre.SetProviderName(QStringLiteral("DtsGnEmpre"));
    FCdsGnEmpre.SetRemoteServer(&FConexion);
    FCdsGnEmpre.SetSQL({QStringLiteral("SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO"),
                        QStringLiteral("  FROM GN_EMPRE"), QStringLiteral(" ORDER BY COD_EMPR")});
    FCdsGnEmpre.Open();
    if (FCdsGnEmpre.IsEmpty()) throw ENoInicio(QStringLiteral("No hay empresas registradas en el servidor"));
    if (!gStCodiEmpr.isEmpty()) {
        bool ok = false;
        const int codigo = gStCodiEmpr.trimmed().toInt(&ok);
        if (!ok || !FCdsGnEmpre.Locate(QStringLiteral("COD_EMPR"), rtl::Variant(int32_t(codigo))))
            throw ENoInicio(QStringLiteral("La empresa %1 no está registrada").arg(gStCodiEmpr));
    }
    FEmpresa = int16_t(FCdsGnEmpre.FieldByName(QStringLiteral("COD_EMPR"))->AsInteger());
    gStCodiEmpr = QString::number(FEmpresa);
    host::Application()->SetTag(FEmpresa);
    DtmGnLibre->gSmCodigoEmpresa = FEmpresa;
    for (SClientDataSet* c : {DtmNmTupex->CdsTerceros, DtmNmTupex->cdsMovContable, DtmNmTupex->cdsWebse})
        c->SetRemoteServer(&FConexion);
    DtmNmTupex->frxDBEmpre->DataSet = &FCdsGnEmpre;

    // The preview the screen would send.
    if (!fechaDada) gDtFecha = TDtmGnLibre::UltimoDiaDelMes(FechaServidor());
    SClientDataSet* vista = DtmNmTupex->DatasetInterfaz(FOp.Interfaz);
    DtmNmTupex->SentenciaInterfaz(FOp.Interfaz);
    DtmNmTupex->ParametrosInterfaz(FOp.Interfaz, FEmpresa, gDtFecha);
    vista->Open();

    // The run's start, in the screen's order.
    DtmGnLibre->LimpiarLogErrores(&FConexion, FEmpresa, gInSessionID, gStCodiUsua, gStNombProg);
    DtmGnLibre->InicLog();
    gDtHorInic = FechaServidor();
    gInSessionID = host::SessionNumber(FConexion.SessionId());
    DtmNmTupex->ValidarWebse();
    if (vista->IsEmpty())
        throw ENoInicio(QStringLiteral("No hay registros que enviar: la empresa %1 no tiene %2 %3")
                            .arg(FEmpresa)
                            .arg(FOp.Interfaz == kMovContable ? QStringLiteral("movimientos pendientes con fecha de proceso")
                                                              : QStringLiteral("contratos con fecha de ingreso desde el"))
                            .arg(rtl::DateToStr(gDtFecha)));
}

rtl::Variant TCorrida::ConsultarProgreso(QString* Fallo) {
    rtl::Variant entrada = rtl::VarArrayOf({int32_t(FEmpresa), gInSessionID, gStNombProg, gStCodiUsua});
    rtl::Variant salida = rtl::VarArrayOf({}), error = QString();
    try {
        FConexion.AppServer().Invoke(QStringLiteral("Progreso"), {&entrada, &salida, &error});
    } catch (const remote::ERemoteError& e) {
        if (Fallo) *Fallo = e.Message();
        return rtl::VarArrayOf({0, QString(), 0, 0});
    }
    if (!salida.IsArray() || salida.Count() < 4) return rtl::VarArrayOf({0, QString(), 0, 0});
    return salida;
}

int TCorrida::Correr() {
    const int total = DtmNmTupex->DatasetInterfaz(FOp.Interfaz)->RecordCount();
    const char* const nombres[] = {"Clientes", "Proveedores", "Terceros", "Movimiento Contable"};
    FAvance.Linea(QStringLiteral("Enviando %1 de la empresa %2: %3 registros")
                      .arg(QLatin1String(nombres[FOp.Interfaz]))
                      .arg(FEmpresa)
                      .arg(total));

    auto hilo = std::make_unique<TThLiquidador>(true);
    hilo->SetPriority(QThread::HighPriority);
    hilo->SetDataIn(DtmNmTupex->EntradaCorrida(FOp.Interfaz, rtl::CreateGuidString(), FConsecutivo, gDtFecha));
    hilo->SetIndice(FOp.Interfaz);
    hilo->Start();
    while (!hilo->Finished()) {
        for (unsigned long t = 0; t < kSondeoMs && !hilo->Finished(); t += 50) QThread::msleep(50);
        if (hilo->Finished()) break;
        const rtl::Variant p = ConsultarProgreso(nullptr);
        if (p[0].AsInteger() > 0) FAvance.Progreso(p[2].AsInteger(), p[0].AsInteger(), p[3].AsString().trimmed());
    }
    const rtl::Variant salida = hilo->DataOut();

    QString falloProgreso;
    const rtl::Variant progreso = ConsultarProgreso(&falloProgreso);
    rtl::TDateTime fin = rtl::Now();
    if (falloProgreso.isEmpty()) {
        try {
            fin = FechaServidor();
        } catch (const remote::ERemoteError&) {
        }
    }
    const QString detalle = hilo->Error().isEmpty() ? falloProgreso : hilo->Error();
    const bool conErrores = CorridaConErrores(hilo->Resultado(), detalle);
    const int32_t procesados = progreso[2].AsInteger();
    if (!conErrores) FAvance.Progreso(procesados, std::max(procesados, total), QString());
    FAvance.Terminar();
    QString resumen = ResumenCorrida(TDtmGnLibre::TimeEllapsed(gDtHorInic, fin), procesados, hilo->Resultado(), detalle);
    resumen.replace(u'\r', u'\n');
    FAvance.Linea(resumen);
    if (conErrores) Error(detalle.isEmpty() ? QStringLiteral("El proceso terminó con errores [%1]").arg(hilo->Resultado())
                                           : detalle);

    // Clean-up, whatever happened; the results are kept even when it fails.
    bool limpio = true;
    try {
        DtmNmTupex->CdsTerceros->Close();
        DtmGnLibre->LimpiarRegistroProc(&FConexion, FEmpresa, gInSessionID, gStCodiUsua, gStNombProg);
    } catch (const std::exception& e) {
        Error(QStringLiteral("No se pudo borrar el registro del proceso: ") + Mensaje(e));
        limpio = false;
    }
    hilo.reset();

    int rechazos = 0;
    try {
        GuardarResultados(salida, conErrores, rechazos);
    } catch (const std::exception& e) {
        Error(Mensaje(e));
        return salErrores;
    }
    if (conErrores || !limpio) return salErrores;
    return rechazos > 0 ? salRechazos : salExito;
}

QString TCorrida::GuardarResultados(const rtl::Variant& Salida, bool ConErrores, int& Rechazos) {
    const QString nombre = rtl::ExtractFileName(NombreDocumentoErrores(rtl::Now()));
    QString base = QDir(FCarpeta).filePath(QFileInfo(nombre).completeBaseName());
    if (Salida.IsArray() && Salida.Count() > 1 && Salida[0] == rtl::Variant(2)) {
        const QString archivo = GuardarDocumentoErrores(QDir(FCarpeta).filePath(nombre), Salida[1].AsString());
        FAvance.Linea(QStringLiteral("Documento de errores de Siesa: %1").arg(archivo));
        base = QFileInfo(archivo).absolutePath() + u'/' + QFileInfo(archivo).completeBaseName();
        db::TClientDataSet* errores = DtmNmTupex->CdsErrores;
        errores->Close();
        errores->LoadFromFile(archivo);
        errores->Open();
        Rechazos = errores->RecordCount();
        DtmNmTupex->frxReporte->PrepareReport();
        DtmNmTupex->frxReporte->ExportToPdf(base + QStringLiteral("-ErroresSiesa.pdf"));
        FAvance.Linea(QStringLiteral("Reporte Errores Siesa (%1 líneas rechazadas): %2")
                          .arg(Rechazos)
                          .arg(base + QStringLiteral("-ErroresSiesa.pdf")));
    }
    if (ConErrores) {
        DtmGnLibre->PrepararRptError(gInSessionID, &FCdsGnEmpre);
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
