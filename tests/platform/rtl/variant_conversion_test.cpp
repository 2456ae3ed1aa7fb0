/*
 * Fixes the rules by which a variant reports its kind, converts to plain types, compares with
 * other kinds and takes its automation form. The tests run through one fixture that installs set
 * format settings first, because texts with decimals or dates read differently under other
 * settings. Conversions that cannot be done must raise exceptions, and both the exception type and
 * the Spanish message are checked. Comparison builds on conversion, so a value outside the date
 * range can make a comparison throw as well.
 */
#include "fixed_settings.h"
#include "rtl/exceptions.h"
#include "rtl/olestr.h"
#include "rtl/variant.h"

#include <gtest/gtest.h>
#include <functional>

using namespace rtl;

namespace {

// Each test runs on fixed workstation settings.
class VariantRules : public ::testing::Test {
protected:
    // The format settings are shared by the whole process, so they are replaced before a test and
    // reset after it; otherwise the decimal comma and the day-first dates would leak into tests
    // that run later.
    void SetUp() override { FormatSettings() = rtltest::Colombia(); }
    void TearDown() override { ResetFormatSettings(); }
};

} // namespace

TEST_F(VariantRules, TypeCodes) {
    const struct { Variant V; uint16_t Code; } cases[] = {
        {Variant(), varEmpty},
        {Variant::Null(), varNull},
        {Variant(int8_t(1)), varShortInt},
        {Variant(uint8_t(1)), varByte},
        {Variant(int16_t(1)), varSmallint},
        {Variant(uint16_t(1)), varWord},
        {Variant(int32_t(1)), varInteger},
        {Variant(uint32_t(1)), varLongWord},
        {Variant(int64_t(1)), varInt64},
        {Variant(uint64_t(1)), varUInt64},
        {Variant(1.0f), varSingle},
        {Variant(1.0), varDouble},
        {Variant(Currency{10000}), varCurrency},
        {Variant(TDateTime(1)), varDate},
        {Variant(true), varBoolean},
        {Variant(QStringLiteral("x")), varUString},
        {Variant::FromOleStr(QStringLiteral("x")), varOleStr},
        {Variant::FromString(QStringLiteral("x"), varString), varString},
        {Variant::FromString(QStringLiteral("x"), varStrArg), varStrArg},
        {Variant::FromString(QStringLiteral("x"), varUStrArg), varUStrArg},
        {VarArrayOf({1, 2}), uint16_t(varArray | varVariant)},
    };
    // The expected code is printed with a failure, which tells the rows of the table apart.
    for (const auto& c : cases) EXPECT_EQ(c.V.VarType(), c.Code) << c.Code;
    // An array's code is the array flag combined with its element kind. The mask strips the flag,
    // and the element kind is still varVariant when there are no elements to take it from.
    EXPECT_EQ(VarArrayOf({}).VarType() & varTypeMask, varVariant);
}

