/*
 * Checks how query-by-example input becomes SQL at three levels: a single typed literal, a
 * condition of field, operator and value, and a whole statement with conditions appended. Text is
 * read with the global format settings and written in the form of the given dialect. The fixture
 * therefore fixes those settings before each test and puts them back afterwards. Input that does
 * not fit its type, field name or operator must raise an exception and produce no SQL.
 */
#include "host/qbeliteral.h"
#include "rtl/exceptions.h"
#include "rtl/settings.h"

#include <gtest/gtest.h>

using db::TFieldType;
using namespace host;

namespace {

// DriverId must name a known dialect, as the pointer from Find is dereferenced at once.
const db::TSQLDialect& Dialect(const char* DriverId) { return *db::TSQLDialect::Find(DriverId); }
// Bound during static initialisation, before main runs, so Find has to work that early.
const db::TSQLDialect& SQLite = Dialect("SQLITE");

class QbeLiteralTest : public testing::Test {
protected:
    // These settings decide the expected values: "01/06/2017" is 1 June, not 6 January, and
    // "1234,5" is 1234.5.
    void SetUp() override {
        saved = rtl::FormatSettings();
        rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        rtl::FormatSettings().DateSeparator = '/';
        rtl::FormatSettings().DecimalSeparator = ',';
        rtl::FormatSettings().ThousandSeparator = '.';
    }
    void TearDown() override { rtl::FormatSettings() = saved; }
    rtl::TFormatSettings saved;
};

// Quotes inside text are doubled, so "O'Brien" stays one literal. The -9000000000 case does not
// fit in 32 bits, and a date given for a date-time field gets midnight as its time.
TEST_F(QbeLiteralTest, WritesTypedLiteralsPerDialect) {
    const struct {
        TFieldType Type;
        QString Value;
        const char* Dialect;
        QString Sql;
    } cases[] = {
        {TFieldType::ftString, "O'Brien", "SQLITE", "'O''Brien'"},
        {TFieldType::ftString, "x' OR 1=1 --", "PG", "'x'' OR 1=1 --'"},
        {TFieldType::ftWideString, "Peña", "MSSQL", "N'Peña'"},
        {TFieldType::ftInteger, " 42", "SQLITE", "42"},
        {TFieldType::ftLargeint, "-9000000000", "ORA", "-9000000000"},
        {TFieldType::ftFloat, "1234,5", "PG", "1234.5"},
        {TFieldType::ftBoolean, "Sí", "PG", "TRUE"},
        {TFieldType::ftBoolean, "no", "MSSQL", "0"},
        {TFieldType::ftDate, "01/06/2017", "SQLITE", "'2017-06-01'"},
        {TFieldType::ftDate, "01/06/2017", "PG", "DATE '2017-06-01'"},
        {TFieldType::ftDate, "01/06/2017", "ORA", "DATE '2017-06-01'"},
        {TFieldType::ftDateTime, "01/06/2017", "MSSQL", "'2017-06-01T00:00:00'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QbeLiteral(c.Type, c.Value, Dialect(c.Dialect)), c.Sql) << c.Value.toStdString();
}

TEST_F(QbeLiteralTest, RejectsTextThatIsNotOfTheFieldsType) {
    // The text has to be a number as a whole; reading just the leading 1 would not do.
    EXPECT_THROW(QbeLiteral(TFieldType::ftInteger, "1; DROP TABLE X", SQLite),
                 rtl::EConvertError);
    // 1e400 is well-formed but beyond the largest double, about 1.8e308.
    EXPECT_THROW(QbeLiteral(TFieldType::ftFloat, "1e400", SQLite), rtl::EConvertError);
    EXPECT_THROW(QbeLiteral(TFieldType::ftDate, "31/02/2017", SQLite),
                 rtl::EConvertError);
    EXPECT_THROW(QbeLiteral(TFieldType::ftBoolean, "quizás", SQLite),
                 rtl::EConvertError);
    EXPECT_THROW(QbeLiteral(TFieldType::ftBlob, "x", SQLite), rtl::Exception);
    // Field names and operators go into the SQL unquoted, so they are checked rather than escaped.
    EXPECT_THROW(QbeConditionSql({"A;B", TFieldType::ftString, "=", "x"}, SQLite),
                 rtl::Exception);
    EXPECT_THROW(QbeConditionSql({"A", TFieldType::ftString, "= 1 OR", "x"}, SQLite),
                 rtl::Exception);
    EXPECT_THROW(QbeConditionSql({"A", TFieldType::ftInteger, "LIKE", "1"}, SQLite),
                 rtl::Exception);
}

TEST_F(QbeLiteralTest, AppendsConditionsToTheStatement) {
    const QString withWhere = "SELECT A FROM T\n WHERE B = :P";
    EXPECT_EQ(QbeStatement(withWhere, {}, SQLite), withWhere);
    // The statement already has a WHERE, so conditions join it with AND. IS NULL takes no operand,
    // and its value is dropped.
    EXPECT_EQ(QbeStatement(withWhere,
                           {{"NOM", TFieldType::ftString, "LIKE", "A%"},
                            {"TEL", TFieldType::ftString, "IS NULL", "ignored"}},
                           SQLite),
              withWhere + "\n   AND NOM LIKE 'A%'\n   AND TEL IS NULL");
    // Without a WHERE, the first condition opens one.
    EXPECT_EQ(QbeStatement("SELECT A FROM T", {{"A", TFieldType::ftInteger, ">=", "3"}},
                           SQLite),
              "SELECT A FROM T\n WHERE A >= 3");
}

} // namespace
