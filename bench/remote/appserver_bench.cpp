// Round trips through the link: a small method call and a 100,000-row provider request, in
// this process and over TLS on 127.0.0.1, against sqlite3 stepping the same statement.
#include "../db/bench_ratio.h"
#include "appserver/knownstatements.h"
#include "appserver/registration.h"
#include "appserver/server.h"
#include "db/param.h"
#include "enlace.h"
#include "remote/connection.h"
#include "remote/registry.h"
#include "remote/rpcserver.h"
#include "remote/settings.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <sqlite3.h>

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

    TBench() {
        Settings = appserver::DefaultSettings(Dir.path());
        Settings.PasswordIterations = 1000;
        Server = std::make_shared<appserver::TServer>(Settings);
        appserver::SetUserPassword(Server->Database(), QStringLiteral("BENCH"), QStringLiteral("A"),
                                   QStringLiteral("bench"), 1000);
        // Client statements read the companies granted to their user.
        Server->Database().Exec(QStringLiteral("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR, COD_PROG) VALUES ('BENCH', 1, 'VNmTupex')"));
        appserver::TTransaction t(Server->Database());
        appserver::TPreparedStatement insert(Server->Database(), QStringLiteral(
            "INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, DIG_VERI, TIP_TERC, NOM_TERC, APE_TERC, DIR_TERC,"
            " TEL_TERC) VALUES (1, ?, ?, 'N', ?, 'APELLIDO DE PRUEBA', 'CALLE 1 # 2-3', '6012345678')"));
        appserver::TPreparedStatement employee(
            Server->Database(),
            QStringLiteral(
                "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_ESTA) VALUES (1, ?, 'EMPLEADO', 'A')"));
        appserver::TPreparedStatement contract(
            Server->Database(),
            QStringLiteral(
                "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR) VALUES (1, ?, 1, '2020-01-01')"));
        for (int i = 0; i < kRows; ++i) {
            insert.Exec({rtl::Variant(double(10000000 + i)), rtl::Variant(int16_t(i % 10)),
                 rtl::Variant(QStringLiteral("NOMBRE %1").arg(i))});
            employee.Exec({rtl::Variant(double(10000000 + i))});
            contract.Exec({rtl::Variant(double(10000000 + i))});
        }
        t.Commit();
        Params.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSMCOD_EMPR"), db::TParamType::ptInput)
            .SetAsSmallInt(1);
        Params.CreateParam(db::TFieldType::ftDate, QStringLiteral("PDTFEC_INGR"), db::TParamType::ptInput)
            .SetAsDate(rtl::EncodeDate(2019, 1, 1));

        Rpc = benchlink::StartTls(Server, QDir(Dir.path()), qint64(256) << 20);
        auto server = Server;
        remote::RegisterServer({QStringLiteral("{7E1F0C2B-3A4D-4E5F-8091-A2B3C4D5E6F7}"), QStringLiteral("Bench.Servidor"),
                                QString(), [server] { return server; }});
        Local = Connect(QString());
        Tls = Connect(QStringLiteral("127.0.0.1:%1").arg(Rpc->Port()));
    }
    static std::unique_ptr<remote::TRemoteConnection> Connect(const QString& Computer) {
        return benchlink::Connect(QStringLiteral("Bench.Servidor"), Computer);
    }
};

TBench& Bench() {
    // Built on the first call and shared afterwards, so the rows are loaded once. Each benchmark
    // first reaches it before its timed loop, which keeps the loading out of the figures.
    static TBench b;
    return b;
}

void Call(benchmark::State& st, remote::TRemoteConnection& c) {
    for (auto _ : st) {
        // The arguments are built again in each pass, so their cost is part of the time. The last
        // two go by address, which lets the method write its results into them.
        rtl::Variant in = rtl::VarArrayOf({rtl::Variant(int32_t(169)), rtl::Variant(int32_t(5)), rtl::Variant(int32_t(1))});
        rtl::Variant out = rtl::VarArrayCreate(0), error{QString()};
        benchmark::DoNotOptimize(c.AppServer().Invoke(QStringLiteral("DiviPol"), {&in, &out, &error}));
    }
}
void BM_Call_InProcess(benchmark::State& st) { Call(st, *Bench().Local); }
void BM_Call_Tls(benchmark::State& st) { Call(st, *Bench().Tls); }

void Provider(benchmark::State& st, remote::TRemoteConnection& c) {
    for (auto _ : st) {
        const QByteArray packet = c.AS_GetRecords(QStringLiteral("DtsTerceros"), kSql, Bench().Params);
        benchmark::DoNotOptimize(packet.size());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kRows);
}
void BM_Provider_InProcess(benchmark::State& st) { Provider(st, *Bench().Local); }
void BM_Provider_Tls(benchmark::State& st) { Provider(st, *Bench().Tls); }

// The same statement straight on the database, every column of every row read.
void BM_Provider_Direct(benchmark::State& st) {
    const QByteArray file = Bench().Settings.Database.File.toUtf8();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray sql = kSql.toUtf8();
    for (auto _ : st) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
        sqlite3_bind_int(s, 1, 1);
        sqlite3_bind_text(s, 2, "2019-01-01", -1, SQLITE_STATIC);
        int64_t n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            n += int64_t(sqlite3_column_double(s, 0)) + sqlite3_column_int(s, 1);
            for (int c = 2; c < 8; ++c)
                n += sqlite3_column_bytes(s, c) + (sqlite3_column_text(s, c) != nullptr);
        }
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_close(db);
    st.SetItemsProcessed(int64_t(st.iterations()) * kRows);
}

BENCHMARK(BM_Call_InProcess);
BENCHMARK(BM_Call_Tls);
BENCHMARK(BM_Provider_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Provider_InProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Provider_Tls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Benchmarks are matched by name, so renaming a function means changing its string here. The
    // two call benchmarks have no direct counterpart and are left out of the ratios.
    benchratio::Compare("Provider read, 100,000 rows, in-process", "BM_Provider_InProcess", "BM_Provider_Direct", 2.0);
    benchratio::Compare("Provider read, 100,000 rows, over TLS", "BM_Provider_Tls", "BM_Provider_Direct", 2.0);
    return benchratio::RunWithRatios(argc, argv, 5);
}
