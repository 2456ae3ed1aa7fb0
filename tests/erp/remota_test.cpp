// A company of the reference server pointed at vnerpd (GN_WEBSE "C" with an https URL), over
// real processes: a voucher posted in the ERP's books once and its movements marked sent, a
// voucher the ERP refuses left pending, third parties sent, and the faults across the two
// systems (the ERP killed before it posts, after it posts and before it answers, down for the
// whole run, answering after the client's deadline, the server killed). After each, with the
// ERP back and the run repeated, every movement is posted exactly once or still pending, and
// both sides agree. Built once for SQLite and once, as the pg tests, for PostgreSQL.
#include "tests/appserver/interface/demo.h"
#include "tests/appserver/interface/demonio.h"
#include "tests/erp/erpprocess.h"
#include "tests/puertolibre.h"

#include "appserver/sessions.h"
#include "rtl/exceptions.h"

#include <QUuid>
#include <gtest/gtest.h>
#include <thread>

using namespace ifacetest;

namespace {

constexpr int kPares = 30;  // 60 lines

struct TRespuesta {
    int32_t Resultado = -1;
    rtl::Variant DataOut;
    QString Error;
};

TRespuesta Llamar(remote::TRemoteConnection& c, const char* metodo, rtl::Variant in) {
    TRespuesta r;
    rtl::Variant out = rtl::VarArrayOf({}), error = QString();
    r.Resultado = c.AppServer().Invoke(QString::fromLatin1(metodo), {&in, &out, &error}).AsInteger();
    r.DataOut = out;
    r.Error = error.AsString();
    return r;
}

// A run under a new run identifier, as the screen makes one for each.
TRespuesta Movimientos(remote::TRemoteConnection& c, int32_t consecutivo = 301) {
    return Llamar(c, "ProcMovContable",
                  rtl::VarArrayOf({appserver::SessionNumber(c.SessionId()), QUuid::createUuid().toString(),
                                   kSqlMovimientos, consecutivo, kFechaProceso}));
}

class PasarelaRemota : public ::testing::Test {
protected:
    void SetUp() override {
        Demo = DemoDeLaPrueba(20);
        if (!Demo || !erptest::TErpProcess::PgDisponible()) GTEST_SKIP() << "VARNEK_PG_HOST no está definido";
        for (int i = 1; i <= kPares; ++i) {
            const QByteArray tercero = QByteArray::number(70000000 + i);
            Demo->Movimiento("510506", "D", 100 + i, tercero.constData());
            Demo->Movimiento("250505", "C", 100 + i, tercero.constData());
        }
        Puerto = PuertoLibre();
        Demo->Db->Exec("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_URLU, WES_SERV, WES_PEUR, BDE_USER, BDE_PASS)"
                       " VALUES (1, 'C', ?, 'ERP', 'ERP', 'NOMINA', 'demo')",
                       {QStringLiteral("https://127.0.0.1:%1").arg(Puerto)});
        Erp = std::make_unique<erptest::TErpProcess>(Puerto);
        ASSERT_GT(Erp->Puerto(), 0) << Erp->Salida().toStdString();
        for (const char* cuenta : {"510506", "250505"})
            Erp->Libros().Exec("INSERT INTO SI_CUENT (COD_EMPR, COD_CUEN, NOM_CUEN, ACT_ESTA) VALUES (1, ?, 'X', 'A')",
                               {QString::fromLatin1(cuenta)});
        ArrancarServidor();
    }
    void ArrancarServidor() {
        Cliente.reset();
        Servidor.reset();
        Servidor = std::make_unique<TDemonio>(
            Demo->Ajustes, QString(), 0,
            QStringLiteral("[Erp]\nCAFile=%1\nConnectSeconds=2\nReadSeconds=%2\nAttempts=2\nBackoffMs=100\n")
                .arg(Erp->Ca())
                .arg(LecturaSegundos()));
        ASSERT_TRUE(Servidor->Started()) << Servidor->Salida().toStdString();
        Cliente = Servidor->Conectar();
    }
    void TearDown() override { remote::SetSettingsFile(QString()); }
    virtual int LecturaSegundos() const { return 30; }
    /// Every movement pending again and the ERP stopped with empty books.
    void Reiniciar() {
        Demo->Db->Exec("UPDATE NM_DNCMO SET EST_MOVI = 'P', NRO_CONS = NULL");
        Demo->Db->Exec("DELETE FROM SV_RECLA");
        Erp->Terminar();
        for (const char* t : {"SI_MOVIM", "SI_COMPR", "SI_CLAVE"})
            Erp->Libros().Exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    }

