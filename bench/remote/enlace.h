#pragma once
// What the link benches share: the daemon's listener on 127.0.0.1 over TLS with the test
// certificates, and a connection of the bench user to a server, in-process or over TLS.
#include "../../tests/platform/remote/testcerts.h"
#include "remote/connection.h"
#include "remote/rpcserver.h"
#include "remote/settings.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <stdexcept>

namespace benchlink {

/// Starts the listener for Server on a free port; the link's settings file (in Dir) names the
/// test authority.
inline std::unique_ptr<remote::TRpcServer> StartTls(std::shared_ptr<remote::IServer> Server, const QDir& Dir,
                                                    qint64 MaxRequestBytes = 0) {
    const auto& certs = remotetest::TestCerts();
    if (!certs.Ok) throw std::runtime_error("openssl could not make the certificates");
    remote::RpcServerSettings rpc;
    rpc.Port = 0;
    rpc.CertificateFile = certs.Certificate();
    rpc.KeyFile = certs.Key();
    if (MaxRequestBytes > 0) rpc.MaxRequestBytes = MaxRequestBytes;
    auto listener = std::make_unique<remote::TRpcServer>(std::move(Server), rpc);
    listener->Start();
    QFile ini(Dir.filePath(QStringLiteral("remote.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[Remote]\nCAFile=%1\nTimeout=120\n").arg(certs.CA()).toUtf8());
    ini.close();
    remote::SetSettingsFile(ini.fileName());
    return listener;
}

/// The bench user (BENCH / bench) connected to the registered server of that name, on this
/// computer (Computer empty) or at Computer over TLS.
inline std::unique_ptr<remote::TRemoteConnection> Connect(const QString& ServerName, const QString& Computer) {
    auto c = std::make_unique<remote::TRemoteConnection>();
    c->SetComputerName(Computer);
    c->SetServerName(ServerName);
    c->SetUserName(QStringLiteral("BENCH"));
    c->SetPassword(QStringLiteral("bench"));
    c->Open();
    return c;
}

}  // namespace benchlink
