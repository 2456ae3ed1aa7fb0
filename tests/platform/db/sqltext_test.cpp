// Statement text without a database: {IF X} sections, the table a SELECT reads, declared
// column types, and the statements generated for posted rows under each dialect.
#include "db/clientdataset.h"
#include "db/sqlconnection.h"
#include "db/sqlrowposter.h"
#include "tests/printers.h"

#include <QSqlDatabase>
#include <gtest/gtest.h>
#include <ostream>

using db::TFieldType;
using rtl::Variant;

namespace {

// Checks the code that reads or writes SQL text, with no database opened. Most tests walk a table
// of inputs and exact expected results and name the failing row in the message. The statement
// tests build an in-memory dataset with Rows(), hand its fields and a dialect to a TSQLRowPoster,
// and compare the text of the statement apart from the values bound to it. Field flags are changed
// between Close and CreateDataSet, so that the fields the poster reads are built from the new
// definitions.
TEST(SQLText, ConditionalSectionsKeepOnlyTheDriversText) {
    const QString upd =
        QStringLiteral("TXT_ERRO = {IF MSSQL}CAST(TXT_ERRO AS NVARCHAR(MAX)) +CHAR(13)+CHAR(10) + {fi}\n"
                       "           {IF ORA}TXT_ERRO || CHR(13)||CHR(10) || {fi} :PST_TXT_ERRO");
    // Driver names and tags match in any letter case. Sections nest: a{IF PG}b{IF ORA}c{fi}d{fi}e
    // gives abde for PG, and ae for ORA, because the dropped outer section takes the matching
    // inner one with it. A tag without a name or without its closing brace stays as plain text.
    const struct {
        const char* Driver;
        QString Sql;
        const char* Expected;
    } cases[] = {
        {"MSSQL", upd, "TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) +CHAR(13)+CHAR(10) + \n            :PST_TXT_ERRO"},
        {"ORA", upd, "TXT_ERRO = \n           TXT_ERRO || CHR(13)||CHR(10) ||  :PST_TXT_ERRO"},
        {"PG", upd, "TXT_ERRO = \n            :PST_TXT_ERRO"},
        {"mssql", QStringLiteral("FROM T {if MSSQL}WITH (NOLOCK){FI} WHERE"), "FROM T WITH (NOLOCK) WHERE"},
        {"SQLITE", QStringLiteral("FROM T {IF MSSQL}WITH (NOLOCK){fi} WHERE"), "FROM T  WHERE"},
        {"PG", QStringLiteral("a{IF PG}b{IF ORA}c{fi}d{fi}e"), "abde"},
        {"ORA", QStringLiteral("a{IF PG}b{IF ORA}c{fi}d{fi}e"), "ae"},
        {"PG", QStringLiteral("x = '{IF}' {IFPG} {fi"), "x = '{IF}' {IFPG} {fi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::ResolveConditionalSections(c.Sql, QLatin1String(c.Driver)), QString::fromUtf8(c.Expected))
            << c.Driver << " " << c.Sql.toStdString();
    // A section left open is an error even when its driver is the current one.
    EXPECT_THROW(db::ResolveConditionalSections(QStringLiteral("a {IF PG}b"), QStringLiteral("PG")),
                 rtl::EDatabaseError);
}

TEST(SQLText, TheTableOfASelect) {
    // A FROM inside a subselect, a string or a comment does not count, and neither do words that
    // merely begin with it. Of a join the first table is taken. A derived table, or no table at
    // all, gives an empty list. Quotes and brackets are removed from the parts.
    const struct {
        const char* Sql;
        QStringList Table;
    } cases[] = {
        {"SELECT *\nFROM GN_DLOGE WITH (NOLOCK)\nWHERE COD_EMPR = :P", {"GN_DLOGE"}},
        {"select a from dbo.nm_dncmo n where x = 1", {"dbo", "nm_dncmo"}},
        {"SELECT (SELECT MAX(X) FROM B) AS M, 'FROM C' FROM \"Mi Tabla\" -- FROM D", {"Mi Tabla"}},
        {"SELECT a /* FROM x */ FROM [GN TERCE] t JOIN BI_EMPLE e ON 1 = 1", {"GN TERCE"}},
        {"SELECT 1", {}},
        {"SELECT * FROM (SELECT 1) s", {}},
        {"SELECT FROMAGE FROM_X FROM", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::SQLUpdateTableName(QString::fromUtf8(c.Sql)), c.Table) << c.Sql;

    // A table named by the developer: the name alone, nothing after it.
    const struct {
        const char* Name;
        QStringList Table;
    } named[] = {{"dbo.GN_TERCE", {"dbo", "GN_TERCE"}},
                 {" \"Mi Tabla\" ", {"Mi Tabla"}},
                 {"T; DROP TABLE X", {}},
                 {"T WHERE 1 = 1", {}},
                 {"", {}}};
    // Text after the name empties the whole answer: "T WHERE 1 = 1" gives no parts rather than T.
    // Blanks around a quoted name are dropped, the one inside it is kept.
    for (const auto& c : named)
        EXPECT_EQ(db::SQLTableNameParts(QString::fromUtf8(c.Name)), c.Table) << c.Name;
}

TEST(SQLText, DeclaredColumnTypes) {
    // A bare char has size 1. NUMERIC becomes ftBCD when precision and scale are given, as in
    // (18,2), and ftFloat without them.
    const struct {
        const char* Decl;
        TFieldType Type;
        int Size, Scale;
    } cases[] = {
        {"SMALLINT", TFieldType::ftSmallint, 0, 0},
        {"integer", TFieldType::ftInteger, 0, 0},
        {"BIGINT", TFieldType::ftLargeint, 0, 0},
        {"CHAR(8)", TFieldType::ftFixedChar, 8, 0},
        {"char", TFieldType::ftFixedChar, 1, 0},
        {"VARCHAR ( 40 )", TFieldType::ftString, 40, 0},
        {"NVARCHAR(10)", TFieldType::ftWideString, 10, 0},
        {"NUMERIC(18,2)", TFieldType::ftBCD, 18, 2},
        {"NUMERIC", TFieldType::ftFloat, 0, 0},
        {"DOUBLE PRECISION", TFieldType::ftFloat, 0, 0},
        {"DATE", TFieldType::ftDate, 0, 0},
        {"TIMESTAMP", TFieldType::ftDateTime, 0, 0},
        {"TEXT", TFieldType::ftMemo, 0, 0},
        {"BLOB", TFieldType::ftBlob, 0, 0},
        {"BOOLEAN", TFieldType::ftBoolean, 0, 0},
    };
    for (const auto& c : cases) {
        TFieldType t = TFieldType::ftUnknown;
        // Starting at -1 shows that the function itself writes the 0 of types that have no size or
        // scale.
        int size = -1, scale = -1;
        ASSERT_TRUE(db::FieldTypeOfDeclaration(QLatin1String(c.Decl), t, size, scale)) << c.Decl;
        EXPECT_EQ(int(t), int(c.Type)) << c.Decl;
        EXPECT_EQ(size, c.Size) << c.Decl;
        EXPECT_EQ(scale, c.Scale) << c.Decl;
    }
    // Left unset because the calls below are checked by their answer alone.
    TFieldType t;
    int size, scale;
    EXPECT_FALSE(db::FieldTypeOfDeclaration(QStringLiteral("GEOMETRY"), t, size, scale));
    EXPECT_FALSE(db::FieldTypeOfDeclaration(QString(), t, size, scale));
}

TEST(SQLText, OdbcSettingsCannotAddConnectionAttributes) {
    // Separators in a setting stay inside its value of the connection string.
    db::TSQLConnectionSettings s;
    // Written bare, this value would end at the semicolon and bring in a second DATABASE
    // attribute. The expected string holds it whole between braces, as SERVER={srv;DATABASE=otra},
    // while the plain nomina needs none.
    s.Server = QStringLiteral("srv;DATABASE=otra");
    s.Database = QStringLiteral("nomina");
    s.UserName = QStringLiteral("sa");
    s.Password = QStringLiteral("a;b}c");
    s.Params = {QStringLiteral("ODBCDriver=ODBC Driver 18 for SQL Server")};
    {
        // The block ends the life of this handle before removeDatabase runs; Qt requires that no
        // QSqlDatabase object still uses the connection when it is removed.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("odbc-settings"));
        db::TSQLDialect::Find(QStringLiteral("MSSQL"))->Configure(d, s);
        EXPECT_EQ(d.databaseName(), QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER={srv;DATABASE=otra};"
                                                   "DATABASE=nomina;TDS_Version=7.4;"));
        EXPECT_EQ(d.userName(), QStringLiteral("sa"));
        // Inside braces a closing brace is doubled, so a;b}c becomes {a;b}}c}.
        EXPECT_EQ(d.password(), QStringLiteral("{a;b}}c}"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("odbc-settings"));
}

// An open dataset whose fields carry the flags given.
std::unique_ptr<db::TClientDataSet> Rows() {
    auto ds = std::make_unique<db::TClientDataSet>();
    auto& d = ds->FieldDefs();
    d.Add(QStringLiteral("ID"), TFieldType::ftInteger).ProviderFlags = db::pfInUpdate | db::pfInWhere | db::pfInKey;
    d.Add(QStringLiteral("NOMBRE COMPLETO"), TFieldType::ftString, 20);
    // Needs care in both dialects: the bracket is doubled between SQL Server's brackets, the
    // double quote between PostgreSQL's quotes.
    d.Add(QStringLiteral("a]b\"c"), TFieldType::ftInteger);
    // Without pfInUpdate this field stays out of INSERT and SET. As a memo it is also left out of
    // the WHERE of a row without keys.
    d.Add(QStringLiteral("NOTA"), TFieldType::ftMemo).ProviderFlags = db::pfInWhere;
    // Read-only, so it is not written, yet it still helps to find a row without keys.
    d.Add(QStringLiteral("SOLO"), TFieldType::ftInteger).ReadOnly = true;
    ds->CreateDataSet();
    return ds;
}

TEST(SQLText, PostedRowStatementsQuoteNamesAndBindValues) {
    auto ds = Rows();
    const db::TRecord before{Variant(int32_t(1)), Variant(QStringLiteral("Ana")), Variant::Null(),
                             Variant(QStringLiteral("n")), Variant(int32_t(9))};
    // Every field but ID differs from the row before. NOTA and SOLO changed too, but the expected
    // SET lists leave them out.
    const db::TRecord after{Variant(int32_t(1)), Variant(QStringLiteral("O'Neil")), Variant(int32_t(3)),
                            Variant(QStringLiteral("m")), Variant(int32_t(8))};
    const struct {
        const char* Driver;
        const char* Insert;
        const char* Update;
        const char* Delete;
    } cases[] = {
        {"MSSQL", "INSERT INTO dbo.[GN TERCE] (ID, [NOMBRE COMPLETO], [a]]b\"c]) VALUES (?, ?, ?)",
         "UPDATE dbo.[GN TERCE] SET [NOMBRE COMPLETO] = ?, [a]]b\"c] = ? WHERE ID = ?",
         "DELETE FROM dbo.[GN TERCE] WHERE ID = ?"},
        {"PG", "INSERT INTO dbo.\"GN TERCE\" (ID, \"NOMBRE COMPLETO\", \"a]b\"\"c\") VALUES (?, ?, ?)",
         "UPDATE dbo.\"GN TERCE\" SET \"NOMBRE COMPLETO\" = ?, \"a]b\"\"c\" = ? WHERE ID = ?",
         "DELETE FROM dbo.\"GN TERCE\" WHERE ID = ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Driver);
        // Names are quoted where they need it: dbo and ID stay bare, GN TERCE does not.
        const db::TSQLRowPoster poster(*db::TSQLDialect::Find(QLatin1String(c.Driver)),
                                       {QStringLiteral("dbo"), QStringLiteral("GN TERCE")}, ds->Fields());
        const auto ins = poster.Insert(after);
        EXPECT_EQ(ins.Text, QLatin1String(c.Insert));
        ASSERT_EQ(ins.Values.size(), 3u);
        // The apostrophe arrives undoubled because the value is bound and not written into the
        // text.
        EXPECT_EQ(ins.Values[1].toString(), QStringLiteral("O'Neil"));
        const auto upd = poster.Update(before, after);
        EXPECT_EQ(upd.Text, QString::fromUtf8(c.Update));
        ASSERT_EQ(upd.Values.size(), 3u);
        // Values follow the order of the question marks: two for SET, then the key for WHERE.
        EXPECT_EQ(upd.Values[2].toInt(), 1);
        EXPECT_EQ(poster.Delete(before).Text, QLatin1String(c.Delete));
        // With nothing changed there is no statement to run.
        EXPECT_TRUE(poster.Update(before, before).IsEmpty());
    }
}

TEST(SQLText, RowsWithoutKeysAreFoundByEveryComparableColumn) {
    auto ds = Rows();
    const db::TRecord row{Variant(int32_t(1)), Variant::Null(), Variant(int32_t(3)), Variant(QStringLiteral("n")),
                          Variant(int32_t(9))};
    const db::TSQLDialect& pg = *db::TSQLDialect::Find(QStringLiteral("pg"));
    // The key field given by name (the table's declared key) counts like a flagged one.
    EXPECT_EQ(db::TSQLRowPoster(pg, {QStringLiteral("T")}, ds->Fields(), {QStringLiteral("a]b\"c")}).Delete(row).Text,
              QStringLiteral("DELETE FROM T WHERE ID = ? AND \"a]b\"\"c\" = ?"));
    ds->Close();
    // Takes pfInKey away from ID, so no field is a key and the row must be found by its comparable
    // columns.
    ds->FieldDefs().Items(0).ProviderFlags = db::pfInUpdate | db::pfInWhere;
    ds->CreateDataSet();
    const auto del = db::TSQLRowPoster(pg, {QStringLiteral("T")}, ds->Fields()).Delete(row);
    EXPECT_EQ(
        del.Text,
        QStringLiteral("DELETE FROM T WHERE ID = ? AND \"NOMBRE COMPLETO\" IS NULL AND \"a]b\"\"c\" = ? AND SOLO = ?"));
    // Four conditions but three values, since IS NULL binds none.
    EXPECT_EQ(del.Values.size(), 3u);

    // Names that cannot be written, and a dataset without where fields, are refused.
    EXPECT_THROW(db::TSQLRowPoster(pg, {}, ds->Fields()), rtl::EDatabaseError);
    EXPECT_THROW(db::TSQLRowPoster(pg, {QStringLiteral("T\nX")}, ds->Fields()), rtl::EDatabaseError);
    ds->Close();
    // Leaves no field usable in a WHERE. Delete must then throw, as a DELETE without conditions
    // would empty the table.
    for (int i = 0; i < ds->FieldDefs().Count(); ++i)
        ds->FieldDefs().Items(i).ProviderFlags = db::pfInUpdate;
    ds->CreateDataSet();
    EXPECT_THROW(db::TSQLRowPoster(pg, {QStringLiteral("T")}, ds->Fields()).Delete(row), rtl::EDatabaseError);
    // One null for each of the five fields; Insert throws instead of returning a statement.
    EXPECT_THROW(db::TSQLRowPoster(pg, {QStringLiteral("T")}, ds->Fields()).Insert(db::TRecord(5, Variant::Null())),
                 rtl::EDatabaseError);
}

}  // namespace
