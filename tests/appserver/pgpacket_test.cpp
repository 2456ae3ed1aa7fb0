// A provider's answer on PostgreSQL written straight from libpq's rows is, byte for byte, the
// packet built from variants and then written, and fails and stops alike. Runs on the server
// of build/pg.env (VARNEK_PG_* variables), in a schema of its own; skipped without one.
#include "appserver/readonly.h"
#include "db/param.h"
#include "rtl/exceptions.h"
#include "tests/appserver/packetoutcome.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>


namespace {

// The column types come in pairs that differ in what the metadata can know beforehand: NU has a
// precision and V a length, while NL and VN have none.
const char* const kTable =
    "CREATE TABLE T (K INTEGER, I SMALLINT, L BIGINT, NU NUMERIC(18,2), NL NUMERIC, R REAL, F DOUBLE PRECISION,"
    " Q BOOLEAN, D DATE, TM TIME, DT TIMESTAMP, TZ TIMESTAMPTZ, C CHAR(10), V VARCHAR(20), VN VARCHAR, M TEXT,"
    " B BYTEA, U UUID, J JSON)";

// Row 1 holds 2^53 + 1, which a double cannot represent, and a numeric with 21 decimals. Row 2 is
// null but for its key. Row 3 has the lowest integers, NaN, infinities and empty texts; row 4 has
// markup characters, control characters and a character outside the basic plane; row 5 fills the
// CHAR(10) to its full width.
const char* const kRows[] = {
    "1, 1, 9007199254740993, 64635.25, 1.000000000000000000001, 1.5, -1.5e-7, TRUE, '2017-06-30', '10:20:30.5',"
    " '2017-06-30 10:20:30.5', '2017-06-30 10:20:30.5+05', 'ab', 'NOMBRE 1', 'x', 'memo', '\\x00ff10',"
    " 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": 1}'",
    "2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
    "3, -32768, -9223372036854775808, -0.01, 'NaN', 'Infinity', '-Infinity', FALSE, '0001-01-01', '00:00',"
    " '1899-12-30 00:00', '1970-01-01 00:00Z', '', '', '', '', '', NULL, '[]'",
    "4, 32767, 0, 0, 0, 'NaN', 1e300, NULL, '9999-12-31', '23:59:59.999', '9999-12-31 23:59:59.999', NULL,"
    " 'a<b>&\"c''', E'\\r\\n\\t\\\\', 'ñandú €', '😀 y más', NULL, NULL, NULL",
    "5, 7, 5, 1, 2.5, 3.25, 1e20, TRUE, '2024-02-29', '12:00', '2024-02-29 12:00', '2024-02-29 12:00-03',"
    " 'abcdefghij', 'larga', 'una más larga que las otras', NULL, '\\x', NULL, NULL",
};

class PgPacket : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("VARNEK_PG_HOST")) GTEST_SKIP() << "VARNEK_PG_HOST is not set: no PostgreSQL server";
        // The process id in the name lets several runs share one server; the drop below clears a
        // schema left behind by an earlier process with the same id.
        Schema = QStringLiteral("pgpacket_%1").arg(QCoreApplication::applicationPid());
        Db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("lector"));
        Db.setHostName(qEnvironmentVariable("VARNEK_PG_HOST"));
        Db.setPort(qEnvironmentVariableIntValue("VARNEK_PG_PORT"));
        Db.setDatabaseName(qEnvironmentVariable("VARNEK_PG_DATABASE"));
        Db.setUserName(qEnvironmentVariable("VARNEK_PG_USER"));
        Db.setPassword(qEnvironmentVariable("VARNEK_PG_PASSWORD"));
        ASSERT_TRUE(Db.open()) << Db.lastError().text().toStdString();
        QSqlQuery q(Db);
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        ASSERT_TRUE(q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(Schema)));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE SCHEMA %1").arg(Schema)));
        ASSERT_TRUE(q.exec(QStringLiteral("SET search_path TO %1").arg(Schema)));
        ASSERT_TRUE(q.exec(QString::fromUtf8(kTable))) << q.lastError().text().toStdString();
        for (const char* r : kRows)
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO T VALUES (%1)").arg(QString::fromUtf8(r))))
                << r << q.lastError().text().toStdString();
        // Both parameters go along with every statement, named in it or not. P is 3, so K < :P
        // picks rows 1 and 2.
        Params.CreateParam(db::TFieldType::ftInteger, QStringLiteral("P"), db::TParamType::ptInput).SetAsInteger(3);
        Params.CreateParam(db::TFieldType::ftString, QStringLiteral("T"), db::TParamType::ptInput)
            .SetAsString(QStringLiteral("ñandú €"));
    }
    void TearDown() override {
        if (Db.isOpen()) QSqlQuery(Db).exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(Schema));
        // Qt wants no live copy of a connection when it is removed, so the member is emptied
        // first. This also runs after a skipped SetUp, when Db was never opened.
        Db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("lector"));
    }

    std::string Direct(const QString& sql, const appserver::ReadLimits& limits = {}) {
        return PacketOutcome([&] { return appserver::PgReadOnlyPacket(Db, sql, Params, limits); });
    }
    std::string Built(const QString& sql, const appserver::ReadLimits& limits = {}) {
        // The reference path: the list form is given one statement, and its single packet is
        // written out as bytes.
        return PacketOutcome([&] { return db::WriteDataPacket(appserver::PgReadOnlyQueries(Db, {sql}, Params, limits).front()); });
    }
    // Failures are compared as well as packets, because both helpers turn an exception into text.
    // Equality alone would also hold if both sides failed unexpectedly, so tests that expect a
    // failure check for its prefix separately.
    void ExpectSame(const QString& sql, const appserver::ReadLimits& limits = {}) {
        const std::string built = Built(sql, limits);
        EXPECT_EQ(Direct(sql, limits), built) << sql.toStdString();
    }

    QString Schema;
    QSqlDatabase Db;
    db::TParams Params;
};

