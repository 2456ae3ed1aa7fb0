#pragma once
// How the run tells its progress: a bar redrawn in place on a terminal, plain lines (one per
// change, at most every few seconds) when the output goes to a file or the journal.
#include <QString>
#include <chrono>
#include <cstdio>

class TAvance {
public:
    TAvance(std::FILE* Salida, bool Terminal) : FSalida(Salida), FTerminal(Terminal) {}

    /// A line of its own (ends the bar's line first).
    void Linea(const QString& Texto);
    /// Records processed of the total, and the employee handled last.
    void Progreso(int Hechos, int Total, const QString& Empleado);
    /// Ends the bar's line.
    void Terminar();

private:
    std::FILE* FSalida;
    bool FTerminal;
    bool FEnBarra = false;
    int FUltimo = -1;
    std::chrono::steady_clock::time_point FUltimaLinea{};
};
