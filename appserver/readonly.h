#pragma once
// The read-only query of each dialect (internal to the server's database layer).
#include "appserver/settings.h"
#include "db/datapacket.h"

#include <QSqlDatabase>
#include <QStringList>
#include <vector>

namespace db {
class TParams;
}

namespace appserver {

/// The longest text or blob a client statement reads, binds or makes on SQLite.
inline constexpr int kSqliteMaxValueBytes = 16 << 20;

/// Makes an SQLite connection read-only: query_only, and an authorizer that allows reading
/// and nothing else, and never the private tables.
void MakeSqliteReader(QSqlDatabase& db);
/// Runs each statement in turn, all in one read transaction (one snapshot of the data), within
/// the limits (time, rows, memory; stopped too when the call's client has gone).
std::vector<db::DataPacket> SqliteReadOnlyQueries(QSqlDatabase& db, const QStringList& sqls, const db::TParams& params,
                                                  const ReadLimits& limits = {});
/// One statement's answer as the bytes of its data packet, written while its rows are read:
/// the packet WriteDataPacket writes for the answer SqliteReadOnlyQueries gives, within the
/// same limits, failing with the same errors.
QByteArray SqliteReadOnlyPacket(QSqlDatabase& db, const QString& sql, const db::TParams& params,
                                const ReadLimits& limits = {});
/// spelling: the texts whose names the answers' columns take, one per statement (the client's
/// statement when sql wraps it); empty: the statements themselves.
std::vector<db::DataPacket> PgReadOnlyQueries(QSqlDatabase& db, const QStringList& sqls, const db::TParams& params,
                                              const ReadLimits& limits = {}, const QStringList& spelling = {});
/// The same for PostgreSQL: the packet WriteDataPacket writes for PgReadOnlyQueries' answer.
QByteArray PgReadOnlyPacket(QSqlDatabase& db, const QString& sql, const db::TParams& params,
                            const ReadLimits& limits = {}, const QString& spelling = {});

} // namespace appserver
