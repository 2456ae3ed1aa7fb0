/*
 * Checks statement parameters: finding the colon markers in SQL text, keeping a parameter list in
 * step with them, lookup, typed values and copies. FindSQLMarkers returns each occurrence with its
 * place, while ParseSQL reduces them to distinct names and, when asked, rebuilds the list from
 * them. Names are matched without regard to case throughout.
 */
#include "db/param.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

using namespace db;
using rtl::Variant;

// A marker is a colon directly followed by a name, plain or in double quotes. Colons inside
// literals, quoted identifiers and comments are passed over, and so is the double colon of a cast.
// A literal left open runs to the end of the text, so the :X in it does not count. Of :PA and :pa
// the first spelling is kept.
TEST(Params, ParseSqlFindsMarkersInOrderOfFirstAppearance) {
    struct Case {
        const char* sql;
        QStringList names;
    } cases[] = {
        {"SELECT * FROM T WHERE A = :PA AND B = :PB OR A = :pa", {"PA", "PB"}},
        {"WHERE X = ':NO' AND Y = \":NI\" AND Z = :SI", {"SI"}},
        {"SELECT a::text, :P1 -- :COMENTARIO\n, :P2 /* :OTRO */ FROM t", {"P1", "P2"}},
        {"WHERE F = :P_1+:Q2", {"P_1", "Q2"}},
        {"WHERE T = '10:30' AND U = :\"Con Blanco\"", {"Con Blanco"}},
        {"sin marcadores : ni nombres", {}},
        {"WHERE A = 'sin cerrar :X", {}},
    };
    for (const Case& c : cases) {
        TParams p;
        EXPECT_EQ(p.ParseSQL(QString::fromUtf8(c.sql), false), c.names) << c.sql;
        // With false the names are only reported and the list stays empty.
        EXPECT_EQ(p.Count(), 0);
    }
}

TEST(Params, MarkerPositionsAllowRewritingTheStatement) {
    const QString sql = QStringLiteral("A = :X AND B = :Y AND C = :X");
    auto m = FindSQLMarkers(sql);
    ASSERT_EQ(m.size(), 3u);
    // The repeated :X has its own entry, because each occurrence has to be replaced. The length
    // includes the colon, which the name leaves out: this marker is at position 26 with length 2.
    EXPECT_EQ(sql.mid(m[2].Position, m[2].Length), QStringLiteral(":X"));
    EXPECT_EQ(m[1].Name, QStringLiteral("Y"));
}

TEST(Params, CreatingFromStatementKeepsExistingValuesAndTypes) {
    TParams p;
    p.CreateParam(TFieldType::ftDate, QStringLiteral("PDTFEC_INGR"), TParamType::ptInput)
        .SetAsDate(rtl::TDateTime(45000));
    p.CreateParam(TFieldType::ftString, QStringLiteral("VIEJO"), TParamType::ptInput);
    // The list takes the order of the statement: PDTFEC_INGR moves from index 0 to 1 with its type
    // and date, PSMCOD_EMPR is added as a null input, and VIEJO is dropped because the text does
    // not mention it.
    p.ParseSQL(QStringLiteral("WHERE A = :PSMCOD_EMPR AND F >= :PDTFEC_INGR"), true);
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(p[0].Name(), QStringLiteral("PSMCOD_EMPR"));
    EXPECT_TRUE(p[0].IsNull());
    EXPECT_EQ(p[0].ParamType(), TParamType::ptInput);
    EXPECT_EQ(p[1].DataType(), TFieldType::ftDate);
    EXPECT_EQ(double(p[1].AsDate()), 45000.0);
    EXPECT_EQ(p.FindParam(QStringLiteral("VIEJO")), nullptr);
}

TEST(Params, LookupErrors) {
    TParams p;
    p.CreateParam(TFieldType::ftInteger, QStringLiteral("PIN_RMT_LOGP"), TParamType::ptInput);
    // Comparing addresses shows that the lookup returns the element itself, so a value set through
    // it reaches the list.
    EXPECT_EQ(&p.ParamByName(QStringLiteral("pin_rmt_logp")), &p[0]);
    try {
        p.ParamByName(QStringLiteral("PX"));
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Parámetro 'PX' no encontrado"));
    }
    try {
        p.Items(1);
        FAIL();
    } catch (const rtl::EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Índice de lista fuera de límites (1)"));
    }
}

TEST(Params, TypedSettersSetTheTypeAndNullReadsAsDefaults) {
    TParam p(QStringLiteral("P"));
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.AsString(), QString());
    EXPECT_EQ(p.AsInteger(), 0);
    EXPECT_EQ(p.AsFloat(), 0.0);

    // A typed setter replaces the type along with the value, whatever was declared before.
    // SetValue, further down, takes the type from the value only while none is declared, and Clear
    // removes the value but keeps the type.
    p.SetAsSmallInt(int16_t(-3));
    EXPECT_EQ(p.DataType(), TFieldType::ftSmallint);
    EXPECT_EQ(p.Value().VarType(), rtl::varSmallint);
    p.SetAsFloat(2.5);
    EXPECT_EQ(p.DataType(), TFieldType::ftFloat);
    p.SetAsDateTime(rtl::TDateTime(1.5));
    EXPECT_EQ(p.DataType(), TFieldType::ftDateTime);
    EXPECT_EQ(p.Value().VarType(), rtl::varDate);
    p.SetAsString(QStringLiteral("x"));
    EXPECT_EQ(p.DataType(), TFieldType::ftString);
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.DataType(), TFieldType::ftString);

    TParam u(QStringLiteral("U"));
    u.SetValue(Variant(int64_t(7)));
    EXPECT_EQ(u.DataType(), TFieldType::ftLargeint);  // undeclared: taken from the value
    u.SetValue(Variant(QStringLiteral("8")));
    EXPECT_EQ(u.DataType(), TFieldType::ftLargeint);  // declared now: kept
    EXPECT_EQ(u.AsInteger(), 8);
}

TEST(Params, CopiesAreDeepAndAssignValuesMatchesByName) {
    TParams a;
    a.CreateParam(TFieldType::ftInteger, QStringLiteral("X"), TParamType::ptInput).SetAsInteger(1);
    TParams b = a;
    b[0].SetAsInteger(2);
    EXPECT_EQ(a[0].AsInteger(), 1);
    TParams c;
    c.CreateParam(TFieldType::ftUnknown, QStringLiteral("x"), TParamType::ptInput);
    // X in b matches x in c. The value 2 arrives with its type, which replaces ftUnknown.
    c.AssignValues(b);
    EXPECT_EQ(c[0].AsInteger(), 2);
    EXPECT_EQ(c[0].DataType(), TFieldType::ftInteger);
}
