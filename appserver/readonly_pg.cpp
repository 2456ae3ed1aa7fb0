// PostgreSQL: the statement runs prepared (the server refuses several commands in one
// prepared statement) inside a READ ONLY transaction that is always rolled back.
#include "appserver/database.h"
#include "appserver/readonly.h"
#include "appserver/readwatch.h"
#include "remote/callpresence.h"
#include "appserver/schema.h"
#include "appserver/sqlvalues.h"
#include "db/datapacket.h"
#include "db/param.h"
#include "db/pgreader.h"
#include "db/sqlerror.h"
#include "rtl/exceptions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <libpq-fe.h>
#include <thread>

namespace appserver {

namespace {

// Field of a column from its PostgreSQL type identifier.
db::DataPacketField PgField(const QSqlField& f) {
    db::DataPacketField out;
    out.Name = f.name();
    using db::TFieldType;
    switch (f.typeID()) {
    case 16: out.DataType = TFieldType::ftBoolean; break;
    case 21: out.DataType = TFieldType::ftSmallint; break;
    case 23: out.DataType = TFieldType::ftInteger; break;
    case 20: out.DataType = TFieldType::ftLargeint; break;
    case 700: case 701: case 1700: out.DataType = TFieldType::ftFloat; break;
    case 1082: out.DataType = TFieldType::ftDate; break;
    case 1114: case 1184: out.DataType = TFieldType::ftDateTime; break;
    case 1083: out.DataType = TFieldType::ftTime; break;
    case 1042: out.DataType = TFieldType::ftFixedChar; out.Size = std::max(0, f.length()); break;
    case 1043: out.DataType = TFieldType::ftString; out.Size = std::max(0, f.length()); break;
    case 25: out.DataType = TFieldType::ftMemo; break;
    case 17: out.DataType = TFieldType::ftBlob; break;
    default: out.DataType = TFieldType::ftUnknown; break;
    }
    return out;
}

rtl::Variant Natural(const QVariant& v) {
    if (v.isNull()) return rtl::Variant::Null();
    switch (v.typeId()) {
    case QMetaType::Bool: return rtl::Variant(int64_t(v.toBool()));
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
        return rtl::Variant(int64_t(v.toLongLong()));
    case QMetaType::Double: return rtl::Variant(v.toDouble());
    case QMetaType::QDate: return rtl::Variant(v.toDate().toString(Qt::ISODate));
    case QMetaType::QDateTime: return rtl::Variant(v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    case QMetaType::QTime: return rtl::Variant(QStringLiteral("1899-12-30T") + v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")));
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return rtl::Variant::FromString(QString::fromLatin1(b), rtl::varString);
    }
    default: return rtl::Variant(v.toString());
    }
}

// PostgreSQL folds unquoted names to lower case; a column keeps the spelling the statement
// gives it, or else the schema's.
QString Spelling(const QString& sql, const QString& name) {
    const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9_])%1(?![A-Za-z0-9_])").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::CaseInsensitiveOption);
    const auto m = word.match(sql);
    return m.hasMatch() ? m.captured(0) : SchemaSpelling(name);
}

// While a statement runs, asks every 100 ms whether its client is still there and, when it
// has gone, cancels the statement from a connection of its own: PostgreSQL computes an
// answer before it sends any row, so the reading thread cannot ask in between.
class ClientWatchdog {
public:
    ClientWatchdog(QSqlDatabase& db, std::function<bool()> present) {
        PGconn* pg = db::PgConnection(db);
        if (!present || !pg) return;
        const int pid = PQbackendPID(pg);
        const QString host = db.hostName(), name = db.databaseName(), user = db.userName(), password = db.password();
        const int port = db.port();
        FThread = std::thread([=, this] {
            while (!FDone.load()) {
                std::unique_lock lock(FMutex);
                if (FWake.wait_for(lock, std::chrono::milliseconds(100), [this] { return FDone.load(); })) return;
                lock.unlock();
                if (present()) continue;
                FCancelled = true;
                const QString connection = QStringLiteral("vnmtupex-cancelar-%1").arg(pid);
                {
                    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
                    c.setHostName(host);
                    c.setPort(port);
                    c.setDatabaseName(name);
                    c.setUserName(user);
                    c.setPassword(password);
                    if (c.open()) QSqlQuery(c).exec(QStringLiteral("SELECT pg_cancel_backend(%1)").arg(pid));
                    c.close();
                }
                QSqlDatabase::removeDatabase(connection);
                return;
            }
        });
    }
    ~ClientWatchdog() {
        FDone = true;
        FWake.notify_all();
        if (FThread.joinable()) FThread.join();
    }
    /// Whether it cancelled the statement because the client had gone.
    bool Cancelled() const { return FCancelled.load(); }

private:
    std::atomic<bool> FDone{false}, FCancelled{false};
    std::mutex FMutex;
    std::condition_variable FWake;
    std::thread FThread;
};

// One statement's answer read through libpq, one row at a time as the server sends them;
// whatever is left unread is dropped when it ends, so the connection is free again.
class TPgAnswer {
public:
    explicit TPgAnswer(PGconn* pg) : Pg(pg) {}
    ~TPgAnswer() {
        PQclear(R);
        while (PGresult* r = PQgetResult(Pg)) PQclear(r);
    }
    TPgAnswer(const TPgAnswer&) = delete;
    TPgAnswer& operator=(const TPgAnswer&) = delete;
    PGconn* Pg;
    PGresult* R = nullptr;
};

[[noreturn]] void Fail(const QString& what, const QString& sql, const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) t = e.text();
    throw db::ESQLError(db::ESQLError::TKind::Statement, QStringLiteral("%1: %2").arg(what, t), QStringLiteral("PG"),
                        QString(), sql, t, e.nativeErrorCode());
}

