#pragma once
// Certificates made at test time with the openssl command: a test CA, a server certificate it
// signs for 127.0.0.1, and a second, unrelated CA. Nothing of it is kept after the test.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace remotetest {

class TTestCerts {
public:
    TTestCerts() {
        Ok = FDir.isValid() &&
             Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("ca.key"), "-out", CA(),
                  "-days", "2", "-subj", "/CN=Varnek test CA"}) &&
             Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("other.key"), "-out",
                  OtherCA(), "-days", "2", "-subj", "/CN=Other test CA"}) &&
             Run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", Key(), "-out", Path("server.csr"),
                  "-subj", "/CN=127.0.0.1"}) &&
             Write("san.ext", "subjectAltName=IP:127.0.0.1\n") &&
             Run({"x509", "-req", "-in", Path("server.csr"), "-CA", CA(), "-CAkey", Path("ca.key"),
                  "-CAcreateserial", "-out", Certificate(), "-days", "2", "-extfile", Path("san.ext")});
    }
    bool Ok = false;
    QString CA() const { return Path("ca.crt"); }
    QString OtherCA() const { return Path("other.crt"); }
    QString Certificate() const { return Path("server.crt"); }
    QString Key() const { return Path("server.key"); }
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir FDir;

    static bool Run(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool Write(const char* name, const char* text) const {
        QFile f(Path(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) > 0;
    }
};

/// One set for the whole test program (making keys takes a moment).
inline const TTestCerts& TestCerts() {
    static const TTestCerts certs;
    return certs;
}

} // namespace remotetest
