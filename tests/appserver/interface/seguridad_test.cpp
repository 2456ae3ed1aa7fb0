// The daemon vnmtupexd as an attacker and a careless client meet it, over real sockets: other
// users' sessions, database failures, statements that are not the module's or read too much,
// password guessing, and what a crash leaves in the process registry. Built once for SQLite
// and once, as the pg tests, for PostgreSQL.
#include "demo.h"
#include "demonio.h"
#include "../rawclient.h"

#include "appserver/interface/libroerp.h"
#include "appserver/knownstatements.h"
#include "db/datapacket.h"
#include "db/param.h"
#include "remote/errors.h"
#include "rtl/exceptions.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace ifacetest;

namespace {

// Resultado starts at -1, so a reply that was never filled in does not pass for the success value
// 0.
struct TLlamada {
    int32_t Resultado = -1;
    rtl::Variant DataOut;
    QString Error;
};

// Invoke gets the addresses of the three variants and writes the answers into out and error, so r
// is filled from them only after the call. Errors raised by the connection pass through to the
// caller.
TLlamada Llamar(remote::TRemoteConnection& c, const QString& metodo, rtl::Variant in) {
    rtl::Variant out = rtl::VarArrayOf({}), error = QString();
    TLlamada r;
    r.Resultado = c.AppServer().Invoke(metodo, {&in, &out, &error}).AsInteger();
    r.DataOut = out;
    r.Error = error.AsString();
    return r;
}

int32_t Numero(remote::TRemoteConnection& c) { return appserver::SessionNumber(c.SessionId()); }

// Gives each test a demo database that the test and the daemon both use. The daemon itself is
// started in each test, because the settings differ.
class Seguridad : public ::testing::Test {
protected:
    // Two movements of 10 form a balanced document, so an accounting run that is refused is not
    // refused for its balance. The ERP tables are created here so that a test can count their rows
    // even when no run got as far as using them.
    void SetUp() override {
        Demo = DemoDeLaPrueba(20);
        if (!Demo) GTEST_SKIP() << "VARNEK_PG_HOST no está definido";
        Demo->Movimiento("510506", "D", 10);
        Demo->Movimiento("250505", "C", 10);
        interfaz::CrearTablasErp(*Demo->Db);
    }
    // Runs after a skipped SetUp too, when Demo is null, so it must not touch Demo. The settings
    // file name is not held by the fixture and would otherwise carry over to the next test.
    void TearDown() override { remote::SetSettingsFile(QString()); }

    int Contar(const QString& sql) {
        QSqlQuery q = Demo->Db->Exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }
    // The session number is separate from the connection, so a test can run on one connection
    // under the number of another.
    TLlamada Terceros(remote::TRemoteConnection& c, int32_t sesion) {
        return Llamar(c, "ProcTerceros", rtl::VarArrayOf({sesion, "{t}", kSqlTerceros, kFechaIngreso}));
    }

    std::unique_ptr<TDemo> Demo;
};

}  // namespace

TEST_F(Seguridad, NadieCorreNiLeeElProgresoConLaSesionDeOtroUsuario) {
    TDemonio d(Demo->Ajustes);
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    // Two connections of one user, like a screen and its worker thread, and one of a different
    // user. Only the first one's number is used below.
    auto pantalla = d.Conectar("DEMO"), hilo = d.Conectar("DEMO"), otro = d.Conectar("OTRO");
    const int32_t sesion = Numero(*pantalla);
    const QString ajena = QStringLiteral("La sesión %1 no es del usuario OTRO").arg(sesion);
    const TLlamada mov =
        Llamar(*otro, "ProcMovContable", rtl::VarArrayOf({sesion, "{m}", kSqlMovimientos, 7, kFechaProceso}));
    EXPECT_EQ(mov.Resultado, 1);
    EXPECT_EQ(mov.Error, ajena);
    EXPECT_EQ(Terceros(*otro, sesion).Error, ajena);
    EXPECT_EQ(Llamar(*otro, "Progreso", rtl::VarArrayOf({1, sesion, kPrograma, "OTRO"})).Error, ajena);
    // The refusal has to come before the run writes anything: neither the process registry nor the
    // ERP document table may have a row.
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM GN_RGPRO"), 0);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM SI_COMPR"), 0);
    // The user's own worker connection runs under the screen's session number.
    const TLlamada propia = Terceros(*hilo, sesion);
    EXPECT_EQ(propia.Resultado, 0) << propia.Error.toStdString();
    // The registry row carries the number of the screen's session, not that of the connection that
    // did the work, so the screen can find its progress.
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1").arg(sesion)), 1);
}

