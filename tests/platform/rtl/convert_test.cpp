/*
 * Checks the conversions between text and numbers, dates and times, both in what they accept and
 * in the Spanish messages they raise. Most tests run a table of texts through a conversion and
 * compare the value or the refusal; dates are compared as text through Ymd, down to the
 * millisecond. The float and date parsers get their regional settings as an argument, so the same
 * text can be valid under one and refused under another. The DateToStr test replaces the shared
 * settings instead and has to reset them when done.
 */
#include "fixed_settings.h"
#include "rtl/convert.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {

// The message of the conversion error raised by F, or "" when none is raised.
template <class F>
QString ConvertMessage(F f) {
    // Only EConvertError is caught; any other exception leaves the helper and fails the test that
    // called it.
    try {
        f();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return QString();
}

// Shows date and time together, so a date alone must come out at midnight and a time alone on
// 1899-12-30, day zero.
QString Ymd(TDateTime v) { return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), v); }

} // namespace

// Leading blanks, a sign and the hexadecimal prefixes $, 0x and x are accepted; trailing blanks
// and digits outside ASCII are not. Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1, while
// decimal 2147483648 is one past the maximum and $100000000 needs a 33rd bit, so both are refused.
TEST(StrToInt, PlatformGrammar) {
    const struct { const char* Text; bool Ok; int64_t Value; } cases[] = {
        {"42", true, 42},     {"  42", true, 42},    {"-42", true, -42},  {"+7", true, 7},
        {"$FF", true, 255},   {"$ff", true, 255},    {"0x1A", true, 26},  {"x10", true, 16},
        {"-$10", true, -16},  {"$FFFFFFFF", true, -1}, {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483648LL},
        {"2147483648", false, 0}, {"$100000000", false, 0}, {"", false, 0}, {" ", false, 0},
        {"42 ", false, 0},    {"4 2", false, 0},     {"12x", false, 0},   {"1.5", false, 0},
        {"$", false, 0},      {"-", false, 0},       {"$G", false, 0},    {"١٢", false, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(QString::fromUtf8(c.Text), v), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text;
        }
    }
    int64_t big = 0;
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("9223372036854775807"), big));
    EXPECT_EQ(big, INT64_MAX);
    // The lowest value has a magnitude one above the highest, so it cannot be read as a positive
    // int64_t and negated afterwards.
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("-9223372036854775808"), big));
    EXPECT_EQ(big, INT64_MIN);
    EXPECT_FALSE(TryStrToInt64(QStringLiteral("9223372036854775808"), big));
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), 9), 9);
    EXPECT_EQ(ConvertMessage([] { StrToInt(QStringLiteral("12x")); }), QStringLiteral("'12x' no es un valor entero válido"));
    EXPECT_EQ(ConvertMessage([] { StrToInt64(QString()); }), QStringLiteral("'' no es un valor entero válido"));
}

// Only the decimal mark of the given settings is accepted, and thousands separators are refused
// under both. Unlike the integers, blanks are allowed on both sides. Digits may be missing before
// or after the mark, but not on both sides, and an exponent needs digits. 1e99999 is beyond the
// range of long double and is refused rather than becoming infinity.
TEST(StrToFloat, WorkstationDecimalMark) {
    const TFormatSettings co = rtltest::Colombia(), us = rtltest::UnitedStates();
    const struct { const char* Text; const TFormatSettings* Fs; bool Ok; long double Value; } cases[] = {
        {"1234,5", &co, true, 1234.5L}, {"1234.5", &co, false, 0},   {"1234.5", &us, true, 1234.5L},
        {" -0,25 ", &co, true, -0.25L}, {"+3", &co, true, 3},        {",5", &co, true, 0.5L},
        {"5,", &co, true, 5},           {"1,5E3", &co, true, 1500},  {"1e-2", &us, true, 0.01L},
        {"1.234,5", &co, false, 0},     {"1,234.5", &us, false, 0},  {"", &co, false, 0},
        {",", &co, false, 0},           {"1e", &us, false, 0},       {"1e+", &us, false, 0},
        {"abc", &us, false, 0},         {"1e99999", &us, false, 0},  {"--1", &us, false, 0},
    };
    for (const auto& c : cases) {
        long double v = 0;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.Text), v, *c.Fs), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text;
        }
    }
    EXPECT_EQ(ConvertMessage([&] { StrToFloat(QStringLiteral("1.234,5"), co); }),
              QStringLiteral("'1.234,5' no es un valor de punto flotante válido"));
}

