// The server's settings file: defaults, relative paths and the database password.
#include "appserver/settings.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Each test writes a small INI file into a temporary folder, loads it with LoadSettings and
// compares the returned fields with what was written, or with the default where a key is absent or
// unusable. Two tests also check DefaultSettings, which is given just a folder. The file is closed
// before loading, because QFile buffers what it writes. Environment variables belong to the whole
// process, so they are cleared where they could override the file, or a value left by the shell or
// by another test would decide the result.
TEST(ServerSettings, FileValuesPathsAndDefaults) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("vnmtupex.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Address, the key file and the database file are absent here, so the checks on them exercise
    // defaults. The driver is in lower case and the certificate path is relative, so those two
    // must come back changed.
    f.write("[Server]\nPort=9443\nCertificate=tls/cert.pem\nThreads=-3\n"
            "[Database]\nDriver=qpsql\nHost=db.local\nName=nomina\nSchema=vnm\nUser=app\nPassword=desde-archivo\n"
            "[Sessions]\nIdleSeconds=600\n[Demo]\nOnFirstStart=1\n");
    f.close();
    // A password inherited from the shell would win over the file's and fail the check on
    // "desde-archivo".
    qunsetenv("VNMTUPEX_DB_PASSWORD");
    appserver::ServerSettings s = appserver::LoadSettings(ini);
    EXPECT_EQ(s.Port, 9443);
    EXPECT_EQ(s.Address, QStringLiteral("127.0.0.1"));
    // With no data folder given, a relative path hangs from the folder of the INI file, not from
    // the working directory. The default key file name is resolved in the same way.
    EXPECT_EQ(s.CertificateFile, QDir(dir.path()).absoluteFilePath(QStringLiteral("tls/cert.pem")));
    EXPECT_EQ(s.KeyFile, QDir(dir.path()).absoluteFilePath(QStringLiteral("server.key")));
    EXPECT_EQ(s.Threads, 16);  // not a count: the default stays
    // Qt looks its SQL drivers up by exact name, so "qpsql" has to become "QPSQL" to be found.
    EXPECT_EQ(s.Database.Driver, QStringLiteral("QPSQL"));
    EXPECT_EQ(s.Database.Schema, QStringLiteral("vnm"));
    EXPECT_EQ(s.Database.Password, QStringLiteral("desde-archivo"));
    EXPECT_EQ(s.SessionIdleSeconds, 600);
    EXPECT_TRUE(s.DemoOnFirstStart);
    // The environment's password wins over the file's.
    qputenv("VNMTUPEX_DB_PASSWORD", "desde-entorno");
    EXPECT_EQ(appserver::LoadSettings(ini).Database.Password, QStringLiteral("desde-entorno"));
    qunsetenv("VNMTUPEX_DB_PASSWORD");
    // A data folder given apart takes the relative paths.
    QTemporaryDir data;
    // The INI file stays in the first folder, yet the same "tls/cert.pem" now resolves under the
    // second one.
    s = appserver::LoadSettings(ini, data.path());
    EXPECT_EQ(s.CertificateFile, QDir(data.path()).absoluteFilePath(QStringLiteral("tls/cert.pem")));
    EXPECT_EQ(s.Database.File, QDir(data.path()).absoluteFilePath(QStringLiteral("vnmtupex.db")));
    const appserver::ServerSettings d = appserver::DefaultSettings(data.path());
    EXPECT_EQ(d.Database.Driver, QStringLiteral("QSQLITE"));
    EXPECT_EQ(d.Port, 8443);
    EXPECT_FALSE(d.DemoOnFirstStart);
}

TEST(ServerSettings, PacingFromTheFileTheEnvironmentWinning) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("vnmtupex.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Demo]\nPaceMs=25\n");
    f.close();
    // File is the pace expected with PaceMs=25 in the INI, Default the one expected with no file.
    // A zero is a real value and replaces the 25, " 12 " is trimmed to 12, and "rapido" and "-5"
    // are ignored, so each side falls back to its own 25 or 0.
    const struct {
        const char* Env;  // nullptr: unset
        int File, Default;
    } cases[] = {{nullptr, 25, 0}, {"7", 7, 7}, {"0", 0, 0}, {" 12 ", 12, 12}, {"rapido", 25, 0}, {"-5", 25, 0}};
    for (const auto& c : cases) {
        if (c.Env) qputenv("VNMTUPEX_PAUSA_MS", c.Env);
        else qunsetenv("VNMTUPEX_PAUSA_MS");
        EXPECT_EQ(appserver::LoadSettings(ini).PaceMs, c.File) << (c.Env ? c.Env : "(sin variable)");
        EXPECT_EQ(appserver::DefaultSettings(dir.path()).PaceMs, c.Default) << (c.Env ? c.Env : "(sin variable)");
    }
    qunsetenv("VNMTUPEX_PAUSA_MS");
}

