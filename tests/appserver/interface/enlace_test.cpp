// The interface over real connections to the reference server loaded with the demo data: in
// this process, behind HTTPS on 127.0.0.1 in this process, and the daemon vnmtupexd.
#include "appserver/demo.h"
#include "appserver/interface/digitoverificacion.h"
#include "appserver/interface/metodos.h"
#include "appserver/server.h"
#include "db/datapacket.h"
#include "db/param.h"
#include "remote/connection.h"
#include "remote/registry.h"
#include "remote/rpcserver.h"
#include "remote/settings.h"
#include "rtl/datetime.h"
#include "sentencias.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using ifacetest::kSqlMovimientos;
using ifacetest::kSqlTerceros;
const QString kPrograma = QStringLiteral("VNmTupex");
const QString kProgId = QStringLiteral("VNmTupexPrueba.Interfaz");
const QString kClassId = QStringLiteral("{5D1A3B8E-2C47-4F0B-9E61-7A9C0D4E2B13}");
const rtl::TDateTime kIngreso = rtl::EncodeDate(2015, 1, 1);
const rtl::TDateTime kProceso = rtl::EncodeDate(2017, 6, 30);

// The numeric values matter as well as the names: a test adds them to a base number to get a
// voucher number of its own for each link, so reordering the list changes those numbers.
enum TVia { EnProceso, Https, Demonio };

// One server with the demo data for the whole suite, reached in this process and over HTTPS,
// and the daemon with demo data of its own.
struct TEntorno {
    // Declared first so that it is destroyed last: the databases, the certificate files and the
    // daemon's data folder all live inside this directory.
    QTemporaryDir Dir;
    std::shared_ptr<appserver::TServer> Server;
    std::unique_ptr<remote::TRpcServer> Rpc;
    QString Computadora;  // "127.0.0.1:port" of the HTTPS server
    QProcess Daemon;
    QString ComputadoraDaemon;
    std::unique_ptr<appserver::TDatabase> DbDaemon;  // the daemon's database, read beside it
};
TEntorno* gEntorno = nullptr;

QString Ruta(const char* nombre) { return gEntorno->Dir.filePath(QString::fromLatin1(nombre)); }

