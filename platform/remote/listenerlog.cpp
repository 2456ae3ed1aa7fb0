/*
 * Keeps one table of causes under a mutex, decides there whether a line may go out, and does the
 * logging itself after the lock is released.
 */
#include "remote/listenerlog.h"

#include <map>
#include <mutex>
#include <string>

Q_LOGGING_CATEGORY(lcListener, "varnek.listener")

namespace remote {

namespace {

struct TCauseCount {
    std::chrono::steady_clock::time_point Last;
    bool Written = false;
    long Dropped = 0;
};

}  // namespace

void ListenerLog(const char* Cause, const QString& Detail, std::chrono::steady_clock::time_point Now) {
    static std::mutex mutex;
    static std::map<std::string, TCauseCount> causes;
    long dropped = 0;
    {
        std::lock_guard lock(mutex);
        TCauseCount& c = causes[Cause];
        // Last moves only when a line is written: after one at 0 s, calls at 0.4 s and 0.9 s are
        // dropped, and one at 1.0 s goes out counting 2 more.
        if (c.Written && Now - c.Last < std::chrono::seconds(1)) {
            ++c.Dropped;
            return;
        }
        c.Written = true;
        c.Last = Now;
        dropped = std::exchange(c.Dropped, 0);
    }
    if (dropped == 0) qCWarning(lcListener).noquote() << Detail;
    else qCWarning(lcListener).noquote() << QStringLiteral("%1 (y %2 más por la misma causa)").arg(Detail).arg(dropped);
}

}  // namespace remote
