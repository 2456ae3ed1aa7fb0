/*
 * Checks the library's time helpers, called as static functions: the text of an elapsed span, an
 * amount added to a time of day, and numbered stopwatches. The first two use tables of inputs and
 * expected results. The stopwatch test reads the real clock and sleeps, so it compares with
 * margins, and its order matters: a start lives on between calls, and later reads are compared
 * with earlier ones.
 */
#include "library/UGnLibre.h"

#include "fechas.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using rtl::TDateTime;
using L = TDtmGnLibre;

TEST(Tiempo, TimeEllapsed) {
    const double d0 = F(2019, 5, 10).Value;
    auto en = [&](double dias) { return TDateTime(d0 + dias); };
    // In a backward span the sign goes on each part that is not zero: 9:30 to 8:00 is minus 90
    // minutes, read as -1H:-30M. Milliseconds are dropped, not rounded, so 59.999 seconds read
    // 59S.
    struct { TDateTime ini, fin; const char* texto; } casos[] = {
        {en(0), en(0), "0D:0H:0M:0S."},
        {F(2019, 5, 10, 8), F(2019, 5, 11, 10, 3, 4, 900), "1D:2H:3M:4S."},
        {F(2019, 5, 10, 8), F(2019, 5, 11, 9), "1D:1H:0M:0S."},
        {F(2019, 5, 10, 8), F(2019, 5, 10, 8, 0, 59, 999), "0D:0H:0M:59S."},
        {F(2019, 5, 10, 8), F(2019, 5, 10, 9, 1), "0D:1H:1M:0S."},
        {F(2019, 5, 10, 9, 30), F(2019, 5, 10, 8), "0D:-1H:-30M:0S."},
        {F(2019, 5, 10, 8), F(2019, 5, 12, 10), "2D:2H:0M:0S."},
        {F(2019, 5, 10, 8), F(2019, 5, 10, 8, 0, 0, 999), "0D:0H:0M:0S."},
        {F(2019, 5, 12, 10), F(2019, 5, 10, 8, 0, 1), "-2D:-1H:-59M:-59S."},
        {F(1900, 1, 1), F(2019, 1, 1), "43464D:0H:0M:0S."}};
    for (auto c : casos) EXPECT_EQ(L::TimeEllapsed(c.ini, c.fin), QLatin1String(c.texto)) << c.texto;

    // Whole-second spans between ordinary instants read exactly, on every date.
    for (int dia = 0; dia < 3000; ++dia) {
        // Instants are doubles counted in days, so a difference can land just under a whole
        // second. Walking 3000 dates varies that rounding, which a bare truncation would show as a
        // lost second.
        TDateTime ini(d0 + dia + H(8).Value), fin(d0 + dia + H(9, 1).Value);
        ASSERT_EQ(L::TimeEllapsed(ini, fin), QLatin1String("0D:1H:1M:0S.")) << dia;
        TDateTime fin2(d0 + dia + H(8, 0, 37).Value);
        ASSERT_EQ(L::TimeEllapsed(ini, fin2), QLatin1String("0D:0H:0M:37S.")) << dia;
    }
}

TEST(Tiempo, SumaATiempo) {
    // Lower-case m and h work as M and H, L counts milliseconds, and an unknown unit such as X
    // returns the time unchanged. Carries run upward: 32767 S is 9 hours (32400 s) plus 367 s, so
    // 9:06:07.
    struct { int16_t n; char16_t u; TDateTime t, esperado; } casos[] = {
        {30, u'm', H(10, 45), H(11, 15)},
        {1500, u'L', H(10, 0, 59), H(10, 1, 0, 500)},
        {90, u'S', H(10, 0, 45), H(10, 2, 15)},
        {5, u'X', H(10), H(10)},
        {2, u'h', H(21, 15), H(23, 15)},
        {30, u'M', F(2019, 5, 10, 8), H(8, 30)},
        {1, u'L', H(23, 59, 59, 998), H(23, 59, 59, 999)},
        {32767, u'S', H(0), H(9, 6, 7)},
        // A negative amount borrows from the next unit.
        {-30, u'M', H(10, 15), H(9, 45)},
        {-1, u'L', H(10), H(9, 59, 59, 999)},
        {-32768, u'L', H(10), H(9, 59, 27, 232)}};
    for (auto c : casos) {
        TDateTime r = L::SumaATiempo(c.n, c.u, c.t);
        EXPECT_EQ(rtl::DateTimeToMSecs(r), rtl::DateTimeToMSecs(c.esperado)) << c.n << char(c.u);
        // Below 1.0 there is no day part: the date of an input must not come back.
        EXPECT_LT(r.Value, 1.0);
    }
    // Past midnight either way: the time encoder's error.
    EXPECT_THROW(L::SumaATiempo(2, u'H', H(22, 30)), rtl::EConvertError);
    EXPECT_THROW(L::SumaATiempo(1, u'L', H(23, 59, 59, 999)), rtl::EConvertError);
    EXPECT_THROW(L::SumaATiempo(-1, u'S', H(0)), rtl::EConvertError);
}

TEST(Tiempo, Cronometros) {
    using namespace std::chrono_literals;
    const double unSegundo = 1.0 / 86400;
    // A stopwatch never started holds 0: reading it gives the current instant itself.
    EXPECT_NEAR(L::GetTiempoCronometro(200).Value, rtl::Now().Value, unSegundo);

    TDateTime inicio = L::Cronometro(1, u'I');
    EXPECT_NEAR(inicio.Value, rtl::Now().Value, unSegundo);
    std::this_thread::sleep_for(30ms);
    L::IniciarCronometro(2);
    std::this_thread::sleep_for(30ms);
    double r1 = L::GetTiempoCronometro(1).Value;
    // Two sleeps of 30 ms have passed since stopwatch 1 started; 55 ms leaves a margin for the
    // clock's grain.
    EXPECT_GE(r1, 0.055 / 86400);
    EXPECT_LT(r1, 30 * unSegundo);
    EXPECT_LT(L::Cronometro(2, u'R').Value, r1) << "each stopwatch keeps its own start";

    for (char16_t accion : {u'X', u'i', u'r'}) {
        try {
            L::Cronometro(1, accion);
            FAIL() << "sin error";
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Accion inválida para la función Cronometro"));
        }
    }
    std::this_thread::sleep_for(5ms);
    EXPECT_GT(L::GetTiempoCronometro(1).Value, r1) << "read again from the same start";
    EXPECT_THROW(L::IniciarCronometro(0), rtl::ERangeError);
    EXPECT_THROW(L::GetTiempoCronometro(0), rtl::ERangeError);
    EXPECT_NO_THROW(L::IniciarCronometro(255));
}
