// Interface runs in-process against the database's own C library reading the same statement:
// a Terceros run over 10,000 employees and a Movimiento Contable run over 100,000 movements
// (grouped into 20,000 voucher lines), on SQLite against sqlite3 stepping it and, with the
// server of build/pg.env (VARNEK_PG_* variables; without them those cases are left out), on
// PostgreSQL in a database of its own against libpq reading every value as text. Both sides
// interleaved; min and median ratios are printed at the end. The pre-check of each preview
// (PreValidar) against the preview itself: the provider's answer to the same statement.
#include "appserver/interface/digitoverificacion.h"
#include "appserver/interface/insercion.h"
#include "appserver/server.h"
#include "appserver/sqlvalues.h"
#include "bench/db/bench_ratio.h"
#include "bench/db/pg_baseline.h"
#include "bench/db/sqlite_baseline.h"
#include "db/param.h"
#include "rtl/datetime.h"
#include "tests/appserver/interface/demo.h"
#include "tests/appserver/interface/sentencias.h"

#include <QTemporaryDir>

#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <optional>

namespace {


// Two TServidor objects, one on SQLite and one on PostgreSQL, are built on first use and seeded
// with the same rows by the same constructor. The timed runs go through Llamar into the server's
// Invoke, while the raw cases run the same SQL text directly on that server's database and check
// the row count. The pre-check and preview cases use the SQLite server alone. The cases share each
// server's data, so one that changes rows must put them back.
constexpr int kEmpleados = 10000;
constexpr int kMovimientosPorEmpleado = 10;  // 100,000 movements

using ifacetest::kSqlMovimientos;
using ifacetest::kSqlTerceros;

// The seeded contracts start on 2021-03-01, after this date, and the raw Terceros cases count on
// getting all 10,000 employees back.
const rtl::TDateTime kIngreso = rtl::EncodeDate(2020, 1, 1);
// Both the date written in the seeded movements and the one the runs ask for; if the two differed,
// the expected row counts would no longer hold.
const rtl::TDateTime kProceso = rtl::EncodeDate(2026, 11, 30);

// A server with its data, a logged-in session and the calls to reach it. Members are destroyed in
// reverse order, so the server goes before the PostgreSQL database it uses, and the temporary
// directory goes last.
struct TServidor {
    QTemporaryDir Dir;
    std::unique_ptr<ifacetest::TBasePg> Pg;  // the database of its own on PostgreSQL
    std::unique_ptr<appserver::TServer> Server;
    QString Sesion;
    int32_t Numero = 0;  // the session number the interface methods are called with

    std::string File;

