#pragma once
// The library's own connection: its installation settings and its per-driver session set-up.
//
// Settings file: $VARNEK_GNLIBRE_INI, else <user config>/varnek/gnlibre.ini, section
// [DBGnLibre]: DriverName (default "MSSQL"), Server, Port, Database, UserName, and Params
// (extra "name=value" settings separated by ";", such as ODBCDriver=FreeTDS). The password
// is never kept in that file: it comes from $VARNEK_GNLIBRE_PASSWORD or from the file named
// by the PasswordFile key, and is read only when the connection connects. Nothing here
// logs or shows a setting.
#include "host/sdatabase.h"
#include "host/squery.h"

#include <QString>
#include <QStringList>

namespace gnlibre {

/// The settings file of the library's connection.
QString ArchivoConexion();

/// Driver and connection values from the settings file (a missing file keeps the defaults);
/// the password is read before each connect.
void ConfigurarDBGnLibre(SDatabase& Db);

/// The session statements of a driver, in order: "MSSQL" and "ORA" (without regard to
/// case) have theirs, any other driver none.
QStringList SentenciasDeSesion(const QString& DriverName);

} // namespace gnlibre
