#pragma once
// Slows password guessing: failed logins are counted per address, and per user at an address.
// After a few failures the next attempt must wait, twice as long after each further failure,
// and after many the logins are locked for a while; a count is forgotten once its failures are
// that old. A user's count belongs to the address the failures came from, so failures from one
// address never hold the user at another (nobody who reaches the port can lock users out);
// an address's own count holds it for every user. Failures and locks go to the server's log.
#include <QHash>
#include <QMutex>
#include <QString>
#include <chrono>

namespace appserver {

struct LoginThrottleSettings {
    int FreeFailures = 5;    // failures without a wait
    int LockFailures = 20;   // failures that lock
    int LockSeconds = 900;   // length of a lock, and how long failures are remembered
    int DelayMs = 1000;      // the first wait; it doubles with each further failure
};

class TLoginThrottle {
public:
    explicit TLoginThrottle(LoginThrottleSettings settings) : FSettings(settings) {}
    /// Empty when the user may try from the address now; else the refusal, in Spanish.
    QString Refusal(const QString& user, const QString& address);
    void Failed(const QString& user, const QString& address);
    void Succeeded(const QString& user, const QString& address);

private:
    using Clock = std::chrono::steady_clock;
    struct Count {
        int Failures = 0;
        Clock::time_point Last;
        Clock::time_point Until;  // no attempt before this
        bool Locked = false;
    };
    Count& Find(QHash<QString, Count>& table, const QString& key, Clock::time_point now);
    QString Refusal(const QHash<QString, Count>& table, const QString& key, Clock::time_point now) const;
    void Fail(Count& c, const QString& what, Clock::time_point now);
    QString Refusal(const Count& c, Clock::time_point now) const;

    LoginThrottleSettings FSettings;
    QMutex FMutex;
    QHash<QString, Count> FByAddress;
    QHash<QString, Count> FByUserAt;  // key: user, NUL, address
};

} // namespace appserver
