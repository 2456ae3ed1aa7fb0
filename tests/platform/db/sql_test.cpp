// Connections, queries, bound parameters, posted rows, transactions and errors on a real
// database: the same tests run on SQLite and on PostgreSQL (see sqlfixture.h).
#include "sqlfixture.h"

#include "db/sqlquery.h"
#include "rtl/datetime.h"

#include <QSqlQuery>
#include <QThread>
#include <cmath>
#include <functional>

using db::ESQLError;
using db::TFieldType;
using db::TParams;
using db::TParamType;
using db::TSQLQuery;
using rtl::Variant;

namespace {

using Database = sqltest::Database;

// A leap day with a fraction of a second. Date and time add up because the value counts days, with
// the time as a fraction of one. Such a sum may lose its last bits on the way through a database,
// so the tests compare it in milliseconds.
const rtl::TDateTime kStamp =
    rtl::TDateTime(double(rtl::EncodeDate(2024, 2, 29)) + double(rtl::EncodeTime(13, 45, 30, 250)));
// A whole day has no fraction to round, so it can be compared exactly as a double.
const rtl::TDateTime kDay = rtl::EncodeDate(2023, 12, 31);

// The row count of a statement, read on its own connection.
int Count(db::TSQLConnection& C, const QString& Sql) {
    QSqlQuery q = C.Execute(Sql, nullptr);
    // A statement that gives no row returns -1, which no COUNT(*) can, so a missing result is not
    // taken for an empty table.
    return q.next() ? q.value(0).toInt() : -1;
}

QString Shown(const Variant& V) {
    // The kind number comes first, so a null and the text "null" still differ, as do a number and
    // its digits held as text.
    return QStringLiteral("%1:%2").arg(V.VarType()).arg(V.IsNull() ? QStringLiteral("null") : V.AsString());
}

// Runs F on a thread of its own to its end; the message of what it raised, if anything.
QString OnAnotherThread(const std::function<void()>& F) {
    QString error;
    QThread* t = QThread::create([&] {
        // The exception has to be caught inside the thread, since one that leaves a thread's
        // function ends the program. Kinds not derived from rtl::Exception are not handled here.
        try {
            F();
        } catch (const rtl::Exception& e) {
            error = e.Message();
        }
    });
    t->start();
    // The wait makes it correct for the thread to use F and error by reference: both outlive it,
    // and error is read only once nothing writes it.
    t->wait();
    delete t;
    return error;
}

// The primary key has the same six columns that LogQuery flags pfInKey. A change to one has to be
// made in the other, or posted edits would look for their row by the wrong columns. TXT_ERRO is
// the only column that accepts null.
void CreateLogTable(db::TSQLConnection& C) {
    C.ExecSQL(QStringLiteral("CREATE TABLE GN_DLOGE (ACT_USUA VARCHAR(8) NOT NULL, ACT_HORA TIMESTAMP NOT NULL,"
                             " ACT_ESTA CHAR(1) NOT NULL, COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL,"
                             " COD_USUA CHAR(8) NOT NULL, COD_PROG CHAR(8) NOT NULL, FEC_PROC TIMESTAMP NOT NULL,"
                             " RMT_ERRO INTEGER NOT NULL, RMT_THRD INTEGER NOT NULL, TXT_ERRO TEXT,"
                             " PRIMARY KEY (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, RMT_THRD))"));
}

// The log query of the library data module: its statement, parameters and persistent fields.
std::unique_ptr<TSQLQuery> LogQuery(db::TSQLConnection* C) {
    auto q = std::make_unique<TSQLQuery>(nullptr, QStringLiteral("QryInsGnDloge"));
    q->SetConnection(C);
    // Both sides are trimmed and put in upper case, so the parameter " admin " finds 'ADMIN' even
    // when a CHAR(8) column pads it with blanks. The text in the IF section stays only for that
    // driver.
    q->SetSQL({QStringLiteral("SELECT *"), QStringLiteral("FROM GN_DLOGE {IF MSSQL}WITH (NOLOCK){fi}"),
               QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"), QStringLiteral("  AND RMT_LOGP = :PIN_RMT_LOGP"),
               QStringLiteral("  AND UPPER(LTRIM(RTRIM(COD_USUA))) = UPPER(RTRIM(LTRIM(:PST_COD_USUA)))"),
               QStringLiteral("  AND UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(RTRIM(LTRIM(:PST_COD_PROG)))"),
               QStringLiteral("  AND RMT_THRD = :PIN_RMT_THRD")});
    // Every field may be updated and compared; pfInKey is added for those that identify the row.
    const db::TProviderFlags normal = db::pfInUpdate | db::pfInWhere;
    const db::TProviderFlags key = normal | db::pfInKey;
    const struct {
        const char* Name;
        TFieldType Type;
        int Size;
        db::TProviderFlags Flags;
    } fields[] = {{"ACT_USUA", TFieldType::ftString, 8, normal},    {"ACT_HORA", TFieldType::ftDateTime, 0, normal},
                  {"ACT_ESTA", TFieldType::ftFixedChar, 1, normal}, {"COD_EMPR", TFieldType::ftSmallint, 0, key},
                  {"RMT_LOGP", TFieldType::ftInteger, 0, key},      {"COD_USUA", TFieldType::ftFixedChar, 8, key},
                  {"COD_PROG", TFieldType::ftFixedChar, 8, key},    {"FEC_PROC", TFieldType::ftDateTime, 0, normal},
                  {"RMT_ERRO", TFieldType::ftInteger, 0, key},      {"RMT_THRD", TFieldType::ftInteger, 0, key},
                  {"TXT_ERRO", TFieldType::ftMemo, 0, normal}};
    // Only key fields are made required, although the table refuses null in nearly every column.
    // The other columns are left for the database to check.
    for (const auto& f : fields)
        q->AddField(QLatin1String(f.Name), f.Type, f.Size).SetRequired(f.Flags & db::pfInKey).SetProviderFlags(f.Flags);
    // The parameters exist as soon as SetSQL has run, with or without a connection; one test below
    // calls this function with a null one. The values match the row that the posting test appends,
    // so a refresh finds it.
    q->Params().ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
    q->Params().ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetAsInteger(77);
    q->Params().ParamByName(QStringLiteral("PST_COD_USUA")).SetAsString(QStringLiteral(" admin "));
    q->Params().ParamByName(QStringLiteral("PST_COD_PROG")).SetAsString(QStringLiteral("vnmtupex"));
    q->Params().ParamByName(QStringLiteral("PIN_RMT_THRD")).SetAsInteger(0);
    return q;
}

TEST_F(Database, ColumnsGetTheirTypesAndValuesRoundTrip) {
    // There is one column for each field type under test, in the order of the expected table
    // further down, which is compared by position.
    Conn->ExecSQL(
        QStringLiteral("CREATE TABLE TIPOS (ID INTEGER NOT NULL PRIMARY KEY, COD_EMPR SMALLINT, NUM_GRAN BIGINT,"
                       " NOM_TEXT VARCHAR(40), COD_FIJO CHAR(8), VAL_NUME NUMERIC(18,2), VAL_REAL DOUBLE PRECISION,"
                       " IND_ACTI BOOLEAN, FEC_PROC DATE, ACT_HORA TIMESTAMP, TXT_ERRO TEXT)"));
    TParams p;
    // Parameters are named apart from the columns on purpose: the INSERT gives no column list, so
    // only the order of its markers decides which column gets which value.
    p.CreateParam(TFieldType::ftInteger, QStringLiteral("ID"), TParamType::ptInput).SetAsInteger(1);
    p.CreateParam(TFieldType::ftSmallint, QStringLiteral("EMP"), TParamType::ptInput).SetAsSmallInt(-7);
    p.CreateParam(TFieldType::ftLargeint, QStringLiteral("GRAN"), TParamType::ptInput)
        .SetValue(Variant(int64_t(9000000000LL)));
    p.CreateParam(TFieldType::ftString, QStringLiteral("TEXTO"), TParamType::ptInput)
        .SetAsString(QStringLiteral("Año ñandú \"€\""));
    p.CreateParam(TFieldType::ftFixedChar, QStringLiteral("FIJO"), TParamType::ptInput)
        .SetAsString(QStringLiteral("AB"));
    // The value fits two decimals and a quarter is exact in binary, so NUMERIC(18,2) has nothing
    // to round and the value can be compared on return.
    p.CreateParam(TFieldType::ftBCD, QStringLiteral("NUME"), TParamType::ptInput).SetValue(Variant(64635.25));
    // So small a number turns into zero if it is ever written with a few fixed decimals, which
    // makes it a check that binding keeps the exponent.
    p.CreateParam(TFieldType::ftFloat, QStringLiteral("REAL"), TParamType::ptInput).SetAsFloat(-1.5e-7);
    p.CreateParam(TFieldType::ftBoolean, QStringLiteral("ACTI"), TParamType::ptInput).SetValue(Variant(true));
    p.CreateParam(TFieldType::ftDate, QStringLiteral("FECHA"), TParamType::ptInput).SetAsDate(kDay);
    p.CreateParam(TFieldType::ftDateTime, QStringLiteral("HORA"), TParamType::ptInput).SetAsDateTime(kStamp);
    p.CreateParam(TFieldType::ftMemo, QStringLiteral("MEMO"), TParamType::ptInput)
        .SetAsString(QStringLiteral("línea 1\r\nlínea 2"));
    EXPECT_EQ(Conn->ExecSQL(QStringLiteral("INSERT INTO TIPOS VALUES (:ID, :EMP, :GRAN, :TEXTO, :FIJO,"
                                           " :NUME, :REAL, :ACTI, :FECHA, :HORA, :MEMO)"),
                            p),
              1);
    // A row of nulls: every type reads null back.
    Conn->ExecSQL(QStringLiteral("INSERT INTO TIPOS (ID) VALUES (2)"));

    TSQLQuery q(nullptr, QStringLiteral("QryTipos"));
    q.SetConnection(Conn.get());
    // The order is fixed because the checks go by position: the filled row first, then the row of
    // nulls.
    q.SetSQL({QStringLiteral("SELECT * FROM TIPOS"), QStringLiteral("ORDER BY ID")});
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    // Size is the length for texts of limited length and the total digits for the NUMERIC column,
    // 18 here. Its 2 decimals are read from Precision() after the loop. The other types report 0.
    const struct {
        const char* Name;
        TFieldType Type;
        int Size;
    } expected[] = {{"ID", TFieldType::ftInteger, 0},         {"COD_EMPR", TFieldType::ftSmallint, 0},
                    {"NUM_GRAN", TFieldType::ftLargeint, 0},  {"NOM_TEXT", TFieldType::ftString, 40},
                    {"COD_FIJO", TFieldType::ftFixedChar, 8}, {"VAL_NUME", TFieldType::ftBCD, 18},
                    {"VAL_REAL", TFieldType::ftFloat, 0},     {"IND_ACTI", TFieldType::ftBoolean, 0},
                    {"FEC_PROC", TFieldType::ftDate, 0},      {"ACT_HORA", TFieldType::ftDateTime, 0},
                    {"TXT_ERRO", TFieldType::ftMemo, 0}};
    ASSERT_EQ(q.FieldCount(), int(std::size(expected)));
    for (int i = 0; i < q.FieldCount(); ++i) {
        const db::TField* f = q.Fields()[i];
        // PostgreSQL folds unquoted names to lower case while SQLite keeps them as written, so the
        // names are compared in upper case.
        EXPECT_EQ(f->FieldName().toUpper(), QLatin1String(expected[i].Name));
        EXPECT_EQ(int(f->DataType()), int(expected[i].Type)) << expected[i].Name;
        EXPECT_EQ(f->Size(), expected[i].Size) << expected[i].Name;
    }
    EXPECT_EQ(q.Fields()[5]->Precision(), 2);
    // Fields are looked up by the upper-case name on both databases, so FieldByName has to ignore
    // case.
    auto F = [&](const char* n) { return q.FieldByName(QLatin1String(n)); };
    EXPECT_EQ(F("COD_EMPR")->AsInteger(), -7);
    EXPECT_EQ(F("NUM_GRAN")->AsLargeInt(), 9000000000LL);
    EXPECT_EQ(F("NOM_TEXT")->AsString(), QStringLiteral("Año ñandú \"€\""));
    // A fixed-length text keeps the blanks the database pads it with.
    EXPECT_EQ(F("COD_FIJO")->AsString(), Facts().PadsFixedChar ? QStringLiteral("AB      ") : QStringLiteral("AB"));
    EXPECT_DOUBLE_EQ(F("VAL_NUME")->AsFloat(), 64635.25);
    EXPECT_DOUBLE_EQ(F("VAL_REAL")->AsFloat(), -1.5e-7);
    EXPECT_TRUE(F("IND_ACTI")->AsBoolean());
    EXPECT_EQ(double(F("FEC_PROC")->AsDateTime()), double(kDay));
    // The stamp is compared as whole milliseconds, so its 250 ms must survive while rounding in
    // the last bits of the double does not matter.
    EXPECT_EQ(rtl::DateTimeToMSecs(F("ACT_HORA")->AsDateTime()), rtl::DateTimeToMSecs(kStamp));
    EXPECT_EQ(F("TXT_ERRO")->AsString(), QStringLiteral("línea 1\r\nlínea 2"));
    q.Next();
    // The loop starts at 1 because field 0 is the ID, which holds 2 in this row.
    for (int i = 1; i < q.FieldCount(); ++i)
        EXPECT_TRUE(q.Fields()[i]->IsNull()) << i;
}

TEST_F(Database, IntegerColumnsHoldingLargeNumbersWiden) {
    if (!Facts().AnyValueInAnyColumn) GTEST_SKIP() << "only SQLite keeps any integer in an INTEGER column";
    Conn->ExecSQL(QStringLiteral("CREATE TABLE T (ID INTEGER, N SMALLINT)"));
    // 9000000000 is beyond the 32-bit limit of 2147483647, and it stands in the second row, so
    // looking at the first row alone would not show that the column needs a wider type.
    Conn->ExecSQL(QStringLiteral("INSERT INTO T VALUES (1, 2), (9000000000, 3)"));
    TSQLQuery q;
    q.SetConnection(Conn.get());
    q.SetSQL({QStringLiteral("SELECT * FROM T ORDER BY ID")});
    q.Open();
    // The type belongs to the whole column: the 1 in the first row is read as a large integer too,
    // while the SMALLINT column beside it, whose values fit, keeps its declared type.
    EXPECT_EQ(int(q.Fields()[0]->DataType()), int(TFieldType::ftLargeint));
    EXPECT_EQ(int(q.Fields()[1]->DataType()), int(TFieldType::ftSmallint));
    EXPECT_EQ(q.Fields()[0]->AsLargeInt(), 1);
    q.Next();
    EXPECT_EQ(q.Fields()[0]->AsLargeInt(), 9000000000LL);
}

// SQLite keeps any kind of value in any column: whatever is stored, the query's rows hold what
// the driver's own values convert to for the column's field type.
TEST_F(Database, EveryStoredKindReadsAsTheDriverValuesConvert) {
    if (!Facts().AnyValueInAnyColumn) GTEST_SKIP() << "only SQLite stores any kind in any column";
    // The last name is not a type any database declares, so it shows what happens to a column
    // whose declaration says nothing useful.
    const QStringList types = {QStringLiteral("INTEGER"), QStringLiteral("SMALLINT"), QStringLiteral("VARCHAR(10)"),
                               QStringLiteral("CHAR(4)"), QStringLiteral("TEXT"), QStringLiteral("NUMERIC(18,2)"),
                               QStringLiteral("REAL"), QStringLiteral("BOOLEAN"), QStringLiteral("DATE"),
                               QStringLiteral("TIMESTAMP"), QStringLiteral("TIME"), QStringLiteral("BLOB"),
                               QStringLiteral("WHATEVER")};
    QString ddl = QStringLiteral("CREATE TABLE T (K INTEGER");
    // Columns are named by position, so type i is column Ci, and the messages and queries below
    // can use the same index.
    for (int i = 0; i < types.size(); ++i) ddl += QStringLiteral(", C%1 %2").arg(i).arg(types[i]);
    Conn->ExecSQL(ddl + u')');
    // These are SQL literals with their quotes, pasted into the INSERT as they are. SQLite may
    // convert one to suit the column: '12' is stored as a number under INTEGER and stays text
    // under TEXT.
    const QStringList stored = {QStringLiteral("NULL"), QStringLiteral("7"), QStringLiteral("-2.5"),
                                QStringLiteral("'año ñ'"), QStringLiteral("'2017-06-30'"),
                                QStringLiteral("'2017-06-30T10:20:30.456'"), QStringLiteral("'10:20:30'"),
                                QStringLiteral("'12'"), QStringLiteral("' 3.25 '"), QStringLiteral("X'41C3B1'"),
                                QStringLiteral("''"), QStringLiteral("1")};
    // Row k holds literal k in all thirteen columns, and K lets a single cell be selected later.
    for (int k = 0; k < stored.size(); ++k) {
        QString row = QStringLiteral("INSERT INTO T VALUES (%1").arg(k);
        for (int i = 0; i < types.size(); ++i) row += QStringLiteral(", ") + stored[k];
        Conn->ExecSQL(row + u')');
    }
    auto shown = [](const Variant& v) {
        return QStringLiteral("%1:%2").arg(v.VarType()).arg(v.IsNull() ? QStringLiteral("null") : v.AsString());
    };
    for (int i = 0; i < types.size(); ++i) {
        for (int k = 0; k < stored.size(); ++k) {
            // One cell is read at a time, so the field type depends on that value alone and a cell
            // that fails does not hide the others.
            const QString sql = QStringLiteral("SELECT C%1 FROM T WHERE K = %2").arg(i).arg(k);
            TSQLQuery q;
            q.SetConnection(Conn.get());
            q.SetSQL({sql});
            QString got, expected;
            TFieldType type = TFieldType::ftUnknown;
            int size, scale;
            // The declared type is taken before opening, so that there is a type to convert to if
            // Open raises. When Open succeeds, the type the query settled on replaces it.
            db::FieldTypeOfDeclaration(types[i], type, size, scale);
            try {
                q.Open();
                type = q.Fields()[0]->DataType();
                got = shown(q.Fields()[0]->Value());
            } catch (const rtl::Exception& e) {
                // A failure is kept as text and compared like a value: where the driver's value
                // does not convert, the query has to fail with the same message.
                got = QStringLiteral("error ") + e.Message();
            }
            // Without a field type there is nothing to convert the driver's value to, so such a
            // cell is not compared.
            if (type == TFieldType::ftUnknown) continue;
            // This reads the same cell through Qt on the same connection, bypassing TSQLQuery, and
            // converts it with the dialect to get the reference value.
            QSqlQuery raw(Conn->Connection());
            ASSERT_TRUE(raw.exec(sql));
            ASSERT_TRUE(raw.next());
            try {
                expected = shown(Conn->Dialect().FromDatabase(raw.value(0), type));
            } catch (const rtl::Exception& e) {
                expected = QStringLiteral("error ") + e.Message();
            }
            EXPECT_EQ(got, expected) << types[i].toStdString() << " holding " << stored[k].toStdString();
        }
    }
}

TEST_F(Database, ValuesAreBoundNeverSpliced) {
    Conn->ExecSQL(QStringLiteral("CREATE TABLE T (ID INTEGER, NOMBRE VARCHAR(60))"));
    // The text has a closing quote, a statement end, a comment mark, both marker styles, a
    // backslash and a double quote. It has to be stored as it is, and the table must still exist
    // afterwards.
    const QString hostile = QStringLiteral("x'); DROP TABLE T; -- :ID ? \\ \"");
    TParams p;
    p.CreateParam(TFieldType::ftInteger, QStringLiteral("ID"), TParamType::ptInput).SetAsInteger(5);
    p.CreateParam(TFieldType::ftString, QStringLiteral("NOMBRE"), TParamType::ptInput).SetAsString(hostile);
    // A marker used twice binds its value at both places; markers inside quotes and the
    // cast marker are text.
    Conn->ExecSQL(QStringLiteral("INSERT INTO T (ID, NOMBRE) VALUES (:ID, :NOMBRE)"), p);
    // This adds row 6 with the text ":NOMBRE". The list still has a NOMBRE value that the
    // statement does not bind, and that is no error.
    Conn->ExecSQL(QStringLiteral("INSERT INTO T (ID, NOMBRE) SELECT :ID + 1, ':NOMBRE' WHERE :ID = 5"), p);

    TSQLQuery q;
    q.SetConnection(Conn.get());
    // The quoted ':ID' is compared as text. Neither stored name equals it, so rows 5 and 6 both
    // come back.
    q.SetSQL({QStringLiteral("SELECT NOMBRE FROM T WHERE ID >= :ID AND NOMBRE <> ':ID' ORDER BY ID")});
    ASSERT_EQ(q.ParamCount(), 1);
    q.ParamByName(QStringLiteral("ID")).SetAsInteger(5);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.Fields()[0]->AsString(), hostile);
    q.Next();
    EXPECT_EQ(q.Fields()[0]->AsString(), QStringLiteral(":NOMBRE"));
}

