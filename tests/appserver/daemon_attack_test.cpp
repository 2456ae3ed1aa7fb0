// The daemon under attack and load, over real sockets: requests built to exhaust its stack,
// its threads, its descriptors or its memory, and weak TLS; it must answer each with the
// protocol's error, keep serving everyone else and never end.
#include "appserver/sessions.h"
#include "daemonprocess.h"
#include "db/param.h"
#include "rawclient.h"
#include "remote/connection.h"
#include "remote/errors.h"
#include "remote/settings.h"
#include "remote/variantjson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using daemontest::TRawClient;
using Clock = std::chrono::steady_clock;

// Must outlast the four seconds of the load test, which expects its silent connections to be still
// open at the end. The header deadline test derives its limits from it: 7 to 10 seconds.
constexpr int kHeaderTimeout = 8;  // long enough for the load test's idle clients to stay
// Kept short because one test waits for it to pass twice.
constexpr int kIdleTimeout = 2;

// One daemon shared by the whole suite, created in SetUpTestSuite and deleted in
// TearDownTestSuite, so what one test leaves behind in it is seen by the next.
daemontest::TDaemonProcess* gDaemon = nullptr;

class DaemonUnderAttack : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        StartDaemon(QStringLiteral("HeaderTimeout=%1\nIdleTimeout=%2\n").arg(kHeaderTimeout).arg(kIdleTimeout));
    }
    // A daemon of its own for the suite, with these [Server] settings.
    static void StartDaemon(const QString& settings) {
        // Hundreds of client sockets in this process; a server that closes a connection
        // under a client's write must not end it.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        std::signal(SIGPIPE, SIG_IGN);
        gDaemon = new daemontest::TDaemonProcess(settings + QStringLiteral("[Sessions]\nPasswordIterations=1000\n"));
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
    // A daemon that did not start fails each test (a failure while setting up the suite
    // would only skip them).
    void SetUp() override { ASSERT_TRUE(gDaemon && gDaemon->Port() > 0) << "the daemon did not start"; }
    void TearDown() override { EXPECT_TRUE(gDaemon->Running()) << "the daemon ended"; }

    static int Port() { return gDaemon->Port(); }

    // Returned unopened: callers either call Open() or let their first call connect.
    static std::unique_ptr<remote::TRemoteConnection> Connection() {
        auto c = std::make_unique<remote::TRemoteConnection>();
        c->SetComputerName(QStringLiteral("127.0.0.1:%1").arg(Port()));
        c->SetUserName(QStringLiteral("DEMO"));
        c->SetPassword(QStringLiteral("demo"));
        return c;
    }

    // One request over a new TLS connection; the answer's JSON object (discarded when none).
    static json Rpc(const std::string& body, const char* from = "127.0.0.1") {
        TRawClient c(Port(), from);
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
    static std::string Login(const std::string& user, const std::string& password) {
        return R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":")" + user + R"(","password":")" +
               password + R"("}})";
    }
    static std::string Session(const char* from = "127.0.0.1") {
        const json a = Rpc(Login("DEMO", "demo"), from);
        return a.is_object() && a.contains("result") ? a["result"]["session"].get<std::string>() : std::string();
    }
    static std::string Message(const json& answer) {
        return answer.is_object() && answer.contains("error") ? answer["error"].value("message", std::string()) : "";
    }
    // The daemon's peak memory (VmHWM) in KiB, and setting it back to what it holds now.
    static long PeakKb() {
        std::ifstream status("/proc/" + std::to_string(gDaemon->Pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }
    static void ResetPeak() { std::ofstream("/proc/" + std::to_string(gDaemon->Pid()) + "/clear_refs") << "5"; }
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
// Two levels give ["array",[["array",[["i4",1]]]]]. Each level costs two JSON arrays, so 70 levels
// of variant are over 140 levels of JSON: the two depth bounds count different things.
std::string NestedVariant(int levels) {
    return Repeat(R"(["array",[)", levels) + R"(["i4",1])" + Repeat("]]", levels);
}

// Goes through the checks from the outside in. The distinct error codes tell which one answered:
// the nesting of the request, the nesting of a variant, or the method's own argument count.
TEST_F(DaemonUnderAttack, DeepNestingIsAnInvalidRequestBeforeAnythingIsBuilt) {
    // Before any login: params nested 100,000 arrays deep in a ~200 KB body.
    const std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"login","params":)" + Repeat("[", 100000) +
                             Repeat("]", 100000) + "}";
    // Parameters that are an array would be ecInvalidParams for a login, as the next test shows;
    // ecInvalidRequest proves the depth was refused before the method looked at them.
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

// The bodies are valid JSON for known methods, so the refusal has to come from checking the
// parameters.
TEST_F(DaemonUnderAttack, MalformedParametersAreInvalidParams) {
    const std::string session = Session();
    ASSERT_FALSE(session.empty());
    // The variant cases fail for different reasons: 70000 does not fit a 16-bit integer (at most
    // 32767), "nada" is no known type tag, and a bare 5 is not a tag and value pair.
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
        // Names the failing body in the output, as the same expectations run for the whole list.
        SCOPED_TRACE(body);
        const json answer = Rpc(body);
        EXPECT_EQ(ErrorCode(answer), remote::ecInvalidParams) << body << "\n" << answer.dump();
        EXPECT_FALSE(answer["error"].value("message", std::string()).empty());
    }
}

TEST_F(DaemonUnderAttack, AnAnnouncedBodyBeyondTheLimitIsRefusedAtOnce) {
    // Both announce 1 GiB, once as a decimal length and once as a chunk size (hexadecimal 40000000
    // is 1073741824), and send a single byte of it. A refusal can therefore rest only on the
    // announced size.
    const std::string heads[] = {
        "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n{",
        "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
        "40000000\r\n{",
    };
    for (const auto& head : heads) {
        SCOPED_TRACE(testing::Message() << "cabecera " << (&head - heads));
        TRawClient c(Port());
        ASSERT_TRUE(c.Handshake());
        // Started after the handshake, so just the refusal is timed.
        const auto started = Clock::now();
        ASSERT_TRUE(c.Send(head));
        // Waits longer than the two seconds allowed below, so a late refusal shows up as slow and
        // not as missing.
        const std::string answer = c.Answer(3s);
        EXPECT_LT(Clock::now() - started, 2s);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 413") << answer;
        EXPECT_NE(answer.find(std::to_string(remote::ecTooLarge)), std::string::npos) << answer;
    }
    EXPECT_TRUE(UserCallWorks());
}

TEST_F(DaemonUnderAttack, LargeBodiesAtOnceAreBoundedAndTheRestServed) {
    // Eight bodies of the largest size may arrive at once; a ninth is refused at once.
    const std::string head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 33554432\r\n\r\n[";
    // Keeps the clients alive. Each announces 33554432 bytes (32 MiB) and sends one, so its body
    // stays unfinished and its room taken until the client is destroyed.
    std::vector<std::unique_ptr<TRawClient>> large;
    for (int i = 0; i < 8; ++i) {
        large.push_back(std::make_unique<TRawClient>(Port(), ("127.0.0." + std::to_string(40 + i)).c_str()));
        ASSERT_TRUE(large.back()->Handshake() && large.back()->Send(head));
        // Silence is the good sign here: the daemon is waiting for the rest of the body, where a
        // refusal would have been answered.
        EXPECT_EQ(large.back()->Answer(300ms), "") << "large body " << i + 1 << " refused";
    }
    TRawClient ninth(Port(), "127.0.0.48");
    ASSERT_TRUE(ninth.Handshake() && ninth.Send(head));
    const std::string answer = ninth.Answer(2s);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 503") << answer;
    EXPECT_NE(answer.find(std::to_string(remote::ecServer)), std::string::npos) << answer;
    EXPECT_TRUE(UserCallWorks());  // small requests do not wait for the room
    // A body gone gives its room back.
    large.pop_back();
    // Time for the daemon to notice the closed connection and release its room.
    std::this_thread::sleep_for(200ms);
    TRawClient again(Port(), "127.0.0.48");
    ASSERT_TRUE(again.Handshake() && again.Send(head));
    // An empty answer alone would also fit a connection closed without a word, so the next line
    // checks that it is still open.
    EXPECT_EQ(again.Answer(300ms), "");
    EXPECT_FALSE(again.Ended());
}

TEST_F(DaemonUnderAttack, Tls12OffersOnlyForwardSecretAeadSuites) {
    // A null Suites leaves the client's default list and a MaxVersion of 0 sets no upper bound.
    // The cases that name a suite are held to TLS 1.2 because OpenSSL's list for it does not
    // govern TLS 1.3, which would otherwise be negotiated and succeed whatever suite was named.
    struct Case {
        const char* Suites;
        int MaxVersion;
        bool Accepted;
    } cases[] = {
        {"AES128-SHA", TLS1_2_VERSION, false},                   // static RSA, CBC
        {"AES256-GCM-SHA384", TLS1_2_VERSION, false},            // static RSA
        {"ECDHE-RSA-AES128-SHA", TLS1_2_VERSION, false},         // CBC
        {"ECDHE-RSA-AES256-SHA384", TLS1_2_VERSION, false},      // CBC
        {"DHE-RSA-AES128-SHA", TLS1_2_VERSION, false},           // CBC
        {"ECDHE-RSA-AES128-GCM-SHA256", TLS1_2_VERSION, true},
        {"ECDHE-RSA-AES256-GCM-SHA384", TLS1_2_VERSION, true},
        {"ECDHE-RSA-CHACHA20-POLY1305", TLS1_2_VERSION, true},
        {nullptr, TLS1_1_VERSION, false},
        {nullptr, 0, true},  // TLS 1.3
    };
    for (const auto& k : cases) {
        TRawClient c(Port());
        const bool accepted = c.Handshake(k.Suites, k.MaxVersion);
        // The version prints in hexadecimal as OpenSSL encodes it: TLS 1.2 is 303.
        EXPECT_EQ(accepted, k.Accepted) << (k.Suites ? k.Suites : "default") << " up to " << std::hex << k.MaxVersion
                                        << ": " << c.Suite();
    }
}

TEST_F(DaemonUnderAttack, IdleSlowAndBusyClientsAtOnceEveryCallInUnderASecond) {
    // 500 connections that send nothing, from ten addresses.
    std::vector<std::unique_ptr<TRawClient>> idle;
    for (int i = 0; i < 500; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 10);
        idle.push_back(std::make_unique<TRawClient>(Port(), from.c_str()));
        ASSERT_TRUE(idle.back()->Ok()) << i;
    }
    const auto until = Clock::now() + 4s;
    std::atomic<int> calls{0}, good{0}, slowOnes{0};
    std::atomic<long> worstMs{0};
    auto timed = [&](auto&& call) {
        const auto started = Clock::now();
        bool ok = false;
        try {
            ok = call();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        for (long w = worstMs; ms > w && !worstMs.compare_exchange_weak(w, ms);) {
        }
        ++calls;
        if (ok) ++good;
    };
    std::vector<std::thread> threads;
    // 40 TLS clients sending a request header a byte at a time.
    for (int i = 0; i < 40; ++i)
        threads.emplace_back([&] {
            const std::string head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n";
            while (Clock::now() < until) {
                TRawClient c(Port(), "127.0.0.12");
                if (!c.Handshake()) continue;
                for (size_t b = 0; b < head.size() && Clock::now() < until; ++b) {
                    if (!c.Send(head.substr(b, 1))) break;
                    std::this_thread::sleep_for(300ms);
                }
                ++slowOnes;
            }
        });
    // Busy clients: method calls and provider reads on kept connections, and new logins.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            auto c = Connection();
            timed([&] { return c->Open(), c->Connected(); });
            db::TParams none;
            while (Clock::now() < until) {
                if (i == 0) {
                    timed([&] {
                        auto fresh = Connection();
                        fresh->Open();
                        return !fresh->SessionId().isEmpty();
                    });
                    continue;
                }
                timed([&] {
                    return c->AppServer().Invoke(QStringLiteral("BuscarFechaServidor"), std::vector<rtl::Variant*>{})
                               .VarType() == rtl::varDate;
                });
                timed([&] {
                    const QByteArray packet = c->AS_GetRecords(
                        QStringLiteral("DtsPTemporal"),
                        QStringLiteral("select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0"), none);
                    return packet.contains("<ROWDATA>") && packet.count("<ROW ") > 0;
                });
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_GT(calls.load(), 50);
    EXPECT_EQ(good.load(), calls.load());
    EXPECT_LT(worstMs.load(), 1000) << "the slowest call of " << calls.load();
    EXPECT_GE(slowOnes.load(), 40);
    // The idle connections were still open all along: none has been closed yet.
    int closed = 0;
    for (auto& c : idle) closed += (c->Answer(0ms), c->Ended());
    EXPECT_EQ(closed, 0);
}

// The slow client runs on its own thread so that its wait of about eight seconds overlaps the idle
// checks instead of adding to them.
TEST_F(DaemonUnderAttack, SlowAndIdleConnectionsAreDroppedAndKeptAliveOnesReleased) {
    // A header sent a byte every half second never completes: dropped at the header deadline.
    std::atomic<long> droppedAfterMs{-1};
    std::thread slow([&] {
        TRawClient c(Port());
        if (!c.Handshake()) return;
        const auto started = Clock::now();
        // There is no blank line at the end, so the header could not complete even if sent whole;
        // its 248 bytes at half a second each would take about two minutes, far past the deadline.
        const std::string head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Relleno: " + std::string(200, 'a');
        for (size_t b = 0; b < head.size() && c.Send(head.substr(b, 1)); ++b) {
            // Serves as the pause between bytes and as the look for the daemon's close.
            c.Answer(500ms);
            if (c.Ended()) break;
        }
        // Stays at -1 if the handshake fails, which the lower limit at the end then reports.
        droppedAfterMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    });
    // A kept-alive connection without a new request is closed after the idle time.
    {
        TRawClient c(Port());
        ASSERT_TRUE(c.Handshake());
        // The session is made up, so the answer is an error; the connection must stay open after
        // it all the same.
        ASSERT_TRUE(c.Post(R"({"jsonrpc":"2.0","id":1,"method":"providerNames","params":{"session":"x"}})"));
        EXPECT_NE(c.Answer(3s).find("\"error\""), std::string::npos);
        EXPECT_FALSE(c.Ended());
        const auto started = Clock::now();
        // Listens for up to four seconds, yet the close has to come within three: an idle time of
        // two plus one of margin.
        EXPECT_EQ(c.Answer(std::chrono::seconds(kIdleTimeout + 2)), "");
        EXPECT_TRUE(c.Ended());
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(kIdleTimeout + 1));
    }
    // A client whose kept connection was closed meanwhile calls again as if nothing happened.
    auto c = Connection();
    c->Open();
    // 2500 ms, past the idle time of 2000, so the daemon has closed the connection before the call
    // below and the client must connect again by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleTimeout * 1000 + 500));
    EXPECT_EQ(c->AppServer().Invoke(QStringLiteral("BuscarFechaServidor"), std::vector<rtl::Variant*>{}).VarType(),
              rtl::varDate);
    slow.join();
    // Allows from 7000 to below 10000 ms around the deadline of 8 seconds, as the client looks for
    // the close only in steps of half a second.
    EXPECT_GE(droppedAfterMs.load(), (kHeaderTimeout - 1) * 1000);
    EXPECT_LT(droppedAfterMs.load(), (kHeaderTimeout + 2) * 1000);
}

TEST_F(DaemonUnderAttack, ConnectionsBeyondThePerAddressBoundAreClosedAtOnce) {
    constexpr int kPerAddress = 128;  // the daemon's default
    std::vector<std::unique_ptr<TRawClient>> held;
    for (int i = 0; i < kPerAddress; ++i) {
        held.push_back(std::make_unique<TRawClient>(Port(), "127.0.0.30"));
        ASSERT_TRUE(held.back()->Ok());
    }
    // Lets the daemon take in the 128 connections before the extra ones arrive.
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 3; ++i) {
        TRawClient extra(Port(), "127.0.0.30");
        // The system may complete the connection before the daemon refuses it, so the refusal
        // shows as a close while reading and not as a failed connect.
        extra.Answer(1s);
        EXPECT_TRUE(extra.Ended()) << "connection " << kPerAddress + i + 1 << " of one address was kept";
    }
    EXPECT_TRUE(UserCallWorks());  // another address is served meanwhile
    held.pop_back();
    std::this_thread::sleep_for(200ms);
    TRawClient again(Port(), "127.0.0.30");
    // Gives a refusal time to arrive; without this wait the next check could pass too early.
    again.Answer(300ms);
    EXPECT_FALSE(again.Ended()) << "a freed place was not given again";
}

TEST_F(DaemonUnderAttack, ChunkedFramingIsBoundedAndABodyHasOneLengthOnly) {
    const std::string head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string login = Login("DEMO", "demo");
    std::ostringstream size;
    size << std::hex << login.size();
    {
        // Well formed, with an extension and a trailer: served.
        TRawClient c(Port());
        ASSERT_TRUE(c.Handshake());
        ASSERT_TRUE(c.Send(head + "Transfer-Encoding: chunked\r\n\r\n" + size.str() + ";trozo=1\r\n" + login +
                           "\r\n0\r\nX-Fin: 1\r\n\r\n"));
        const std::string answer = c.Answer(5s);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
        EXPECT_NE(answer.find("\"session\""), std::string::npos) << answer;
    }
    // Chunk lines and trailers that never end, and tiny chunks past the body limit: refused
    // within their bounds, with nothing of them kept.
    const struct {
        std::string Start, Filler;
        const char* Status;
    } abuse[] = {
        {"1;", "a", "400"},                  // an extension
        {"", "0", "400"},                    // leading zeros of a size
        {"0\r\n", "X", "400"},               // a trailer line
        {"0\r\n", "X-Campo: v\r\n", "400"},  // trailer fields
        {"", "1;abc\r\nx\r\n", "413"},       // 1 byte of data in 11
    };
    ResetPeak();
    const long before = PeakKb();
    for (const auto& k : abuse) {
        SCOPED_TRACE(k.Start + k.Filler);
        TRawClient c(Port());
        ASSERT_TRUE(c.Handshake());
        ASSERT_TRUE(c.Send(head + "Transfer-Encoding: chunked\r\n\r\n" + k.Start));
        const std::string piece = Repeat(k.Filler, int(16384 / k.Filler.size()));
        std::string answer;
        const auto started = Clock::now();
        for (size_t sent = 0; answer.empty() && !c.Ended() && sent < (64u << 20) && Clock::now() - started < 10s;
             sent += piece.size()) {
            if (!c.Send(piece)) break;
            if (c.Readable(0)) answer = c.Answer(2s);
        }
        if (answer.empty()) answer = c.Answer(2s);
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + k.Status) << answer.substr(0, 200);
        EXPECT_LT(Clock::now() - started, 3s);
    }
    EXPECT_LT(PeakKb() - before, 16 * 1024) << "KiB more at the peak";
    // A length told twice, or a coding that is not exactly chunked: refused, and the body
    // never read as the start of another request.
    const std::string lengths[] = {
        "Transfer-Encoding: xchunked\r\nContent-Length: " + std::to_string(login.size()) + "\r\n",
        "Content-Length: " + std::to_string(login.size()) + "\r\nTransfer-Encoding: xchunked\r\n",
        "Transfer-Encoding: chunked\r\nContent-Length: " + std::to_string(login.size()) + "\r\n",
        "Content-Length: " + std::to_string(login.size()) + "\r\nTransfer-Encoding: chunked\r\n",
        "Transfer-Encoding: xchunked\r\n",
        "Transfer-Encoding: gzip, chunked\r\n",
        "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
    };
    for (const auto& fields : lengths) {
        SCOPED_TRACE(fields);
        TRawClient c(Port());
        ASSERT_TRUE(c.Handshake());
        ASSERT_TRUE(c.Send(head + fields + "\r\n" + login));
        const std::string answer = c.Answer(3s);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << answer;
        EXPECT_NE(answer.find(std::to_string(remote::ecInvalidRequest)), std::string::npos) << answer;
        c.Answer(1s);
        EXPECT_TRUE(c.Ended());
    }
    EXPECT_TRUE(UserCallWorks());
}

TEST_F(DaemonUnderAttack, FailedLoginsHoldTheUserAtTheirAddressOnly) {
    // Failures for DEMO from one address, past the free ones: that address waits, for DEMO
    // and for anyone, but DEMO logs in at once from an address it never used.
    const std::string refused = "Usuario o contraseña no válidos", waits = "Demasiados intentos de ingreso fallidos";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Message(Rpc(Login("DEMO", "mala"), "127.0.0.60")), refused);
    EXPECT_EQ(Message(Rpc(Login("DEMO", "demo"), "127.0.0.60")).rfind(waits, 0), 0u);
    EXPECT_EQ(Message(Rpc(Login("OTRO", "mala"), "127.0.0.60")).rfind(waits, 0), 0u);
    EXPECT_FALSE(Session("127.0.0.61").empty());
    // Failures spread over many addresses hold DEMO at none.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Message(Rpc(Login("DEMO", "mala"), ("127.0.0." + std::to_string(62 + i)).c_str())), refused);
    EXPECT_FALSE(Session("127.0.0.75").empty());
}

