#include "servidor.h"

#include "appserver/demo.h"
#include "appserver/server.h"
#include "host/ugnproce.h"
#include "module/cnmtupex.h"
#include "module/servidores.h"
#include "remote/registry.h"

#include <QTemporaryDir>

QString TServidorGrabador::Login(const QString& user, const QString& password, const QString& peer) {
    return FReal->Login(user, password, peer);
}

remote::TLoginAnswer TServidorGrabador::LoginUser(const QString& user, const QString& password,
                                                  const QString& peer) {
    return FReal->LoginUser(user, password, peer);
}

void TServidorGrabador::Logout(const QString& session) { FReal->Logout(session); }

rtl::Variant TServidorGrabador::Invoke(const QString& session, const QString& method,
                                       std::vector<rtl::Variant>& args) {
    if (FechaFija && method == u"BuscarFechaServidor") return rtl::Variant(*FechaFija);
    return FReal->Invoke(session, method, args);
}

QByteArray TServidorGrabador::GetRecords(const QString& session, const QString& provider,
                                         const QString& commandText, const db::TParams& params) {
    Peticiones.push_back({provider, commandText, params});
    return FReal->GetRecords(session, provider, commandText, params);
}

QStringList TServidorGrabador::ProviderNames(const QString& session) {
    return FReal->ProviderNames(session);
}

TDemo& Demo() {
    static QTemporaryDir dir;
    static TDemo demo = [] {
        appserver::ServerSettings s = appserver::DefaultSettings(dir.path());
        s.PasswordIterations = 1000;  // the demo user's hash; the rounds do not matter here
        auto real = std::make_shared<appserver::TServer>(s);
        appserver::GenerateDemoData(real->Database(), s);
        TDemo d{dir.path(), s.Database.File, std::make_shared<TServidorGrabador>(real)};
        auto shared = d.Servidor;
        remote::RegisterServer({QString::fromUtf16(modulo::kDefServerGUIDNet), modulo::kServerNameNet,
                                QString::fromUtf16(modulo::kDefPublicKeyToken),
                                [shared] { return shared; }});
        return d;
    }();
    return demo;
}

uintptr_t CargarPantalla(uintptr_t pTareas, const char16_t* pEmpresa) {
    Demo();
    host::ResetSessionGlobals();
    // Any protocol but "DCOM" reaches the server of the local computer.
    return VOpLoadDllW(pTareas, u"TCPIP", u"DEMO", u"", u"DEMO", u"demo", pEmpresa, u"", u"18.0;2017-06-01");
}
