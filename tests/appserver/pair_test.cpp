// Two daemons behind HAProxy on one PostgreSQL database: a voucher sent through the proxy,
// the daemon serving it killed mid-run, the same send again through the proxy served by the
// other daemon; the voucher is posted once or not at all and no movement is lost or doubled.
// The daemons see the client's own address through the PROXY header of their trusted proxy.
#include "pair.h"

#include "appserver/database.h"

#include <QSqlQuery>
#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int kConsecutivo = 501;

struct TCorrida {
    int Codigo = -1;
    QString Salida;
};

QProcess* Lanzar(pairtest::TPair& par) {
    QFile sesion(par.Folder() + QStringLiteral("/sesion.ini"));
    sesion.open(QIODevice::WriteOnly);
    sesion.write(
        QStringLiteral("[Sesion]\nProtocolo=DCOM\nAlias=DEMO\nServidor=127.0.0.1:%1\nUsuario=DEMO\nClave=demo\n"
                       "Empresa=1\nVersion=18.0;2017-06-01\n")
            .arg(par.ProxyPort())
            .toUtf8());
    sesion.close();
    sesion.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // it holds the password
    QDir().mkpath(par.Folder() + QStringLiteral("/salida"));
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARNEK_REMOTE_INI"), par.RemoteIni());
    env.insert(QStringLiteral("HOME"), par.Folder());
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral(VARNEK_INTERFAZ),
             {QStringLiteral("--config"), sesion.fileName(), QStringLiteral("--interfaz"), QStringLiteral("3"),
              QStringLiteral("--fecha"), QStringLiteral("2017-05-31"), QStringLiteral("--consecutivo"),
              QString::number(kConsecutivo), QStringLiteral("--salida"), par.Folder() + QStringLiteral("/salida")});
    return p;
}

TCorrida Terminar(QProcess* p) {
    p->waitForFinished(180000);
    TCorrida r{p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1, QString::fromUtf8(p->readAll())};
    delete p;
    return r;
}

// The figure of a daemon's /metricas, or -1.
double Cifra(int port, const std::string& serie) {
    const std::string text = [&] {
        // A plain HTTP GET on the loopback health listener.
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string got;
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const std::string req = "GET /metricas HTTP/1.1\r\n\r\n";
            (void)!write(s, req.data(), req.size());
            char b[4096];
            for (ssize_t n; (n = read(s, b, sizeof b)) > 0;)
                got.append(b, size_t(n));
        }
        close(s);
        return got;
    }();
    const size_t at = text.find('\n' + serie + ' ');
    return at == std::string::npos ? -1 : std::stod(text.substr(at + serie.size() + 2));
}

TEST(ParConProxy, UnDemonioMuereEnMedioDelEnvioYElOtroLoTerminaOLoRechazaSinDuplicar) {
    if (const QString falta = pairtest::Missing(); !falta.isEmpty()) GTEST_SKIP() << falta.toStdString();
    pairtest::TPair par(QStringLiteral("par_proxy"), 2);
    ASSERT_TRUE(par.Ok()) << par.Error().toStdString();
    appserver::TDatabase db(pairtest::PgSettings(QStringLiteral("par_proxy")));
    auto numero = [&](const QString& sql) {
        QSqlQuery q = db.Exec(sql);
        return q.next() ? q.value(0).toLongLong() : -1;
    };
    const qlonglong movimientos =
        numero(QStringLiteral("SELECT COUNT(*) FROM NM_DNCMO WHERE COD_EMPR = 1 AND FEC_PROC = '2017-05-31'"));
    ASSERT_GT(movimientos, 100);

    // The send starts through the proxy; the daemon serving it is killed while it sends.
    QProcess* primero = Lanzar(par);
    const std::string serie = R"(vnmtupexd_corridas_total{interfaz="Movimiento Contable"})";
    int sirve = -1;
    for (int i = 0; i < 200 && sirve < 0; ++i) {
        for (int d = 0; d < 2; ++d)
            if (Cifra(par.HealthPort(d), serie) >= 1) sirve = d;
        if (sirve < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (sirve < 0) {
        primero->kill();
        FAIL() << "no daemon started the run: " << Terminar(primero).Salida.toStdString();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid_t(par.DaemonPid(sirve)), SIGKILL);
    const TCorrida r1 = Terminar(primero);
    EXPECT_NE(r1.Codigo, 0) << "the run reads as finished though its daemon died: " << r1.Salida.toStdString();

    // The same send again: the proxy takes it to the other daemon.
    const TCorrida r2 = Terminar(Lanzar(par));
    EXPECT_TRUE(r2.Codigo == 0 || r2.Codigo == 3) << r2.Codigo << ' ' << r2.Salida.toStdString();
    EXPECT_TRUE(par.DaemonRunning(1 - sirve));
    EXPECT_GE(Cifra(par.HealthPort(1 - sirve), serie), 1) << "the other daemon did not take the send";

    // Posted once or not at all, and its movements with it: none lost, none in two vouchers.
    const qlonglong comprobantes =
        numero(QStringLiteral("SELECT COUNT(*) FROM SI_COMPR WHERE COD_EMPR = 1 AND NUM_COMP = %1").arg(kConsecutivo));
    const qlonglong marcados =
        numero(QStringLiteral("SELECT COUNT(*) FROM NM_DNCMO WHERE COD_EMPR = 1 AND NRO_CONS = %1").arg(kConsecutivo));
    EXPECT_LE(comprobantes, 1);
    if (r2.Codigo == 0) {
        EXPECT_EQ(comprobantes, 1);
        EXPECT_EQ(marcados, movimientos);
        EXPECT_EQ(
            numero(
                QStringLiteral("SELECT NUM_LINE FROM SI_COMPR WHERE COD_EMPR = 1 AND NUM_COMP = %1").arg(kConsecutivo)),
            movimientos);
    } else {
        EXPECT_EQ(marcados, comprobantes == 1 ? movimientos : 0);
    }
    // The daemons saw the workstation's address, not the proxy's.
    EXPECT_EQ(numero(QStringLiteral("SELECT COUNT(*) FROM SV_ENVIO WHERE DIR_ESTA <> '127.0.0.1'")), 0);
    EXPECT_GE(numero(QStringLiteral("SELECT COUNT(*) FROM SV_ENVIO")), 1);
}

}  // namespace
