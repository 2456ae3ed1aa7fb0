#pragma once
// The methods of the server's core: the server's date, the clean-up statements, the political
// division lookup, the session's link settings, and a clean "not implemented" answer for the
// interface methods until their handlers are registered.
#include "appserver/methods.h"

namespace appserver {

void AddBasicMethods(TMethodTable& table);

/// The statements EjecutarSQL accepts, as sent by the library (runs of blanks included).
const QStringList& CleanupStatements();

} // namespace appserver
