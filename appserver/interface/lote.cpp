#include "appserver/interface/lote.h"

#include "appserver/sqlcheck.h"
#include "appserver/sqlitebind.h"
#include "appserver/sqlvalues.h"
#include "rtl/exceptions.h"

#include <QSqlError>
#include <QSqlRecord>
#include <sqlite3.h>

namespace interfaz {

namespace {

QString TextoDe(const QSqlError& e) {
    const QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.driverText().trimmed() : t;
}

}  // namespace

TLote::TLote(appserver::TDatabase& db, const QString& sql) : FSql(sql) {
    QSqlDatabase w = db.Writer();
    FLite = db.LocalFile() ? appserver::SqliteHandle(w) : nullptr;
    if (FLite) {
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

void TLote::Enlazar(const std::vector<rtl::Variant>& valores) {
    if (!FStmt) {
        for (size_t i = 0; i < valores.size(); ++i)
            FQuery.bindValue(int(i), appserver::ToSqlValue(valores[i]));
        return;
    }
    sqlite3_reset(FStmt);
    for (size_t i = 0; i < valores.size(); ++i) {
        const int rc = appserver::BindSqliteValue(FStmt, int(i) + 1, appserver::ToSqlValue(valores[i]));
        if (rc != SQLITE_OK) Fallo(QString::fromUtf8(sqlite3_errmsg(FLite)));
    }
}

int TLote::Ejecutar(const std::vector<rtl::Variant>& valores) {
    Enlazar(valores);
    if (!FStmt) {
        if (!FQuery.exec()) Fallo(TextoDe(FQuery.lastError()));
        return FQuery.numRowsAffected();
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

void TLote::Consultar(const std::vector<rtl::Variant>& valores,
                      const std::function<void(const std::vector<QVariant>&)>& fila) {
    Enlazar(valores);
    std::vector<QVariant> v;
    if (!FStmt) {
        if (!FQuery.exec()) Fallo(TextoDe(FQuery.lastError()));
        v.resize(size_t(FQuery.record().count()));
        while (FQuery.next()) {
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = FQuery.value(int(i));
            fila(v);
        }
        return;
    }
    v.resize(size_t(sqlite3_column_count(FStmt)));
    int rc;
    while ((rc = sqlite3_step(FStmt)) == SQLITE_ROW) {
        for (int i = 0; i < int(v.size()); ++i) {
            switch (sqlite3_column_type(FStmt, i)) {
            case SQLITE_NULL: v[size_t(i)] = QVariant(); break;
            case SQLITE_INTEGER: v[size_t(i)] = QVariant(qlonglong(sqlite3_column_int64(FStmt, i))); break;
            case SQLITE_FLOAT: v[size_t(i)] = QVariant(sqlite3_column_double(FStmt, i)); break;
            default:
                v[size_t(i)] = QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(FStmt, i)),
                                       sqlite3_column_bytes16(FStmt, i) / 2);
            }
        }
        fila(v);
    }
    const QString texto = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(FLite));
    sqlite3_reset(FStmt);
    if (!texto.isEmpty()) Fallo(texto);
}

void TLote::Fallo(const QString& texto) const { appserver::StatementError(texto, FSql); }

}  // namespace interfaz
