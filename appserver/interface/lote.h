#pragma once
// A statement of the interface prepared once on this thread's writer connection and run for
// many rows of values (bulk inserts and updates inside one transaction), or a query read row
// by row. Values bind as the
// server binds them everywhere (appserver::ToSqlValue). On SQLite the statement runs on the
// connection's own handle, without the per-value cost of the generic binding.
#include "appserver/database.h"
#include "rtl/variant.h"

#include <QSqlQuery>
#include <QString>
#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace interfaz {

class TLote {
public:
    /// Prepares the statement; rtl::EDatabaseError with the driver's text when refused.
    TLote(appserver::TDatabase& db, const QString& sql);
    ~TLote();
    TLote(const TLote&) = delete;
    TLote& operator=(const TLote&) = delete;
    /// Binds the values in order and runs; returns the rows it changed.
    int Ejecutar(const std::vector<rtl::Variant>& valores);
    /// Binds the values in order, runs a query and hands each row's columns (as Qt SQL reads
    /// them: integers, doubles, texts, nulls) to fila.
    void Consultar(const std::vector<rtl::Variant>& valores,
                   const std::function<void(const std::vector<QVariant>&)>& fila);

private:
    void Enlazar(const std::vector<rtl::Variant>& valores);
    [[noreturn]] void Fallo(const QString& texto) const;
    QSqlQuery FQuery;
    sqlite3* FLite = nullptr;
    sqlite3_stmt* FStmt = nullptr;
    QString FSql;
};

}  // namespace interfaz
