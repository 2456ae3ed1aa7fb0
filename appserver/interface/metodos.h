#pragma once
// The interface's methods of the application-server object: ProgramLogin, ProcClientes,
// ProcProveedores, ProcTerceros, ProcMovContable and Progreso. They register
// themselves when the server library loads.
#include <cstdint>

namespace interfaz {

/// Pacing of interface runs: a pause after each record sent, so that a demo run can be
/// watched (0: none). Starts from the environment variable VNMTUPEX_PAUSA_MS.
int PausaPorRegistroMs();
void SetPausaPorRegistroMs(int ms);

}  // namespace interfaz
