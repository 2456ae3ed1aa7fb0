#include "appserver/sqlitepacket.h"

#include "appserver/sqlvalues.h"

#include <charconv>
#include <cmath>
#include <sqlite3.h>

namespace appserver {

using db::TFieldType;

namespace {

int DecimalLength(int64_t v) {
    char b[24];
    return int(std::to_chars(b, b + sizeof b, v).ptr - b);
}

// The length of the text SQLite gives for a real: a whole number below 10^15 it writes
// "N.0" (its "%!.15g"), so only other reals are written out to be measured.
qint64 RealLength(sqlite3_value* v, double d) {
    if (d == std::floor(d) && std::fabs(d) < 1e15) return DecimalLength(int64_t(d)) + 2;
    return sqlite3_value_bytes(v);
}

qint64 Counted(qint64 textLength) { return 16 + textLength * 2; }

bool Ascii(const unsigned char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] >= 0x80) return false;
    return true;
}

} // namespace

rtl::Variant SqliteValue(sqlite3_stmt* s, int c) {
    switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER: return rtl::Variant(int64_t(sqlite3_column_int64(s, c)));
    case SQLITE_FLOAT: return rtl::Variant(sqlite3_column_double(s, c));
    case SQLITE_TEXT:
        return rtl::Variant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                              sqlite3_column_bytes(s, c)));
    case SQLITE_BLOB: {
        const int n = sqlite3_column_bytes(s, c);
        const char* b = static_cast<const char*>(sqlite3_column_blob(s, c));
        return rtl::Variant::FromString(QString::fromLatin1(b, n), rtl::varString);
    }
    default: return rtl::Variant::Null();
    }
}

qint64 SqliteValueBytes(sqlite3_stmt* s, int c) {
    sqlite3_value* v = sqlite3_column_value(s, c);
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return Counted(0);
    case SQLITE_INTEGER: return Counted(DecimalLength(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return Counted(RealLength(v, sqlite3_value_double(v)));
    default: return Counted(sqlite3_value_bytes(v));
    }
}

TSqlitePacket::TSqlitePacket(std::vector<db::DataPacketField> fields) : FOut(std::move(fields)) {
    for (const auto& f : FOut.Fields()) {
        FTypes.push_back(f.DataType);
        FMeasured |= (f.DataType == TFieldType::ftString || f.DataType == TFieldType::ftFixedChar) && f.Size <= 0;
    }
    FWidth.assign(FTypes.size(), 0);
    // With every width declared the metadata is final already: the rows follow it in place.
    if (!FMeasured) FOut.WriteMetadata();
}

qint64 TSqlitePacket::Row(sqlite3_stmt* s) {
    const int cols = int(FTypes.size());
    qint64 bytes = 0;
    FOut.BeginRow();
    // Each value is fetched once, for its count and for the packet: one call into the
    // statement per column, the rest on the value itself (the reader's connection belongs to
    // this thread alone). After a failure the rows are only counted: the packet will not be
    // sent.
    for (int c = 0; c < cols; ++c) {
        sqlite3_value* v = sqlite3_column_value(s, c);
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: {
            const int64_t i = sqlite3_value_int64(v);
            bytes += Counted(DecimalLength(i));
            if (!FFailure) Integer(s, c, i);
            break;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_value_double(v);
            bytes += Counted(RealLength(v, d));
            if (!FFailure) Real(s, c, d);
            break;
        }
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            const int n = sqlite3_value_bytes(v);
            bytes += Counted(n);
            if (!FFailure) Text(s, c, p, n);
            break;
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            const int n = sqlite3_value_bytes(v);
            bytes += Counted(n);
            if (!FFailure) Blob(s, c, p, n);
            break;
        }
        default: bytes += Counted(0); break;  // null: left out
        }
    }
    FOut.EndRow();
    return bytes;
}

// Each storage class into each field type as ConvertToField converts it; the rare pairs take
// the variant path itself.
void TSqlitePacket::Integer(sqlite3_stmt* s, int c, int64_t v) {
    switch (FTypes[size_t(c)]) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
        if (!FitsInteger(v, FTypes[size_t(c)])) return Fallback(s, c);  // raises the range error
        return FOut.Integer(c, FTypes[size_t(c)] == TFieldType::ftSmallint ? int16_t(v) : int32_t(v));
    case TFieldType::ftLargeint: return FOut.Integer(c, v);
    case TFieldType::ftBoolean: return FOut.Boolean(c, v != 0);
    case TFieldType::ftFloat: return FOut.Float(c, double(v));
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
    case TFieldType::ftTime: return;  // only a text reads as a date
    default: return Fallback(s, c);
    }
}

void TSqlitePacket::Real(sqlite3_stmt* s, int c, double d) {
    switch (FTypes[size_t(c)]) {
    case TFieldType::ftFloat: return FOut.Float(c, d);
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
    case TFieldType::ftTime: return;
    default: return Fallback(s, c);
    }
}

void TSqlitePacket::Text(sqlite3_stmt* s, int c, const char* p, int n) {
    switch (FTypes[size_t(c)]) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftBoolean:
    case TFieldType::ftFloat:
    case TFieldType::ftBlob: return Fallback(s, c);
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
    case TFieldType::ftTime: {
        if (!Ascii(reinterpret_cast<const unsigned char*>(p), n)) return Fallback(s, c);
        rtl::TDateTime d;
        if (ParseIsoDateTime(p, n, d)) FOut.DateTime(c, d);
        return;
    }
    default: {
        const qsizetype units = FOut.Text(c, p, n);
        if (units < 0) return Fallback(s, c);
        if (units > FWidth[size_t(c)]) FWidth[size_t(c)] = int(units);
        return;
    }
    }
}

void TSqlitePacket::Blob(sqlite3_stmt* s, int c, const char* p, int n) {
    switch (FTypes[size_t(c)]) {
    case TFieldType::ftBlob: return FOut.Bytes(c, p, n);
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
    case TFieldType::ftTime: return;
    default: return Fallback(s, c);
    }
}

// Anything else goes the way TPacketBuilder takes: the variant, converted.
void TSqlitePacket::Fallback(sqlite3_stmt* s, int c) {
    try {
        const rtl::Variant v = ConvertToField(SqliteValue(s, c), FTypes[size_t(c)]);
        if (v.VarType() == rtl::varUString && v.RawString().size() > FWidth[size_t(c)])
            FWidth[size_t(c)] = int(v.RawString().size());
        FOut.Value(c, v);
    } catch (...) {
        FFailure = std::current_exception();
    }
}

QByteArray TSqlitePacket::Finish() {
    if (FFailure) std::rethrow_exception(FFailure);
    auto& fields = FOut.Fields();
    SizeTextFields(fields, FTypes, FWidth);
    return FOut.Finish();
}

} // namespace appserver
