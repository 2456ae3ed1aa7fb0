#include "erp/libro.h"

#include "appserver/demo.h"
#include "appserver/interface/insercion.h"
#include "appserver/passwords.h"

namespace erp {

using namespace interfaz;

void CrearTablas(appserver::TDatabase& db) {
    CrearTablasErp(db);
    appserver::TTransaction tr(db);
    db.Exec("CREATE TABLE IF NOT EXISTS SI_CUENT ("
            " COD_EMPR SMALLINT NOT NULL, COD_CUEN VARCHAR(20) NOT NULL, NOM_CUEN VARCHAR(100),"
            " ACT_ESTA CHAR(1) NOT NULL, PRIMARY KEY (COD_EMPR, COD_CUEN))");
    db.Exec("CREATE TABLE IF NOT EXISTS SI_MOVIM ("
            " COD_EMPR SMALLINT NOT NULL, NUM_COMP INTEGER NOT NULL, NUM_LINE INTEGER NOT NULL,"
            " COD_CUEN VARCHAR(20) NOT NULL, COD_TERC VARCHAR(20), COD_CCOS VARCHAR(20),"
            " NAT_MOVI CHAR(1) NOT NULL, VAL_MOVI NUMERIC(18,2) NOT NULL,"
            " PRIMARY KEY (COD_EMPR, NUM_COMP, NUM_LINE))");
    // One row per request key: its state ("R" posted, "X" refused) and the answer given.
    db.Exec("CREATE TABLE IF NOT EXISTS SI_CLAVE ("
            " COD_EMPR SMALLINT NOT NULL, NOM_INTE VARCHAR(20) NOT NULL, COD_CORR VARCHAR(64) NOT NULL,"
            " NUM_COMP INTEGER NOT NULL, EST_CLAV CHAR(1) NOT NULL, TXT_RESP TEXT NOT NULL,"
            " ACT_USUA VARCHAR(30), ACT_HORA TIMESTAMP,"
            " PRIMARY KEY (COD_EMPR, NOM_INTE, COD_CORR, NUM_COMP))");
    db.Exec("CREATE TABLE IF NOT EXISTS SI_USUAR ("
            " COD_USUA VARCHAR(30) NOT NULL PRIMARY KEY, CLA_USUA VARCHAR(200) NOT NULL)");
    db.Exec("CREATE TABLE IF NOT EXISTS SI_USEMP ("
            " COD_USUA VARCHAR(30) NOT NULL, COD_EMPR SMALLINT NOT NULL, PRIMARY KEY (COD_USUA, COD_EMPR))");
    tr.Commit();
}

void AsignarUsuario(appserver::TDatabase& db, const QString& usuario, const QString& clave, int rondas,
                    const std::vector<int16_t>& empresas) {
    const QString u = usuario.trimmed().toUpper();
    if (u.isEmpty() || u.size() > 30)
        throw rtl::Exception(QStringLiteral("El usuario debe tener de 1 a 30 caracteres"));
    appserver::TTransaction tr(db);
    db.Exec("INSERT INTO SI_USUAR (COD_USUA, CLA_USUA) VALUES (?, ?)"
            " ON CONFLICT (COD_USUA) DO UPDATE SET CLA_USUA = excluded.CLA_USUA",
            {u, appserver::HashPassword(clave, rondas)});
    db.Exec("DELETE FROM SI_USEMP WHERE COD_USUA = ?", {u});
    for (int16_t e : empresas)
        db.Exec("INSERT INTO SI_USEMP (COD_USUA, COD_EMPR) VALUES (?, ?) ON CONFLICT DO NOTHING", {u, e});
    tr.Commit();
}

void CargarDemo(appserver::TDatabase& db, const QString& usuario, const QString& clave, int rondas) {
    {
        appserver::TTransaction tr(db);
        for (int16_t empresa : {int16_t(1), int16_t(2)})
            for (const auto& a : appserver::DemoAccounts())
                db.Exec("INSERT INTO SI_CUENT (COD_EMPR, COD_CUEN, NOM_CUEN, ACT_ESTA) VALUES (?, ?, ?, 'A')"
                        " ON CONFLICT DO NOTHING",
                        {empresa, QString::fromLatin1(a.Code), QString::fromLatin1(a.Name)});
        tr.Commit();
    }
    AsignarUsuario(db, usuario, clave, rondas, {1, 2});
}

QSet<QString> TLibro::Cuentas(int16_t Empresa) {
    QSqlQuery q = FDb.Exec("SELECT COD_CUEN FROM SI_CUENT WHERE COD_EMPR = ? AND ACT_ESTA = 'A'", {Empresa});
    QSet<QString> r;
    while (q.next())
        r.insert(q.value(0).toString().trimmed());
    return r;
}

void TLibro::RegistrarTerceros(int16_t Empresa, TClaseTercero Clase, const std::vector<const TTercero*>& Terceros) {
    EscribirTerceros(FDb, Empresa, Clase, Terceros, FUsuario);
}

bool TLibro::RegistrarComprobante(int16_t Empresa, const TComprobante& c, double Debitos, double Creditos,
                                  const TReclamo&) {
    if (!InsertarComprobante(FDb, Empresa, c, Debitos, Creditos, FUsuario)) return false;
    TInsercion q(FDb, QStringLiteral("SI_MOVIM"),
                 {{"COD_EMPR", "SMALLINT"},
                  {"NUM_COMP", "INTEGER"},
                  {"NUM_LINE", "INTEGER"},
                  {"COD_CUEN", "TEXT"},
                  {"COD_TERC", "TEXT"},
                  {"COD_CCOS", "TEXT"},
                  {"NAT_MOVI", "TEXT"},
                  {"VAL_MOVI", "NUMERIC"}},
                 QString());
    // Line numbers as the rejections give them: the document is line 1.
    for (size_t i = 0; i < c.Lineas.size(); ++i) {
        const TMovimiento& m = c.Lineas[i];
        q.Agregar({Empresa, c.Consecutivo, int32_t(i + 2), TValor::Corto(m.CodCuen, 20), TValor::Corto(m.CodTrel, 20),
                   TValor::Corto(m.CcoRela, 20), m.NatTran, QString::number(m.ValTran, 'f', 2)});
    }
    q.Terminar();
    return true;
}

QString TLibro::ComprobanteExistente(const QString& Consecutivo) const {
    return QStringLiteral("El comprobante %1 ya existe").arg(Consecutivo);
}

}  // namespace erp
