#include "appserver/interface/libroerp.h"
#include "appserver/interface/corrida.h"
#include "appserver/interface/insercion.h"
#include "appserver/interface/puntoprueba.h"

#include "appserver/sqlvalues.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"

#include <QMutex>
#include <algorithm>
#include <unordered_map>

namespace interfaz {

namespace {

void Crear(appserver::TDatabase& db) {
    appserver::TTransaction tr(db);
    db.Exec("CREATE TABLE IF NOT EXISTS SI_TERCE ("
            " COD_EMPR SMALLINT NOT NULL, COD_TERC BIGINT NOT NULL, DIG_VERI SMALLINT,"
            " TIP_TERC CHAR(1), NOM_TERC VARCHAR(40), APE_TERC VARCHAR(40),"
            " DIR_TERC VARCHAR(100), TEL_TERC VARCHAR(30), DCE_MAIL VARCHAR(100),"
            " IND_CLIE CHAR(1) NOT NULL, IND_PROV CHAR(1) NOT NULL,"
            " ACT_USUA VARCHAR(8), ACT_HORA TIMESTAMP, PRIMARY KEY (COD_EMPR, COD_TERC))");
    db.Exec("CREATE TABLE IF NOT EXISTS SI_COMPR ("
            " COD_EMPR SMALLINT NOT NULL, NUM_COMP INTEGER NOT NULL, FEC_COMP TIMESTAMP,"
            " NUM_LINE INTEGER NOT NULL, VAL_DEBI NUMERIC(18,2) NOT NULL,"
            " VAL_CRED NUMERIC(18,2) NOT NULL, ACT_USUA VARCHAR(8), ACT_HORA TIMESTAMP,"
            " PRIMARY KEY (COD_EMPR, NUM_COMP))");
    tr.Commit();
}

QMutex gCreacion;

}  // namespace

void CrearTablasErp(appserver::TDatabase& db) {
    // Two runs creating the same table at once collide on some databases (PostgreSQL's
    // catalogue): runs of this process take turns, and a collision with another process is
    // tried again once the other creation is visible.
    QMutexLocker l(&gCreacion);
    try {
        Crear(db);
    } catch (const rtl::EDatabaseError&) {
        Crear(db);
    }
}

QSet<QString> TLibroErpSql::Cuentas(int16_t Empresa) {
    QSqlQuery q = FDb.Exec("SELECT COD_CUEN FROM GN_CUENT WHERE COD_EMPR = ?", {Empresa});
    QSet<QString> r;
    while (q.next())
        r.insert(q.value(0).toString().trimmed());
    return r;
}

bool TLibroErpSql::ComprobanteExiste(int16_t Empresa, int32_t Consecutivo) {
    QSqlQuery q = FDb.Exec("SELECT COUNT(*) FROM SI_COMPR WHERE COD_EMPR = ? AND NUM_COMP = ?", {Empresa, Consecutivo});
    return q.next() && q.value(0).toInt() > 0;
}

void EscribirTerceros(appserver::TDatabase& db, int16_t Empresa, TClaseTercero Clase,
                      const std::vector<const TTercero*>& Terceros, const QString& Usuario) {
    // A third party the ERP has is updated; its customer and supplier marks only grow.
    const QString clie = Clase == TClaseTercero::Cliente ? "S" : "N";
    const QString prov = Clase == TClaseTercero::Proveedor ? "S" : "N";
    // A NIT sent twice is written once, in the place of its first row with the values of its
    // last: what writing each row in turn leaves in the books, in one write per NIT.
    std::vector<const TTercero*> filas;
    filas.reserve(Terceros.size());
    {
        std::unordered_map<int64_t, size_t> posicion;
        posicion.reserve(Terceros.size());
        for (const TTercero* t : Terceros) {
            const auto [it, nuevo] = posicion.try_emplace(t->Nit, filas.size());
            if (nuevo) filas.push_back(t);
            else filas[it->second] = t;
        }
    }
    // Written in NIT order: runs at once whose third parties overlap lock their rows in the
    // same order, so one waits for the other instead of both deadlocking.
    std::sort(filas.begin(), filas.end(), [](const TTercero* a, const TTercero* b) { return a->Nit < b->Nit; });
    TInsercion q(db, QStringLiteral("SI_TERCE"),
                 {{"COD_EMPR", "SMALLINT"},
                  {"COD_TERC", "BIGINT"},
                  {"DIG_VERI", "SMALLINT"},
                  {"TIP_TERC", "TEXT"},
                  {"NOM_TERC", "TEXT"},
                  {"APE_TERC", "TEXT"},
                  {"DIR_TERC", "TEXT"},
                  {"TEL_TERC", "TEXT"},
                  {"DCE_MAIL", "TEXT"},
                  {"IND_CLIE", "TEXT"},
                  {"IND_PROV", "TEXT"},
                  {"ACT_USUA", "TEXT"},
                  {"ACT_HORA", "TIMESTAMP"}},
                 QStringLiteral("ON CONFLICT (COD_EMPR, COD_TERC) DO UPDATE SET DIG_VERI = excluded.DIG_VERI,"
                                " TIP_TERC = excluded.TIP_TERC, NOM_TERC = excluded.NOM_TERC,"
                                " APE_TERC = excluded.APE_TERC, DIR_TERC = excluded.DIR_TERC,"
                                " TEL_TERC = excluded.TEL_TERC, DCE_MAIL = excluded.DCE_MAIL,"
                                " IND_CLIE = CASE WHEN excluded.IND_CLIE = 'S' THEN 'S' ELSE SI_TERCE.IND_CLIE END,"
                                " IND_PROV = CASE WHEN excluded.IND_PROV = 'S' THEN 'S' ELSE SI_TERCE.IND_PROV END,"
                                " ACT_USUA = excluded.ACT_USUA, ACT_HORA = excluded.ACT_HORA"));
    // The stamp as the database keeps it, converted once for the whole batch.
    const QString ahora = appserver::IsoDateText(rtl::Now());
    const QString usuario = Usuario.left(8);
    for (const TTercero* t : filas)
        q.Agregar({Empresa, t->Nit, t->DigVeri, TValor::Corto(t->TipTerc, 1), TValor::Corto(t->Nombre, 40),
                   TValor::Corto(t->Apellido, 40), TValor::Corto(t->Direccion, 100), TValor::Corto(t->Telefono, 30),
                   TValor::Corto(t->Correo, 100), clie, prov, usuario, ahora});
    q.Terminar();
}

bool InsertarComprobante(appserver::TDatabase& db, int16_t Empresa, const TComprobante& c, double Debitos,
                         double Creditos, const QString& Usuario) {
    const QSqlQuery q = db.Exec(
        QStringLiteral(
            "INSERT INTO SI_COMPR (COD_EMPR, NUM_COMP, FEC_COMP, NUM_LINE, VAL_DEBI, VAL_CRED,"
            " ACT_USUA, ACT_HORA) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (COD_EMPR, NUM_COMP) DO NOTHING"),
        {Empresa, c.Consecutivo, c.Fecha, int32_t(c.Lineas.size()), Debitos, Creditos, Usuario.left(8), rtl::Now()});
    return q.numRowsAffected() == 1;
}

void TLibroErpSql::RegistrarTerceros(int16_t Empresa, TClaseTercero Clase,
                                     const std::vector<const TTercero*>& Terceros) {
    appserver::TTransaction tr(FDb);
    EscribirTerceros(FDb, Empresa, Clase, Terceros, FUsuario);
    tr.Commit();
}

bool TLibroErpSql::RegistrarComprobante(int16_t Empresa, const TComprobante& c, double Debitos, double Creditos,
                                        const TReclamo& Reclamar) {
    // The voucher first: a run posting the same consecutive waits here on the key and then
    // finds it taken; one posting another consecutive waits on the movements' rows instead.
    appserver::TTransaction tr(FDb, true);
    if (!InsertarComprobante(FDb, Empresa, c, Debitos, Creditos, FUsuario)) return false;
    if (Reclamar) Reclamar(QString::fromLatin1(kMovimientoEnviado));
    PuntoDePrueba("comprobante sin confirmar");
    tr.Commit();
    return true;
}

}  // namespace interfaz
