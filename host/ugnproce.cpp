/*
 * Holds the one definition of each session global, shared by the whole process, and the reset that
 * returns them to their empty state.
 */
#include "host/ugnproce.h"

WId gHandleTareas = 0;
QString gStParSrv, gStParUsu, gStParPas, gStParEmp, gStParHpv, gStAliasCnx, gStProtocolo;
QString gStServerGUID, gStServerName, gStServerGUIDNet, gStServerNameNet, gStPublicKeyToken;
QString gStVersionCliente, gStFechaCliente, gStNombProg;
QString gStCodiUsua, gStCodiEmpr, gStPassUsua, gStTipoUsuario, gStDirIP;
int32_t gInSessionID = 0;
std::unique_ptr<QStringList> gSlParams;

namespace host {

void ResetSessionGlobals() {
    gHandleTareas = 0;
    // The list holds addresses, so clear() empties the globals themselves. A text global added
    // above must be added here too, or it survives the reset.
    for (QString* s : {&gStParSrv, &gStParUsu, &gStParPas, &gStParEmp, &gStParHpv, &gStAliasCnx,
                       &gStProtocolo, &gStServerGUID, &gStServerName, &gStServerGUIDNet,
                       &gStServerNameNet, &gStPublicKeyToken, &gStVersionCliente,
                       &gStFechaCliente, &gStNombProg, &gStCodiUsua, &gStCodiEmpr, &gStPassUsua,
                       &gStTipoUsuario, &gStDirIP})
        s->clear();
    gInSessionID = 0;
    gSlParams.reset();
}

} // namespace host