TEST_F(Database, SectionsFollowTheDriverOfTheBoundConnection) {
    TSQLQuery q(nullptr, QStringLiteral("QrySecciones"));
    // Tags are recognised in either letter case. One section has to survive for the statement to
    // be valid: on SQLite it becomes SELECT 'lite' AS X, and with none left there would be no
    // expression before AS.
    q.SetSQL({QStringLiteral("SELECT {IF SQLITE}'lite'{fi}{if pg}'pg'{FI}{IF MSSQL}'ms'{fi}{IF ORA}'ora'{fi} AS X")});
    q.SetConnection(Conn.get());
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsString(), QLatin1String(Facts().SectionTag));

    // Rebinding to a connection of another driver resolves the statement again; preparing
    // needs no connect.
    auto log = LogQuery(nullptr);
    db::TSQLConnection mssql(nullptr, QStringLiteral("DBMs"));
    for (const char* id : {"MSSQL", "mssql", "MsSql"}) {
        mssql.SetDriverName(QLatin1String(id));
        // Unbinding first makes the next call a change of connection in each pass, although the
        // object is the same and only its driver name differs.
        log->SetConnection(nullptr);
        log->SetConnection(&mssql);
        log->Prepare();
        // The braces go, the section's text stays, and the lines of the statement are joined with
        // a line feed.
        EXPECT_TRUE(log->ResolvedText().contains(QStringLiteral("FROM GN_DLOGE WITH (NOLOCK)\n"))) << id;
    }
    log->SetConnection(Conn.get());
    // Changing the connection drops the prepared state, because the text resolved for SQL Server
    // would be wrong on the new driver.
    EXPECT_FALSE(log->Prepared());
    log->Prepare();
    // The section is removed with its contents, but the blank before it stays, which is why a
    // space comes before the line feed.
    EXPECT_TRUE(log->ResolvedText().contains(QStringLiteral("FROM GN_DLOGE \nWHERE")));
    // Resolving needs the driver's name only, so three prepares have not opened this connection.
    EXPECT_FALSE(mssql.Connected());
}

