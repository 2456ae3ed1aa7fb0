#pragma once
// Which servers are running, so that what a crashed server left behind can be told from the
// work of a server still running (also in another process, or on another computer sharing a
// PostgreSQL database). Each server holds a lock for its life: on SQLite an flock on a file
// beside the database, on PostgreSQL a session advisory lock. The lock goes with the process,
// however it ends; a server whose lock can be taken is gone.
#include "appserver/database.h"

#include <QString>

namespace appserver {

class TServerInstance {
public:
    /// Takes the lock of a new server identifier; rtl::EDatabaseError when it cannot.
    explicit TServerInstance(TDatabase& db);
    ~TServerInstance();
    TServerInstance(const TServerInstance&) = delete;
    TServerInstance& operator=(const TServerInstance&) = delete;
    const QString& Id() const { return FId; }

private:
    QString FId;
    int FFile = -1;          // SQLite: the lock file
    QString FFileName;
    QString FConnection;     // PostgreSQL: the connection holding the advisory lock
};

/// Whether the server of that identifier still runs (holds its lock).
bool ServerInstanceAlive(TDatabase& db, const QString& id);

/// Deletes the registry rows (GN_RGPRO) of runs whose server is gone, with their entries in
/// SV_CORRI; returns how many runs. Logged on the server's log.
int ClearRunsOfGoneServers(TDatabase& db);

} // namespace appserver
