#pragma once
// A server database for interface tests: a real SQLite file, or a fresh PostgreSQL database
// when one is configured, with the server's schema and a small company: employees who are
// third parties with contracts, a chart of accounts and pending payroll movements.
#include "appserver/database.h"
#include "appserver/interface/digitoverificacion.h"
#include "appserver/methods.h"
#include "appserver/passwords.h"
#include "appserver/schema.h"
#include "appserver/sessions.h"
#include "rtl/datetime.h"
#include "sentencias.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <memory>
#include <optional>
#include <set>

namespace ifacetest {

inline const rtl::TDateTime kFechaIngreso = rtl::EncodeDate(2026, 1, 1);
inline const rtl::TDateTime kFechaProceso = rtl::EncodeDate(2026, 11, 30);
inline const QString kPrograma = QStringLiteral("VNmTupex");

/// The PostgreSQL server of the pg tests (VARNEK_PG_*), or nothing when none is configured.
inline std::optional<appserver::DatabaseSettings> ServidorPg() {
    if (qEnvironmentVariableIsEmpty("VARNEK_PG_HOST")) return std::nullopt;
    appserver::DatabaseSettings s;
    s.Driver = QStringLiteral("QPSQL");
    s.Host = qEnvironmentVariable("VARNEK_PG_HOST");
    s.Port = qEnvironmentVariableIntValue("VARNEK_PG_PORT");
    s.Name = qEnvironmentVariable("VARNEK_PG_DATABASE");
    s.User = qEnvironmentVariable("VARNEK_PG_USER");
    s.Password = qEnvironmentVariable("VARNEK_PG_PASSWORD");
    return s;
}

/// A database of its own on the PostgreSQL server, dropped with this object.
class TBasePg {
public:
    explicit TBasePg(const appserver::DatabaseSettings& servidor) : FServidor(servidor) {
        Settings = servidor;
        Settings.Name = QStringLiteral("iface_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        Ejecutar(QStringLiteral("CREATE DATABASE ") + Settings.Name);
    }
    ~TBasePg() {
        try {
            Ejecutar(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(Settings.Name));
        } catch (const std::exception&) {
            // The server is gone or busy: the database stays behind, nothing else is lost.
        }
    }
    appserver::DatabaseSettings Settings;

private:
    // Tests running at once make databases at once, and PostgreSQL refuses a copy of its
    // template while another is made, or a connection beyond its limit: tried again a while.
    void Ejecutar(const QString& sql) {
        const QString nombre = QStringLiteral("iface-admin-") + Settings.Name;
        QString error;
        for (int intento = 0; intento < 50; ++intento) {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nombre);
                db.setHostName(FServidor.Host);
                db.setPort(FServidor.Port);
                db.setDatabaseName(FServidor.Name);
                db.setUserName(FServidor.User);
                db.setPassword(FServidor.Password);
                QSqlQuery q(db);
                if (!db.open()) error = db.lastError().text();
                else if (!q.exec(sql)) error = q.lastError().text();
                else error.clear();
            }
            QSqlDatabase::removeDatabase(nombre);
            if (error.isEmpty()) return;
            QThread::msleep(100 + 20 * intento);
        }
        throw std::runtime_error(("PostgreSQL: " + error).toStdString());
    }
    appserver::DatabaseSettings FServidor;
};

