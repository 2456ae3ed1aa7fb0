/*
 * Sets up and tears down a whole cluster within the life of one object. TPair's constructor works
 * in a fixed order because each step feeds the next: the schema is filled, the daemons start and
 * print the ports they got, the proxy is configured with those ports, and the client's remote.ini
 * comes last. An early return leaves FPort at 0 or a text in FError, and Ok() is false on either.
 * Callers ask Missing() before building a pair and Ok() before using it. The configurations,
 * certificates and data folders live in one temporary folder that goes away with the object.
 */
#pragma once
// Two vnmtupexd processes on one PostgreSQL schema behind HAProxy: TLS passed through to
// them, the client's address sent with the PROXY protocol (version 2), each daemon's /salud
// as the proxy's health check. For the failover test and the scaling benchmark.
#include "../platform/remote/testcerts.h"
#include "appserver/demo.h"
#include "appserver/server.h"
#include "tests/puertolibre.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <thread>

namespace pairtest {

// An empty schema gives a connection that is not tied to the test's own schema, as needed to drop
// it. A port variable that is unset or not a number gives 0.
inline appserver::DatabaseSettings PgSettings(const QString& schema) {
    appserver::DatabaseSettings d;
    d.Driver = QStringLiteral("QPSQL");
    d.Host = qEnvironmentVariable("VARNEK_PG_HOST");
    d.Port = qEnvironmentVariableIntValue("VARNEK_PG_PORT");
    d.Name = qEnvironmentVariable("VARNEK_PG_DATABASE");
    d.User = qEnvironmentVariable("VARNEK_PG_USER");
    d.Password = qEnvironmentVariable("VARNEK_PG_PASSWORD");
    d.Schema = schema;
    return d;
}

/// Why the pair cannot run here (no PostgreSQL, no haproxy), or empty.
inline QString Missing() {
    // Only the presence of the variable is checked, no connection is tried: a wrong password or a
    // stopped server shows up later, in Error().
    if (qEnvironmentVariable("VARNEK_PG_HOST").isEmpty()) return QStringLiteral("no PostgreSQL server (VARNEK_PG_*)");
    if (QStandardPaths::findExecutable(QStringLiteral("haproxy")).isEmpty() &&
        !QFile::exists(QStringLiteral("/usr/sbin/haproxy")))
        return QStringLiteral("haproxy is not installed");
    return {};
}

// The methods that take a daemon number expect 0 to daemons - 1 and do not check it. After a
// failed construction the list may be empty, so Ok() has to be asked first.
class TPair {
public:
    /// A fresh schema with the demo data, two daemons and the proxy in front of them; Ok()
    /// when all listen. paceMs slows each record sent (to kill a daemon mid-run).
    /// balance: HAProxy's; "source" keeps a workstation on one daemon, as its session lives there.
    explicit TPair(const QString& schema, int paceMs = 0, int daemons = 2, const char* balance = "source")
        : FSchema(schema) {
        // FPort is still 0 here, so Ok() is false although Error() has no text.
        if (!remotetest::TestCerts().Ok || !FDir.isValid()) return;
        try {
            appserver::ServerSettings s;
            s.Database = PgSettings(schema);
            {
                // Removes what an earlier run may have left under the same name. The inner block
                // ends this connection before the server below is built on the schema.
                appserver::TDatabase plain(PgSettings(QString()));
                plain.Exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
            }
            // A server inside this process fills the schema and is gone by the end of the try, so
            // the daemons start on data that is already complete.
            appserver::TServer server(s);
            appserver::GenerateDemoData(server.Database(), s);
        } catch (const std::exception& e) {
            FError = QString::fromUtf8(e.what());
            return;
        }
        for (int i = 0; i < daemons; ++i)
            FDaemons.push_back(std::make_unique<TDaemon>());
        for (int i = 0; i < daemons; ++i) {
            TDaemon& d = *FDaemons[size_t(i)];
            d.Data = FDir.filePath(QStringLiteral("d%1").arg(i));
            QDir().mkpath(d.Data);
            // Both daemons present the same certificate, so a client that is moved to the other
            // one by the proxy still accepts it.
            QFile::copy(remotetest::TestCerts().Certificate(), d.Data + QStringLiteral("/server.crt"));
            QFile::copy(remotetest::TestCerts().Key(), d.Data + QStringLiteral("/server.key"));
            const auto db = PgSettings(schema);
            // TrustedProxies must equal the source address in the proxy's server lines below, or
            // the daemons would not take the client address from its header. The password is left
            // out of this file and travels in the environment, see Start.
            Write(d.Data + QStringLiteral("/vnmtupexd.ini"),
                  QStringLiteral("[Server]\nTrustedProxies=127.0.0.2\nMaxConnectionsPerAddress=2000\nIdleTimeout=3600\n"
                                 "MaxConnections=4000\nThreads=16\n[Sessions]\nPasswordIterations=1000\n"
                                 "[Database]\nDriver=QPSQL\nHost=%1\nPort=%2\nName=%3\nUser=%4\nSchema=%5\n"
                                 "[Demo]\nPaceMs=%6\n")
                      .arg(db.Host)
                      .arg(db.Port)
                      .arg(db.Name, db.User, schema)
                      .arg(paceMs));
            Start(d);
            // Still 0 after Start means that the daemon ended or did not print its address in
            // time; its output goes into the error to show why.
            if (d.Port == 0) {
                FError = QStringLiteral("daemon %1 did not start: %2").arg(i).arg(d.Output);
                return;
            }
        }
        FPort = PuertoLibre();
        QString servers;
        for (size_t i = 0; i < FDaemons.size(); ++i)
            servers +=
                QStringLiteral(
                    "  server d%1 127.0.0.1:%2 source 127.0.0.2 check port %3 inter 300 fall 2 rise 2 send-proxy-v2\n")
                    .arg(i)
                    .arg(FDaemons[i]->Port)
                    .arg(FDaemons[i]->HealthPort);
        const QString cfg = FDir.filePath(QStringLiteral("haproxy.cfg"));
        // Plain TCP mode leaves the TLS session to the daemon, while the checks speak HTTP to the
        // separate health port. redispatch lets a connection that fails on a daemon just killed be
        // tried on the other. The one-hour timeouts keep a quiet connection open during a long
        // run.
        Write(cfg, QStringLiteral("global\n  maxconn 8000\n"
                                  "defaults\n  mode tcp\n  timeout connect 2s\n  timeout client 1h\n"
                                  "  timeout server 1h\n  retries 3\n  option redispatch\n"
                                  "frontend varnek\n  bind 127.0.0.1:%1\n  default_backend daemons\n"
                                  "backend daemons\n  balance %3\n  option httpchk GET /salud\n"
                                  "  http-check expect status 200\n%2")
                       .arg(FPort)
                       .arg(servers, QLatin1String(balance)));
        FProxy.setProcessChannelMode(QProcess::MergedChannels);
        // The -db option keeps haproxy in the foreground, so FProxy is the proxy itself and
        // terminate() reaches it.
        FProxy.start(QStringLiteral("haproxy"), {QStringLiteral("-db"), QStringLiteral("-f"), cfg});
        if (!FProxy.waitForStarted(10000)) {
            FError = QStringLiteral("haproxy did not start");
            return;
        }
        // Up once each daemon's check has passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // haproxy can start and then exit, for instance over a bad configuration or a port in use;
        // its own output then becomes the error.
        if (FProxy.state() != QProcess::Running) FError = QString::fromUtf8(FProxy.readAll());
        Write(FDir.filePath(QStringLiteral("remote.ini")),
              QStringLiteral("[Remote]\nCAFile=%1\nTimeout=60\n").arg(remotetest::TestCerts().CA()));
    }
    // The order matters: the proxy stops taking clients, then the daemons end, and only then is
    // the schema dropped, when they no longer hold connections or locks on it. A daemon that a
    // test has already killed passes through here without harm.
    ~TPair() {
        FProxy.terminate();
        FProxy.waitForFinished(5000);
        for (auto& d : FDaemons) {
            d->Process.terminate();
            if (!d->Process.waitForFinished(10000)) d->Process.kill();
        }
        // An exception must not leave a destructor, so a failed drop is ignored; the next pair
        // with this schema name drops it first.
        try {
            appserver::TDatabase plain(PgSettings(QString()));
            plain.Exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(FSchema));
        } catch (const std::exception&) {
        }
    }

