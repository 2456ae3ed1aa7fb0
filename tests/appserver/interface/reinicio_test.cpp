// The daemon across a restart of its PostgreSQL server (a cluster of the test's own, stopped
// fast and as a crash): the send going on when the database restarts ends as it would have,
// the server stays alive for the others (the registry row of its run kept, its send not read
// as interrupted), and the calls after it work, also those whose pooled connections the
// restart ended.
#include "clusterpg.h"
#include "demo.h"
#include "demonio.h"

#include "appserver/interface/historial.h"
#include "appserver/interface/libroerp.h"
#include "db/datapacket.h"
#include "db/param.h"
#include "rtl/exceptions.h"

#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace ifacetest;

namespace {

constexpr int kPares = 100;  // 200 lines, paced: a run of a few seconds

struct TRespuesta {
    int32_t Resultado = -1;
    rtl::Variant DataOut;
    QString Error;
};

TRespuesta Llamar(remote::TRemoteConnection& c, const QString& metodo, rtl::Variant in) {
    TRespuesta r;
    rtl::Variant out = rtl::VarArrayOf({}), error = QString();
    try {
        r.Resultado = c.AppServer().Invoke(metodo, {&in, &out, &error}).AsInteger();
        r.DataOut = out;
        r.Error = error.AsString();
    } catch (const rtl::Exception& e) {
        r.Error = QStringLiteral("sin respuesta: ") + e.Message();
    }
    return r;
}

int32_t Sesion(remote::TRemoteConnection& c) { return appserver::SessionNumber(c.SessionId()); }

TRespuesta Movimientos(remote::TRemoteConnection& c, int32_t consecutivo) {
    return Llamar(c, QStringLiteral("ProcMovContable"),
                  rtl::VarArrayOf({Sesion(c), "{corrida}", kSqlMovimientos, consecutivo, kFechaProceso}));
}

int Contar(TDemo& demo, const QString& sql) {
    QSqlQuery q = demo.Db->Exec(sql);
    return q.next() ? q.value(0).toInt() : -1;
}

}  // namespace

TEST(Reinicio, UnEnvioEnCursoTerminaComoSiPostgreSqlNoSeHubieraReiniciado) {
    TClusterPg cluster;
    if (!cluster.Listo()) GTEST_SKIP() << "sin PostgreSQL propio: " << cluster.Fallo().toStdString();
    for (const char* modo : {"fast", "immediate"}) {
        SCOPED_TRACE(modo);
        TDemo demo(4, {}, cluster.Ajustes());
        for (int i = 1; i <= kPares; ++i) {
            const QByteArray tercero = QByteArray::number(70000000 + i);
            demo.Movimiento("510506", "D", 100 + i, tercero.constData());
            demo.Movimiento("250505", "C", 100 + i, tercero.constData());
        }
        interfaz::CrearTablasErp(*demo.Db);
        TDemonio d(demo.Ajustes, QString(), 15);
        ASSERT_TRUE(d.Started()) << d.Salida().toStdString();
        auto a = d.Conectar(QStringLiteral("DEMO")), b = d.Conectar(QStringLiteral("OTRO"));

        TRespuesta envio;
        std::thread corrida([&] { envio = Movimientos(*a, 401); });
        while (Contar(demo, "SELECT COUNT(*) FROM GN_RGPRO WHERE NRO_REGI > 10") < 1)
            QThread::msleep(20);
        ASSERT_TRUE(cluster.Reiniciar(QString::fromLatin1(modo))) << cluster.Fallo().toStdString();

        // Another session's run starts while the first still goes: it takes the first's server
        // for alive and leaves its registry row alone.
        const TRespuesta terceros = Llamar(*b, QStringLiteral("ProcTerceros"),
                                           rtl::VarArrayOf({Sesion(*b), "{terceros}", kSqlTerceros, kFechaIngreso}));
        EXPECT_EQ(terceros.Resultado, 0) << terceros.Error.toStdString();
        EXPECT_EQ(terceros.Error, QString());
        corrida.join();
        ASSERT_TRUE(envio.DataOut.IsArray()) << envio.Error.toStdString() << "\n" << d.Salida().toStdString();
        EXPECT_EQ(Contar(demo, QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1").arg(Sesion(*a))), 1);
        EXPECT_FALSE(d.Salida().contains(u"que ya no existe")) << d.Salida().toStdString();

        // The send ended as without the restart: posted whole, every movement marked once.
        EXPECT_EQ(envio.Resultado, 0) << envio.Error.toStdString();
        EXPECT_EQ(envio.Error, QString());
        EXPECT_EQ(envio.DataOut[0].AsInteger(), 0);
        EXPECT_EQ(envio.DataOut[2].AsInteger(), 2 * kPares);
        EXPECT_EQ(Contar(demo, "SELECT COUNT(*) FROM SI_COMPR WHERE NUM_COMP = 401"), 1);
        EXPECT_EQ(Contar(demo, "SELECT COUNT(*) FROM NM_DNCMO WHERE EST_MOVI = 'E' AND NRO_CONS = 401"), 2 * kPares);
        interfaz::TConsultaHistorial k;
        k.Empresa = 1;
        k.Programa = kPrograma;
        QStringList estados;
        const rtl::Variant historial = interfaz::LeerHistorial(*demo.Db, k);
        for (const rtl::Variant& f : historial[1].Elements())
            estados.prepend(f[15].AsString());
        EXPECT_EQ(estados, QStringList({"Terminado", "Terminado"}));

        // The calls after it work on every pooled connection: previews and a new send.
        demo.Movimiento("510506", "D", 77);
        demo.Movimiento("250505", "C", 77);
        db::TParams p;
        p.ParseSQL(kSqlTerceros, true);
        p.ParamByName("PSMCOD_EMPR").SetAsSmallInt(1);
        p.ParamByName("PDTFEC_INGR").SetAsDate(kFechaIngreso);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(db::ReadDataPacket(b->AS_GetRecords("DtsTerceros", kSqlTerceros, p)).Rows.size(), 4u);
        const TRespuesta otra = Movimientos(*a, 402);
        ASSERT_TRUE(otra.DataOut.IsArray()) << otra.Error.toStdString();
        EXPECT_EQ(otra.Error, QString());
        EXPECT_EQ(otra.DataOut[2].AsInteger(), 2);
    }
}
