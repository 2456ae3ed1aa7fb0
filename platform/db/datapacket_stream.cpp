// A packet written row by row into one buffer: values of their field's kind go in without a
// variant, UTF-8 text is escaped as it is copied; anything else goes through the writer's own
// value form, so the bytes are always the writer's.
#include "db/datapacket.h"
#include "db/datapacket_text.h"
#include "db/datapacket_writer.h"

#include <charconv>
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace db {

using namespace packet;

namespace {

// How a field's values are written.
enum class TKind : uint8_t { Integer, Boolean, Float, Date, Time, DateTime, Binary, Text, Other, Nested };

TKind KindOf(TFieldType T) {
    using F = TFieldType;
    switch (T) {
    case F::ftShortint:
    case F::ftByte:
    case F::ftSmallint:
    case F::ftWord:
    case F::ftInteger:
    case F::ftAutoInc:
    case F::ftLongWord:
    case F::ftLargeint: return TKind::Integer;
    case F::ftBoolean: return TKind::Boolean;
    case F::ftFloat:
    case F::ftCurrency: return TKind::Float;
    case F::ftDate: return TKind::Date;
    case F::ftTime: return TKind::Time;
    case F::ftDateTime:
    case F::ftTimeStamp: return TKind::DateTime;
    case F::ftBlob:
    case F::ftGraphic:
    case F::ftBytes:
    case F::ftVarBytes:
    case F::ftParadoxOle:
    case F::ftDBaseOle:
    case F::ftTypedBinary:
    case F::ftOraBlob: return TKind::Binary;
    case F::ftDataSet: return TKind::Nested;
    // Single and BCD precision, code-page memos, and wide texts (every non-ASCII character a
    // reference) have forms of their own.
    case F::ftSingle:
    case F::ftBCD:
    case F::ftFMTBcd:
    case F::ftFmtMemo:
    case F::ftOraClob:
    case F::ftWideString:
    case F::ftFixedWideChar:
    case F::ftWideMemo: return TKind::Other;
    default: return TKind::Text;
    }
}

// The entity of an ASCII byte the writer escapes; null for the bytes written as they are.
struct TEntities {
    const char* Text[128] = {};
    uint8_t Size[128] = {};
    constexpr TEntities() {
        auto set = [this](char c, const char* e) {
            Text[int(c)] = e;
            Size[int(c)] = uint8_t(std::char_traits<char>::length(e));
        };
        set('<', "&lt;");
        set('>', "&gt;");
        set('"', "&quot;");
        set('&', "&amp;");
        set('\'', "&apos;");
        set('\r', "&#013;");
        set('\n', "&#010;");
        set('\t', "&#009;");
        set('\\', "&#092;");
    }
};
constexpr TEntities kEntities;
constexpr int kLongestEntity = 6;

// The bytes written as they are: ASCII without an entity.
struct TPlain {
    bool Byte[256] = {};
    constexpr TPlain() {
        for (int c = 0; c < 0x80; ++c)
            Byte[c] = kEntities.Text[c] == nullptr;
    }
};
constexpr TPlain kPlain;

// Where the run of bytes written as they are ends: ASCII without an entity. Sixteen bytes at
// a time where the processor allows it.
const uint8_t* PlainRun(const uint8_t* s, const uint8_t* e) {
#ifdef __SSE2__
    const __m128i specials[] = {_mm_set1_epi8('<'),  _mm_set1_epi8('>'),  _mm_set1_epi8('"'),
                                _mm_set1_epi8('&'),  _mm_set1_epi8('\''), _mm_set1_epi8('\r'),
                                _mm_set1_epi8('\n'), _mm_set1_epi8('\t'), _mm_set1_epi8('\\')};
    for (; e - s >= 16; s += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i stop = v;  // the high bit: not ASCII
        for (const __m128i& x : specials)
            stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, x));
        if (const int mask = _mm_movemask_epi8(stop)) return s + __builtin_ctz(unsigned(mask));
    }
#endif
    while (s < e && kPlain.Byte[*s])
        ++s;
    return s;
}

}  // namespace

// The bytes a writer and the writers of its details write into.
struct TWriterBuffer {
    QByteArray Out;  // its first Len bytes are written
    qsizetype Len = 0;
};

struct TDataPacketWriter::Impl {
    std::vector<DataPacketField> Fields;
    DataPacketParams Params;
    std::vector<QByteArray> Prefix;  // ` NAME="` of each field
    std::vector<QByteArray> Names;   // NAME of each field
    std::vector<TKind> Kinds;
    TWriterBuffer Own;
    TWriterBuffer* Buf = &Own;  // a detail's writer writes into its master's bytes
    QByteArray RowTag = "ROW";
    QByteArray RowOpen = "<ROW";
    bool Nested = false;  // a field is nested
    bool HeadWritten = false;
    QByteArray Scratch;  // one value in the writer's own form
    // A row with nested fields: whether its start tag is still open, the nested field whose
    // element is open (or was the last written), and the writers of the details.
    bool TagOpen = false;
    int Detail = -1;
    bool DetailOpen = false;
    std::vector<std::unique_ptr<TDataPacketWriter>> Details;

