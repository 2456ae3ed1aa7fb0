// The connection and both transports against a small server, in this process and behind the
// real HTTPS listener on 127.0.0.1 with certificates made for the test.
#include "db/param.h"
#include "remote/callpresence.h"
#include "remote/connection.h"
#include "remote/errors.h"
#include "remote/registry.h"
#include "remote/rpcserver.h"
#include "remote/settings.h"
#include "remote/wire.h"
#include "rtl/datetime.h"
#include "testcerts.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QFile>
#include <QMutex>
#include <QSet>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using rtl::Variant;

// Runs a remote connection against one small server by two paths: found in this process through
// the registry, or reached over HTTPS on loopback. The suite set-up builds the environment in
// gEnv, starts the listener, writes a settings file with its port and registers the same server
// object, so both paths share its sessions and counters. The parameterised tests take their path
// from GetParam(); the plain TEST cases call the suite set-up and tear-down themselves. Tests that
// need a call to be under way read Held() first, start the call on a thread and wait for the count
// to rise.
const QString kProgId = QStringLiteral("VarnekPrueba.Eco");
const QString kClassId = QStringLiteral("{0B6F3E2A-8C1D-4B7E-9A55-3D2C1B0A9F87}");
const QString kToken = QStringLiteral("0123456789abcdef");
// Quotes, an entity and raw line breaks are what a JSON transport has to escape, so a comparison
// of the bytes shows any loss on the way.
const QByteArray kPacket("<?xml version=\"1.0\"?>\n<DATAPACKET Version=\"2.0\"><ROWDATA>"
                         "<ROW T=\"a&quot;b\n\"/></ROWDATA></DATAPACKET>");

