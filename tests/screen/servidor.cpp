/*
 * Passes server calls on to a wrapped real server, noting methods and reads on the way, and lets a
 * test alter some answers: set dates, a missing method, a held or failing read. Demo() builds the
 * data, wraps the server and registers the wrapper once, so what the screen sends through the
 * registry reaches the same object the tests question. Both loading functions call Demo() before
 * entering the module, because the registration must exist by then.
 */
#include "servidor.h"

#include "appserver/demo.h"
#include "appserver/server.h"
#include "host/ugnproce.h"
#include "module/cnmtupex.h"
#include "module/servidores.h"
#include "remote/callpresence.h"
#include "remote/errors.h"
#include "remote/registry.h"
#include "rtl/exceptions.h"

#include <QTemporaryDir>
#include <chrono>
#include <thread>

QString TServidorGrabador::Login(const QString& user, const QString& password, const QString& peer) {
    return FReal->Login(user, password, peer);
}

remote::TLoginAnswer TServidorGrabador::LoginUser(const QString& user, const QString& password,
                                                  const QString& peer) {
    return FReal->LoginUser(user, password, peer);
}

void TServidorGrabador::Logout(const QString& session) { FReal->Logout(session); }

void TServidorGrabador::FijarFechas(std::initializer_list<rtl::TDateTime> Fechas) {
    std::lock_guard l(FM);
    FFechas.assign(Fechas);
}

QStringList TServidorGrabador::Metodos() {
    std::lock_guard l(FM);
    return FMetodos;
}

rtl::Variant TServidorGrabador::UltimaEntrada() {
    std::lock_guard l(FM);
    return FUltimaEntrada;
}

void TServidorGrabador::Olvidar() {
    std::lock_guard l(FM);
    // Only the method names go; the recorded reads, the last input and any queued dates stay.
    FMetodos.clear();
}

rtl::Variant TServidorGrabador::Invoke(const QString& session, const QString& method,
                                       std::vector<rtl::Variant>& args) {
    {
        // The lock ends with this block, before the real call, so a slow method does not hold up
        // another thread that records or asks for the list.
        std::lock_guard l(FM);
        FMetodos << method;
        if (method.startsWith(u"Proc") && !args.empty()) FUltimaEntrada = args[0];
        // Queued dates win over FechaFija: with two queued, the third call gets FechaFija, or the
        // real server's date if none is set.
        if (method == u"BuscarFechaServidor" && !FFechas.empty()) {
            const rtl::TDateTime d = FFechas.front();
            FFechas.pop_front();
            return rtl::Variant(d);
        }
    }
    if (FechaFija && method == u"BuscarFechaServidor") return rtl::Variant(*FechaFija);
    // The name is already in the method list by now, so a test can still see that the call was
    // tried.
    if (SinPrevalidar && method.compare(u"PreValidar", Qt::CaseInsensitive) == 0)
        throw remote::EUnknownMethod(QStringLiteral("El servidor de aplicaciones no tiene el método «%1»").arg(method));
    return FReal->Invoke(session, method, args);
}

QByteArray TServidorGrabador::GetRecords(const QString& session, const QString& provider,
                                         const QString& commandText, const db::TParams& params) {
    {
        std::lock_guard lock(FM);
        Peticiones.push_back({provider, commandText, params});
    }
    if (Retener) {
        // Lets a test wait until a read is really being held before it releases it or drops the
        // client.
        ++Retenidas;
        while (Retener && remote::ClientPresent()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The loop ends for either of two reasons; a released read whose client is still there
        // goes on to the real server.
        if (!remote::ClientPresent()) {
            ++Soltadas;
            throw rtl::EDatabaseError(QStringLiteral("La consulta se detuvo porque el cliente ya no espera la respuesta"));
        }
    }
    if (!Falla.isEmpty()) throw remote::EProviderError(Falla);
    return FReal->GetRecords(session, provider, commandText, params);
}

QStringList TServidorGrabador::ProviderNames(const QString& session) {
    return FReal->ProviderNames(session);
}

TDemo& Demo() {
    // Static and declared before demo, so the folder exists when the server is built and outlives
    // that object at exit.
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
    // Clears what an earlier load left in the session globals, so each load starts its own
    // session.
    host::ResetSessionGlobals();
    // Any protocol but "DCOM" reaches the server of the local computer.
    return VOpLoadDllW(pTareas, u"TCPIP", u"DEMO", u"", u"DEMO", u"demo", pEmpresa, u"", u"18.0;2017-06-01");
}

uintptr_t CargarPantallaEn(const char16_t* pProtocolo, const char16_t* pServidor, uintptr_t pTareas) {
    Demo();
    host::ResetSessionGlobals();
    return VOpLoadDllW(pTareas, pProtocolo, u"DEMO", pServidor, u"DEMO", u"demo", u"1", u"", u"18.0;2017-06-01");
}
