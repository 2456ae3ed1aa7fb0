/*
 * Checks the calendar functions of TDtmGnLibre, called through the alias L without creating a
 * module, against tables of inputs and expected results. The tests go from year, month and day
 * helpers to rolling over months, then to adding units of time, and last to counting days between
 * two dates. Two calendars run through them: real days, and a commercial one whose months have 30
 * days. Dates are compared with their time of day, so whether the time survives an operation is
 * part of what is tested. The tests share no fixture and can run in any order.
 */
#include "library/UGnLibre.h"

#include "fechas.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

using rtl::TDateTime;
using L = TDtmGnLibre;

TEST(Calendario, BisiestoYLimites) {
    // Years divisible by 400 are leap years; other centuries such as 1900 and 2100 are not,
    // although 4 divides them.
    for (int y : {2000, 2020, 2024, 1600, 2400}) EXPECT_TRUE(L::EsBisiesto(uint16_t(y))) << y;
    for (int y : {1900, 2019, 2100, 1800}) EXPECT_FALSE(L::EsBisiesto(uint16_t(y))) << y;

    // The input carries 15:30, but the three derived dates below are expected at midnight: the
    // helpers drop the time of day.
    TDateTime f = F(2019, 7, 14, 15, 30);
    EXPECT_EQ(L::Year(f), 2019);
    EXPECT_EQ(L::Month(f), 7);
    EXPECT_EQ(L::Day(f), 14);
    EXPECT_EQ(L::EneroPrimero(f), F(2019, 1, 1));
    EXPECT_EQ(L::DiciembreUltimo(f), F(2019, 12, 31));
    EXPECT_EQ(L::PrimerDiaDelMes(f), F(2019, 7, 1));

    // 2100 is not a leap year, so its February ends on the 28th. A date already on the last day
    // gives that same day at midnight.
    struct { TDateTime f, ultimo; } casos[] = {
        {F(2019, 2, 10, 12), F(2019, 2, 28)}, {F(2020, 2, 1), F(2020, 2, 29)},
        {F(2019, 12, 15), F(2019, 12, 31)},   {F(2100, 2, 14), F(2100, 2, 28)},
        {F(2000, 2, 14), F(2000, 2, 29)},     {F(2019, 4, 30, 23, 59), F(2019, 4, 30)}};
    for (auto c : casos) EXPECT_EQ(L::UltimoDiaDelMes(c.f), c.ultimo) << c.f.Value;
}

// A month outside 1 to 12 moves the year, and month 0 is December of the year before. Then a day
// up to 31 is cut to the length of the resulting month: month -1 of 2019 is November 2018, so day
// 31 becomes 30. For month 32767, 32766 months after January 2019 are 2730 years and 6 months,
// which gives July 4749.
TEST(Calendario, EncodeDateC) {
    struct { int16_t a, m, d; TDateTime esperado; } casos[] = {
        {2019, 0, 15, F(2018, 12, 15)},  {2019, -12, 15, F(2017, 12, 15)},
        {2019, -1, 31, F(2018, 11, 30)}, {2019, 25, 31, F(2021, 1, 31)},
        {2019, 2, 31, F(2019, 2, 28)},   {2020, 2, 30, F(2020, 2, 29)},
        {2019, 13, 1, F(2020, 1, 1)},    {2019, 12, 31, F(2019, 12, 31)},
        {2100, 2, 29, F(2100, 2, 28)},   {2000, 14, 31, F(2001, 2, 28)},
        {2019, 4, 31, F(2019, 4, 30)},   {2019, 32767, 1, F(4749, 7, 1)},
        {2019, -11, 5, F(2018, 1, 5)}};
    for (auto c : casos) EXPECT_EQ(L::EncodeDateC(c.a, c.m, c.d), c.esperado) << c.a << "-" << c.m << "-" << c.d;

    // Days the clamp does not touch, and years the encoder refuses, raise its own error.
    struct { int16_t a, m, d; } malos[] = {
        {2019, 1, 0}, {2019, 1, -3}, {2019, 1, 32}, {2019, 1, 32767}, {0, 6, 1},
        {9999, 13, 1}, {1, 0, 1}, {32767, 1, 1}, {2019, -32768, 1}};
    // The year is judged after the month has moved it: month 13 of 9999 leads to year 10000 and
    // month 0 of year 1 to year 0, and both are refused. Day 32 is refused even though day 31 is
    // cut to fit shorter months.
    for (auto c : malos)
        EXPECT_THROW(L::EncodeDateC(c.a, c.m, c.d), rtl::EConvertError) << c.a << "-" << c.m << "-" << c.d;
}

