#pragma once
// The stand-in ERP's books in the server's database: the chart of accounts is the demo data's
// GN_CUENT; the third parties the ERP has (SI_TERCE) and the vouchers it posted (SI_COMPR)
// are tables of its own.
#include "appserver/database.h"
#include "appserver/interface/pasarelalocal.h"

namespace interfaz {

/// Creates the stand-in ERP's own tables when missing.
void CrearTablasErp(appserver::TDatabase& db);

/// The writes of the ERP's books, inside the caller's transaction: third parties inserted or
/// updated in SI_TERCE, and a voucher's header in SI_COMPR, false when the company has that
/// consecutive already.
void EscribirTerceros(appserver::TDatabase& db, int16_t Empresa, TClaseTercero Clase,
                      const std::vector<const TTercero*>& Terceros, const QString& Usuario);
bool InsertarComprobante(appserver::TDatabase& db, int16_t Empresa, const TComprobante& c, double Debitos,
                         double Creditos, const QString& Usuario);

class TLibroErpSql : public ILibroErp {
public:
    TLibroErpSql(appserver::TDatabase& db, QString usuario) : FDb(db), FUsuario(std::move(usuario)) {}
    QSet<QString> Cuentas(int16_t Empresa) override;
    bool ComprobanteExiste(int16_t Empresa, int32_t Consecutivo) override;
    void RegistrarTerceros(int16_t Empresa, TClaseTercero Clase, const std::vector<const TTercero*>& Terceros) override;
    bool RegistrarComprobante(int16_t Empresa, const TComprobante& Comprobante, double Debitos, double Creditos,
                              const TReclamo& Reclamar) override;

private:
    appserver::TDatabase& FDb;
    QString FUsuario;
};

}  // namespace interfaz
