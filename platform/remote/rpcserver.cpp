#include "remote/rpcserver.h"

#include "db/param.h"
#include "remote/errors.h"
#include "remote/variantjson.h"
#include "remote/wire.h"

#include <QFileInfo>
#include <httplib.h>

#include <thread>

namespace remote {

using nlohmann::json;

namespace {

QString Text(const json& j) { return QString::fromStdString(j.get_ref<const std::string&>()); }

const json& Member(const json& params, const char* name, json::value_t kind) {
    static const json none;
    if (!params.contains(name)) throw EArgumentError(QStringLiteral("Falta el parámetro «%1»").arg(QLatin1String(name)));
    const json& v = params[name];
    const bool ok = kind == json::value_t::array ? v.is_array()
                  : kind == json::value_t::string ? v.is_string()
                                                   : false;
    if (!ok) throw EArgumentError(QStringLiteral("El parámetro «%1» es de otro tipo").arg(QLatin1String(name)));
    return v;
}

} // namespace

struct TRpcServer::Impl {
    std::shared_ptr<IServer> Server;
    RpcServerSettings Settings;
    std::unique_ptr<httplib::SSLServer> Http;
    std::thread Thread;
    int BoundPort = 0;

    // Serves one decoded request; returns the result and sets attachment for packets.
    json Dispatch(const std::string& method, const json& params, const QString& peer, QByteArray& attachment,
                  bool& hasAttachment) {
        if (!params.is_object()) throw EArgumentError(QStringLiteral("Los parámetros deben ser un objeto"));
        if (method == "login") {
            const TLoginAnswer a = Server->LoginUser(Text(Member(params, "user", json::value_t::string)),
                                                     Text(Member(params, "password", json::value_t::string)), peer);
            return {{"session", a.Session.toStdString()}, {"userType", a.UserType.toStdString()}};
        }
        const QString session = Text(Member(params, "session", json::value_t::string));
        if (method == "logout") {
            Server->Logout(session);
            return nullptr;
        }
        if (method == "invoke") {
            const QString name = Text(Member(params, "name", json::value_t::string));
            std::vector<rtl::Variant> args;
            for (const auto& a : Member(params, "args", json::value_t::array)) args.push_back(DecodeVariant(a));
            rtl::Variant result = Server->Invoke(session, name, args);
            json back = json::array();
            for (const auto& a : args) back.push_back(EncodeVariant(a));
            return {{"result", EncodeVariant(result)}, {"args", std::move(back)}};
        }
        if (method == "getRecords") {
            db::TParams p;
            DecodeParams(Member(params, "params", json::value_t::array), p);
            attachment = Server->GetRecords(session, Text(Member(params, "provider", json::value_t::string)),
                                            Text(Member(params, "commandText", json::value_t::string)), p);
            hasAttachment = true;
            return {{"packet", uint64_t(attachment.size())}};
        }
        if (method == "providerNames") {
            json names = json::array();
            for (const auto& n : Server->ProviderNames(session)) names.push_back(n.toStdString());
            return {{"names", std::move(names)}};
        }
        throw ERemoteError(ecRpcMethod, QStringLiteral("Método de protocolo desconocido «%1»")
                                            .arg(QString::fromStdString(method)));
    }

