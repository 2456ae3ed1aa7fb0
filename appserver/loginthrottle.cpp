/*
 * Counts failed logins in two tables, one by address and one by user at an address, both guarded
 * by one mutex. Refusal reads them without changing them, Failed raises both counts and lets Fail
 * set how long each one holds, and Succeeded drops the user's count. Nothing ties these calls
 * together, so the throttle works only if its caller asks Refusal before each attempt and reports
 * the outcome afterwards.
 */
#include "appserver/loginthrottle.h"

#include "appserver/serverlog.h"

#include <algorithm>

namespace appserver {

namespace {

// The NUL keeps the two parts apart: without it, "ab" at "c" and "a" at "bc" would share a count.
QString UserAt(const QString& user, const QString& address) { return user + QChar(0) + address; }

}  // namespace

// Call with FMutex held. It adds a zero count for a new key, and the reference it returns holds
// only until that table changes again.
TLoginThrottle::Count& TLoginThrottle::Find(QHash<QString, Count>& table, const QString& key, Clock::time_point now) {
    const auto memory = std::chrono::seconds(FSettings.LockSeconds);
    // Old counts go, so the table stays as small as the recent failures.
    if (table.size() > 10000)
        for (auto it = table.begin(); it != table.end();)
            it = now - it->Last > memory && now >= it->Until ? table.erase(it) : std::next(it);
    Count& c = table[key];
    // Starting afresh also clears Locked, so a later lock is logged again.
    if (c.Failures > 0 && now - c.Last > memory && now >= c.Until) c = Count{};
    return c;
}

QString TLoginThrottle::Refusal(const Count& c, Clock::time_point now) const {
    if (now >= c.Until) return QString();
    // The cast drops the fraction and the 1 makes up for it, so 0.5 s left reads as 1 and never as
    // 0.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(c.Until - now).count() + 1;
    const auto amount = [](qint64 n, const char* unit) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
    };
    // Minutes round up: 61 s gives 120 / 60 = 2.
    if (c.Locked)
        return QStringLiteral("Demasiados intentos de ingreso fallidos: el ingreso está bloqueado; intente de nuevo "
                              "en %1")
            .arg(amount((left + 59) / 60, "minuto"));
    return QStringLiteral("Demasiados intentos de ingreso fallidos; intente de nuevo en %1").arg(amount(left, "segundo"));
}

QString TLoginThrottle::Refusal(const QHash<QString, Count>& table, const QString& key, Clock::time_point now) const {
    // Looked up, never added: an attempt adds nothing until it fails.
    const auto it = table.constFind(key);
    return it == table.constEnd() ? QString() : Refusal(*it, now);
}

QString TLoginThrottle::Refusal(const QString& user, const QString& address) {
    QMutexLocker lock(&FMutex);
    const auto now = Clock::now();
    const QString r = Refusal(FByAddress, address, now);
    return r.isEmpty() ? Refusal(FByUserAt, UserAt(user, address), now) : r;
}

void TLoginThrottle::Fail(Count& c, const QString& what, Clock::time_point now) {
    ++c.Failures;
    c.Last = now;
    // A failure reported during a lock pushes Until forward again, but only the first lock is
    // logged.
    if (c.Failures >= FSettings.LockFailures) {
        c.Until = now + std::chrono::seconds(FSettings.LockSeconds);
        if (!c.Locked)
            ServerLog(QStringLiteral("Ingreso bloqueado %1 s para %2 tras %3 intentos fallidos")
                          .arg(FSettings.LockSeconds)
                          .arg(what)
                          .arg(c.Failures));
        c.Locked = true;
    } else if (c.Failures >= FSettings.FreeFailures) {
        // With the defaults, failure 5 waits 1 s, failure 6 waits 2 s and failure 8 waits 8 s;
        // failure 15 would wait 1024 s and is cut to 900. The limit of 20 keeps the shift within
        // 64 bits.
        const int doublings = std::min(c.Failures - FSettings.FreeFailures, 20);
        const auto wait = std::min<std::chrono::milliseconds::rep>(qint64(FSettings.DelayMs) << doublings,
                                                                   qint64(FSettings.LockSeconds) * 1000);
        c.Until = now + std::chrono::milliseconds(wait);
    }
}

void TLoginThrottle::Failed(const QString& user, const QString& address) {
    QMutexLocker lock(&FMutex);
    const auto now = Clock::now();
    // The two references point into different tables, so the second Find cannot invalidate the
    // first.
    Count& a = Find(FByAddress, address, now);
    Count& u = Find(FByUserAt, UserAt(user, address), now);
    Fail(a, QStringLiteral("la dirección ") + address, now);
    Fail(u, QStringLiteral("el usuario %1 desde %2").arg(user, address), now);
    ServerLog(QStringLiteral("Ingreso fallido del usuario %1 desde %2 (%3 fallidos de la dirección, %4 del usuario en "
                             "ella)")
                  .arg(user, address)
                  .arg(a.Failures)
                  .arg(u.Failures));
}

void TLoginThrottle::Succeeded(const QString& user, const QString& address) {
    QMutexLocker lock(&FMutex);
    // The address keeps its count, so one good login does not wipe out its failures with other
    // users.
    FByUserAt.remove(UserAt(user, address));
}

} // namespace appserver
