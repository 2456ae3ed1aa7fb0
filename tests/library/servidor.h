#pragma once
// The reference application server over the demo database (a real SQLite file), running in
// this process under a test identity, behind a recorder that keeps every provider request
// and every method call, so tests see what reached the server.
#include "appserver/server.h"
#include "db/param.h"
#include "remote/connection.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace gnlibretest {

struct TPeticion {
    QString Proveedor;
    QString Sentencia;
    db::TParams Parametros;
};

struct TLlamada {
    QString Metodo;
    std::vector<rtl::Variant> Argumentos;  // as they arrived
};

class TServidorGrabador : public appserver::TServer {
public:
    using appserver::TServer::TServer;

    rtl::Variant Invoke(const QString& session, const QString& method,
                        std::vector<rtl::Variant>& args) override;
    QByteArray GetRecords(const QString& session, const QString& provider,
                          const QString& commandText, const db::TParams& params) override;

    std::vector<TPeticion> Peticiones;
    std::vector<TLlamada> Llamadas;
    /// When set, Invoke answers with RespuestaRechazo and TextoRechazo in its error argument
    /// instead of running the method (an answer the reference server never gives).
    bool Rechazar = false;
    rtl::Variant RespuestaRechazo;
    QString TextoRechazo;
};

/// The demo server, made once per test process in a temporary folder.
TServidorGrabador& Servidor();
/// The SQLite file of the demo database.
QString BaseDeDatos();
/// A new connection to the demo server, logged in as the demo user (a session of its own).
std::unique_ptr<remote::TRemoteConnection> Conectar();

} // namespace gnlibretest
