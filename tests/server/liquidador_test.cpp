// The worker thread on real links: a scripted application server registered on the local
// computer (in-process) and served over HTTPS on 127.0.0.1 (the classic server's path).
// The server records every call; each case checks what was called, in which order and on
// which path, and what the worker kept for its owner.
#include "server/UCrearProceso.h"
#include "../platform/remote/testcerts.h"

#include "host/ugnproce.h"
#include "remote/errors.h"
#include "remote/registry.h"
#include "remote/rpcserver.h"
#include "remote/server.h"
#include "remote/settings.h"
#include "rtl/convert.h"
#include "tests/printers.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// These three values are both registered in SetUpTestSuite and copied into the session globals by
// SetUp; the in-process path finds the scripted server only while the two sides agree.
const QString kGuidNet = QStringLiteral("{6B0E2A41-93C5-4D7E-8F12-3A4B5C6D7E8F}");
const QString kNombreNet = QStringLiteral("VNmTupexPruebaHilo.VNmTupex");
const QString kToken = QStringLiteral("0123456789abcdef");
// Each error text the worker keeps is expected to start with this prefix, whether it comes from
// the login, the method, a failed conversion or a failed connection.
const QString kPrefijo = QStringLiteral("Error en la ejecución del hilo de Liquidación: ");

// What the scripted server answers.
struct TGuion {
    // Any value other than 0 makes the worker stop after ProgramLogin; the cases use 1 and 3. With
    // 0 the run goes on even if ErrorIngreso has text, which then counts as a warning.
    int32_t Ingreso = 0;
    QString ErrorIngreso;
    int32_t Resultado = 0;
    rtl::Variant Salida = rtl::VarArrayOf({0, QString(), 7, 0});
    bool LimpiaError = false;   // the method empties the error text it was given
    QString ErrorMetodo;        // appended to the error text it was given
    bool Falla = false;         // the method throws
};

// Set once in SetUpTestSuite, before the server starts. Invoke compares its own thread with it to
// show that no call ran on the test's thread.
std::thread::id gPrincipal;

struct TLlamada {
    QString Metodo;
    QString Via;  // "in-process" or the caller's address
    // The arguments as they arrived: Invoke copies them before it writes its answers into the same
    // vector.
    std::vector<rtl::Variant> Args;
    bool HiloPrincipal;
};

// One object answers both paths, so in-process and HTTPS calls land in the same log. HTTPS
// requests arrive on the server's own threads, hence the mutex in each method that touches shared
// state.
class TServidorGuion : public remote::IServer {
public:
    QString Login(const QString& user, const QString&, const QString& peer) override {
        std::lock_guard l(M);
        // The number grows for the whole suite and is not reset between cases, so a test must
        // compare Serie before and after a run instead of expecting a fixed value.
        Sesiones[QString::number(++Serie)] = peer;
        Usuario = user;
        return QString::number(Serie);
    }
    void Logout(const QString& session) override {
        std::lock_guard l(M);
        Sesiones.erase(session);
    }
    rtl::Variant Invoke(const QString& session, const QString& method, std::vector<rtl::Variant>& args) override {
        std::lock_guard l(M);
        // The count check matters: indexing with an unknown session would insert an entry, and the
        // later test that Sesiones is empty would then fail for the wrong reason.
        Llamadas.push_back({method, Sesiones.count(session) ? Sesiones[session] : QString(), args,
                            std::this_thread::get_id() == gPrincipal});
        if (method == u"Set_Appserver") return {};
        if (method == u"ProgramLogin") {
            args[2] = Guion.ErrorIngreso;
            return Guion.Ingreso;
        }
        // Thrown after the call was recorded but before any output is written, so the log still
        // names the method while the worker receives no result.
        if (Guion.Falla) throw remote::EServerError(QStringLiteral("Falla del servidor"));
        args[1] = Guion.Salida;
        // The incoming text is the login's warning. With "Aviso del ingreso" and an empty
        // ErrorMetodo the warning comes back unchanged; LimpiaError drops it, and ErrorMetodo with
        // it.
        args[2] = Guion.LimpiaError ? QString() : args[2].AsString() + Guion.ErrorMetodo;
        return Guion.Resultado;
    }
    QByteArray GetRecords(const QString&, const QString&, const QString&, const db::TParams&) override { return {}; }
    QStringList ProviderNames(const QString&) override { return {}; }

    std::mutex M;
    int Serie = 0;
    std::map<QString, QString> Sesiones;
    std::vector<TLlamada> Llamadas;
    QString Usuario;
    TGuion Guion;
};

