/*
 * Packs variants and UTF-8 text into per-column cells and builds variants again on reading. A new
 * cell comes from Push, and Put then sorts the value by kind: numbers and short texts into the
 * cell itself, longer texts into character blocks through Reserve, very long texts and the
 * remaining kinds into Others. AppendUtf8 decodes straight into place and turns to Put only for
 * input its decoder refuses. Columns count their cells and the store counts its rows separately,
 * so a row-wise fill must append once to each column before EndRow. Value checks its indexes;
 * Text, Row and the setters need valid ones.
 */
#include "db/recordstore.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace db {

using rtl::Variant;

namespace {

bool IsTextKind(uint16_t k) {
    return k == rtl::varUString || k == rtl::varOleStr || k == rtl::varString || k == rtl::varStrArg ||
           k == rtl::varUStrArg || k == rtl::varDecimal;  // a decimal's digits are its text
}

// Kinds kept as a 64-bit integer.
bool IsIntKind(uint16_t k) {
    switch (k) {
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varShortInt:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord:
    case rtl::varInt64:
    case rtl::varUInt64:
    case rtl::varBoolean:
    // Get wraps the same integer in Currency again, so no floating-point rounding comes in.
    case rtl::varCurrency: return true;
    default: return false;
    }
}

// A single is widened to double here and narrowed again in Get, which is exact because a double
// can hold any float.
bool IsDoubleKind(uint16_t k) { return k == rtl::varSingle || k == rtl::varDouble || k == rtl::varDate; }

}  // namespace

TRecordStore::~TRecordStore() = default;

void TRecordStore::Reset(int Columns) {
    FColumns.clear();
    FColumns.shrink_to_fit();
    FColumns.resize(size_t(std::max(Columns, 0)));
    FRows = 0;
}

TRecordStore::TColumn& TRecordStore::TColumn::operator=(TColumn&& O) noexcept {
    // Has to be tested before Pages moves, since afterwards O.Pages no longer tells where its
    // first page was.
    const bool inlined = !O.Pages.empty() && O.Pages[0].get() == O.Inline;
    Pages = std::move(O.Pages);
    if (inlined) {
        std::memcpy(static_cast<void*>(Inline), O.Inline, sizeof(Inline));
        Pages[0].release();
        Pages[0] = TPage(Inline, TPageFree{false});
    }
    // With its counters back at zero, the emptied source starts over at Push's first-cell branch
    // if it is filled again.
    Count = std::exchange(O.Count, 0);
    FirstCapacity = std::exchange(O.FirstCapacity, 0);
    Blocks = std::move(O.Blocks);
    Filling = std::exchange(O.Filling, -1);
    BlockUsed = std::exchange(O.BlockUsed, 0);
    Others = std::move(O.Others);
    return *this;
}

TRecordStore::TCell& TRecordStore::TColumn::Push() {
    if (Count < kPageSize) {
        if (Count == 0 && FirstCapacity == 0) {
            // The first cells go to the column itself: a query of one row allocates no page.
            Pages.push_back(TPage(Inline, TPageFree{false}));
            FirstCapacity = kFirstPageCells;
        } else if (Count == FirstCapacity) {
            // Past them a whole page at once (the few cells move along once), so large reads
            // allocate page by page.
            TPage page(new TCell[size_t(kPageSize)], TPageFree{true});
            // Cells can be copied as bytes because they hold block numbers and offsets, not
            // pointers; the texts stay where they are.
            std::memcpy(static_cast<void*>(page.get()), Pages[0].get(), size_t(Count) * sizeof(TCell));
            // The page being replaced has Owned = false, so the assignment does not try to delete
            // Inline.
            Pages[0] = std::move(page);
            FirstCapacity = kPageSize;
        }
    } else if ((Count & (kPageSize - 1)) == 0 && size_t(Count >> kPageBits) == Pages.size()) {
        // Pages left over after rows were erased are used again: at Count 8192 a third page is
        // added only if there are just two.
        Pages.push_back(TPage(new TCell[size_t(kPageSize)], TPageFree{true}));
    }
    TCell& c = At(Count++);
    // A slot past the end may still hold a copy of a live cell left by EraseRow or Keep. Without
    // this reset, Put would take that cell's text room for its own and overwrite or drop another
    // row's text.
    c = TCell();
    return c;
}