TEST_F(Database, PostedRowsGoToTheTableByTheirKeyFields) {
    CreateLogTable(*Conn);
    auto q = LogQuery(Conn.get());
    // The table is still empty. Opening it only gives the query its fields, so that a row can be
    // appended.
    q->Open();
    ASSERT_TRUE(q->IsEmpty());

    q->Append();
    auto F = [&](const char* n) { return q->FieldByName(QLatin1String(n)); };
    F("ACT_USUA")->SetAsString(QStringLiteral("ADMIN"));
    F("ACT_HORA")->SetAsDateTime(kStamp);
    F("ACT_ESTA")->SetAsString(QStringLiteral("A"));
    F("COD_EMPR")->SetAsInteger(1);
    F("RMT_LOGP")->SetAsInteger(77);
    F("COD_USUA")->SetAsString(QStringLiteral("ADMIN"));
    F("COD_PROG")->SetAsString(QStringLiteral("VNMTUPEX"));
    F("FEC_PROC")->SetAsDateTime(kDay);
    F("RMT_ERRO")->SetAsInteger(0);
    F("RMT_THRD")->SetAsInteger(0);
    F("TXT_ERRO")->SetAsString(QStringLiteral("<b>1</b>  primera"));
    q->Post();
    EXPECT_EQ(q->RowsAffected(), 1);
    // The query runs again, so the row counted next comes from the table and has passed the WHERE
    // clause with its trimmed, upper-case comparison.
    q->Refresh();
    ASSERT_EQ(q->RecordCount(), 1);

    // An edit changes only what changed, finding the row by its keys.
    auto other = Another();
    // This changes a column that the query has already read and still holds as 'ADMIN'. The edit
    // below must neither write the old value back nor fail because it differs.
    other->ExecSQL(QStringLiteral("UPDATE GN_DLOGE SET ACT_USUA = 'OTRO'"));
    q->Edit();
    F("TXT_ERRO")->SetAsString(F("TXT_ERRO")->AsString() + QStringLiteral("\r\n<b>2</b>  it's \"2\""));
    q->Post();
    EXPECT_EQ(q->RowsAffected(), 1);
    {
        TSQLQuery check;
        // The check uses the other connection, so it sees the post only if that was committed.
        check.SetConnection(other.get());
        check.SetSQL({QStringLiteral("SELECT ACT_USUA, TXT_ERRO, ACT_HORA FROM GN_DLOGE")});
        check.Open();
        ASSERT_EQ(check.RecordCount(), 1);
        // 'OTRO' is still there, so the UPDATE set TXT_ERRO alone, and the row was found although
        // its ACT_USUA no longer matched.
        EXPECT_EQ(check.Fields()[0]->AsString(), QStringLiteral("OTRO"));
        EXPECT_EQ(check.Fields()[1]->AsString(), QStringLiteral("<b>1</b>  primera\r\n<b>2</b>  it's \"2\""));
        EXPECT_EQ(rtl::DateTimeToMSecs(check.Fields()[2]->AsDateTime()), rtl::DateTimeToMSecs(kStamp));
    }

    // A row gone meanwhile: the post fails and the edit stays pending with its values.
    other->ExecSQL(QStringLiteral("DELETE FROM GN_DLOGE"));
    // Edit succeeds because the dataset works on the row it holds in memory; that the table has
    // lost it shows only at Post.
    q->Edit();
    F("TXT_ERRO")->SetAsString(QStringLiteral("perdido"));
    try {
        q->Post();
        FAIL() << "the post of a deleted row did not fail";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("QryInsGnDloge: No se encontró el registro o fue modificado por otro usuario"));
    }
    // The typed text must survive a failed post, so the user can copy it, try again or cancel.
    EXPECT_EQ(q->State(), db::TDataSetState::dsEdit);
    EXPECT_EQ(F("TXT_ERRO")->AsString(), QStringLiteral("perdido"));
    q->Cancel();
    // Deleting runs into the same missing row, and the dataset keeps its copy, so the count stays
    // at 1.
    EXPECT_THROW(q->Delete(), rtl::EDatabaseError);
    EXPECT_EQ(q->RecordCount(), 1);
}

