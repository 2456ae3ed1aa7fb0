#pragma once
// The wire format between the server's remote gateway and the ERP service (vnerpd): JSON
// objects for a batch of third parties, one voucher, the ERP's answer and a key's status
// (docs/erp.md). Readers raise EFormatoErp on a document of the wrong shape.
#include "appserver/interface/pasarela.h"

#include <nlohmann/json.hpp>

namespace interfaz {

class EFormatoErp : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

/// What makes a request unique: a repeated request with the same key gets the first answer.
struct TClaveErp {
    int16_t Empresa = 0;
    QString Interfaz;         // "clientes", "proveedores", "terceros" or "comprobante"
    QString Corrida;          // the run identifier
    int32_t Consecutivo = 0;  // a voucher's; 0 for third parties
    QString Texto() const;    // "empresa/interfaz/corrida[/consecutivo]", for messages and SV_ENVIO
};

/// The interface name of a class of third parties, and back (false for another name).
QString InterfazDe(TClaseTercero clase);
bool ClaseDe(const QString& interfaz, TClaseTercero& clase);

/// A key's state at the ERP.
enum class TEstadoClave { Desconocida, Registrada, Rechazada };

nlohmann::json ClaveAJson(const TClaveErp& c);
TClaveErp ClaveDeJson(const nlohmann::json& j);

nlohmann::json TercerosAJson(const TClaveErp& clave, const std::vector<TTercero>& terceros);
std::vector<TTercero> TercerosDeJson(const nlohmann::json& j);
nlohmann::json ComprobanteAJson(const TClaveErp& clave, const TComprobante& c);
TComprobante ComprobanteDeJson(const nlohmann::json& j);

nlohmann::json ResultadoAJson(const TResultadoEnvio& r);
TResultadoEnvio ResultadoDeJson(const nlohmann::json& j);

/// Bounds of what one request may carry, checked before anything is posted.
inline constexpr size_t kMaxLineasErp = 1000000;

}  // namespace interfaz
