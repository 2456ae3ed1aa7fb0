/*
 * One recording server is built on first use, filled with demo data and registered in this
 * process, and connections then reach it by its class identifier. Calls and record requests are
 * logged before the base server handles them. The logs belong to that single server, so they
 * accumulate across tests.
 */
#include "servidor.h"

#include "appserver/demo.h"
#include "remote/registry.h"

#include <QTemporaryDir>

namespace gnlibretest {

namespace {

const QString kClase = QStringLiteral("{6C1E2F4A-7B0D-4E55-9A3C-2D8F1B7E4A90}");

// QTemporaryDir deletes its folder when destroyed, so it is kept here beside the server whose data
// lives in it.
struct TDemo {
    QTemporaryDir Carpeta;
    appserver::ServerSettings Ajustes;
    std::shared_ptr<TServidorGrabador> Grabador;
};

TDemo& Demo() {
    static TDemo d;
    if (!d.Grabador) {
        d.Ajustes = appserver::DefaultSettings(d.Carpeta.path());
        d.Ajustes.PasswordIterations = 1000;  // the demo user's hash; the rounds do not matter here
        d.Grabador = std::make_shared<TServidorGrabador>(d.Ajustes);
        appserver::GenerateDemoData(d.Grabador->Database(), d.Ajustes);
        // The factory returns this same instance, so what a connection sends lands in the logs
        // that Servidor() exposes.
        auto s = d.Grabador;
        remote::RegisterServer({kClase, QStringLiteral("GnLibrePrueba.Servidor"), QString(), [s] { return s; }});
    }
    return d;
}

} // namespace

rtl::Variant TServidorGrabador::Invoke(const QString& session, const QString& method,
                                       std::vector<rtl::Variant>& args) {
    // Copied before the call, because the arguments are passed by reference and may be
    // overwritten.
    Llamadas.push_back({method, args});
    if (Rechazar) {
        // The text goes into the third argument only when there are exactly three; otherwise just
        // the answer is returned.
        if (args.size() == 3) args[2] = rtl::Variant(TextoRechazo);
        return RespuestaRechazo;
    }
    return appserver::TServer::Invoke(session, method, args);
}

QByteArray TServidorGrabador::GetRecords(const QString& session, const QString& provider,
                                         const QString& commandText, const db::TParams& params) {
    Peticiones.push_back({provider, commandText, params});
    return appserver::TServer::GetRecords(session, provider, commandText, params);
}

TServidorGrabador& Servidor() { return *Demo().Grabador; }

QString BaseDeDatos() { return Demo().Ajustes.Database.File; }

std::unique_ptr<remote::TRemoteConnection> Conectar() {
    // Must come before Open, since it registers the class the connection asks for.
    TDemo& d = Demo();
    auto c = std::make_unique<remote::TRemoteConnection>();
    c->SetServerGUID(kClase);
    c->SetUserName(QStringLiteral("demo"));
    c->SetPassword(d.Ajustes.DemoPassword);
    c->Open();
    return c;
}

} // namespace gnlibretest