TEST_F(VariantRules, ConversionsByWorkstationSettings) {
    EXPECT_EQ(Variant(QStringLiteral("1234,5")).AsFloat(), 1234.5);
    EXPECT_EQ(Variant(QStringLiteral(" 42")).AsInteger(), 42);
    EXPECT_EQ(Variant(QStringLiteral("2,5")).AsInteger(), 2);  // banker's rounding of the float
    EXPECT_EQ(Variant(QStringLiteral("3,5")).AsInteger(), 4);
    // Ties go to the even neighbour for numbers as for texts, and the sign does not matter: 2.5
    // gives 2 and -2.5 gives -2, where rounding away from zero would give 3 and -3.
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);
    EXPECT_EQ(Variant(-2.5).AsInteger(), -2);
    // True is -1 as an integer, not the 1 of C++, and the comparison table below relies on the
    // same value.
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_EQ(Variant(1234.5).AsString(), QStringLiteral("1234,5"));
    EXPECT_EQ(Variant(int16_t(-7)).AsString(), QStringLiteral("-7"));
    // Currency holds ten-thousandths in an integer, so 12345 stands for 1.2345. The text is exact
    // to the last digit even for amounts with more digits than a double can keep.
    EXPECT_EQ(Variant(Currency{12345}).AsString(), QStringLiteral("1,2345"));
    EXPECT_EQ(Variant(Currency{-12345678901234567}).AsString(), QStringLiteral("-1234567890123,4567"));
    // The lowest 64-bit value has no positive counterpart in int64_t, so the digits cannot be had
    // by simply negating the scaled amount.
    EXPECT_EQ(Variant(Currency{INT64_MIN}).AsString(), QStringLiteral("-922337203685477,5808"));
    // Trailing zeros of the fraction are dropped, so -15000 reads -1,5 and not -1,5000.
    EXPECT_EQ(Variant(Currency{-15000}).AsString(), QStringLiteral("-1,5"));
    EXPECT_EQ(Variant(Currency{0}).AsString(), QStringLiteral("0"));
    EXPECT_EQ(Variant(true).AsString(), QStringLiteral("True"));
    EXPECT_EQ(Variant(TDateTime(EncodeDate(2017, 6, 16))).AsString(), QStringLiteral("16/06/2017"));
    EXPECT_EQ(Variant(QStringLiteral("16/06/2017")).AsDateTime().Value, EncodeDate(2017, 6, 16).Value);
    // The whole part counts days and the fraction is the time of day: 42902 is 16 June 2017 and .5
    // is noon.
    EXPECT_EQ(Variant(42902.5).AsDateTime().Value, 42902.5);
    EXPECT_EQ(Variant(uint64_t(UINT64_MAX)).AsString(), QStringLiteral("18446744073709551615"));
    // 1.23456 times 10000 is 12345.6, which rounds to 12346 rather than being cut to 12345.
    EXPECT_EQ(Variant(Currency::FromDouble(1.23456)).AsCurrency().Scaled, 12346);
}