// The parameter picks the link, and the test bodies stay the same for all three. Servers and demo
// data are made once for the suite, so what one test writes is still there for the next one.
class Enlace : public ::testing::TestWithParam<TVia> {
public:
    static void SetUpTestSuite() {
        gEntorno = new TEntorno;
        appserver::ServerSettings s = appserver::DefaultSettings(gEntorno->Dir.path());
        // A low iteration count keeps the many logins of the suite quick.
        s.PasswordIterations = 1000;
        gEntorno->Server = std::make_shared<appserver::TServer>(s);
        appserver::GenerateDemoData(gEntorno->Server->Database(), s);
        auto server = gEntorno->Server;
        // The factory holds its own shared pointer and hands out the same TServer that the HTTPS
        // listener gets below. Both links therefore work on one database, and a test that uses up
        // rows through one link takes them from the other.
        remote::RegisterServer({kClassId, kProgId, QString(), [server] { return server; }});

        QProcess openssl;
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Ruta("server.key"),
                                  "-out", Ruta("server.crt"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1"});
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0);
        QFile ini(Ruta("remote.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Remote]\nCAFile=" + Ruta("server.crt").toUtf8() + "\nTimeout=60\n");
        ini.close();
        // This setting is global to the process, so every remote connection opened afterwards
        // trusts this CA, until the teardown sets an empty name again.
        remote::SetSettingsFile(Ruta("remote.ini"));
        remote::RpcServerSettings rs;
        // Port 0 lets the system choose a free port, so suites running at once do not collide. The
        // real number can be read only after Start().
        rs.Port = 0;
        rs.CertificateFile = Ruta("server.crt");
        rs.KeyFile = Ruta("server.key");
        rs.Threads = 4;
        gEntorno->Rpc = std::make_unique<remote::TRpcServer>(server, rs);
        gEntorno->Rpc->Start();
        gEntorno->Computadora = QStringLiteral("127.0.0.1:%1").arg(gEntorno->Rpc->Port());
        ArrancarDaemon();
    }
    static void ArrancarDaemon() {
        const QString datos = Ruta("daemon");
        const QString exe = QStringLiteral(VARNEK_BINARY_DIR "/bin/vnmtupexd");
        ASSERT_TRUE(QDir().mkpath(datos));
        // The daemon gets the same certificate pair as the HTTPS server in this process, so the
        // one CAFile in remote.ini is valid for both.
        for (const char* f : {"server.crt", "server.key"})
            ASSERT_TRUE(QFile::copy(Ruta(f), datos + u'/' + QString::fromLatin1(f)));
        // The first run loads the demo data and has to end with code 0. Only then is the daemon
        // started again on the same folder to serve.
        ASSERT_EQ(QProcess::execute(exe, {"--data", datos, "--demo"}), 0);
        TEntorno& e = *gEntorno;
        e.Daemon.setProcessChannelMode(QProcess::MergedChannels);
        e.Daemon.start(exe, {"--data", datos, "--port", "0", "--health-port", "0"});
        ASSERT_TRUE(e.Daemon.waitForStarted(10000));
        QByteArray salida;
        // Output may arrive in pieces, so reading goes on until a whole line is there. The loop
        // also ends when 20 seconds pass without output or the process exits, and the check below
        // then shows what was written.
        while (!salida.contains('\n') && e.Daemon.waitForReadyRead(20000))
            salida += e.Daemon.readAll();
        const int en = salida.indexOf("https://");
        ASSERT_GE(en, 0) << salida.toStdString();
        // The address is the rest of its line (more lines may have come with it).
        e.ComputadoraDaemon = QString::fromLatin1(salida.mid(en + 8).split('\n').value(0).trimmed());
        appserver::DatabaseSettings bd;
        bd.File = datos + QStringLiteral("/vnmtupex.db");
        e.DbDaemon = std::make_unique<appserver::TDatabase>(bd);
    }
    static void TearDownTestSuite() {
        // Both servers stop before gEntorno is deleted, because the deletion removes the directory
        // that holds their files.
        gEntorno->Daemon.terminate();
        gEntorno->Daemon.waitForFinished(10000);
        gEntorno->Rpc->Stop();
        remote::UnregisterServer(kProgId);
        remote::SetSettingsFile(QString());
        delete gEntorno;
        gEntorno = nullptr;
    }

protected:
    // Checks have to look at the database the link under test writes to: the daemon's own file,
    // opened from this process too, or the one shared by the other two links.
    appserver::TDatabase& Db() { return GetParam() == Demonio ? *gEntorno->DbDaemon : gEntorno->Server->Database(); }

    // This opens the connection only. Calls such as ProcTerceros also need Login on the same
    // connection, and are refused without it.
    std::unique_ptr<remote::TRemoteConnection> Conectar(const QString& clave = QStringLiteral("demo")) {
        auto c = std::make_unique<remote::TRemoteConnection>();
        if (GetParam() == EnProceso) {
            c->SetServerGUID(kClassId);
            c->SetServerName(kProgId);
        } else {
            c->SetComputerName(GetParam() == Https ? gEntorno->Computadora : gEntorno->ComputadoraDaemon);
        }
        c->SetUserName("DEMO");
        c->SetPassword(clave);
        c->Open();
        return c;
    }
    struct TLlamada {
        int32_t Resultado;
        rtl::Variant DataOut;
        QString Error;
    };
    // The method answers through the pointers to out and error, while its return value tells
    // success (0) from refusal (1). Both variants start out empty, so text in Error comes from the
    // call.
    TLlamada Llamar(remote::TRemoteConnection& c, const QString& metodo, rtl::Variant in) {
        rtl::Variant out = rtl::VarArrayOf({});
        rtl::Variant error = QString();
        const int32_t r = c.AppServer().Invoke(metodo, {&in, &out, &error}).AsInteger();
        return {r, out, error.AsString()};
    }
    TLlamada Login(remote::TRemoteConnection& c, int empresa, const QString& clave = "demo") {
        return Llamar(
            c, "ProgramLogin",
            rtl::VarArrayOf({"vnmtupex", "DEMO", clave, "A", int32_t(empresa), kPrograma, "127.0.0.1", "https", "N"}));
    }
    // The interface methods identify a run by this number, taken from the connection's session id,
    // so another connection can ask for its progress.
    int32_t Sesion(remote::TRemoteConnection& c) { return appserver::SessionNumber(c.SessionId()); }
    int Progreso(remote::TRemoteConnection& c, int32_t sesion) {
        // Element 2 of the answer is the count of records done so far; element 0, which one test
        // reads directly, is the total.
        return Llamar(c, "Progreso", rtl::VarArrayOf({1, sesion, kPrograma, "DEMO"})).DataOut[2].AsInteger();
    }
    // A first element of 2 means that the second holds a data packet with the refused lines, the
    // line number in its first column. Any other value gives an empty list.
    static QStringList Lineas(const rtl::Variant& out) {
        QStringList l;
        if (out[0].AsInteger() != 2) return l;
        for (const auto& f : db::ReadDataPacket(out[1].AsString().toUtf8()).Rows)
            l << f[0].AsString();
        return l;
    }
    // Returns -1 when the query yields no row, so that case cannot pass for a count of zero.
    int Contar(const QString& sql) {
        QSqlQuery q = Db().Exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }
};

}  // namespace

