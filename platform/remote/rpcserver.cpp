#include "remote/rpcserver.h"

#include "remote/answerbudget.h"
#include "remote/callpresence.h"
#include "remote/chunked.h"
#include "remote/listenerlog.h"
#include "remote/metrics.h"
#include "remote/proxyheader.h"
#include "remote/rpcrequest.h"
#include "remote/wire.h"
#include "rtl/exceptions.h"

#include <QFileInfo>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <poll.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

namespace remote {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using std::chrono::seconds;

constexpr uint32_t kHeaderLimit = 16 * 1024;  // request line and header fields together
// Bodies larger than this share a budget of this many bodies of the largest size, so many
// connections sending large bodies at once cannot exhaust the memory.
constexpr qint64 kLargeBody = 1024 * 1024;
constexpr qint64 kLargeBodiesAtOnce = 8;
// Descriptors kept for the database, the log and the like when the connections are bounded.
constexpr rlim_t kSpareDescriptors = 64;

// TLS 1.2 and later. For TLS 1.2 only suites with an ephemeral key exchange and an AEAD
// cipher; every TLS 1.3 suite is of that kind already.
constexpr const char* kTls12Suites = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL";

// Whether the peer of a connection being served is still there: with no read pending, an
// end of stream or an error on the socket means it closed the connection.
bool PeerOpen(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) <= 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

class TConnection;

QString Reason(const beast::error_code& ec) { return QString::fromStdString(ec.message()); }

beast::string_view TrimmedBlanks(beast::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// An answer's body: the JSON object, then the packet as the provider wrote it, handed to the
// stream as two buffers so the packet is never copied behind the object.
struct TAnswerBody {
    struct value_type {
        std::string Head;
        QByteArray Tail;
    };
    static std::uint64_t size(const value_type& v) { return v.Head.size() + std::uint64_t(v.Tail.size()); }

    class writer {
    public:
        using const_buffers_type = std::array<asio::const_buffer, 2>;
        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& v) : FValue(v) {}
        void init(beast::error_code& ec) { ec = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            if (FDone) return boost::none;
            FDone = true;
            return std::make_pair(const_buffers_type{asio::const_buffer(FValue.Head.data(), FValue.Head.size()),
                                                     asio::const_buffer(FValue.Tail.constData(), size_t(FValue.Tail.size()))},
                                  false);
        }

    private:
        const value_type& FValue;
        bool FDone = false;
    };
};

// An IPv4 address written as IPv6 (::ffff:a.b.c.d) is the IPv4 address.
asio::ip::address Unmapped(asio::ip::address a) {
    return a.is_v6() && a.to_v6().is_v4_mapped() ? asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()) : a;
}

// The port, the TLS context, the event loop and its threads, the worker pool, the count of
// connections by address, the idle ones oldest first, and the memory for answers.
class TListener {
public:
    TListener(std::shared_ptr<IServer> server, const RpcServerSettings& settings)
        : Server(std::move(server)), Settings(settings),
          Budget(std::max<qint64>(0, settings.AnswerBytes), std::max<qint64>(0, settings.AnswerBytesPerSession)),
          Workers(size_t(std::max(1, settings.Threads))) {}

    std::shared_ptr<IServer> Server;
    const RpcServerSettings Settings;
    asio::ssl::context Tls{asio::ssl::context::tls_server};
    TAnswerBudget Budget;

    void Bind();
    void Start();
    void Stop();
    int Port() const { return FPort; }
    // Whether the event loop runs a handler posted to it within the time.
    bool Responsive(std::chrono::milliseconds within) {
        auto done = std::make_shared<std::promise<void>>();
        auto ran = done->get_future();
        asio::post(FIo, [done] { done->set_value(); });
        return ran.wait_for(within) == std::future_status::ready;
    }
    // A connection ends: its address counts one less.
    void Release(TConnection* connection, const asio::ip::address& address);
    // A connection waits for a request (or for its first), or has one.
    void Idle(TConnection* connection, bool idle);
    // A proxy's connection is for this client: it counts for the client's address from now
    // on; false when that address has all the connections it may have.
    bool Rebind(const asio::ip::address& proxy, const asio::ip::address& client);
    bool Trusted(const asio::ip::address& address) const {
        return std::find(FProxies.begin(), FProxies.end(), address) != FProxies.end();
    }
    // Takes room for a large body from the budget; false when there is none left.
    bool Reserve(qint64 bytes) {
        const qint64 budget = kLargeBodiesAtOnce * std::max(kLargeBody, Settings.MaxRequestBytes);
        for (qint64 used = FLargeBytes; used + bytes <= budget;)
            if (FLargeBytes.compare_exchange_weak(used, used + bytes)) return true;
        return false;
    }
    void Unreserve(qint64 bytes) { FLargeBytes -= bytes; }

private:
    void Accept();
    void Admit(tcp::socket socket);
    bool Room();

