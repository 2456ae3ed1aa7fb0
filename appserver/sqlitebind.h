#pragma once
// Binds a value as Qt SQL holds it (appserver::ToSqlValue) straight to an SQLite statement.
#include <QVariant>

struct sqlite3_stmt;

namespace appserver {

/// Binds v to parameter index (1-based) of the statement; returns SQLite's result code.
int BindSqliteValue(sqlite3_stmt* stmt, int index, const QVariant& v);

} // namespace appserver
