// Queries on PostgreSQL read their rows through libpq on the driver's connection: every
// statement below is opened both through the query and through the driver's own values
// (a prepared Qt query, each value converted by the dialect, as queries read before), and
// the field definitions, every value and every error must come out the same.
#include "sqlfixture.h"

#include "db/sqlquery.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using db::TFieldType;
using db::TSQLQuery;
using rtl::Variant;

namespace {

using Database = sqltest::Database;

// One reading of a statement, held as text so that two readings compare with plain equality and a
// mismatch can be read in the test output. Values runs on from row to row without a break, and
// Error stays empty when nothing failed.
struct TRead {
    QStringList Defs, Values;
    QString Error;
};

// Puts the variant kind before the value, so that the number 5 and the text "5" do not pass for
// the same.
QString Shown(const Variant& V) {
    if (V.IsNull()) return QStringLiteral("null");
    const int kind = V.VarType() & rtl::varTypeMask;
    // Seventeen significant digits tell any two different doubles apart, which shorter text might
    // not. As text a NaN can also equal another NaN, which it never does as a number. Dates go the
    // same way, to compare them down to the last fraction of the day.
    if (kind == rtl::varDouble || kind == rtl::varSingle || kind == rtl::varDate)
        return QStringLiteral("%1:%2").arg(kind).arg(QString::asprintf("%.17g", V.AsFloat()));
    // The value is filled in last, so a percent sign followed by a digit inside it is not taken
    // for a place marker.
    return QStringLiteral("%1:%2").arg(kind).arg(V.AsString());
}

QString Def(const db::TFieldDef& D) {
    return QStringLiteral("%1 %2 %3 %4").arg(D.Name).arg(int(D.DataType)).arg(D.Size).arg(D.Precision);
}

// What an error says up to the database's first line (its LINE pointer names the statement
// as each path sent it).
QString FirstLine(const QString& Message) { return Message.section(u'\n', 0, 0); }

// The rows as the driver's own values give them.
TRead ThroughDriver(db::TSQLConnection& C, const QString& Sql, const db::TParams& P) {
    TRead out;
    std::vector<QVariant> values;
    // Fills values with what has to be bound. If that is nothing, the statement is executed
    // directly and a syntax error counts as a failure to execute; otherwise it is prepared first
    // and the same error counts as a failure to prepare. The opening words of the expected message
    // depend on this.
    const QString text = C.BindMarkers(Sql, &P, false, values);
    QSqlQuery q(C.Connection());
    // Has to be set before the query is executed. The rows are read once, in order, so going back
    // is not needed.
    q.setForwardOnly(true);
    bool ok = false;
    QString what = QStringLiteral("Error al ejecutar la sentencia");
    if (values.empty()) {
        ok = q.exec(text);
    } else if (!q.prepare(text)) {
        what = QStringLiteral("Error al preparar la sentencia");
    } else {
        for (const QVariant& v : values) q.addBindValue(v);
        ok = q.exec();
    }
    // Raises the error through the connection and catches it at once, to get the same text the
    // connection builds for a driver error.
    auto fail = [&](const QString& What) {
        try {
            C.RaiseError(What, q.lastError(), Sql);
        } catch (const db::ESQLError& e) {
            out.Error = FirstLine(e.Message());
        }
    };
    if (!ok) {
        fail(what);
        return out;
    }
    if (!q.isSelect()) {
        // Written out by hand, since the driver itself sees no error in a statement without rows.
        // QryTipos is the name that Query gives to its datasets.
        out.Error = QStringLiteral("QryTipos: La sentencia no devuelve un conjunto de resultados");
        return out;
    }
    const db::TSQLDialect& d = C.Dialect();
    std::vector<TFieldType> types;
    for (int i = 0; i < q.record().count(); ++i) {
        // The type found for each column is kept, because it also decides how the values of that
        // column are converted below.
        db::TFieldDef def = d.ColumnDef(q, i);
        types.push_back(def.DataType);
        out.Defs << Def(def);
    }
    while (q.next()) {
        for (size_t i = 0; i < types.size(); ++i) {
            try {
                // A value that cannot be converted ends the reading, and its message is kept
                // whole, as ThroughQuery does for errors that do not come from the database.
                out.Values << Shown(d.FromDatabase(q.value(int(i)), types[i]));
            } catch (const rtl::Exception& e) {
                out.Error = e.Message();
                return out;
            }
        }
    }
    // next() returns false both after the last row and when a read fails; the last error tells the
    // two apart.
    if (q.lastError().isValid()) fail(QStringLiteral("Error al leer las filas"));
    return out;
}

// Reads the query as program code would: open, walk, close. A failed Open returns with no
// definitions and no values. Closing at the end lets the same query be opened again, which the
// repeated comparisons rely on.
TRead ThroughQuery(TSQLQuery& Q) {
    TRead out;
    try {
        Q.Open();
    } catch (const db::ESQLError& e) {
        out.Error = FirstLine(e.Message());
        return out;
    } catch (const rtl::Exception& e) {
        out.Error = e.Message();
        return out;
    }
    for (const db::TFieldDef& d : Q.FieldDefs()) out.Defs << Def(d);
    for (Q.First(); !Q.Eof(); Q.Next())
        for (int i = 0; i < Q.FieldCount(); ++i) out.Values << Shown(Q.Fields()[i]->Value());
    Q.Close();
    return out;
}

// Runs the statement once on each path, so it must give the same result twice; the one UPDATE used
// here matches no row. Values are compared in the order read, so a statement that returns several
// rows needs an ORDER BY. The query must already have its connection and its parameter values,
// since the driver path takes both from it.
void ExpectSame(TSQLQuery& Q, const QString& What) {
    const TRead expected = ThroughDriver(*Q.Connection(), Q.Text(), Q.Params());
    const TRead got = ThroughQuery(Q);
    EXPECT_EQ(got.Defs, expected.Defs) << What.toStdString();
    EXPECT_EQ(got.Values, expected.Values) << What.toStdString();
    EXPECT_EQ(got.Error, expected.Error) << What.toStdString();
}

// Creates and fills the table TIPOS before each test. The tests count on its four rows, with IDs 1
// to 4.
class PgReader : public Database {
protected:
    void SetUp() override {
        Database::SetUp();
        // A skip in the base SetUp returns from that function only. Without this check the code
        // would go on and use Conn in a test already marked as skipped.
        if (IsSkipped()) return;
        Conn->ExecSQL(QStringLiteral(
            "CREATE TABLE TIPOS (ID INTEGER PRIMARY KEY, N2 SMALLINT, N8 BIGINT, NUM NUMERIC(18,2), NUML NUMERIC,"
            " R4 REAL, R8 DOUBLE PRECISION, B BOOLEAN, D DATE, T TIME, TS TIMESTAMP, TZ TIMESTAMPTZ, CH CHAR(8),"
            " VC VARCHAR(40), TX TEXT, BY BYTEA, U UUID, J JSON, IV INTERVAL, O OID)"));
        // Row 1 holds ordinary values, accents and an emoji among them. Row 2 has empty texts,
        // infinities and the date 0001-01-01; row 3 has NaN, the largest SMALLINT, the smallest
        // BIGINT and the date 9999-12-31; row 4 is null but for its ID, so each other column is
        // also read as null.
        Conn->ExecSQL(QStringLiteral(
            "INSERT INTO TIPOS VALUES"
            " (1, -7, 9000000000, 64635.25, 1.000000000000000000001, 1.5, -1.5e-7, TRUE, '2023-12-31', '13:45:30.25',"
            "  '2024-02-29 13:45:30.25', '2024-02-29 13:45:30.25+05', 'AB', 'Año ñandú \"€\" 😀', 'línea 1\r\nlínea 2',"
            "  '\\x00ff41'::bytea, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": 1}', '1 day 02:00', 42),"
            " (2, NULL, -1, -0.01, 'NaN', 'Infinity', '-Infinity', FALSE, '0001-01-01', '00:00', '1899-12-30 00:00',"
            "  '1970-01-01 00:00Z', '', '', '', ''::bytea, NULL, '[]', '-3 months', 0),"
            " (3, 32767, -9223372036854775808, 0, 0, 'NaN', 'NaN', NULL, '9999-12-31', '23:59:59.999',"
            "  '2017-06-30 10:00:00', NULL, 'ABCDEFGH', 'x', 'corto', NULL, NULL, NULL, NULL, NULL),"
            " (4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
            "  NULL, NULL, NULL)"));
    }
    // The query comes back closed, with its parameters already created from the markers in the
    // text. It only borrows the connection, so it must not outlive Conn.
    std::unique_ptr<TSQLQuery> Query(const QString& Sql) {
        auto q = std::make_unique<TSQLQuery>(nullptr, QStringLiteral("QryTipos"));
        q->SetConnection(Conn.get());
        q->SetSQL({Sql});
        return q;
    }
};

