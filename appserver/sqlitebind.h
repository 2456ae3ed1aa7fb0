#pragma once
// Straight SQLite access under a Qt SQL connection: its handle, and binding a value as Qt SQL
// holds it (appserver::ToSqlValue) to a statement.
#include <QSqlDatabase>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace appserver {

/// The SQLite handle under a Qt SQL connection; nullptr when the connection is not SQLite.
sqlite3* SqliteHandle(const QSqlDatabase& db);
/// Binds v to parameter index (1-based) of the statement; returns SQLite's result code.
int BindSqliteValue(sqlite3_stmt* stmt, int index, const QVariant& v);

} // namespace appserver