char16_t* TRecordStore::TColumn::Reserve(TCell& C, uint32_t Len) {
    if (Len > kBlockChars / 4) {
        // A long text gets a block of its own.
        Blocks.emplace_back(new char16_t[Len]);
        C.Pos = uint64_t(Blocks.size() - 1) << 32;
        return Blocks.back().get();
    }
    // A text does not span blocks: with 16380 characters used, one of 10 opens a new block and the
    // last 4 places stay empty.
    if (Filling < 0 || BlockUsed + Len > kBlockChars) {
        Blocks.emplace_back(new char16_t[kBlockChars]);
        Filling = int(Blocks.size() - 1);
        BlockUsed = 0;
    }
    // Block number in the high half, offset in the low half: block 2, offset 300 is 2 << 32 | 300.
    C.Pos = uint64_t(Filling) << 32 | BlockUsed;
    char16_t* p = Blocks[size_t(Filling)].get() + BlockUsed;
    BlockUsed += Len;
    return p;
}

// Just moves the fill mark back, so it has to follow its Reserve with no other reservation in
// between. A text of more than 4096 characters has put its own block last, so the test fails and
// the mark stays.
void TRecordStore::TColumn::Unreserve(uint32_t Len) {
    // Only the filling block gives room back; a long text's own block stays as it is.
    if (Filling >= 0 && size_t(Filling) == Blocks.size() - 1 && BlockUsed >= Len) BlockUsed -= Len;
}

void TRecordStore::TColumn::Put(TCell& C, const Variant& V) {
    // An array is stored under the bare varArray kind, which is neither text, integer nor double,
    // so it ends up in Others.
    const uint16_t k = V.IsArray() ? uint16_t(rtl::varArray) : V.VarType();
    const TCell old = C;
    C = TCell();
    C.Kind = k;
    // Frees the old long text but keeps its slot, because other cells refer to Others by index.
    if (old.Shared) Others[size_t(old.Pos)] = Variant();
    if (k == rtl::varNull || k == rtl::varEmpty) return;
    if (IsTextKind(k)) {
        const QString& s = V.RawString();
        C.Len = uint32_t(s.size());
        if (s.size() >= kSharedChars) {  // a copy would double what the text costs for a while
            C.Shared = true;
            C.Pos = Others.size();
            Others.push_back(V);
            return;
        }
        // A text rewritten over a longer or equal one out of the cell reuses its room, so
        // editing rows again and again does not grow the column.
        const bool reuse = C.Len > 4 && IsTextKind(old.Kind) && !old.Shared && old.Len >= C.Len;
        // Len shrinks with each reuse: 7 characters over 10 keep the position, but a later 9 no
        // longer fit the recorded 7 and get new room.
        if (reuse) C.Pos = old.Pos;
        char16_t* to = C.Len <= 4 ? C.Chars
                       : reuse    ? Blocks[size_t(C.Pos >> 32)].get() + (C.Pos & 0xFFFFFFFFu)
                                  : Reserve(C, C.Len);
        std::memcpy(to, s.utf16(), C.Len * sizeof(char16_t));
    } else if (IsIntKind(k)) {
        C.I = V.RawInt();
    } else if (IsDoubleKind(k)) {
        C.D = V.RawDouble();
    } else {
        C.Pos = Others.size();
        Others.push_back(V);
    }
}

// For up to four characters the view points into the cell itself, so the caller must pass the
// stored cell, not a temporary copy, and use the view before the cell changes.
QStringView TRecordStore::TColumn::Text(const TCell& C) const {
    if (C.Shared) return QStringView(Others[size_t(C.Pos)].RawString());
    if (C.Len <= 4) return QStringView(C.Chars, qsizetype(C.Len));
    return QStringView(Blocks[size_t(C.Pos >> 32)].get() + (C.Pos & 0xFFFFFFFFu), qsizetype(C.Len));
}