TEST_F(Seguridad, UnErrorDeLaBaseDaSuMensajeYLaSentenciaQuedaEnElLogDelServidor) {
    TDemonio d(Demo->Ajustes);
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    // Takes the process registry away so that the run fails inside the database. The name is
    // restored right after the call, before any check.
    Demo->Db->Exec("ALTER TABLE GN_RGPRO RENAME TO GN_RGPRX");
    const TLlamada r = Terceros(*c, Numero(*c));
    Demo->Db->Exec("ALTER TABLE GN_RGPRX RENAME TO GN_RGPRO");
    // The client gets the database's own message, which names the table, but neither the statement
    // nor the label that introduces it. Both appear only in the daemon's output.
    EXPECT_TRUE(r.Error.startsWith(u"Error de la base de datos: ")) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains(u"gn_rgpro", Qt::CaseInsensitive)) << r.Error.toStdString();
    EXPECT_FALSE(r.Error.contains(u"DELETE", Qt::CaseInsensitive)) << r.Error.toStdString();
    EXPECT_FALSE(r.Error.contains(u"sentencia", Qt::CaseInsensitive)) << r.Error.toStdString();
    EXPECT_TRUE(d.Esperar(QStringLiteral("sentencia: DELETE FROM GN_RGPRO"))) << d.Salida().toStdString();
}

// What an attacker with an ordinary login sends: none of it is one of the module's statements,
// so each is refused with its reason before any database sees it, and nothing starts.
TEST_F(Seguridad, LoQueNoEsUnaSentenciaDelModuloSeRechazaAntesDeLaBase) {
    TDemonio d(Demo->Ajustes);
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    const QString t = kSqlTerceros, m = kSqlMovimientos, otra = QStringLiteral(" OR A.COD_EMPR = 2");
    const struct {
        const char* Proveedor;
        QString Sql;
    } casos[] = {
        // The five ways PostgreSQL quotes that a reader of the text reads otherwise.
        {"DtsTerceros", t + " AND NOM_TERC = E'\\'' OR A.COD_EMPR = 2 --'"},
        {"DtsTerceros", t + " AND NOM_TERC = $$'$$ OR A.COD_EMPR = 2"},
        {"DtsPTemporal", "SELECT [COD_USUA], HAS_CLAV FROM GN_USUAR"},
        {"DtsTerceros", t + " AND NOM_TERC = 'x' --\r OR A.COD_EMPR = 2"},
        {"DtsTerceros", t + " AND U&\"NOM_TERC\" = 'x'"},
        // Functions that read files, sleep, take locks or build huge values.
        {"DtsPTemporal", "SELECT pg_read_file('/etc/passwd')"},
        {"DtsTerceros", t + " AND pg_sleep(30) IS NULL"},
        {"DtsPTemporal", "SELECT COUNT(pg_advisory_lock(g)) FROM generate_series(1, 200000) g"},
        {"DtsTerceros", t + " AND NOM_TERC = REPLACE(REPEAT('x', 1000), 'x', 'xxxxxxxxxx')"},
        {"DtsPTemporal", "SELECT LENGTH(TRIM(REPEAT(' ', 100000000)))"},
        {"DtsTerceros", t + " AND NOM_TERC = '" + QString(5000, u'x') + "'"},
        // Other statements: a union, a sub-select, two at once, a comment, the secrets.
        {"DtsTerceros", t + " UNION SELECT COD_USUA, 1, 'N', HAS_CLAV, '', '', '', '' FROM GN_USUAR"},
        {"DtsTerceros", t + " AND COD_TERC IN (SELECT COD_TERC FROM GN_TERCE WHERE COD_EMPR = 2)"},
        {"DtsTerceros", t + "; DELETE FROM GN_TERCE"},
        {"DtsTerceros", t + " /* */"},
        {"DtsWebse", "SELECT BDE_USER, BDE_PASS FROM GN_WEBSE"},
        {"DtsGnEmpre", "SELECT * FROM GN_USEMP"},
        // Another company's rows.
        {"DtsTerceros", t + otra},
        {"DtsTerceros", t + " AND NOM_TERC LIKE '%'" + otra},
        {"DtsTerceros", QString(t).replace(":PSMCOD_EMPR", "2")},
        {"DtsMovContable", QString(m).replace(":PSMCOD_EMPR", "2")},
        {"DtsMovContable", QString(m).replace("AND COD_EMPR = :PSMCOD_EMPR\n", "")},
    };
    db::TParams none;
    const int32_t sesion = Numero(*c);
    for (const auto& caso : casos) {
        const QString proveedor = QString::fromLatin1(caso.Proveedor);
        SCOPED_TRACE(caso.Sql.left(300).toStdString());
        try {
            c->AS_GetRecords(proveedor, caso.Sql, none);
            ADD_FAILURE() << caso.Proveedor;
        } catch (const remote::EProviderError& e) {
            EXPECT_TRUE(
                e.Message().startsWith(QStringLiteral("El proveedor %1 no admite esta sentencia: ").arg(proveedor)))
                << e.Message().toStdString();
        }
        // The runs and the pre-check of the interfaces refuse the same.
        const bool mov = proveedor == u"DtsMovContable";
        if (!mov && proveedor != u"DtsTerceros") continue;
        const TLlamada r =
            mov ? Llamar(*c, "ProcMovContable", rtl::VarArrayOf({sesion, "{m}", caso.Sql, 7, kFechaProceso}))
                : Llamar(*c, "ProcTerceros", rtl::VarArrayOf({sesion, "{t}", caso.Sql, kFechaIngreso}));
        EXPECT_EQ(r.Resultado, 1);
        EXPECT_TRUE(r.Error.startsWith(mov ? u"ProcMovContable no admite esta sentencia: "
                                           : u"ProcTerceros no admite esta sentencia: "))
            << r.Error.toStdString();
        const TLlamada p =
            Llamar(*c, "PreValidar",
                   rtl::VarArrayOf({1, kPrograma, mov ? 3 : 2, caso.Sql, mov ? kFechaProceso : kFechaIngreso, 7}));
        EXPECT_EQ(p.Resultado, 1);
        EXPECT_TRUE(p.Error.startsWith(u"PreValidar no admite esta sentencia: ")) << p.Error.toStdString();
    }
    for (const char* tabla : {"SI_TERCE", "SI_COMPR", "GN_RGPRO", "GN_DLOGE"})
        EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1StringView(tabla)), 0) << tabla;
    // Each refused run is in the record of sends, as a failure that read nothing.
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM SV_ENVIO WHERE NUM_LEID = 0 AND RES_CORR = 1"),
              Contar("SELECT COUNT(*) FROM SV_ENVIO"));
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P'"), 2);
    EXPECT_FALSE(d.Salida().contains(u"Error de la base de datos")) << d.Salida().toStdString();
}

