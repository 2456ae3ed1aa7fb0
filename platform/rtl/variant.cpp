/*
 * Tags each value with a type code that decides which one of the integer, double, text or
 * shared-array fields holds it. Constructors fill one field and set the code, and the conversions
 * switch on that code, with empty reading as zero or empty text and null raising. Integer reads
 * meet in ToInt64 and floating ones in AsExtended, so rounding and text parsing stay alike for
 * their callers. Copies of an array variant share one vector until a mutable accessor calls
 * Detach. Compare builds on these conversions, and equality builds on Compare.
 */
#include "variant.h"

#include "convert.h"
#include "decimaltext.h"
#include "exceptions.h"

#include <cmath>
#include <limits>

namespace rtl {

namespace {

QString TypeName(uint16_t t) {
    switch (t) {
    case varEmpty: return QStringLiteral("Empty");
    case varNull: return QStringLiteral("Null");
    case varSmallint: return QStringLiteral("Smallint");
    case varInteger: return QStringLiteral("Integer");
    case varSingle: return QStringLiteral("Single");
    case varDouble: return QStringLiteral("Double");
    case varCurrency: return QStringLiteral("Currency");
    case varDate: return QStringLiteral("Date");
    case varOleStr: return QStringLiteral("OleStr");
    case varBoolean: return QStringLiteral("Boolean");
    case varDecimal: return QStringLiteral("Decimal");
    case varShortInt: return QStringLiteral("ShortInt");
    case varByte: return QStringLiteral("Byte");
    case varWord: return QStringLiteral("Word");
    case varLongWord: return QStringLiteral("LongWord");
    case varInt64: return QStringLiteral("Int64");
    case varUInt64: return QStringLiteral("UInt64");
    case varStrArg: return QStringLiteral("StrArg");
    case varUStrArg: return QStringLiteral("UStrArg");
    case varString: return QStringLiteral("String");
    case varUString: return QStringLiteral("UnicodeString");
    case varArray: return QStringLiteral("Array");
    default: return QStringLiteral("Unknown");
    }
}

// Being noreturn lets a case label end with this call and no break: the null case of AsString
// can't run on into the Boolean case below it.
[[noreturn]] void CannotConvert(uint16_t from, const char* to) {
    throw EVariantError(QStringLiteral("No se pudo convertir la variante del tipo (%1) al tipo (%2)")
                            .arg(TypeName(from), QString::fromLatin1(to)));
}

bool IsStringCode(uint16_t t) {
    return t == varOleStr || t == varStrArg || t == varUStrArg || t == varString || t == varUString;
}

// Boolean counts here because it too lives in FInt. Callers that need its numeric value handle it
// beforehand, since true is stored as 1 but converts to -1.
bool IsIntCode(uint16_t t) {
    switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varUInt64: case varBoolean:
        return true;
    default:
        return false;
    }
}

} // namespace

Currency Currency::FromDouble(double v) {
    double s = std::round(v * 10000.0);
    // The limit sits just under 2^63, about 9.22e18, so the cast to int64_t can't overflow. The
    // negated test also catches NaN, for which every comparison is false. As an example, 1.5
    // becomes 15000.
    if (!(std::fabs(s) < 9.2e18)) throw ERangeError(QStringLiteral("Desbordamiento de moneda"));
    return Currency{int64_t(s)};
}

Variant Variant::Null() {
    Variant v;
    v.FType = varNull;
    return v;
}

// Every width is widened into FInt and only the code remembers the original type. A uint64_t above
// the int64_t maximum keeps its bits but looks negative there, so readers must cast back when the
// code is varUInt64.
#define INT_CTOR(T, CODE)                                                                          \
    Variant::Variant(T v) : FType(CODE), FInt(int64_t(v)) {}
INT_CTOR(int8_t, varShortInt)
INT_CTOR(uint8_t, varByte)
INT_CTOR(int16_t, varSmallint)
INT_CTOR(uint16_t, varWord)
INT_CTOR(int32_t, varInteger)
INT_CTOR(uint32_t, varLongWord)
INT_CTOR(int64_t, varInt64)
INT_CTOR(uint64_t, varUInt64)
#undef INT_CTOR

Variant::Variant(bool v) : FType(varBoolean), FInt(v ? 1 : 0) {}
Variant::Variant(float v) : FType(varSingle), FDouble(v) {}
Variant::Variant(double v) : FType(varDouble), FDouble(v) {}
Variant::Variant(Currency v) : FType(varCurrency), FInt(v.Scaled) {}
Variant::Variant(TDateTime v) : FType(varDate), FDouble(v.Value) {}
Variant::Variant(const QString& v) : FType(varUString), FString(v) {}
// Without the pointer constructors a literal would pick the bool one, because the built-in
// pointer-to-bool conversion ranks ahead of building a QString.
Variant::Variant(const char* v) : FType(varUString), FString(QString::fromUtf8(v)) {}
Variant::Variant(const char16_t* v) : FType(varUString), FString(QString::fromUtf16(v)) {}
Variant::Variant(VariantArray v)
    : FType(varArray), FArray(std::make_shared<VariantArray>(std::move(v))) {}

