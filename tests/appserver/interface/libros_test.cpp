// The books against crashes and races, on the daemon vnmtupexd over real sockets: a daemon
// killed at each step of a voucher's run leaves every movement in the books exactly once
// after the re-run, and two runs of the same movements at once (two sessions of one daemon,
// or two daemons on one PostgreSQL database) post them once, the loser saying why. Built once
// for SQLite and once, as the pg tests, for PostgreSQL.
#include "demo.h"
#include "demonio.h"

#include "appserver/interface/historial.h"
#include "appserver/interface/libroerp.h"

#include "db/datapacket.h"
#include "rtl/exceptions.h"

#include <QThread>

#include <gtest/gtest.h>
#include <thread>

using namespace ifacetest;

namespace {

constexpr int kPares = 30;  // debit and credit lines of one third party each: 60 lines

struct TRespuesta {
    int32_t Resultado = -1;
    rtl::Variant DataOut;
    QString Error;
    bool Caida = false;  // the call got no answer: the daemon died under it
    /// F_DETALLE of the document's rows.
    QStringList Detalles() const {
        QStringList l;
        if (!DataOut.IsArray() || DataOut.Count() < 2 || DataOut[0].AsInteger() != 2) return l;
        const db::DataPacket p = db::ReadDataPacket(DataOut[1].AsString().toUtf8());
        for (const auto& f : p.Rows)
            l << f[size_t(p.FieldIndex("F_DETALLE"))].AsString();
        return l;
    }
};

TRespuesta Correr(remote::TRemoteConnection& c, int32_t consecutivo) {
    TRespuesta r;
    rtl::Variant in = rtl::VarArrayOf({appserver::SessionNumber(c.SessionId()), "{corrida}", kSqlMovimientos,
                                       consecutivo, kFechaProceso});
    rtl::Variant out = rtl::VarArrayOf({}), error = QString();
    try {
        r.Resultado = c.AppServer().Invoke(QStringLiteral("ProcMovContable"), {&in, &out, &error}).AsInteger();
        r.DataOut = out;
        r.Error = error.AsString();
    } catch (const rtl::Exception& e) {
        r.Caida = true;
        r.Error = e.Message();
    }
    return r;
}

class Libros : public ::testing::Test {
protected:
    void SetUp() override {
        Demo = DemoDeLaPrueba(4);
        if (!Demo) GTEST_SKIP() << "VARNEK_PG_HOST no está definido";
        for (int i = 1; i <= kPares; ++i) {
            const QByteArray tercero = QByteArray::number(70000000 + i);
            Demo->Movimiento("510506", "D", 100 + i, tercero.constData());
            Demo->Movimiento("250505", "C", 100 + i, tercero.constData());
        }
        interfaz::CrearTablasErp(*Demo->Db);
    }
    void TearDown() override { remote::SetSettingsFile(QString()); }

    int Contar(const QString& sql) {
        QSqlQuery q = Demo->Db->Exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }
    int Comprobantes() { return Contar("SELECT COUNT(*) FROM SI_COMPR"); }
    int Marcados(int32_t consecutivo) {
        return Contar(QStringLiteral("SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'E' AND NRO_CONS = %1")
                          .arg(consecutivo));
    }
    int Pendientes() { return Contar("SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'P'"); }
    /// Every movement pending again, no voucher posted, no registry row.
    void Reiniciar() {
        Demo->Db->Exec("UPDATE NM_DNCMO SET EST_MOVI = 'P', NRO_CONS = NULL");
        Demo->Db->Exec("DELETE FROM SI_COMPR");
        Demo->Db->Exec("DELETE FROM GN_RGPRO");
        Demo->Db->Exec("DELETE FROM GN_DLOGE");
    }
    /// The steps the registry rows of the runs are left at.
    QStringList Pasos() {
        QStringList l;
        QSqlQuery q = Demo->Db->Exec("SELECT DES_RGPR FROM GN_RGPRO ORDER BY RMT_IPRO");
        while (q.next()) l << q.value(0).toString().trimmed();
        return l;
    }

    // Two runs of the same movements at once, ten tries, alternately with the same consecutive
    // and with two: one voucher, every movement under it, the loser answering why and its
    // registry row ended.
    void DosCorridasALaVez(remote::TRemoteConnection& a, remote::TRemoteConnection& b) {
        for (int intento = 0; intento < 10; ++intento) {
            SCOPED_TRACE(intento);
            Reiniciar();
            const bool mismo = intento % 2 == 1;
            const int32_t ca = 301, cb = mismo ? 301 : 302;
            TRespuesta ra, rb;
            std::thread ta([&] { ra = Correr(a, ca); });
            std::thread tb([&] { rb = Correr(b, cb); });
            ta.join();
            tb.join();
            const auto gano = [](const TRespuesta& r) {
                return r.Resultado == 0 && r.Error.isEmpty() && r.DataOut[0].AsInteger() == 0;
            };
            ASSERT_NE(gano(ra), gano(rb)) << ra.Error.toStdString() << " / " << rb.Error.toStdString();
            const TRespuesta& perdedor = gano(ra) ? rb : ra;
            EXPECT_EQ(Comprobantes(), 1);
            EXPECT_EQ(Marcados(gano(ra) ? ca : cb), 2 * kPares);
            EXPECT_EQ(Pendientes(), 0);
            if (mismo) {
                EXPECT_EQ(perdedor.Detalles(), QStringList({"El comprobante 301 ya fue registrado"}));
            } else {
                // Whether it read the movements before the other posted them or after, it
                // says where they went, sends nothing and never answers success.
                EXPECT_EQ(perdedor.Resultado, 1);
                EXPECT_EQ(
                    perdedor.Error,
                    QStringLiteral("Los movimientos de la fecha 30/11/2026 ya fueron enviados en el comprobante %1")
                        .arg(gano(ra) ? ca : cb));
                EXPECT_EQ(perdedor.DataOut[4].AsInteger(), 1);
                EXPECT_EQ(Contar("SELECT COUNT(*) FROM SV_ENVIO WHERE EST_ENVI = 'No enviado' AND NUM_ENVI = 0"
                                 " AND NUM_RECH = 0"),
                          intento / 2 + 1);
                // Its reason is in its log, the log's writer having waited for the other's.
                QSqlQuery q = Demo->Db->Exec("SELECT TXT_ERRO FROM GN_DLOGE");
                ASSERT_TRUE(q.next());
                EXPECT_TRUE(q.value(0).toString().endsWith(perdedor.Error)) << q.value(0).toString().toStdString();
            }
            for (const QString& p : Pasos()) EXPECT_TRUE(p.startsWith(u"Proceso terminado")) << p.toStdString();
        }
    }

