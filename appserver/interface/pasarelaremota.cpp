/*
 * Sends batches as JSON over HTTPS and turns the answer into a TResultadoEnvio. DestinoErp decides
 * whether a company has a remote ERP at all, and PedirAlErp carries out one request with its
 * retries for both sending methods. A voucher goes through three steps in fixed order: open the
 * claim and commit it, send, close the claim with the outcome. When no answer comes the third step
 * is left out on purpose, while third parties are sent with no claim.
 */
#include "appserver/interface/pasarelaremota.h"
#include "appserver/interface/corrida.h"
#include "appserver/interface/reclamo.h"

#include "appserver/secrets.h"
#include "appserver/serverlog.h"

#include <QThread>
#include <QUrl>
#include <httplib.h>

namespace interfaz {

using nlohmann::json;

namespace {

QString Recortado(const QVariant& v) { return v.toString().trimmed(); }

TEstadoClave EstadoDe(const json& j) {
    const std::string e = j.is_object() && j.contains("estado") && j["estado"].is_string()
                              ? j["estado"].get<std::string>()
                              : std::string();
    if (e == "registrado") return TEstadoClave::Registrada;
    if (e == "rechazado") return TEstadoClave::Rechazada;
    if (e == "desconocido") return TEstadoClave::Desconocida;
    throw EFormatoErp(QStringLiteral("El ERP respondió un estado desconocido"));
}

// Why a request got no answer, as the operator can act on it.
QString SinRespuesta(httplib::Error e) {
    switch (e) {
    case httplib::Error::Connection: return QStringLiteral("no se pudo conectar");
    case httplib::Error::ConnectionTimeout: return QStringLiteral("la conexión no se estableció a tiempo");
    case httplib::Error::Read: return QStringLiteral("la respuesta no llegó a tiempo o se cortó");
    case httplib::Error::Write: return QStringLiteral("la solicitud no se pudo enviar completa");
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLServerVerification:
        return QStringLiteral("su certificado no es de confianza ([Erp] CAFile) o el saludo TLS falló");
    default: return QString::fromStdString(httplib::to_string(e));
    }
}

}  // namespace

std::optional<TDestinoErp> DestinoErp(appserver::TDatabase& db, int16_t empresa, const appserver::ServerSettings& s) {
    QSqlQuery q =
        db.Exec("SELECT WES_URLU, BDE_USER, BDE_PASS FROM GN_WEBSE WHERE COD_EMPR = ? AND TIP_SERV = 'C'", {empresa});
    if (!q.next()) return std::nullopt;  // the run itself says the row is missing
    const QString url = Recortado(q.value(0));
    // Only the bare word or the prefix with its colon counts as local; localhost matches neither
    // and is refused by the URL check below.
    if (url.isEmpty() || url.compare(QLatin1String("local"), Qt::CaseInsensitive) == 0 ||
        url.startsWith(QLatin1String("local:"), Qt::CaseInsensitive))
        return std::nullopt;
    const QUrl u(url, QUrl::StrictMode);
    // Credentials come from their own columns and the paths from the sending methods, so the
    // address may carry neither; a lone trailing slash passes.
    if (!u.isValid() || u.scheme() != u"https" || u.host().isEmpty() || !u.userInfo().isEmpty() ||
        !(u.path().isEmpty() || u.path() == u"/") || u.hasQuery() || u.hasFragment())
        throw rtl::Exception(
            QStringLiteral(
                "La dirección del ERP de la empresa %1 (GN_WEBSE, WES_URLU) debe ser https://servidor[:puerto] "
                "o local:")
                .arg(empresa));
    TDestinoErp d;
    d.Url = QStringLiteral("https://%1:%2").arg(u.host()).arg(u.port(443));
    d.Usuario = Recortado(q.value(1));
    // Unlike the user, the password is not trimmed, since a blank may belong to it.
    const QString guardada = q.value(2).toString();
    if (appserver::IsEncryptedSecret(guardada)) {
        std::optional<QString> clave = appserver::DecryptSecret(guardada, s.Secrets.Key);
        // The previous key is tried only when the current one fails and only if one is set, which
        // keeps passwords stored before a key change readable.
        if (!clave && !s.Secrets.PreviousKey.isEmpty())
            clave = appserver::DecryptSecret(guardada, s.Secrets.PreviousKey);
        if (!clave)
            throw rtl::Exception(
                QStringLiteral("La contraseña del ERP de la empresa %1 no se puede descifrar con la clave de [Secrets]")
                    .arg(empresa));
        d.Clave = *clave;
    } else {
        d.Clave = guardada;
    }
    d.Ajustes = s.Erp;
    return d;
}

// There are three ways out: an answer with Respondio true, an EErpRechazo for an answer that is
// not worth retrying, and a return with Respondio false and the last Fallo once the attempts run
// out. The sending methods turn the last one into an exception.
TRespuestaErp PedirAlErp(const TDestinoErp& d, const char* ruta, const json& cuerpo) {
    const QUrl u(d.Url);
    httplib::SSLClient c(u.host().toStdString(), u.port(443));
    c.enable_server_certificate_verification(true);
    if (!d.Ajustes.CAFile.isEmpty()) c.set_ca_cert_path(d.Ajustes.CAFile.toStdString());
    c.set_connection_timeout(d.Ajustes.ConnectSeconds, 0);
    c.set_read_timeout(d.Ajustes.ReadSeconds, 0);
    c.set_write_timeout(d.Ajustes.ReadSeconds, 0);
    c.set_basic_auth(d.Usuario.toStdString(), d.Clave.toStdString());
    // Serialised once, so each attempt sends the same bytes and with them the same key.
    const std::string texto = cuerpo.dump();
    TRespuestaErp r;
    int espera = d.Ajustes.BackoffMs;
    // At least one attempt is made even when Attempts is zero or negative. With Attempts 3 and
    // BackoffMs 500 the waits are 500 and 1000 ms, with none after the last failure.
    for (int intento = 1; intento <= std::max(1, d.Ajustes.Attempts); ++intento) {
        if (intento > 1) {
            QThread::msleep(ulong(espera));
            espera *= 2;
        }
        const auto res = c.Post(ruta, texto, "application/json");
        if (!res) {
            r.Fallo = QStringLiteral("El ERP de %1 no respondió (%2)").arg(d.Url, SinRespuesta(res.error()));
            continue;
        }
        // Parsing does not throw here: a body that is not JSON, such as a proxy's HTML page,
        // yields a value that is no object, so the status is still judged and the error text stays
        // empty.
        const json j = json::parse(res->body, nullptr, false);
        const QString error = j.is_object() && j.contains("error") && j["error"].is_string()
                                  ? QString::fromStdString(j["error"].get<std::string>())
                                  : QString();
        // Server errors and 429 (too many requests) may pass with time and are retried; any other
        // status but 200, such as 401, throws at once.
        if (res->status >= 500 || res->status == 429) {
            r.Fallo = QStringLiteral("El ERP de %1 respondió %2: %3").arg(d.Url).arg(res->status).arg(error);
            continue;
        }
        if (res->status != 200)
            throw EErpRechazo(
                QStringLiteral("El ERP de %1 rechazó la solicitud (%2): %3").arg(d.Url).arg(res->status).arg(error));
        try {
            r.Estado = EstadoDe(j);
            if (r.Estado != TEstadoClave::Desconocida) r.Resultado = ResultadoDeJson(j.at("resultado"));
        } catch (const std::exception&) {
            throw EErpRechazo(QStringLiteral("La respuesta del ERP de %1 no es la esperada").arg(d.Url));
        }
        r.Respondio = true;
        r.Fallo.clear();
        return r;
    }
    return r;
}

TPasarelaRemota::TPasarelaRemota(appserver::TDatabase& db, TDestinoErp destino, QString corrida, QString servidor)
    : FDb(db), FDestino(std::move(destino)), FCorrida(std::move(corrida)), FServidor(std::move(servidor)) {}

TResultadoEnvio TPasarelaRemota::EnviarTerceros(int16_t Empresa, TClaseTercero Clase,
                                                const std::vector<TTercero>& Terceros, const TAvance& Avance) {
    // A batch the ERP posted whose answer was lost is sent again by the next run under its
    // own key: the ERP updates the third parties it has, so nothing is doubled.
    const TClaveErp clave{Empresa, InterfazDe(Clase), FCorrida, 0};
    const TRespuestaErp r = PedirAlErp(FDestino, "/v1/terceros", TercerosAJson(clave, Terceros));
    if (!r.Respondio) throw rtl::Exception(r.Fallo);
    if (Avance)
        for (size_t i = 0; i < Terceros.size(); ++i)
            Avance(int(i) + 1);
    return r.Resultado;
}

TResultadoEnvio TPasarelaRemota::EnviarComprobante(int16_t Empresa, const TComprobante& c, const TAvance& Avance,
                                                   const TReclamo& Reclamar) {
    const TClaveErp clave{Empresa, QStringLiteral("comprobante"), FCorrida, c.Consecutivo};
    const TReclamoVivo vivo(clave.Texto());
    // Built before the claim, so that a failure here leaves no movement reserved.
    const json cuerpo = ComprobanteAJson(clave, c);
    {
        // The claim is committed before anything leaves: whatever happens next, the movements
        // are not sent again until the ERP says what it did with this key.
        appserver::TTransaction tr(FDb);
        AbrirReclamo(FDb, clave, FDestino.Url, FServidor);
        // When this throws, Commit is not reached and no request leaves.
        if (Reclamar) Reclamar(QString::fromLatin1(kMovimientoEnviando));
        tr.Commit();
    }
    TRespuestaErp r;
    try {
        r = PedirAlErp(FDestino, "/v1/comprobante", cuerpo);
    } catch (const EErpRechazo& e) {
        // Refused before anything was posted.
        CerrarReclamo(FDb, clave, false, e.Message().left(255));
        throw;
    }
    // The ERP may have posted the voucher even though no answer came, so the claim stays open;
    // closing it as refused would let the movements go out a second time.
    if (!r.Respondio)
        throw rtl::Exception(
            QStringLiteral("%1; los movimientos quedan reservados hasta saber si el ERP lo registró").arg(r.Fallo));
    const bool registrado = r.Estado == TEstadoClave::Registrada;
    CerrarReclamo(FDb, clave, registrado,
                  registrado ? QStringLiteral("Registrado por el ERP") : QStringLiteral("Rechazado por el ERP"));
    // Runs after the claim is closed, so an exception from the callback cannot leave it open.
    if (Avance)
        for (size_t i = 0; i < c.Lineas.size(); ++i)
            Avance(int(i) + 1);
    return r.Resultado;
}

}  // namespace interfaz
