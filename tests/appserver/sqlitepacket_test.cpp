// A provider's answer written straight from its SQLite statement is, byte for byte, the packet
// built from variants and then written, and fails alike; and the pieces it reads values with
// give what the variant path gives.
#include "appserver/readonly.h"
#include "appserver/sqlitepacket.h"
#include "appserver/sqlvalues.h"
#include "db/param.h"
#include "rtl/exceptions.h"
#include "tests/appserver/packetoutcome.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Every declared type the reader knows, and one column declared with nothing.
const char* const kTable =
    "CREATE TABLE T (K INTEGER, I SMALLINT, N INTEGER, L BIGINT, F DOUBLE PRECISION, C CHAR(10), V VARCHAR(20),"
    " VN VARCHAR, M TEXT, D DATE, DT TIMESTAMP, TM TIME, B BLOB, Q BOOLEAN, X)";

// Values of every storage class in every column, the odd ones included: texts in number
// columns, numbers in text and date columns, bytes that are not UTF-8, a leading byte-order
// mark, digits of another script in a date.
const char* const kRows[] = {
    "1, 1, 100000, 9007199254740993, 10000000, 'ab', 'NOMBRE 1', 'x', 'memo', '2017-06-30',"
    " '2017-06-30T10:20:30.5', '2017-06-30 08:15', X'00FF10', 1, 7",
    "2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
    "3, 32767, -5, -1, -0.0, '', '', '', '', '', '', '', X'', 0, 'texto'",
    "4, '12abc', 3.7, '99', 9793.55, 'a<b>&\"c''', char(13,10,9,92), 'ñandú €', '😀 y más', 20170630,"
    " 4.5, '2017-02-30', 'ñ', '1', 2.5",
    "5, 3.2, 'x', 2.5, 1e20, 'é', CAST(X'61FF62' AS TEXT), char(65279) || 'bom', CAST(X'610062' AS TEXT),"
    " '٢٠١٧-06-30', '2017-06-30junk', '2017-06-30T10:00:5', 12, 'true', X'CAFE'",
    "6, -32768, -2147483648, 0, 123456789012345, 'abcdefghij', 'larga', 'una más larga que las otras', NULL,"
    " '0000-01-01', '9999-12-31T23:59:59.999', '10:20', 3.25, 2, 1e15",
    "7, 0, 0, 0, 1e-7, 'z', 'z', 'z', 'z', '2017-06-30T', '2017-06-30 25:61:61.12345', NULL, 'texto', 0.5, NULL",
    // Long texts: marks, other scripts and bad bytes past the first sixteen bytes.
    "8, 1, 1, 1, 1, 'abcdefghijklmnopqrstuvwxyz0123456789', 'una línea de más de dieciséis bytes con <marcas> & \"comillas\"',"
    " 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' || char(9) || 'abcdefghijklmnopqrstuvwxyz\\0123456789😀',"
    " CAST(X'4142434445464748494A4B4C4D4E4F505152C3' AS TEXT), NULL, NULL, NULL, NULL, NULL, NULL",
};

class SqlitePacket : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        const QString file = Dir.filePath(QStringLiteral("t.sqlite"));
        {
            QSqlDatabase w = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("escritor"));
            w.setDatabaseName(file);
            ASSERT_TRUE(w.open());
            QSqlQuery q(w);
            ASSERT_TRUE(q.exec(QString::fromUtf8(kTable)));
            for (const char* r : kRows)
                ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO T VALUES (%1)").arg(QString::fromUtf8(r)))) << r;
            // Values the conversion to their field refuses.
            // Whole numbers beyond their field's width, as numbers and as texts.
            ASSERT_TRUE(q.exec(QStringLiteral(
                "CREATE TABLE E (N INTEGER, F DOUBLE PRECISION, L BIGINT, S SMALLINT, W INTEGER, ST SMALLINT)")));
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO E VALUES (1, 1.5, 1, 1, 1, '1'),"
                                              " (X'0102', X'0304', 1.5e20, 70000, 2147483648, '-32769')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("escritor"));
        Reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lector"));
        Reader.setDatabaseName(file);
        ASSERT_TRUE(Reader.open());
        appserver::MakeSqliteReader(Reader);
        Params.CreateParam(db::TFieldType::ftInteger, QStringLiteral("P"), db::TParamType::ptInput).SetAsInteger(3);
    }
    void TearDown() override {
        Reader = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("lector"));
    }

    std::string Direct(const QString& sql, const appserver::ReadLimits& limits = {}) {
        return PacketOutcome([&] { return appserver::SqliteReadOnlyPacket(Reader, sql, Params, limits); });
    }
    std::string Built(const QString& sql, const appserver::ReadLimits& limits = {}) {
        return PacketOutcome([&] {
            return db::WriteDataPacket(appserver::SqliteReadOnlyQueries(Reader, {sql}, Params, limits).front());
        });
    }

    QTemporaryDir Dir;
    QSqlDatabase Reader;
    db::TParams Params;
};

