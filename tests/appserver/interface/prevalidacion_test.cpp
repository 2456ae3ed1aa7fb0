// The pre-check and the record of sends as the server calls them, over a real SQLite
// database, or, built as the pg tests, over a real PostgreSQL database: the pre-check marks
// exactly what the run then refuses and writes nothing; every run is recorded.
#include "demo.h"

#include "appserver/interface/corrida.h"
#include "appserver/interface/historial.h"
#include "appserver/interface/ingresoprograma.h"
#include "appserver/interface/libroerp.h"
#include "appserver/interface/pasarelalocal.h"
#include "appserver/interface/prevalidacion.h"
#include "db/datapacket.h"
#include "remote/errors.h"

#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace ifacetest;

namespace {

// The -1 marks an answer that was not filled in, since the tests expect 0 or 1.
struct TRespuesta {
    int32_t Resultado = -1;
    rtl::Variant DataOut;
    QString Error;
    // The error document is element 1 of the answer; a failed call may bring back no such array,
    // and then the text is empty.
    QString Documento() const { return DataOut.IsArray() && DataOut.Count() > 1 ? DataOut[1].AsString() : QString(); }
};

// A row the pre-check marks: its number, its key and its reasons.
struct TMarca {
    int Fila;
    QString Clave;
    QStringList Motivos;
};

// Each test gets its own demo company with 20 third parties and a session already logged in. Tests
// then compare what the pre-check says with what a run does on the same data.
class Prevalidacion : public ::testing::Test {
protected:
    // The set holds the row numbers whose check digit is wrong. With the default, a plain send of
    // the 20 third parties has 3 refused and 17 accepted.
    explicit Prevalidacion(std::set<int> malos = {3, 7, 15}) : FMalos(std::move(malos)) {}

    void SetUp() override {
#ifdef IFACE_PG
        const auto pg = ServidorPg();
        // The skip returns from SetUp and gtest then leaves out the test body, so no test goes on
        // with a null Demo.
        if (!pg) GTEST_SKIP() << "VARNEK_PG_HOST no está definido";
        Demo = std::make_unique<TDemo>(20, FMalos, pg);
#else
        Demo = std::make_unique<TDemo>(20, FMalos);
#endif
        Api = std::make_unique<TMetodos>(*Demo);
        S = Demo->Sesion();
        // The login has to come before any other call, because the permission checks and IngresoDe
        // look up what it leaves for the session. Being an ASSERT in SetUp, its failure also keeps
        // the test body from running.
        ASSERT_EQ(Llamar("ProgramLogin", rtl::VarArrayOf({"demo", "DEMO", "demo", "U", 1, kPrograma, "127.0.0.1",
                                                           "https", "N"}))
                      .Resultado,
                  0);
    }