// The settings decide the order of day, month and year, and also the separator, so 16-06-2017
// fails under the Colombian ones. Blanks around the parts and one trailing separator are
// tolerated, but a time after the date is not.
TEST(StrToDate, OrderFromShortDateFormat) {
    const TFormatSettings co = rtltest::Colombia(), us = rtltest::UnitedStates(), ymd = rtltest::YearFirst();
    uint16_t thisYear, m, d;
    // A date without a year takes the current one, so the expected text for 16/06 is built from
    // today's year.
    DecodeDate(Date(), thisYear, m, d);
    const QString y = QString::number(thisYear);
    const struct { const char* Text; const TFormatSettings* Fs; QString Expected; } cases[] = {
        {"16/06/2017", &co, "2017-06-16 00:00:00.000"},
        {" 16 / 6 / 2017 ", &co, "2017-06-16 00:00:00.000"},
        {"6/16/2017", &us, "2017-06-16 00:00:00.000"},
        {"2017-06-16", &ymd, "2017-06-16 00:00:00.000"},
        {"29/02/2016", &co, "2016-02-29 00:00:00.000"},
        {"16/06/2017/", &co, "2017-06-16 00:00:00.000"},
        {"16/06", &co, y + "-06-16 00:00:00.000"},
        {"1/1/0001", &co, "0001-01-01 00:00:00.000"},
        {"31/12/9999", &co, "9999-12-31 00:00:00.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Ymd(StrToDate(QString::fromUtf8(c.Text), *c.Fs)), c.Expected) << c.Text;

    for (const char* bad : {"31/02/2017", "29/02/2017", "32/01/2017", "00/01/2017", "16/13/2017", "16/06/2017 x",
                            "16-06-2017", "16", "", "/06/2017", "99999/1/1", "16/06/2017 10:00"}) {
        TDateTime v;
        EXPECT_FALSE(TryStrToDate(QString::fromUtf8(bad), v, co)) << bad;
    }
    EXPECT_EQ(ConvertMessage([&] { StrToDate(QStringLiteral("31/02/2017"), co); }),
              QStringLiteral("'31/02/2017' no es una fecha válida"));
}

TEST(StrToDate, TwoDigitYearsInTheCenturyWindow) {
    TFormatSettings co = rtltest::Colombia();
    uint16_t now, m, d;
    DecodeDate(Date(), now, m, d);
    // Window 50: from 50 years ago to 49 years ahead.
    const int back = now - 50, ahead = now + 49;
    // Captures the settings by reference, so the change of window further down applies to later
    // calls. The number is padded to two digits, 5 becoming 05.
    auto year = [&](int twoDigits) {
        uint16_t yy, mm, dd;
        DecodeDate(StrToDate(QStringLiteral("1/1/%1").arg(twoDigits, 2, 10, QChar('0')), co), yy, mm, dd);
        return int(yy);
    };
    // In 2024, for example, the window would run from 1974 to 2073: 74 is read as 1974 and 73 as
    // 2073.
    EXPECT_EQ(year(back % 100), back);
    EXPECT_EQ(year(ahead % 100), ahead);
    EXPECT_EQ(year((back + 99) % 100), back + 99);
    co.TwoDigitYearCenturyWindow = 0;  // the current century
    // The integer division drops the last two digits of the year, so 2024 gives 2000 + 5 = 2005.
    EXPECT_EQ(year(5), now / 100 * 100 + 5);
}

// The marker may stand before or after the time, and the Colombian "p. m." works on a bare hour.
// 12:30 am is 00:30 and 12:30 PM stays 12:30. Milliseconds follow the decimal mark of the
// settings, a comma here.
TEST(StrToDateTime, DateTimeAndTime) {
    const TFormatSettings co = rtltest::Colombia(), us = rtltest::UnitedStates();
    const struct { const char* Text; const TFormatSettings* Fs; const char* Expected; } cases[] = {
        {"16/06/2017 14:05", &co, "2017-06-16 14:05:00.000"},
        {"16/06/2017 14:05:09", &co, "2017-06-16 14:05:09.000"},
        {"16/06/2017 14:05:09,250", &co, "2017-06-16 14:05:09.250"},
        {"6/16/2017 2:05 PM", &us, "2017-06-16 14:05:00.000"},
        {"6/16/2017 12:30 am", &us, "2017-06-16 00:30:00.000"},
        {"6/16/2017 PM 12:30", &us, "2017-06-16 12:30:00.000"},
        {"16/06/2017 2 p. m.", &co, "2017-06-16 14:00:00.000"},
        {"16/06/2017", &co, "2017-06-16 00:00:00.000"},
        {"14:05", &co, "1899-12-30 14:05:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ymd(StrToDateTime(QString::fromUtf8(c.Text), *c.Fs)), QString::fromUtf8(c.Expected)) << c.Text;
    // Before 1899-12-30 the time is the fraction's magnitude.
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("29/12/1899 06:00"), co).Value, -1.25);

    // With a marker the hour must lie between 1 and 12, so both 13:00 PM and 0:30 AM are refused.
    for (const char* bad : {"16/06/2017 24:00", "16/06/2017 10:60", "16/06/2017 13:00 PM", "16/06/2017 0:30 AM",
                            "16/06/2017 10:", "16/06/2017 10:00:61", "31/02/2017 10:00", "10:00 x"}) {
        TDateTime v;
        EXPECT_FALSE(TryStrToDateTime(QString::fromUtf8(bad), v, co)) << bad;
    }
    EXPECT_EQ(ConvertMessage([&] { StrToDateTime(QStringLiteral("31/02/2017 10:00"), co); }),
              QStringLiteral("'31/02/2017 10:00' no es una fecha y hora válida"));
    EXPECT_EQ(ConvertMessage([&] { StrToTime(QStringLiteral("25:00"), co); }),
              QStringLiteral("'25:00' no es una hora válida"));
    EXPECT_EQ(Ymd(StrToTime(QStringLiteral("7:08:09"), co)), QStringLiteral("1899-12-30 07:08:09.000"));
}

TEST(DateToStr, WorkstationFormats) {
    // Replaces the shared settings, since the functions below are called without any.
    FormatSettings() = rtltest::Colombia();
    const TDateTime d = EncodeDate(2017, 6, 16);
    const TDateTime t = ComposeDateTime(d, EncodeTime(14, 5, 9, 0));
    EXPECT_EQ(DateToStr(t), QStringLiteral("16/06/2017"));
    EXPECT_EQ(TimeToStr(t), QStringLiteral("14:05:09"));
    EXPECT_EQ(DateTimeToStr(t), QStringLiteral("16/06/2017 14:05:09"));
    // At midnight the time is left out and only the date is printed.
    EXPECT_EQ(DateTimeToStr(d), QStringLiteral("16/06/2017"));
    ResetFormatSettings();
}
