#pragma once
// --dry-run: the pre-check of the server (PreValidar) on the preview the run would send. It
// says which rows Siesa would refuse and why; nothing is sent, cleared or written.
#include "cli/avance.h"
#include "cli/opciones.h"

/// Exit codes as a run's: 0 nothing would be refused, 1 Siesa would refuse lines, 2 the run
/// would end with process errors, 3 the pre-check could not be made.
int VerificarInterfaz(const TOpcionesInterfaz& Opciones, TAvance& Avance, std::FILE* Errores);
