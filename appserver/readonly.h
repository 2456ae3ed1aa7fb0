#pragma once
// The read-only query of each dialect (internal to the server's database layer).
#include "db/datapacket.h"

#include <QSqlDatabase>
#include <QStringList>
#include <vector>

namespace db {
class TParams;
}

namespace appserver {

/// Makes an SQLite connection read-only: query_only, and an authorizer that allows reading
/// and nothing else, and never the private tables.
void MakeSqliteReader(QSqlDatabase& db);
/// Runs each statement in turn, all in one read transaction (one snapshot of the data).
std::vector<db::DataPacket> SqliteReadOnlyQueries(QSqlDatabase& db, const QStringList& sqls, const db::TParams& params);
std::vector<db::DataPacket> PgReadOnlyQueries(QSqlDatabase& db, const QStringList& sqls, const db::TParams& params);

} // namespace appserver
