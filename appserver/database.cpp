#include "appserver/database.h"

#include "appserver/readonly.h"
#include "appserver/serverlog.h"
#include "appserver/sqlcheck.h"
#include "appserver/sqlvalues.h"
#include "db/param.h"
#include "db/sqlerror.h"
#include "remote/metrics.h"
#include "rtl/exceptions.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QUuid>
#include <atomic>

namespace appserver {

namespace {

std::atomic<int> gNextInstance{0};
std::atomic<int> gNextThread{0};

QString DriverText(const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) t = e.driverText().trimmed();
    return t;
}

// The database could not be opened or set up for this server.
[[noreturn]] void ConnectionError(const QString& what, const QSqlError& e, const QString& driverId) {
    const QString text = DriverText(e);
    throw db::ESQLError(db::ESQLError::TKind::Connection, what + QStringLiteral(": ") + text, driverId,
                        QStringLiteral("TDatabase::Connection"), QString(), text, e.nativeErrorCode());
}

} // namespace

void StatementError(const QString& databaseText, const QString& sql, const QString& driverId, const QString& code) {
    // The first line is the database's message; PostgreSQL's next lines quote the statement.
    const QString message = QStringLiteral("Error de la base de datos: ") + databaseText.section(u'\n', 0, 0).trimmed();
    ServerLog(QStringLiteral("Error de la base de datos: ") + FoldBlanks(databaseText) + QStringLiteral(" | sentencia: ") +
              FoldBlanks(sql), TLogLevel::Error);
    remote::metrics::Count("vnmtupexd_errores_base_total");
    throw db::ESQLError(db::ESQLError::TKind::Statement, message, driverId, QString(), sql, databaseText, code);
}

struct TDatabase::State {
    DatabaseSettings Settings;
    QString Prefix;
    QMutex Mutex;
    QSet<QString> Names;  // every connection made, for removal at the end
};