    std::mutex FMutex;
    std::map<asio::ip::address, int> FPerAddress;
    std::unordered_set<TConnection*> FLive;
    std::list<TConnection*> FIdle;  // connections without a request, the oldest first
    int FEvicting = 0;              // idle connections closed for new ones, not yet gone
    std::vector<asio::ip::address> FProxies;
    bool FStopping = false;
    std::atomic<qint64> FLargeBytes{0};
    int FMaxConnections = 0;
    int FPort = 0;
    // Declared after what connections use: destroying the loop destroys the connections its
    // pending handlers still hold.
    asio::io_context FIo;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> FGuard;
    tcp::acceptor FAcceptor{asio::make_strand(FIo)};
    asio::steady_timer FAcceptPause{FAcceptor.get_executor()};

public:
    // Declared after the loop: work it never ran still holds connections, whose sockets
    // belong to the loop.
    asio::thread_pool Workers;

private:
    std::vector<std::thread> FThreads;
};

// One client connection: TLS handshake, then requests one after another (keep-alive), each
// read on the event loop under a deadline and served on a worker thread.
class TConnection : public std::enable_shared_from_this<TConnection> {
public:
    TConnection(TListener& owner, tcp::socket socket, asio::ip::address address)
        : FOwner(owner), FStream(std::move(socket), owner.Tls), FAddress(address),
          FPeer(QString::fromStdString(address.to_string())), FFromProxy(owner.Trusted(address)) {}
    ~TConnection() {
        FOwner.Unreserve(FReserved);
        FOwner.Release(this, FAddress);
    }

    asio::any_io_executor Executor() { return FStream.get_executor(); }

    void Start() {
        FOwner.Idle(this, true);
        Lowest().expires_after(seconds(S().HeaderTimeoutSeconds));
        if (!FFromProxy) return Handshake(asio::const_buffer());
        FEarly.resize(wire::kMaxProxyHeader);
        ReadProxyHeader(0);
    }
    // Ends the connection at once (on its own strand); pending operations fail.
    void Close() { Lowest().close(); }

