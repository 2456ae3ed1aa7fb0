/*
 * Writes progress as a bar redrawn in place or as plain lines, as FTerminal says. FEnBarra
 * remembers that the cursor still stands on a bar, so Linea ends it before printing.
 */
#include "cli/avance.h"

namespace {

constexpr int kAncho = 30;
constexpr auto kEntreLineas = std::chrono::seconds(5);

} // namespace

void TAvance::Linea(const QString& Texto) {
    Terminar();
    std::fprintf(FSalida, "%s\n", Texto.toLocal8Bit().constData());
    std::fflush(FSalida);
}

void TAvance::Progreso(int Hechos, int Total, const QString& Empleado) {
    if (Total < 1) Total = 1;
    // More done than expected raises the total, so the bar never overflows: 12 of 10 shows as 12
    // de 12, 100%.
    if (Hechos > Total) Total = Hechos;
    const int pct = int(qint64(Hechos) * 100 / Total);
    if (FTerminal) {
        const int llenas = int(qint64(Hechos) * kAncho / Total);
        QString barra = QString(llenas, u'#') + QString(kAncho - llenas, u'-');
        QString texto = QStringLiteral("\r[%1] %2 de %3 (%4%)").arg(barra).arg(Hechos).arg(Total).arg(pct);
        if (!Empleado.isEmpty()) texto += u' ' + Empleado.left(40);
        std::fprintf(FSalida, "%s\x1b[K", texto.toLocal8Bit().constData());
        std::fflush(FSalida);
        FEnBarra = true;
        return;
    }
    const auto ahora = std::chrono::steady_clock::now();
    // FUltimo at -1 lets the first line out at once; the final count skips the five-second wait,
    // but a repeated count is dropped.
    if (Hechos == FUltimo || (FUltimo >= 0 && Hechos < Total && ahora - FUltimaLinea < kEntreLineas)) return;
    FUltimo = Hechos;
    FUltimaLinea = ahora;
    std::fprintf(FSalida, "Registros procesados: %d de %d (%d%%)\n", Hechos, Total, pct);
    std::fflush(FSalida);
}

void TAvance::Terminar() {
    if (!FEnBarra) return;
    std::fputc('\n', FSalida);
    std::fflush(FSalida);
    FEnBarra = false;
}