// A failed read: stopped by the server at the time limit or because its client left, or
// another failure.
[[noreturn]] void ReadFailed(const QString& sql, const QSqlError& e, TReadWatch& watch, const ClientWatchdog& watchdog) {
    // 57014: the statement was cancelled, at the time limit or because its client left.
    if (e.nativeErrorCode() == u"57014") {
        if (watchdog.Cancelled()) watch.MustStop();
        watch.Stopped();
    }
    Fail(QStringLiteral("Error al leer la consulta"), sql, e);
}

// Runs the statement prepared, each marker bound to its parameter; the fields of its columns,
// the answer standing on its first result.
std::vector<db::DataPacketField> Start(TPgAnswer& a, const QString& sql, const db::TParams& params, TReadWatch& watch,
                                       const ClientWatchdog& watchdog, const QString& spelling) {
    // The server itself stops at one row past the limit: libpq keeps a whole answer in
    // memory before the first row is read.
    QString text = sql.trimmed();
    while (text.endsWith(u';')) text.chop(1);
    const QString head = QStringLiteral("SELECT * FROM (\n");
    text = head + text + QStringLiteral("\n) AS vnm_consulta LIMIT %1").arg(watch.Limits().MaxRows + 1);
    // Each marker becomes a numbered parameter of its own.
    QString numbered;
    std::vector<const db::TParam*> bound;
    qsizetype from = 0;
    for (const auto& m : db::FindSQLMarkers(text)) {
        numbered += QStringView(text).mid(from, m.Position - from);
        numbered += u'$' + QString::number(bound.size() + 1);
        from = m.Position + m.Length;
        bound.push_back(params.FindParam(m.Name));
    }
    numbered += QStringView(text).mid(from);
    // Unnamed: the server refuses several commands in it, and the next statement replaces it.
    PGresult* prepared = PQprepare(a.Pg, "", numbered.toUtf8().constData(), 0, nullptr);
    const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    const QSqlError refused = ok ? QSqlError() : db::PgError(a.Pg, "Unable to prepare statement", prepared);
    PQclear(prepared);
    if (!ok) Fail(QStringLiteral("La consulta no es válida"), sql, refused);
    std::vector<QByteArray> texts(bound.size());
    std::vector<const char*> values(bound.size(), nullptr);
    const auto markers = db::FindSQLMarkers(text);
    for (size_t i = 0; i < bound.size(); ++i) {
        if (!bound[i]) throw rtl::EDatabaseError(QStringLiteral("Falta el parámetro %1 de la consulta").arg(markers[i].Name));
        if (db::PgParamText(ToSqlValue(bound[i]->Value()), texts[i])) values[i] = texts[i].constData();
    }
    if (!PQsendQueryPrepared(a.Pg, "", int(values.size()), values.data(), nullptr, nullptr, 0))
        ReadFailed(sql, db::PgError(a.Pg, "Unable to send query", nullptr), watch, watchdog);
    PQsetSingleRowMode(a.Pg);
    a.R = PQgetResult(a.Pg);
    const ExecStatusType status = a.R ? PQresultStatus(a.R) : PGRES_FATAL_ERROR;
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK)
        ReadFailed(sql, db::PgError(a.Pg, "Unable to create query", a.R), watch, watchdog);
    std::vector<db::DataPacketField> fields;
    for (int c = 0; c < PQnfields(a.R); ++c) {
        fields.push_back(PgField(db::PgField(a.R, c)));
        fields.back().Name = Spelling(spelling.isEmpty() ? sql : spelling, fields.back().Name);
    }
    if (fields.empty()) throw rtl::EDatabaseError(QStringLiteral("Solo se admiten consultas que lean datos"));
    return fields;
}

