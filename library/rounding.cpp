// Rounding of amounts: to a power of ten, to a multiple of a step, and to cents by the digit
// beyond them. Decisions are taken on the amount's decimal reading (decimal.h); a negative
// amount rounds as the mirror image of its positive.
#include "library/UGnLibre.h"
#include "library/decimal.h"

#include "rtl/exceptions.h"

#include <cmath>

using gnlibre::LecturaDecimal;

namespace {

constexpr uint8_t kMedio[] = {5};
constexpr uint8_t kCuarentaYCinco[] = {4, 5};

// Zero comes back as +0, never as -0.
inline long double ConSigno(bool negativo, long double v) { return negativo && v != 0 ? -v : v; }

__int128 Pot10(int e) {
    __int128 p = 1;
    while (e-- > 0) p *= 10;
    return p;
}

} // namespace

long double TDtmGnLibre::RedondearFloat(long double pExNumero, int16_t pSmPotenciaDiez) {
    const LecturaDecimal d = gnlibre::LeerDecimal(pExNumero);
    if (!d.Finito) return pExNumero;
    const gnlibre::Corte c = gnlibre::CortarEn(d, -pSmPotenciaDiez);
    if (!c.HayFraccion) return pExNumero;  // already a multiple of the power
    // An exact half goes up (away from zero for a negative amount).
    uint64_t q = c.Entero + (gnlibre::CompararFraccion(d, c, kMedio, 1) >= 0 ? 1 : 0);
    return ConSigno(d.Negativo, gnlibre::EscalarPotencia10(q, pSmPotenciaDiez));
}

long double TDtmGnLibre::RedondearValor(long double pNumeroARedondear, int32_t pNumeroDeRedondeo,
                                        TTipoRedondeo pTipoRedondeo) {
    if (pNumeroDeRedondeo == 0)
        throw rtl::EZeroDivide(QStringLiteral("División de punto flotante por cero"));
    const LecturaDecimal d = gnlibre::LeerDecimal(pNumeroARedondear);
    if (!d.Finito || d.EsCero()) return pNumeroARedondear;
    // The result has the amount's sign: step x a, where a carries both signs.
    const bool negativo = d.Negativo;
    const __int128 paso = pNumeroDeRedondeo < 0 ? -(__int128)pNumeroDeRedondeo : pNumeroDeRedondeo;
    // |amount| = M x 10^e exactly in its decimal reading; a = M x 10^e / paso.
    __int128 m = 0;
    for (int i = 0; i < d.Cantidad; ++i) m = m * 10 + d.Digito[i];
    const int e = d.Exponente - d.Cantidad;
    if (e > 20) {
        // m x 10^e no longer fits 128 bits: its remainder by the step is taken digit by digit,
        // and the result is the amount moved by less than one step.
        __int128 r = m % paso;
        for (int i = 0; i < e; ++i) r = r * 10 % paso;
        if (r == 0) return pNumeroARedondear;
        const bool sube = pTipoRedondeo == trPorArriba || (pTipoRedondeo == trNormal && 2 * r >= paso);
        const long double delta = (long double)(sube ? paso - r : -r);
        return ConSigno(negativo, gnlibre::EscalarPotencia10(uint64_t(m), e) + delta);
    }
    __int128 q, r, divisor;
    if (e >= 0) {
        __int128 n = m * Pot10(e);
        q = n / paso, r = n % paso, divisor = paso;
    } else if (-e <= 28) {
        divisor = paso * Pot10(-e);
        q = m / divisor, r = m % divisor;
    } else {  // far below one step: a fraction smaller than a half
        q = 0, r = 1, divisor = 4;
    }
    if (r == 0) return pNumeroARedondear;  // already a multiple
    switch (pTipoRedondeo) {
    case trNormal: q += 2 * r >= divisor ? 1 : 0; break;
    case trPorArriba: q += 1; break;
    case trPorAbajo: break;
    }
    return ConSigno(negativo, (long double)paso * (long double)q);
}

long double TDtmGnLibre::RedondearVenez(long double pExNumero) {
    const LecturaDecimal d = gnlibre::LeerDecimal(pExNumero);
    if (!d.Finito) return pExNumero;
    const gnlibre::Corte c = gnlibre::CortarEn(d, 2);
    if (!c.HayFraccion) return pExNumero;  // at most two decimals: unchanged
    // Cut to whole cents, one cent more when the part beyond them exceeds 0.45 of a cent.
    uint64_t q = c.Entero + (gnlibre::CompararFraccion(d, c, kCuarentaYCinco, 2) > 0 ? 1 : 0);
    return ConSigno(d.Negativo, gnlibre::EscalarPotencia10(q, -2));
}
