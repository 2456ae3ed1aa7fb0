/*
 * Turns plain int literals into library dates and times, narrowing each argument to uint16_t
 * before encoding it.
 */
#pragma once
// Date and time literals for the library tests.
#include "rtl/datetime.h"

inline rtl::TDateTime F(int y, int m, int d) {
    return rtl::EncodeDate(uint16_t(y), uint16_t(m), uint16_t(d));
}
// h has no default, so a three-argument call can only mean the date overload.
inline rtl::TDateTime F(int y, int m, int d, int h, int n = 0, int s = 0, int ms = 0) {
    return rtl::TDateTime(F(y, m, d).Value +
                          rtl::EncodeTime(uint16_t(h), uint16_t(n), uint16_t(s), uint16_t(ms)).Value);
}
inline rtl::TDateTime H(int h, int n = 0, int s = 0, int ms = 0) {
    return rtl::EncodeTime(uint16_t(h), uint16_t(n), uint16_t(s), uint16_t(ms));
}
