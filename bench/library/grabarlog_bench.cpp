// Writing a run's error log line by line: GrabarLog and GrabarLogQ2 against the sqlite3
// library inserting the same lines as rows of their own (a statement prepared once, each
// line its own transaction, as each log line is), at 1,000, 10,000 and 50,000 lines, so a
// cost that grows with the lines already written shows as a growing time per line. Both
// sides run on one SQLite file in WAL mode with synchronous NORMAL; the runs are interleaved
// and each prints its min and median time per line and the ratio to the inserts.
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

const QString kMensaje = QStringLiteral("Tercero 900123456 rechazado por Siesa: el centro de costo no existe");

struct TFixture {
    QTemporaryDir Dir;
    TDtmGnLibre Dtm;
    SDatabase Db;
    int32_t Sesion = 0;
    TFixture() {
        Db.SetDriverName(QStringLiteral("SQLITE"));
        Db.SetDatabase(Dir.filePath(QStringLiteral("log.db")));
        Db.AfterConnect = [](db::TSQLConnection* c) { c->ExecSQL(QStringLiteral("PRAGMA synchronous = NORMAL")); };
        Db.ExecSQL(QStringLiteral("PRAGMA journal_mode = WAL"));
        Db.ExecSQL(QStringLiteral(
            "CREATE TABLE GN_DLOGE (ACT_USUA VARCHAR(8) NOT NULL, ACT_HORA TIMESTAMP NOT NULL, ACT_ESTA CHAR(1) NOT NULL,"
            " COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, COD_USUA CHAR(8) NOT NULL, COD_PROG CHAR(8) NOT NULL,"
            " FEC_PROC TIMESTAMP NOT NULL, RMT_ERRO INTEGER NOT NULL, RMT_THRD INTEGER NOT NULL, TXT_ERRO TEXT,"
            " PRIMARY KEY (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, RMT_THRD))"));
        Db.ExecSQL(QStringLiteral("CREATE TABLE GN_PROGR (COD_PROG CHAR(8) NOT NULL PRIMARY KEY)"));
        Db.ExecSQL(QStringLiteral("INSERT INTO GN_PROGR VALUES ('VNmTupex')"));
        Db.ExecSQL(QStringLiteral("CREATE TABLE LINEAS (RMT_LOGP INTEGER NOT NULL, TXT_ERRO TEXT)"));
    }
    // A new run: its own session number, so each run starts its row afresh.
    void NuevaCorrida() {
        Dtm.InicLog(QStringLiteral("VNmTupex"), 1, ++Sesion, &Db, QStringLiteral("ADMIN"), rtl::Date(), QString(), 0);
    }
};

TFixture& Fixture() {
    static TFixture* f = new TFixture;
    return *f;
}

void PorLinea(benchmark::State& st) {
    st.counters["lineas"] = double(st.range(0));
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_GrabarLog(benchmark::State& st) {
    TFixture& fx = Fixture();
    for (auto _ : st) {
        fx.NuevaCorrida();
        for (int64_t i = 0; i < st.range(0); ++i) fx.Dtm.GrabarLog(Variant(int32_t(i)), kMensaje);
    }
    PorLinea(st);
}

void BM_GrabarLogQ2(benchmark::State& st) {
    TFixture& fx = Fixture();
    for (auto _ : st) {
        fx.NuevaCorrida();
        for (int64_t i = 0; i < st.range(0); ++i) fx.Dtm.GrabarLogQ2(kMensaje);
    }
    PorLinea(st);
}

// The sqlite3 library alone: one row per line, UTF-16 text bound to a prepared insert.
void BM_Insertar_Raw(benchmark::State& st) {
    TFixture& fx = Fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2(fx.Db.Database().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO LINEAS VALUES (?, ?)", -1, &stmt, nullptr);
    const QString linea = QStringLiteral("<b>1</b>  ") + kMensaje;
    int32_t sesion = 0;
    for (auto _ : st) {
        ++sesion;
        for (int64_t i = 0; i < st.range(0); ++i) {
            sqlite3_reset(stmt);
            sqlite3_bind_int(stmt, 1, sesion);
            sqlite3_bind_text16(stmt, 2, linea.utf16(), int(linea.size() * 2), SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) st.SkipWithError("insert failed");
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    PorLinea(st);
}

double Minimo(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

#define REPETIDO(B)                                                                                 \
    BENCHMARK(B)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1) \
        ->Repetitions(5)->ComputeStatistics("min", Minimo)
REPETIDO(BM_GrabarLog);
REPETIDO(BM_GrabarLogQ2);
REPETIDO(BM_Insertar_Raw);

// Keeps the min and median of each run per line and prints them with their ratio.
class TReporte : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<std::string, double>> Tiempos;  // "name/lines" -> statistic -> s per line
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate)
                Tiempos[r.run_name.function_name + "/" + r.run_name.args][r.aggregate_name] =
                    r.GetAdjustedRealTime() / 1e3 / r.counters.at("lineas");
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
    std::printf("\nMicroseconds per line (min / median) and ratio to sqlite3 inserting the lines\n");
    for (const char* lineas : {"1000", "10000", "50000"}) {
        const auto& base = r.Tiempos[std::string("BM_Insertar_Raw/") + lineas];
        if (!base.count("min") || !base.count("median")) continue;
        std::printf("  %5s lines  inserts %7.1f / %7.1f\n", lineas, base.at("min") * 1e6, base.at("median") * 1e6);
        for (const char* b : {"BM_GrabarLog", "BM_GrabarLogQ2"}) {
            const auto& t = r.Tiempos[std::string(b) + "/" + lineas];
            if (t.count("min") && t.count("median"))
                std::printf("               %-15s %7.1f / %7.1f  %.2fx / %.2fx\n", b, t.at("min") * 1e6,
                            t.at("median") * 1e6, t.at("min") / base.at("min"), t.at("median") / base.at("median"));
        }
    }
    benchmark::Shutdown();
    return 0;
}