TEST_F(Database, ExecSQLRunsTheLogUpdateWithItsSections) {
    CreateLogTable(*Conn);
    TParams p;
    p.CreateParam(TFieldType::ftDateTime, QStringLiteral("HORA"), TParamType::ptInput).SetAsDateTime(kStamp);
    p.CreateParam(TFieldType::ftDateTime, QStringLiteral("FECHA"), TParamType::ptInput).SetAsDateTime(kDay);
    // FEC_PROC gets kDay, the value the UPDATE searches for, and 'viejo' is the text it has to
    // replace.
    Conn->ExecSQL(QStringLiteral("INSERT INTO GN_DLOGE VALUES ('ADMIN', :HORA, 'A', 1, 77, 'ADMIN', 'VNMTUPEX',"
                                 " :FECHA, 0, 0, 'viejo')"),
                  p);
    TSQLQuery q(nullptr, QStringLiteral("QryUpdGnDloge"));
    q.SetConnection(Conn.get());
    // On the databases tested here both sections vanish, leaving TXT_ERRO = :PST_TXT_ERRO. The
    // first of them closes on the line before the second opens, so neither may swallow the line
    // break between them.
    q.SetSQL({QStringLiteral("UPDATE GN_DLOGE"), QStringLiteral("SET"),
              QStringLiteral("TXT_ERRO = {IF MSSQL}CAST(TXT_ERRO AS NVARCHAR(MAX)) +CHAR(13)+CHAR(10) + {fi}"),
              QStringLiteral("           {IF ORA}TXT_ERRO || CHR(13)||CHR(10) || {fi} :PST_TXT_ERRO"),
              QStringLiteral("WHERE (COD_EMPR = :PSM_COD_EMPR)"), QStringLiteral("  AND (RMT_LOGP = :PIN_RMT_LOGP)"),
              QStringLiteral("  AND (UPPER (COD_USUA) LIKE UPPER (:PST_COD_USUA))"),
              QStringLiteral("  AND (UPPER (COD_PROG) LIKE UPPER (:PST_COD_PROG))"),
              QStringLiteral("  AND (FEC_PROC = :PDT_FEC_PROC)"), QStringLiteral("  AND (RMT_THRD = :PIN_RMT_THRD)")});
    ASSERT_EQ(q.ParamCount(), 7);
    q.ParamByName(QStringLiteral("PST_TXT_ERRO")).SetAsString(QStringLiteral("nuevo"));
    q.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
    q.ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetAsInteger(77);
    // The percent sign also matches any blanks that pad the CHAR(8) column, so the shorter name
    // still finds its row.
    q.ParamByName(QStringLiteral("PST_COD_USUA")).SetAsString(QStringLiteral("admin%"));
    q.ParamByName(QStringLiteral("PST_COD_PROG")).SetAsString(QStringLiteral("vnmtupex%"));
    q.ParamByName(QStringLiteral("PDT_FEC_PROC")).SetAsDateTime(kDay);
    q.ParamByName(QStringLiteral("PIN_RMT_THRD")).SetAsInteger(0);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);
    // On a driver other than SQL Server and Oracle the parameter alone replaces the text.
    EXPECT_EQ(Count(*Conn, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE TXT_ERRO = 'nuevo'")), 1);
    // Only the date changes, to one that no row has. The second run has to bind it anew and report
    // 0, not the 1 left from the first run.
    q.ParamByName(QStringLiteral("PDT_FEC_PROC")).SetAsDateTime(kStamp);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 0);
}

