#pragma once
// The gateway to an ERP on another computer (the ERP service vnerpd, docs/erp.md), chosen for a
// company whose GN_WEBSE row of type "C" holds an https URL in WES_URLU; its BDE_USER and
// BDE_PASS are the credentials. A voucher's movements are claimed (state "R", "enviando") in
// a committed transaction before it is sent, recorded in SV_RECLA under the request's key;
// the ERP's answer then marks them sent or releases them in one local transaction. A request
// is sent again, after a wait that doubles, under the same key, so the ERP posts it once.
#include "appserver/database.h"
#include "appserver/interface/formatoerp.h"
#include "appserver/settings.h"

#include <optional>

namespace interfaz {

/// A company's ERP: its address and credentials, and how it is reached.
struct TDestinoErp {
    QString Url;  // https://host[:port]
    QString Usuario;
    QString Clave;
    appserver::ErpSettings Ajustes;
};

/// The ERP of a company's GN_WEBSE row of type "C": nothing when the row names the local
/// stand-in (WES_URLU empty, "local" or beginning with "local:"); rtl::Exception for another
/// kind of address, or a password that cannot be read.
std::optional<TDestinoErp> DestinoErp(appserver::TDatabase& db, int16_t empresa, const appserver::ServerSettings& s);

class TPasarelaRemota : public IPasarelaErp {
public:
    /// corrida: the run's identifier, part of every request's key; servidor: this server's
    /// identifier, kept with the claims.
    TPasarelaRemota(appserver::TDatabase& db, TDestinoErp destino, QString corrida, QString servidor);
    TResultadoEnvio EnviarTerceros(int16_t Empresa, TClaseTercero Clase, const std::vector<TTercero>& Terceros,
                                   const TAvance& Avance = {}) override;
    TResultadoEnvio EnviarComprobante(int16_t Empresa, const TComprobante& Comprobante, const TAvance& Avance = {},
                                      const TReclamo& Reclamar = {}) override;

private:
    appserver::TDatabase& FDb;
    TDestinoErp FDestino;
    QString FCorrida;
    QString FServidor;
};

/// The ERP's answer to one request: its state and result, or no answer (Estado Desconocida
/// and Fallo saying why) when the ERP could not be reached or did not answer in time.
struct TRespuestaErp {
    bool Respondio = false;
    TEstadoClave Estado = TEstadoClave::Desconocida;
    TResultadoEnvio Resultado;
    QString Fallo;
};

/// Posts a request (ruta "/v1/terceros", ...) with the retries of the destination's settings.
/// EErpRechazo when the ERP refuses the request itself (credentials, company, format).
TRespuestaErp PedirAlErp(const TDestinoErp& d, const char* ruta, const nlohmann::json& cuerpo);

class EErpRechazo : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

}  // namespace interfaz