    // The remote methods answer through their arguments: the second comes back as the data and the
    // third as the error text, so both are read from the vector after the call.
    TRespuesta Llamar(const QString& metodo, rtl::Variant dataIn) {
        std::vector<rtl::Variant> args{std::move(dataIn), rtl::VarArrayOf({}), QString()};
        TRespuesta r;
        r.Resultado = Api->Llamar(S, metodo, args).AsInteger();
        r.DataOut = args[1];
        r.Error = args[2].AsString();
        return r;
    }
    TRespuesta Prevalidar(int interfaz, const QString& sql, rtl::TDateTime fecha, int32_t consecutivo = 0,
                          int empresa = 1) {
        // The company goes first in the array though it is the last parameter here, where it can
        // default to 1.
        return Llamar("PreValidar", rtl::VarArrayOf({empresa, kPrograma, interfaz, sql, fecha, consecutivo}));
    }
    // The pre-check and the run themselves, as their methods start them once the statement is
    // accepted, with a statement only the server's own code could hand them.
    TRespuesta PrevalidarInterno(int tipo, const QString& sql, rtl::TDateTime fecha) {
        // The login is looked up by session and then dereferenced, so this helper relies on the
        // one made in SetUp. The consecutive is fixed at 0, which suits the third-party interfaces
        // only.
        const auto c = interfaz::IngresoDe(S.Id);
        const interfaz::TPrevalidacion p =
            interfaz::Prevalidar(*Demo->Db, *c, interfaz::TInterfaz(tipo), sql, fecha, 0);
        return {p.Resultado, p.DataOut(), p.Error};
    }
    // Builds the chain of book, gateway and run by hand over the demo database, with the user
    // taken from the login, so the statement check of the remote methods is not passed through.
    TRespuesta CorrerInterno(int tipo, const QString& sql, rtl::TDateTime fecha) {
        const auto c = interfaz::IngresoDe(S.Id);
        interfaz::TLibroErpSql libro(*Demo->Db, c->Usuario);
        interfaz::TPasarelaLocal pasarela(libro);
        interfaz::TCorrida corrida(*Demo->Db, pasarela, *c);
        interfaz::TRespuestaCorrida r =
            corrida.Ejecutar(interfaz::TInterfaz(tipo), rtl::VarArrayOf({S.Number, "{g}", sql, fecha}));
        return {r.Resultado, r.DataOut, r.Error};
    }
    TRespuesta Correr(int interfaz, const QString& sql, rtl::TDateTime fecha, int32_t consecutivo = 0) {
        // The interface number is the index: 0 customers, 1 suppliers, 2 third parties, 3
        // accounting movements. It must stay within 0 to 3.
        static const char* const metodos[] = {"ProcClientes", "ProcProveedores", "ProcTerceros", "ProcMovContable"};
        // The accounting method takes one more argument, the consecutive, placed before the date;
        // for the other interfaces the consecutive is dropped.
        return Llamar(metodos[interfaz], interfaz == 3
                                             ? rtl::VarArrayOf({S.Number, "{g}", sql, consecutivo, fecha})
                                             : rtl::VarArrayOf({S.Number, "{g}", sql, fecha}));
    }
    // Null dates leave the range open at that end, and a number of 0 asks for the runs in general
    // instead of a single one.
    TRespuesta Historial(rtl::Variant desde = rtl::Variant::Null(), rtl::Variant hasta = rtl::Variant::Null(),
                         int maximo = 100, int numero = 0, int empresa = 1) {
        return Llamar("Historial", rtl::VarArrayOf({empresa, kPrograma, desde, hasta, maximo, numero}));
    }
    static std::vector<TMarca> Marcas(const TRespuesta& r) {
        std::vector<TMarca> m;
        // Element 4 holds the marked rows, each as number, list of reasons and key; the key comes
        // last there but second in TMarca.
        for (const rtl::Variant& f : r.DataOut[4].Elements()) {
            QStringList motivos;
            for (const rtl::Variant& x : f[1].Elements())
                motivos << x.AsString();
            m.push_back({f[0].AsInteger(), f[2].AsString(), motivos});
        }
        return m;
    }
    static QStringList Claves(const TRespuesta& r) {
        QStringList l;
        for (const TMarca& m : Marcas(r))
            l << m.Clave;
        return l;
    }
    static QStringList Comprobante(const TRespuesta& r) {
        QStringList l;
        // Element 5 holds the reasons against the document as a whole, kept apart from those tied
        // to a row.
        for (const rtl::Variant& x : r.DataOut[5].Elements())
            l << x.AsString();
        return l;
    }
    // A query with no row gives -1, which cannot be mistaken for a count of 0.
    int Contar(const QString& sql) {
        QSqlQuery q = Demo->Db->Exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Every row of every table with rows, as text.
    QString Foto() {
        QStringList tablas = Demo->Db->Writer().tables();
        // Tables and, further down, the rows of each are sorted, so two pictures differ only when
        // the data does and not when the database returns it in another order.
        tablas.sort(Qt::CaseInsensitive);
        QString foto;
        for (const QString& t : tablas) {
            QSqlQuery q = Demo->Db->Exec(QStringLiteral("SELECT * FROM ") + t);
            QStringList filas;
            while (q.next()) {
                QStringList v;
                for (int i = 0; i < q.record().count(); ++i)
                    v << q.value(i).toString();
                filas << v.join(u'|');
            }
            filas.sort();
            // Empty tables are left out, so a table that is merely created does not count as a
            // change.
            if (!filas.isEmpty()) foto += t.toUpper() + u'\n' + filas.join(u'\n') + u'\n';
        }
        return foto;
    }

    // Kept from the constructor because the demo is built later, in SetUp.
    std::set<int> FMalos;
    std::unique_ptr<TDemo> Demo;
    // Declared after Demo, on which it is built, so that it is destroyed first.
    std::unique_ptr<TMetodos> Api;
    appserver::TSession S;
};

// Row numbers mean something only in a fixed order. By NIT, row n is 80000000 + 37n: row 3 is
// 80000111 and row 15 is 80000555. Statements that use it must alias the table as A.
const QString kNitsOrdenados = QStringLiteral(" ORDER BY A.COD_TERC");

}  // namespace

TEST_F(Prevalidacion, TercerosMarcaExactamenteLoQueLaCorridaRechaza) {
    // Planted faults: wrong check digits (rows 3, 7, 15), a blank phone (row 9), and a row that
    // cannot become a record (row 12, its NIT read as null).
    Demo->Db->Exec("UPDATE GN_TERCE SET TEL_TERC = ' ' WHERE COD_TERC = 80000333");
    // The CASE hides the NIT of row 12 (37 x 12 = 444), but the order still uses the real column,
    // so the row keeps its place.
    const QString sql = "SELECT CASE WHEN A.COD_TERC = 80000444 THEN NULL ELSE A.COD_TERC END COD_TERC,"
                        " DIG_VERI, TIP_TERC, NOM_TERC, APE_TERC, DIR_TERC, TEL_TERC FROM GN_TERCE A"
                        " WHERE A.COD_EMPR = :PSMCOD_EMPR" +
                        kNitsOrdenados;
    for (int interfaz : {0, 1, 2}) {
        const TRespuesta p = PrevalidarInterno(interfaz, sql, kFechaIngreso);
        EXPECT_EQ(p.Resultado, 1) << interfaz;  // the row that cannot be built is what the run logs
        EXPECT_EQ(p.Error, "");
        // The first element is 2 when something was marked and 0 when the pass finds nothing.
        EXPECT_EQ(p.DataOut[0].AsInteger(), 2);
        EXPECT_EQ(p.DataOut[2].AsInteger(), 20);
        // Five rows are marked but only four count as refused: row 12 did not become a record, so
        // there was nothing for the ERP to refuse.
        EXPECT_EQ(p.DataOut[3].AsInteger(), 4);
        std::vector<int> filas;
        for (const TMarca& m : Marcas(p))
            filas.push_back(m.Fila);
        EXPECT_EQ(filas, std::vector<int>({3, 7, 9, 12, 15}));
        const std::vector<TMarca> m = Marcas(p);
        EXPECT_EQ(m[0].Clave, "80000111");
        EXPECT_EQ(m[2].Motivos, QStringList({"El teléfono es obligatorio para el tercero 80000333"}));
        EXPECT_EQ(m[3].Clave, "");
        EXPECT_EQ(m[3].Motivos, QStringList({"El registro 12 no se pudo construir: El campo COD_TERC está vacío"}));

        // The run then refuses the same lines with the same document, and posts exactly the
        // rows not marked.
        const TRespuesta r = CorrerInterno(interfaz, sql, kFechaIngreso);
        EXPECT_EQ(r.Resultado, p.Resultado);
        // Equal documents mean the same lines, values and wording, a stricter check than comparing
        // the counts.
        EXPECT_EQ(r.Documento(), p.Documento());
        EXPECT_EQ(r.DataOut[3].AsInteger(), p.DataOut[3].AsInteger());
    }
    // 20 rows less the 5 marked. The three interfaces send the same third parties, and a known one
    // is not added again, so the count stays at 15 and not 45.
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM SI_TERCE"), 15);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM SI_TERCE WHERE COD_TERC IN (80000111, 80000259, 80000333, 80000555)"), 0);
}

