// A PostgreSQL backup through the daemon (pg_dump of the server's schema) restored into a
// fresh database: every table's rows come back; a file that is not a dump touches nothing.
#include "appserver/demo.h"
#include "appserver/server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

// Only the database name varies: source and target share the server, the user and the schema, so a
// dump of one can be compared table by table with the other.
appserver::DatabaseSettings Pg(const QString& name) {
    appserver::DatabaseSettings d;
    d.Driver = QStringLiteral("QPSQL");
    d.Host = qEnvironmentVariable("VARNEK_PG_HOST");
    d.Port = qEnvironmentVariableIntValue("VARNEK_PG_PORT");
    d.Name = name;
    d.User = qEnvironmentVariable("VARNEK_PG_USER");
    d.Password = qEnvironmentVariable("VARNEK_PG_PASSWORD");
    d.Schema = QStringLiteral("respaldo_prueba");
    return d;
}

// Each table's rows of the schema, as sorted text.
std::map<QString, QStringList> Rows(appserver::TDatabase& db) {
    std::map<QString, QStringList> all;
    // The schema's versions and the leases of the servers running (each server that opens the
    // database renews its own) are no data of the backup's.
    QSqlQuery t = db.Exec(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema ="
                                         " 'respaldo_prueba' AND table_name NOT IN ('sv_versi', 'sv_servi')"));
    QStringList tables;
    while (t.next())
        tables << t.value(0).toString();
    for (const QString& table : tables) {
        // Casting the table's alias to TEXT gives the whole record as one string, so the query
        // needs no column list and covers columns added later.
        QSqlQuery q = db.Exec(QStringLiteral("SELECT CAST(r AS TEXT) FROM %1 r").arg(table));
        // Taking the reference creates the entry even for a table without rows, so a table missing
        // after the restore still shows as a difference.
        QStringList& rows = all[table];
        while (q.next())
            rows << q.value(0).toString();
        // A SELECT without ORDER BY promises no order, and a restored table may return its rows in
        // another one.
        rows.sort();
    }
    return all;
}

std::pair<int, QString> Daemon(const QString& ini, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VNMTUPEXD), QStringList{QStringLiteral("--config"), ini} + args);
    // A start that fails or a run over two minutes gives -1, which matches neither exit code the
    // test expects, 0 or 1.
    if (!p.waitForFinished(120000)) return {-1, QStringLiteral("no terminó")};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

TEST(BackupPg, ADumpRestoresEveryRowIntoAFreshDatabase) {
    if (qEnvironmentVariable("VARNEK_PG_HOST").isEmpty()) GTEST_SKIP() << "no PostgreSQL server to test on";
    const QString source = qEnvironmentVariable("VARNEK_PG_DATABASE");
    // The process id keeps two runs on the same server from sharing a target database.
    const QString target = QStringLiteral("varnek_respaldo_%1").arg(QCoreApplication::applicationPid());
    std::map<QString, QStringList> before;
    {
        appserver::ServerSettings s;
        s.Database = Pg(source);
        appserver::TDatabase plain(s.Database);
        // An aborted run can leave the schema behind; dropping it first means the rows counted
        // later are this run's own.
        plain.Exec(QStringLiteral("DROP SCHEMA IF EXISTS respaldo_prueba CASCADE"));
        plain.Exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(target));
        plain.Exec(QStringLiteral("CREATE DATABASE %1").arg(target));
    }
    {
        appserver::ServerSettings s;
        s.Database = Pg(source);
        s.PasswordIterations = 1000;
        appserver::TServer server(s);
        appserver::GenerateDemoData(server.Database(), s);
        // The demo data leaves this table empty, as the check for exactly one row below confirms,
        // so the send is added by hand.
        server.Database().Exec(
            QStringLiteral("INSERT INTO SV_ENVIO (COD_EMPR, COD_USUA, COD_PROG, FEC_INIC, TIP_INTE,"
                           " EST_ENVI) VALUES (1, 'DEMO', 'NMTUPEX', CURRENT_TIMESTAMP, 3, 'Terminado')"));
        // Read while the server is open; the block then closes it, so nothing from this process
        // changes the source between this reading and the dump.
        before = Rows(server.Database());
    }
    // PostgreSQL folds unquoted names to lower case, so the table inserted into as SV_ENVIO is
    // looked up as sv_envio.
    ASSERT_EQ(before.at(QStringLiteral("sv_envio")).size(), 1);
    ASSERT_GT(before.at(QStringLiteral("nm_dncmo")).size(), 1000);

    QTemporaryDir dir;
    auto ini = [&](const QString& name) {
        const QString file = dir.filePath(name + QStringLiteral(".ini"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        const auto d = Pg(name);
        // The password is left out of the file; the daemon gets it from the environment variable
        // set below.
        f.write(QStringLiteral("[Database]\nDriver=QPSQL\nHost=%1\nPort=%2\nName=%3\nUser=%4\nSchema=%5\n")
                    .arg(d.Host)
                    .arg(d.Port)
                    .arg(d.Name, d.User, d.Schema)
                    .toUtf8());
        return file;
    };
    // Child processes inherit this variable, so it has to be set before the first Daemon call and
    // stay until the last.
    qputenv("VNMTUPEX_DB_PASSWORD", qgetenv("VARNEK_PG_PASSWORD"));
    const QString dump = dir.filePath(QStringLiteral("varnek.dump"));
    auto [code, out] = Daemon(ini(source), {QStringLiteral("--data"), dir.path(), QStringLiteral("--respaldar"), dump});
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_FALSE(out.contains(qEnvironmentVariable("VARNEK_PG_PASSWORD"))) << "the password was shown";

    // Not a dump: refused before the database is touched.
    QFile junk(dir.filePath(QStringLiteral("basura.dump")));
    junk.open(QIODevice::WriteOnly);
    junk.write("no es un respaldo");
    junk.close();
    std::tie(code, out) =
        Daemon(ini(target), {QStringLiteral("--data"), dir.path(), QStringLiteral("--restaurar"), junk.fileName()});
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(out.contains(QStringLiteral("no es un respaldo de pg_dump"))) << out.toStdString();

    // The target is still the empty database created above, since the refused file restored
    // nothing into it.
    std::tie(code, out) =
        Daemon(ini(target), {QStringLiteral("--data"), dir.path(), QStringLiteral("--restaurar"), dump});
    ASSERT_EQ(code, 0) << out.toStdString();
    qunsetenv("VNMTUPEX_DB_PASSWORD");
    {
        appserver::ServerSettings s;
        s.Database = Pg(target);
        appserver::TServer restored(s);
        // Compared inside EXPECT_TRUE, so a failure prints one sentence and not thousands of rows.
        EXPECT_TRUE(Rows(restored.Database()) == before) << "a row differs after the restore";
        // Logging in shows that the restored user's stored password still works, beyond the rows
        // being equal.
        EXPECT_FALSE(restored.Login(QStringLiteral("DEMO"), s.DemoPassword, QStringLiteral("127.0.0.1")).isEmpty());
    }
    // The clean-up connects to the source because PostgreSQL refuses to drop the database a
    // session is connected to, or one that others still use; the restored server has closed by
    // now.
    appserver::ServerSettings s;
    s.Database = Pg(source);
    appserver::TDatabase plain(s.Database);
    plain.Exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(target));
    plain.Exec(QStringLiteral("DROP SCHEMA IF EXISTS respaldo_prueba CASCADE"));
}

}  // namespace
