#pragma once
// The local stand-in of the ERP: it applies the ERP's acceptance rules and posts what it
// accepts into its own books (ILibroErp). The rules:
//   third parties  the NIT is a positive number of at most 15 digits; DIG_VERI is its check
//                  digit (digitoverificacion.h); the kind, the name, the surname and the phone
//                  are not blank;
//   vouchers       the consecutive is positive and not already posted for the company; each
//                  line's account exists and is active in the company's chart of accounts,
//                  its nature is "D" or "C" and its value is greater than zero; the debits
//                  equal the credits, to the cent.
#include "appserver/interface/pasarela.h"

#include <QSet>

namespace interfaz {

/// The stand-in ERP's books.
class ILibroErp {
public:
    virtual ~ILibroErp() = default;
    /// The active account codes of a company's chart of accounts.
    virtual QSet<QString> Cuentas(int16_t Empresa) = 0;
    virtual bool ComprobanteExiste(int16_t Empresa, int32_t Consecutivo) = 0;
    /// Posts accepted third parties (inserted, or updated when the ERP has them).
    virtual void RegistrarTerceros(int16_t Empresa, TClaseTercero Clase,
                                   const std::vector<const TTercero*>& Terceros) = 0;
    /// Posts a voucher with its totals and runs Reclamar in the same transaction; false (nothing
    /// posted) when the company has a voucher of that consecutive already, posted meanwhile.
    virtual bool RegistrarComprobante(int16_t Empresa, const TComprobante& Comprobante, double Debitos, double Creditos,
                                      const TReclamo& Reclamar) = 0;
    /// The rejection of a consecutive the books have already.
    virtual QString ComprobanteExistente(const QString& Consecutivo) const {
        return QStringLiteral("El comprobante %1 ya fue registrado").arg(Consecutivo);
    }
};

class TPasarelaLocal : public IPasarelaErp {
public:
    explicit TPasarelaLocal(ILibroErp& libro) : FLibro(libro) {}
    TResultadoEnvio EnviarTerceros(int16_t Empresa, TClaseTercero Clase, const std::vector<TTercero>& Terceros,
                                   const TAvance& Avance = {}) override;
    TResultadoEnvio EnviarComprobante(int16_t Empresa, const TComprobante& Comprobante, const TAvance& Avance = {},
                                      const TReclamo& Reclamar = {}) override;

private:
    ILibroErp& FLibro;
};

}  // namespace interfaz
