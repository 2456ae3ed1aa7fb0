// SQLite: the statement is compiled on the reader's own handle, so the engine itself says
// whether it is one statement and whether it only reads; the connection is query_only and
// its authorizer allows reading alone.
#include "appserver/database.h"
#include "appserver/readonly.h"
#include "appserver/readwatch.h"
#include "appserver/schema.h"
#include "appserver/sqlcheck.h"
#include "appserver/sqlitebind.h"
#include "appserver/sqlitepacket.h"
#include "appserver/sqlvalues.h"
#include "db/param.h"
#include "db/sqlerror.h"
#include "rtl/exceptions.h"

#include <QSqlQuery>
#include <sqlite3.h>

namespace appserver {

namespace {

sqlite3* Handle(QSqlDatabase& db) {
    sqlite3* h = SqliteHandle(db);
    if (!h) throw rtl::EDatabaseError(QStringLiteral("La conexión de lectura no es de SQLite"));
    return h;
}

// The function the authorizer last refused on this thread, for the refusal's text.
thread_local QString tRefusedFunction;

int Authorize(void*, int action, const char* a, const char* b, const char*, const char*) {
    switch (action) {
    case SQLITE_READ:
        return a && appserver::TDatabase::IsPrivateTable(QString::fromUtf8(a)) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_FUNCTION: {
        const QString name = QString::fromUtf8(b ? b : "").toUpper();
        if (IsAllowedFunction(name)) return SQLITE_OK;
        tRefusedFunction = name;
        return SQLITE_DENY;
    }
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
        return SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

[[noreturn]] void Fail(sqlite3* h, const QString& what) {
    const QString text = QString::fromUtf8(sqlite3_errmsg(h));
    throw db::ESQLError(db::ESQLError::TKind::Statement, QStringLiteral("%1: %2").arg(what, text),
                        QStringLiteral("SQLITE"), QString(), QString(), text,
                        QString::number(sqlite3_extended_errcode(h)));
}

struct Statement {
    sqlite3_stmt* S = nullptr;
    ~Statement() { sqlite3_finalize(S); }
};

// Only blanks, comments and semicolons may follow the statement.
bool OnlyTrailer(const char* p) {
    while (*p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ';') ++p;
        else if (p[0] == '-' && p[1] == '-') { while (*p && *p != '\n') ++p; }
        else if (p[0] == '/' && p[1] == '*') {
            const char* end = strstr(p + 2, "*/");
            if (!end) return false;
            p = end + 2;
        } else return false;
    }
    return true;
}

void Bind(sqlite3* h, sqlite3_stmt* s, const db::TParams& params) {
    const int n = sqlite3_bind_parameter_count(s);
    for (int i = 1; i <= n; ++i) {
        const char* raw = sqlite3_bind_parameter_name(s, i);
        if (!raw || raw[0] != ':')
            throw rtl::EDatabaseError(QStringLiteral("Los parámetros de la consulta se nombran :NOMBRE"));
        const QString name = QString::fromUtf8(raw + 1);
        const db::TParam* p = params.FindParam(name);
        if (!p) throw rtl::EDatabaseError(QStringLiteral("Falta el parámetro %1 de la consulta").arg(name));
        const int rc = BindSqliteValue(s, i, ToSqlValue(p->Value()));
        if (rc != SQLITE_OK) Fail(h, QStringLiteral("No se pudo asignar el parámetro %1").arg(name));
    }
}

} // namespace

void MakeSqliteReader(QSqlDatabase& db) {
    QSqlQuery(db).exec(QStringLiteral("PRAGMA query_only=1"));
    sqlite3* h = Handle(db);
    // SQLite's own hardening: no writes to the schema or the file behind its back, no
    // extensions, no functions of the schema's views and triggers with side effects, and
    // no tokenizer pointers.
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    // No text or blob beyond 16 MiB, whether stored, bound or made by a function (a company's
    // logo fits): the work of any one function call, which the progress handler cannot
    // stop, is bounded with it. LIKE patterns, statements and expressions are bounded too.
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, kSqliteMaxValueBytes);
    sqlite3_limit(h, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
    sqlite3_limit(h, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
    sqlite3_limit(h, SQLITE_LIMIT_EXPR_DEPTH, 200);
    sqlite3_set_authorizer(h, Authorize, nullptr);
}

namespace {

int Interrupt(void* watch) { return static_cast<TReadWatch*>(watch)->MustStop() ? 1 : 0; }

// The progress handler for the length of the reading.
struct ProgressHandler {
    sqlite3* H;
    ProgressHandler(sqlite3* h, TReadWatch& watch) : H(h) { sqlite3_progress_handler(H, 4000, Interrupt, &watch); }
    ~ProgressHandler() { sqlite3_progress_handler(H, 0, nullptr, nullptr); }
};

// Compiles and binds one statement that only reads; the fields of its columns.
std::vector<db::DataPacketField> Prepare(sqlite3* h, const QString& sql, const db::TParams& params, Statement& st) {
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    tRefusedFunction.clear();
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()) + 1, &st.S, &tail) != SQLITE_OK) {
        if (!tRefusedFunction.isEmpty()) throw rtl::EDatabaseError(FunctionRefusal(tRefusedFunction));
        Fail(h, QStringLiteral("La consulta no es válida"));
    }
    if (!st.S) throw rtl::EDatabaseError(QStringLiteral("La sentencia está vacía"));
    if (tail && !OnlyTrailer(tail))
        throw rtl::EDatabaseError(QStringLiteral("Solo se admite una sentencia; esta contiene varias"));
    const int cols = sqlite3_column_count(st.S);
    if (!sqlite3_stmt_readonly(st.S) || cols == 0)
        throw rtl::EDatabaseError(QStringLiteral("Solo se admiten consultas que lean datos"));
    Bind(h, st.S, params);

