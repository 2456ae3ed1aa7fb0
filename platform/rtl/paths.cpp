/*
 * Maps Windows-style names to local files and splits names as plain text. MapPath starts from
 * DriveRoot and appends one component at a time, each looked up on disk by MatchEntry; a path that
 * is not in Windows form only has its backslashes turned. The existence checks, ForceDirectories
 * and DeleteFile map their argument first, while the Extract functions never touch the disk.
 * DriveRoot may read an INI file through TIniFile, whose constructor calls MapPath in turn.
 */
#include "paths.h"

#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QStringList>
#include <mutex>

namespace rtl {

namespace {

// Guards gRootOverride, which SetDriveRoot may change while another thread maps a path.
std::mutex gRootMutex;
QString gRootOverride;

bool IsDelimiter(QChar c) { return c == '\\' || c == '/'; }

// "C:\..." or "C:/..." (a drive) or "\..." (the root of the current drive).
bool IsWindowsPath(const QString& p, QChar& drive, qsizetype& rest) {
    // rest is where the components begin. The delimiter after the colon is not required, so "C:a"
    // maps like "C:\a".
    if (p.size() >= 2 && p[1] == ':' && p[0].isLetter() && p[0].unicode() < 128) {
        drive = p[0].toUpper();
        rest = 2;
        return true;
    }
    // Only a backslash counts here; a leading '/' marks a local path.
    if (!p.isEmpty() && p[0] == '\\') {
        drive = 'C';
        rest = 0;
        return true;
    }
    return false;
}

// The entry of dir whose name matches name without regard to case; the exact one first.
QString MatchEntry(const QString& dir, const QString& name) {
    // The exact test avoids listing the folder and settles the choice when two entries differ only
    // in case.
    if (QFileInfo::exists(dir + '/' + name)) return name;
    QDir d(dir);
    if (!d.exists()) return name;
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
    // With no match the name stays as typed, so a file about to be created gets the requested
    // spelling.
    return name;
}

} // namespace

QString DriveRoot() {
    {
        // The lock covers only the copy of the override; the lookup below runs without it and is
        // repeated on each call, as nothing is cached.
        std::lock_guard lock(gRootMutex);
        if (!gRootOverride.isEmpty()) return gRootOverride;
    }
    const QByteArray env = qgetenv("VARNEK_DRIVE_ROOT");
    if (!env.isEmpty()) return QDir::cleanPath(QString::fromLocal8Bit(env));
    const QString conf = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!conf.isEmpty()) {
        // This name must not be in Windows form: the constructor passes it to MapPath, which would
        // then call DriveRoot again without end.
        TIniFile ini(conf + QStringLiteral("/varnek/varnek.ini"));
        const QString r = ini.ReadString(QStringLiteral("Paths"), QStringLiteral("DriveRoot"), QString());
        if (!r.isEmpty()) return QDir::cleanPath(r);
    }
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/varnek/drive_c");
}

void SetDriveRoot(const QString& Folder) {
    std::lock_guard lock(gRootMutex);
    gRootOverride = Folder.isEmpty() ? QString() : QDir::cleanPath(Folder);
}

QString MapPath(const QString& WindowsOrLocalPath) {
    const QString& p = WindowsOrLocalPath;
    QChar drive;
    qsizetype rest = 0;
    if (!IsWindowsPath(p, drive, rest)) {
        QString local = p;
        local.replace('\\', '/');
        return local;
    }
    QString root = DriveRoot();
    // Other drives are siblings of the root: with "/x/drive_c", drive D is "/x/drive_d".
    if (drive != 'C') root = QFileInfo(root).path() + QStringLiteral("/drive_") + drive.toLower();
    // Components resolved lexically: "." dropped, ".." never climbs above the drive root.
    QStringList parts;
    for (const QString& c : p.mid(rest).split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts)) {
        if (c == QLatin1String(".")) continue;
        if (c == QLatin1String("..")) {
            // For "C:\a\..\..\b" the first ".." removes "a", the second finds nothing to remove,
            // and the result is "b" under the root.
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts << c;
    }
    QString out = root;
    // Order matters: each lookup lists the folder already matched in out, so a wrongly cased
    // parent must be resolved before its child.
    for (const QString& c : parts) out += '/' + MatchEntry(out, c);
    return out;
}

QString ExtractFilePath(const QString& FileName) {
    // Scans back to the last delimiter or colon: "C:\a\b.txt" gives "C:\a\", "C:b.txt" gives "C:",
    // and a bare name gives empty text.
    qsizetype i = FileName.size();
    while (i > 0 && !IsDelimiter(FileName[i - 1]) && FileName[i - 1] != ':') --i;
    return FileName.left(i);
}

QString ExtractFileDir(const QString& FileName) {
    QString p = ExtractFilePath(FileName);
    // Drop the trailing delimiter unless a drive mark or another delimiter precedes it
    // ("C:\", "\\"), or it is the whole path.
    if (p.size() > 1 && IsDelimiter(p.back()) && p[p.size() - 2] != ':' && !IsDelimiter(p[p.size() - 2])) p.chop(1);
    return p;
}

QString ExtractFileName(const QString& FileName) { return FileName.mid(ExtractFilePath(FileName).size()); }

QString ExtractFileExt(const QString& FileName) {
    qsizetype start = ExtractFilePath(FileName).size();
    qsizetype dot = FileName.lastIndexOf('.');
    // A dot before start belongs to a folder: in "C:\a.b\c" the dot is at 4 and start is 7, so
    // there is no extension.
    return dot >= start ? FileName.mid(dot) : QString();
}

QString ChangeFileExt(const QString& FileName, const QString& Extension) {
    qsizetype start = ExtractFilePath(FileName).size();
    qsizetype dot = FileName.lastIndexOf('.');
    return (dot >= start ? FileName.left(dot) : FileName) + Extension;
}

QString IncludeTrailingPathDelimiter(const QString& Path) {
    if (!Path.isEmpty() && IsDelimiter(Path.back())) return Path;
    // A backslash or a drive mark keeps the Windows style; a bare "data" gets '/'.
    bool windows = Path.contains('\\') || (Path.size() >= 2 && Path[1] == ':');
    return Path + (windows ? QChar('\\') : QChar('/'));
}

QString ExcludeTrailingPathDelimiter(const QString& Path) {
    QString p = Path;
    // A lone delimiter stays, but "C:\" becomes "C:", unlike in ExtractFileDir.
    if (p.size() > 1 && IsDelimiter(p.back())) p.chop(1);
    return p;
}

bool ForceDirectories(const QString& Dir) {
    if (Dir.isEmpty()) return false;
    return QDir().mkpath(MapPath(Dir));
}

bool FileExists(const QString& FileName) {
    QFileInfo fi(MapPath(FileName));
    return fi.exists() && !fi.isDir();
}

bool DirectoryExists(const QString& Dir) { return QFileInfo(MapPath(Dir)).isDir(); }

bool DeleteFile(const QString& FileName) {
    const QString p = MapPath(FileName);
    if (QFileInfo(p).isDir()) return false;
    return QFile::remove(p);
}

QString ParamStr0() {
    // The link names the running program whatever the current folder is; the result is empty where
    // the link does not exist.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe;
}

QString ExeName() { return ParamStr0(); }

} // namespace rtl