    void Bind() {
        auto& d = *this;
        const auto& s = d.Settings;
        for (const QString& f : {s.CertificateFile, s.KeyFile})
            if (f.isEmpty() || !QFileInfo(f).isReadable())
                throw rtl::Exception(QStringLiteral("No se puede leer el archivo de certificado o clave «%1»").arg(f));
        d.Http = std::make_unique<httplib::SSLServer>(s.CertificateFile.toLocal8Bit().constData(),
                                                      s.KeyFile.toLocal8Bit().constData());
        if (!d.Http->is_valid())
            throw rtl::Exception(QStringLiteral("El certificado «%1» o la clave «%2» no son válidos")
                                     .arg(s.CertificateFile, s.KeyFile));
        const int threads = std::max(1, s.Threads);
        d.Http->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
        d.Http->set_payload_max_length(size_t(s.MaxRequestBytes));
        d.Http->set_read_timeout(std::chrono::seconds(s.ReadTimeoutSeconds));
        d.Http->set_keep_alive_max_count(1000);
        d.Http->set_tcp_nodelay(true);
        d.Http->Post(wire::kPath, [&d](const httplib::Request& req, httplib::Response& res) { d.Handle(req, res); });
        const std::string host = s.Address.toStdString();
        d.BoundPort = s.Port == 0 ? d.Http->bind_to_any_port(host) : (d.Http->bind_to_port(host, s.Port) ? s.Port : -1);
        if (d.BoundPort <= 0)
            throw rtl::Exception(QStringLiteral("No se pudo escuchar en %1:%2").arg(s.Address).arg(s.Port));
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        json id = nullptr;
        json response;
        QByteArray attachment;
        bool hasAttachment = false;
        try {
            QByteArray body = QByteArray::fromRawData(req.body.data(), qsizetype(req.body.size()));
            QByteArray inflated;
            if (req.get_header_value(wire::kEncodingHeader) == wire::kDeflate) {
                if (!wire::Inflate(body, Settings.MaxRequestBytes, inflated))
                    throw ERemoteError(ecTooLarge, QStringLiteral("La solicitud comprimida no es válida o excede el tamaño máximo"));
                body = inflated;
            }
            json request = json::parse(body.begin(), body.end(), nullptr, false);
            if (request.is_discarded())
                throw ERemoteError(ecParse, QStringLiteral("La solicitud no es un documento JSON válido"));
            if (request.is_object() && request.contains("id")) {
                const json& i = request["id"];
                if (i.is_number() || i.is_string() || i.is_null()) id = i;
            }
            if (!request.is_object() || request.value("jsonrpc", json()) != "2.0" ||
                !request.contains("method") || !request["method"].is_string() || !request.contains("id"))
                throw ERemoteError(ecInvalidRequest, QStringLiteral("La solicitud no es una llamada JSON-RPC 2.0"));
            const json params = request.value("params", json::object());
            json result = Dispatch(request["method"].get<std::string>(), params,
                                   QString::fromStdString(req.remote_addr), attachment, hasAttachment);
            response = {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
        } catch (const std::exception& e) {
            const ErrorReply r = ErrorReplyFor(e);
            response = wire::ErrorResponse(id, r.Code, r.Message);
            hasAttachment = false;
        }
        std::string out = wire::ResponseBody(response, hasAttachment ? &attachment : nullptr);
        if (req.get_header_value(wire::kAcceptHeader) == wire::kDeflate &&
            qsizetype(out.size()) > wire::kCompressAbove) {
            QByteArray z = wire::Deflate(QByteArray::fromRawData(out.data(), qsizetype(out.size())));
            out.assign(z.constData(), size_t(z.size()));
            res.set_header(wire::kEncodingHeader, wire::kDeflate);
        }
        res.set_content(std::move(out), wire::kContentType);
    }
};

TRpcServer::TRpcServer(std::shared_ptr<IServer> server, RpcServerSettings settings)
    : FImpl(std::make_unique<Impl>()) {
    FImpl->Server = std::move(server);
    FImpl->Settings = std::move(settings);
}

TRpcServer::~TRpcServer() { Stop(); }

void TRpcServer::Start() {
    FImpl->Bind();
    FImpl->Thread = std::thread([this] { FImpl->Http->listen_after_bind(); });
    // Until the loop runs, a stop would be lost and the thread never joined.
    for (int i = 0; i < 5000 && !FImpl->Http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TRpcServer::Run() {
    FImpl->Bind();
    FImpl->Http->listen_after_bind();
}

void TRpcServer::Stop() {
    if (FImpl->Http) FImpl->Http->stop();
    if (FImpl->Thread.joinable()) FImpl->Thread.join();
}

int TRpcServer::Port() const { return FImpl->BoundPort; }

} // namespace remote
