/*
 * Converts variants and query parameters to JSON and back, keeping the exact variant type. A value
 * travels as a [kind, value] pair, or as [kind] alone when empty or null, and an array holds such
 * pairs in turn. EncodeVariant takes its kind names from KindName, and Decode compares against the
 * same strings, so a kind has to be added or renamed in both. Input is checked before it is
 * converted, and what does not fit ends in EProtocolError through Bad.
 */
#include "remote/variantjson.h"

#include "db/param.h"
#include "remote/errors.h"
#include "rtl/decimaltext.h"

#include <cmath>
#include <limits>

namespace remote {

using nlohmann::json;
using rtl::Variant;

namespace {

// Bounds the recursion of Decode, and with it the stack that a received message can use. The
// outermost value has depth 0, so depth 64 still passes and 65 is refused.
constexpr int kMaxDepth = 64;

// Kind names of the encoding, by variant type code.
const char* KindName(uint16_t t) {
    // These strings are what the other end reads, so changing one breaks the exchange with a peer
    // that has the old name. Arrays have no entry because EncodeVariant handles them before
    // asking; nullptr means the type cannot be sent.
    switch (t) {
    case rtl::varEmpty: return "empty";
    case rtl::varNull: return "null";
    case rtl::varShortInt: return "i1";
    case rtl::varByte: return "ui1";
    case rtl::varSmallint: return "i2";
    case rtl::varWord: return "ui2";
    case rtl::varInteger: return "i4";
    case rtl::varLongWord: return "ui4";
    case rtl::varInt64: return "i8";
    case rtl::varUInt64: return "ui8";
    case rtl::varSingle: return "r4";
    case rtl::varDouble: return "r8";
    case rtl::varCurrency: return "cy";
    case rtl::varDecimal: return "dec";
    case rtl::varDate: return "date";
    case rtl::varBoolean: return "bool";
    case rtl::varOleStr: return "bstr";
    case rtl::varUString: return "ustr";
    case rtl::varString: return "str";
    case rtl::varStrArg: return "strarg";
    case rtl::varUStrArg: return "ustrarg";
    default: return nullptr;
    }
}

// Being noreturn, it can stand as the last statement of the decoders that return a value.
[[noreturn]] void Bad(const QString& what) {
    throw EProtocolError(QStringLiteral("Valor mal formado en la comunicación: %1").arg(what));
}

json EncodeDouble(double d) {
    // JSON has no number for NaN or the infinities, so they go as strings, which DecodeDouble maps
    // back.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    return d;
}

double DecodeDouble(const json& j) {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (s == "Infinity") return std::numeric_limits<double>::infinity();
        if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    }
    Bad(QStringLiteral("número esperado"));
}

json EncodeText(const QString& s) {
    if (s.isValidUtf16()) return s.toStdString();
    // Lone surrogates do not survive UTF-8: send the code units themselves.
    json units = json::array();
    for (QChar c : s) units.push_back(int(c.unicode()));
    return units;
}

QString DecodeText(const json& j) {
    if (j.is_string()) return QString::fromStdString(j.get_ref<const std::string&>());
    if (j.is_array()) {
        QString s;
        s.reserve(int(j.size()));
        for (const auto& u : j) {
            // The JSON parser stores non-negative integers as unsigned, so this test refuses
            // negatives and fractions as well as other types; the limit keeps each unit within 16
            // bits.
            if (!u.is_number_unsigned() || u.get<uint64_t>() > 0xFFFF) Bad(QStringLiteral("texto"));
            s.append(QChar(char16_t(u.get<uint64_t>())));
        }
        return s;
    }
    Bad(QStringLiteral("texto esperado"));
}

template <typename T>
T DecodeInt(const json& j) {
    // Numbers with a fraction part, even 3.0, are not integers here and are refused. Parsed
    // non-negative values take the unsigned branch and negative ones the signed: for int8_t, 127
    // and -128 pass while 128 and -129 do not. The maximum is compared as uint64_t because that of
    // uint64_t does not fit in int64_t.
    if (j.is_number_integer()) {
        if (j.is_number_unsigned()) {
            uint64_t u = j.get<uint64_t>();
            if (u <= uint64_t(std::numeric_limits<T>::max())) return T(u);
        } else {
            int64_t i = j.get<int64_t>();
            if (i >= int64_t(std::numeric_limits<T>::min()) &&
                (i < 0 || uint64_t(i) <= uint64_t(std::numeric_limits<T>::max())))
                return T(i);
        }
    }
    Bad(QStringLiteral("entero fuera de rango o de otro tipo"));
}

Variant Decode(const json& j, int depth) {
    if (depth > kMaxDepth) Bad(QStringLiteral("arreglos anidados en exceso"));
    // The size is checked in two steps: here one or two items pass, then "empty" and "null" demand
    // exactly one and the other kinds exactly two.
    if (!j.is_array() || j.empty() || j.size() > 2 || !j[0].is_string())
        Bad(QStringLiteral("se esperaba [tipo, valor]"));
    const std::string& k = j[0].get_ref<const std::string&>();
    if (k == "empty" || k == "null") {
        if (j.size() != 1) Bad(QString::fromStdString(k));
        return k == "empty" ? Variant() : Variant::Null();
    }
    if (j.size() != 2) Bad(QStringLiteral("falta el valor de %1").arg(QString::fromStdString(k)));
    const json& v = j[1];
    if (k == "i1") return Variant(DecodeInt<int8_t>(v));
    if (k == "ui1") return Variant(DecodeInt<uint8_t>(v));
    if (k == "i2") return Variant(DecodeInt<int16_t>(v));
    if (k == "ui2") return Variant(DecodeInt<uint16_t>(v));
    if (k == "i4") return Variant(DecodeInt<int32_t>(v));
    if (k == "ui4") return Variant(DecodeInt<uint32_t>(v));
    if (k == "i8") return Variant(DecodeInt<int64_t>(v));
    if (k == "ui8") return Variant(DecodeInt<uint64_t>(v));
    if (k == "r4") return Variant(float(DecodeDouble(v)));
    if (k == "r8") return Variant(DecodeDouble(v));
    // The currency's underlying integer is carried as it is, with no floating-point step that
    // could round it.
    if (k == "cy") return Variant(rtl::Currency{DecodeInt<int64_t>(v)});
    if (k == "date") return Variant(rtl::TDateTime(DecodeDouble(v)));
    if (k == "bool") {
        if (!v.is_boolean()) Bad(QStringLiteral("lógico esperado"));
        return Variant(v.get<bool>());
    }
    if (k == "bstr") return Variant::FromOleStr(DecodeText(v));
    if (k == "ustr") return Variant(DecodeText(v));
    if (k == "dec") {
        QString digits;
        // A decimal travels as text with a point as separator, whatever the locale, and has to
        // parse before a variant is built from it.
        if (!rtl::TryParseDecimal(DecodeText(v), u'.', digits)) Bad(QStringLiteral("decimal"));
        return Variant::FromDecimal(digits);
    }
    if (k == "str") return Variant::FromString(DecodeText(v), rtl::varString);
    if (k == "strarg") return Variant::FromString(DecodeText(v), rtl::varStrArg);
    if (k == "ustrarg") return Variant::FromString(DecodeText(v), rtl::varUStrArg);
    if (k == "array") {
        if (!v.is_array()) Bad(QStringLiteral("arreglo esperado"));
        rtl::VariantArray items;
        items.reserve(v.size());
        // Each element is a complete pair with its own kind, so one array may mix types:
        // ["array",[["i4",1],["null"]]] gives two elements, both decoded at depth 1.
        for (const auto& e : v) items.push_back(Decode(e, depth + 1));
        return Variant(std::move(items));
    }
    Bad(QStringLiteral("tipo desconocido «%1»").arg(QString::fromStdString(k)));
}

} // namespace