TEST_F(Database, FieldsFromMetadataUseTheDeclaredKey) {
    // One column name contains a blank, so the statements the query builds for itself have to
    // quote it. The two tables differ only in the primary key.
    Conn->ExecSQL(QStringLiteral(
        "CREATE TABLE CON_CLAVE (ID INTEGER PRIMARY KEY, \"NOMBRE COMPLETO\" VARCHAR(30), VALOR INTEGER)"));
    Conn->ExecSQL(
        QStringLiteral("CREATE TABLE SIN_CLAVE (ID INTEGER, \"NOMBRE COMPLETO\" VARCHAR(30), VALOR INTEGER)"));
    auto other = Another();
    for (const char* table : {"CON_CLAVE", "SIN_CLAVE"}) {
        SCOPED_TRACE(table);
        Conn->ExecSQL(QStringLiteral("INSERT INTO %1 VALUES (1, 'Ana', 10)").arg(QLatin1String(table)));
        TSQLQuery q(nullptr, QStringLiteral("Qry"));
        q.SetConnection(Conn.get());
        q.SetSQL({QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table))});
        q.Open();
        // Another user changes a column this dataset does not touch.
        other->ExecSQL(QStringLiteral("UPDATE %1 SET VALOR = 11").arg(QLatin1String(table)));
        q.Edit();
        q.Fields()[1]->SetAsString(QStringLiteral("Ana María"));
        const bool keyed = QLatin1String(table) == QLatin1String("CON_CLAVE");
        if (keyed) {
            // Found by its key alone.
            q.Post();
            // VALOR = 11 in the condition shows that the post did not write the old 10 back over
            // the other user's change.
            EXPECT_EQ(
                Count(*other,
                      QStringLiteral(
                          "SELECT COUNT(*) FROM CON_CLAVE WHERE \"NOMBRE COMPLETO\" = 'Ana María' AND VALOR = 11")),
                1);
            q.Delete();
            EXPECT_EQ(Count(*other, QStringLiteral("SELECT COUNT(*) FROM CON_CLAVE")), 0);
        } else {
            // Without a key every column is compared: the other user's change is noticed.
            EXPECT_THROW(q.Post(), rtl::EDatabaseError);
            q.Cancel();
        }
    }
}

