#pragma once
// Open sessions of the server: who logged in, from where, and when the session was last used.
#include <QHash>
#include <QMutex>
#include <QString>
#include <chrono>
#include <optional>

namespace appserver {

struct TSession {
    QString Id;
    int32_t Number = 0;  // the session's number (SessionNumber of Id)
    QString User;      // user code as stored
    QString UserType;
    QString Peer;
    QString Protocol;  // as Set_Appserver recorded them
    QString Server;
    std::chrono::steady_clock::time_point LastUse;
};

/// The 32-bit number clients derive from a session identifier: the identifier itself when it
/// is a positive decimal number, else the first four bytes (big-endian) of its SHA-256, with
/// the top bit cleared and the lowest bit set.
int32_t SessionNumber(const QString& id);

class TSessions {
public:
    explicit TSessions(int idleSeconds) : FIdle(std::chrono::seconds(idleSeconds)) {}
    /// Opens a session and returns it.
    TSession Open(const QString& user, const QString& userType, const QString& peer);
    /// The session, its use time refreshed; ESessionError when unknown or idle too long.
    TSession Touch(const QString& id);
    /// The open session of that number, if any (its use time untouched).
    std::optional<TSession> FindByNumber(int32_t number);
    void Update(const TSession& s);
    void Close(const QString& id);
    int Count();

private:
    std::chrono::steady_clock::duration FIdle;
    QMutex FMutex;
    QHash<QString, TSession> FSessions;
};

} // namespace appserver
