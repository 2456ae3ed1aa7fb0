#pragma once
// The embedded default: the demo database (created when missing) served by the local
// computer's in-process application server, and the session that opens it.
#include "hostapp/sessionargs.h"

#include <QString>

/// ProgID of the local computer's application server the module connects to.
inline const QString kDemoServerProgId = QStringLiteral("VNmTupexBD.VNmTupex");

/// Where the demo keeps its data: $VARNEK_DEMO_DIR, else the user's data folder + "/demo".
QString DemoDataDir();
/// Where the in-process server library is by default (see PrivateLibraryPath).
QString DefaultServerLibraryPath();

/// Makes sure the local computer's application server can be reached: registered in this
/// process, named in the link's settings, or loaded from the default server library. Throws
/// rtl::Exception saying what is missing and how to give it.
void EnsureLocalServer();

/// Prepares the demo and fills the session texts for it (user DEMO, the first company): makes
/// sure the data folder exists, points the local server's settings there (its database is
/// created and filled with the demo data when empty) unless VNMTUPEX_SETTINGS or
/// VNMTUPEX_DATA name a server of the user's, and that the local server is reachable
/// (registered in this process, named in the link's settings, or loaded from the default
/// server library).
/// Throws rtl::Exception with a clear message when the demo cannot be prepared.
void PrepareDemo(TSessionArgs& Args);
