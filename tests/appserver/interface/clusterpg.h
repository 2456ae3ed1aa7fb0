#pragma once
// A PostgreSQL cluster of the test's own (initdb and pg_ctl on a free loopback port, in a
// temporary folder), so that a test can restart it without touching the server the other
// tests use at the same time. As root the programs run as the postgres user.
#include "appserver/settings.h"
#include "tests/puertolibre.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

namespace ifacetest {

class TClusterPg {
public:
    TClusterPg() {
        const QDir raiz(QStringLiteral("/usr/lib/postgresql"));
        for (const QString& v : raiz.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(raiz.filePath(v + QStringLiteral("/bin/pg_ctl"))))
                FBin = raiz.filePath(v + QStringLiteral("/bin/"));
        if (FBin.isEmpty() || !FDir.isValid()) {
            FFallo = QStringLiteral("no hay programas de PostgreSQL");
            return;
        }
        FPuerto = PuertoLibre();
        if (getuid() == 0 &&
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres"), FDir.path()}) != 0) {
            FFallo = QStringLiteral("no se pudo dar la carpeta al usuario postgres");
            return;
        }
        FListo = Correr(QStringLiteral("initdb"),
                        {"-D", Datos(), "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C", "--no-sync"}) &&
                 Arrancar();
    }
    ~TClusterPg() {
        if (FListo) Correr(QStringLiteral("pg_ctl"), {"-D", Datos(), "-m", "immediate", "stop"});
    }

    /// Whether the cluster runs; the reason when it does not.
    bool Listo() const { return FListo; }
    const QString& Fallo() const { return FFallo; }

    /// Where the cluster is reached (user postgres, no password).
    appserver::DatabaseSettings Ajustes() const {
        appserver::DatabaseSettings s;
        s.Driver = QStringLiteral("QPSQL");
        s.Host = QStringLiteral("127.0.0.1");
        s.Port = FPuerto;
        s.Name = QStringLiteral("postgres");
        s.User = QStringLiteral("postgres");
        return s;
    }

    /// Stops the cluster (mode "fast": the server ends the sessions; "immediate": as a crash)
    /// and starts it again pausaMs later.
    bool Reiniciar(const QString& modo, int pausaMs = 0) {
        if (!Correr(QStringLiteral("pg_ctl"), {"-D", Datos(), "-m", modo, "-w", "stop"})) return false;
        if (pausaMs > 0) usleep(useconds_t(pausaMs) * 1000);
        return Arrancar();
    }

private:
    QString Datos() const { return FDir.filePath(QStringLiteral("datos")); }
    bool Arrancar() {
        const QString opciones =
            QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(FPuerto).arg(FDir.path());
        return Correr(QStringLiteral("pg_ctl"),
                      {"-D", Datos(), "-l", FDir.filePath(QStringLiteral("registro")), "-w", "-o", opciones, "start"});
    }
    bool Correr(const QString& programa, QStringList args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QString exe = FBin + programa;
        if (getuid() == 0) {
            args = QStringList{"-u", "postgres", "--", exe} + args;
            exe = QStringLiteral("runuser");
        }
        p.setWorkingDirectory(FDir.path());
        p.start(exe, args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            FFallo = programa + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
            return false;
        }
        return true;
    }

    QTemporaryDir FDir;
    QString FBin;
    int FPuerto = 0;
    bool FListo = false;
    QString FFallo;
};

}  // namespace ifacetest
