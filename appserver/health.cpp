/*
 * Answers health and metrics requests over a small HTTP server built on plain sockets, with one
 * thread of its own. Start opens the socket and a wake-up pipe and launches Serve, which accepts a
 * client, lets Answer read the request and reply, and closes it before taking the next. Answer
 * calls CheckHealth for /salud and gathers gauges for /metricas. Stop writes to the pipe, joins
 * the thread and only then closes the descriptors. The database is queried from the serving
 * thread, through that thread's own writer connection.
 */
#include "appserver/health.h"

#include "appserver/server.h"
#include "appserver/serverlog.h"
#include "remote/metrics.h"
#include "remote/rpcserver.h"
#include "rtl/exceptions.h"

#include <QSqlError>
#include <QSqlQuery>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace appserver {

namespace {

constexpr int kRequestLimit = 8192;  // request line and headers
constexpr int kDeadlineMs = 2000;    // to send them, and to take the answer
constexpr auto kLoopWait = std::chrono::milliseconds(2000);

// Runs a statement without the statement log (a probe that fails every few seconds while the
// database is down would fill it); the driver's text when it fails.
QString Probe(TDatabase& db, const QString& sql) {
    // An empty result means success. Getting the writer may have to open the connection and throw,
    // so exceptions become text too and a database that is down cannot end the serving thread.
    try {
        QSqlQuery q(db.Writer());
        if (q.exec(sql)) return QString();
        const QSqlError e = q.lastError();
        // Only the first line is kept, because the report has one line per check.
        return (e.databaseText().isEmpty() ? e.driverText() : e.databaseText()).section(u'\n', 0, 0).trimmed();
    } catch (const rtl::Exception& e) {
        return e.Message().section(u'\n', 0, 0);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Waits for the socket to be readable or writable until the deadline; false when it passed.
bool Wait(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // The deadline is a fixed moment, not a span per call, so a client that sends a byte at a time
    // cannot stretch it.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    // A hang-up or socket error also counts as ready; the recv or send that follows reports it.
    return poll(&p, 1, int(left.count())) > 0;
}

// Sends first and looks at the deadline only when the socket's buffer is full, so a short answer
// still goes out when the checks have used up the time. Gives up silently on any other error.
void SendAll(int fd, const std::string& text, std::chrono::steady_clock::time_point deadline) {
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, which by default
        // would end the process. A partial send moves the start of the next one.
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += size_t(n);
        else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!Wait(fd, POLLOUT, deadline)) return;
        } else return;
    }
}

// For HEAD the length is still that of the body left out, as HTTP expects. "Connection: close"
// matches Serve, which closes after one answer.
std::string Response(int status, const char* reason, const char* type, const std::string& body, bool head) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + ' ' + reason + "\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (!head) r += body;
    return r;
}

}  // namespace

THealthReport CheckHealth(TServer& server, remote::TRpcServer* listener) {
    THealthReport r;
    r.Healthy = true;
    // An empty fault writes "correcto"; a single fault makes the whole report unhealthy, and later
    // checks cannot undo it.
    auto line = [&](const QString& what, const QString& fault) {
        r.Text += what + QStringLiteral(": ") + (fault.isEmpty() ? QStringLiteral("correcto") : fault) + u'\n';
        if (!fault.isEmpty()) r.Healthy = false;
    };
    // Without a listener there is no loop to ask, and the check passes.
    line(QStringLiteral("servidor"), !listener || listener->Responsive(kLoopWait)
                                         ? QString()
                                         : QStringLiteral("el servidor de llamadas no responde"));
    // The condition 1 = 0 reads no rows, yet the statement still needs a working connection and an
    // existing table. When it fails, the gateway's probe is skipped and reported as lacking a
    // database.
    const QString base = Probe(server.Database(), QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE 1 = 0"));
    line(QStringLiteral("base de datos"), base.isEmpty() ? QString() : QStringLiteral("no responde: ") + base);
    // The stand-in gateway checks each voucher against the chart of accounts in the server's
    // database: it must answer.
    const QString erp = base.isEmpty()
                            ? Probe(server.Database(), QStringLiteral("SELECT COUNT(*) FROM GN_CUENT WHERE 1 = 0"))
                            : QStringLiteral("sin base de datos");
    line(QStringLiteral("pasarela Siesa"), erp.isEmpty() ? QString() : QStringLiteral("no responde: ") + erp);
    return r;
}

// Opens nothing until Start. The server, and the listener when given, must outlive this object,
// which keeps only a reference and a pointer.
THealthListener::THealthListener(TServer& server, remote::TRpcServer* listener)
    : FServer(server), FListener(listener) {}

// Needed because destroying a std::thread that is still joinable terminates the process.
THealthListener::~THealthListener() { Stop(); }

// Must not be called again without a Stop between, since assigning over a running std::thread
// terminates the process.
void THealthListener::Start(const QString& address, int port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    const QByteArray a = address.toLatin1();
    FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (FSocket >= 0) setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    socklen_t size = sizeof at;
    // The range test comes before bind because the cast above wraps: 70000 would become 4464.
    // inet_pton takes numeric IPv4 only, so "localhost" is refused. getsockname then rewrites the
    // address with the port the system chose when 0 was asked.
    if (port < 0 || port > 65535 || inet_pton(AF_INET, a.constData(), &at.sin_addr) != 1 || FSocket < 0 ||
        bind(FSocket, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(FSocket, 16) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&at), &size) != 0 || pipe2(FWake, O_CLOEXEC) != 0) {
        // Closes whatever was opened before the failing step; no thread is running yet.
        Stop();
        throw rtl::Exception(
            QStringLiteral("No se pudo escuchar la salud y las métricas en %1:%2").arg(address).arg(port));
    }
    FPort = ntohs(at.sin_port);
    // Started last, as Serve uses the socket and the pipe at once.
    FThread = std::thread([this] { Serve(); });
}