// Units are accepted in either case: D for days, S for seven days, M for months, A or Y for years.
// Month and year steps cut the day to the target month, so 31 January plus one month is 28 or 29
// February. They also drop the time of day, while day steps keep it. The flag adds one more day:
// one day from 1 January then gives 3 January.
TEST(Calendario, SumaAFecha) {
    struct { int16_t n; char16_t u; TDateTime f; bool ajuste; TDateTime esperado; } casos[] = {
        {1, u'M', F(2019, 1, 31), false, F(2019, 2, 28)},
        {1, u'M', F(2020, 1, 31), false, F(2020, 2, 29)},
        {-1, u'M', F(2019, 3, 31), false, F(2019, 2, 28)},
        {-3, u'M', F(2019, 2, 15), false, F(2018, 11, 15)},
        {12, u'M', F(2019, 5, 10), false, F(2020, 5, 10)},
        {-13, u'M', F(2019, 1, 31), false, F(2017, 12, 31)},
        {1, u'M', F(2019, 12, 31), false, F(2020, 1, 31)},
        {1, u'A', F(2020, 2, 29), false, F(2021, 2, 28)},
        {4, u'y', F(2096, 2, 29), false, F(2100, 2, 28)},
        {2, u's', F(2019, 1, 1), false, F(2019, 1, 15)},
        {-1, u'S', F(2019, 1, 3), false, F(2018, 12, 27)},
        {1, u'd', F(2019, 1, 1), true, F(2019, 1, 3)},
        {1, u'Y', F(2019, 1, 31), true, F(2020, 2, 1)},
        {0, u'M', F(2019, 1, 31), true, F(2019, 2, 1)},
        {1, u'D', F(2019, 1, 1, 18), false, F(2019, 1, 2, 18)},
        {-1, u'D', F(2020, 1, 1, 6), false, F(2019, 12, 31, 6)},
        {1, u'M', F(2019, 1, 15, 18), false, F(2019, 2, 15)},
        {32767, u'D', F(1900, 1, 1), false, TDateTime(F(1900, 1, 1).Value + 32767)},
        {-32768, u'M', F(4750, 1, 1), false, F(2019, 5, 1)},
        {32767, u'M', F(2019, 12, 1), false, F(4750, 7, 1)}};
    // The rows with 32767 and -32768 take the 16-bit amount to its ends. Going back 32768 months
    // from January 4750 is 2730 years and 8 months, which lands on May 2019.
    for (auto c : casos)
        EXPECT_EQ(L::SumaAFecha(c.n, c.u, c.f, c.ajuste), c.esperado)
            << c.n << char(c.u) << " " << c.f.Value;

    // An unknown unit raises an error instead of returning the date unchanged, and its exact text
    // is part of the contract.
    try {
        L::SumaAFecha(1, u'X', F(2019, 1, 1), false);
        FAIL() << "sin error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    }
    // A year the encoder refuses: the amount does not wrap around in 16 bits.
    EXPECT_THROW(L::SumaAFecha(32767, u'A', F(2019, 1, 1), false), rtl::EConvertError);
    // 2019 less 2019 years is year 0, just below the first year the encoder takes.
    EXPECT_THROW(L::SumaAFecha(-2019, u'A', F(2019, 1, 1), false), rtl::EConvertError);
}

// Only an upper-case C selects the commercial calendar; with c or X the days are added as real
// ones. Going forward, each 31st from the start up to the plain result adds a day: 1 December plus
// 62 is 1 February, and the 31sts of December and January move it to 3 February. Going back five
// days from 2 February crosses a 31st without a correction.
TEST(Calendario, SumaAFechaComercial) {
    struct { int16_t n; char16_t u; TDateTime f; char16_t tipo; TDateTime esperado; } casos[] = {
        {1, u'D', F(2019, 1, 30), u'C', F(2019, 2, 1)},
        {30, u'D', F(2019, 1, 1), u'C', F(2019, 2, 1)},
        {60, u'D', F(2019, 1, 1), u'C', F(2019, 3, 3)},
        {0, u'D', F(2019, 1, 31), u'C', F(2019, 2, 1)},
        {1, u'D', F(2019, 1, 31), u'C', F(2019, 2, 2)},
        {-5, u'D', F(2019, 2, 2), u'C', F(2019, 1, 28)},
        {1, u'D', F(2019, 1, 30), u'X', F(2019, 1, 31)},
        {1, u'D', F(2019, 1, 30), u'c', F(2019, 1, 31)},
        // Across a year end: both 31sts of December and January are skipped.
        {1, u'D', F(2019, 12, 30), u'C', F(2020, 1, 1)},
        {0, u'd', F(2019, 12, 31), u'C', F(2020, 1, 1)},
        {31, u'D', F(2019, 12, 1), u'C', F(2020, 1, 2)},
        {62, u'D', F(2019, 12, 1), u'C', F(2020, 2, 3)},
        {1, u'D', F(2019, 12, 30, 8), u'C', F(2020, 1, 1, 8)},
        // The one-day adjustment comes first; other units ignore the kind.
        {0, u'D', F(2019, 1, 30), u'C', F(2019, 1, 30)},
        {1, u'M', F(2019, 1, 31), u'C', F(2019, 2, 28)},
        {1, u'S', F(2019, 1, 25), u'C', F(2019, 2, 1)}};
    for (auto c : casos)
        EXPECT_EQ(L::SumaAFechaComerc(c.n, c.u, c.f, false, c.tipo), c.esperado)
            << c.n << char(c.u) << " " << c.f.Value << char(c.tipo);
    // The flag first turns 30 January into the 31st, which the commercial calendar then skips.
    EXPECT_EQ(L::SumaAFechaComerc(0, u'D', F(2019, 1, 30), true, u'C'), F(2019, 2, 1));
    EXPECT_THROW(L::SumaAFechaComerc(1, u'Q', F(2019, 1, 1), false, u'C'), rtl::Exception);
}

// ValidarLimFecCalCom turns the 31st and the last day of February into day 30, so 28 February
// stays as it is in 2020 but not in 2019. ValidarLimFecCalComInic only cuts the 31st and leaves
// February alone.
TEST(Calendario, AjustesDelDiaComercial) {
    struct { uint16_t a, m, d, fin, inic; } casos[] = {
        {2019, 2, 28, 30, 28}, {2020, 2, 28, 28, 28}, {2020, 2, 29, 30, 29},
        {2100, 2, 28, 30, 28}, {2019, 1, 31, 30, 30}, {2019, 12, 31, 30, 30},
        {2019, 4, 30, 30, 30}, {2019, 4, 29, 29, 29}, {2019, 1, 15, 15, 15}};
    for (auto c : casos) {
        uint16_t a = c.a, m = c.m, d = c.d;
        L::ValidarLimFecCalCom(a, m, d);
        EXPECT_EQ(d, c.fin) << c.a << "-" << c.m << "-" << c.d;
        // All three arguments are passed as variables, so the test also proves that year and month
        // come back unchanged.
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(m, c.m);
        // The first call may have overwritten the day; without this reset the second would start
        // from an adjusted value.
        d = c.d;
        L::ValidarLimFecCalComInic(a, m, d);
        EXPECT_EQ(d, c.inic) << c.a << "-" << c.m << "-" << c.d;
    }
}

// Both ends count. A commercial count is 360 per year, 30 per month and the difference in days,
// plus 1, after the end day is raised as above: 28 to 28 February 2019 is 30 - 28 + 1 = 3. For
// real days DiasEntre ignores the direction, while DiasEntreConsol keeps the sign: 31 January back
// to 1 January gives 31 and -30 + 1 = -29.
TEST(Calendario, DiasEntre) {
    // entre = DiasEntre, consol = DiasEntreConsol.
    struct { const char* tipo; TDateTime ini, fin; int entre, consol; } casos[] = {
        {"C", F(2019, 1, 1), F(2019, 1, 31), 30, 30},
        {"C", F(2019, 1, 1), F(2019, 6, 30), 180, 180},
        {"C", F(2019, 1, 1), F(2019, 12, 31), 360, 360},
        {"C", F(2019, 1, 31), F(2019, 2, 28), 31, 31},
        {"C", F(2019, 2, 1), F(2019, 2, 28), 30, 30},
        {"C", F(2020, 2, 1), F(2020, 2, 28), 28, 28},
        {"C", F(2020, 2, 1), F(2020, 2, 29), 30, 30},
        {"C", F(2019, 2, 28), F(2019, 2, 28), 3, 3},
        {"C", F(2019, 2, 28), F(2019, 3, 1), 4, 4},
        {"C", F(2019, 3, 31), F(2019, 3, 31), 1, 1},
        {"C", F(2020, 1, 31), F(2020, 3, 31), 61, 61},
        {"C", F(2019, 1, 15), F(2019, 1, 14), 0, 0},
        {"C", F(2019, 3, 15), F(2019, 1, 15), -59, -59},
        // February anniversary rule, and a start with a time of day that misses it.
        {"C", F(2019, 2, 28), F(2020, 2, 28), 360, 362},
        {"C", F(2020, 2, 29), F(2021, 2, 27), 360, 361},
        {"C", F(2018, 2, 28), F(2019, 2, 27), 360, 362},
        {"C", F(2019, 2, 28, 8), F(2020, 2, 28), 361, 361},
        // Across a year end and on the 31st of December.
        {"C", F(2019, 12, 31), F(2020, 1, 1), 2, 2},
        {"C", F(2019, 12, 15), F(2020, 1, 14), 30, 30},
        {"C", F(2019, 12, 31), F(2019, 12, 31), 1, 1},
        {"C", F(2019, 12, 1), F(2020, 12, 31), 390, 390},
        {"Comercial", F(2019, 1, 1), F(2019, 1, 31), 30, 30},
        // Real days.
        {"A", F(2019, 1, 1), F(2019, 1, 31), 31, 31},
        {"A", F(2019, 1, 31), F(2019, 1, 1), 31, -29},
        {"A", F(2019, 1, 15), F(2019, 1, 14), 2, 0},
        {"A", F(2019, 1, 1, 18), F(2019, 1, 2, 6), 1, 1},
        {"A", F(2019, 1, 2, 6), F(2019, 1, 1, 18), 1, 0},
        {"A", F(1944, 11, 7, 8), F(1944, 11, 9, 8), 3, 3},
        {"Actual", F(2020, 2, 1), F(2020, 3, 1), 30, 30},
        // No count for other kinds.
        {"", F(2019, 1, 1), F(2019, 1, 31), 0, 0},
        {"X", F(2019, 1, 1), F(2019, 1, 31), 0, 0},
        {"c", F(2019, 1, 1), F(2019, 1, 31), 0, 0},
        {"a", F(2019, 1, 1), F(2019, 1, 31), 0, 0}};
    // In the anniversary rows the two functions part: 28 February 2019 to 28 February 2020 would
    // be 361 by the plain formula, but DiasEntre gives 360 and DiasEntreConsol 362.
    for (auto c : casos) {
        QString t = QString::fromLatin1(c.tipo);
        EXPECT_EQ(L::DiasEntre(c.ini, c.fin, t), c.entre) << c.tipo << " " << c.ini.Value << " " << c.fin.Value;
        EXPECT_EQ(L::DiasEntreConsol(c.ini, c.fin, t), c.consol) << c.tipo << " " << c.ini.Value << " " << c.fin.Value;
    }
}

// The limit applies to the finished count, including the extra day: a gap of 32766 days gives
// 32767 and still fits, one more raises ERangeError. A backward gap of 32769 gives -32768 in
// DiasEntreConsol, the lowest value allowed.
TEST(Calendario, DiasEntreEnElLimiteDe16Bits) {
    const TDateTime a = F(1900, 1, 1);
    auto mas = [&](int n) { return TDateTime(a.Value + n); };
    EXPECT_EQ(L::DiasEntre(a, mas(32766), "A"), 32767);
    EXPECT_THROW(L::DiasEntre(a, mas(32767), "A"), rtl::ERangeError);
    EXPECT_THROW(L::DiasEntre(mas(32767), a, "A"), rtl::ERangeError);
    EXPECT_EQ(L::DiasEntreConsol(mas(32769), a, "A"), -32768);
    EXPECT_THROW(L::DiasEntreConsol(mas(32770), a, "A"), rtl::ERangeError);
    EXPECT_THROW(L::DiasEntreConsol(a, mas(32767), "A"), rtl::ERangeError);

    // 91 years of 360 days are 32760, and 1 to 7 January adds 7, which reaches 32767 exactly.
    EXPECT_EQ(L::DiasEntre(a, F(1991, 1, 7), "C"), 32767);
    EXPECT_EQ(L::DiasEntreConsol(a, F(1991, 1, 7), "C"), 32767);
    try {
        L::DiasEntre(a, F(1991, 1, 8), "C");
        FAIL() << "sin error";
    } catch (const rtl::ERangeError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Conteo de días fuera de rango: 32768 (permitido de -32768 a 32767)"));
    }
    EXPECT_THROW(L::DiasEntreConsol(F(2091, 1, 1), a, "C"), rtl::ERangeError);
}

// Whole-day spans between instants with a time of day count the same on every date.
TEST(Calendario, DiasEntreRealEnMilisegundosEnteros) {
    // 8 hours is a third of a day, which a binary fraction cannot hold exactly, so the difference
    // of two such dates may fall just under 2. Simply cutting it would count 2 days instead of 3
    // on some dates; the loop samples about 109 years to catch that.
    for (int dia = 0; dia < 40000; dia += 7) {
        TDateTime ini(F(1900, 1, 1).Value + dia + H(8).Value);
        TDateTime fin(F(1900, 1, 1).Value + dia + 2 + H(8).Value);
        ASSERT_EQ(L::DiasEntre(ini, fin, "A"), 3) << dia;
        ASSERT_EQ(L::DiasEntreConsol(ini, fin, "A"), 3) << dia;
    }
}
