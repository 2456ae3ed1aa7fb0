/*
 * Covers the basic behaviour of variants: unassigned against Null, integer widths, and arrays that
 * start at zero. No format settings are installed, since no decimal or date text is read or
 * written.
 */
#include "fixed_settings.h"
#include "rtl/exceptions.h"
#include "rtl/variant.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(Variant, EmptyAndNullAreDistinct) {
    Variant e, n = Variant::Null();
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_TRUE(n.IsNull());
    EXPECT_NE(e, n);
    EXPECT_EQ(e.AsInteger(), 0);
    EXPECT_EQ(e.AsString(), QString());
    EXPECT_THROW(n.AsInteger(), EVariantError);
    EXPECT_THROW(n.AsDateTime(), EVariantError);
}

TEST(Variant, KeepsIntegerWidths) {
    EXPECT_EQ(Variant(int16_t(5)).VarType(), varSmallint);
    EXPECT_EQ(Variant(int32_t(5)).VarType(), varInteger);
    EXPECT_EQ(Variant(int64_t(5)).VarType(), varInt64);
    // Equality goes by value, so differing widths do not matter.
    EXPECT_EQ(Variant(int16_t(5)), Variant(int32_t(5)));
}

TEST(Variant, ArraysFromZeroIncludingEmpty) {
    Variant a = VarArrayCreate(0);
    EXPECT_TRUE(a.IsArray());
    // The high bound is the count minus one, so an empty array gives -1 and a loop from 0 up to it
    // does not run.
    EXPECT_EQ(a.HighBound(), -1);
    Variant b = VarArrayOf({1, "x"});
    Variant c = b;
    c[0] = Variant(int32_t(7));
    EXPECT_EQ(b[0].AsInteger(), 1);  // copies do not share elements
    EXPECT_EQ(c.ToAutomation()[1].VarType(), varOleStr);
}
