#pragma once
// The embedded default: the demo database (created when missing) served by the local
// computer's in-process application server, and the session that opens it.
#include "hostapp/sessionargs.h"

/// Prepares the demo and fills the session texts for it; throws with a clear message when
/// the demo cannot be prepared.
void PrepareDemo(TSessionArgs& Args);
