// varnek-interfaz run as a job runs it, as its own process, against the daemon vnmtupexd over
// TLS on 127.0.0.1 with the demo database: each exit code from a real cause, the error
// document and both reports read back from their PDFs, the reasons on standard error.
#include "../platform/remote/testcerts.h"
#include "tests/puertolibre.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Starts the real client and the real daemon as child processes and judges a run as a job would:
// by its exit code, its two output streams and the files it leaves. SetUp builds a data folder,
// fills the demo database, writes the settings files and starts the daemon; TearDown kills it and
// deletes the folder. In between, Correr launches the client with given arguments, and Enviar does
// so with the session file and output folder added. Huella and Sql open the daemon's SQLite file
// directly, the first to prove that nothing changed, the second to prepare a situation.
const QString kPrograma = QStringLiteral(VARNEK_BINARY_DIR "/bin/varnek-interfaz");
// Both paths join literals with a folder the build defines, so the programs must have been built
// there; PATH is not searched for them, as it is for pdftotext.
const QString kDemonio = QStringLiteral(VARNEK_BINARY_DIR "/bin/vnmtupexd");

// Gives the text of a PDF, which "-" sends to standard output. With -layout the text keeps its
// printed position, so a label and the value beside it stay together for the patterns that read
// them. If the tool is absent, fails or takes over a minute, a marker comes back in place of an
// empty text, and the failing check prints it.
QString Pdf(const QString& Archivo) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Archivo, QStringLiteral("-")});
    return p.waitForFinished(60000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput())
                                                         : QStringLiteral("<pdftotext falló>");
}

// Codigo stays -1 when the program did not start, ran out of time or crashed, which cannot be
// confused with the codes 0 to 3 the tests expect.
struct TResultado {
    int Codigo = -1;
    QString Salida, Errores;
};

/// The daemon over the demo database of a folder of its own, the TLS settings of the link and
/// a session settings file, made again for each test: what one test sends, writes or leaves in
/// the output folder, no other test sees, in one process or each in its own.
class VarnekInterfaz : public ::testing::Test {
protected:
    // Static because the helpers that use them are static, which also lets a plain lambda call
    // Parar. They hold good from SetUp to TearDown, which deletes both objects.
    static inline QTemporaryDir* gDatos = nullptr;
    static inline QProcess* gDemonio = nullptr;
    static inline int gPuerto = 0;

