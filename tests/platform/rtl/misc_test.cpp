/*
 * Covers four small parts of the library: GUID text, length-prefixed UTF-16 strings, the random
 * generator and the exception classes. The string test also exercises ownership, pairing the
 * allocated strings with SysFreeString. The random test relies on state shared between calls, so
 * the order of its draws after each seeding matters.
 */
#include "fixed_settings.h"
#include "rtl/exceptions.h"
#include "rtl/guid.h"
#include "rtl/olestr.h"
#include "rtl/random.h"

#include <QSet>
#include <cstring>
#include <gtest/gtest.h>

using namespace rtl;

TEST(Guid, BracedUpperCase) {
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString g = CreateGuidString();
        // 32 hexadecimal digits, four hyphens and two braces make 38.
        EXPECT_EQ(g.size(), 38);
        EXPECT_TRUE(IsGuidString(g)) << qPrintable(g);
        EXPECT_EQ(g, g.toUpper());
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 50);
    // Each of these breaks one rule: no text, no closing brace, no braces, a letter beyond F, or
    // an underscore for a hyphen.
    for (const char* bad : {"", "{00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000",
                            "{0000000G-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000_000000000000}"})
        EXPECT_FALSE(IsGuidString(QString::fromUtf8(bad))) << bad;
    // Lower case is accepted on input, although CreateGuidString gives upper case.
    EXPECT_TRUE(IsGuidString(QStringLiteral("{6d3f2a1b-0c4e-4f5a-9b8c-7d6e5f4a3b2c}")));
}

TEST(OleStr, LengthPrefixedUtf16) {
    // Four characters of one UTF-16 unit each, hence 4 units and 8 bytes below.
    const QString text = QString::fromUtf8("Año\u20ac");
    BSTR s = SysAllocQString(text);
    ASSERT_NE(s, nullptr);
    uint32_t prefix;
    // The byte count lies in the four bytes before the address that the caller holds.
    std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 8u);  // bytes, without the terminator
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(SysStringByteLen(s), 8u);
    EXPECT_EQ(s[4], u'\0');
    EXPECT_EQ(OleStrToQString(s), text);
    SysFreeString(s);

    BSTR embedded = SysAllocStringLen(u"a\0b", 3);  // embedded zero kept
    EXPECT_EQ(OleStrToQString(embedded).size(), 3);
    SysFreeString(embedded);
    // With a null source the length still decides the size, and the text starts with a zero unit.
    BSTR zeroed = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(zeroed[0], u'\0');
    EXPECT_EQ(SysStringLen(zeroed), 2u);
    SysFreeString(zeroed);
    BSTR empty = SysAllocString(u"");
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);

    // Null stands for no string: it has length 0, converts to an empty QString and may be freed.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(OleStrToQString(nullptr), QString());
    SysFreeString(nullptr);
    TOleStr owned(QStringLiteral("x"));
    EXPECT_EQ(owned.ToString(), QStringLiteral("x"));
    // Release hands the string to the caller, who must free it, and leaves the owner holding null.
    BSTR released = owned.Release();
    EXPECT_EQ(owned.Get(), nullptr);
    SysFreeString(released);
}

TEST(Random, SeededAndBounded) {
    RandSeed(7);
    const int a = Random(1000);
    const double f = Random();
    // The same seed must repeat the same draws, provided integer and fractional draws are made in
    // the same order.
    RandSeed(7);
    EXPECT_EQ(Random(1000), a);
    EXPECT_EQ(Random(), f);
    for (int i = 0; i < 1000; ++i) {
        const int r = Random(10);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 10);
        const double d = Random();
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 1.0);
    }
    // A range of zero or less gives 0.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
    Randomize();
    QSet<int> values;
    // The wide range makes 20 equal draws practically impossible, so more than one value shows
    // that the generator moves.
    for (int i = 0; i < 20; ++i) values.insert(Random(1 << 30));
    EXPECT_GT(values.size(), 1);
}

TEST(Exceptions, MessageAndKinds) {
    const EConvertError e(QString::fromUtf8("'x' no es una fecha válida"));
    EXPECT_EQ(e.Message(), QString::fromUtf8("'x' no es una fecha válida"));
    // what() gives the message as UTF-8 bytes.
    EXPECT_STREQ(e.what(), "'x' no es una fecha válida");
    // Seen through the base class, the object must keep its real type, so that handlers can tell
    // the kinds apart.
    const Exception& base = e;
    EXPECT_NE(dynamic_cast<const EConvertError*>(&base), nullptr);
    // A handler for Exception must catch each of these kinds.
    EXPECT_THROW(throw EVariantError("v"), Exception);
    EXPECT_THROW(throw EDatabaseError("d"), Exception);
    EXPECT_THROW(throw EListError("l"), Exception);
    EXPECT_THROW(throw EInvalidCast("c"), Exception);
    EXPECT_THROW(throw ERangeError("r"), Exception);
    EXPECT_THROW(throw EInOutError("i", 103), Exception);
}