    // Without pg the default settings stay, and the database is the file they name, whose path
    // File keeps for the raw cases. With pg the database settings are replaced by those of a newly
    // made TBasePg.
    explicit TServidor(const std::optional<appserver::DatabaseSettings>& pg = std::nullopt) {
        appserver::ServerSettings s = appserver::DefaultSettings(Dir.path());
        if (pg) {
            Pg = std::make_unique<ifacetest::TBasePg>(*pg);
            s.Database = Pg->Settings;
        }
        File = s.Database.File.toStdString();
        s.PasswordIterations = 1000;
        Server = std::make_unique<appserver::TServer>(s);
        appserver::TDatabase& db = Server->Database();
        {
            // The seeding is one transaction: the four inserters share it, and it is committed
            // only after they have all finished.
            appserver::TTransaction t(db);
            db.Exec("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR) VALUES (1, 'Empresa', '900123456')");
            db.Exec("INSERT INTO GN_CUENT (COD_EMPR, COD_CUEN, NOM_CUEN) VALUES (1, '510506', 'Sueldos'),"
                    " (1, '250505', 'Salarios por pagar')");
            using C = interfaz::TColumnaInsercion;
            interfaz::TInsercion ter(db, "GN_TERCE",
                                     {C{"COD_EMPR", "SMALLINT"}, C{"COD_TERC", "BIGINT"}, C{"DIG_VERI", "SMALLINT"},
                                      C{"TIP_TERC", "TEXT"}, C{"NOM_TERC", "TEXT"}, C{"APE_TERC", "TEXT"},
                                      C{"DIR_TERC", "TEXT"}, C{"TEL_TERC", "TEXT"}},
                                     QString());
            interfaz::TInsercion emp(db, "BI_EMPLE",
                                     {C{"COD_EMPR", "SMALLINT"}, C{"COD_EMPL", "BIGINT"}, C{"NOM_EMPL", "TEXT"},
                                      C{"ACT_ESTA", "TEXT"}},
                                     QString());
            interfaz::TInsercion con(db, "NM_CONTR",
                                     {C{"COD_EMPR", "SMALLINT"}, C{"COD_EMPL", "BIGINT"}, C{"NRO_CONT", "INTEGER"},
                                      C{"FEC_INGR", "DATE"}},
                                     QString());
            interfaz::TInsercion mov(
                db, "NM_DNCMO",
                {C{"RMT_DNCM", "INTEGER"}, C{"COD_EMPR", "SMALLINT"}, C{"COD_IPRO", "INTEGER"}, C{"FEC_PROC", "DATE"},
                 C{"COD_CONT", "INTEGER"}, C{"COD_CUEN", "TEXT"}, C{"COD_TREL", "TEXT"}, C{"CCO_RELA", "TEXT"},
                 C{"NAT_TRAN", "TEXT"}, C{"VAL_TRAN", "NUMERIC"}, C{"TIP_REGI", "TEXT"}, C{"EST_MOVI", "TEXT"}},
                QString());
            // Both dates are turned into the database's form once, ahead of the loop, instead of
            // for each of the 100,000 movements.
            const QString contrato = Fecha(rtl::EncodeDate(2021, 3, 1)), proceso = Fecha(kProceso);
            // The two arrays are read with the same index, k % 2, so account 510506 always goes
            // with D and 250505 with C.
            const QString cuenta[] = {"510506", "250505"}, naturaleza[] = {"D", "C"};
            // Runs on across employees, so movements are numbered 1 to 100,000 without repeats.
            int32_t m = 0;
            for (int i = 1; i <= kEmpleados; ++i) {
                // A step of 13 keeps the numbers distinct: employee 1 gets 70000013 and employee
                // 10,000 gets 70130000. The same number links the four tables, as text in the
                // movements.
                const int64_t nit = 70000000 + int64_t(i) * 13;
                const QString nombre = QStringLiteral("NOMBRE %1").arg(i), apellido = QStringLiteral("APELLIDO %1").arg(i),
                              empleado = QStringLiteral("EMPLEADO %1").arg(i), tercero = QString::number(nit);
                ter.Agregar({1, nit, interfaz::DigitoVerificacion(nit), QStringLiteral("C"), nombre, apellido,
                             QStringLiteral("Calle 1"), QStringLiteral("6015550000")});
                emp.Agregar({1, nit, empleado, QStringLiteral("A")});
                con.Agregar({1, nit, 1, contrato});
                // Consecutive movements pair up with the same amount, because k / 2 is 0, 0, 1, 1
                // and so on: 1000 twice, then 1010 twice, up to 1040. Each employee therefore has
                // 5100 under D and 5100 under C, and the voucher balances. The ten movements fall
                // on two accounts, five on each.
                for (int k = 0; k < kMovimientosPorEmpleado; ++k)
                    mov.Agregar({++m, 1, 1, proceso, 1, cuenta[k % 2], tercero, QStringLiteral("100"),
                                 naturaleza[k % 2], 1000 + 10 * (k / 2), QStringLiteral("NM"), QStringLiteral("P")});
            }
            // Every inserter is finished before the commit, so that whatever one still has to
            // write lands inside the transaction.
            for (interfaz::TInsercion* i : {&ter, &emp, &con, &mov})
                i->Terminar();
            t.Commit();
        }
        // Refreshes the planner's statistics after the bulk load; otherwise PostgreSQL could plan
        // the first statements as if the tables were nearly empty.
        if (pg) db.Exec("ANALYZE");
        // The order matters from here on: the user needs a password and the row that ties it to
        // the company and program before Login, and Llamar sends Sesion, so ProgramLogin can only
        // follow it.
        appserver::SetUserPassword(db, "DEMO", "A", "demo", 1000);
        db.Exec("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR, COD_PROG) VALUES ('DEMO', 1, 'VNmTupex')");
        Sesion = Server->Login("DEMO", "demo", "in-process");
        Numero = appserver::SessionNumber(Sesion);
        Llamar("ProgramLogin", rtl::VarArrayOf({"b", "DEMO", "demo", "A", 1, "VNmTupex", "127.0.0.1", "https", "N"}));
    }

