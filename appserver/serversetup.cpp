#include "appserver/serversetup.h"

#include "appserver/clientrole.h"
#include "appserver/database.h"
#include "appserver/schema.h"
#include "appserver/secrets.h"
#include "appserver/serverlog.h"
#include "appserver/settingsfile.h"
#include "rtl/exceptions.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace appserver {

namespace {

void NeedSettingsFile(const ServerSettings& s, const QString& what) {
    if (s.Secrets.File.isEmpty())
        throw rtl::Exception(QStringLiteral("%1 se guarda en el archivo de configuración: indique --config").arg(what));
}

bool Postgres(const ServerSettings& s) { return s.Database.Driver == u"QPSQL"; }

// Whether what --init makes can be kept: the settings file may be the package's, which the
// daemon's own user may not change.
bool Writable(const QString& file) {
    const QFileInfo f(file);
    return f.exists() ? f.isWritable() : QFileInfo(f.absolutePath()).isWritable();
}

QString NotKept(const QString& what, const QString& file) {
    return QStringLiteral("Aviso: %1 no se creó porque %2 no se puede escribir; ejecute vnmtupexd --init como el "
                          "dueño de ese archivo")
        .arg(what, file);
}

}  // namespace

QStringList InitializeServer(ServerSettings& settings) {
    QStringList said;
    TDatabase db(settings.Database);
    CreateSchema(db);
    auto& d = settings.Database;
    const QString roleWhat = QStringLiteral("El rol de las consultas de los clientes");
    if (Postgres(settings) && (d.ClientUser.isEmpty() || d.ClientPassword.isEmpty()) &&
        !settings.Secrets.File.isEmpty() && !Writable(settings.Secrets.File)) {
        said << NotKept(roleWhat.toLower(), settings.Secrets.File);
    } else if (Postgres(settings)) {
        NeedSettingsFile(settings, roleWhat);
        const bool named = !d.ClientUser.isEmpty();
        QString password;
        SetUpClientRole(db, d, password);
        if (!named) d.ClientUser = DefaultClientUser(d);
        if (password != d.ClientPassword) {
            d.ClientPassword = password;
            WriteSettingValues(
                settings.Secrets.File, QStringLiteral("Database"),
                {{QStringLiteral("ClientUser"), d.ClientUser}, {QStringLiteral("ClientPassword"), password}});
        }
        const QString refusal = ClientRoleRefusal(db, d);
        if (!refusal.isEmpty()) throw rtl::EDatabaseError(refusal);
        said << QStringLiteral("Rol de las consultas de los clientes listo: %1").arg(d.ClientUser);
    }
    auto& k = settings.Secrets;
    const QString keyWhat = QStringLiteral("La clave de las contraseñas guardadas");
    if (k.Key.isEmpty() && k.File.isEmpty()) {
        said << QStringLiteral("Aviso: sin archivo de configuración (--config) no se guarda la clave de las contraseñas; "
                               "GN_WEBSE las guarda sin cifrar");
        return said;
    }
    if (k.Key.isEmpty() && !Writable(k.File)) {
        said << NotKept(keyWhat.toLower(), k.File);
        return said;
    }
    if (k.Key.isEmpty()) {
        NeedSettingsFile(settings, keyWhat);
        k.Key = NewSecretKey();
        WriteSecretKeys(k.File, k.Key);
        said << QStringLiteral("Clave de las contraseñas guardadas creada en %1").arg(k.File);
    }
    const int n = EncryptStoredSecrets(db, k.Key, k.PreviousKey);
    if (!k.PreviousKey.isEmpty()) {
        k.PreviousKey.clear();
        WriteSecretKeys(k.File, k.Key);
    }
    if (n > 0) said << QStringLiteral("Contraseñas de GN_WEBSE cifradas: %1").arg(n);
    return said;
}

int RotateSecretKey(ServerSettings& settings) {
    auto& k = settings.Secrets;
    NeedSettingsFile(settings, QStringLiteral("La clave de las contraseñas guardadas"));
    if (k.Key.isEmpty())
        throw rtl::Exception(QStringLiteral("No hay clave que cambiar; vnmtupexd --init crea la primera"));
    TDatabase db(settings.Database);
    // A rotation cut short is finished first, so no value is left under a key the file forgets.
    if (!k.PreviousKey.isEmpty()) EncryptStoredSecrets(db, k.Key, k.PreviousKey);
    const QByteArray old = k.Key;
    k.Key = NewSecretKey();
    k.PreviousKey = old;
    WriteSecretKeys(k.File, k.Key, old);
    const int n = EncryptStoredSecrets(db, k.Key, old);
    k.PreviousKey.clear();
    WriteSecretKeys(k.File, k.Key);
    return n;
}

void PrepareServerStart(TDatabase& db, const ServerSettings& settings) {
    const auto& d = settings.Database;
    if (Postgres(settings)) {
        if (!d.ClientUser.isEmpty()) {
            const QString refusal = ClientRoleRefusal(db, d);
            if (!refusal.isEmpty()) throw rtl::EDatabaseError(refusal);
        } else {
            ServerLog(QStringLiteral("Aviso: las consultas de los clientes usan la conexión del dueño de las tablas; "
                                     "vnmtupexd --init crea un rol propio para ellas"));
        }
    }
    const auto& k = settings.Secrets;
    if (!k.Key.isEmpty()) {
        const int n = EncryptStoredSecrets(db, k.Key, k.PreviousKey);
        if (n > 0) ServerLog(QStringLiteral("Contraseñas de GN_WEBSE cifradas al iniciar: %1").arg(n));
        return;
    }
    QSqlQuery q =
        db.Exec(QStringLiteral("SELECT COUNT(*) FROM GN_WEBSE WHERE BDE_PASS IS NOT NULL AND BDE_PASS <> ''"));
    if (q.next() && q.value(0).toInt() > 0)
        ServerLog(QStringLiteral("Aviso: GN_WEBSE guarda contraseñas sin cifrar; vnmtupexd --init crea la clave que "
                                 "las cifra"));
}

}  // namespace appserver
