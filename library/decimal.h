#pragma once
// The decimal reading of an 80-bit amount: its 18 significant digits, the reading the
// runtime's number formatting works on (rtl::ToDecimal), taken here without allocations. Every half-way and "beyond the cents" decision of
// the rounding and formatting operations is taken on these digits, not on the binary bits
// past them, so 1.235 rounds to 1.24 and 6843.315 writes 6843,32.
#include <cstdint>

namespace gnlibre {

struct LecturaDecimal {
    static constexpr int kDigitos = 18;
    bool Negativo = false;
    bool Finito = true;
    int Exponente = 0;       // value = 0.d0 d1 d2 ... x 10^Exponente
    int Cantidad = 0;        // significant digits held, trailing zeros dropped; 0 for zero
    uint8_t Digito[kDigitos] = {};

    /// The digit at position i counted from the first significant one; 0 outside the digits.
    int DigitoEn(int i) const { return i >= 0 && i < Cantidad ? Digito[i] : 0; }
    bool EsCero() const { return Cantidad == 0; }
};

LecturaDecimal LeerDecimal(long double x);
/// The same reading as the runtime's formatters take it (the reference of the fast path, and
/// its fallback beyond about 1e-10 .. 1e18).
LecturaDecimal LeerDecimalPlataforma(long double x);

/// The split of |value| x 10^k into a whole part and a fraction. Whole is valid when
/// HayFraccion is true (then it has at most 17 digits).
struct Corte {
    bool HayFraccion = false;  // some digit lies beyond the cut
    uint64_t Entero = 0;       // digits before the cut
    int Posicion = 0;          // index of the first digit beyond the cut
};

Corte CortarEn(const LecturaDecimal& d, int k);

/// Compares the fraction beyond the cut with 0.t0 t1 t2 ... (digits given): -1, 0 or 1.
int CompararFraccion(const LecturaDecimal& d, const Corte& c, const uint8_t* t, int n);

/// q x 10^e as the nearest 80-bit value (correctly rounded).
long double EscalarPotencia10(uint64_t q, int e);

} // namespace gnlibre
