#include "erp/servicio.h"

#include "appserver/passwords.h"
#include "erp/libro.h"

#include <QCryptographicHash>

#ifdef VNERP_PUNTOS_PRUEBA
#include <QThread>
#include <cstdio>
#endif

namespace erp {

using namespace interfaz;
using nlohmann::json;

namespace {

const char* TextoEstado(TEstadoClave e) {
    switch (e) {
    case TEstadoClave::Registrada: return "registrado";
    case TEstadoClave::Rechazada: return "rechazado";
    default: return "desconocido";
    }
}

// The stored answer of a key, when it has one.
std::optional<json> Guardada(appserver::TDatabase& db, const TClaveErp& c) {
    QSqlQuery q = db.Exec("SELECT EST_CLAV, TXT_RESP FROM SI_CLAVE WHERE COD_EMPR = ? AND NOM_INTE = ?"
                          " AND COD_CORR = ? AND NUM_COMP = ?",
                          {c.Empresa, c.Interfaz, c.Corrida, c.Consecutivo});
    if (!q.next()) return std::nullopt;
    const TEstadoClave e = q.value(0).toString() == u"R" ? TEstadoClave::Registrada : TEstadoClave::Rechazada;
    return json{{"estado", TextoEstado(e)}, {"resultado", json::parse(q.value(1).toString().toStdString())}};
}

// Fault points of the test build alone ($VNERP_PUNTO_PRUEBA): the service says it reached the
// point and waits there to be killed, or, for "respuesta tardia", answers late.
#ifdef VNERP_PUNTOS_PRUEBA
void PuntoDePrueba(const char* nombre) {
    static const QByteArray punto = qgetenv("VNERP_PUNTO_PRUEBA");
    if (punto != nombre) return;
    std::fprintf(stderr, "punto de prueba: %s\n", nombre);
    std::fflush(stderr);
    QThread::sleep(punto == "respuesta tardia" ? 3 : 60);
}
#else
void PuntoDePrueba(const char*) {}
#endif

}  // namespace

QString TServicio::Autenticar(const QString& usuario, const QString& clave) {
    const QString u = usuario.trimmed().toUpper();
    const QByteArray huella = QCryptographicHash::hash(clave.toUtf8(), QCryptographicHash::Sha256);
    QSqlQuery q = FDb.Exec("SELECT CLA_USUA FROM SI_USUAR WHERE COD_USUA = ?", {u});
    const QString guardada = q.next() ? q.value(0).toString() : QString();
    {
        QMutexLocker l(&FMutex);
        const auto it = FVerificadas.constFind(u);
        if (!guardada.isEmpty() && it != FVerificadas.cend() && it->first == guardada && it->second == huella) return u;
    }
    if (guardada.isEmpty() || !appserver::VerifyPassword(clave, guardada))
        throw ESolicitud(401, QStringLiteral("Usuario o contraseña del ERP incorrectos"));
    QMutexLocker l(&FMutex);
    FVerificadas.insert(u, {guardada, huella});
    return u;
}

TClaveErp TServicio::Clave(const QString& usuario, const json& peticion) {
    TClaveErp c;
    try {
        c = ClaveDeJson(peticion);
    } catch (const EFormatoErp& e) {
        throw ESolicitud(400, e.Message());
    }
    QSqlQuery q = FDb.Exec("SELECT COUNT(*) FROM SI_USEMP WHERE COD_USUA = ? AND COD_EMPR = ?", {usuario, c.Empresa});
    if (!q.next() || q.value(0).toInt() == 0)
        throw ESolicitud(
            403, QStringLiteral("El usuario %1 no puede registrar en la empresa %2").arg(usuario).arg(c.Empresa));
    return c;
}

template <typename F>
json TServicio::Registrar(const QString& usuario, const TClaveErp& clave, F enviar) {
    // Two requests of one key at once: the second waits for the first's transaction (SQLite's
    // write lock, or PostgreSQL's key) and, on PostgreSQL, fails on the key; tried again, it
    // finds the first answer.
    for (int intento = 0;; ++intento) {
        try {
            appserver::TTransaction tr(FDb);
            if (auto g = Guardada(FDb, clave)) {
                (*g)["repetida"] = true;
                return *g;
            }
            TLibro libro(FDb, usuario);
            TPasarelaLocal reglas(libro);
            const TResultadoEnvio r = enviar(reglas);
            const bool registrada = clave.Interfaz == u"comprobante" ? r.ComprobanteRegistrado : r.Aceptados > 0;
            const json resultado = ResultadoAJson(r);
            FDb.Exec(
                "INSERT INTO SI_CLAVE (COD_EMPR, NOM_INTE, COD_CORR, NUM_COMP, EST_CLAV, TXT_RESP, ACT_USUA, ACT_HORA)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {clave.Empresa, clave.Interfaz, clave.Corrida, clave.Consecutivo,
                 QString::fromLatin1(registrada ? "R" : "X"), QString::fromStdString(resultado.dump()), usuario,
                 rtl::Now()});
            PuntoDePrueba("antes de registrar");
            tr.Commit();
            PuntoDePrueba("registrado sin responder");
            PuntoDePrueba("respuesta tardia");
            return {{"estado", TextoEstado(registrada ? TEstadoClave::Registrada : TEstadoClave::Rechazada)},
                    {"resultado", resultado},
                    {"repetida", false}};
        } catch (const rtl::EDatabaseError&) {
            if (intento > 0) throw;
        }
    }
}

json TServicio::Terceros(const QString& usuario, const json& peticion) {
    const TClaveErp clave = Clave(usuario, peticion);
    TClaseTercero clase;
    if (!ClaseDe(clave.Interfaz, clase))
        throw ESolicitud(400, QStringLiteral("La interfaz «%1» no envía terceros").arg(clave.Interfaz));
    std::vector<TTercero> terceros;
    try {
        terceros = TercerosDeJson(peticion);
    } catch (const EFormatoErp& e) {
        throw ESolicitud(400, e.Message());
    }
    return Registrar(usuario, clave,
                     [&](TPasarelaLocal& reglas) { return reglas.EnviarTerceros(clave.Empresa, clase, terceros); });
}

json TServicio::Comprobante(const QString& usuario, const json& peticion) {
    const TClaveErp clave = Clave(usuario, peticion);
    if (clave.Interfaz != u"comprobante")
        throw ESolicitud(400, QStringLiteral("La interfaz «%1» no envía comprobantes").arg(clave.Interfaz));
    TComprobante c;
    try {
        c = ComprobanteDeJson(peticion);
    } catch (const EFormatoErp& e) {
        throw ESolicitud(400, e.Message());
    }
    if (c.Consecutivo != clave.Consecutivo)
        throw ESolicitud(400, QStringLiteral("El consecutivo del comprobante (%1) no es el de la clave (%2)")
                                  .arg(c.Consecutivo)
                                  .arg(clave.Consecutivo));
    return Registrar(usuario, clave,
                     [&](TPasarelaLocal& reglas) { return reglas.EnviarComprobante(clave.Empresa, c); });
}

json TServicio::Estado(const QString& usuario, const json& peticion) {
    const TClaveErp clave = Clave(usuario, peticion);
    if (auto g = Guardada(FDb, clave)) return *g;
    return {{"estado", TextoEstado(TEstadoClave::Desconocida)}};
}

}  // namespace erp
