#pragma once
// The bounds of one client statement: a time limit, a number of rows and an amount of memory
// for its answer, and its client still waiting for it. The dialects' readers ask as they go
// and stop the statement with the reason in Spanish.
#include "appserver/settings.h"

#include <QElapsedTimer>
#include <QString>

namespace appserver {

class TReadWatch {
public:
    explicit TReadWatch(const ReadLimits& limits) : FLimits(limits) { FClock.start(); }
    /// Whether the statement must stop now: its time is up or its client has gone (cheap
    /// enough for SQLite's progress handler).
    bool MustStop();
    /// Counts one row of about that many bytes; rtl::EDatabaseError when a bound is passed.
    void Row(qint64 bytes);
    /// rtl::EDatabaseError with the reason the statement was stopped.
    [[noreturn]] void Stopped() const;
    const ReadLimits& Limits() const { return FLimits; }

private:
    ReadLimits FLimits;
    QElapsedTimer FClock;
    qint64 FRows = 0;
    qint64 FBytes = 0;
    bool FClientGone = false;
};

} // namespace appserver