    // The listener's, under its lock: where the connection is in its list of idle ones.
    std::list<TConnection*>::iterator IdleAt;
    bool Listed = false;   // in that list
    bool Evicted = false;  // closed to make room for a new connection

private:
    const RpcServerSettings& S() const { return FOwner.Settings; }
    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(FStream); }

    // A trusted proxy's connection starts with the PROXY header naming the client; what
    // follows it is the client's TLS handshake. Nobody else's may start so (their handshake
    // fails on it).
    void ReadProxyHeader(size_t have) {
        Lowest().async_read_some(asio::buffer(FEarly.data() + have, FEarly.size() - have),
                                 [self = shared_from_this(), have](beast::error_code ec, size_t n) {
                                     if (!ec) self->OnProxyHeader(have + n);
                                 });
    }

    void OnProxyHeader(size_t have) {
        const wire::TProxyHeader h = wire::ReadProxyHeader(FEarly.data(), have);
        if (h.State == wire::TProxyHeader::TState::More && have < FEarly.size()) return ReadProxyHeader(have);
        if (h.State != wire::TProxyHeader::TState::Done)  // not a header: the connection ends
            return ListenerLog("proxy", QStringLiteral("El proxy %1 no envió un encabezado PROXY válido").arg(FPeer));
        if (!h.Source.empty()) {
            beast::error_code ec;
            const auto client = Unmapped(asio::ip::make_address(h.Source, ec));
            if (ec || !FOwner.Rebind(FAddress, client))
                return ListenerLog("limite_direccion", QStringLiteral("Conexión de %1 (por el proxy %2) rechazada: "
                                                                      "límite de conexiones por dirección")
                                                           .arg(QString::fromStdString(h.Source), FPeer));
            FAddress = client;
            FPeer = QString::fromStdString(client.to_string());
        }
        Handshake(asio::buffer(FEarly.data() + h.Length, have - h.Length));
    }

    void Handshake(asio::const_buffer early) {
        FStream.async_handshake(asio::ssl::stream_base::server, early,
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    self->FEarly = std::string();
                                    if (!ec) return self->ReadHeader();
                                    ListenerLog(
                                        "tls",
                                        QStringLiteral("Falló el saludo TLS de %1: %2").arg(self->FPeer, Reason(ec)));
                                });
    }

    void ReadHeader() {
        FOwner.Unreserve(std::exchange(FReserved, 0));  // the last request's body is gone with its parser
        FOwner.Idle(this, true);
        FChunked.reset();
        FParser.emplace();
        FParser->header_limit(kHeaderLimit);
        FParser->body_limit(uint64_t(std::max<qint64>(0, S().MaxRequestBytes)));
        // The first request must come with the handshake's deadline; later ones within the
        // idle time. Either way the whole header must have arrived by then.
        Lowest().expires_after(seconds(FServed ? S().IdleTimeoutSeconds : S().HeaderTimeoutSeconds));
        http::async_read_header(FStream, FBuffer, *FParser,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        FOwner.Idle(this, false);
        // An announced body beyond the limit is refused before any of it is read.
        if (ec == http::error::body_limit)
            return Refuse(http::status::payload_too_large, TooLargeBody(S().MaxRequestBytes));
        if (ec == http::error::bad_transfer_encoding || ec == http::error::bad_content_length)
            return Refuse(http::status::bad_request, BadFraming());
        if (ec) return ReadFailed(ec);  // gone, too slow, or not HTTP: the connection ends
        const auto& req = FParser->get();
        FVersion = req.version();
        // A body's length told in one way only, so no proxy in front reads another length.
        if (req.count(http::field::transfer_encoding) > 0 &&
            (req.count(http::field::transfer_encoding) > 1 || req.count(http::field::content_length) > 0 ||
             !beast::iequals(TrimmedBlanks(req[http::field::transfer_encoding]), "chunked")))
            return Refuse(http::status::bad_request, BadFraming());
        if (req.method() != http::verb::post || req.target() != wire::kPath)
            return Refuse(http::status::not_found, std::string());
        const auto length = FParser->content_length();
        const qint64 need = length ? qint64(*length) : FParser->chunked() ? S().MaxRequestBytes : 0;
        if (need > kLargeBody) {
            if (!FOwner.Reserve(need)) return Refuse(http::status::service_unavailable, BusyBody());
            FReserved = need;
        }
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            FContinue = {http::status::continue_, FVersion};
            return http::async_write(FStream, FContinue, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (!ec) self->ReadBody();
            });
        }
        ReadBody();
    }

    void ReadBody() {
        Lowest().expires_after(seconds(S().ReadTimeoutSeconds));
        if (FParser->chunked()) {
            FChunked.emplace(std::max<qint64>(0, S().MaxRequestBytes));
            return TakeChunks();
        }
        http::async_read(FStream, FBuffer, *FParser,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->OnBody(ec); });
    }

    // A chunked body is read by a decoder of its own, whose bounds hold before anything is
    // kept (the parser's would buffer a chunk line or a trailer of any length).
    void TakeChunks() {
        const auto data = FBuffer.data();
        FBuffer.consume(FChunked->Feed(static_cast<const char*>(data.data()), data.size()));
        switch (FChunked->State()) {
        case wire::TChunkedBody::TState::Done: return Serve(FChunked->Body());
        case wire::TChunkedBody::TState::Malformed: return Refuse(http::status::bad_request, BadFraming());
        case wire::TChunkedBody::TState::TooLarge:
            return Refuse(http::status::payload_too_large, TooLargeBody(S().MaxRequestBytes));
        case wire::TChunkedBody::TState::More: break;
        }
        FStream.async_read_some(FBuffer.prepare(64 * 1024),
                                [self = shared_from_this()](beast::error_code ec, size_t n) {
                                    if (ec) return;
                                    self->FBuffer.commit(n);
                                    self->TakeChunks();
                                });
    }

    void OnBody(beast::error_code ec) {
        if (ec == http::error::body_limit) return Refuse(http::status::payload_too_large, TooLargeBody(S().MaxRequestBytes));
        if (ec) return ReadFailed(ec);
        Serve(FParser->get().body());
    }

    void Serve(std::string_view body) {
        Lowest().expires_never();  // the worker's time is the call's own
        const auto& req = FParser->get();
        TRpcCall call;
        call.Body = body;
        call.BodyDeflated = req[wire::kEncodingHeader] == wire::kDeflate;
        call.AcceptsDeflate = req[wire::kAcceptHeader] == wire::kDeflate;
        call.Peer = FPeer;
        call.MaxBytes = S().MaxRequestBytes;
        call.Budget = &FOwner.Budget;
        const bool keepAlive = req.keep_alive();
        const int fd = Lowest().socket().native_handle();
        asio::post(FOwner.Workers, [self = shared_from_this(), call, keepAlive, fd] {
            // A long statement stops when its client has gone.
            TClientPresenceScope presence([fd] { return PeerOpen(fd); });
            TRpcAnswer answer = ServeRpc(*self->FOwner.Server, call);
            asio::post(self->Executor(), [self, keepAlive, answer = std::move(answer)]() mutable {
                self->Answer(http::status::ok, std::move(answer.Body), answer.Deflated, keepAlive,
                             std::move(answer.Attachment), std::move(answer.Charge));
            });
        });
    }

    // An answer after which the connection ends (the rest of the request is never read).
    void Refuse(http::status status, std::string body) {
        const char* cause = status == http::status::payload_too_large ? "cuerpo_grande"
                            : status == http::status::not_found       ? "ruta"
                            : status == http::status::bad_request     ? "encuadre"
                                                                      : "memoria_ocupada";
        metrics::Count("vnmtupexd_rechazos_total", {{"causa", cause}});
        ListenerLog(cause, QStringLiteral("Solicitud de %1 rechazada (%2)").arg(FPeer, QLatin1String(cause)));
        Answer(status, std::move(body), false, false);
    }

    // A client that closes between requests, one kept alive past its idle time, or one the
    // listener closed itself is no failure.
    void ReadFailed(beast::error_code ec) {
        const bool nothing = !FParser || !FParser->got_some();
        if (ec == asio::error::operation_aborted) return;
        if (nothing && (ec == http::error::end_of_stream || ec == asio::ssl::error::stream_truncated ||
                        (FServed && ec == beast::error::timeout)))
            return;
        ListenerLog("lectura", QStringLiteral("Falló la lectura de la solicitud de %1: %2").arg(FPeer, Reason(ec)));
    }

    // The answer and its charge are kept until it has been written, or until the connection
    // ends (the client did not take it within the write deadline).
    void Answer(http::status status, std::string body, bool deflated, bool keepAlive, QByteArray attachment = {},
                std::shared_ptr<TAnswerCharge> charge = {}) {
        FResponse = {};
        FCharge = std::move(charge);
        FResponse.version(FVersion);
        FResponse.result(status);
        FResponse.set(http::field::content_type, wire::kContentType);
        if (deflated) FResponse.set(wire::kEncodingHeader, wire::kDeflate);
        FResponse.body().Head = std::move(body);
        FResponse.body().Tail = std::move(attachment);
        FResponse.keep_alive(keepAlive);
        FResponse.prepare_payload();
        Lowest().expires_after(seconds(S().WriteTimeoutSeconds));
        http::async_write(FStream, FResponse, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return;
            const bool keepAlive = self->FResponse.keep_alive();
            self->FResponse = {};
            self->FCharge.reset();
            if (!keepAlive) return self->Shutdown();
            self->FServed = true;
            self->ReadHeader();
        });
    }

    void Shutdown() {
        Lowest().expires_after(seconds(2));
        FStream.async_shutdown([self = shared_from_this()](beast::error_code) { self->Close(); });
    }

    TListener& FOwner;
    beast::ssl_stream<beast::tcp_stream> FStream;
    asio::ip::address FAddress;
    QString FPeer;
    const bool FFromProxy;
    std::string FEarly;  // a proxy's first bytes: the PROXY header and the handshake's start
    beast::flat_buffer FBuffer;
    std::optional<http::request_parser<http::string_body>> FParser;
    std::optional<wire::TChunkedBody> FChunked;  // the body of a chunked request
    http::response<TAnswerBody> FResponse;
    std::shared_ptr<TAnswerCharge> FCharge;  // the memory of the answer being written
    http::response<http::empty_body> FContinue;
    unsigned FVersion = 11;
    qint64 FReserved = 0;  // room taken for this request's large body
    bool FServed = false;
};

