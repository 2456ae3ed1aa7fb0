#pragma once
// The program login of a session: the user's password, that the company exists, and that the
// user may run the program for that company. What it establishes (company, user, program) is
// kept for the session and is what the interface methods run as.
#include "appserver/database.h"
#include "appserver/interface/corrida.h"
#include "appserver/sessions.h"

#include <optional>

namespace interfaz {

/// Result codes of the program login.
enum TResultadoIngreso : int32_t {
    riAceptado = 0,
    riClave = 1,    // unknown or inactive user, wrong password, or not the session's user
    riEmpresa = 2,  // no such company
    riPermiso = 3,  // the user may not run the program for the company
};

struct TIngreso {
    int32_t Resultado = riAceptado;
    QString Error;
    TContextoCorrida Contexto;
    QString NomUsuario, NomEmpresa;
};

/// Checks a login of the session: user, password, company code and program.
TIngreso IngresarPrograma(appserver::TDatabase& db, const appserver::TSession& sesion, const QString& usuario,
                          const QString& clave, int32_t empresa, const QString& programa);

/// Whether a user (as stored) may run the program for the company: the checks of the
/// program login after the password, for methods of a session that has logged in already.
TIngreso PermisoPrograma(appserver::TDatabase& db, const QString& usuario, int32_t empresa, const QString& programa);

/// The program logins of the open sessions, by session identifier.
void GuardarIngreso(const QString& sesion, const TContextoCorrida& contexto);
/// A refused login leaves the session without any.
void OlvidarIngreso(const QString& sesion);
std::optional<TContextoCorrida> IngresoDe(const QString& sesion);

}  // namespace interfaz