Variant Variant::FromOleStr(const QString& v) { return FromString(v, varOleStr); }

Variant Variant::FromDecimal(const QString& Digits) {
    Variant r(Digits);
    // Retagging makes IsString false, so the digits take the numeric branches from here on. They
    // are not checked here, and the decimal mark has to be a point because AsString looks for that
    // character.
    r.FType = varDecimal;
    return r;
}

Variant Variant::FromString(const QString& v, uint16_t code) {
    Variant r(v);
    // A code that is no string kind falls back to varUString, so FString is never left under a
    // code that reads another field.
    r.FType = IsStringCode(code) ? code : uint16_t(varUString);
    return r;
}

// Arrays are stored under plain varArray and gain the element type only here. Code inside the
// class therefore tests FType against varArray, not against this result.
uint16_t Variant::VarType() const { return FType == varArray ? uint16_t(varArray | varVariant) : FType; }
bool Variant::IsString() const { return IsStringCode(FType); }
bool Variant::IsOrdinal() const { return IsIntCode(FType) && FType != varBoolean; }
bool Variant::IsNumeric() const {
    return IsOrdinal() || FType == varSingle || FType == varDouble || FType == varCurrency || FType == varDecimal;
}

QString Variant::AsString() const {
    switch (FType) {
    case varEmpty: return QString();
    case varNull: CannotConvert(FType, "UnicodeString");
    case varBoolean: return FInt ? QStringLiteral("True") : QStringLiteral("False");
    case varUInt64: return QString::number(uint64_t(FInt));
    case varSingle: case varDouble: return FloatToStr(FDouble);
    case varCurrency: {
        // Every digit of the scaled amount, as its own text form gives it (no 15-digit cut).
        const uint64_t a = FInt < 0 ? 0 - uint64_t(FInt) : uint64_t(FInt);
        // Padding the remainder to four digits keeps its leading zeros: 10500 splits into 1 and
        // 500, which must read "0500" and then "05", giving 1.05 and not 1.5. Taking the magnitude
        // as unsigned also covers the lowest int64_t, whose negation would overflow.
        QString text = QString::number(a / 10000), frac = QString::number(a % 10000).rightJustified(4, '0');
        while (frac.endsWith('0')) frac.chop(1);
        if (!frac.isEmpty()) text += FormatSettings().DecimalSeparator + frac;
        return FInt < 0 ? '-' + text : text;
    }
    case varDate: return DateTimeToStr(TDateTime(FDouble));
    case varDecimal: {
        QString s = FString;
        const qsizetype dot = s.indexOf(u'.');
        // Only the mark changes; trailing zeros stay, so "-64635.00" with a comma as the mark
        // gives "-64635,00", whereas currency drops them.
        if (dot >= 0) s[dot] = FormatSettings().DecimalSeparator;
        return s;
    }
    case varArray: CannotConvert(FType, "UnicodeString");
    default:
        if (IsStringCode(FType)) return FString;
        if (IsIntCode(FType)) return QString::number(FInt);
        CannotConvert(FType, "UnicodeString");
    }
}

int64_t Variant::AsInt64() const { return ToInt64("Int64"); }

int64_t Variant::ToInt64(const char* To) const {
    switch (FType) {
    case varEmpty: return 0;
    case varBoolean: return FInt ? -1 : 0;
    case varSingle: case varDouble: case varDate: {
        // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5
        // gives 4.
        double r = std::nearbyint(FDouble);  // banker's rounding, as the platform
        if (!(std::fabs(r) < 9.2e18)) throw ERangeError(QStringLiteral("Error de rango"));
        return int64_t(r);
    }
    case varCurrency: {
        // No range check is needed, as an int64_t divided by 10,000 always fits.
        long double r = std::nearbyint((long double)FInt / 10000.0L);
        return int64_t(r);
    }
    case varDecimal: {
        const long double r = std::nearbyint((long double)DecimalToDouble(FString));
        if (!(std::fabs(r) < 9.2e18L)) throw ERangeError(QStringLiteral("Error de rango"));
        return int64_t(r);
    }
    default:
        if (IsIntCode(FType)) return FInt;
        if (IsStringCode(FType)) {
            int64_t i;
            // The integer reading comes first so that long whole numbers keep all their digits;
            // only a text that fails it, such as one with decimals, is read as floating point and
            // rounded.
            if (TryStrToInt64(FString, i)) return i;
            long double f;
            if (TryStrToFloat(FString, f)) {
                const long double r = std::nearbyint(f);
                if (!(std::fabs(r) < 9.2e18L)) throw ERangeError(QStringLiteral("Error de rango"));
                return int64_t(r);
            }
            CannotConvert(FType, To);
        }
        CannotConvert(FType, To);
    }
}

