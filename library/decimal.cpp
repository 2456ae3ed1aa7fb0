#include "decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gnlibre {

namespace {
// Powers of ten that an 80-bit value holds exactly (5^27 < 2^64).
constexpr int kExactos = 27;
struct Potencias {
    long double v[kExactos + 1];
    constexpr Potencias() : v() {
        long double p = 1;
        for (int i = 0; i <= kExactos; ++i, p *= 10) v[i] = p;
    }
};
constexpr Potencias kPot;
} // namespace

LecturaDecimal LeerDecimal(long double x) {
    LecturaDecimal d;
    d.Negativo = std::signbit(x);
    if (!std::isfinite(x)) {
        d.Finito = false;
        return d;
    }
    if (x == 0) return d;
    // "d.ddddddddddddddddde+XXXX": 18 significant digits, correctly rounded by the C library.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(x));
    const char* p = buf;
    int n = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.Digito[n++] = uint8_t(*p - '0');
    d.Exponente = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    while (n > 0 && d.Digito[n - 1] == 0) --n;
    d.Cantidad = n;
    return d;
}

Corte CortarEn(const LecturaDecimal& d, int k) {
    Corte c;
    // Digits before the cut: those of the whole part of |value| x 10^k.
    long long n = (long long)d.Exponente + k;
    if (n >= d.Cantidad) return c;  // nothing beyond the cut
    c.HayFraccion = d.Cantidad > 0;
    c.Posicion = int(n);
    for (int i = 0; i < n; ++i) c.Entero = c.Entero * 10 + d.Digito[i];
    return c;
}

int CompararFraccion(const LecturaDecimal& d, const Corte& c, const uint8_t* t, int n) {
    for (int j = 0; j < n; ++j) {
        int a = d.DigitoEn(c.Posicion + j);
        if (a != t[j]) return a < t[j] ? -1 : 1;
    }
    // Equal so far: greater when any further digit is not zero.
    for (int i = c.Posicion + n < 0 ? 0 : c.Posicion + n; i < d.Cantidad; ++i)
        if (d.Digito[i] != 0) return 1;
    return 0;
}

long double EscalarPotencia10(uint64_t q, int e) {
    if (q == 0) return 0;
    if (e >= 0 && e <= kExactos) return (long double)q * kPot.v[e];
    if (e < 0 && -e <= kExactos) return (long double)q / kPot.v[-e];
    char buf[48];
    std::snprintf(buf, sizeof buf, "%llue%d", (unsigned long long)q, e);
    return std::strtold(buf, nullptr);
}

} // namespace gnlibre
