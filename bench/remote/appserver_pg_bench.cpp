// A 100,000-row provider request answered by the server on PostgreSQL, in this process and
// through the daemon's listener over TLS on 127.0.0.1, against libpq running the same
// statement on the same rows and reading every value as text.
// Runs on the server of build/pg.env (VARNEK_PG_* variables; without them it says so and
// measures nothing), in a schema of its own that it drops at the end.
#include "../db/bench_ratio.h"
#include "../db/pg_baseline.h"
#include "appserver/knownstatements.h"
#include "appserver/registration.h"
#include "appserver/server.h"
#include "db/param.h"
#include "enlace.h"
#include "remote/connection.h"
#include "remote/registry.h"
#include "tests/appserver/interface/demo.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <libpq-fe.h>

namespace {

constexpr int kRows = 100000;
// The screen's third-party preview, one contract per employee.
const QString kSql = appserver::KnownStatements(appserver::TStatementSet::ThirdParties).front();

struct TBench {
    QTemporaryDir Dir;
    appserver::ServerSettings Settings;
    std::shared_ptr<appserver::TServer> Server;
    std::unique_ptr<remote::TRpcServer> Rpc;
    std::unique_ptr<remote::TRemoteConnection> Local, Tls;
    db::TParams Params;
    // Owned by this struct: opened at the end of the constructor and closed by the destructor.
    PGconn* Pg = nullptr;

    TBench() {
        Settings = appserver::DefaultSettings(Dir.path());
        Settings.PasswordIterations = 1000;
        auto& d = Settings.Database;
        d = *ifacetest::ServidorPg();
        d.Schema = QStringLiteral("bench_pgprov_%1").arg(QCoreApplication::applicationPid());
        Server = std::make_shared<appserver::TServer>(Settings);
        appserver::SetUserPassword(Server->Database(), QStringLiteral("BENCH"), QStringLiteral("A"),
                                   QStringLiteral("bench"), 1000);
        // Client statements read the companies granted to their user.
        Server->Database().Exec(QStringLiteral("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR, COD_PROG) VALUES ('BENCH', 1, 'VNmTupex')"));
        Server->Database().Exec(QStringLiteral(
            "INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, DIG_VERI, TIP_TERC, NOM_TERC, APE_TERC, DIR_TERC, TEL_TERC)"
            " SELECT 1, 10000000 + i, i %% 10, 'N', 'NOMBRE ' || i, 'APELLIDO DE PRUEBA', 'CALLE 1 # 2-3', '6012345678'"
            " FROM generate_series(0, %1) i").arg(kRows - 1).replace(QStringLiteral("%%"), QStringLiteral("%")));
        Server->Database().Exec(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_ESTA)"
                                               " SELECT 1, COD_TERC, 'EMPLEADO', 'A' FROM GN_TERCE"));
        Server->Database().Exec(QStringLiteral("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR)"
                                               " SELECT 1, COD_TERC, 1, DATE '2020-01-01' FROM GN_TERCE"));
        Params.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSMCOD_EMPR"), db::TParamType::ptInput)
            .SetAsSmallInt(1);
        Params.CreateParam(db::TFieldType::ftDate, QStringLiteral("PDTFEC_INGR"), db::TParamType::ptInput)
            .SetAsDate(rtl::EncodeDate(2019, 1, 1));

        auto server = Server;
        remote::RegisterServer({QStringLiteral("{3B6E2A41-7C1D-4F2E-9A05-B1C2D3E4F5A6}"), QStringLiteral("Bench.ServidorPg"),
                                QString(), [server] { return server; }});
        Rpc = benchlink::StartTls(Server, QDir(Dir.path()));
        Local = Connect(QString());
        Tls = Connect(QStringLiteral("127.0.0.1:%1").arg(Rpc->Port()));

        Pg = benchratio::ConnectPg();
        if (PQstatus(Pg) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(Pg));
        PQclear(PQexec(Pg, ("SET search_path TO " + d.Schema.toStdString()).c_str()));
    }
    static std::unique_ptr<remote::TRemoteConnection> Connect(const QString& Computer) {
        return benchlink::Connect(QStringLiteral("Bench.ServidorPg"), Computer);
    }
    ~TBench() {
        Local.reset();
        Tls.reset();
        Rpc.reset();
        PQclear(PQexec(Pg, ("DROP SCHEMA IF EXISTS " + Settings.Database.Schema.toStdString() + " CASCADE").c_str()));
        PQfinish(Pg);
    }
};

// Points to the object on main's stack rather than to a static, so the schema is dropped when main
// returns. It is null until main sets it, and the benchmarks read it only once RunWithRatios has
// started them.
TBench* gBench = nullptr;

void Provider(benchmark::State& st, remote::TRemoteConnection& c) {
    for (auto _ : st) {
        const QByteArray packet = c.AS_GetRecords(QStringLiteral("DtsTerceros"), kSql, gBench->Params);
        benchmark::DoNotOptimize(packet.size());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kRows);
}
void BM_ProviderPg_InProcess(benchmark::State& st) { Provider(st, *gBench->Local); }
void BM_ProviderPg_Tls(benchmark::State& st) { Provider(st, *gBench->Tls); }

// libpq alone: the same statement with its parameters, every value of every row read as text.
void BM_ProviderPg_Direct(benchmark::State& st) {
    const QByteArray sql = QString(kSql)
                               .replace(QStringLiteral(":PSMCOD_EMPR"), QStringLiteral("$1"))
                               .replace(QStringLiteral(":PDTFEC_INGR"), QStringLiteral("$2"))
                               .toUtf8();
    for (auto _ : st)
        if (benchratio::ReadAllPg(gBench->Pg, sql.constData(), {"1", "2019-01-01"}) != kRows)
            st.SkipWithError("filas inesperadas");
    st.SetItemsProcessed(int64_t(st.iterations()) * kRows);
}

BENCHMARK(BM_ProviderPg_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProviderPg_InProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProviderPg_Tls)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Without a configured server the program ends with exit code 0, before anything is connected
    // or created.
    if (!benchratio::PgConfigured()) return 0;
    // Declared after app, so it is destroyed first and its cleanup runs while the application
    // object still exists.
    TBench bench;
    gBench = &bench;
    benchratio::Compare("Provider read on PostgreSQL, 100,000 rows, in-process", "BM_ProviderPg_InProcess",
                        "BM_ProviderPg_Direct", 2.0);
    benchratio::Compare("Provider read on PostgreSQL, 100,000 rows, through the daemon over TLS", "BM_ProviderPg_Tls",
                        "BM_ProviderPg_Direct", 2.0);
    return benchratio::RunWithRatios(argc, argv, 5);
}