int32_t Variant::AsInteger() const {
    int64_t v = ToInt64("Integer");
    // These three kinds keep their low 32 bits instead of raising: an Int64 of 4294967297 gives 1.
    // A double of the same value goes to the range check below and raises.
    if (FType == varUInt64 || FType == varLongWord || FType == varInt64)
        return int32_t(uint32_t(uint64_t(v)));  // truncated like the platform's cast
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw ERangeError(QStringLiteral("Error de rango"));
    return int32_t(v);
}

long double Variant::AsExtended() const {
    switch (FType) {
    case varEmpty: return 0;
    case varBoolean: return FInt ? -1 : 0;
    case varSingle: case varDouble: case varDate: return FDouble;
    case varCurrency: return (long double)FInt / 10000.0L;
    case varDecimal: return DecimalToDouble(FString);
    case varUInt64: return (long double)uint64_t(FInt);
    default:
        if (IsIntCode(FType)) return (long double)FInt;
        if (IsStringCode(FType)) {
            long double f;
            if (TryStrToFloat(FString, f)) return f;
            CannotConvert(FType, "Double");
        }
        CannotConvert(FType, "Double");
    }
}

double Variant::AsFloat() const { return double(AsExtended()); }

Currency Variant::AsCurrency() const {
    // Copying the scaled integer keeps every digit, which a trip through double could lose for
    // large amounts.
    if (FType == varCurrency) return Currency{FInt};
    return Currency::FromDouble(AsFloat());
}

TDateTime Variant::AsDateTime() const {
    if (FType == varDate) return TDateTime(FDouble);
    if (IsStringCode(FType)) {
        TDateTime d;
        if (TryStrToDateTime(FString, d)) return d;
        CannotConvert(FType, "Date");
    }
    // Caught here so that the error names Date as the target; AsFloat would raise too, but naming
    // Double. Empty passes through and becomes day 0.
    if (FType == varNull || FType == varArray) CannotConvert(FType, "Date");
    if (IsOrdinal()) {
        // Whole days from 0001-01-01 (-693593) to 9999-12-31 (2958465); beyond is no date.
        const bool over = FType == varUInt64 ? uint64_t(FInt) > 2958465u : FInt < -693593 || FInt > 2958465;
        if (over)
            throw EVariantOverflowError(
                QStringLiteral("Desbordamiento al convertir la variante del tipo (%1) al tipo (Date)").arg(TypeName(FType)));
    }
    return TDateTime(AsFloat());
}

bool Variant::AsBoolean() const {
    switch (FType) {
    case varEmpty: return false;
    case varNull: case varArray: CannotConvert(FType, "Boolean");
    case varSingle: case varDouble: case varDate: return FDouble != 0;
    case varDecimal: return DecimalToDouble(FString) != 0;
    default:
        // Currency can be tested on its scaled integer, so even 0.0001, stored as 1, is true.
        if (IsIntCode(FType) || FType == varCurrency) return FInt != 0;
        if (IsStringCode(FType)) {
            QString s = FString.trimmed();
            if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
            if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
            long double f;
            // A text that is neither word counts by its number: "0" is false and "2" is true.
            // Anything else raises.
            if (TryStrToFloat(s, f)) return f != 0;
            CannotConvert(FType, "Boolean");
        }
        CannotConvert(FType, "Boolean");
    }
}

// Zero means either an empty array or no array at all; IsArray tells them apart.
int Variant::Count() const { return FType == varArray ? int(FArray->size()) : 0; }

const VariantArray& Variant::Elements() const {
    static const VariantArray kNone;
    return FType == varArray ? *FArray : kNone;
}

VariantArray& Variant::Elements() {
    if (FType != varArray) throw EVariantError(QStringLiteral("La variante no es una matriz"));
    // Detaching before the reference goes out keeps writes away from other copies. A reference
    // held while the variant is copied later would write into both, so fetch it again after
    // copying.
    Detach();
    return *FArray;
}

void Variant::Detach() {
    // Only the outer vector is duplicated. Nested arrays stay shared until they are themselves
    // reached through a mutable accessor.
    if (FArray && FArray.use_count() > 1) FArray = std::make_shared<VariantArray>(*FArray);
}

const Variant& Variant::operator[](int i) const {
    if (FType != varArray) throw EVariantError(QStringLiteral("La variante no es una matriz"));
    if (i < 0 || i >= int(FArray->size()))
        throw EVariantError(QStringLiteral("Índice de matriz de variantes fuera de los límites"));
    return (*FArray)[size_t(i)];
}