    std::vector<db::DataPacketField> fields;
    for (int c = 0; c < cols; ++c) {
        const QString name = QString::fromUtf8(sqlite3_column_name(st.S, c));
        // An expression has no declared type; named after a column (SUM(VAL_TRAN) VAL_TRAN), it
        // takes that column's, so an answer without rows has the same layout as one with rows.
        const char* declared = sqlite3_column_decltype(st.S, c);
        fields.push_back(FieldFromDeclaredType(name, declared ? QString::fromUtf8(declared) : SchemaColumnType(name)));
    }
    return fields;
}

// Steps every row, each counted against the limits and handed to row; the statement's end
// or the reason it stopped.
template <typename F>
void Step(sqlite3* h, sqlite3_stmt* s, TReadWatch& watch, F&& row) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) watch.Row(row());
    if (rc == SQLITE_INTERRUPT) watch.Stopped();
    if (rc != SQLITE_DONE) Fail(h, QStringLiteral("Error al leer la consulta"));
}

db::DataPacket Query(sqlite3* h, const QString& sql, const db::TParams& params, TReadWatch& watch) {
    Statement st;
    TPacketBuilder out(Prepare(h, sql, params, st));
    const int cols = sqlite3_column_count(st.S);
    Step(h, st.S, watch, [&] {
        qint64 bytes = 0;
        for (int c = 0; c < cols; ++c) bytes += SqliteValueBytes(st.S, c);
        auto& row = out.NewRow();
        for (int c = 0; c < cols; ++c) row[c] = SqliteValue(st.S, c);
        return bytes;
    });
    return out.Finish();
}

// The same answer written as packet bytes while it is read. A column of no declared type
// takes its type from all its values, so such an answer is built first.
QByteArray PacketQuery(sqlite3* h, const QString& sql, const db::TParams& params, TReadWatch& watch) {
    Statement st;
    std::vector<db::DataPacketField> fields = Prepare(h, sql, params, st);
    for (const auto& f : fields)
        if (f.DataType == db::TFieldType::ftUnknown) {
            sqlite3_finalize(std::exchange(st.S, nullptr));
            return db::WriteDataPacket(Query(h, sql, params, watch));
        }
    TSqlitePacket out(std::move(fields));
    Step(h, st.S, watch, [&] { return out.Row(st.S); });
    return out.Finish();
}

} // namespace

std::vector<db::DataPacket> SqliteReadOnlyQueries(QSqlDatabase& db, const QStringList& sqls,
                                                  const db::TParams& params, const ReadLimits& limits) {
    sqlite3* h = Handle(db);
    TReadWatch watch(limits);
    ProgressHandler progress(h, watch);
    // One read transaction: every row of every statement comes from the same snapshot.
    TTransaction t(db, QStringLiteral("SQLITE"), {QStringLiteral("BEGIN")}, QStringLiteral("la lectura"));
    std::vector<db::DataPacket> out;
    for (const QString& sql : sqls) out.push_back(Query(h, sql, params, watch));
    return out;
}

QByteArray SqliteReadOnlyPacket(QSqlDatabase& db, const QString& sql, const db::TParams& params,
                                const ReadLimits& limits) {
    sqlite3* h = Handle(db);
    TReadWatch watch(limits);
    ProgressHandler progress(h, watch);
    TTransaction t(db, QStringLiteral("SQLITE"), {QStringLiteral("BEGIN")}, QStringLiteral("la lectura"));
    return PacketQuery(h, sql, params, watch);
}

} // namespace appserver