namespace {

// Removes this thread's connections when the thread ends.
struct ThreadConnections {
    int Tag = gNextThread.fetch_add(1);
    std::vector<std::pair<std::weak_ptr<TDatabase::State>, QString>> Made;
    ~ThreadConnections() {
        for (auto& [state, name] : Made) {
            if (auto s = state.lock()) {
                QMutexLocker lock(&s->Mutex);
                if (!s->Names.remove(name)) continue;
            } else {
                continue;  // the database removed it already
            }
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

thread_local ThreadConnections tConnections;

} // namespace

bool TDatabase::IsPrivateTable(const QString& name) {
    return name.compare(u"GN_USUAR", Qt::CaseInsensitive) == 0 ||
           name.compare(u"GN_USEMP", Qt::CaseInsensitive) == 0;
}

TDatabase::TDatabase(const DatabaseSettings& settings) : FState(std::make_shared<State>()) {
    FState->Settings = settings;
    FState->Prefix = QStringLiteral("vnmtupex%1-").arg(gNextInstance.fetch_add(1));
    if (settings.Driver == u"QSQLITE" || settings.Driver == u"QPSQL") FDialect = db::TSQLDialect::ForQtDriver(settings.Driver);
    else
        throw rtl::EDatabaseError(
            QStringLiteral("Controlador de base de datos no admitido: %1 (use QSQLITE o QPSQL)").arg(settings.Driver));
    Writer();  // fails now, not at the first call, when the database cannot be opened
}

TDatabase::~TDatabase() {
    QMutexLocker lock(&FState->Mutex);
    for (const QString& name : std::as_const(FState->Names)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    FState->Names.clear();
}

const DatabaseSettings& TDatabase::Settings() const { return FState->Settings; }

void SetServerAddress(QSqlDatabase& Db, const DatabaseSettings& S) {
    Db.setHostName(S.Host);
    Db.setPort(S.Port);
    Db.setDatabaseName(S.Name);
    Db.setUserName(S.User);
    Db.setPassword(S.Password);
}

QSqlDatabase TDatabase::Writer() { return Connection(false); }
QSqlDatabase TDatabase::Reader() { return Connection(true); }

QSqlDatabase TDatabase::Connection(bool reader) {
    const QString name = FState->Prefix + QString::number(tConnections.Tag) + (reader ? u'r' : u'w');
    if (QSqlDatabase::contains(name)) {
        if (QSqlDatabase::database(name, false).isOpen()) return QSqlDatabase::database(name, false);
        // An earlier open failed (the server was down or full): this call tries again.
        QSqlDatabase::removeDatabase(name);
    }
    const auto& s = FState->Settings;
    QSqlDatabase db = QSqlDatabase::addDatabase(s.Driver, name);
    {
        QMutexLocker lock(&FState->Mutex);
        if (!FState->Names.contains(name)) tConnections.Made.emplace_back(FState, name);
        FState->Names.insert(name);
    }
    if (LocalFile()) {
        db.setDatabaseName(s.File);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    } else {
        SetServerAddress(db, s);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!db.open())
        ConnectionError(QStringLiteral("No se pudo abrir la base de datos %1")
                            .arg(LocalFile() ? s.File : s.Host + u'/' + s.Name),
                        db.lastError(), FDialect->DriverId());
    QSqlQuery q(db);
    if (LocalFile()) {
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        if (reader) MakeSqliteReader(db);
    } else {
        q.exec(QStringLiteral("SET client_min_messages TO warning"));
        if (!s.Schema.isEmpty()) {
            // The name goes into the statement text, so only a plain identifier is taken.
            static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
            if (!plain.match(s.Schema).hasMatch())
                throw rtl::EDatabaseError(QStringLiteral("Nombre de esquema no válido: %1").arg(s.Schema));
            if (!q.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(s.Schema)) ||
                !q.exec(QStringLiteral("SET search_path TO %1").arg(s.Schema)))
                ConnectionError(QStringLiteral("No se pudo usar el esquema %1").arg(s.Schema), q.lastError(),
                                FDialect->DriverId());
        }
    }
    return db;
}

namespace {

[[noreturn]] void StatementFailed(const QSqlQuery& q, const QString& sql, const db::TSQLDialect& dialect) {
    StatementError(DriverText(q.lastError()), sql, dialect.DriverId(), q.lastError().nativeErrorCode());
}

} // namespace

QSqlQuery TDatabase::Exec(const QString& sql, const std::vector<rtl::Variant>& values) {
    QSqlQuery q(Writer());
    q.setForwardOnly(true);
    auto fail = [&] { StatementFailed(q, sql, *FDialect); };
    if (values.empty()) {
        // Run directly: PostgreSQL does not prepare definitions (CREATE, DROP).
        if (!q.exec(sql)) fail();
        return q;
    }
    if (!q.prepare(sql)) fail();
    for (size_t i = 0; i < values.size(); ++i) q.bindValue(int(i), ToSqlValue(values[i]));
    if (!q.exec()) fail();
    return q;
}

db::DataPacket TDatabase::ReadOnlyQuery(const QString& sql, const db::TParams& params) {
    return std::move(ReadOnlyQueries({sql}, params).front());
}

namespace {

void RefuseWhatDoesNotOnlyRead(const QStringList& sqls) {
    for (const QString& sql : sqls) {
        const QString refusal = ReadOnlyRefusal(sql);
        if (!refusal.isEmpty()) throw rtl::EDatabaseError(refusal);
    }
}

} // namespace

QByteArray TDatabase::ReadOnlyPacket(const QString& sql, const db::TParams& params) {
    RefuseWhatDoesNotOnlyRead({sql});
    QSqlDatabase db = Reader();
    const ReadLimits& limits = FState->Settings.Limits;
    return LocalFile() ? SqliteReadOnlyPacket(db, sql, params, limits) : PgReadOnlyPacket(db, sql, params, limits);
}

std::vector<db::DataPacket> TDatabase::ReadOnlyQueries(const QStringList& sqls, const db::TParams& params) {
    RefuseWhatDoesNotOnlyRead(sqls);
    QSqlDatabase db = Reader();
    const ReadLimits& limits = FState->Settings.Limits;
    return LocalFile() ? SqliteReadOnlyQueries(db, sqls, params, limits)
                                        : PgReadOnlyQueries(db, sqls, params, limits);
}

TPreparedStatement::TPreparedStatement(TDatabase& db, const QString& sql)
    : FQuery(db.Writer()), FSql(sql), FDialect(db.Dialect()) {
    FQuery.setForwardOnly(true);
    if (!FQuery.prepare(sql)) StatementFailed(FQuery, sql, FDialect);
}

void TPreparedStatement::Exec(const std::vector<rtl::Variant>& values) {
    for (size_t i = 0; i < values.size(); ++i) FQuery.bindValue(int(i), ToSqlValue(values[i]));
    if (!FQuery.exec()) StatementFailed(FQuery, FSql, FDialect);
}

TTransaction::TTransaction(TDatabase& db, bool immediate)
    : TTransaction(db.Writer(), db.Dialect().DriverId(),
                   immediate && db.Dialect().HasFeature(db::TSQLDialect::TFeature::ImmediateTransactions)
                       ? QStringList{QStringLiteral("BEGIN IMMEDIATE")}
                       : QStringList(),
                   QStringLiteral("la transacción")) {}

TTransaction::TTransaction(QSqlDatabase Db, const QString& DriverId, const QStringList& Begin, const QString& What)
    : FDb(std::move(Db)), FDriverId(DriverId) {
    if (Begin.isEmpty()) {
        if (!FDb.transaction()) Fail(QStringLiteral("No se pudo iniciar ") + What, FDb.lastError());
    } else {
        QSqlQuery q(FDb);
        for (const QString& sql : Begin) {
            if (q.exec(sql)) {
                FOpen = true;
                continue;
            }
            const QSqlError e = q.lastError();
            if (FOpen) FDb.rollback();  // the constructor leaves by the error: no destructor runs
            Fail(QStringLiteral("No se pudo iniciar ") + What, e);
        }
    }
    FOpen = true;
}

TTransaction::~TTransaction() {
    if (FOpen) FDb.rollback();
}

void TTransaction::Commit() {
    if (!FOpen) return;
    FOpen = false;
    if (!FDb.commit()) Fail(QStringLiteral("No se pudo confirmar la transacción"), FDb.lastError());
}

void TTransaction::Fail(const QString& What, const QSqlError& Error) const {
    remote::metrics::Count("vnmtupexd_errores_base_total");
    const QString text = DriverText(Error);
    throw db::ESQLError(db::ESQLError::TKind::Transaction, What + QStringLiteral(": ") + text, FDriverId,
                        QStringLiteral("TTransaction"), QString(), text, Error.nativeErrorCode());
}

} // namespace appserver
