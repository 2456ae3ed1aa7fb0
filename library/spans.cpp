/*
 * Turns the gap between two date-time values into signed whole milliseconds (0.5 gives 43200000),
 * throwing when it is not finite or too large for 64 bits.
 */
#include "library/spans.h"

#include "rtl/exceptions.h"

#include <cmath>

namespace gnlibre {

int64_t MilisegundosEntre(rtl::TDateTime ini, rtl::TDateTime fin) {
    long double d = ((long double)fin.Value - (long double)ini.Value) * (long double)kMsDia;
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18L)
        throw rtl::ERangeError(QStringLiteral("Intervalo de tiempo fuera de rango"));
    return std::llroundl(d);
}

} // namespace gnlibre
