#pragma once
// The ERP service's books in its own database: the chart of accounts (SI_CUENT), the third
// parties (SI_TERCE), the vouchers (SI_COMPR) with their lines (SI_MOVIM), the answer given to
// each request key (SI_CLAVE) and the users who may post (SI_USUAR, SI_USEMP). Writes run
// inside the caller's transaction, so a post and its key's answer are kept or lost together.
#include "appserver/database.h"
#include "appserver/interface/libroerp.h"

namespace erp {

/// Creates the tables that are missing.
void CrearTablas(appserver::TDatabase& db);
/// Demo books: the demo companies' chart of accounts and a user granted both companies.
void CargarDemo(appserver::TDatabase& db, const QString& usuario, const QString& clave, int rondas);
/// Creates or updates a user; empresas replaces the companies the user may post to.
void AsignarUsuario(appserver::TDatabase& db, const QString& usuario, const QString& clave, int rondas,
                    const std::vector<int16_t>& empresas);

/// The local stand-in's books whose chart is SI_CUENT and whose writes join the caller's
/// transaction, a voucher's lines with it.
class TLibro : public interfaz::TLibroErpSql {
public:
    TLibro(appserver::TDatabase& db, const QString& usuario) : TLibroErpSql(db, usuario), FDb(db), FUsuario(usuario) {}
    QSet<QString> Cuentas(int16_t Empresa) override;
    void RegistrarTerceros(int16_t Empresa, interfaz::TClaseTercero Clase,
                           const std::vector<const interfaz::TTercero*>& Terceros) override;
    bool RegistrarComprobante(int16_t Empresa, const interfaz::TComprobante& Comprobante, double Debitos,
                              double Creditos, const interfaz::TReclamo& Reclamar) override;
    QString ComprobanteExistente(const QString& Consecutivo) const override;

private:
    appserver::TDatabase& FDb;
    QString FUsuario;
};

}  // namespace erp
