/*
 * Runs a statement straight on a libpq connection and hands its rows over one at a time,
 * converting the server's text values to Qt values or record store cells. The constructor sends
 * the statement, prepared through the cache when it has values, and Start takes the first result;
 * Next then moves from row to row while AppendTo copies cells of the current one. FResult holds
 * only the current row, so cells must be read before the next call to Next. The connection is
 * shared and can run one command at a time, so unread results are drained before a new statement
 * and on destruction.
 */
#include "db/pgreader.h"

#include "db/recordstore.h"
#include "db/sqldialect.h"
#include "db/statementcache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <utility>

namespace db {

namespace {

// Type identifiers of the kinds the driver tells apart.
enum : Oid {
    kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kRegproc = 24, kXid = 28, kCid = 29, kFloat4 = 700,
    kFloat8 = 701, kAbstime = 702, kReltime = 703, kDate = 1082, kTime = 1083, kTimestamp = 1114,
    kTimestampTz = 1184, kTimeTz = 1266, kNumeric = 1700, kBit = 1560, kVarbit = 1562, kVoid = 2278
};

// Types without a case are read as text, kBit and kVarbit among them. PgDriverValue, the column
// kinds and the field descriptions all rest on this one mapping.
QMetaType KindOf(Oid T) {
    switch (T) {
    case kBool: return QMetaType(QMetaType::Bool);
    case kInt8: return QMetaType(QMetaType::LongLong);
    case kInt2: case kInt4: case kVoid: case kRegproc: case kXid: case kCid: return QMetaType(QMetaType::Int);
    case kNumeric: case kFloat4: case kFloat8: return QMetaType(QMetaType::Double);
    case kAbstime: case kReltime: case kDate: return QMetaType(QMetaType::QDate);
    case kTime: case kTimeTz: return QMetaType(QMetaType::QTime);
    case kTimestamp: case kTimestampTz: return QMetaType(QMetaType::QDateTime);
    case kBytea: return QMetaType(QMetaType::QByteArray);
    default: return QMetaType(QMetaType::QString);
    }
}

}  // namespace

int PgValueKind(unsigned Type) { return KindOf(Type).id(); }

// V must end in a zero byte even though Len is given, because atoi, qstricmp and PQunescapeBytea
// read up to it. SQL NULL has to be ruled out by the caller, as AppendTo does: libpq hands out an
// empty string for it.
QVariant PgDriverValue(const char* V, int Len, unsigned T, QSql::NumericalPrecisionPolicy Policy) {
    switch (KindOf(T).id()) {
    case QMetaType::Bool: return QVariant(V[0] == 't');
    case QMetaType::LongLong:
        if (V[0] == '-') return QByteArray::fromRawData(V, Len).toLongLong();
        // Values without a minus sign come back as unsigned 64-bit variants, so the variant's type
        // depends on the sign.
        return QByteArray::fromRawData(V, Len).toULongLong();
    case QMetaType::Int: return std::atoi(V);
    case QMetaType::Double: {
        // Kept as text so that no digits are lost in a double.
        if (T == kNumeric && Policy == QSql::HighPrecision) return QString::fromLatin1(V, Len);
        bool ok = false;
        double d = QByteArray::fromRawData(V, Len).toDouble(&ok);
        // The server's words for non-finite numbers are tried when the parse fails; any other text
        // gives an invalid variant.
        if (!ok) {
            if (qstricmp(V, "NaN") == 0) d = qQNaN();
            else if (qstricmp(V, "Infinity") == 0) d = qInf();
            else if (qstricmp(V, "-Infinity") == 0) d = -qInf();
            else return QVariant();
        }
        // The integer policies touch numeric columns only and cut the fraction off: 2.9 becomes 2.
        // Float columns stay doubles.
        if (T == kNumeric && Policy == QSql::LowPrecisionInt64) return QVariant(qlonglong(d));
        if (T == kNumeric && Policy == QSql::LowPrecisionInt32) return QVariant(int(d));
        return d;
    }
    case QMetaType::QDate: return QDate::fromString(QString::fromLatin1(V, Len), Qt::ISODate);
    case QMetaType::QTime: return QTime::fromString(QString::fromLatin1(V, Len), Qt::ISODate);
    case QMetaType::QDateTime: {
        QString s = QString::fromLatin1(V, Len);
        // Too short for a date: "infinity", with 8 characters, gives an invalid date-time.
        if (s.size() < 10) return QDateTime();
        // A zone offset of hours alone ("+05") gets its minutes.
        const QChar sign = s[s.size() - 3];
        // In "2024-01-02 03:04:05+05" the third character from the end is the plus, so ":00" is
        // added; "+05:30" has a colon there and stays as it is.
        if (sign == u'-' || sign == u'+') s += QStringLiteral(":00");
        return QDateTime::fromString(s, Qt::ISODate).toLocalTime();
    }
    case QMetaType::QByteArray: {
        size_t n = 0;
        unsigned char* b = PQunescapeBytea(reinterpret_cast<const unsigned char*>(V), &n);
        // The bytes are copied because libpq allocated the buffer and PQfreemem must release it.
        QByteArray out(reinterpret_cast<const char*>(b), qsizetype(n));
        PQfreemem(b);
        return out;
    }
    default: return QString::fromUtf8(V, Len);
    }
}

namespace {

// Whether a bound value goes as SQL NULL: no value, or a null text, bytes or date.
bool IsNullValue(const QVariant& V) {
    // In Qt 6 a variant holding a null QString is not itself null, so the contained value is asked
    // as well. An empty but non-null text is not NULL.
    if (V.isNull()) return true;
    switch (V.typeId()) {
    case QMetaType::QString: return static_cast<const QString*>(V.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray*>(V.constData())->isNull();
    case QMetaType::QDateTime: return static_cast<const QDateTime*>(V.constData())->isNull();
    case QMetaType::QDate: return static_cast<const QDate*>(V.constData())->isNull();
    case QMetaType::QTime: return static_cast<const QTime*>(V.constData())->isNull();
    default: return false;
    }
}

}  // namespace

// Returns false for SQL NULL, and the caller then passes a null pointer in place of the text.
bool PgParamText(const QVariant& V, QByteArray& Out) {
    if (IsNullValue(V)) return false;
    switch (V.typeId()) {
    case QMetaType::QString: Out = static_cast<const QString*>(V.constData())->toUtf8(); return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = V.toDouble();
        // The same words that PgDriverValue reads back.
        if (std::isnan(d)) Out = "NaN";
        else if (std::isinf(d)) Out = d < 0 ? "-Infinity" : "Infinity";
        else Out = V.toString().toLatin1();
        return true;
    }
    // The hex form of bytea: bytes 01 and FF become \x01ff.
    case QMetaType::QByteArray: Out = "\\x" + V.toByteArray().toHex(); return true;
    case QMetaType::QDate: {
        const QDate d = V.toDate();
        if (!d.isValid()) return false;
        Out = d.toString(Qt::ISODate).toLatin1();
        return true;
    }
    case QMetaType::QTime: {
        const QTime t = V.toTime();
        if (!t.isValid()) return false;
        Out = t.toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
        return true;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = V.toDateTime();
        if (!dt.isValid()) return false;
        // Sent in UTC with an explicit Z, so the instant does not hang on the session's time zone:
        // 10:00 at +02:00 goes as 08:00:00.000Z. The C locale keeps the digits plain.
        Out = (QLocale::c().toString(dt.toUTC(), QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + u'Z').toLatin1();
        return true;
    }
    default: Out = V.toString().toUtf8(); return true;
    }
}

namespace {

bool IsStaleStatement(const QSqlError& E) {
    // 26000: the prepared statement is gone; 0A000: its columns changed under it.
    return E.nativeErrorCode() == u"26000" || E.nativeErrorCode() == u"0A000";
}

}  // namespace

pg_conn* PgConnection(const QSqlDatabase& Db) {
    const QSqlDriver* d = Db.driver();
    const QVariant h = d ? d->handle() : QVariant();
    // The type name is checked because the cast below is unchecked; a handle of another driver
    // gives nullptr. The connection still belongs to the driver.
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0)) return nullptr;
    return *static_cast<pg_conn* const*>(h.constData());
}

