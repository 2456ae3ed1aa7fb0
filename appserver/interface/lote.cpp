#include "appserver/interface/lote.h"

#include "appserver/sqlcheck.h"
#include "appserver/sqlvalues.h"
#include "rtl/exceptions.h"

#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>

namespace interfaz {

namespace {

QString TextoDe(const QSqlError& e) {
    const QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.driverText().trimmed() : t;
}

} // namespace

TLote::TLote(appserver::TDatabase& db, const QString& sql) : FSql(sql) {
    QSqlDatabase w = db.Writer();
    const QVariant h = w.driver()->handle();
    if (db.Dialect() == appserver::TDialect::SQLite && h.isValid() &&
        qstrcmp(h.typeName(), "sqlite3*") == 0) {
        FLite = *static_cast<sqlite3* const*>(h.constData());
        if (sqlite3_prepare16_v2(FLite, sql.utf16(), int(sql.size() * 2), &FStmt, nullptr) != SQLITE_OK)
            Fallo(QString::fromUtf8(sqlite3_errmsg(FLite)));
        return;
    }
    FQuery = QSqlQuery(w);
    FQuery.setForwardOnly(true);
    if (!FQuery.prepare(sql)) Fallo(TextoDe(FQuery.lastError()));
}

TLote::~TLote() {
    if (FStmt) sqlite3_finalize(FStmt);
}

int TLote::Ejecutar(const std::vector<rtl::Variant>& valores) {
    if (!FStmt) {
        for (size_t i = 0; i < valores.size(); ++i)
            FQuery.bindValue(int(i), appserver::ToSqlValue(valores[i]));
        if (!FQuery.exec()) Fallo(TextoDe(FQuery.lastError()));
        return FQuery.numRowsAffected();
    }
    sqlite3_reset(FStmt);
    for (size_t i = 0; i < valores.size(); ++i) {
        const QVariant v = appserver::ToSqlValue(valores[i]);
        const int k = int(i) + 1;
        int rc = SQLITE_OK;
        switch (v.typeId()) {
        case QMetaType::UnknownType: rc = sqlite3_bind_null(FStmt, k); break;
        case QMetaType::Bool:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: rc = sqlite3_bind_int64(FStmt, k, v.toLongLong()); break;
        case QMetaType::Double: rc = sqlite3_bind_double(FStmt, k, v.toDouble()); break;
        default: {
            const QString s = v.toString();
            rc = sqlite3_bind_text16(FStmt, k, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK) Fallo(QString::fromUtf8(sqlite3_errmsg(FLite)));
    }
    const int rc = sqlite3_step(FStmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        const QString texto = QString::fromUtf8(sqlite3_errmsg(FLite));
        sqlite3_reset(FStmt);
        Fallo(texto);
    }
    sqlite3_reset(FStmt);
    return sqlite3_changes(FLite);
}

void TLote::Fallo(const QString& texto) const {
    throw rtl::EDatabaseError(QStringLiteral("Error de la base de datos: %1\nSentencia: %2")
                                  .arg(texto, appserver::FoldBlanks(FSql)));
}

} // namespace interfaz