    // The date as the database keeps it.
    static QString Fecha(rtl::TDateTime d) { return appserver::ToSqlValue(rtl::Variant(d)).toString(); }

    // Calls an interface method with its input, an empty array and a text that is read afterwards
    // for a message. A result other than 0 or a message that is not empty ends the process, so a
    // run that failed is never timed as if it had worked.
    int32_t Llamar(const QString& metodo, rtl::Variant in) {
        std::vector<rtl::Variant> args{std::move(in), rtl::VarArrayOf({}), QString()};
        const int32_t r = Server->Invoke(Sesion, metodo, args).AsInteger();
        if (r != 0 || !args[2].AsString().isEmpty()) {
            std::fprintf(stderr, "%s: %d %s\n", qPrintable(metodo), r, qPrintable(args[2].AsString()));
            std::abort();
        }
        return r;
    }
};

TServidor& Servidor() {
    // The benchmarks reach this before their timing loop starts, so seeding the database stays out
    // of the figures.
    static TServidor s;
    return s;
}

std::string FechaTexto(rtl::TDateTime d) { return TServidor::Fecha(d).toStdString(); }

// The PostgreSQL server of build/pg.env, or nothing.
TServidor& ServidorPg() {
    static TServidor s(ifacetest::ServidorPg());
    return s;
}

/// sqlite3 alone stepping the statement on the server's file, every value read.
void Leer(benchmark::State& state, const QString& sql, std::initializer_list<benchratio::TSqliteBind> binds,
          int64_t filas) {
    sqlite3* db = benchratio::OpenSqliteReadOnly(Servidor().File);
    // Converted once and kept in a variable, because the loop passes a pointer into it on each
    // iteration.
    const std::string texto = sql.toStdString();
    for (auto _ : state)
        if (benchratio::StepAll(db, texto.c_str(), binds) != filas) state.SkipWithError("filas inesperadas");
    sqlite3_close(db);
}


void Terceros(benchmark::State& state, TServidor& s) {
    // Iterations follow one another on whatever the previous one left in the database; nothing is
    // put back between them, unlike in MovContable.
    for (auto _ : state)
        s.Llamar("ProcTerceros", rtl::VarArrayOf({s.Numero, "{b}", kSqlTerceros, kIngreso}));
    state.SetItemsProcessed(state.iterations() * kEmpleados);
}

void MovContable(benchmark::State& state, TServidor& s) {
    for (auto _ : state) {
        s.Llamar("ProcMovContable", rtl::VarArrayOf({s.Numero, "{b}", kSqlMovimientos, 77, kProceso}));
        // Restoring the data is part of the loop but not of the measured time. It also follows the
        // last iteration, which leaves the movements as the raw and preview cases need them: those
        // ask for state P and, without this, could miss rows that a run had already marked.
        state.PauseTiming();  // the movements pending again, the voucher not yet posted
        s.Server->Database().Exec("UPDATE NM_DNCMO SET EST_MOVI = 'P', NRO_CONS = NULL");
        s.Server->Database().Exec("DELETE FROM SI_COMPR");
        state.ResumeTiming();
    }
    // Counts movements, 100,000 per iteration, and not the 20,000 grouped lines, so the rate can
    // be set beside that of the raw case.
    state.SetItemsProcessed(state.iterations() * kEmpleados * kMovimientosPorEmpleado);
}

void BM_Terceros(benchmark::State& state) { Terceros(state, Servidor()); }

void BM_Terceros_Raw(benchmark::State& state) {
    const std::string ingreso = FechaTexto(kIngreso);
    // sqlite3 looks parameters up with their colon, so it is part of the name. A bind with a text
    // ignores its integer, hence the 0 before the date. The string has to live until Leer returns,
    // since the bind holds only a pointer to it.
    Leer(state, kSqlTerceros, {{":PSMCOD_EMPR", 1}, {":PDTFEC_INGR", 0, ingreso.c_str()}}, kEmpleados);
    state.SetItemsProcessed(state.iterations() * kEmpleados);
}

void BM_MovContable(benchmark::State& state) { MovContable(state, Servidor()); }

void BM_MovContable_Raw(benchmark::State& state) {
    const std::string proceso = FechaTexto(kProceso);
    // The statement returns grouped lines: 10,000 employees with two accounts each give 20,000
    // rows, which is 100,000 movements / 5.
    Leer(state, kSqlMovimientos, {{":PDTFEC_PROC", 0, proceso.c_str()}, {":PSTEST_MOVI", 0, "P"}, {":PSMCOD_EMPR", 1}},
         kEmpleados * kMovimientosPorEmpleado / 5);
    state.SetItemsProcessed(state.iterations() * kEmpleados * kMovimientosPorEmpleado);
}

/// libpq alone running the statement on the same database, its markers as $1, $2... in the
/// order of names, every value read as text.
void LeerPg(benchmark::State& state, QString sql, const std::vector<std::pair<QString, std::string>>& valores,
            int64_t filas) {
    // Pg is set only when a server is configured. main registers the PostgreSQL cases under that
    // same condition, so this must not be called without it.
    const appserver::DatabaseSettings& b = ServidorPg().Pg->Settings;
    // Database name, user and password go into one arg call, which replaces them in a single pass.
    // With separate calls, a password containing something like %5 could be taken for a marker.
    const std::string info = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 client_encoding=UTF8")
                                 .arg(b.Host)
                                 .arg(b.Port)
                                 .arg(b.Name, b.User, b.Password)
                                 .toStdString();
    PGconn* pg = PQconnectdb(info.c_str());
    if (PQstatus(pg) != CONNECTION_OK) {
        // The message belongs to the connection, so it is handed over before PQfinish frees it.
        // PQfinish is needed even when connecting failed.
        state.SkipWithError(PQerrorMessage(pg));
        PQfinish(pg);
        return;
    }
    std::vector<const char*> v;
    for (size_t i = 0; i < valores.size(); ++i) {
        // The position in the list gives the number: the first name, PSMCOD_EMPR in the Terceros
        // case, becomes $1. All uses of a marker are replaced, so a repeated one shares its
        // number. No name may be the beginning of a later one, or part of that longer marker would
        // be replaced too.
        sql.replace(u':' + valores[i].first, QStringLiteral("$%1").arg(i + 1));
        // Points into valores, which the caller keeps alive through the loop.
        v.push_back(valores[i].second.c_str());
    }
    const std::string texto = sql.toStdString();
    for (auto _ : state) {
        // Starts empty on each iteration, which tells the two failures apart: a statement that
        // failed leaves its message here, while a wrong number of rows leaves it empty.
        std::string error;
        if (benchratio::ReadAllPg(pg, texto.c_str(), v, &error) != filas)
            state.SkipWithError(error.empty() ? "filas inesperadas" : error.c_str());
    }
    PQfinish(pg);
}

void BM_TercerosPg(benchmark::State& state) { Terceros(state, ServidorPg()); }

void BM_TercerosPg_Raw(benchmark::State& state) {
    LeerPg(state, kSqlTerceros, {{"PSMCOD_EMPR", "1"}, {"PDTFEC_INGR", FechaTexto(kIngreso)}}, kEmpleados);
    state.SetItemsProcessed(state.iterations() * kEmpleados);
}

void BM_MovContablePg(benchmark::State& state) { MovContable(state, ServidorPg()); }

void BM_MovContablePg_Raw(benchmark::State& state) {
    LeerPg(state, kSqlMovimientos, {{"PDTFEC_PROC", FechaTexto(kProceso)}, {"PSTEST_MOVI", "P"}, {"PSMCOD_EMPR", "1"}},
           kEmpleados * kMovimientosPorEmpleado / 5);
    state.SetItemsProcessed(state.iterations() * kEmpleados * kMovimientosPorEmpleado);
}

// The preview of a statement as the screen gets it: the provider's data packet.
void Vista(benchmark::State& state, const char* proveedor, const QString& sql, rtl::TDateTime fecha, bool mov) {
    TServidor& s = Servidor();
    db::TParams p;
    // The parameters come from the statement's own markers, so it is parsed before any is set by
    // name. This is done once, outside the timed loop.
    p.ParseSQL(sql, true);
    p.ParamByName("PSMCOD_EMPR").SetAsSmallInt(1);
    // The two statements name their date differently, and only the movements one has a state to
    // filter on, so mov has to match the sql passed in.
    p.ParamByName(mov ? "PDTFEC_PROC" : "PDTFEC_INGR").SetAsDate(fecha);
    if (mov) p.ParamByName("PSTEST_MOVI").SetAsString("P");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Server->GetRecords(s.Sesion, proveedor, sql, p));
}

