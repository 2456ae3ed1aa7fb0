/*
 * Logs users in against GN_USUAR and runs the methods and provider reads that their sessions ask
 * for, over one database. LoginUser opens a session, and later calls hand its identifier back,
 * which goes through FSessions.Touch before any other work on the request. Invoke and GetRecords
 * work on a local TSession, and only Invoke writes it back.
 */
#include "appserver/server.h"

#include "appserver/basicmethods.h"
#include "appserver/interface/reclamo.h"
#include "appserver/passwords.h"
#include "appserver/providers.h"
#include "appserver/schema.h"
#include "appserver/serverlog.h"
#include "appserver/serversetup.h"
#include "remote/errors.h"

#include <QSqlQuery>
#include <atomic>

namespace appserver {

namespace {

const QString kRefused = QStringLiteral("Usuario o contraseña no válidos");

// Relaxed ordering is enough, since no other data is published through these counters.
std::atomic<unsigned long long> gCallsServed{0};
std::atomic<int> gCallsRunning{0};

// One call served, from its start to its end.
struct TCall {
    TCall() {
        gCallsServed.fetch_add(1, std::memory_order_relaxed);
        gCallsRunning.fetch_add(1, std::memory_order_relaxed);
    }
    // Runs also when the method throws, so the running count comes down on every way out.
    ~TCall() { gCallsRunning.fetch_sub(1, std::memory_order_relaxed); }
    // A copy would lower the running count a second time without having raised it.
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;
};

}  // namespace

unsigned long long CallsServed() { return gCallsServed.load(std::memory_order_relaxed); }
int CallsRunning() { return gCallsRunning.load(std::memory_order_relaxed); }

// FSettings is declared first in the class, so it is filled before the members built from it; the
// parameter has been moved from by then.
TServer::TServer(ServerSettings settings)
    : FSettings(std::move(settings)),
      FDatabase(std::make_unique<TDatabase>(FSettings.Database)),
      FSessions(FSettings.SessionIdleSeconds),
      FThrottle(FSettings.LoginThrottle) {
    // The tables come first: the instance and the clean-up after it use SV_SERVI and SV_CORRI.
    CreateSchema(*FDatabase);
    PrepareServerStart(*FDatabase, FSettings);
    FInstance = std::make_unique<TServerInstance>(*FDatabase);
    // The registry rows of runs that a server that is gone (a crash) left "going".
    ClearRunsOfGoneServers(*FDatabase);
    // Vouchers a server that ended left claimed at a remote ERP, resolved by asking it.
    try {
        for (const QString& l : interfaz::ResolverReclamos(*FDatabase, FSettings, FInstance->Id()))
            ServerLog(l);
    } catch (const rtl::Exception& e) {
        // A failure here is only logged and the start goes on, while exceptions of the steps above
        // leave the constructor.
        ServerLog(QStringLiteral("Las reservas de comprobantes no se pudieron resolver: ") + e.Message());
    }
    AddBasicMethods(FMethods);
    ApplyMethodRegistrars(FMethods);
}

// FInstance is declared after FDatabase and so destroyed before it; its destructor still deletes
// the lease through the database.
TServer::~TServer() = default;

QString TServer::Login(const QString& user, const QString& password, const QString& peer) {
    return LoginUser(user, password, peer).Session;
}

remote::TLoginAnswer TServer::LoginUser(const QString& user, const QString& password, const QString& peer) {
    // SetUserPassword stores codes in this same form, so " ana " and "ANA" are one user, also for
    // the throttle.
    const QString code = user.trimmed().toUpper();
    // A user or an address with many recent failures waits, or is locked, before any check.
    const QString throttled = FThrottle.Refusal(code.left(64), peer);
    if (!throttled.isEmpty()) throw remote::ELoginRefused(throttled);
    // Records the failure and returns the exception for the caller to throw. An unknown user, a
    // wrong password and an inactive user get the same text.
    const auto refuse = [&]() {
        FThrottle.Failed(code.left(64), peer);
        return remote::ELoginRefused(kRefused);
    };
    QSqlQuery q = FDatabase->Exec(
        QStringLiteral("SELECT COD_USUA, TIP_USUA, HAS_CLAV, ACT_ESTA FROM GN_USUAR WHERE COD_USUA = ?"), {code});
    if (!q.next()) {
        // The same work as for a known user, so the answer time does not tell users apart.
        static const QString dummy = HashPassword(QString(), FSettings.PasswordIterations);
        VerifyPassword(password, dummy);
        throw refuse();
    }
    const QString stored = q.value(2).toString();
    const bool active = q.value(3).toString().trimmed().compare(u"A", Qt::CaseInsensitive) == 0;
    // The password is checked first, so an inactive user costs the same hashing as an active one.
    if (!VerifyPassword(password, stored) || !active) throw refuse();
    FThrottle.Succeeded(code.left(64), peer);
    const TSession s = FSessions.Open(q.value(0).toString().trimmed(), q.value(1).toString().trimmed(), peer);
    return {s.Id, s.UserType};
}

void TServer::Logout(const QString& session) { FSessions.Close(session); }

rtl::Variant TServer::Invoke(const QString& session, const QString& method, std::vector<rtl::Variant>& args) {
    // Counted before the session is looked up, so refused calls count too.
    const TCall served;
    TSession s = FSessions.Touch(session);
    const TMethod* handler = FMethods.Find(method);
    if (!handler)
        throw remote::EUnknownMethod(
            QStringLiteral("El servidor de aplicaciones no tiene el método «%1»").arg(method));
    const size_t count = args.size();
    TCallContext call{*FDatabase, s, FSettings, &FSessions, FInstance->Id()};
    rtl::Variant result = (*handler)(call, args);
    if (args.size() != count)
        throw remote::EServerError(QStringLiteral("El método %1 cambió el número de sus argumentos").arg(method));
    // Reached only when the handler returned normally with the argument count unchanged; otherwise
    // its changes to s are dropped.
    FSessions.Update(s);
    return result;
}

QByteArray TServer::GetRecords(const QString& session, const QString& provider, const QString& commandText,
                               const db::TParams& params) {
    const TCall served;
    TSession s = FSessions.Touch(session);
    const TCallContext call{*FDatabase, s, FSettings, &FSessions, FInstance->Id()};
    return GetProviderRecords(call, provider, commandText, params);
}

QStringList TServer::ProviderNames(const QString& session) {
    FSessions.Touch(session);
    // Qualified because the plain name would find this member, which needs a session.
    return appserver::ProviderNames();
}

void SetUserPassword(TDatabase& db, const QString& user, const QString& userType, const QString& password,
                     int rounds) {
    const QString code = user.trimmed().toUpper();
    if (code.isEmpty() || code.size() > 8)
        throw rtl::EDatabaseError(QStringLiteral("El código de usuario debe tener de 1 a 8 caracteres"));
    // Hashed before the transaction opens, so the slow rounds do not prolong it.
    const QString hash = HashPassword(password, rounds);
    TTransaction t(db);
    // Replacing the row also resets the name to the code and the state to 'A', so an inactive user
    // becomes active again.
    db.Exec(QStringLiteral("DELETE FROM GN_USUAR WHERE COD_USUA = ?"), {code});
    db.Exec(QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, TIP_USUA, NOM_USUA, HAS_CLAV, ACT_ESTA)"
                           " VALUES (?, ?, ?, ?, 'A')"),
            {code, userType.left(1), code, hash});
    t.Commit();
}

} // namespace appserver