TEST_F(Database, TransactionGuardRollsBackUnlessCommitted) {
    Conn->ExecSQL(QStringLiteral("CREATE TABLE T (ID INTEGER)"));
    try {
        // The guard opens the transaction when it is built and, if Commit was not reached, undoes
        // it when it goes out of scope.
        db::TSQLTransaction t(*Conn);
        Conn->ExecSQL(QStringLiteral("INSERT INTO T VALUES (1)"));
        // A second start is refused, and the refusal leaves the running transaction as it was.
        EXPECT_THROW(Conn->StartTransaction(), rtl::EDatabaseError);
        // The missing table raises ESQLError, so Commit is skipped and the guard is destroyed on
        // the way to the handler. The row inserted before must be gone afterwards.
        Conn->ExecSQL(QStringLiteral("INSERT INTO NO_EXISTE VALUES (1)"));
        t.Commit();
    } catch (const ESQLError&) {
    }
    EXPECT_FALSE(Conn->InTransaction());
    EXPECT_EQ(Count(*Conn, QStringLiteral("SELECT COUNT(*) FROM T")), 0);
    {
        db::TSQLTransaction t(*Conn);
        Conn->ExecSQL(QStringLiteral("INSERT INTO T VALUES (2)"));
        t.Commit();
    }
    // Counting from another connection shows that the row was really committed. The result is 1
    // because only the second block's row was kept.
    EXPECT_EQ(Count(*Another(), QStringLiteral("SELECT COUNT(*) FROM T")), 1);
    // The guard has already ended its transaction, so a commit now has nothing to act on and
    // raises.
    EXPECT_THROW(Conn->Commit(), rtl::EDatabaseError);
}

