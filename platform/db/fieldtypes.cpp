// Field type families, names and the conversion of values to a type's stored kind.
#include "dberrors.h"
#include "field.h"
#include "rtl/decimaltext.h"
#include "rtl/settings.h"

namespace db {

using FT = TFieldType;
using rtl::Variant;

bool IsTextType(TFieldType t) {
    return t == FT::ftString || t == FT::ftFixedChar || t == FT::ftWideString ||
           t == FT::ftFixedWideChar || t == FT::ftGuid;
}

bool IsMemoType(TFieldType t) {
    return t == FT::ftMemo || t == FT::ftWideMemo || t == FT::ftFmtMemo || t == FT::ftOraClob;
}

bool IsBlobType(TFieldType t) {
    switch (t) {
    case FT::ftBlob: case FT::ftGraphic: case FT::ftBytes: case FT::ftVarBytes:
    case FT::ftTypedBinary: case FT::ftOraBlob: case FT::ftParadoxOle: case FT::ftDBaseOle:
    case FT::ftStream:
        return true;
    default:
        return false;
    }
}

bool IsIntegerType(TFieldType t) {
    switch (t) {
    case FT::ftSmallint: case FT::ftInteger: case FT::ftWord: case FT::ftAutoInc:
    case FT::ftLargeint: case FT::ftLongWord: case FT::ftShortint: case FT::ftByte:
        return true;
    default:
        return false;
    }
}

bool IsFloatType(TFieldType t) {
    return t == FT::ftFloat || t == FT::ftCurrency || t == FT::ftSingle || t == FT::ftExtended;
}

bool IsDateTimeType(TFieldType t) {
    return t == FT::ftDate || t == FT::ftTime || t == FT::ftDateTime || t == FT::ftTimeStamp ||
           t == FT::ftOraTimeStamp || t == FT::ftTimeStampOffset;
}

int FieldTypeFamily(TFieldType t) {
    if (IsTextType(t) || IsMemoType(t)) return 1;
    if (IsIntegerType(t) || IsFloatType(t) || t == FT::ftBCD || t == FT::ftFMTBcd) return 2;
    if (t == FT::ftBoolean) return 3;
    if (IsDateTimeType(t)) return 4;
    if (IsBlobType(t)) return 5;
    return 100 + int(t);
}

QString FieldTypeName(TFieldType t) {
    static const char* const names[] = {
        "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency",
        "BCD", "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo",
        "Graphic", "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar",
        "WideString", "LargeInt", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob",
        "Variant", "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd", "FixedWideChar",
        "WideMemo", "OraTimeStamp", "OraInterval", "LongWord", "ShortInt", "Byte", "Extended",
        "Connection", "Params", "Stream", "TimeStampOffset", "Object", "Single"};
    size_t i = size_t(t);
    return i < std::size(names) ? QString::fromLatin1(names[i]) : QStringLiteral("Unknown");
}

namespace {

Variant CheckedInt(const Variant& v, int64_t lo, int64_t hi, const QString& fieldName) {
    int64_t x = v.AsInt64();
    if (x < lo || x > hi) {
        QString msg = QStringLiteral("%1 no es un valor válido").arg(x);
        if (!fieldName.isEmpty()) msg += QStringLiteral(" para el campo '%1'").arg(fieldName);
        throw rtl::ERangeError(msg + QStringLiteral(". El rango permitido es de %1 a %2")
                                         .arg(lo).arg(hi));
    }
    return Variant(x);
}

// A BCD value keeps its digits: a decimal as it is, a text read exactly (with the
// workstation's decimal mark), an integer or currency digit for digit, a float by the
// shortest digits that read back as it. A double read from a database stays as it is.
Variant ToDecimal(const Variant& v) {
    const uint16_t k = v.VarType();
    if (k == rtl::varDecimal || k == rtl::varDouble) return v;
    QString digits;
    if (v.IsString()) {
        if (rtl::TryParseDecimal(v.RawString(), rtl::FormatSettings().DecimalSeparator, digits))
            return Variant::FromDecimal(digits);
        return Variant(v.AsFloat());  // raises the conversion error of a text that is no number
    }
    if (v.IsOrdinal()) return Variant::FromDecimal(v.AsString());
    if (k == rtl::varCurrency) {
        const int64_t s = v.RawInt();
        const uint64_t a = s < 0 ? 0 - uint64_t(s) : uint64_t(s);
        digits = QString::number(a / 10000) + u'.' + QString::number(a % 10000).rightJustified(4, u'0');
        if (s < 0) digits.prepend(u'-');
        return Variant::FromDecimal(digits);
    }
    if (rtl::TryDecimalFromDouble(v.AsFloat(), digits)) return Variant::FromDecimal(digits);
    return Variant(v.AsFloat());
}

} // namespace

Variant ConvertToFieldType(const Variant& v, TFieldType t, const QString& fieldName) {
    if (v.IsEmptyOrNull()) return Variant::Null();
    const uint16_t k = v.VarType();
    switch (t) {
    case FT::ftString: case FT::ftFixedChar: case FT::ftWideString: case FT::ftFixedWideChar:
    case FT::ftGuid: case FT::ftMemo: case FT::ftWideMemo: case FT::ftFmtMemo:
    case FT::ftOraClob:
        return k == rtl::varUString ? v : Variant(v.AsString());
    case FT::ftSmallint:
        return k == rtl::varSmallint ? v : Variant(int16_t(CheckedInt(v, INT16_MIN, INT16_MAX, fieldName).RawInt()));
    case FT::ftInteger: case FT::ftAutoInc:
        return k == rtl::varInteger ? v : Variant(int32_t(CheckedInt(v, INT32_MIN, INT32_MAX, fieldName).RawInt()));
    case FT::ftWord:
        return k == rtl::varWord ? v : Variant(uint16_t(CheckedInt(v, 0, UINT16_MAX, fieldName).RawInt()));
    case FT::ftShortint:
        return k == rtl::varShortInt ? v : Variant(int8_t(CheckedInt(v, INT8_MIN, INT8_MAX, fieldName).RawInt()));
    case FT::ftByte:
        return k == rtl::varByte ? v : Variant(uint8_t(CheckedInt(v, 0, UINT8_MAX, fieldName).RawInt()));
    case FT::ftLongWord:
        return k == rtl::varLongWord ? v : Variant(uint32_t(CheckedInt(v, 0, UINT32_MAX, fieldName).RawInt()));
    case FT::ftLargeint:
        return k == rtl::varInt64 ? v : Variant(v.AsInt64());
    case FT::ftBoolean:
        return k == rtl::varBoolean ? v : Variant(v.AsBoolean());
    case FT::ftSingle:
        return k == rtl::varSingle ? v : Variant(float(v.AsFloat()));
    case FT::ftFloat: case FT::ftCurrency: case FT::ftExtended:
        return k == rtl::varDouble ? v : Variant(v.AsFloat());
    case FT::ftBCD: case FT::ftFMTBcd: return ToDecimal(v);
    case FT::ftDate: case FT::ftTime: case FT::ftDateTime: case FT::ftTimeStamp:
    case FT::ftOraTimeStamp: case FT::ftTimeStampOffset:
        return k == rtl::varDate ? v : Variant(v.AsDateTime());
    default:
        if (IsBlobType(t))
            return k == rtl::varString ? v : Variant::FromString(v.AsString(), rtl::varString);
        return v;
    }
}

} // namespace db
