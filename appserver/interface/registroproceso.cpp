/*
 * Writes a run's progress into one database row that other connections can read, and clears such
 * rows once their run is over. The constructor makes the row; Paso, Avance and Final change the
 * values held in memory, and Escribir puts them all in the row with one update. A clock restarted
 * at each write paces Avance. With a server identifier, the run's SV_CORRI entry lives from
 * constructor to destructor, and BorrarRegistrosTerminados leaves alone the rows that have one.
 */
#include "appserver/interface/registroproceso.h"

#include "rtl/datetime.h"
#include "rtl/exceptions.h"

namespace interfaz {

namespace {
// Takes four values in the order Clave gives them. Case and outer blanks are ignored for user and
// program, so "ana " finds the row of "ANA".
const char* const kDondeClave = " WHERE COD_EMPR = ? AND RMT_IPRO = ?"
                                " AND UPPER(TRIM(COD_USUA)) = UPPER(TRIM(?))"
                                " AND UPPER(TRIM(COD_PROG)) = UPPER(TRIM(?))";

std::vector<rtl::Variant> Clave(const TClaveRegistro& c) { return {c.Empresa, c.Sesion, c.Usuario, c.Programa}; }
}  // namespace

TRegistroProceso::TRegistroProceso(appserver::TDatabase& db, TClaveRegistro clave, int intervaloMs, QString servidor)
    : FDb(db), FClave(std::move(clave)), FIntervalo(intervaloMs), FServidor(std::move(servidor)) {
    appserver::TTransaction tr(FDb);
    FDb.Exec(QStringLiteral("DELETE FROM GN_RGPRO") + kDondeClave, Clave(FClave));
    FDb.Exec(QStringLiteral("DELETE FROM SV_CORRI") + kDondeClave, Clave(FClave));
    if (!FServidor.isEmpty())
        FDb.Exec("INSERT INTO SV_CORRI (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, COD_SERV, ACT_HORA)"
                 " VALUES (?, ?, ?, ?, ?, ?)",
                 {FClave.Empresa, FClave.Sesion, FClave.Usuario, FClave.Programa, FServidor, rtl::Now()});
    FDb.Exec("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, COD_EMPL, NOM_EMPL,"
             " NUM_RGPR, NRO_REGI, DES_RGPR, ACT_HORA) VALUES (?, ?, ?, ?, 0, '', 0, 0, '', ?)",
             {FClave.Empresa, FClave.Sesion, FClave.Usuario, FClave.Programa, rtl::Now()});
    tr.Commit();
    FReloj.start();
}

TRegistroProceso::~TRegistroProceso() {
    if (FServidor.isEmpty()) return;
    try {
        FDb.Exec(QStringLiteral("DELETE FROM SV_CORRI") + kDondeClave, Clave(FClave));
    } catch (const rtl::Exception&) {
        // The entry stays; the next run of the key replaces it.
    }
}

void TRegistroProceso::Paso(const QString& descripcion, int total) {
    FDescripcion = descripcion;
    FTotal = total;
    Escribir();
}

void TRegistroProceso::Avance(int nro, double codEmpleado, const QString& nomEmpleado, bool forzar) {
    FNro = nro;
    FCodEmpl = codEmpleado;
    FNomEmpl = nomEmpleado;
    // The new values are kept even when nothing is written, so the next write carries them. At an
    // interval of 200, a call 50 ms after a write is only kept and one at 210 ms is written.
    if (forzar || FReloj.elapsed() >= FIntervalo) Escribir();
}

void TRegistroProceso::Final(int nro) {
    FNro = nro;
    Escribir();
}

void TRegistroProceso::Escribir() {
    std::vector<rtl::Variant> v{FCodEmpl, FNomEmpl.left(80), FTotal, FNro, FDescripcion.left(255), rtl::Now()};
    // The key's values go last because the WHERE follows the SET. If the row is gone, the update
    // changes nothing and does not create it again.
    const auto k = Clave(FClave);
    v.insert(v.end(), k.begin(), k.end());
    FDb.Exec(QStringLiteral("UPDATE GN_RGPRO SET COD_EMPL = ?, NOM_EMPL = ?, NUM_RGPR = ?,"
                            " NRO_REGI = ?, DES_RGPR = ?, ACT_HORA = ?") +
                 kDondeClave,
             v);
    FReloj.restart();
}

int BorrarRegistrosTerminados(appserver::TDatabase& db, int minutos) {
    const auto misma = [](const char* t) {
        return QStringLiteral(" AND %1.COD_EMPR = GN_RGPRO.COD_EMPR AND %1.RMT_IPRO = GN_RGPRO.RMT_IPRO"
                              " AND UPPER(TRIM(%1.COD_USUA)) = UPPER(TRIM(GN_RGPRO.COD_USUA))"
                              " AND UPPER(TRIM(%1.COD_PROG)) = UPPER(TRIM(GN_RGPRO.COD_PROG))")
            .arg(QLatin1String(t));
    };
    // TDateTime counts in days, so 90 minutes are 90 / 1440 = 0.0625. WHERE 1 = 1 lets the shared
    // fragment, which begins with AND, follow directly. A row without an SV_ENVIO record is kept,
    // however old.
    return db
        .Exec(QStringLiteral("DELETE FROM GN_RGPRO WHERE ACT_HORA < ?"
                             " AND NOT EXISTS (SELECT 1 FROM SV_CORRI c WHERE 1 = 1") +
                  misma("c") + QStringLiteral(") AND EXISTS (SELECT 1 FROM SV_ENVIO e WHERE e.EST_ENVI <> 'En curso'") +
                  misma("e") + u')',
              {rtl::TDateTime(rtl::Now() - minutos / (24.0 * 60.0))})
        .numRowsAffected();
}

// The output is left untouched when there is no row.
bool LeerRegistro(appserver::TDatabase& db, const TClaveRegistro& clave, TEstadoRegistro& e) {
    QSqlQuery q = db.Exec(QStringLiteral("SELECT NUM_RGPR, NRO_REGI, DES_RGPR, COD_EMPL, NOM_EMPL"
                                         " FROM GN_RGPRO") +
                              kDondeClave,
                          Clave(clave));
    if (!q.next()) return false;
    e.Total = q.value(0).toInt();
    e.NroRegistro = q.value(1).toInt();
    e.Descripcion = q.value(2).toString().trimmed();
    e.CodEmpleado = q.value(3).toDouble();
    e.NomEmpleado = q.value(4).toString().trimmed();
    return true;
}

}  // namespace interfaz
