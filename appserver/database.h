#pragma once
// The server's database: SQLite (a file, WAL mode) or PostgreSQL. Each thread that serves
// calls gets connections of its own (Qt SQL connections belong to their thread): a writer,
// and a reader that can only read, for statements sent by clients.
#include "appserver/companies.h"
#include "appserver/settings.h"
#include "db/datapacket.h"
#include "db/sqldialect.h"
#include "rtl/variant.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <memory>
#include <vector>

namespace db {
class TParams;
}

namespace appserver {

/// Points a connection at the database server of the settings: host, port, name, user and
/// password (for a server database; a SQLite file is named by its path instead).
void SetServerAddress(QSqlDatabase& Db, const DatabaseSettings& S);

class TDatabase {
public:
    /// Opens the database once to check it (creating the SQLite file, in WAL mode);
    /// rtl::EDatabaseError with the driver's text when it cannot.
    explicit TDatabase(const DatabaseSettings& settings);
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    /// The dialect of the database's driver: SQLite or PostgreSQL.
    const db::TSQLDialect& Dialect() const { return *FDialect; }
    /// Whether the database is a file this process opens itself (SQLite), not a server.
    bool LocalFile() const { return FDialect->HasFeature(db::TSQLDialect::TFeature::LocalFile); }
    const DatabaseSettings& Settings() const;
    /// This thread's connections.
    QSqlDatabase Writer();
    QSqlDatabase Reader();

    /// Runs a statement on the writer with positional values (? or :NAME markers, in order).
    /// rtl::EDatabaseError with the driver's text on failure (StatementError).
    QSqlQuery Exec(const QString& sql, const std::vector<rtl::Variant>& values = {});
    /// Runs one SELECT of the server's own (a client's statement only as knownstatements.h
    /// accepted it), its :NAME markers bound from params, in a read-only transaction on the
    /// reader, which refuses whatever would write, reading only rows of the scope's companies;
    /// the rows as a data packet.
    db::DataPacket ReadOnlyQuery(const QString& sql, const db::TParams& params, const TCompanyScope& scope);
    /// Several such queries, checked the same way, read from one snapshot of the data.
    std::vector<db::DataPacket> ReadOnlyQueries(const QStringList& sqls, const db::TParams& params,
                                                const TCompanyScope& scope);
    /// The one query's packet as bytes (a provider's answer), written as its rows are read
    /// where the database allows it.
    QByteArray ReadOnlyPacket(const QString& sql, const db::TParams& params, const TCompanyScope& scope);

    /// Tables the reader never shows (credentials).
    static bool IsPrivateTable(const QString& name);

    /// Closes this thread's writer (or reader) connection and opens it again: after the
    /// database went away. Opening waits up to 20 seconds while the database does not take
    /// connections (a restart); rtl::EDatabaseError when it still cannot.
    void Reconnect(bool reader);

    struct State;  // shared with the per-thread connection bookkeeping

private:
    QSqlDatabase Connection(bool reader);
    QSqlDatabase Open(bool reader);
    template <typename F>
    auto Reading(F read) -> decltype(read(std::declval<QSqlDatabase&>()));
    template <typename F>
    auto ReadingOnce(F read) -> decltype(read(std::declval<QSqlDatabase&>()));
    QStringList Scoped(const QStringList& sqls, const TCompanyScope& scope) const;
    std::shared_ptr<State> FState;
    const db::TSQLDialect* FDialect = nullptr;
};

/// Whether a database failure is the loss of the connection (the server restarted or ended
/// it), after which the connection must be opened again.
bool ConnectionLost(const QString& databaseText, const QString& code);
/// The one Spanish line users get for a database failure they can act on (connection lost,
/// database full, busy, a deadlock...); empty for any other failure.
QString DatabaseFailureMessage(const QString& databaseText, const QString& code);

/// A statement failed: logs the database's text with the statement on the server's log and
/// raises db::ESQLError of kind Statement whose message is the database's first line alone
/// (clients see messages, never statements); the statement and the whole text travel in the
/// error's fields for the server's own use.
[[noreturn]] void StatementError(const QString& databaseText, const QString& sql,
                                 const QString& driverId = QString(), const QString& code = QString());

/// A statement prepared once on this thread's writer and run many times with positional
/// values (bulk inserts); rtl::EDatabaseError as TDatabase::Exec raises it.
class TPreparedStatement {
public:
    TPreparedStatement(TDatabase& db, const QString& sql);
    void Exec(const std::vector<rtl::Variant>& values);

private:
    QSqlQuery FQuery;
    QString FSql;
    const db::TSQLDialect& FDialect;
};

/// A transaction that rolls back unless committed (also when an exception unwinds). Failures
/// to begin or commit raise db::ESQLError of kind Transaction.
class TTransaction {
public:
    /// On this thread's writer. immediate (the default): the transaction takes the database's
    /// write lock at once (SQLite), so that writers wait their busy timeout for each other
    /// instead of failing when a transaction that has read turns to writing. A begin whose
    /// connection was lost is tried once more on a new connection.
    explicit TTransaction(TDatabase& db, bool immediate = true);
    /// On Db, begun by the Begin statements in order (a read-only snapshot and its limits);
    /// the driver's own begin when there are none. What names the work in a failure's message.
    TTransaction(QSqlDatabase Db, const QString& DriverId, const QStringList& Begin, const QString& What);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

private:
    void Begin(const QStringList& Begin, const QString& What);
    [[noreturn]] void Fail(const QString& What, const QSqlError& Error) const;
    QSqlDatabase FDb;
    QString FDriverId;
    QString FName;  // the writer's connection, while the transaction is open
    bool FOpen = false;
};

} // namespace appserver