TEST_F(Prevalidacion, ComprobanteMarcaLasLineasYElDocumentoDeLaCorrida) {
    Demo->Movimiento("510506", "D", 1000);
    Demo->Movimiento("999999", "D", 200);   // not in the chart of accounts
    Demo->Movimiento("237005", "X", 50);    // neither debit nor credit
    Demo->Movimiento("250505", "C", 1000);
    Demo->Movimiento("250505", "D", 0, "80000074");  // no value
    const TRespuesta p = Prevalidar(3, kSqlMovimientos, kFechaProceso, 55);
    // Refusals are not a failure of the call: the result stays 0 and the error empty, and the
    // faults are told in the data.
    EXPECT_EQ(p.Resultado, 0);
    EXPECT_EQ(p.Error, "");
    EXPECT_EQ(p.DataOut[2].AsInteger(), 5);
    QStringList claves = Claves(p);
    claves.sort();  // the rows come in the order the database groups them
    EXPECT_EQ(claves, QStringList({"237005", "250505", "999999"}));
    // Debits are 1000 + 200 + 0 = 1200, so the line with the unknown account still counts; the 50
    // marked X goes to neither side.
    EXPECT_EQ(Comprobante(p), QStringList({"El comprobante 55 no está balanceado: débitos 1200.00, créditos 1000.00"}));
    const TRespuesta r = Correr(3, kSqlMovimientos, kFechaProceso, 55);
    EXPECT_EQ(r.Resultado, 0);
    EXPECT_EQ(r.Documento(), p.Documento());
    // One faulty line holds back the whole document, the good lines included.
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM SI_COMPR"), 0);

    // Mended, the pre-check finds nothing and the run posts; the same consecutive again is the
    // ERP's "already posted", told by both before anything is posted twice.
    Demo->Db->Exec("DELETE FROM NM_DNCMO WHERE COD_CUEN = '999999' OR NAT_TRAN = 'X' OR VAL_TRAN = 0");
    // Only the debit and the credit of 1000 are left, which balance. Consecutive 55 can be used
    // again because the refused run registered nothing.
    const TRespuesta limpio = Prevalidar(3, kSqlMovimientos, kFechaProceso, 55);
    EXPECT_EQ(limpio.DataOut[0].AsInteger(), 0);
    EXPECT_TRUE(Marcas(limpio).empty());
    EXPECT_TRUE(Comprobante(limpio).isEmpty());
    EXPECT_EQ(Correr(3, kSqlMovimientos, kFechaProceso, 55).DataOut[0].AsInteger(), 0);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM SI_COMPR WHERE NUM_COMP = 55"), 1);
    // Posting took the first two movements out of the pending ones, so a fresh pair is needed for
    // something to send. It balances, which leaves the repeated consecutive as the only reason.
    Demo->Movimiento("510506", "D", 10);
    Demo->Movimiento("250505", "C", 10);
    const TRespuesta otra = Prevalidar(3, kSqlMovimientos, kFechaProceso, 55);
    EXPECT_EQ(Comprobante(otra), QStringList({"El comprobante 55 ya fue registrado"}));
    EXPECT_EQ(Correr(3, kSqlMovimientos, kFechaProceso, 55).Documento(), otra.Documento());
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM SI_COMPR"), 1);
    // The refused run leaves the new pair pending at 'P', ready to be sent under another
    // consecutive; the two posted before no longer have that state.
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P'"), 2);
}

