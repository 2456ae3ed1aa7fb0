#pragma once
// The decimal digits of an extended value, as the formatters see it: at most 18 significant
// digits, then rounded by digit with an exact half going away from zero.
#include <QString>

namespace rtl {

struct TDecimal {
    bool Negative = false;
    bool Special = false;   // NaN or infinity: Text holds "NAN", "INF" or "-INF"
    QString Text;
    QByteArray Digits;      // significant digits, no leading or trailing zeros; empty for zero
    int Exponent = 0;       // value = 0.Digits * 10^Exponent
};

/// Decimal form of Value with 18 significant digits (trailing zeros dropped).
TDecimal ToDecimal(long double Value);
/// Rounds to Count significant digits (half away from zero); Count <= 0 keeps none.
void RoundSignificant(TDecimal& D, int Count);
/// Rounds to Decimals digits after the decimal point (half away from zero).
void RoundDecimals(TDecimal& D, int Decimals);

} // namespace rtl
