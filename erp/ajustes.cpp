#include "erp/ajustes.h"

#include <QDir>
#include <QSettings>

namespace erp {

TAjustes CargarAjustes(const QString& archivo, const QString& datos) {
    TAjustes a;
    appserver::ServerSettings& s = a.Servidor;
    s = archivo.isEmpty() ? appserver::DefaultSettings(datos.isEmpty() ? QDir::currentPath() : datos)
                          : appserver::LoadSettings(archivo, datos);
    QSettings ini(archivo, QSettings::IniFormat);
    const bool leido = !archivo.isEmpty();
    if (!leido || !ini.contains(QStringLiteral("Database/File")))
        s.Database.File = QDir(s.DataDir).absoluteFilePath(QStringLiteral("vnerp.db"));
    if (!leido || !ini.contains(QStringLiteral("Server/Port"))) s.Port = 8543;
    const QByteArray clave = qgetenv("VNERP_DB_PASSWORD");
    s.Database.Password = !clave.isEmpty() ? QString::fromLocal8Bit(clave)
                          : leido          ? ini.value(QStringLiteral("Database/Password")).toString()
                                           : QString();
    if (leido) a.UsuarioDemo = ini.value(QStringLiteral("Demo/User"), a.UsuarioDemo).toString().trimmed().toUpper();
    return a;
}

}  // namespace erp