    // The order counts: the certificate and the demo data must be in the folder before the daemon
    // starts, and the port must be known before the session file is written, since the client
    // reads it there and Arrancar passes the same one to the daemon.
    void SetUp() override {
        const auto& certs = remotetest::TestCerts();
        ASSERT_TRUE(certs.Ok);
        gDatos = new QTemporaryDir;
        QDir().mkpath(gDatos->filePath("salida"));
        // Arrancar passes no certificate option, so the daemon has to find these files by name in
        // its data folder.
        ASSERT_TRUE(QFile::copy(certs.Certificate(), gDatos->filePath("server.crt")));
        ASSERT_TRUE(QFile::copy(certs.Key(), gDatos->filePath("server.key")));
        // execute waits for the program to end, so this first run has filled the database and
        // released it before the daemon that serves the tests opens it.
        ASSERT_EQ(QProcess::execute(kDemonio, {"--data", gDatos->path(), "--demo"}), 0);
        // The client is told to accept the test authority that signed the server's certificate;
        // Correr points it to this file through VARNEK_REMOTE_INI.
        Escribir("remote.ini", "[Remote]\nCAFile=" + certs.CA().toUtf8() + "\nTimeout=20\n");
        gPuerto = PuertoLibre();
        ASSERT_GT(gPuerto, 0);
        Escribir("sesion.ini", QStringLiteral("[Sesion]\nProtocolo=DCOM\nAlias=DEMO\nServidor=127.0.0.1:%1\n"
                                              "Usuario=DEMO\nClave=demo\nEmpresa=1\nVersion=18.0;2017-06-01\n")
                                   .arg(gPuerto)
                                   .toUtf8());
        // It holds the password: the job's user alone reads it.
        ASSERT_TRUE(QFile::setPermissions(Sesion(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        gDemonio = new QProcess;
        ASSERT_TRUE(Arrancar());
    }
    // The daemon has to be gone before the folder is, because deleting the QTemporaryDir removes
    // the database it works on.
    void TearDown() override {
        Parar();
        delete gDemonio;
        delete gDatos;
    }
    // The file is closed when f goes out of scope, so its text is complete for a child process
    // started afterwards. A failed ASSERT leaves just this helper: the calling test goes on.
    static void Escribir(const char* Nombre, const QByteArray& Texto) {
        QFile f(gDatos->filePath(Nombre));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Texto);
    }
    /// With a pause per record sent, so that a run lasts long enough to be interrupted.
    static bool Arrancar() {
        // Also serves to start the daemon again after Parar. The port and the folder are the same,
        // so the session file already written still holds.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Four milliseconds over the 2400 records of the May movements add up to about 9.6
        // seconds, time enough for a test to step in after one or two.
        env.insert("VNMTUPEX_PAUSA_MS", "4");
        gDemonio->setProcessEnvironment(env);
        // With both streams in one, the address is found whichever of them the daemon prints it
        // on.
        gDemonio->setProcessChannelMode(QProcess::MergedChannels);
        gDemonio->start(kDemonio, {"--data", gDatos->path(), "--port", QString::number(gPuerto), "--health-port", "0"});
        if (!gDemonio->waitForStarted(10000)) return false;
        // The printed address is taken as the sign that the daemon is ready. Output is accumulated
        // because the line may arrive in pieces, and the loop also ends if nothing comes for 20
        // seconds or the daemon exits.
        QByteArray salida;
        while (!salida.contains("https://") && gDemonio->waitForReadyRead(20000)) salida += gDemonio->readAll();
        return salida.contains("https://");
    }
    // A kill gives the daemon no chance to say goodbye to its clients, so to a running client this
    // looks like a crash. The wait makes sure that the process has ended before a restart or the
    // removal of the folder.
    static void Parar() {
        gDemonio->kill();
        gDemonio->waitForFinished(10000);
    }

    static QString Salida() { return gDatos->filePath("salida"); }
    static QString Sesion() { return gDatos->filePath("sesion.ini"); }

    /// Runs the program with the session file (unless Args brings its own) and waits.
    static TResultado Correr(QStringList Args, const QMap<QString, QString>& Entorno = {},
                             std::function<void()> Durante = nullptr) {
        // Args reach the program just as given; it is Enviar that puts the session file and the
        // output folder in front.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VARNEK_REMOTE_INI", gDatos->filePath("remote.ini"));
        env.insert("VARNEK_DRIVE_ROOT", gDatos->filePath("unidad"));
        // The plain C locale is the least a scheduled job may have, and the accented Spanish texts
        // are still expected whole under it.
        env.insert("LC_ALL", "C");
        // A password set in the shell that runs the tests must not reach the program. A test that
        // wants one passes it in Entorno, which is applied last and so wins over everything set
        // here.
        env.remove("VARNEK_CLAVE");
        for (auto it = Entorno.begin(); it != Entorno.end(); ++it) env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.start(kPrograma, Args);
        if (!p.waitForStarted(10000)) return {};
        // Durante runs in the test while the program is working in its own process. The two-minute
        // limit starts when it returns.
        if (Durante) Durante();
        if (!p.waitForFinished(120000)) return {};
        // After a crash exitCode() says nothing useful, so the result is -1 and no crash passes
        // for a real exit code.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
    }
    // The run's own options follow the common ones, and one such as --servidor takes precedence
    // over the value in the session file.
    static TResultado Enviar(const QStringList& Corrida, const QMap<QString, QString>& Entorno = {}) {
        return Correr(QStringList{"--config", Sesion(), "--salida", Salida()} + Corrida, Entorno);
    }

    /// The files the program left in the output folder, by suffix.
    static QStringList Archivos(const QString& Sufijo) {
        // An empty suffix matches whatever the program left under its prefix, which is how the
        // tests check that it left nothing. Sorting by name keeps the order fixed.
        QStringList r;
        for (const QString& f : QDir(Salida()).entryList({"VNmCTupex*" + Sufijo}, QDir::Files, QDir::Name))
            r << QDir(Salida()).filePath(f);
        return r;
    }

    /// Every row of every table of the daemon's database, as one digest (a table made empty
    /// by the server, as the ERP's tables are on first use, adds no row).
    static QByteArray Huella() {
        QByteArray h;
        {
            // The connection and its queries live in an inner block because removeDatabase must
            // come after the last of them is destroyed; otherwise Qt warns that the connection is
            // still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "huella");
            db.setDatabaseName(gDatos->filePath("vnmtupex.db"));
            if (!db.open()) return "<sin base>";
            QCryptographicHash hash(QCryptographicHash::Sha256);
            QStringList tablas = db.tables();
            // Tables by name and rows by rowid give one fixed order, so equal contents give equal
            // digests.
            tablas.sort();
            for (const QString& t : tablas) {
                QSqlQuery q(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(t), db);
                while (q.next()) {
                    // The separators keep neighbours apart: without them "ab" and "c" would hash
                    // like "a" and "bc". A null and an empty text do count as the same, since both
                    // turn into an empty string.
                    hash.addData(t.toUtf8() + '\x1e');
                    for (int i = 0; i < q.record().count(); ++i) hash.addData(q.value(i).toString().toUtf8() + '\x1f');
                }
            }
            h = hash.result().toHex();
        }
        QSqlDatabase::removeDatabase("huella");
        return h;
    }
    // Changes the data through a second connection while the daemon is running. No transaction is
    // opened, so the statement is committed at once and the daemon's next read finds it. The inner
    // block serves the same end as in Huella.
    static void Sql(const QString& Sentencia) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cambio");
            db.setDatabaseName(gDatos->filePath("vnmtupex.db"));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(Sentencia)) << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase("cambio");
    }
};

}  // namespace

