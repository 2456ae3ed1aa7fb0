#pragma once
// The ERP gateway: where an interface run sends its records and what the ERP answers. The
// gateway numbers the lines as it sends them and returns one rejection per fault found.
//
// Lines: a third-party batch is numbered 1, 2, ... in the order given; a voucher is line 1
// (the document) followed by its movements from line 2 on.
#include "appserver/interface/registros.h"

#include <QString>
#include <functional>
#include <vector>

namespace interfaz {

/// One fault the ERP found in one line.
struct TRechazo {
    int Linea = 0;
    QString TipoReg;  // record type of the line
    QString SubtipoReg;
    QString Version;
    QString Nivel;    // "Error"
    QString Valor;    // the value at fault
    QString Detalle;  // why it was refused
};

/// The ERP's answer to one batch.
struct TResultadoEnvio {
    std::vector<TRechazo> Rechazos;  // in line order
    int Enviados = 0;                // lines sent
    int Aceptados = 0;               // records the ERP posted
    /// A voucher is posted whole or not at all.
    bool ComprobanteRegistrado = false;
};

/// Called after each record is checked, with its 1-based position in the batch.
using TAvance = std::function<void(int)>;
/// Called while a voucher is posted, in the same transaction: it claims the voucher's
/// movements, giving them the state Estado ("E" sent; "R" being sent, when a remote gateway
/// claims them before it sends), and when it throws nothing is posted and the exception
/// reaches the caller.
using TReclamo = std::function<void(const QString& Estado)>;

class IPasarelaErp {
public:
    virtual ~IPasarelaErp() = default;
    /// Sends third parties as customers, suppliers or plain third parties. The ERP posts the
    /// ones it accepts (a third party it already has is updated) and refuses the rest.
    virtual TResultadoEnvio EnviarTerceros(int16_t Empresa, TClaseTercero Clase, const std::vector<TTercero>& Terceros,
                                           const TAvance& Avance = {}) = 0;
    /// Sends one accounting voucher; the ERP posts it only when no line is refused, and then
    /// runs Reclamar so that the post and the claim are kept or lost together (a gateway to a
    /// remote ERP must make the pair recoverable: claimed first, released when the ERP refuses).
    virtual TResultadoEnvio EnviarComprobante(int16_t Empresa, const TComprobante& Comprobante,
                                              const TAvance& Avance = {}, const TReclamo& Reclamar = {}) = 0;
};

// Record types of the lines, as the ERP names them.
inline constexpr const char* kTipoCliente = "0201";
inline constexpr const char* kTipoProveedor = "0202";
inline constexpr const char* kTipoTercero = "0200";
inline constexpr const char* kTipoDocumento = "0350";
inline constexpr const char* kTipoMovimiento = "0351";

}  // namespace interfaz
