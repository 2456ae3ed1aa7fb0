#include "appserver/serverinstance.h"

#include "appserver/passwords.h"
#include "appserver/serverlog.h"
#include "appserver/sqlcheck.h"
#include "rtl/exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <unistd.h>

namespace appserver {

namespace {

// The constructor and ServerInstanceAlive must use the same value, or running servers would look
// gone.
constexpr int kLockClass = 0x564E4D54;  // the advisory locks of these servers

QString LockFileName(TDatabase& db, const QString& id) {
    const QFileInfo f(db.Settings().File);
    return f.absolutePath() + u'/' + f.fileName() + QStringLiteral("-servidor-") + id + QStringLiteral(".lock");
}

// The advisory lock's second key: 31 bits of the identifier.
int LockKey(const QString& id) { return int(id.left(8).toUInt(nullptr, 16) & 0x7FFFFFFF); }

// The identifier may come from a table and becomes part of a file name, so only 16 to 32
// lower-case hex digits pass.
bool PlainId(const QString& id) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{16,32}$"));
    return hex.match(id).hasMatch();
}

// The lease's times are the database's clock in UTC, so that servers on computers whose
// clocks or time zones differ agree on them.
const char* const kNowUtc = "(CURRENT_TIMESTAMP AT TIME ZONE 'UTC')";

QString LeaseEnd() {
    return QStringLiteral("%1 + INTERVAL '%2 seconds'").arg(QLatin1String(kNowUtc)).arg(kLeaseSeconds);
}

void WriteLease(TDatabase& db, const QString& id) {
    if (db.Exec(QStringLiteral("UPDATE SV_SERVI SET FEC_VIGE = %1, ACT_HORA = %2 WHERE COD_SERV = ?")
                    .arg(LeaseEnd(), QLatin1String(kNowUtc)),
                {id})
            .numRowsAffected() == 1)
        return;
    db.Exec(QStringLiteral("INSERT INTO SV_SERVI (COD_SERV, FEC_VIGE, ACT_HORA) VALUES (?, %1, %2)")
                .arg(LeaseEnd(), QLatin1String(kNowUtc)),
            {id});
}

// The connection that holds the server's advisory lock, on the renewing thread alone: opened
// and locked again after the database restarted (the lock died with its session).
class TLockConnection {
public:
    TLockConnection(TDatabase& db, const QString& id)
        : FDb(db), FId(id), FName(QStringLiteral("vnmtupex-servidor-") + id) {}
    ~TLockConnection() {
        if (!QSqlDatabase::contains(FName)) return;
        QSqlDatabase::database(FName, false).close();
        QSqlDatabase::removeDatabase(FName);
    }
    /// Whether the lock is held now; takes it again on a new connection when its session is
    /// gone. The reason in failure when it cannot.
    bool Hold(QString& failure) {
        {
            QSqlDatabase c = QSqlDatabase::contains(FName) ? QSqlDatabase::database(FName, false)
                                                           : QSqlDatabase::addDatabase(FDb.Settings().Driver, FName);
            QSqlQuery q(c);
            if (FLocked && c.isOpen() && q.exec(QStringLiteral("SELECT 1"))) return true;
            FLocked = false;
            c.close();
            SetServerAddress(c, FDb.Settings());
            c.setConnectOptions(QStringLiteral("connect_timeout=10"));
            if (!c.open()) {
                failure = c.lastError().text();
                return false;
            }
            QSqlQuery l(c);
            if (!l.exec(QStringLiteral("SELECT pg_advisory_lock(%1, %2)").arg(kLockClass).arg(LockKey(FId)))) {
                failure = l.lastError().text();
                return false;
            }
        }
        FLocked = true;
        return true;
    }

private:
    TDatabase& FDb;
    QString FId, FName;
    bool FLocked = false;
};

}  // namespace

