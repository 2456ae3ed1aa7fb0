#pragma once
// The remote-server connection: names a server (computer, class identifier, ProgID), connects
// to it, authenticates with a user and password, and offers its application-server object.
//
// An empty computer name is the local computer: the server is found in the local registry
// (remote/registry.h) by class identifier or ProgID, and when it was registered with a
// public-key token the connection's PublicKeyToken must be the same. A computer name is a
// remote computer reached over HTTPS ("name" or "name:port"; port, CA certificate and timeout
// from remote/settings.h), its certificate verified against that CA and the name.
//
// The connection is also the db::IAppServer of client datasets: provider requests made
// through it connect first when needed. One connection serves one thread at a time.
//
// A call the server refuses because it no longer knows the session (idle too long, or the
// server restarted) did not run: the connection logs in again once and repeats it, as a
// connection that stays open for the life of a screen must.
#include "db/appserver.h"
#include "db/component.h"
#include "rtl/variant.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace remote {

class TRemoteConnection;
class ITransport;

/// The application-server object: late-bound calls by name and provider requests.
class TAppServer {
public:
    /// Calls a method by name. Each argument is passed by reference: what the server leaves in
    /// it is copied back into the caller's variant. Returns the method's result.
    rtl::Variant Invoke(const QString& name, const std::vector<rtl::Variant*>& args);
    /// The same with the arguments as a list of references.
    rtl::Variant Invoke(const QString& name, std::initializer_list<rtl::Variant*> args) {
        return Invoke(name, std::vector<rtl::Variant*>(args));
    }
    /// The provider's rows as an XML data packet.
    QByteArray GetRecords(const QString& provider, const QString& commandText,
                          const db::TParams& params);
    QStringList ProviderNames();

private:
    friend class TRemoteConnection;
    explicit TAppServer(TRemoteConnection& owner) : FOwner(owner) {}
    // Runs one call on the owner's link; a session the server no longer knows is renewed once.
    template <typename F>
    auto OnLink(F&& call);
    TRemoteConnection& FOwner;
};

class TRemoteConnection : public db::TComponent, public db::IAppServer {
    Q_OBJECT
public:
    explicit TRemoteConnection(QObject* owner = nullptr, const QString& name = QString());
    ~TRemoteConnection() override;

    // Which server. Changing any of these while connected closes the connection first.
    const QString& ComputerName() const { return FComputerName; }
    void SetComputerName(const QString& v);
    const QString& ServerGUID() const { return FServerGUID; }
    void SetServerGUID(const QString& v);
    const QString& ServerName() const { return FServerName; }
    void SetServerName(const QString& v);
    /// The public-key token the local server must have been registered with (may be empty).
    const QString& PublicKeyToken() const { return FPublicKeyToken; }
    void SetPublicKeyToken(const QString& v);

    /// Who connects. The password is kept only in memory and never written anywhere.
    const QString& UserName() const { return FUserName; }
    void SetUserName(const QString& v) { FUserName = v; }
    void SetPassword(const QString& v) { FPassword = v; }

    /// Seconds to wait for an answer over HTTPS; 0 (default) takes the settings' value.
    int Timeout() const { return FTimeout; }
    void SetTimeout(int seconds) { FTimeout = seconds; }

    bool Connected() const { return FTransport != nullptr; }
    void SetConnected(bool value);
    /// Activates the server and logs in; errors leave the connection closed.
    void Open();
    /// Logs out (errors ignored) and drops the link. Closing a closed connection does nothing.
    void Close();
    /// The session the server handed out at connect (empty when closed).
    const QString& SessionId() const { return FSession; }
    /// The user's type the server told at connect (empty when closed or when it tells none).
    const QString& UserType() const { return FUserType; }
    /// True when the server runs in this process.
    bool InProcess() const;

    /// The application-server object; connects first when needed.
    TAppServer& AppServer();

    // db::IAppServer, for client datasets.
    QByteArray AS_GetRecords(const QString& providerName, const QString& commandText,
                             const db::TParams& params) override;
    QStringList AS_GetProviderNames() override;
    /// The provider request on a link of its own share: runs on any thread, connecting first
    /// here when needed; a session the server no longer knows is renewed once there and taken
    /// by this connection at Finish.
    std::unique_ptr<db::IGetRecordsCall> AS_DetachGetRecords(const QString& providerName,
                                                             const QString& commandText,
                                                             const db::TParams& params) override;

protected:
    /// Hooks for subclasses, around Open and Close.
    virtual void DoBeforeConnect() {}
    virtual void DoAfterConnect() {}
    virtual void DoBeforeDisconnect() {}
    virtual void DoAfterDisconnect() {}

private:
    friend class TAppServer;
    friend class TDetachedGetRecords;
    ITransport& Link();
    std::unique_ptr<ITransport> Activate() const;
    // Logs in again on the open link with the same user and password.
    void RenewSession();
    // Changes a setting of where to connect; a change closes the connection first.
    void SetTarget(QString& field, const QString& v);

    QString FComputerName, FServerGUID, FServerName, FPublicKeyToken;
    QString FUserName, FPassword, FSession, FUserType;
    int FTimeout = 0;
    std::shared_ptr<ITransport> FTransport;  // shared with detached calls still running
    TAppServer FAppServer{*this};
};

} // namespace remote