void TListener::Bind() {
    const auto& s = Settings;
    for (const QString& f : {s.CertificateFile, s.KeyFile})
        if (f.isEmpty() || !QFileInfo(f).isReadable())
            throw rtl::Exception(QStringLiteral("No se puede leer el archivo de certificado o clave «%1»").arg(f));
    SSL_CTX* ctx = Tls.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    const QByteArray cert = s.CertificateFile.toLocal8Bit(), key = s.KeyFile.toLocal8Bit();
    if (SSL_CTX_set_cipher_list(ctx, kTls12Suites) != 1 ||
        SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        throw rtl::Exception(QStringLiteral("El certificado «%1» o la clave «%2» no son válidos")
                                 .arg(s.CertificateFile, s.KeyFile));

    // Each connection takes a descriptor: stay below the process's limit.
    FMaxConnections = std::max(1, s.MaxConnections);
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        FMaxConnections = int(std::min<rlim_t>(rlim_t(FMaxConnections),
                                               files.rlim_cur > 2 * kSpareDescriptors ? files.rlim_cur - kSpareDescriptors
                                                                                      : files.rlim_cur / 2));

    for (const QString& p : s.TrustedProxies) {
        beast::error_code bad;
        FProxies.push_back(Unmapped(asio::ip::make_address(p.trimmed().toStdString(), bad)));
        if (bad) throw rtl::Exception(QStringLiteral("TrustedProxies: «%1» no es una dirección IP").arg(p));
    }

    beast::error_code ec;
    const auto address = asio::ip::make_address(s.Address.toStdString(), ec);
    const tcp::endpoint at(address, uint16_t(s.Port));
    if (!ec) FAcceptor.open(at.protocol(), ec);
    if (!ec) FAcceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) FAcceptor.bind(at, ec);
    if (!ec) FAcceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec || s.Port < 0 || s.Port > 65535)
        throw rtl::Exception(QStringLiteral("No se pudo escuchar en %1:%2").arg(s.Address).arg(s.Port));
    FPort = FAcceptor.local_endpoint().port();
}

