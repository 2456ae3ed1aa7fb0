/*
 * Turns database values into the typed fields of a data packet, and variants into values Qt SQL
 * can bind. FieldFromDeclaredType picks a field type from the column's declaration; TPacketBuilder
 * then collects raw rows through NewRow, and its Finish settles missing types, converts every
 * value with ConvertToField and sizes the text fields. Dates go to the database as ISO text and
 * are read back from it, both ways counting days from 1899-12-30. TSqlitePacket shares the date,
 * range, fallback and width functions, so a change to one of them alters both ways of making a
 * packet.
 */
#include "appserver/sqlvalues.h"

#include "rtl/exceptions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace appserver {

using db::TFieldType;
using rtl::Variant;

namespace {

QDate ToQDate(rtl::TDateTime v) { return QDate(1899, 12, 30).addDays(qint64(std::floor(v.Value))); }

// Rounds the day's fraction to whole milliseconds, since a double seldom holds them exactly. A
// fraction that rounds up to a full day carries into the next date through addMSecs.
QDateTime ToQDateTime(rtl::TDateTime v) {
    const double day = std::floor(v.Value);
    const qint64 ms = qint64(std::llround((v.Value - day) * rtl::kMSecsPerDay));
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(day)), QTime(0, 0)).addMSecs(ms);
}

bool IsWholeDay(rtl::TDateTime v) { return v.Value == std::floor(v.Value); }

} // namespace

// A value without a fraction is written as a date alone: 2.0 gives "1900-01-01", 2.5 gives
// "1900-01-01T12:00:00.000". A midnight timestamp thus loses its time part, but ParseIsoDateTime
// reads it back as the same value.
QString IsoDateText(rtl::TDateTime v) {
    if (IsWholeDay(v)) return ToQDate(v).toString(Qt::ISODate);
    return ToQDateTime(v).toString(Qt::ISODateWithMs);
}

namespace {

// On failure value may keep the digits read so far, so callers must not use it unless the result
// is true.
bool Digits(const char* p, int n, int& value) {
    value = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// The date and, when there is one, the time of day in milliseconds: one computation for both
// readers, so they give the same value.
bool EncodeIso(int y, int mo, int d, bool withTime, int h, int mi, int s, int ms, rtl::TDateTime& out) {
    const QDate date(y, mo, d);
    if (!date.isValid()) return false;
    // 1900-01-01 is day 2, and with 06:00 it becomes 2.25.
    double value = double(QDate(1899, 12, 30).daysTo(date));
    if (withTime) value += (((h * 60.0 + mi) * 60.0 + s) * 1000.0 + ms) / rtl::kMSecsPerDay;  // no dates before 1899 here
    out = rtl::TDateTime(value);
    return true;
}

} // namespace

// The pattern is tied to the start only: whatever follows the part it recognises is ignored, and a
// fourth decimal of the seconds is dropped.
bool ParseIsoDateTime(const QString& text, rtl::TDateTime& out) {
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?)?"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    // The fraction is padded on the right, so "5" reads as 500 ms and a missing group as 0.
    QString msText = m.captured(7);
    while (msText.size() < 3) msText += QLatin1Char('0');
    return EncodeIso(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.capturedLength(4) > 0,
                     m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msText.toInt(), out);
}

bool ParseIsoDateTime(const char* p, qsizetype n, rtl::TDateTime& out) {
    int y, mo, d;
    // The length test must come first: it covers each index read in this condition.
    if (n < 10 || p[4] != '-' || p[7] != '-' || !Digits(p, 4, y) || !Digits(p + 5, 2, mo) || !Digits(p + 8, 2, d))
        return false;
    // The same optional parts as the pattern above: " HH:MM", then ":SS", then ".f" to ".fff".
    int h = 0, mi = 0, s = 0, ms = 0;
    // "YYYY-MM-DD HH:MM" takes 16 characters. If this fails halfway, h and mi may hold leftovers,
    // which EncodeIso ignores when withTime is false.
    const bool withTime = n >= 16 && (p[10] == 'T' || p[10] == ' ') && Digits(p + 11, 2, h) && p[13] == ':' &&
                          Digits(p + 14, 2, mi);
    const bool withSeconds = withTime && n >= 19 && p[16] == ':' && Digits(p + 17, 2, s);
    // Digits may have stored half a number: "12:30:4x" leaves 4 in s, while the pattern drops the
    // whole group and gives 0.
    if (!withSeconds) s = 0;
    if (withSeconds) {
        int digits = 0;
        if (n >= 21 && p[19] == '.')
            for (; digits < 3 && 20 + digits < n && p[20 + digits] >= '0' && p[20 + digits] <= '9'; ++digits)
                ms = ms * 10 + (p[20 + digits] - '0');
        for (int k = digits; k < 3; ++k) ms *= 10;  // ".5" is 500 ms
    }
    return EncodeIso(y, mo, d, withTime, h, mi, s, ms, out);
}

