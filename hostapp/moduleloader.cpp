#include "hostapp/moduleloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

TModuleLoader::~TModuleLoader() { Close(); }

bool TModuleLoader::Open(const QString& Path) {
    Close();
    FLib = dlopen(QFile::encodeName(Path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FLib) {
        FError = QStringLiteral("No se pudo cargar el módulo %1: %2")
                     .arg(Path, QString::fromLocal8Bit(dlerror()));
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
    return QFileInfo(bin.filePath(QStringLiteral("../lib/") + Name)).absoluteFilePath();
}

QString DefaultModulePath() { return PrivateLibraryPath(QStringLiteral("libCNmTupex.so")); }