TEST_P(Enlace, IngresoRechazadoConRazon) {
    auto c = Conectar();
    // The connection was opened with the right password, so this refusal comes from ProgramLogin
    // itself. No login succeeds in this test, which is why ProcTerceros must be refused at the
    // end.
    const TLlamada r = Login(*c, 1, "otra");
    EXPECT_EQ(r.Resultado, 1);
    EXPECT_EQ(r.Error, QStringLiteral("Usuario o contraseña no válidos"));
    EXPECT_EQ(Login(*c, 77, "demo").Error, QStringLiteral("La empresa 77 no existe"));
    const TLlamada sin = Llamar(*c, "ProcTerceros", rtl::VarArrayOf({Sesion(*c), "{g}", kSqlTerceros, kIngreso}));
    EXPECT_EQ(sin.Resultado, 1);
    EXPECT_FALSE(sin.Error.isEmpty());
}

TEST_P(Enlace, TercerosDevuelveLasLineasQueSiesaRechaza) {
    auto c = Conectar();
    ASSERT_EQ(Login(*c, 1).Resultado, 0);
    // The lines the ERP must refuse, from the same rows in the same order.
    db::TParams p;
    // With true the parameters are created from the names in the statement; ParamByName below
    // relies on that.
    p.ParseSQL(kSqlTerceros, true);
    p.ParamByName("PSMCOD_EMPR").SetAsSmallInt(1);
    p.ParamByName("PDTFEC_INGR").SetAsDate(kIngreso);
    const db::DataPacket filas = Db().ReadOnlyQuery(kSqlTerceros, p, appserver::TCompanyScope{{1}});
    QStringList esperadas;
    for (size_t i = 0; i < filas.Rows.size(); ++i) {
        const auto& f = filas.Rows[i];
        // A row is expected back when its check digit differs from the computed one or its column
        // 6 is blank, spaces included. It is listed once even if both hold, by its position
        // counted from 1: i = 4 gives "5".
        if (interfaz::DigitoVerificacion(int64_t(f[0].AsFloat())) != f[1].AsInteger() ||
            f[6].AsString().trimmed().isEmpty())
            esperadas << QString::number(i + 1);
    }
    // With no faulty rows in the demo data the comparison below would prove little, so at least
    // two are demanded first.
    ASSERT_GE(esperadas.size(), 2);

    const int32_t sesion = Sesion(*c);
    const TLlamada r = Llamar(*c, "ProcTerceros", rtl::VarArrayOf({sesion, "{g}", kSqlTerceros, kIngreso}));
    EXPECT_EQ(r.Resultado, 0) << r.Error.toStdString();
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(Lineas(r.DataOut), esperadas);
    // Progress counts refused rows too, so it ends at the total of rows read.
    EXPECT_EQ(Progreso(*c, sesion), int(filas.Rows.size()));
}

