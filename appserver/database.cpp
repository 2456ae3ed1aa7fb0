#include "appserver/database.h"

#include "appserver/readonly.h"
#include "appserver/serverlog.h"
#include "appserver/sqlcheck.h"
#include "appserver/sqlvalues.h"
#include "db/param.h"
#include "db/sqlerror.h"
#include "remote/metrics.h"
#include "rtl/exceptions.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <utility>

namespace appserver {

namespace {

std::atomic<int> gNextInstance{0};
// Seconds a lost connection is tried again while the database does not take connections.
constexpr int kReopenSeconds = 20;
std::atomic<int> gNextThread{0};

// Prefers the database's own words and falls back to the driver's when there are none, as when no
// server was reached.
QString DriverText(const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) t = e.driverText().trimmed();
    return t;
}

// The database could not be opened or set up for this server.
[[noreturn]] void ConnectionError(const QString& what, const QSqlError& e, const QString& driverId) {
    const QString text = DriverText(e);
    ServerLog(what + QStringLiteral(": ") + FoldBlanks(text), TLogLevel::Error);
    const QString user = ConnectionLost(text, e.nativeErrorCode())
                             ? QStringLiteral("el servidor de la base de datos no responde; intente de nuevo")
                             : DatabaseFailureMessage(text, e.nativeErrorCode());
    throw db::ESQLError(db::ESQLError::TKind::Connection, what + QStringLiteral(": ") + (user.isEmpty() ? text : user),
                        driverId, QStringLiteral("TDatabase::Connection"), QString(), text, e.nativeErrorCode());
}

}  // namespace