// Moves to the next row; false at the end. The first call stands on the first row.
bool NextRow(TPgAnswer& a, bool& first, const QString& sql, TReadWatch& watch, const ClientWatchdog& watchdog) {
    if (first) {
        first = false;
        if (PQresultStatus(a.R) == PGRES_SINGLE_TUPLE) return true;
    }
    if (PQresultStatus(a.R) != PGRES_SINGLE_TUPLE) return false;
    PQclear(a.R);
    a.R = PQgetResult(a.Pg);
    if (!a.R) ReadFailed(sql, db::PgError(a.Pg, "Unable to get result", nullptr), watch, watchdog);
    switch (PQresultStatus(a.R)) {
    case PGRES_SINGLE_TUPLE: return true;
    case PGRES_TUPLES_OK: return false;
    default: ReadFailed(sql, db::PgError(a.Pg, "Unable to get result", a.R), watch, watchdog);
    }
    return false;
}

// Column c of the current row in its natural kind, and the bytes it takes in the answer,
// about (sixteen, and two for each UTF-16 unit of a text or byte of binary data).
rtl::Variant RowValue(const PGresult* r, int c, qint64& bytes) {
    bytes += 16;
    if (PQgetisnull(r, 0, c)) return rtl::Variant::Null();
    const char* v = PQgetvalue(r, 0, c);
    const int len = PQgetlength(r, 0, c);
    const Oid type = PQftype(r, c);
    switch (db::PgValueKind(type)) {
    case QMetaType::QString: {
        QString t = QString::fromUtf8(v, len);
        bytes += qint64(t.size()) * 2;
        return rtl::Variant(std::move(t));
    }
    case QMetaType::Int: return rtl::Variant(int64_t(std::atoi(v)));
    default: {
        const QVariant d = db::PgDriverValue(v, len, type);
        if (d.typeId() == QMetaType::QByteArray) bytes += qint64(d.toByteArray().size()) * 2;
        return Natural(d);
    }
    }
}

// The rest of an answer as a packet of variants.
db::DataPacket Collect(TPgAnswer& a, std::vector<db::DataPacketField> fields, const QString& sql, TReadWatch& watch,
                       const ClientWatchdog& watchdog, bool first) {
    TPacketBuilder out(std::move(fields));
    const int cols = PQnfields(a.R);
    std::vector<rtl::Variant> cells(static_cast<size_t>(cols));
    while (NextRow(a, first, sql, watch, watchdog)) {
        qint64 bytes = 0;
        for (int c = 0; c < cols; ++c) cells[size_t(c)] = RowValue(a.R, c, bytes);
        watch.Row(bytes);
        auto& row = out.NewRow();
        for (int c = 0; c < cols; ++c) row[size_t(c)] = std::move(cells[size_t(c)]);
    }
    return out.Finish();
}

