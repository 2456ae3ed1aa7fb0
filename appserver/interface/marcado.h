#pragma once
// Marks the movements of a posted voucher as sent: every pending movement (EST_MOVI "P") whose
// grouping columns equal those of a line of the voucher becomes "E" and keeps the voucher's
// consecutive (NRO_CONS), in one transaction, so a second run of the same date finds nothing
// pending to post again.
#include "appserver/database.h"
#include "appserver/interface/registros.h"

namespace interfaz {

/// Returns the number of movements marked; rtl::EDatabaseError (nothing marked) on failure.
int MarcarEnviados(appserver::TDatabase& db, const TComprobante& comprobante);

}  // namespace interfaz
