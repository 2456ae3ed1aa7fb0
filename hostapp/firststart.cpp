/*
 * Creates the user's settings file and documents folder when they are missing. Each failure is
 * added to a list and the work goes on, so a settings folder that cannot be made does not stop the
 * documents folder from being tried.
 */
#include "hostapp/firststart.h"

#include "rtl/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Written once; every key is commented out so the built-in defaults apply until the user
// chooses otherwise.
const char kPlantilla[] =
    "; Configuración de Varnek para este usuario.\r\n"
    ";\r\n"
    "; [Paths] DriveRoot: la carpeta que hace de unidad C: para las rutas fijas del sistema\r\n"
    ";   (C:\\Varnek\\Version\\Textos.ini, C:\\varnek\\garh\\nm\\wrk\\...). Otras letras de unidad\r\n"
    ";   usan la carpeta hermana drive_<letra>. Por omisión ~/.local/share/varnek/drive_c;\r\n"
    ";   la variable de entorno VARNEK_DRIVE_ROOT la reemplaza.\r\n"
    "[Paths]\r\n"
    ";DriveRoot=/srv/varnek/drive_c\r\n";

QString ArchivoConfiguracion() {
    // Usually gives ~/.config/varnek/varnek.ini; the fallback builds the same path when Qt reports
    // no location.
    QString conf = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (conf.isEmpty()) conf = QDir::homePath() + QStringLiteral("/.config");
    return conf + QStringLiteral("/varnek/varnek.ini");
}

} // namespace

QStringList PrepararCarpetasUsuario() {
    QStringList faltas;
    const QString ini = ArchivoConfiguracion();
    const QString carpeta = QFileInfo(ini).path();
    if (!QDir().mkpath(carpeta)) {
        faltas << QStringLiteral("No se pudo crear la carpeta de configuración %1").arg(carpeta);
    } else if (!QFileInfo::exists(ini)) {
        QFile f(ini);
        // NewOnly makes the open fail if the file has appeared since the check above, so another
        // process's file is not overwritten.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(kPlantilla) < 0)
            faltas << QStringLiteral("No se pudo escribir el archivo de configuración %1").arg(ini);
    }
    // The fixed path is a Windows one, so it must be mapped to the drive root before mkpath can
    // use it.
    const QString documentos = rtl::MapPath(kCarpetaDocumentos);
    if (!QDir().mkpath(documentos))
        faltas << QStringLiteral("No se pudo crear la carpeta de documentos %1").arg(documentos);
    return faltas;
}
