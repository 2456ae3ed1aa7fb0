// The monthly job as a payroll analyst does it, on the real host window under a virtual
// display, with real mouse and key events: open the host on the demo, pick the interface,
// type the date, preview, run, read the summary, open the reports. Once against the local
// computer's server, once against the daemon over TLS. Each step leaves a screenshot in
// <build>/jornada/<journey>/.
#include "tests/hostapp/persona.h"
#include "tests/puertolibre.h"

#include "hostapp/demo.h"
#include "hostapp/firststart.h"
#include "hostapp/mainwindow.h"
#include "hostapp/sessionargs.h"
#include "tests/platform/remote/testcerts.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QToolButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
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
        ini.write(QStringLiteral("[Server]\nCertificate=%1\nKey=%2\n[Demo]\nPaceMs=4\n")
                      .arg(certs.Certificate(), certs.Key()).toUtf8());
        ini.close();
        FBase = QStringList{"--config", ini.fileName(), "--data", Dir};
        EXPECT_EQ(QProcess::execute(VNMTUPEXD_EXE, FBase + QStringList{"--demo"}), 0);
        Port = PuertoLibre();
        Arrancar();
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
    void Arrancar() {
        FProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProc.start(VNMTUPEXD_EXE, FBase + QStringList{"--port", QString::number(Port), "--health-port", "0"});
        EXPECT_TRUE(FProc.waitForStarted());
        EXPECT_TRUE(TPersona::Esperar([&] { return Listening(); }, 15000)) << "el demonio no escucha";
    }
    /// The server computer fails: the process dies at once, as in a power cut.
    void Caer() {
        FProc.kill();
        FProc.waitForFinished(5000);
    }
    int Port = 0;

private:
    bool Listening() {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(Port));
        return s.waitForConnected(100);
    }
    QProcess FProc;
    QStringList FBase;
};

