/*
 * Stands in for the application server inside the test process, answering logins, one remote
 * method and one provider with fixed data. RegisterTestServer puts it in the registry and gives
 * the test the same object that connections use, so a test can read the login count or change the
 * accepted password. Session ids are handed out at login but not checked by the later calls.
 */
#pragma once
// A small application server for host tests, registered in this process as the local
// computer's server: it logs users in, tells its date and serves the company provider.
#include "db/clientdataset.h"
#include "module/servidores.h"
#include "remote/errors.h"
#include "remote/registry.h"
#include "remote/server.h"
#include "rtl/datetime.h"

#include <memory>

namespace hosttest {

class TTestServer : public remote::IServer {
public:
    QString Password = "clave";
    int Logins = 0;

    // The password is checked before counting, so Logins holds successful logins only. The id is
    // plain digits, "1001" for the first, because left(0) adds an empty string.
    QString Login(const QString& user, const QString& password, const QString&) override {
        if (password != Password) throw remote::ELoginRefused("Usuario o clave no válidos");
        ++Logins;
        return QStringLiteral("%1").arg(1000 + Logins) + user.left(0);
    }
    void Logout(const QString&) override {}
    // The date is fixed at 15 June 2017, so results do not depend on the day of the run. Method
    // names ignore case, unlike the provider name in GetRecords.
    rtl::Variant Invoke(const QString&, const QString& method, std::vector<rtl::Variant>&) override {
        if (method.compare("BuscarFechaServidor", Qt::CaseInsensitive) == 0)
            return rtl::Variant(rtl::EncodeDate(2017, 6, 15));
        throw remote::EUnknownMethod("Método desconocido: " + method);
    }
    // Builds the two companies afresh on each call and returns them as XML; the command text and
    // parameters are ignored, so there is no filtering.
    QByteArray GetRecords(const QString&, const QString& provider, const QString&,
                          const db::TParams&) override {
        if (provider != "DtsGnEmpre") throw remote::EProviderError("Proveedor desconocido");
        db::TClientDataSet c;
        c.FieldDefs().Add("COD_EMPR", db::TFieldType::ftSmallint);
        c.FieldDefs().Add("NOM_EMPR", db::TFieldType::ftString, 60);
        c.FieldDefs().Add("NIT_EMPR", db::TFieldType::ftString, 20);
        c.CreateDataSet();
        const struct {
            int Code;
            const char *Name, *Nit;
        } rows[] = {{1, "Industrias Andinas", "900123456-1"}, {2, "Comercial Caribe", "800987654-2"}};
        for (const auto& r : rows) {
            c.Append();
            c.FieldByName("COD_EMPR")->SetAsInteger(r.Code);
            c.FieldByName("NOM_EMPR")->SetAsString(r.Name);
            c.FieldByName("NIT_EMPR")->SetAsString(r.Nit);
            c.Post();
        }
        return c.XMLData();
    }
    QStringList ProviderNames(const QString&) override { return {"DtsGnEmpre"}; }
};

/// Registers a fresh test server under the module's .NET identity; returns it.
inline std::shared_ptr<TTestServer> RegisterTestServer() {
    auto s = std::make_shared<TTestServer>();
    // The factory holds the shared pointer and returns that one object on each call, so all
    // connections share its counters, and the server lives as long as the factory is kept.
    remote::RegisterServer({QString::fromUtf16(modulo::kDefServerGUIDNet), modulo::kServerNameNet,
                            QString::fromUtf16(modulo::kDefPublicKeyToken), [s] { return s; }});
    return s;
}

} // namespace hosttest
