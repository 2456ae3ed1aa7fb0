// The interface methods as the server calls them, over a real SQLite database, or, built as
// the pg tests, over a real PostgreSQL database.
#include "demo.h"

#include "appserver/interface/corrida.h"
#include "appserver/interface/historial.h"
#include "appserver/interface/ingresoprograma.h"
#include "appserver/interface/libroerp.h"
#include "appserver/interface/metodos.h"
#include "appserver/interface/pasarelalocal.h"
#include "appserver/interface/registroproceso.h"
#include "db/datapacket.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace ifacetest;

namespace {

// Reads the first column of the first row as an integer. A query that yields no row gives -1,
// which no COUNT(*) can return, so an empty result never passes for a count of zero.
int Contar(appserver::TDatabase& db, const QString& sql) {
    QSqlQuery q = db.Exec(sql);
    return q.next() ? q.value(0).toInt() : -1;
}

// The result and the two output arguments of one call. Resultado starts at -1, a value none of the
// tests expects, so an answer that was never filled in cannot look like a success.
struct TRespuesta {
    int32_t Resultado = -1;
    rtl::Variant DataOut;
    QString Error;
    /// F_NRO_LINEA of the document's rows ("" when there is no document).
    QStringList Lineas() const {
        QStringList l;
        // DataOut[0] holds a code, and only code 2 comes with a document, whose packet text is in
        // DataOut[1]. Any other answer returns an empty list here, before element 1 is touched.
        if (!DataOut.IsArray() || DataOut[0].AsInteger() != 2) return l;
        const db::DataPacket p = db::ReadDataPacket(DataOut[1].AsString().toUtf8());
        for (const auto& f : p.Rows)
            l << f[0].AsString();
        return l;
    }
};

class Metodos : public ::testing::Test {
protected:
    explicit Metodos(int empleados = 20, std::set<int> malos = {}) : FEmpleados(empleados), FMalos(std::move(malos)) {}

    void SetUp() override {
#ifdef IFACE_PG
        const auto pg = ServidorPg();
        // GTEST_SKIP returns from SetUp at once and the test body does not run, so Demo and Api
        // may stay null here without being used.
        if (!pg) GTEST_SKIP() << "VARNEK_PG_HOST no está definido";
        Demo = std::make_unique<TDemo>(FEmpleados, FMalos, pg);
#else
        Demo = std::make_unique<TDemo>(FEmpleados, FMalos);
#endif
        Api = std::make_unique<TMetodos>(*Demo);
    }

    TRespuesta Llamar(appserver::TSession& s, const QString& metodo, rtl::Variant dataIn) {
        std::vector<rtl::Variant> args{std::move(dataIn), rtl::VarArrayOf({}), QString()};
        TRespuesta r;
        r.Resultado = Api->Llamar(s, metodo, args).AsInteger();
        r.DataOut = args[1];
        r.Error = args[2].AsString();
        return r;
    }
    TRespuesta Login(appserver::TSession& s, const QString& usuario, const QString& clave, int empresa) {
        return Llamar(
            s, "ProgramLogin",
            rtl::VarArrayOf({"demo", usuario, clave, "U", int32_t(empresa), kPrograma, "127.0.0.1", "https", "N"}));
    }
    TRespuesta Terceros(appserver::TSession& s, int32_t sesion, const QString& metodo = QStringLiteral("ProcTerceros"),
                        rtl::TDateTime desde = kFechaIngreso, const QString& sql = kSqlTerceros) {
        return Llamar(s, metodo, rtl::VarArrayOf({sesion, "{guid}", sql, desde}));
    }
    TRespuesta Movimientos(appserver::TSession& s, int32_t sesion, int32_t consecutivo,
                           const QString& sql = kSqlMovimientos) {
        return Llamar(s, "ProcMovContable", rtl::VarArrayOf({sesion, "{guid}", sql, consecutivo, kFechaProceso}));
    }
    int Procesados(appserver::TSession& s, int32_t sesion) {
        return Llamar(s, "Progreso", rtl::VarArrayOf({1, sesion, kPrograma, s.User})).DataOut[2].AsInteger();
    }
    QString Log(int32_t sesion) {
        QSqlQuery q = Demo->Db->Exec("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = ?", {sesion});
        return q.next() ? q.value(0).toString() : QString();
    }
    appserver::TSession Entrar(const QString& usuario = QStringLiteral("DEMO")) {
        appserver::TSession s = Demo->Sesion(usuario);
        EXPECT_EQ(Login(s, usuario, "demo", 1).Resultado, 0);
        return s;
    }
    // A third-party run itself, started as the method starts it once the statement is accepted,
    // with a statement only the server's own code could hand it: rows that cannot become
    // records reach the run only that way.
    TRespuesta CorridaInterna(appserver::TSession& s, const QString& sql) {
        const auto contexto = interfaz::IngresoDe(s.Id);
        EXPECT_TRUE(contexto);
        interfaz::CrearTablasErp(*Demo->Db);
        interfaz::TLibroErpSql libro(*Demo->Db, contexto->Usuario);
        interfaz::TPasarelaLocal pasarela(libro);
        interfaz::TCorrida corrida(*Demo->Db, pasarela, *contexto);
        interfaz::TRespuestaCorrida r =
            corrida.Ejecutar(interfaz::TInterfaz::Terceros, rtl::VarArrayOf({s.Number, "{guid}", sql, kFechaIngreso}));
        return {r.Resultado, r.DataOut, r.Error};
    }

