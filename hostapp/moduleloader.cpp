/*
 * Opens a shared library with dlopen, looks up its three entry points by name and holds them as
 * plain function pointers for the caller to use. Open reports failure by returning false with a
 * text in FError, while Close drops the handle and clears the pointers. The caller sets the loaded
 * flag once its screen is up, and that flag decides whether Close runs the unload entry first. The
 * path functions work from the executable's folder.
 */
#include "hostapp/moduleloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

// The system loader's English reason in the user's words; what it names (a library, a
// symbol) is kept, and anything else is given as the loader said it.
QString LoaderReason(const char* Error) {
    const QString e = QString::fromLocal8Bit(Error ? Error : "");
    if (e.contains(QLatin1String("cannot open shared object file")))
        return QStringLiteral("falta la biblioteca %1, de la que depende").arg(e.section(QStringLiteral(": "), 1, 1));
    if (e.contains(QLatin1String("invalid ELF header")) || e.contains(QLatin1String("file too short")))
        return QStringLiteral("no es una biblioteca");
    if (e.contains(QLatin1String("wrong ELF class")))
        return QStringLiteral("es una biblioteca de otra arquitectura");
    // The symbol is what follows the marker, up to a comma: "m.so: undefined symbol: foo, version
    // V1" gives foo.
    if (e.contains(QLatin1String("undefined symbol")))
        return QStringLiteral("no corresponde a esta versión de las bibliotecas (falta el símbolo %1)")
            .arg(e.section(QStringLiteral("undefined symbol: "), 1).section(u',', 0, 0).trimmed());
    return QStringLiteral("error del cargador del sistema: %1").arg(e);
}

} // namespace

TModuleLoader::~TModuleLoader() { Close(); }

bool TModuleLoader::Open(const QString& Path) {
    Close();
    if (!QFileInfo(Path).isFile()) {
        FError = QStringLiteral("No se pudo cargar el módulo %1: el archivo no existe").arg(Path);
        return false;
    }
    // RTLD_NOW resolves the library's functions at once, so a missing one fails here with a reason
    // instead of at its first call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    FLib = dlopen(QFile::encodeName(Path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FLib) {
        FError = QStringLiteral("No se pudo cargar el módulo %1: %2").arg(Path, LoaderReason(dlerror()));
        return false;
    }
    VOpLoadDllW = reinterpret_cast<TLoadW>(dlsym(FLib, "VOpLoadDllW"));
    VOpUnLoadDll = reinterpret_cast<TUnload>(dlsym(FLib, "VOpUnLoadDll"));
    CambiarTamano = reinterpret_cast<TResize>(dlsym(FLib, "CambiarTamano"));
    if (!VOpLoadDllW || !VOpUnLoadDll || !CambiarTamano) {
        FError = QStringLiteral("El módulo %1 no tiene los puntos de entrada esperados").arg(Path);
        dlclose(FLib);
        FLib = nullptr;
        return false;
    }
    return true;
}

void TModuleLoader::Close() {
    if (!FLib) return;
    // The unload entry is code inside the library, so it has to run before dlclose can unmap it.
    if (FLoaded && VOpUnLoadDll) VOpUnLoadDll();
    FLoaded = false;
    dlclose(FLib);
    FLib = nullptr;
    VOpLoadDllW = nullptr;
    VOpUnLoadDll = nullptr;
    CambiarTamano = nullptr;
}

QString PrivateLibraryPath(const QString& Name) {
    const QDir bin(QCoreApplication::applicationDirPath());
    // Installed: the suite's own folder under lib; in the build tree: lib itself.
    const QString installed = QFileInfo(bin.filePath(QStringLiteral("../lib/varnek/") + Name)).absoluteFilePath();
    if (QFileInfo(installed).isFile()) return installed;
    // This path is returned without a check, so a library absent from both folders shows up when
    // the caller opens it.
    return QFileInfo(bin.filePath(QStringLiteral("../lib/") + Name)).absoluteFilePath();
}

QString DefaultModulePath() { return PrivateLibraryPath(QStringLiteral("libCNmTupex.so")); }
