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

TEST(DateTime, NegativeFractionIsTheTime) {
    uint16_t y, m, d, h, n, s, ms;
    DecodeDate(TDateTime(-1.25), y, m, d);
    DecodeTime(TDateTime(-1.25), h, n, s, ms);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
}
