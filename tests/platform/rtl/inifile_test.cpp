/*
 * Fixes how TIniFile reads settings text: which lines count, how names are matched and how values
 * are converted. Most cases load the text straight from memory; the last test reads through the
 * drive root and shows that reading neither creates nor changes a file. Lookups that find nothing
 * return the caller's default, which the tests use to tell a missing key from an empty one.
 */
#include "fixed_settings.h"
#include "rtl/inifile.h"
#include "rtl/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace rtl;

TEST(IniFile, WindowsSemantics) {
    // The empty name means that the content comes from LoadFromText. The braces matter: with
    // QString() this line would declare a function.
    TIniFile ini(QString{});
    ini.LoadFromText(
        "\xEF\xBB\xBF"
        "; comment line\r\n"
        "[FormatoFechaServidor]\r\n"
        "  Formato  =  yyyy-mm-dd  \r\n"
        "formato=second\r\n"
        "Quoted=\"  spaced  \"\r\n"
        "Single='x'\r\n"
        "Mismatched=\"x'\r\n"
        "Empty=\r\n"
        "Eq=a=b\r\n"
        "NoEquals\r\n"
        "; Hidden=1\r\n"
        "[ version ]\n"
        "MSSQL=1\n"
        "Num= $10\n"
        "[VERSION]\n"
        "MSSQL=2\n"
        "Other=3\n"
        "Tail=last\n"
        "[Año]\n"
        "Dirección=Calle 1");
    // Names match without regard to case or outer blanks, also for letters such as Ñ. The first
    // equals sign splits the line, so "Eq=a=b" gives a=b. One matching pair of quotes is removed
    // and the blanks inside it stay; mismatched quotes are kept.
    const struct { const char *Section, *Key, *Expected; } cases[] = {
        {"FormatoFechaServidor", "Formato", "yyyy-mm-dd"},
        {"formatofechaservidor", "FORMATO", "yyyy-mm-dd"},  // first occurrence wins
        {" FormatoFechaServidor ", " Formato ", "yyyy-mm-dd"},
        {"FormatoFechaServidor", "Quoted", "  spaced  "},
        {"FormatoFechaServidor", "Single", "x"},
        {"FormatoFechaServidor", "Mismatched", "\"x'"},
        {"FormatoFechaServidor", "Empty", ""},
        {"FormatoFechaServidor", "Eq", "a=b"},
        {"FormatoFechaServidor", "Hidden", "<none>"},
        {"FormatoFechaServidor", "; Hidden", "<none>"},
        {"Version", "mssql", "1"},
        {"VERSION", "Other", "<none>"},  // a repeated section is not read
        {"VERSION", "Tail", "<none>"},
        {"Missing", "Formato", "<none>"},
        {"AÑO", "DIRECCIÓN", "Calle 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key), QStringLiteral("<none>")),
                  QString::fromUtf8(c.Expected)) << c.Section << "/" << c.Key;
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("version"), QStringLiteral("MSSQL"), 0), 1);
    // A leading $ marks a hexadecimal number, so $10 reads as 16.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("version"), QStringLiteral("Num"), 0), 16);
    // Text that is no number gives the default.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormatoFechaServidor"), QStringLiteral("Formato"), 7), 7);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("version"), QStringLiteral("MSSQL"), false));
    // A repeated section is listed once, with the trimmed spelling of its first header.
    EXPECT_EQ(ini.ReadSections(), QStringList({"FormatoFechaServidor", "version", "Año"}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("VERSION")), QStringList({"MSSQL", "Num"}));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("version"), QStringLiteral("num")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Nada")));
}

TEST(IniFile, KeysBeforeAnySectionAndOddEncodings) {
    TIniFile ini(QString{});
    // The byte E1 is not valid UTF-8 at this place, so the text is taken as Latin-1.
    ini.LoadFromText("Orphan=1\n[S]\nA=\xE1\n");  // Latin-1 text
    // A key ahead of the first header cannot be reached, even with an empty section name.
    EXPECT_EQ(ini.ReadString(QStringLiteral(""), QStringLiteral("Orphan"), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("A"), QString()), QString::fromUtf8("á"));
    // The length is given because the text contains zero bytes. The literal is split before the 2
    // so that \0 and 2 are not joined into one octal escape.
    ini.LoadFromText(QByteArray("\xFF\xFE[\0S\0]\0\n\0B\0=\0" "2\0", 16));  // UTF-16 with its mark
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("b"), QString()), QStringLiteral("2"));
    ini.LoadFromText(QByteArray());
    // Each load replaces the earlier content, so empty text leaves no sections.
    EXPECT_TRUE(ini.ReadSections().isEmpty());
}

TEST(IniFile, ReadingNeverCreatesTheFile) {
    QTemporaryDir dir;
    SetDriveRoot(dir.path());
    {
        TIniFile missing(QStringLiteral("C:\\Varnek\\Version\\Textos.ini"));
        EXPECT_EQ(missing.ReadString(QStringLiteral("VERSION"), QStringLiteral("MSSQL"), QStringLiteral("d")), QStringLiteral("d"));
        // Neither the constructor nor the lookup may create the folder.
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Varnek"));
    }
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Varnek/Version")));
    QFile f(dir.path() + "/Varnek/Version/Textos.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[VERSION]\r\nMSSQL=1\r\n");
    // Closed before the time is taken, so that a late flush cannot change it.
    f.close();
    const QDateTime before = QFileInfo(f).lastModified();
    // Each spelling must reach the one file on disk, whatever its case or slashes.
    for (const char* spelling : {"C:\\Varnek\\Version\\Textos.ini", "c:\\varnek\\version\\textos.ini", "C:/VARNEK/version/TEXTOS.INI"}) {
        TIniFile ini(QString::fromUtf8(spelling));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Version"), QStringLiteral("mssql"), 0), 1) << spelling;
    }
    EXPECT_EQ(QFileInfo(f).lastModified(), before);
    // The root is shared by the whole process and must not keep pointing to this temporary
    // directory.
    SetDriveRoot(QString());
}
