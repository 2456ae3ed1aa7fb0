/*
 * Checks that the decimal digits LeerDecimal takes from a long double equal those of
 * LeerDecimalPlataforma, over random values and amounts with cents, and then how such a reading is
 * cut at a decimal place. CortarEn works on a reading and gives the whole part and whether a
 * fraction remains. CompararFraccion needs that same reading and cut to compare the remaining
 * digits with a given list.
 */
#include "library/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace gnlibre;

namespace {
void Igual(long double x) {
    LecturaDecimal a = LeerDecimal(x), b = LeerDecimalPlataforma(x);
    ASSERT_EQ(a.Negativo, b.Negativo) << (double)x;
    ASSERT_EQ(a.Exponente, b.Exponente) << (double)x;
    ASSERT_EQ(a.Cantidad, b.Cantidad) << (double)x;
    for (int i = 0; i < a.Cantidad; ++i) ASSERT_EQ(a.Digito[i], b.Digito[i]) << (double)x << " @" << i;
}
} // namespace

// The integer reading agrees digit for digit with the runtime's reading.
TEST(LecturaDecimal, CoincideConLaConversionDeLaBiblioteca) {
    std::mt19937_64 g(20190531);
    std::uniform_int_distribution<int> exp(-45, 70);
    for (int i = 0; i < 200000; ++i) {
        // Setting the top bit and dividing by 2^64 gives a value from 0.5 up to 1, which is then
        // scaled by a power of two from -45 to 70.
        long double x = std::ldexp((long double)(g() | (1ULL << 63)) / 18446744073709551616.0L, exp(g));
        Igual(i % 2 ? x : -x);
    }
    // Amounts people type: cents, halves and their binary neighbours.
    for (int c = 0; c < 200000; c += 7) {
        Igual((long double)c / 100);
        Igual((long double)c / 1000 + 0.0005L);
        Igual((long double)((double)c / 100));
        Igual(std::nextafter((long double)c / 100, 1e30L));
    }
    for (long double x : {1e-10L, 9.99999999999999999e-11L, 1e18L, 999999999999999999.5L,
                          999999999999999999.0L, 1e17L, 0.1L, 1.235L, 6843.315L, 1e30L, 1e-30L,
                          123456789012345678.5L, 18446744073709551615.0L})
        Igual(x);
}

TEST(LecturaDecimal, Cortes) {
    LecturaDecimal d = LeerDecimal(1234.5678L);
    EXPECT_EQ(d.Exponente, 4);
    EXPECT_EQ(d.Cantidad, 8);
    // Two decimals of 1234.5678 give 123456 and leave the digits 7, 8.
    Corte c = CortarEn(d, 2);
    EXPECT_TRUE(c.HayFraccion);
    EXPECT_EQ(c.Entero, 123456u);
    const uint8_t t[] = {7, 8};
    EXPECT_EQ(CompararFraccion(d, c, t, 2), 0);
    const uint8_t u[] = {7, 9};
    EXPECT_EQ(CompararFraccion(d, c, u, 2), -1);
    EXPECT_FALSE(CortarEn(d, 4).HayFraccion);
    Corte lejos = CortarEn(LeerDecimal(0.00042L), 2);
    EXPECT_TRUE(lejos.HayFraccion);
    EXPECT_EQ(lejos.Entero, 0u);
    const uint8_t cinco[] = {5};
    // The fraction left after 0.00 is 042, so its leading zero decides: it is below 5.
    EXPECT_EQ(CompararFraccion(LeerDecimal(0.00042L), lejos, cinco, 1), -1);
    EXPECT_EQ(EscalarPotencia10(124, -2), 1.24L);
    EXPECT_EQ(EscalarPotencia10(7, 40), 7e40L);
}
