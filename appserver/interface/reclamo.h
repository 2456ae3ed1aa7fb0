#pragma once
// Claims of vouchers sent to a remote ERP (SV_RECLA): one row per request key, open ("N",
// enviando) from the claim of the voucher's movements until the ERP's answer is recorded:
// "R" posted (the movements marked sent) or "L" released (back to pending). A claim left open
// by a run that ended without an answer is resolved by asking the ERP the key's status, once
// no live run of a live server holds it.
#include "appserver/database.h"
#include "appserver/interface/formatoerp.h"
#include "appserver/settings.h"

namespace interfaz {

/// The movements' state while their voucher is being sent to a remote ERP.
inline constexpr const char* kMovimientoEnviando = "R";

/// Records an open claim in the caller's transaction; rtl::Exception when the company has an
/// open claim of the same consecutive.
void AbrirReclamo(appserver::TDatabase& db, const TClaveErp& clave, const QString& url, const QString& servidor);
/// Marks the claim's movements sent (registrado) or pending again, and the claim resolved
/// with the reason, in one transaction.
void CerrarReclamo(appserver::TDatabase& db, const TClaveErp& clave, bool registrado, const QString& motivo);

/// A claim this process's run is sending now (not to be resolved meanwhile).
class TReclamoVivo {
public:
    explicit TReclamoVivo(QString clave);
    ~TReclamoVivo();
    TReclamoVivo(const TReclamoVivo&) = delete;
    TReclamoVivo& operator=(const TReclamoVivo&) = delete;

private:
    QString FClave;
};

/// Resolves the open claims (of one company, or of all when empresa < 0) that no live run
/// holds (of this process, servidor, or of another live server) by asking each company's ERP for the key's status.
/// Returns the Spanish line of each claim left open (the ERP unreachable), naming the voucher and the ERP's address.
QStringList ResolverReclamos(appserver::TDatabase& db, const appserver::ServerSettings& s, const QString& servidor,
                             int empresa = -1);

}  // namespace interfaz