class TDemo {
    QTemporaryDir FDir;  // first: outlive the database
    std::unique_ptr<TBasePg> FPg;

public:
    /// empleados third parties of company 1; those at the positions in malos (1-based, in
    /// NIT order) get a wrong check digit.
    /// With a PostgreSQL server, the data go into a fresh database there.
    explicit TDemo(int empleados = 20, const std::set<int>& malos = {},
                   const std::optional<appserver::DatabaseSettings>& pg = std::nullopt) {
        if (!FDir.isValid()) throw std::runtime_error("sin carpeta temporal");
        appserver::DatabaseSettings s;
        s.File = FDir.filePath(QStringLiteral("demo.db"));
        if (pg) {
            FPg = std::make_unique<TBasePg>(*pg);
            s = FPg->Settings;
        }
        Ajustes = s;
        Db = std::make_unique<appserver::TDatabase>(s);
        appserver::CreateSchema(*Db);
        appserver::TTransaction t(*Db);
        Db->Exec("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR) VALUES (1, 'Industrias Andinas',"
                 " '900123456'), (2, 'Comercial Caribe', '800765432')");
        for (const char* u : {"DEMO", "OTRO"})
            Db->Exec("INSERT INTO GN_USUAR (COD_USUA, TIP_USUA, NOM_USUA, HAS_CLAV, ACT_ESTA)"
                     " VALUES (?, 'U', ?, ?, 'A')",
                     {u, QStringLiteral("Usuario ") + u, appserver::HashPassword("demo", 1000)});
        Db->Exec("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR, COD_PROG) VALUES ('DEMO', 1, 'VNmTupex'),"
                 " ('OTRO', 1, 'VNmTupex')");
        for (int i = 1; i <= empleados; ++i) {
            const int64_t nit = 80000000 + i * 37;
            const int dv = interfaz::DigitoVerificacion(nit);
            Db->Exec("INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, DIG_VERI, TIP_TERC, NOM_TERC, APE_TERC,"
                     " DIR_TERC, TEL_TERC, DCE_MAIL) VALUES (1, ?, ?, 'C', ?, ?, 'Calle 1', '6015550000',"
                     " NULL)",
                     {double(nit), malos.count(i) ? (dv + 1) % 10 : dv, QStringLiteral("Nombre%1").arg(i),
                      QStringLiteral("Apellido%1").arg(i)});
            Db->Exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_ESTA) VALUES (1, ?, ?, 'A')",
                     {double(nit), QStringLiteral("Empleado %1").arg(i)});
            Db->Exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR) VALUES (1, ?, 1, ?)",
                     {double(nit), rtl::EncodeDate(2026, 2, 1)});
        }
        Db->Exec("INSERT INTO GN_CUENT (COD_EMPR, COD_CUEN, NOM_CUEN) VALUES (1, '510506', 'Sueldos'),"
                 " (1, '250505', 'Salarios por pagar'), (1, '237005', 'Aportes')");
        t.Commit();
    }

    /// A pending movement of the process date.
    void Movimiento(const char* cuenta, const char* naturaleza, double valor, const char* tercero = "80000037") {
        Db->Exec("INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT, COD_CUEN,"
                 " COD_TREL, CCO_RELA, NAT_TRAN, VAL_TRAN, TIP_REGI, EST_MOVI) VALUES (?, 1, 1, ?, 1, ?, ?,"
                 " '100', ?, ?, '01', 'P')",
                 {++FMovimientos, kFechaProceso, cuenta, tercero, naturaleza, valor});
    }

    /// A session of the server for a user, as a connection's login opens it.
    appserver::TSession Sesion(const QString& usuario = QStringLiteral("DEMO")) {
        return Sesiones.Open(usuario, QStringLiteral("U"), QStringLiteral("in-process"));
    }

    appserver::DatabaseSettings Ajustes;  // where the data are, for a daemon to open
    std::unique_ptr<appserver::TDatabase> Db;
    appserver::TSessions Sesiones{3600};

private:
    int FMovimientos = 0;
};

/// A TDemo of the test binary's database: PostgreSQL when built with IFACE_PG (nothing when
/// no server is configured; the test then skips), else a SQLite file.
inline std::unique_ptr<TDemo> DemoDeLaPrueba(int empleados) {
#ifdef IFACE_PG
    const auto pg = ServidorPg();
    return pg ? std::make_unique<TDemo>(empleados, std::set<int>{}, pg) : nullptr;
#else
    return std::make_unique<TDemo>(empleados);
#endif
}

/// The methods the server's registrars add, called as the server calls them.
class TMetodos {
public:
    explicit TMetodos(TDemo& demo) : FDemo(demo) { appserver::ApplyMethodRegistrars(FTabla); }
    rtl::Variant Llamar(appserver::TSession& sesion, const QString& metodo, std::vector<rtl::Variant>& args) {
        const appserver::TMethod* m = FTabla.Find(metodo);
        if (!m) throw std::runtime_error("sin método");
        appserver::TCallContext c{*FDemo.Db, sesion, FAjustes, &FDemo.Sesiones, QString()};
        return (*m)(c, args);
    }
    /// The server settings the methods are called with.
    appserver::ServerSettings& Ajustes() { return FAjustes; }

private:
    TDemo& FDemo;
    appserver::TMethodTable FTabla;
    appserver::ServerSettings FAjustes;
};

}  // namespace ifacetest