TEST_F(DaemonUnderAttack, SetAppserverKeepsShortTextsOnly) {
    const std::string session = Session();
    ASSERT_FALSE(session.empty());
    const auto call = [&](size_t length) {
        return Rpc(R"({"jsonrpc":"2.0","id":2,"method":"invoke","params":{"session":")" + session +
                   R"(","name":"Set_Appserver","args":[["ustr",")" + std::string(length, 'p') +
                   R"("],["ustr","s"]]}})");
    };
    const json fits = call(256);
    EXPECT_TRUE(fits.is_object() && fits.contains("result")) << fits.dump().substr(0, 300);
    const json big = call(30 << 20);
    EXPECT_EQ(ErrorCode(big), remote::ecArguments) << big.dump().substr(0, 300);
    EXPECT_NE(Message(big).find("hasta 256 caracteres"), std::string::npos) << Message(big);
}

// A daemon with the default memory budgets, a small connection bound and a trusted proxy.
constexpr int kLimitsWriteTimeout = 4;
constexpr int kLimitsMaxConnections = 300;
constexpr const char* kProxy = "127.0.0.70";

class DaemonLimits : public DaemonUnderAttack {
public:
    static void SetUpTestSuite() {
        StartDaemon(QStringLiteral("WriteTimeout=%1\nMaxConnections=%2\nTrustedProxies=%3\n")
                        .arg(kLimitsWriteTimeout)
                        .arg(kLimitsMaxConnections)
                        .arg(QLatin1String(kProxy)));
    }
};

