#pragma once
// Backups of the server's database and their restore. SQLite: SQLite's online backup, page by
// page, consistent while the daemon keeps writing; PostgreSQL: pg_dump's custom format (of the
// settings' schema when there is one) and pg_restore. The password goes to the tools in their
// environment, never on a command line.
#include "appserver/settings.h"

namespace appserver {

/// Writes a backup of the database to file (through a temporary file beside it, readable by
/// its owner only); rtl::EDatabaseError with the reason when it cannot.
void BackupDatabase(const DatabaseSettings& settings, const QString& file);
/// Replaces the database's contents with the backup's, once the file is checked to be a
/// backup of this server's tables (nothing is touched when it is not); rtl::EDatabaseError
/// with the reason. The daemon must be stopped; it upgrades the tables at its next start.
void RestoreDatabase(const DatabaseSettings& settings, const QString& file);

}  // namespace appserver
