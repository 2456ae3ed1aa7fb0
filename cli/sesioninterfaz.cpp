/*
 * Signs in to the application server, settles the company and opens the preview of one interface.
 * Conectar comes first: it fills the session globals, creates the two data modules and ties their
 * datasets to the connection. Consultar then fixes the date in gDtFecha and opens the dataset, and
 * ExigirRegistros reads that same date for its message. Failures a user can act on are thrown as
 * ENoInicio with a Spanish reason, while other exceptions pass through to the caller. The modules
 * and session texts are globals, so two sessions at a time would overwrite each other.
 */
#include "cli/sesioninterfaz.h"

#include "host/application.h"
#include "host/session.h"
#include "host/ugnproce.h"
#include "library/UGnLibre.h"
#include "module/objetos.h"
#include "remote/errors.h"
#include "remote/settings.h"
#include "rtl/convert.h"
#include "screen/DNmTupex.h"

#include <QDate>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// The number of Movimiento Contable as IndiceInterfaz returns it.
constexpr int kMovContable = 3;

/// A server computer whose name the network does not know is said so, not taken for a server
/// that is not running.
void ExigirNombreConocido(const QString& Servidor) {
    // Without a host in the server text there is no name to look up, and the check is skipped.
    const QString host = remote::RemoteEndpoint(Servidor.trimmed()).Host;
    if (host.isEmpty()) return;
    // Zeroed hints accept any address family; the stream type keeps an address from being listed
    // once per socket type.
    addrinfo pista{};
    pista.ai_socktype = SOCK_STREAM;
    addrinfo* r = nullptr;
    // Resolves the name only; no connection is tried. The addresses are not used, so the list is
    // freed before the code is examined and the throws below cannot leak it.
    const int e = getaddrinfo(host.toUtf8().constData(), nullptr, &pista, &r);
    if (r) freeaddrinfo(r);
    if (e == EAI_NONAME || e == EAI_FAIL || e == EAI_NODATA)
        throw ENoInicio(QStringLiteral("No se encuentra el computador «%1» en la red: revise el nombre del servidor "
                                       "(--servidor, o Servidor en el archivo de sesión)")
                            .arg(host));
    // A temporary failure of the name service, told apart from an unknown name because the remedy
    // differs. Other codes pass, leaving the problem to be reported by Open.
    if (e == EAI_AGAIN)
        throw ENoInicio(QStringLiteral("No se pudo averiguar la dirección del computador «%1»: el servicio de nombres "
                                       "de la red no responde")
                            .arg(host));
}

} // namespace

// An rtl::Exception carries its text as a QString; for other exceptions what() is read as UTF-8.
QString MensajeDe(const std::exception& e) {
    const auto* r = dynamic_cast<const rtl::Exception*>(&e);
    return r ? r->Message() : QString::fromUtf8(e.what());
}

// The ISO form is tried first, so "2024-01-31" reads the same whatever the workstation's format.
// An impossible date such as 2024-02-30 is not valid there and goes on to StrToDate, whose failure
// becomes ENoInicio.
rtl::TDateTime LeerFecha(const QString& Texto) {
    const QDate iso = QDate::fromString(Texto.trimmed(), Qt::ISODate);
    if (iso.isValid()) return rtl::EncodeDate(uint16_t(iso.year()), uint16_t(iso.month()), uint16_t(iso.day()));
    try {
        return rtl::StrToDate(Texto.trimmed());
    } catch (const rtl::EConvertError& e) {
        throw ENoInicio(QStringLiteral("Formato de fecha no válido ") + e.Message());
    }
}

int32_t LeerConsecutivo(const QString& Texto) {
    const QString t = Texto.trimmed();
    // Tested before the conversion so that a missing number gets its own message and not the one
    // for a text that is no number.
    if (t.isEmpty())
        throw ENoInicio(QStringLiteral("Por favor asigne el consecutivo para ser enviado al proceso de interfaz"));
    try {
        return rtl::StrToInt(t);
    } catch (const rtl::EConvertError& e) {
        throw ENoInicio(QStringLiteral("Por favor asigne un consecutivo de tipo numérico,") + e.Message());
    }
}

TSesionInterfaz::~TSesionInterfaz() {
    // The data modules read through the connection; they go first.
    delete DtmNmTupex;
    // The pointer outlives this object, so it must not keep the old address. Deleting null does
    // nothing, which makes the destructor correct also when Conectar was not called or failed
    // early.
    DtmNmTupex = nullptr;
    delete DtmGnLibre;
    DtmGnLibre = nullptr;
}

