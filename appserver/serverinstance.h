#pragma once
// Which servers are running, so that what a crashed server left behind can be told from the
// work of a server still running (also in another process, or on another computer sharing a
// PostgreSQL database). Each server holds a lock for its life: on SQLite an flock on a file
// beside the database, on PostgreSQL a session advisory lock. The lock goes with the process,
// however it ends; a server whose lock can be taken is gone. On PostgreSQL the lock also dies
// with its session when the database restarts: a thread of the server takes it again every
// few seconds when it is lost, and renews a lease in SV_SERVI that tells the others, until it
// has, that the server is alive.
#include "appserver/database.h"

#include <QString>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace appserver {

/// Seconds a server's lease lasts without renewal, and between renewals.
inline constexpr int kLeaseSeconds = 30;
inline constexpr int kLeaseRenewSeconds = 5;

class TServerInstance {
public:
    /// Takes the lock (and the lease) of a new server identifier; rtl::EDatabaseError when it
    /// cannot.
    explicit TServerInstance(TDatabase& db);
    ~TServerInstance();
    TServerInstance(const TServerInstance&) = delete;
    TServerInstance& operator=(const TServerInstance&) = delete;
    const QString& Id() const { return FId; }

private:
    void Renew(std::promise<QString>& started);
    TDatabase& FDb;
    QString FId;
    int FFile = -1;          // SQLite: the lock file
    QString FFileName;
    std::thread FRenewer;  // PostgreSQL: holds the lock, renews the lease
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
};

/// Whether the server of that identifier still runs (holds its lock, or is about to take it
/// again after a restart of the database).
bool ServerInstanceAlive(TDatabase& db, const QString& id);

/// Deletes the registry rows (GN_RGPRO) of runs whose server is gone, with their entries in
/// SV_CORRI; returns how many runs. Logged on the server's log.
int ClearRunsOfGoneServers(TDatabase& db);

} // namespace appserver