Variant TRecordStore::TColumn::Get(const TCell& C) const {
    // Comes before the switch because a shared text has an ordinary text kind, while its Pos is an
    // index in Others and not a block position.
    if (C.Shared) return Others[size_t(C.Pos)];
    switch (C.Kind) {
    case rtl::varNull: return Variant::Null();
    case rtl::varEmpty: return Variant();
    case rtl::varSmallint: return Variant(int16_t(C.I));
    case rtl::varInteger: return Variant(int32_t(C.I));
    case rtl::varShortInt: return Variant(int8_t(C.I));
    case rtl::varByte: return Variant(uint8_t(C.I));
    case rtl::varWord: return Variant(uint16_t(C.I));
    case rtl::varLongWord: return Variant(uint32_t(C.I));
    case rtl::varInt64: return Variant(int64_t(C.I));
    case rtl::varUInt64: return Variant(uint64_t(C.I));
    case rtl::varBoolean: return Variant(C.I != 0);
    case rtl::varCurrency: return Variant(rtl::Currency{C.I});
    case rtl::varSingle: return Variant(float(C.D));
    case rtl::varDouble: return Variant(C.D);
    case rtl::varDate: return Variant(rtl::TDateTime(C.D));
    case rtl::varUString: return Variant(Text(C).toString());
    case rtl::varDecimal: return Variant::FromDecimal(Text(C).toString());
    default:
        if (IsTextKind(C.Kind)) return Variant::FromString(Text(C).toString(), C.Kind);
        return Others[size_t(C.Pos)];
    }
}

Variant TRecordStore::Value(int Row, int Col) const {
    // Tests the column's own count rather than FRows, so a value already appended to an unfinished
    // row can be read before EndRow.
    if (Col < 0 || Col >= ColumnCount() || Row < 0 || Row >= FColumns[size_t(Col)].Count) return Variant::Null();
    const TColumn& c = FColumns[size_t(Col)];
    return c.Get(c.At(Row));
}

QStringView TRecordStore::Text(int Row, int Col) const {
    const TColumn& c = FColumns[size_t(Col)];
    const TCell& cell = c.At(Row);
    return IsTextKind(cell.Kind) ? c.Text(cell) : QStringView();
}

namespace {

// The first row from From on whose cell passes, page by page.
template <class Cells, class Pass>
int Scan(const Cells& Pages, int Count, int From, int PageBits, Pass pass) {
    const int size = 1 << PageBits;
    for (int r = std::max(From, 0); r < Count;) {
        const auto* page = Pages[size_t(r >> PageBits)].get();
        // Stops at the page's end or the last cell: from row 5000 the page starts at 4096, so the
        // inner loop begins at index 904 and runs to row 8191 at most.
        const int end = std::min(Count, (r & ~(size - 1)) + size);
        for (int i = r & (size - 1); r < end; ++r, ++i)
            if (pass(page[i])) return r;
    }
    return Count;
}

}  // namespace

int TRecordStore::ScanInt(int Col, int From, uint16_t Kind, int64_t V) const {
    const TColumn& c = FColumns[size_t(Col)];
    return Scan(c.Pages, c.Count, From, kPageBits, [&](const TCell& cell) { return cell.Kind != Kind || cell.I == V; });
}

int TRecordStore::ScanText(int Col, int From, uint16_t Kind, QStringView V) const {
    const TColumn& c = FColumns[size_t(Col)];
    const uint32_t len = uint32_t(V.size());
    // Comparing lengths first spares looking up the characters of most non-matching cells.
    return Scan(c.Pages, c.Count, From, kPageBits,
                [&](const TCell& cell) { return cell.Kind != Kind || (cell.Len == len && c.Text(cell) == V); });
}

void TRecordStore::SetValue(int Row, int Col, const Variant& V) {
    TColumn& c = FColumns[size_t(Col)];
    c.Put(c.At(Row), V);
}

TRecord TRecordStore::Row(int Row) const {
    TRecord r;
    r.reserve(FColumns.size());
    for (const TColumn& c : FColumns)
        r.push_back(c.Get(c.At(Row)));
    return r;
}

void TRecordStore::SetRow(int Row, const TRecord& R) {
    static const Variant null = Variant::Null();
    for (size_t i = 0; i < FColumns.size(); ++i)
        FColumns[i].Put(FColumns[i].At(Row), i < R.size() ? R[i] : null);
}

void TRecordStore::InsertRow(int Row, const TRecord& R) {
    for (TColumn& c : FColumns) {
        c.Push();
        // Runs from the end backwards so that each cell is copied before it is overwritten.
        for (int i = c.Count - 1; i > Row; --i)
            c.At(i) = c.At(i - 1);
    }
    ++FRows;
    SetRow(Row, R);
}

void TRecordStore::EraseRow(int Row) {
    for (TColumn& c : FColumns) {
        for (int i = Row; i + 1 < c.Count; ++i)
            c.At(i) = c.At(i + 1);
        --c.Count;
    }
    --FRows;
}

TRecords TRecordStore::ToRecords() const {
    TRecords rows;
    rows.reserve(size_t(FRows));
    for (int r = 0; r < FRows; ++r)
        rows.push_back(Row(r));
    return rows;
}

