#include "db/sqlitereader.h"

#include "db/field.h"
#include "db/recordstore.h"
#include "db/sqldialect.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlResult>
#include <sqlite3.h>

namespace db {

TSqliteRows::TSqliteRows(const QSqlQuery& Q) {
    const QSqlResult* r = Q.result();
    const QVariant h = r ? r->handle() : QVariant();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0)
        FStmt = *static_cast<sqlite3_stmt* const*>(h.constData());
}

bool TSqliteRows::Next() {
    if (FFirst) {
        // The driver steps once when it executes: a statement still running stands on its
        // first row, one that was reset had none.
        FFirst = false;
        return sqlite3_stmt_busy(FStmt) != 0;
    }
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE)
        FError = QSqlError(QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"),
                           QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(FStmt))), QSqlError::ConnectionError,
                           QString::number(rc));
    sqlite3_reset(FStmt);
    return false;
}

rtl::Variant TSqliteRows::Value(int Col, TFieldType T, const TSQLDialect& Dialect) const {
    sqlite3_stmt* s = FStmt;
    switch (sqlite3_column_type(s, Col)) {
    case SQLITE_NULL: return rtl::Variant::Null();
    case SQLITE_INTEGER: {
        const sqlite3_int64 n = sqlite3_column_int64(s, Col);
        if (IsIntegerType(T) || IsFloatType(T) || T == TFieldType::ftBCD || T == TFieldType::ftBoolean)
            return ConvertToFieldType(rtl::Variant(int64_t(n)), T);
        return Dialect.FromDatabase(QVariant(qlonglong(n)), T);
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(s, Col);
        if (IsIntegerType(T) || IsFloatType(T) || T == TFieldType::ftBCD || T == TFieldType::ftBoolean)
            return ConvertToFieldType(rtl::Variant(d), T);
        return Dialect.FromDatabase(QVariant(d), T);
    }
    case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(s, Col));
        return Dialect.FromDatabase(QVariant(QByteArray(p, sqlite3_column_bytes(s, Col))), T);
    }
    default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(s, Col));
        const QString text = QString::fromUtf8(p, sqlite3_column_bytes(s, Col));
        if (IsTextType(T) || IsMemoType(T)) return rtl::Variant(text);
        return Dialect.FromDatabase(QVariant(text), T);
    }
    }
}

void TSqliteRows::AppendTo(TRecordStore& Rows, int Col, TFieldType T, const TSQLDialect& Dialect) const {
    if (sqlite3_column_type(FStmt, Col) == SQLITE_TEXT && (IsTextType(T) || IsMemoType(T))) {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, Col));
        return Rows.AppendUtf8(Col, p, sqlite3_column_bytes(FStmt, Col));
    }
    Rows.Append(Col, Value(Col, T, Dialect));
}

}  // namespace db