TEST_F(PgPacket, WritesTheBytesOfThePacketBuiltFromVariants) {
    const char* const statements[] = {
        "SELECT K, I, L, NU, NL, R, F, Q, D, TM, DT, TZ, C, V, VN, M, B FROM T ORDER BY K",
        "SELECT * FROM T ORDER BY K",                             // UUID and JSON: types from the values
        "SELECT K, C, V, VN FROM T WHERE K = 0",                  // no rows: widths of nothing measured
        "SELECT K, V FROM T WHERE K < :P OR V = :T ORDER BY K",   // bound parameters
        "SELECT VN FROM T WHERE VN IS NULL",                      // a measured width with only nulls
        "SELECT SUM(F) AS VAL_TRAN, MAX(V) AS NOM_TERC, COUNT(*) FROM T",  // expressions
        "SELECT K + 1 AS SIGUIENTE, UPPER(V) AS OTRO, :P AS ECO, CAST(K AS VARCHAR(3)) FROM T ORDER BY K",
    };
    for (const char* sql : statements) ExpectSame(QString::fromUtf8(sql));
}

TEST_F(PgPacket, FailsAndStopsAlike) {
    const char* const statements[] = {
        "SELECT * FORM T",                             // refused when prepared
        "SELECT K FROM T WHERE K = :FALTA",            // a parameter the call lacks
        "SELECT 1 / (K - 3) FROM T ORDER BY K",        // fails once rows have come
        "SELECT 1; DELETE FROM T",                     // one statement only
    };
    // The prefix check comes before the comparison, so that two equal packets cannot pass for two
    // equal failures.
    for (const char* sql : statements) {
        const std::string built = Built(QString::fromUtf8(sql));
        EXPECT_EQ(built.rfind("fallo: ", 0), 0u) << built;
        ExpectSame(QString::fromUtf8(sql));
    }
    appserver::ReadLimits rows;
    rows.MaxRows = 3;
    appserver::ReadLimits bytes;
    bytes.MaxBytes = 300;
    appserver::ReadLimits time;
    time.StatementSeconds = 1;
    // The table has five rows, so a maximum of three is passed at the fourth. Both limits open
    // their message with the same words, which shows that the limit ended the read and not some
    // other error.
    for (const auto& limits : {rows, bytes}) {
        const QString sql = QStringLiteral("SELECT K, F, V, M FROM T ORDER BY K");
        const std::string built = Built(sql, limits);
        EXPECT_EQ(built.rfind("fallo: La consulta pasó del máximo de", 0), 0u) << built;
        ExpectSame(sql, limits);
    }
    // Five rows sleeping two seconds each would take about ten seconds, far beyond the one second
    // limit.
    const QString slow = QStringLiteral("SELECT K, pg_sleep(2) FROM T");
    EXPECT_EQ(Direct(slow, time).rfind("fallo: ", 0), 0u);
    ExpectSame(slow, time);
    EXPECT_EQ(QSqlQuery(Db).exec(QStringLiteral("SELECT 1")), true);  // the connection is free again
}

}  // namespace
