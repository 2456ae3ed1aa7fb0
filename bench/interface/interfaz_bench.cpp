// Interface runs in-process against sqlite3 stepping the same statement: a Terceros run over
// 10,000 employees and a Movimiento Contable run over 100,000 movements (grouped into 20,000
// voucher lines). Both sides interleaved; min and median ratios are printed at the end.
// The pre-check of each preview (PreValidar) against the preview itself: the provider's
// answer to the same statement.
#include "appserver/interface/digitoverificacion.h"
#include "appserver/interface/lote.h"
#include "appserver/server.h"
#include "appserver/sqlvalues.h"
#include "bench/db/bench_ratio.h"
#include "bench/db/sqlite_baseline.h"
#include "db/param.h"
#include "rtl/datetime.h"
#include "tests/appserver/interface/sentencias.h"

#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

struct TServidor;
TServidor& Servidor();

constexpr int kEmpleados = 10000;
constexpr int kMovimientosPorEmpleado = 10;  // 100,000 movements

using ifacetest::kSqlMovimientos;
using ifacetest::kSqlTerceros;

const rtl::TDateTime kIngreso = rtl::EncodeDate(2020, 1, 1);
const rtl::TDateTime kProceso = rtl::EncodeDate(2026, 11, 30);

struct TServidor {
    QTemporaryDir Dir;
    std::unique_ptr<appserver::TServer> Server;
    QString Sesion;
    int32_t Numero = 0;  // the session number the interface methods are called with

    std::string File;

    TServidor() {
        appserver::ServerSettings s = appserver::DefaultSettings(Dir.path());
        File = s.Database.File.toStdString();
        s.PasswordIterations = 1000;
        Server = std::make_unique<appserver::TServer>(s);
        appserver::TDatabase& db = Server->Database();
        {
            appserver::TTransaction t(db);
            db.Exec("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR) VALUES (1, 'Empresa', '900123456')");
            db.Exec("INSERT INTO GN_CUENT (COD_EMPR, COD_CUEN, NOM_CUEN) VALUES (1, '510506', 'Sueldos'),"
                    " (1, '250505', 'Salarios por pagar')");
            interfaz::TLote ter(db,
                                "INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, DIG_VERI, TIP_TERC, NOM_TERC,"
                                " APE_TERC, DIR_TERC, TEL_TERC) VALUES (1, ?, ?, 'C', ?, ?, 'Calle 1', '6015550000')");
            interfaz::TLote emp(db,
                                "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_ESTA) VALUES (1, ?, ?, 'A')");
            interfaz::TLote con(db,
                                "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR) VALUES (1, ?, 1, ?)");
            interfaz::TLote mov(db, "INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT,"
                                    " COD_CUEN, COD_TREL, CCO_RELA, NAT_TRAN, VAL_TRAN, TIP_REGI, EST_MOVI)"
                                    " VALUES (?, 1, 1, ?, 1, ?, ?, '100', ?, ?, 'NM', 'P')");
            int32_t m = 0;
            for (int i = 1; i <= kEmpleados; ++i) {
                const int64_t nit = 70000000 + int64_t(i) * 13;
                ter.Ejecutar({double(nit), interfaz::DigitoVerificacion(nit), QStringLiteral("NOMBRE %1").arg(i),
                              QStringLiteral("APELLIDO %1").arg(i)});
                emp.Ejecutar({double(nit), QStringLiteral("EMPLEADO %1").arg(i)});
                con.Ejecutar({double(nit), rtl::EncodeDate(2021, 3, 1)});
                for (int k = 0; k < kMovimientosPorEmpleado; ++k)
                    mov.Ejecutar({++m, kProceso, k % 2 ? "250505" : "510506", QString::number(nit), k % 2 ? "C" : "D",
                                  1000.0 + 10 * (k / 2)});
            }
            t.Commit();
        }
        appserver::SetUserPassword(db, "DEMO", "A", "demo", 1000);
        db.Exec("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR, COD_PROG) VALUES ('DEMO', 1, 'VNmTupex')");
        Sesion = Server->Login("DEMO", "demo", "in-process");
        Numero = appserver::SessionNumber(Sesion);
        Llamar("ProgramLogin", rtl::VarArrayOf({"b", "DEMO", "demo", "A", 1, "VNmTupex", "127.0.0.1", "https", "N"}));
    }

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
    static TServidor s;
    return s;
}

// The date as the database keeps it.
std::string Fecha(rtl::TDateTime d) { return appserver::ToSqlValue(rtl::Variant(d)).toString().toStdString(); }

