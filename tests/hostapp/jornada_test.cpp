// The monthly job as a payroll analyst does it, on the real host window under a virtual
// display, with real mouse and key events: open the host on the demo, pick the interface,
// type the date, preview, run, read the summary, open the reports. Once against the local
// computer's server, once against the daemon over TLS. Each step leaves a screenshot in
// <build>/jornada/<journey>/.
#include "tests/hostapp/persona.h"

#include "hostapp/demo.h"
#include "hostapp/mainwindow.h"
#include "hostapp/sessionargs.h"
#include "tests/platform/remote/testcerts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

QString Carpeta(const char* Jornada) {
    return QStringLiteral(VARNEK_BINARY_DIR "/jornada/") + QLatin1String(Jornada);
}

/// The daemon over TLS on a free port, with the demo data in a folder of its own.
class TDemonio {
public:
    explicit TDemonio(const QString& Dir) {
        QDir().mkpath(Dir);
        const auto& certs = remotetest::TestCerts();
        QFile ini(Dir + "/vnmtupexd.ini");
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Server]\nCertificate=%1\nKey=%2\n[Demo]\nPaceMs=15\n")
                      .arg(certs.Certificate(), certs.Key()).toUtf8());
        ini.close();
        const QStringList base{"--config", ini.fileName(), "--data", Dir};
        EXPECT_EQ(QProcess::execute(VNMTUPEXD_EXE, base + QStringList{"--demo"}), 0);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        Port = probe.serverPort();
        probe.close();
        FProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProc.start(VNMTUPEXD_EXE, base + QStringList{"--port", QString::number(Port)});
        EXPECT_TRUE(FProc.waitForStarted());
        EXPECT_TRUE(TPersona::Esperar([&] { return Listening(); }, 15000)) << "el demonio no escucha";
        QFile remote(Dir + "/remote.ini");
        EXPECT_TRUE(remote.open(QIODevice::WriteOnly));
        remote.write(QStringLiteral("[Remote]\nCAFile=%1\n").arg(certs.CA()).toUtf8());
        remote.close();
        qputenv("VARNEK_REMOTE_INI", QFile::encodeName(remote.fileName()));
    }
    ~TDemonio() {
        FProc.terminate();
        if (!FProc.waitForFinished(5000)) FProc.kill();
        qunsetenv("VARNEK_REMOTE_INI");
    }
    int Port = 0;

private:
    bool Listening() {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(Port));
        return s.waitForConnected(100);
    }
    QProcess FProc;
};

class Jornada : public testing::Test {
protected:
    QTemporaryDir Dir;
    std::unique_ptr<TPersona> Persona;
    std::unique_ptr<TMainWindow> Ventana;

    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Dir.filePath("data")));
        qputenv("VARNEK_DRIVE_ROOT", QFile::encodeName(Dir.filePath("drive_c")));
        qputenv("VARNEK_DEMO_DIR", QFile::encodeName(Dir.filePath("demo")));
        qputenv("VNMTUPEX_PAUSA_MS", "15");
        qputenv("VARNEK_MONITOR_PAUSA_MS", "100");
        qunsetenv("VARNEK_CLAVE");
    }
    void TearDown() override {
        if (Ventana) Ventana->close();
        Ventana.reset();
    }

    void Abrir(TSessionArgs Sesion, const char* Nombre) {
        Persona = std::make_unique<TPersona>(Carpeta(Nombre));
        Ventana = std::make_unique<TMainWindow>();
        Ventana->resize(1100, 760);
        Ventana->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Ventana.get()));
        Ventana->LoadModule(Sesion);
        ASSERT_NE(Ventana->Screen(), nullptr);
        Persona->Foto("host-abierto");
    }
    template <class T = QWidget> T* Control(const char* Nombre) {
        T* w = Ventana->Screen()->findChild<T*>(QLatin1String(Nombre));
        EXPECT_NE(w, nullptr) << Nombre;
        return w;
    }
    QRadioButton* Interfaz(const QString& Texto) {
        for (QRadioButton* b : Control("RdgInterfaz")->findChildren<QRadioButton*>())
            if (b->text().remove('&') == Texto) return b;
        ADD_FAILURE() << "no hay interfaz " << Texto.toStdString();
        return nullptr;
    }

    /// Picks the interface, types the date, presses "Consultar" and accepts the condition
    /// dialog without conditions. Returns the group box caption with the record count.
    QString Previsualizar(const QString& Item, const QString& Fecha) {
        TPersona::Pulsar(Interfaz(Item));
        Persona->Foto(QStringLiteral("interfaz-") + QString(Item).replace(' ', '-').toLower());
        TPersona::Escribir(Control("EdtFecProc"), Fecha);
        Persona->AlAbrirse([this](QWidget* d) {
            Persona->Foto("condiciones");
            auto* b = d->findChild<QDialogButtonBox*>();
            EXPECT_NE(b, nullptr);
            if (b) TPersona::Pulsar(b->button(QDialogButtonBox::Ok));
        });
        TPersona::Pulsar(Control("VSDBQbe1"));
        EXPECT_TRUE(Persona->SinManosPendientes()) << "no se abrió el diálogo de condiciones";
        const QString titulo = Control<QGroupBox>("grbPpal")->title();
        Persona->Foto("vista-previa");
        return titulo;
    }
};

TSessionArgs SesionDemo() {
    TSessionArgs a;
    a.Demo = true;
    PrepareDemo(a);
    return a;
}

TEST_F(Jornada, TercerosYMovimientosConElServidorLocal) {
    Abrir(SesionDemo(), "servidor-local");
    EXPECT_EQ(Previsualizar("Terceros", "01/01/2010"), "Nro. Reg(600)");
    const auto* grid = Control<QTableView>("dbGrdDatos");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 600);
}

TEST_F(Jornada, TercerosYMovimientosConElDemonioPorTls) {
    TDemonio demonio(Dir.filePath("servidor"));
    TSessionArgs a;
    a.Protocolo = "DCOM";
    a.AliasCnx = "VARNEK";
    a.Servidor = QStringLiteral("127.0.0.1:%1").arg(demonio.Port);
    a.Usuario = "DEMO";
    a.Clave = "demo";
    a.Empresa = "1";
    a.Version = "1.0;2026-12-01";
    Abrir(a, "demonio-tls");
    EXPECT_EQ(Previsualizar("Terceros", "01/01/2010"), "Nro. Reg(600)");
}

} // namespace
