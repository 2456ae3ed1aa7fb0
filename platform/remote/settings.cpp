/*
 * Works out connection settings by laying sources over each other: built-in defaults, the [Remote]
 * section, the section of the computer or ProgID, and last a port written next to the host.
 * RemoteEndpoint and LocalServer open the INI file anew on each call and keep nothing between
 * calls. The only shared state is the override of the file's path, guarded by a mutex.
 */
#include "remote/settings.h"

#include "remote/errors.h"
#include "rtl/inifile.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace remote {

namespace {

QMutex gMutex;
QString gOverride;

// Values as written: a comma, a semicolon or a backslash is part of a path.
rtl::TIniFile ReadSettings() { return rtl::TIniFile::FromLocalFile(SettingsFile()); }

// Base holds the values gathered so far and a key absent from the section leaves its value alone,
// so with two calls in a row the later section wins.
EndpointSettings ReadEndpoint(const rtl::TIniFile& ini, const QString& section, EndpointSettings base) {
    if (ini.ValueExists(section, QStringLiteral("Port"))) {
        const QString port = ini.ReadString(section, QStringLiteral("Port"), QString());
        // A port that does not read would send the connection nowhere: said here instead.
        bool ok = false;
        const int p = port.trimmed().toInt(&ok);
        if (!ok || p < 1 || p > 65535)
            throw EActivationError(QStringLiteral("El puerto «%1» de la sección [%2] de %3 no es válido")
                                       .arg(port, section, ini.FileName()));
        base.Port = p;
    }
    base.CAFile = ini.ReadString(section, QStringLiteral("CAFile"), base.CAFile);
    base.TimeoutSeconds = ini.Value(section + QStringLiteral("/Timeout"), base.TimeoutSeconds).toInt();
    // Zero or less gives 60 even where base brought another timeout: 30 in [Remote] and 0 in the
    // computer's section end as 60, not 30.
    if (base.TimeoutSeconds <= 0) base.TimeoutSeconds = 60;
    return base;
}

// "host:port", "[v6]:port" or a bare host; the port is taken only when it reads.
void SplitHostPort(const QString& text, QString& host, int& port) {
    host = text.trimmed();
    QString portText;
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0) return;
        // For "[::1]:9000" close is 4, which leaves "9000" as port text and "::1" as host; a bare
        // "::1" has two colons, so it skips both branches and stays whole.
        if (host.mid(close + 1).startsWith(QLatin1Char(':'))) portText = host.mid(close + 2);
        host = host.mid(1, close - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        const int colon = host.indexOf(QLatin1Char(':'));
        portText = host.mid(colon + 1);
        host.truncate(colon);
    }
    bool ok = false;
    const int p = portText.toInt(&ok);
    if (ok && p > 0 && p < 65536) port = p;
}

} // namespace

QString SettingsFile() {
    // The mutex is not recursive, so calling this, or ReadSettings, with gMutex held would
    // deadlock.
    QMutexLocker lock(&gMutex);
    if (!gOverride.isEmpty()) return gOverride;
    const QByteArray env = qgetenv("VARNEK_REMOTE_INI");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/varnek/remote.ini");
}

void SetSettingsFile(const QString& fileName) {
    QMutexLocker lock(&gMutex);
    gOverride = fileName;
}

EndpointSettings RemoteEndpoint(const QString& computerName) {
    const rtl::TIniFile ini = ReadSettings();
    EndpointSettings e = ReadEndpoint(ini, QStringLiteral("Remote"), EndpointSettings{});
    QString host;
    int port = -1;
    // The split comes before the second read because the section is named without the port:
    // "srv:9000" reads [Remote.srv], then 9000 replaces any Port found there.
    SplitHostPort(computerName, host, port);
    e = ReadEndpoint(ini, QStringLiteral("Remote.") + host, e);
    e.Host = host;
    if (port > 0) e.Port = port;
    return e;
}

LocalServerSettings LocalServer(const QString& progId) {
    LocalServerSettings r;
    if (progId.trimmed().isEmpty()) return r;
    const rtl::TIniFile ini = ReadSettings();
    const QString section = progId.trimmed();
    r.Library = ini.ReadString(section, QStringLiteral("Library"), QString());
    const QString address = ini.ReadString(section, QStringLiteral("Address"), QString());
    // The endpoint keys are read only when there is an Address, so a bad Port beside a Library
    // alone raises nothing.
    if (!address.isEmpty()) {
        EndpointSettings e = ReadEndpoint(ini, QStringLiteral("Remote"), EndpointSettings{});
        e = ReadEndpoint(ini, section, e);
        int port = -1;
        SplitHostPort(address, e.Host, port);
        if (port > 0) e.Port = port;
        r.Address = e;
    }
    return r;
}

} // namespace remote
