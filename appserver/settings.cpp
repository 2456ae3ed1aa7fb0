#include "appserver/settings.h"

#include "appserver/secrets.h"
#include "rtl/exceptions.h"
#include "rtl/inifile.h"

#include <QDir>
#include <QFileInfo>

namespace appserver {

namespace {

// With the folder /srv, "a.db" becomes /srv/a.db and "/x/a.db" stays. An empty path stays empty
// instead of turning into the folder itself.
QString Resolve(const QString& dir, const QString& path) {
    if (path.isEmpty() || QDir::isAbsolutePath(path)) return path;
    return QDir(dir).absoluteFilePath(path);
}

// The pacing of the environment, when it holds a number of milliseconds (0 or more).
void PaceFromEnvironment(ServerSettings& s) {
    bool ok = false;
    const int v = qEnvironmentVariable("VNMTUPEX_PAUSA_MS").trimmed().toInt(&ok);
    // 0 is accepted here, so the environment can switch off a pause that the file sets.
    if (ok && v >= 0) s.PaceMs = v;
}

} // namespace

ServerSettings DefaultSettings(const QString& dataDir) {
    ServerSettings s;
    s.DataDir = QDir(dataDir).absolutePath();
    s.Database.File = Resolve(s.DataDir, QStringLiteral("vnmtupex.db"));
    s.CertificateFile = Resolve(s.DataDir, QStringLiteral("server.crt"));
    s.KeyFile = Resolve(s.DataDir, QStringLiteral("server.key"));
    const QByteArray pw = qgetenv("VNMTUPEX_DB_PASSWORD");
    if (!pw.isEmpty()) s.Database.Password = QString::fromLocal8Bit(pw);
    const QByteArray cpw = qgetenv("VNMTUPEX_DB_CLIENT_PASSWORD");
    if (!cpw.isEmpty()) s.Database.ClientPassword = QString::fromLocal8Bit(cpw);
    PaceFromEnvironment(s);
    return s;
}

ServerSettings LoadSettings(const QString& fileName, const QString& dataDir) {
    const QString dir = !dataDir.isEmpty() ? dataDir
                        : fileName.isEmpty() ? QDir::currentPath()
                                             : QFileInfo(fileName).absolutePath();
    ServerSettings s = DefaultSettings(dir);
    if (fileName.isEmpty()) return s;
    // Values as written: a comma, a semicolon or a backslash is part of a password or a path.
    const rtl::TIniFile ini = rtl::TIniFile::FromLocalFile(fileName);
    auto text = [&](const char* key, const QString& def) {
        return ini.Value(QLatin1String(key), def).toString().trimmed();
    };
    auto number = [&](const char* key, qint64 def) {
        bool ok = false;
        const qint64 v = ini.Value(QLatin1String(key), def).toLongLong(&ok);
        return ok && v > 0 ? v : def;
    };
    s.Address = text("Server/Address", s.Address);
    s.Port = int(number("Server/Port", s.Port));
    s.CertificateFile = Resolve(s.DataDir, text("Server/Certificate", s.CertificateFile));
    s.KeyFile = Resolve(s.DataDir, text("Server/Key", s.KeyFile));
    s.Threads = int(number("Server/Threads", s.Threads));
    s.MaxRequestBytes = number("Server/MaxRequestBytes", s.MaxRequestBytes);
    s.HeaderTimeoutSeconds = int(number("Server/HeaderTimeout", s.HeaderTimeoutSeconds));
    s.IdleTimeoutSeconds = int(number("Server/IdleTimeout", s.IdleTimeoutSeconds));
    s.ReadTimeoutSeconds = int(number("Server/ReadTimeout", s.ReadTimeoutSeconds));
    s.WriteTimeoutSeconds = int(number("Server/WriteTimeout", s.WriteTimeoutSeconds));
    s.MaxConnectionsPerAddress = int(number("Server/MaxConnectionsPerAddress", s.MaxConnectionsPerAddress));
    s.MaxConnections = int(number("Server/MaxConnections", s.MaxConnections));
    s.HealthAddress = text("Health/Address", s.HealthAddress);
    if (const int port = ini.Value(QStringLiteral("Health/Port"), -1).toInt(); port >= 0) s.HealthPort = port;
    s.AnswerBytes = number("Server/AnswerBytes", s.AnswerBytes);
    s.AnswerBytesPerSession = number("Server/AnswerBytesPerSession", s.AnswerBytesPerSession);
    // A list of addresses: a value with commas is read as a list already.
    s.TrustedProxies.clear();
    for (const QString& p : ini.Value(QStringLiteral("Server/TrustedProxies")).toStringList().join(u',').split(u','))
        if (!p.trimmed().isEmpty()) s.TrustedProxies << p.trimmed();
    s.SessionIdleSeconds = int(number("Sessions/IdleSeconds", s.SessionIdleSeconds));
    s.PasswordIterations = int(number("Sessions/PasswordIterations", s.PasswordIterations));
    auto& t = s.LoginThrottle;
    t.FreeFailures = int(number("Sessions/LoginFreeFailures", t.FreeFailures));
    t.LockFailures = int(number("Sessions/LoginLockFailures", t.LockFailures));
    t.LockSeconds = int(number("Sessions/LoginLockSeconds", t.LockSeconds));
    t.DelayMs = int(number("Sessions/LoginDelayMs", t.DelayMs));
    s.DemoPassword = ini.Value(QStringLiteral("Demo/Password"), s.DemoPassword).toString();
    s.DemoOnFirstStart = ini.Value(QStringLiteral("Demo/OnFirstStart"), s.DemoOnFirstStart).toBool();
    s.PaceMs = int(number("Demo/PaceMs", s.PaceMs));
    s.Erp.CAFile = Resolve(s.DataDir, text("Erp/CAFile", s.Erp.CAFile));
    s.Erp.ConnectSeconds = int(number("Erp/ConnectSeconds", s.Erp.ConnectSeconds));
    s.Erp.ReadSeconds = int(number("Erp/ReadSeconds", s.Erp.ReadSeconds));
    s.Erp.Attempts = int(number("Erp/Attempts", s.Erp.Attempts));
    s.Erp.BackoffMs = int(number("Erp/BackoffMs", s.Erp.BackoffMs));
    PaceFromEnvironment(s);
    auto& d = s.Database;
    d.Driver = text("Database/Driver", d.Driver).toUpper();
    d.File = Resolve(s.DataDir, text("Database/File", d.File));
    d.Host = text("Database/Host", d.Host);
    d.Port = int(number("Database/Port", d.Port));
    d.Name = text("Database/Name", d.Name);
    d.Schema = text("Database/Schema", d.Schema);
    d.User = text("Database/User", d.User);
    if (d.Password.isEmpty()) d.Password = ini.Value(QStringLiteral("Database/Password")).toString();
    d.ClientUser = text("Database/ClientUser", d.ClientUser);
    if (d.ClientPassword.isEmpty()) d.ClientPassword = ini.Value(QStringLiteral("Database/ClientPassword")).toString();
    s.Secrets.File = QFileInfo(fileName).absoluteFilePath();
    for (const auto& [key, out] :
         {std::pair{"Secrets/Key", &s.Secrets.Key}, std::pair{"Secrets/PreviousKey", &s.Secrets.PreviousKey}}) {
        const QString t = text(key, QString());
        *out = SecretKeyFromText(t);
        // A key that does not read is never taken for none: a new one would lose the passwords.
        if (!t.isEmpty() && out->isEmpty())
            throw rtl::Exception(QStringLiteral("%1 de %2 no es una clave válida (32 bytes en base64)")
                                     .arg(QLatin1String(key), fileName));
    }
    d.Limits.StatementSeconds = int(number("Database/StatementSeconds", d.Limits.StatementSeconds));
    d.Limits.MaxRows = number("Database/MaxRows", d.Limits.MaxRows);
    d.Limits.MaxBytes = number("Database/MaxResultBytes", d.Limits.MaxBytes);
    return s;
}

} // namespace appserver