TEST_F(VariantRules, NullAndUnassigned) {
    const Variant e, n = Variant::Null();
    // An unassigned variant reads as the zero, empty or false value of the type asked for, whereas
    // Null refuses these conversions. Code that may meet Null has to test for it or go through
    // VarToStr or VarToStrDef.
    EXPECT_EQ(e.AsInteger(), 0);
    EXPECT_EQ(e.AsFloat(), 0.0);
    EXPECT_EQ(e.AsDateTime().Value, 0.0);
    EXPECT_EQ(e.AsString(), QString());
    EXPECT_FALSE(e.AsBoolean());
    EXPECT_THROW(n.AsInteger(), EVariantError);
    EXPECT_THROW(n.AsFloat(), EVariantError);
    EXPECT_THROW(n.AsExtended(), EVariantError);
    EXPECT_THROW(n.AsDateTime(), EVariantError);
    EXPECT_THROW(n.AsString(), EVariantError);
    EXPECT_THROW(n.AsBoolean(), EVariantError);
    EXPECT_EQ(VarToStr(n), QString());
    EXPECT_EQ(VarToStrDef(n, QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(VarToStr(Variant(int32_t(3))), QStringLiteral("3"));
    try {
        n.AsFloat();
    } catch (const EVariantError& err) {
        EXPECT_EQ(err.Message(), QStringLiteral("No se pudo convertir la variante del tipo (Null) al tipo (Double)"));
    }
}

TEST_F(VariantRules, TextsThatDoNotReadRaiseTheVariantError) {
    const Variant bad(QStringLiteral("12x"));
    EXPECT_THROW(bad.AsInteger(), EVariantError);
    EXPECT_THROW(bad.AsFloat(), EVariantError);
    EXPECT_THROW(Variant(QStringLiteral("1234.5")).AsFloat(), EVariantError);  // not this workstation's mark
    EXPECT_THROW(Variant(QStringLiteral("31/02/2017")).AsDateTime(), EVariantError);
    EXPECT_THROW(VarArrayOf({1}).AsInteger(), EVariantError);
    // This text reads well as a number but exceeds the 32-bit maximum of 2147483647, so the error
    // is one of range and not of conversion. The next text is read as a float and is too large
    // even for 64 bits.
    EXPECT_THROW(Variant(QStringLiteral("3000000000")).AsInteger(), ERangeError);
    EXPECT_THROW(Variant(QStringLiteral("33e33")).AsInt64(), ERangeError);
    EXPECT_THROW(Variant(1e300).AsInt64(), ERangeError);
    // Whole days inside 0001-01-01 .. 9999-12-31 are dates; one past either end overflows.
    EXPECT_EQ(Variant(int64_t(2958465)).AsDateTime().Value, EncodeDate(9999, 12, 31).Value);
    // Dates count from a day zero in 1899, so early dates are negative and both ends of the range
    // need a check.
    EXPECT_EQ(Variant(int32_t(-693593)).AsDateTime().Value, EncodeDate(1, 1, 1).Value);
    EXPECT_THROW(Variant(int64_t(2958466)).AsDateTime(), rtl::EVariantOverflowError);
    EXPECT_THROW(Variant(uint64_t(UINT64_MAX)).AsDateTime(), rtl::EVariantOverflowError);
    // The integer is taken as a day number and compared as a date; 42902 is that same day.
    EXPECT_EQ(Variant::Compare(Variant(int32_t(42902)), Variant(EncodeDate(2017, 6, 16))), 0);

    // The message names both types, the target as the conversion asked for it.
    const Variant n = Variant::Null(), arr = VarArrayOf({1});
    // The conversions are wrapped in functions so that they run inside the try block below and not
    // while the table is being built. The last rows show that equality and Compare report an
    // overflow with the same message as a direct conversion.
    const struct { std::function<void()> Convert; const char* Message; } messages[] = {
        {[&] { bad.AsInteger(); }, "No se pudo convertir la variante del tipo (UnicodeString) al tipo (Integer)"},
        {[&] { bad.AsInt64(); }, "No se pudo convertir la variante del tipo (UnicodeString) al tipo (Int64)"},
        {[&] { bad.AsFloat(); }, "No se pudo convertir la variante del tipo (UnicodeString) al tipo (Double)"},
        {[&] { bad.AsDateTime(); }, "No se pudo convertir la variante del tipo (UnicodeString) al tipo (Date)"},
        {[&] { bad.AsBoolean(); }, "No se pudo convertir la variante del tipo (UnicodeString) al tipo (Boolean)"},
        {[&] { n.AsInteger(); }, "No se pudo convertir la variante del tipo (Null) al tipo (Integer)"},
        {[&] { n.AsString(); }, "No se pudo convertir la variante del tipo (Null) al tipo (UnicodeString)"},
        {[&] { n.AsDateTime(); }, "No se pudo convertir la variante del tipo (Null) al tipo (Date)"},
        {[&] { arr.AsString(); }, "No se pudo convertir la variante del tipo (Array) al tipo (UnicodeString)"},
        {[&] { Variant::FromOleStr(QStringLiteral("x")).AsInteger(); },
         "No se pudo convertir la variante del tipo (OleStr) al tipo (Integer)"},
        {[&] { Variant(int64_t(1234567890123)).AsDateTime(); },
         "Desbordamiento al convertir la variante del tipo (Int64) al tipo (Date)"},
        {[&] { (void)(Variant(int64_t(1234567890123)) == Variant(EncodeDate(2017, 6, 16))); },
         "Desbordamiento al convertir la variante del tipo (Int64) al tipo (Date)"},
        {[&] { Variant::Compare(Variant(EncodeDate(2017, 6, 16)), Variant(int32_t(-700000))); },
         "Desbordamiento al convertir la variante del tipo (Integer) al tipo (Date)"},
    };
    for (const auto& m : messages) {
        try {
            m.Convert();
            // Reached when the conversion returned without throwing, which counts as a failure.
            ADD_FAILURE() << m.Message;
        } catch (const EVariantError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(m.Message));
        }
    }
}

TEST_F(VariantRules, MixedKindEqualityAndOrder) {
    // Order is the exact result of Compare for A against B. An unassigned side takes the neutral
    // value of the other, so it equals both 0 and an empty text. Null sorts below the rest, even
    // below unassigned and -100. The largest unsigned value must stay above -1, although both have
    // the same 64 bits. Arrays go element by element: the 1s tie, then 2 is below 3.
    const struct { Variant A, B; int Order; } cases[] = {
        {Variant(int16_t(5)), Variant(int64_t(5)), 0},
        {Variant(int32_t(5)), Variant(5.0), 0},
        {Variant(5.5), Variant(Currency{55000}), 0},
        {Variant(int32_t(5)), Variant(QStringLiteral("5")), 0},
        {Variant(2.5), Variant(QStringLiteral("2,5")), 0},
        {Variant(int32_t(10)), Variant(QStringLiteral("9")), 1},    // as numbers, not as texts
        {Variant(QStringLiteral("10")), Variant(QStringLiteral("9")), -1},  // two texts: as texts
        {Variant(QStringLiteral("abc")), Variant(QStringLiteral("abd")), -1},
        {Variant(QStringLiteral("a")), Variant::FromOleStr(QStringLiteral("a")), 0},
        {Variant(uint64_t(UINT64_MAX)), Variant(int64_t(-1)), 1},
        {Variant(TDateTime(EncodeDate(2017, 6, 16))), Variant(42902.0), 0},
        {Variant(TDateTime(EncodeDate(2017, 6, 16))), Variant(QStringLiteral("16/06/2017")), 0},
        {Variant(TDateTime(EncodeDate(2017, 7, 1))), Variant(QStringLiteral("16/06/2017")), 1},  // as dates
        {Variant(TDateTime(EncodeDate(2017, 7, 1))), Variant(QStringLiteral("x")), -1},  // as texts
        {Variant(), Variant(int32_t(0)), 0},
        {Variant(), Variant(QString()), 0},
        {Variant(), Variant(int32_t(1)), -1},
        {Variant(), Variant(), 0},
        {Variant::Null(), Variant(), -1},
        {Variant::Null(), Variant(int32_t(-100)), -1},
        {Variant(true), Variant(int32_t(-1)), 0},
        {VarArrayOf({1, 2}), VarArrayOf({1, 3}), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fila " << (&c - cases));
        EXPECT_EQ(Variant::Compare(c.A, c.B), c.Order) << c.A.VarType() << " " << c.B.VarType();
        // Swapping the sides must flip the sign, or a sort using Compare would depend on the order
        // of its input.
        EXPECT_EQ(Variant::Compare(c.B, c.A), -c.Order) << c.A.VarType() << " " << c.B.VarType();
        EXPECT_EQ(c.A == c.B, c.Order == 0 && !c.A.IsNull() && !c.B.IsNull());
    }
    // Null equals another Null but neither 0 nor unassigned, although those two equal each other.
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    EXPECT_FALSE(Variant::Null() == Variant(int32_t(0)));
    EXPECT_FALSE(Variant::Null() == Variant());
}

TEST_F(VariantRules, AutomationFormOfArrays) {
    const Variant a = VarArrayOf({Variant(int16_t(1)), Variant(QStringLiteral("x")),
                                  VarArrayOf({Variant(QStringLiteral("y")), Variant(2.5)}), Variant::Null(), Variant()});
    // Texts become varOleStr, also inside nested arrays, while numbers, Null and unassigned
    // elements keep their kind.
    const Variant o = a.ToAutomation();
    ASSERT_EQ(o.Count(), 5);
    EXPECT_EQ(o[0].VarType(), varSmallint);
    EXPECT_EQ(o[1].VarType(), varOleStr);
    EXPECT_EQ(o[1].AsString(), QStringLiteral("x"));
    EXPECT_EQ(o[2][0].VarType(), varOleStr);
    EXPECT_EQ(o[2][1].VarType(), varDouble);
    EXPECT_TRUE(o[3].IsNull());
    EXPECT_TRUE(o[4].IsEmpty());
    EXPECT_EQ(a[1].VarType(), varUString);  // the original is unchanged
    // Five elements give the indexes 0 to 4; one step past either end throws.
    EXPECT_THROW(a[5], EVariantError);
    EXPECT_THROW(a[-1], EVariantError);
    EXPECT_EQ(VarArrayCreate(3).Count(), 3);
    EXPECT_TRUE(VarArrayCreate(3)[2].IsEmpty());
}
