#pragma once
// The library against the reference server of this process and its database: the demo data
// on a new SQLite file, or, in the binaries built for PostgreSQL, in a schema of its own on
// the server of the VARNEK_PG_* variables (the tests skip when they are unset). The library
// data module's own connection reaches the same database, and a remote connection logged in
// as the demo user reaches the server through a recorder of the calls it receives.
#include "library/UGnLibre.h"

#include "../appserver/serverfixture.h"
#include "remote/connection.h"
#include "remote/registry.h"

#include <QFile>
#include <memory>

namespace libtest {

/// A method call the server received: its name and the arguments as they arrived.
struct TLlamada {
    QString Metodo;
    std::vector<rtl::Variant> Argumentos;
};

/// Passes every call to the real server and keeps a copy of each method call.
class TGrabador : public remote::IServer {
public:
    explicit TGrabador(std::shared_ptr<remote::IServer> Real) : FReal(std::move(Real)) {}
    QString Login(const QString& u, const QString& p, const QString& peer) override { return FReal->Login(u, p, peer); }
    void Logout(const QString& s) override { FReal->Logout(s); }
    rtl::Variant Invoke(const QString& s, const QString& m, std::vector<rtl::Variant>& args) override {
        Llamadas.push_back({m, args});
        return FReal->Invoke(s, m, args);
    }
    QByteArray GetRecords(const QString& s, const QString& p, const QString& c, const db::TParams& params) override {
        return FReal->GetRecords(s, p, c, params);
    }
    QStringList ProviderNames(const QString& s) override { return FReal->ProviderNames(s); }

    std::vector<TLlamada> Llamadas;

private:
    std::shared_ptr<remote::IServer> FReal;
};

inline bool EnPostgreSQL() { return QStringLiteral(VARNEK_SERVER_DRIVER) == u"PG"; }

class ServidorLibreria : public servertest::Server {
protected:
    void SetUp() override {
        Server::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto& d = Settings.Database;
        QByteArray ini = "[DBGnLibre]\n";
        if (EnPostgreSQL()) {
            ini += "DriverName=PG\nServer=" + d.Host.toUtf8() + "\nPort=" + QByteArray::number(d.Port) +
                   "\nDatabase=" + d.Name.toUtf8() + "\nUserName=" + d.User.toUtf8() +
                   "\nParams=Options=options='-c search_path=" + d.Schema.toUtf8() + "'\n";
            qputenv("VARNEK_GNLIBRE_PASSWORD", d.Password.toUtf8());
        } else {
            ini += "DriverName=SQLITE\nDatabase=" + d.File.toUtf8() + "\n";
        }
        const QString iniFile = Dir.filePath(QStringLiteral("gnlibre.ini"));
        QFile f(iniFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        qputenv("VARNEK_GNLIBRE_INI", iniFile.toUtf8());

        // The server outlives its registration: unregistered in TearDown before it goes.
        Grabador = std::make_shared<TGrabador>(std::shared_ptr<remote::IServer>(Srv.get(), [](remote::IServer*) {}));
        auto g = Grabador;
        remote::RegisterServer({kGuid, kProgId, QString(), [g] { return g; }});
        Cnx = std::make_unique<remote::TRemoteConnection>();
        Cnx->SetServerGUID(kGuid);
        Cnx->SetServerName(kProgId);
        Cnx->SetUserName(QStringLiteral("demo"));
        Cnx->SetPassword(Settings.DemoPassword);
        Cnx->Open();
        Dtm = std::make_unique<TDtmGnLibre>();
    }
    void TearDown() override {
        Dtm.reset();
        Cnx.reset();
        remote::UnregisterServer(kGuid);
        Grabador.reset();
        Server::TearDown();
        qunsetenv("VARNEK_GNLIBRE_INI");
        qunsetenv("VARNEK_GNLIBRE_PASSWORD");
    }
    /// Runs a statement on the server's database.
    QSqlQuery Sql(const QString& sql, const std::vector<rtl::Variant>& values = {}) {
        return Srv->Database().Exec(sql, values);
    }
    long long Contar(const QString& sql, const std::vector<rtl::Variant>& values) {
        QSqlQuery q = Sql(sql, values);
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    static inline const QString kGuid = QStringLiteral("{5D0C7A61-3B2E-4F18-9C47-2A6E1B9D0F33}");
    static inline const QString kProgId = QStringLiteral("VNmLibreria.Prueba");

    std::shared_ptr<TGrabador> Grabador;
    std::unique_ptr<remote::TRemoteConnection> Cnx;
    std::unique_ptr<TDtmGnLibre> Dtm;
};

} // namespace libtest