void TListener::Start() {
    FGuard.emplace(FIo.get_executor());
    asio::dispatch(FAcceptor.get_executor(), [this] { Accept(); });
    // TLS handshakes are the loop's heaviest work: a few threads share it.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()) / 4, 1, 4);
    for (int i = 0; i < threads; ++i)
        FThreads.emplace_back([this] {
            for (;;) {
                try {
                    FIo.run();
                    return;
                } catch (const std::exception& e) {
                    // A handler that failed ends only its own connection (it is gone with
                    // its handler); the loop goes on.
                    ListenerLog("manejador",
                                QStringLiteral("Un manejador de conexión falló: %1").arg(QString::fromUtf8(e.what())));
                }
            }
        });
}

void TListener::Accept() {
    FAcceptor.async_accept(asio::make_strand(FIo), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !FAcceptor.is_open()) return;
        if (ec) {
            // Out of descriptors and the like: wait a moment instead of spinning.
            ListenerLog("aceptar", QStringLiteral("No se pudo aceptar una conexión: %1").arg(Reason(ec)));
            FAcceptPause.expires_after(std::chrono::milliseconds(100));
            FAcceptPause.async_wait([this](beast::error_code e) {
                if (!e) Accept();
            });
            return;
        }
        Admit(std::move(socket));
        Accept();
    });
}

void TListener::Admit(tcp::socket socket) {
    beast::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;
    const asio::ip::address address = Unmapped(peer.address());
    socket.set_option(tcp::no_delay(true), ec);
    std::shared_ptr<TConnection> connection;
    {
        std::lock_guard lock(FMutex);
        int& count = FPerAddress[address];
        // A trusted proxy's address is many clients': each is bounded once the proxy names it.
        const char* refused = FStopping ? "parando"
                              : count >= Settings.MaxConnectionsPerAddress && !Trusted(address) ? "limite_direccion"
                              : !Room()                                                          ? "limite_total"
                                                                                                 : nullptr;
        if (refused) {
            metrics::Count("vnmtupexd_rechazos_total", {{"causa", refused}});
            ListenerLog(refused, QStringLiteral("Conexión de %1 rechazada (%2)")
                                     .arg(QString::fromStdString(address.to_string()), QLatin1String(refused)));
            if (count == 0) FPerAddress.erase(address);
            return;  // the socket closes here: the client sees the connection end at once
        }
        ++count;
        metrics::Count("vnmtupexd_conexiones_total");
        metrics::Move("vnmtupexd_conexiones_abiertas", {}, 1);
        connection = std::make_shared<TConnection>(*this, std::move(socket), address);
        FLive.insert(connection.get());
    }
    asio::dispatch(connection->Executor(), [connection] { connection->Start(); });
}