    // Room for n more bytes at the end of what is written.
    char* Room(qsizetype n) {
        QByteArray& Out = Buf->Out;
        const qsizetype Len = Buf->Len;
        if (Out.size() - Len < n) Out.resize(std::max(Out.size() + Out.size() / 2, Len + n + 64 * 1024));
        return Out.data() + Len;
    }
    void Put(const char* p, qsizetype n) {
        std::memcpy(Room(n), p, size_t(n));
        Buf->Len += n;
    }
    void SetEnd(const char* p) { Buf->Len = p - Buf->Out.constData(); }
    // Closes the open detail element and writes empty ones for nested fields up to Before.
    void DetailsUpTo(int Before) {
        if (TagOpen) Put(">", 1);
        TagOpen = false;
        if (DetailOpen) Element(Detail, true);
        DetailOpen = false;
        for (int k = Detail + 1; k < Before; ++k)
            if (Kinds[size_t(k)] == TKind::Nested) {
                Element(k, false);
                Element(k, true);
            }
        Detail = std::max(Detail, Before - 1);
    }
    void Element(int k, bool Close) {
        Put(Close ? "</" : "<", Close ? 2 : 1);
        Put(Names[size_t(k)]);
        Put(">", 1);
    }
    void Put(const QByteArray& b) { Put(b.constData(), b.size()); }
    // The attribute of field i with the text in Scratch.
    void Attribute(int i) {
        Put(Prefix[size_t(i)]);
        Put(Scratch);
        Put("\"", 1);
        Scratch.resize(0);
    }
};

TDataPacketWriter::TDataPacketWriter(std::vector<DataPacketField> Fields, DataPacketParams Params)
    : FImpl(std::make_unique<Impl>()) {
    FImpl->Fields = std::move(Fields);
    FImpl->Params = std::move(Params);
    for (QByteArray& n : RowNames(FImpl->Fields)) {
        FImpl->Prefix.push_back(' ' + n + "=\"");
        FImpl->Names.push_back(n);
    }
    for (const auto& f : FImpl->Fields) {
        FImpl->Kinds.push_back(KindOf(f.DataType));
        FImpl->Nested |= FImpl->Kinds.back() == TKind::Nested;
    }
    FImpl->Details.resize(FImpl->Fields.size());
}

TDataPacketWriter::~TDataPacketWriter() = default;

std::vector<DataPacketField>& TDataPacketWriter::Fields() { return FImpl->Fields; }

void TDataPacketWriter::WriteMetadata() {
    if (FImpl->HeadWritten || FImpl->Buf->Len > 0) return;
    FImpl->Put(PacketHead(FImpl->Fields, FImpl->Params));
    FImpl->HeadWritten = true;
}

void TDataPacketWriter::BeginRow() {
    Impl& d = *FImpl;
    d.Put(d.RowOpen);
    d.TagOpen = true;
    d.Detail = -1;
    d.DetailOpen = false;
}

void TDataPacketWriter::EndRow() {
    Impl& d = *FImpl;
    d.TagOpen = false;
    if (!d.Nested) return d.Put("/>", 2);
    d.TagOpen = true;
    d.DetailsUpTo(int(d.Kinds.size()));
    d.Put("</", 2);
    d.Put(d.RowTag);
    d.Put(">", 1);
}

TDataPacketWriter* TDataPacketWriter::BeginDetail(int Index) {
    Impl& d = *FImpl;
    if (Index <= d.Detail || d.Kinds[size_t(Index)] != TKind::Nested) return nullptr;
    d.DetailsUpTo(Index);
    d.Element(Index, false);
    d.Detail = Index;
    d.DetailOpen = true;
    auto& w = d.Details[size_t(Index)];
    if (!w) {
        w = std::make_unique<TDataPacketWriter>(d.Fields[size_t(Index)].Fields);
        w->FImpl->Buf = d.Buf;
        w->FImpl->RowTag = "ROW" + d.Names[size_t(Index)];
        w->FImpl->RowOpen = '<' + w->FImpl->RowTag;
    }
    return w.get();
}

void TDataPacketWriter::Value(int Index, const rtl::Variant& V) {
    Impl& d = *FImpl;
    if (V.IsEmptyOrNull() || d.Kinds[size_t(Index)] == TKind::Nested) return;
    d.Scratch.resize(0);
    AppendValue(d.Scratch, d.Fields[size_t(Index)], V);  // may refuse the value: nothing is written then
    d.Attribute(Index);
}