struct TEntorno {
    std::shared_ptr<TServidorGuion> Servidor = std::make_shared<TServidorGuion>();
    std::unique_ptr<remote::TRpcServer> Rpc;
    QString Computadora;
    QString Ini;
};
TEntorno* gE = nullptr;

class Hilo : public testing::Test {
public:
    static void SetUpTestSuite() {
        const auto& certs = remotetest::TestCerts();
        ASSERT_TRUE(certs.Ok);
        gE = new TEntorno;
        gPrincipal = std::this_thread::get_id();
        auto s = gE->Servidor;
        // The factory hands out the same instance each time, and its captured pointer shares
        // ownership of the server with the environment.
        remote::RegisterServer({kGuidNet, kNombreNet, kToken, [s] { return s; }});
        gE->Ini = certs.Path("remote.ini");
        QFile ini(gE->Ini);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Remote]\nCAFile=" + certs.CA().toUtf8() + "\nTimeout=30\n");
        // Closing flushes the buffered text, so the file is complete before its path is given to
        // the settings.
        ini.close();
        remote::SetSettingsFile(gE->Ini);
        remote::RpcServerSettings rs;
        // Port 0 lets the system choose a free port; the real one is known only after Start and is
        // read back for Computadora.
        rs.Port = 0;
        rs.CertificateFile = certs.Certificate();
        rs.KeyFile = certs.Key();
        rs.Threads = 2;
        gE->Rpc = std::make_unique<remote::TRpcServer>(s, rs);
        gE->Rpc->Start();
        gE->Computadora = QStringLiteral("127.0.0.1:%1").arg(gE->Rpc->Port());
    }
    static void TearDownTestSuite() {
        gE->Rpc->Stop();
        remote::UnregisterServer(kNombreNet);
        remote::SetSettingsFile(QString());
        delete gE;
    }

protected:
    void SetUp() override {
        // The worker takes its connection data from these globals, so each one a test changes must
        // be set again here.
        host::ResetSessionGlobals();
        gStAliasCnx = "vnmtupex";
        gStParSrv = gE->Computadora;
        gStParUsu = "DEMO";
        gStParPas = "demo";
        gStCodiUsua = "DEMO";
        gStPassUsua = "demo";
        gStTipoUsuario = "A";
        gStCodiEmpr = "1";
        gStNombProg = "VNmTupex";
        gStDirIP = "10.0.0.7";
        gStProtocolo = "TCPIP";
        // This pair differs from the registered one; only the Net values below match the local
        // registration.
        gStServerGUID = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
        gStServerName = QStringLiteral("VNmTupex.VNmTupexDmr");
        gStServerGUIDNet = kGuidNet;
        gStServerNameNet = kNombreNet;
        gStPublicKeyToken = kToken;
        std::lock_guard l(gE->Servidor->M);
        // The log and the script start afresh, while Serie and Sesiones carry over, so a session
        // left open by one run shows up in the next check.
        gE->Servidor->Llamadas.clear();
        gE->Servidor->Guion = TGuion();
    }
    TServidorGuion& S() { return *gE->Servidor; }
    QStringList Metodos() {
        QStringList l;
        for (const auto& c : S().Llamadas) l << c.Metodo;
        return l;
    }
    // One run as the owner drives it; the thread is returned finished.
    std::unique_ptr<TThLiquidador> Correr(int32_t Indice, const rtl::Variant& Entrada) {
        // Created suspended so that priority, input and index are in place before the thread body
        // runs; setting them after Start would race with it.
        auto h = std::make_unique<TThLiquidador>(true);
        h->SetPriority(QThread::HighPriority);
        h->SetDataIn(Entrada);
        h->SetIndice(Indice);
        h->Start();
        h->WaitFor();
        return h;
    }
};

// Mixes an integer, texts and a date, so the equality check on arrival also covers how each kind
// of value crosses the HTTPS link.
const rtl::Variant kEntrada = rtl::VarArrayOf({int32_t(41), "{g}", "SELECT 1", rtl::TDateTime(42900.0)});

struct TCaso {
    const char* Nombre;
    const char* Protocolo;
    int32_t Indice;
    TGuion Guion;
    QStringList Metodos;       // called, in order
    const char* Via;           // "https", "in-process", "" (nothing reached the server)
    int32_t Resultado;
    rtl::Variant DataOut;      // expected; unassigned when the method never returned
    QString Error;
};

TGuion Ingreso(int32_t r, const char* t) {
    TGuion g;
    g.Ingreso = r;
    g.ErrorIngreso = QString::fromUtf8(t);
    return g;
}
TGuion Metodo(int32_t r, const char* error, bool limpia = false) {
    TGuion g;
    g.Resultado = r;
    g.ErrorMetodo = QString::fromUtf8(error);
    g.LimpiaError = limpia;
    return g;
}

}  // namespace