QSqlError TPgRows::Failure(const char* What, pg_result* R) const { return PgError(FConn, What, R); }

// R must not be cleared yet, since the SQLSTATE is read from it. That code becomes the native
// error code IsStaleStatement tests; without R it stays empty, and the error never counts as
// stale.
QSqlError PgError(pg_conn* Conn, const char* What, const pg_result* R) {
    QString msg = QString::fromUtf8(PQerrorMessage(Conn));
    QString code;
    if (R) {
        code = QString::fromLatin1(PQresultErrorField(R, PG_DIAG_SQLSTATE));
        msg += QStringLiteral("(%1)").arg(code);
    }
    return QSqlError(QStringLiteral("QPSQL: ") + QCoreApplication::translate("QPSQLResult", What), msg,
                     QSqlError::StatementError, code);
}

void TPgRows::Discard() {
    // libpq takes no new command until PQgetResult has returned null, so the rows of an abandoned
    // query are read and dropped here.
    while (PGresult* r = PQgetResult(FConn))
        PQclear(r);
}

TPgRows::TPgRows(pg_conn* Conn, TStatementCache& Cache, const TSQLDialect& Dialect, const QString& Text,
                 const std::vector<QVariant>& Values, QSql::NumericalPrecisionPolicy Policy)
    : FConn(Conn), FDialect(Dialect), FPolicy(Policy) {
    // Whatever an earlier statement left unread goes first, as the driver does.
    Discard();
    const QByteArray utf8 = Text.toUtf8();
    // Without values the text is sent as it is, with neither a prepared statement nor the cache
    // involved.
    if (Values.empty()) {
        if (!PQsendQuery(FConn, utf8.constData())) {
            FError = Failure("Unable to send query", nullptr);
            return;
        }
        Start();
        return;
    }
    // Sized in advance and never resized: ptrs points into these buffers until the statement is
    // sent. An entry left null in ptrs is sent as SQL NULL.
    std::vector<QByteArray> texts(Values.size());
    std::vector<const char*> ptrs(Values.size(), nullptr);
    for (size_t i = 0; i < Values.size(); ++i)
        if (PgParamText(Values[i], texts[i])) ptrs[i] = texts[i].constData();
    // The second pass is reached only when a cached statement turned out stale. A freshly prepared
    // one returns whatever the outcome, so the loop cannot go on retrying.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QByteArray name = Cache.ServerName(Text);
        const bool fresh = name.isEmpty();
        if (fresh) {
            name = TStatementCache::NewServerName();
            PGresult* r = PQprepare(FConn, name.constData(), utf8.constData(), 0, nullptr);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            // The error is taken before PQclear frees the result it comes from.
            if (!ok) FError = Failure("Unable to prepare statement", r);
            PQclear(r);
            if (!ok) {
                FPrepared = false;
                return;
            }
            // Recorded only once the server has accepted the statement, so a failed preparation
            // leaves no name in the cache.
            Cache.AddServerName(Text, name);
            // The statement it pushed out of the cache goes from the server too.
            for (const QByteArray& gone : Cache.TakeEvicted())
                PQclear(PQexec(FConn, "DEALLOCATE " + gone));
        }
        // The null arrays mean that the parameters go as zero-terminated text; the final 0 asks
        // for text results, which the converters here expect.
        if (!PQsendQueryPrepared(FConn, name.constData(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0)) {
            FError = Failure("Unable to send query", nullptr);
            return;
        }
        if (Start() || fresh || !IsStaleStatement(FError)) return;
        // A statement kept from an earlier run that no longer fits: prepared again, once.
        PQclear(std::exchange(FResult, nullptr));
        // What is left of the failed run is drained before the next command. The result of
        // DEALLOCATE is ignored, as after 26000 there is nothing to remove.
        Discard();
        Cache.Forget(Text);
        PQclear(PQexec(FConn, "DEALLOCATE " + name));
        // Cleared so that a successful second run does not report the first one's error.
        FError = QSqlError();
    }
}