    qint64 Local(const QString& sql) {
        QSqlQuery q = Demo->Db->Exec(sql);
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    /// Every movement sent once under the voucher in the ERP's books, with as many lines, or
    /// every one pending and nothing in the books.
    void Coinciden(bool registrado) {
        EXPECT_EQ(Local("SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'E' AND NRO_CONS = 301"),
                  registrado ? 2 * kPares : 0);
        EXPECT_EQ(Local("SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P' AND NRO_CONS IS NULL"),
                  registrado ? 0 : 2 * kPares);
        EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_COMPR WHERE COD_EMPR = 1"), registrado ? 1 : 0);
        EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_MOVIM WHERE COD_EMPR = 1 AND NUM_COMP = 301"),
                  registrado ? 2 * kPares : 0);
        EXPECT_EQ(Local("SELECT COUNT(*) FROM SV_RECLA WHERE EST_RECL = 'N'"), 0);
        EXPECT_EQ(Local("SELECT COUNT(*) FROM SI_COMPR"), 0) << "posted in the local stand-in's books";
    }

    std::unique_ptr<TDemo> Demo;
    int Puerto = 0;
    std::unique_ptr<erptest::TErpProcess> Erp;
    std::unique_ptr<TDemonio> Servidor;
    std::unique_ptr<remote::TRemoteConnection> Cliente;
};

TEST_F(PasarelaRemota, UnComprobanteSeRegistraEnElErpUnaVez) {
    const TRespuesta r = Movimientos(*Cliente);
    ASSERT_EQ(r.Resultado, 0) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(r.DataOut[0].AsInteger(), 0);
    Coinciden(true);
    EXPECT_EQ(Local("SELECT COUNT(*) FROM SV_RECLA WHERE EST_RECL = 'R' AND NRO_CONS = 301"), 1);
    const TRespuesta otra = Movimientos(*Cliente, 302);
    EXPECT_EQ(otra.Error, "Los movimientos de la fecha 30/11/2026 ya fueron enviados en el comprobante 301");
    Coinciden(true);

    // Third parties go to the ERP's books too.
    const TRespuesta t = Llamar(*Cliente, "ProcClientes",
                                rtl::VarArrayOf({appserver::SessionNumber(Cliente->SessionId()),
                                                 QUuid::createUuid().toString(), kSqlTerceros, kFechaIngreso}));
    ASSERT_EQ(t.Resultado, 0) << t.Error.toStdString();
    EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_TERCE WHERE COD_EMPR = 1 AND IND_CLIE = 'S'"), 20);
}

TEST_F(PasarelaRemota, UnComprobanteRechazadoDejaSusMovimientosPendientes) {
    Erp->Libros().Exec("UPDATE SI_CUENT SET ACT_ESTA = 'I' WHERE COD_CUEN = '250505'");
    const TRespuesta r = Movimientos(*Cliente);
    ASSERT_EQ(r.DataOut[0].AsInteger(), 2) << r.Error.toStdString();
    EXPECT_EQ(r.DataOut[3].AsInteger(), kPares);
    Coinciden(false);
    EXPECT_EQ(Local("SELECT COUNT(*) FROM SV_RECLA WHERE EST_RECL = 'L'"), 1);
}

// The ERP fails at a point of the first run; the run after it, with the ERP still down, is
// refused naming the voucher and the ERP; with the ERP back, the next run settles it.
TEST_F(PasarelaRemota, ElErpQueFallaDejaCadaMovimientoUnaVezOPendiente) {
    const struct {
        const char* Punto;  // nullptr: the ERP down for the whole run
        bool Registrado;    // whether the ERP posted before it failed
    } casos[] = {{"antes de registrar", false}, {"registrado sin responder", true}, {nullptr, false}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.Punto ? k.Punto : "caido");
        Reiniciar();
        TRespuesta r;
        if (k.Punto) {
            QProcessEnvironment e;
            e.insert(QStringLiteral("VNERP_PUNTO_PRUEBA"), QString::fromLatin1(k.Punto));
            Erp->Iniciar(e);
            ASSERT_GT(Erp->Puerto(), 0);
            std::thread corrida([&] { r = Movimientos(*Cliente); });
            bool llego = false;
            for (int i = 0; i < 200 && !llego; ++i)
                llego = Erp->Salida(50).contains(QStringLiteral("punto de prueba: ") + k.Punto);
            Erp->Matar();
            corrida.join();
            ASSERT_TRUE(llego) << Erp->Salida().toStdString();
        } else {
            r = Movimientos(*Cliente);
        }
        EXPECT_TRUE(r.Error.contains(QStringLiteral("no respondió"))) << r.Error.toStdString();
        EXPECT_EQ(Local("SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'R' AND NRO_CONS = 301"), 2 * kPares);

        const TRespuesta bloqueada = Movimientos(*Cliente, 302);
        EXPECT_EQ(bloqueada.Error,
                  QStringLiteral("Los movimientos de la fecha 30/11/2026 están reservados por el comprobante 301, "
                                 "enviado al ERP de https://127.0.0.1:%1 sin respuesta: no se envían de nuevo hasta "
                                 "que el ERP diga si lo registró")
                      .arg(Puerto));
        EXPECT_EQ(Erp->Contar("SELECT COUNT(*) FROM SI_COMPR"), k.Registrado ? 1 : 0);

        Erp->Iniciar();
        ASSERT_GT(Erp->Puerto(), 0);
        const TRespuesta otra = Movimientos(*Cliente);
        if (k.Registrado)
            EXPECT_EQ(otra.Error, "Los movimientos de la fecha 30/11/2026 ya fueron enviados en el comprobante 301");
        else EXPECT_TRUE(otra.Error.isEmpty() && otra.Resultado == 0) << otra.Error.toStdString();
        Coinciden(true);
    }
}

