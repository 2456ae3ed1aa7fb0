/*
 * Tables of inputs and expected results, with a few direct calls, pin down how the text functions
 * treat blanks, letter case and replacement. Table rows print their input when they fail. Texts
 * with characters outside ASCII are built with QString::fromUtf8, since much of what is checked
 * turns on them.
 */
#include "fixed_settings.h"
#include "rtl/text.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(Text, TrimRemovesBlanksAndControlsOnly) {
    const struct { QString In, Both, Left, Right; } cases[] = {
        {"  ab c  ", "ab c", "ab c  ", "  ab c"},
        {"\t\r\n\x01x\x1f", "x", "x\x1f", "\t\r\n\x01x"},
        {"", "", "", ""},
        {" \t ", "", "", ""},
        {QString::fromUtf8("\u00a0x\u00a0"), QString::fromUtf8("\u00a0x\u00a0"), QString::fromUtf8("\u00a0x\u00a0"),
         QString::fromUtf8("\u00a0x\u00a0")},  // no-break space is above U+0020
        {QString::fromUtf8("\u3000x"), QString::fromUtf8("\u3000x"), QString::fromUtf8("\u3000x"), QString::fromUtf8("\u3000x")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trim(c.In), c.Both) << qPrintable(c.In);
        EXPECT_EQ(TrimLeft(c.In), c.Left) << qPrintable(c.In);
        EXPECT_EQ(TrimRight(c.In), c.Right) << qPrintable(c.In);
    }
}

TEST(Text, CaseMapping) {
    const QString s = QString::fromUtf8("añoÁé-Zz");
    // UpperCase and LowerCase change the letters A to Z alone and leave ñ and Á as they are; the
    // Ansi pair maps those too.
    EXPECT_EQ(UpperCase(s), QString::fromUtf8("AñOÁé-ZZ"));
    EXPECT_EQ(LowerCase(s), QString::fromUtf8("añoÁé-zz"));
    EXPECT_EQ(AnsiUpperCase(s), QString::fromUtf8("AÑOÁÉ-ZZ"));
    EXPECT_EQ(AnsiLowerCase(s), QString::fromUtf8("añoáé-zz"));
    EXPECT_TRUE(SameText(QStringLiteral("Formato"), QStringLiteral("FORMATO")));
    EXPECT_FALSE(SameText(QStringLiteral("Formato"), QStringLiteral("Format")));
    // Case is folded first, so c sorts before D; by plain character codes a would come after A.
    EXPECT_LT(CompareText(QStringLiteral("abc"), QStringLiteral("ABD")), 0);
    EXPECT_EQ(CompareText(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
    EXPECT_GT(CompareText(QStringLiteral("abcd"), QStringLiteral("ABC")), 0);
}

TEST(Text, ReplaceAllIgnoringCase) {
    // Matches do not overlap and replaced text is not searched again: aaaa holds two pairs, so it
    // gives aa and not a. An empty From changes nothing.
    const struct { const char *S, *From, *To, *Expected; } cases[] = {
        {"Select x FROM t from u", "from", "DE", "Select x DE t DE u"},
        {"aaaa", "aa", "a", "aa"},
        {"abc", "", "x", "abc"},
        {"abc", "ABC", "", ""},
        {"{IF MSSQL}a{if mssql}", "{if mssql}", "", "a"},
        {"xyz", "q", "r", "xyz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringReplaceAllIgnoreCase(QString::fromUtf8(c.S), QString::fromUtf8(c.From), QString::fromUtf8(c.To)),
                  QString::fromUtf8(c.Expected)) << c.S;
}
