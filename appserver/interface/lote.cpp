#include "appserver/interface/lote.h"

#include "appserver/sqlcheck.h"
#include "appserver/sqlvalues.h"
#include "rtl/exceptions.h"

#include <QSqlError>

namespace interfaz {

TLote::TLote(appserver::TDatabase& db, const QString& sql) : FQuery(db.Writer()), FSql(sql) {
    FQuery.setForwardOnly(true);
    if (!FQuery.prepare(sql)) Fallo();
}

int TLote::Ejecutar(const std::vector<rtl::Variant>& valores) {
    for (size_t i = 0; i < valores.size(); ++i)
        FQuery.bindValue(int(i), appserver::ToSqlValue(valores[i]));
    if (!FQuery.exec()) Fallo();
    return FQuery.numRowsAffected();
}

void TLote::Fallo() const {
    QString texto = FQuery.lastError().databaseText().trimmed();
    if (texto.isEmpty()) texto = FQuery.lastError().driverText().trimmed();
    throw rtl::EDatabaseError(QStringLiteral("Error de la base de datos: %1\nSentencia: %2")
                                  .arg(texto, appserver::FoldBlanks(FSql)));
}

} // namespace interfaz