TEST_P(Enlace, MovimientoDesbalanceadoLuegoRegistradoUnaSolaVez) {
    auto c = Conectar();
    ASSERT_EQ(Login(*c, 1).Resultado, 0);
    const int32_t sesion = Sesion(*c);
    // The two links in this process share a database: each takes a process date of its own.
    const bool junio = GetParam() == Https;
    // Gives 1001 in process, 1002 over HTTPS and 1003 for the daemon, so the voucher counted at
    // the end belongs to this link alone.
    const int32_t consecutivo = 1001 + GetParam();
    const QString fecha = junio ? "2017-06-30" : "2017-05-31";
    const rtl::TDateTime dia = junio ? kProceso : rtl::EncodeDate(2017, 5, 31);
    const auto correr = [&] {
        return Llamar(*c, "ProcMovContable", rtl::VarArrayOf({sesion, "{g}", kSqlMovimientos, consecutivo, dia}));
    };
    // Counted before the extra row goes in, since this is the number of movements that must end up
    // sent.
    const int pendientes = Contar("SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P' AND FEC_PROC = '" + fecha + "'");
    ASSERT_GT(pendientes, 0);
    // A debit of 100 with no matching credit puts the batch out of balance. Its high key lets the
    // DELETE below remove it again.
    Db().Exec("INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT, COD_CUEN, NAT_TRAN,"
              " VAL_TRAN, EST_MOVI) VALUES (?, 1, 1, ?, 1, '51050601', 'D', 100, 'P')",
              {900001, fecha});
    TLlamada r = correr();
    EXPECT_EQ(r.Resultado, 0) << r.Error.toStdString();
    EXPECT_EQ(Lineas(r.DataOut), QStringList({"1"}));

    Db().Exec("DELETE FROM NM_DNCMO WHERE RMT_DNCM >= 900000");
    r = correr();
    EXPECT_EQ(r.Resultado, 0) << r.Error.toStdString();
    EXPECT_EQ(r.DataOut[0].AsInteger(), 0);
    // Equality with the first count also shows that the refused run left the movements pending:
    // had it marked them, the second run would have found fewer.
    EXPECT_EQ(
        Contar(QStringLiteral("SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'E' AND NRO_CONS = %1").arg(consecutivo)),
        pendientes);
    // The third run finds nothing pending: it succeeds with progress 0, and there is still exactly
    // one voucher with this number.
    r = correr();
    EXPECT_EQ(r.DataOut[0].AsInteger(), 0);
    EXPECT_EQ(Progreso(*c, sesion), 0);
    EXPECT_EQ(Contar(QStringLiteral("SELECT COUNT(*) FROM SI_COMPR WHERE NUM_COMP = %1").arg(consecutivo)), 1);
}

TEST_P(Enlace, DosSesionesALaVezYRegistroVistoDesdeOtraConexion) {
    // The pacing is a setting of the server's process.
    if (GetParam() == Demonio) GTEST_SKIP() << "el ritmo del demonio se fija al arrancarlo";
    auto a = Conectar(), b = Conectar();
    ASSERT_EQ(Login(*a, 1).Resultado, 0);
    ASSERT_EQ(Login(*b, 1).Resultado, 0);
    const int32_t sa = Sesion(*a), sb = Sesion(*b);
    ASSERT_NE(sa, sb);
    // Slows the run enough for the polling below to catch it midway. The pace holds for the whole
    // process, so it goes back to 0 once both runs are over.
    interfaz::SetPausaPorRegistroMs(3);
    // Set after ra is stored, and read by the polling loop. The result itself is read only after
    // join().
    std::atomic<bool> fin{false};
    TLlamada ra{};
    std::thread corrida([&] {
        ra = Llamar(*a, "ProcTerceros", rtl::VarArrayOf({sa, "{a}", kSqlTerceros, kIngreso}));
        fin = true;
    });
    int visto = 0, total = 0;
    while (!fin && visto == 0) {
        const TLlamada p = Llamar(*b, "Progreso", rtl::VarArrayOf({1, sa, kPrograma, "DEMO"}));
        // Only a value strictly between 0 and the total proves that progress is visible during the
        // run; with 50 records, 0 and 50 are passed over and 12 is taken.
        if (p.Resultado == 0 && p.DataOut[2].AsInteger() > 0 && p.DataOut[2].AsInteger() < p.DataOut[0].AsInteger()) {
            visto = p.DataOut[2].AsInteger();
            total = p.DataOut[0].AsInteger();
        }
        QThread::msleep(5);
    }
    // The row as the progress monitor reads it, through the registry provider.
    db::TParams reg;
    // Only the company and the session number get a value. Program and user stay unset, and
    // exactly one row must still come back.
    reg.CreateParam(db::TFieldType::ftSmallint, "PSM_COD_EMPR", db::TParamType::ptInput).SetAsSmallInt(1);
    reg.CreateParam(db::TFieldType::ftInteger, "PIN_RMT_IPRO", db::TParamType::ptInput).SetAsInteger(sa);
    reg.CreateParam(db::TFieldType::ftString, "PST_COD_PROG", db::TParamType::ptInput);
    reg.CreateParam(db::TFieldType::ftString, "PST_COD_USUA", db::TParamType::ptInput);
    const db::DataPacket fila = db::ReadDataPacket(b->AS_GetRecords("DtsPGnRgpro", QString(), reg));
    ASSERT_EQ(fila.Rows.size(), 1u);
    EXPECT_GT(fila.Rows[0][size_t(fila.FieldIndex("COD_EMPL"))].AsFloat(), 0);
    EXPECT_EQ(fila.Rows[0][size_t(fila.FieldIndex("NUM_RGPR"))].AsInteger(), total);
    // The other session runs the same interface while the first is still going.
    const bool solapadas = !fin;
    const TLlamada rb = Llamar(*b, "ProcTerceros", rtl::VarArrayOf({sb, "{b}", kSqlTerceros, kIngreso}));
    corrida.join();
    interfaz::SetPausaPorRegistroMs(0);
    EXPECT_GT(visto, 0);
    EXPECT_TRUE(solapadas);
    EXPECT_EQ(ra.Resultado, 0);
    EXPECT_EQ(rb.Resultado, 0);
    EXPECT_FALSE(Lineas(ra.DataOut).isEmpty());
    EXPECT_EQ(Lineas(ra.DataOut), Lineas(rb.DataOut));
    // Each session keeps its own progress: both end at the full total, though the runs overlapped.
    EXPECT_EQ(Progreso(*a, sa), total);
    EXPECT_EQ(Progreso(*b, sb), total);
}

