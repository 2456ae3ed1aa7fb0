/*
 * Backs a running server's identifier with a lock, and uses such locks to find and delete the run
 * rows of servers that have ended. The constructor takes the lock and the destructor gives it up.
 * ServerInstanceAlive tests a lock by trying to take it, so a failed try means alive.
 * db.LocalFile() chooses between the lock file and the PostgreSQL advisory lock, and taking and
 * testing must agree on the file name or key. ClearRunsOfGoneServers applies the test to each
 * server named in SV_CORRI.
 */
#include "appserver/serverinstance.h"

#include "appserver/passwords.h"
#include "appserver/serverlog.h"
#include "rtl/exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <fcntl.h>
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

} // namespace

TServerInstance::TServerInstance(TDatabase& db) : FId(RandomToken().left(16)) {
    if (db.LocalFile()) {
        FFileName = LockFileName(db, FId);
        // O_CLOEXEC keeps a program started by this process from inheriting the descriptor, which
        // would hold the lock after the server ended.
        FFile = ::open(QFile::encodeName(FFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFile < 0 || ::flock(FFile, LOCK_EX | LOCK_NB) != 0)
            throw rtl::EDatabaseError(QStringLiteral("No se pudo crear el archivo de bloqueo %1").arg(FFileName));
        return;
    }
    const DatabaseSettings& s = db.Settings();
    FConnection = QStringLiteral("vnmtupex-servidor-") + FId;
    // The advisory lock lives as long as its database session, so it gets a connection of its own
    // that stays open until the destructor.
    QSqlDatabase c = QSqlDatabase::addDatabase(s.Driver, FConnection);
    SetServerAddress(c, s);
    QSqlQuery q(c);
    if (!c.open() || !q.exec(QStringLiteral("SELECT pg_advisory_lock(%1, %2)").arg(kLockClass).arg(LockKey(FId))))
        throw rtl::EDatabaseError(
            QStringLiteral("No se pudo tomar el bloqueo del servidor: %1").arg(c.lastError().text()));
}

TServerInstance::~TServerInstance() {
    if (FFile >= 0) {
        ::unlink(QFile::encodeName(FFileName).constData());
        ::close(FFile);
    }
    if (!FConnection.isEmpty()) {
        // The temporary handle is gone when this statement ends, as removeDatabase wants no handle
        // in use; false keeps it from opening the connection again.
        QSqlDatabase::database(FConnection, false).close();
        QSqlDatabase::removeDatabase(FConnection);
    }
}

bool ServerInstanceAlive(TDatabase& db, const QString& id) {
    // A malformed identifier counts as gone, so its rows are cleared.
    if (!PlainId(id)) return false;
    if (db.LocalFile()) {
        const QByteArray name = QFile::encodeName(LockFileName(db, id));
        // No O_CREAT: the test must not create the file whose absence means the server is gone.
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        // An flock conflicts between separate opens even within one process, so a server also
        // finds itself alive.
        const bool alive = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!alive) ::unlink(name.constData());
        ::close(fd);
        return alive;
    }
    QSqlQuery q = db.Exec(QStringLiteral("SELECT pg_try_advisory_lock(%1, %2)").arg(kLockClass).arg(LockKey(id)));
    // Without an answer the server counts as alive, so its rows are kept in doubt.
    if (!q.next() || !q.value(0).toBool()) return true;
    // The try took the lock, which must be released again or the dead server would look alive to
    // the next test. The release has to run in the database session that took it.
    db.Exec(QStringLiteral("SELECT pg_advisory_unlock(%1, %2)").arg(kLockClass).arg(LockKey(id)));
    return false;
}

int ClearRunsOfGoneServers(TDatabase& db) {
    QStringList servers;
    {
        // The identifiers are read out first, so this query is finished before rows of SV_CORRI
        // are deleted.
        QSqlQuery q = db.Exec(QStringLiteral("SELECT DISTINCT COD_SERV FROM SV_CORRI"));
        while (q.next()) servers << q.value(0).toString().trimmed();
    }
    int cleared = 0;
    for (const QString& id : std::as_const(servers)) {
        if (ServerInstanceAlive(db, id)) continue;
        TTransaction t(db);
        // GN_RGPRO goes first, since its rows are found through the SV_CORRI entries that the next
        // statement deletes.
        db.Exec(QStringLiteral("DELETE FROM GN_RGPRO WHERE EXISTS (SELECT 1 FROM SV_CORRI c WHERE c.COD_SERV = ?"
                               " AND c.COD_EMPR = GN_RGPRO.COD_EMPR AND c.RMT_IPRO = GN_RGPRO.RMT_IPRO"
                               " AND UPPER(TRIM(c.COD_USUA)) = UPPER(TRIM(GN_RGPRO.COD_USUA))"
                               " AND UPPER(TRIM(c.COD_PROG)) = UPPER(TRIM(GN_RGPRO.COD_PROG)))"),
                {id});
        const int runs = db.Exec(QStringLiteral("DELETE FROM SV_CORRI WHERE COD_SERV = ?"), {id}).numRowsAffected();
        t.Commit();
        cleared += runs;
        ServerLog(QStringLiteral("Se borró el registro de %1 del servidor %2, que ya no existe")
                      .arg(runs == 1 ? QStringLiteral("1 proceso") : QStringLiteral("%1 procesos").arg(runs), id));
    }
    return cleared;
}

} // namespace appserver