QVariant ToSqlValue(const Variant& v) {
    if (v.IsEmptyOrNull()) return QVariant();
    switch (v.VarType()) {
    case rtl::varBoolean: return QVariant(v.RawInt() != 0);
    case rtl::varSingle:
    case rtl::varDouble: return QVariant(v.RawDouble());
    case rtl::varCurrency:
    case rtl::varDecimal: return QVariant(v.AsFloat());
    case rtl::varDate: return QVariant(IsoDateText(rtl::TDateTime(v.RawDouble())));
    // Taken before the ordinal case, because values above the signed 64-bit maximum would turn
    // negative there.
    case rtl::varUInt64: return QVariant(qulonglong(v.RawUInt()));
    default:
        if (v.IsOrdinal()) return QVariant(qlonglong(v.RawInt()));
        return QVariant(v.AsString());
    }
}

// A declaration that matches nothing stays ftUnknown, which leaves the choice to Infer.
// "VARCHAR(30)" splits into base "VARCHAR" and size 30. The VARCHAR and VARYING test must precede
// the CHAR one, which would also match "VARCHAR" and "CHARACTER VARYING".
db::DataPacketField FieldFromDeclaredType(const QString& name, const QString& declared) {
    db::DataPacketField f;
    f.Name = name;
    f.DataType = TFieldType::ftUnknown;
    static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)"));
    const QString t = declared.trimmed().toUpper();
    const auto m = sizeRe.match(t);
    const int size = m.hasMatch() ? m.captured(1).toInt() : 0;
    const QString base = t.section(QLatin1Char('('), 0, 0).trimmed();
    if (base.isEmpty()) return f;
    if (base == u"SMALLINT" || base == u"INT2") f.DataType = TFieldType::ftSmallint;
    else if (base == u"INTEGER" || base == u"INT" || base == u"INT4") f.DataType = TFieldType::ftInteger;
    else if (base == u"BIGINT" || base == u"INT8") f.DataType = TFieldType::ftLargeint;
    else if (base.contains(u"VARCHAR") || base.contains(u"VARYING")) f.DataType = TFieldType::ftString;
    else if (base.contains(u"CHAR")) f.DataType = TFieldType::ftFixedChar;
    else if (base == u"TEXT" || base == u"CLOB") f.DataType = TFieldType::ftMemo;
    else if (base.contains(u"DOUB") || base == u"REAL" || base == u"FLOAT" || base == u"NUMERIC" ||
             base == u"DECIMAL" || base == u"FLOAT8" || base == u"FLOAT4")
        f.DataType = TFieldType::ftFloat;
    else if (base == u"DATE") f.DataType = TFieldType::ftDate;
    else if (base.startsWith(u"TIMESTAMP") || base == u"DATETIME") f.DataType = TFieldType::ftDateTime;
    else if (base == u"TIME") f.DataType = TFieldType::ftTime;
    else if (base == u"BLOB" || base == u"BYTEA") f.DataType = TFieldType::ftBlob;
    else if (base == u"BOOLEAN" || base == u"BOOL") f.DataType = TFieldType::ftBoolean;
    // Only text fields keep the number: the 10 of "NUMERIC(10,2)" is a precision, not a width.
    if (f.DataType == TFieldType::ftString || f.DataType == TFieldType::ftFixedChar) f.Size = size;
    return f;
}

TPacketBuilder::TPacketBuilder(std::vector<db::DataPacketField> fields) { FPacket.Fields = std::move(fields); }

// The row starts all null, so a caller sets only the columns that have a value. Use the reference
// before the next NewRow, which may move the rows.
std::vector<Variant>& TPacketBuilder::NewRow() {
    FPacket.Rows.emplace_back(FPacket.Fields.size(), Variant::Null());
    FPacket.RowStates.push_back(0);
    return FPacket.Rows.back();
}

namespace {

// The type of a column declared by nothing: from the kinds of its values.
TFieldType Infer(const db::DataPacket& p, size_t col) {
    // The widest kind wins: one text makes the column text, and integers mixed with doubles make
    // it ftFloat. A column with only nulls, or no rows, becomes ftString.
    bool anyInt = false, anyFloat = false, anyText = false, anyBytes = false, wide = false;
    for (const auto& row : p.Rows) {
        const Variant& v = row[col];
        switch (v.VarType()) {
        case rtl::varNull: break;
        case rtl::varInt64:
            anyInt = true;
            if (v.RawInt() < INT32_MIN || v.RawInt() > INT32_MAX) wide = true;
            break;
        case rtl::varDouble: anyFloat = true; break;
        case rtl::varString: anyBytes = true; break;
        default: anyText = true; break;
        }
    }
    if (anyText) return TFieldType::ftString;
    if (anyBytes) return TFieldType::ftBlob;
    if (anyFloat) return TFieldType::ftFloat;
    if (anyInt) return wide ? TFieldType::ftLargeint : TFieldType::ftInteger;
    return TFieldType::ftString;
}

} // namespace

