/*
 * Fixes how Windows file names are split and how they are mapped onto the native file system. The
 * split functions work on text alone, while MapPath and the file functions look for existing parts
 * under the drive root, ignoring case. That root comes from SetDriveRoot, then from the
 * environment variable, then from a default, and it is state shared by all tests in the process,
 * so the tests that set it clear it again.
 */
#include "fixed_settings.h"
#include "rtl/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>

using namespace rtl;

TEST(Paths, SplitAsThePlatform) {
    const struct { const char *Name, *Path, *Dir, *File, *Ext; } cases[] = {
        {"C:\\varnek\\garh\\nm\\wrk\\VNmCTupex201706161405.xml", "C:\\varnek\\garh\\nm\\wrk\\",
         "C:\\varnek\\garh\\nm\\wrk", "VNmCTupex201706161405.xml", ".xml"},
        {"C:\\file.txt", "C:\\", "C:\\", "file.txt", ".txt"},
        {"C:file.txt", "C:", "C:", "file.txt", ".txt"},
        {"dir/sub/name.tar.gz", "dir/sub/", "dir/sub", "name.tar.gz", ".gz"},
        {"dir\\sub.d/name", "dir\\sub.d/", "dir\\sub.d", "name", ""},
        {"name.", "", "", "name.", "."},
        {".hidden", "", "", ".hidden", ".hidden"},
        {"\\", "\\", "\\", "", ""},
        {"a\\\\b", "a\\\\", "a\\\\", "b", ""},  // a doubled delimiter stays
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const QString n = QString::fromUtf8(c.Name);
        EXPECT_EQ(ExtractFilePath(n), QString::fromUtf8(c.Path)) << c.Name;
        EXPECT_EQ(ExtractFileDir(n), QString::fromUtf8(c.Dir)) << c.Name;
        EXPECT_EQ(ExtractFileName(n), QString::fromUtf8(c.File)) << c.Name;
        EXPECT_EQ(ExtractFileExt(n), QString::fromUtf8(c.Ext)) << c.Name;
    }
    EXPECT_EQ(ChangeFileExt(QStringLiteral("C:\\a.b\\log.txt"), QStringLiteral(".xml")), QStringLiteral("C:\\a.b\\log.xml"));
    // The dot belongs to the folder, so the extension is appended instead of replacing ".b\log".
    EXPECT_EQ(ChangeFileExt(QStringLiteral("C:\\a.b\\log"), QStringLiteral(".xml")), QStringLiteral("C:\\a.b\\log.xml"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("C:\\x")), QStringLiteral("C:\\x\\"));
    // A path written with forward slashes gets a forward slash.
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/tmp")), QStringLiteral("/tmp/"));
    EXPECT_EQ(ExcludeTrailingPathDelimiter(QStringLiteral("C:\\x\\")), QStringLiteral("C:\\x"));
}

