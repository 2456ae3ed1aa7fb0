#include "erp/escucha.h"

#include "appserver/serverlog.h"

#include <QByteArray>
#include <httplib.h>

namespace erp {

using nlohmann::json;

namespace {

void Responder(httplib::Response& res, int estado, const json& cuerpo) {
    res.status = estado;
    res.set_content(cuerpo.dump(), "application/json; charset=utf-8");
}

// The user and password of a Basic Authorization header; false when there is none.
bool Credenciales(const httplib::Request& req, QString& usuario, QString& clave) {
    const std::string h = req.get_header_value("Authorization");
    if (h.rfind("Basic ", 0) != 0) return false;
    const QByteArray par = QByteArray::fromBase64(QByteArray::fromStdString(h.substr(6)));
    const qsizetype dos = par.indexOf(':');
    if (dos <= 0) return false;
    usuario = QString::fromUtf8(par.left(dos));
    clave = QString::fromUtf8(par.mid(dos + 1));
    return true;
}

}  // namespace

TEscucha::TEscucha(TServicio& servicio, const appserver::ServerSettings& ajustes)
    : FServicio(servicio), FAjustes(ajustes) {}

TEscucha::~TEscucha() { Detener(); }

void TEscucha::Iniciar() {
    FServidor = std::make_unique<httplib::SSLServer>(FAjustes.CertificateFile.toLocal8Bit().constData(),
                                                     FAjustes.KeyFile.toLocal8Bit().constData());
    httplib::SSLServer& s = *FServidor;
    if (!s.is_valid())
        throw rtl::Exception(QStringLiteral("No se pudo usar el certificado %1 con la clave %2")
                                 .arg(FAjustes.CertificateFile, FAjustes.KeyFile));
    // What one request may cost is bounded before its work starts.
    const int hilos = FAjustes.Threads;
    s.new_task_queue = [hilos] { return new httplib::ThreadPool(size_t(hilos)); };
    s.set_payload_max_length(size_t(FAjustes.MaxRequestBytes));
    s.set_read_timeout(FAjustes.ReadTimeoutSeconds, 0);
    s.set_write_timeout(FAjustes.WriteTimeoutSeconds, 0);
    s.set_keep_alive_timeout(FAjustes.IdleTimeoutSeconds);
    s.Get("/v1/salud", [](const httplib::Request&, httplib::Response& res) {
        Responder(res, 200, {{"estado", "ok"}});
    });
    const auto ruta = [this](json (TServicio::*metodo)(const QString&, const json&)) {
        return [this, metodo](const httplib::Request& req, httplib::Response& res) {
            try {
                QString usuario, clave;
                if (!Credenciales(req, usuario, clave)) {
                    res.set_header("WWW-Authenticate", "Basic realm=\"vnerpd\"");
                    throw ESolicitud(401, QStringLiteral("La solicitud no trae usuario y contraseña del ERP"));
                }
                usuario = FServicio.Autenticar(usuario, clave);
                const json peticion = json::parse(req.body, nullptr, false);
                if (peticion.is_discarded() || !peticion.is_object())
                    throw ESolicitud(400, QStringLiteral("El cuerpo de la solicitud no es un objeto JSON"));
                Responder(res, 200, (FServicio.*metodo)(usuario, peticion));
            } catch (const ESolicitud& e) {
                Responder(res, e.Estado, {{"error", e.Message().toStdString()}});
            } catch (const rtl::Exception& e) {
                appserver::ServerLog(e.Message(), appserver::TLogLevel::Error);
                Responder(res, 503, {{"error", "El ERP no pudo atender la solicitud; intente de nuevo"}});
            } catch (const std::exception& e) {
                appserver::ServerLog(QString::fromUtf8(e.what()), appserver::TLogLevel::Error);
                Responder(res, 500, {{"error", "Error interno del ERP"}});
            }
        };
    };
    s.Post("/v1/terceros", ruta(&TServicio::Terceros));
    s.Post("/v1/comprobante", ruta(&TServicio::Comprobante));
    s.Post("/v1/estado", ruta(&TServicio::Estado));
    const std::string direccion = FAjustes.Address.toStdString();
    FPuerto = FAjustes.Port == 0 ? s.bind_to_any_port(direccion)
                                 : (s.bind_to_port(direccion, FAjustes.Port) ? FAjustes.Port : -1);
    if (FPuerto <= 0)
        throw rtl::Exception(QStringLiteral("No se pudo escuchar en %1:%2").arg(FAjustes.Address).arg(FAjustes.Port));
    FHilo = std::thread([&s] { s.listen_after_bind(); });
}

void TEscucha::Detener() {
    if (FServidor) FServidor->stop();
    if (FHilo.joinable()) FHilo.join();
    FServidor.reset();
}

}  // namespace erp