    bool Ok() const { return FError.isEmpty() && FPort > 0; }
    QString Error() const { return FError; }
    int ProxyPort() const { return FPort; }
    int DaemonPort(int i) const { return FDaemons[size_t(i)]->Port; }
    int HealthPort(int i) const { return FDaemons[size_t(i)]->HealthPort; }
    // Qt gives 0 once the process has ended, and kill() with 0 signals the caller's own process
    // group, so use the number only while DaemonRunning() is true.
    qint64 DaemonPid(int i) const { return FDaemons[size_t(i)]->Process.processId(); }
    bool DaemonRunning(int i) const { return FDaemons[size_t(i)]->Process.state() == QProcess::Running; }
    /// Everything daemon i wrote so far.
    QString DaemonOutput(int i) {
        auto& d = *FDaemons[size_t(i)];
        // Reading empties the pipe, so the new text is added to what was kept, including the lines
        // Start read.
        d.Output += QString::fromUtf8(d.Process.readAll());
        return d.Output;
    }
    QString RemoteIni() const { return FDir.filePath(QStringLiteral("remote.ini")); }
    QString Folder() const { return FDir.path(); }

private:
    // A port of 0 means not known yet; Start waits on that.
    struct TDaemon {
        QString Data, Output;
        QProcess Process;
        int Port = 0, HealthPort = 0;
    };
    static void Write(const QString& file, const QString& text) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    }
    static void Start(TDaemon& d) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Hands the daemon its database password without writing it to a file.
        env.insert(QStringLiteral("VNMTUPEX_DB_PASSWORD"), qEnvironmentVariable("VARNEK_PG_PASSWORD"));
        d.Process.setProcessEnvironment(env);
        d.Process.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system choose a free one, so two daemons, or two test runs, do not
        // collide; the real numbers are then read from the output.
        d.Process.start(QStringLiteral(VNMTUPEXD),
                        {QStringLiteral("--config"), d.Data + QStringLiteral("/vnmtupexd.ini"),
                         QStringLiteral("--data"), d.Data, QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--health-port"), QStringLiteral("0")});
        // These patterns follow the daemon's Spanish start-up lines word for word. If that wording
        // changes, the ports stay at 0 and the pair reports that the daemon did not start.
        static const QRegularExpression rpc(QStringLiteral("Escuchando en https://127\\.0\\.0\\.1:(\\d+)"));
        static const QRegularExpression health(QStringLiteral("Salud y métricas en http://127\\.0\\.0\\.1:(\\d+)"));
        // Up to 300 waits of 100 ms, about 30 seconds, cut short when both ports are known or the
        // process ends.
        for (int i = 0; i < 300 && (d.Port == 0 || d.HealthPort == 0) && d.Process.state() != QProcess::NotRunning;
             ++i) {
            d.Process.waitForReadyRead(100);
            d.Output += QString::fromUtf8(d.Process.readAll());
            // The search covers all the output so far, because a line may arrive in pieces.
            // Without a match the captured text is empty, toInt gives 0 and the loop goes on.
            d.Port = rpc.match(d.Output).captured(1).toInt();
            d.HealthPort = health.match(d.Output).captured(1).toInt();
        }
    }

    // Declared first and so destroyed last, after the processes that use its files.
    QTemporaryDir FDir;
    QString FSchema, FError;
    // Held by pointer because a QProcess can be neither copied nor moved, which a growing vector
    // would require.
    std::vector<std::unique_ptr<TDaemon>> FDaemons;
    QProcess FProxy;
    int FPort = 0;
};

}  // namespace pairtest
