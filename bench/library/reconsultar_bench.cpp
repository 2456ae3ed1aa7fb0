// Re-query of the log query as the log writers call it, once per error line, on a SQLite
// file holding 10,000 log rows: with an unchanged key (only rewound) and forced (read again),
// beside the sqlite3 library reading the same row with a statement prepared once, texts as
// UTF-8. The runs are interleaved; min and median ratios to the baseline are printed.
#include "bench/db/bench_ratio.h"
#include "library/UGnLibre.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

using rtl::Variant;

constexpr int kFilas = 10000;
constexpr int kLog = 4321;  // the key read: company 1, this log, user ADMIN, program VNMTUPEX, thread 0

const char* const kSelect =
    "SELECT * FROM GN_DLOGE WHERE COD_EMPR = ? AND RMT_LOGP = ? AND UPPER(LTRIM(RTRIM(COD_USUA))) = "
    "UPPER(RTRIM(LTRIM(?))) AND UPPER(LTRIM(RTRIM(COD_PROG))) = UPPER(RTRIM(LTRIM(?))) AND RMT_THRD = ?";

struct TFixture {
    QTemporaryDir Dir;
    TDtmGnLibre Dtm;
    SDatabase Db;
    TFixture() {
        Db.SetDriverName(QStringLiteral("SQLITE"));
        Db.SetDatabase(Dir.filePath(QStringLiteral("log.db")));
        Db.ExecSQL(QStringLiteral(
            "CREATE TABLE GN_DLOGE (ACT_USUA VARCHAR(8), ACT_HORA TIMESTAMP, ACT_ESTA CHAR(1), COD_EMPR SMALLINT, "
            "RMT_LOGP INTEGER, COD_USUA CHAR(8), COD_PROG CHAR(8), FEC_PROC TIMESTAMP, RMT_ERRO INTEGER, "
            "RMT_THRD INTEGER, TXT_ERRO TEXT, PRIMARY KEY (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, RMT_THRD))"));
        db::TSQLTransaction t(Db);
        for (int i = 0; i < kFilas; ++i)
            Db.ExecSQL(QStringLiteral("INSERT INTO GN_DLOGE VALUES ('ADMIN', '2017-06-01 08:00:00', 'A', 1, %1, "
                                      "'ADMIN', 'VNMTUPEX', '2017-06-01 00:00:00', 1, 0, '%2')")
                           .arg(kLog - kFilas / 2 + i)
                           .arg(QString(200, u'x')));
        t.Commit();
        Dtm.QryInsGnDloge->SetConnection(&Db);
    }
    rtl::VariantArray Clave() const {
        return {Variant(int16_t(1)), Variant(int32_t(kLog)), Variant("ADMIN"), Variant("VNMTUPEX"),
                Variant(int32_t(0))};
    }
};

TFixture& Fixture() {
    static TFixture* f = new TFixture;
    return *f;
}

void BM_ReConsultarMismaClave(benchmark::State& st) {
    TFixture& fx = Fixture();
    const rtl::VariantArray clave = fx.Clave();
    TDtmGnLibre::ReConsultar(fx.Dtm.QryInsGnDloge, clave);
    for (auto _ : st) {
        TDtmGnLibre::ReConsultar(fx.Dtm.QryInsGnDloge, clave);
        benchmark::DoNotOptimize(fx.Dtm.QryInsGnDloge->RecordCount());
    }
}

void BM_ReConsultarForzada(benchmark::State& st) {
    TFixture& fx = Fixture();
    const rtl::VariantArray clave = fx.Clave();
    for (auto _ : st) {
        TDtmGnLibre::ReConsultar(fx.Dtm.QryInsGnDloge, clave, true);
        benchmark::DoNotOptimize(fx.Dtm.QryInsGnDloge->RecordCount());
    }
}

// The sqlite3 library alone: the same statement, prepared once, reset, bound and stepped,
// every column read as UTF-8 text.
void BM_ReConsultar_Raw(benchmark::State& st) {
    TFixture& fx = Fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2(fx.Db.Database().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
    for (auto _ : st) {
        sqlite3_reset(stmt);
        sqlite3_bind_int(stmt, 1, 1);
        sqlite3_bind_int(stmt, 2, kLog);
        sqlite3_bind_text(stmt, 3, "ADMIN", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 4, "VNMTUPEX", -1, SQLITE_STATIC);
        sqlite3_bind_int(stmt, 5, 0);
        int64_t n = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
                n += sqlite3_column_bytes(stmt, c);
            }
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

BENCHMARK(BM_ReConsultarMismaClave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReConsultarForzada)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReConsultar_Raw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchratio::Compare("Log query re-queried, key unchanged", "BM_ReConsultarMismaClave", "BM_ReConsultar_Raw", 2.0);
    benchratio::Compare("Log query re-queried, forced", "BM_ReConsultarForzada", "BM_ReConsultar_Raw", 3.0);
    return benchratio::RunWithRatios(argc, argv, 9);
}