TPgRows::~TPgRows() {
    PQclear(FResult);
    Discard();
}

bool TPgRows::Start() {
    // Must come right after the send and before the first PQgetResult; libpq refuses the mode at
    // other times.
    PQsetSingleRowMode(FConn);
    FResult = PQgetResult(FConn);
    if (!FResult) {
        FError = Failure("Unable to create query", nullptr);
        return false;
    }
    switch (PQresultStatus(FResult)) {
    // A first row means more results follow. A query with no rows goes straight to
    // PGRES_TUPLES_OK, where FMore is not set and Next finds no tuples.
    case PGRES_SINGLE_TUPLE: FMore = true; [[fallthrough]];
    case PGRES_TUPLES_OK: FSelect = true; break;
    // A command without a result set succeeds with FSelect unset, so Next returns false at once.
    case PGRES_COMMAND_OK: return true;
    default: FError = Failure("Unable to create query", FResult); return false;
    }
    FColumns = PQnfields(FResult);
    FTypes.resize(size_t(FColumns));
    FKinds.resize(size_t(FColumns));
    for (int i = 0; i < FColumns; ++i) {
        // Kept for the whole result, as its rows share their columns; AppendTo then needs no type
        // lookup per cell.
        FTypes[size_t(i)] = PQftype(FResult, i);
        FKinds[size_t(i)] = KindOf(FTypes[size_t(i)]).id();
    }
    return true;
}

