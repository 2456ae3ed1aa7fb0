// Reader of the XML data packet. A small tokenizer of its own over the raw bytes: the format
// has quirks a strict XML parser rejects (character references to UTF-16 surrogate halves,
// undeclared single-byte text, raw line breaks kept inside attribute values).
#include "db/datapacket.h"
#include "db/datapacket_text.h"
#include "db/recordstore.h"

#include "rtl/decimaltext.h"
#include "rtl/exceptions.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace db {

namespace {

using namespace packet;

// How the document's bytes become text, chosen once in Start and fixed for the whole read. Ascii
// means that no byte of 0x80 or above was found, so bytes can be widened or handed on as UTF-8
// without decoding. Cp1252 is what remains when there are high bytes and neither a byte-order mark
// nor the declaration settles on UTF-8.
enum class Encoding { Ascii, Utf8, Cp1252 };

// ReadFields and ReadRows recurse once per nested level and compare their depth with this, so it
// bounds the stack they use. The outermost level is 0 and the test is "greater than": depths 0 to
// 16 pass and 17 is refused.
constexpr int kMaxDepth = 16;
// What one packet may declare: a bound on what its metadata can cost before it is read.
constexpr int kMaxAttributes = 10000;  // on one element
constexpr int kMaxFields = 10000;      // at every level together
constexpr int kMaxParams = 10000;      // PARAM elements together

// A view into the document's bytes that owns nothing and has no terminator. It stays valid only
// while the buffer it points into does, which is the caller's input or FConverted.
struct Span {
    const char* P = nullptr;
    int N = 0;
    bool Is(const char* Lit) const {  // ASCII case-insensitive comparison with a literal
        const int n = int(std::strlen(Lit));
        if (n != N) return false;
        for (int i = 0; i < n; ++i) {
            char a = P[i], b = Lit[i];
            if (a >= 'A' && a <= 'Z') a = char(a + 32);
            if (b >= 'A' && b <= 'Z') b = char(b + 32);
            if (a != b) return false;
        }
        return true;
    }
    // The case-sensitive form is a plain memcmp for the common exact match. The other form folds
    // case byte by byte, so letters outside ASCII need the comparison of decoded names at the end
    // of Match.
    bool IsBytes(const QByteArray& B, bool CaseSensitive) const {
        if (B.size() != N) return false;
        if (CaseSensitive) return std::memcmp(P, B.constData(), size_t(N)) == 0;
        return qstrnicmp(P, B.constData(), size_t(N)) == 0;
    }
};

// One attribute as it stands in the document, still undecoded. Value excludes the quotes, and Amp
// lets Text and Plain return the bytes directly when there is nothing to expand.
struct Attr {
    Span Name;
    Span Value;
    bool Amp = false;  // the value has entities
};

// One start or end tag. Callers reuse the same Tag across NextTag calls, and each parse clears
// Attrs, so a pointer to an attribute holds only until that Tag is read into again.
struct Tag {
    Span Name;
    bool End = false;        // </X>
    bool SelfClose = false;  // <X/>
    std::vector<Attr> Attrs;
};

/// A field's ROW name in the document's own bytes, for the fast match.
struct RowField {
    // Empty when a Cp1252 document cannot express the field name. An empty entry matches nothing,
    // because Name never returns a span without bytes.
    QByteArray AttrBytes;
    QByteArray RowTag;  // "ROW" + name, for nested fields
};

// A packet whose details cannot be written into their values as they are read.
struct TNotStreamed {};

// Single-use reader: Read calls Start to fix the buffer and encoding, then walks the document once
// from front to back with the cursor P. NextTag delivers one tag at a time; the METADATA methods
// turn tags into fields, parameters and logs, and ReadRows uses those fields to convert row
// attributes. Rows end up in the packet, in a sink or in a record store, depending on the
// constructor and on what the metadata declares. All problems in the input are reported by
// exception, so a packet that is returned was read to its end.
class Reader {
public:
    // Only a reference to Xml and pointers to the sinks are kept, so they must all outlive the
    // call to Read.
    explicit Reader(const QByteArray& Xml, const TDataPacketRowSink* Sink = nullptr,
                    const TDataPacketFieldsSink* Fields = nullptr)
        : FData(Xml), FSink(Sink), FFieldsSink(Fields) {}
    // Rows of a plain snapshot appended to Store, RowDone told after each.
    Reader(const QByteArray& Xml, TRecordStore& Store, bool& Streamed, const TDataPacketRowDone* RowDone,
           const TDataPacketFieldsSink* Fields)
        : FData(Xml), FSink(nullptr), FFieldsSink(Fields), FStore(&Store), FStreamed(&Streamed), FRowDone(RowDone) {}

    DataPacket Read() {
        Start();
        Tag t;
        if (!NextTag(t) || t.End || !t.Name.Is("DATAPACKET")) Fail(QStringLiteral("falta el elemento DATAPACKET"));
        CheckVersion(t);
        DataPacket pk;
        bool meta = false, rows = false;
        // A self-closed root never enters the loop and then fails below, since it has neither
        // METADATA nor ROWDATA.
        while (!t.SelfClose) {
            if (!NextTag(t)) Fail(QStringLiteral("el documento termina antes de cerrar DATAPACKET"));
            if (t.End) {
                if (!t.Name.Is("DATAPACKET")) Fail(QStringLiteral("cierre inesperado"));
                break;
            }
            if (t.Name.Is("METADATA")) {
                // METADATA must come first because the rows are converted with its fields as they
                // are read; it could not be applied to rows already taken.
                if (meta || rows) Fail(QStringLiteral("METADATA repetido o después de ROWDATA"));
                meta = true;
                if (!t.SelfClose) ReadMetadata(pk, 0);
            } else if (t.Name.Is("ROWDATA")) {
                if (rows) Fail(QStringLiteral("ROWDATA repetido"));
                rows = true;
                // Without a METADATA element the fields are inferred from the row attributes. An
                // empty METADATA still counts as present: no field is declared then, and the row
                // attributes are passed over.
                if (!t.SelfClose) ReadRows(pk, QByteArray("ROW"), "ROWDATA", !meta, 0);
            } else {
                SkipElement(t);
            }
        }
        if (!meta && !rows) Fail(QStringLiteral("el paquete de datos no tiene METADATA ni ROWDATA"));
        NothingAfterRoot();
        // A log can only be checked once the rows are counted, and it is read before them. When
        // the rows went to the store, pk.Rows is empty and the count has to come from the store.
        CheckChangeLog(pk.ChangeLog, FStreamed && *FStreamed ? FStore->RowCount() : int(pk.Rows.size()), QString());
        // The outermost packet is the only one at its level; CheckDetailLogs gathers the packets
        // of each deeper level from here.
        std::vector<const DataPacket*> top{&pk};
        CheckDetailLogs(pk.Fields, top);
        return pk;
    }

private:
    const QByteArray& FData;
    const TDataPacketRowSink* FSink;
    const TDataPacketFieldsSink* FFieldsSink;
    TRecordStore* FStore = nullptr;
    // The caller's flag, set when the first row reaches the store. It also tells ReadRows whether
    // the store has been laid out yet, so it must be false when reading starts.
    bool* FStreamed = nullptr;
    const TDataPacketRowDone* FRowDone = nullptr;
    const char* O = nullptr;  // where byte offsets count from: the input (or its UTF-8 form)
    const char* B = nullptr;  // document start (after a byte-order mark)
    // The read cursor, which every tokenizer step moves forward and Fail reports. Code that finds
    // a problem elsewhere sets P there first, so that the message gives the right byte.
    const char* P = nullptr;
    const char* E = nullptr;
    // Must live as long as the reader: for UTF-16 input B, P, E and all spans point into it
    // instead of into FData.
    QByteArray FConverted;  // UTF-16 input converted to UTF-8
    Encoding FEnc = Encoding::Ascii;
    int FFieldCount = 0;
    int FParamCount = 0;

