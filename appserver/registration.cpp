/*
 * Works out the settings of the in-process server and registers a factory that builds it. The
 * exported entry point at the end runs both steps. Folder, server and demo data are handled inside
 * the factory, under a lock.
 */
#include "appserver/registration.h"

#include "appserver/demo.h"
#include "appserver/server.h"
#include "remote/registry.h"

#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace appserver {

namespace {

QString FromEnv(const char* name, const QString& def, const QRegularExpression& form) {
    const QString v = qEnvironmentVariable(name).trimmed();
    // The trimmed value must match the form; an unset, empty or malformed one silently gives def.
    return form.match(v).hasMatch() ? v : def;
}

} // namespace

ServerSettings InProcessSettings() {
    const QString file = qEnvironmentVariable("VNMTUPEX_SETTINGS");
    if (!file.isEmpty()) return LoadSettings(file);
    QString dir = qEnvironmentVariable("VNMTUPEX_DATA");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vnmtupex");
    return DefaultSettings(dir);
}

void RegisterInProcessServer(const ServerSettings& settings) {
    static const QRegularExpression guid(QStringLiteral(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    static const QRegularExpression token(QStringLiteral("^[0-9a-f]{16}$"));
    struct Shared {
        QMutex Mutex;
        std::shared_ptr<TServer> Server;
    };
    // The factory's copies hold this state together, so it outlives this function and they all
    // hand out the same server.
    auto shared = std::make_shared<Shared>();
    remote::RegisteredServer r;
    r.ClassId = FromEnv("VARNEK_SERVER_GUID_NET", kInProcessClassId, guid);
    r.ProgId = kInProcessProgId;
    r.PublicKeyToken = FromEnv("VARNEK_PUBLIC_KEY_TOKEN", kPublicKeyToken, token);
    r.Factory = [shared, settings]() -> std::shared_ptr<remote::IServer> {
        // Held through creation and demo data, so connections arriving meanwhile wait and never
        // see a half-prepared server.
        QMutexLocker lock(&shared->Mutex);
        if (!shared->Server) {
            QDir().mkpath(settings.DataDir);
            auto server = std::make_shared<TServer>(settings);
            if (settings.DemoOnFirstStart && !HasDemoData(server->Database()))
                GenerateDemoData(server->Database(), settings);
            // Stored last: if a step above throws, Server stays null and the next call starts
            // over.
            shared->Server = std::move(server);
        }
        return shared->Server;
    };
    remote::RegisterServer(r);
}

} // namespace appserver

extern "C" __attribute__((visibility("default"))) void VRemoteRegisterServers() {
    appserver::RegisterInProcessServer(appserver::InProcessSettings());
}
