// The database's life across releases and accidents: a backup taken while the daemon serves,
// restored into a fresh data folder with every row; bad backups refused without touching
// anything; a database made by release 1.0.0 upgraded at start-up without losing a row.
#include "appserver/schema.h"
#include "appserver/server.h"
#include "daemonprocess.h"
#include "rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <string>

namespace {

// Every row of every table of a SQLite file, each row as text, by table (the schema's
// version record left out: it is what an upgrade adds).
std::map<std::string, std::multiset<std::string>> Rows(const QString& file) {
    std::map<std::string, std::multiset<std::string>> all;
    sqlite3* db = nullptr;
    // Read-only mode keeps a mistyped path from creating an empty database. A file that cannot be
    // opened gives an empty map, so a caller comparing two results must first check that one holds
    // something.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return all;
    std::vector<std::string> tables;
    sqlite3_exec(
        db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' AND name <> 'SV_VERSI'",
        [](void* out, int, char** v, char**) {
            // A lambda passed to a C callback cannot capture, so the list travels through the void
            // pointer. Returning anything but 0 would stop the query after the first table.
            static_cast<std::vector<std::string>*>(out)->push_back(v[0]);
            return 0;
        },
        &tables, nullptr);
    for (const auto& t : tables) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM " + t).c_str(), -1, &s, nullptr);
        // The entry is made before any row is read, so an empty table still counts in the
        // comparison.
        auto& rows = all[t];
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // SQLite gives a null pointer for an SQL NULL and for a zero-length blob, hence
                // the test before building the string. The length is asked for after the pointer,
                // the order SQLite advises, and it keeps zero bytes inside a value from cutting it
                // short.
                const auto* v = static_cast<const char*>(sqlite3_column_blob(s, c));
                row += std::to_string(sqlite3_column_type(s, c)) + ':' +
                       (v ? std::string(v, size_t(sqlite3_column_bytes(s, c))) : std::string()) + '|';
            }
            // A multiset ignores the order of rows but keeps repeated ones, so losing one of two
            // equal rows is noticed.
            rows.insert(row);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return all;
}

std::pair<int, QString> Daemon(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VNMTUPEXD), args);
    p.write(input);
    // Closing the channel gives the daemon an end of input after the bytes written, so a command
    // that reads a password cannot wait for more until the timeout.
    p.closeWriteChannel();
    // The -1 stands for a daemon that did not start or did not end within two minutes; the tests
    // expect only 0 or 1.
    if (!p.waitForFinished(120000)) return {-1, QStringLiteral("no terminó")};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