void TDataPacketWriter::Integer(int Index, int64_t V) {
    Impl& d = *FImpl;
    if (d.Kinds[size_t(Index)] != TKind::Integer) return Value(Index, rtl::Variant(V));
    const QByteArray& prefix = d.Prefix[size_t(Index)];
    char* p = d.Room(prefix.size() + 24);
    std::memcpy(p, prefix.constData(), size_t(prefix.size()));
    p = std::to_chars(p + prefix.size(), p + prefix.size() + 21, V).ptr;
    *p++ = '"';
    d.SetEnd(p);
}

void TDataPacketWriter::Float(int Index, double V) {
    Impl& d = *FImpl;
    if (d.Kinds[size_t(Index)] != TKind::Float) return Value(Index, rtl::Variant(V));
    AppendFloat(d.Scratch, V);
    d.Attribute(Index);
}

void TDataPacketWriter::Boolean(int Index, bool V) {
    Impl& d = *FImpl;
    if (d.Kinds[size_t(Index)] != TKind::Boolean) return Value(Index, rtl::Variant(V));
    d.Scratch.append(V ? "TRUE" : "FALSE");
    d.Attribute(Index);
}

void TDataPacketWriter::DateTime(int Index, rtl::TDateTime V) {
    Impl& d = *FImpl;
    switch (d.Kinds[size_t(Index)]) {
    case TKind::Date: AppendDate(d.Scratch, V); break;
    case TKind::Time: AppendTime(d.Scratch, V); break;
    case TKind::DateTime: AppendDateTime(d.Scratch, V); break;
    default: return Value(Index, rtl::Variant(V));
    }
    d.Attribute(Index);
}

void TDataPacketWriter::Bytes(int Index, const char* P, qsizetype N) {
    Impl& d = *FImpl;
    if (d.Kinds[size_t(Index)] != TKind::Binary)
        return Value(Index, rtl::Variant::FromString(QString::fromLatin1(P, N), rtl::varString));
    d.Scratch = QByteArray::fromRawData(P, N).toBase64();
    d.Attribute(Index);
}

qsizetype TDataPacketWriter::Text(int Index, const char* P, qsizetype N) {
    Impl& d = *FImpl;
    if (d.Kinds[size_t(Index)] != TKind::Text) return -1;
    const auto* s = reinterpret_cast<const uint8_t*>(P);
    const uint8_t* e = s + N;
    // A leading byte-order mark is dropped when the text is decoded: not written as it is.
    if (N >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) return -1;
    const QByteArray& prefix = d.Prefix[size_t(Index)];
    char* const start = d.Room(prefix.size() + N * kLongestEntity + 1);
    std::memcpy(start, prefix.constData(), size_t(prefix.size()));
    char* o = start + prefix.size();
    qsizetype units = N;  // one per byte, less what multi-byte sequences take beyond theirs
    while (s < e) {
        const uint8_t* plain = PlainRun(s, e);
        std::memcpy(o, s, size_t(plain - s));
        o += plain - s;
        s = plain;
        if (s == e) break;
        const uint8_t c = *s;
        if (c < 0x80) {
            std::memcpy(o, kEntities.Text[c], kEntities.Size[c]);
            o += kEntities.Size[c];
            ++s;
            continue;
        }
        const int n = Utf8SequenceLength(s, e);
        if (n == 0) return -1;  // nothing was counted as written
        std::memcpy(o, s, size_t(n));
        o += n;
        s += n;
        units -= n == 4 ? 2 : n - 1;
    }
    *o++ = '"';
    d.SetEnd(o);
    return units;
}

QByteArray TDataPacketWriter::FinishRows() {
    TWriterBuffer& b = *FImpl->Buf;
    b.Out.truncate(b.Len);
    b.Out.squeeze();
    b.Len = 0;
    return std::move(b.Out);
}

QByteArray TDataPacketWriter::Finish() {
    Impl& d = *FImpl;
    TWriterBuffer& b = *d.Buf;
    if (d.HeadWritten) {
        d.Put(kPacketTail, qsizetype(sizeof kPacketTail - 1));
        b.Out.truncate(b.Len);
        b.Out.squeeze();  // the room grown ahead goes back: up to as much again as was written
        b.Len = 0;
        return std::move(b.Out);
    }
    QByteArray r = PacketHead(d.Fields, d.Params);
    r.reserve(r.size() + b.Len + qsizetype(sizeof kPacketTail));
    r.append(b.Out.constData(), b.Len);
    r.append(kPacketTail);
    b.Out = QByteArray();
    b.Len = 0;
    return r;
}

}  // namespace db