TEST_F(PgReader, EveryTypeReadsAsTheDriverValuesConvert) {
    // The second statement covers columns that do not come straight from the table: computed
    // values, casts, an untyped NULL and an array. The third returns no rows, so there the
    // definitions are all that is compared.
    const char* const statements[] = {
        "SELECT * FROM TIPOS ORDER BY ID",
        "SELECT ID, N2 + 1 AS SUMA, NUM * 2, COUNT(*) OVER () AS TOTAL, 'x' || VC AS TEXTO, CAST(ID AS VARCHAR(3)),"
        " CAST(TX AS CHAR(3)), NULL AS NADA, 1.5::NUMERIC(5,1), ARRAY[1,2] AS ARR, B::INTEGER FROM TIPOS ORDER BY ID",
        "SELECT * FROM TIPOS WHERE ID > 10",
    };
    for (const char* sql : statements) {
        auto q = Query(QString::fromUtf8(sql));
        ExpectSame(*q, QString::fromUtf8(sql));
    }
}

// Some cases bind a value of another type than the column's: the text "2" against the integer ID,
// and "dos", which is no number at all. Whatever the database makes of them, rows or an error,
// both paths must agree. The text with a quote and semicolons has to come back as plain data.
TEST_F(PgReader, BoundValuesSelectTheSameRows) {
    const struct {
        const char* Sql;
        const char* Name;
        TFieldType Type;
        Variant Value;
    } cases[] = {
        {"SELECT ID FROM TIPOS WHERE ID < :N ORDER BY ID", "N", TFieldType::ftInteger, Variant(int32_t(3))},
        {"SELECT ID FROM TIPOS WHERE N8 = :N", "N", TFieldType::ftLargeint, Variant(int64_t(9000000000LL))},
        {"SELECT ID FROM TIPOS WHERE VC = :T", "T", TFieldType::ftString, Variant(QStringLiteral("Año ñandú \"€\" 😀"))},
        {"SELECT ID FROM TIPOS WHERE CH = :T", "T", TFieldType::ftFixedChar, Variant(QStringLiteral("AB"))},
        {"SELECT ID FROM TIPOS WHERE VC = :T", "T", TFieldType::ftString, Variant(QString())},
        {"SELECT ID FROM TIPOS WHERE COALESCE(VC, 'nulo') = COALESCE(:T, 'nulo') ORDER BY ID", "T",
         TFieldType::ftString, Variant::Null()},
        {"SELECT ID FROM TIPOS WHERE NUM = :F", "F", TFieldType::ftFloat, Variant(64635.25)},
        {"SELECT ID FROM TIPOS WHERE R8 < :F ORDER BY ID", "F", TFieldType::ftFloat, Variant(1e300)},
        {"SELECT ID FROM TIPOS WHERE B = :B", "B", TFieldType::ftBoolean, Variant(true)},
        {"SELECT ID FROM TIPOS WHERE D = :D", "D", TFieldType::ftDate, Variant(rtl::TDateTime(rtl::EncodeDate(2023, 12, 31)))},
        {"SELECT ID FROM TIPOS WHERE TS = :D", "D", TFieldType::ftDateTime,
         Variant(rtl::TDateTime(double(rtl::EncodeDate(2017, 6, 30)) + double(rtl::EncodeTime(10, 0, 0, 0))))},
        {"SELECT :T AS ECO, :T || 'b' AS DOBLE", "T", TFieldType::ftString, Variant(QStringLiteral("x'); DROP TABLE TIPOS; --"))},
        {"SELECT ID FROM TIPOS WHERE ID = :N", "N", TFieldType::ftString, Variant(QStringLiteral("2"))},
        {"SELECT ID FROM TIPOS WHERE ID = :N", "N", TFieldType::ftString, Variant(QStringLiteral("dos"))},
        {"SELECT ID FROM TIPOS WHERE BY = :B", "B", TFieldType::ftBlob, Variant(QStringLiteral("A"))},
    };
    for (const auto& c : cases) {
        auto q = Query(QString::fromUtf8(c.Sql));
        db::TParam& p = q->ParamByName(QLatin1String(c.Name));
        // The type is declared before the value is set, because SetValue keeps a declared type. A
        // null brings no type of its own, so here it gets one from this line.
        p.SetDataType(c.Type);
        p.SetValue(c.Value);
        const QString what = QString::fromUtf8(c.Sql) + QStringLiteral(" with ") + Shown(c.Value);
        ExpectSame(*q, what);
        // Again on the statement kept prepared.
        ExpectSame(*q, what + QStringLiteral(", again"));
    }
}

