#pragma once
// The server's database: SQLite (a file, WAL mode) or PostgreSQL. Each thread that serves
// calls gets connections of its own (Qt SQL connections belong to their thread): a writer,
// and a reader that can only read, for statements sent by clients.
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
    /// Runs one read-only SELECT, its :NAME markers bound from params, in a read-only
    /// transaction on the reader; the rows as a data packet. Anything that is not a single
    /// read-only query is refused (rtl::EDatabaseError with the reason).
    db::DataPacket ReadOnlyQuery(const QString& sql, const db::TParams& params);
    /// Several such queries, checked the same way, read from one snapshot of the data.
    std::vector<db::DataPacket> ReadOnlyQueries(const QStringList& sqls, const db::TParams& params);

    /// Tables the reader never shows (credentials).
    static bool IsPrivateTable(const QString& name);

    struct State;  // shared with the per-thread connection bookkeeping

private:
    QSqlDatabase Connection(bool reader);
    std::shared_ptr<State> FState;
    const db::TSQLDialect* FDialect = nullptr;
};

/// A statement failed: logs the database's text with the statement on the server's log and
/// raises rtl::EDatabaseError with the database's text alone (clients never see statements).
[[noreturn]] void StatementError(const QString& databaseText, const QString& sql);

/// A statement prepared once on this thread's writer and run many times with positional
/// values (bulk inserts); rtl::EDatabaseError as TDatabase::Exec raises it.
class TPreparedStatement {
public:
    TPreparedStatement(TDatabase& db, const QString& sql);
    void Exec(const std::vector<rtl::Variant>& values);

private:
    QSqlQuery FQuery;
    QString FSql;
};

/// A transaction on this thread's writer that rolls back unless committed.
class TTransaction {
public:
    /// immediate: the transaction takes the database's write lock at once (SQLite), so that
    /// transactions that claim rows run one after the other instead of failing.
    explicit TTransaction(TDatabase& db, bool immediate = false);
    ~TTransaction();
    void Commit();

private:
    QSqlDatabase FDb;
    bool FOpen = false;
};

} // namespace appserver
