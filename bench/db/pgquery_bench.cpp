// Opening and closing a 100,000-row, 8-column query (an integer key and seven texts) from
// PostgreSQL into a dataset, beside libpq running the same statement and reading every value
// as text. Runs against the server of build/pg.env (VARNEK_PG_* variables; without them it
// says so and measures nothing), in a schema of its own that it drops at the end.
#include "bench_ratio.h"
#include "pg_baseline.h"

#include "db/sqlquery.h"

#include <QCoreApplication>
#include <cstdio>
#include <libpq-fe.h>
#include <string>

using namespace db;

namespace {

constexpr int kRows = 100000;
constexpr int kTextFields = 7;
const char* const kSelect = "SELECT * FROM TERCEROS WHERE ID < $1";

struct TFixture {
    std::string Schema = "bench_pg_" + std::to_string(QCoreApplication::applicationPid());
    PGconn* Pg = nullptr;
    TSQLConnection Conn;

    TFixture() {
        Pg = benchratio::ConnectPg();
        if (PQstatus(Pg) != CONNECTION_OK) {
            std::fprintf(stderr, "PostgreSQL: %s", PQerrorMessage(Pg));
            std::exit(1);
        }
        std::string ddl = "SET client_min_messages TO WARNING; DROP SCHEMA IF EXISTS " + Schema + " CASCADE; CREATE SCHEMA " +
                          Schema + "; SET search_path TO " + Schema + "; CREATE TABLE TERCEROS (ID INTEGER PRIMARY KEY";
        std::string fill = "INSERT INTO TERCEROS SELECT i";
        for (int f = 0; f < kTextFields; ++f) {
            ddl += ", CAMPO_" + std::to_string(f) + " VARCHAR(40)";
            fill += ", 'texto " + std::to_string(f) + " de la fila ' || i || ' ñ'";
        }
        Exec(ddl + ")");
        Exec(fill + " FROM generate_series(0, " + std::to_string(kRows - 1) + ") i");
        Conn.SetDriverName(QStringLiteral("PG"));
        Conn.SetServer(qEnvironmentVariable("VARNEK_PG_HOST"));
        Conn.SetPort(qEnvironmentVariableIntValue("VARNEK_PG_PORT"));
        Conn.SetDatabase(qEnvironmentVariable("VARNEK_PG_DATABASE"));
        Conn.SetUserName(qEnvironmentVariable("VARNEK_PG_USER"));
        Conn.SetPassword(qEnvironmentVariable("VARNEK_PG_PASSWORD"));
        Conn.AfterConnect = [s = QString::fromStdString(Schema)](TSQLConnection* c) {
            c->ExecSQL(QStringLiteral("SET search_path TO %1").arg(s));
        };
    }
    ~TFixture() {
        Conn.Close();
        Exec("DROP SCHEMA IF EXISTS " + Schema + " CASCADE");
        PQfinish(Pg);
    }
    void Exec(const std::string& Sql) {
        PGresult* r = PQexec(Pg, Sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            std::fprintf(stderr, "PostgreSQL: %s", PQerrorMessage(Pg));
        PQclear(r);
    }
};

TFixture* gFixture = nullptr;

void BM_OpenPgQuery(benchmark::State& st) {
    TSQLQuery q;
    q.SetConnection(&gFixture->Conn);
    q.SetSQL({QString::fromLatin1(kSelect).replace(QStringLiteral("$1"), QStringLiteral(":HASTA"))});
    q.ParamByName(QStringLiteral("HASTA")).SetAsInteger(kRows);
    for (auto _ : st) {
        q.Open();
        if (q.RecordCount() != kRows) st.SkipWithError("filas inesperadas");
        q.Close();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kRows);
}

// libpq alone: the same statement with its parameter, every value read as text.
void BM_OpenPgQuery_Raw(benchmark::State& st) {
    const std::string rows = std::to_string(kRows);
    for (auto _ : st)
        if (benchratio::ReadAllPg(gFixture->Pg, kSelect, {rows.c_str()}) != kRows) st.SkipWithError("filas inesperadas");
    st.SetItemsProcessed(int64_t(st.iterations()) * kRows);
}

BENCHMARK(BM_OpenPgQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPgQuery_Raw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!benchratio::PgConfigured()) return 0;
    TFixture fixture;
    gFixture = &fixture;
    benchratio::Compare("Open and close a 100,000-row, 8-column PostgreSQL query", "BM_OpenPgQuery",
                        "BM_OpenPgQuery_Raw", 2.0);
    return benchratio::RunWithRatios(argc, argv, 5);
}