TEST_P(Enlace, PreValidarMarcaLoQueLaCorridaRechazaYElHistorialLaGuarda) {
    auto c = Conectar();
    ASSERT_EQ(Login(*c, 1).Resultado, 0);
    const int32_t sesion = Sesion(*c);
    // The preview as the screen opens it, then the pre-check of its statement.
    db::TParams p;
    p.ParseSQL(kSqlTerceros, true);
    p.ParamByName("PSMCOD_EMPR").SetAsSmallInt(1);
    p.ParamByName("PDTFEC_INGR").SetAsDate(kIngreso);
    const db::DataPacket vista = db::ReadDataPacket(c->AS_GetRecords("DtsTerceros", kSqlTerceros, p));
    const TLlamada pre = Llamar(*c, "PreValidar", rtl::VarArrayOf({1, kPrograma, 2, kSqlTerceros, kIngreso, 0}));
    ASSERT_EQ(pre.Resultado, 0) << pre.Error.toStdString();
    EXPECT_EQ(pre.DataOut[2].AsInteger(), int(vista.Rows.size()));
    QStringList filas;
    for (const rtl::Variant& f : pre.DataOut[4].Elements()) {
        // Each entry holds the row's position counted from 1, its list of reasons and its key,
        // hence the fila - 1 when looking it up in the preview.
        const int fila = f[0].AsInteger();
        filas << QString::number(fila);
        // The same row of the preview: its NIT is the row's key.
        ASSERT_LE(fila, int(vista.Rows.size()));
        // The 'f' format with no decimals is needed because the default keeps six significant
        // digits: 900123456 would become "9.00123e+08" and never match the key.
        EXPECT_EQ(QString::number(vista.Rows[size_t(fila - 1)][0].AsFloat(), 'f', 0), f[2].AsString());
        EXPECT_GE(f[1].Count(), 1);
    }
    ASSERT_GE(filas.size(), 2);

    const TLlamada r = Llamar(*c, "ProcTerceros", rtl::VarArrayOf({sesion, "{g}", kSqlTerceros, kIngreso}));
    EXPECT_EQ(r.DataOut[1].AsString(), pre.DataOut[1].AsString());
    QStringList lineas = Lineas(r.DataOut);
    // The pre-check has one entry per row, so repeated lines are folded before comparing: "3",
    // "3", "7" becomes "3", "7".
    lineas.removeDuplicates();
    EXPECT_EQ(lineas, filas);

    // The send is the newest row of the record, with the workstation it came from.
    const rtl::Variant hoy = rtl::Variant(rtl::Date());
    const TLlamada h = Llamar(*c, "Historial", rtl::VarArrayOf({1, kPrograma, hoy, hoy, 1, 0}));
    ASSERT_EQ(h.Resultado, 0) << h.Error.toStdString();
    ASSERT_EQ(h.DataOut[1].Count(), 1);
    const rtl::Variant fila = h.DataOut[1][0];
    EXPECT_EQ(fila[2].AsString(), GetParam() == EnProceso ? QStringLiteral("in-process") : QStringLiteral("127.0.0.1"));
    EXPECT_EQ(fila[7].AsString(), "Terceros");
    EXPECT_EQ(fila[13].AsInteger(), filas.size());
    EXPECT_EQ(fila[15].AsString(), "Terminado con rechazos");
    // The session number ties the history row to the run made above, as the shared database may
    // also hold sends from other tests.
    EXPECT_EQ(fila[18].AsInteger(), sesion);
}

// Runs every test above once per link. The function supplies readable suffixes, which GoogleTest
// requires to be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Interfaz, Enlace, ::testing::Values(EnProceso, Https, Demonio), [](const auto& i) {
    return std::string(i.param == EnProceso ? "EnProceso" : i.param == Https ? "Https" : "Demonio");
});