TEST_F(Prevalidacion, NoCambiaNingunaFila) {
    Demo->Movimiento("510506", "D", 100);
    Demo->Movimiento("250505", "C", 90);
    ASSERT_EQ(Correr(2, kSqlTerceros, kFechaIngreso).Resultado, 0);  // the books have rows too
    // Taken after the run, which does write, so whatever differs later can only come from the
    // pre-checks.
    const QString antes = Foto();
    for (int interfaz : {0, 1, 2}) EXPECT_EQ(Prevalidar(interfaz, kSqlTerceros, kFechaIngreso).DataOut[0].AsInteger(), 2);
    // Debit 100 against credit 90 does not balance, so the pre-check has something to report here.
    EXPECT_EQ(Prevalidar(3, kSqlMovimientos, kFechaProceso, 7).DataOut[0].AsInteger(), 2);
    EXPECT_EQ(Foto(), antes);
    Demo->Db->Exec("DELETE FROM NM_DNCMO WHERE VAL_TRAN = 90");
    Demo->Movimiento("250505", "C", 100);
    // The test itself has just changed the movements, so the earlier picture no longer serves.
    // With 100 on both sides this is the case where a run would post, and the pre-check must still
    // leave the rows alone.
    const QString conMovimiento = Foto();
    EXPECT_EQ(Prevalidar(3, kSqlMovimientos, kFechaProceso, 7).DataOut[0].AsInteger(), 0);  // would post
    EXPECT_EQ(Foto(), conMovimiento);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM SV_ENVIO"), 1);  // the one run, no pre-check
}