TEST_F(Database, ErrorsNameTheDriverTheOperationAndTheStatement) {
    const QString drv = Driver;
    TParams p;
    // The value is easy to recognise, so the message can be searched for it: errors quote the
    // statement with its marker and never the bound value.
    p.CreateParam(TFieldType::ftString, QStringLiteral("CLAVE"), TParamType::ptInput)
        .SetAsString(QStringLiteral("valor-secreto"));
    try {
        Conn->ExecSQL(QStringLiteral("SELECT * FROM NO_EXISTE WHERE X = :CLAVE"), p);
        FAIL();
    } catch (const ESQLError& e) {
        EXPECT_EQ(e.DriverId(), drv);
        EXPECT_EQ(e.Function(), QStringLiteral("TSQLConnection::ExecSQL"));
        // The statement is reported as the caller wrote it, not in whatever marker form the driver
        // needs.
        EXPECT_EQ(e.Statement(), QStringLiteral("SELECT * FROM NO_EXISTE WHERE X = :CLAVE"));
        EXPECT_FALSE(e.DatabaseText().isEmpty());
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("DBTest: Error al ")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral(" [%1]: ").arg(drv)));
        // The statement closes the message after a carriage return, so the readable part can be
        // split off at that character, as the last test does.
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("\rSELECT * FROM NO_EXISTE WHERE X = :CLAVE")));
        EXPECT_FALSE(e.Message().contains(QStringLiteral("valor-secreto")));
    }
    TSQLQuery q(nullptr, QStringLiteral("QryMala"));
    q.SetConnection(Conn.get());
    // The error must show the text after its sections are resolved, since that is what the
    // database refused.
    q.SetSQL({QStringLiteral("SELECT NADA FROM {IF MSSQL}X{fi}NO_EXISTE")});
    try {
        q.Open();
        FAIL();
    } catch (const ESQLError& e) {
        EXPECT_EQ(e.Function(), QStringLiteral("TSQLQuery::Open (QryMala)"));
        EXPECT_EQ(e.Statement(), QStringLiteral("SELECT NADA FROM NO_EXISTE"));
    }
    // A failed Open leaves the query closed, so it can be corrected and opened again.
    EXPECT_FALSE(q.Active());
    // A parameter the statement names but the list lacks.
    EXPECT_THROW(Conn->ExecSQL(QStringLiteral("SELECT :FALTA"), TParams()), rtl::EDatabaseError);

    // A failed connect names the database and never shows the password.
    db::TSQLConnection bad(nullptr, QStringLiteral("DBMala"));
    bad.SetDriverName(Driver.toLower());
    bad.SetServer(Conn->Server());
    bad.SetPort(Conn->Port());
    bad.SetUserName(Conn->UserName());
    bad.SetPassword(QStringLiteral("clave-que-no-es"));
    // With a server the database is the right one and only the password is wrong. With a file
    // database the password decides nothing, so the path leads into a folder that does not exist.
    bad.SetDatabase(*Facts().Env ? Conn->Database() : Dir.filePath(QStringLiteral("no/existe/x.db")));
    try {
        bad.Open();
        FAIL();
    } catch (const ESQLError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("DBMala: No se pudo conectar con la base de datos")));
        EXPECT_FALSE(e.Message().contains(QStringLiteral("clave-que-no-es")));
        EXPECT_EQ(e.Function(), QStringLiteral("TSQLConnection::Open"));
    }
    EXPECT_FALSE(bad.Connected());
}

TEST_F(Database, AfterConnectRunsOnEveryConnect) {
    int calls = 0;
    // The handler the fixture may have installed is kept and called first, because replacing it
    // would lose the session setup the other statements rely on.
    const auto setup = Conn->AfterConnect;
    Conn->AfterConnect = [&](db::TSQLConnection* c) {
        if (setup) setup(c);
        ++calls;
        // A temporary table lasts as long as its session, so finding it after a reconnect proves
        // that the handler ran again.
        c->ExecSQL(QStringLiteral("CREATE TEMPORARY TABLE SESION (X INTEGER)"));
    };
    Conn->Open();
    // Opening a connection that is already open does nothing, so the handler has run once after
    // two calls.
    Conn->Open();
    EXPECT_EQ(calls, 1);
    Conn->Close();
    // The result must be 0, not an error: the statement opens the closed connection by itself, and
    // the handler creates the table before the statement runs.
    EXPECT_EQ(Count(*Conn, QStringLiteral("SELECT COUNT(*) FROM SESION")), 0);  // reconnects
    EXPECT_EQ(calls, 2);

    // A failing session statement closes the connection and reaches the caller.
    Conn->Close();
    // This handler also replaces the one above, which refers to local variables of the test.
    Conn->AfterConnect = [](db::TSQLConnection* c) { c->ExecSQL(QStringLiteral("SET NADA")); };
    EXPECT_THROW(Conn->Open(), ESQLError);
    EXPECT_FALSE(Conn->Connected());
}

TEST_F(Database, EachThreadGetsItsOwnConnection) {
    Conn->ExecSQL(QStringLiteral("CREATE TABLE T (ID INTEGER)"));
    // Both threads use the same object, but a Qt database connection may be used only in the
    // thread that made it, so the object has to open another one for this thread.
    const QString error = OnAnotherThread([&] { Conn->ExecSQL(QStringLiteral("INSERT INTO T VALUES (1)")); });
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // The end of the other thread closes its own connection only; this thread's stays open.
    EXPECT_TRUE(Conn->Connected());
    EXPECT_EQ(Count(*Conn, QStringLiteral("SELECT COUNT(*) FROM T")), 1);
}

// A query opened again reuses the statement its connection keeps prepared: new values bind,
// rows others wrote show, no lock or snapshot stays behind between runs, and a connection
// closed in between, or one of a thread that ended, leaves nothing stale.
TEST_F(Database, AQueryOpenedAgainRunsItsKeptStatement) {
    Conn->ExecSQL(QStringLiteral("CREATE TABLE T (ID INTEGER, NOMBRE VARCHAR(20))"));
    Conn->ExecSQL(QStringLiteral("INSERT INTO T VALUES (1, 'uno'), (2, 'dos'), (3, 'tres')"));
    TSQLQuery q(nullptr, QStringLiteral("QryT"));
    q.SetConnection(Conn.get());
    q.SetSQL({QStringLiteral("SELECT NOMBRE FROM T WHERE ID >= :ID ORDER BY ID")});
    q.ParamByName(QStringLiteral("ID")).SetAsInteger(1);
    q.Open();
    // The value 1 lets all three rows through. The next run, with 3, must give one row, or the
    // kept statement would still hold its old value.
    EXPECT_EQ(q.RecordCount(), 3);
    q.Close();
    q.ParamByName(QStringLiteral("ID")).SetAsInteger(3);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.Fields()[0]->AsString(), QStringLiteral("tres"));

    // Another connection writes while the query is open; a writer waiting on a lock the
    // query kept would fail after its short wait.
    auto other = Another();
    // SQLite waits for a lock before it gives up. With 200 ms a lock left by the open query makes
    // the insert fail quickly.
    if (Driver == QLatin1String("SQLITE")) other->SetParams({QStringLiteral("Options=QSQLITE_BUSY_TIMEOUT=200")});
    other->ExecSQL(QStringLiteral("INSERT INTO T VALUES (4, 'cuatro')"));
    q.Close();
    q.Open();
    // The value is still 3, so the rows are 3 and 4: the second was written after the statement
    // was prepared and has to show.
    EXPECT_EQ(q.RecordCount(), 2);
    q.Close();

    // Closing ends the kept statement together with its connection. The next Open has to connect
    // and prepare again and must not touch the old one.
    Conn->Close();
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    q.Close();

    int rows = 0;
    const QString error = OnAnotherThread([&] {
        // The first pass prepares the statement on the new thread's connection and the second runs
        // the kept one. The calling thread waits meanwhile, so the query is not used by two
        // threads at once.
        for (int i = 0; i < 2; ++i) {
            q.Open();
            rows = q.RecordCount();
            q.Close();
        }
    });
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(rows, 2);
    // Back on the first thread, the query must use this thread's connection and not the one that
    // ended with the other thread.
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
}

