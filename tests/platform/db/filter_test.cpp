/*
 * Checks filter expressions, both through a dataset's filter and by building TFilterExpression
 * alone. Most tests take the rows of Sample, set the text with SetFilter, make it act with
 * SetFiltered and compare the IDs that Ids collects. Filtering hides rows without deleting them,
 * and RecordCount counts just the rows that pass.
 */
#include "db/filter.h"
#include "dbfixture.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

using namespace db;
using dbtest::People;

namespace {

// The rows are chosen for the cases: ID 3 has a null name, "ana maría" differs from "Ana" in case
// and length, and ID 0 has a quote in its name and a negative VALOR. ID 0 is added last, so it
// also comes last in the expected lists, which follow insertion order.
std::unique_ptr<TClientDataSet> Sample() {
    auto ds = People({{1, "Ana", 10.5}, {2, "Bruno", 20}, {3, nullptr, 30}, {4, "ana maría", 0},
                      {0, "O'Neil", -5}});
    return ds;
}

// Walks the dataset to Eof, so the caller's current row is lost.
QStringList Ids(TDataSet& ds) {
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next()) out << ds.FieldByName(QStringLiteral("ID"))->AsString();
    return out;
}

} // namespace

TEST(Filter, ExpressionsSelectTheRows) {
    struct Case {
        const char* filter;
        QStringList ids;
    } cases[] = {
        {"ID > 2", {"3", "4"}},
        {"id >= 2 and ID <> 4", {"2", "3"}},
        {"ID = 1 OR [VALOR] < 0", {"1", "0"}},
        {"NOT (ID < 3)", {"3", "4"}},
        {"NOMBRE IS NULL", {"3"}},
        {"NOMBRE is not null AND VALOR <= 10.5", {"1", "4", "0"}},
        {"NOMBRE = 'Ana'", {"1"}},              // case-sensitive by default
        {"NOMBRE = 'ana*'", {"4"}},             // prefix
        {"NOMBRE = 'O''Neil'", {"0"}},          // doubled quote
        {"NOMBRE <> 'Ana'", {"2", "4", "0"}},   // null rows never pass a comparison
        {"VALOR = 20", {"2"}},
        {"VALOR > '15'", {"2", "3"}},           // a text literal against a number field
        {"2 < ID", {"3", "4"}},
        {"((ID = 1) or (ID = 2)) and not NOMBRE = 'Bruno'", {"1"}},
        {"FECHA IS NULL AND ID = 1", {"1"}},
        {"ID = 1.5", {}},                       // a fraction never equals an integer
        {"ID > 2.5", {"3", "4"}},
        {"ID < 0.5", {"0"}},
    };
    // Traced for "NOMBRE is not null AND VALOR <= 10.5": Ana passes by equality, Bruno fails with
    // 20, ID 3 fails for its null name, and 0 and -5 pass, which gives 1, 4, 0.
    for (const Case& c : cases) {
        // A new dataset for each case, so that no filter or position carries over.
        auto ds = Sample();
        ds->SetFilter(QString::fromUtf8(c.filter));
        ds->SetFiltered(true);
        EXPECT_EQ(Ids(*ds), c.ids) << c.filter;
        EXPECT_EQ(ds->RecordCount(), c.ids.size()) << c.filter;
    }
}

// Options act on a filter already in force, without setting its text again. With case folded,
// 'ANA*' takes "Ana" and "ana maría"; with foNoPartialCompare added the star no longer stands for
// a prefix and no name matches.
TEST(Filter, OptionsFoldCaseAndTurnOffPrefixes) {
    auto ds = Sample();
    ds->SetFilter(QStringLiteral("NOMBRE = 'ANA*'"));
    ds->SetFiltered(true);
    EXPECT_TRUE(Ids(*ds).isEmpty());
    ds->SetFilterOptions(foCaseInsensitive);
    EXPECT_EQ(Ids(*ds), QStringList({"1", "4"}));
    ds->SetFilterOptions(foCaseInsensitive | foNoPartialCompare);
    EXPECT_TRUE(Ids(*ds).isEmpty());
}

TEST(Filter, SetBeforeOpenAppliesWhenTheDataSetOpens) {
    TClientDataSet ds(nullptr, QStringLiteral("QryPais"));
    ds.FieldDefs().Add(QStringLiteral("cod_pais"), TFieldType::ftSmallint);
    ds.SetFilter(QStringLiteral("cod_pais > 0"));
    ds.SetFiltered(true);
    ds.CreateDataSet();
    // Of these codes 57 and 1 pass. 0 and -1 are stored all the same, as the count of 4 shows once
    // the filter is off.
    for (int code : {0, 57, -1, 1}) {
        ds.Append();
        ds.Fields()[0]->SetAsInteger(code);
        ds.Post();
    }
    EXPECT_EQ(ds.RecordCount(), 2);  // posted rows that fail the filter are not shown
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST(Filter, EditedRowThatNoLongerPassesLeavesTheView) {
    auto ds = Sample();
    ds->SetFilter(QStringLiteral("ID > 0"));
    ds->SetFiltered(true);
    // The current row is ID 1. Its new ID of -1 is tested against the filter when the row is
    // posted.
    ds->Edit();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(-1);
    ds->Post();
    EXPECT_EQ(Ids(*ds), QStringList({"2", "3", "4"}));
}

TEST(Filter, BadTextRaisesAndKeepsThePreviousFilter) {
    auto ds = Sample();
    ds->SetFilter(QStringLiteral("ID > 3"));
    ds->SetFiltered(true);
    const char* bad[] = {"ID >", "(ID = 1", "NOMBRE = 'x", "ID = 1 AND", "ID IS 5", "[ID",
                         "ID = 1 2", "AND", "#"};
    for (const char* text : bad) {
        EXPECT_THROW(ds->SetFilter(QString::fromUtf8(text)), rtl::EDatabaseError) << text;
        EXPECT_EQ(ds->Filter(), QStringLiteral("ID > 3"));
        // Only ID 4 passes the earlier filter, so a count of 1 shows that it is still applied and
        // not merely still returned as text.
        EXPECT_EQ(ds->RecordCount(), 1);
    }
    try {
        ds->SetFilter(QStringLiteral("NADA = 1"));
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cds: Campo 'NADA' no encontrado"));
    }
    EXPECT_EQ(ds->RecordCount(), 1);
    try {
        TFilterExpression e(QStringLiteral("ID = 1 )"));
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Error en la expresión de filtro, posición 8: símbolo inesperado ')'"));
    }
}

// The parentheses balance, so it is the depth that is refused: 5000 levels must end in an
// exception instead of exhausting the stack.
TEST(Filter, DeepNestingIsRefusedNotOverflowed) {
    QString deep = QString(5000, u'(') + QStringLiteral("ID = 1") + QString(5000, u')');
    // The braces matter: with round brackets this statement would declare a variable named deep
    // instead of building an expression.
    EXPECT_THROW(TFilterExpression{deep}, rtl::EDatabaseError);
    QString nots = QStringLiteral("NOT ").repeated(5000) + QStringLiteral("ID = 1");
    EXPECT_THROW(TFilterExpression{nots}, rtl::EDatabaseError);
}
