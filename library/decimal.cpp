#include "decimal.h"

#include "rtl/decimal.h"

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

namespace {

constexpr uint64_t kPot10_17 = 100000000000000000ULL, kPot10_18 = 1000000000000000000ULL;

struct Potencias5 {
    uint64_t v[kExactos + 1];
    constexpr Potencias5() : v() {
        uint64_t p = 1;
        for (int i = 0; i <= kExactos; ++i, p *= 5) v[i] = p;
    }
};
constexpr Potencias5 kPot5;

void Digitos(LecturaDecimal& d, uint64_t r, int exponente) {
    for (int i = LecturaDecimal::kDigitos - 1; i >= 0; --i, r /= 10) d.Digito[i] = uint8_t(r % 10);
    d.Exponente = exponente;
    int n = LecturaDecimal::kDigitos;
    while (n > 0 && d.Digito[n - 1] == 0) --n;
    d.Cantidad = n;
}

// The exact reading for amounts from about 1e-10 to 1e18: ax = m x 2^e exactly, and
// round(ax x 10^k) = round(m x 5^k x 2^(k + e)) is computed in 128-bit integers, ties to even
// as the C library does.
bool LecturaEntera(long double ax, LecturaDecimal& d) {
    int ex;
    const long double f = std::frexp(ax, &ex);  // ax = f x 2^ex, 0.5 <= f < 1
    const uint64_t m = (uint64_t)std::ldexp(f, 64);
    const int e = ex - 64;
    int k = 17 - (int)std::floor((ex - 1) * 0.30102999566398120);
    for (int intento = 0; intento < 3; ++intento) {
        if (k < 0 || k > kExactos) return false;
        const unsigned __int128 n = (unsigned __int128)m * kPot5.v[k];
        const int s = k + e;
        unsigned __int128 r;
        if (s >= 0) {
            if (s > 0 && (n >> (127 - s)) != 0) return false;
            r = n << s;
        } else {
            const int sh = -s;
            if (sh >= 127) return false;
            r = n >> sh;
            const unsigned __int128 resto = n & ((((unsigned __int128)1) << sh) - 1);
            const unsigned __int128 medio = ((unsigned __int128)1) << (sh - 1);
            if (resto > medio || (resto == medio && (r & 1))) ++r;
        }
        if (r >= kPot10_18) { --k; continue; }
        if (r < kPot10_17) { ++k; continue; }
        Digitos(d, uint64_t(r), LecturaDecimal::kDigitos - k);
        return true;
    }
    return false;
}

} // namespace

LecturaDecimal LeerDecimal(long double x) {
    LecturaDecimal d;
    d.Negativo = std::signbit(x);
    if (!std::isfinite(x)) {
        d.Finito = false;
        return d;
    }
    if (x == 0 || LecturaEntera(std::fabs(x), d)) return d;
    return LeerDecimalPlataforma(x);
}

LecturaDecimal LeerDecimalPlataforma(long double x) {
    LecturaDecimal d;
    const rtl::TDecimal t = rtl::ToDecimal(x);
    d.Negativo = std::signbit(x);
    d.Finito = !t.Special;
    d.Exponente = t.Exponent;
    d.Cantidad = int(t.Digits.size() < LecturaDecimal::kDigitos ? t.Digits.size() : LecturaDecimal::kDigitos);
    for (int i = 0; i < d.Cantidad; ++i) d.Digito[i] = uint8_t(t.Digits[i] - '0');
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
