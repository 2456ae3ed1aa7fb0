// The daemon as its administrator watches it: /salud and /metricas on their own listener,
// the figures moving with real calls and refusals, the answer turning 503 with its reason,
// systemd's notifications (ready, watchdog, stopping) and the journal's priorities.
#include "daemonprocess.h"
#include "rawclient.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using daemontest::TRawClient;

std::string Get(int port, const std::string& path, const std::string& method = "GET") {
    TRawClient c(port);
    if (!c.Send(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return {};
    return c.Answer(5s);
}

std::string Body(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// The value of one series of the text, or -1 when it is not there.
double Figure(const std::string& text, const std::string& series) {
    const size_t at = text.find('\n' + series + ' ');
    return at == std::string::npos ? -1 : std::stod(text.substr(at + series.size() + 2));
}

// systemd's side of the notification socket: an abstract datagram socket of this test.
class TNotifySocket {
public:
    TNotifySocket() {
        FName = "@varnek-salud-" + std::to_string(getpid());
        FFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::memcpy(at.sun_path + 1, FName.data() + 1, FName.size() - 1);
        bind(FFd, reinterpret_cast<sockaddr*>(&at), socklen_t(offsetof(sockaddr_un, sun_path) + FName.size()));
    }
    ~TNotifySocket() { close(FFd); }
    const std::string& Name() const { return FName; }
    /// Every datagram until one contains what, for at most timeout; what arrived.
    std::string WaitFor(const std::string& what, std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::string got;
        while (got.find(what) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{FFd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
            char b[512];
            const ssize_t n = recv(FFd, b, sizeof b, 0);
            if (n > 0) got.append(b, size_t(n)).push_back('|');
        }
        return got;
    }

private:
    std::string FName;
    int FFd = -1;
};

TEST(DaemonHealth, HealthFiguresNotificationsAndJournal) {
    TNotifySocket notify;
    qputenv("NOTIFY_SOCKET", QByteArray::fromStdString(notify.Name()));
    qputenv("WATCHDOG_USEC", "300000");
    qputenv("JOURNAL_STREAM", "8:1234");
    auto daemon = std::make_unique<daemontest::TDaemonProcess>(
        QStringLiteral("MaxConnectionsPerAddress=2\n[Sessions]\nPasswordIterations=1000\n"));
    for (const char* v : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "JOURNAL_STREAM"})
        qunsetenv(v);
    ASSERT_GT(daemon->Port(), 0) << daemon->Output().toStdString();
    ASSERT_GT(daemon->HealthPort(), 0) << daemon->Output().toStdString();
    const int health = daemon->HealthPort();

    EXPECT_NE(notify.WaitFor("READY=1", 5s).find("READY=1"), std::string::npos);
    // The watchdog is pinged at half its interval while the listener answers.
    const std::string pings = notify.WaitFor("WATCHDOG=1", 2s);
    EXPECT_NE(pings.find("WATCHDOG=1"), std::string::npos) << pings;

    std::string a = Get(health, "/salud");
    EXPECT_EQ(a.rfind("HTTP/1.1 200 ", 0), 0u) << a;
    EXPECT_EQ(Body(a), "servidor: correcto\nbase de datos: correcto\npasarela Siesa: correcto\n");
    EXPECT_EQ(Get(health, "/salud", "HEAD").find("servidor"), std::string::npos) << "HEAD answers no body";
    EXPECT_EQ(Get(health, "/salud", "POST").rfind("HTTP/1.1 405 ", 0), 0u);
    EXPECT_EQ(Get(health, "/otra").rfind("HTTP/1.1 404 ", 0), 0u);
    {
        // A request that never ends its header is dropped after the deadline; the listener
        // goes on answering.
        TRawClient slow(health);
        slow.Send("GET /salud HTTP/1.1\r\n");
        EXPECT_EQ(Get(health, "/salud").rfind("HTTP/1.1 200 ", 0), 0u);
    }

    // Calls: a failed login (its journal line has a priority and no time) and an unknown method.
    {
        TRawClient c(daemon->Port());
        ASSERT_TRUE(c.Handshake());
        c.Post(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":"DEMO","password":"mala"}})");
        EXPECT_NE(c.Answer(10s).find("\"error\""), std::string::npos);
        c.Post(R"({"jsonrpc":"2.0","id":2,"method":"borrarTodo\"{x=\"1\"}","params":{"session":"x"}})");
        EXPECT_NE(c.Answer(10s).find("\"error\""), std::string::npos);
        // Beyond two connections from one address, the third is refused.
        TRawClient second(daemon->Port()), third(daemon->Port());
        third.Answer(2s);
        EXPECT_TRUE(third.Ended());
        const std::string m = Body(Get(health, "/metricas"));
        EXPECT_EQ(Figure(m, R"(vnmtupexd_solicitudes_total{metodo="login",resultado="-32001"})"), 1) << m;
        EXPECT_EQ(Figure(m, R"(vnmtupexd_solicitudes_total{metodo="otro",resultado="-32601"})"), 1) << m;
        EXPECT_EQ(m.find("borrarTodo"), std::string::npos) << "a client's text became a label";
        EXPECT_EQ(Figure(m, R"(vnmtupexd_solicitud_segundos_count{metodo="login"})"), 1) << m;
        EXPECT_EQ(Figure(m, R"(vnmtupexd_solicitud_segundos_bucket{metodo="login",le="+Inf"})"), 1) << m;
        EXPECT_EQ(Figure(m, R"(vnmtupexd_rechazos_total{causa="limite_direccion"})"), 1) << m;
        EXPECT_EQ(Figure(m, "vnmtupexd_conexiones_abiertas"), 2) << m;
        EXPECT_EQ(Figure(m, "vnmtupexd_sesiones"), 0) << m;
        EXPECT_NE(m.find("# TYPE vnmtupexd_solicitud_segundos histogram"), std::string::npos);
    }

    // The gateway's chart of accounts gone: 503 with the reason, logged once at error priority.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((daemon->DataDir() + QStringLiteral("/vnmtupex.db")).toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE GN_CUENT RENAME TO GN_CUENT_APARTE", nullptr, nullptr, nullptr), SQLITE_OK);
    a = Get(health, "/salud");
    EXPECT_EQ(a.rfind("HTTP/1.1 503 ", 0), 0u) << a;
    EXPECT_NE(Body(a).find("pasarela Siesa: no responde: no such table: GN_CUENT"), std::string::npos) << a;
    Get(health, "/salud");
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE GN_CUENT_APARTE RENAME TO GN_CUENT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(Get(health, "/salud").rfind("HTTP/1.1 200 ", 0), 0u);

    // Under the journal: one line per event, its priority first, no time (the journal keeps it).
    const QString log = daemon->MoreOutput(500);
    EXPECT_TRUE(log.contains(QStringLiteral("\n<4>Ingreso fallido del usuario DEMO desde 127.0.0.1")))
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("<3>Salud: ")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("<5>Salud: correcta otra vez"))) << log.toStdString();

    const qint64 pid = daemon->Pid();
    kill(pid_t(pid), SIGTERM);
    EXPECT_NE(notify.WaitFor("STOPPING=1", 5s).find("STOPPING=1"), std::string::npos);
    daemon.reset();
}

}  // namespace
