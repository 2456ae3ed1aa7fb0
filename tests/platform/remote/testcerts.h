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
             Write(QStringLiteral("san.ext"), "subjectAltName=IP:127.0.0.1\n") &&
             Run({"x509", "-req", "-in", Path("server.csr"), "-CA", CA(), "-CAkey", Path("ca.key"),
                  "-CAcreateserial", "-out", Certificate(), "-days", "2", "-extfile", Path("san.ext")});
    }
    bool Ok = false;
    /// Another server certificate the test CA signs, name.crt and name.key: for subject, with
    /// the subject alternative names san ("IP:...,DNS:..."; none when empty).
    bool Issue(const QString& name, const QString& subject, const QString& san) const {
        const QString key = Path(name + QStringLiteral(".key")), csr = Path(name + QStringLiteral(".csr")),
                      ext = Path(name + QStringLiteral(".ext"));
        QStringList sign{"x509",
                         "-req",
                         "-in",
                         csr,
                         "-CA",
                         CA(),
                         "-CAkey",
                         Path("ca.key"),
                         "-CAcreateserial",
                         "-out",
                         Path(name + QStringLiteral(".crt")),
                         "-days",
                         "2"};
        if (!san.isEmpty()) sign << QStringLiteral("-extfile") << ext;
        return Run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", subject}) &&
               (san.isEmpty() || Write(name + QStringLiteral(".ext"), "subjectAltName=" + san.toUtf8() + '\n')) &&
               Run(sign);
    }
    QString CA() const { return Path("ca.crt"); }
    QString OtherCA() const { return Path("other.crt"); }
    QString Certificate() const { return Path("server.crt"); }
    QString Key() const { return Path("server.key"); }
    QString Path(const char* name) const { return Path(QString::fromLatin1(name)); }
    QString Path(const QString& name) const { return FDir.filePath(name); }

private:
    QTemporaryDir FDir;

    static bool Run(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool Write(const QString& name, const QByteArray& text) const {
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