class Jornada : public testing::Test {
public:
    QTemporaryDir Dir;
    std::unique_ptr<TPersona> Persona;
    std::unique_ptr<TMainWindow> Ventana;
    QString Prevalidacion;  // the status line once the pre-check of the last preview ended

    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Dir.filePath("data")));
        qputenv("VARNEK_DRIVE_ROOT", QFile::encodeName(Dir.filePath("drive_c")));
        qputenv("VARNEK_DEMO_DIR", QFile::encodeName(Dir.filePath("demo")));
        qputenv("VNMTUPEX_PAUSA_MS", "4");
        qputenv("VARNEK_MONITOR_PAUSA_MS", "100");
        qunsetenv("VARNEK_CLAVE");
    }
    void TearDown() override {
        if (Ventana) Ventana->close();
        Ventana.reset();
    }

    void Abrir(TSessionArgs Sesion, const char* Nombre, bool Maximizada = false) {
        // As the host's first start does: the settings and documents folders.
        ASSERT_EQ(PrepararCarpetasUsuario(), QStringList());
        Persona = std::make_unique<TPersona>(Carpeta(Nombre));
        Ventana = std::make_unique<TMainWindow>();
        if (Maximizada) {
            Ventana->showMaximized();
            // A virtual display has no window manager to maximise it: as one would.
            Ventana->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        } else {
            Ventana->resize(1100, 760);
            Ventana->show();
        }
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
            // A condition row added to look at, then removed: the preview takes everything.
            auto boton = [d](const QString& Texto) {
                for (QPushButton* b : d->findChildren<QPushButton*>())
                    if (b->text().remove('&') == Texto) return b;
                return static_cast<QPushButton*>(nullptr);
            };
            auto* tabla = d->findChild<QTableWidget*>();
            TPersona::Pulsar(boton("Agregar condición"));
            EXPECT_EQ(tabla ? tabla->rowCount() : -1, 1);
            Persona->Foto("condiciones");
            TPersona::Pulsar(boton("Quitar condición"));
            EXPECT_EQ(tabla ? tabla->rowCount() : -1, 0);
            auto* b = d->findChild<QDialogButtonBox*>();
            EXPECT_NE(b, nullptr);
            if (b) TPersona::Pulsar(b->button(QDialogButtonBox::Ok));
        });
        TPersona::Pulsar(Control("VSDBQbe1"));
        EXPECT_TRUE(Persona->SinManosPendientes()) << "no se abrió el diálogo de condiciones";
        // The rows come in the background; "Consultar" is given back when they are all in.
        QWidget* consultar = Control("VSDBQbe1");
        EXPECT_TRUE(TPersona::Esperar([&] { return consultar->isEnabled(); }, 20000));
        const QString titulo = Control<QGroupBox>("grbPpal")->title();
        // The server's pre-check of the preview runs on: its result comes to the status line.
        auto* estado = Control<QLabel>("LblStatus");
        EXPECT_TRUE(TPersona::Esperar([&] { return !estado->text().contains("en curso"); }, 20000));
        Prevalidacion = estado->text();
        Persona->Foto("vista-previa");
        return titulo;
    }

    struct TResultado {
        QString Aviso, Resumen;
        bool ErroresSiesa = false, ErroresProceso = false;
    };

    /// Presses "Aceptar", reads and closes the notice, looks at the progress page while the
    /// run goes (pressing "Actualizar"), then reads and closes the summary.
    TResultado Correr(const std::function<void()>& Durante = {}) {
        TResultado r;
        QWidget* pantalla = Ventana->Screen();
        Persona->AlAbrirse([&, pantalla](QWidget* d) {
            r.Aviso = TPersona::TextoDe(d);
            Persona->Foto("aviso");
            TPersona::Aceptar(d);
            // Still inside the run's wait: the page moves while the records go.
            QTimer::singleShot(1200, pantalla, [this, Durante] {
                Persona->Foto("progreso");
                for (const char* nombre : {"LblItemActual", "LblEllapsed"}) {
                    const auto* l = Control<QLabel>(nombre);
                    EXPECT_GE(l->width(), l->sizeHint().width()) << nombre << " cortada: " << l->text().toStdString();
                }
                auto* b = Control("BitBtnActualizar");
                if (b && b->isVisible()) TPersona::Pulsar(b);
                Persona->Foto("progreso-actualizado");
                if (Durante) Durante();
            });
        });
        Persona->AlAbrirse([&](QWidget* d) {
            r.Resumen = TPersona::TextoDe(d);
            Persona->Foto("resumen");
            TPersona::Aceptar(d);
        });
        TPersona::Pulsar(Control("BitBtnAcepta"));
        EXPECT_TRUE(Persona->SinManosPendientes()) << "faltó el aviso o el resumen";
        r.ErroresSiesa = Control("BitBtnErrorSiesa")->isEnabled();
        r.ErroresProceso = Control("BitBtnErrProc")->isEnabled();
        Persona->Foto("terminado");
        return r;
    }

    /// Opens a report from its button, looks at its first page and closes the preview with
    /// the keyboard. Returns the preview's caption and page counter.
    QString VerReporte(const char* Boton, const QString& Nombre) {
        QString visto;
        Persona->AlAbrirse([&](QWidget* d) {
            const QLabel* contador = nullptr;
            for (const QLabel* l : d->findChildren<QLabel*>())
                if (l->text().startsWith(" de ")) contador = l;
            visto = d->windowTitle() + "|" + (contador ? contador->text().trimmed() : QString());
            Persona->Foto(Nombre);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        // The preview is a window modal to the screen: the click returns while it is open.
        TPersona::Pulsar(Control(Boton));
        EXPECT_TRUE(TPersona::Esperar([&] { return !visto.isEmpty(); }, 15000))
            << "no se abrió la vista previa de " << Boton;
        EXPECT_TRUE(TPersona::Esperar([] { return QApplication::activeModalWidget() == nullptr; }, 5000))
            << "la vista previa no se cerró con Escape";
        return visto;
    }

    /// The whole job for one interface: preview, run, summary, both reports when offered.
    TResultado Trabajo(const QString& Item, const QString& Fecha, const QString& Consecutivo,
                       const QString& Conteo, const std::function<void()>& Durante = {}) {
        SCOPED_TRACE(Item.toStdString());
        EXPECT_EQ(Previsualizar(Item, Fecha), Conteo);
        if (!Consecutivo.isEmpty()) TPersona::Escribir(Control("EdtSecuencial"), Consecutivo);
        const TResultado r = Correr(Durante);
        EXPECT_EQ(r.Aviso, "Podrá consultar el estado del proceso en la pestaña \"Estadísticas del Proceso\".\r"
                           "Una vez terminado el proceso se indicará la finalización del mismo.");
        const QRegularExpression resumen(
            "^Tiempo Total de Liquidación: \\d+D:\\d+H:\\d+M:\\d+S\\.\rRegistros procesados: (\\d+) de \\1\r"
            "Proceso Terminado (Exitosamente\\.\rPor favor verifique el resultado del envío a Siesa"
            "|con Errores\\. Ver Detalle\\.\\[\\d+\\],\\[.*\\])$");
        EXPECT_TRUE(resumen.match(r.Resumen).hasMatch()) << r.Resumen.toStdString();
        EXPECT_EQ(r.ErroresProceso, r.Resumen.contains("con Errores"));
        if (r.ErroresSiesa) {
            EXPECT_TRUE(VerReporte("BitBtnErrorSiesa", "reporte-siesa").contains(QRegularExpression("\\|de [1-9]")));
        }
        if (r.ErroresProceso) {
            EXPECT_TRUE(VerReporte("BitBtnErrProc", "reporte-proceso").contains(QRegularExpression("\\|de [1-9]")));
        }
        return r;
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
    EXPECT_EQ(Ventana->windowTitle().contains("Interfaz"), true) << Ventana->windowTitle().toStdString();
    const TResultado terceros = Trabajo("Terceros", "01/01/2010", "", "Nro. Reg(600)");
    EXPECT_TRUE(Prevalidacion.contains(QRegularExpression("Prevalidación: [1-9]\\d* de 600 registros serían rechazados")))
        << Prevalidacion.toStdString();
    EXPECT_TRUE(terceros.Resumen.contains("Exitosamente")) << terceros.Resumen.toStdString();
    EXPECT_TRUE(terceros.ErroresSiesa);
    const TResultado mayo = Trabajo("Movimiento Contable", "31/05/2017", "9101", "Nro. Reg(2400)");
    EXPECT_TRUE(mayo.Resumen.contains("Exitosamente")) << mayo.Resumen.toStdString();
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
    EXPECT_TRUE(Trabajo("Terceros", "01/01/2010", "", "Nro. Reg(600)").ErroresSiesa);
    // The server computer fails in the middle of the movements and comes back: the summary
    // tells the failure, the process error report is offered, nothing hangs.
    const TResultado caida = Trabajo("Movimiento Contable", "31/05/2017", "9102", "Nro. Reg(2400)", [&] {
        demonio.Caer();
        demonio.Arrancar();
    });
    EXPECT_TRUE(caida.Resumen.contains("Proceso Terminado con Errores")) << caida.Resumen.toStdString();
    EXPECT_TRUE(caida.ErroresProceso);
    // The movements were not posted: the same voucher goes through now.
    const TResultado otra = Trabajo("Movimiento Contable", "31/05/2017", "9102", "Nro. Reg(2400)");
    EXPECT_TRUE(otra.Resumen.contains("Exitosamente")) << otra.Resumen.toStdString();
}

/// Texts of a dialog as the person reads them: its labels and buttons, without accelerators.
QStringList TextosDe(QWidget* D) {
    QStringList r{D->windowTitle()};
    for (const QLabel* l : D->findChildren<QLabel*>())
        if (l->isVisible()) r << l->text().remove('&');
    for (const QAbstractButton* b : D->findChildren<QAbstractButton*>())
        if (b->isVisible()) r << b->text().remove('&');
    return r;
}

/// The demo server's database, where the person's colleague left a movement without value.
QString BaseDeDemo(const QString& Raiz) {
    QDirIterator it(Raiz, {"vnmtupex.db"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The month on a netbook (1024 x 600) in Colombian Spanish: the window maximised, every step
// by keyboard and mouse, Qt's own dialogs in Spanish.
TEST_F(Jornada, UnMesEnUnaPantallaDe1024x600) {
    const QString documentos = Dir.filePath("Documentos");
    ASSERT_TRUE(QDir().mkpath(documentos + "/enero"));
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("config")));
    QFile dirs(Dir.filePath("config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documentos) + "\"\n");
    dirs.close();
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documentos);

    Abrir(SesionDemo(), "pantalla-600", true);
    const QRect pantalla = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(pantalla.size(), QSize(1024, 600));
    // The whole window is on the screen, the status lines and the buttons with it.
    EXPECT_TRUE(pantalla.contains(Ventana->frameGeometry())) << Ventana->frameGeometry().height();
    auto visible = [&](QWidget* W) { return pantalla.contains(QRect(W->mapToGlobal(QPoint(0, 0)), W->size())); };
    EXPECT_TRUE(visible(Control("LblStatus")));
    EXPECT_TRUE(visible(Ventana->statusBar()));

    // The keyboard runs as the work does: company, interface, date, consecutive, Consultar,
    // the grid, Aceptar.
    TPersona::Pulsar(Interfaz("Movimiento Contable"));
    Ventana->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Ventana.get()));
    Control("cmbEmpresa")->setFocus();
    ASSERT_TRUE(TPersona::Esperar([] { return QApplication::focusWidget() != nullptr; }, 5000));
    QStringList orden;
    for (int i = 0; i < 6 && QApplication::focusWidget(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        orden << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    Persona->Foto("teclado");
    EXPECT_EQ(orden, QStringList({"RdgInterfazItem3", "EdtFecProc", "EdtSecuencial", "VSDBQbe1", "dbGrdDatos",
                                  "BitBtnAcepta"}));
    // F4 in the date box opens the calendar, in Spanish; Escape leaves the date as it was.
    QWidget* fecha = Control("EdtFecProc");
    const QString antes = Control<QLineEdit>("EdtFecProc")->text();
    QStringList calendario;
    Persona->AlAbrirse([&](QWidget* d) {
        calendario = TextosDe(d);
        Persona->Foto("calendario");
        QTest::keyClick(d, Qt::Key_Escape);
    });
    fecha->setFocus();
    QTest::keyClick(fecha, Qt::Key_F4);
    EXPECT_TRUE(calendario.contains("Cancelar")) << calendario.join('|').toStdString();
    EXPECT_EQ(Control<QLineEdit>("EdtFecProc")->text(), antes);

    // Third parties: the pre-check and Siesa refuse some; both previews fit the screen.
    const TResultado terceros = Trabajo("Terceros", "01/01/2010", "", "Nro. Reg(600)");
    EXPECT_TRUE(terceros.ErroresSiesa);
    // "Guardar PDF" from the Siesa report: Qt's file dialog in Spanish, in the documents
    // folder; the next time in the folder used last.
    QStringList dialogo;
    QString carpeta, segunda;
    QRect vista;
    Persona->AlAbrirse([&](QWidget* d) {
        vista = d->frameGeometry();
        Persona->Foto("reporte-siesa-600");
        for (QToolButton* b : d->findChildren<QToolButton*>())
            if (b->defaultAction() && b->defaultAction()->objectName() == "ActGuardarPdf") TPersona::Pulsar(b);
        for (QToolButton* b : d->findChildren<QToolButton*>())
            if (b->defaultAction() && b->defaultAction()->objectName() == "ActGuardarPdf") TPersona::Pulsar(b);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    Persona->AlAbrirse([&](QWidget* d) {
        auto* fd = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(fd, nullptr);
        dialogo = TextosDe(d);
        carpeta = fd->directory().absolutePath();
        Persona->Foto("guardar-pdf");
        auto* nombre = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(nombre, nullptr);
        TPersona::Escribir(nombre, documentos + "/enero/rechazos-terceros.pdf");
        QTest::keyClick(nombre, Qt::Key_Return);
    });
    Persona->AlAbrirse([&](QWidget* d) {
        segunda = qobject_cast<QFileDialog*>(d) ? qobject_cast<QFileDialog*>(d)->directory().absolutePath() : QString();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    TPersona::Pulsar(Control("BitBtnErrorSiesa"));
    EXPECT_TRUE(TPersona::Esperar([&] { return !segunda.isEmpty(); }, 30000)) << "no se guardó el PDF";
    EXPECT_TRUE(TPersona::Esperar([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
    EXPECT_TRUE(pantalla.contains(vista)) << vista.height();
    EXPECT_EQ(carpeta, documentos);
    EXPECT_EQ(segunda, documentos + "/enero");
    EXPECT_TRUE(QFileInfo(documentos + "/enero/rechazos-terceros.pdf").size() > 0);
    for (const char* espanol : {"Guardar", "Cancelar", "Guardar como PDF"})
        EXPECT_TRUE(dialogo.contains(espanol)) << espanol << ": " << dialogo.join('|').toStdString();
    for (const QString& t : dialogo)
        for (const char* ingles : {"Look in", "File name", "Files of type", "Detail View", "List View"})
            EXPECT_FALSE(t.contains(ingles) || t == "Save" || t == "Cancel") << t.toStdString();

    // The movements of May: a consecutive 0 is refused before anything is sent; the second
    // run of the session shows its own elapsed time.
    EXPECT_EQ(Previsualizar("Movimiento Contable", "31/05/2017"), "Nro. Reg(2400)");
    QString aviso;
    Persona->AlAbrirse([&](QWidget* d) {
        aviso = TPersona::TextoDe(d);
        Persona->Foto("consecutivo-cero");
        TPersona::Aceptar(d);
    });
    TPersona::Escribir(Control("EdtSecuencial"), "0");
    TPersona::Pulsar(Control("BitBtnAcepta"));
    EXPECT_EQ(aviso, "Por favor asigne un consecutivo mayor que cero");
    QString transcurrido;
    TPersona::Escribir(Control("EdtSecuencial"), "9301");
    const TResultado mayo = Correr([&] { transcurrido = Control<QLabel>("LblEllapsed")->text(); });
    EXPECT_TRUE(mayo.Resumen.contains("Exitosamente")) << mayo.Resumen.toStdString();
    const QRegularExpressionMatch t = QRegularExpression("^0D:0H:0M:(\\d+)S\\.?$").match(transcurrido);
    EXPECT_TRUE(t.hasMatch() && t.captured(1).toInt() < 30) << transcurrido.toStdString();

    // Sent: the grid no longer offers them, and a new preview finds nothing pending.
    Persona->AlAbrirse([&](QWidget* d) {
        aviso = TPersona::TextoDe(d);
        TPersona::Aceptar(d);
    });
    TPersona::Pulsar(Control("BitBtnAcepta"));
    EXPECT_EQ(aviso, "Por favor seleccione los registros a procesar");
    EXPECT_EQ(Previsualizar("Movimiento Contable", "31/05/2017"), "Nro. Reg(0)");
    aviso.clear();
    Persona->AlAbrirse([&](QWidget* d) {
        aviso = TPersona::TextoDe(d);
        Persona->Foto("nada-pendiente");
        TPersona::Aceptar(d);
    });
    TPersona::Pulsar(Control("BitBtnAcepta"));
    EXPECT_EQ(aviso, "Por favor seleccione los registros a procesar");

    // June, with two movements a colleague keyed with values beyond any amount (their sum is
    // no number): the voucher is not sent, the process error report tells why.
    const QString base = BaseDeDemo(Dir.path());
    ASSERT_FALSE(base.isEmpty());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "colega");
        db.setDatabaseName(base);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("INSERT INTO NM_DNCMO (RMT_DNCM, COD_EMPR, COD_IPRO, FEC_PROC, COD_CONT, COD_CUEN, NAT_TRAN,"
                           " VAL_TRAN, EST_MOVI) VALUES (990001, 1, 1, '2017-06-30', 1, '51059999', 'D', 1.7e308, 'P'),"
                           " (990002, 1, 1, '2017-06-30', 1, '51059999', 'D', 1.7e308, 'P')"))
            << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase("colega");
    const TResultado junio = Trabajo("Movimiento Contable", "30/06/2017", "9302", "Nro. Reg(2401)");
    EXPECT_TRUE(junio.Resumen.contains("Proceso Terminado con Errores")) << junio.Resumen.toStdString();
    EXPECT_TRUE(junio.ErroresProceso);
}

} // namespace