// Echo: returns its first argument and reverses the order of the arguments in place.
// Dormir(ms): waits (counted as held). Providers "Bueno" (a fixed packet) and "Malo" (refuses with its text).
class TEcoServer : public remote::IServer {
public:
    QString Login(const QString& user, const QString& password, const QString&) override {
        if (user != u"ana" || password != u"secreta")
            throw remote::ELoginRefused(QStringLiteral("Usuario o contraseña no válidos"));
        // Listener threads and in-process callers may log in at the same time, so the counter and
        // the set change together under the lock. The names run sesion1, sesion2 and so on.
        QMutexLocker lock(&FMutex);
        const QString s = QStringLiteral("sesion%1").arg(++FNext);
        FSessions.insert(s);
        return s;
    }
    remote::TLoginAnswer LoginUser(const QString& user, const QString& password, const QString& peer) override {
        return {Login(user, password, peer), QStringLiteral("S")};
    }
    void Logout(const QString& session) override {
        // The sleep comes before the lock, so a slow logout does not hold up the session checks of
        // other calls. Its 8 s lie beyond the 7 s that the closing test allows.
        if (SlowLogout) std::this_thread::sleep_for(std::chrono::seconds(8));
        QMutexLocker lock(&FMutex);
        FSessions.remove(session);
    }
    std::atomic<bool> SlowLogout{false};
    // Invoke, GetRecords and ProviderNames call this before anything else. The lock ends with the
    // check, so a call already held goes on even if its session is removed meanwhile.
    void Check(const QString& session) {
        QMutexLocker lock(&FMutex);
        if (!FSessions.contains(session)) throw remote::ESessionError(QStringLiteral("Sesión no válida"));
    }
    Variant Invoke(const QString& session, const QString& method, std::vector<Variant>& args) override {
        Check(session);
        if (method == u"Eco") {
            // The copy must be taken before the reversal, after which the front is the former last
            // argument. With (7, "x") the call returns 7 and leaves ("x", 7); with no arguments it
            // returns an empty Variant.
            Variant first = args.empty() ? Variant() : args.front();
            std::reverse(args.begin(), args.end());
            return first;
        }
        if (method == u"Dormir") {
            {
                // The count goes up before the sleep, so a test knows the call has arrived. The
                // inner block gives the mutex back first; otherwise sleeping calls would run one
                // after another and WaitHeld could not look at the count.
                std::lock_guard lock(FHoldMutex);
                ++FHeld;
                FHold.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(args.at(0).AsInteger()));
            return Variant(int32_t(0));
        }
        // Esperar holds its call until a Soltar arrives (1), or gives up after 15 s (0).
        if (method == u"Esperar") {
            // wait_for gives the mutex back while it waits, which lets Soltar and WaitHeld in. The
            // predicate covers both a Soltar that came first and a wake-up without cause.
            std::unique_lock lock(FHoldMutex);
            ++FHeld;
            FHold.notify_all();
            const bool released = FHold.wait_for(lock, std::chrono::seconds(15), [this] { return FReleased; });
            // Cleared under the mutex, so one Soltar releases one waiting call and the next
            // Esperar needs a Soltar of its own.
            FReleased = false;
            return Variant(int32_t(released ? 1 : 0));
        }
        if (method == u"Soltar") {
            std::lock_guard lock(FHoldMutex);
            // The flag stays set when nobody is waiting, so an Esperar that begins later returns 1
            // at once.
            FReleased = true;
            FHold.notify_all();
            return Variant(int32_t(0));
        }
        throw remote::EUnknownMethod(QStringLiteral("El servidor de aplicaciones no tiene el método «%1»").arg(method));
    }
    QByteArray GetRecords(const QString& session, const QString& provider, const QString& commandText,
                          const db::TParams& params) override {
        Check(session);
        // Lento holds its read while its client is there (15 s at most), as a long read does.
        if (provider == u"Lento") {
            {
                std::lock_guard lock(FHoldMutex);
                ++FHeld;
                FHold.notify_all();
            }
            // The steady clock keeps the 15 s limit right even if the system time is changed
            // during the read.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (remote::ClientPresent() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The loop ends for either of two reasons; asking again counts only the reads whose
            // client left, not those that ran out of time.
            if (!remote::ClientPresent()) ++Gone;
            throw remote::EProviderError(QStringLiteral("La consulta se detuvo porque el cliente ya no espera la respuesta"));
        }
        if (provider == u"Bueno") {
            // Kept so that a test can compare what reached the server with what the caller sent.
            LastCommand = commandText;
            LastParamCount = params.Count();
            return kPacket;
        }
        // Every provider name other than Lento and Bueno ends here, so "Malo" is refused just as
        // an unknown name is.
        throw remote::EProviderError(QStringLiteral("La tabla GN_NADA no existe"));
    }
    QStringList ProviderNames(const QString& session) override {
        Check(session);
        return {QStringLiteral("Bueno"), QStringLiteral("Malo")};
    }
    QString LastCommand;
    // Starts at -1 so that "no read yet" differs from a read without parameters.
    int LastParamCount = -1;
    std::atomic<int> Gone{0};  // held reads that ended because their client went away
    // A running total of the calls to Dormir, Esperar and Lento that have begun; nothing lowers it
    // when they end. A test therefore reads it before starting its own calls and waits for that
    // value plus their number.
    int Held() {
        std::lock_guard lock(FHoldMutex);
        return FHeld;
    }
    // Waits until n calls of Esperar have begun.
    void WaitHeld(int n) {
        std::unique_lock lock(FHoldMutex);
        // n is a total since the server was made, not the number of calls now waiting. If the
        // count is already 3 and a test starts one call, it must wait for 4; waiting for 1 would
        // return at once.
        FHold.wait(lock, [&] { return FHeld >= n; });
    }
    // As after a restart or an idle expiry: no session is known any more.
    void ForgetSessions() {
        QMutexLocker lock(&FMutex);
        FSessions.clear();
    }

private:
    // Guards FHeld and FReleased, and goes with FHold. FMutex guards FSessions and FNext. No
    // method holds both at once, so they need no order between them.
    std::mutex FHoldMutex;
    std::condition_variable FHold;
    int FHeld = 0;
    bool FReleased = false;
    QMutex FMutex;
    QSet<QString> FSessions;
    // Not reset by ForgetSessions, so a login after it gets a name not used before. The renewal
    // test relies on this when it expects the session to differ.
    int FNext = 0;
};

// What the tests of one suite share. Members are destroyed in reverse order, so the listener in
// Rpc goes before this structure gives up its share of the server the listener calls.
struct TEnv {
    const remotetest::TTestCerts& Certs = remotetest::TestCerts();
    std::shared_ptr<TEcoServer> Server = std::make_shared<TEcoServer>();
    std::unique_ptr<remote::TRpcServer> Rpc;
    QString Ini;
    int Port = 0;
};
// Set only between SetUpTestSuite and TearDownTestSuite; the helpers below use it without a check.
TEnv* gEnv = nullptr;

