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

// Must outlast the four seconds of the load test, which expects its silent connections to be still
// open at the end. The header deadline test derives its limits from it: 7 to 10 seconds.
constexpr int kHeaderTimeout = 8;  // long enough for the load test's idle clients to stay
// Kept short because one test waits for it to pass twice.
constexpr int kIdleTimeout = 2;

// One daemon shared by the whole suite, created in SetUpTestSuite and deleted in
// TearDownTestSuite, so what one test leaves behind in it is seen by the next.
daemontest::TDaemonProcess* gDaemon = nullptr;

// Offers two ways to the same daemon: Connection() uses the real client library, while Rpc() sends
// hand-written bodies over a raw TLS client, which can carry what the library would not produce.
class DaemonUnderAttack : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // Hundreds of client sockets in this process.
        rlimit files{};
        // Raises the soft limit to the hard one, which needs no privilege. It is done before the
        // daemon is created because child processes inherit the limit.
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        gDaemon = new daemontest::TDaemonProcess(QStringLiteral(
            "HeaderTimeout=%1\nIdleTimeout=%2\n[Sessions]\nPasswordIterations=1000\n").arg(kHeaderTimeout).arg(kIdleTimeout));
        // A failed assertion only returns from this function, leaving the settings unset; SetUp()
        // checks the port again so that the tests then fail.
        ASSERT_GT(gDaemon->Port(), 0) << gDaemon->Output().toStdString();
        // The client library takes the authority that signed the test certificate from this file.
        QFile ini(gDaemon->DataDir() + QStringLiteral("/remote.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Remote]\nCAFile=%1\nTimeout=5\n").arg(remotetest::TestCerts().CA()).toUtf8());
        ini.close();
        remote::SetSettingsFile(ini.fileName());
    }
    // The settings file lies in the daemon's data folder, so the client is turned away from it
    // before the daemon object goes.
    static void TearDownTestSuite() {
        remote::SetSettingsFile(QString());
        delete gDaemon;
        gDaemon = nullptr;
    }
    // A daemon that did not start fails each test (a failure while setting up the suite
    // would only skip them).
    void SetUp() override { ASSERT_TRUE(gDaemon && gDaemon->Port() > 0) << "the daemon did not start"; }
    // Checked after each test, so a daemon that ended is charged to the test during which it
    // happened.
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
    static json Rpc(const std::string& body) {
        // A failed handshake, a failed send and an answer without a complete header all give the
        // discarded value, which ErrorCode() reads as 0.
        TRawClient c(Port());
        if (!c.Handshake() || !c.Post(body)) return json::value_t::discarded;
        const std::string answer = c.Answer(5s);
        const size_t head = answer.find("\r\n\r\n");
        if (head == std::string::npos) return json::value_t::discarded;
        // Takes the first line of the body. With the blank line found at 100 the body starts at
        // 104; a newline at 160 gives a length of 160 - 100 - 4 = 56. Without a newline the length
        // is huge and substr stops at the end of the answer.
        const std::string first = answer.substr(head + 4, answer.find('\n', head + 4) - head - 4);
        // With exceptions turned off, text that is no JSON also becomes the discarded value
        // instead of ending the test.
        return json::parse(first, nullptr, false);
    }
    // 0 means that no error code came back, whether the call succeeded or there was no usable
    // answer, so it must not be taken as success.
    static int ErrorCode(const json& answer) {
        return answer.is_object() && answer.contains("error") ? answer["error"].value("code", 0) : 0;
    }
    // Empty when the login failed; callers assert on that before building requests with it.
    static std::string Session() {
        const json a = Rpc(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":"DEMO","password":"demo"}})");
        return a.is_object() && a.contains("result") ? a["result"]["session"].get<std::string>() : std::string();
    }
    // The arguments are pasted in as raw JSON text, unchecked, so a test can pass an object or a
    // wrong element where an array of variants belongs.
    static std::string Invoke(const std::string& session, const std::string& args) {
        return R"({"jsonrpc":"2.0","id":2,"method":"invoke","params":{"session":")" + session +
               R"(","name":"BuscarFechaServidor","args":)" + args + "}}";
    }
    // The call a real user makes, answered right.
    static bool UserCallWorks() {
        // There is no Open() here, so this also covers connecting and logging in on the first
        // call.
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

// Three loads overlap for four seconds: silent connections, headers that trickle in, and six busy
// clients. Only the calls of the busy ones are timed and counted.
TEST_F(DaemonUnderAttack, IdleSlowAndBusyClientsAtOnceEveryCallInUnderASecond) {
    // 500 connections that send nothing, from ten addresses.
    std::vector<std::unique_ptr<TRawClient>> idle;
    for (int i = 0; i < 500; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 10);
        idle.push_back(std::make_unique<TRawClient>(Port(), from.c_str()));
        ASSERT_TRUE(idle.back()->Ok()) << i;
    }
    // Taken once the idle connections are open, and shared by the threads as their common end. It
    // must stay below kHeaderTimeout, or the daemon would rightly close the idle ones.
    const auto until = Clock::now() + 4s;
    std::atomic<int> calls{0}, good{0}, slowOnes{0};
    std::atomic<long> worstMs{0};
    auto timed = [&](auto&& call) {
        const auto started = Clock::now();
        bool ok = false;
        // An exception leaving a std::thread ends the whole test program, so it is recorded as a
        // failure here and the call counts as not good.
        try {
            ok = call();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        // Keeps the maximum without a lock. With 40 stored and ms at 70 the exchange writes 70; if
        // another thread stored 90 first, the exchange fails, reloads w as 90 and the loop ends.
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
                // The 40 slow clients share one address, which is still below its bound of 128.
                TRawClient c(Port(), "127.0.0.12");
                if (!c.Handshake()) continue;
                // The header has 59 bytes, so at 300 ms each it would take over 17 seconds: it is
                // still incomplete when the time is up.
                for (size_t b = 0; b < head.size() && Clock::now() < until; ++b) {
                    if (!c.Send(head.substr(b, 1))) break;
                    std::this_thread::sleep_for(300ms);
                }
                // Also reached when the time runs out, so each of the 40 threads counts at least
                // once if it got a handshake. The final check on slowOnes rests on that.
                ++slowOnes;
            }
        });
    // Busy clients: method calls and provider reads on kept connections, and new logins.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            auto c = Connection();
            // The comma runs Open() first and yields Connected() as the outcome.
            timed([&] { return c->Open(), c->Connected(); });
            db::TParams none;
            while (Clock::now() < until) {
                // The first client opens a new connection each round, so the cost of logging in is
                // measured under load; the other five keep theirs.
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
                        QStringLiteral("SELECT COD_TERC, NOM_TERC FROM GN_TERCE ORDER BY COD_TERC LIMIT 50"), none);
                    // The query stops at 50 rows, so a whole packet has exactly 50. The space in
                    // "<ROW " keeps "<ROWDATA>" out of the count.
                    return packet.contains("<ROWDATA>") && packet.count("<ROW ") == 50;
                });
            }
        });
    for (auto& t : threads) t.join();
    // Without a lower bound, a run that made no calls would pass the comparison below with 0 equal
    // to 0.
    EXPECT_GT(calls.load(), 50);
    EXPECT_EQ(good.load(), calls.load());
    EXPECT_LT(worstMs.load(), 1000) << "the slowest call of " << calls.load();
    EXPECT_GE(slowOnes.load(), 40);
    // The idle connections were still open all along: none has been closed yet.
    int closed = 0;
    // Answer(0ms) comes first so that a close already received is noticed; the comma then adds
    // Ended() as 0 or 1.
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

} // namespace
