#pragma once
// The rows of a dataset, column by column: each cell is 16 bytes holding its variant kind
// and its value (integers, Booleans and currency as 64-bit integers, single, double and
// dates as doubles); texts of up to four UTF-16 units sit in the cell, longer ones in blocks
// of the column shared by many cells. No cell has a heap block of its own, so filling,
// scanning and freeing cost what the data costs. Cells come in fixed pages, so a growing
// column never copies what it holds beyond its first few cells: those live in the column
// itself (a query of one row allocates no page), then whole pages follow (growing a first
// page step by step made large reads give memory back to the system and fault it in again).
#include "rtl/variant.h"

#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

namespace db {

/// One row as its values, in the order of the columns.
using TRecord = std::vector<rtl::Variant>;
using TRecords = std::vector<TRecord>;

class TRecordStore {
public:
    TRecordStore() = default;
    TRecordStore(TRecordStore&&) noexcept = default;
    TRecordStore& operator=(TRecordStore&&) noexcept = default;
    ~TRecordStore();

    int RowCount() const { return FRows; }
    int ColumnCount() const { return int(FColumns.size()); }
    /// No rows, and Columns empty columns.
    void Reset(int Columns);
    /// No rows and no columns; the memory goes back.
    void Clear() { Reset(0); }

    /// The value of a cell (null beyond the columns).
    rtl::Variant Value(int Row, int Col) const;
    void SetValue(int Row, int Col, const rtl::Variant& V);
    /// The row's values, one per column.
    TRecord Row(int Row) const;
    /// Sets the row's values; columns beyond R become null.
    void SetRow(int Row, const TRecord& R);
    void InsertRow(int Row, const TRecord& R);
    void AppendRow(const TRecord& R) { InsertRow(FRows, R); }
    void EraseRow(int Row);
    /// Keeps only these rows, in this order (each a row of the store, given once).
    void Keep(const std::vector<int>& Rows);
    /// Rows laid out as records, and back.
    TRecords ToRecords() const;
    /// Each row of Rows is released once it is in the store.
    static TRecordStore FromRecords(int Columns, TRecords&& Rows);

    // Reads without making a variant: the kind (VarType) of a cell and its stored value.
    uint16_t Kind(int Row, int Col) const { return Cell(Row, Col).Kind; }
    int64_t RawInt(int Row, int Col) const { return Cell(Row, Col).I; }
    double RawDouble(int Row, int Col) const { return Cell(Row, Col).D; }
    /// The characters of a text cell (empty for other kinds).
    QStringView Text(int Row, int Col) const;
    /// Scans column Col from row From on for the first cell that either is of kind Kind
    /// holding V, or is of another kind (which the caller compares itself); RowCount() when
    /// there is none.
    int ScanInt(int Col, int From, uint16_t Kind, int64_t V) const;
    int ScanText(int Col, int From, uint16_t Kind, QStringView V) const;

    // Filling row by row: one value appended to each column, then EndRow.
    void Append(int Col, const rtl::Variant& V);
    /// A Unicode text cell from UTF-8, decoded as QString::fromUtf8 decodes it.
    void AppendUtf8(int Col, const char* Utf8, int Bytes);
    void EndRow() { ++FRows; }

private:
    struct TCell {
        uint16_t Kind = rtl::varNull;
        bool Shared = false;  // a very long text kept as its own string, at Pos in Others
        uint32_t Len = 0;     // characters of a text
        union {
            int64_t I = 0;
            double D;
            uint64_t Pos;  // a long text: block << 32 | offset; other kinds: index in Others
            char16_t Chars[4];
        };
    };
    static_assert(sizeof(TCell) == 16, "cells are 16 bytes");
    static constexpr int kPageBits = 12;  // 4096 cells a page
    static constexpr int kPageSize = 1 << kPageBits;
    static constexpr int kFirstPageCells = 16;
    static constexpr uint32_t kBlockChars = 16384;
    // Texts this long are not copied into blocks: the cell shares the value's string.
    static constexpr qsizetype kSharedChars = 1 << 20;

    // A page of cells: the first few live in the column itself, the rest on the heap.
    struct TPageFree {
        bool Owned = true;
        void operator()(TCell* P) const {
            if (Owned) delete[] P;
        }
    };
    using TPage = std::unique_ptr<TCell[], TPageFree>;

    struct TColumn {
        TColumn() = default;
        // Moving keeps a first page that lives inside the column pointing at the new place.
        TColumn(TColumn&& O) noexcept { *this = std::move(O); }
        TColumn& operator=(TColumn&& O) noexcept;
        std::vector<TPage> Pages;
        TCell Inline[kFirstPageCells];
        int Count = 0;          // cells in use
        int FirstCapacity = 0;  // cells the first page holds while it is smaller than a page
        std::vector<std::unique_ptr<char16_t[]>> Blocks;
        int Filling = -1;                  // the block short texts go to
        uint32_t BlockUsed = 0;            // characters used in it
        std::vector<rtl::Variant> Others;  // arrays and other rare kinds
        TCell& At(int i) { return Pages[size_t(i >> kPageBits)][size_t(i & (kPageSize - 1))]; }
        const TCell& At(int i) const { return Pages[size_t(i >> kPageBits)][size_t(i & (kPageSize - 1))]; }
        TCell& Push();
        /// Room for Len characters; the cell's position is set.
        char16_t* Reserve(TCell& C, uint32_t Len);
        /// Gives back the last Len characters of the last Reserve.
        void Unreserve(uint32_t Len);
        void Put(TCell& C, const rtl::Variant& V);
        rtl::Variant Get(const TCell& C) const;
        QStringView Text(const TCell& C) const;
    };

    const TCell& Cell(int Row, int Col) const { return FColumns[size_t(Col)].At(Row); }

    std::vector<TColumn> FColumns;
    int FRows = 0;
};

}  // namespace db