/// sqlite3 alone stepping the statement on the server's file, every value read.
void Leer(benchmark::State& state, const QString& sql, std::initializer_list<benchratio::TSqliteBind> binds,
          int64_t filas) {
    sqlite3* db = benchratio::OpenSqliteReadOnly(Servidor().File);
    const std::string texto = sql.toStdString();
    for (auto _ : state)
        if (benchratio::StepAll(db, texto.c_str(), binds) != filas) state.SkipWithError("filas inesperadas");
    sqlite3_close(db);
}


void BM_Terceros(benchmark::State& state) {
    TServidor& s = Servidor();
    for (auto _ : state)
        s.Llamar("ProcTerceros", rtl::VarArrayOf({s.Numero, "{b}", kSqlTerceros, kIngreso}));
    state.SetItemsProcessed(state.iterations() * kEmpleados);
}

void BM_Terceros_Raw(benchmark::State& state) {
    const std::string ingreso = Fecha(kIngreso);
    Leer(state, kSqlTerceros, {{":PSMCOD_EMPR", 1}, {":PDTFEC_INGR", 0, ingreso.c_str()}}, kEmpleados);
    state.SetItemsProcessed(state.iterations() * kEmpleados);
}

void BM_MovContable(benchmark::State& state) {
    TServidor& s = Servidor();
    for (auto _ : state) {
        s.Llamar("ProcMovContable", rtl::VarArrayOf({s.Numero, "{b}", kSqlMovimientos, 77, kProceso}));
        state.PauseTiming();  // the movements pending again, the voucher not yet posted
        s.Server->Database().Exec("UPDATE NM_DNCMO SET EST_MOVI = 'P', NRO_CONS = NULL");
        s.Server->Database().Exec("DELETE FROM SI_COMPR");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEmpleados * kMovimientosPorEmpleado);
}

void BM_MovContable_Raw(benchmark::State& state) {
    const std::string proceso = Fecha(kProceso);
    Leer(state, kSqlMovimientos, {{":PDTFEC_PROC", 0, proceso.c_str()}, {":PSTEST_MOVI", 0, "P"}, {":PSMCOD_EMPR", 1}},
         kEmpleados * kMovimientosPorEmpleado / 5);
    state.SetItemsProcessed(state.iterations() * kEmpleados * kMovimientosPorEmpleado);
}

// The preview of a statement as the screen gets it: the provider's data packet.
void Vista(benchmark::State& state, const char* proveedor, const QString& sql, rtl::TDateTime fecha, bool mov) {
    TServidor& s = Servidor();
    db::TParams p;
    p.ParseSQL(sql, true);
    p.ParamByName("PSMCOD_EMPR").SetAsSmallInt(1);
    p.ParamByName(mov ? "PDTFEC_PROC" : "PDTFEC_INGR").SetAsDate(fecha);
    if (mov) p.ParamByName("PSTEST_MOVI").SetAsString("P");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Server->GetRecords(s.Sesion, proveedor, sql, p));
}

void Prevalidar(benchmark::State& state, int interfaz, const QString& sql, rtl::TDateTime fecha) {
    TServidor& s = Servidor();
    for (auto _ : state)
        s.Llamar("PreValidar", rtl::VarArrayOf({1, "VNmTupex", interfaz, sql, fecha, 77}));
}

void BM_PreValidarTerceros(benchmark::State& state) { Prevalidar(state, 2, kSqlTerceros, kIngreso); }
void BM_VistaTerceros(benchmark::State& state) { Vista(state, "DtsTerceros", kSqlTerceros, kIngreso, false); }
void BM_PreValidarMovContable(benchmark::State& state) { Prevalidar(state, 3, kSqlMovimientos, kProceso); }
void BM_VistaMovContable(benchmark::State& state) {
    Vista(state, "DtsMovContable", kSqlMovimientos, kProceso, true);
}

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
    benchratio::Compare("Terceros run, 10,000 employees", "BM_Terceros", "BM_Terceros_Raw",
                        3.0);
    benchratio::Compare("Movimiento Contable run, 100,000 movements", "BM_MovContable",
                        "BM_MovContable_Raw", 3.0);
    benchratio::Compare("Pre-check of a Terceros preview, 10,000 employees", "BM_PreValidarTerceros",
                        "BM_VistaTerceros", 1.5);
    benchratio::Compare("Pre-check of a Movimiento Contable preview, 100,000 movements",
                        "BM_PreValidarMovContable", "BM_VistaMovContable", 1.5);
    return benchratio::RunWithRatios(argc, argv, 5);
}
