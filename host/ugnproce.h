#pragma once
// Session globals of the host framework. The module writes the load parameters into them; the
// base process form fills the ones the framework owns when it connects.
#include <QString>
#include <QStringList>
#include <QtGui/qwindowdefs.h>
#include <cstdint>
#include <memory>

/// The host's task-area window (native window id).
extern WId gHandleTareas;

extern QString gStParSrv;     // application server computer
extern QString gStParUsu;     // user name
extern QString gStParPas;     // password (memory only, never written anywhere)
extern QString gStParEmp;     // company
extern QString gStParHpv;     // filter string; its AND condition after the split
extern QString gStAliasCnx;   // connection alias
extern QString gStProtocolo;  // connection protocol word
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;
extern QString gStVersionCliente;
extern QString gStFechaCliente;
extern QString gStNombProg;  // program code, set by the screen

// Filled by the framework when the base form connects.
extern QString gStCodiUsua;
extern QString gStCodiEmpr;
extern QString gStPassUsua;
extern QString gStTipoUsuario;
extern QString gStDirIP;
extern int32_t gInSessionID;

/// The words of the filter string other than its AND condition; absent until a non-blank
/// filter string has been split.
extern std::unique_ptr<QStringList> gSlParams;

namespace host {
/// Clears every session global (tests and a fresh host session).
void ResetSessionGlobals();
} // namespace host
