/*
 * Counts the bytes of answers against a total and a per-session limit, and words the refusal when
 * either would be passed. A charge takes room from the budget in advance and counts its answer
 * against that, returning the surplus when it is resized. The budget's counters are shared under
 * its mutex, while a charge has no lock and is found through a pointer kept per thread, which
 * scopes set and restore.
 */
#include "remote/answerbudget.h"

namespace remote {

namespace {

thread_local TAnswerCharge* tCharge = nullptr;

// An answer that grows takes its room in steps of this much, so a reader counting row after
// row seldom reaches the budget's lock.
constexpr qint64 kStep = 1 << 20;

// Rounds up: 1 byte shows as 1 and 1048577 bytes as 2.
QString Megabytes(qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

}  // namespace

QString TAnswerBudget::Take(const QString& session, qint64 bytes, bool force) {
    std::lock_guard lock(FMutex);
    qint64& mine = FBySession[session];
    if (!force && !session.isEmpty() && mine + bytes > FPerSession) {
        // Looking the session up may just have inserted a zero entry; a refusal takes it out
        // again, so refused sessions leave nothing in the map.
        if (mine == 0) FBySession.remove(session);
        return QStringLiteral("La respuesta necesita más memoria de la que el servidor de aplicaciones reserva para "
                              "las respuestas de una sesión (%1 MB, contando las que aún no se han leído); agregue "
                              "condiciones que la limiten")
            .arg(Megabytes(FPerSession));
    }
    if (!force && FUsed + bytes > FTotal) {
        if (mine == 0) FBySession.remove(session);
        return QStringLiteral("El servidor de aplicaciones no tiene memoria libre para más respuestas en este momento "
                              "(%1 MB en respuestas en curso o sin leer); intente de nuevo en un momento")
            .arg(Megabytes(FTotal));
    }
    mine += bytes;
    FUsed += bytes;
    return QString();
}

void TAnswerBudget::Give(const QString& session, qint64 bytes) {
    std::lock_guard lock(FMutex);
    FUsed -= bytes;
    const auto it = FBySession.find(session);
    if (it != FBySession.end() && (*it -= bytes) <= 0) FBySession.erase(it);
}

qint64 TAnswerBudget::Used() {
    std::lock_guard lock(FMutex);
    return FUsed;
}

QString TAnswerCharge::Grow(qint64 bytes) {
    if (!FBudget || bytes <= 0) return QString();
    if (FUsed + bytes > FTaken) {
        // With nothing taken yet, a row of 100 bytes takes a whole step of 1048576, and the next
        // 1048476 bytes are counted without asking the budget.
        const qint64 more = FUsed + bytes - FTaken;
        // A step when there is room for it, else exactly what is needed.
        qint64 take = std::max(more, kStep);
        QString refusal = FBudget->Take(FSession, take);
        if (!refusal.isEmpty() && take > more) refusal = FBudget->Take(FSession, take = more);
        if (!refusal.isEmpty()) return refusal;
        FTaken += take;
    }
    FUsed += bytes;
    return QString();
}

QString TAnswerCharge::Resize(qint64 bytes) {
    if (!FBudget) return QString();
    if (bytes > FUsed) return Grow(bytes - FUsed);
    FUsed = bytes;
    if (FTaken > bytes) FBudget->Give(FSession, FTaken - bytes);
    FTaken = bytes;
    return QString();
}

void TAnswerCharge::Keep(qint64 bytes) {
    // Whatever is lacking is taken by force first, so the Resize below finds its bytes already
    // covered and has no refusal to report.
    if (FBudget && bytes > FTaken) {
        FBudget->Take(FSession, bytes - FTaken, true);
        FTaken = bytes;
    }
    Resize(bytes);
}

QString ChargeAnswer(qint64 bytes) { return tCharge ? tCharge->Grow(bytes) : QString(); }

TAnswerScope::TAnswerScope(TAnswerCharge* charge) : FPrevious(tCharge) { tCharge = charge; }

TAnswerScope::~TAnswerScope() { tCharge = FPrevious; }

}  // namespace remote