bool FitsInteger(int64_t v, TFieldType t) {
    if (t == TFieldType::ftSmallint) return v >= INT16_MIN && v <= INT16_MAX;
    if (t == TFieldType::ftInteger) return v >= INT32_MIN && v <= INT32_MAX;
    return true;
}

// Raises before the caller narrows the value: 40000 cast to int16_t would silently become -25536.
int64_t FitInteger(int64_t v, TFieldType t) {
    const bool small = t == TFieldType::ftSmallint;
    if (!FitsInteger(v, t))
        throw rtl::ERangeError(QStringLiteral("El valor %1 está fuera del rango de un entero de %2 bits")
                                   .arg(v)
                                   .arg(small ? 16 : 32));
    return v;
}

Variant ConvertToField(const Variant& v, TFieldType t) {
    if (v.IsNull()) return v;
    // varString holds bytes, so it is not read as text here.
    const bool isText = v.IsString() && v.VarType() != rtl::varString;
    // Text that is not a number gives 0 from toLongLong, not an error.
    const auto whole = [&] { return FitInteger(isText ? v.RawString().toLongLong() : v.AsInt64(), t); };
    switch (t) {
    case TFieldType::ftSmallint: return Variant(int16_t(whole()));
    case TFieldType::ftInteger: return Variant(int32_t(whole()));
    case TFieldType::ftLargeint: return isText ? Variant(int64_t(v.RawString().toLongLong())) : Variant(int64_t(v.AsInt64()));
    case TFieldType::ftBoolean: return isText ? Variant(v.RawString() == u"1" || v.RawString().startsWith(u't', Qt::CaseInsensitive)) : Variant(v.AsInt64() != 0);
    case TFieldType::ftFloat: return isText ? Variant(v.RawString().toDouble()) : Variant(v.VarType() == rtl::varDouble ? v.RawDouble() : double(v.AsInt64()));
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
    case TFieldType::ftTime: {
        rtl::TDateTime d;
        if (isText && ParseIsoDateTime(v.RawString(), d)) return Variant(d);
        if (v.VarType() == rtl::varDate) return v;
        // What does not read as a date becomes null without raising.
        return Variant::Null();
    }
    case TFieldType::ftBlob: return v.VarType() == rtl::varString ? v : Variant::FromString(v.AsString(), rtl::varString);
    default:
        if (v.VarType() == rtl::varUString) return v;
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 is written "0.3".
        if (v.VarType() == rtl::varDouble) return Variant(QString::number(v.RawDouble(), 'g', 15));
        return Variant(v.AsString());
    }
}

// A declared size is kept. Otherwise the longest text decides, with 1 as the minimum for columns
// that are empty or all null.
void SizeTextFields(std::vector<db::DataPacketField>& Fields, const std::vector<TFieldType>& Types,
                    const std::vector<int>& Widths) {
    for (size_t c = 0; c < Fields.size(); ++c)
        if ((Types[c] == TFieldType::ftString || Types[c] == TFieldType::ftFixedChar) && Fields[c].Size <= 0)
            Fields[c].Size = std::max(Widths[c], 1);
}

// Types must be settled first, since Infer looks at the unconverted values, and widths are
// measured after conversion, when numbers in text fields have become text. The packet is moved
// out, so call this once, after the last row.
db::DataPacket TPacketBuilder::Finish() {
    auto& fields = FPacket.Fields;
    std::vector<TFieldType> types;
    for (size_t c = 0; c < fields.size(); ++c) {
        if (fields[c].DataType == TFieldType::ftUnknown) fields[c].DataType = Infer(FPacket, c);
        types.push_back(fields[c].DataType);
    }
    // Row by row: each row is visited once, while it is in the cache.
    std::vector<int> width(fields.size(), 0);
    for (auto& row : FPacket.Rows)
        for (size_t c = 0; c < types.size(); ++c) {
            row[c] = ConvertToField(row[c], types[c]);
            if (row[c].VarType() == rtl::varUString) width[c] = std::max(width[c], int(row[c].RawString().size()));
        }
    SizeTextFields(fields, types, width);
    return std::move(FPacket);
}

} // namespace appserver
