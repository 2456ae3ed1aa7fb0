// The connection dialect of DBGnLibre: the session statements of its driver, and the SQL
// Server version configured for the workstation.
#include "library/UGnLibre.h"
#include "library/dbgnlibre.h"

#include "rtl/convert.h"
#include "rtl/inifile.h"

void TDtmGnLibre::DBGnLibreAfterConnect(QObject*) {
    // Errors are not caught: they reach the operation that opened the connection.
    for (const QString& s : gnlibre::SentenciasDeSesion(DBGnLibre->DriverName()))
        DBGnLibre->ExecSQL(s);
}

int16_t TDtmGnLibre::VersionMSSQL() {
    const rtl::TIniFile ini(QStringLiteral("c:\\varnek\\version\\textos.ini"));
    int32_t v = 0;
    if (!rtl::TryStrToInt(ini.ReadString(QStringLiteral("VERSION"), QStringLiteral("MSSQL"),
                                         QStringLiteral("65")),
                          v) ||
        v < INT16_MIN || v > INT16_MAX)
        return 65;
    return int16_t(v);
}
