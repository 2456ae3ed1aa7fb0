/*
 * Reads a SQLite result from the sqlite3_stmt inside a QSqlQuery, and can run that same statement
 * again without going through the driver. The handle is borrowed, so the query must outlive the
 * reader. By the time a reader is built the first step has already been taken, by the driver or by
 * Rerun, so Next reports that row before it steps for more. LayoutKey has to be taken before the
 * first Next, while Value and AppendTo read whatever row the statement stands on.
 */
#include "db/sqlitereader.h"

#include "db/field.h"
#include "db/recordstore.h"
#include "db/sqldialect.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlResult>
#include <sqlite3.h>

namespace db {

// The handle's type name is compared before the cast, because other drivers wrap other pointer
// types. Without a match FStmt stays null, and callers must test Statement() before using the
// rows.
TSqliteRows::TSqliteRows(const QSqlQuery& Q) {
    const QSqlResult* r = Q.result();
    const QVariant h = r ? r->handle() : QVariant();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0)
        FStmt = *static_cast<sqlite3_stmt* const*>(h.constData());
}

namespace {

// A failed step as the driver reports it.
QSqlError StepError(sqlite3_stmt* S, int Rc) {
    // A plain error or constraint failure says more once the statement is reset.
    const int code = Rc == SQLITE_ERROR || Rc == SQLITE_CONSTRAINT ? sqlite3_reset(S) : Rc;
    // The text comes from the driver's own translation context, so it reads the same as the
    // driver's failure. The SQLite message belongs to the connection and has to be read before a
    // later call replaces it.
    return QSqlError(QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"),
                     QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(S))), QSqlError::ConnectionError,
                     QString::number(code));
}

// The length is in bytes: "2017-06-30" has 10 characters and passes 20. SQLITE_TRANSIENT makes
// SQLite copy the text, which the temporary strings from toString need, as they are gone before
// the step.
int BindText(sqlite3_stmt* S, int I, const QString& T) {
    return sqlite3_bind_text16(S, I, T.utf16(), int(T.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

// One value bound as the driver binds it.
int Bind(sqlite3_stmt* S, int I, const QVariant& V) {
    switch (V.typeId()) {
    case QMetaType::QString: {
        const QString& t = *static_cast<const QString*>(V.constData());
        return t.isNull() ? sqlite3_bind_null(S, I) : BindText(S, I, t);
    }
    case QMetaType::QByteArray: {
        const QByteArray& b = *static_cast<const QByteArray*>(V.constData());
        if (b.isNull()) return sqlite3_bind_null(S, I);
        return sqlite3_bind_blob(S, I, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    default: break;
    }
    if (V.isNull()) return sqlite3_bind_null(S, I);
    switch (V.typeId()) {
    case QMetaType::Int:
    case QMetaType::Bool: return sqlite3_bind_int(S, I, V.toInt());
    case QMetaType::Double: return sqlite3_bind_double(S, I, V.toDouble());
    // An unsigned value may exceed a 32-bit int, so 3000000000 is bound as a 64-bit integer.
    case QMetaType::UInt:
    case QMetaType::LongLong: return sqlite3_bind_int64(S, I, V.toLongLong());
    case QMetaType::QDateTime: {
        const QDateTime d = V.toDateTime();
        return d.isNull() ? sqlite3_bind_null(S, I) : BindText(S, I, d.toString(Qt::ISODateWithMs));
    }
    case QMetaType::QTime: {
        const QTime t = V.toTime();
        return t.isNull() ? sqlite3_bind_null(S, I) : BindText(S, I, t.toString(QStringLiteral("hh:mm:ss.zzz")));
    }
    case QMetaType::QDate:
        if (V.toDate().isNull()) return sqlite3_bind_null(S, I);
        [[fallthrough]];
    default: return BindText(S, I, V.toString());
    }
}

}  // namespace

TSqliteRows::TRerun TSqliteRows::Rerun(const QSqlQuery& Q, const std::vector<QVariant>& Values, QSqlError& Error) {
    sqlite3_stmt* s = TSqliteRows(Q).Statement();
    // The reset comes first because SQLite refuses to bind a statement in the middle of a run. It
    // keeps the old bindings, so the count must match for the loop below to replace them all.
    if (!s || sqlite3_reset(s) != SQLITE_OK || sqlite3_bind_parameter_count(s) != int(Values.size()))
        return TRerun::LeftToDriver;
    for (size_t i = 0; i < Values.size(); ++i)
        if (Bind(s, int(i) + 1, Values[i]) != SQLITE_OK) return TRerun::LeftToDriver;
    const int rc = sqlite3_step(s);
    // After SQLITE_DONE the statement is no longer busy, which is how the first Next recognises an
    // empty result.
    if (rc == SQLITE_DONE) sqlite3_reset(s);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return TRerun::Ran;
    Error = StepError(s, rc);
    sqlite3_reset(s);
    return TRerun::Failed;
}

bool TSqliteRows::Next() {
    if (FFirst) {
        // The driver steps once when it executes: a statement still running stands on its
        // first row, one that was reset had none.
        FFirst = false;
        // After a false result the caller must stop: another call would step the finished
        // statement and start the query over.
        return sqlite3_stmt_busy(FStmt) != 0;
    }
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) FError = StepError(FStmt, rc);
    sqlite3_reset(FStmt);
    return false;
}

// A column N declared INTEGER gives "N", NUL, "dINTEGER", NUL; undeclared with an integer in the
// first row it gives "N", NUL, "1", NUL. The 'd' keeps a declared type apart from a value code.
QByteArray TSqliteRows::LayoutKey() const {
    QByteArray key;
    const bool onRow = sqlite3_stmt_busy(FStmt) != 0;
    for (int i = 0, n = sqlite3_column_count(FStmt); i < n; ++i) {
        key += sqlite3_column_name(FStmt, i);
        key += '\0';
        if (const char* decl = sqlite3_column_decltype(FStmt, i)) {
            key += 'd';
            key += decl;
        } else {
            // Value types can be asked for only while on a row. Without one, 9 stands in, which is
            // outside SQLite's codes 1 to 5.
            key += char('0' + (onRow ? sqlite3_column_type(FStmt, i) : 9));
        }
        key += '\0';
    }
    return key;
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
        // The byte count is asked for after the text, since fetching it may convert the encoding
        // and change the length.
        const QString text = QString::fromUtf8(p, sqlite3_column_bytes(s, Col));
        if (IsTextType(T) || IsMemoType(T)) return rtl::Variant(text);
        return Dialect.FromDatabase(QVariant(text), T);
    }
    }
}

// Text bound for a text or memo column goes to the store as UTF-8 without an intermediate QString.
// A NULL in such a column has another storage class and goes through Value.
void TSqliteRows::AppendTo(TRecordStore& Rows, int Col, TFieldType T, const TSQLDialect& Dialect) const {
    if (sqlite3_column_type(FStmt, Col) == SQLITE_TEXT && (IsTextType(T) || IsMemoType(T))) {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, Col));
        return Rows.AppendUtf8(Col, p, sqlite3_column_bytes(FStmt, Col));
    }
    Rows.Append(Col, Value(Col, T, Dialect));
}

}  // namespace db