QSqlField TPgRows::Field(int Col) const { return PgField(FResult, Col); }

QSqlField PgField(const pg_result* R, int Col) {
    const Oid type = PQftype(R, Col);
    QSqlField f(QString::fromUtf8(PQfname(R, Col)), KindOf(type));
    f.setSqlType(int(type));
    int len = PQfsize(R, Col);
    int precision = PQfmod(R, Col);
    switch (type) {
    case kTimestamp:
    // Fixed at 3, for milliseconds, whatever the column declares.
    case kTimestampTz: precision = 3; break;
    case kNumeric:
        if (precision != -1) {
            // The modifier packs both numbers plus 4: numeric(10,2) has 655366, which gives length
            // 10 from the high half and, less 4, precision 2 from the low half.
            len = precision >> 16;
            precision = (precision - 4) & 0xffff;
        }
        break;
    case kBit:
    case kVarbit:
        // For bit types the modifier is the length itself, with no 4 added.
        len = precision;
        precision = -1;
        break;
    default:
        // Types of variable size report -1, and their modifier is the declared length plus 4:
        // varchar(20) has 24, so the length is 20.
        if (len == -1 && precision >= 4) {
            len = precision - 4;
            precision = -1;
        }
    }
    f.setLength(len);
    f.setPrecision(precision);
    return f;
}

TFieldDef TPgRows::ColumnDef(int Col) const {
    const QSqlField f = Field(Col);
    TFieldDef d;
    d.Name = f.name();
    d.DataType = FDialect.FieldType(f, d.Size, d.Precision);
    return d;
}

bool TPgRows::Next() {
    // Start has already fetched the first result, so the first call only tells whether it holds a
    // row.
    if (FFirst) {
        FFirst = false;
        return FResult && FSelect && PQntuples(FResult) > 0;
    }
    if (!FMore) return false;
    PQclear(FResult);
    FResult = PQgetResult(FConn);
    if (!FResult) {
        FMore = false;
        FError = Failure("Unable to get result", nullptr);
        return false;
    }
    switch (PQresultStatus(FResult)) {
    case PGRES_SINGLE_TUPLE: return true;
    // In single-row mode the rows are followed by an empty result that marks the end. An error can
    // still arrive after good rows, so a false return has to be told apart from the end by FError.
    case PGRES_TUPLES_OK: FMore = false; return false;
    default:
        FMore = false;
        FError = Failure("Unable to get result", FResult);
        return false;
    }
}

void TPgRows::AppendTo(TRecordStore& Rows, int Col, TFieldType T) const {
    // Each result carries a single row, hence row 0 throughout.
    if (PQgetisnull(FResult, 0, Col)) return Rows.Append(Col, rtl::Variant::Null());
    const char* v = PQgetvalue(FResult, 0, Col);
    const int len = PQgetlength(FResult, 0, Col);
    switch (FKinds[size_t(Col)]) {
    case QMetaType::QString:
        // Text goes to the store as raw UTF-8, without a QString for each cell. When the column's
        // declared type does not fit the kind, the general path below takes over.
        if (IsTextType(T) || IsMemoType(T)) return Rows.AppendUtf8(Col, v, len);
        break;
    case QMetaType::Int:
        if (IsIntegerType(T)) return Rows.Append(Col, ConvertToFieldType(rtl::Variant(int64_t(std::atoi(v))), T));
        break;
    default: break;
    }
    // The slower path for the remaining kinds: first the Qt value, then the dialect's conversion
    // to the field type.
    Rows.Append(Col, FDialect.FromDatabase(PgDriverValue(v, len, FTypes[size_t(Col)], FPolicy), T));
}

}  // namespace db
