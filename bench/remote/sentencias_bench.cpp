// Checking a client statement against the module's known ones, for the longest of them: the
// movements' preview with the conditions the query-by-example dialog adds, read, parsed and
// written again; beside SQLite compiling the same statement.
#include "../db/bench_ratio.h"
#include "appserver/knownstatements.h"

#include <sqlite3.h>

namespace {

using appserver::TStatementSet;

// The movements' statement with three conditions before its grouping, as the screen sends it.
QString Longest() {
    const QString m = appserver::KnownStatements(TStatementSet::Movements).front();
    const qsizetype g = m.indexOf(QStringLiteral("\n GROUP BY"));
    return m.left(g) +
           QStringLiteral("\n   AND COD_CUEN LIKE '5105%'\n   AND VAL_TRAN > 1000.5\n   AND CCO_RELA = '100'") +
           m.mid(g);
}

void BM_CheckStatement(benchmark::State& st) {
    const QString sql = Longest();
    for (auto _ : st) {
        const appserver::TAcceptedStatement a =
            appserver::AcceptStatement(TStatementSet::Movements, QStringLiteral("DtsMovContable"), sql, true);
        benchmark::DoNotOptimize(a.Sql.size());
    }
}

// SQLite's own reading of the same text: parsed and planned against the table.
void BM_SqlitePrepare(benchmark::State& st) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE NM_DNCMO (RMT_DNCM INTEGER PRIMARY KEY, COD_EMPR SMALLINT, COD_IPRO SMALLINT,"
                 " FEC_PROC TEXT, COD_CONT SMALLINT, CAM_ADI1 TEXT, CAM_ADI2 TEXT, COD_CUEN TEXT, COD_TREL TEXT,"
                 " CCO_RELA TEXT, NAT_TRAN TEXT, VAL_TRAN DOUBLE, TIP_REGI TEXT, CTA_CEOP SMALLINT, CAM_ADI3 TEXT,"
                 " CTA_UNES SMALLINT, SUB_CUE1 TEXT, SUB_CUE2 TEXT, SUB_CUE3 TEXT, SUB_CUE4 TEXT, SUB_CUE5 TEXT,"
                 " EST_MOVI TEXT)",
                 nullptr, nullptr, nullptr);
    const QByteArray sql = Longest().toUtf8();
    for (auto _ : st) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s, nullptr) != SQLITE_OK)
            st.SkipWithError(sqlite3_errmsg(db));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
}

BENCHMARK(BM_CheckStatement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqlitePrepare)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchratio::Absolute("Client statement checked against the known ones, the longest", "BM_CheckStatement", 50,
                         " us");
    benchratio::Compare("Client statement checked, against SQLite compiling it", "BM_CheckStatement",
                        "BM_SqlitePrepare", 1.0);
    return benchratio::RunWithRatios(argc, argv, 7);
}
