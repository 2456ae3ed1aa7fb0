#pragma once
// The pre-check of a preview: the statement the screen previewed is read as a run reads it,
// its records are built and put through the ERP's acceptance rules, and nothing is posted,
// claimed, logged or kept. It answers the error document the run would get and the rows of
// the statement the run would not post, with the reasons.
#include "appserver/database.h"
#include "appserver/interface/corrida.h"
#include "appserver/interface/pasarela.h"

#include <QStringList>
#include <vector>

namespace interfaz {

/// A row of the statement that the run would not post.
struct TFilaRechazada {
    int Fila = 0;        // 1-based, in the statement's order
    QStringList Motivos; // the ERP's details, or why the row cannot become a record
    QString Clave;       // COD_TERC of a third party, COD_CUEN of a movement, as text
};

struct TPrevalidacion {
    int32_t Resultado = 0;  // the lines the run would write to the process log
    QString Error;          // the failure that would stop the run
    int Leidos = 0;         // rows of the statement
    std::vector<TRechazo> Rechazos;     // what the error document lists
    std::vector<TFilaRechazada> Filas;  // in row order
    QStringList Comprobante;            // why the voucher as a whole would be refused

    /// [2 or 0, document, rows read, rejections, [[row, [reasons], key]...], [voucher reasons]].
    rtl::Variant DataOut() const;
};

/// Applies the acceptance rules to the rows of a statement for an interface (the consecutive
/// counts for the movements only). Never throws: failures come back in Error.
TPrevalidacion Prevalidar(appserver::TDatabase& db, const TContextoCorrida& contexto, TInterfaz tipo,
                          const QString& sentencia, rtl::TDateTime fecha, int32_t consecutivo);

}  // namespace interfaz