// The parameters of the third parties' statement: company 1 and the demo's date of entry.
static db::TParams ParametrosTerceros() {
    db::TParams p;
    p.CreateParam(db::TFieldType::ftSmallint, QStringLiteral("PSMCOD_EMPR"), db::TParamType::ptInput).SetAsSmallInt(1);
    p.CreateParam(db::TFieldType::ftDate, QStringLiteral("PDTFEC_INGR"), db::TParamType::ptInput)
        .SetAsDate(kFechaIngreso);
    return p;
}

// The module's own statements, with the conditions of the query-by-example dialog, go on working.
TEST_F(Seguridad, LasSentenciasDelModuloConSusCondicionesCorren) {
    TDemonio d(Demo->Ajustes);
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    const db::TParams p = ParametrosTerceros();
    const QString condiciones = QStringLiteral("\n   AND NOM_TERC LIKE 'Nombre1%'\n   AND DIG_VERI >= 0");
    EXPECT_EQ(
        db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsTerceros"), kSqlTerceros + condiciones, p)).Rows.size(),
        11u);
    db::TParams none;
    for (const QString& sql : appserver::KnownStatements(appserver::TStatementSet::Lookups))
        EXPECT_NO_THROW(c->AS_GetRecords(QStringLiteral("DtsPTemporal"), sql, none)) << sql.toStdString();
    const TLlamada r =
        Llamar(*c, "ProcTerceros", rtl::VarArrayOf({Numero(*c), "{t}", kSqlTerceros + condiciones, kFechaIngreso}));
    EXPECT_EQ(r.Resultado, 0) << r.Error.toStdString();
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM SI_TERCE"), 11);
}