json EncodeVariant(const Variant& v) {
    if (v.IsArray()) {
        json items = json::array();
        for (const auto& e : v.Elements()) items.push_back(EncodeVariant(e));
        return json::array({"array", std::move(items)});
    }
    const uint16_t t = v.VarType();
    const char* k = KindName(t);
    if (!k) throw EProtocolError(QStringLiteral("Tipo de variante no admitido en la comunicación (%1)").arg(t));
    switch (t) {
    case rtl::varEmpty:
    case rtl::varNull: return json::array({k});
    // Read apart from the signed kinds, since a value above the int64_t maximum would come out
    // negative through RawInt.
    case rtl::varUInt64: return json::array({k, v.RawUInt()});
    case rtl::varShortInt: case rtl::varByte: case rtl::varSmallint: case rtl::varWord:
    case rtl::varInteger: case rtl::varLongWord: case rtl::varInt64: case rtl::varCurrency:
        return json::array({k, v.RawInt()});
    case rtl::varSingle: case rtl::varDouble: case rtl::varDate:
        return json::array({k, EncodeDouble(v.RawDouble())});
    case rtl::varBoolean: return json::array({k, v.RawInt() != 0});
    // What remains are the string kinds and the decimal, sent as text; types without a kind name
    // have already been refused above.
    default: return json::array({k, EncodeText(v.RawString())});
    }
}

Variant DecodeVariant(const json& j) { return Decode(j, 0); }

json EncodeParams(const db::TParams& params) {
    json list = json::array();
    for (const auto& p : params) {
        // Type and direction go as the enumerators' numbers, so reordering TFieldType or
        // TParamType changes the format. The braces become a JSON object because each item is a
        // pair that starts with a string.
        list.push_back({{"name", EncodeText(p->Name())},
                        {"type", int(p->DataType())},
                        {"dir", int(p->ParamType())},
                        {"value", EncodeVariant(p->Value())}});
    }
    return list;
}

void DecodeParams(const json& j, db::TParams& params) {
    // The list is emptied before anything is checked, so after an exception the caller's old
    // parameters are gone and those decoded up to that point remain.
    params.Clear();
    if (!j.is_array()) Bad(QStringLiteral("lista de parámetros esperada"));
    for (const auto& e : j) {
        if (!e.is_object() || !e.contains("name") || !e.contains("type") || !e.contains("dir") ||
            !e.contains("value"))
            Bad(QStringLiteral("parámetro"));
        const int type = DecodeInt<uint8_t>(e["type"]);
        const int dir = DecodeInt<uint8_t>(e["dir"]);
        // DecodeInt has already limited both to 0..255; this keeps numbers past ftSingle and
        // ptResult from being cast to the enums.
        if (type > int(db::TFieldType::ftSingle) || dir > int(db::TParamType::ptResult))
            Bad(QStringLiteral("tipo de parámetro"));
        auto& p = params.CreateParam(db::TFieldType(type), DecodeText(e["name"]), db::TParamType(dir));
        Variant value = DecodeVariant(e["value"]);
        // An empty or null value is not assigned: the parameter stays as CreateParam left it, so
        // the two are not told apart here.
        if (!value.IsEmptyOrNull()) p.SetValue(value);
    }
}

} // namespace remote
