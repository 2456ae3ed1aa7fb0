/*
 * Decides whether a session may run a program for a company, and remembers the accepted context
 * per session. IngresarPrograma checks the user and password and then hands over to
 * PermisoPrograma, which checks the company, the user's grant to it and the grant to the program.
 * Neither stores anything: the caller saves the resulting context with GuardarIngreso, and
 * IngresoDe reads it back later. The stored logins live in memory behind one mutex, so they end
 * with the process.
 */
#include "appserver/interface/ingresoprograma.h"

#include "appserver/passwords.h"

#include <QHash>
#include <QMutex>

namespace interfaz {

namespace {

QMutex gMutex;
QHash<QString, TContextoCorrida> gIngresos;

// Ignores outer blanks and case, to match the UPPER(TRIM()) comparisons of the queries.
bool Igual(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

}  // namespace

TIngreso IngresarPrograma(appserver::TDatabase& db, const appserver::TSession& sesion, const QString& usuario,
                          const QString& clave, int32_t empresa, const QString& programa) {
    TIngreso r;
    const auto rechazo = [&r](int32_t codigo, const QString& texto) {
        r.Resultado = codigo;
        r.Error = texto;
        return r;
    };
    // One text for a foreign user, an unknown or inactive one and a wrong password, so the answer
    // does not tell which it was.
    const QString claveInvalida = QStringLiteral("Usuario o contraseña no válidos");
    // A session logs in to programs as its own user only.
    if (!Igual(usuario, sesion.User)) return rechazo(riClave, claveInvalida);
    QSqlQuery u = db.Exec("SELECT COD_USUA, NOM_USUA, HAS_CLAV FROM GN_USUAR"
                          " WHERE UPPER(TRIM(COD_USUA)) = UPPER(TRIM(?)) AND ACT_ESTA = 'A'",
                          {usuario});
    // The hash is read only once a row has been found; an inactive user gives no row and ends here
    // too.
    if (!u.next() || !appserver::VerifyPassword(clave, u.value(2).toString())) return rechazo(riClave, claveInvalida);
    const QString codigo = u.value(0).toString().trimmed();
    const QString nombre = u.value(1).toString().trimmed();
    u.finish();
    // Replaces the whole result, so the name has to be set afterwards; it is filled in even when
    // the permission is refused.
    r = PermisoPrograma(db, codigo, empresa, programa);
    r.NomUsuario = nombre;
    return r;
}

TIngreso PermisoPrograma(appserver::TDatabase& db, const QString& usuario, int32_t empresa, const QString& programa) {
    TIngreso r;
    const auto rechazo = [&r](int32_t codigo, const QString& texto) {
        r.Resultado = codigo;
        r.Error = texto;
        return r;
    };
    r.Contexto.Usuario = usuario.trimmed();
    // Checked before the code is narrowed to 16 bits: 65537 would otherwise turn into company 1.
    if (empresa < -32768 || empresa > 32767)
        return rechazo(riEmpresa, QStringLiteral("La empresa %1 no existe").arg(empresa));
    QSqlQuery e = db.Exec("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = ?", {empresa});
    if (!e.next()) return rechazo(riEmpresa, QStringLiteral("La empresa %1 no existe").arg(empresa));
    r.NomEmpresa = e.value(0).toString().trimmed();
    e.finish();
    r.Contexto.Empresa = int16_t(empresa);

    if (!appserver::GrantedCompanies(db, r.Contexto.Usuario).Companies.contains(int16_t(empresa)))
        return rechazo(riPermiso, appserver::CompanyRefusal(r.Contexto.Usuario, empresa));
    QSqlQuery p = db.Exec("SELECT COD_PROG FROM GN_USEMP WHERE UPPER(TRIM(COD_USUA)) ="
                          " UPPER(TRIM(?)) AND COD_EMPR = ? AND UPPER(TRIM(COD_PROG)) ="
                          " UPPER(TRIM(?))",
                          {r.Contexto.Usuario, empresa, programa});
    if (!p.next())
        return rechazo(riPermiso, QStringLiteral("El usuario %1 no tiene permiso para ejecutar el programa %2 "
                                                 "en la empresa %3")
                                      .arg(r.Contexto.Usuario, programa.trimmed())
                                      .arg(empresa));
    // The program as the grant spells it, not as the caller typed it. It is set only on
    // acceptance; a refused result can already hold the user and company, so callers must look at
    // Resultado.
    r.Contexto.Programa = p.value(0).toString().trimmed();
    return r;
}

// A new login of the same session replaces the earlier one.
void GuardarIngreso(const QString& sesion, const TContextoCorrida& contexto) {
    QMutexLocker l(&gMutex);
    gIngresos.insert(sesion, contexto);
}

void OlvidarIngreso(const QString& sesion) {
    QMutexLocker l(&gMutex);
    gIngresos.remove(sesion);
}

// Returns a copy made under the lock, so the caller can go on using it while another thread
// replaces or removes the entry.
std::optional<TContextoCorrida> IngresoDe(const QString& sesion) {
    QMutexLocker l(&gMutex);
    auto it = gIngresos.constFind(sesion);
    if (it == gIngresos.cend()) return std::nullopt;
    return *it;
}

}  // namespace interfaz
