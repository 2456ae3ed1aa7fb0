/*
 * Checks how dates and times are packed into one double: whole days counted from 1899-12-30, with
 * the time of day as the fraction. Values are encoded, decoded, split and put together again, with
 * attention to negative values, where the fraction still counts forward from midnight.
 * Out-of-range parts must be refused, by false from the Try functions and by an exception from the
 * others.
 */
#include "fixed_settings.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(DateTime, EncodeDecodeRoundTrip) {
    struct Case { uint16_t y, m, d; double v; } cases[] = {
        {1899, 12, 30, 0}, {1900, 1, 1, 2}, {2017, 6, 16, 42902}, {1, 1, 1, -693593},
        {9999, 12, 31, 2958465}, {2000, 2, 29, 36585}};
    for (auto c : cases) {
        // Whole day counts are exact in a double, so plain equality is enough.
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d).Value, c.v);
        uint16_t y, m, d;
        DecodeDate(TDateTime(c.v), y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
    EXPECT_THROW(EncodeDate(2017, 2, 31), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

// -1.25 is day -1, 1899-12-29, with a time of 0.25 * 24 = 6 hours.
TEST(DateTime, NegativeFractionIsTheTime) {
    uint16_t y, m, d, h, n, s, ms;
    DecodeDate(TDateTime(-1.25), y, m, d);
    DecodeTime(TDateTime(-1.25), h, n, s, ms);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
}

// Years run from 1 to 9999. Of the century years, 1900 has no 29 February and 2000 has one,
// because 2000 divides by 400.
TEST(DateTime, RangeChecksAndMessages) {
    const struct { uint16_t y, m, d; bool ok; } dates[] = {
        {0, 1, 1, false},     {1, 1, 1, true},      {9999, 12, 31, true}, {10000, 1, 1, false},
        {2017, 0, 1, false},  {2017, 13, 1, false}, {2017, 2, 29, false}, {2016, 2, 29, true},
        {1900, 2, 29, false}, {2000, 2, 29, true},  {2017, 4, 31, false}, {2017, 1, 0, false},
    };
    for (auto c : dates) {
        TDateTime v;
        EXPECT_EQ(TryEncodeDate(c.y, c.m, c.d, v), c.ok) << c.y << "-" << c.m << "-" << c.d;
    }
    const struct { uint16_t h, n, s, ms; bool ok; } times[] = {
        {23, 59, 59, 999, true}, {24, 0, 0, 0, false}, {0, 60, 0, 0, false}, {0, 0, 60, 0, false},
        {0, 0, 0, 1000, false},  {0, 0, 0, 0, true},
    };
    for (auto c : times) {
        TDateTime v;
        EXPECT_EQ(TryEncodeTime(c.h, c.n, c.s, c.ms, v), c.ok) << c.h << ":" << c.n << ":" << c.s << "." << c.ms;
    }
    try {
        EncodeDate(2017, 2, 31);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Argumento de fecha no válido"));
    }
    try {
        EncodeTime(24, 0, 0, 0);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Argumento de hora no válido"));
    }
}

TEST(DateTime, PartsOfNegativeAndPositiveValues) {
    const struct { double v; double date, time; int dow; } cases[] = {
        {42902.75, 42902, 0.75, 6},  // 2017-06-16 18:00, a Friday
        {-1.25, -1, 0.25, 6},        // 1899-12-29 06:00, a Friday
        {-0.5, 0, 0.5, 7},           // 1899-12-30 12:00: "minus zero" days
        {0, 0, 0, 7},
    };
    for (auto c : cases) {
        EXPECT_EQ(DateOf(TDateTime(c.v)).Value, c.date) << c.v;
        EXPECT_EQ(TimeOf(TDateTime(c.v)).Value, c.time) << c.v;
        // Days of the week count from Sunday as 1, so Friday is 6 and Saturday 7.
        EXPECT_EQ(DayOfWeek(TDateTime(c.v)), c.dow) << c.v;
        // -0.5 and 0.5 both mean noon on day zero. Splitting leaves zero days, which carry no sign
        // to restore, so the value comes back as 0.5.
        EXPECT_EQ(ComposeDateTime(DateOf(TDateTime(c.v)), TimeOf(TDateTime(c.v))).Value, c.v == -0.5 ? 0.5 : c.v) << c.v;
        EXPECT_EQ(MSecsToDateTime(DateTimeToMSecs(TDateTime(c.v))).Value, c.v == -0.5 ? 0.5 : c.v) << c.v;
    }
    uint16_t h, n, s, ms;
    // The value is under a thousandth of a millisecond short of midnight, so rounding to
    // milliseconds fills the whole day.
    DecodeTime(TDateTime(0.99999999999), h, n, s, ms);  // rounds to the next day, never hour 24
    EXPECT_EQ(h, 0);
}

TEST(DateTime, NowAndToday) {
    const TDateTime now = Now(), today = Date();
    EXPECT_EQ(DateOf(now).Value, today.Value);  // unless run across midnight
    // A time alone has no day part, so it stays from 0 up to, but not including, 1.
    EXPECT_GE(Time().Value, 0.0);
    EXPECT_LT(Time().Value, 1.0);
    EXPECT_GT(today.Value, 45000);  // after 2023
}