TEST_F(Seguridad, UnaConsultaQuePasaDelMaximoDeFilasSeDetieneConSuRazonYElServidorSigue) {
    TDemonio d(Demo->Ajustes, QString(), 0, QStringLiteral("StatementSeconds=1\nMaxRows=5\n"));
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    const db::TParams p = ParametrosTerceros();
    try {
        c->AS_GetRecords(QStringLiteral("DtsTerceros"), kSqlTerceros, p);
        ADD_FAILURE();
    } catch (const remote::EProviderError& e) {
        EXPECT_TRUE(e.Message().contains(u"pasó del máximo de 5 filas y se detuvo")) << e.Message().toStdString();
    }
    // The next call is answered at once, and a run says why it stopped.
    EXPECT_EQ(
        db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsGnEmpre"), kSqlEmpresas, db::TParams())).Rows.size(),
        1u);
    const TLlamada r = Terceros(*c, Numero(*c));
    EXPECT_TRUE(r.Error.contains(u"y se detuvo")) << r.Error.toStdString();
}

TEST_F(Seguridad, LasClavesFallidasEsperanLuegoBloqueanPorUnTiempoYQuedanEnElLog) {
    // Three failures are free, later ones bring a wait that starts at 500 ms, and the fifth locks
    // the login for 2 seconds. The pauses below are chosen just above these times.
    TDemonio d(Demo->Ajustes, QString(), 0,
               QStringLiteral("[Sessions]\nLoginFreeFailures=3\nLoginDelayMs=500\nLoginLockFailures=5\n"
                              "LoginLockSeconds=2\n"));
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    // Opens a new connection for each attempt, so the failures must be counted by the server and
    // not by the connection. Returns an empty string on success and the refusal text otherwise.
    const auto ingresar = [&](const char* clave) {
        auto c = std::make_unique<remote::TRemoteConnection>();
        c->SetComputerName(d.Computadora());
        c->SetUserName(QStringLiteral("DEMO"));
        c->SetPassword(QString::fromLatin1(clave));
        try {
            c->Open();
            return QString();
        } catch (const remote::ELoginRefused& e) {
            return e.Message();
        }
    };
    const QString malas = QStringLiteral("Usuario o contraseña no válidos");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ingresar("mala"), malas);
    // At once after them, even the right password waits, and a burst changes nothing.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(ingresar(i % 2 ? "demo" : "mala").startsWith(u"Demasiados intentos de ingreso fallidos; intente"));
    // 600 ms outlasts the first wait of 500 ms, so this password is checked again and is failure
    // 4. After the longer pause comes failure 5, which sets the lock.
    QThread::msleep(600);
    EXPECT_EQ(ingresar("mala"), malas);
    QThread::msleep(1100);
    EXPECT_EQ(ingresar("mala"), malas);
    // The right password is refused too while the lock lasts, with its own text. It gets in after
    // 2100 ms, just past the 2 seconds.
    EXPECT_TRUE(ingresar("demo").startsWith(u"Demasiados intentos de ingreso fallidos: el ingreso está bloqueado"));
    EXPECT_TRUE(d.Esperar(QStringLiteral("Ingreso fallido del usuario DEMO desde 127.0.0.1")));
    EXPECT_TRUE(d.Esperar(QStringLiteral("Ingreso bloqueado 2 s para")));
    QThread::msleep(2100);
    EXPECT_EQ(ingresar("demo"), QString());
}

TEST_F(Seguridad, ElRegistroDeUnaCorridaQueYaNoExisteSeBorraEnLaSiguienteCorrida) {
    // Two servers on one database; one dies in the middle of a run.
    TDemonio vivo(Demo->Ajustes);
    ASSERT_TRUE(vivo.Started()) << vivo.Salida().toStdString();
    auto c = vivo.Conectar();
    int32_t muerta = 0;
    {
        // The second argument names a point in the run that the daemon reports in its output, so
        // the test knows when to kill it.
        TDemonio d(Demo->Ajustes, QStringLiteral("registros leidos"));
        ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
        auto otra = d.Conectar();
        muerta = Numero(*otra);
        // The call runs in its own thread because the test must act while it is open. The
        // exception caused by the dying server is caught inside, since one that leaves a
        // std::thread ends the whole process.
        std::thread corrida([&] {
            try {
                Terceros(*otra, muerta);
            } catch (const rtl::Exception&) {
            }
        });
        // EXPECT and not ASSERT: returning here would destroy a thread not yet joined, which calls
        // std::terminate.
        EXPECT_TRUE(d.Esperar(QStringLiteral("punto de prueba: registros leidos"))) << d.Salida().toStdString();
        d.Matar();
        corrida.join();
    }
    const QString fila = QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1");
    // The killed server could not tidy up, so its row is still there. This makes the later count
    // of 0 the work of the living server.
    EXPECT_EQ(Contar(fila.arg(muerta)), 1);
    // A run of the living server, which goes on, clears the dead run's row and keeps its own.
    const TLlamada r = Terceros(*c, Numero(*c));
    EXPECT_EQ(r.Resultado, 0) << r.Error.toStdString();
    EXPECT_EQ(Contar(fila.arg(muerta)), 0);
    EXPECT_EQ(Contar(fila.arg(Numero(*c))), 1);
    EXPECT_TRUE(vivo.Esperar(QStringLiteral("Se borró el registro de 1 proceso del servidor")));
}