// The order matters: the session texts go in first because the steps after them read the globals,
// and the connection is configured before it is opened.
void TSesionInterfaz::Conectar() {
    const TSessionArgs& s = FOp.Sesion;
    TomarSesion(s.Protocolo, s.AliasCnx, s.Servidor, s.Usuario, s.Clave, s.Empresa, s.Filtro, s.Version);
    gStNombProg = QStringLiteral("VNmTupex");
    DtmGnLibre = new TDtmGnLibre(host::Application());
    DtmNmTupex = new TDtmNmTupex(host::Application());

    // The session as the base form opens it: the framework's globals, then the server's answer.
    host::FillSessionFromParameters();
    Conexion.ConfigurarSesion();
    if (s.Protocolo.trimmed().compare(QLatin1String("DCOM"), Qt::CaseInsensitive) == 0)
        ExigirNombreConocido(s.Servidor);
    // Only a refused login is reworded here; a server that cannot be reached throws its own
    // exception, which leaves unchanged.
    try {
        Conexion.Open();
    } catch (const remote::ELoginRefused& e) {
        throw ENoInicio(QStringLiteral("Error al iniciar sesión: ") + e.Message());
    }
    // Needs the open connection, which supplies the user type and session identifier.
    host::FillSessionFromServer(Conexion.UserType(), host::SessionNumber(Conexion.SessionId()));

    // The company, as the screen's company list finds it: the session's, or the first.
    CdsGnEmpre.SetProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre.SetRemoteServer(&Conexion);
    CdsGnEmpre.SetSQL({QStringLiteral("SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO"),
                       QStringLiteral("  FROM GN_EMPRE"), QStringLiteral(" ORDER BY COD_EMPR")});
    CdsGnEmpre.Open();
    // The server lists only the companies granted to the user.
    if (CdsGnEmpre.IsEmpty())
        throw ENoInicio(QStringLiteral("El usuario %1 no tiene permiso en ninguna empresa").arg(gStCodiUsua));
    // With no company asked for, the cursor stays on the first record, the lowest COD_EMPR by the
    // ORDER BY. Otherwise Locate moves it to the one requested.
    if (!gStCodiEmpr.isEmpty()) {
        bool ok = false;
        const int codigo = gStCodiEmpr.trimmed().toInt(&ok);
        if (!ok || !CdsGnEmpre.Locate(QStringLiteral("COD_EMPR"), rtl::Variant(int32_t(codigo))))
            throw ENoInicio(
                QStringLiteral("El usuario %1 no tiene permiso en la empresa %2").arg(gStCodiUsua, gStCodiEmpr));
    }
    // Read from the current record, so both paths above end here. Writing it back normalises the
    // text: a session company of "007" becomes "7".
    Empresa = int16_t(CdsGnEmpre.FieldByName(QStringLiteral("COD_EMPR"))->AsInteger());
    gStCodiEmpr = QString::number(Empresa);
    host::Application()->SetTag(Empresa);
    DtmGnLibre->gSmCodigoEmpresa = Empresa;
    for (SClientDataSet* c : {DtmNmTupex->CdsTerceros, DtmNmTupex->cdsMovContable, DtmNmTupex->cdsWebse})
        c->SetRemoteServer(&Conexion);
    // Points at a member of this object, one more reason for the destructor to delete the module
    // before the members go.
    DtmNmTupex->frxDBEmpre->DataSet = &CdsGnEmpre;
}

// Requires Conectar, which creates the module and sets Empresa. The statement is set before its
// parameters, and both before Open. The server is asked for its date only when the option is
// blank.
SClientDataSet* TSesionInterfaz::Consultar() {
    gDtFecha = FOp.Fecha.trimmed().isEmpty() ? TDtmGnLibre::UltimoDiaDelMes(FechaServidor()) : LeerFecha(FOp.Fecha);
    SClientDataSet* vista = DtmNmTupex->DatasetInterfaz(FOp.Interfaz);
    DtmNmTupex->SentenciaInterfaz(FOp.Interfaz);
    DtmNmTupex->ParametrosInterfaz(FOp.Interfaz, Empresa, gDtFecha);
    vista->Open();
    return vista;
}

// Call it after Consultar, which sets the gDtFecha shown in the message.
void TSesionInterfaz::ExigirRegistros(SClientDataSet* Vista) const {
    if (!Vista->IsEmpty()) return;
    throw ENoInicio(QStringLiteral("No hay registros que enviar: la empresa %1 no tiene %2 %3")
                        .arg(Empresa)
                        .arg(FOp.Interfaz == kMovContable ? QStringLiteral("movimientos pendientes con fecha de proceso")
                                                          : QStringLiteral("contratos con fecha de ingreso desde el"))
                        .arg(rtl::DateToStr(gDtFecha)));
}

rtl::TDateTime TSesionInterfaz::FechaServidor() {
    return Conexion.AppServer().Invoke(QStringLiteral("BuscarFechaServidor"), {}).AsDateTime();
}

// DataOut and the error text go by address so the call can fill them in. DataOut starts as an
// empty array, leaving nothing from an earlier call, and Error is assigned only once Invoke has
// returned, not when it throws.
int32_t TSesionInterfaz::Llamar(const QString& Metodo, rtl::Variant DataIn, rtl::Variant& DataOut, QString& Error) {
    DataOut = rtl::VarArrayOf({});
    rtl::Variant error = QString();
    const int32_t r = Conexion.AppServer().Invoke(Metodo, {&DataIn, &DataOut, &error}).AsInteger();
    Error = error.AsString();
    return r;
}