// Under the lock: whether a new connection may be had, closing the oldest idle one when all
// are taken (a few more may be open while the closed ones go).
bool TListener::Room() {
    const int open = int(FLive.size()) - FEvicting;
    if (open < FMaxConnections) return true;
    if (FIdle.empty() || int(FLive.size()) >= FMaxConnections + int(kSpareDescriptors / 2)) return false;
    TConnection* oldest = FIdle.front();
    FIdle.pop_front();
    oldest->Listed = false;
    oldest->Evicted = true;
    ++FEvicting;
    asio::post(oldest->Executor(), [w = oldest->weak_from_this()] {
        if (auto c = w.lock()) c->Close();
    });
    return true;
}

void TListener::Idle(TConnection* connection, bool idle) {
    std::lock_guard lock(FMutex);
    if (idle && !connection->Listed && !connection->Evicted) {
        connection->IdleAt = FIdle.insert(FIdle.end(), connection);
        connection->Listed = true;
    } else if (!idle && connection->Listed) {
        FIdle.erase(connection->IdleAt);
        connection->Listed = false;
    }
}

bool TListener::Rebind(const asio::ip::address& proxy, const asio::ip::address& client) {
    std::lock_guard lock(FMutex);
    int& count = FPerAddress[client];
    if (count >= Settings.MaxConnectionsPerAddress && !Trusted(client)) {
        if (count == 0) FPerAddress.erase(client);
        return false;
    }
    ++count;
    const auto it = FPerAddress.find(proxy);
    if (it != FPerAddress.end() && --it->second <= 0) FPerAddress.erase(it);
    return true;
}

void TListener::Release(TConnection* connection, const asio::ip::address& address) {
    std::lock_guard lock(FMutex);
    if (FLive.erase(connection)) metrics::Move("vnmtupexd_conexiones_abiertas", {}, -1);
    if (connection->Listed) FIdle.erase(connection->IdleAt);
    if (connection->Evicted) --FEvicting;
    const auto it = FPerAddress.find(address);
    if (it != FPerAddress.end() && --it->second <= 0) FPerAddress.erase(it);
}

void TListener::Stop() {
    if (!FGuard) return;
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
        for (TConnection* c : FLive)
            asio::post(c->Executor(), [w = c->weak_from_this()] {
                if (auto c = w.lock()) c->Close();
            });
    }
    asio::post(FAcceptor.get_executor(), [this] {
        beast::error_code ec;
        FAcceptor.close(ec);
        FAcceptPause.cancel();
    });
    // Calls being served finish; their answers find their connections closed.
    Workers.join();
    FGuard.reset();
    for (auto& t : FThreads) t.join();
    FThreads.clear();
}

} // namespace

struct TRpcServer::Impl {
    std::shared_ptr<IServer> Server;
    RpcServerSettings Settings;
    std::unique_ptr<TListener> Listener;
    std::mutex Mutex;
    std::condition_variable Stopped;
    bool Running = false;
    int Port = 0;
};

TRpcServer::TRpcServer(std::shared_ptr<IServer> server, RpcServerSettings settings)
    : FImpl(std::make_unique<Impl>()) {
    FImpl->Server = std::move(server);
    FImpl->Settings = std::move(settings);
}

TRpcServer::~TRpcServer() { Stop(); }

void TRpcServer::Start() {
    auto listener = std::make_unique<TListener>(FImpl->Server, FImpl->Settings);
    listener->Bind();
    listener->Start();
    std::lock_guard lock(FImpl->Mutex);
    FImpl->Port = listener->Port();
    FImpl->Listener = std::move(listener);
    FImpl->Running = true;
}

void TRpcServer::Run() {
    Start();
    std::unique_lock lock(FImpl->Mutex);
    FImpl->Stopped.wait(lock, [this] { return !FImpl->Running; });
}

void TRpcServer::Stop() {
    std::unique_ptr<TListener> listener;
    {
        std::lock_guard lock(FImpl->Mutex);
        listener = std::move(FImpl->Listener);
        FImpl->Running = false;
    }
    FImpl->Stopped.notify_all();
    if (listener) listener->Stop();
}

bool TRpcServer::Responsive(std::chrono::milliseconds within) {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->Listener && FImpl->Listener->Responsive(within);
}

int TRpcServer::Port() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->Port;
}

} // namespace remote