    int FEmpleados;
    std::set<int> FMalos;
    std::unique_ptr<TDemo> Demo;
    // Built from *Demo and declared after it, so it is destroyed first and never outlives the
    // database it works on.
    std::unique_ptr<TMetodos> Api;
};

// The same 20 employees, with a wrong check digit in the 3rd, 7th and 15th. Those positions are
// also the line numbers expected in the rejection document.
class MetodosConMalos : public Metodos {
protected:
    MetodosConMalos() : Metodos(20, {3, 7, 15}) {}
};

class MetodosConMuchos : public Metodos {
protected:
    MetodosConMuchos() : Metodos(1500) {}
};

}  // namespace

TEST_F(Metodos, ProgramLoginAceptaORechazaConRazon) {
    const struct {
        const char* Sesion;
        const char* Usuario;
        const char* Clave;
        int Empresa;
        int32_t Resultado;
        const char* Error;
    } casos[] = {
        {"DEMO", "demo", "demo", 1, 0, ""},
        {"DEMO", "DEMO", "mala", 1, 1, "Usuario o contraseña no válidos"},
        {"DEMO", "OTRO", "demo", 1, 1, "Usuario o contraseña no válidos"},  // not the session's user
        {"DEMO", "DEMO", "demo", 9, 2, "La empresa 9 no existe"},
        {"DEMO", "DEMO", "demo", 2, 3, "El usuario DEMO no tiene permiso en la empresa 2"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.Usuario << "/" << c.Clave << " empresa " << c.Empresa);
        appserver::TSession s = Demo->Sesion(c.Sesion);
        const TRespuesta r = Login(s, c.Usuario, c.Clave, c.Empresa);
        EXPECT_EQ(r.Resultado, c.Resultado) << c.Usuario << c.Empresa;
        EXPECT_EQ(r.Error, QString::fromUtf8(c.Error));
        if (c.Resultado == 0) EXPECT_EQ(r.DataOut[0].AsString(), s.Id);
        else  // a refused session may not run an interface
            EXPECT_EQ(Terceros(s, s.Number).Resultado, 1);
    }
    // A refused login also ends the program login the session had.
    appserver::TSession s = Entrar();
    EXPECT_EQ(Login(s, "DEMO", "demo", 2).Resultado, 3);
    EXPECT_EQ(Terceros(s, s.Number).Resultado, 1);
}

// The two movements balance, so if one of the refused calls ran after all, a voucher would appear
// in SI_COMPR and the count at the end would show it.
TEST_F(Metodos, UnNumeroDeSesionAjenoSeRechaza) {
    appserver::TSession demo = Entrar("DEMO"), hilo = Entrar("DEMO"), otro = Entrar("OTRO");
    Demo->Movimiento("510506", "D", 10);
    Demo->Movimiento("250505", "C", 10);
    // The user's worker runs on a connection of its own under the number of the user's screen.
    EXPECT_EQ(Terceros(hilo, demo.Number).Resultado, 0);
    EXPECT_EQ(Procesados(hilo, demo.Number), 20);
    // Another user may not run under, block or read the progress of that session, nor use a
    // number that names no session.
    const QString ajena = QStringLiteral("La sesión %1 no es del usuario OTRO").arg(demo.Number);
    for (const TRespuesta& r : {Terceros(otro, demo.Number), Movimientos(otro, demo.Number, 5),
                                Llamar(otro, "Progreso", rtl::VarArrayOf({1, demo.Number, kPrograma, "OTRO"}))}) {
        EXPECT_EQ(r.Resultado, 1);
        EXPECT_EQ(r.Error, ajena);
    }
    EXPECT_EQ(Terceros(otro, 12345).Error, QStringLiteral("La sesión 12345 no es del usuario OTRO"));
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SI_COMPR"), 0);
    // The one registry row belongs to the run made through hilo under the number of demo. The
    // refused calls are turned away before they leave a row.
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM GN_RGPRO"), 1);
}