TEST_F(Seguridad, UnClienteQueSeVaSinSuRespuestaNoRetieneAlServidor) {
    // One worker: while it served the one gone, no other call would be served.
    TDemonio d(Demo->Ajustes, QString(), 0, QStringLiteral("[Server]\nThreads=1\n"));
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    {
        daemontest::TRawClient raw(d.Computadora().section(u':', 1).toInt());
        ASSERT_TRUE(raw.Handshake());
        ASSERT_TRUE(raw.Post(R"({"jsonrpc":"2.0","id":1,"method":"getRecords","params":{"session":")" +
                             c->SessionId().toStdString() +
                             R"(","provider":"DtsPTemporal","commandText":"select * from gn_paise","params":[]}})"));
        QThread::msleep(300);
    }  // the client goes away without its answer
    QElapsedTimer reloj;
    reloj.start();
    db::TParams none;
    EXPECT_EQ(db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsGnEmpre"), kSqlEmpresas, none)).Rows.size(), 1u);
    EXPECT_LT(reloj.elapsed(), 5000);
}

namespace {

// Company 2's own books, which a user granted company 1 alone must neither read nor change.
void OtraEmpresa(TDemo& demo) {
    auto& db = *demo.Db;
    db.Exec("INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, DIG_VERI, TIP_TERC, NOM_TERC, APE_TERC, DIR_TERC, TEL_TERC)"
            " VALUES (2, 70000001, 1, 'C', 'Secreto', 'Caribe', 'Calle 2', '6055550000')");
    db.Exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_ESTA) VALUES (2, 70000001, 'Secreto', 'A')");
    db.Exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR) VALUES (2, 70000001, 1, ?)",
            {rtl::EncodeDate(2026, 2, 1)});
    db.Exec("INSERT INTO GN_CUENT (COD_EMPR, COD_CUEN, NOM_CUEN) VALUES (2, '510506', 'Sueldos'),"
            " (2, '250505', 'Salarios por pagar')");
    for (const auto& [numero, cuenta, naturaleza] : {std::tuple{901, "510506", "D"}, std::tuple{902, "250505", "C"}})
        db.Exec(
            "INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT, COD_CUEN, COD_TREL, CCO_RELA,"
            " NAT_TRAN, VAL_TRAN, TIP_REGI, EST_MOVI) VALUES (?, 2, 1, ?, 1, ?, '70000001', '100', ?, 500, '01', 'P')",
            {numero, kFechaProceso, cuenta, naturaleza});
    for (int empresa : {1, 2})
        db.Exec("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_SERV, WES_PEUR, BDE_USER, BDE_PASS) VALUES"
                " (?, 'C', 'siesa', 'https://erp', 'erp_usuario', 'erp-clave')",
                {empresa});
}

// The statements as a hostile client rewrites them to reach company 2.
QString HaciaOtra(const QString& sql, const QString& por) { return QString(sql).replace(":PSMCOD_EMPR", por); }

}  // namespace

