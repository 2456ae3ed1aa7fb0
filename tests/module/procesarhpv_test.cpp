/*
 * Checks the splitting of two load parameters: the filter, cut into words for the global gSlParams
 * and one condition left in the string passed in, and the client text, cut into version and date.
 * Tables fix the exact results, and random text checks rules that hold for any filter. Each
 * ProcesarHpv call starts a new list, so results have to be read before the next call.
 */
#include "host/ugnproce.h"
#include "module/procesarhpv.h"

#include <gtest/gtest.h>
#include <random>

namespace {

struct HpvCase {
    QString Filter;
    QStringList Params;
    QString Condition;
};

class ProcesarHpvTable : public testing::TestWithParam<HpvCase> {};

// The argument works both ways: it brings the filter in and comes back holding only the condition,
// or empty when no word begins with AND.
TEST_P(ProcesarHpvTable, SplitsWordsAndTakesTheFirstAndCondition) {
    const HpvCase& c = GetParam();
    QString s = c.Filter;
    ProcesarHpv(s);
    ASSERT_TRUE(gSlParams);
    EXPECT_EQ(*gSlParams, c.Params) << c.Filter.toStdString();
    EXPECT_EQ(s, c.Condition) << c.Filter.toStdString();
}

// A word is taken as the condition by its first three letters in either case, so ANDREA counts
// too. Only the first is kept: in the third case "AND y=2" is dropped from both results.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcesarHpvTable,
    testing::Values(
        HpvCase{"a b c", {"a", "b", "c"}, ""},
        HpvCase{"P1 \"AND COD_EMPR = 1\" X", {"P1", "X"}, "AND COD_EMPR = 1"},
        HpvCase{"\"and x=1\" \"AND y=2\" z", {"z"}, "and x=1"},
        HpvCase{"  a b", {"", "a", "b"}, ""},
        HpvCase{"ANDREA b", {"b"}, "ANDREA"},
        HpvCase{"x AND", {"x"}, "AND"},
        // An opening quote without its closing one gives an empty word; the rest goes on.
        HpvCase{"a \"b c", {"a", "", "b", "c"}, ""},
        // A quote inside a word is taken for an opening quote one character late.
        HpvCase{"ab\"c d\"", {"b", "c", ""}, ""},
        // Only the blank separates words; a tab stays inside.
        HpvCase{"a\tb", {"a\tb"}, ""},
        HpvCase{"a  b", {"a", "b"}, ""},
        HpvCase{"\"\" a", {"", "a"}, ""}));

TEST(ProcesarHpv, NeverFailsOrLoopsOnRandomText) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(20170601);
    const QString alphabet = QStringLiteral("aAnNdD \"\t\x01é;=");
    for (int n = 0; n < 3000; ++n) {
        QString s;
        const int len = int(rng() % 60);
        for (int i = 0; i < len; ++i) s += alphabet[int(rng() % alphabet.size())];
        const QString original = s;
        // Starts true so that an empty text counts as blank as well.
        bool blank = true;  // a blank filter is not split (the caller checks first)
        for (QChar c : s) blank = blank && c.unicode() <= 0x20;
        ProcesarHpv(s);
        ASSERT_TRUE(gSlParams);
        if (!blank) {
            EXPECT_TRUE(s.isEmpty() || s.toUpper().startsWith("AND")) << original.toStdString();
        }
        for (const QString& w : *gSlParams)
            EXPECT_FALSE(w.toUpper().startsWith("AND")) << original.toStdString();
    }
    // The text ends in a blank, which must not add an empty word: 12000 pieces give 12000 words.
    QString longText;
    for (int i = 0; i < 12000; ++i) longText += QStringLiteral("ab ");
    ProcesarHpv(longText);
    EXPECT_EQ(gSlParams->size(), 12000);
}

TEST(SepararVersionFecha, SplitsAtTheFirstSemicolon) {
    const struct {
        QString In, Version, Fecha;
    } cases[] = {
        {"18.0;2017-06-01", "18.0", "2017-06-01"},
        {"18.0", "18.0", ""},
        {"18.0;2017;x", "18.0", "2017;x"},
        {";", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both outputs start with a text, so one left unwritten would fail even where an empty
        // result is expected.
        QString v = "old", f = "old";
        SepararVersionFecha(c.In, v, f);
        EXPECT_EQ(v, c.Version) << c.In.toStdString();
        EXPECT_EQ(f, c.Fecha) << c.In.toStdString();
    }
}

} // namespace
