// Query-by-example conditions run on a real SQLite file: a literal must compare equal to the
// value as the data layer stored it, for every date kind.
#include "db/param.h"
#include "db/sqlconnection.h"
#include "db/sqlquery.h"
#include "host/qbeliteral.h"
#include "rtl/datetime.h"
#include "rtl/settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using db::TFieldType;

namespace {

// Values go in through typed parameters and are looked up through literals written as SQL text.
// The two paths must agree on one stored form, or an equality would find no row.
TEST(QbeOnSQLite, DateConditionsMatchTheStoredValues) {
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    rtl::FormatSettings().DateSeparator = '/';
    rtl::FormatSettings().LongTimeFormat = "hh:nn:ss";
    // Declared before the connection, so it is destroyed after it and the database file outlives
    // its use.
    QTemporaryDir dir;
    db::TSQLConnection conn(nullptr, QStringLiteral("DBQbe"));
    conn.SetDriverName("SQLITE");
    conn.SetDatabase(dir.filePath("qbe.db"));
    conn.ExecSQL("CREATE TABLE T (FEC_HORA TIMESTAMP, FEC_MEDI TIMESTAMP, FEC_DIAA DATE, HOR_INIC TIME)");
    db::TParams p;
    // As a TDateTime, 10:00 is the day fraction 10/24, which binary floating point cannot hold
    // exactly; equality needs a matching stored form.
    const rtl::TDateTime at(rtl::EncodeDate(2017, 6, 30) + rtl::EncodeTime(10, 0, 0, 0));
    p.CreateParam(TFieldType::ftDateTime, "A", db::TParamType::ptInput).SetAsDateTime(at);
    // No time part, so the literal "30/06/2017" alone must match this value as midnight.
    p.CreateParam(TFieldType::ftDateTime, "B", db::TParamType::ptInput).SetAsDateTime(rtl::EncodeDate(2017, 6, 30));
    // The value still carries 10:00, yet the date condition must match, so only the day may be
    // stored.
    p.CreateParam(TFieldType::ftDate, "C", db::TParamType::ptInput).SetAsDate(at);
    db::TParam& time = p.CreateParam(TFieldType::ftTime, "D", db::TParamType::ptInput);
    time.SetAsDateTime(at);
    // Set after the value, so the parameter is a time whatever type SetAsDateTime leaves it with.
    time.SetDataType(TFieldType::ftTime);
    conn.ExecSQL("INSERT INTO T VALUES (:A, :B, :C, :D)", p);

    const struct {
        const char* Label;
        host::TQbeCondition Condition;
        // The single 0 is the "<" case: the bound equals the stored value, so a row there would
        // mean that the two forms sort differently.
        int Rows;
    } cases[] = {
        {"date-time equal", {"FEC_HORA", TFieldType::ftDateTime, "=", "30/06/2017 10:00:00"}, 1},
        {"date-time from", {"FEC_HORA", TFieldType::ftDateTime, ">=", "30/06/2017 10:00:00"}, 1},
        {"date-time before", {"FEC_HORA", TFieldType::ftDateTime, "<", "30/06/2017 10:00:00"}, 0},
        {"date-time at midnight", {"FEC_MEDI", TFieldType::ftDateTime, "=", "30/06/2017"}, 1},
        {"date", {"FEC_DIAA", TFieldType::ftDate, "=", "30/06/2017"}, 1},
        {"time", {"HOR_INIC", TFieldType::ftTime, "=", "10:00:00"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        db::TSQLQuery q;
        q.SetConnection(&conn);
        q.SetSQL({host::QbeStatement("SELECT * FROM T", {c.Condition}, conn.Dialect())});
        q.Open();
        EXPECT_EQ(q.RecordCount(), c.Rows) << q.Text().toStdString();
    }
    rtl::FormatSettings() = saved;
}

} // namespace