TEST_F(MetodosConMalos, TercerosDevuelveExactamenteLasLineasConDigitoErrado) {
    appserver::TSession s = Entrar();
    const TRespuesta r = Terceros(s, s.Number);
    EXPECT_EQ(r.Resultado, 0);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.DataOut[0].AsInteger(), 2);
    EXPECT_EQ(r.Lineas(), QStringList({"3", "7", "15"}));
    // Progress counts the records gone through, not the ones stored: all 20, although only 17
    // reach SI_TERCE.
    EXPECT_EQ(Procesados(s, s.Number), 20);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SI_TERCE WHERE IND_CLIE = 'N' AND IND_PROV = 'N'"), 17);

    // Customers and suppliers get their marks; nothing is logged for rejections.
    EXPECT_EQ(Terceros(s, s.Number, "ProcClientes").Lineas().size(), 3);
    // The supplier run comes after the customer run over the same third parties, and the next
    // count needs both marks at 'S': the second run must keep the mark set by the first.
    EXPECT_EQ(Terceros(s, s.Number, "ProcProveedores").Resultado, 0);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SI_TERCE WHERE IND_CLIE = 'S' AND IND_PROV = 'S'"), 17);
    EXPECT_EQ(Log(s.Number), "");
}

TEST_F(Metodos, ResultadoVacioNoEnviaNadaYLoDice) {
    appserver::TSession s = Entrar();
    const TRespuesta r = Terceros(s, s.Number, "ProcTerceros", rtl::EncodeDate(2027, 1, 1));
    EXPECT_EQ(r.Resultado, 1);
    EXPECT_EQ(r.Error, "No hay terceros para enviar con ingreso desde la fecha 01/01/2027");
    EXPECT_EQ(r.DataOut[0].AsInteger(), 0);
    EXPECT_EQ(r.DataOut[4].AsInteger(), 1);  // refused: nothing sent
    EXPECT_EQ(Log(s.Number), "<b>Error</b>  No hay terceros para enviar con ingreso desde la fecha 01/01/2027");
    EXPECT_EQ(Procesados(s, s.Number), 0);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SI_TERCE"), 0);
    // Progress is told only of the session's own user.
    const TRespuesta otro = Llamar(s, "Progreso", rtl::VarArrayOf({1, s.Number, kPrograma, "OTRO"}));
    EXPECT_EQ(otro.Resultado, 1);
    EXPECT_EQ(otro.Error, QStringLiteral("El usuario OTRO no es el de la sesión"));
}

TEST_F(Metodos, FallosDelProcesoQuedanEnElLogConResultadoNoCero) {
    const struct {
        const char* Caso;
        QString Sql;
        const char* Error;
        bool Interna;  // a statement only the server's own code could hand the run
    } casos[] = {
        {"columna faltante", "SELECT COD_TERC FROM GN_TERCE WHERE COD_EMPR = :PSMCOD_EMPR",
         "La sentencia no selecciona la columna DIG_VERI", true},
        {"marcador desconocido", kSqlTerceros + " AND NOM_TERC = :PXX", "parámetro desconocido: :PXX", false},
    };
    for (const auto& c : casos) {
        appserver::TSession s = Entrar();  // a log of its own
        const int32_t sesion = s.Number;
        const TRespuesta r =
            c.Interna ? CorridaInterna(s, c.Sql) : Terceros(s, sesion, "ProcTerceros", kFechaIngreso, c.Sql);
        EXPECT_NE(r.Resultado, 0) << c.Caso;
        EXPECT_TRUE(r.Error.contains(QString::fromUtf8(c.Error))) << c.Caso << r.Error.toStdString();
        EXPECT_TRUE(Log(sesion).startsWith("<b>Error</b>  ")) << Log(sesion).toStdString();
    }
    // A statement that is not the module's never starts a run: it is refused, and logs nothing.
    for (const char* sql : {"DELETE FROM GN_TERCE", "SELECT * FROM GN_USUAR"}) {
        appserver::TSession s = Entrar();
        const TRespuesta r = Terceros(s, s.Number, "ProcTerceros", kFechaIngreso, QString::fromLatin1(sql));
        EXPECT_EQ(r.Resultado, 1);
        EXPECT_TRUE(r.Error.startsWith(u"ProcTerceros no admite esta sentencia: ")) << r.Error.toStdString();
        EXPECT_EQ(Log(s.Number), QString());
    }
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM GN_TERCE"), 20);
}