namespace {

// The code of a failure: given, or the SQLSTATE a text ends with in parentheses (the texts of
// statements run on the driver's own handle).
QString CodeOf(const QString& databaseText, const QString& code) {
    if (!code.isEmpty()) return code;
    static const QRegularExpression trailing(QStringLiteral("\\(([0-9A-Z]{5})\\)\\s*$"));
    const auto m = trailing.match(databaseText);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

bool ConnectionLost(const QString& databaseText, const QString& given) {
    const QString code = CodeOf(databaseText, given);
    // SQLSTATE class 08 (connection exception) and 57P01-57P03 (the server shutting down, or
    // not yet accepting connections); libpq's own texts carry no code.
    if (code.startsWith(u"08") || code == u"57P01" || code == u"57P02" || code == u"57P03") return true;
    static const QRegularExpression lost(
        QStringLiteral("server closed the connection|no connection to the server|terminating connection|"
                       "connection to server .* failed|could not receive data from server|could not send data|"
                       "database system is (starting up|shutting down|in recovery mode)|Connection refused"),
        QRegularExpression::CaseInsensitiveOption);
    return code.isEmpty() && lost.match(databaseText).hasMatch();
}

QString DatabaseFailureMessage(const QString& databaseText, const QString& given) {
    const QString code = CodeOf(databaseText, given);
    if (ConnectionLost(databaseText, code))
        return QStringLiteral("Se perdió la conexión con la base de datos; intente de nuevo");
    // PostgreSQL's SQLSTATE, SQLite's result code (13 full, 5 busy, 6 locked) or its text.
    if (code == u"53100" || code == u"13" || databaseText.contains(u"database or disk is full"))
        return QStringLiteral("La base de datos está llena");
    if (code == u"53200") return QStringLiteral("La base de datos se quedó sin memoria; intente de nuevo");
    if (code == u"53300") return QStringLiteral("La base de datos no admite más conexiones; intente de nuevo");
    if (code == u"40P01")
        return QStringLiteral("La base de datos encontró un bloqueo mutuo con otro proceso; intente de nuevo");
    if (code == u"40001") return QStringLiteral("Otro proceso cambió los mismos datos a la vez; intente de nuevo");
    if (code == u"55P03" || code == u"5" || code == u"6" || databaseText.contains(u"database is locked"))
        return QStringLiteral("La base de datos está ocupada por otro proceso; intente de nuevo");
    return QString();
}

void StatementError(const QString& databaseText, const QString& sql, const QString& driverId, const QString& code) {
    // One Spanish line for the failures users can act on; otherwise the first line of the
    // database's message (PostgreSQL's next lines quote the statement).
    const QString known = DatabaseFailureMessage(databaseText, code);
    const QString message =
        !known.isEmpty() ? known
                         : QStringLiteral("Error de la base de datos: ") + databaseText.section(u'\n', 0, 0).trimmed();
    ServerLog(QStringLiteral("Error de la base de datos: ") + FoldBlanks(databaseText) + QStringLiteral(" | sentencia: ") +
                  FoldBlanks(sql),
              TLogLevel::Error);
    remote::metrics::Count("vnmtupexd_errores_base_total");
    throw db::ESQLError(db::ESQLError::TKind::Statement, message, driverId, QString(), sql, databaseText, code);
}

struct TDatabase::State {
    DatabaseSettings Settings;
    QString Prefix;
    QMutex Mutex;
    QSet<QString> Names;  // every connection made, for removal at the end
    QString Qualifier;    // what names the tables themselves in a scoped statement ("main.")
};

namespace {

// Removes this thread's connections when the thread ends.
struct ThreadConnections {
    // Drawn when the thread first asks for a connection and kept until it ends. The number belongs
    // to the thread, not to a database: with two databases open, the prefix tells the names apart.
    int Tag = gNextThread.fetch_add(1);
    std::vector<std::pair<std::weak_ptr<TDatabase::State>, QString>> Made;
    ~ThreadConnections() {
        for (auto& [state, name] : Made) {
            if (auto s = state.lock()) {
                QMutexLocker lock(&s->Mutex);
                // Taking the name out under the lock claims the connection. If the destructor of
                // the database emptied the set first, remove returns false and nothing is left to
                // close.
                if (!s->Names.remove(name)) continue;
            } else {
                continue;  // the database removed it already
            }
            // The false keeps Qt from reopening the connection just to close it. The handle is a
            // temporary because removeDatabase expects no other QSqlDatabase for that name to be
            // alive.
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

thread_local ThreadConnections tConnections;

} // namespace

bool TDatabase::IsPrivateTable(const QString& name) { return appserver::IsPrivateTable(name); }

TDatabase::TDatabase(const DatabaseSettings& settings) : FState(std::make_shared<State>()) {
    FState->Settings = settings;
    FState->Prefix = QStringLiteral("vnmtupex%1-").arg(gNextInstance.fetch_add(1));
    if (settings.Driver == u"QSQLITE" || settings.Driver == u"QPSQL") FDialect = db::TSQLDialect::ForQtDriver(settings.Driver);
    else
        throw rtl::EDatabaseError(
            QStringLiteral("Controlador de base de datos no admitido: %1 (use QSQLITE o QPSQL)").arg(settings.Driver));
    QSqlDatabase w = Writer();  // fails now, not at the first call, when the database cannot be opened
    if (LocalFile()) {
        FState->Qualifier = QStringLiteral("main.");
    } else {
        QSqlQuery q(w);
        // The setting is a plain name, which PostgreSQL took in lower case.
        QString schema = settings.Schema.toLower();
        if (schema.isEmpty() && q.exec(QStringLiteral("SELECT current_schema()")) && q.next())
            schema = q.value(0).toString();
        if (schema.isEmpty()) schema = QStringLiteral("public");
        FState->Qualifier = u'"' + QString(schema).replace(u'"', QStringLiteral("\"\"")) + QStringLiteral("\".");
    }
}

// The names include connections made by other threads, so all work on this database must have
// finished before it is destroyed.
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
    if (QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen())
        return QSqlDatabase::database(name, false);
    // A database that restarts refuses connections for a moment: opened as soon as it takes
    // them again, for a while.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            return Open(reader);
        } catch (const db::ESQLError& e) {
            if (!ConnectionLost(e.DatabaseText(), e.NativeCode()) || waited.elapsed() > kReopenSeconds * 1000) throw;
        }
        QThread::msleep(250);
    }
}

QSqlDatabase TDatabase::Open(bool reader) {
    const QString name = FState->Prefix + QString::number(tConnections.Tag) + (reader ? u'r' : u'w');
    if (QSqlDatabase::contains(name)) {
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
        // Client statements run under a role of their own, when there is one (clientrole.h).
        const bool own = reader && !s.ClientUser.isEmpty();
        if (own) {
            db.setUserName(s.ClientUser);
            db.setPassword(s.ClientPassword);
        }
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
            const bool own = reader && !s.ClientUser.isEmpty();  // it may create nothing
            if ((!own && !q.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(s.Schema))) ||
                !q.exec(QStringLiteral("SET search_path TO %1").arg(s.Schema)))
                ConnectionError(QStringLiteral("No se pudo usar el esquema %1").arg(s.Schema), q.lastError(),
                                FDialect->DriverId());
        } else if (reader && !s.ClientUser.isEmpty() && !FState->Qualifier.isEmpty()) {
            // The client role reads the owner's schema, whatever its own search path says.
            if (!q.exec(QStringLiteral("SET search_path TO %1").arg(FState->Qualifier.chopped(1))))
                ConnectionError(QStringLiteral("No se pudo usar el esquema %1").arg(FState->Qualifier.chopped(1)),
                                q.lastError(), FDialect->DriverId());
        }
    }
    return db;
}