TEST_F(Prevalidacion, EntradaMalaORechazadaSeDiceConRazon) {
    // Company 2 exists but is closed to this user, while company 9 below does not exist; each has
    // its own message.
    const TRespuesta sinPermiso = Prevalidar(2, kSqlTerceros, kFechaIngreso, 0, 2);
    EXPECT_EQ(sinPermiso.Resultado, 1);
    EXPECT_EQ(sinPermiso.Error, "El usuario DEMO no tiene permiso en la empresa 2");
    EXPECT_EQ(Prevalidar(2, kSqlTerceros, kFechaIngreso, 0, 9).Error, "La empresa 9 no existe");
    const TRespuesta escribe = Prevalidar(2, "DELETE FROM GN_TERCE", kFechaIngreso);
    EXPECT_EQ(escribe.Resultado, 1);
    // Only the beginning is compared, since the reason after the colon belongs to the statement
    // check.
    EXPECT_TRUE(escribe.Error.startsWith(u"PreValidar no admite esta sentencia: ")) << escribe.Error.toStdString();
    EXPECT_EQ(Prevalidar(2, kSqlTerceros + " AND NOM_TERC = :PXX", kFechaIngreso).Error,
              "La sentencia tiene un parámetro desconocido: :PXX");
    // An interface number past the last one is a malformed call, so it throws, unlike the refusals
    // above, which answer with result 1 and a text.
    EXPECT_THROW(Prevalidar(4, kSqlTerceros, kFechaIngreso), remote::EArgumentError);
    // The date goes as text where a date value is expected, which is also a malformed call and is
    // not converted.
    EXPECT_THROW(Llamar("PreValidar", rtl::VarArrayOf({1, kPrograma, 2, kSqlTerceros, "2026-01-01", 0})),
                 remote::EArgumentError);
    // Refused and malformed calls alike must leave no row behind in either table.
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM GN_DLOGE"), 0);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM GN_RGPRO"), 0);
}

