#include "library/dbgnlibre.h"

#include "db/dberrors.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace gnlibre {

namespace {

const QString kSeccion = QStringLiteral("DBGnLibre");

QString LeerClave(const QString& archivo) {
    const QByteArray env = qgetenv("VARNEK_GNLIBRE_PASSWORD");
    if (!env.isEmpty()) return QString::fromUtf8(env);
    QSettings ini(archivo, QSettings::IniFormat);
    const QString nombre = ini.value(kSeccion + QStringLiteral("/PasswordFile")).toString().trimmed();
    if (nombre.isEmpty()) return QString();
    QFile f(nombre);
    if (!f.open(QIODevice::ReadOnly))
        throw rtl::EDatabaseError(QStringLiteral("No se pudo leer el archivo de contraseña de la conexión DBGnLibre"));
    // The first line; a trailing line break is not part of the password.
    QByteArray linea = f.readLine();
    while (linea.endsWith('\n') || linea.endsWith('\r')) linea.chop(1);
    return QString::fromUtf8(linea);
}

} // namespace

QString ArchivoConexion() {
    const QByteArray env = qgetenv("VARNEK_GNLIBRE_INI");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/varnek/gnlibre.ini");
}

void ConfigurarDBGnLibre(SDatabase& Db) {
    const QString archivo = ArchivoConexion();
    QSettings ini(archivo, QSettings::IniFormat);
    ini.beginGroup(kSeccion);
    const QString driver = ini.value(QStringLiteral("DriverName")).toString().trimmed();
    Db.SetDriverName(driver.isEmpty() ? QStringLiteral("MSSQL") : driver);
    Db.SetServer(ini.value(QStringLiteral("Server")).toString().trimmed());
    Db.SetPort(ini.value(QStringLiteral("Port"), 0).toInt());
    Db.SetDatabase(ini.value(QStringLiteral("Database")).toString().trimmed());
    Db.SetUserName(ini.value(QStringLiteral("UserName")).toString().trimmed());
    QStringList extra;
    // QSettings splits a value with commas into a list; ";" separates the settings.
    const QString params = ini.value(QStringLiteral("Params")).toStringList().join(u',');
    for (const QString& p : params.split(u';', Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty()) extra << p.trimmed();
    Db.SetParams(extra);
    ini.endGroup();
    Db.SetLoginPrompt(false);
    Db.SetHostTransaction(false);
    Db.SetIsolationLevel(0);
    Db.BeforeConnect = [archivo](db::TSQLConnection* c) { c->SetPassword(LeerClave(archivo)); };
}

QStringList SentenciasDeSesion(const QString& DriverName) {
    const QString id = DriverName.toUpper();
    if (id == u"MSSQL") return {QStringLiteral("SET NOCOUNT OFF"), QStringLiteral("SET DATEFORMAT dmy")};
    if (id == u"ORA") return {QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'")};
    return {};
}

} // namespace gnlibre