TEST_F(SqlitePacket, WritesTheBytesOfThePacketBuiltFromVariants) {
    const char* const statements[] = {
        "SELECT K, I, N, L, F, C, V, VN, M, D, DT, TM, B, Q FROM T ORDER BY K",
        "SELECT * FROM T ORDER BY K",                        // X has no declared type
        "SELECT K, I, N, L, F, C, V, VN, M, D, DT, TM, B, Q FROM T WHERE K = 0",                       // no rows: widths of nothing measured
        "SELECT K, C, V FROM T WHERE K < :P ORDER BY K",     // a bound parameter
        "SELECT VN FROM T WHERE VN IS NULL",                  // a measured width with only nulls
        "SELECT SUM(F) AS VAL_TRAN, MAX(V) AS NOM_TERC FROM T",  // expressions named after columns
        "SELECT K + 1 AS SIGUIENTE, UPPER(V) AS OTRO, X FROM T ORDER BY K",  // types from the values
        "SELECT N FROM E",                                   // bytes that are no integer
        "SELECT F FROM E",
        "SELECT L, N FROM E",                                // the first refusal, beyond a 64-bit integer
        "SELECT S FROM E",                                   // beyond 16 bits: refused, not wrapped
        "SELECT W FROM E",                                   // beyond 32 bits
        "SELECT ST FROM E",                                  // a text beyond 16 bits
    };
    for (const char* sql : statements) {
        const QString s = QString::fromUtf8(sql);
        const std::string built = Built(s);
        EXPECT_EQ(Direct(s), built) << sql;
        EXPECT_EQ(built.rfind("fallo", 0) == 0, std::string(sql).find(" E") != std::string::npos) << built;
    }
    EXPECT_EQ(Direct(QStringLiteral("SELECT S FROM E")),
              "fallo: El valor 70000 está fuera del rango de un entero de 16 bits");
    EXPECT_EQ(Direct(QStringLiteral("SELECT W FROM E")),
              "fallo: El valor 2147483648 está fuera del rango de un entero de 32 bits");
    EXPECT_EQ(Direct(QStringLiteral("SELECT ST FROM E")),
              "fallo: El valor -32769 está fuera del rango de un entero de 16 bits");
}

TEST_F(SqlitePacket, StopsAtTheSameLimitsWithTheSameTexts) {
    appserver::ReadLimits rows;
    rows.MaxRows = 3;
    appserver::ReadLimits bytes;
    bytes.MaxBytes = 600;
    for (const auto& limits : {rows, bytes}) {
        const QString sql = QStringLiteral("SELECT K, F, V, M FROM T ORDER BY K");
        const std::string built = Built(sql, limits);
        EXPECT_EQ(built.rfind("fallo: La consulta pasó del máximo de", 0), 0u) << built;
        EXPECT_EQ(Direct(sql, limits), built);
    }
    // And refuses what is not one reading statement alike.
    for (const char* sql : {"DELETE FROM T", "SELECT 1; SELECT 2", "SELECT * FROM NADA", ""}) {
        const std::string built = Built(QString::fromUtf8(sql));
        EXPECT_EQ(built.rfind("fallo", 0), 0u) << sql;
        EXPECT_EQ(Direct(QString::fromUtf8(sql)), built) << sql;
    }
}

// The read limits count a value as SQLite's own text of it would take; numbers are measured
// without having SQLite write them out.
TEST_F(SqlitePacket, CountsEachValueAsItsTextWouldTake) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::vector<double> reals = {0.0, -0.0, 1.0, -1.0, 10000000.0, 0.5, 1e-7, 9793.55, 1e15, 1e15 - 1,
                                 -(1e15 - 1), 999999999999999.0, 123456789012345.0, 1e16, 1e20, -2.5e-300};
    for (int i = 0; i < 200; ++i) reals.push_back(double((int64_t(i) * 7919 * 104729 * 15485863) % 1000000000000000LL));
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1, CAST(?1 AS INTEGER), 'texto', X'0102', NULL", -1, &s, nullptr), SQLITE_OK);
    for (double d : reals) {
        sqlite3_bind_double(s, 1, d);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        for (int c = 0; c < 5; ++c) {
            const qint64 counted = appserver::SqliteValueBytes(s, c);
            EXPECT_EQ(counted, 16 + 2 * qint64(sqlite3_column_bytes(s, c))) << d << " column " << c;
        }
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST(IsoDateText, BytesReadAsTheTextDoes) {
    const char* const texts[] = {
        "2017-06-30", "2017-06-30T10:20:30.5", "2017-06-30 10:20:30.123", "2017-06-30T10:20:30.12345",
        "2017-06-30 08:15", "2017-06-30T10", "2017-06-30T10:00:5", "2017-06-30T10:00:05.", "2017-06-30junk",
        "2017-02-30", "0000-01-01", "0001-01-01", "9999-12-31T23:59:59.999", "2017-06-30 25:61:61", "17-06-30",
        " 2017-06-30", "2017/06/30", "", "2017-06-3", "2017-06-30T10:20:30.5Z",
    };
    for (const char* t : texts) {
        rtl::TDateTime fromText, fromBytes;
        const bool a = appserver::ParseIsoDateTime(QString::fromLatin1(t), fromText);
        const bool b = appserver::ParseIsoDateTime(t, qsizetype(strlen(t)), fromBytes);
        EXPECT_EQ(a, b) << t;
        if (a && b) {
            EXPECT_EQ(fromText.Value, fromBytes.Value) << t;
        }
    }
}

} // namespace