TEST_F(Seguridad, UnUsuarioSoloVeYEnviaLasEmpresasQueTieneConcedidas) {
    OtraEmpresa(*Demo);
    TDemonio d(Demo->Ajustes);
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    const int32_t sesion = Numero(*c);
    const QString sinPermiso = QStringLiteral("El usuario DEMO no tiene permiso en la empresa 2");
    const auto libros = [&] {
        return Contar("SELECT COUNT(*) FROM NM_DNCMO WHERE COD_EMPR = 2 AND EST_MOVI = 'P'") * 1000 +
               Contar("SELECT COUNT(*) FROM SI_TERCE WHERE COD_EMPR = 2 OR COD_TERC = 70000001") * 100 +
               Contar("SELECT COUNT(*) FROM SI_COMPR") * 10;
    };
    const int antes = libros();
    ASSERT_EQ(antes, 2000);

    // Previews: a company parameter not granted is refused; a statement whose text names the
    // other company reads nothing of it (or is refused before the database).
    db::TParams p;
    p.CreateParam(db::TFieldType::ftSmallint, "PSMCOD_EMPR", db::TParamType::ptInput).SetAsSmallInt(2);
    p.CreateParam(db::TFieldType::ftDate, "PDTFEC_INGR", db::TParamType::ptInput).SetAsDate(kFechaIngreso);
    try {
        c->AS_GetRecords(QStringLiteral("DtsTerceros"), kSqlTerceros, p);
        ADD_FAILURE() << "company 2 previewed";
    } catch (const remote::EProviderError& e) {
        EXPECT_EQ(e.Message(), sinPermiso);
    }
    p.ParamByName("PSMCOD_EMPR").SetAsSmallInt(1);
    for (const QString& sql :
         {HaciaOtra(kSqlTerceros, "2"), HaciaOtra(kSqlTerceros, ":PSMCOD_EMPR OR A.COD_EMPR = 2"),
          QStringLiteral("SELECT NOM_TERC, DIR_TERC, TEL_TERC FROM GN_TERCE WHERE COD_EMPR = 2")}) {
        try {
            const db::DataPacket filas = db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsTerceros"), sql, p));
            for (const auto& fila : filas.Rows)
                for (const auto& v : fila)
                    EXPECT_FALSE(!v.IsEmptyOrNull() && v.AsString().contains(u"Secreto")) << sql.toStdString();
        } catch (const remote::EProviderError&) {
        }
    }
    // The screen's company list and the web-service row: the granted company, no credentials.
    const db::DataPacket empresas = db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsGnEmpre"), kSqlEmpresas, {}));
    ASSERT_EQ(empresas.Rows.size(), 1u);
    EXPECT_EQ(empresas.Rows[0][0].AsInteger(), 1);
    db::TParams w;
    w.CreateParam(db::TFieldType::ftSmallint, "PSMCOD_EMPR", db::TParamType::ptInput).SetAsSmallInt(1);
    w.CreateParam(db::TFieldType::ftString, "PSTTIP_SERV", db::TParamType::ptInput).SetAsString("C");
    const db::DataPacket webse = db::ReadDataPacket(c->AS_GetRecords(
        QStringLiteral("DtsWebse"),
        QStringLiteral("SELECT * FROM GN_WEBSE\nWHERE COD_EMPR = :PSMCOD_EMPR\nAND TIP_SERV = :PSTTIP_SERV"), w));
    ASSERT_EQ(webse.Rows.size(), 1u);
    EXPECT_EQ(webse.Rows[0][size_t(webse.FieldIndex("WES_SERV"))].AsString().trimmed(), QStringLiteral("siesa"));
    EXPECT_TRUE(webse.Rows[0][size_t(webse.FieldIndex("BDE_PASS"))].IsEmptyOrNull());
    EXPECT_TRUE(webse.Rows[0][size_t(webse.FieldIndex("BDE_USER"))].IsEmptyOrNull());
    w.ParamByName("PSMCOD_EMPR").SetAsSmallInt(2);
    EXPECT_THROW(c->AS_GetRecords(QStringLiteral("DtsWebse"),
                                  QStringLiteral("SELECT * FROM GN_WEBSE\nWHERE COD_EMPR = "
                                                 ":PSMCOD_EMPR\nAND TIP_SERV = :PSTTIP_SERV"),
                                  w),
                 remote::EProviderError);
    // Private tables: users, grants and the server's record of sends.
    for (const char* sql :
         {"SELECT HAS_CLAV FROM GN_USUAR", "SELECT COD_EMPR FROM GN_USEMP", "SELECT COD_USUA FROM SV_ENVIO"})
        EXPECT_THROW(c->AS_GetRecords(QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), {}),
                     remote::EProviderError)
            << sql;

    // Runs under company 1's login with statements that name company 2 send nothing of it.
    for (const QString& sql : {HaciaOtra(kSqlMovimientos, "2"), HaciaOtra(kSqlMovimientos, "0 OR COD_EMPR = 2")})
        Llamar(*c, "ProcMovContable", rtl::VarArrayOf({sesion, "{m}", sql, 41, kFechaProceso}));
    Llamar(*c, "ProcTerceros", rtl::VarArrayOf({sesion, "{t}", HaciaOtra(kSqlTerceros, "2"), kFechaIngreso}));
    EXPECT_EQ(libros(), antes);
    // The pre-check, the history and the program login of company 2 are refused.
    const TLlamada previa =
        Llamar(*c, "PreValidar", rtl::VarArrayOf({2, kPrograma, 3, kSqlMovimientos, kFechaProceso, 7}));
    EXPECT_EQ(previa.Resultado, 1);
    EXPECT_EQ(previa.Error, sinPermiso);
    const TLlamada historia =
        Llamar(*c, "Historial", rtl::VarArrayOf({2, kPrograma, rtl::Variant::Null(), rtl::Variant::Null(), 10}));
    EXPECT_EQ(historia.Resultado, 1);
    EXPECT_EQ(historia.Error, sinPermiso);
    // Company 1's own movements are sent as before.
    const TLlamada propia =
        Llamar(*c, "ProcMovContable", rtl::VarArrayOf({sesion, "{p}", kSqlMovimientos, 42, kFechaProceso}));
    EXPECT_TRUE(propia.Error.isEmpty()) << propia.Error.toStdString();
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM NM_DNCMO WHERE COD_EMPR = 1 AND EST_MOVI = 'E'"), 2);
    EXPECT_EQ(libros(), antes + 10);
    const TLlamada ingreso =
        Llamar(*c, "ProgramLogin",
               rtl::VarArrayOf({"vnmtupex", "DEMO", "demo", "U", 2, kPrograma, "127.0.0.1", "https", "N"}));
    EXPECT_EQ(ingreso.Resultado, 3);
    EXPECT_EQ(ingreso.Error, sinPermiso);
}