TEST_F(Hilo, CasosDelHilo) {
    const rtl::Variant salida = TGuion().Salida;
    // An index outside 0 to 3 still logs in but calls no method, and the worker ends with an empty
    // array. That is distinct from the unassigned value left by a rejected login or a thrown
    // error.
    const rtl::Variant vacia = rtl::VarArrayOf({});
    TGuion falla;
    falla.Falla = true;
    TGuion avisoLimpiado = Ingreso(0, "Aviso del ingreso");
    avisoLimpiado.LimpiaError = true;
    // The in-process path announces the application server before logging in; the HTTPS path goes
    // straight to ProgramLogin.
    const QStringList local{"Set_Appserver", "ProgramLogin"};
    // The first rows fix the choice of path: only the exact text "DCOM" takes HTTPS, while lower
    // case or a trailing blank goes to the local server.
    const TCaso casos[] = {
        {"DCOM exacto: servidor clásico", "DCOM", 2, {}, {"ProgramLogin", "ProcTerceros"}, "https", 0, salida, ""},
        {"dcom en minúsculas: servidor local", "dcom", 2, {}, local + QStringList{"ProcTerceros"}, "in-process", 0, salida, ""},
        {"DCOM con blanco final: servidor local", "DCOM ", 2, {}, local + QStringList{"ProcTerceros"}, "in-process", 0, salida, ""},
        {"Clientes", "TCPIP", 0, {}, local + QStringList{"ProcClientes"}, "in-process", 0, salida, ""},
        {"Proveedores", "TCPIP", 1, {}, local + QStringList{"ProcProveedores"}, "in-process", 0, salida, ""},
        {"Movimiento Contable", "TCPIP", 3, {}, local + QStringList{"ProcMovContable"}, "in-process", 0, salida, ""},
        {"Indice 4: nada se llama", "TCPIP", 4, {}, local, "in-process", 0, vacia, ""},
        {"Indice -1: nada se llama", "DCOM", -1, {}, {"ProgramLogin"}, "https", 0, vacia, ""},
        {"Ingreso rechazado", "TCPIP", 2, Ingreso(1, "Usuario no válido"), local, "in-process", 0, {},
         kPrefijo + "Error al iniciar sesión: Usuario no válido"},
        {"Ingreso rechazado por el clásico", "DCOM", 3, Ingreso(3, "Sin permiso"), {"ProgramLogin"}, "https", 0, {},
         kPrefijo + "Error al iniciar sesión: Sin permiso"},
        {"Ingreso con aviso que el método deja", "TCPIP", 2, Ingreso(0, "Aviso del ingreso"),
         local + QStringList{"ProcTerceros"}, "in-process", 0, salida, kPrefijo + "Aviso del ingreso"},
        {"Ingreso con aviso que el método limpia", "TCPIP", 2, avisoLimpiado, local + QStringList{"ProcTerceros"},
         "in-process", 0, salida, ""},
        {"Método con errores registrados", "TCPIP", 2, Metodo(3, ""), local + QStringList{"ProcTerceros"},
         "in-process", 3, salida, ""},
        {"Método con texto de error", "DCOM", 2, Metodo(2, "Falló Siesa"), {"ProgramLogin", "ProcTerceros"}, "https",
         2, salida, kPrefijo + "Falló Siesa"},
        {"El método lanza un error", "TCPIP", 2, falla, local + QStringList{"ProcTerceros"}, "in-process", 0, {},
         kPrefijo + "Falla del servidor"},
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.Nombre);
        // The framework runs SetUp once per test, not per row, so it is repeated here. It must
        // come before the next two lines, because it resets both the protocol and the script.
        SetUp();
        gStProtocolo = QString::fromUtf8(c.Protocolo);
        S().Guion = c.Guion;
        auto h = Correr(c.Indice, kEntrada);
        EXPECT_TRUE(h->Finished());
        // Expected after every run, successful ones included.
        EXPECT_TRUE(h->Terminated());
        EXPECT_EQ(Metodos(), c.Metodos);
        EXPECT_EQ(h->Resultado(), c.Resultado);
        EXPECT_EQ(h->DataOut().IsArray(), c.DataOut.IsArray());
        if (c.DataOut.IsArray()) {
            EXPECT_TRUE(h->DataOut() == c.DataOut);
        }
        EXPECT_EQ(h->Error(), c.Error);
        // Holds for the rejected and throwing rows too, so the worker must log out on its failure
        // paths as well.
        EXPECT_TRUE(S().Sesiones.empty()) << "the connection was not closed";
        for (const TLlamada& l : S().Llamadas) {
            EXPECT_FALSE(l.HiloPrincipal) << l.Metodo.toStdString();
            // Compared as yes or no because an HTTPS call records the caller's address, never the
            // word "https".
            EXPECT_EQ(l.Via == u"in-process", QString::fromUtf8(c.Via) == u"in-process") << l.Metodo.toStdString();
            if (l.Metodo == u"Set_Appserver") {
                EXPECT_EQ(l.Args[0].AsString(), gStProtocolo);
                EXPECT_EQ(l.Args[1].AsString(), gStParSrv);
            } else if (l.Metodo == u"ProgramLogin") {
                ASSERT_EQ(l.Args[0].Count(), 9);
                // Position 4 is a placeholder: the company code travels as an integer, "1"
                // becoming 1, and is checked apart from the texts.
                const QStringList textos{"vnmtupex", "DEMO", "demo", "A", "", "VNmTupex", "10.0.0.7", gStProtocolo, "N"};
                for (int i = 0; i < 9; ++i) {
                    if (i != 4) {
                        EXPECT_EQ(l.Args[0][i].AsString(), textos[i]) << i;
                    }
                }
                EXPECT_TRUE(l.Args[0][4].IsOrdinal());
                EXPECT_EQ(l.Args[0][4].AsInteger(), 1);
                EXPECT_EQ(l.Args[2].AsString(), QString());
            } else {
                // The input array as given, and the login's error text in the third argument.
                EXPECT_TRUE(l.Args[0] == kEntrada);
                EXPECT_EQ(l.Args[1].Count(), 0);
                // Rejected logins never reach this branch, so the text here is either empty or a
                // warning, passed on to the method.
                EXPECT_EQ(l.Args[2].AsString(), c.Guion.ErrorIngreso);
            }
        }
    }
}

