/*
 * Copies the server's database to a file and back, with PostgreSQL's own tools or SQLite's backup
 * API as the driver setting says. A backup is written to a temporary file in the target's folder
 * and renamed over the target only after the copy succeeds. A restore examines the backup first
 * and then writes straight into the configured database. Failures end in Fail, whose
 * rtl::EDatabaseError carries the reason to the caller.
 */
#include "appserver/backup.h"

#include "rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <cstdio>
#include <sqlite3.h>

namespace appserver {

namespace {

[[noreturn]] void Fail(const QString& message) { throw rtl::EDatabaseError(message); }

// A SQLite connection closed with its scope.
struct TSqlite {
    sqlite3* Db = nullptr;
    TSqlite(const QString& file, int flags) {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &Db, flags, nullptr) != SQLITE_OK)
            Fail(QStringLiteral("No se pudo abrir %1: %2").arg(file, Error()));
        // A statement that meets another connection's lock retries for up to 10 seconds before it
        // reports busy.
        sqlite3_busy_timeout(Db, 10000);
    }
    // sqlite3_close refuses while a statement or backup is open, so Value and CopyPages finish
    // theirs before returning.
    ~TSqlite() { sqlite3_close(Db); }
    QString Error() const { return QString::fromUtf8(Db ? sqlite3_errmsg(Db) : "sin memoria"); }
    // The first column of the first row, or empty when the statement fails.
    QString Value(const char* sql) const {
        sqlite3_stmt* s = nullptr;
        QString v;
        if (sqlite3_prepare_v2(Db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        // The text is copied into v first, because finalizing frees SQLite's buffer. Finalizing a
        // null statement, as after a failed prepare, does nothing.
        sqlite3_finalize(s);
        return v;
    }
};

// Copies every page of one database into another with SQLite's backup API; waits while
// the source is being written and goes on.
void CopyPages(const TSqlite& from, const TSqlite& to, const QString& what) {
    // The destination comes first, and errors of the init call are kept in that connection.
    sqlite3_backup* b = sqlite3_backup_init(to.Db, "main", from.Db, "main");
    if (!b) Fail(what + QStringLiteral(": ") + to.Error());
    int rc;
    // SQLITE_OK means pages remain after these 256. The source is unlocked between steps, so
    // writers can get in; a busy or locked step is tried again after 50 ms.
    while ((rc = sqlite3_backup_step(b, 256)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        sqlite3_sleep(rc == SQLITE_OK ? 0 : 50);
    // Finishing before SQLITE_DONE rolls the destination back, so a failed restore leaves its old
    // contents. It must run before the throw below.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) Fail(what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errstr(rc)));
}

// A file written beside the target and put in its place only when complete.
QString TemporaryBeside(const QString& file) {
    const QFileInfo info(file);
    if (!info.absoluteDir().exists())
        Fail(QStringLiteral("La carpeta %1 del respaldo no existe").arg(info.absolutePath()));
    QTemporaryFile t(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    // The object dies on return but the file must stay for the copy, so the caller now has to
    // rename or remove it.
    t.setAutoRemove(false);
    if (!t.open()) Fail(QStringLiteral("No se puede escribir en %1: %2").arg(info.absolutePath(), t.errorString()));
    t.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // password hashes, secrets
    return t.fileName();
}

// Both names are in one folder, so the rename stays within a file system and replaces an existing
// backup in a single step.
void PutInPlace(const QString& temporary, const QString& file) {
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(temporary);
        Fail(QStringLiteral("No se pudo escribir el respaldo %1").arg(file));
    }
}

// Runs a PostgreSQL tool with the server's address and password in its environment.
void RunTool(const DatabaseSettings& s, const QString& tool, const QStringList& args, const QString& what) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGHOST"), s.Host);
    env.insert(QStringLiteral("PGPORT"), QString::number(s.Port));
    env.insert(QStringLiteral("PGUSER"), s.User);
    env.insert(QStringLiteral("PGDATABASE"), s.Name);
    // With no password in the settings, a PGPASSWORD inherited from the daemon's environment still
    // applies.
    if (!s.Password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), s.Password);
    p.setProcessEnvironment(env);
    // The tools report on standard error; merging it lets the message below quote their first
    // three lines.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, args);
    if (!p.waitForStarted()) Fail(QStringLiteral("No se pudo ejecutar %1 (paquete postgresql-client)").arg(tool));
    // No time limit, since a large database may take long.
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        Fail(what + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()).trimmed().section(u'\n', 0, 2));
}

}  // namespace

void BackupDatabase(const DatabaseSettings& s, const QString& file) {
    if (file.isEmpty()) Fail(QStringLiteral("Falta el archivo del respaldo"));
    const QString temporary = TemporaryBeside(file);
    try {
        if (s.Driver == u"QPSQL") {
            QStringList args{QStringLiteral("--format=custom"), QStringLiteral("--file=") + temporary};
            if (!s.Schema.isEmpty()) args << QStringLiteral("--schema=") + s.Schema;
            RunTool(s, QStringLiteral("pg_dump"), args, QStringLiteral("pg_dump no pudo hacer el respaldo"));
        } else {
            if (!QFileInfo::exists(s.File)) Fail(QStringLiteral("La base de datos %1 no existe").arg(s.File));
            const TSqlite from(s.File, SQLITE_OPEN_READONLY);
            // The temporary file exists with zero bytes, which SQLite opens as an empty database,
            // so no create flag is needed. Both connections close before the rename.
            const TSqlite to(temporary, SQLITE_OPEN_READWRITE);
            CopyPages(from, to, QStringLiteral("No se pudo copiar la base de datos"));
        }
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    PutInPlace(temporary, file);
}

void RestoreDatabase(const DatabaseSettings& s, const QString& file) {
    if (!QFileInfo(file).isFile() || !QFileInfo(file).isReadable())
        Fail(QStringLiteral("No se puede leer el respaldo %1").arg(file));
    if (s.Driver == u"QPSQL") {
        // The archive's table of contents first: a file that is not one touches nothing.
        RunTool(s, QStringLiteral("pg_restore"), {QStringLiteral("--list"), file},
                QStringLiteral("%1 no es un respaldo de pg_dump").arg(file));
        // One transaction covers the drops and the reload, so an error leaves the database as it
        // was.
        RunTool(s, QStringLiteral("pg_restore"),
                {QStringLiteral("--clean"), QStringLiteral("--if-exists"), QStringLiteral("--no-owner"),
                 QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error"),
                 QStringLiteral("--dbname=") + s.Name, file},
                QStringLiteral("pg_restore no pudo restaurar el respaldo"));
        return;
    }
    const TSqlite from(file, SQLITE_OPEN_READONLY);
    if (from.Value("PRAGMA quick_check") != u"ok")
        Fail(QStringLiteral("%1 no es una base de datos SQLite sana: %2").arg(file, from.Error()));
    // An empty file passes quick_check but counts 0 tables here and is refused. Both checks come
    // before the target is opened.
    if (from.Value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND UPPER(name) = 'GN_USUAR'") != u"1")
        Fail(QStringLiteral("%1 no es un respaldo de este servidor (no tiene sus tablas)").arg(file));
    QDir().mkpath(QFileInfo(s.File).absolutePath());
    const TSqlite to(s.File, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    CopyPages(from, to, QStringLiteral("No se pudo restaurar la base de datos"));
}

}  // namespace appserver
