#pragma once
// The process error log of a run in GN_DLOGE, written as the suite's log writer writes it:
// one row per company, session (RMT_LOGP), user, program and thread; its first line creates
// the row and every later line is appended after a carriage return and line feed. A line is
// "<b>" + code + "</b>  " + message, cut to 1024 characters. Each write is committed at once;
// lines known together (the rows of a run that could not be built) go in one write.
#include "appserver/database.h"
#include "rtl/datetime.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

namespace interfaz {

class TLogProceso {
public:
    TLogProceso(appserver::TDatabase& db, int16_t empresa, int32_t sesion, QString usuario, QString programa,
                rtl::TDateTime fecProc, int32_t hilo = 0);
    /// Writes one line. A failure to write is kept (FalloEscritura) and does not raise, so
    /// the error being logged is not lost behind it; the line stays in Lineas.
    void Grabar(const QString& codigo, const QString& mensaje);
    /// Several lines (code and message each), in order, in one write: the row is read and
    /// written once for all of them, not once per line.
    void Grabar(const std::vector<std::pair<QString, QString>>& lineas);
    int Cantidad() const { return int(FLineas.size()); }
    /// Every line of this run, in order.
    const QStringList& Lineas() const { return FLineas; }
    /// The first failure to write a line to the table (empty when every line was written).
    const QString& FalloEscritura() const { return FFallo; }

    /// The line as stored: "<b>code</b>  message", at most 1024 characters.
    static QString Linea(const QString& codigo, const QString& mensaje);

private:
    appserver::TDatabase& FDb;
    int16_t FEmpresa;
    int32_t FSesion;
    QString FUsuario, FPrograma;
    rtl::TDateTime FFecProc;
    int32_t FHilo;
    QStringList FLineas;
    QString FFallo;
};

}  // namespace interfaz
