#pragma once
// The host's connection to the application server: the platform connection plus its own
// server identifier, server name and public-key-token settings, which, when set, name the
// local computer's server the connection activates.
#include "remote/connection.h"

class SDCOMConnection : public remote::TRemoteConnection {
    Q_OBJECT
public:
    explicit SDCOMConnection(QObject* AOwner = nullptr, const QString& AName = QString());

    const QString& NetServerGUID() const { return FNetServerGUID; }
    void SetNetServerGUID(const QString& V) { FNetServerGUID = V; }
    const QString& NetServerName() const { return FNetServerName; }
    void SetNetServerName(const QString& V) { FNetServerName = V; }
    const QString& NetPublicKeyToken() const { return FNetPublicKeyToken; }
    void SetNetPublicKeyToken(const QString& V) { FNetPublicKeyToken = V; }

    /// Addresses the server of the session globals and its user: protocol "DCOM" (exactly)
    /// reaches the classic server on gStParSrv; any other protocol the .NET server of the local
    /// computer, with its public-key token. The connection is closed first.
    void ConfigurarSesion();

protected:
    void DoBeforeConnect() override;

private:
    QString FNetServerGUID, FNetServerName, FNetPublicKeyToken;
};