TEST_F(Metodos, UnRegistroQueNoSePuedeConstruirSeRegistraEnElLogYLosDemasSeEnvian) {
    appserver::TSession s = Entrar();
    const QString sql = "SELECT CASE WHEN A.COD_TERC = 80000111 THEN NULL ELSE A.COD_TERC END COD_TERC,"
                        " DIG_VERI, TIP_TERC, NOM_TERC, APE_TERC, DIR_TERC, TEL_TERC FROM GN_TERCE A"
                        " WHERE A.COD_EMPR = :PSMCOD_EMPR ORDER BY A.COD_TERC";
    const TRespuesta r = CorridaInterna(s, sql);
    EXPECT_EQ(r.Resultado, 1);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.DataOut[0].AsInteger(), 0);
    EXPECT_EQ(Log(s.Number), "<b>3</b>  El registro 3 no se pudo construir: El campo COD_TERC está vacío");
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SI_TERCE"), 19);
}

TEST_F(Metodos, CadaRegistroQueNoSePuedeConstruirDejaSuLineaEnOrden) {
    appserver::TSession s = Entrar();
    const QString sql = "SELECT CASE WHEN A.COD_TERC > 80000400 THEN A.COD_TERC END COD_TERC,"
                        " DIG_VERI, TIP_TERC, NOM_TERC, APE_TERC, DIR_TERC, TEL_TERC FROM GN_TERCE A"
                        " WHERE A.COD_EMPR = :PSMCOD_EMPR ORDER BY A.COD_TERC";
    const TRespuesta r = CorridaInterna(s, sql);
    QStringList esperado;
    for (int i = 1; i <= 10; ++i)
        esperado << QStringLiteral("<b>%1</b>  El registro %1 no se pudo construir: El campo COD_TERC está vacío").arg(i);
    EXPECT_EQ(r.Resultado, 10);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(Log(s.Number), esperado.join("\r\n"));
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SI_TERCE"), 10);
}

TEST_F(Metodos, SeMarcanLosMovimientosDelComprobanteAunqueSusNumerosSeIntercalenConOtros) {
    appserver::TSession s = Entrar();
    // Movements of the process date between movements of the next day: twenty runs of numbers.
    for (int i = 0; i < 40; ++i) {
        // Even numbers fall on the process date and alternate debit and credit: ten debits and ten
        // credits of 100, balanced at 1000. Odd numbers are debits of 7 on the next day. Marking
        // everything between the lowest and highest number of the voucher would wrongly take 2001,
        // 2003 and so on up to 2037.
        const bool delDia = i % 2 == 0, debito = i % 4 == 0;
        Demo->Db->Exec("INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT, COD_CUEN, COD_TREL,"
                       " CCO_RELA, NAT_TRAN, VAL_TRAN, TIP_REGI, EST_MOVI) VALUES (?, 1, 1, ?, 1, ?, '80000037',"
                       " '100', ?, ?, '01', 'P')",
                       {2000 + i, delDia ? kFechaProceso : rtl::TDateTime(kFechaProceso + 1),
                        debito || !delDia ? "510506" : "250505", debito || !delDia ? "D" : "C", delDia ? 100 : 7});
    }
    const TRespuesta r = Movimientos(s, s.Number, 61);
    EXPECT_EQ(r.Resultado, 0) << r.Error.toStdString();
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'E' AND NRO_CONS = 61"), 20);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P' AND VAL_TRAN = 7"), 20);
}

