#pragma once
// The read-only query of each dialect (internal to the server's database layer).
#include "db/datapacket.h"

#include <QSqlDatabase>

namespace db {
class TParams;
}

namespace appserver {

/// Makes an SQLite connection read-only: query_only, and an authorizer that allows reading
/// and nothing else, and never the private tables.
void MakeSqliteReader(QSqlDatabase& db);
db::DataPacket SqliteReadOnlyQuery(QSqlDatabase& db, const QString& sql, const db::TParams& params);
db::DataPacket PgReadOnlyQuery(QSqlDatabase& db, const QString& sql, const db::TParams& params);

} // namespace appserver
