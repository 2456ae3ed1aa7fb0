/*
 * Checks the variant type and the decimal text helpers: how absent values read, which type code a
 * number keeps, how arrays copy, and how decimals parse, convert and compare. Decimals enter a
 * variant as digits with a point; the parser takes its decimal mark as an argument, while AsString
 * takes it from the shared format settings. The last test changes those settings and puts them
 * back before it ends.
 */
#include "fixed_settings.h"
#include "rtl/decimaltext.h"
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
    // The type codes differ but equality goes by value, so a 16-bit 5 equals a 32-bit 5.
    EXPECT_EQ(Variant(int16_t(5)), Variant(int32_t(5)));
}

TEST(Variant, ArraysFromZeroIncludingEmpty) {
    Variant a = VarArrayCreate(0);
    EXPECT_TRUE(a.IsArray());
    // With no elements the high bound is -1, so a loop from 0 up to it runs zero times.
    EXPECT_EQ(a.HighBound(), -1);
    Variant b = VarArrayOf({1, "x"});
    Variant c = b;
    c[0] = Variant(int32_t(7));
    EXPECT_EQ(b[0].AsInteger(), 1);  // copies do not share elements
    EXPECT_EQ(c.ToAutomation()[1].VarType(), varOleStr);
}

TEST(Variant, DecimalsKeepTheirDigits) {
    // Texts read exactly (the mark given, an exponent moving the point); a double by the
    // shortest digits that read back as it.
    struct Case {
        const char* In;
        const char* Digits;
    } cases[] = {
        {"  -0012,3400 ", "-12.3400"}, {"1,5e2", "150"}, {"-1e-3", "-0.001"}, {",0", "0.0"}, {"-0,00", "0.00"}};
    for (const auto& c : cases) {
        QString d;
        ASSERT_TRUE(TryParseDecimal(QString::fromLatin1(c.In), u',', d)) << c.In;
        EXPECT_EQ(d.toStdString(), c.Digits) << c.In;
    }
    // With the comma as mark, the point in "1.5" makes the whole text invalid; a lone sign or an
    // exponent lacking digits on either side fails too.
    for (const char* bad : {"", "-", "1.5", "1,2,3", "1e", "e5", "1e401"}) {
        QString d;
        EXPECT_FALSE(TryParseDecimal(QString::fromLatin1(bad), u',', d)) << bad;
    }
    QString d;
    ASSERT_TRUE(TryDecimalFromDouble(0.1 + 0.2, d));
    EXPECT_EQ(d, QStringLiteral("0.30000000000000004"));

    // Conversions: numbers as numbers, the text with the workstation's mark, comparisons exact.
    const TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = ',';
    const Variant big = Variant::FromDecimal(QStringLiteral("12345678901234567890.1234"));
    EXPECT_EQ(big.VarType(), varDecimal);
    EXPECT_TRUE(big.IsNumeric());
    EXPECT_EQ(big.AsString(), QStringLiteral("12345678901234567890,1234"));
    EXPECT_DOUBLE_EQ(big.AsFloat(), 12345678901234567890.1234);
    EXPECT_EQ(Variant::FromDecimal(QStringLiteral("-2.5")).AsInteger(), -2);  // banker's rounding
    EXPECT_EQ(Variant::FromDecimal(QStringLiteral("1.50")), Variant::FromDecimal(QStringLiteral("1.5")));
    // The two differ only in their 24th digit, past the 17 or so a double holds, so a comparison
    // through AsFloat would find them equal.
    EXPECT_LT(Variant::Compare(Variant::FromDecimal(QStringLiteral("12345678901234567890.1233")), big), 0);
    EXPECT_LT(
        Variant::Compare(Variant::FromDecimal(QStringLiteral("-10")), Variant::FromDecimal(QStringLiteral("-9.99"))),
        0);
    EXPECT_EQ(Variant::FromDecimal(QStringLiteral("0.25")), Variant(0.25));
    EXPECT_FALSE(Variant::FromDecimal(QStringLiteral("0.00")).AsBoolean());
    FormatSettings() = saved;
}
