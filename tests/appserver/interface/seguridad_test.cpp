// The daemon vnmtupexd as an attacker and a careless client meet it, over real sockets: other
// users' sessions, database failures, statements that read what they must not or never end,
// password guessing, and what a crash leaves in the process registry. Built once for SQLite
// and once, as the pg tests, for PostgreSQL.
#include "demo.h"
#include "demonio.h"
#include "../rawclient.h"

#include "appserver/interface/libroerp.h"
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

TEST_F(Seguridad, UnaConsultaNoLlamaFuncionesFueraDeLaLista) {
    TDemonio d(Demo->Ajustes);
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    db::TParams none;
    // The names belong to different databases, yet the same reason is expected for all three on
    // either one. It comes from the server's own list and not from a database that lacks the
    // function.
    for (const char* f : {"fts3_tokenizer('simple', x'00')", "load_extension('x')", "pg_read_file('/etc/passwd')"}) {
        try {
            c->AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT ") + QString::fromLatin1(f), none);
            ADD_FAILURE() << f;
        } catch (const remote::EProviderError& e) {
            EXPECT_TRUE(e.Message().contains(u"que no se admite")) << e.Message().toStdString();
        }
    }
    // An ordinary function such as UPPER must still pass, which shows that the list does not
    // simply refuse every call.
    const db::DataPacket p = db::ReadDataPacket(c->AS_GetRecords(
        QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT UPPER(NOM_EMPR) N FROM GN_EMPRE ORDER BY 1"), none));
    ASSERT_EQ(p.Rows.size(), 2u);
    EXPECT_EQ(p.Rows[0][0].AsString(), QStringLiteral("COMERCIAL CARIBE"));
}

TEST_F(Seguridad, UnaConsultaSinFinSeDetieneConSuRazonYElServidorSigue) {
    // Low limits keep the test short: one second for a statement and 5000 rows for a result.
    TDemonio d(Demo->Ajustes, QString(), 0, QStringLiteral("StatementSeconds=1\nMaxRows=5000\n"));
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    db::TParams none;
    const QString infinita = QStringLiteral("WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r) ");
    // The first statement counts without end and never yields a row, so only the time limit can
    // stop it. The second yields rows without end and meets the row limit. The third does end, but
    // 20 third parties joined three times make 20 x 20 x 20 = 8000 rows, over 5000.
    const struct {
        QString Sql;
        const char* Razon;
    } casos[] = {
        {infinita + QStringLiteral("SELECT COUNT(*) AS N FROM r"), "pasó del tiempo máximo (1 s) y se detuvo"},
        {infinita + QStringLiteral("SELECT n FROM r"), "pasó del máximo de 5000 filas y se detuvo"},
        {QStringLiteral("SELECT a.COD_TERC FROM GN_TERCE a, GN_TERCE b, GN_TERCE c"), "pasó del máximo de 5000 filas"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Razon);
        QElapsedTimer reloj;
        reloj.start();
        try {
            c->AS_GetRecords(QStringLiteral("DtsPTemporal"), caso.Sql, none);
            ADD_FAILURE() << caso.Sql.toStdString();
        } catch (const remote::EProviderError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(caso.Razon))) << e.Message().toStdString();
        }
        // A wide bound for slow machines. It tells a stopped statement from an endless one and
        // does not measure the limit itself.
        EXPECT_LT(reloj.elapsed(), 10000);
        // The next call is answered at once.
        reloj.restart();
        EXPECT_EQ(db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsPTemporal"),
                                                      QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"), none))
                      .Rows.size(),
                  2u);
        EXPECT_LT(reloj.elapsed(), 1000);
    }
    // An interface run whose statement has no end stops the same way, and says so.
    const TLlamada r = Llamar(*c, "ProcTerceros",
                              rtl::VarArrayOf({Numero(*c), "{t}", kSqlTerceros + " AND C.COD_EMPL IN (" + infinita +
                                                                      "SELECT n FROM r)",
                                               kFechaIngreso}));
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

TEST_F(Seguridad, UnaConsultaSeDetieneCuandoSuClienteSeVa) {
    // One worker: while the statement ran, no other call would be served.
    TDemonio d(Demo->Ajustes, QString(), 0, QStringLiteral("[Server]\nThreads=1\n"));
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto c = d.Conectar();
    {
        // The computer name has the form host:port, and the raw client needs only the port.
        daemontest::TRawClient raw(d.Computadora().section(u':', 1).toInt());
        ASSERT_TRUE(raw.Handshake());
        // Sent by hand because the normal client would wait for the answer. It borrows the session
        // of c, and the count it asks for never ends.
        ASSERT_TRUE(raw.Post(R"({"jsonrpc":"2.0","id":1,"method":"getRecords","params":{"session":")" +
                             c->SessionId().toStdString() +
                             R"(","provider":"DtsPTemporal","commandText":"WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL )"
                             R"(SELECT n + 1 FROM r) SELECT COUNT(*) AS N FROM r","params":[]}})"));
        // Gives the only worker time to start the statement, so that the client leaves while it is
        // running and not before.
        QThread::msleep(300);
    }  // the client goes away without its answer
    QElapsedTimer reloj;
    reloj.start();
    db::TParams none;
    // With a single worker, this call can be answered only once the abandoned statement has
    // stopped.
    EXPECT_EQ(db::ReadDataPacket(c->AS_GetRecords(QStringLiteral("DtsPTemporal"),
                                                  QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"), none))
                  .Rows.size(),
              2u);
    EXPECT_LT(reloj.elapsed(), 5000);
}
