#pragma once
// The interface's methods of the application-server object: ProgramLogin, ProcClientes,
// ProcProveedores, ProcTerceros, ProcMovContable and Progreso. They register
// themselves when the server library loads.
#include <cstdint>

namespace interfaz {

/// Pacing of interface runs: a pause after each record sent, so that a demo run can be
/// watched. The server's setting PaceMs gives it; this overrides it for the whole process
/// (-1, the start: no override; a negative value drops it).
int PausaPorRegistroMs();
void SetPausaPorRegistroMs(int ms);

}  // namespace interfaz
