/*
 * Loads the connection settings into an SDatabase and supplies the statements its session starts
 * with. The settings are read once, when ConfigurarDBGnLibre runs, while the password waits in a
 * BeforeConnect hook. SentenciasDeSesion depends only on the driver name, so it can run after the
 * connection opens.
 */
#include "library/dbgnlibre.h"

#include "rtl/exceptions.h"
#include "rtl/inifile.h"

#include <QFile>
#include <QStandardPaths>

namespace gnlibre {

namespace {

const QString kSeccion = QStringLiteral("DBGnLibre");

// The environment variable wins over the file. With neither set the password is empty, while a
// named file that cannot be opened throws and so stops the connect.
QString LeerClave(const QString& archivo) {
    const QByteArray env = qgetenv("VARNEK_GNLIBRE_PASSWORD");
    if (!env.isEmpty()) return QString::fromUtf8(env);
    const QString nombre = rtl::TIniFile(archivo)
                               .ReadString(kSeccion, QStringLiteral("PasswordFile"), QString())
                               .trimmed();
    if (nombre.isEmpty()) return QString();
    QFile f(nombre);
    if (!f.open(QIODevice::ReadOnly))
        throw rtl::EDatabaseError(
            QStringLiteral("No se pudo leer el archivo de contraseña de la conexión DBGnLibre"));
    // The first line; a trailing line break is not part of the password.
    QByteArray linea = f.readLine();
    // Strips CR and LF in either order, so "abc\r\n" gives "abc"; spaces stay, as they may belong
    // to the password.
    while (linea.endsWith('\n') || linea.endsWith('\r'))
        linea.chop(1);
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
    const rtl::TIniFile ini(archivo);
    auto valor = [&](const char* clave) {
        return ini.ReadString(kSeccion, QString::fromLatin1(clave), QString()).trimmed();
    };
    const QString driver = valor("DriverName");
    Db.SetDriverName(driver.isEmpty() ? QStringLiteral("MSSQL") : driver);
    Db.SetServer(valor("Server"));
    Db.SetPort(ini.ReadInteger(kSeccion, QStringLiteral("Port"), 0));
    Db.SetDatabase(valor("Database"));
    Db.SetUserName(valor("UserName"));
    QStringList extra;
    // Blank pieces are dropped: "A=1; ;B=2" gives two entries. A value cannot itself contain ";".
    for (const QString& p : valor("Params").split(u';', Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty()) extra << p.trimmed();
    Db.SetParams(extra);
    Db.SetLoginPrompt(false);
    Db.SetHostTransaction(false);
    Db.SetIsolationLevel(0);
    // The path is captured by value because the hook outlives this call.
    Db.BeforeConnect = [archivo](db::TSQLConnection* c) { c->SetPassword(LeerClave(archivo)); };
}

QStringList SentenciasDeSesion(const QString& DriverName) {
    const QString id = DriverName.toUpper();
    // With dmy, '03/04/2024' is read as 3 April.
    if (id == u"MSSQL")
        return {QStringLiteral("SET NOCOUNT OFF"), QStringLiteral("SET DATEFORMAT dmy")};
    if (id == u"ORA") return {QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'")};
    return {};
}

} // namespace gnlibre
