#include "db/param.h"
#include "remote/callcancel.h"
#include "remote/errors.h"
#include "remote/settings.h"
#include "remote/transport.h"
#include "remote/variantjson.h"
#include "remote/wire.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace remote {

using nlohmann::json;

namespace {

// Answers beyond this are refused before they are inflated (a provider answer of a million
// rows stays well below it).
constexpr qint64 kMaxAnswerBytes = qint64(1) << 31;

QString Text(const json& j) {
    return j.is_string() ? QString::fromStdString(j.get_ref<const std::string&>()) : QString();
}

// TLS writes go through write(2), which raises SIGPIPE when the server has closed the
// connection (a daemon restarted, a keep-alive dropped). Its default action ends the whole
// program, so it is ignored once, unless the program already handles it; the write then
// fails with EPIPE and the call reports the lost connection.
void IgnoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

// A host name that is this computer: a loopback address or "localhost".
bool OnThisComputer(const QString& host) {
    QString h = host.trimmed();
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
    const QByteArray a = h.toLatin1();
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, a.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, a.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The server's certificate must name the host it was asked for in a subject alternative name:
// an address only by an IP address entry, a name by a DNS entry (a wildcard only as a whole
// leftmost label); never by the common name. OpenSSL checks it with the chain, so a
// certificate that does not name the host fails the verification.
void RequireNamedHost(SSL_CTX* ctx, const QString& host) {
    QString h = host.trimmed();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
    const QByteArray name = h.toUtf8();
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    in_addr v4{};
    in6_addr v6{};
    const bool address =
        inet_pton(AF_INET, name.constData(), &v4) == 1 || inet_pton(AF_INET6, name.constData(), &v6) == 1;
    if (address ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1
                : X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) != 1)
        throw EActivationError(QStringLiteral("El nombre del servidor de aplicaciones «%1» no es válido").arg(host));
}

// One HTTPS client of a transport: its own kept-alive connection, and when it last served.
struct TPooledClient {
    explicit TPooledClient(const EndpointSettings& e) : Client(e.Host.toStdString(), e.Port) {
        Client.enable_server_certificate_verification(true);
        RequireNamedHost(Client.ssl_context(), e.Host);
        if (!e.CAFile.isEmpty()) Client.set_ca_cert_path(e.CAFile.toStdString());
        Client.set_write_timeout(std::chrono::seconds(e.TimeoutSeconds));
        Client.set_keep_alive(true);
        Client.set_tcp_nodelay(true);  // small calls must not wait for delayed acknowledgements
        Client.set_compress(false);
        Client.set_decompress(false);
    }
    httplib::SSLClient Client;
    std::chrono::steady_clock::time_point LastUse{};
};

// The clients of a transport. A call takes an idle one (the one used last, whose connection is
// the likeliest to be alive) or makes a new one while there are fewer than kMaxClients, and
// gives it back afterwards; with every client busy it waits for one. So calls from several
// threads run at once, each on its own connection.
class TClientPool {
public:
    static constexpr size_t kMaxClients = 4;

    explicit TClientPool(const EndpointSettings& e) : FEndpoint(e) {}
    // A call another thread still has under way ends first (its client comes back here).
    ~TClientPool() {
        std::unique_lock lock(FMutex);
        FReturned.wait(lock, [this] { return FIdle.size() == FCount; });
        for (auto& c : FIdle) c->Client.stop();
    }

    std::unique_ptr<TPooledClient> Take() {
        std::unique_lock lock(FMutex);
        FReturned.wait(lock, [this] { return !FIdle.empty() || FCount < kMaxClients; });
        if (!FIdle.empty()) {
            auto c = std::move(FIdle.back());
            FIdle.pop_back();
            return c;
        }
        ++FCount;
        lock.unlock();
        try {
            return std::make_unique<TPooledClient>(FEndpoint);
        } catch (...) {
            lock.lock();
            --FCount;
            FReturned.notify_all();
            throw;
        }
    }
    // Notified under the lock: once it is released the destructor may end and take the
    // condition variable with it.
    void Give(std::unique_ptr<TPooledClient> c) {
        std::lock_guard lock(FMutex);
        FIdle.push_back(std::move(c));
        FReturned.notify_all();
    }

private:
    const EndpointSettings FEndpoint;
    std::mutex FMutex;
    std::condition_variable FReturned;
    std::vector<std::unique_ptr<TPooledClient>> FIdle;
    size_t FCount = 0;
};

// A client taken from the pool for one call, given back when the call ends, failed or not.
class TLease {
public:
    explicit TLease(TClientPool& pool) : FPool(pool), FClient(pool.Take()) {}
    ~TLease() { FPool.Give(std::move(FClient)); }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    TPooledClient* operator->() const { return FClient.get(); }

private:
    TClientPool& FPool;
    std::unique_ptr<TPooledClient> FClient;
};

class HttpsTransport : public ITransport {
public:
    explicit HttpsTransport(const EndpointSettings& e)
        : FEndpoint(e), FPool(e), FAskCompressed(!OnThisComputer(e.Host)) {
        IgnoreBrokenPipes();
    }

