/*
 * Turns a long double into a string of decimal digits with a power of ten, and rounds that string
 * digit by digit for the number formatters. ToDecimal prints the value in exponent form and takes
 * the text apart. The two rounding calls work out how many leading digits stay and leave the carry
 * to Cut, which ends in Strip so that no zeros remain at either end.
 */
#include "decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rtl {

namespace {

void Strip(TDecimal& D) {
    int lead = 0;
    while (lead < D.Digits.size() && D.Digits[lead] == '0') ++lead;
    D.Digits.remove(0, lead);
    // Each leading zero dropped moves the point: digits 05 with exponent 0 become 5 with exponent
    // -1.
    D.Exponent -= lead;
    while (!D.Digits.isEmpty() && D.Digits.back() == '0') D.Digits.chop(1);
    if (D.Digits.isEmpty()) D.Exponent = 0;
}

// Keeps the first Keep digits, adding one to the last when the next digit is 5 or more.
void Cut(TDecimal& D, int Keep) {
    if (Keep >= D.Digits.size()) return;
    if (Keep < 0) {
        D.Digits.clear();
        D.Exponent = 0;
        return;
    }
    bool up = D.Digits[Keep] >= '5';
    D.Digits.truncate(Keep);
    if (up) {
        int i = Keep - 1;
        while (i >= 0 && D.Digits[i] == '9') D.Digits[i--] = '0';
        if (i >= 0) {
            D.Digits[i] = char(D.Digits[i] + 1);
        } else {
            D.Digits.prepend('1');
            // Only nines were kept: 99.6 cut to two digits turns into 00, then 100 with exponent
            // 3, which Strip shortens to 1.
            ++D.Exponent;
        }
    }
    Strip(D);
}

} // namespace

TDecimal ToDecimal(long double Value) {
    TDecimal d;
    if (std::isnan(Value)) {
        d.Special = true;
        d.Text = QStringLiteral("NAN");
        return d;
    }
    d.Negative = std::signbit(Value);
    if (std::isinf(Value)) {
        d.Special = true;
        d.Text = d.Negative ? QStringLiteral("-INF") : QStringLiteral("INF");
        return d;
    }
    if (Value == 0) {
        d.Negative = false;
        return d;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(Value));  // d.ddddddddddddddddde±x
    const char* e = std::strchr(buf, 'e');
    d.Digits.append(buf[0]);
    d.Digits.append(buf + 2, int(e - buf - 2));
    d.Exponent = std::atoi(e + 1) + 1;
    Strip(d);
    return d;
}

void RoundSignificant(TDecimal& D, int Count) {
    if (D.Special || D.Digits.isEmpty()) return;
    if (Count <= 0) {
        D.Digits.clear();
        D.Exponent = 0;
        return;
    }
    Cut(D, Count);
}

void RoundDecimals(TDecimal& D, int Decimals) {
    if (D.Special || D.Digits.isEmpty()) return;
    // Exponent counts the digits before the point, so 12.345 (exponent 2) rounded to two decimals
    // keeps four digits.
    int keep = D.Exponent + Decimals;
    if (keep < 0) {
        D.Digits.clear();
        D.Exponent = 0;
        return;
    }
    if (keep == 0) {  // only the half test on the first digit remains
        bool up = D.Digits[0] >= '5';
        D.Digits = up ? QByteArray("1") : QByteArray();
        D.Exponent = up ? D.Exponent + 1 : 0;
        return;
    }
    Cut(D, keep);
}

} // namespace rtl