// Writes the settings anew with the given authority. gEnv->Ini and gEnv->Port must be set before,
// so it can run only once the listener has started. A failed ASSERT here records the failure and
// leaves this function alone; the caller goes on.
void WriteIni(const QString& caFile) {
    QFile f(gEnv->Ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The daemon section ties a ProgID to the listener's address, which the activation test uses.
    // The 20 s timeout is longer than the 15 s after which Esperar gives up, so a held call ends
    // with its 0 and not with a timeout.
    f.write(QStringLiteral("[Remote]\nCAFile=%1\nTimeout=20\n[VarnekPrueba.Daemon]\nAddress=127.0.0.1:%2\n")
                .arg(caFile).arg(gEnv->Port).toUtf8());
}

// The suite functions are public and static so that the plain TEST cases can build and remove the
// same environment without being parameterised.
class Link : public ::testing::TestWithParam<bool> {  // true: over HTTPS
public:
    static void SetUpTestSuite() {
        gEnv = new TEnv;
        ASSERT_TRUE(gEnv->Certs.Ok) << "openssl could not make the test certificates";
        remote::RpcServerSettings s;
        // Port 0 lets the system choose a free port, so test runs side by side do not collide. The
        // real number is known only after Start, which is why the settings file is written later.
        s.Port = 0;
        s.CertificateFile = gEnv->Certs.Certificate();
        s.KeyFile = gEnv->Certs.Key();
        // 4 MiB: far above what the ordinary tests send, and below the 5 MiB bodies of the test
        // for refused requests.
        s.MaxRequestBytes = 4 * 1024 * 1024;
        gEnv->Rpc = std::make_unique<remote::TRpcServer>(gEnv->Server, s);
        gEnv->Rpc->Start();
        gEnv->Port = gEnv->Rpc->Port();
        gEnv->Ini = gEnv->Certs.Path("remote.ini");
        WriteIni(gEnv->Certs.CA());
        remote::SetSettingsFile(gEnv->Ini);
        auto server = gEnv->Server;
        // The factory hands out the same object each time, so an in-process connection and the
        // listener see the same sessions, and gEnv->Server can observe either path.
        remote::RegisterServer({kClassId, kProgId, kToken, [server] { return server; }});
    }
    static void TearDownTestSuite() {
        // The registration goes before the environment, because its factory shares the server.
        // Clearing gEnv afterwards lets the next SetUpTestSuite start from nothing.
        remote::UnregisterServer(kProgId);
        remote::SetSettingsFile(QString());
        delete gEnv;
        gEnv = nullptr;
    }
    // Runs before each parameterised test only. The plain TEST cases do not get it and start from
    // the file SetUpTestSuite wrote.
    void SetUp() override { WriteIni(gEnv->Certs.CA()); }

    // A connection by the path under test, not yet open.
    static std::unique_ptr<remote::TRemoteConnection> Connection(const QString& password = QStringLiteral("secreta")) {
        auto c = std::make_unique<remote::TRemoteConnection>();
        // A computer name leads to the HTTPS listener; class identifier, ProgID and token lead to
        // the registered server. GetParam() is valid only inside a parameterised test, so the
        // plain TEST cases have to set up their connections by hand.
        if (GetParam()) {
            c->SetComputerName(QStringLiteral("127.0.0.1:%1").arg(gEnv->Port));
        } else {
            c->SetServerGUID(kClassId);
            c->SetServerName(kProgId);
            c->SetPublicKeyToken(kToken);
        }
        c->SetUserName(QStringLiteral("ana"));
        c->SetPassword(password);
        // Tests may call AppServer() or AS_GetRecords on this without Open; the first call then
        // opens the connection.
        return c;
    }
};

// Compares types before values, so a smallint 1 and an integer 1 are different. Arrays are
// compared element by element, to any depth.
bool SameKindAndValue(const Variant& a, const Variant& b) {
    if (a.VarType() != b.VarType()) return false;
    if (a.IsArray()) {
        // The counts are compared inside the loop before b[i] is read, so a shorter b is never
        // read past its end. When a is empty the loop does not run and the comparison after it
        // decides.
        for (int i = 0; i < a.Count(); ++i)
            if (a.Count() != b.Count() || !SameKindAndValue(a[i], b[i])) return false;
        return a.Count() == b.Count();
    }
    return a.RawInt() == b.RawInt() && a.RawDouble() == b.RawDouble() && a.RawString() == b.RawString();
}

TEST_P(Link, TheUsersTypeOfTheLoginLastsUntilClose) {
    auto c = Connection();
    EXPECT_TRUE(c->UserType().isEmpty());
    c->Open();
    EXPECT_EQ(c->UserType(), QStringLiteral("S"));
    c->Close();
    EXPECT_TRUE(c->UserType().isEmpty());
    EXPECT_TRUE(c->SessionId().isEmpty());
}

TEST_P(Link, ArgumentsComeBackChangedAndKeepTheirKinds) {
    auto c = Connection();
    c->Open();
    EXPECT_EQ(c->InProcess(), !GetParam());
    // One element for each kind that could be lost in transit: two integer widths, empty, null, a
    // date, a letter outside ASCII and a byte nested two arrays deep. The equal values 1 and 1 can
    // be told apart only by their type.
    Variant in = rtl::VarArrayOf({Variant(int16_t(1)), Variant(int32_t(1)), Variant(), Variant::Null(),
                                  Variant(rtl::EncodeDate(2017, 6, 30)), Variant(QStringLiteral("ñ")),
                                  rtl::VarArrayOf({rtl::VarArrayOf({Variant(uint8_t(0))})})});
    // An array without elements, which must not come back as an empty Variant. It is the middle
    // argument of three, so the reversal leaves it in place.
    Variant out = rtl::VarArrayCreate(0);
    Variant error = Variant(QString());
    const Variant result = c->AppServer().Invoke(QStringLiteral("Eco"), {&in, &out, &error});
    // Reversed in place: the first and last arguments changed places.
    EXPECT_EQ(in.VarType(), rtl::varUString);
    EXPECT_TRUE(out.IsArray());
    EXPECT_EQ(out.Count(), 0);
    ASSERT_TRUE(error.IsArray());
    ASSERT_EQ(error.Count(), 7);
    // The result is the copy made before the reversal and error is the changed argument, so this
    // compares the two ways a value can return.
    EXPECT_TRUE(SameKindAndValue(error, result));
    EXPECT_EQ(error[0].VarType(), rtl::varSmallint);
    EXPECT_EQ(error[1].VarType(), rtl::varInteger);
    EXPECT_TRUE(error[2].IsEmpty());
    EXPECT_TRUE(error[3].IsNull());
    EXPECT_EQ(error[4].VarType(), rtl::varDate);
    EXPECT_EQ(error[6][0][0].VarType(), rtl::varByte);
}

TEST_P(Link, FailuresArriveAsTheirOwnExceptionsWithTheServersText) {
    {
        auto c = Connection(QStringLiteral("mala"));
        try {
            c->Open();
            FAIL() << "login accepted";
        } catch (const remote::ELoginRefused& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Usuario o contraseña no válidos"));
        }
        // A refused login must not leave a connection that looks open.
        EXPECT_FALSE(c->Connected());
    }
    auto c = Connection();
    try {
        // No Open was called, so this also shows that the error of a connection's first call
        // arrives as itself.
        c->AppServer().Invoke(QStringLiteral("NoExiste"), std::vector<Variant*>{});
        FAIL() << "unknown method answered";
    } catch (const remote::EUnknownMethod& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("El servidor de aplicaciones no tiene el método «NoExiste»"));
    }
    db::TParams params;
    try {
        c->AppServer().GetRecords(QStringLiteral("Malo"), QStringLiteral("SELECT 1"), params);
        FAIL() << "provider error lost";
    } catch (const remote::EProviderError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("La tabla GN_NADA no existe"));
    }
    EXPECT_TRUE(c->Connected());  // a refused call does not drop the link
}

