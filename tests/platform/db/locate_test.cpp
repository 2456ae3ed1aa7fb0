/*
 * Checks searching by key fields on the small datasets of People. Locate moves to the first match
 * and tells whether there was one, while Lookup returns values of the matching row and leaves the
 * position alone. Several keys are written in one text with semicolons, and their values come as
 * an array in the same order.
 */
#include "dbfixture.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

using namespace db;
using dbtest::People;
using rtl::Variant;
using rtl::VarArrayOf;

TEST(Locate, FindsByOneOrMoreKeysAndMovesOnlyOnSuccess) {
    auto ds = People({{1, "Ana", 10}, {2, "Bruno", 20}, {3, "ana", 20}, {4, nullptr, 5}});
    struct Case {
        const char* keys;
        Variant values;
        TLocateOptions options;
        int recNo;  // 0: not found
    } cases[] = {
        {"ID", Variant(3), 0, 3},
        {"ID", Variant(QStringLiteral("2")), 0, 2},            // text converted to the field's kind
        {"ID", VarArrayOf({Variant(4)}), 0, 4},                // one-element array
        {"ID", Variant(9), 0, 0},
        {"ID", Variant(3.0), 0, 3},
        {"ID", Variant(1.5), 0, 0},                            // never rounded to 2
        {"NOMBRE", Variant(QStringLiteral("ana")), 0, 3},      // exact by default
        {"NOMBRE", Variant(QStringLiteral("AN")), 0, 0},
        {"NOMBRE", Variant(QStringLiteral("ANA")), loCaseInsensitive, 1},
        {"NOMBRE", Variant(QStringLiteral("Bru")), loPartialKey, 2},
        {"NOMBRE", Variant(QStringLiteral("an")), loCaseInsensitive | loPartialKey, 1},
        {"NOMBRE", Variant::Null(), 0, 4},                     // null matches null
        {"VALOR;NOMBRE", VarArrayOf({Variant(20.0), Variant(QStringLiteral("ana"))}), 0, 3},
        {"valor ; id", VarArrayOf({Variant(20), Variant(2)}), 0, 2},
        {"VALOR;ID", VarArrayOf({Variant(20), Variant(1)}), 0, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from record 2, where a failed search must leave the dataset. It also
        // shows that the search begins at the top and not at the current row: "ANA" without regard
        // to case finds record 1, although record 3 matches too.
        ds->SetRecNo(2);
        const bool found = ds->Locate(QString::fromLatin1(c.keys), c.values, c.options);
        EXPECT_EQ(found, c.recNo != 0) << c.keys << " " << c.values.AsString().toStdString();
        // When the expected record is 2 itself, the returned flag is what tells a match from a
        // miss.
        EXPECT_EQ(ds->RecNo(), c.recNo ? c.recNo : 2) << c.keys;
    }
}

TEST(Locate, SearchesOnlyTheFilteredRows) {
    auto ds = People({{0, "Cero", 0}, {1, "Uno", 0}});
    ds->SetFilter(QStringLiteral("ID > 0"));
    ds->SetFiltered(true);
    EXPECT_FALSE(ds->Locate(QStringLiteral("ID"), Variant(0)));
    EXPECT_TRUE(ds->Locate(QStringLiteral("ID"), Variant(1)));
    // Record numbers count the filtered rows: "Uno" was added second but is the first to pass, so
    // its number is 1.
    EXPECT_EQ(ds->RecNo(), 1);
}

TEST(Locate, ErrorsNameWhatIsWrong) {
    auto ds = People({{1, "a", 0}});
    try {
        ds->Locate(QStringLiteral("ID;NADA"), VarArrayOf({Variant(1), Variant(2)}));
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cds: Campo 'NADA' no encontrado"));
    }
    // A plain value for two keys and an array that is too short are told apart by the exception
    // type.
    EXPECT_THROW(ds->Locate(QStringLiteral("ID;NOMBRE"), Variant(1)), rtl::EDatabaseError);
    EXPECT_THROW(ds->Locate(QStringLiteral("ID;NOMBRE"), VarArrayOf({Variant(1)})),
                 rtl::EVariantError);
}

TEST(Locate, LookupReturnsValuesWithoutMoving) {
    auto ds = People({{1, "a", 1.5}, {2, "b", 2.5}});
    // Two result fields come back as an array in the order asked for. The match is in record 2,
    // yet the dataset stays on record 1, and a search without a match gives null.
    Variant v = ds->Lookup(QStringLiteral("ID"), Variant(2), QStringLiteral("NOMBRE;VALOR"));
    ASSERT_TRUE(v.IsArray());
    EXPECT_EQ(v[0].AsString(), QStringLiteral("b"));
    EXPECT_EQ(v[1].AsFloat(), 2.5);
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_TRUE(ds->Lookup(QStringLiteral("ID"), Variant(7), QStringLiteral("NOMBRE")).IsNull());
}
