// Re-query of the log query as the log writers call it, once per error line, on a SQLite
// file holding 10,000 log rows: with an unchanged key (only rewound) and forced (read again),
// beside the sqlite3 library reading the same row with a statement prepared once. The runs
// are interleaved; min and median of each are printed with their ratio to the baseline.
#include "library/UGnLibre.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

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
// every column read as UTF-16 text.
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
        sqlite3_bind_text16(stmt, 3, u"ADMIN", -1, SQLITE_STATIC);
        sqlite3_bind_text16(stmt, 4, u"VNMTUPEX", -1, SQLITE_STATIC);
        sqlite3_bind_int(stmt, 5, 0);
        int64_t n = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text16(stmt, c));
                n += sqlite3_column_bytes16(stmt, c);
            }
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

double Minimo(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

#define REPETIDO(B) \
    BENCHMARK(B)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ComputeStatistics("min", Minimo)
REPETIDO(BM_ReConsultarMismaClave);
REPETIDO(BM_ReConsultarForzada);
REPETIDO(BM_ReConsultar_Raw);

// Keeps the min and median of each benchmark and prints their ratios to the baseline.
class TReporte : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<std::string, double>> Tiempos;  // name -> statistic -> time
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate)
                Tiempos[r.run_name.function_name][r.aggregate_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    TReporte r;
    benchmark::RunSpecifiedBenchmarks(&r);
    const auto& base = r.Tiempos["BM_ReConsultar_Raw"];
    std::printf("\nRatio to sqlite3 reading the same row (min / median)\n");
    for (const char* b : {"BM_ReConsultarMismaClave", "BM_ReConsultarForzada"}) {
        const auto& t = r.Tiempos[b];
        if (t.count("min") && t.count("median") && base.count("min") && base.count("median"))
            std::printf("  %-26s %.2fx / %.2fx\n", b, t.at("min") / base.at("min"),
                        t.at("median") / base.at("median"));
    }
    benchmark::Shutdown();
    return 0;
}
