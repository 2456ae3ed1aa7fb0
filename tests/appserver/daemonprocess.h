#pragma once
// A vnmtupexd process of its own for a test: a data folder with the demo data, the test
// certificates and a settings file, started on a free port of 127.0.0.1 and ended with the
// test ($VNMTUPEXD names another daemon binary to try the same tests on).
#include "../platform/remote/testcerts.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace daemontest {

class TDaemonProcess {
public:
    /// settings: the text of the daemon's INI file after its [Server] line; it listens on a
    /// free port.
    explicit TDaemonProcess(const QString& settings) {
        const auto& certs = remotetest::TestCerts();
        FData = FDir.filePath(QStringLiteral("datos"));
        const QString ini = FDir.filePath(QStringLiteral("vnmtupex.ini"));
        QFile f(ini);
        if (!certs.Ok || !f.open(QIODevice::WriteOnly)) return;
        f.write((QStringLiteral("[Server]\n") + settings).toUtf8());
        f.close();
        FArgs = {QStringLiteral("--data"), FData, QStringLiteral("--config"), ini, QStringLiteral("--port"), QStringLiteral("0"),
                 QStringLiteral("--health-port"), QStringLiteral("0")};
        QProcess demo;
        demo.start(Binary(), FArgs + QStringList{QStringLiteral("--demo")});
        if (!demo.waitForFinished(120000) || demo.exitCode() != 0) return;
        if (!QFile::copy(certs.Certificate(), FData + QStringLiteral("/server.crt")) ||
            !QFile::copy(certs.Key(), FData + QStringLiteral("/server.key")))
            return;
        Start();
    }
    ~TDaemonProcess() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) FProcess.kill();
        FProcess.waitForFinished(5000);
    }

    /// Starts the daemon again (after it ended); Port() is 0 when it did not listen.
    void Start() {
        FPort = 0;
        FOutput.clear();
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(Binary(), FArgs);
        static const QRegularExpression listening(QStringLiteral("Escuchando en https://127\\.0\\.0\\.1:(\\d+)"));
        static const QRegularExpression health(QStringLiteral("Salud y métricas en http://127\\.0\\.0\\.1:(\\d+)"));
        FHealthPort = 0;
        for (int i = 0; i < 300 && (FPort == 0 || FHealthPort == 0) && FProcess.state() != QProcess::NotRunning; ++i) {
            FProcess.waitForReadyRead(100);
            FOutput += QString::fromUtf8(FProcess.readAll());
            FPort = listening.match(FOutput).captured(1).toInt();
            FHealthPort = health.match(FOutput).captured(1).toInt();
        }
    }
    int Port() const { return FPort; }
    int HealthPort() const { return FHealthPort; }
    bool Running() const { return FProcess.state() == QProcess::Running; }
    QString Output() const { return FOutput; }
    /// What the daemon wrote so far, read for up to ms more.
    QString MoreOutput(int ms) {
        FProcess.waitForReadyRead(ms);
        FOutput += QString::fromUtf8(FProcess.readAll());
        return FOutput;
    }
    QString DataDir() const { return FData; }
    qint64 Pid() const { return FProcess.processId(); }

private:
    static QString Binary() {
        const QString other = qEnvironmentVariable("VNMTUPEXD");
        return other.isEmpty() ? QStringLiteral(VNMTUPEXD) : other;
    }
    QTemporaryDir FDir;
    QString FData;
    QStringList FArgs;
    QProcess FProcess;
    QString FOutput;
    int FPort = 0;
    int FHealthPort = 0;
};

} // namespace daemontest
