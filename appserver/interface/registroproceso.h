#pragma once
// The process-registry row of a run (GN_RGPRO): who runs what, the total of records, the
// record being handled, the last employee and the step. Each write is committed at once, so
// the progress monitor sees it from its own connection. Record updates are paced: at most one
// write per interval unless forced; a step change is always written.
#include "appserver/database.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdint>

namespace interfaz {

struct TClaveRegistro {
    int16_t Empresa = 0;
    int32_t Sesion = 0;  // RMT_IPRO
    QString Usuario;     // COD_USUA
    QString Programa;    // COD_PROG
};

/// What a registry row says.
struct TEstadoRegistro {
    int Total = 0;           // NUM_RGPR
    int NroRegistro = 0;     // NRO_REGI
    QString Descripcion;     // DES_RGPR
    double CodEmpleado = 0;  // COD_EMPL
    QString NomEmpleado;     // NOM_EMPL
};

class TRegistroProceso {
public:
    /// Replaces any row the same key left behind with a new one: no records yet. With the
    /// identifier of the server, the run is kept in SV_CORRI while this object lives, so that
    /// the row can be cleared if that server dies.
    TRegistroProceso(appserver::TDatabase& db, TClaveRegistro clave, int intervaloMs = 200,
                     QString servidor = QString());
    ~TRegistroProceso();
    TRegistroProceso(const TRegistroProceso&) = delete;
    TRegistroProceso& operator=(const TRegistroProceso&) = delete;

    /// The total of records of the run (NUM_RGPR) and the step (DES_RGPR); written at once.
    void Paso(const QString& descripcion, int total);
    /// The record being handled and its employee; written when the interval has passed or
    /// when forced.
    void Avance(int nroRegistro, double codEmpleado, const QString& nomEmpleado, bool forzar = false);
    /// Whether an Avance now would write (the interval has passed).
    bool Escribira() const { return FReloj.elapsed() >= FIntervalo; }
    /// The record being handled, kept without a write and without its name: for the records
    /// between two writes, when putting the name together would cost more than the record.
    void Contar(int nroRegistro, double codEmpleado) {
        FNro = nroRegistro;
        FCodEmpl = codEmpleado;
    }
    /// The run's last record, written at once; the last employee stays on show.
    void Final(int nroRegistro);
    int NroRegistro() const { return FNro; }

private:
    void Escribir();
    appserver::TDatabase& FDb;
    TClaveRegistro FClave;
    int FIntervalo;
    QString FServidor;
    QElapsedTimer FReloj;
    QString FDescripcion;
    int FTotal = 0;
    int FNro = 0;
    double FCodEmpl = 0;
    QString FNomEmpl;
};

/// Deletes the registry rows of runs that ended more than minutos ago (no entry in SV_CORRI,
/// their send recorded as ended) and that their client never cleared (it lost the server
/// before its clean-up); how many.
int BorrarRegistrosTerminados(appserver::TDatabase& db, int minutos);

/// The registry row of a key; false when there is none.
bool LeerRegistro(appserver::TDatabase& db, const TClaveRegistro& clave, TEstadoRegistro& estado);

}  // namespace interfaz
