// Where the link's settings send a connection.
#include "remote/errors.h"
#include "remote/settings.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Writes a settings file, points the link at it and checks the endpoint that comes out for
// computer names and for ProgIDs. The file mixes general values, a section for one computer, local
// servers and two broken ports, so both the order of precedence and the failures can be seen. The
// settings file is global to the process, so the test resets it at the end.
TEST(RemoteSettings, ComputerNamesAndSectionsGiveTheEndpoint) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("remote.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Remote]\nPort=9000\nCAFile=/ca/general.pem\nTimeout=45\n"
            "[Remote.nomina]\nPort=9443\nCAFile=/ca/nomina.pem\n"
            "[VNmTupex.VNmTupexDmr]\nAddress=127.0.0.1:7443\nTimeout=5\n"
            "[Otro.Servidor]\nLibrary=/lib/libotro.so\n"
            "[Remote.roto]\nPort=80a\n[Roto.Servidor]\nAddress=127.0.0.1\nPort=0\n");
    // Closed before it is used, so that the buffered text is on disk when the settings are read.
    f.close();
    remote::SetSettingsFile(ini);
    const struct {
        const char* Computer;
        const char* Host;
        int Port;
        const char* CA;
        int Timeout;
    } cases[] = {
        {"equipo", "equipo", 9000, "/ca/general.pem", 45},
        {"equipo:8123", "equipo", 8123, "/ca/general.pem", 45},
        {"nomina", "nomina", 9443, "/ca/nomina.pem", 45},
        {"nomina:1", "nomina", 1, "/ca/nomina.pem", 45},
        {" 10.0.0.5:notaport ", "10.0.0.5", 9000, "/ca/general.pem", 45},
        {"[::1]:8444", "::1", 8444, "/ca/general.pem", 45},
        {"equipo:70000", "equipo", 9000, "/ca/general.pem", 45},
    };
    // A port in the name wins over the computer's section, and the section over [Remote]: nomina
    // gives 9443, nomina:1 gives 1, and both keep the general 45 s. Neither notaport nor 70000,
    // beyond 65535, is a port, so those names fall back to 9000.
    for (const auto& c : cases) {
        const remote::EndpointSettings e = remote::RemoteEndpoint(QString::fromLatin1(c.Computer));
        EXPECT_EQ(e.Host, QString::fromLatin1(c.Host)) << c.Computer;
        EXPECT_EQ(e.Port, c.Port) << c.Computer;
        EXPECT_EQ(e.CAFile, QString::fromLatin1(c.CA)) << c.Computer;
        EXPECT_EQ(e.TimeoutSeconds, c.Timeout) << c.Computer;
    }
    const remote::LocalServerSettings daemon = remote::LocalServer(QStringLiteral("VNmTupex.VNmTupexDmr"));
    ASSERT_TRUE(daemon.Address.has_value());
    EXPECT_EQ(daemon.Address->Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(daemon.Address->Port, 7443);
    EXPECT_EQ(daemon.Address->TimeoutSeconds, 5);
    // The server's own section names no authority, so the one from [Remote] applies.
    EXPECT_EQ(daemon.Address->CAFile, QStringLiteral("/ca/general.pem"));
    EXPECT_EQ(remote::LocalServer(QStringLiteral("Otro.Servidor")).Library, QStringLiteral("/lib/libotro.so"));
    EXPECT_FALSE(remote::LocalServer(QStringLiteral("Nadie")).Address.has_value());
    // A port in the file that is no port is an error that names it, not a connection to nowhere.
    EXPECT_THROW(remote::RemoteEndpoint(QStringLiteral("roto")), remote::EActivationError);
    EXPECT_THROW(remote::LocalServer(QStringLiteral("Roto.Servidor")), remote::EActivationError);
    remote::SetSettingsFile(dir.filePath(QStringLiteral("no-existe.ini")));
    EXPECT_EQ(remote::RemoteEndpoint(QStringLiteral("equipo")).Port, 8443);  // defaults
    remote::SetSettingsFile(QString());
}

// A path is read as written: commas, semicolons and backslashes are part of it.
TEST(RemoteSettings, PathsKeepCommasSemicolonsAndBackslashes) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("remote.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each doubled backslash in the literal is a single one in the file, and the expected values
    // below are written the same way.
    f.write("[Remote]\nCAFile=/ca/a,b;c\\d.pem\n[Otro.Servidor]\nLibrary=/lib/x,y;z\\w.so\n");
    f.close();
    remote::SetSettingsFile(ini);
    EXPECT_EQ(remote::RemoteEndpoint(QStringLiteral("equipo")).CAFile, QStringLiteral("/ca/a,b;c\\d.pem"));
    EXPECT_EQ(remote::LocalServer(QStringLiteral("Otro.Servidor")).Library, QStringLiteral("/lib/x,y;z\\w.so"));
    remote::SetSettingsFile(QString());
}

} // namespace
