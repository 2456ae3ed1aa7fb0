// The run against the daemon vnmtupexd over TLS on 127.0.0.1: the screen loaded with the
// classic protocol ("DCOM") on the daemon's address, a run that ends well, and the daemon
// stopped in the middle of a run and started again.
#include "corrida.h"
#include "servidor.h"
#include "../platform/remote/testcerts.h"
#include "tests/puertolibre.h"

#include "host/ugnproce.h"
#include "remote/settings.h"
#include "screen/DNmTupex.h"
#include "screen/UNmTupex.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

using namespace corrida;

namespace {

struct TDemonio {
    QTemporaryDir Datos;
    QProcess Proceso;
    int Puerto = 0;
    QString Computadora() const { return QStringLiteral("127.0.0.1:%1").arg(Puerto); }

    /// Starts the daemon on its port (the same one again after a stop), with a pause per
    /// record sent so that a run lasts long enough to be interrupted.
    bool Arrancar(int PausaMs) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VNMTUPEX_PAUSA_MS", QString::number(PausaMs));
        Proceso.setProcessEnvironment(env);
        Proceso.setProcessChannelMode(QProcess::MergedChannels);
        Proceso.start(QStringLiteral(VARNEK_BINARY_DIR "/bin/vnmtupexd"),
                      {"--data", Datos.path(), "--port", QString::number(Puerto), "--health-port", "0"});
        if (!Proceso.waitForStarted(10000)) return false;
        QByteArray salida;
        while (!salida.contains("https://") && Proceso.waitForReadyRead(20000)) salida += Proceso.readAll();
        return salida.contains("https://");
    }
    void Parar() {
        Proceso.kill();
        Proceso.waitForFinished(10000);
    }
};
TDemonio* gD = nullptr;

int ContarHilos() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

struct Demonio : TCorrida {
    static void SetUpTestSuite() {
        const auto& certs = remotetest::TestCerts();
        ASSERT_TRUE(certs.Ok);
        gD = new TDemonio;
        for (const char* f : {"server.crt", "server.key"})
            ASSERT_TRUE(QFile::copy(f[7] == 'c' ? certs.Certificate() : certs.Key(), gD->Datos.filePath(f)));
        ASSERT_EQ(QProcess::execute(QStringLiteral(VARNEK_BINARY_DIR "/bin/vnmtupexd"),
                                    {"--data", gD->Datos.path(), "--demo"}),
                  0);
        QFile ini(gD->Datos.filePath("remote.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Remote]\nCAFile=" + certs.CA().toUtf8() + "\nTimeout=20\n");
        ini.close();
        remote::SetSettingsFile(ini.fileName());
        gD->Puerto = PuertoLibre();
        ASSERT_GT(gD->Puerto, 0);
    }
    static void TearDownTestSuite() {
        gD->Parar();
        remote::SetSettingsFile(QString());
        delete gD;
    }
    void SetUp() override {
        Preparar();
        if (gD->Proceso.state() != QProcess::Running) ASSERT_TRUE(gD->Arrancar(4));
        CargarPantallaEn(u"DCOM", reinterpret_cast<const char16_t*>(gD->Computadora().utf16()));
        Tomar();
    }
};

}  // namespace

TEST_F(Demonio, TercerosConRechazosPorTls) {
    Elegir(2);
    Consultar("01/01/2015");
    const int registros = d->CdsTerceros->RecordCount();
    const QStringList rechazables = Rechazables();
    ASSERT_FALSE(rechazables.isEmpty());
    Aceptar();
    ASSERT_EQ(Textos().size(), 2) << Textos().join("\n").toStdString();
    EXPECT_EQ(Textos()[0], kAviso);
    EXPECT_TRUE(Textos()[1].contains(QStringLiteral("Registros procesados: %1 de %1\rProceso Terminado Exitosamente.").arg(registros)))
        << Textos()[1].toStdString();
    EXPECT_FALSE(f->BitBtnErrProc->isEnabled());
    EXPECT_TRUE(f->BitBtnErrorSiesa->isEnabled());
    EXPECT_EQ(LineasCargadas(), rechazables);
    EXPECT_EQ(Documentos().size(), 1);
    EXPECT_EQ(Bloqueables(), QList<bool>(7, true));
}

TEST_F(Demonio, MovimientoContableEIngresoRechazadoPorTls) {
    Elegir(3);
    Consultar("31/05/2017");
    ASSERT_GT(d->cdsMovContable->RecordCount(), 0);
    f->EdtSecuencial->setText("7002");
    Aceptar();
    ASSERT_EQ(Textos().size(), 2) << Textos().join("\n").toStdString();
    EXPECT_TRUE(Textos()[1].endsWith("\rProceso Terminado Exitosamente.\rPor favor verifique el resultado del envío a Siesa"))
        << Textos()[1].toStdString();
    EXPECT_FALSE(f->BitBtnErrorSiesa->isEnabled());

    mensajes->Messages.clear();
    Elegir(0);
    Consultar("01/01/2016");
    gStPassUsua = "otra";
    Aceptar();
    ASSERT_EQ(Textos().size(), 2) << Textos().join("\n").toStdString();
    EXPECT_TRUE(Textos()[1].endsWith("\rProceso Terminado con Errores. Ver Detalle.[0],[" + kPrefijoHilo +
                                     "Error al iniciar sesión: Usuario o contraseña no válidos]"))
        << Textos()[1].toStdString();
    EXPECT_TRUE(f->BitBtnErrProc->isEnabled());
}

TEST_F(Demonio, ElDemonioSeDetieneEnMedioDeLaCorrida) {
    Elegir(2);
    Consultar("01/01/2010");
    ASSERT_GT(d->CdsTerceros->RecordCount(), 200);
    // The preview's pre-check runs on a thread of its own: it ends before the count.
    QDeadlineTimer fin(15000);
    while (f->LblStatus->text().contains("en curso") && !fin.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(100);
    const int hilos = ContarHilos();
    QTimer::singleShot(600, [] { gD->Parar(); });
    Aceptar();
    // The worker's failure in the error summary, then the clean-up's own failure: the
    // registry row could not be deleted on a server that is gone.
    ASSERT_EQ(Textos().size(), 3) << Textos().join("\n").toStdString();
    EXPECT_EQ(Textos()[0], kAviso);
    EXPECT_TRUE(Textos()[1].contains("\rProceso Terminado con Errores. Ver Detalle.[0],[" + kPrefijoHilo))
        << Textos()[1].toStdString();
    EXPECT_EQ(mensajes->Messages[1].Icon, host::TMsgIcon::Error);
    EXPECT_EQ(mensajes->Messages[2].Icon, host::TMsgIcon::Error);
    EXPECT_TRUE(f->BitBtnErrProc->isEnabled());
    EXPECT_FALSE(f->BitBtnErrorSiesa->isEnabled());
    EXPECT_FALSE(d->CdsTerceros->Active());
    EXPECT_EQ(Bloqueables(), QList<bool>(7, true));
    EXPECT_LE(ContarHilos(), hilos) << "a thread of the run is still there";

    // Once the server is back, the next run works on the same screen.
    ASSERT_TRUE(gD->Arrancar(0));
    mensajes->Messages.clear();
    Consultar("01/01/2017");
    Aceptar();
    ASSERT_EQ(Textos().size(), 2) << Textos().join("\n").toStdString();
    EXPECT_TRUE(Textos()[1].contains("Proceso Terminado Exitosamente.")) << Textos()[1].toStdString();
}