namespace {

[[noreturn]] void StatementFailed(const QSqlQuery& q, const QString& sql, const db::TSQLDialect& dialect) {
    StatementError(DriverText(q.lastError()), sql, dialect.DriverId(), q.lastError().nativeErrorCode());
}

}  // namespace

namespace {

// The writer connections of this thread inside a transaction: a statement that fails there
// for a lost connection is not run again (what the transaction wrote is gone with it).
thread_local QSet<QString> tInTransaction;

bool Run(QSqlQuery& q, const QString& sql, const std::vector<rtl::Variant>& values) {
    q.setForwardOnly(true);
    // Without values run directly: PostgreSQL does not prepare definitions (CREATE, DROP).
    if (values.empty()) return q.exec(sql);
    if (!q.prepare(sql)) return false;
    for (size_t i = 0; i < values.size(); ++i)
        q.bindValue(int(i), ToSqlValue(values[i]));
    return q.exec();
}

}  // namespace

void TDatabase::Reconnect(bool reader) {
    const QString name = FState->Prefix + QString::number(tConnections.Tag) + (reader ? u'r' : u'w');
    if (QSqlDatabase::contains(name)) QSqlDatabase::database(name, false).close();
    Connection(reader);
}

QSqlQuery TDatabase::Exec(const QString& sql, const std::vector<rtl::Variant>& values) {
    for (int attempt = 0;; ++attempt) {
        QSqlDatabase writer = Writer();
        QSqlQuery q(writer);
        if (Run(q, sql, values)) return q;
        const QSqlError e = q.lastError();
        if (!ConnectionLost(DriverText(e), e.nativeErrorCode())) StatementFailed(q, sql, *FDialect);
        // The database went away (a restart): the next call opens the connection again, and
        // a statement outside a transaction, which wrote nothing, is tried once more now.
        const bool inTransaction = tInTransaction.contains(writer.connectionName());
        writer = QSqlDatabase();
        if (attempt > 0 || inTransaction) {
            q = QSqlQuery();
            Reconnect(false);
            StatementError(DriverText(e), sql, FDialect->DriverId(), e.nativeErrorCode());
        }
        ServerLog(QStringLiteral("Se perdió la conexión con la base de datos; se abre de nuevo: ") +
                  FoldBlanks(DriverText(e)));
        q = QSqlQuery();
        Reconnect(false);
    }
}

db::DataPacket TDatabase::ReadOnlyQuery(const QString& sql, const db::TParams& params, const TCompanyScope& scope) {
    return std::move(ReadOnlyQueries({sql}, params, scope).front());
}

QStringList TDatabase::Scoped(const QStringList& sqls, const TCompanyScope& scope) const {
    QStringList out;
    for (const QString& sql : sqls)
        out << ScopedStatement(sql, scope, FState->Qualifier);
    return out;
}

template <typename F>
auto TDatabase::ReadingOnce(F read) -> decltype(read(std::declval<QSqlDatabase&>())) {
    // A read writes nothing: one whose connection was lost (a database restart) is tried
    // once more on a new connection.
    try {
        QSqlDatabase db = Reader();
        return read(db);
    } catch (const db::ESQLError& e) {
        if (!ConnectionLost(e.DatabaseText(), e.NativeCode())) throw;
        ServerLog(QStringLiteral("Se perdió la conexión de lectura con la base de datos; se abre de nuevo: ") +
                  FoldBlanks(e.DatabaseText()));
    }
    Reconnect(true);
    try {
        QSqlDatabase db = Reader();
        return read(db);
    } catch (const db::ESQLError& e) {
        if (ConnectionLost(e.DatabaseText(), e.NativeCode())) Reconnect(true);
        throw;
    }
}

