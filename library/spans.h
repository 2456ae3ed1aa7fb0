#pragma once
// Spans between two instants in whole milliseconds. Instants carry millisecond resolution, so
// the difference of two date-time values is rounded to the nearest millisecond before any
// truncation: 08:00 to 09:01 is exactly 61 minutes, not 60 minutes and 59.999 seconds.
#include "rtl/datetime.h"

#include <cstdint>

namespace gnlibre {

constexpr int64_t kMsDia = 86400000;

/// (fin - ini) in whole milliseconds; rtl::ERangeError when either value is not finite.
int64_t MilisegundosEntre(rtl::TDateTime ini, rtl::TDateTime fin);

} // namespace gnlibre
