/*
 * Builds the closing text of a run from its time, record count, result and error detail, with one
 * shared test of failure choosing the ending, and passes the detail on to the library's error
 * list.
 */
#include "screen/resumen.h"

#include "library/UGnLibre.h"

bool CorridaConErrores(int32_t pInResultado, const QString& pStDetalle) {
    return pInResultado != 0 || !pStDetalle.isEmpty();
}

QString ResumenCorrida(const QString& pStTiempo, int32_t pInRegistros, int32_t pInResultado,
                       const QString& pStDetalle) {
    const QChar CR = u'\r';
    // One count fills both sides of "de": 250 records read "250 de 250", in a failed run too.
    const QString n = QString::number(pInRegistros);
    const QString cabeza = QStringLiteral("Tiempo Total de Liquidación: ") + pStTiempo + CR +
                           QStringLiteral("Registros procesados: ") + n + QStringLiteral(" de ") + n + CR;
    if (CorridaConErrores(pInResultado, pStDetalle))
        return cabeza + QStringLiteral("Proceso Terminado con Errores. Ver Detalle.[") +
               QString::number(pInResultado) + QStringLiteral("],[") + pStDetalle + QStringLiteral("]");
    return cabeza + QStringLiteral("Proceso Terminado Exitosamente.") + CR +
           QStringLiteral("Por favor verifique el resultado del envío a Siesa");
}

void AnotarErrorDeCorrida(const QString& pStDetalle) {
    // Without a library module the text is dropped quietly.
    if (DtmGnLibre && !pStDetalle.isEmpty()) DtmGnLibre->GrabarLogQ2Cli(pStDetalle);
}
