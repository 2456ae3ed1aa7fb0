/*
 * Parses INI text into an ordered list of sections and entries in memory and answers lookups from
 * it. Both ways of opening a file end in LoadFromText, which decodes the bytes and treats repeated
 * names as FLastWins says. The readers go through the two Find overloads and fall back to the
 * caller's default when nothing matches. A file that cannot be opened leaves the list empty, so
 * callers see defaults rather than an error.
 */
#include "inifile.h"

#include "convert.h"
#include "paths.h"
#include "text.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace rtl {

namespace {

// UTF-8 (with or without a byte-order mark), UTF-16 with its mark, else Latin-1 text.
QString DecodeText(const QByteArray& data) {
    if (data.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(data.constData() + 3, data.size() - 3);
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder dec(data[0] == '\xFF' ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return dec.decode(data.mid(2));
    }
    // Stateless makes a sequence cut off at the end count as an error, so such data falls through
    // to Latin-1, where every byte maps to a character.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(data);
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(data);
}

// Names match as the system's profile functions do: without regard to case, any letter.
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString Unquote(const QString& v) {
    // Strips one matching outer pair only: "a' and a single quote mark stay as written. Blanks
    // inside the quotes survive because trimming happens before this.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.mid(1, v.size() - 2);
    return v;
}

} // namespace

TIniFile::TIniFile(const QString& FileName) : FFileName(MapPath(FileName)) {
    QFile f(FFileName);
    if (!FFileName.isEmpty() && f.open(QIODevice::ReadOnly)) LoadFromText(f.readAll());
}

TIniFile TIniFile::FromLocalFile(const QString& LocalPath) {
    // Built with an empty name because the constructor would run LocalPath through MapPath.
    // FLastWins has to be set before LoadFromText, which consults it at each repeat.
    TIniFile ini{QString()};
    ini.FFileName = LocalPath;
    ini.FLastWins = true;
    QFile f(LocalPath);
    if (!LocalPath.isEmpty() && f.open(QIODevice::ReadOnly)) ini.LoadFromText(f.readAll());
    return ini;
}

// Replaces whatever was loaded before. For [A] x=1, x=2, then [a] x=3, y=4, the default rule keeps
// x=1 and has no y; with FLastWins the result is x=3, y=4.
void TIniFile::LoadFromText(const QByteArray& Data) {
    FSections.clear();
    const QString text = DecodeText(Data);
    Section* current = nullptr;  // null before the first header, or in a repeated section
    qsizetype pos = 0;
    while (pos <= text.size()) {
        qsizetype nl = text.indexOf('\n', pos);
        if (nl < 0) nl = text.size();
        QString line = Trim(text.mid(pos, nl - pos));
        pos = nl + 1;
        if (line.isEmpty() || line[0] == ';') continue;
        if (line[0] == '[') {
            qsizetype close = line.indexOf(']');
            // A header without its closing bracket takes the rest of the line as its name; text
            // after a closing bracket is dropped.
            QString name = Trim(close < 0 ? line.mid(1) : line.mid(1, close - 1));
            // The first section of a name is the one read; a later repeat is ignored.
            auto seen = std::find_if(FSections.begin(), FSections.end(),
                                     [&](const Section& s) { return SameName(s.Name, name); });
            // Adding a section may move the others in memory, but current is reassigned at every
            // header, so no stale pointer is used.
            current = seen == FSections.end() ? &FSections.emplace_back(Section{name, {}})
                      : FLastWins             ? &*seen
                                              : nullptr;
            continue;
        }
        if (!current) continue;
        qsizetype eq = line.indexOf('=');
        // Skips lines with no equals sign or with nothing before it. Later equals signs belong to
        // the value, as does a semicolon after it.
        if (eq <= 0) continue;
        QString key = TrimRight(line.left(eq));
        Entry* seen = nullptr;
        for (Entry& e : current->Entries)
            if (SameName(e.Key, key)) {
                seen = &e;
                break;
            }
        if (!seen) current->Entries.push_back(Entry{key, Unquote(TrimLeft(line.mid(eq + 1)))});
        else if (FLastWins) seen->Value = Unquote(TrimLeft(line.mid(eq + 1)));
    }
}

// The returned pointer is valid only until the next LoadFromText.
const TIniFile::Section* TIniFile::Find(const QString& Name) const {
    const QString n = Trim(Name);
    for (const Section& s : FSections)
        if (SameName(s.Name, n)) return &s;
    return nullptr;
}

const TIniFile::Entry* TIniFile::Find(const QString& Section, const QString& Ident) const {
    const auto* s = Find(Section);
    if (!s) return nullptr;
    const QString k = Trim(Ident);
    for (const Entry& e : s->Entries)
        if (SameName(e.Key, k)) return &e;
    return nullptr;
}

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const {
    const Entry* e = Find(Section, Ident);
    // A key present with an empty value returns that empty text, not Default.
    return e ? e->Value : Default;
}

int TIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const {
    const Entry* e = Find(Section, Ident);
    if (!e) return Default;
    // Text that is not a number gives Default, just like a missing key.
    return StrToIntDef(e->Value, Default);
}

bool TIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const {
    // Any nonzero number is true; a word such as "true" is not a number and yields Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

QVariant TIniFile::Value(const QString& Path, const QVariant& Default) const {
    const qsizetype slash = Path.indexOf(u'/');
    // Only the first slash separates: "A/b/c" is key "b/c" in section A, and a path without one is
    // looked up in General.
    const Entry* e = slash < 0 ? Find(QStringLiteral("General"), Path) : Find(Path.left(slash), Path.mid(slash + 1));
    return e ? QVariant(e->Value) : Default;
}

bool TIniFile::SectionExists(const QString& Section) const { return Find(Section) != nullptr; }

bool TIniFile::ValueExists(const QString& Section, const QString& Ident) const {
    return Find(Section, Ident) != nullptr;
}

QStringList TIniFile::ReadSections() const {
    QStringList r;
    // Names come in file order, spelled as first written, each once because repeats were merged or
    // ignored on loading.
    for (const Section& s : FSections) r << s.Name;
    return r;
}

QStringList TIniFile::ReadSection(const QString& Section) const {
    QStringList r;
    if (const auto* s = Find(Section))
        for (const Entry& e : s->Entries) r << e.Key;
    return r;
}

} // namespace rtl
