// Writing a run's error log line by line: GrabarLog and GrabarLogQ2 against the sqlite3
// library inserting the same lines as rows of their own (a statement prepared once, each
// line its own transaction, as each log line is), at 1,000, 10,000 and 50,000 lines, so a
// cost that grows with the lines already written shows as a growing time per line. A run
// ends with CerrarLog, so the lines a long text groups are written inside the time. Both
// sides run on one SQLite file in WAL mode with synchronous NORMAL; the runs are interleaved
// and the min and median ratios to the inserts, and the growth, are printed.
#include "bench/db/bench_ratio.h"
#include "library/UGnLibre.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <string>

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
            "CREATE TABLE GN_DLOGE (ACT_USUA VARCHAR(8) NOT NULL, ACT_HORA TIMESTAMP NOT NULL, ACT_ESTA CHAR(1) NOT "
            "NULL,"
            " COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, COD_USUA CHAR(8) NOT NULL, COD_PROG CHAR(8) NOT "
            "NULL,"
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
    void Cerrar() {
        rtl::TDateTime fin;
        Dtm.CerrarLog(rtl::Now(), fin);
    }
};

TFixture& Fixture() {
    static TFixture* f = new TFixture;
    return *f;
}

void PorLinea(benchmark::State& st) { st.SetItemsProcessed(st.iterations() * st.range(0)); }

void BM_GrabarLog(benchmark::State& st) {
    TFixture& fx = Fixture();
    for (auto _ : st) {
        fx.NuevaCorrida();
        for (int64_t i = 0; i < st.range(0); ++i)
            fx.Dtm.GrabarLog(Variant(int32_t(i)), kMensaje);
        fx.Cerrar();
    }
    PorLinea(st);
}

void BM_GrabarLogQ2(benchmark::State& st) {
    TFixture& fx = Fixture();
    for (auto _ : st) {
        fx.NuevaCorrida();
        for (int64_t i = 0; i < st.range(0); ++i)
            fx.Dtm.GrabarLogQ2(kMensaje);
        fx.Cerrar();
    }
    PorLinea(st);
}

// The sqlite3 library alone: one row per line, UTF-8 text bound to a prepared insert.
void BM_Insertar_Raw(benchmark::State& st) {
    TFixture& fx = Fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2(fx.Db.Database().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO LINEAS VALUES (?, ?)", -1, &stmt, nullptr);
    const QByteArray linea = (QStringLiteral("<b>1</b>  ") + kMensaje).toUtf8();
    int32_t sesion = 0;
    for (auto _ : st) {
        ++sesion;
        for (int64_t i = 0; i < st.range(0); ++i) {
            sqlite3_reset(stmt);
            sqlite3_bind_int(stmt, 1, sesion);
            sqlite3_bind_text(stmt, 2, linea.constData(), int(linea.size()), SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) st.SkipWithError("insert failed");
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    PorLinea(st);
}

#define CORRIDAS(B) BENCHMARK(B)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)
CORRIDAS(BM_GrabarLog);
CORRIDAS(BM_GrabarLogQ2);
CORRIDAS(BM_Insertar_Raw);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const char* b : {"BM_GrabarLog", "BM_GrabarLogQ2"}) {
        const std::string n(b), q = n.substr(3);
        // The target is set for 10,000 lines; the other sizes show how the ratio moves.
        for (const char* lineas : {"1000", "10000", "50000"})
            benchratio::Compare(q + ", " + lineas + " lines, against sqlite3 inserts", n + "/" + lineas,
                                std::string("BM_Insertar_Raw/") + lineas, 5.0);
        // The time per line at 10,000 and 50,000 lines against 1,000 lines: 1 is linear.
        benchratio::Growth(q + ", time per line at 10,000 against 1,000 lines", n + "/1000", n + "/10000", 10, 3.0);
        benchratio::Growth(q + ", time per line at 50,000 against 1,000 lines", n + "/1000", n + "/50000", 50, 3.0);
    }
    return benchratio::RunWithRatios(argc, argv, 5);
}
