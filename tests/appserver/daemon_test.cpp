// The daemon as a new user meets it (help, first start on an empty folder, demo data, a
// client call), and the same calls against the in-process server of the local computer.
#include "../platform/remote/testcerts.h"
#include "appserver/knownstatements.h"
#include "appserver/registration.h"
#include "appserver/secrets.h"
#include "appserver/settingsfile.h"
#include "db/datapacket.h"
#include "db/param.h"
#include "remote/connection.h"
#include "remote/errors.h"
#include "remote/settings.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using rtl::Variant;

// State shared by the tests that need a running daemon, held through gDaemon from SetUpTestSuite
// to TearDownTestSuite. Dir is declared before Process, so on delete the process object goes first
// and the folder it works in is removed after it.
struct TDaemon {
    QTemporaryDir Dir;
    QProcess Process;
    int Port = 0;
    QString Output;  // what the daemon wrote before it listened
};
TDaemon* gDaemon = nullptr;

// Runs the daemon to its end; its exit code and what it wrote.
std::pair<int, QString> RunDaemon(const QStringList& args) {
    QProcess p;
    // Errors and ordinary output arrive as one text, so callers can search for a message whichever
    // stream it was written to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VNMTUPEXD), args);
    // The wait also fails when the program could not be started. The -1 equals neither 0 nor 1,
    // the codes the tests expect, so both cases fail the caller's check.
    if (!p.waitForFinished(120000)) return {-1, QStringLiteral("no terminó")};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// Each TEST_P runs twice, in process and over HTTPS, against the same data folder. The folder and
// the daemon are made once for the whole suite, so a test that changed the data would be seen by
// those after it.
class Daemon : public ::testing::TestWithParam<bool> {  // true: over HTTPS
public:
    // The steps build on one another: --demo creates the data folder, the certificate files can
    // only be copied into it afterwards, and the daemon starts last, when the refusals have been
    // checked. DaemonLog also calls this by hand to get a daemon of its own.
    static void SetUpTestSuite() {
        const auto& certs = remotetest::TestCerts();
        ASSERT_TRUE(certs.Ok);
        gDaemon = new TDaemon;
        const QString data = gDaemon->Dir.filePath(QStringLiteral("datos"));
        auto [code, out] = RunDaemon({QStringLiteral("--help")});
        ASSERT_EQ(code, 0);
        EXPECT_TRUE(out.startsWith(u"Uso: vnmtupexd")) << out.toStdString();
        // First start on an empty folder: the tables and the demo data.
        std::tie(code, out) = RunDaemon({QStringLiteral("--data"), data, QStringLiteral("--demo")});
        ASSERT_EQ(code, 0) << out.toStdString();
        // Without its certificate the daemon says so and ends.
        std::tie(code, out) = RunDaemon({QStringLiteral("--data"), data, QStringLiteral("--port"), QStringLiteral("0"),
                                    QStringLiteral("--health-port"), QStringLiteral("0")});
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(out.contains(u"server.crt")) << out.toStdString();
        ASSERT_TRUE(QFile::copy(certs.Certificate(), data + QStringLiteral("/server.crt")));
        ASSERT_TRUE(QFile::copy(certs.Key(), data + QStringLiteral("/server.key")));
        // What the daemon made is its own user's alone.
        for (const char* f : {"/vnmtupex.db", ""})
            EXPECT_EQ(QFile::permissions(data + QLatin1String(f)) &
                          (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                      QFileDevice::Permissions())
                << f;
        // A private key others can read is refused, with the command that protects it.
        const QString key = data + QStringLiteral("/server.key");
        // Only the read bit for others is added here; the owner's rights stay, so the refusal can
        // come from nothing but that bit.
        ASSERT_TRUE(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        std::tie(code, out) = RunDaemon({QStringLiteral("--data"), data, QStringLiteral("--port"), QStringLiteral("0")});
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(out.contains(QStringLiteral("chmod o-rwx ") + key)) << out.toStdString();
        // The start below uses this same key file, so it must be back to owner-only or the daemon
        // would refuse again.
        ASSERT_TRUE(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        auto& p = gDaemon->Process;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VNMTUPEXD), {QStringLiteral("--data"), data, QStringLiteral("--port"), QStringLiteral("0"),
                                            QStringLiteral("--health-port"), QStringLiteral("0")});
        // With port 0 the system picks a free port, so the number is known only from the line the
        // daemon writes once it listens.
        static const QRegularExpression listening(QStringLiteral("Escuchando en https://127\\.0\\.0\\.1:(\\d+)"));
        // At most 300 waits of 100 ms, about 30 seconds of silence, and fewer if the daemon ends
        // early. The output is gathered across reads because the line with the port may arrive in
        // pieces.
        for (int i = 0; i < 300 && gDaemon->Port == 0 && p.state() != QProcess::NotRunning; ++i) {
            p.waitForReadyRead(100);
            gDaemon->Output += QString::fromUtf8(p.readAll());
            const auto m = listening.match(gDaemon->Output);
            if (m.hasMatch()) gDaemon->Port = m.captured(1).toInt();
        }
        ASSERT_GT(gDaemon->Port, 0) << gDaemon->Output.toStdString();

        QFile ini(gDaemon->Dir.filePath(QStringLiteral("remote.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The in-process server is found through the settings: its library registers it, over
        // the same data folder.
        ini.write(QStringLiteral("[Remote]\nCAFile=%1\nTimeout=30\n[%2]\nLibrary=%3\n")
                      .arg(certs.CA(), appserver::kInProcessProgId, QStringLiteral(VNMTUPEXSRV))
                      .toUtf8());
        // Closing writes the buffered text to disk before the file is named to the remote library.
        ini.close();
        remote::SetSettingsFile(ini.fileName());
        // This is for the server inside the test process; the daemon got the same folder through
        // --data.
        qputenv("VNMTUPEX_DATA", data.toLocal8Bit());
    }
    static void TearDownTestSuite() {
        // The daemon ends cleanly on SIGTERM.
        gDaemon->Process.terminate();
        EXPECT_TRUE(gDaemon->Process.waitForFinished(10000));
        // A process killed by the signal itself would report CrashExit. NormalExit with code 0
        // therefore shows that the daemon handled SIGTERM and ended on its own.
        EXPECT_EQ(gDaemon->Process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(gDaemon->Process.exitCode(), 0);
        // The settings file lies in the daemon's temporary folder, which the delete below removes,
        // so the library is taken off that path first.
        remote::SetSettingsFile(QString());
        delete gDaemon;
    }

    // Returns a connection not yet opened. Some tests call Open themselves, the one with the wrong
    // password to see it throw; others go straight to AppServer(). It reads GetParam(), so it can
    // be used only while a TEST_P runs.
    static std::unique_ptr<remote::TRemoteConnection> Connection(const QString& password = QStringLiteral("demo")) {
        auto c = std::make_unique<remote::TRemoteConnection>();
        if (GetParam()) {
            c->SetComputerName(QStringLiteral("127.0.0.1:%1").arg(gDaemon->Port));
        } else {
            c->SetServerGUID(appserver::kInProcessClassId);
            c->SetServerName(appserver::kInProcessProgId);
            c->SetPublicKeyToken(appserver::kPublicKeyToken);
        }
        c->SetUserName(QStringLiteral("DEMO"));
        c->SetPassword(password);
        return c;
    }
};

// Asks for one municipality and returns the method's result, 0 when it was found. The server fills
// out and error in place; the name is the third element of out. For example dpto 76 gives CALI and
// dpto 5 gives MEDELLIN.
int32_t DiviPolCall(remote::TRemoteConnection& c, int dpto, QString& municipio) {
    Variant in = rtl::VarArrayOf({Variant(int32_t(169)), Variant(int32_t(dpto)), Variant(int32_t(1)), Variant(uint8_t(0))});
    Variant out = rtl::VarArrayCreate(0);
    Variant error{QString()};
    const int32_t r = c.AppServer().Invoke(QStringLiteral("DiviPol"), {&in, &out, &error}).AsInteger();
    // On a refusal out may hold fewer than three elements; the name is then empty instead of an
    // index past the end.
    municipio = out.Count() > 2 ? out[2].AsString() : QString();
    return r;
}

TEST_P(Daemon, AClientCallsMethodsAndProviders) {
    auto c = Connection();
    c->Open();
    // The parameter is true for HTTPS, so the connection must say it is in process exactly when
    // the parameter is false.
    EXPECT_EQ(c->InProcess(), !GetParam());
    const Variant now = c->AppServer().Invoke(QStringLiteral("BuscarFechaServidor"), std::vector<Variant*>{});
    EXPECT_EQ(now.VarType(), rtl::varDate);
    QString name;
    EXPECT_EQ(DiviPolCall(*c, 76, name), 0);
    EXPECT_EQ(name, QStringLiteral("CALI"));
    db::TParams none;
    const db::DataPacket companies = db::ReadDataPacket(c->AS_GetRecords(
        QStringLiteral("DtsGnEmpre"), QStringLiteral("SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO\n  FROM GN_EMPRE\n ORDER BY COD_EMPR"),
        none));
    ASSERT_EQ(companies.Rows.size(), 2u);
    EXPECT_EQ(companies.Fields[1].Name, QStringLiteral("NOM_EMPR"));
    EXPECT_TRUE(c->AS_GetProviderNames().contains(QStringLiteral("DtsPGnRgpro")));
}

TEST_P(Daemon, BadRequestsAreRefusedAndChangeNothing) {
    // The login is checked on both paths, so the in-process server refuses a wrong password just
    // as the daemon does.
    EXPECT_THROW(Connection(QStringLiteral("nada"))->Open(), remote::ELoginRefused);
    auto c = Connection();
    db::TParams none, p;
    p.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSMCOD_EMPR"), db::TParamType::ptInput).SetAsSmallInt(1);
    p.CreateParam(db::TFieldType::ftDate, QStringLiteral("PDTFEC_INGR"), db::TParamType::ptInput)
        .SetAsDate(rtl::EncodeDate(1900, 1, 1));
    // The statement comes from the server's own list, so this test keeps step with it when the
    // text changes.
    const QString terceros = appserver::KnownStatements(appserver::TStatementSet::ThirdParties).front();
    // Each call asks the server again with the same statement and parameters, so the counts before
    // and after can be compared.
    const auto employees = [&] {
        return db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsTerceros"), terceros, p)).Rows.size();
    };
    const size_t before = employees();
    // A count well above zero makes the comparison at the end mean something; 0 before and 0 after
    // would prove nothing.
    EXPECT_GT(before, 500u);
    EXPECT_THROW(c->AS_GetRecords(QStringLiteral("DtsTerceros"), QStringLiteral("DELETE FROM GN_TERCE"), none),
                 remote::EProviderError);
    EXPECT_THROW(c->AppServer().Invoke(QStringLiteral("Borrar"), std::vector<Variant*>{}), remote::EUnknownMethod);
    Variant in = rtl::VarArrayOf({Variant(QStringLiteral("DELETE FROM GN_TERCE"))});
    Variant out, error{QString()};
    // This refusal comes back as a value: the call does not throw but returns 1 and leaves its
    // reason in error, unlike the two above.
    EXPECT_EQ(c->AppServer().Invoke(QStringLiteral("EjecutarSQL"), {&in, &out, &error}).AsInteger(), 1);
    EXPECT_FALSE(error.AsString().isEmpty());
    EXPECT_EQ(employees(), before);
}

// A client that speaks no TLS is a line of the daemon's log, and a flood of them one line a
// second, counting the rest.
TEST(DaemonLog, FailedHandshakesAreLoggedOnceASecond) {
    // This is a plain TEST, so googletest does not run the fixture's setup for it. A fresh daemon
    // also means that the log holds no failed handshakes from other tests.
    Daemon::SetUpTestSuite();
    // Sends plain HTTP to the TLS port and reads until the daemon closes, so an attempt returns
    // only when the daemon is done with that connection.
    auto attempt = [] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(gDaemon->Port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const char text[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
            (void)!write(fd, text, sizeof text - 1);
            char back[64];
            while (read(fd, back, sizeof back) > 0) {
            }
        }
        close(fd);
    };
    const auto lines = [](const QString& text) {
        return text.count(QStringLiteral("Falló el saludo TLS de 127.0.0.1"));
    };
    QString log;
    // Waits while output keeps coming, up to 20 times, and stops at the first 100 ms of silence.
    // log is never cleared, so the counts below are totals.
    const auto take = [&] {
        for (int i = 0; i < 20 && gDaemon->Process.waitForReadyRead(100); ++i) {
        }
        log += QString::fromUtf8(gDaemon->Process.readAll());
    };
    // Five failures in quick succession give one line, and four are only counted. After the pause
    // of 1.1 seconds the sixth gives the second line, which reports those 4.
    for (int i = 0; i < 5; ++i)
        attempt();
    take();
    EXPECT_EQ(lines(log), 1) << log.toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    attempt();
    take();
    EXPECT_EQ(lines(log), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("(y 4 más por la misma causa)"))) << log.toStdString();
    Daemon::TearDownTestSuite();
}

TEST_P(Daemon, ManyClientsForAFewSecondsLoseNoCall) {
    std::atomic<int> good{0}, calls{0};
    std::vector<std::thread> clients;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Each thread has a connection of its own. The threads only count, and the checks are made
    // after the joins, when both totals are final.
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&] {
            auto c = Connection();
            while (std::chrono::steady_clock::now() < until) {
                // Counted before the call is made, so a call with a wrong or missing answer leaves
                // good behind calls.
                ++calls;
                QString name;
                if (DiviPolCall(*c, 5, name) == 0 && name == u"MEDELLIN") ++good;
            }
        });
    for (auto& t : clients) t.join();
    // More than one call per client on average; without this the equality below would also hold
    // for 0 and 0.
    EXPECT_GT(calls.load(), 8);
    EXPECT_EQ(good.load(), calls.load());
}

// Logs in over a raw TLS connection, asks for a large answer and closes without reading it,
// so the server writes into a connection its peer has left.
void RequestAndVanish(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A fatal assertion returns from this function only, and googletest allows it only in
    // functions that return void.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // Content-Length is taken from the body, since the server needs it to know where the request
    // ends on a connection that stays open.
    auto post = [&](const std::string& body) {
        const std::string req = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
        SSL_write(ssl, req.data(), int(req.size()));
    };
    if (SSL_connect(ssl) == 1) {
        post(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":"DEMO","password":"demo"}})");
        std::string answer;
        char buf[4096];
        static const QRegularExpression token(QStringLiteral("\"session\":\"([0-9a-f]+)\""));
        QRegularExpressionMatch m;
        // The answer may come in several TLS reads, so it is gathered until the session token
        // shows. If the connection ends first, m stays without a match and the large request is
        // not sent.
        while (!(m = token.match(QString::fromStdString(answer))).hasMatch()) {
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            answer.append(buf, size_t(n));
        }
        if (m.hasMatch())
            post(R"({"jsonrpc":"2.0","id":2,"method":"getRecords","params":{"session":")" + m.captured(1).toStdString() +
                 R"(","provider":"DtsPTemporal","commandText":"SELECT * FROM GN_TERCE","params":[]}})");
    }
    // The socket is closed without SSL_shutdown, so the server gets no TLS farewell. SSL_set_fd
    // leaves the descriptor to the caller, so SSL_free does not close it a second time.
    close(fd);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

TEST_P(Daemon, ClientsThatVanishMidCallDoNotStopIt) {
    if (!GetParam()) GTEST_SKIP() << "only the daemon has sockets";
    for (int i = 0; i < 5; ++i) RequestAndVanish(gDaemon->Port);
    // Gives the daemon time to run the requests and write to the closed connections before its
    // state is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(gDaemon->Process.state(), QProcess::Running);
    QString name;
    // A running process is not enough: a new client must still be able to log in and get an
    // answer.
    EXPECT_EQ(DiviPolCall(*Connection(), 8, name), 0);
    EXPECT_EQ(name, QStringLiteral("BARRANQUILLA"));
}

// Both values belong to one suite, so they share one setup and one daemon. The names end in
// /InProcess or /Https.
INSTANTIATE_TEST_SUITE_P(Paths, Daemon, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "InProcess"; });

} // namespace

