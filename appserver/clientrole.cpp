/*
 * Prepares and checks the PostgreSQL role that runs client statements. SetUpClientRole works over
 * the owner's connection in a fixed order: create or alter the role, set its session defaults,
 * revoke its table privileges, then grant reading from the two lists. ClientRoleRefusal changes
 * nothing and judges the configured role by its attributes in pg_roles. Role statements take no
 * bound parameters, so names and the password are quoted into their text.
 */
#include "appserver/clientrole.h"

#include "appserver/database.h"
#include "appserver/passwords.h"
#include "rtl/exceptions.h"

#include <QSqlQuery>

namespace appserver {

namespace {

// Doubles inner quotes: a"b becomes "a""b". A quoted name keeps its case in PostgreSQL.
QString Identifier(const QString& name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }
QString Literal(const QString& text) { return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\''; }

// The schema of the tables, as the owner's connection sees it.
QString Schema(TDatabase& db) {
    QSqlQuery q = db.Exec(QStringLiteral("SELECT current_schema()"));
    return q.next() ? q.value(0).toString() : QStringLiteral("public");
}

}  // namespace

// These names go unquoted into GRANT, so PostgreSQL folds them to lower case. GN_WEBSE is absent
// because it is granted by column.
const QStringList& ClientReadableTables() {
    static const QStringList t = {"GN_EMPRE", "GN_TERCE", "BI_EMPLE", "NM_CONTR", "NM_DNCMO", "GN_CUENT", "GN_PROGR",
                                  "GN_LOGPR", "GN_DLOGE", "GN_RGPRO", "GN_DLOGF", "GN_CORMT", "gn_paise", "gn_divip"};
    return t;
}

// ScopedStatement reads these same columns of GN_WEBSE; one added there without a grant here makes
// the client's query fail.
const QStringList& ClientReadableWebseColumns() {
    static const QStringList c = {"COD_EMPR", "TIP_SERV", "WES_WSDL", "WES_URLU",
                                  "WES_SERV", "WES_PEUR", "BDE_SERV", "BDE_NOBD"};
    return c;
}

// An owner " Ventas" gives "ventas_clientes".
QString DefaultClientUser(const DatabaseSettings& s) {
    return s.User.trimmed().toLower() + QStringLiteral("_clientes");
}

void SetUpClientRole(TDatabase& db, const DatabaseSettings& s, QString& password) {
    const QString role = s.ClientUser.isEmpty() ? DefaultClientUser(s) : s.ClientUser;
    // Altering the owner itself would take away its own rights and make its sessions read-only.
    if (role.compare(s.User, Qt::CaseInsensitive) == 0)
        throw rtl::EDatabaseError(
            QStringLiteral("El rol de las consultas de los clientes (%1) no puede ser el dueño de las tablas")
                .arg(role));
    // Handed back through the reference so the caller can store a generated password.
    password = s.ClientPassword.isEmpty() ? RandomToken() : s.ClientPassword;
    const QString r = Identifier(role);
    try {
        // CREATE ROLE has no "if not exists" form, so the catalog decides between CREATE and
        // ALTER. ALTER also resets the password and attributes of an existing role.
        QSqlQuery q = db.Exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role});
        const bool exists = q.next();
        q.finish();
        db.Exec(QStringLiteral("%1 ROLE %2 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS "
                               "NOINHERIT PASSWORD %3")
                    .arg(exists ? QStringLiteral("ALTER") : QStringLiteral("CREATE"), r, Literal(password)));
    } catch (const rtl::Exception& e) {
        throw rtl::EDatabaseError(QStringLiteral("No se pudo crear el rol %1 de las consultas de los clientes: %2. El "
                                                 "usuario %3 necesita CREATEROLE, o un administrador crea el rol (vea "
                                                 "la guía de administración)")
                                      .arg(role, e.Message(), s.User));
    }
    // StatementSeconds of 60 gives a database timeout of 65 s.
    const int seconds = s.Limits.StatementSeconds + 5;
    // Role settings take effect when a session starts; connections already open keep their old
    // ones.
    for (const QString& set :
         {QStringLiteral("default_transaction_read_only = on"),
          QStringLiteral("statement_timeout = '%1s'").arg(seconds), QStringLiteral("lock_timeout = '5s'"),
          QStringLiteral("idle_in_transaction_session_timeout = '%1s'").arg(seconds)})
        db.Exec(QStringLiteral("ALTER ROLE %1 SET %2").arg(r, set));
    const QString schema = Identifier(Schema(db));
    db.Exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, r));
    // Everything it was granted goes first, so it keeps exactly what follows.
    db.Exec(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA %1 FROM %2").arg(schema, r));
    // The tables must exist by now, since PostgreSQL rejects a grant on a missing one.
    for (const QString& t : ClientReadableTables())
        db.Exec(QStringLiteral("GRANT SELECT ON %1.%2 TO %3").arg(schema, t, r));
    db.Exec(QStringLiteral("GRANT SELECT (%1) ON %2.GN_WEBSE TO %3")
                .arg(ClientReadableWebseColumns().join(u','), schema, r));
}

// Checks run from the owner's name to the role's existence and then its attributes; the first
// failure is returned. An empty ClientUser matches no role and is refused too.
QString ClientRoleRefusal(TDatabase& db, const DatabaseSettings& s) {
    const QString role = s.ClientUser;
    if (role.compare(s.User, Qt::CaseInsensitive) == 0)
        return QStringLiteral("El rol de las consultas de los clientes (%1) no puede ser el dueño de las tablas")
            .arg(role);
    QSqlQuery q =
        db.Exec(QStringLiteral("SELECT rolsuper, rolcreaterole, rolbypassrls FROM pg_roles WHERE rolname = ?"), {role});
    if (!q.next())
        return QStringLiteral("El rol %1 de las consultas de los clientes no existe; vnmtupexd --init lo crea")
            .arg(role);
    if (q.value(0).toBool() || q.value(1).toBool() || q.value(2).toBool())
        return QStringLiteral(
                   "El rol %1 de las consultas de los clientes no puede ser superusuario ni tener CREATEROLE "
                   "o BYPASSRLS")
            .arg(role);
    return QString();
}

}  // namespace appserver