// Help needs neither a session nor an interface: it goes to standard output and ends with 0.
TEST_F(VarnekInterfaz, AyudaEnEspanol) {
    const TResultado r = Correr({"--help"});
    EXPECT_EQ(r.Codigo, 0);
    EXPECT_TRUE(r.Salida.startsWith("Uso: varnek-interfaz")) << r.Salida.toStdString();
    for (const char* t : {"--interfaz INTERFAZ", "--consecutivo", "--salida CARPETA", "--dry-run", "--historial",
                          "VARNEK_CLAVE", "Código de salida: 0"})
        EXPECT_TRUE(r.Salida.contains(QString::fromUtf8(t))) << t;
}

// Whatever keeps the run from starting ends with 3 and its reason, and sends nothing.
TEST_F(VarnekInterfaz, NoEmpiezaConOpcionesOConfiguracionMalas) {
    // Taken before the first case and compared after the last, so the cases that do reach the
    // server must leave its data untouched too.
    const QByteArray antes = Huella();
    // The session file with its password, readable by everyone.
    const QString abierta = gDatos->filePath("sesion-abierta.ini");
    // QFile::copy refuses to overwrite, so a file of that name has to go first.
    QFile::remove(abierta);
    ASSERT_TRUE(QFile::copy(Sesion(), abierta));
    ASSERT_TRUE(QFile::setPermissions(abierta, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Each row is a command line and a part of the reason expected. Some can be refused at once,
    // such as a missing user or a password on the command line; others, such as company 9 or a
    // date without movements, need an answer from the server. 31/02/2017 has the right shape but
    // is no day of the calendar, and "clientes" in lower case is recognised, since it gets as far
    // as looking for contracts.
    const struct {
        QStringList Args;
        const char* Razon;
    } casos[] = {
        {{"--interfaz", "Terceros"}, "Faltan datos de la sesión: el usuario (--usuario USUARIO"},
        {{"--protocolo", "DCOM", "--usuario", "DEMO", "--interfaz", "2"},
         "Faltan datos de la sesión: el computador del servidor de aplicaciones"},
        {{"--config", Sesion(), "--interfaz", "Nómina"}, "Interfaz desconocida: Nómina"},
        {{"--config", abierta, "--interfaz", "2"}, "guarda la clave y otros usuarios pueden leerlo. Protéjalo con:\n  chmod 600 "},
        {{"--config", Sesion(), "--servidor", "servidor-inexistente.invalid:8443", "--interfaz", "2", "--salida", Salida()},
         "No se encuentra el computador «servidor-inexistente.invalid» en la red"},
        {{"--config", Sesion(), "--historial", "--desde", "2017-06-30", "--hasta", "2017-06-01"},
         "--desde 2017-06-30 es posterior a --hasta 2017-06-01"},
        {{"--config", Sesion()}, "Falta la interfaz"},
        {{"--config", Sesion(), "--interfaz", "2", "--clave", "demo"}, "La clave no se acepta en la línea de órdenes"},
        {{"--config", gDatos->filePath("no-existe.ini"), "--interfaz", "2"}, "No existe el archivo de configuración"},
        {{"--config", Sesion(), "--interfaz", "2", "--fecha", "31/02/2017", "--salida", Salida()},
         "Formato de fecha no válido"},
        {{"--config", Sesion(), "--interfaz", "Movimiento Contable", "--salida", Salida()},
         "Por favor asigne el consecutivo para ser enviado al proceso de interfaz"},
        {{"--config", Sesion(), "--interfaz", "3", "--consecutivo", "7x", "--salida", Salida()},
         "Por favor asigne un consecutivo de tipo numérico,"},
        {{"--config", Sesion(), "--interfaz", "2", "--consecutivo", "7"},
         "solo se envía con la interfaz Movimiento Contable"},
        {{"--config", Sesion(), "--interfaz", "2", "--salida", gDatos->filePath("no-hay")}, "La carpeta de salida"},
        {{"--config", Sesion(), "--interfaz", "2", "--empresa", "9", "--salida", Salida()},
         "no tiene permiso en la empresa 9"},
        {{"--config", Sesion(), "--interfaz", "clientes", "--salida", Salida()},
         "No hay registros que enviar: la empresa 1 no tiene contratos con fecha de ingreso desde el"},
        {{"--config", Sesion(), "--interfaz", "3", "--consecutivo", "9", "--fecha", "2017-06-15", "--salida", Salida()},
         "No hay registros que enviar: la empresa 1 no tiene movimientos pendientes con fecha de proceso 15/06/2017"},
    };
    for (const auto& c : casos) {
        const TResultado r = Correr(c.Args);
        EXPECT_EQ(r.Codigo, 3) << c.Razon << "\n" << r.Errores.toStdString();
        EXPECT_TRUE(r.Errores.startsWith("varnek-interfaz: ")) << r.Errores.toStdString();
        EXPECT_TRUE(r.Errores.contains(QString::fromUtf8(c.Razon))) << c.Razon << "\n" << r.Errores.toStdString();
        // Qt may print its own warnings about standard folders in a bare environment; standard
        // error is to hold just the reason.
        EXPECT_FALSE(r.Errores.contains("QStandardPaths")) << r.Errores.toStdString();
        EXPECT_FALSE(r.Errores.contains("demostración")) << r.Errores.toStdString();
    }
    EXPECT_TRUE(Archivos("").isEmpty());
    EXPECT_EQ(Huella(), antes);
}

TEST_F(VarnekInterfaz, NoEmpiezaSinServidorOConLaClaveRechazada) {
    // No session file here: the command line gives all but the password. The message is compared
    // whole, so nothing else may appear on standard error.
    TResultado r = Correr({"--usuario", "DEMO", "--protocolo", "DCOM", "--servidor",
                           QStringLiteral("127.0.0.1:%1").arg(gPuerto), "--interfaz", "2", "--salida", Salida()},
                          {{"VARNEK_CLAVE", "otra"}});
    EXPECT_EQ(r.Codigo, 3);
    EXPECT_EQ(r.Errores, "varnek-interfaz: Error al iniciar sesión: Usuario o contraseña no válidos\n");

    // A user whose password is right but who is granted no company: the server lists none
    // to the session, and nothing is sent.
    QProcess clave;
    // A second process of the daemon's program stores the password in the same database while the
    // first goes on serving, so the login below has to find it without a restart.
    clave.start(kDemonio, {"--data", gDatos->path(), "--set-password", "OTRO"});
    clave.write("clave-otro\n");
    // The password is read from standard input, and closing the channel marks its end.
    clave.closeWriteChannel();
    ASSERT_TRUE(clave.waitForFinished(20000));
    ASSERT_EQ(clave.exitCode(), 0);
    r = Correr({"--usuario", "OTRO", "--protocolo", "DCOM", "--servidor", QStringLiteral("127.0.0.1:%1").arg(gPuerto),
                "--empresa", "1", "--interfaz", "2", "--fecha", "01/01/2015", "--salida", Salida()},
               {{"VARNEK_CLAVE", "clave-otro"}});
    EXPECT_EQ(r.Codigo, 3) << r.Salida.toStdString();
    EXPECT_EQ(r.Errores, "varnek-interfaz: El usuario OTRO no tiene permiso en ninguna empresa\n");
    EXPECT_TRUE(Archivos("").isEmpty());
    // Granted the company for another program only: the worker's program login is refused and
    // nothing is sent.
    Sql("INSERT INTO GN_USEMP (COD_USUA, COD_EMPR, COD_PROG) VALUES ('OTRO', 2, 'VNmOtro')");
    // With both rows in place the run gets past the choice of company and is refused later, at the
    // worker's own login.
    Sql("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_SERV, WES_PEUR) VALUES (2, 'C', 'siesa', 'https://erp')");
    r = Correr({"--usuario", "OTRO", "--protocolo", "DCOM", "--servidor", QStringLiteral("127.0.0.1:%1").arg(gPuerto),
                "--empresa", "2", "--interfaz", "2", "--fecha", "01/01/2015", "--salida", Salida()},
               {{"VARNEK_CLAVE", "clave-otro"}});
    Sql("DELETE FROM GN_USEMP WHERE COD_USUA = 'OTRO'");
    Sql("DELETE FROM GN_WEBSE WHERE COD_EMPR = 2");
    EXPECT_EQ(r.Codigo, 3) << r.Salida.toStdString();
    EXPECT_TRUE(r.Errores.startsWith("varnek-interfaz: Error en la ejecución del hilo de Liquidación: Error al iniciar "
                                     "sesión: El usuario OTRO no tiene permiso para ejecutar el programa VNmTupex"))
        << r.Errores.toStdString();
    EXPECT_TRUE(Archivos(".xml").isEmpty());
    // The process error report tells it: the refusal reached no log row on the server.
    const QStringList proceso = Archivos("-ErroresProceso.pdf");
    // Code 3 does not always mean an empty folder: this run failed after its worker had begun, so
    // it leaves a process report but no document of rejected lines.
    ASSERT_EQ(proceso.size(), 1);
    const QString reporte = Pdf(proceso[0]);
    EXPECT_TRUE(reporte.contains("El usuario OTRO no tiene permiso")) << reporte.toStdString();

    // A port just found free has nobody listening, so the connection itself fails. The output
    // stays empty: not even the line that announces the send is printed.
    r = Enviar({"--servidor", QStringLiteral("127.0.0.1:%1").arg(PuertoLibre()), "--interfaz", "2"});
    EXPECT_EQ(r.Codigo, 3);
    EXPECT_TRUE(r.Errores.contains("No se pudo comunicar con el servidor de aplicaciones")) << r.Errores.toStdString();
    EXPECT_TRUE(r.Salida.isEmpty()) << r.Salida.toStdString();
}

TEST_F(VarnekInterfaz, ExitoSinRechazosYLaClaveDelEntorno) {
    // The settings file without its password: the environment gives it.
    Escribir("sin-clave.ini", QStringLiteral("[Sesion]\nProtocolo=DCOM\nServidor=127.0.0.1:%1\nUsuario=DEMO\n"
                                             "Empresa=1\n")
                                  .arg(gPuerto)
                                  .toUtf8());
    // The file keeps the permissions it was created with, and that is no obstacle: it holds no
    // password to protect.
    const TResultado r = Correr({"--config", gDatos->filePath("sin-clave.ini"), "--interfaz", "Movimiento Contable",
                                 "--fecha", "31/05/2017", "--consecutivo", "7002", "--salida", Salida()},
                                {{"VARNEK_CLAVE", "demo"}});
    EXPECT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    EXPECT_TRUE(r.Errores.isEmpty()) << r.Errores.toStdString();
    const QStringList lineas = r.Salida.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lineas.size(), 5) << r.Salida.toStdString();
    EXPECT_TRUE(lineas[0].startsWith("Enviando Movimiento Contable de la empresa 1: ")) << r.Salida.toStdString();
    // Standard output is a pipe here, not a terminal, so progress must come as plain lines and not
    // as a bar redrawn with carriage returns.
    EXPECT_FALSE(r.Salida.contains('\r'));
    EXPECT_TRUE(r.Salida.endsWith("Proceso Terminado Exitosamente.\nPor favor verifique el resultado del envío a Siesa\n"))
        << r.Salida.toStdString();
    EXPECT_TRUE(Archivos("").isEmpty());

    // The movements are sent now: the same date has nothing left to send.
    const TResultado otra = Enviar({"--interfaz", "3", "--fecha", "31/05/2017", "--consecutivo", "7003"});
    // 7003 had not been used before, so the refusal comes from the movements, already sent under
    // 7002, and not from a repeated number. Having nothing to send ends with 3, not as a success.
    EXPECT_EQ(otra.Codigo, 3);
    EXPECT_TRUE(otra.Errores.contains("No hay registros que enviar")) << otra.Errores.toStdString();
}

TEST_F(VarnekInterfaz, RechazosDeSiesaEnElDocumentoYSuReporte) {
    const TResultado r = Enviar({"--interfaz", "Terceros", "--fecha", "01/01/2015"});
    // Code 1 is a run that finished but had records rejected: for this same command the history
    // test shows 6 of 182. Rejections are a result and not a failure of the program, so standard
    // error stays empty.
    EXPECT_EQ(r.Codigo, 1) << r.Errores.toStdString();
    EXPECT_TRUE(r.Errores.isEmpty()) << r.Errores.toStdString();
    EXPECT_TRUE(r.Salida.contains("Proceso Terminado Exitosamente.")) << r.Salida.toStdString();
    const QStringList documentos = Archivos(".xml"), siesa = Archivos("-ErroresSiesa.pdf");
    ASSERT_EQ(documentos.size(), 1);
    ASSERT_EQ(siesa.size(), 1);
    EXPECT_TRUE(Archivos("-ErroresProceso.pdf").isEmpty());
    EXPECT_TRUE(r.Salida.contains("Documento de errores de Siesa: " + documentos[0])) << r.Salida.toStdString();

    // The report prints the document's rows, in its order.
    QFile f(documentos[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    QStringList enDocumento, impresas;
    // [^>]* keeps the search inside one ROW tag, and \b stops a longer attribute name with the
    // same ending from matching.
    static const QRegularExpression fila(QStringLiteral("<ROW[^>]*\\bF_NRO_LINEA=\"([^\"]*)\""));
    for (auto it = fila.globalMatch(xml); it.hasNext();) enDocumento << it.next().captured(1);
    ASSERT_FALSE(enDocumento.isEmpty()) << xml.left(400).toStdString();
    const QString texto = Pdf(siesa[0]);
    // The accent in "Lìnea" is the one the report prints; with any other the pattern finds nothing
    // and the lists differ.
    static const QRegularExpression linea(QStringLiteral("Número de Lìnea:\\s+(\\S+)"));
    for (auto it = linea.globalMatch(texto); it.hasNext();) impresas << it.next().captured(1);
    // Comparing whole lists checks number, order and repeated lines together: a row printed twice
    // or out of place fails.
    EXPECT_EQ(impresas, enDocumento);
    EXPECT_EQ(texto.count("Detalle: "), enDocumento.size());
    EXPECT_TRUE(texto.contains("INDUSTRIAS ANDINAS DEMO")) << texto.left(400).toStdString();
    EXPECT_TRUE(r.Salida.contains(QStringLiteral("(%1 líneas rechazadas)").arg(enDocumento.size())));
}

TEST_F(VarnekInterfaz, ErroresDeProcesoEnSuReporte) {
    // A third party whose identification the ledger cannot take as a whole number.
    Sql("UPDATE GN_TERCE SET COD_TERC = 1e16 WHERE COD_TERC = (SELECT MIN(COD_EMPL) FROM NM_CONTR "
        "WHERE FEC_INGR >= '2016-01-01')");
    // The value is whole, but it reaches the error message as the text 1E16, and in that form it
    // is refused.
    Sql("UPDATE BI_EMPLE SET COD_EMPL = 1e16 WHERE COD_EMPL = (SELECT MIN(COD_EMPL) FROM NM_CONTR "
        "WHERE FEC_INGR >= '2016-01-01')");
    // This table goes last because the subqueries look for the lowest COD_EMPL in it. Once
    // changed, that contract holds 1e16, and the other two updates would pick a different person.
    Sql("UPDATE NM_CONTR SET COD_EMPL = 1e16 WHERE COD_EMPL = (SELECT MIN(COD_EMPL) FROM NM_CONTR "
        "WHERE FEC_INGR >= '2016-01-01')");
    const TResultado r = Enviar({"--interfaz", "1", "--fecha", "01/01/2016"});
    EXPECT_EQ(r.Codigo, 2) << r.Salida.toStdString();
    // The first brackets hold the number of process errors and the second the failure that stopped
    // the worker. Here one record failed and the worker went on to the end; with the server
    // stopped the result is the opposite, [0] and a text.
    EXPECT_TRUE(r.Salida.contains("Proceso Terminado con Errores. Ver Detalle.[1],[]")) << r.Salida.toStdString();
    EXPECT_EQ(r.Errores, "varnek-interfaz: El proceso terminó con errores [1]\n");
    const QStringList proceso = Archivos("-ErroresProceso.pdf");
    ASSERT_EQ(proceso.size(), 1);
    const QString texto = Pdf(proceso[0]);
    EXPECT_TRUE(texto.contains("Reporte Errores")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("no se pudo construir: El campo COD_TERC no es un número entero: 1E16"))
        << texto.toStdString();
}

TEST_F(VarnekInterfaz, ElServidorSeDetieneEnMedioDeLaCorrida) {
    // Calls Correr directly because Enviar takes no Durante. After 1.2 seconds the paced send is
    // still going, so the daemon dies in the middle of it.
    const TResultado r = Correr({"--config", Sesion(), "--salida", Salida(), "--interfaz", "2", "--fecha", "01/01/2010"},
                                {}, [] { QThread::msleep(1200); Parar(); });
    EXPECT_EQ(r.Codigo, 2) << r.Salida.toStdString();
    EXPECT_TRUE(r.Salida.contains("Proceso Terminado con Errores. Ver Detalle.[0],[Error en la ejecución del hilo "
                                  "de Liquidación: No se pudo comunicar con el servidor de aplicaciones"))
        << r.Salida.toStdString();
    // At the end the client also tries to delete its process record on the server, which is gone.
    // That second failure is told on standard error and the code stays 2.
    EXPECT_TRUE(r.Errores.contains("No se pudo borrar el registro del proceso")) << r.Errores.toStdString();
    // Shows that the daemon comes up again on a folder it was killed in during a send.
    ASSERT_TRUE(Arrancar());
}

TEST_F(VarnekInterfaz, LaVerificacionPreviaNoCambiaNadaYDiceLoQueLaCorridaRechaza) {
    const QByteArray antes = Huella();
    // The preview has to come before the real run with the same arguments, which changes the
    // database and leaves files behind.
    const TResultado previa = Enviar({"--interfaz", "Terceros", "--fecha", "01/01/2015", "--dry-run"});
    // The preview ends with the code that the real run gives below, so a job can decide on it
    // alone.
    EXPECT_EQ(previa.Codigo, 1) << previa.Errores.toStdString();
    EXPECT_TRUE(previa.Errores.isEmpty()) << previa.Errores.toStdString();
    EXPECT_TRUE(previa.Salida.startsWith("Verificación previa de Terceros de la empresa 1: ")) << previa.Salida.toStdString();
    // The digest covers every table, so the preview leaves no row in the history of sends either.
    EXPECT_EQ(Huella(), antes);
    EXPECT_TRUE(Archivos("").isEmpty());

    // The rows it names are those the run then gets back in its error document, with the same reasons.
    static const QRegularExpression fila(QStringLiteral("^Fila \\d+ \\(\\d+\\): (.*)$"), QRegularExpression::MultilineOption);
    QStringList previstos;
    for (auto it = fila.globalMatch(previa.Salida); it.hasNext();) previstos << it.next().captured(1);
    ASSERT_FALSE(previstos.isEmpty()) << previa.Salida.toStdString();
    EXPECT_TRUE(previa.Salida.contains(QStringLiteral("Siesa rechazaría %1 líneas del documento de errores.").arg(previstos.size())));
    const TResultado r = Enviar({"--interfaz", "Terceros", "--fecha", "01/01/2015"});
    EXPECT_EQ(r.Codigo, 1) << r.Errores.toStdString();
    ASSERT_EQ(Archivos(".xml").size(), 1);
    QFile f(Archivos(".xml")[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    QStringList detalles;
    static const QRegularExpression detalle(QStringLiteral("F_DETALLE=\"([^\"]*)\""));
    for (auto it = detalle.globalMatch(xml); it.hasNext();) detalles << it.next().captured(1);
    // The reasons are compared as they stand in the XML attribute, which works as long as none
    // holds a character that XML has to escape.
    EXPECT_EQ(detalles, previstos);

    // A voucher already posted: the pre-check says so and nothing is sent twice.
    ASSERT_EQ(Enviar({"--interfaz", "3", "--fecha", "31/05/2017", "--consecutivo", "7002"}).Codigo, 0);
    // With this state the June movements count as waiting to be sent, so the run gets as far as
    // the check on voucher 7002 and does not end with 3 for lack of records.
    Sql("UPDATE NM_DNCMO SET EST_MOVI = 'P' WHERE FEC_PROC = '2017-06-30'");
    // The real sends have changed the database since the first digest, so the second preview needs
    // one of its own to compare with.
    const QByteArray despues = Huella();
    const TResultado otra = Enviar({"--interfaz", "3", "--fecha", "30/06/2017", "--consecutivo", "7002", "--dry-run"});
    EXPECT_EQ(otra.Codigo, 1);
    EXPECT_TRUE(otra.Salida.contains("Comprobante: El comprobante 7002 ya fue registrado\nSiesa rechazaría 1 línea"))
        << otra.Salida.toStdString();
    EXPECT_EQ(Huella(), despues);
    // Sent anyway: the one refused line is counted in the singular.
    const TResultado enviada = Enviar({"--interfaz", "3", "--fecha", "30/06/2017", "--consecutivo", "7002"});
    EXPECT_EQ(enviada.Codigo, 1);
    EXPECT_TRUE(enviada.Salida.contains("Reporte Errores Siesa (1 línea rechazada): ")) << enviada.Salida.toStdString();
}

TEST_F(VarnekInterfaz, ElHistorialListaCadaEnvio) {
    // The order of these two sends fixes their numbers, 1 and 2, and so their places in the list.
    // The different endings, one with rejections and one without, give the two states to check.
    ASSERT_EQ(Enviar({"--interfaz", "Terceros", "--fecha", "01/01/2015"}).Codigo, 1);
    ASSERT_EQ(Enviar({"--interfaz", "3", "--fecha", "31/05/2017", "--consecutivo", "7002"}).Codigo, 0);
    const TResultado r = Correr({"--config", Sesion(), "--historial"});
    EXPECT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    const QStringList lineas = r.Salida.split('\n', Qt::SkipEmptyParts);
    // Four lines: the title, the column headings and one for each send.
    ASSERT_EQ(lineas.size(), 4) << r.Salida.toStdString();
    EXPECT_EQ(lineas[0], "Envíos de la empresa 1: 2 en total");
    EXPECT_TRUE(lineas[1].startsWith("Envío  Inicio")) << lineas[1].toStdString();
    // Newest first: who, from where, what and how it ended.
    const QRegularExpression mov(QStringLiteral("^2 .* DEMO +127\\.0\\.0\\.1 +Movimiento Contable +31/05/2017 +7002 +2400 +2400 +2400 +0 +Terminado$"));
    EXPECT_TRUE(mov.match(lineas[2]).hasMatch()) << lineas[2].toStdString();
    // The 176 and the 6 add up to the 182 records, and the 6 are what turns "Terminado" into
    // "Terminado con rechazos".
    const QRegularExpression ter(QStringLiteral("^1 .* DEMO +127\\.0\\.0\\.1 +Terceros +01/01/2015 +182 +182 +176 +6 +Terminado con rechazos$"));
    EXPECT_TRUE(ter.match(lineas[3]).hasMatch()) << lineas[3].toStdString();

    // The limit shortens the list but not the total, which still says 2.
    const TResultado uno = Correr({"--config", Sesion(), "--historial", "--maximo", "1"});
    EXPECT_TRUE(uno.Salida.startsWith("Envíos de la empresa 1: 2 en total, los 1 más recientes\n")) << uno.Salida.toStdString();
    // A period without sends is an answer and not an error: code 0 and the title alone, without
    // column headings.
    const TResultado ninguno = Correr({"--config", Sesion(), "--historial", "--hasta", "2000-01-01"});
    EXPECT_EQ(ninguno.Codigo, 0);
    EXPECT_EQ(ninguno.Salida, "Envíos de la empresa 1: 0 en total\n");
    // Three refusals: a maximum of zero, an interface given to the history, and a history date
    // given to a send.
    for (const QStringList& malas : {QStringList{"--historial", "--maximo", "0"}, QStringList{"--historial", "--interfaz", "2"},
                                     QStringList{"--interfaz", "2", "--desde", "2017-01-01"}}) {
        const TResultado m = Correr(QStringList{"--config", Sesion()} + malas);
        EXPECT_EQ(m.Codigo, 3) << malas.join(' ').toStdString();
        EXPECT_FALSE(m.Errores.isEmpty());
    }
}

// Two jobs of one date at once with two consecutives: the one whose movements the other
// posted first sends nothing, says where they went and ends as a run that could not start;
// the record of sends says it sent nothing.
TEST_F(VarnekInterfaz, ElQuePierdeUnaCarreraNoTerminaComoExito) {
    // Declared outside because the lambda fills it while the first Correr is still running.
    TResultado perdedor;
    const TResultado ganador =
        Correr({"--config", Sesion(), "--salida", Salida(), "--interfaz", "3", "--fecha", "31/05/2017", "--consecutivo",
                "7002"},
               {}, [&] {
                   // Its preview while the first one still sends.
                   QThread::msleep(1500);
                   // The first send needs several seconds, so at this point the movements are
                   // expected to be still pending and the second run gets past its count of
                   // records, to lose only later. Had the first one finished, the code would also
                   // be 3, but with "No hay registros que enviar", and the check on the message
                   // would fail.
                   perdedor = Enviar({"--interfaz", "3", "--fecha", "31/05/2017", "--consecutivo", "7003"});
               });
    EXPECT_EQ(ganador.Codigo, 0) << ganador.Errores.toStdString();
    EXPECT_EQ(perdedor.Codigo, 3) << perdedor.Salida.toStdString();
    EXPECT_TRUE(
        perdedor.Errores.contains("Los movimientos de la fecha 31/05/2017 ya fueron enviados en el comprobante 7002"))
        << perdedor.Errores.toStdString();
    EXPECT_FALSE(perdedor.Salida.contains("Proceso Terminado Exitosamente")) << perdedor.Salida.toStdString();
    const TResultado h = Correr({"--config", Sesion(), "--historial"});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Movimiento Contable +31/05/2017 +7003 .* No enviado\n"))
                    .match(h.Salida)
                    .hasMatch())
        << h.Salida.toStdString();
}

// Sends still going and sends a crash left are listed, their counts as "-"; what the record
// holds reaches the terminal without its control characters.
TEST_F(VarnekInterfaz, ElHistorialMuestraLosEnviosSinTerminarYNingunCaracterDeControl) {
    // The running daemon's own identifier, from its lock file beside the database.
    const QStringList bloqueos = QDir(gDatos->path()).entryList({"vnmtupex.db-servidor-*.lock"}, QDir::Files);
    // One daemon is running on this folder, so there must be one lock; the earlier --demo run may
    // not have left its own.
    ASSERT_EQ(bloqueos.size(), 1);
    // From "vnmtupex.db-servidor-ab12.lock" the first section takes all after the second hyphen,
    // "ab12.lock", and the next what precedes the first dot, "ab12".
    const QString vivo = bloqueos[0].section(u'-', 2).section(u'.', 0, 0);
    // Two rows equal but for the server: the living daemon's gets number 1 and one that belongs to
    // no running server gets number 2. Both are stored as "En curso". The texts carry terminal
    // sequences: one that clears the screen, one that sets the window title, and character 155,
    // the single-character form of escape and bracket.
    for (const QString& servidor : {vivo, QStringLiteral("00000000deadbeef")})
        Sql(QStringLiteral(
                "INSERT INTO SV_ENVIO (COD_EMPR, COD_USUA, COD_PROG, DIR_ESTA, FEC_INIC, TIP_INTE, FEC_PROC,"
                " NRO_CONS, EST_ENVI, COD_SERV, TXT_ERRO) VALUES (1, 'DEMO', 'VNmTupex',"
                " '10.0.0.9' || char(27) || '[2J', '2017-06-01T10:00:00', 3, '2017-05-31', 9, 'En curso', '%1',"
                " 'falló' || char(27) || ']0;otro título' || char(7) || char(10) || 'segunda línea' || char(155))")
                .arg(servidor));
    const TResultado r = Correr({"--config", Sesion(), "--historial"});
    EXPECT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    // Other_Control covers the range from 128 to 159 as well as the codes below 32, so 155 is
    // caught like 27. The line break is the one control character allowed.
    for (const QChar c : r.Salida)
        EXPECT_TRUE(c == u'\n' || c.category() != QChar::Other_Control) << int(c.unicode());
    const QStringList lineas = r.Salida.split('\n', Qt::SkipEmptyParts);
    // The title, the headings and two lines for each send, its row and its error text.
    ASSERT_EQ(lineas.size(), 6) << r.Salida.toStdString();
    // %1 stands for the number and %2 for the state. The address keeps a harmless "[2J" because
    // just the escape before it is dropped, and the five counts of an unfinished send are hyphens.
    // Newest first puts number 2 on the earlier row.
    const QRegularExpression fila(QStringLiteral(
        "^%1 +01/06/2017 10:00 +DEMO +10\\.0\\.0\\.9\\[2J +Movimiento Contable +31/05/2017 +9 +- +- +- +- +%2$"));
    EXPECT_TRUE(QRegularExpression(fila.pattern().arg(2).arg("Interrumpido")).match(lineas[2]).hasMatch())
        << lineas[2].toStdString();
    // The escape, the bell and character 155 vanish, while the line break becomes a space, so an
    // error of two lines stays on one and the words do not run together.
    EXPECT_EQ(lineas[3], "      falló]0;otro título segunda línea");
    EXPECT_TRUE(QRegularExpression(fila.pattern().arg(1).arg("En curso")).match(lineas[4]).hasMatch())
        << lineas[4].toStdString();
}