TEST_F(Metodos, MovimientoDesbalanceadoNoSeRegistraYElBalanceadoNoSeEnviaDosVeces) {
    appserver::TSession s = Entrar();
    Demo->Movimiento("510506", "D", 1000);
    Demo->Movimiento("510506", "D", 500);  // grouped with the first: one line of 1500
    Demo->Movimiento("250505", "C", 1400);
    TRespuesta r = Movimientos(s, s.Number, 55);
    EXPECT_EQ(r.Resultado, 0);
    EXPECT_EQ(r.Lineas(), QStringList({"1"}));
    EXPECT_EQ(Procesados(s, s.Number), 2);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P'"), 3);

    Demo->Movimiento("237005", "C", 100);
    r = Movimientos(s, s.Number, 55);
    EXPECT_EQ(r.Resultado, 0);
    EXPECT_EQ(r.DataOut[0].AsInteger(), 0);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'E' AND NRO_CONS = 55"), 4);

    // The same date again, as a run whose preview another run took would find it: nothing
    // pending, nothing posted twice, and the run says where the movements went; the record
    // of sends says it sent nothing.
    for (const int32_t consecutivo : {55, 56}) {
        r = Movimientos(s, s.Number, consecutivo);
        EXPECT_EQ(r.Resultado, 1);
        EXPECT_EQ(r.Error, "Los movimientos de la fecha 30/11/2026 ya fueron enviados en el comprobante 55");
        EXPECT_EQ(r.DataOut[0].AsInteger(), 0);
        EXPECT_EQ(r.DataOut[4].AsInteger(), 1);
        EXPECT_EQ(Procesados(s, s.Number), 0);
    }
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SI_COMPR"), 1);
    QSqlQuery q = Demo->Db->Exec("SELECT EST_ENVI, TXT_ERRO, NUM_ENVI, NUM_RECH FROM SV_ENVIO WHERE NRO_CONS = 56");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "No enviado");
    EXPECT_EQ(q.value(2).toInt(), 0);
    EXPECT_EQ(q.value(3).toInt(), 0);
    EXPECT_EQ(q.value(1).toString(), "Los movimientos de la fecha 30/11/2026 ya fueron enviados en el comprobante 55");
    q.finish();
    // A date with nothing at all.
    Demo->Db->Exec("UPDATE NM_DNCMO SET EST_MOVI = 'X'");
    Demo->Db->Exec("UPDATE NM_DNCMO SET NRO_CONS = NULL");
    r = Movimientos(s, s.Number, 57);
    EXPECT_EQ(r.Error, "No hay movimientos pendientes para la fecha 30/11/2026");
    EXPECT_EQ(r.DataOut[4].AsInteger(), 1);
}

TEST_F(Metodos, ComprobanteRegistradoSeMarcaAunqueElRegistroDelPasoFalle) {
#ifdef IFACE_PG
    GTEST_SKIP() << "el fallo se provoca con un disparador de SQLite";
#else
    appserver::TSession s = Entrar();
    Demo->Movimiento("510506", "D", 300);
    Demo->Movimiento("250505", "C", 300);
    // The progress row cannot take the step after the post: the run says so, and the voucher
    // stays posted with its movements marked.
    Demo->Db->Exec("CREATE TRIGGER falla_paso BEFORE UPDATE ON GN_RGPRO"
                   " WHEN NEW.DES_RGPR = 'Proceso terminado'"
                   " BEGIN SELECT RAISE(ABORT, 'registro no disponible'); END");
    const TRespuesta r = Movimientos(s, s.Number, 12);
    // The trigger aborts the update that writes the final step, and its message has to reach the
    // caller even though the voucher is already in the books.
    EXPECT_TRUE(r.Error.contains(u"registro no disponible")) << r.Error.toStdString();
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SI_COMPR WHERE NUM_COMP = 12"), 1);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P'"), 0);
#endif
}