TEST_F(PgReader, FailuresReadAsTheDriverReportsThem) {
    const char* const statements[] = {
        "SELECT * FORM TIPOS",                        // syntax, sent as it is
        "SELECT * FROM NO_EXISTE WHERE ID = :N",      // refused when prepared
        "SELECT 1 / (ID - 2) FROM TIPOS ORDER BY ID", // fails once rows have come
        "SELECT 1 / (ID - 1) FROM TIPOS ORDER BY ID", // fails at the first row
        "UPDATE TIPOS SET N2 = N2 WHERE ID = 0",      // no rows at all
    };
    for (const char* sql : statements) {
        auto q = Query(QString::fromUtf8(sql));
        // Only the NO_EXISTE statement has a marker. With a value to bind it goes through prepare
        // and is refused there, while the others are executed directly.
        if (q->ParamCount()) q->ParamByName(QStringLiteral("N")).SetAsInteger(1);
        ExpectSame(*q, QString::fromUtf8(sql));
        // Whatever stage the failure came from, the query must be left closed and not half open.
        EXPECT_FALSE(q->Active());
    }
    // The connection is usable after each failure.
    auto q = Query(QStringLiteral("SELECT COUNT(*) FROM TIPOS"));
    q->Open();
    EXPECT_EQ(q->Fields()[0]->AsInteger(), 4);
}