#ifdef IFACE_PG
#include "appserver/clientrole.h"

#include <QSqlError>
#include <QUuid>

namespace {

// A connection of its own to the test database, as some role.
class TConexionPg {
public:
    TConexionPg(const appserver::DatabaseSettings& bd, const QString& usuario, const QString& clave)
        : FNombre(QStringLiteral("rol-") + QUuid::createUuid().toString(QUuid::Id128)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FNombre);
        appserver::SetServerAddress(db, bd);
        db.setUserName(usuario);
        db.setPassword(clave);
        Abierta = db.open();
    }
    ~TConexionPg() { QSqlDatabase::removeDatabase(FNombre); }
    /// The first value of the statement's answer; the database's error text when it fails.
    QString Valor(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(FNombre, false));
        if (!q.exec(sql)) return QStringLiteral("ERROR: ") + q.lastError().databaseText();
        return q.next() ? q.value(0).toString() : QString();
    }
    bool Abierta = false;

private:
    QString FNombre;
};

}  // namespace

TEST_F(Seguridad, ElRolDeLasConsultasDeLosClientesSoloLeeYNoAlcanzaAlServidor) {
    appserver::DatabaseSettings bd = Demo->Ajustes;
    bd.ClientUser = QStringLiteral("vnm_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QString clave;
    appserver::SetUpClientRole(*Demo->Db, bd, clave);
    Demo->Db->Exec(
        "INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_SERV, WES_PEUR, BDE_PASS) VALUES (1, 'C', 's', 'p', 'x')");
    struct TBorrarRol {
        TDemo& Demo;
        QString Rol;
        ~TBorrarRol() {
            try {
                Demo.Db->Exec(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %1").arg(Rol));
                Demo.Db->Exec(QStringLiteral("REVOKE ALL ON SCHEMA public FROM %1").arg(Rol));
                Demo.Db->Exec(QStringLiteral("DROP ROLE %1").arg(Rol));
            } catch (const std::exception&) {
            }
        }
    } borrar{*Demo, bd.ClientUser};
    {
        TDemonio d(Demo->Ajustes, QString(), 0,
                   QStringLiteral("ClientUser=%1\nClientPassword=%2\n").arg(bd.ClientUser, clave));
        ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
        auto c = d.Conectar();
        db::TParams p;
        p.CreateParam(db::TFieldType::ftSmallint, "PSMCOD_EMPR", db::TParamType::ptInput).SetAsSmallInt(1);
        p.CreateParam(db::TFieldType::ftDate, "PDTFEC_INGR", db::TParamType::ptInput).SetAsDate(kFechaIngreso);
        EXPECT_EQ(db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsTerceros"), kSqlTerceros, p)).Rows.size(),
                  20u);

        // What the role itself may do, asked over a connection of its own.
        TConexionPg rol(Demo->Ajustes, bd.ClientUser, clave);
        ASSERT_TRUE(rol.Abierta);
        EXPECT_EQ(rol.Valor("SHOW default_transaction_read_only"), QStringLiteral("on"));
        EXPECT_FALSE(rol.Valor("SHOW statement_timeout").startsWith(u'0'));
        EXPECT_FALSE(rol.Valor("SHOW lock_timeout").startsWith(u'0'));
        EXPECT_FALSE(rol.Valor("SHOW idle_in_transaction_session_timeout").startsWith(u'0'));
        EXPECT_EQ(rol.Valor("SELECT COUNT(*) FROM GN_TERCE"), QStringLiteral("20"));
        EXPECT_EQ(rol.Valor("SELECT WES_SERV FROM GN_WEBSE").trimmed(), QStringLiteral("s"));
        for (const char* sql :
             {"SELECT HAS_CLAV FROM GN_USUAR", "SELECT COUNT(*) FROM GN_USEMP", "SELECT BDE_PASS FROM GN_WEBSE",
              "SELECT COUNT(*) FROM SV_CORRI", "SELECT COUNT(*) FROM SV_ENVIO", "DELETE FROM GN_RGPRO",
              "CREATE TEMP TABLE t (x int)", "SELECT pg_read_file('/etc/hostname')"})
            EXPECT_TRUE(rol.Valor(QString::fromLatin1(sql)).startsWith(u"ERROR")) << sql;
        // Nor in a transaction that asks to write.
        rol.Valor("BEGIN READ WRITE");
        EXPECT_TRUE(rol.Valor("DELETE FROM GN_RGPRO").startsWith(u"ERROR"));
        rol.Valor("ROLLBACK");
        // The server's lifetime lock is held by a connection of the owner the role cannot end.
        QSqlQuery q = Demo->Db->Exec("SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
                                     "database = (SELECT oid FROM pg_database WHERE datname = current_database())");
        ASSERT_TRUE(q.next());
        const QString pid = q.value(0).toString();
        q.finish();
        EXPECT_NE(rol.Valor(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)), QStringLiteral("true"));
        EXPECT_EQ(
            Contar(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = %1").arg(pid)),
            1);
    }
    // A role that may do more, or the owner itself, does not serve.
    Demo->Db->Exec(QStringLiteral("ALTER ROLE %1 CREATEROLE").arg(bd.ClientUser));
    for (const QString& usuario : {bd.ClientUser, Demo->Ajustes.User}) {
        TDemonio d(Demo->Ajustes, QString(), 0,
                   QStringLiteral("ClientUser=%1\nClientPassword=%2\n").arg(usuario, clave));
        EXPECT_FALSE(d.Started());
        EXPECT_TRUE(d.Salida().contains(QStringLiteral("El rol ") + usuario) ||
                    d.Salida().contains(QStringLiteral("(%1)").arg(usuario)))
            << d.Salida().toStdString();
    }
}
#endif

#ifndef IFACE_PG
// SQLite bounds every value a client statement binds, reads or makes, and so the work of any
// one function call on it, which the progress handler cannot stop.
TEST_F(Seguridad, UnValorDemasiadoLargoSeRechazaYElServidorSigue) {
    TDemonio d(Demo->Ajustes);
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    db::TParams p;
    p.CreateParam(db::TFieldType::ftSmallint, "PSMCOD_EMPR", db::TParamType::ptInput).SetAsSmallInt(1);
    auto& fecha = p.CreateParam(db::TFieldType::ftString, "PDTFEC_INGR", db::TParamType::ptInput);
    fecha.SetAsString(QString(17 << 20, u'x'));
    try {
        c->AS_GetRecords(QStringLiteral("DtsTerceros"), kSqlTerceros, p);
        ADD_FAILURE() << "a 17 MiB value was bound";
    } catch (const remote::EProviderError& e) {
        EXPECT_TRUE(e.Message().contains(u"too big")) << e.Message().toStdString();
    }
    fecha.SetAsString(QStringLiteral("2026-01-01"));
    EXPECT_EQ(db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsTerceros"), kSqlTerceros, p)).Rows.size(), 20u);
}
#endif
