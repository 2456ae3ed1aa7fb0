#pragma once
// The summary of a run as the screen shows it at the end, and the unattended run prints it.
#include <QString>
#include <cstdint>

/// Whether the run ended with errors: a result other than 0, or an error text.
bool CorridaConErrores(int32_t pInResultado, const QString& pStDetalle);

/// The summary's text, lines separated by a carriage return: the elapsed time, the records
/// processed, then the success lines or the error line with the result and the detail.
QString ResumenCorrida(const QString& pStTiempo, int32_t pInRegistros, int32_t pInResultado,
                       const QString& pStDetalle);

/// Puts the run's error, the one the summary brackets, in the library's in-memory error list,
/// which the process error report prints before the session's log rows: a failure of the
/// worker (no connection, the login refused, the server gone) or a text only the server's
/// answer carries is in no log row. Nothing when the detail is empty.
void AnotarErrorDeCorrida(const QString& pStDetalle);