namespace {

// Returns the first line that starts with the key and an equals sign, whatever its section. Asking
// for Key does not find PreviousKey=..., since the match is at the start of the line. A missing
// file, a missing key and an empty value all give an empty text.
QString IniValue(const QString& file, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (line.startsWith(key + u'=')) return line.mid(key.size() + 1).trimmed();
    return QString();
}

// Reads the first row of GN_WEBSE past the daemon, as it is stored. The inner block ends the query
// and the database object before removeDatabase, which Qt requires; the text is empty if nothing
// could be read.
QString StoredPassword(const QString& dbFile) {
    QString v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("webse"));
        db.setDatabaseName(dbFile);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT BDE_PASS FROM GN_WEBSE")) && q.next()) v = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("webse"));
    return v;
}

}  // namespace

// The ERP passwords of GN_WEBSE: a plain one written by hand is encrypted with the key --init
// made, at the next start; --rotar-clave encrypts it again with a new key.
TEST(DaemonSecrets, StoredPasswordsAreEncryptedAndTheKeyRotates) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("v.ini")), base = dir.filePath(QStringLiteral("v.db"));
    {
        // The block closes the file, and so writes it out, before the daemon reads it.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Server]\n; the administrator's note\nPort=0\n[Database]\nFile=v.db\n");
    }
    // Besides making the key, --init must create the database, since the INSERT below needs its
    // table. File=v.db is relative, and the test finds the database beside the settings file.
    auto [code, out] = RunDaemon({QStringLiteral("--config"), ini, QStringLiteral("--init")});
    ASSERT_EQ(code, 0) << out.toStdString();
    struct stat mode {};
    ASSERT_EQ(::stat(ini.toLocal8Bit().constData(), &mode), 0);
    // The mask leaves out the group's read bit and checks the others: 0640 & 0737 is 0600 and
    // passes, while 0644 gives 0604 and fails.
    EXPECT_EQ(mode.st_mode & 0737, 0600u);  // no one else reads the key (the owner's group may)
    const QByteArray key = appserver::SecretKeyFromText(IniValue(ini, QStringLiteral("Key")));
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(IniValue(ini, QStringLiteral("Port")), QStringLiteral("0"));  // the rest kept
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mano"));
        db.setDatabaseName(base);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_SERV, WES_PEUR, "
                                                      "BDE_PASS) VALUES (1, 'C', 's', 'p', 'clave-erp')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mano"));
    // Any start encrypts it (here the one of --set-password).
    QProcess start;
    start.start(QStringLiteral(VNMTUPEXD),
                {QStringLiteral("--config"), ini, QStringLiteral("--set-password"), QStringLiteral("ANA")});
    // The password goes in through standard input, and closing the channel tells the daemon that
    // nothing more follows.
    start.write("clave-ana\n");
    start.closeWriteChannel();
    ASSERT_TRUE(start.waitForFinished(60000));
    ASSERT_EQ(start.exitCode(), 0) << start.readAll().toStdString();
    const QString first = StoredPassword(base);
    // The prefix marks a stored value as encrypted; decrypting with the key from the file then
    // proves it is the same password and not just changed text.
    EXPECT_TRUE(first.startsWith(QLatin1String(appserver::kSecretPrefix))) << first.toStdString();
    EXPECT_EQ(appserver::DecryptSecret(first, key), QStringLiteral("clave-erp"));

    std::tie(code, out) = RunDaemon({QStringLiteral("--config"), ini, QStringLiteral("--rotar-clave")});
    ASSERT_EQ(code, 0) << out.toStdString();
    const QByteArray rotated = appserver::SecretKeyFromText(IniValue(ini, QStringLiteral("Key")));
    ASSERT_EQ(rotated.size(), 32);
    EXPECT_NE(rotated, key);
    // Once the rotation is complete no earlier key may stay in the file; a missing entry and an
    // empty one both pass.
    EXPECT_TRUE(IniValue(ini, QStringLiteral("PreviousKey")).isEmpty());
    const QString second = StoredPassword(base);
    EXPECT_NE(second, first);
    EXPECT_EQ(appserver::DecryptSecret(second, rotated), QStringLiteral("clave-erp"));
    // The old key must no longer open the value, which shows that the password was encrypted anew
    // and not only the key in the file replaced.
    EXPECT_FALSE(appserver::DecryptSecret(second, key));

    // A key that does not read is refused, never replaced (that would lose the passwords).
    appserver::WriteSettingValues(ini, QStringLiteral("Secrets"), {{QStringLiteral("Key"), QStringLiteral("corta")}});
    std::tie(code, out) = RunDaemon({QStringLiteral("--config"), ini, QStringLiteral("--init")});
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(out.contains(u"no es una clave válida")) << out.toStdString();
    // The bad key is still there word for word, so the administrator can put the right one back
    // and the stored passwords stay readable.
    EXPECT_EQ(IniValue(ini, QStringLiteral("Key")), QStringLiteral("corta"));
}
