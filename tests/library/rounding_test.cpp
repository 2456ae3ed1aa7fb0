/*
 * Three ways of rounding an amount are checked here against tables: to a power of ten, to a
 * multiple of an integer step, and to hundredths with a tie rule of its own. The tests share no
 * state and can run in any order. Comparisons are exact on long double, so a result must equal the
 * value of the decimal literal, not merely come close to it. Negative amounts round by magnitude
 * and then take their sign back.
 */
#include "library/UGnLibre.h"

#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>

using L = TDtmGnLibre;

TEST(Redondeo, RedondearFloat) {
    // The second value is the exponent of the power of ten to round to: 1250 with 2 goes to
    // hundreds and gives 1300, while 1.235 with -2 goes to hundredths and gives 1.24.
    struct { long double x; int16_t p; long double esperado; } casos[] = {
        {1250, 2, 1300}, {1249.99L, 2, 1200}, {1234567, 3, 1235000}, {2.5L, 0, 3},
        {1.2345L, -2, 1.23L}, {1.235L, -2, 1.24L}, {0.125L, -2, 0.13L}, {1.005L, -2, 1.01L},
        {1.23L, -2, 1.23L}, {0.004L, -2, 0}, {999.5L, 0, 1000}, {0, 2, 0},
        {123456789012345.675L, -2, 123456789012345.68L},
        // Negative amounts: the mirror image of the positive.
        {-1250, 2, -1300}, {-1260, 2, -1300}, {-1249.99L, 2, -1200}, {-1.235L, -2, -1.24L},
        {-2.5L, 0, -3},
        // 16-bit powers: far beyond the amount, or far below its digits.
        {1234.5L, 32767, 0}, {1234.5L, -32768, 1234.5L}, {5e20L, 21, 1e21L}};
    for (auto c : casos)
        EXPECT_EQ(L::RedondearFloat(c.x, c.p), c.esperado) << (double)c.x << " " << c.p;
    // Negative zero compares equal to zero, so the table could not catch it; only the sign bit
    // tells them apart.
    EXPECT_FALSE(std::signbit(L::RedondearFloat(-0.004L, -2))) << "no negative zero";
}

TEST(Redondeo, RedondearValor) {
    // Up and down mean away from and towards zero: -1201 by 100 goes up to -1300, and -1299 goes
    // down to -1200. An exact multiple stays put in either mode, but any remainder, even 1e-40,
    // goes up a whole step.
    struct { long double x; int32_t paso; TTipoRedondeo modo; long double esperado; } casos[] = {
        {1234, 100, trNormal, 1200}, {1250, 100, trNormal, 1300}, {1201, 100, trPorArriba, 1300},
        {1299, 100, trPorAbajo, 1200}, {1200, 100, trPorArriba, 1200}, {37, 10, trPorArriba, 40},
        {1200, 100, trPorAbajo, 1200}, {1249.99L, 100, trNormal, 1200},
        {0.5L, 1, trNormal, 1}, {12.35L, 1, trNormal, 12}, {2.675L, 1, trPorAbajo, 2},
        {0.0001L, 1000, trPorArriba, 1000}, {1e-40L, 1000, trPorArriba, 1000},
        {1e-40L, 1000, trNormal, 0}, {4500000000.5L, 2147483647, trNormal, 2147483647.0L * 2},
        // Amounts beyond 128-bit integers still move to a multiple of the step.
        {1e21L, 2147483647, trNormal, 1000000000000902603675.0L},
        {1e21L, 2147483647, trPorAbajo, 999999999998755120028.0L},
        {-1e21L, 2147483647, trPorArriba, -1000000000000902603675.0L},
        {3e25L, 2000000000, trPorArriba, 3e25L},
        // Negative amounts and steps: the amount's magnitude rounds as a positive one would.
        {-1250, 100, trNormal, -1300}, {-1234, 100, trNormal, -1200},
        {-1201, 100, trPorArriba, -1300}, {-1299, 100, trPorAbajo, -1200},
        {-1200, 100, trPorArriba, -1200}, {1250, -100, trNormal, 1300},
        {-1201, -100, trPorArriba, -1300}};
    for (auto c : casos)
        EXPECT_EQ(L::RedondearValor(c.x, c.paso, c.modo), c.esperado)
            << (double)c.x << " " << c.paso << " " << int(c.modo);
    EXPECT_THROW(L::RedondearValor(1250, 0, trNormal), rtl::EZeroDivide);
}

TEST(Redondeo, RedondearVenez) {
    // A hundredth is added only when the part beyond it exceeds 0.45 of a hundredth. 1.2345 is
    // 123.45 hundredths and stays at 1.23; 1.2346 is 123.46 and becomes 1.24.
    struct { long double x, esperado; } casos[] = {
        {1.2344L, 1.23L}, {1.2345L, 1.23L}, {1.2346L, 1.24L}, {1.2349L, 1.24L},
        {8.1245L, 8.12L}, {1.005L, 1.01L},  {2.675L, 2.68L},  {1.999L, 2.00L},
        {0.0049L, 0.01L}, {0.0045L, 0},     {0.00451L, 0.01L}, {1.23L, 1.23L},
        {5, 5},           {0, 0},           {1e20L, 1e20L},    {123456789012.3456L, 123456789012.35L},
        {-1.2345L, -1.23L}, {-1.2346L, -1.24L}, {-1.235L, -1.24L}, {-0.0045L, 0},
        // A double's binary neighbour of 1.23 reads as 1.23 too.
        {(long double)1.23, 1.23L}, {(long double)2.675, 2.68L}};
    for (auto c : casos) EXPECT_EQ(L::RedondearVenez(c.x), c.esperado) << (double)c.x;
    EXPECT_FALSE(std::signbit(L::RedondearVenez(-0.0045L)));
}