Variant& Variant::operator[](int i) {
    if (FType != varArray) throw EVariantError(QStringLiteral("La variante no es una matriz"));
    if (i < 0 || i >= int(FArray->size()))
        throw EVariantError(QStringLiteral("Índice de matriz de variantes fuera de los límites"));
    // This overload is chosen for any non-const variant, so even a plain read through it copies a
    // shared array; read through a const reference to avoid that.
    Detach();
    return (*FArray)[size_t(i)];
}

Variant Variant::ToAutomation() const {
    if (IsStringCode(FType)) return FromOleStr(FString);
    if (FType != varArray) return *this;
    VariantArray out;
    out.reserve(FArray->size());
    // Recursion reaches texts at any depth, and the result is a new array, so the source keeps its
    // string kinds.
    for (const Variant& e : *FArray) out.push_back(e.ToAutomation());
    return Variant(std::move(out));
}

int Variant::Compare(const Variant& a, const Variant& b) {
    auto rank = [](const Variant& v) { return v.FType == varNull ? 0 : v.FType == varEmpty ? 1 : 2; };
    int ra = rank(a), rb = rank(b);
    if (ra < 2 || rb < 2) {
        if (ra == rb) return 0;
        // Empty compares as 0 or '' against values.
        if (ra == 1 && rb == 2) return b.IsString() ? (b.FString.isEmpty() ? 0 : -1) : Compare(Variant(int32_t(0)), b);
        // Swapping the operands reuses the empty-first case above and negates its answer. It ends
        // there, because that case replaces the empty side with the integer 0, which ranks as a
        // value.
        if (rb == 1 && ra == 2) return -Compare(b, a);
        return ra < rb ? -1 : 1;
    }
    if (a.FType == varArray || b.FType == varArray) {
        int n = std::min(a.Count(), b.Count());
        // The first differing element decides, then the length: {1, 2} sorts before {1, 3}, and
        // {1} before {1, 2}. A value that is no array has count 0, so it sorts before any
        // non-empty array.
        for (int i = 0; i < n; ++i)
            if (int c = Compare(a[i], b[i])) return c;
        return a.Count() < b.Count() ? -1 : a.Count() > b.Count() ? 1 : 0;
    }
    bool sa = a.IsString(), sb = b.IsString();
    if (sa && sb) {
        int c = a.FString.compare(b.FString);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (sa != sb) {
        const Variant& s = sa ? a : b;
        const Variant& other = sa ? b : a;
        TDateTime d;
        // A text against a date compares as the date it reads as.
        if (other.FType == varDate && TryStrToDateTime(s.FString, d)) {
            const long double x = sa ? d.Value : a.FDouble, y = sa ? b.FDouble : d.Value;
            return x < y ? -1 : x > y ? 1 : 0;
        }
        long double f;
        // The number read here only shows whether the text is numeric; AsExtended reads it again
        // at the end. Text that is not numeric makes both sides compare as text.
        if (!TryStrToFloat(s.FString, f)) {
            int c = a.AsString().compare(b.AsString());
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
    }
    // An integer against a date compares as the date it converts to, overflow included.
    if (a.FType == varDate && b.IsOrdinal()) b.AsDateTime();
    if (b.FType == varDate && a.IsOrdinal()) a.AsDateTime();
    // Comparing the stored integers avoids any floating-point rounding. Unsigned 64-bit values are
    // left out because large ones look negative in FInt, and Booleans because they must count as
    // -1.
    if (a.IsOrdinal() && b.IsOrdinal() && a.FType != varUInt64 && b.FType != varUInt64)
        return a.FInt < b.FInt ? -1 : a.FInt > b.FInt ? 1 : 0;
    // Two decimals are compared from their digit texts, since AsExtended would pass each through a
    // double and could make close values equal.
    if (a.FType == varDecimal && b.FType == varDecimal) return CompareDecimals(a.FString, b.FString);
    long double x = a.AsExtended(), y = b.AsExtended();
    return x < y ? -1 : x > y ? 1 : 0;
}

bool operator==(const Variant& a, const Variant& b) {
    // Null is settled before any conversion is tried. Other pairs may still raise, for example an
    // integer too large to be a day compared with a date.
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    return Variant::Compare(a, b) == 0;
}

// Only null yields the default; an empty variant gives an empty text even when a default is
// supplied.
QString VarToStrDef(const Variant& V, const QString& Default) { return V.IsNull() ? Default : V.AsString(); }
QString VarToStr(const Variant& V) { return VarToStrDef(V, QString()); }

Variant VarArrayOf(std::initializer_list<Variant> items) { return Variant(VariantArray(items)); }
// A negative n gives an array with no elements. The elements start as empty, not null, so they
// convert to 0 or '' without raising.
Variant VarArrayCreate(int n) { return Variant(VariantArray(size_t(std::max(0, n)))); }

} // namespace rtl