    bool InProcess() const override { return false; }

    TLoginAnswer Login(const QString& user, const QString& password) override {
        json r = Call("login", {{"user", user.toStdString()}, {"password", password.toStdString()}});
        if (!r.is_object() || !r.contains("session") || !r["session"].is_string())
            BadAnswer();
        // An older server sends no user type: it stays empty.
        return {Text(r["session"]), r.contains("userType") ? Text(r["userType"]) : QString()};
    }

    void Logout(const QString& session) override {
        // Closing must not hang on a server that is gone: a logout waits a short while only.
        Call("logout", {{"session", session.toStdString()}}, nullptr, std::min(FEndpoint.TimeoutSeconds, 3));
    }

    rtl::Variant Invoke(const QString& session, const QString& method,
                        std::vector<rtl::Variant>& args) override {
        json list = json::array();
        for (const auto& a : args) list.push_back(EncodeVariant(a));
        json r = Call("invoke", {{"session", session.toStdString()},
                                 {"name", method.toStdString()},
                                 {"args", std::move(list)}});
        if (!r.is_object() || !r.contains("result") || !r.contains("args") || !r["args"].is_array())
            BadAnswer();
        if (r["args"].size() != args.size())
            throw EProtocolError(QStringLiteral("El servidor devolvió %1 argumentos en lugar de %2")
                                     .arg(r["args"].size()).arg(args.size()));
        std::vector<rtl::Variant> back;
        back.reserve(args.size());
        for (const auto& a : r["args"]) back.push_back(DecodeVariant(a));
        rtl::Variant result = DecodeVariant(r["result"]);
        args = std::move(back);
        return result;
    }

    QByteArray GetRecords(const QString& session, const QString& provider,
                          const QString& commandText, const db::TParams& params) override {
        QByteArray packet;
        json r = Call("getRecords",
                      {{"session", session.toStdString()},
                       {"provider", provider.toStdString()},
                       {"commandText", commandText.toStdString()},
                       {"params", EncodeParams(params)}},
                      &packet);
        if (!r.is_object() || !r.contains("packet") || !r["packet"].is_number_unsigned() ||
            r["packet"].get<uint64_t>() != uint64_t(packet.size()))
            BadAnswer();
        return packet;
    }

    QStringList ProviderNames(const QString& session) override {
        json r = Call("providerNames", {{"session", session.toStdString()}});
        if (!r.is_object() || !r.contains("names") || !r["names"].is_array()) BadAnswer();
        QStringList names;
        for (const auto& n : r["names"]) names << Text(n);
        return names;
    }

private:
    [[noreturn]] void BadAnswer() const {
        throw EProtocolError(QStringLiteral("Respuesta no válida del servidor de aplicaciones %1")
                                 .arg(Where()));
    }
    QString Where() const { return QStringLiteral("%1:%2").arg(FEndpoint.Host).arg(FEndpoint.Port); }

    // One JSON-RPC call on a client of the pool, waiting at most waitSeconds for the connection
    // and for the answer (0: the endpoint's timeout); returns its result or throws the
    // exception of its error.
    json Call(const char* method, json params, QByteArray* attachment = nullptr, int waitSeconds = 0) {
        const json request = {{"jsonrpc", "2.0"}, {"id", ++FNextId}, {"method", method},
                              {"params", std::move(params)}};
        std::string body = request.dump(-1, ' ', false, json::error_handler_t::replace);
        httplib::Headers headers;
        if (FAskCompressed) headers.emplace(wire::kAcceptHeader, wire::kDeflate);
        if (qsizetype(body.size()) > wire::kCompressAbove) {
            QByteArray z = wire::Deflate(QByteArray::fromRawData(body.data(), qsizetype(body.size())));
            body.assign(z.constData(), size_t(z.size()));
            headers.emplace(wire::kEncodingHeader, wire::kDeflate);
        }
        TLease client(FPool);
        const int wait = waitSeconds > 0 ? waitSeconds : FEndpoint.TimeoutSeconds;
        client->Client.set_connection_timeout(std::chrono::seconds(waitSeconds > 0 ? wait : std::min(wait, 30)));
        client->Client.set_read_timeout(std::chrono::seconds(wait));
        const auto started = std::chrono::steady_clock::now();
        // A server drops a kept-alive connection that stayed idle a few seconds (the UI's link
        // while a run goes on), and the first write on it would then fail: after an idle
        // while, the call goes on a new connection.
        if (started - client->LastUse > kIdleReuse) client->Client.stop();
        // A caller that gives up on the call (remote/callcancel.h) closes its connection.
        std::shared_ptr<void> stop;
        if (std::shared_ptr<TCallCancel> token = CurrentCallCancel()) {
            if (token->Cancelled()) Fail(httplib::Error::Canceled, started);
            stop = token->OnCancel([c = &client->Client] { c->stop(); });
        }
        // The answer's pieces go straight into one buffer, inflated as they come.
        httplib::Request req;
        req.method = "POST";
        req.path = wire::kPath;
        req.headers = std::move(headers);
        req.headers.emplace("Content-Type", wire::kContentType);
        req.body = std::move(body);
        std::optional<wire::TBodyCollector> collected;
        req.response_handler = [&](const httplib::Response& r) {
            const std::string length = r.get_header_value("Content-Length");
            collected.emplace(r.get_header_value(wire::kEncodingHeader) == wire::kDeflate, kMaxAnswerBytes,
                              length.empty() ? -1 : std::atoll(length.c_str()));
            return true;
        };
        bool corrupt = false;
        req.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
            if (collected->Add(data, qsizetype(size))) return true;
            corrupt = true;
            return false;
        };
        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        const bool sent = client->Client.send(req, res, error);
        stop.reset();
        client->LastUse = std::chrono::steady_clock::now();
        if (corrupt) BadAnswer();
        if (!sent) Fail(error, started);
        QByteArray answer;
        if (!collected || !collected->Take(answer)) BadAnswer();
        json response;
        QByteArray extra;
        if (!wire::SplitResponse(std::move(answer), response, extra)) {
            if (res.status == 413)
                throw ERemoteError(ecTooLarge,
                                   QStringLiteral("La solicitud excede el tamaño máximo que admite el servidor de aplicaciones %1")
                                       .arg(Where()));
            if (res.status != 200)
                throw EProtocolError(QStringLiteral("El servidor de aplicaciones %1 respondió %2")
                                         .arg(Where()).arg(res.status));
            BadAnswer();
        }
        if (response.contains("error")) {
            const json& e = response["error"];
            if (!e.is_object() || !e.contains("code") || !e["code"].is_number_integer()) BadAnswer();
            ThrowRemoteError(e["code"].get<int>(), Text(e.value("message", json())));
        }
        if (!response.contains("result") || response.value("id", json()) != request["id"]) BadAnswer();
        if (attachment) *attachment = std::move(extra);
        return std::move(response["result"]);
    }