TEST(Backup, TakenWhileServingRestoresEveryRowIntoAFreshFolder) {
    daemontest::TDaemonProcess daemon(QStringLiteral("[Sessions]\nPasswordIterations=1000\n"));
    ASSERT_GT(daemon.Port(), 0) << daemon.Output().toStdString();
    const QString source = daemon.DataDir() + QStringLiteral("/vnmtupex.db");
    // A send and a user of the running server's own.
    auto [code, out] = Daemon(
        {QStringLiteral("--data"), daemon.DataDir(), QStringLiteral("--set-password"), QStringLiteral("analista")},
        "clave-de-prueba\n");
    ASSERT_EQ(code, 0) << out.toStdString();
    // These changes go in through a connection of the test's own while the daemon has the same
    // file open, so the backup has to include what another process has just committed.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(source.toUtf8().constData(), &db), SQLITE_OK);
    // Besides the new send, three existing movements at most are altered, so a restore that merely
    // generated the demo data again would not match.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO SV_ENVIO (COD_EMPR, COD_USUA, COD_PROG, FEC_INIC, TIP_INTE, EST_ENVI)"
                           " VALUES (1, 'DEMO', 'NMTUPEX', '2027-01-02T09:00:00.000', 3, 'Terminado');"
                           "UPDATE NM_DNCMO SET EST_MOVI = 'E', NRO_CONS = 9 WHERE RMT_DNCM <= 3",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    QTemporaryDir dir;
    const QString backup = dir.filePath(QStringLiteral("respaldo.db"));
    // A second daemon process makes the backup from the data folder the first one is serving.
    std::tie(code, out) = Daemon({QStringLiteral("--data"), daemon.DataDir(), QStringLiteral("--respaldar"), backup});
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Respaldo escrito en "))) << out.toStdString();
    EXPECT_EQ(QFileInfo(backup).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "the backup holds password hashes: its owner's alone";
    EXPECT_TRUE(daemon.Running());

    // The folder does not exist yet, so the restore has to create it.
    const QString fresh = dir.filePath(QStringLiteral("nueva"));
    std::tie(code, out) = Daemon({QStringLiteral("--data"), fresh, QStringLiteral("--restaurar"), backup});
    ASSERT_EQ(code, 0) << out.toStdString();
    // The source is read only now, after the backup, so the comparison holds as long as the
    // serving daemon has written nothing to these tables in between.
    const auto before = Rows(source), after = Rows(fresh + QStringLiteral("/vnmtupex.db"));
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.at("SV_ENVIO").size(), 1u);
    // The demo user and the one added with --set-password.
    EXPECT_EQ(before.at("GN_USUAR").size(), 2u);
    EXPECT_GT(before.at("NM_DNCMO").size(), 1000u);
    EXPECT_TRUE(before == after) << "a row differs after the restore";

    // The restored server lets the user in with the password of the backup.
    appserver::TServer restored(appserver::DefaultSettings(fresh));
    // The user was set as "analista" and enters as "ANALISTA", so this also covers the case of the
    // name.
    EXPECT_FALSE(
        restored.Login(QStringLiteral("ANALISTA"), QStringLiteral("clave-de-prueba"), QStringLiteral("127.0.0.1"))
            .isEmpty());
}

TEST(Backup, BadFilesAreRefusedAndTouchNothing) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("datos"));
    const QString ini = dir.filePath(QStringLiteral("vnmtupexd.ini"));
    QFile(ini).open(QIODevice::WriteOnly);  // --init keeps the key of the stored secrets there
    const auto [made, says] =
        Daemon({QStringLiteral("--config"), ini, QStringLiteral("--data"), data, QStringLiteral("--init")});
    ASSERT_EQ(made, 0) << says.toStdString();
    // The state that each refused command below must leave as it is.
    const auto before = Rows(data + QStringLiteral("/vnmtupex.db"));
    QFile text(dir.filePath(QStringLiteral("texto.db")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("esto no es una base de datos\n");
    text.close();
    // The foreign database gets a folder of its own, because the last check counts the files in
    // the first one.
    QTemporaryDir other;
    const QString empty = other.filePath(QStringLiteral("vacia.db"));
    sqlite3* db = nullptr;
    sqlite3_open(empty.toUtf8().constData(), &db);
    // A sound SQLite file with an unrelated table: it gets past the check of the format and has to
    // be refused for its contents.
    sqlite3_exec(db, "CREATE TABLE OTRA (A INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Each case breaks one thing, and Says is the part of the message that tells its refusal from
    // the others; exit code 1 alone would not show which check answered.
    const struct {
        QStringList Args;
        const char* Says;
    } cases[] = {
        {{QStringLiteral("--restaurar"), dir.filePath(QStringLiteral("no-existe.db"))}, "No se puede leer el respaldo"},
        {{QStringLiteral("--restaurar"), text.fileName()}, "no es una base de datos SQLite sana"},
        {{QStringLiteral("--restaurar"), empty}, "no es un respaldo de este servidor"},
        {{QStringLiteral("--respaldar"), dir.filePath(QStringLiteral("no/hay/carpeta.db"))}, "no existe"},
        {{QStringLiteral("--respaldar"), QStringLiteral("a.db"), QStringLiteral("--restaurar"), QStringLiteral("b.db")},
         "no van juntos"},
        {{QStringLiteral("--respaldar")}, "falta el archivo"},
    };
    for (const auto& c : cases) {
        const auto [code, out] = Daemon(QStringList{QStringLiteral("--data"), data} + c.Args);
        EXPECT_EQ(code, 1) << c.Args.join(u' ').toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.Says))) << out.toStdString();
    }
    EXPECT_TRUE(Rows(data + QStringLiteral("/vnmtupex.db")) == before);
    // The two files are vnmtupexd.ini and texto.db. The listing does not go down into datos, so
    // only leftovers beside them are counted; a new file placed in this folder changes the number.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "a temporary file was left";
}

