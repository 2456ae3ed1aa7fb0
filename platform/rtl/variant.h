#pragma once
// The automation-compatible tagged value: empty and null as distinct states, integers of each
// width, single, double, currency, date, Boolean, text and arrays of variants indexed from 0.
#include "datetime.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace rtl {

/// Automation variant type codes (low 12 bits), plus the platform's string kinds and flags.
enum VarTypeCode : uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,
    varError = 0x000A,
    varBoolean = 0x000B,
    varDecimal = 0x000E,  // an exact decimal, its digits kept as text (see FromDecimal)
    varVariant = 0x000C,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varUInt64 = 0x0015,
    varStrArg = 0x0048,
    varUStrArg = 0x004A,
    varString = 0x0100,
    varUString = 0x0102,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    // No variant here carries varByRef: an argument by reference is a pointer to a Variant
    // (see the remote Invoke), so masking with varTypeMask is all a caller needs.
    varByRef = 0x4000,
};

/// Currency: a 64-bit integer scaled by 10,000 (four decimals).
struct Currency {
    int64_t Scaled = 0;
    static Currency FromDouble(double v);
    double ToDouble() const { return double(Scaled) / 10000.0; }
    bool operator==(const Currency&) const = default;
};

class Variant;
using VariantArray = std::vector<Variant>;

class Variant {
public:
    Variant() = default;  // unassigned (empty)
    static Variant Null();
    static Variant Empty() { return Variant(); }

    Variant(bool v);
    Variant(int8_t v);
    Variant(uint8_t v);
    Variant(int16_t v);
    Variant(uint16_t v);
    Variant(int32_t v);
    Variant(uint32_t v);
    Variant(int64_t v);
    Variant(uint64_t v);
    Variant(long long v) : Variant(int64_t(v)) {}
    Variant(unsigned long long v) : Variant(uint64_t(v)) {}
    Variant(float v);
    Variant(double v);
    Variant(Currency v);
    Variant(TDateTime v);
    Variant(const QString& v);  // Unicode string (258)
    Variant(const char* v);
    Variant(const char16_t* v);
    Variant(VariantArray v);    // array of variants, lower bound 0
    static Variant FromOleStr(const QString& v);  // automation string (8)
    static Variant FromString(const QString& v, uint16_t code);  // any string kind
    /// An exact decimal from its digits in the form of rtl/decimaltext.h ("-64635.00"): it
    /// converts to numbers as they do, and its text is those digits with the workstation's
    /// decimal mark.
    static Variant FromDecimal(const QString& Digits);

    /// VarType: the type code, with varArray set for arrays.
    uint16_t VarType() const;
    bool IsEmpty() const { return FType == varEmpty; }
    bool IsNull() const { return FType == varNull; }
    bool IsEmptyOrNull() const { return FType <= varNull; }
    bool IsArray() const { return FType == varArray; }
    bool IsString() const;
    bool IsNumeric() const;  // integers, single, double, currency, decimal
    bool IsOrdinal() const;  // integer kinds only

    // Conversions by the platform's variant rules. Null raises EVariantError for numbers and
    // dates (and text); empty converts to 0 or ''. Texts are read with the workstation's
    // decimal mark and date format (EConvertError / EVariantError when they do not read).
    QString AsString() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsFloat() const;
    long double AsExtended() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

    // Arrays: bounds are 0 .. Count()-1; an empty array has high bound -1.
    int Count() const;
    int HighBound() const { return Count() - 1; }
    const Variant& operator[](int i) const;
    Variant& operator[](int i);
    const VariantArray& Elements() const;
    VariantArray& Elements();

    /// The automation form: text elements (at any depth) become automation strings.
    Variant ToAutomation() const;

    // Raw access for encoders: the stored value of the current kind.
    int64_t RawInt() const { return FInt; }
    uint64_t RawUInt() const { return uint64_t(FInt); }
    double RawDouble() const { return FDouble; }
    const QString& RawString() const { return FString; }

    /// Equality and ordering for mixed kinds: numbers compare as numbers, a text against a
    /// number compares after converting the text (when it does not read, as texts), null
    /// equals only null, empty equals empty, 0 and ''.
    friend bool operator==(const Variant& a, const Variant& b);
    friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
    /// -1, 0, 1; null sorts before everything, empty next.
    static int Compare(const Variant& a, const Variant& b);

private:
    uint16_t FType = varEmpty;
    int64_t FInt = 0;  // integer kinds, Boolean (0/1), currency (scaled)
    double FDouble = 0.0;  // single, double, date
    QString FString;
    std::shared_ptr<VariantArray> FArray;  // copy-on-write below
    void Detach();
    int64_t ToInt64(const char* To) const;  // To names the target type in conversion errors
};

/// The text of a value as the platform's VarToStr gives it: null reads as Default (empty text
/// by default) instead of raising, every other kind as AsString.
QString VarToStr(const Variant& V);
QString VarToStrDef(const Variant& V, const QString& Default);

/// VarArrayOf: an array variant of the given elements.
Variant VarArrayOf(std::initializer_list<Variant> items);
/// An array of n unassigned elements (VarArrayCreate([0, n - 1], varVariant)).
Variant VarArrayCreate(int n);

} // namespace rtl