    // Ends the read with the cursor's offset from O. For UTF-16 input that offset counts bytes of
    // the UTF-8 form, not of the original.
    [[noreturn]] void Fail(const QString& What) const {
        throw rtl::EDatabaseError(
            QStringLiteral("Paquete de datos XML no válido: %1 (byte %2)").arg(What).arg(qint64(P - O)));
    }

    static QString Shown(const QString& S) { return S.size() > 40 ? S.left(40) + QStringLiteral("...") : S; }

    // ---- encoding ------------------------------------------------------------------------

    void Start() {
        B = O = FData.constData();
        E = B + FData.size();
        const auto* u = reinterpret_cast<const unsigned char*>(B);
        const qsizetype n = FData.size();
        enum class Bom { None, Utf8, Utf16 } bom = Bom::None;
        // UTF-16 is recognised by its mark alone, and the byte order comes from which of the two
        // mark bytes is first. The units are assembled byte by byte, so neither the machine's byte
        // order nor the buffer's alignment matters.
        if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
            const bool le = u[0] == 0xFF;
            QString s;
            s.resize((n - 2) / 2);
            for (qsizetype i = 0; i < s.size(); ++i)
                s[i] = QChar(le ? char16_t(u[2 + 2 * i] | (u[3 + 2 * i] << 8))
                                : char16_t((u[2 + 2 * i] << 8) | u[3 + 2 * i]));
            // The tokenizer works on single bytes such as '<' and '=', so UTF-16 is brought to
            // UTF-8 before anything is parsed.
            FConverted = s.toUtf8();
            B = O = FConverted.constData();
            E = B + FConverted.size();
            bom = Bom::Utf16;
        } else if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
            // Only B moves past the mark; O stays at the start of the input, so reported offsets
            // still include these three bytes.
            B += 3;
            bom = Bom::Utf8;
        }
        P = B;
        // Checked over the whole document before parsing, with P moved to the null byte so that
        // the message points at it.
        if (const char* nul = static_cast<const char*>(std::memchr(B, 0, size_t(E - B)))) {
            P = nul;
            Fail(QStringLiteral("el paquete contiene un byte nulo"));
        }
        // A byte-order mark and the declaration must say the same.
        const QByteArray declared = DeclaredEncoding();
        const bool declaresUtf8 = declared == "utf-8" || declared == "utf8";
        if (bom == Bom::Utf8 && !declared.isEmpty() && !declaresUtf8)
            Fail(QStringLiteral("la marca de orden de bytes es de UTF-8 y la declaración dice \"%1\"")
                     .arg(Shown(QString::fromLatin1(declared))));
        if (bom == Bom::Utf16 && !declared.isEmpty() && !declared.startsWith("utf-16"))
            Fail(QStringLiteral("la marca de orden de bytes es de UTF-16 y la declaración dice \"%1\"")
                     .arg(Shown(QString::fromLatin1(declared))));
        // Finds the first byte outside ASCII. If there is none the encoding makes no difference
        // and the cheapest one is taken; otherwise the UTF-8 check can begin here, as everything
        // before it is valid.
        const char* high = B;
        while (high < E && static_cast<unsigned char>(*high) < 0x80)
            ++high;
        // A document that declares no encoding is the single-byte form: its bytes are the
        // writer's code page even where they happen to form UTF-8 ("Ã©" stays two
        // characters), and UTF-8 that does not hold up is read as the code page as well. A
        // document that says it is UTF-8 (by its declaration or its mark) must be.
        if (high == E) {
            FEnc = Encoding::Ascii;
        } else if (bom != Bom::None || declaresUtf8) {
            if (!QByteArrayView(high, E - high).isValidUtf8()) {
                // Moves the cursor to the offending byte, which the message then shows in
                // hexadecimal next to its offset.
                P = high + FirstInvalidUtf8(high, E);
                Fail(QStringLiteral("el byte 0x%1 no es UTF-8 válido y el paquete dice estar en UTF-8")
                         .arg(QString::number(static_cast<unsigned char>(*P), 16).toUpper()));
            }
            FEnc = Encoding::Utf8;
        } else {
            FEnc = Encoding::Cp1252;
        }
    }

    /// The encoding the XML declaration names, in lower case; empty when it names none.
    QByteArray DeclaredEncoding() const {
        // Looks only inside a declaration that opens the document. From <?xml version="1.0"
        // encoding="UTF-8"?> it lowers the text, steps over blanks and '=' after "encoding", and
        // returns what lies between the quotes: utf-8. A declaration without a closing "?>" or
        // without a quoted name counts as naming none.
        const QByteArrayView doc(B, E - B);
        if (!doc.startsWith("<?xml")) return {};
        const qsizetype end = doc.indexOf("?>");
        if (end < 0) return {};
        const QByteArray decl = doc.first(end).toByteArray().toLower();
        const qsizetype at = decl.indexOf("encoding");
        if (at < 0) return {};
        qsizetype q = at + 8;
        while (q < decl.size() && (Blank(decl[q]) || decl[q] == '='))
            ++q;
        if (q >= decl.size() || (decl[q] != '"' && decl[q] != '\'')) return {};
        const qsizetype close = decl.indexOf(decl[q], q + 1);
        return close < 0 ? QByteArray() : decl.mid(q + 1, close - q - 1).trimmed();
    }

    void CheckVersion(const Tag& Root) const {
        // A root without a Version attribute is accepted; the check applies only to a version that
        // is stated.
        for (const Attr& a : Root.Attrs) {
            if (!a.Name.Is("Version")) continue;
            const QString v = Text(a).trimmed();
            if (v != QLatin1String("2.0") && v != QLatin1String("1.0") && v != QLatin1String("2") &&
                v != QLatin1String("1"))
                Fail(QStringLiteral("versión de paquete desconocida \"%1\"").arg(Shown(v)));
        }
    }

    /// After the root only blanks, comments and processing instructions may follow.
    void NothingAfterRoot() {
        for (;;) {
            SkipBlanks();
            if (P >= E) return;
            if (E - P >= 2 && P[0] == '<' && P[1] == '?') {
                P += 2;
                SkipPast("?>", QStringLiteral("instrucción de proceso sin terminar"));
            } else if (E - P >= 4 && std::memcmp(P, "<!--", 4) == 0) {
                P += 4;
                SkipPast("-->", QStringLiteral("comentario sin terminar"));
            } else {
                // A second root or stray text ends here. Blanks, comments and processing
                // instructions were consumed above, and each turn of the loop moves P forward, so
                // the loop ends.
                Fail(QStringLiteral("hay contenido después de </DATAPACKET>"));
            }
        }
    }

    QString Raw(const char* p, int n) const {
        // Decodes bytes that hold no entities, or whose entities the caller deals with. In Cp1252
        // one byte gives exactly one UTF-16 unit, so the string can be allocated at its final
        // length and filled by index.
        switch (FEnc) {
        case Encoding::Ascii: return QString::fromLatin1(p, n);
        case Encoding::Utf8: return QString::fromUtf8(p, n);
        case Encoding::Cp1252: break;
        }
        QString s(n, Qt::Uninitialized);
        QChar* d = s.data();
        for (int i = 0; i < n; ++i)
            d[i] = QChar(Cp1252ToUnicode(static_cast<unsigned char>(p[i])));
        return s;
    }

    // The decoded value of an attribute. Line breaks and tabs inside it are kept as they are, not
    // turned into spaces.
    QString Text(const Attr& A) const { return Text(A.Value.P, A.Value.N, A.Amp); }

    // Copies the stretches between entities through Raw and expands each entity on its own. For
    // a&lt;b it adds "a", then "<", then "b". Expanded text is not scanned again, so &amp;lt;
    // gives the four characters "&lt;".
    QString Text(const char* v, int n, bool amp) const {
        if (!amp) return Raw(v, n);
        QString out;
        out.reserve(n);
        const char* q = v;
        const char* end = v + n;
        while (q < end) {
            const char* a = static_cast<const char*>(std::memchr(q, '&', size_t(end - q)));
            if (!a) {
                out += Raw(q, int(end - q));
                break;
            }
            if (a > q) out += Raw(q, int(a - q));
            // The search for the semicolon covers 16 bytes counted from the '&', which leaves at
            // most 14 for the name. A lone '&' in a long text is therefore refused quickly instead
            // of being paired with a distant semicolon.
            const char* semi = static_cast<const char*>(std::memchr(a, ';', size_t(std::min<qsizetype>(end - a, 16))));
            if (!semi) Fail(QStringLiteral("referencia de entidad sin terminar"));
            Entity(out, Span{a + 1, int(semi - a - 1)});
            q = semi + 1;
        }
        return out;
    }

    void Entity(QString& Out, Span Name) const {
        if (Name.Is("lt")) Out += QLatin1Char('<');
        else if (Name.Is("gt")) Out += QLatin1Char('>');
        else if (Name.Is("amp")) Out += QLatin1Char('&');
        else if (Name.Is("quot")) Out += QLatin1Char('"');
        else if (Name.Is("apos")) Out += QLatin1Char('\'');
        else if (Name.N >= 2 && Name.P[0] == '#') {
            // A code point, or a UTF-16 code unit: surrogate halves join in the string.
            const bool hex = Name.P[1] == 'x' || Name.P[1] == 'X';
            // Skips "#" or "#x". The number must then use up all the remaining bytes, so "&#x;"
            // and "&#12a;" are refused, as are zero and anything above 0x10FFFF.
            const char* d = Name.P + (hex ? 2 : 1);
            const char* e = Name.P + Name.N;
            uint32_t cp = 0;
            auto r = std::from_chars(d, e, cp, hex ? 16 : 10);
            if (d == e || r.ec != std::errc() || r.ptr != e || cp == 0 || cp > 0x10FFFF)
                Fail(QStringLiteral("referencia de carácter no válida \"&%1;\"")
                         .arg(QString::fromLatin1(Name.P, Name.N)));
            if (cp >= 0x10000) {
                const char32_t c = cp;
                Out += QString::fromUcs4(&c, 1);
            } else {
                // A surrogate half is added as it is. For example &#55357;&#56832; adds 0xD83D and
                // then 0xDE00, which together are the single character U+1F600.
                Out += QChar(char16_t(cp));
            }
        } else {
            Fail(QStringLiteral("entidad desconocida \"&%1;\"").arg(Shown(QString::fromLatin1(Name.P, Name.N))));
        }
    }

    // ---- tokenizer -----------------------------------------------------------------------

    static bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void SkipBlanks() {
        while (P < E && Blank(*P))
            ++P;
    }

    // Moves P to just after the next Lit, or fails with What. On failure P has not moved, so the
    // reported byte is where the unterminated construct began and not the end of the document.
    void SkipPast(const char* Lit, const QString& What) {
        const size_t n = std::strlen(Lit);
        for (const char* q = P; q + n <= E; ++q) {
            q = static_cast<const char*>(std::memchr(q, Lit[0], size_t(E - q)));
            if (!q || q + n > E) break;
            if (std::memcmp(q, Lit, n) == 0) {
                P = q + n;
                return;
            }
        }
        Fail(What);
    }

    /// Next element tag, skipping text, comments and processing instructions. Its attributes
    /// are checked for repeated names unless Row says the caller checks a row's itself.
    bool NextTag(Tag& T, bool Row = false) {
        for (;;) {
            // Text between tags is passed over without a look, because the packet keeps its data
            // in attributes. Running out of '<' is not an error here: the function returns false
            // and the caller decides what that means.
            const char* lt = static_cast<const char*>(std::memchr(P, '<', size_t(E - P)));
            if (!lt) {
                P = E;
                return false;
            }
            P = lt + 1;
            if (P >= E) Fail(QStringLiteral("etiqueta incompleta"));
            if (*P == '?') {
                SkipPast("?>", QStringLiteral("instrucción de proceso sin terminar"));
            } else if (*P == '!') {
                if (E - P >= 3 && P[1] == '-' && P[2] == '-') {
                    P += 3;
                    SkipPast("-->", QStringLiteral("comentario sin terminar"));
                } else if (E - P >= 8 && std::memcmp(P, "![CDATA[", 8) == 0) {
                    // P still stands on the "!" here; the section is skipped whole, so a '<'
                    // inside it is not taken for a tag.
                    SkipPast("]]>", QStringLiteral("sección CDATA sin terminar"));
                } else {
                    // Refusing document type declarations means that the entities known to Entity
                    // and the numeric references are the only ones there can be.
                    Fail(QStringLiteral("no se admiten declaraciones de tipo de documento ni "
                                        "de entidades"));
                }
            } else {
                ParseTag(T);
                // Rows skip this because ReadRows already marks each field as it is given a value,
                // and makes the full comparison only for rows with names it did not match.
                if (!Row) CheckDuplicates(T);
                return true;
            }
        }
    }

    // Takes everything up to a blank or one of / > = <, without judging which characters a name
    // may have. It always returns at least one byte, and it fails at the end of the document, so
    // after it P can be read.
    Span Name() {
        const char* s = P;
        while (P < E && !Blank(*P) && *P != '/' && *P != '>' && *P != '=' && *P != '<')
            ++P;
        if (P == s) Fail(QStringLiteral("se esperaba un nombre"));
        if (P >= E) Fail(QStringLiteral("etiqueta incompleta"));
        return Span{s, int(P - s)};
    }

    // Expects P on the first byte after '<' and leaves it after the closing '>'. Clearing Attrs
    // instead of replacing it keeps its memory for the next tag.
    void ParseTag(Tag& T) {
        T.Attrs.clear();
        T.SelfClose = false;
        T.End = *P == '/';
        if (T.End) ++P;
        T.Name = Name();
        for (;;) {
            SkipBlanks();
            if (P >= E) Fail(QStringLiteral("etiqueta incompleta"));
            if (*P == '>') {
                ++P;
                return;
            }
            if (*P == '/' && !T.End) {
                if (P + 1 >= E || P[1] != '>') Fail(QStringLiteral("se esperaba \"/>\""));
                P += 2;
                T.SelfClose = true;
                return;
            }
            // An end tag may have blanks after its name but no attributes and no "/".
            if (T.End) Fail(QStringLiteral("se esperaba \">\""));
            Attr a;
            a.Name = Name();
            SkipBlanks();
            if (P >= E || *P != '=') Fail(QStringLiteral("se esperaba \"=\" tras un atributo"));
            ++P;
            SkipBlanks();
            if (P >= E || (*P != '"' && *P != '\'')) Fail(QStringLiteral("se esperaba un valor entre comillas"));
            const char q = *P++;
            // Only the quote that opened the value closes it, so the other kind of quote, '<', '>'
            // and line breaks can all be part of the value.
            const char* close = static_cast<const char*>(std::memchr(P, q, size_t(E - P)));
            if (!close) Fail(QStringLiteral("valor de atributo sin terminar"));
            // Spans hold their length as an int, so the length is checked before it is narrowed.
            if (close - P > std::numeric_limits<int>::max()) Fail(QStringLiteral("valor de atributo demasiado largo"));
            a.Value = Span{P, int(close - P)};
            a.Amp = std::memchr(P, '&', size_t(close - P)) != nullptr;
            P = close + 1;
            if (T.Attrs.size() >= size_t(kMaxAttributes))
                Fail(QStringLiteral("el elemento %1 tiene más de %2 atributos")
                         .arg(Shown(Raw(T.Name.P, T.Name.N)))
                         .arg(kMaxAttributes));
            T.Attrs.push_back(a);
        }
    }

    static bool SameName(const Span& A, const Span& B) { return A.N == B.N && qstrnicmp(A.P, B.P, size_t(A.N)) == 0; }

    /// Two attributes of one name (without regard to case, as names are matched) are refused.
    void CheckDuplicates(const Tag& T) const {
        const size_t n = T.Attrs.size();
        if (n < 2) return;
        const Attr* twice = nullptr;
        // Up to 16 attributes are compared pairwise without allocating; beyond that, sorting
        // pointers avoids a cost that grows with the square of the count.
        if (n <= 16) {
            for (size_t i = 1; i < n && !twice; ++i)
                for (size_t j = 0; j < i; ++j)
                    if (SameName(T.Attrs[i].Name, T.Attrs[j].Name)) {
                        twice = &T.Attrs[i];
                        break;
                    }
        } else {
            std::vector<const Attr*> sorted;
            sorted.reserve(n);
            for (const Attr& a : T.Attrs)
                sorted.push_back(&a);
            // Orders by length and then by name without regard to case. Names that SameName treats
            // as equal compare as equal here too, so after sorting they are neighbours and one
            // pass over adjacent pairs finds them.
            auto less = [](const Attr* a, const Attr* b) {
                if (a->Name.N != b->Name.N) return a->Name.N < b->Name.N;
                return qstrnicmp(a->Name.P, b->Name.P, size_t(a->Name.N)) < 0;
            };
            std::sort(sorted.begin(), sorted.end(), less);
            for (size_t i = 1; i < n && !twice; ++i)
                if (SameName(sorted[i]->Name, sorted[i - 1]->Name)) twice = sorted[i];
        }
        if (twice)
            Fail(QStringLiteral("el atributo %1 está repetido en el elemento %2")
                     .arg(Shown(Raw(twice->Name.P, twice->Name.N)), Shown(Raw(T.Name.P, T.Name.N))));
    }

    // Consumes everything up to the end of an element whose start tag has just been read; a
    // self-closed one has nothing to consume. It counts levels in a loop instead of recursing, so
    // deep nesting does not use up the stack.
    void SkipElement(const Tag& Open) {
        if (Open.SelfClose) return;
        int depth = 1;
        Tag t;
        while (depth > 0) {
            if (!NextTag(t)) Fail(QStringLiteral("el documento termina dentro de un elemento"));
            if (t.End) --depth;
            else if (!t.SelfClose && ++depth > 1000) Fail(QStringLiteral("anidamiento demasiado profundo"));
        }
    }

    // Reads the next tag inside Parent. The caller gets either a child's start tag, which it must
    // consume to its end, or Parent's own closing tag; any other closing tag and the end of the
    // document fail here.
    Tag Expect(const char* Parent) {
        Tag t;
        if (!NextTag(t)) Fail(QStringLiteral("el documento termina antes de cerrar %1").arg(QLatin1String(Parent)));
        if (t.End && !t.Name.Is(Parent))
            Fail(QStringLiteral("cierre inesperado dentro de %1").arg(QLatin1String(Parent)));
        return t;
    }

    // ---- METADATA ------------------------------------------------------------------------

    void ReadMetadata(DataPacket& Pk, int Depth) {
        for (;;) {
            Tag t = Expect("METADATA");
            if (t.End) return;
            if (t.Name.Is("FIELDS")) {
                if (!t.SelfClose) ReadFields(Pk.Fields, Depth);
            } else if (t.Name.Is("PARAMS")) {
                ReadParams(t, Pk.Params, Pk.ChangeLog);
            } else {
                // Elements that are not known are skipped with their content, so additions to the
                // metadata do not stop the read.
                SkipElement(t);
            }
        }
    }

    DataPacketAttributes Attributes(const Tag& T) const {
        DataPacketAttributes r;
        r.reserve(T.Attrs.size());
        for (const Attr& a : T.Attrs)
            r.emplace_back(Raw(a.Name.P, a.Name.N), Text(a));
        return r;
    }

    // PARAMS: its attributes, a change log parsed from its bytes (its text stays out of
    // the attributes, which keep its place only), and its PARAM children.
    void ReadParams(const Tag& Open, DataPacketParams& Params, std::vector<DataPacketChange>& Log) {
        Params.Attributes.clear();  // a second PARAMS replaces the first one's attributes
        Params.Attributes.reserve(Open.Attrs.size());
        for (const Attr& a : Open.Attrs) {
            if (a.Name.Is("CHANGE_LOG")) {
                ParseChangeLog(Log, a);
                Params.Attributes.emplace_back(Raw(a.Name.P, a.Name.N), QString());
            } else {
                Params.Attributes.emplace_back(Raw(a.Name.P, a.Name.N), Text(a));
            }
        }
        // The attributes have been taken by now, so a self-closed PARAMS still contributes them
        // and its change log.
        if (Open.SelfClose) return;
        for (;;) {
            Tag t = Expect("PARAMS");
            if (t.End) return;
            if (t.Name.Is("PARAM")) Params.Params.push_back(Param(t));
            // Runs for PARAM as well: its data is in its attributes, and whatever it encloses
            // still has to be passed over.
            SkipElement(t);
        }
    }

    DataPacketParam Param(const Tag& T) {
        if (++FParamCount > kMaxParams)
            Fail(QStringLiteral("el paquete tiene más de %1 elementos PARAM").arg(kMaxParams));
        return DataPacketParam{Attributes(T)};
    }

    void ParseChangeLog(std::vector<DataPacketChange>& Log, const Attr& A) {
        // b must stay in scope for the whole loop, since q walks its buffer when the value had
        // entities.
        Bytes b = Plain(A);
        Log.reserve(Log.size() + size_t((b.E - b.P + 1) / 6));  // a triplet takes 6 bytes or more
        int part = 0;
        int v[3];
        for (const char* q = b.P;;) {
            while (q < b.E && Blank(*q))
                ++q;
            if (q == b.E) break;
            // Each number must be followed by a blank or the end. "1 0 4 2 0 8" gives the triplets
            // (1,0,4) and (2,0,8), while "1,0,4" fails at the comma. A number too large for an int
            // is refused as well.
            auto r = std::from_chars(q, b.E, v[part]);
            if (r.ec != std::errc() || (r.ptr < b.E && !Blank(*r.ptr)))
                Fail(QStringLiteral("CHANGE_LOG tiene valores que no son números"));
            q = r.ptr;
            if (++part == 3) {
                Log.push_back(DataPacketChange{v[0], v[1], v[2]});
                part = 0;
            }
        }
        // A leftover of one or two numbers means that the log was cut or is malformed.
        if (part != 0) Fail(QStringLiteral("CHANGE_LOG no está formado por ternas"));
    }

    // Row positions of a log against the rows they count (Where names a nested field).
    void CheckChangeLog(const std::vector<DataPacketChange>& Log, int Rows, const QString& Where) const {
        // Rows are counted from 1. Row must name an existing one, while Previous may also be 0.
        // With 3 rows, Row 4 or Previous 4 is refused. The exception is thrown here and not
        // through Fail, because the cursor is past the root by this time and its offset would not
        // locate the log.
        for (const auto& c : Log)
            if (c.Row < 1 || c.Row > Rows || c.Previous < 0 || c.Previous > Rows) {
                const QString of = Where.isEmpty() ? QString() : QStringLiteral(" del campo %1").arg(Shown(Where));
                throw rtl::EDatabaseError(QStringLiteral("Paquete de datos XML no válido: CHANGE_LOG%1 se refiere a la "
                                                         "fila %2, y hay %3")
                                              .arg(of)
                                              .arg(c.Row > Rows || c.Row < 1 ? c.Row : c.Previous)
                                              .arg(Rows));
            }
    }

    // The logs of nested fields count every detail row of their field at that depth.
    void CheckDetailLogs(const std::vector<DataPacketField>& Fields,
                         const std::vector<const DataPacket*>& Level) const {
        // Level holds the packets of one depth. For each nested field the detail packets of all
        // their rows are gathered, their rows are counted together and checked against the field's
        // log, and the same list becomes Level for the fields one step deeper.
        for (size_t k = 0; k < Fields.size(); ++k) {
            if (Fields[k].DataType != TFieldType::ftDataSet) continue;
            std::vector<const DataPacket*> details;
            int rows = 0;
            // Details has one entry per row and, inside it, one packet per field position. Rows
            // streamed into the store leave no Details, but that way is taken only when no nested
            // field has a log, so there is nothing to check then.
            for (const DataPacket* p : Level)
                for (const auto& d : p->Details)
                    if (k < d.size()) {
                        details.push_back(&d[k]);
                        rows += int(d[k].Rows.size());
                    }
            CheckChangeLog(Fields[k].ChangeLog, rows, Fields[k].Name);
            CheckDetailLogs(Fields[k].Fields, details);
        }
    }

    // Looks at the first letter only, so "true", "TRUE" and "T" all count; anything else, the
    // empty text included, is false.
    static bool True(const QString& S) { return S.startsWith('t', Qt::CaseInsensitive); }

    // For sizes and decimals: blanks around the number are allowed, negative and unreadable values
    // fail. What names the attribute in the message.
    int Number(const QString& S, const QString& What) const {
        bool ok = false;
        const int v = S.trimmed().toInt(&ok);
        if (!ok || v < 0) Fail(QStringLiteral("%1 \"%2\" no es un número válido").arg(What, Shown(S)));
        return v;
    }

    void ReadFields(std::vector<DataPacketField>& Fields, int Depth) {
        // Nested FIELDS come back here through their FIELD, one depth further; this stops the
        // recursion before a level is read.
        if (Depth > kMaxDepth) Fail(QStringLiteral("anidamiento demasiado profundo"));
        for (;;) {
            Tag t = Expect("FIELDS");
            if (t.End) return;
            if (!t.Name.Is("FIELD")) {
                SkipElement(t);
                continue;
            }
            if (++FFieldCount > kMaxFields) Fail(QStringLiteral("el paquete tiene más de %1 campos").arg(kMaxFields));
            DataPacketField f;
            QString type, sub, width;
            bool hasAttr = false;
            for (const Attr& a : t.Attrs) {
                const QString v = Text(a);
                if (a.Name.Is("attrname")) f.AttrName = v, hasAttr = true;
                else if (a.Name.Is("fieldname")) f.Name = v;
                else if (a.Name.Is("fieldtype")) type = v;
                else if (a.Name.Is("SUBTYPE")) sub = v;
                else if (a.Name.Is("WIDTH")) width = v;
                else if (a.Name.Is("DECIMALS")) f.Decimals = Number(v, QStringLiteral("DECIMALS"));
                else if (a.Name.Is("readonly")) f.ReadOnly = True(v);
                else if (a.Name.Is("required")) f.Required = True(v);
                else if (a.Name.Is("hidden")) f.Hidden = True(v);
                else if (a.Name.Is("linkfield")) f.LinkField = True(v);
                else f.Attributes.emplace_back(Raw(a.Name.P, a.Name.N), v);
            }
            // attrname is required because rows refer to the field by it; fieldname is optional
            // and falls back to it.
            if (!hasAttr || f.AttrName.isEmpty()) Fail(QStringLiteral("un campo no tiene attrname"));
            if (f.Name.isEmpty()) f.Name = f.AttrName;
            if (type.isEmpty()) Fail(QStringLiteral("el campo %1 no tiene fieldtype").arg(Shown(f.Name)));
            // The second lookup, without the subtype, serves only to choose the message: if the
            // type is known alone, the subtype is what is wrong.
            if (!DataPacketFieldTypeFromTokens(type, sub, f.DataType)) {
                TFieldType plain;
                if (sub.isEmpty() || !DataPacketFieldTypeFromTokens(type, QString(), plain))
                    Fail(QStringLiteral("tipo de campo desconocido \"%1\" en el campo %2")
                             .arg(Shown(type), Shown(f.Name)));
                Fail(QStringLiteral("subtipo desconocido \"%1\" del tipo %2 en el campo %3")
                         .arg(Shown(sub), Shown(type), Shown(f.Name)));
            }
            f.SubType = sub;
            if (!width.isEmpty()) {
                f.Size = Number(width, QStringLiteral("WIDTH"));
                // For this type WIDTH counts bytes and each UTF-16 unit takes two, so a WIDTH of
                // 40 becomes a Size of 20.
                if (type.compare(QLatin1String("string.uni"), Qt::CaseInsensitive) == 0) f.Size /= 2;
            }
            // Fields are found by either name without regard to case: a second one of the
            // same name could never be reached.
            for (const auto& g : Fields) {
                if (g.AttrName.compare(f.AttrName, Qt::CaseInsensitive) == 0)
                    Fail(QStringLiteral("campo repetido %1").arg(Shown(f.AttrName)));
                if (g.Name.compare(f.Name, Qt::CaseInsensitive) == 0)
                    Fail(QStringLiteral("campo repetido %1").arg(Shown(f.Name)));
            }
            if (!t.SelfClose) {
                for (;;) {
                    Tag c = Expect("FIELD");
                    if (c.End) break;
                    if (c.Name.Is("PARAM")) {
                        f.Params.push_back(Param(c));
                        SkipElement(c);
                    } else if (c.Name.Is("FIELDS")) {
                        // The nested field's own layout goes into f.Fields. ReadRowChildren later
                        // copies it as the fields of each detail's rows.
                        if (!c.SelfClose) ReadFields(f.Fields, Depth + 1);
                    } else if (c.Name.Is("PARAMS")) {
                        ReadParams(c, f.NestedParams, f.ChangeLog);
                    } else {
                        SkipElement(c);
                    }
                }
            }
            Fields.push_back(std::move(f));
        }
    }

    // ---- ROWDATA -------------------------------------------------------------------------

    QByteArray Encoded(const QString& S) const {
        // Turns a decoded field name back into the bytes it would have in this document, so that
        // row attributes can be compared without decoding each one. Ascii documents take the UTF-8
        // form, which is identical for ASCII names.
        if (FEnc != Encoding::Cp1252) return S.toUtf8();
        QByteArray r;
        for (QChar c : S) {
            const int b = UnicodeToCp1252(c.unicode());
            if (b < 0) return {};  // cannot be written in this document: slow path only
            r.append(char(b));
        }
        return r;
    }

    // Gives one entry per field at the same index. ReadRows extends both lists together when it
    // infers fields, and Match depends on that correspondence. RowTag stays empty for fields that
    // are not nested, which is how ReadRowChildren tells them apart.
    std::vector<RowField> Layout(const std::vector<DataPacketField>& Fields) const {
        std::vector<RowField> r(Fields.size());
        for (size_t i = 0; i < Fields.size(); ++i) {
            r[i].AttrBytes = Encoded(Fields[i].AttrName);
            if (Fields[i].DataType == TFieldType::ftDataSet) r[i].RowTag = "ROW" + r[i].AttrBytes;
        }
        return r;
    }

    // Returns the index of the field an attribute belongs to, or -1. Attributes usually follow
    // field order, so the expected position is tried first. With fields ID, NAME and CITY and a
    // row of ID and CITY, ID matches at 0, CITY misses at 1 and is found at 2 by the scan, and the
    // next guess is 3. Decoding the name comes last and catches case differences in letters
    // outside ASCII.
    int Match(const std::vector<DataPacketField>& Fields, const std::vector<RowField>& L, const Span& N,
              int Expected) const {
        if (Expected < int(L.size()) && N.IsBytes(L[Expected].AttrBytes, true)) return Expected;
        for (size_t i = 0; i < L.size(); ++i)
            if (N.IsBytes(L[i].AttrBytes, false)) return int(i);
        const QString name = Raw(N.P, N.N);
        for (size_t i = 0; i < Fields.size(); ++i)
            if (Fields[i].AttrName.compare(name, Qt::CaseInsensitive) == 0) return int(i);
        return -1;
    }

    // Out, when given, takes the rows (of a detail) instead of Pk.
    void ReadRows(DataPacket& Pk, const QByteArray& RowTag, const char* EndTag, bool Infer, int Depth,
                  TDataPacketWriter* Out = nullptr) {
        // Reads rows up to EndTag and sends each to one of four places: the detail writer Out, the
        // record store, the row sink, or Pk itself. The choice between store, sink and packet is
        // made once, before the first row, from what the metadata declared.
        if (Depth > kMaxDepth) Fail(QStringLiteral("anidamiento demasiado profundo"));
        std::vector<RowField> layout = Layout(Pk.Fields);
        bool nested = false;
        for (const auto& f : Pk.Fields)
            nested |= f.DataType == TFieldType::ftDataSet;
        // Into a store go the rows of a change log too, with their states: the caller sorts
        // them out, so they are not told one by one. Details without a log of their own at
        // any depth go into their field's value as the detail's packet, as they are read.
        const bool logged = !Pk.ChangeLog.empty();
        // Inferred fields are excluded because the column set may still grow with later rows,
        // while the store is laid out at the first one.
        const bool store = FStore && Depth == 0 && !Infer && (!nested || !DetailLogs(Pk.Fields));
        // Left empty when details are not streamed; the code below uses that to choose between
        // writers and Details.
        std::vector<std::unique_ptr<TDataPacketWriter>> writers(store && nested ? Pk.Fields.size() : 0);
        // The row sink takes plain rows only. With nested fields, a change log or inferred fields
        // the rows go into the packet, where their details and states can be kept.
        const bool sink = store || ((FSink && *FSink) && Depth == 0 && !Infer && !nested && !logged);
        // Announced once, before any row, and only when rows will be streamed. A self-closed
        // ROWDATA never gets here, so no fields are announced for it.
        if (sink && FFieldsSink && *FFieldsSink) (*FFieldsSink)(Pk.Fields);
        // Into a store, a text without entities of a UTF-8 packet goes into its cell from its
        // bytes; here only where it is (its attribute, the last for the field) is kept.
        std::vector<const Attr*> direct(store ? Pk.Fields.size() : 0, nullptr);
        // The row each field was last given a value in: a second value in one row is refused.
        std::vector<uint32_t> seen(Pk.Fields.size(), 0);
        // Counts rows to stamp the entries of seen, which avoids clearing the list for every row.
        // 0 means "never given", so the first row is number 1.
        uint32_t rowNo = 0;
        Tag t;
        for (;;) {
            if (!NextTag(t, true))
                Fail(QStringLiteral("el documento termina antes de cerrar %1").arg(QLatin1String(EndTag)));
            if (t.End) {
                if (!t.Name.Is(EndTag) && !t.Name.IsBytes(QByteArray(EndTag), false))
                    Fail(QStringLiteral("cierre inesperado dentro de %1").arg(QLatin1String(EndTag)));
                return;
            }
            // Other elements among the rows are skipped. They were read as possible rows, without
            // the check for repeated names, so it is made here.
            if (!t.Name.IsBytes(RowTag, false)) {
                CheckDuplicates(t);
                SkipElement(t);
                continue;
            }
            // Fields that have no attribute in this row keep this Null.
            std::vector<rtl::Variant> row(Pk.Fields.size(), rtl::Variant::Null());
            int state = 0;
            int expected = 0;
            bool unmatched = false;
            if (++rowNo == 0) {  // the generations wrapped: start the marks again
                std::fill(seen.begin(), seen.end(), 0);
                rowNo = 1;
            }
            for (const Attr& a : t.Attrs) {
                int k = Match(Pk.Fields, layout, a.Name, expected);
                if (k < 0) {
                    unmatched = true;  // RowState and other names: the whole tag is checked below
                    if (a.Name.Is("RowState")) {
                        int64_t v;
                        if (!Number64(a, v) || v < 0 || v > 0xFFFF)
                            Fail(QStringLiteral("RowState \"%1\" no es válido").arg(Shown(Text(a))));
                        state = int(v);
                        continue;
                    }
                    if (!Infer) continue;  // an attribute no field declares
                    DataPacketField f;
                    // An undeclared attribute becomes a new field. The rows already read are
                    // widened with Null so that every row keeps as many values as there are
                    // fields.
                    f.Name = f.AttrName = Raw(a.Name.P, a.Name.N);
                    Pk.Fields.push_back(f);
                    layout.push_back(RowField{QByteArray(a.Name.P, a.Name.N), {}});
                    for (auto& r : Pk.Rows)
                        r.push_back(rtl::Variant::Null());
                    row.push_back(rtl::Variant::Null());
                    seen.push_back(0);
                    k = int(Pk.Fields.size()) - 1;
                }
                if (seen[size_t(k)] == rowNo)
                    Fail(QStringLiteral("el atributo %1 está repetido en el elemento %2")
                             .arg(Shown(Raw(a.Name.P, a.Name.N)), Shown(Raw(t.Name.P, t.Name.N))));
                seen[size_t(k)] = rowNo;
                // Set from the field that matched and not from the attribute's position, so the
                // guess is right again straight after a gap.
                expected = k + 1;
                if (store && DirectText(Pk.Fields[k], a)) {
                    direct[k] = &a;
                    row[k] = rtl::Variant::Null();
                    continue;
                }
                if (store) direct[k] = nullptr;
                row[k] = Value(Pk.Fields[k], a);
                // An inferred field gets the length of its longest value so far as its size.
                if (Infer) Pk.Fields[k].Size = std::max(Pk.Fields[k].Size, int(row[k].RawString().size()));
            }
            // Marks cover only attributes that belong to a field, so a RowState or an undeclared
            // name given twice is found only by comparing the whole tag.
            if (unmatched) CheckDuplicates(t);
            std::vector<DataPacket> details;
            if (Out) {  // the row's values, then its details as they are read
                // The writer needs the values before the details, and BeginRow and EndRow around
                // both. Nested fields have Null among the values, and their content follows from
                // the child elements.
                Out->BeginRow();
                for (size_t k = 0; k < row.size(); ++k)
                    Out->Value(int(k), row[k]);
                if (!t.SelfClose) ReadRowChildren(Pk, layout, details, RowTag, Depth, nullptr, Out);
                Out->EndRow();
                continue;
            }
            if (nested) details.resize(Pk.Fields.size());
            // The children are read into a separate Tag, so the pointers in direct, which lead
            // into this row's t.Attrs, are still good when the store takes them below.
            if (!t.SelfClose) ReadRowChildren(Pk, layout, details, RowTag, Depth, writers.empty() ? nullptr : &writers);
            for (size_t k = 0; k < writers.size(); ++k) {
                if (Pk.Fields[k].DataType != TFieldType::ftDataSet) continue;
                // A row without an element for this detail still gets a writer, so its value is a
                // packet with fields and no rows instead of Null.
                if (!writers[k]) writers[k] = DetailWriter(Pk.Fields[k]);
                row[k] = rtl::Variant::FromString(QString::fromLatin1(writers[k]->FinishRows()), rtl::varString);
                // Each row starts its detail afresh; a writer left in place would carry its rows
                // into the next one.
                writers[k].reset();
            }
            if (store) {
                // The store is laid out at the first row, when the number of columns is certain.
                // With no rows at all it is not touched and the flag stays false.
                if (!*FStreamed) FStore->Reset(int(row.size()));
                *FStreamed = true;
                // Every column gets a value in each row, in order, and EndRow completes it.
                // Clearing direct here keeps the next row from using a pointer into attributes
                // that have been overwritten.
                for (size_t k = 0; k < row.size(); ++k) {
                    if (direct[k]) FStore->AppendUtf8(int(k), direct[k]->Value.P, direct[k]->Value.N);
                    else FStore->Append(int(k), row[k]);
                    direct[k] = nullptr;
                }
                FStore->EndRow();
                // With a change log the states are recorded in step with the store's rows and the
                // caller is not told of each row; without one it is told as soon as the row is
                // complete.
                if (logged) Pk.RowStates.push_back(state);
                else if (FRowDone && *FRowDone) (*FRowDone)();
                continue;
            }
            if (sink) {
                (*FSink)(row);
                continue;
            }
            Pk.Rows.push_back(std::move(row));
            Pk.RowStates.push_back(state);
            if (nested) Pk.Details.push_back(std::move(details));
        }
    }

    // A detail's rows, as a nested field's value holds them: the field has their layout, so
    // each master row does not pay for it again.
    static std::unique_ptr<TDataPacketWriter> DetailWriter(const DataPacketField& F) {
        // Takes the layout of the nested field itself, which must be the one the detail rows are
        // read with.
        return std::make_unique<TDataPacketWriter>(F.Fields);
    }

    // Whether a nested field of Fields, at any depth, has a change log.
    static bool DetailLogs(const std::vector<DataPacketField>& Fields) {
        for (const auto& f : Fields)
            if (f.DataType == TFieldType::ftDataSet && (!f.ChangeLog.empty() || DetailLogs(f.Fields))) return true;
        return false;
    }

    // Writers, when given, take the detail rows of each nested field instead of Details; or
    // Out, the writer of the row being read, into its nested elements.
    void ReadRowChildren(const DataPacket& Pk, const std::vector<RowField>& L, std::vector<DataPacket>& Details,
                         const QByteArray& RowTag, int Depth,
                         std::vector<std::unique_ptr<TDataPacketWriter>>* Writers = nullptr,
                         TDataPacketWriter* Out = nullptr) {
        // Reads the elements inside a row up to its closing tag. An element belongs to a nested
        // field when its name equals the field's attrname; the rows in it are then read with the
        // tag "ROW" plus that name, so a field LINES holds ROWLINES elements. Others are skipped.
        Tag c;
        for (;;) {
            if (!NextTag(c)) Fail(QStringLiteral("el documento termina dentro de una fila"));
            if (c.End) {
                if (!c.Name.IsBytes(RowTag, false)) Fail(QStringLiteral("cierre inesperado dentro de una fila"));
                return;
            }
            int k = -1;
            for (size_t i = 0; i < L.size(); ++i)
                if (!L[i].RowTag.isEmpty() && c.Name.IsBytes(L[i].AttrBytes, false)) k = int(i);
            if (k < 0) {
                SkipElement(c);
                continue;
            }
            const QByteArray endTag = L[k].AttrBytes;
            if (Out) {
                // A detail's elements come in field order, each once, as writers write them;
                // a row with others is read again the other way.
                TDataPacketWriter* w = Out->BeginDetail(k);
                // Gives up the whole streamed read. ReadDataPacket catches this and starts again
                // without the store.
                if (!w) throw TNotStreamed{};
                // BeginDetail has been called by now, so a self-closed element still counts as
                // this row's detail, without rows.
                if (c.SelfClose) continue;
                DataPacket rows;
                rows.Fields = Pk.Fields[k].Fields;
                ReadRows(rows, L[k].RowTag, endTag.constData(), false, Depth + 1, w);
                continue;
            }
            if (Writers) {
                auto& w = (*Writers)[size_t(k)];
                // Created at the first element and kept for any further one of the same field, so
                // the rows of both end up in one value.
                if (!w) w = DetailWriter(Pk.Fields[k]);
                if (c.SelfClose) continue;
                DataPacket rows;
                rows.Fields = Pk.Fields[k].Fields;
                ReadRows(rows, L[k].RowTag, endTag.constData(), false, Depth + 1, w.get());
                continue;
            }
            DataPacket& d = Details[k];
            // Filled on first use. A second element for the same field in one row adds its rows to
            // the same packet.
            if (d.Fields.empty()) {
                d.Fields = Pk.Fields[k].Fields;
                d.Params = Pk.Fields[k].NestedParams;
            }
            if (c.SelfClose) continue;
            ReadRows(d, L[k].RowTag, endTag.constData(), false, Depth + 1);
        }
    }

    // ---- values --------------------------------------------------------------------------

    // The value's bytes for the numeric parsers: raw, or decoded when it has entities.
    struct Bytes {
        // Keeps the decoded text alive for P and E. Without entities it is empty and they point
        // straight into the document, so the struct has to outlive the parsing in either case.
        QByteArray Buf;
        const char* P;
        const char* E;
    };

    // Gives the parsers one form to work on, copying only when there are entities: the value
    // 1&#50; is parsed as "12".
    Bytes Plain(const Attr& A) const {
        Bytes b;
        if (A.Amp) {
            b.Buf = Text(A).toUtf8();
            b.P = b.Buf.constData();
            b.E = b.P + b.Buf.size();
        } else {
            b.P = A.Value.P;
            b.E = A.Value.P + A.Value.N;
        }
        return b;
    }

    bool Number64(const Attr& A, int64_t& V) const {
        Bytes b = Plain(A);
        return ParseInt64(b.P, b.E, V);
    }

    [[noreturn]] void BadValue(const DataPacketField& F, const Attr& A, const char* Kind) const {
        Fail(QStringLiteral("el valor \"%1\" del campo %2 no es %3")
                 .arg(Shown(Text(A)), Shown(F.Name), QString::fromUtf8(Kind)));
    }

    // Parses into 64 bits and checks the range of the field before narrowing, so 300 in an ftByte
    // field is refused instead of wrapping to 44. The variant then gets the integer type that
    // belongs to the field.
    rtl::Variant Integer(const DataPacketField& F, const Attr& A, int64_t Lo, int64_t Hi) const {
        Bytes b = Plain(A);
        int64_t v = 0;
        if (!ParseInt64(b.P, b.E, v) || v < Lo || v > Hi) BadValue(F, A, "un entero válido");
        switch (F.DataType) {
        case TFieldType::ftShortint: return rtl::Variant(int8_t(v));
        case TFieldType::ftByte: return rtl::Variant(uint8_t(v));
        case TFieldType::ftSmallint: return rtl::Variant(int16_t(v));
        case TFieldType::ftWord: return rtl::Variant(uint16_t(v));
        case TFieldType::ftLongWord: return rtl::Variant(uint32_t(v));
        case TFieldType::ftLargeint: return rtl::Variant(int64_t(v));
        default: return rtl::Variant(int32_t(v));
        }
    }

    QByteArray Base64(const DataPacketField& F, const Attr& A) const {
        Bytes b = Plain(A);
        QByteArray compact;
        // Encoders often break Base64 into lines and attribute values keep their line breaks, so
        // blanks are removed before the strict decoder, which refuses any other foreign character.
        compact.reserve(b.E - b.P);
        for (const char* q = b.P; q < b.E; ++q)
            if (!Blank(*q)) compact.append(*q);
        auto r = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!r) BadValue(F, A, "Base64 válido");
        return *r;
    }

    // Whether the value of a text field is its UTF-8 bytes as they stand: no entity, and a
    // UTF-8 or all-ASCII document (the store decodes them as a string would, a byte-order
    // mark included).
    bool DirectText(const DataPacketField& F, const Attr& A) const {
        return IsText(F.DataType) && !A.Amp && FEnc != Encoding::Cp1252;
    }

    // Fields whose value is the attribute's text itself.
    static bool IsText(TFieldType T) {
        switch (T) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftGuid:
        case TFieldType::ftWideString:
        case TFieldType::ftFixedWideChar:
        case TFieldType::ftMemo:
        case TFieldType::ftWideMemo: return true;
        default: return false;
        }
    }

    // Judges the raw bytes, so a value made only of a reference such as &#32; is not blank.
    static bool Blank(const Attr& A) {
        for (int i = 0; i < A.Value.N; ++i)
            if (!Blank(A.Value.P[i])) return false;
        return true;
    }

    // Converts one attribute to the field's type. Text is taken as it is, so an empty text stays
    // an empty string; binary types decode Base64, where empty input gives empty data. Only the
    // types below the blank check turn an empty value into Null.
    rtl::Variant Value(const DataPacketField& F, const Attr& A) const {
        using T = TFieldType;
        if (IsText(F.DataType)) return rtl::Variant(Text(A));
        switch (F.DataType) {
        case T::ftFmtMemo:
        case T::ftOraClob: {  // memos in Base64: the text's code page bytes
            const QByteArray r = Base64(F, A);
            QString s(r.size(), Qt::Uninitialized);
            for (qsizetype i = 0; i < r.size(); ++i)
                s[i] = QChar(Cp1252ToUnicode(static_cast<unsigned char>(r[i])));
            return rtl::Variant(s);
        }
        case T::ftBlob:
        case T::ftGraphic:
        case T::ftBytes:
        case T::ftVarBytes:
        case T::ftParadoxOle:
        case T::ftDBaseOle:
        case T::ftTypedBinary:
        // Binary data travels in a string with one character per byte, 0 to 255, which Latin-1
        // maps in both directions without loss.
        case T::ftOraBlob: return rtl::Variant::FromString(QString::fromLatin1(Base64(F, A)), rtl::varString);
        // The content of a nested field comes from the row's child elements; an attribute of its
        // name carries no value.
        case T::ftDataSet: return rtl::Variant::Null();
        default: break;
        }
        if (Blank(A)) return rtl::Variant::Null();  // empty numbers, dates and Booleans
        switch (F.DataType) {
        case T::ftShortint: return Integer(F, A, -128, 127);
        case T::ftByte: return Integer(F, A, 0, 255);
        case T::ftSmallint: return Integer(F, A, -32768, 32767);
        case T::ftWord: return Integer(F, A, 0, 65535);
        case T::ftInteger:
        case T::ftAutoInc: return Integer(F, A, INT32_MIN, INT32_MAX);
        case T::ftLongWord: return Integer(F, A, 0, UINT32_MAX);
        case T::ftLargeint: return Integer(F, A, INT64_MIN, INT64_MAX);
        case T::ftBoolean: {
            const char* q = A.Value.P;
            // Has no end test because the value is already known to contain a byte that is not
            // blank. Only that first one counts, so "TRUE", "yes" and "1" are true and "False" and
            // "0" are false.
            while (Blank(*q))
                ++q;
            const char c = *q;
            if (c == 'T' || c == 't' || c == '1' || c == 'Y' || c == 'y') return rtl::Variant(true);
            if (c == 'F' || c == 'f' || c == '0' || c == 'N' || c == 'n') return rtl::Variant(false);
            BadValue(F, A, "un valor lógico");
        }
        case T::ftSingle: {
            Bytes b = Plain(A);
            float v;
            if (!ParseSingle(b.P, b.E, v)) BadValue(F, A, "un número válido");
            return rtl::Variant(v);
        }
        case T::ftFloat:
        case T::ftCurrency: {
            Bytes b = Plain(A);
            double v;
            if (!ParseDouble(b.P, b.E, v)) BadValue(F, A, "un número válido");
            return rtl::Variant(v);
        }
        case T::ftBCD:
        // Kept as decimal digits and not passed through a double, which could not hold long values
        // exactly. Values of more than 1024 bytes are refused without being parsed.
        case T::ftFMTBcd: {  // every digit as written
            Bytes b = Plain(A);
            QString digits;
            if (b.E - b.P > 1024 || !rtl::TryParseDecimal(QString::fromLatin1(b.P, int(b.E - b.P)), u'.', digits))
                BadValue(F, A, "un número válido");
            return rtl::Variant::FromDecimal(digits);
        }
        case T::ftDate:
        case T::ftTime:
        case T::ftDateTime:
        case T::ftTimeStamp: {
            Bytes b = Plain(A);
            rtl::TDateTime v;
            const bool ok = F.DataType == T::ftDate   ? ParseDate(b.P, b.E, v)
                            : F.DataType == T::ftTime ? ParseTime(b.P, b.E, v)
                                                      : ParseDateTime(b.P, b.E, v);
            if (!ok)
                BadValue(F, A,
                         F.DataType == T::ftDate   ? "una fecha válida"
                         : F.DataType == T::ftTime ? "una hora válida"
                                                   : "una fecha y hora válida");
            return rtl::Variant(v);
        }
        // Types without a conversion of their own keep their text.
        default: return rtl::Variant(Text(A));
        }
    }
};

}  // namespace

