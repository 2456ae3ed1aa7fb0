// Opening and closing a query of 8 columns (an integer key and seven texts) from a SQLite
// file into a dataset, beside the sqlite3 library stepping the same statement and reading
// every text as UTF-8; at 10,000, 100,000 and 1,000,000 rows, so the growth shows. Also the
// heap a dataset of 100,000 such rows keeps at its peak, beside the same values kept as one
// QString each.
#include "bench_ratio.h"
#include "heap_counter.h"

#include "db/sqlquery.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <sqlite3.h>

using namespace db;

namespace {

// A temporary SQLite file is filled once with a million rows, and each case picks its size through
// the bound on ID. TSQLQuery reads it through the fixture's connection, while the raw cases open
// the same file read-only with sqlite3. main first measures heap use, which needs the counters of
// heap_counter.cpp, and then runs the timed cases. The timing loops also cover closing the query
// or finalizing the statement.
constexpr int kMaxRows = 1000000;
constexpr int kTextFields = 7;
constexpr int kMemoryRows = 100000;
const char* const kSelect = "SELECT * FROM TERCEROS WHERE ID < ?";

struct TFixture {
    QTemporaryDir Dir;
    TSQLConnection Conn;
    TFixture() {
        const QByteArray file = Dir.filePath(QStringLiteral("bench.db")).toUtf8();
        sqlite3* db = nullptr;
        sqlite3_open(file.constData(), &db);
        std::string ddl = "CREATE TABLE TERCEROS (ID INTEGER PRIMARY KEY", ins = "INSERT INTO TERCEROS VALUES (?";
        for (int f = 0; f < kTextFields; ++f) {
            ddl += ", CAMPO_" + std::to_string(f) + " VARCHAR(40)";
            ins += ", ?";
        }
        sqlite3_exec(db, (ddl + ")").c_str(), nullptr, nullptr, nullptr);
        // A single transaction holds all the inserts; without it SQLite would commit each of the
        // million rows on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, (ins + ")").c_str(), -1, &s, nullptr);
        char text[64];
        // IDs run from 0 to 999,999 without gaps, so ID < 10000 selects exactly 10,000 rows. The
        // row count checks rely on this.
        for (int i = 0; i < kMaxRows; ++i) {
            sqlite3_bind_int(s, 1, i);
            for (int f = 0; f < kTextFields; ++f) {
                // The longest text, "texto 6 de la fila 999999 ñ", takes 28 bytes in UTF-8 and
                // fits the 64-byte buffer, so n is the full length.
                const int n = std::snprintf(text, sizeof text, "texto %d de la fila %d ñ", f, i);
                // SQLITE_TRANSIENT makes SQLite copy the text, since the next field overwrites the
                // buffer before the step. Parameters count from 1 and the first is the key, so
                // fields 0 to 6 go to 2 to 8.
                sqlite3_bind_text(s, f + 2, text, n, SQLITE_TRANSIENT);
            }
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        Conn.SetDriverName(QStringLiteral("SQLITE"));
        Conn.SetDatabase(QString::fromUtf8(file));
    }
};

TFixture& Fixture() {
    static TFixture* f = new TFixture;
    return *f;
}

void OpenQuery(TSQLQuery& q, int Rows) {
    q.SetConnection(&Fixture().Conn);
    // The dataset takes named parameters, so the ? becomes :HASTA and the statement is otherwise
    // the one the raw case runs. The text is set before the parameter is looked up by name.
    q.SetSQL({QString::fromLatin1(kSelect).replace(u'?', QStringLiteral(":HASTA"))});
    q.ParamByName(QStringLiteral("HASTA")).SetAsInteger(Rows);
    q.Open();
}

void BM_OpenQuery(benchmark::State& st) {
    const int rows = int(st.range(0));
    TSQLQuery q;
    for (auto _ : st) {
        OpenQuery(q, rows);
        if (q.RecordCount() != rows) st.SkipWithError("filas inesperadas");
        q.Close();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * rows);
}

// The sqlite3 library alone: the same statement prepared, bound and stepped, the key read
// as an integer and every text as UTF-8.
void BM_OpenQuery_Raw(benchmark::State& st) {
    const int rows = int(st.range(0));
    sqlite3* db = nullptr;
    // Opened once outside the loop, so the raw time covers preparing, binding, stepping and
    // finalizing, but not opening the file.
    sqlite3_open_v2(Fixture().Conn.Database().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : st) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, rows);
        int64_t n = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            n += sqlite3_column_int64(stmt, 0);
            for (int c = 1; c <= kTextFields; ++c) {
                // The text is asked for before its length: column_text may convert the value, and
                // column_bytes then gives the length of that UTF-8 form.
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
                n += sqlite3_column_bytes(stmt, c);
            }
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_close(db);
    st.SetItemsProcessed(int64_t(st.iterations()) * rows);
}

BENCHMARK(BM_OpenQuery)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000);
BENCHMARK(BM_OpenQuery_Raw)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000);
// A million rows takes seconds a run: fewer repetitions.
BENCHMARK(BM_OpenQuery)->Unit(benchmark::kMillisecond)->Arg(kMaxRows)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_OpenQuery_Raw)->Unit(benchmark::kMillisecond)->Arg(kMaxRows)->Iterations(1)->Repetitions(3);

