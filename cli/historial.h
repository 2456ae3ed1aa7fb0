#pragma once
// --historial: the record of sends the server keeps (Historial), newest first, as a table.
#include "cli/opciones.h"

#include <cstdio>

/// 0 when listed (also when there is nothing to list), 3 when it could not be asked for.
int ListarHistorial(const TOpcionesInterfaz& Opciones, std::FILE* Salida, std::FILE* Errores);
