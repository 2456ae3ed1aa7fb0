#pragma once
// A statement of the interface prepared once on this thread's writer connection and run for
// many rows of values (bulk inserts and updates inside one transaction).
#include "appserver/database.h"
#include "rtl/variant.h"

#include <QSqlQuery>
#include <QString>
#include <vector>

namespace interfaz {

class TLote {
public:
    /// Prepares the statement; rtl::EDatabaseError with the driver's text when refused.
    TLote(appserver::TDatabase& db, const QString& sql);
    /// Binds the values in order and runs; returns the rows it changed.
    int Ejecutar(const std::vector<rtl::Variant>& valores);

private:
    [[noreturn]] void Fallo() const;
    QSqlQuery FQuery;
    QString FSql;
};

} // namespace interfaz