// Peak heap per row of an open dataset of kMemoryRows rows, and of the same values kept as
// one QString each (the integer key as its text).
void MeasureMemory() {
    // Builds the file now, so that the allocations of filling it do not fall between the two heap
    // readings.
    Fixture();
    int64_t dataset = 0, strings = 0;
    {
        TSQLQuery q;
        const int64_t before = benchratio::HeapInUse();
        // The peak restarts from the current use, so the peak less before is the extra heap this
        // block needed at its highest, not what remains at the end.
        benchratio::ResetHeapPeak();
        OpenQuery(q, kMemoryRows);
        // Read while the query is still open. It is destroyed at the end of the block, before the
        // strings are measured.
        dataset = benchratio::HeapPeak() - before;
    }
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(Fixture().Conn.Database().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, kMemoryRows);
        std::vector<QString> values;
        // Taken after the statement is prepared and bound, which keeps the memory of those steps
        // out of the strings' figure.
        const int64_t before = benchratio::HeapInUse();
        benchratio::ResetHeapPeak();
        // Room for 800,000 strings at once. Growing step by step would hold the old and new arrays
        // together for a moment and raise the peak. The reserve comes after the reading of before,
        // so the array itself counts.
        values.reserve(size_t(kMemoryRows) * (kTextFields + 1));
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            values.push_back(QString::number(sqlite3_column_int64(stmt, 0)));
            for (int c = 1; c <= kTextFields; ++c)
                values.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                   sqlite3_column_bytes(stmt, c)));
        }
        strings = benchratio::HeapPeak() - before;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    const double perRow = double(dataset) / kMemoryRows, perRowStrings = double(strings) / kMemoryRows;
    std::printf("Peak heap per row: dataset %.0f B, one QString per value %.0f B\n", perRow, perRowStrings);
    // The figure is the dataset's bytes divided by the strings' bytes: 1.0 means equal use, and
    // less means that the dataset needs less. The label shows both numbers cut to whole bytes.
    benchratio::Figure("Peak memory per row, SQLite open (" + std::to_string(int(perRow)) + " B against " +
                           std::to_string(int(perRowStrings)) + " B as one QString per value)",
                       perRow / perRowStrings, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    MeasureMemory();
    benchratio::Compare("Open and close a 10,000-row, 8-column SQLite query", "BM_OpenQuery/10000",
                        "BM_OpenQuery_Raw/10000", 2.0);
    benchratio::Compare("Open and close a 100,000-row, 8-column SQLite query", "BM_OpenQuery/100000",
                        "BM_OpenQuery_Raw/100000", 2.0);
    benchratio::Compare("Open and close a 1,000,000-row, 8-column SQLite query", "BM_OpenQuery/1000000",
                        "BM_OpenQuery_Raw/1000000", 2.0);
    // 100.0 is the growth in rows, 1,000,000 / 10,000, so time that grows in step with the rows
    // gives a time per row that does not change.
    benchratio::Growth("Growth of the open, 10,000 to 1,000,000 rows (time per row)", "BM_OpenQuery/10000",
                       "BM_OpenQuery/1000000", 100.0, 1.5);
    return benchratio::RunWithRatios(argc, argv);
}