TEST_F(Metodos, SoloSeMarcanLosMovimientosDelComprobante) {
    appserver::TSession s = Entrar();
    Demo->Movimiento("510506", "D", 100);  // 1
    Demo->Movimiento("237005", "C", 50);   // 2: left out by the user's condition
    Demo->Movimiento("250505", "C", 100);  // 3
    Demo->Movimiento("237005", "D", 50);   // 4: left out
    Demo->Movimiento("510506", "D", 7);    // 5
    Demo->Movimiento("250505", "C", 7);    // 6
    const QString sql = QString(kSqlMovimientos).replace(" GROUP BY", "\nAND COD_CUEN <> '237005'\n GROUP BY");
    const TRespuesta r = Movimientos(s, s.Number, 9, sql);
    EXPECT_EQ(r.Resultado, 0) << r.Error.toStdString();
    EXPECT_EQ(r.DataOut[0].AsInteger(), 0);
    QSqlQuery q = Demo->Db->Exec("SELECT RMT_DNCM FROM NM_DNCMO WHERE EST_MOVI = 'P' ORDER BY RMT_DNCM");
    QList<int> pendientes;
    while (q.next())
        pendientes << q.value(0).toInt();
    EXPECT_EQ(pendientes, QList<int>({2, 4}));

    // A condition on a column outside the grouping: movements of the same lines that it left
    // out stay pending.
    Demo->Movimiento("510506", "D", 40);  // 7
    Demo->Movimiento("250505", "C", 40);  // 8
    Demo->Movimiento("510506", "D", 40);  // 9: left out
    Demo->Movimiento("250505", "C", 40);  // 10: left out
    Demo->Db->Exec("UPDATE NM_DNCMO SET VAL_TRAN = 41 WHERE RMT_DNCM IN (9, 10)");
    const QString porValor = QString(kSqlMovimientos).replace(" GROUP BY", "\nAND VAL_TRAN = 40\n GROUP BY");
    EXPECT_EQ(Movimientos(s, s.Number, 10, porValor).DataOut[0].AsInteger(), 0);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P' AND RMT_DNCM >= 7"), 2);
}

TEST_F(Metodos, RegistroVisibleDesdeOtraConexionDuranteUnaCorridaPausada) {
    appserver::TSession s = Entrar();
    // The pause of the process's override, then that of the server's setting.
    const struct {
        // An override of -1 leaves the pause to the server's setting, so each pass exercises only
        // one of the two.
        int Override, Ajuste;
    } formas[] = {{30, 0}, {-1, 30}};
    for (const auto& forma : formas) {
        SCOPED_TRACE(testing::Message() << "pausa " << forma.Override << "/" << forma.Ajuste);
        interfaz::SetPausaPorRegistroMs(forma.Override);
        Api->Ajustes().PaceMs = forma.Ajuste;
        // Set after r is assigned, to end the polling loop. The answer itself is read only after
        // join.
        std::atomic<bool> fin{false};
        TRespuesta r;
        std::thread corrida([&] {
            r = Terceros(s, s.Number);
            fin = true;
        });
        // This thread reads through connections of its own.
        int visto = 0;
        interfaz::TEstadoRegistro e;
        while (!fin) {
            // Only a count strictly between 0 and 20 proves the row was seen during the run. The
            // second pass uses the same session, so a row left by the first, already at 20, must
            // not be taken for it. With 30 ms per record the run lasts some 600 ms, against a poll
            // every 10 ms.
            if (interfaz::LeerRegistro(*Demo->Db, {1, s.Number, "DEMO", kPrograma}, e) && e.NroRegistro > 0 &&
                e.NroRegistro < 20) {
                visto = e.NroRegistro;
                EXPECT_EQ(e.Total, 20);
                EXPECT_GT(e.CodEmpleado, 80000000);
            }
            QThread::msleep(10);
        }
        corrida.join();
        EXPECT_GT(visto, 0) << forma.Override;
        EXPECT_EQ(r.Resultado, 0) << forma.Override;
    }
    // The override is not part of Api, so it would outlast this fixture and slow the tests that
    // follow in the same process.
    interfaz::SetPausaPorRegistroMs(-1);
    Api->Ajustes().PaceMs = 0;
}

TEST_F(MetodosConMalos, DosSesionesALaVezNoSeMezclan) {
    appserver::TSession a = Entrar("DEMO"), b = Entrar("OTRO");
    Demo->Movimiento("510506", "D", 10);
    Demo->Movimiento("250505", "C", 20);
    TRespuesta ra, rb;
    std::thread ta([&] { ra = Terceros(a, a.Number); });
    std::thread tb([&] { rb = Movimientos(b, b.Number, 3); });
    ta.join();
    tb.join();
    EXPECT_EQ(ra.Lineas(), QStringList({"3", "7", "15"}));
    EXPECT_EQ(rb.Lineas(), QStringList({"1"}));
    EXPECT_EQ(Procesados(a, a.Number), 20);
    EXPECT_EQ(Procesados(b, b.Number), 2);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM GN_RGPRO"), 2);
}

