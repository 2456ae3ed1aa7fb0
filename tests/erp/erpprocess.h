#pragma once
// A vnerpd process of its own for a test: a data folder with the demo books, the test
// certificates and a settings file (SQLite, or a schema of its own on the test PostgreSQL
// server when VARNEK_ERP_PG is defined), started on a free port of 127.0.0.1.
#include "appserver/database.h"
#include "rtl/exceptions.h"
#include "tests/platform/remote/testcerts.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

namespace erptest {

class TErpProcess {
public:
    /// puerto: where it listens (0: any free port; a fixed one to start it again there).
    explicit TErpProcess(int puerto = 0) {
        const auto& certs = remotetest::TestCerts();
        FData = FDir.filePath(QStringLiteral("datos"));
        FIni = FDir.filePath(QStringLiteral("vnerpd.ini"));
        QString texto = QStringLiteral("[Server]\nCertificate=%1\nKey=%2\n[Sessions]\nPasswordIterations=1000\n")
                            .arg(certs.Certificate(), certs.Key());
#ifdef VARNEK_ERP_PG
        Db.Driver = QStringLiteral("QPSQL");
        Db.Host = qEnvironmentVariable("VARNEK_PG_HOST");
        Db.Port = qEnvironmentVariableIntValue("VARNEK_PG_PORT");
        Db.Name = qEnvironmentVariable("VARNEK_PG_DATABASE");
        Db.User = qEnvironmentVariable("VARNEK_PG_USER");
        Db.Password = qEnvironmentVariable("VARNEK_PG_PASSWORD");
        Db.Schema = QStringLiteral("erp_%1_%2").arg(QCoreApplication::applicationPid()).arg(++Contador());
        texto += QStringLiteral("[Database]\nDriver=QPSQL\nHost=%1\nPort=%2\nName=%3\nUser=%4\nSchema=%5\n")
                     .arg(Db.Host)
                     .arg(Db.Port)
                     .arg(Db.Name, Db.User, Db.Schema);
        FEntorno.insert(QStringLiteral("VNERP_DB_PASSWORD"), Db.Password);
#else
        Db.File = FData + QStringLiteral("/vnerp.db");
#endif
        QFile f(FIni);
        if (!certs.Ok || !f.open(QIODevice::WriteOnly)) return;
        f.write(texto.toUtf8());
        f.close();
        FArgs = {QStringLiteral("--data"), FData, QStringLiteral("--config"), FIni, QStringLiteral("--port"),
                 QString::number(puerto)};
        if (Ejecutar({QStringLiteral("--demo")}) != 0) return;
        Iniciar();
    }
    ~TErpProcess() {
        Terminar();
#ifdef VARNEK_ERP_PG
        // The schema of the test's books goes with it.
        try {
            Libros().Exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(Db.Schema));
        } catch (const rtl::Exception&) {
        }
#endif
    }

    static bool PgDisponible() {
#ifdef VARNEK_ERP_PG
        return !qEnvironmentVariable("VARNEK_PG_HOST").isEmpty();
#else
        return true;
#endif
    }

    /// Runs vnerpd once with these options after the folder's; its exit code.
    int Ejecutar(const QStringList& opciones, const QByteArray& entrada = {}) {
        QProcess p;
        p.setProcessEnvironment(FEntorno);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VNERPD), FArgs + opciones);
        p.write(entrada);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) return -1;
        FSalidaUltima = QString::fromUtf8(p.readAll());
        return p.exitCode();
    }
    QString SalidaUltima() const { return FSalidaUltima; }

    /// Starts the service (again); Puerto() is 0 when it did not listen.
    void Iniciar(const QProcessEnvironment& extra = {}) {
        FPuerto = 0;
        FSalida.clear();
        QProcessEnvironment e = FEntorno;
        for (const QString& k : extra.keys())
            e.insert(k, extra.value(k));
        FProceso.setProcessEnvironment(e);
        FProceso.setProcessChannelMode(QProcess::MergedChannels);
        FProceso.start(QStringLiteral(VNERPD), FArgs);
        static const QRegularExpression escucha(QStringLiteral("Escuchando en https://127\\.0\\.0\\.1:(\\d+)"));
        for (int i = 0; i < 300 && FPuerto == 0 && FProceso.state() != QProcess::NotRunning; ++i) {
            FProceso.waitForReadyRead(100);
            FSalida += QString::fromUtf8(FProceso.readAll());
            FPuerto = escucha.match(FSalida).captured(1).toInt();
        }
    }
    void Terminar() {
        FProceso.terminate();
        if (!FProceso.waitForFinished(10000)) FProceso.kill();
        FProceso.waitForFinished(5000);
    }
    void Matar() {
        FProceso.kill();
        FProceso.waitForFinished(5000);
    }
    QString Salida(int ms = 0) {
        FProceso.waitForReadyRead(ms);
        FSalida += QString::fromUtf8(FProceso.readAll());
        return FSalida;
    }
    int Puerto() const { return FPuerto; }
    QString Url() const { return QStringLiteral("https://127.0.0.1:%1").arg(FPuerto); }
    QString Ca() const { return remotetest::TestCerts().CA(); }

    /// The ERP's database, to read its books back.
    appserver::DatabaseSettings Db;
    appserver::TDatabase& Libros() {
        if (!FLibros) FLibros = std::make_unique<appserver::TDatabase>(Db);
        return *FLibros;
    }
    qint64 Contar(const QString& sql, const std::vector<rtl::Variant>& valores = {}) {
        QSqlQuery q = Libros().Exec(sql, valores);
        return q.next() ? q.value(0).toLongLong() : -1;
    }

private:
    static int& Contador() {
        static int n = 0;
        return n;
    }
    QTemporaryDir FDir;
    QString FData, FIni, FSalida, FSalidaUltima;
    QStringList FArgs;
    QProcessEnvironment FEntorno = QProcessEnvironment::systemEnvironment();
    QProcess FProceso;
    int FPuerto = 0;
    std::unique_ptr<appserver::TDatabase> FLibros;
};

}  // namespace erptest