// The reference server killed while the ERP holds the request (before or after it posts): the
// server's next start asks the ERP and marks the movements sent or releases them.
TEST_F(PasarelaRemota, AlArrancarElServidorResuelveLasReservasQueDejo) {
    for (const bool registrado : {true, false}) {
        SCOPED_TRACE(registrado);
        Reiniciar();
        QProcessEnvironment e;
        const QString punto =
            registrado ? QStringLiteral("registrado sin responder") : QStringLiteral("antes de registrar");
        e.insert(QStringLiteral("VNERP_PUNTO_PRUEBA"), punto);
        Erp->Iniciar(e);
        ASSERT_GT(Erp->Puerto(), 0);
        std::thread corrida([&] {
            try {
                Movimientos(*Cliente);
            } catch (const rtl::Exception&) {
                // the server is killed under the call
            }
        });
        bool llego = false;
        for (int i = 0; i < 200 && !llego; ++i)
            llego = Erp->Salida(50).contains(QStringLiteral("punto de prueba: ") + punto);
        Servidor->Matar();
        Erp->Matar();
        corrida.join();
        ASSERT_TRUE(llego);
        EXPECT_EQ(Local("SELECT COUNT(*) FROM SV_RECLA WHERE EST_RECL = 'N'"), 1);

        Erp->Iniciar();
        ArrancarServidor();
        EXPECT_EQ(Local("SELECT COUNT(*) FROM SV_RECLA WHERE EST_RECL = 'N'"), 0);
        EXPECT_EQ(Local("SELECT COUNT(*) FROM SV_RECLA WHERE EST_RECL = 'R'"), registrado ? 1 : 0);
        Coinciden(registrado);
        if (!registrado) {
            const TRespuesta r = Movimientos(*Cliente);
            EXPECT_EQ(r.Resultado, 0) << r.Error.toStdString();
            Coinciden(true);
        }
    }
}

class PasarelaRemotaLenta : public PasarelaRemota {
protected:
    int LecturaSegundos() const override { return 1; }
};

// The ERP answers after the server stopped waiting: the request sent again under the same key
// gets the first answer, and nothing is posted twice.
TEST_F(PasarelaRemotaLenta, UnaRespuestaTardiaNoRegistraDosVeces) {
    Erp->Terminar();
    QProcessEnvironment e;
    e.insert(QStringLiteral("VNERP_PUNTO_PRUEBA"), QStringLiteral("respuesta tardia"));
    Erp->Iniciar(e);
    ASSERT_GT(Erp->Puerto(), 0);
    const TRespuesta r = Movimientos(*Cliente);
    ASSERT_EQ(r.Resultado, 0) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_TRUE(Erp->Salida().contains("punto de prueba: respuesta tardia"));
    Coinciden(true);
}

}  // namespace