TEST_F(DaemonLimits, IdleConnectionsGiveWayOldestFirstSoANewAddressGetsIn) {
    std::vector<std::unique_ptr<TRawClient>> idle;
    for (int i = 0; i < kLimitsMaxConnections; ++i) {
        idle.push_back(std::make_unique<TRawClient>(Port(), ("127.0.0." + std::to_string(80 + i / 100)).c_str()));
        ASSERT_TRUE(idle.back()->Ok()) << i;
        if (i == 0) std::this_thread::sleep_for(50ms);  // the first is the oldest
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(Session("127.0.0.90").empty()) << "a new address was refused";
    idle.front()->Answer(1s);
    EXPECT_TRUE(idle.front()->Ended()) << "the oldest idle connection was kept";
    int closed = 0;
    for (size_t i = 1; i < idle.size(); ++i)
        closed += (idle[i]->Answer(0ms), idle[i]->Ended());
    EXPECT_EQ(closed, 0);
}

TEST_F(DaemonLimits, ATrustedProxyNamesItsClientsByThePROXYHeaderAndNobodyElseMay) {
    const auto through = [&](const std::string& header, const char* from = kProxy) {
        auto c = std::make_unique<TRawClient>(Port(), from);
        if (!c->Send(header)) return std::unique_ptr<TRawClient>();
        return c;
    };
    const std::string v2Local("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16);
    // The client the header names is the one the server sees (its log, its login throttle).
    for (const std::string& header :
         {std::string("PROXY TCP4 10.9.8.7 127.0.0.1 5555 8443\r\n"),
          std::string("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c\x0a\x09\x08\x06\x7f\x00\x00\x01\x15\xb3\x20\xfb", 28)}) {
        auto c = through(header);
        ASSERT_TRUE(c && c->Handshake());
        ASSERT_TRUE(c->Post(Login("DEMO", "mala")));
        EXPECT_NE(c->Answer(5s).find("Usuario o contrase"), std::string::npos);
    }
    for (const char* client : {"10.9.8.7", "10.9.8.6"}) {
        bool logged = false;
        for (int i = 0; i < 50 && !logged; ++i)
            logged = gDaemon->MoreOutput(100).contains(
                QStringLiteral("Ingreso fallido del usuario DEMO desde %1 ").arg(QLatin1String(client)));
        EXPECT_TRUE(logged) << client << "\n" << gDaemon->MoreOutput(0).right(2000).toStdString();
    }
    {
        // The proxy's own connection (a health check) is served as the proxy.
        auto c = through(v2Local);
        ASSERT_TRUE(c && c->Handshake());
        ASSERT_TRUE(c->Post(Login("DEMO", "demo")));
        EXPECT_NE(c->Answer(5s).find("\"session\""), std::string::npos);
    }
    {
        // The proxy's address is many clients': more connections than one address may have,
        // while each client is held to that bound.
        std::vector<std::unique_ptr<TRawClient>> many;
        for (int i = 0; i < 140; ++i) {
            many.push_back(through("PROXY TCP4 10.1.0." + std::to_string(i) + " 127.0.0.1 5555 8443\r\n"));
            ASSERT_TRUE(many.back()) << i;
        }
        std::this_thread::sleep_for(300ms);
        int closed = 0;
        for (auto& c : many)
            closed += (c->Answer(0ms), c->Ended());
        EXPECT_EQ(closed, 0);
    }
    std::vector<std::unique_ptr<TRawClient>> one;
    for (int i = 0; i < 128; ++i)
        one.push_back(through("PROXY TCP4 10.2.0.1 127.0.0.1 5555 8443\r\n"));
    std::this_thread::sleep_for(300ms);
    auto extra = through("PROXY TCP4 10.2.0.1 127.0.0.1 5555 8443\r\n");
    ASSERT_TRUE(extra);
    extra->Answer(2s);
    EXPECT_TRUE(extra->Ended()) << "a client named by the proxy went past its bound";
    one.clear();
    // Anybody else's header is not read as one: the connection is not served.
    auto other = through("PROXY TCP4 10.9.8.5 127.0.0.1 5555 8443\r\n", "127.0.0.71");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->Handshake() && other->Post(Login("DEMO", "demo")) &&
                 other->Answer(3s).find("\"session\"") != std::string::npos);
    // A trusted proxy that sends no header is not served either.
    TRawClient bare(Port(), kProxy);
    EXPECT_FALSE(bare.Handshake() && bare.Post(Login("DEMO", "demo")) &&
                 bare.Answer(3s).find("\"session\"") != std::string::npos);
}

TEST_F(DaemonLimits, AnswersNobodyReadsAreBoundedInMemoryAndFreedAfterTheWriteDeadline) {
    // Three sessions, each with 60 MB of its own error log.
    constexpr int kRows = 6000, kText = 10000;
    std::vector<std::string> sessions;
    for (int i = 0; i < 3; ++i)
        sessions.push_back(Session());
    ASSERT_FALSE(sessions.back().empty());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((gDaemon->DataDir() + QStringLiteral("/vnmtupex.db")).toUtf8().constData(), &db),
                  SQLITE_OK);
        sqlite3_busy_timeout(db, 20000);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db,
                               "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA,"
                               " COD_PROG, FEC_PROC, RMT_ERRO, RMT_THRD, TXT_ERRO) VALUES ('DEMO',"
                               " '2017-06-30T10:00:00.000', 'A', 1, ?, 'DEMO', 'VNmTupex', '2017-06-30', ?, 1, ?)",
                               -1, &st, nullptr),
            SQLITE_OK);
        const std::string text(kText, 'e');
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& s : sessions)
            for (int r = 0; r < kRows; ++r) {
                sqlite3_bind_int(st, 1, appserver::SessionNumber(QString::fromStdString(s)));
                sqlite3_bind_int(st, 2, r);
                sqlite3_bind_text(st, 3, text.data(), int(text.size()), SQLITE_STATIC);
                ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
                sqlite3_reset(st);
            }
        EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    const auto ask = [&](const std::string& session) {
        db::TParams p;
        p.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"), db::TParamType::ptInput)
            .SetAsSmallInt(1);
        p.CreateParam(db::TFieldType::ftInteger, QStringLiteral("PIN_RMT_LOGP"), db::TParamType::ptInput)
            .SetAsInteger(appserver::SessionNumber(QString::fromStdString(session)));
        return json{{"jsonrpc", "2.0"},
                    {"id", 3},
                    {"method", "getRecords"},
                    {"params",
                     {{"session", session},
                      {"provider", "DtsPGnDloge"},
                      {"commandText", ""},
                      {"params", remote::EncodeParams(p)}}}}
            .dump();
    };
    const auto read = [&](const std::string& session) {
        TRawClient c(Port());
        return c.Handshake() && c.Post(ask(session)) ? c.Answer(60s) : std::string();
    };
    const qint64 packet = qint64(kRows) * kText;
    const std::string whole = read(sessions[0]);
    ASSERT_GT(qint64(whole.size()), packet) << "the answer is not the whole log: " << whole.substr(0, 400);

    // 24 clients ask for the log, 8 for each session, and read nothing.
    ResetPeak();
    std::vector<std::unique_ptr<TRawClient>> unread;
    for (int i = 0; i < 24; ++i) {
        unread.push_back(std::make_unique<TRawClient>(Port()));
        ASSERT_TRUE(unread.back()->Handshake(nullptr, TLS1_2_VERSION));  // no tickets after it
        ASSERT_TRUE(unread.back()->Post(ask(sessions[size_t(i % 3)])));
    }
    int started = 0;  // answers built and being written, or refused
    for (auto& c : unread)
        started += c->Readable(60000);
    EXPECT_EQ(started, 24);
    const long peak = PeakKb();
    std::cout << "Pico de memoria del servidor con 24 respuestas de " << (packet >> 20)
              << " MB sin leer: " << (peak >> 10) << " MB" << std::endl;
    EXPECT_LT(peak, 1024 * 1024);
    // Those beyond the budgets were told why they get nothing.
    int refused = 0;
    for (auto& c : unread) {
        const std::string first = c->First(1000);
        refused += first.find("memoria") != std::string::npos && first.find("respuestas") != std::string::npos;
    }
    EXPECT_GE(refused, 24 - 512 / 60) << "answers refused";
    // Past the write deadline the answers nobody took are gone, and their memory with them.
    std::this_thread::sleep_for(std::chrono::seconds(kLimitsWriteTimeout + 1));
    EXPECT_GT(qint64(read(sessions[0]).size()), packet);
}

} // namespace