TEST_P(Link, ASessionTheServerForgotIsRenewedWithTheSameCredentials) {
    auto c = Connection();
    c->Open();
    const QString first = c->SessionId();
    db::TParams params;
    // One entry for each kind of call. The loop below makes the server forget the session before
    // each, so every kind has to renew it by itself and cannot profit from the renewal of the one
    // before.
    const std::function<void()> calls[] = {
        [&] {
            // With 7 and "x" a single reversal leaves "x" in a. Had the arguments been reversed
            // twice, a would be 7 again, and a second sending of changed arguments would return
            // "x" instead of 7.
            Variant a(int32_t(7)), b(QStringLiteral("x"));
            EXPECT_EQ(c->AppServer().Invoke(QStringLiteral("Eco"), {&a, &b}).AsInteger(), 7);
            EXPECT_EQ(a.AsString(), QStringLiteral("x"));  // sent once more as it was, changed once
        },
        [&] { EXPECT_EQ(c->AS_GetRecords(QStringLiteral("Bueno"), QStringLiteral("SELECT 1"), params), kPacket); },
        [&] { EXPECT_EQ(c->AS_GetProviderNames().size(), 2); },
        [&] {
            // Renewed on the thread that runs it, taken by the connection at Finish.
            auto d = c->AS_DetachGetRecords(QStringLiteral("Bueno"), QStringLiteral("SELECT 1"), params);
            std::thread t([&] { EXPECT_EQ(d->Run(), kPacket); });
            // The thread must have ended before Finish, which hands the renewed session over to
            // the connection on this thread.
            t.join();
            d->Finish();
        },
    };
    for (const auto& call : calls) {
        // The loop variable is a reference into the array, so the subtraction gives the index, 0
        // to 3, of the call that failed.
        SCOPED_TRACE(testing::Message() << "llamada " << (&call - calls));
        const QString before = c->SessionId();
        gEnv->Server->ForgetSessions();
        call();
        EXPECT_NE(c->SessionId(), before);
        EXPECT_TRUE(c->Connected());
    }
    EXPECT_NE(c->SessionId(), first);
    // The renewal logs in again: a password no longer valid is refused, not skipped.
    c->SetPassword(QStringLiteral("cambiada"));
    // On a call the server looks at the session alone, so the session has to be unknown before the
    // changed password is put to the test.
    gEnv->Server->ForgetSessions();
    Variant v(int32_t(1));
    EXPECT_THROW(c->AppServer().Invoke(QStringLiteral("Eco"), {&v}), remote::ELoginRefused);
}