TEST_F(Hilo, EmpresaNoNumericaNoConecta) {
    gStCodiEmpr = "1A";
    QString mensaje;
    // The expected message is taken from the same conversion, so the test does not depend on its
    // wording.
    try {
        rtl::StrToInt(gStCodiEmpr);
    } catch (const rtl::EConvertError& e) {
        mensaje = e.Message();
    }
    ASSERT_FALSE(mensaje.isEmpty());
    // A login adds nothing to Llamadas, so the session counter is what reveals a connection that
    // was opened and then abandoned.
    const int ingresos = S().Serie;
    auto h = Correr(2, kEntrada);
    EXPECT_EQ(h->Error(), kPrefijo + mensaje);
    EXPECT_EQ(h->Resultado(), 0);
    EXPECT_TRUE(h->DataOut().IsEmpty());
    EXPECT_TRUE(h->Terminated());
    EXPECT_TRUE(S().Llamadas.empty());
    EXPECT_EQ(S().Serie, ingresos) << "a connection was attempted";
}

TEST_F(Hilo, ServidorInalcanzable) {
    // A computer where nothing listens, and a local server nobody registered.
    for (const char* protocolo : {"DCOM", "TCPIP"}) {
        SCOPED_TRACE(protocolo);
        gStProtocolo = protocolo;
        gStParSrv = "127.0.0.1:1";
        gStServerNameNet = "NoRegistrado.Servidor";
        gStServerGUIDNet = "{00000000-0000-0000-0000-000000000001}";
        auto h = Correr(2, kEntrada);
        EXPECT_TRUE(h->Error().startsWith(kPrefijo)) << h->Error().toStdString();
        // The wording depends on the link that failed, so only some text after the prefix is
        // required.
        EXPECT_GT(h->Error().size(), kPrefijo.size());
        EXPECT_EQ(h->Resultado(), 0);
        EXPECT_TRUE(h->DataOut().IsEmpty());
        EXPECT_TRUE(h->Terminated());
    }
}

TEST_F(Hilo, CreadoSuspendidoEsperaASerArrancado) {
    TThLiquidador h(true);
    h.SetPriority(QThread::HighPriority);
    EXPECT_EQ(h.Priority(), QThread::HighPriority);
    // Gives a thread that started too early time to finish or to reach the server before the
    // checks.
    QThread::msleep(50);
    EXPECT_FALSE(h.Finished());
    EXPECT_TRUE(S().Llamadas.empty());
    // The copy kept is the value at the time it was given.
    rtl::Variant entrada = kEntrada;
    h.SetDataIn(entrada);
    // Changed after the handover: the server must still receive 41, not 99.
    entrada[0] = int32_t(99);
    h.SetIndice(2);
    h.Start();
    h.WaitFor();
    // Guards the index below: the third call is ProcTerceros, after Set_Appserver and
    // ProgramLogin.
    ASSERT_EQ(Metodos().size(), 3);
    EXPECT_EQ(S().Llamadas[2].Args[0][0].AsInteger(), 41);
}