// Only cells are rearranged; the texts of dropped rows keep their room until Reset. A row listed
// twice would give two cells the same text room, and a Put to one could change the other.
void TRecordStore::Keep(const std::vector<int>& Rows) {
    std::vector<TCell> kept;
    for (TColumn& c : FColumns) {
        kept.clear();
        kept.reserve(Rows.size());
        // Collected in a separate list first because the order is free: for {2, 0}, writing in
        // place would overwrite row 0 before it was read.
        for (int r : Rows)
            kept.push_back(c.At(r));
        for (size_t i = 0; i < kept.size(); ++i)
            c.At(int(i)) = kept[i];
        c.Count = int(kept.size());
    }
    FRows = int(Rows.size());
}

TRecordStore TRecordStore::FromRecords(int Columns, TRecords&& Rows) {
    TRecordStore s;
    s.Reset(Columns);
    static const Variant null = Variant::Null();
    for (TRecord& r : Rows) {
        for (int i = 0; i < Columns; ++i)
            s.Append(i, size_t(i) < r.size() ? r[size_t(i)] : null);
        s.EndRow();
        // The swap also frees the record's storage, which clear() would keep, so the two copies of
        // the data do not both grow to full size.
        TRecord().swap(r);
    }
    Rows.clear();
    return s;
}

void TRecordStore::Append(int Col, const Variant& V) {
    TColumn& c = FColumns[size_t(Col)];
    // Put does not add cells, so the reference from Push stays valid throughout.
    c.Put(c.Push(), V);
}

namespace {

// Decodes well-formed UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF) into
// To, which has room for Bytes units; -1 for anything else, which QString::fromUtf8 then
// decodes with its own replacement rules.
int DecodeUtf8(const unsigned char* p, int Bytes, char16_t* To) {
    const unsigned char* end = p + Bytes;
    char16_t* out = To;
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            *out++ = char16_t(c);
            ++p;
            continue;
        }
        // The bounds test makes a sequence cut off at the end fail like a malformed one.
        auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
        // Starting at C2 leaves out C0 and C1, which could only begin overlong forms.
        if (c >= 0xC2 && c <= 0xDF && cont(1)) {
            *out++ = char16_t((c & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
            const unsigned u = (c & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3F);
            // U+FEFF is well formed, but QString::fromUtf8 drops it at the start of a text, so
            // such input is left to that decoder.
            if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFEFF) return -1;
            *out++ = char16_t(u);
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
            // F0 9F 98 80 gives U+1F600; less 0x10000 that is 0xF600, written as the pair D83D
            // DE00. Four bytes make two units, so the output stays within Bytes.
            const unsigned u = (c & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3F);
            if (u < 0x10000 || u > 0x10FFFF) return -1;
            *out++ = char16_t(0xD800 + ((u - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
            p += 4;
        } else {
            return -1;
        }
    }
    return int(out - To);
}

}  // namespace

void TRecordStore::AppendUtf8(int Col, const char* Utf8, int Bytes) {
    TColumn& c = FColumns[size_t(Col)];
    TCell& cell = c.Push();
    cell.Kind = rtl::varUString;
    const auto* p = reinterpret_cast<const unsigned char*>(Utf8);
    // UTF-16 never needs more units than UTF-8 has bytes: decode into room for Bytes, then
    // give back what was not used.
    char16_t small[4];
    const bool inlined = Bytes <= 4;
    char16_t* to = inlined ? small : c.Reserve(cell, uint32_t(Bytes));
    const int n = DecodeUtf8(p, Bytes, to);
    if (n < 0) {
        if (!inlined) c.Unreserve(uint32_t(Bytes));
        // The cell's Len is still 0 here, so Put does not mistake the room just given back for an
        // old text to reuse.
        c.Put(cell, Variant(QString::fromUtf8(Utf8, Bytes)));
        return;
    }
    cell.Len = uint32_t(n);
    if (inlined) {
        std::memcpy(cell.Chars, small, size_t(n) * sizeof(char16_t));
    } else if (n <= 4) {
        // Short once decoded: into the cell, the room given back (its characters stay
        // readable until the next reservation).
        c.Unreserve(uint32_t(Bytes));
        std::memcpy(cell.Chars, to, size_t(n) * sizeof(char16_t));
    } else {
        // For 12 bytes that decode to 10 characters, 2 places go back and the next text starts
        // right behind this one.
        c.Unreserve(uint32_t(Bytes) - uint32_t(n));
    }
}

}  // namespace db
