// The shared object's own translation unit: its code is the nmtupex archive, linked whole;
// this file only gives the library target a source of its own.
#include "module/cnmtupex.h"