TEST_P(Link, ProviderPacketArrivesByteForByte) {
    auto c = Connection();
    db::TParams params;
    // One parameter, so that a count of 1 at the server differs from both the starting -1 and an
    // empty list.
    params.CreateParam(db::TFieldType::ftInteger, QStringLiteral("P"), db::TParamType::ptInput).SetAsInteger(4);
    EXPECT_EQ(c->AS_GetRecords(QStringLiteral("Bueno"), QStringLiteral("SELECT \"x\"\n"), params), kPacket);
    EXPECT_EQ(gEnv->Server->LastCommand, QStringLiteral("SELECT \"x\"\n"));
    EXPECT_EQ(gEnv->Server->LastParamCount, 1);
    EXPECT_EQ(c->AS_GetProviderNames(), (QStringList{QStringLiteral("Bueno"), QStringLiteral("Malo")}));
}

TEST_P(Link, LargeValuesTravelBothWays) {
    auto c = Connection();
    QString text;
    // The alphabet over and over, 200000 letters, so a lost or misplaced piece shows unless it is
    // a whole multiple of 26.
    for (int i = 0; i < 200000; ++i) text += QChar(u'a' + i % 26);
    Variant big(text);
    // Reversing a single argument changes nothing, so both the result and the argument must equal
    // the text sent.
    const Variant back = c->AppServer().Invoke(QStringLiteral("Eco"), {&big});
    EXPECT_EQ(back.RawString(), text);
    EXPECT_EQ(big.RawString(), text);
}

TEST_P(Link, ManyClientsAtOnceLoseNoCall) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t)
        threads.emplace_back([&, t] {
            auto c = Connection();
            for (int i = 0; i < 40; ++i) {
                // Each call has a number of its own: thread 3, call 7 sends 3007. With i below 40
                // the ranges of two threads do not meet, so an answer delivered to the wrong
                // caller is not counted as good.
                Variant v(int32_t(t * 1000 + i));
                if (c->AppServer().Invoke(QStringLiteral("Eco"), {&v}).AsInteger() == t * 1000 + i) ++good;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 12 * 40);
}

// A worker's long call does not hold another thread's call on the same connection: the long
// call ends only when the quick one has reached the server (or gives up, if it never does).
TEST_P(Link, ACallFromAnotherThreadIsNotHeldBehindALongOne) {
    auto c = Connection();
    c->Open();
    // Read before the thread starts; read afterwards, it might already include the new call, and
    // WaitHeld would then wait for one more that does not come.
    const int held = gEnv->Server->Held() + 1;
    int released = -1;
    std::thread slow([&] { released = c->AppServer().Invoke(QStringLiteral("Esperar"), {}).AsInteger(); });
    gEnv->Server->WaitHeld(held);
    // Sent only once Esperar is in the server. If calls on one connection queued up, this would
    // arrive after Esperar had given up at 15 s, and released would be 0.
    c->AppServer().Invoke(QStringLiteral("Soltar"), {});
    // The join also makes it right to read released here without a lock, since the other thread
    // has ended.
    slow.join();
    EXPECT_EQ(released, 1) << "the quick call waited for the long one to end";
}

// A provider read run on a worker thread stops when the caller gives up on it: the server sees
// its client go, the worker's call ends with an error, and the connection serves on.
TEST_P(Link, ADetachedReadGivenUpStopsAndTheConnectionServesOn) {
    auto c = Connection();
    c->Open();
    db::TParams params;
    const int held = gEnv->Server->Held() + 1, gone = gEnv->Server->Gone;
    // Made on this thread and run on another; d is what both of them share, one calling Run and
    // the other Cancel.
    auto d = c->AS_DetachGetRecords(QStringLiteral("Lento"), QString(), params);
    ASSERT_NE(d, nullptr);
    bool failed = false;
    std::thread t([&] {
        try {
            d->Run();
        } catch (const rtl::Exception&) {
            failed = true;
        }
    });
    // Cancelling before the server has the read would test something else: no held read would
    // exist to notice that its client went.
    gEnv->Server->WaitHeld(held);
    d->Cancel();
    t.join();
    EXPECT_TRUE(failed);
    // The caller can return before the server notices, so the count is polled: 2000 turns of 5 ms,
    // about 10 s, which is less than the 15 s the read would last by itself.
    for (int i = 0; i < 2000 && gEnv->Server->Gone == gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gEnv->Server->Gone, gone + 1);
    EXPECT_EQ(c->AS_GetRecords(QStringLiteral("Bueno"), QStringLiteral("SELECT 1"), params), kPacket);
}

// Closing a connection while another thread's call is under way waits for that call, which
// ends with its answer.
TEST(Https, ClosingWaitsForACallUnderWayOnAnotherThread) {
    Link::SetUpTestSuite();
    // Link::Connection() cannot serve here because it asks for the test parameter.
    auto connect = [] {
        auto c = std::make_unique<remote::TRemoteConnection>();
        c->SetComputerName(QStringLiteral("127.0.0.1:%1").arg(gEnv->Port));
        c->SetUserName(QStringLiteral("ana"));
        c->SetPassword(QStringLiteral("secreta"));
        c->Open();
        return c;
    };
    auto c = connect(), other = connect();
    // Held() is read before the thread starts, so the wait is for this call and not an earlier
    // one.
    const int held = gEnv->Server->Held() + 1;
    int released = -1;
    std::thread slow([&] { released = c->AppServer().Invoke(QStringLiteral("Esperar"), {}).AsInteger(); });
    gEnv->Server->WaitHeld(held);
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        c->Close();
        closed = true;
    });
    // Sent by the second connection, as the first is being closed and may not take new calls.
    // Without it Esperar would end with 0 after 15 s.
    other->AppServer().Invoke(QStringLiteral("Soltar"), {});
    slow.join();
    closer.join();
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(closed);
    Link::TearDownTestSuite();
}