// Loads the fixture: the file as release 1.0.0 left it.
QString ReleaseDatabase(const QTemporaryDir& dir) {
    // An empty name reports a fixture that could not be read or run, and the caller checks it
    // before going on.
    QFile f(QStringLiteral(RELEASE_FIXTURE));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString file = dir.filePath(QStringLiteral("vnmtupex.db"));
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    // One call runs the whole script and stops at its first failing statement, so ok means that
    // all of it was applied.
    const bool ok = sqlite3_exec(db, f.readAll().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // SQLite records WAL mode in the file itself, so it is still in force when the server opens
    // the database.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ok ? file : QString();
}

TEST(SchemaUpgrade, ADatabaseOfTheReleaseIsUpgradedAtStartAndKeepsEveryRow) {
    QTemporaryDir dir;
    const QString file = ReleaseDatabase(dir);
    ASSERT_FALSE(file.isEmpty());
    // Taken before a server opens the file, because opening it is what upgrades it.
    const auto before = Rows(file);
    ASSERT_EQ(before.at("SV_ENVIO").size(), 2u);
    {
        appserver::TServer server(appserver::DefaultSettings(dir.path()));
        // The constructor has already upgraded the database by the time it returns, so the
        // versions must agree here.
        EXPECT_EQ(appserver::DatabaseSchemaVersion(server.Database()), appserver::SchemaVersion());
        EXPECT_GE(appserver::SchemaVersion(), 2);
        EXPECT_FALSE(server.Login(QStringLiteral("analista"), QStringLiteral("clave-de-prueba"), QStringLiteral("::1"))
                         .isEmpty());
    }
    const auto after = Rows(file);
    // Only the tables of the old release are walked, so an upgrade may add tables freely. Rows are
    // read with SELECT *, though: an upgrade that adds a column to an old table changes their text
    // and fails here, and one that drops a table makes at() throw.
    for (const auto& [table, rows] : before)
        EXPECT_TRUE(after.at(table) == rows) << table;
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    auto count = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        // A query that fails, for instance on a table that does not exist, gives -1 and so cannot
        // pass for a count of 0.
        const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'SV_CORRI_SERV'"), 1);
    const int upgrades = count("SELECT COUNT(*) FROM SV_VERSI");
    // The release's database counts as version 1 and each upgrade step leaves one row, so a
    // program at version 4 would leave 3.
    EXPECT_EQ(upgrades, appserver::SchemaVersion() - 1);
    // A second start applies nothing again; a database of a newer program is refused.
    appserver::TServer{appserver::DefaultSettings(dir.path())};
    EXPECT_EQ(count("SELECT COUNT(*) FROM SV_VERSI"), upgrades);
    // Version 999 lies far above the program's own, so the case still holds as upgrades are added.
    sqlite3_exec(db, "INSERT INTO SV_VERSI VALUES (999, 'futura', '2030-01-01T00:00:00.000')", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    // The refusal comes out of the constructor as an exception, so reaching the line after it
    // means that the newer database was accepted.
    try {
        appserver::TServer newer(appserver::DefaultSettings(dir.path()));
        ADD_FAILURE() << "a database of schema 999 was opened";
    } catch (const rtl::Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("tiene el esquema 999, más nuevo")))
            << e.Message().toStdString();
    }
}

}  // namespace
