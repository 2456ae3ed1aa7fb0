#pragma once
// The record of every send (SV_ENVIO): each call of an interface method that a program login
// lets run is a row, written when the run starts and completed when it ends, whatever its
// end: who (user, session, workstation), when, company, interface, date, consecutive, the
// rows read, sent, accepted and rejected, the result, the error text and the error document.
// A row left "En curso" by a server that is gone reads as "Interrumpido".
#include "appserver/database.h"
#include "appserver/interface/corrida.h"
#include "appserver/sessions.h"

#include <optional>

namespace interfaz {

/// States of a send as the record keeps them.
inline constexpr const char* kEnvioEnCurso = "En curso";
inline constexpr const char* kEnvioTerminado = "Terminado";
inline constexpr const char* kEnvioConRechazos = "Terminado con rechazos";
inline constexpr const char* kEnvioConErrores = "Terminado con errores";
inline constexpr const char* kEnvioInterrumpido = "Interrumpido";
/// Refused before anything was sent (nothing pending, or another run took the movements).
inline constexpr const char* kEnvioNoEnviado = "No enviado";

/// The row of one send, from its start to its end.
class TRegistroEnvio {
public:
    /// Writes the row of a send starting now, with what its input array tells (a malformed
    /// array is recorded as far as it reads); rtl::EDatabaseError when it cannot be written.
    TRegistroEnvio(appserver::TDatabase& db, const TContextoCorrida& contexto, const appserver::TSession& sesion,
                   TInterfaz tipo, const rtl::Variant& dataIn, const QString& servidor);
    ~TRegistroEnvio();
    TRegistroEnvio(const TRegistroEnvio&) = delete;
    TRegistroEnvio& operator=(const TRegistroEnvio&) = delete;
    /// Completes the row with the run's answer; rtl::EDatabaseError when it cannot.
    void Terminar(const TRespuestaCorrida& respuesta);

private:
    appserver::TDatabase& FDb;
    int FTipo = 0;
    qlonglong FNumero = 0;
};

/// Ends as "Interrumpido" the rows "En curso" of this server (servidor) whose send no longer
/// runs in this process (its end could not be written: the database went away); how many.
int CerrarEnviosSinCorrida(appserver::TDatabase& db, const QString& servidor);

/// What Historial lists: sends of a company and program whose start falls within the dates
/// (whole days, either end open when null), newest first, at most maximo; one send by its
/// number (with its error document) when numero is given.
struct TConsultaHistorial {
    int16_t Empresa = 0;
    QString Programa;
    std::optional<rtl::TDateTime> Desde, Hasta;
    int Maximo = 100;
    qlonglong Numero = 0;
};

/// The most rows one listing answers.
inline constexpr int kMaximoHistorial = 1000;

/// [total of sends that match, [[number, user, workstation, start, end, company, interface,
/// interface name, date, consecutive, read, sent, accepted, rejected, result, state, error,
/// document, session, run identifier]...]]. The document is empty in listings.
rtl::Variant LeerHistorial(appserver::TDatabase& db, const TConsultaHistorial& consulta);

/// The interface's name as the screen offers it.
QString NombreInterfaz(int tipo);

}  // namespace interfaz
