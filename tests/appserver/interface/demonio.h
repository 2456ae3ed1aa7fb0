#pragma once
// The daemon vnmtupexd as a process of its own over a test database (a TDemo's SQLite file or
// PostgreSQL database), on 127.0.0.1 with test certificates, and clients that reach it over
// HTTPS. Crash tests kill it with SIGKILL.
#include "../../platform/remote/testcerts.h"
#include "appserver/settings.h"
#include "remote/connection.h"
#include "remote/settings.h"
#include "rtl/variant.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace ifacetest {

class TDemonio {
public:
    /// Starts the daemon on the database; punto names the test point where it must wait to be
    /// killed (empty: none), pausaMs its pacing. Started() tells whether it listens.
    /// ajustes: more lines of the daemon's INI file (after its [Database] section's keys).
    TDemonio(const appserver::DatabaseSettings& bd, const QString& punto = QString(), int pausaMs = 0,
             const QString& ajustes = QString()) {
        const auto& certs = remotetest::TestCerts();
        QFile ini(FDir.filePath(QStringLiteral("vnmtupexd.ini")));
        if (!certs.Ok || !ini.open(QIODevice::WriteOnly)) return;
        // A few workers: each keeps two database connections, and PostgreSQL's are counted.
        const QString hilos = ajustes.contains(u"Threads=") ? QString() : QStringLiteral("Threads=4\n");
        const QString base = QStringLiteral("[Server]\nCertificate=%1\nKey=%2\n%9[Sessions]\nPasswordIterations=1000\n"
                                            "[Database]\nDriver=%3\nFile=%4\nHost=%5\nPort=%6\nName=%7\nUser=%8\n")
                                 .arg(certs.Certificate(), certs.Key(), bd.Driver, bd.File, bd.Host)
                                 .arg(bd.Port)
                                 .arg(bd.Name, bd.User, hilos);
        ini.write(Unir(base, ajustes).toUtf8());
        ini.close();
        QFile remoto(FDir.filePath(QStringLiteral("remote.ini")));
        if (!remoto.open(QIODevice::WriteOnly)) return;
        remoto.write(QStringLiteral("[Remote]\nCAFile=%1\nTimeout=30\n").arg(certs.CA()).toUtf8());
        remoto.close();
        remote::SetSettingsFile(remoto.fileName());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VNMTUPEX_PAUSA_MS"), QString::number(pausaMs));
        env.insert(QStringLiteral("VNMTUPEX_DB_PASSWORD"), bd.Password);
        if (punto.isEmpty()) env.remove(QStringLiteral("VNMTUPEX_PUNTO_PRUEBA"));
        else env.insert(QStringLiteral("VNMTUPEX_PUNTO_PRUEBA"), punto);
        FProceso.setProcessEnvironment(env);
        FProceso.setProcessChannelMode(QProcess::MergedChannels);
        FProceso.start(QStringLiteral(VARNEK_BINARY_DIR "/bin/vnmtupexd"),
                       {QStringLiteral("--config"), ini.fileName(), QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--health-port"), QStringLiteral("0")});
        static const QRegularExpression escucha(QStringLiteral("Escuchando en https://(127\\.0\\.0\\.1:\\d+)"));
        for (int i = 0; i < 300 && FComputadora.isEmpty() && FProceso.state() != QProcess::NotRunning; ++i) {
            Leer(100);
            const auto m = escucha.match(FSalida);
            if (m.hasMatch()) FComputadora = m.captured(1);
        }
    }
    ~TDemonio() {
        if (FProceso.state() != QProcess::NotRunning) {
            FProceso.terminate();
            if (!FProceso.waitForFinished(10000)) Matar();
        }
    }

    bool Started() const { return !FComputadora.isEmpty(); }
    /// "127.0.0.1:port", the computer name of a connection to it.
    const QString& Computadora() const { return FComputadora; }
    /// Everything the daemon wrote so far.
    const QString& Salida() const { return FSalida; }

    /// Waits until the daemon wrote the text (at most ms); false when it did not.
    bool Esperar(const QString& texto, int ms = 20000) {
        for (int i = 0; i < ms / 50 && !FSalida.contains(texto); ++i) Leer(50);
        return FSalida.contains(texto);
    }
    /// SIGKILL, as a crash: nothing of the daemon's own runs after it.
    void Matar() {
        FProceso.kill();
        FProceso.waitForFinished(10000);
    }

    /// A connection of a user, logged in to the daemon and to the program for company 1.
    std::unique_ptr<remote::TRemoteConnection> Conectar(const QString& usuario = QStringLiteral("DEMO")) {
        auto c = std::make_unique<remote::TRemoteConnection>();
        c->SetComputerName(FComputadora);
        c->SetUserName(usuario);
        c->SetPassword(QStringLiteral("demo"));
        c->Open();
        rtl::Variant in = rtl::VarArrayOf({"vnmtupex", usuario, "demo", "U", int32_t(1), QStringLiteral("VNmTupex"),
                                           "127.0.0.1", "https", "N"});
        rtl::Variant out = rtl::VarArrayOf({}), error = QString();
        EXPECT_EQ(c->AppServer().Invoke(QStringLiteral("ProgramLogin"), {&in, &out, &error}).AsInteger(), 0)
            << error.AsString().toStdString();
        return c;
    }

private:
    // The lines of ajustes put into the sections of base they name (a settings file reads the
    // first section of a name only), new sections after; its lines before any header stay in
    // base's last section ([Database]).
    static QString Unir(const QString& base, const QString& ajustes) {
        QStringList orden;
        QMap<QString, QStringList> secciones;
        QString actual;
        const auto leer = [&](const QString& texto) {
            for (const QString& l : texto.split(u'\n', Qt::SkipEmptyParts)) {
                if (l.startsWith(u'[')) {
                    actual = l.trimmed();
                    if (!orden.contains(actual)) orden << actual;
                } else {
                    secciones[actual] << l;
                }
            }
        };
        leer(base);
        leer(ajustes);
        QString r;
        for (const QString& s : std::as_const(orden)) r += s + u'\n' + secciones.value(s).join(u'\n') + u'\n';
        return r;
    }
    void Leer(int ms) {
        FProceso.waitForReadyRead(ms);
        FSalida += QString::fromUtf8(FProceso.readAll());
    }
    QTemporaryDir FDir;
    QProcess FProceso;
    QString FComputadora;
    QString FSalida;
};

}  // namespace ifacetest
