/*
 * Runs the module's load and unload sequences. CargarModulo checks the application, sets the
 * window handle, lets TomarSesion fill the session globals and only then calls CrearObjetos, so
 * the session is in place when the constructors run. DescargarModulo takes the objects down again.
 * The global object pointers are the shared state, and both an unload and a failed creation set
 * them to null.
 */
#include "module/objetos.h"

#include "host/application.h"
#include "host/ugnproce.h"
#include "module/procesarhpv.h"
#include "module/servidores.h"
#include "monitor/UEstProc.h"
#include "rtl/exceptions.h"
#include "rtl/text.h"

#include <QApplication>

using host::Application;

TFrmFormaProcesos* gFrmProceso = nullptr;

void CrearObjetos() {
    try {
        DtmGnLibre = new TDtmGnLibre(Application());
        DtmNmTupex = new TDtmNmTupex(Application());
        FrmNmTupex = TFrmFormaProcesos::Create<TFrmNmTupex>();
        gFrmProceso = FrmNmTupex;
    } catch (...) {
        // A failed load leaves nothing half-made behind; the error goes on to the host.
        delete DtmNmTupex;
        // Freed in reverse order of creation. Deleting a null pointer does nothing, so on a first
        // load this also covers a failure in an earlier constructor.
        delete DtmGnLibre;
        DtmNmTupex = nullptr;
        DtmGnLibre = nullptr;
        FrmNmTupex = nullptr;
        gFrmProceso = nullptr;
        throw;
    }
}

void TomarSesion(const QString& pStProtocolo, const QString& pStAliasCnx, const QString& pStParSrv,
                 const QString& pStParUsu, const QString& pStParPas, const QString& pStParEmp,
                 const QString& pStParHpv, const QString& pStVersion) {
    gStParSrv = pStParSrv;
    gStParUsu = pStParUsu;
    gStParPas = pStParPas;
    gStParEmp = pStParEmp;
    gStParHpv = pStParHpv;
    gStAliasCnx = pStAliasCnx;
    // The split rewrites gStParHpv itself: 10 "AND X=1" leaves 10 in gSlParams and AND X=1 in
    // gStParHpv.
    if (!rtl::Trim(gStParHpv).isEmpty()) ProcesarHpv(gStParHpv);
    else gSlParams.reset();  // an earlier session's words do not carry over
    gStProtocolo = pStProtocolo;
    const modulo::TServidores& s = modulo::Servidores();
    gStServerGUID = s.ServerGUID;
    gStServerName = modulo::kServerName;
    gStServerGUIDNet = s.ServerGUIDNet;
    gStServerNameNet = modulo::kServerNameNet;
    gStPublicKeyToken = s.PublicKeyToken;
    SepararVersionFecha(pStVersion, gStVersionCliente, gStFechaCliente);
}

WId CargarModulo(WId pHandle, const QString& pStProtocolo, const QString& pStAliasCnx,
                 const QString& pStParSrv, const QString& pStParUsu, const QString& pStParPas,
                 const QString& pStParEmp, const QString& pStParHpv, const QString& pStVersion) {
    // The screen is a widget and needs a QApplication; a plain QCoreApplication fails the cast.
    // Testing first means that a refused load changes no global.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw rtl::Exception(QStringLiteral("El módulo necesita la aplicación gráfica del host"));
    gHandleTareas = pHandle;
    Application()->SetHandle(gHandleTareas);
    TomarSesion(pStProtocolo, pStAliasCnx, pStParSrv, pStParUsu, pStParPas, pStParEmp, pStParHpv, pStVersion);
    CrearObjetos();
    return gFrmProceso->Handle();
}

void DescargarModulo() {
    // The monitor's timer would otherwise go on refreshing widgets of a freed screen.
    LiberarEstProc();
    if (DtmGnLibre) delete DtmGnLibre;
    // Closing comes before deletion so that close handling runs on a complete object. The
    // interface data module is freed afterwards and so outlives the screen.
    if (FrmNmTupex) {
        FrmNmTupex->close();
        delete FrmNmTupex;
    }
    if (DtmNmTupex) delete DtmNmTupex;
    // Cleared so that a size call after the unload finds no screen instead of freed memory.
    DtmGnLibre = nullptr;
    FrmNmTupex = nullptr;
    DtmNmTupex = nullptr;
    gFrmProceso = nullptr;
}
