// Opening a 100,000-row query from a SQLite file into a dataset, beside the sqlite3 library
// stepping the same statement and reading every column as text.
#include "bench_ratio.h"

#include "db/sqlquery.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <sqlite3.h>

using namespace db;

namespace {

constexpr int kRows = 100000;
constexpr int kTextFields = 7;
const char* const kSelect = "SELECT * FROM TERCEROS WHERE ID >= ?";

struct TFixture {
    QTemporaryDir Dir;
    TSQLConnection Conn;
    TFixture() {
        Conn.SetDriverName(QStringLiteral("SQLITE"));
        Conn.SetDatabase(Dir.filePath(QStringLiteral("bench.db")));
        QString ddl = QStringLiteral("CREATE TABLE TERCEROS (ID INTEGER PRIMARY KEY");
        QString ins = QStringLiteral("INSERT INTO TERCEROS VALUES (:ID");
        TParams p;
        p.CreateParam(TFieldType::ftInteger, QStringLiteral("ID"), TParamType::ptInput);
        for (int f = 0; f < kTextFields; ++f) {
            ddl += QStringLiteral(", CAMPO_%1 VARCHAR(40)").arg(f);
            ins += QStringLiteral(", :C%1").arg(f);
            p.CreateParam(TFieldType::ftString, QStringLiteral("C%1").arg(f), TParamType::ptInput);
        }
        Conn.ExecSQL(ddl + u')');
        TSQLTransaction t(Conn);
        for (int i = 0; i < kRows; ++i) {
            p[0].SetAsInteger(i);
            for (int f = 0; f < kTextFields; ++f)
                p[f + 1].SetAsString(QStringLiteral("texto %1 de la fila %2").arg(f).arg(i));
            Conn.ExecSQL(ins + u')', p);
        }
        t.Commit();
    }
};

TFixture& Fixture() {
    static TFixture* f = new TFixture;
    return *f;
}

void BM_OpenQuery(benchmark::State& st) {
    TFixture& fx = Fixture();
    TSQLQuery q;
    q.SetConnection(&fx.Conn);
    q.SetSQL({QString::fromLatin1(kSelect).replace(u'?', QStringLiteral(":DESDE"))});
    q.ParamByName(QStringLiteral("DESDE")).SetAsInteger(0);
    for (auto _ : st) {
        st.PauseTiming();  // freeing the previous rows is not part of opening
        q.Close();
        st.ResumeTiming();
        q.Open();
        benchmark::DoNotOptimize(q.RecordCount());
    }
}

// The sqlite3 library alone: the same statement stepped, every column read as UTF-16 text.
void BM_OpenQuery_Raw(benchmark::State& st) {
    TFixture& fx = Fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2(fx.Conn.Database().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : st) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, 0);
        int64_t n = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            n += sqlite3_column_int(stmt, 0);
            for (int c = 1; c <= kTextFields; ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text16(stmt, c));
                n += sqlite3_column_bytes16(stmt, c);
            }
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_close(db);
}

BENCHMARK(BM_OpenQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenQuery_Raw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return benchratio::RunWithRatios(argc, argv);
}