TEST_F(PgReader, AKeptStatementFollowsTheTableAndTheConnection) {
    auto q = Query(QStringLiteral("SELECT * FROM TIPOS WHERE ID = :N"));
    q->ParamByName(QStringLiteral("N")).SetAsInteger(1);
    q->Open();
    // Remembered instead of written as a number, so the check below holds when columns are added
    // to the fixture's table.
    const int columns = q->FieldCount();
    q->Close();
    // The table gains a column: the statement kept from before is prepared again.
    Conn->ExecSQL(QStringLiteral("ALTER TABLE TIPOS ADD COLUMN NUEVA INTEGER DEFAULT 5"));
    // PostgreSQL refuses to run a prepared SELECT * once its result columns have changed, so
    // opening has to prepare the text anew and rebuild the field definitions as well.
    q->Open();
    EXPECT_EQ(q->FieldCount(), columns + 1);
    EXPECT_EQ(q->FieldByName(QStringLiteral("NUEVA"))->AsInteger(), 5);
    q->Close();
    // Statements dropped behind its back, and a connection closed and opened again.
    Conn->ExecSQL(QStringLiteral("DEALLOCATE ALL"));
    // DEALLOCATE ALL removes the session's prepared statements on the server without the query
    // being told, so it still counts on one that is gone.
    q->Open();
    EXPECT_EQ(q->RecordCount(), 1);
    q->Close();
    // Prepared statements belong to the server session and vanish with it. Nothing here opens the
    // connection again, so opening the query has to do that too.
    Conn->Close();
    // Another ID than before, so the "x" read below, from row 3, cannot be left over from the
    // earlier openings.
    q->ParamByName(QStringLiteral("N")).SetAsInteger(3);
    q->Open();
    EXPECT_EQ(q->FieldByName(QStringLiteral("VC"))->AsString(), QStringLiteral("x"));
}

// Each text keeps its statement on the server, up to a bound per connection: the one used
// longest ago is released as another comes.
TEST_F(PgReader, KeptStatementsAreBoundedPerConnection) {
    // Six texts more than the cache holds, so the earliest ones must be released along the way.
    const int texts = int(db::TStatementCache::kCapacity) + 6;
    for (int i = 0; i < texts; ++i) {
        // The number is written into the text to make each statement a different one; a changed
        // parameter value would reuse the same statement.
        auto q = Query(QStringLiteral("SELECT ID + %1 AS N FROM TIPOS WHERE ID = :N").arg(i));
        q->ParamByName(QStringLiteral("N")).SetAsInteger(1);
        q->Open();
        EXPECT_EQ(q->Fields()[0]->AsInteger(), 1 + i);
    }
    // The view pg_prepared_statements lists the statements of the current session only, so this
    // has to run on the same connection as the loop.
    auto kept = Query(QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements"));
    kept->Open();
    EXPECT_LE(kept->Fields()[0]->AsInteger(), int(db::TStatementCache::kCapacity));
    // The lower limit shows that the cache stays about full, and is not emptied whenever it
    // overflows.
    EXPECT_GE(kept->Fields()[0]->AsInteger(), int(db::TStatementCache::kCapacity) - 1);
    // The first ones, released, are prepared again when they come back.
    auto again = Query(QStringLiteral("SELECT ID + 0 AS N FROM TIPOS WHERE ID = :N"));
    // The text equals the loop's first one, whose statement was among those released. ID 3 instead
    // of 1 makes the expected answer differ from the one the loop read.
    again->ParamByName(QStringLiteral("N")).SetAsInteger(3);
    again->Open();
    EXPECT_EQ(again->Fields()[0]->AsInteger(), 3);
}

}  // namespace