void Prevalidar(benchmark::State& state, int interfaz, const QString& sql, rtl::TDateTime fecha) {
    TServidor& s = Servidor();
    // Goes through Llamar, so a pre-check that answers with an error or a message stops the
    // program instead of giving a time.
    for (auto _ : state)
        s.Llamar("PreValidar", rtl::VarArrayOf({1, "VNmTupex", interfaz, sql, fecha, 77}));
}

void BM_PreValidarTerceros(benchmark::State& state) { Prevalidar(state, 2, kSqlTerceros, kIngreso); }
void BM_VistaTerceros(benchmark::State& state) { Vista(state, "DtsTerceros", kSqlTerceros, kIngreso, false); }
void BM_PreValidarMovContable(benchmark::State& state) { Prevalidar(state, 3, kSqlMovimientos, kProceso); }
void BM_VistaMovContable(benchmark::State& state) {
    Vista(state, "DtsMovContable", kSqlMovimientos, kProceso, true);
}

// Iteration counts are fixed, so the library does not repeat a case to find its own count. The
// movement cases, with ten times the rows, run once per repetition and the Terceros cases three
// times.
BENCHMARK(BM_PreValidarTerceros)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VistaTerceros)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreValidarMovContable)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VistaMovContable)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Terceros)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Terceros_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MovContable)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MovContable_Raw)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // These cases are registered at run time because they depend on the environment. Left
    // unregistered, nothing builds the PostgreSQL server, and no ratio is requested for them.
    if (ifacetest::ServidorPg()) {
        benchmark::RegisterBenchmark("BM_TercerosPg", BM_TercerosPg)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark("BM_TercerosPg_Raw", BM_TercerosPg_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark("BM_MovContablePg", BM_MovContablePg)->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark("BM_MovContablePg_Raw", BM_MovContablePg_Raw)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchratio::Compare("Terceros run on PostgreSQL, 10,000 employees", "BM_TercerosPg", "BM_TercerosPg_Raw", 3.0);
        benchratio::Compare("Movimiento Contable run on PostgreSQL, 100,000 movements", "BM_MovContablePg",
                            "BM_MovContablePg_Raw", 3.0);
    } else {
        std::printf("VARNEK_PG_HOST is not set: the PostgreSQL runs are left out (see scripts/pg-start.sh)\n");
    }
    benchratio::Compare("Terceros run, 10,000 employees", "BM_Terceros", "BM_Terceros_Raw",
                        3.0);
    benchratio::Compare("Movimiento Contable run, 100,000 movements", "BM_MovContable",
                        "BM_MovContable_Raw", 3.0);
    // Here the second name is not a raw read but the preview of the same statement, so the ratio
    // shows what the pre-check costs beside the preview it precedes. Its limit is 1.5, against 3.0
    // for the full runs.
    benchratio::Compare("Pre-check of a Terceros preview, 10,000 employees", "BM_PreValidarTerceros",
                        "BM_VistaTerceros", 1.5);
    benchratio::Compare("Pre-check of a Movimiento Contable preview, 100,000 movements",
                        "BM_PreValidarMovContable", "BM_VistaMovContable", 1.5);
    return benchratio::RunWithRatios(argc, argv, 5);
}
