#pragma once
// Claims the movements of a voucher as sent: each pending movement (EST_MOVI "P") the voucher
// was made of becomes "E" and keeps the voucher's consecutive (NRO_CONS). It runs inside the
// transaction that posts the voucher, so the voucher and the marks of its movements are kept
// or lost together, and the database's row locks decide between two runs that read the same
// movements: the second finds them no longer pending and its whole post is undone.
#include "appserver/database.h"
#include "appserver/interface/registros.h"

#include <vector>

namespace interfaz {

/// A movement the voucher was made of is no longer pending: another run claimed it, or it
/// changed after it was read. Nothing was marked.
class EMovimientosOcupados : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

/// The name of the column SentenciaConNumeros adds.
inline constexpr const char* kColumnaNumeros = "LIS_DNCM";
/// A grouped movement statement that also reads, in its last column (kColumnaNumeros), the
/// numbers (RMT_DNCM) of the movements each line is made of, joined by commas: the lines and
/// their movements in one reading of one snapshot. Empty when the statement has no such form.
/// sqlite: the aggregate of SQLite, otherwise that of PostgreSQL.
QString SentenciaConNumeros(const QString& sentencia, bool sqlite);
/// Appends the numbers of such a column's value to numeros; false when it does not read.
bool LeerNumeros(const rtl::Variant& valor, std::vector<qlonglong>& numeros);

/// Marks the movements of the voucher, of the company's movements alone, on the writer, inside
/// the caller's transaction; returns how many. With numeros (the movements read in the same snapshot as the voucher's
/// lines), exactly those; without, the pending movements whose grouping values equal a line's, which must add up to the
/// line's value. EMovimientosOcupados when a movement is not pending as read; rtl::EDatabaseError on a database
/// failure. Either way the caller rolls back.
/// estado: the state they are given ("E" sent, or "R" while a remote ERP is asked).
int MarcarEnviados(appserver::TDatabase& db, int16_t empresa, const TComprobante& comprobante,
                   const std::vector<qlonglong>* numeros = nullptr, const QString& estado = QStringLiteral("E"));

}  // namespace interfaz