// Calls on several clients of one connection end together while closing waits for them: the
// pool is freed only after the last one is given back (the sanitizer build sees a client
// given back to a pool already gone).
TEST(Https, ClosingWhileSeveralCallsEndTogether) {
    Link::SetUpTestSuite();
    // Whether calls end at the same instant depends on timing, so the round is repeated to give
    // the overlap more chances.
    for (int round = 0; round < 20; ++round) {
        remote::TRemoteConnection c;
        c.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(gEnv->Port));
        c.SetUserName(QStringLiteral("ana"));
        c.SetPassword(QStringLiteral("secreta"));
        c.Open();
        // All four calls must be in the server before Close begins; one that started later would
        // meet a connection already closing.
        const int held = gEnv->Server->Held() + 4;
        std::atomic<int> ended{0};
        std::vector<std::thread> calls;
        for (int t = 0; t < 4; ++t)
            calls.emplace_back([&] {
                // The same 30 ms for all four, so that they end close together while Close is
                // waiting.
                Variant ms(int32_t(30));
                if (c.AppServer().Invoke(QStringLiteral("Dormir"), {&ms}).AsInteger() == 0) ++ended;
            });
        gEnv->Server->WaitHeld(held);
        c.Close();
        for (auto& t : calls)
            t.join();
        // Closing must let each call end with its answer rather than break it off.
        EXPECT_EQ(ended.load(), 4);
    }
    Link::TearDownTestSuite();
}

// The names given here replace the index in the test's full name, so a failure shows which path it
// took.
INSTANTIATE_TEST_SUITE_P(Paths, Link, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "InProcess"; });