TEST_F(Prevalidacion, ElHistorialGuardaCadaCorridaTambienLasFallidas) {
    Demo->Movimiento("510506", "D", 100);
    Demo->Movimiento("250505", "C", 90);
    // The five runs are made in a known order and differ in how they end: with refusals, failed on
    // the statement, failed on the arguments, unbalanced, and finished.
    const TRespuesta rechazos = Correr(2, kSqlTerceros, kFechaIngreso);
    const TRespuesta fallo = Correr(0, "SELECT * FROM GN_USUAR", kFechaIngreso);
    // The statement and the date are missing. The run methods answer this with an error text,
    // where PreValidar throws, and the attempt is still recorded.
    const TRespuesta malo = Llamar("ProcProveedores", rtl::VarArrayOf({S.Number, "{g}"}));
    const TRespuesta desbalance = Correr(3, kSqlMovimientos, kFechaProceso, 31);
    // Sets both movements to 100, which mends the balance of the 100 against 90 refused just
    // before, so the same consecutive 31 can now go through.
    Demo->Db->Exec("UPDATE NM_DNCMO SET VAL_TRAN = 100");
    const TRespuesta bien = Correr(3, kSqlMovimientos, kFechaProceso, 31);
    ASSERT_EQ(bien.DataOut[0].AsInteger(), 0);
    ASSERT_FALSE(fallo.Error.isEmpty());
    ASSERT_FALSE(malo.Error.isEmpty());

    const TRespuesta h = Historial();
    ASSERT_EQ(h.Resultado, 0) << h.Error.toStdString();
    EXPECT_EQ(h.DataOut[0].AsInteger(), 5);
    const rtl::Variant filas = h.DataOut[1];
    ASSERT_EQ(filas.Count(), 5);
    // Newest first: interface, consecutive, read, sent, accepted, rejected, result, state, error.
    const struct {
        const char* Interfaz;
        // An unbalanced document has a single reason, yet both of its lines count as rejected and
        // none as accepted, because it is posted whole or not at all. Runs that failed before
        // reading have zeros.
        int Consecutivo, Leidos, Enviados, Aceptados, Rechazados, Resultado;
        const char* Estado;
        QString Error;
    } esperadas[] = {
        {"Movimiento Contable", 31, 2, 2, 2, 0, 0, interfaz::kEnvioTerminado, ""},
        {"Movimiento Contable", 31, 2, 2, 0, 2, 0, interfaz::kEnvioConRechazos, ""},
        {"Proveedores", 0, 0, 0, 0, 0, 1, interfaz::kEnvioConErrores, malo.Error},
        {"Clientes", 0, 0, 0, 0, 0, 1, interfaz::kEnvioConErrores, fallo.Error},
        {"Terceros", 0, 20, 20, 17, 3, 0, interfaz::kEnvioConRechazos, ""},
    };
    // Starts above the numbers of a fresh database, so the first comparison holds; after that each
    // number must be lower than the one before, which proves the newest-first order.
    qlonglong anterior = 1 << 30;
    for (int i = 0; i < 5; ++i) {
        const rtl::Variant f = filas[i];
        const auto& e = esperadas[i];
        EXPECT_LT(f[0].AsInteger(), anterior);
        anterior = f[0].AsInteger();
        EXPECT_EQ(f[1].AsString(), "DEMO");
        EXPECT_EQ(f[2].AsString(), "in-process");
        EXPECT_LE(double(f[3].AsDateTime()), double(f[4].AsDateTime()));
        // Dates count in days, so this asks that the run began within the last 24 hours.
        EXPECT_GT(double(f[3].AsDateTime()), double(rtl::Now()) - 1);
        EXPECT_EQ(f[5].AsInteger(), 1);
        EXPECT_EQ(f[7].AsString(), QString::fromUtf8(e.Interfaz)) << i;
        EXPECT_EQ(f[9].AsInteger(), e.Consecutivo) << i;
        EXPECT_EQ(f[10].AsInteger(), e.Leidos) << i;
        EXPECT_EQ(f[11].AsInteger(), e.Enviados) << i;
        EXPECT_EQ(f[12].AsInteger(), e.Aceptados) << i;
        EXPECT_EQ(f[13].AsInteger(), e.Rechazados) << i;
        EXPECT_EQ(f[14].AsInteger(), e.Resultado) << i;
        EXPECT_EQ(f[15].AsString(), QString::fromUtf8(e.Estado)) << i;
        // The record keeps the same error text the caller was given.
        EXPECT_EQ(f[16].AsString(), e.Error) << i;
        EXPECT_EQ(f[17].AsString(), "") << i;  // documents only one at a time
        EXPECT_EQ(f[18].AsInteger(), S.Number);
    }
    // Element 8 is the date the run was asked for, not the day it ran. The oldest run is last, at
    // index 4, and the newest at index 0.
    EXPECT_EQ(double(filas[4][8].AsDateTime()), double(kFechaIngreso));
    EXPECT_EQ(double(filas[0][8].AsDateTime()), double(kFechaProceso));

    // One send with its error document; a range of days; a bound on the rows.
    const TRespuesta una = Historial(rtl::Variant::Null(), rtl::Variant::Null(), 100, filas[4][0].AsInteger());
    ASSERT_EQ(una.DataOut[1].Count(), 1);
    EXPECT_EQ(una.DataOut[1][0][17].AsString(), rechazos.Documento());
    EXPECT_EQ(Historial(rtl::Variant::Null(), rtl::Variant::Null(), 100, filas[1][0].AsInteger())
                  .DataOut[1][0][17]
                  .AsString(),
              desbalance.Documento());
    const rtl::TDateTime hoy = rtl::Date();
    // The date alone is midnight, so finding all five runs shows that the upper bound takes in the
    // whole of its day. From tomorrow on, or up to yesterday, there are none.
    EXPECT_EQ(Historial(rtl::Variant(hoy), rtl::Variant(hoy)).DataOut[0].AsInteger(), 5);
    EXPECT_EQ(Historial(rtl::Variant(rtl::TDateTime(hoy + 1.0))).DataOut[0].AsInteger(), 0);
    EXPECT_EQ(Historial(rtl::Variant::Null(), rtl::Variant(rtl::TDateTime(hoy - 1.0))).DataOut[0].AsInteger(), 0);
    const TRespuesta dos = Historial(rtl::Variant::Null(), rtl::Variant::Null(), 2);
    // The first element counts the runs that match, 5, even when the limit cuts the rows returned
    // to 2, so a caller can tell that there are more.
    EXPECT_EQ(dos.DataOut[0].AsInteger(), 5);
    EXPECT_EQ(dos.DataOut[1].Count(), 2);
    // Only a user who may run the program for the company reads its record.
    const TRespuesta ajeno = Historial(rtl::Variant::Null(), rtl::Variant::Null(), 100, 0, 2);
    EXPECT_EQ(ajeno.Resultado, 1);
    EXPECT_EQ(ajeno.Error, "El usuario DEMO no tiene permiso en la empresa 2");
    // Tries the values just outside the limit at both ends: 0 and one more than the maximum both
    // throw instead of being adjusted.
    for (int maximo : {0, interfaz::kMaximoHistorial + 1})
        EXPECT_THROW(Historial(rtl::Variant::Null(), rtl::Variant::Null(), maximo), remote::EArgumentError);
}