TEST(Paths, FixedWindowsPathsUnderTheDriveRoot) {
    QTemporaryDir dir;
    // Cleaned so that it can be compared as text with the results of MapPath.
    const QString root = QDir::cleanPath(dir.path());
    SetDriveRoot(root);
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Varnek/Version")));
    QFile f(root + "/Varnek/Version/Textos.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString file = root + "/Varnek/Version/Textos.ini";
    // Parts that exist take their spelling on disk, whatever the case of the input, and repeated
    // slashes collapse. The drive alone maps to the root with no trailing slash.
    const struct { const char *In, *Out; } cases[] = {
        {"C:\\Varnek\\Version\\Textos.ini", "/Varnek/Version/Textos.ini"},
        {"c:\\varnek\\version\\textos.ini", "/Varnek/Version/Textos.ini"},
        {"C:/VARNEK//Version\\TEXTOS.INI", "/Varnek/Version/Textos.ini"},
        {"\\Varnek\\version\\textos.ini", "/Varnek/Version/Textos.ini"},
        {"C:\\varnek\\garh\\nm\\wrk\\x.xml", "/Varnek/garh/nm/wrk/x.xml"},  // missing parts keep their spelling
        {"C:\\..\\..\\etc\\passwd", "/etc/passwd"},                     // never above the root
        {"C:\\Varnek\\.\\Version\\..\\Version\\textos.ini", "/Varnek/Version/Textos.ini"},
        {"C:\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MapPath(QString::fromUtf8(c.In)), root + QString::fromUtf8(c.Out)) << c.In;
    // Other drives map to a folder beside the root, here drive_d in its parent.
    EXPECT_EQ(MapPath(QStringLiteral("D:\\x")), QFileInfo(root).path() + QStringLiteral("/drive_d/x"));
    // A relative name just has its slashes turned. A leading forward slash marks a native path,
    // which stays as it is, whereas a leading backslash above meant the drive root.
    EXPECT_EQ(MapPath(QStringLiteral("rel\\a.txt")), QStringLiteral("rel/a.txt"));
    EXPECT_EQ(MapPath(QStringLiteral("/abs/a.txt")), QStringLiteral("/abs/a.txt"));

    EXPECT_TRUE(FileExists(QStringLiteral("c:\\VARNEK\\version\\textos.ini")));
    // A folder does not count as a file.
    EXPECT_FALSE(FileExists(QStringLiteral("c:\\VARNEK\\version")));
    EXPECT_TRUE(DirectoryExists(QStringLiteral("c:\\VARNEK\\version")));
    EXPECT_TRUE(ForceDirectories(QStringLiteral("C:\\varnek\\garh\\nm\\wrk")));
    EXPECT_TRUE(QFileInfo(root + "/Varnek/garh/nm/wrk").isDir());  // created inside the existing "Varnek"
    EXPECT_FALSE(QFileInfo::exists(root + "/varnek"));
    EXPECT_TRUE(ForceDirectories(QStringLiteral("C:\\VARNEK\\GARH\\nm\\wrk")));  // already there
    // An empty name gives false and not an exception.
    EXPECT_FALSE(ForceDirectories(QString()));
    EXPECT_TRUE(DeleteFile(QStringLiteral("C:\\varnek\\version\\TEXTOS.ini")));
    EXPECT_FALSE(QFileInfo::exists(file));
    // Deleting a file that is gone reports false.
    EXPECT_FALSE(DeleteFile(QStringLiteral("C:\\varnek\\version\\TEXTOS.ini")));
    SetDriveRoot(QString());
}

TEST(Paths, DriveRootFromEnvironmentOrDefault) {
    // The root set in code must be cleared first, or the environment would not be consulted.
    SetDriveRoot(QString());
    const char* saved = std::getenv("VARNEK_DRIVE_ROOT");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string keep = saved ? saved : "";
    setenv("VARNEK_DRIVE_ROOT", "/srv/varnek/c/", 1);
    // The trailing slash is dropped, so that joining a path does not double it.
    EXPECT_EQ(DriveRoot(), QStringLiteral("/srv/varnek/c"));
    EXPECT_EQ(MapPath(QStringLiteral("C:\\Varnek\\x")), QStringLiteral("/srv/varnek/c/Varnek/x"));
    unsetenv("VARNEK_DRIVE_ROOT");
    // The variable is read anew on each call, so removing it takes effect at once.
    EXPECT_TRUE(DriveRoot().endsWith(QStringLiteral("/varnek/drive_c"))) << qPrintable(DriveRoot());
    if (saved) setenv("VARNEK_DRIVE_ROOT", keep.c_str(), 1);
}

TEST(Paths, RunningExecutable) {
    // Ties the test to the name of its executable; renaming the build target makes it fail.
    EXPECT_EQ(QFileInfo(ExeName()).fileName(), QStringLiteral("test_rtl"));
    EXPECT_TRUE(QFileInfo(ParamStr0()).isAbsolute());
}