// Changes one property at a time on the same connection: an unknown ProgID, a wrong token, no
// token, then the class identifier of another server. Only with all of them right does Open
// succeed, so a refused Open must leave the object fit for another attempt.
TEST(Activation, TheLocalServerMustBeRegisteredWithTheTokenAsked) {
    Link::SetUpTestSuite();
    remote::TRemoteConnection c;
    c.SetUserName(QStringLiteral("ana"));
    c.SetPassword(QStringLiteral("secreta"));
    c.SetServerName(QStringLiteral("Nadie.Registrado"));
    EXPECT_THROW(c.Open(), remote::EActivationError);
    c.SetServerName(kProgId);
    c.SetPublicKeyToken(QStringLiteral("ffffffffffffffff"));
    EXPECT_THROW(c.Open(), remote::EActivationError);
    c.SetPublicKeyToken(QString());
    EXPECT_THROW(c.Open(), remote::EActivationError);  // registered with a token, asked without
    c.SetPublicKeyToken(kToken);
    c.SetServerGUID(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_THROW(c.Open(), remote::EActivationError);  // class identifier of another server
    c.SetServerGUID(kClassId);
    c.Open();
    EXPECT_TRUE(c.InProcess());
    // A ProgID the settings map to a local address reaches the listener there.
    remote::TRemoteConnection d;
    // Not in the registry; the settings file maps this name to the listener's port, so no class
    // identifier or token is set.
    d.SetServerName(QStringLiteral("VarnekPrueba.Daemon"));
    d.SetUserName(QStringLiteral("ana"));
    d.SetPassword(QStringLiteral("secreta"));
    d.Open();
    EXPECT_FALSE(d.InProcess());
    Link::TearDownTestSuite();
}

TEST(Https, CertificateOfAnotherAuthorityIsRefused) {
    Link::SetUpTestSuite();
    // The listener keeps its certificate; only the authority the client reads from the settings
    // changes. It is written before Open so that the connection finds it.
    WriteIni(gEnv->Certs.OtherCA());
    remote::TRemoteConnection c;
    c.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(gEnv->Port));
    c.SetUserName(QStringLiteral("ana"));
    c.SetPassword(QStringLiteral("secreta"));
    try {
        c.Open();
        FAIL() << "connected to a server the configured authority did not sign";
    } catch (const remote::EServerUnreachable& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se pudo verificar la identidad"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(c.Connected());
    // The right authority, but a certificate made for another name.
    WriteIni(gEnv->Certs.CA());
    c.SetComputerName(QStringLiteral("localhost:%1").arg(gEnv->Port));
    try {
        c.Open();
        FAIL() << "connected to a server whose certificate names another host";
    } catch (const remote::EServerUnreachable& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se pudo verificar la identidad"))) << e.Message().toStdString();
    }
    Link::TearDownTestSuite();
}

TEST(Https, TheCertificateMustNameTheHostInASubjectAlternativeName) {
    Link::SetUpTestSuite();
    // Each row gives the certificate's subject, its alternative names, the host the client asks
    // for and whether it must connect. In the accepted row with subject otro the common name does
    // not match and the alternative name does; the refused rows have it the other way round or an
    // entry of the wrong kind.
    const struct {
        const char* Subject;
        const char* San;
        const char* Host;
        bool Accepted;
    } cases[] = {
        {"/CN=127.0.0.1", "IP:127.0.0.1", "127.0.0.1", true},
        {"/CN=otro", "DNS:localhost,IP:127.0.0.1", "localhost", true},
        {"/CN=127.0.0.1", "", "127.0.0.1", false},  // the common name alone
        {"/CN=localhost", "", "localhost", false},
        {"/CN=*.0.0.1", "", "127.0.0.1", false},  // a wildcard over an address
        {"/CN=127.0.0.1", "DNS:*.0.0.1", "127.0.0.1", false},
        {"/CN=127.0.0.1", "DNS:127.0.0.1", "127.0.0.1", false},  // an address must be an IP entry
        {"/CN=localhost", "IP:127.0.0.1", "localhost", false},
        {"/CN=127.0.0.1", "IP:127.0.0.2", "127.0.0.1", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.Subject << " " << k.San << " asked as " << k.Host);
        // The index gives san0 to san8, so every row has its own certificate and key files.
        const QString name = QStringLiteral("san%1").arg(&k - cases);
        ASSERT_TRUE(gEnv->Certs.Issue(name, QString::fromLatin1(k.Subject), QString::fromLatin1(k.San)));
        remote::RpcServerSettings s;
        s.Port = 0;
        s.CertificateFile = gEnv->Certs.Path(name + QStringLiteral(".crt"));
        s.KeyFile = gEnv->Certs.Path(name + QStringLiteral(".key"));
        // A listener of its own for each row, as the certificate is fixed by its settings. It is
        // declared before the connection, which is therefore destroyed first, while the listener
        // still runs.
        remote::TRpcServer server(gEnv->Server, s);
        server.Start();
        remote::TRemoteConnection c;
        c.SetComputerName(QStringLiteral("%1:%2").arg(QLatin1String(k.Host)).arg(server.Port()));
        c.SetUserName(QStringLiteral("ana"));
        c.SetPassword(QStringLiteral("secreta"));
        try {
            c.Open();
            EXPECT_TRUE(k.Accepted) << "connected to a server whose certificate does not name the host";
        } catch (const remote::EServerUnreachable& e) {
            EXPECT_FALSE(k.Accepted) << e.Message().toStdString();
            // The same exception type also stands for a port where nobody listens, so the text is
            // checked to be sure that the identity was the cause.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se pudo verificar la identidad")))
                << e.Message().toStdString();
        }
    }
    Link::TearDownTestSuite();
}

TEST(Https, TimeoutUnreachableAndRawRequests) {
    Link::SetUpTestSuite();
    {
        remote::TRemoteConnection c;
        c.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(gEnv->Port));
        c.SetUserName(QStringLiteral("ana"));
        c.SetPassword(QStringLiteral("secreta"));
        // One second against a call that takes 2.5 s, so the client must give up first.
        c.SetTimeout(1);
        Variant ms(int32_t(2500));
        EXPECT_THROW(c.AppServer().Invoke(QStringLiteral("Dormir"), {&ms}), remote::ETimeout);
        // Back to 20 s, or the large body that follows could end in a timeout instead of the
        // refusal being tested.
        c.SetTimeout(20);
        // 5,242,880 characters against a limit of 4,194,304 bytes, so it is too large even at one
        // byte each.
        Variant huge(QString(5 * 1024 * 1024, u'x'));
        try {
            c.AppServer().Invoke(QStringLiteral("Eco"), {&huge});
            ADD_FAILURE() << "a body beyond the limit was served";
        } catch (const remote::ERemoteError& e) {
            EXPECT_EQ(e.Code(), remote::ecTooLarge) << e.Message().toStdString();
        }
    }
    {
        // Closing does not wait the whole timeout for a server that no longer answers.
        remote::TRemoteConnection c;
        c.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(gEnv->Port));
        c.SetUserName(QStringLiteral("ana"));
        c.SetPassword(QStringLiteral("secreta"));
        c.SetTimeout(20);
        c.Open();
        gEnv->Server->SlowLogout = true;
        const auto started = std::chrono::steady_clock::now();
        c.Close();
        // 7 s is less than both the 8 s logout and the 20 s timeout, so passing means Close waited
        // for neither.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
        EXPECT_FALSE(c.Connected());
        // Put back, or every later logout on this server would take 8 s.
        gEnv->Server->SlowLogout = false;
    }
    {
        // Nobody listens on the port of a stopped listener.
        remote::RpcServerSettings s;
        s.Port = 0;
        s.CertificateFile = gEnv->Certs.Certificate();
        s.KeyFile = gEnv->Certs.Key();
        remote::TRpcServer gone(gEnv->Server, s);
        gone.Start();
        // Read while the listener still runs, then used once it has stopped.
        const int port = gone.Port();
        gone.Stop();
        remote::TRemoteConnection c;
        c.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(port));
        EXPECT_THROW(c.Open(), remote::EServerUnreachable);
    }
    // A bare HTTPS client, to send bodies and headers that TRemoteConnection would not produce and
    // to look at the answers as they travel.
    httplib::SSLClient raw("127.0.0.1", gEnv->Port);
    raw.set_ca_cert_path(gEnv->Certs.CA().toStdString());
    raw.enable_server_certificate_verification(true);
    // Gives the error code of an answer, or 0 if there is none. Only the first line is parsed;
    // without a line break find returns npos and the whole body is taken. The last argument turns
    // off parse exceptions, so a body that is not JSON also gives 0.
    auto code = [](const httplib::Result& r) {
        nlohmann::json j = nlohmann::json::parse(r->body.substr(0, r->body.find('\n')), nullptr, false);
        return j.is_object() && j.contains("error") ? j["error"]["code"].get<int>() : 0;
    };
    auto r = raw.Post(remote::wire::kPath, "{not json", remote::wire::kContentType);
    ASSERT_TRUE(r);
    EXPECT_EQ(code(r), remote::ecParse);
    // The request is well formed, but "x" is not a name that Login gives out, so the answer must
    // be the session error and not a parse error.
    r = raw.Post(remote::wire::kPath, R"({"jsonrpc":"2.0","id":1,"method":"invoke","params":{"session":"x","name":"Eco","args":[]}})",
                 remote::wire::kContentType);
    ASSERT_TRUE(r);
    EXPECT_EQ(code(r), remote::ecSession);
    // A compressed request is read, and a large answer comes back compressed when asked.
    const std::string login = R"({"jsonrpc":"2.0","id":2,"method":"login","params":{"user":"ana","password":"secreta"}})";
    const QByteArray z = remote::wire::Deflate(QByteArray::fromStdString(login));
    r = raw.Post(remote::wire::kPath, {{remote::wire::kEncodingHeader, remote::wire::kDeflate}},
                 std::string(z.constData(), size_t(z.size())), remote::wire::kContentType);
    ASSERT_TRUE(r);
    const auto session = nlohmann::json::parse(r->body)["result"]["session"].get<std::string>();
    EXPECT_EQ(nlohmann::json::parse(r->body)["result"]["userType"], "S");
    const std::string text(100000, 'q');
    // An argument travels as a pair of kind and value, here "ustr" and the text.
    const std::string echo = R"({"jsonrpc":"2.0","id":3,"method":"invoke","params":{"session":")" + session +
                             R"(","name":"Eco","args":[["ustr",")" + text + R"("]]}})";
    r = raw.Post(remote::wire::kPath, {{remote::wire::kAcceptHeader, remote::wire::kDeflate}}, echo,
                 remote::wire::kContentType);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value(remote::wire::kEncodingHeader), remote::wire::kDeflate);
    // 100000 equal letters must arrive in fewer than 10000 bytes, which only a compressed body can
    // do.
    EXPECT_LT(r->body.size(), text.size() / 10);
    // Bodies beyond the limit are refused, plain or compressed.
    r = raw.Post(remote::wire::kPath, std::string(5 * 1024 * 1024, ' '), remote::wire::kContentType);
    // The listener may break off while the body is still being sent, answer with status 413 or
    // answer with an error object. The test for no answer comes first because the other two read
    // through r.
    EXPECT_TRUE(!r || r->status == 413 || code(r) == remote::ecTooLarge);
    // 64 MiB of spaces deflate to a small fraction of the 4 MiB limit, so the body itself passes
    // and the refusal has to come from its expanded size.
    const QByteArray bomb = remote::wire::Deflate(QByteArray(64 * 1024 * 1024, ' '));
    r = raw.Post(remote::wire::kPath, {{remote::wire::kEncodingHeader, remote::wire::kDeflate}},
                 std::string(bomb.constData(), size_t(bomb.size())), remote::wire::kContentType);
    ASSERT_TRUE(r);
    EXPECT_EQ(code(r), remote::ecTooLarge);
    Link::TearDownTestSuite();
}

} // namespace
