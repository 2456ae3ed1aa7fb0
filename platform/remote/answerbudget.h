#pragma once
// Memory for answers being built or waiting for their client to read them: one budget for the
// whole daemon and one for each session. A listener takes a charge for each call and keeps it
// until the answer has been written or the connection dropped; while the call runs, a server's
// reader grows it as its answer grows (ChargeAnswer), and the call is refused in Spanish when a
// budget would be passed. In-process, with no charge set, nothing is bounded here.
#include <QHash>
#include <QString>
#include <mutex>

namespace remote {

class TAnswerBudget {
public:
    TAnswerBudget(qint64 total, qint64 perSession) : FTotal(total), FPerSession(perSession) {}
    /// Takes bytes for a session (empty: a call without one); empty when there was room (or
    /// always, forced), else the refusal.
    QString Take(const QString& session, qint64 bytes, bool force = false);
    void Give(const QString& session, qint64 bytes);
    qint64 Used();

private:
    const qint64 FTotal, FPerSession;
    std::mutex FMutex;
    qint64 FUsed = 0;
    QHash<QString, qint64> FBySession;
};

/// One answer's share of a budget (none: unbounded), given back when the charge ends.
class TAnswerCharge {
public:
    explicit TAnswerCharge(TAnswerBudget* budget) : FBudget(budget) {}
    ~TAnswerCharge() { Resize(0); }
    TAnswerCharge(const TAnswerCharge&) = delete;
    TAnswerCharge& operator=(const TAnswerCharge&) = delete;
    /// The session the answer is for; set before anything is charged.
    void SetSession(const QString& session) { FSession = session.left(64); }
    /// Counts bytes more; the refusal when the budget has no room for them (nothing counted).
    QString Grow(qint64 bytes);
    /// Counts exactly bytes from now on; the refusal when that is more and there is no room.
    QString Resize(qint64 bytes);
    /// Counts exactly bytes from now on, with room or without: for an answer whose call has
    /// done its work already, which a refusal would hide.
    void Keep(qint64 bytes);

private:
    TAnswerBudget* FBudget;
    QString FSession;
    qint64 FUsed = 0;   // bytes of the answer
    qint64 FTaken = 0;  // bytes taken from the budget: FUsed, rounded up while it grows
};

/// Grows the charge of the call this thread serves; empty when there is room or no charge.
QString ChargeAnswer(qint64 bytes);

/// Sets the thread's charge for one scope and restores the previous one at its end.
class TAnswerScope {
public:
    explicit TAnswerScope(TAnswerCharge* charge);
    ~TAnswerScope();
    TAnswerScope(const TAnswerScope&) = delete;
    TAnswerScope& operator=(const TAnswerScope&) = delete;

private:
    TAnswerCharge* FPrevious;
};

}  // namespace remote
