#pragma once
// What the ERP service does with one request, apart from HTTP: checks the user and the
// company, applies the acceptance rules the server's local gateway applies, and posts what they
// accept with the answer of the request's key in one transaction. A key seen before gets its
// first answer and posts nothing again.
#include "appserver/database.h"
#include "appserver/interface/formatoerp.h"

#include <QHash>
#include <QMutex>

namespace erp {

/// A request refused before anything is posted, with the HTTP status that says why.
class ESolicitud : public rtl::Exception {
public:
    ESolicitud(int estado, QString mensaje) : rtl::Exception(std::move(mensaje)), Estado(estado) {}
    int Estado;
};

class TServicio {
public:
    explicit TServicio(appserver::TDatabase& db) : FDb(db) {}
    /// The user of a request's credentials (upper case); ESolicitud 401 when they do not match.
    QString Autenticar(const QString& usuario, const QString& clave);
    /// The answers (docs/erp.md); ESolicitud 400 for a document of the wrong shape and 403
    /// for a company the user may not post to.
    nlohmann::json Terceros(const QString& usuario, const nlohmann::json& peticion);
    nlohmann::json Comprobante(const QString& usuario, const nlohmann::json& peticion);
    nlohmann::json Estado(const QString& usuario, const nlohmann::json& peticion);

private:
    interfaz::TClaveErp Clave(const QString& usuario, const nlohmann::json& peticion);
    template <typename F>
    nlohmann::json Registrar(const QString& usuario, const interfaz::TClaveErp& clave, F enviar);
    appserver::TDatabase& FDb;
    // Credentials verified once (the stored hash and a digest of the password), so that a
    // run's requests do not each pay the password's hashing rounds.
    QMutex FMutex;
    QHash<QString, QPair<QString, QByteArray>> FVerificadas;
};

}  // namespace erp