TServerInstance::TServerInstance(TDatabase& db) : FDb(db), FId(RandomToken().left(16)) {
    if (db.LocalFile()) {
        FFileName = LockFileName(db, FId);
        FFile = ::open(QFile::encodeName(FFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFile < 0 || ::flock(FFile, LOCK_EX | LOCK_NB) != 0)
            throw rtl::EDatabaseError(QStringLiteral("No se pudo crear el archivo de bloqueo %1").arg(FFileName));
        return;
    }
    // Leases of servers gone long ago, which no run names any more.
    db.Exec(QStringLiteral("DELETE FROM SV_SERVI WHERE FEC_VIGE < %1 - INTERVAL '1 day' AND NOT EXISTS"
                           " (SELECT 1 FROM SV_CORRI c WHERE c.COD_SERV = SV_SERVI.COD_SERV)")
                .arg(QLatin1String(kNowUtc)));
    std::promise<QString> started;
    std::future<QString> failure = started.get_future();
    FRenewer = std::thread([this, &started] { Renew(started); });
    const QString text = failure.get();
    if (!text.isEmpty()) {
        FRenewer.join();
        throw rtl::EDatabaseError(QStringLiteral("No se pudo tomar el bloqueo del servidor: %1").arg(text));
    }
}

void TServerInstance::Renew(std::promise<QString>& started) {
    TLockConnection lock(FDb, FId);
    QString failure;
    if (lock.Hold(failure)) {
        try {
            WriteLease(FDb, FId);
        } catch (const rtl::Exception& e) {
            failure = e.Message();
        }
    }
    const bool ok = failure.isEmpty();
    started.set_value(failure);
    if (!ok) return;
    bool failing = false;
    std::unique_lock wait(FMutex);
    while (!FWake.wait_for(wait, std::chrono::seconds(kLeaseRenewSeconds), [this] { return FStop; })) {
        wait.unlock();
        try {
            // The lock first: a lease renewed after the database started says the lock is
            // held again.
            if (!lock.Hold(failure)) throw rtl::EDatabaseError(failure);
            WriteLease(FDb, FId);
            if (failing) ServerLog(QStringLiteral("La vigencia del servidor %1 se renovó de nuevo").arg(FId));
            failing = false;
        } catch (const rtl::Exception& e) {
            // The database is down or restarting: the next renewal opens a new connection.
            if (!failing)
                ServerLog(QStringLiteral("No se pudo renovar la vigencia del servidor %1: %2")
                              .arg(FId, FoldBlanks(e.Message())));
            failing = true;
        }
        wait.lock();
    }
}

TServerInstance::~TServerInstance() {
    if (FFile >= 0) {
        ::unlink(QFile::encodeName(FFileName).constData());
        ::close(FFile);
    }
    if (FRenewer.joinable()) {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FRenewer.join();
        try {
            FDb.Exec(QStringLiteral("DELETE FROM SV_SERVI WHERE COD_SERV = ?"), {FId});
        } catch (const rtl::Exception&) {
            // The lease runs out by itself.
        }
    }
}

bool ServerInstanceAlive(TDatabase& db, const QString& id) {
    if (!PlainId(id)) return false;
    if (db.LocalFile()) {
        const QByteArray name = QFile::encodeName(LockFileName(db, id));
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        const bool alive = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!alive) ::unlink(name.constData());
        ::close(fd);
        return alive;
    }
    // A server holds its advisory lock for its life. After the database restarted, the lock
    // is free until the server's next renewal takes it again: a lease not renewed since the
    // start, still running (or the start recent), is of a server about to take it.
    bool waiting = false;
    {
        QSqlQuery q =
            db.Exec(QStringLiteral("SELECT CASE WHEN ACT_HORA < (pg_postmaster_start_time() AT TIME ZONE 'UTC')"
                                   " AND %1 < GREATEST(FEC_VIGE, (pg_postmaster_start_time() AT TIME ZONE 'UTC')"
                                   " + INTERVAL '%2 seconds') THEN 1 ELSE 0 END FROM SV_SERVI WHERE COD_SERV = ?")
                        .arg(QLatin1String(kNowUtc))
                        .arg(kLeaseSeconds),
                    {id});
        waiting = q.next() && q.value(0).toInt() == 1;
    }
    QSqlQuery q = db.Exec(QStringLiteral("SELECT pg_try_advisory_lock(%1, %2)").arg(kLockClass).arg(LockKey(id)));
    if (!q.next() || !q.value(0).toBool()) return true;
    db.Exec(QStringLiteral("SELECT pg_advisory_unlock(%1, %2)").arg(kLockClass).arg(LockKey(id)));
    return waiting;
}

int ClearRunsOfGoneServers(TDatabase& db) {
    QStringList servers;
    {
        QSqlQuery q = db.Exec(QStringLiteral("SELECT DISTINCT COD_SERV FROM SV_CORRI"));
        while (q.next()) servers << q.value(0).toString().trimmed();
    }
    int cleared = 0;
    for (const QString& id : std::as_const(servers)) {
        if (ServerInstanceAlive(db, id)) continue;
        TTransaction t(db);
        db.Exec(QStringLiteral("DELETE FROM GN_RGPRO WHERE EXISTS (SELECT 1 FROM SV_CORRI c WHERE c.COD_SERV = ?"
                               " AND c.COD_EMPR = GN_RGPRO.COD_EMPR AND c.RMT_IPRO = GN_RGPRO.RMT_IPRO"
                               " AND UPPER(TRIM(c.COD_USUA)) = UPPER(TRIM(GN_RGPRO.COD_USUA))"
                               " AND UPPER(TRIM(c.COD_PROG)) = UPPER(TRIM(GN_RGPRO.COD_PROG)))"),
                {id});
        const int runs = db.Exec(QStringLiteral("DELETE FROM SV_CORRI WHERE COD_SERV = ?"), {id}).numRowsAffected();
        if (!db.LocalFile()) db.Exec(QStringLiteral("DELETE FROM SV_SERVI WHERE COD_SERV = ?"), {id});
        t.Commit();
        cleared += runs;
        ServerLog(QStringLiteral("Se borró el registro de %1 del servidor %2, que ya no existe")
                      .arg(runs == 1 ? QStringLiteral("1 proceso") : QStringLiteral("%1 procesos").arg(runs), id));
    }
    return cleared;
}

} // namespace appserver
