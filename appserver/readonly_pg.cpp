// PostgreSQL: the statement runs prepared (the server refuses several commands in one
// prepared statement) inside a READ ONLY transaction that is always rolled back.
#include "appserver/database.h"
#include "appserver/readonly.h"
#include "appserver/readwatch.h"
#include "remote/callpresence.h"
#include "appserver/schema.h"
#include "appserver/sqlvalues.h"
#include "db/param.h"
#include "db/sqlerror.h"
#include "rtl/exceptions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <condition_variable>
#include <mutex>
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
        if (!present) return;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT pg_backend_pid()")) || !q.next()) return;
        const int pid = q.value(0).toInt();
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

// The bytes a value takes in the answer, about.
qint64 ValueBytes(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString: return 16 + qint64(v.toString().size()) * 2;
    case QMetaType::QByteArray: return 16 + qint64(v.toByteArray().size()) * 2;
    default: return 16;
    }
}

db::DataPacket Query(QSqlDatabase& db, const QString& sql, const db::TParams& params, TReadWatch& watch,
                     const ClientWatchdog& watchdog) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    auto fail = [&](const QString& what) {
        QString t = q.lastError().databaseText().trimmed();
        if (t.isEmpty()) t = q.lastError().text();
        throw db::ESQLError(db::ESQLError::TKind::Statement, QStringLiteral("%1: %2").arg(what, t), QStringLiteral("PG"),
                            QString(), sql, t, q.lastError().nativeErrorCode());
    };
    // The server itself stops at one row past the limit: libpq keeps a whole answer in
    // memory before the first row is read.
    QString text = sql.trimmed();
    while (text.endsWith(u';')) text.chop(1);
    text = QStringLiteral("SELECT * FROM (\n%1\n) AS vnm_consulta LIMIT %2").arg(text).arg(watch.Limits().MaxRows + 1);
    if (!q.prepare(text)) fail(QStringLiteral("La consulta no es válida"));
    QStringList bound;
    for (const auto& m : db::FindSQLMarkers(sql)) {
        if (bound.contains(m.Name, Qt::CaseInsensitive)) continue;
        const db::TParam* p = params.FindParam(m.Name);
        if (!p) throw rtl::EDatabaseError(QStringLiteral("Falta el parámetro %1 de la consulta").arg(m.Name));
        q.bindValue(u':' + m.Name, ToSqlValue(p->Value()));
        bound << m.Name;
    }
    if (!q.exec()) {
        // 57014: the statement was cancelled, at the time limit or because its client left.
        if (q.lastError().nativeErrorCode() == u"57014") {
            if (watchdog.Cancelled()) watch.MustStop();
            watch.Stopped();
        }
        fail(QStringLiteral("Error al leer la consulta"));
    }
    const QSqlRecord rec = q.record();
    std::vector<db::DataPacketField> fields;
    for (int c = 0; c < rec.count(); ++c) {
        fields.push_back(PgField(rec.field(c)));
        fields.back().Name = Spelling(sql, fields.back().Name);
    }
    if (fields.empty()) throw rtl::EDatabaseError(QStringLiteral("Solo se admiten consultas que lean datos"));
    TPacketBuilder out(std::move(fields));
    while (q.next()) {
        qint64 bytes = 0;
        for (int c = 0; c < rec.count(); ++c) bytes += ValueBytes(q.value(c));
        watch.Row(bytes);
        auto& row = out.NewRow();
        for (int c = 0; c < rec.count(); ++c) row[c] = Natural(q.value(c));
    }
    if (q.lastError().isValid()) {
        if (q.lastError().nativeErrorCode() == u"57014") {
            if (watchdog.Cancelled()) watch.MustStop();
            watch.Stopped();
        }
        fail(QStringLiteral("Error al leer la consulta"));
    }
    return out.Finish();
}

} // namespace

std::vector<db::DataPacket> PgReadOnlyQueries(QSqlDatabase& db, const QStringList& sqls, const db::TParams& params,
                                              const ReadLimits& limits) {
    // Repeatable read: every statement of the transaction reads the same snapshot. The server
    // itself stops a statement that runs past the time limit. Left by rolling back.
    TTransaction guard(db, QStringLiteral("PG"),
                       {QStringLiteral("BEGIN TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"),
                        QStringLiteral("SET LOCAL statement_timeout = %1").arg(qint64(limits.StatementSeconds) * 1000)},
                       QStringLiteral("la lectura"));
    TReadWatch watch(limits);
    const ClientWatchdog watchdog(db, remote::ClientPresenceCheck());
    std::vector<db::DataPacket> out;
    for (const QString& sql : sqls) out.push_back(Query(db, sql, params, watch, watchdog));
    return out;
}

} // namespace appserver
