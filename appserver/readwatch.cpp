/*
 * Keeps the running totals of one reading and turns a passed bound into an exception. Row is
 * charged for each row handed over, while SQLite's progress handler polls MustStop during the
 * steps in between. Both routes end in Stopped, which words the reason.
 */
#include "appserver/readwatch.h"

#include "remote/answerbudget.h"
#include "remote/callpresence.h"
#include "rtl/exceptions.h"

namespace appserver {

// The client's absence is kept in FClientGone, so a later Stopped still names that reason instead
// of the time limit.
bool TReadWatch::MustStop() {
    if (!remote::ClientPresent()) FClientGone = true;
    return FClientGone || FClock.elapsed() > qint64(FLimits.StatementSeconds) * 1000;
}

void TReadWatch::Row(qint64 bytes) {
    ++FRows;
    FBytes += bytes;
    // Exactly MaxRows rows pass; the row after them throws.
    if (FRows > FLimits.MaxRows)
        throw rtl::EDatabaseError(
            QStringLiteral("La consulta pasó del máximo de %1 filas y se detuvo; agregue condiciones que la limiten")
                .arg(FLimits.MaxRows));
    if (FBytes > FLimits.MaxBytes)
        throw rtl::EDatabaseError(QStringLiteral("La consulta pasó del máximo de %1 MB de resultado y se detuvo; "
                                                 "agregue condiciones que la limiten")
                                      .arg(FLimits.MaxBytes >> 20));
    // The daemon's memory for answers, of this session and in all.
    if (const QString refusal = remote::ChargeAnswer(bytes); !refusal.isEmpty()) throw rtl::EDatabaseError(refusal);
    // Every 256 rows: the time and the client.
    if ((FRows & 255) == 0 && MustStop()) Stopped();
}

void TReadWatch::Stopped() const {
    if (FClientGone)
        throw rtl::EDatabaseError(QStringLiteral("La consulta se detuvo porque el cliente ya no espera la respuesta"));
    throw rtl::EDatabaseError(QStringLiteral("La consulta pasó del tiempo máximo (%1 s) y se detuvo; agregue condiciones que la limiten")
                                  .arg(FLimits.StatementSeconds));
}

} // namespace appserver