    std::unique_ptr<TDemo> Demo;
};

}  // namespace

TEST_F(Libros, UnDemonioMatadoEnCadaPasoDejaCadaMovimientoUnaVez) {
    const int total = 2 * kPares;
    const struct {
        const char* Punto;  // test point, or "" to kill in the middle of the paced sending
        bool Registrado;    // whether the voucher is in the books after the crash
    } pasos[] = {
        {"registros leidos", false},
        {"", false},
        {"comprobante sin confirmar", false},
        {"comprobante registrado", true},
    };
    for (const auto& paso : pasos) {
        SCOPED_TRACE(paso.Punto);
        Reiniciar();
        {
            TDemonio d(Demo->Ajustes, QString::fromLatin1(paso.Punto), *paso.Punto ? 0 : 20);
            ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
            auto c = d.Conectar();
            TRespuesta r;
            std::thread corrida([&] { r = Correr(*c, 301); });
            if (*paso.Punto) {
                EXPECT_TRUE(d.Esperar(QStringLiteral("punto de prueba: ") + paso.Punto)) << d.Salida().toStdString();
            } else {
                while (Contar("SELECT COUNT(*) FROM GN_RGPRO WHERE NRO_REGI > 5") < 1) QThread::msleep(10);
            }
            d.Matar();
            corrida.join();
            EXPECT_TRUE(r.Caida);
        }
        // Whole or nothing: the voucher with all its movements marked, or neither.
        EXPECT_EQ(Comprobantes(), paso.Registrado ? 1 : 0);
        EXPECT_EQ(Marcados(301), paso.Registrado ? total : 0);
        EXPECT_EQ(Pendientes(), paso.Registrado ? 0 : total);

        // Re-run after the restart, then a run with a new consecutive: the books hold each
        // movement once, under the first voucher.
        EXPECT_EQ(Pasos().size(), 1);  // the killed run's registry row, still "going"
        TDemonio d(Demo->Ajustes);
        ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
        EXPECT_EQ(Pasos().join(u'|').toStdString(), "");  // cleared when the server starts
        auto c = d.Conectar();
        const QString yaEnviados =
            QStringLiteral("Los movimientos de la fecha 30/11/2026 ya fueron enviados en el comprobante 301");
        const TRespuesta otra = Correr(*c, 301);
        ASSERT_FALSE(otra.Caida) << otra.Error.toStdString();
        EXPECT_EQ(otra.Error, paso.Registrado ? yaEnviados : QString());
        EXPECT_EQ(otra.DataOut[0].AsInteger(), 0) << otra.Detalles().join(u'|').toStdString();
        const TRespuesta nueva = Correr(*c, 302);
        ASSERT_FALSE(nueva.Caida) << nueva.Error.toStdString();
        EXPECT_EQ(nueva.DataOut[2].AsInteger(), 0);
        EXPECT_EQ(nueva.Error, yaEnviados);
        EXPECT_EQ(nueva.DataOut[4].AsInteger(), 1);
        EXPECT_EQ(Comprobantes(), 1);
        EXPECT_EQ(Marcados(301), total);
        EXPECT_EQ(Pendientes(), 0);
    }
    // The record of sends keeps each killed run, read as interrupted, and the runs after it.
    interfaz::TConsultaHistorial k;
    k.Empresa = 1;
    k.Programa = kPrograma;
    QStringList estados;
    const rtl::Variant historial = interfaz::LeerHistorial(*Demo->Db, k);
    for (const rtl::Variant& f : historial[1].Elements())
        estados.prepend(f[15].AsString());
    QStringList esperados;
    for (const auto& paso : pasos)
        esperados << "Interrumpido" << (paso.Registrado ? "No enviado" : "Terminado") << "No enviado";
    EXPECT_EQ(estados, esperados);
}

TEST_F(Libros, DosSesionesDeUnDemonioNoRegistranDosVeces) {
    TDemonio d(Demo->Ajustes, QString(), 4);
    ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
    auto a = d.Conectar(QStringLiteral("DEMO")), b = d.Conectar(QStringLiteral("OTRO"));
    DosCorridasALaVez(*a, *b);
}

#ifdef IFACE_PG
TEST_F(Libros, DosDemoniosSobreUnaBaseNoRegistranDosVeces) {
    TDemonio d1(Demo->Ajustes, QString(), 4), d2(Demo->Ajustes, QString(), 4);
    ASSERT_TRUE(d1.Started()) << d1.Salida().toStdString();
    ASSERT_TRUE(d2.Started()) << d2.Salida().toStdString();
    auto a = d1.Conectar(QStringLiteral("DEMO")), b = d2.Conectar(QStringLiteral("OTRO"));
    DosCorridasALaVez(*a, *b);
}
#endif
