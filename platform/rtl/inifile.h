#pragma once
// Read-only INI files with Windows semantics.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace rtl {

class TIniFile {
public:
    /// The name may be a fixed Windows path; it is mapped with MapPath. The file is read once
    /// here; a missing or unreadable file reads as empty. Nothing is ever created or written.
    explicit TIniFile(const QString& FileName);
    /// A settings file named by a local path, taken as it stands (no Windows mapping). As
    /// the programs' own settings have always been read, a section written again adds to the
    /// first and a key written again takes its last value.
    static TIniFile FromLocalFile(const QString& LocalPath);

    const QString& FileName() const { return FFileName; }
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    /// The value at "Section/Ident" as written (a text), or Default when it is not there.
    QVariant Value(const QString& Path, const QVariant& Default = {}) const;
    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;
    QStringList ReadSections() const;
    /// The keys of a section, in file order, each once.
    QStringList ReadSection(const QString& Section) const;

    /// Parses INI text (also used by the constructor).
    void LoadFromText(const QByteArray& Data);

private:
    struct Entry { QString Key; QString Value; };
    struct Section { QString Name; std::vector<Entry> Entries; };
    const Section* Find(const QString& Name) const;
    const Entry* Find(const QString& Section, const QString& Ident) const;
    QString FFileName;
    std::vector<Section> FSections;
    bool FLastWins = false;  // repeats merge, the last value kept (FromLocalFile)
};

} // namespace rtl