db::DataPacket Query(PGconn* pg, const QString& sql, const db::TParams& params, TReadWatch& watch,
                     const ClientWatchdog& watchdog, const QString& spelling) {
    TPgAnswer a(pg);
    std::vector<db::DataPacketField> fields = Start(a, sql, params, watch, watchdog, spelling);
    return Collect(a, std::move(fields), sql, watch, watchdog, true);
}

// Writes an answer's rows into packet bytes as they come, each value converted to its
// field's kind as TPacketBuilder converts it: byte for byte the packet TPacketBuilder and
// WriteDataPacket give for the same rows. Every field has a declared type (none ftUnknown).
class TPgPacket {
public:
    explicit TPgPacket(std::vector<db::DataPacketField> fields) : FOut(std::move(fields)) {
        for (const auto& f : FOut.Fields()) {
            FTypes.push_back(f.DataType);
            FMeasured |= (f.DataType == TFieldType::ftString || f.DataType == TFieldType::ftFixedChar) && f.Size <= 0;
        }
        FWidth.assign(FTypes.size(), 0);
        if (!FMeasured) FOut.WriteMetadata();
    }

    /// Writes the current row; returns the bytes the read limits count for it.
    qint64 Row(const PGresult* r) {
        const int cols = int(FTypes.size());
        qint64 bytes = 0;
        FOut.BeginRow();
        for (int c = 0; c < cols; ++c) {
            bytes += 16;
            if (PQgetisnull(r, 0, c)) continue;
            const char* v = PQgetvalue(r, 0, c);
            const int len = PQgetlength(r, 0, c);
            const Oid type = PQftype(r, c);
            const int kind = db::PgValueKind(type);
            // After a failure the rows are only counted: the packet will not be sent.
            if (FFailure) {
                if (kind == QMetaType::QString) bytes += qint64(QString::fromUtf8(v, len).size()) * 2;
                else if (kind == QMetaType::QByteArray) bytes += qint64(db::PgDriverValue(v, len, type).toByteArray().size()) * 2;
                continue;
            }
            switch (FTypes[size_t(c)]) {
            case TFieldType::ftSmallint:
            case TFieldType::ftInteger:
            case TFieldType::ftLargeint: {
                if (kind != QMetaType::Int && kind != QMetaType::LongLong) break;
                const int64_t n = kind == QMetaType::Int ? int64_t(std::atoi(v)) : QByteArray::fromRawData(v, len).toLongLong();
                const TFieldType t = FTypes[size_t(c)];
                if (!FitsInteger(n, t)) break;  // the conversion below raises the range error
                FOut.Integer(c, t == TFieldType::ftSmallint ? int16_t(n) : t == TFieldType::ftInteger ? int32_t(n) : n);
                continue;
            }
            case TFieldType::ftBoolean:
                if (kind != QMetaType::Bool) break;
                FOut.Boolean(c, v[0] == 't');
                continue;
            case TFieldType::ftFloat: {
                if (kind != QMetaType::Double) break;
                const QVariant d = db::PgDriverValue(v, len, type);
                if (d.isValid()) FOut.Float(c, d.toDouble());
                continue;
            }
            case TFieldType::ftFixedChar:
            case TFieldType::ftString:
            case TFieldType::ftMemo: {
                if (kind != QMetaType::QString) break;
                const qsizetype units = FOut.Text(c, v, len);
                if (units < 0) break;
                Measure(c, units);
                bytes += qint64(units) * 2;
                continue;
            }
            default: break;
            }
            Fallback(c, v, len, type, kind, bytes);
        }
        FOut.EndRow();
        return bytes;
    }

    /// The packet. A value that could not be converted fails it here, after the last row (as
    /// converting the rows once all were read did).
    QByteArray Finish() {
        if (FFailure) std::rethrow_exception(FFailure);
        auto& fields = FOut.Fields();
        SizeTextFields(fields, FTypes, FWidth);
        return FOut.Finish();
    }

private:
    using TFieldType = db::TFieldType;

