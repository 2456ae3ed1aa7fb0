#pragma once
// The module's three object classes: the library data module, the interface data module and
// the process screen, from their own folders when they are part of the build, otherwise from
// the stand-ins (real objects with the right owner and the base form's components, so that
// loading, resizing and unloading work).
#include "host/frmformaprocesos.h"

#ifdef VARNEK_HAS_GNLIBRE
#include "library/UGnLibre.h"
#else
#include "module/standin_gnlibre.h"
#endif

#ifdef VARNEK_HAS_NMSCREEN
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"
#else
#include "module/standin_screen.h"
#endif
