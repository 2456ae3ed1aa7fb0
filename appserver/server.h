#pragma once
// The reference application server: logins and sessions over its users table, the methods
// of its method table and its providers, over one database. It serves many threads at once;
// the same object runs in-process and behind the daemon.
#include "appserver/database.h"
#include "appserver/methods.h"
#include "appserver/serverinstance.h"
#include "appserver/sessions.h"
#include "appserver/settings.h"
#include "remote/server.h"

#include <memory>

namespace appserver {

class TServer : public remote::IServer {
public:
    /// Opens the database and creates the tables that are missing; rtl::EDatabaseError when
    /// the database cannot be used.
    explicit TServer(ServerSettings settings);
    ~TServer() override;

    QString Login(const QString& user, const QString& password, const QString& peer) override;
    /// The login with the user's type (TIP_USUA of GN_USUAR).
    remote::TLoginAnswer LoginUser(const QString& user, const QString& password, const QString& peer) override;
    void Logout(const QString& session) override;
    rtl::Variant Invoke(const QString& session, const QString& method,
                        std::vector<rtl::Variant>& args) override;
    QByteArray GetRecords(const QString& session, const QString& provider,
                          const QString& commandText, const db::TParams& params) override;
    QStringList ProviderNames(const QString& session) override;

    TDatabase& Database() { return *FDatabase; }
    const ServerSettings& Settings() const { return FSettings; }
    TMethodTable& Methods() { return FMethods; }
    TSessions& Sessions() { return FSessions; }

private:
    ServerSettings FSettings;
    std::unique_ptr<TDatabase> FDatabase;
    std::unique_ptr<TServerInstance> FInstance;
    TSessions FSessions;
    TMethodTable FMethods;
    TLoginThrottle FThrottle;
};

/// Calls (methods and provider reads) begun by the servers of this process, and those running.
unsigned long long CallsServed();
int CallsRunning();

/// Adds (or replaces) a user with a salted hash of the password.
void SetUserPassword(TDatabase& db, const QString& user, const QString& userType,
                     const QString& password, int rounds);

} // namespace appserver
