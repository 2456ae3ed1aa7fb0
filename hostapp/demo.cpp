/*
 * Gets the demo session ready to load. PrepareDemo creates the data folder, points the local
 * server's settings at it, makes sure that server can be reached and only then fills the session
 * texts. The settings variable is set before EnsureLocalServer, so it is in place when the server
 * library is loaded.
 */
#include "hostapp/demo.h"

#include "hostapp/moduleloader.h"
#include "remote/registry.h"
#include "remote/settings.h"
#include "rtl/exceptions.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString DemoDataDir() {
    const QString env = qEnvironmentVariable("VARNEK_DEMO_DIR");
    // An empty variable counts as unset. A relative path is resolved against the current folder:
    // "demo" started from /tmp gives /tmp/demo.
    if (!env.isEmpty()) return QDir(env).absolutePath();
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/varnek/demo");
}

QString DefaultServerLibraryPath() { return PrivateLibraryPath(QStringLiteral("libvnmtupexsrv.so")); }

void EnsureLocalServer() {
    // A server already registered in this process ends the check, so a repeated call does not load
    // the library again.
    if (remote::FindRegisteredServer(QString(), kDemoServerProgId)) return;
    const remote::LocalServerSettings named = remote::LocalServer(kDemoServerProgId);
    if (!named.Library.isEmpty() || named.Address) return;  // the connection finds it
    const QString lib = DefaultServerLibraryPath();
    if (!QFileInfo(lib).isFile())
        throw rtl::Exception(QStringLiteral(
            "No se encontró el servidor de aplicaciones local %1: no está en %2 ni se nombra en los "
            "ajustes del enlace (%3). Instálelo, nombre su biblioteca (Library) o su dirección "
            "(Address) en la sección [%1] de esos ajustes, o use un servidor remoto con "
            "--protocolo DCOM y --servidor COMPUTADOR (vea varnek --help).")
                                 .arg(kDemoServerProgId, lib, remote::SettingsFile()));
    try {
        // The error is rethrown with a text that says which step failed, keeping the library's own
        // message at the end.
        remote::LoadServerLibrary(lib);
    } catch (const rtl::Exception& e) {
        throw rtl::Exception(
            QStringLiteral("No se pudo iniciar el servidor de aplicaciones local: %1").arg(e.Message()));
    }
    // A library can load and still not register the expected ProgID, so the lookup is repeated
    // here instead of leaving the failure to the connection.
    if (!remote::FindRegisteredServer(QString(), kDemoServerProgId))
        throw rtl::Exception(QStringLiteral(
            "El servidor de aplicaciones local (%1) no registró el servidor %2")
                                 .arg(lib, kDemoServerProgId));
}

void PrepareDemo(TSessionArgs& A) {
    const QString dir = DemoDataDir();
    if (!QDir().mkpath(dir))
        throw rtl::EInOutError(QStringLiteral("No se pudo crear la carpeta de la demostración %1").arg(dir));
    // The local server keeps its database in the demo folder and fills it with the demo data
    // when it is empty, unless the user has set up a server of their own.
    if (!qEnvironmentVariableIsSet("VNMTUPEX_SETTINGS") && !qEnvironmentVariableIsSet("VNMTUPEX_DATA")) {
        const QString ini = QDir(dir).filePath(QStringLiteral("vnmtupex.ini"));
        // An existing file is left as it is, so changes made to it survive later starts.
        if (!QFileInfo::exists(ini)) {
            QFile f(ini);
            if (!f.open(QIODevice::WriteOnly) || f.write("[Demo]\nOnFirstStart=1\n") < 0)
                throw rtl::EInOutError(QStringLiteral("No se pudo escribir %1").arg(ini));
        }
        qputenv("VNMTUPEX_SETTINGS", QFile::encodeName(ini));
    }
    EnsureLocalServer();
    A.Protocolo = QStringLiteral("NET");  // anything but DCOM: the local computer's server
    A.AliasCnx = QStringLiteral("VARNEK");
    A.Servidor.clear();
    A.Usuario = QStringLiteral("DEMO");
    // A password already given is kept, unlike the other session texts here, which are overwritten
    // or cleared.
    if (A.Clave.isEmpty()) A.Clave = QStringLiteral("demo");  // the demo user's default
    A.Empresa.clear();  // the first company of the demo data
    A.Filtro.clear();
    // The text is "1.0;" followed by today's date as yyyy-MM-dd.
    A.Version = QStringLiteral("1.0;") + QDate::currentDate().toString(Qt::ISODate);
}
