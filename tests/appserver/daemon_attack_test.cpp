// The daemon under attack and load, over real sockets: requests built to exhaust its stack,
// its threads, its descriptors or its memory, and weak TLS; it must answer each with the
// protocol's error, keep serving everyone else and never end.
#include "daemonprocess.h"
#include "db/param.h"
#include "rawclient.h"
#include "remote/connection.h"
#include "remote/errors.h"
#include "remote/settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using daemontest::TRawClient;
using Clock = std::chrono::steady_clock;

constexpr int kHeaderTimeout = 8;  // long enough for the load test's idle clients to stay
constexpr int kIdleTimeout = 2;

daemontest::TDaemonProcess* gDaemon = nullptr;

class DaemonUnderAttack : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // Hundreds of client sockets in this process.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        gDaemon = new daemontest::TDaemonProcess(QStringLiteral(
            "HeaderTimeout=%1\nIdleTimeout=%2\n[Sessions]\nPasswordIterations=1000\n").arg(kHeaderTimeout).arg(kIdleTimeout));
        ASSERT_GT(gDaemon->Port(), 0) << gDaemon->Output().toStdString();
        QFile ini(gDaemon->DataDir() + QStringLiteral("/remote.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Remote]\nCAFile=%1\nTimeout=5\n").arg(remotetest::TestCerts().CA()).toUtf8());
        ini.close();
        remote::SetSettingsFile(ini.fileName());
    }
    static void TearDownTestSuite() {
        remote::SetSettingsFile(QString());
        delete gDaemon;
        gDaemon = nullptr;
    }
    void TearDown() override { EXPECT_TRUE(gDaemon->Running()) << "the daemon ended"; }

    static int Port() { return gDaemon->Port(); }

    static std::unique_ptr<remote::TRemoteConnection> Connection() {
        auto c = std::make_unique<remote::TRemoteConnection>();
        c->SetComputerName(QStringLiteral("127.0.0.1:%1").arg(Port()));
        c->SetUserName(QStringLiteral("DEMO"));
        c->SetPassword(QStringLiteral("demo"));
        return c;
    }

    // One request over a new TLS connection; the answer's JSON object (discarded when none).
    static json Rpc(const std::string& body) {
        TRawClient c(Port());
        if (!c.Handshake() || !c.Post(body)) return json::value_t::discarded;
        const std::string answer = c.Answer(5s);
        const size_t head = answer.find("\r\n\r\n");
        if (head == std::string::npos) return json::value_t::discarded;
        const std::string first = answer.substr(head + 4, answer.find('\n', head + 4) - head - 4);
        return json::parse(first, nullptr, false);
    }
    static int ErrorCode(const json& answer) {
        return answer.is_object() && answer.contains("error") ? answer["error"].value("code", 0) : 0;
    }
    static std::string Session() {
        const json a = Rpc(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":"DEMO","password":"demo"}})");
        return a.is_object() && a.contains("result") ? a["result"]["session"].get<std::string>() : std::string();
    }
    static std::string Invoke(const std::string& session, const std::string& args) {
        return R"({"jsonrpc":"2.0","id":2,"method":"invoke","params":{"session":")" + session +
               R"(","name":"BuscarFechaServidor","args":)" + args + "}}";
    }
    // The call a real user makes, answered right.
    static bool UserCallWorks() {
        auto c = Connection();
        return c->AppServer().Invoke(QStringLiteral("BuscarFechaServidor"), std::vector<rtl::Variant*>{}).VarType() ==
               rtl::varDate;
    }
};

std::string Repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
std::string NestedVariant(int levels) {
    return Repeat(R"(["array",[)", levels) + R"(["i4",1])" + Repeat("]]", levels);
}

TEST_F(DaemonUnderAttack, DeepNestingIsAnInvalidRequestBeforeAnythingIsBuilt) {
    // Before any login: params nested 100,000 arrays deep in a ~200 KB body.
    const std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"login","params":)" + Repeat("[", 100000) +
                             Repeat("]", 100000) + "}";
    EXPECT_EQ(ErrorCode(Rpc(deep)), remote::ecInvalidRequest);
    ASSERT_TRUE(gDaemon->Running());
    const std::string session = Session();
    ASSERT_FALSE(session.empty());
    // A logged-in client's variant argument nested as deep.
    EXPECT_EQ(ErrorCode(Rpc(Invoke(session, "[" + NestedVariant(100000) + "]"))), remote::ecInvalidRequest);
    ASSERT_TRUE(gDaemon->Running());
    // Within the request's bound but deeper than a variant may nest: bad parameters.
    EXPECT_EQ(ErrorCode(Rpc(Invoke(session, "[" + NestedVariant(70) + "]"))), remote::ecInvalidParams);
    // As deep as a variant may nest: decoded whole, it reaches the method (which wants none).
    EXPECT_EQ(ErrorCode(Rpc(Invoke(session, "[" + NestedVariant(64) + "]"))), remote::ecArguments);
    EXPECT_TRUE(UserCallWorks());
}

TEST_F(DaemonUnderAttack, MalformedParametersAreInvalidParams) {
    const std::string session = Session();
    ASSERT_FALSE(session.empty());
    const std::string bodies[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"login","params":[]})",
        R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":"DEMO"}})",
        R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":"DEMO","password":7}})",
        R"({"jsonrpc":"2.0","id":1,"method":"providerNames","params":{}})",
        Invoke(session, "{}"),
        Invoke(session, R"([["i2",70000]])"),
        Invoke(session, R"([["nada",1]])"),
        Invoke(session, R"([5])"),
        R"({"jsonrpc":"2.0","id":1,"method":"getRecords","params":{"session":")" + session +
            R"(","provider":"DtsPTemporal","commandText":"SELECT 1","params":[{"name":"P"}]}})",
    };
    for (const auto& body : bodies) {
        const json answer = Rpc(body);
        EXPECT_EQ(ErrorCode(answer), remote::ecInvalidParams) << body << "\n" << answer.dump();
        EXPECT_FALSE(answer["error"].value("message", std::string()).empty());
    }
}

} // namespace
