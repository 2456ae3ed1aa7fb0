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

// The length of the text SQLite gives for a value of that storage class. A whole number
// below 10^15 it writes "N.0" (its "%!.15g"), so only other reals are written out to be
// measured.
qint64 TextLength(sqlite3_stmt* s, int c, int type) {
    switch (type) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER: return DecimalLength(sqlite3_column_int64(s, c));
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(s, c);
        if (d == std::floor(d) && std::fabs(d) < 1e15) return DecimalLength(int64_t(d)) + 2;
        return sqlite3_column_bytes(s, c);
    }
    default: return sqlite3_column_bytes(s, c);
    }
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

qint64 SqliteValueBytes(sqlite3_stmt* s, int c) { return Counted(TextLength(s, c, sqlite3_column_type(s, c))); }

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
    for (int c = 0; c < cols; ++c) {
        const int type = sqlite3_column_type(s, c);
        bytes += Counted(TextLength(s, c, type));
        // After a failure the rows are only counted: the packet will not be sent.
        if (type == SQLITE_NULL || FFailure) continue;
        switch (FTypes[size_t(c)]) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftLargeint: {
            if (type != SQLITE_INTEGER) break;
            const int64_t v = sqlite3_column_int64(s, c);
            const TFieldType t = FTypes[size_t(c)];
            FOut.Integer(c, t == TFieldType::ftSmallint ? int16_t(v) : t == TFieldType::ftInteger ? int32_t(v) : v);
            continue;
        }
        case TFieldType::ftBoolean:
            if (type != SQLITE_INTEGER) break;
            FOut.Boolean(c, sqlite3_column_int64(s, c) != 0);
            continue;
        case TFieldType::ftFloat:
            if (type == SQLITE_FLOAT) FOut.Float(c, sqlite3_column_double(s, c));
            else if (type == SQLITE_INTEGER) FOut.Float(c, double(sqlite3_column_int64(s, c)));
            else break;
            continue;
        case TFieldType::ftDate:
        case TFieldType::ftDateTime:
        case TFieldType::ftTime: {
            if (type != SQLITE_TEXT) continue;  // only a text reads as a date
            const unsigned char* p = sqlite3_column_text(s, c);
            const int n = sqlite3_column_bytes(s, c);
            if (!Ascii(p, n)) break;
            rtl::TDateTime d;
            if (ParseIsoDateTime(reinterpret_cast<const char*>(p), n, d)) FOut.DateTime(c, d);
            continue;
        }
        case TFieldType::ftBlob:
            if (type != SQLITE_BLOB) break;
            FOut.Bytes(c, static_cast<const char*>(sqlite3_column_blob(s, c)), sqlite3_column_bytes(s, c));
            continue;
        default: {
            if (type != SQLITE_TEXT) break;
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            const qsizetype units = FOut.Text(c, p, sqlite3_column_bytes(s, c));
            if (units < 0) break;
            Measure(c, units);
            continue;
        }
        }
        Fallback(s, c);
    }
    FOut.EndRow();
    return bytes;
}

// Anything else goes the way TPacketBuilder takes: the variant, converted.
void TSqlitePacket::Fallback(sqlite3_stmt* s, int c) {
    try {
        const rtl::Variant v = ConvertToField(SqliteValue(s, c), FTypes[size_t(c)]);
        if (v.VarType() == rtl::varUString) Measure(c, v.RawString().size());
        FOut.Value(c, v);
    } catch (...) {
        FFailure = std::current_exception();
    }
}

QByteArray TSqlitePacket::Finish() {
    if (FFailure) std::rethrow_exception(FFailure);
    auto& fields = FOut.Fields();
    for (size_t c = 0; c < fields.size(); ++c)
        if ((FTypes[c] == TFieldType::ftString || FTypes[c] == TFieldType::ftFixedChar) && fields[c].Size <= 0)
            fields[c].Size = std::max(FWidth[c], 1);
    return FOut.Finish();
}

} // namespace appserver
