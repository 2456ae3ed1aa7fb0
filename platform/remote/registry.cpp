/*
 * Keeps one process-wide list of in-process servers and finds them by class identifier or ProgID.
 * Registering, removing and finding all hold the same mutex, and a lookup returns a copy, so the
 * caller's entry stays usable after the list changes. Loading a library runs its entry point with
 * that mutex free, because the entry point registers servers and the mutex is not recursive.
 */
#include "remote/registry.h"

#include "remote/errors.h"

#include <QMutex>
#include <dlfcn.h>
#include <vector>

namespace remote {

namespace {

QMutex gMutex;

std::vector<RegisteredServer>& Servers() {
    static std::vector<RegisteredServer> list;
    return list;
}

bool Same(const QString& a, const QString& b) {
    // An empty key matches nothing, not even another empty key; otherwise two servers registered
    // without a ProgID would replace each other.
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void RegisterServer(const RegisteredServer& server) {
    if (server.ClassId.trimmed().isEmpty() && server.ProgId.trimmed().isEmpty())
        throw EActivationError(QStringLiteral("Un servidor se registra con su identificador de clase o su ProgID"));
    if (!server.Factory)
        throw EActivationError(QStringLiteral("El servidor %1 se registró sin fábrica").arg(server.ProgId));
    QMutexLocker lock(&gMutex);
    auto& list = Servers();
    // Either key is enough to evict, so one registration can replace two entries: adding (A, X)
    // removes both (A, Y) and (B, X).
    std::erase_if(list, [&](const RegisteredServer& s) {
        return Same(s.ClassId, server.ClassId) || Same(s.ProgId, server.ProgId);
    });
    list.push_back(server);
}

bool UnregisterServer(const QString& key) {
    QMutexLocker lock(&gMutex);
    return std::erase_if(Servers(), [&](const RegisteredServer& s) {
               return Same(s.ClassId, key) || Same(s.ProgId, key);
           }) > 0;
}

std::optional<RegisteredServer> FindRegisteredServer(const QString& classId, const QString& progId) {
    QMutexLocker lock(&gMutex);
    // The class identifier takes precedence: ProgIDs are compared only after no entry matched by
    // class.
    for (const auto& s : Servers())
        if (Same(s.ClassId, classId.trimmed())) return s;
    for (const auto& s : Servers())
        if (Same(s.ProgId, progId.trimmed())) return s;
    return std::nullopt;
}

void LoadServerLibrary(const QString& path) {
    // The library stays loaded for the life of the process: its servers live in the registry.
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        throw EActivationError(QStringLiteral("No se pudo cargar la biblioteca del servidor %1: %2")
                                   .arg(path, QString::fromLocal8Bit(dlerror())));
    auto entry = reinterpret_cast<void (*)()>(dlsym(handle, kRegisterEntryPoint));
    if (!entry)
        throw EActivationError(QStringLiteral("La biblioteca %1 no exporta %2")
                                   .arg(path, QString::fromLatin1(kRegisterEntryPoint)));
    entry();
}

} // namespace remote
