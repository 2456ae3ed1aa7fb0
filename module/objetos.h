#pragma once
// The module's three objects, created at load and freed at unload.
#include "host/frmformaprocesos.h"
#include "library/UGnLibre.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"

#include <QtGui/qwindowdefs.h>

// DtmGnLibre, DtmNmTupex and FrmNmTupex are declared with their classes.
/// The process screen as the size functions and the load result use it.
extern TFrmFormaProcesos* gFrmProceso;

/// Creates the library data module, the interface data module and the screen, in this
/// order, owned by the application object.
void CrearObjetos();

/// The session texts of a load written into the session globals, with the server constants
/// (the load sequence without the window and the objects).
void TomarSesion(const QString& pStProtocolo, const QString& pStAliasCnx, const QString& pStParSrv,
                 const QString& pStParUsu, const QString& pStParPas, const QString& pStParEmp,
                 const QString& pStParHpv, const QString& pStVersion);
/// The load sequence shared by both load entries; returns the screen's window id.
WId CargarModulo(WId pHandle, const QString& pStProtocolo, const QString& pStAliasCnx,
                 const QString& pStParSrv, const QString& pStParUsu, const QString& pStParPas,
                 const QString& pStParEmp, const QString& pStParHpv, const QString& pStVersion);
/// The unload sequence.
void DescargarModulo();