    // Anything else goes the way TPacketBuilder takes: the variant, converted.
    void Fallback(int c, const char* v, int len, Oid type, int kind, qint64& bytes) {
        rtl::Variant natural;
        if (kind == QMetaType::QString) {
            QString t = QString::fromUtf8(v, len);
            bytes += qint64(t.size()) * 2;
            natural = rtl::Variant(std::move(t));
        } else {
            const QVariant d = db::PgDriverValue(v, len, type);
            if (d.typeId() == QMetaType::QByteArray) bytes += qint64(d.toByteArray().size()) * 2;
            natural = Natural(d);
        }
        try {
            const rtl::Variant out = ConvertToField(natural, FTypes[size_t(c)]);
            if (out.VarType() == rtl::varUString) Measure(c, out.RawString().size());
            FOut.Value(c, out);
        } catch (...) {
            FFailure = std::current_exception();
        }
    }
    void Measure(int c, qsizetype units) {
        if (units > FWidth[size_t(c)]) FWidth[size_t(c)] = int(units);
    }

    db::TDataPacketWriter FOut;
    std::vector<TFieldType> FTypes;
    std::vector<int> FWidth;  // the longest text of each field, in UTF-16 units
    bool FMeasured = false;   // some text field has no declared width
    std::exception_ptr FFailure;
};

// The same answer written as packet bytes while it is read. A column of no known type takes
// its type from all its values, so such an answer is built first.
QByteArray PacketQuery(PGconn* pg, const QString& sql, const db::TParams& params, TReadWatch& watch,
                       const ClientWatchdog& watchdog, const QString& spelling) {
    TPgAnswer a(pg);
    std::vector<db::DataPacketField> fields = Start(a, sql, params, watch, watchdog, spelling);
    for (const auto& f : fields)
        if (f.DataType == db::TFieldType::ftUnknown)
            return db::WriteDataPacket(Collect(a, std::move(fields), sql, watch, watchdog, true));
    TPgPacket out(std::move(fields));
    bool first = true;
    while (NextRow(a, first, sql, watch, watchdog)) watch.Row(out.Row(a.R));
    return out.Finish();
}

// Runs Read(connection, watch, watchdog) in a repeatable-read, read-only transaction that is
// always rolled back, within the limits: the server itself stops a statement that runs past
// the time limit.
template <typename F>
auto InReadTransaction(QSqlDatabase& db, const ReadLimits& limits, F&& Read) {
    TTransaction guard(db, QStringLiteral("PG"),
                       {QStringLiteral("BEGIN TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"),
                        QStringLiteral("SET LOCAL statement_timeout = %1").arg(qint64(limits.StatementSeconds) * 1000)},
                       QStringLiteral("la lectura"));
    TReadWatch watch(limits);
    const ClientWatchdog watchdog(db, remote::ClientPresenceCheck());
    PGconn* pg = db::PgConnection(db);
    if (!pg) throw rtl::EDatabaseError(QStringLiteral("La conexión de lectura no es de PostgreSQL"));
    return Read(pg, watch, watchdog);
}

} // namespace

std::vector<db::DataPacket> PgReadOnlyQueries(QSqlDatabase& db, const QStringList& sqls, const db::TParams& params,
                                              const ReadLimits& limits, const QStringList& spelling) {
    // Repeatable read: every statement of the transaction reads the same snapshot.
    return InReadTransaction(db, limits, [&](PGconn* pg, TReadWatch& watch, const ClientWatchdog& watchdog) {
        std::vector<db::DataPacket> out;
        for (qsizetype i = 0; i < sqls.size(); ++i)
            out.push_back(Query(pg, sqls[i], params, watch, watchdog, spelling.value(i)));
        return out;
    });
}

QByteArray PgReadOnlyPacket(QSqlDatabase& db, const QString& sql, const db::TParams& params, const ReadLimits& limits,
                            const QString& spelling) {
    return InReadTransaction(db, limits, [&](PGconn* pg, TReadWatch& watch, const ClientWatchdog& watchdog) {
        return PacketQuery(pg, sql, params, watch, watchdog, spelling);
    });
}

} // namespace appserver
