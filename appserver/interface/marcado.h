#pragma once
// Marks the movements of a posted voucher as sent: every pending movement (EST_MOVI "P") whose
// grouping columns equal those of a line of the voucher becomes "E" and keeps the voucher's
// consecutive (NRO_CONS), in one transaction, so a second run of the same date finds nothing
// pending to post again.
#include "appserver/database.h"
#include "appserver/interface/registros.h"

#include <QSet>

namespace interfaz {

/// The numbers (RMT_DNCM) of the movements a grouped movement statement reads: its FROM and
/// WHERE without the grouping; empty when the statement has no such form.
QString SentenciaNumeros(const QString& sentencia);

/// Returns the number of movements marked; rtl::EDatabaseError (nothing marked) on failure.
/// With numeros, only the movements among them are marked (those the run's statement read).
int MarcarEnviados(appserver::TDatabase& db, const TComprobante& comprobante,
                   const QSet<qlonglong>* numeros = nullptr);

}  // namespace interfaz
