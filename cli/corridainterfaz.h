#pragma once
// The unattended run of one interface: the screen's "Aceptar" without the screen. It signs in
// with the session settings, previews the records the screen would send, clears the session's
// error log, runs the worker TThLiquidador, follows its progress through Progreso, clears the
// registry row, and writes the Siesa error document and the two error reports as PDF.
#include "cli/avance.h"
#include "cli/opciones.h"

/// Exit codes of varnek-interfaz.
enum TSalida : int {
    salExito = 0,       // sent, nothing rejected
    salRechazos = 1,    // Siesa rejected lines
    salErrores = 2,     // the process ended with errors
    salNoInicio = 3,    // could not start: options, settings, server, login, nothing to send
};

/// Runs what the options ask for; the reason of a failure goes to Errores, in Spanish.
int EjecutarInterfaz(const TOpcionesInterfaz& Opciones, TAvance& Avance, std::FILE* Errores);
