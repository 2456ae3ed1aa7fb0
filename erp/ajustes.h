#pragma once
// The ERP service's settings: the same INI sections as the application server's ([Server],
// [Database], [Sessions] PasswordIterations, [Demo]), with its own defaults: the SQLite file
// vnerp.db, port 8543, the database password in $VNERP_DB_PASSWORD.
#include "appserver/settings.h"

namespace erp {

struct TAjustes {
    appserver::ServerSettings Servidor;
    QString UsuarioDemo = QStringLiteral("NOMINA");  // [Demo] User
};

TAjustes CargarAjustes(const QString& archivo, const QString& datos);

}  // namespace erp