// Runs at once whose third parties overlap, read in opposite orders: both post every third
// party, one waiting for the other, and neither fails (no deadlock).
TEST_F(MetodosConMuchos, TercerosALaVezEnOrdenOpuestoSeEsperanSinBloqueoMutuo) {
    appserver::TSession a = Entrar("DEMO"), b = Entrar("OTRO");
    interfaz::CrearTablasErp(*Demo->Db);
    for (int intento = 0; intento < 4; ++intento) {
        SCOPED_TRACE(intento);
        Demo->Db->Exec("DELETE FROM SI_TERCE");
        TRespuesta ra, rb;
        std::thread ta(
            [&] { ra = Terceros(a, a.Number, "ProcClientes", kFechaIngreso, kSqlTerceros + " ORDER BY COD_TERC"); });
        std::thread tb([&] {
            rb = Terceros(b, b.Number, "ProcProveedores", kFechaIngreso, kSqlTerceros + " ORDER BY COD_TERC DESC");
        });
        ta.join();
        tb.join();
        EXPECT_EQ(ra.Error, "");
        EXPECT_EQ(rb.Error, "");
        EXPECT_EQ(ra.Resultado, 0);
        EXPECT_EQ(rb.Resultado, 0);
        EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SI_TERCE WHERE IND_CLIE = 'S' AND IND_PROV = 'S'"), 1500);
    }
}

// What ended runs of a live server left behind: a send whose end could not be recorded is
// ended as interrupted, unless it still runs; a registry row its client never cleared goes a
// while after its run ended, and the rows of runs going on or just ended stay.
TEST_F(Metodos, ElBarridoCierraLoQueDejaronCorridasTerminadas) {
    appserver::TSession s = Entrar();
    const QString servidor = QStringLiteral("0123456789abcdef");
    Demo->Db->Exec("INSERT INTO SV_ENVIO (COD_EMPR, COD_USUA, COD_PROG, FEC_INIC, TIP_INTE, EST_ENVI, COD_SERV)"
                   " VALUES (1, 'DEMO', 'VNmTupex', ?, 2, 'En curso', ?)",
                   {rtl::Now(), servidor});
    EXPECT_EQ(interfaz::CerrarEnviosSinCorrida(*Demo->Db, servidor), 1);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM SV_ENVIO WHERE EST_ENVI = 'Interrumpido'"), 1);
    EXPECT_EQ(interfaz::CerrarEnviosSinCorrida(*Demo->Db, servidor), 0);

    // Sessions 1 to 3 sent and ended; 3 still runs; 2 ended just now.
    const rtl::TDateTime antes(rtl::Now() - 1.0 / 24), ahora = rtl::Now();
    for (int sesion = 1; sesion <= 3; ++sesion) {
        Demo->Db->Exec("INSERT INTO SV_ENVIO (COD_EMPR, COD_USUA, COD_PROG, RMT_IPRO, FEC_INIC, TIP_INTE, EST_ENVI)"
                       " VALUES (1, 'DEMO', 'VNmTupex', ?, ?, 2, 'Terminado')",
                       {sesion, antes});
        Demo->Db->Exec("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, NUM_RGPR, NRO_REGI, ACT_HORA)"
                       " VALUES (1, ?, 'DEMO', 'VNmTupex', 5, 5, ?)",
                       {sesion, sesion == 2 ? ahora : antes});
    }
    Demo->Db->Exec("INSERT INTO SV_CORRI (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, COD_SERV) VALUES (1, 3, 'DEMO', 'VNmTupex', ?)",
                   {servidor});
    // A row of another program's run, which no send of this server recorded.
    Demo->Db->Exec("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, ACT_HORA) VALUES (1, 9, 'DEMO', 'OTRO', ?)",
                   {antes});
    EXPECT_EQ(interfaz::BorrarRegistrosTerminados(*Demo->Db, 15), 1);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = 1"), 0);
    EXPECT_EQ(Contar(*Demo->Db, "SELECT COUNT(*) FROM GN_RGPRO"), 3);
}