// A statement SQLite keeps runs again without the driver: whatever is bound and whatever
// comes back, the rows, their layout and the failures are those of a statement the driver
// runs afresh (the same text with a blank more, so it is not the kept one).
TEST_F(Database, AKeptStatementRunsAgainAsTheDriverRunsIt) {
    if (Driver != QLatin1String("SQLITE")) GTEST_SKIP() << "SQLite's statements run again without the driver";
    Conn->ExecSQL(QStringLiteral("CREATE TABLE T (ID INTEGER, NOMBRE VARCHAR(20), FECHA DATE)"));
    Conn->ExecSQL(QStringLiteral("INSERT INTO T VALUES (1, 'uno', '2017-06-30'), (2, NULL, NULL)"));
    // X appears twice, as the value itself and as the storage class SQLite sees, so a value bound
    // with the wrong class shows even when its text is right. N limits the rows, and 0 gives none.
    const QString sql = QStringLiteral("SELECT ID, NOMBRE, :X AS ECO, typeof(:X) AS CLASE, FECHA FROM T WHERE ID <= :N");
    auto read = [&](const QString& Text, const Variant& X, TFieldType T, int N) {
        // Each call makes its own query, so a statement can be reused only if the connection keeps
        // it, not the query object.
        TSQLQuery q;
        q.SetConnection(Conn.get());
        q.SetSQL({Text});
        // The type is set explicitly because a null has no kind from which to tell it.
        q.ParamByName(QStringLiteral("X")).SetDataType(T);
        q.ParamByName(QStringLiteral("X")).SetValue(X);
        q.ParamByName(QStringLiteral("N")).SetAsInteger(N);
        QStringList out;
        try {
            q.Open();
        } catch (const rtl::Exception& e) {
            // A failure comes back as a list of one message, so failed runs compare in the same
            // way as successful ones.
            return QStringList{e.Message()};
        }
        // The layout goes in before the rows, so the run without rows still has its columns, types
        // and sizes compared.
        for (const db::TFieldDef& d : q.FieldDefs()) out << QStringLiteral("%1 %2 %3").arg(d.Name).arg(int(d.DataType)).arg(d.Size);
        for (; !q.Eof(); q.Next())
            for (int i = 0; i < q.FieldCount(); ++i)
                out << QStringLiteral("%1:%2").arg(q.Fields()[i]->Value().VarType()).arg(q.Fields()[i]->AsString());
        return out;
    };
    // The kind of X changes from each run to the next, so a value or column type left over from
    // the run before would show in ECO or CLASE. The number of rows varies for the same reason.
    const struct {
        Variant X;
        TFieldType Type;
        int N;
    } runs[] = {
        {Variant(QStringLiteral("año")), TFieldType::ftString, 2},
        {Variant(int32_t(7)), TFieldType::ftInteger, 2},
        {Variant(int64_t(9000000000LL)), TFieldType::ftLargeint, 1},
        {Variant(-2.5), TFieldType::ftFloat, 2},
        {Variant(true), TFieldType::ftBoolean, 2},
        {Variant(QString()), TFieldType::ftString, 2},
        {Variant::Null(), TFieldType::ftInteger, 2},
        {Variant(QStringLiteral("AB")), TFieldType::ftBlob, 2},
        {Variant(rtl::TDateTime(rtl::EncodeDate(2024, 2, 29))), TFieldType::ftDate, 0},  // no rows
        {Variant(kStamp), TFieldType::ftDateTime, 2},
        {Variant(int32_t(1)), TFieldType::ftInteger, 1},
    };
    read(sql, Variant(QStringLiteral("primero")), TFieldType::ftString, 2);  // the statement is kept
    for (const auto& r : runs)
        EXPECT_EQ(read(sql, r.X, r.Type, r.N), read(sql + u' ', r.X, r.Type, r.N)) << Shown(r.X).toStdString();

    // A failure while it steps reads as the driver's.
    const QString json = QStringLiteral("SELECT json(:X) AS J, :N AS N");
    // A valid run first gets the statement kept, so the failing call below goes through the kept
    // one.
    read(json, Variant(QStringLiteral("[1]")), TFieldType::ftString, 1);
    const QStringList failed = read(json, Variant(QStringLiteral("{x")), TFieldType::ftString, 1);
    const QStringList afresh = read(json + u' ', Variant(QStringLiteral("{x")), TFieldType::ftString, 1);
    // Only the part before the carriage return is compared: the statement follows it, and the two
    // texts differ by a blank.
    EXPECT_EQ(failed.value(0).section(u'\r', 0, 0), afresh.value(0).section(u'\r', 0, 0));
    EXPECT_TRUE(failed.value(0).contains(QStringLiteral("Error al ejecutar la sentencia"))) << failed.value(0).toStdString();
    // After the failure the kept statement must work again. Entries 0 and 1 describe the columns J
    // and N, so entry 2 is the first cell: kind 258, a colon and the new text, with nothing left
    // of the bad one.
    EXPECT_EQ(read(json, Variant(QStringLiteral("[2]")), TFieldType::ftString, 1).value(2), QStringLiteral("258:[2]"));
}

}  // namespace
