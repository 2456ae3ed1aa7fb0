/*
 * Reaches the raw SQLite handle under a Qt SQL connection and binds variants to raw statements,
 * choosing SQLite's storage class from the type each variant holds.
 */
#include "appserver/sqlitebind.h"

#include <QSqlDriver>
#include <sqlite3.h>

namespace appserver {

sqlite3* SqliteHandle(const QSqlDatabase& db) {
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

int BindSqliteValue(sqlite3_stmt* stmt, int index, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType: return sqlite3_bind_null(stmt, index);
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::Double: return sqlite3_bind_double(stmt, index, v.toDouble());
    default: {
        const QString s = v.toString();
        // The length is in bytes, two for each UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy the
        // text, as s is gone once this returns.
        return sqlite3_bind_text16(stmt, index, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
    }
    }
}

} // namespace appserver