// Can be called repeatedly or before Start: the thread is no longer joinable and the descriptors
// are -1. A request in progress is finished before the join returns.
void THealthListener::Stop() {
    if (FThread.joinable()) {
        const char b = 0;
        (void)!write(FWake[1], &b, 1);
        FThread.join();
    }
    // Closed only after the join, so Serve never polls a descriptor number that the system has
    // given to something else.
    for (int* fd : {&FSocket, &FWake[0], &FWake[1]})
        if (*fd >= 0) close(std::exchange(*fd, -1));
}

void THealthListener::Serve() {
    for (;;) {
        pollfd p[2] = {{FSocket, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the socket, so a stop wins over clients still waiting.
        if (p[1].revents) return;
        const int client = accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) continue;
        Answer(client);
        close(client);
    }
}

void THealthListener::Answer(int client) {
    // One deadline covers reading the request, the checks and sending the answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    std::string request;
    char buffer[1024];
    // Headers end at a blank line, with CRLF or bare LF. The limit is tested before each read of
    // up to 1024 bytes, so the text can reach 9215 bytes. A client that is too long, too slow or
    // gone gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos) {
        if (int(request.size()) >= kRequestLimit || !Wait(client, POLLIN, deadline)) return;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return;
        }
        request.append(buffer, size_t(n));
    }
    const std::string line = request.substr(0, request.find_first_of("\r\n"));
    // For "GET /salud?x=1 HTTP/1.1" the spaces are at 3 and 14, which gives "/salud?x=1" and,
    // without its query, "/salud". With no second space the target runs to the end of the line.
    const size_t s1 = line.find(' '), s2 = line.find(' ', s1 + 1);
    const std::string method = line.substr(0, s1);
    std::string target = s1 == std::string::npos ? std::string() : line.substr(s1 + 1, s2 - s1 - 1);
    target = target.substr(0, target.find('?'));
    const bool head = method == "HEAD";
    if (method != "GET" && !head)
        return SendAll(client,
                       Response(405, "Method Not Allowed", "text/plain; charset=utf-8", "Solo GET o HEAD\n", false),
                       deadline);
    if (target == "/salud") {
        // FHealthy starts true, so a first probe that fails is logged and one that passes is not.
        // Only the serving thread touches it, so it needs no lock.
        const THealthReport r = CheckHealth(FServer, FListener);
        // Changes are logged, each probe is not.
        if (std::exchange(FHealthy, r.Healthy) != r.Healthy)
            ServerLog(r.Healthy ? QStringLiteral("Salud: correcta otra vez")
                                : QStringLiteral("Salud: ") + QString(r.Text).replace(u'\n', QStringLiteral("; ")),
                      r.Healthy ? TLogLevel::Notice : TLogLevel::Error);
        return SendAll(client,
                       Response(r.Healthy ? 200 : 503, r.Healthy ? "OK" : "Service Unavailable",
                                "text/plain; charset=utf-8", r.Text.toStdString(), head),
                       deadline);
    }
    if (target == "/metricas") {
        remote::metrics::Set("vnmtupexd_sesiones", {}, FServer.Sessions().Count());
        // A failed query leaves this gauge unset and the other figures are still answered with
        // 200; judging the database is left to /salud.
        QSqlQuery q(FServer.Database().Writer());
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM SV_CORRI")) && q.next())
            remote::metrics::Set("vnmtupexd_corridas_en_curso", {}, q.value(0).toDouble());
        return SendAll(client,
                       Response(200, "OK", "text/plain; version=0.0.4; charset=utf-8", remote::metrics::Text(), head),
                       deadline);
    }
    SendAll(client, Response(404, "Not Found", "text/plain; charset=utf-8", "Rutas: /salud y /metricas\n", head),
            deadline);
}

}  // namespace appserver
