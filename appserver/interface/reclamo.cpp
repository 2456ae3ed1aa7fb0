/*
 * Keeps the record of vouchers sent to an ERP in step with what the ERP did with them.
 * AbrirReclamo inserts a claim with state N, CerrarReclamo moves it to R or L together with its
 * movements, and ResolverReclamos settles claims left at N by asking the ERP. A set of keys shared
 * by the whole process, guarded by a mutex and filled by TReclamoVivo objects, tells the resolver
 * which claims are still being sent here. A run needs its TReclamoVivo in place before other
 * connections can see its claim, and until the claim is closed.
 */
#include "appserver/interface/reclamo.h"
#include "appserver/interface/corrida.h"
#include "appserver/interface/pasarelaremota.h"

#include "appserver/serverinstance.h"
#include "appserver/serverlog.h"

#include <QMutex>
#include <QSet>

namespace interfaz {

namespace {

QMutex gVivosMutex;
QSet<QString> gVivos;  // keys of the claims this process's runs are sending

bool Vivo(const QString& clave) {
    QMutexLocker l(&gVivosMutex);
    return gVivos.contains(clave);
}

}  // namespace

// The key must be the text TClaveErp::Texto() gives for the claim, since that is what
// ResolverReclamos looks up.
TReclamoVivo::TReclamoVivo(QString clave) : FClave(std::move(clave)) {
    QMutexLocker l(&gVivosMutex);
    gVivos.insert(FClave);
}

TReclamoVivo::~TReclamoVivo() {
    QMutexLocker l(&gVivosMutex);
    gVivos.remove(FClave);
}

// Nothing is committed here, so the claim stands or falls with the caller's other changes. Only a
// claim still at N blocks the consecutive: one closed as L lets the same number be claimed again.
void AbrirReclamo(appserver::TDatabase& db, const TClaveErp& clave, const QString& url, const QString& servidor) {
    QSqlQuery q = db.Exec("SELECT URL_ERPS FROM SV_RECLA WHERE COD_EMPR = ? AND NRO_CONS = ? AND EST_RECL = 'N'",
                          {clave.Empresa, clave.Consecutivo});
    if (q.next())
        throw rtl::Exception(QStringLiteral("El comprobante %1 ya se está enviando al ERP de %2")
                                 .arg(clave.Consecutivo)
                                 .arg(q.value(0).toString()));
    db.Exec("INSERT INTO SV_RECLA (COD_EMPR, NRO_CONS, CLA_ENVI, COD_CORR, URL_ERPS, COD_SERV, EST_RECL, FEC_RECL)"
            " VALUES (?, ?, ?, ?, ?, ?, 'N', ?)",
            {clave.Empresa, clave.Consecutivo, clave.Texto(), clave.Corrida, url, servidor, rtl::Now()});
}

void CerrarReclamo(appserver::TDatabase& db, const TClaveErp& clave, bool registrado, const QString& motivo) {
    appserver::TTransaction tr(db);
    // The claim first: one closed meanwhile (by a resolution of another thread) is left as it
    // is, and so are the movements, which a new claim of the same consecutive may hold now.
    const QSqlQuery q = db.Exec(
        "UPDATE SV_RECLA SET EST_RECL = ?, FEC_RESO = ?, DES_RESO = ? WHERE COD_EMPR = ? AND CLA_ENVI = ?"
        " AND EST_RECL = 'N'",
        {QString::fromLatin1(registrado ? "R" : "L"), rtl::Now(), motivo.left(255), clave.Empresa, clave.Texto()});
    if (q.numRowsAffected() != 1) return;
    // Both updates take only movements still in the sending state. A release also clears NRO_CONS,
    // which leaves the movements free to join a voucher with another number; a posted voucher
    // keeps it.
    if (registrado)
        db.Exec("UPDATE NM_DNCMO SET EST_MOVI = ? WHERE COD_EMPR = ? AND NRO_CONS = ? AND EST_MOVI = ?",
                {QString::fromLatin1(kMovimientoEnviado), clave.Empresa, clave.Consecutivo,
                 QString::fromLatin1(kMovimientoEnviando)});
    else
        db.Exec(
            "UPDATE NM_DNCMO SET EST_MOVI = ?, NRO_CONS = NULL WHERE COD_EMPR = ? AND NRO_CONS = ? AND EST_MOVI = ?",
            {QString::fromLatin1(kMovimientoPendiente), clave.Empresa, clave.Consecutivo,
             QString::fromLatin1(kMovimientoEnviando)});
    tr.Commit();
}

QStringList ResolverReclamos(appserver::TDatabase& db, const appserver::ServerSettings& s, const QString& servidor,
                             int empresa) {
    struct TAbierto {
        TClaveErp Clave;
        QString Url, Servidor;
    };
    // The open claims are copied out first, so the query is finished before the loop updates the
    // same table through the same connection.
    std::vector<TAbierto> abiertos;
    {
        QSqlQuery q = db.Exec(
            empresa < 0
                ? QStringLiteral("SELECT COD_EMPR, NRO_CONS, CLA_ENVI, COD_CORR, URL_ERPS, COD_SERV FROM SV_RECLA"
                                 " WHERE EST_RECL = 'N'")
                : QStringLiteral("SELECT COD_EMPR, NRO_CONS, CLA_ENVI, COD_CORR, URL_ERPS, COD_SERV FROM SV_RECLA"
                                 " WHERE EST_RECL = 'N' AND COD_EMPR = ?"),
            empresa < 0 ? std::vector<rtl::Variant>{} : std::vector<rtl::Variant>{int16_t(empresa)});
        // The key is put together again from the row's columns. Its Texto() has to equal the
        // stored CLA_ENVI, or CerrarReclamo would find no claim to close.
        while (q.next())
            abiertos.push_back({{int16_t(q.value(0).toInt()), QStringLiteral("comprobante"), q.value(3).toString(),
                                 q.value(1).toInt()},
                                q.value(4).toString(),
                                q.value(5).toString()});
    }
    QStringList pendientes;
    for (const TAbierto& a : abiertos) {
        // A claim a run is still sending is that run's to close.
        if (Vivo(a.Clave.Texto())) continue;
        // Another live server's runs are its own; this server's are in the live set.
        if (!a.Servidor.isEmpty() && a.Servidor != servidor && appserver::ServerInstanceAlive(db, a.Servidor)) continue;
        const auto sinRespuesta = [&](const QString& porque) {
            pendientes << QStringLiteral("El comprobante %1 quedó sin confirmar en el ERP de %2 (%3); sus movimientos "
                                         "no se envían de nuevo hasta que el ERP diga si lo registró")
                              .arg(a.Clave.Consecutivo)
                              .arg(a.Url, porque);
        };
        try {
            std::optional<TDestinoErp> d = DestinoErp(db, a.Clave.Empresa, s);
            // Only the ERP that got the request can tell what became of the key. If the company
            // now has no destination, or another address, an answer would prove nothing about this
            // claim, so it stays open.
            if (!d || d->Url != a.Url) {
                sinRespuesta(QStringLiteral("la empresa ya no envía a esa dirección"));
                continue;
            }
            d->Ajustes.Attempts = 1;
            const TRespuestaErp r = PedirAlErp(*d, "/v1/estado", {{"clave", ClaveAJson(a.Clave)}});
            if (!r.Respondio) {
                sinRespuesta(r.Fallo);
                continue;
            }
            // Only Registrada marks the movements sent. Each other answer releases them, and
            // Rechazada changes just the reason recorded.
            const bool registrado = r.Estado == TEstadoClave::Registrada;
            CerrarReclamo(db, a.Clave, registrado,
                          registrado                            ? QStringLiteral("Registrado por el ERP (consultado)")
                          : r.Estado == TEstadoClave::Rechazada ? QStringLiteral("Rechazado por el ERP (consultado)")
                                                                : QStringLiteral("El ERP no lo recibió (consultado)"));
            appserver::ServerLog(QStringLiteral("Reserva del comprobante %1 resuelta: %2")
                                     .arg(a.Clave.Consecutivo)
                                     .arg(registrado ? QStringLiteral("registrado") : QStringLiteral("liberado")),
                                 appserver::TLogLevel::Notice);
        } catch (const rtl::Exception& e) {
            // A failure on one claim puts it on the returned list, and the loop goes on with the
            // next.
            sinRespuesta(e.Message());
        }
    }
    return pendientes;
}

}  // namespace interfaz
