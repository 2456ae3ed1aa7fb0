/*
 * Fixes the text that FormatDateTime gives for each pattern, using the Colombian settings so that
 * the machine's locale plays no part. At builds the value from calendar and clock parts, and
 * tables pair patterns with their expected text. The later tests cover the 12-hour clock, changed
 * separators, and dates at or before day zero or far out of range.
 */
#include "fixed_settings.h"
#include "rtl/datetime.h"
#include "rtl/format.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {

// Omitted clock parts are zero, which gives midnight of that date.
TDateTime At(uint16_t y, uint16_t m, uint16_t d, uint16_t h = 0, uint16_t n = 0, uint16_t s = 0, uint16_t ms = 0) {
    return ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, ms));
}

struct DateCase {
    const char* Pattern;
    const char* Expected;
};

} // namespace

TEST(FormatDateTime, EveryPatternLetter) {
    const TFormatSettings fs = rtltest::Colombia();
    const TDateTime v = At(2017, 6, 16, 14, 5, 9, 7);  // a Friday
    // The letter m means minutes when the last field before it was an hour, and the month
    // otherwise. So "hhm" gives 14 and then 5, while in "hh dd mm" the day comes between and mm
    // gives 06. Quoted text does not break the link: "hh' h 'mm" gives 14 h 05.
    const DateCase cases[] = {
        {"yyyymmddhhm", "20170616145"},
        {"yyyymmddhhnn", "201706161405"},
        {"d/m/yy", "16/6/17"},
        {"y yyy", "17 2017"},
        {"ddd dddd", "vie viernes"},
        {"ddddd", "16/06/2017"},
        {"dddddd", "viernes, 16 de junio de 2017"},
        {"m mm mmm mmmm", "6 06 jun junio"},
        {"h:m", "14:5"},
        {"hh:mm:ss", "14:05:09"},
        {"HH:MM", "14:05"},
        {"hh' h 'mm", "14 h 05"},
        {"hh dd mm", "14 16 06"},
        {"h:n:s", "14:5:9"},
        {"hhh:nnn:sss", "14:05:09"},
        {"z zzz zzzz", "7 007 007"},
        {"t", "14:05"},
        {"tt", "14:05:09"},
        {"c", "16/06/2017 14:05:09"},
        {"", "16/06/2017 14:05:09"},
        {"hh:nn am/pm", "02:05 pm"},
        {"h:nn AM/PM", "2:05 PM"},
        {"h a/p", "2 p"},
        {"h A/P", "2 P"},
        {"h ampm", "2 p. m."},
        {"aaa aaaa", "vie viernes"},
        {"YYYY-MM-DD", "2017-06-16"},
        {"dd.mm.yyyy", "16.06.2017"},
        {"dd 'de' mmmm", "16 de junio"},
        {"\"hh\" hh", "hh 14"},
        {"'abc", "abc"},
        {"dd'", "16"},
        {"x", "x"},
    };
    // An empty pattern acts as "c", and a quote left open runs to the end of the pattern. Extra
    // letters are capped, so "hhh" still gives two digits.
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.Pattern), v, fs), QString::fromUtf8(c.Expected)) << c.Pattern;
}

TEST(FormatDateTime, TwelveHourClockAndSeparators) {
    TFormatSettings fs = rtltest::Colombia();
    // A marker anywhere in the pattern puts its hours on the 12-hour clock, even hours written
    // before it: 0 becomes 12, 12 stays 12 and 23 becomes 11.
    struct Case { uint16_t h, n; const char* pattern; const char* expected; } cases[] = {
        {9, 30, "h:nn am/pm", "9:30 am"},
        {0, 15, "h:nn am/pm", "12:15 am"},
        {12, 0, "h am/pm", "12 pm"},
        {23, 59, "hh:nn a/p", "11:59 p"},
        {23, 59, "hh:nn", "23:59"},          // 24 hours without a marker
        {23, 59, "hh 'am/pm'", "23 am/pm"},  // a quoted marker does not switch
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), At(2020, 1, 1, c.h, c.n), fs),
                  QString::fromUtf8(c.expected)) << c.pattern;

    // The / and : in a pattern stand for the separators in the settings, so changing these changes
    // the output of the same pattern.
    fs.DateSeparator = '-';
    fs.TimeSeparator = '.';
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), At(2017, 6, 16, 14, 5), fs),
              QStringLiteral("16-06-2017 14.05"));
    // At midnight "c" leaves out the time and gives the date alone.
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), At(2017, 6, 16), fs), QStringLiteral("16-06-2017"));
}

TEST(FormatDateTime, NegativeAndZeroDates) {
    const TFormatSettings fs = rtltest::Colombia();
    // The whole part counts days from 30/12/1899 and the fraction is taken without its sign. So
    // -1.25 is one day earlier at a quarter of the day, 06:00, not 18:00.
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), TDateTime(-1.25), fs), QStringLiteral("29/12/1899 06:00"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("dddd dd/mm/yyyy"), TDateTime(0), fs), QStringLiteral("sábado 30/12/1899"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy"), TDateTime(2958465), fs), QStringLiteral("31/12/9999"));
    // Out of range: no crash, no date.
    EXPECT_NO_THROW(FormatDateTime(QStringLiteral("dddddd c"), TDateTime(1e300), fs));
    // The returned text is not compared here, so this pins just the absence of an exception.
    EXPECT_NO_THROW(FormatDateTime(QStringLiteral("dddddd c"), TDateTime(-1e300), fs));
}