template <typename F>
auto TDatabase::Reading(F read) -> decltype(read(std::declval<QSqlDatabase&>())) {
    // A failure users can act on (busy, full, the connection lost again) in one Spanish line;
    // the database's text goes to the server's log.
    try {
        return ReadingOnce(read);
    } catch (const db::ESQLError& e) {
        const QString user = DatabaseFailureMessage(e.DatabaseText(), e.NativeCode());
        if (user.isEmpty()) throw;
        ServerLog(e.Message() + QStringLiteral(" | ") + FoldBlanks(e.DatabaseText()), TLogLevel::Error);
        throw db::ESQLError(e.Kind(), user, e.DriverId(), e.Function(), e.Statement(), e.DatabaseText(),
                            e.NativeCode());
    }
}

QByteArray TDatabase::ReadOnlyPacket(const QString& sql, const db::TParams& params, const TCompanyScope& scope) {
    const ReadLimits& limits = FState->Settings.Limits;
    const QString run = Scoped({sql}, scope).front();
    return Reading([&](QSqlDatabase& db) {
        return LocalFile() ? SqliteReadOnlyPacket(db, run, params, limits)
                           : PgReadOnlyPacket(db, run, params, limits, sql);
    });
}

std::vector<db::DataPacket> TDatabase::ReadOnlyQueries(const QStringList& sqls, const db::TParams& params,
                                                       const TCompanyScope& scope) {
    const ReadLimits& limits = FState->Settings.Limits;
    const QStringList run = Scoped(sqls, scope);
    return Reading([&](QSqlDatabase& db) {
        return LocalFile() ? SqliteReadOnlyQueries(db, run, params, limits)
                           : PgReadOnlyQueries(db, run, params, limits, sqls);
    });
}

// Stays tied to the thread that creates it, whose writer it uses, and to the database, whose
// dialect it refers to; it must outlive neither.
TPreparedStatement::TPreparedStatement(TDatabase& db, const QString& sql)
    : FQuery(db.Writer()), FSql(sql), FDialect(db.Dialect()) {
    FQuery.setForwardOnly(true);
    if (!FQuery.prepare(sql)) StatementFailed(FQuery, sql, FDialect);
}

void TPreparedStatement::Exec(const std::vector<rtl::Variant>& values) {
    // Touches only the positions it is given, so pass a value for every marker on each run.
    for (size_t i = 0; i < values.size(); ++i) FQuery.bindValue(int(i), ToSqlValue(values[i]));
    if (!FQuery.exec()) StatementFailed(FQuery, FSql, FDialect);
}

namespace {

QStringList WriterBegin(TDatabase& db, bool immediate) {
    if (immediate && db.Dialect().HasFeature(db::TSQLDialect::TFeature::ImmediateTransactions))
        return {QStringLiteral("BEGIN IMMEDIATE")};
    return {};
}

}  // namespace

TTransaction::TTransaction(TDatabase& db, bool immediate) : FDriverId(db.Dialect().DriverId()) {
    // Beginning writes nothing: a begin whose connection was lost is tried once more.
    for (int attempt = 0;; ++attempt) {
        FDb = db.Writer();
        try {
            Begin(WriterBegin(db, immediate), QStringLiteral("la transacción"));
            break;
        } catch (const db::ESQLError& e) {
            if (attempt > 0 || !ConnectionLost(e.DatabaseText(), e.NativeCode())) throw;
            FDb = QSqlDatabase();
            db.Reconnect(false);
        }
    }
    FName = FDb.connectionName();
    tInTransaction.insert(FName);
}

TTransaction::TTransaction(QSqlDatabase Db, const QString& DriverId, const QStringList& Begin, const QString& What)
    : FDb(std::move(Db)), FDriverId(DriverId) {
    this->Begin(Begin, What);
}

void TTransaction::Begin(const QStringList& Begin, const QString& What) {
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
    if (!FName.isEmpty()) tInTransaction.remove(FName);
}

void TTransaction::Commit() {
    if (!FOpen) return;
    FOpen = false;
    if (!FName.isEmpty()) tInTransaction.remove(FName);
    if (!FDb.commit()) Fail(QStringLiteral("No se pudo confirmar la transacción"), FDb.lastError());
}

void TTransaction::Fail(const QString& What, const QSqlError& Error) const {
    remote::metrics::Count("vnmtupexd_errores_base_total");
    const QString text = DriverText(Error);
    ServerLog(What + QStringLiteral(": ") + FoldBlanks(text), TLogLevel::Error);
    const QString user = DatabaseFailureMessage(text, Error.nativeErrorCode());
    throw db::ESQLError(db::ESQLError::TKind::Transaction, What + QStringLiteral(": ") + (user.isEmpty() ? text : user),
                        FDriverId, QStringLiteral("TTransaction"), QString(), text, Error.nativeErrorCode());
}

} // namespace appserver
