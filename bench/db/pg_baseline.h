#pragma once
// The raw baseline of reading rows from PostgreSQL: libpq alone connecting to the server of
// build/pg.env (VARNEK_PG_* variables), running a statement with its $n parameters and
// reading every value of every row as text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <string>
#include <vector>

namespace benchratio {

inline std::string PgEnv(const char* Name) {
    const char* v = std::getenv(Name);
    return v ? v : "";
}

/// Whether build/pg.env named a server; says so on standard output when it did not.
inline bool PgConfigured() {
    if (!PgEnv("VARNEK_PG_HOST").empty()) return true;
    std::printf("VARNEK_PG_HOST is not set: no PostgreSQL server to measure on (see scripts/pg-start.sh)\n");
    return false;
}

/// Connects to the server of the VARNEK_PG_* variables, texts in UTF-8 (check PQstatus).
inline PGconn* ConnectPg() {
    const std::string info = "host=" + PgEnv("VARNEK_PG_HOST") + " port=" + PgEnv("VARNEK_PG_PORT") +
                             " dbname=" + PgEnv("VARNEK_PG_DATABASE") + " user=" + PgEnv("VARNEK_PG_USER") +
                             " password=" + PgEnv("VARNEK_PG_PASSWORD") + " client_encoding=UTF8";
    return PQconnectdb(info.c_str());
}

/// Runs the statement and reads every value as text; returns the rows read (-1 on an error,
/// its message in Error when given).
inline int64_t ReadAllPg(PGconn* Pg, const char* Sql, const std::vector<const char*>& Values,
                         std::string* Error = nullptr) {
    PGresult* r = PQexecParams(Pg, Sql, int(Values.size()), nullptr, Values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        if (Error) *Error = PQresultErrorMessage(r);
        PQclear(r);
        return -1;
    }
    int64_t n = 0;
    const int tuples = PQntuples(r), fields = PQnfields(r);
    for (int i = 0; i < tuples; ++i)
        for (int c = 0; c < fields; ++c) n += PQgetlength(r, i, c) + *PQgetvalue(r, i, c);
    volatile int64_t sink = n;
    (void)sink;
    PQclear(r);
    return tuples;
}

}  // namespace benchratio