// Everything goes into the returned packet: rows, states and details.
DataPacket ReadDataPacket(const QByteArray& Xml) { return Reader(Xml).Read(); }

DataPacket ReadDataPacket(const QByteArray& Xml, const TDataPacketRowSink& TopRows,
                          const TDataPacketFieldsSink& Fields) {
    // Rows sent to TopRows are not in the returned packet. When the packet has nested fields, a
    // change log or no METADATA, the sinks are not called and the rows are in the result as usual.
    return Reader(Xml, &TopRows, &Fields).Read();
}

DataPacket ReadDataPacket(const QByteArray& Xml, TRecordStore& Rows, bool& Streamed, const TDataPacketRowDone& RowDone,
                          const TDataPacketFieldsSink& Fields) {
    // On return this says where the rows are: true for Rows, false for the packet, or that there
    // were none. It has to be cleared before reading, because the reader takes a set flag to mean
    // that the store is already laid out.
    Streamed = false;
    try {
        return Reader(Xml, Rows, Streamed, &RowDone, &Fields).Read();
    } catch (const TNotStreamed&) {
        // Rows read before the failure are discarded and the document is read again from the start
        // into the packet. The second reader gets no callbacks, but RowDone and Fields may have
        // been called by the first, so a caller must look at Streamed before relying on what they
        // told it.
        Rows.Clear();
        Streamed = false;
        return Reader(Xml).Read();
    }
}

}  // namespace db