TEST(ServerSettings, ListenerLimitsAndDeadlines) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("vnmtupex.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // WriteTimeout=0 and MaxConnections=muchas are two kinds of unusable value and must leave 120
    // and 4096 in place. AnswerBytesPerSession is absent.
    f.write("[Server]\nHeaderTimeout=4\nIdleTimeout=9\nReadTimeout=11\nWriteTimeout=0\n"
            "MaxConnectionsPerAddress=12\nMaxConnections=muchas\nAnswerBytes=1000\n"
            "TrustedProxies=10.0.0.5, 10.0.0.6 ,::1\n");
    f.close();
    const appserver::ServerSettings s = appserver::LoadSettings(ini);
    EXPECT_EQ(s.HeaderTimeoutSeconds, 4);
    EXPECT_EQ(s.IdleTimeoutSeconds, 9);
    EXPECT_EQ(s.ReadTimeoutSeconds, 11);
    EXPECT_EQ(s.MaxConnectionsPerAddress, 12);
    EXPECT_EQ(s.WriteTimeoutSeconds, 120);  // zero or not a number: the default stays
    EXPECT_EQ(s.MaxConnections, 4096);
    EXPECT_EQ(s.AnswerBytes, 1000);
    // 256 << 20 is 268435456 bytes, that is 256 MiB.
    EXPECT_EQ(s.AnswerBytesPerSession, 256 << 20);
    // This value is split at its commas and each piece is trimmed, unlike a password, which keeps
    // its commas.
    EXPECT_EQ(s.TrustedProxies, QStringList({"10.0.0.5", "10.0.0.6", "::1"}));
}

// A section written again adds to the first, and a key written again takes its last value.
TEST(ServerSettings, ARepeatedSectionOrKeyTakesTheLastValue) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("vnmtupex.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Sessions]\nIdleSeconds=5\n[Server]\nPort=9001\n[Sessions]\nIdleSeconds=600\nLoginDelayMs=500\n"
            "[Server]\nPort=9002\n");
    f.close();
    const appserver::ServerSettings s = appserver::LoadSettings(ini);
    EXPECT_EQ(s.SessionIdleSeconds, 600);
    // LoginDelayMs appears just in the second [Sessions] block, so 500 proves that the later block
    // is merged and not skipped.
    EXPECT_EQ(s.LoginThrottle.DelayMs, 500);
    EXPECT_EQ(s.Port, 9002);
}

// Values are read as written: a comma, a semicolon or a backslash belongs to the password or
// the path (an INI reader that splits lists would read "ab,cd" as nothing).
TEST(ServerSettings, PasswordsAndPathsKeepCommasSemicolonsAndBackslashes) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("vnmtupex.ini"));
    // The third row is the five characters a\b\n: the backslash and the n must stay two characters
    // and not become a line break. In the fourth, the enclosing quotes are removed and what they
    // hold is kept.
    const struct {
        const char* Written;
        const char* Read;
    } cases[] = {{"ab,cd", "ab,cd"}, {"x;y", "x;y"}, {"a\\b\\n", "a\\b\\n"}, {"\"q,r;s\"", "q,r;s"}};
    qunsetenv("VNMTUPEX_DB_PASSWORD");
    qunsetenv("VNMTUPEX_DB_CLIENT_PASSWORD");
    for (const auto& c : cases) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[Database]\nPassword=") + c.Written + "\nClientPassword=" + c.Written + "\nFile=/datos/" +
                c.Written + ".db\n[Server]\nCertificate=/tls/" + c.Written + "\n[Demo]\nPassword=" + c.Written + "\n");
        f.close();
        const appserver::ServerSettings s = appserver::LoadSettings(ini);
        const QString read = QString::fromLatin1(c.Read);
        EXPECT_EQ(s.Database.Password, read) << c.Written;
        EXPECT_EQ(s.Database.ClientPassword, read) << c.Written;
        EXPECT_EQ(s.DemoPassword, read) << c.Written;
        // In the two paths the quotes of the last case fall in the middle of the value and enclose
        // just a part of it, so Read is not what those fields should give.
        if (c.Written[0] != '"') {
            EXPECT_EQ(s.Database.File, "/datos/" + read + ".db") << c.Written;
            EXPECT_EQ(s.CertificateFile, "/tls/" + read) << c.Written;
        }
    }
}

} // namespace
