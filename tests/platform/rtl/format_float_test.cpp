/*
 * Fixes how numbers become text, both through the patterns of FormatFloat and in the general form
 * of FloatToStr. Tables run under the United States settings, and a short test repeats some cases
 * with the Colombian marks to show that these come from the settings and not from the pattern.
 */
#include "fixed_settings.h"
#include "rtl/convert.h"
#include "rtl/format.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace rtl;

namespace {
// Value is a long double because the literal's digits matter: as a double, 2.675 lies just below
// the half and would round down.
struct NumberCase {
    const char* Pattern;
    long double Value;
    const char* Expected;
};
} // namespace

TEST(FormatFloat, PatternLanguage) {
    const TFormatSettings us = rtltest::UnitedStates();
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Sections are for positive,
    // negative and zero values; an empty negative section falls back to the first with a minus
    // sign. The section follows the rounded value: -0.04 at one decimal is zero, so it takes the
    // zero section, or loses its sign when there is none.
    const NumberCase cases[] = {
        {"0.00", 2.675L, "2.68"},  // the extended value's decimal digits decide the half
        {"0.00", 0.125L, "0.13"},
        {"0.00", -0.125L, "-0.13"},
        {"0", 2.5L, "3"},
        {"0", 3.5L, "4"},
        {"0", -2.5L, "-3"},
        {"#", 0.5L, "1"},
        {"0.00", -0.005L, "-0.01"},
        {"#,##0.00", 1234567.891L, "1,234,567.89"},
        {"#,##0", 999.5L, "1,000"},
        {"#,##0.00", -1234.5L, "-1,234.50"},
        {"#,##0.00", 0, "0.00"},
        {"#,##0.00", 0.001L, "0.00"},
        {"0.##", 1.5L, "1.5"},
        {"0.##", 1, "1"},
        {"#.##", 0.5L, ".5"},
        {"#", 0, ""},
        {"0", 0, "0"},
        {"00000", 42, "00042"},
        {"0", 1234, "1234"},
        {"0.00;(0.00)", -1.5L, "(1.50)"},
        {"0.00;(0.00);'cero'", 0, "cero"},
        {"0.00;;'cero'", -1.5L, "-1.50"},
        {"0.0;(0.0);'cero'", -0.04L, "cero"},  // rounds to zero: the zero section
        {"0.0", -0.04L, "0.0"},
        {"0.00E+00", 1234.5L, "1.23E+03"},
        {"0.00E-00", 1234.5L, "1.23E03"},
        {"0.00E+00", 0.00012345L, "1.23E-04"},
        {"0.000E+0", 1234.5L, "1.235E+3"},
        {"0.00e+00", 1234.5L, "1.23e+03"},
        {"'$'#,##0.00", 1234.5L, "$1,234.50"},
        {"0.00 \"pesos\"", 2, "2.00 pesos"},
        {"0", 1e20L, "1E20"},
        {"0.00E+00", 0, "0.00E+00"},
        {"#,##0.00", 999999.995L, "1,000,000.00"},
        {"00-00", 1234, "12-34"},
        {"#,##0;(#,##0)", -1234567, "(1,234,567)"},
        {"", 1234.5L, "1234.5"},
    };
    // Literals may sit between digits, which fill the places from the right: 1234 in "00-00" gives
    // 12-34. An empty pattern gives the general form, and so does a value as large as 1e20.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.Pattern), c.Value, us), QString::fromUtf8(c.Expected))
            << c.Pattern << " " << double(c.Value);
}

TEST(FormatFloat, WorkstationMarks) {
    const TFormatSettings co = rtltest::Colombia();
    // The comma and period in a pattern are fixed symbols for grouping and decimals; the output
    // takes its marks from the settings.
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234567.891L, co), QStringLiteral("1.234.567,89"));
    EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), 2.5L, co), QStringLiteral("2,50"));
    EXPECT_EQ(FloatToStr(1234.5L, co), QStringLiteral("1234,5"));
}

TEST(FormatFloat, GeneralForm) {
    const TFormatSettings us = rtltest::UnitedStates();
    // The general form keeps 15 significant digits, so 0.1 + 0.2 gives 0.3. It turns to an
    // exponent at 1e15 and for 0.00001, while 999999999999999 and 0.0001 stay in plain notation.
    // Negative zero loses its sign.
    const struct { long double Value; const char* Expected; } cases[] = {
        {1234.5L, "1234.5"},
        {0, "0"},
        {-0.0L, "0"},
        {-0.5L, "-0.5"},
        {1e15L, "1E15"},
        {999999999999999.0L, "999999999999999"},
        {123456789012345678.0L, "1.23456789012346E17"},
        {0.0001L, "0.0001"},
        {0.00012345L, "0.00012345"},
        {0.00001L, "1E-5"},
        {1.5e-7L, "1.5E-7"},
        {1.0L / 3, "0.333333333333333"},
        {2.0L / 3, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {HUGE_VALL, "INF"},
        {-HUGE_VALL, "-INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.Value, us), QString::fromUtf8(c.Expected)) << double(c.Value);
}