    [[noreturn]] void Fail(httplib::Error error, std::chrono::steady_clock::time_point started) {
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        switch (error) {
        case httplib::Error::SSLServerVerification:
            throw EServerUnreachable(
                QStringLiteral("No se pudo verificar la identidad del servidor de aplicaciones %1: "
                               "su certificado no es válido o no lo firma la autoridad configurada")
                    .arg(Where()));
        case httplib::Error::SSLLoadingCerts:
            throw EServerUnreachable(
                QStringLiteral("No se pudo leer el certificado de la autoridad «%1»").arg(FEndpoint.CAFile));
        case httplib::Error::ConnectionTimeout:
            throw ETimeout(QStringLiteral("El servidor de aplicaciones %1 no respondió a tiempo").arg(Where()));
        case httplib::Error::Read:
            if (waited >= FEndpoint.TimeoutSeconds * 0.9)
                throw ETimeout(QStringLiteral("El servidor de aplicaciones %1 no respondió en %2 segundos")
                                   .arg(Where()).arg(FEndpoint.TimeoutSeconds));
            [[fallthrough]];
        default:
            throw EServerUnreachable(QStringLiteral("No se pudo comunicar con el servidor de aplicaciones %1: %2")
                                         .arg(Where(), Reason(error)));
        }
    }

    // What went wrong, in the user's words.
    static QString Reason(httplib::Error error) {
        switch (error) {
        case httplib::Error::Connection:
            return QStringLiteral("no hay conexión (el servidor no está en marcha en esa dirección, o la red "
                                  "no llega a él)");
        case httplib::Error::Read: return QStringLiteral("la conexión se cortó mientras se esperaba la respuesta");
        case httplib::Error::Write: return QStringLiteral("la conexión se cortó al enviar la petición");
        case httplib::Error::SSLConnection: return QStringLiteral("no se pudo establecer la conexión segura (TLS)");
        case httplib::Error::BindIPAddress: return QStringLiteral("no se pudo usar la dirección local de la red");
        case httplib::Error::Canceled: return QStringLiteral("la petición se canceló");
        case httplib::Error::Compression: return QStringLiteral("la respuesta comprimida no es válida");
        case httplib::Error::ExceedRedirectCount: return QStringLiteral("demasiadas redirecciones");
        default:
            return QStringLiteral("error de comunicación %1").arg(QString::fromStdString(httplib::to_string(error)));
        }
    }

    EndpointSettings FEndpoint;
    TClientPool FPool;
    // Answers from a server on this computer come uncompressed: there compressing and
    // inflating them would only cost time.
    const bool FAskCompressed;
    std::atomic<int64_t> FNextId{0};
    // Below the keep-alive time servers commonly give an idle connection (5 seconds here).
    static constexpr std::chrono::seconds kIdleReuse{3};
};

} // namespace

std::unique_ptr<ITransport> MakeHttpsTransport(const EndpointSettings& endpoint) {
    if (endpoint.Host.trimmed().isEmpty())
        throw EActivationError(QStringLiteral("Falta el nombre del computador del servidor de aplicaciones"));
    return std::make_unique<HttpsTransport>(endpoint);
}

} // namespace remote
