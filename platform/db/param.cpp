#include "param.h"

#include "dberrors.h"
#include "field.h"

namespace db {

using FT = TFieldType;
using rtl::Variant;

TParam::TParam(const QString& name, TFieldType type, TParamType paramType)
    : FName(name), FDataType(type), FParamType(paramType) {}

QString TParam::AsString() const { return IsNull() ? QString() : FValue.AsString(); }
int32_t TParam::AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
double TParam::AsFloat() const { return IsNull() ? 0.0 : FValue.AsFloat(); }
rtl::TDateTime TParam::AsDateTime() const {
    return IsNull() ? rtl::TDateTime() : FValue.AsDateTime();
}

void TParam::SetAsString(const QString& v) {
    // A text or memo declaration survives, so a memo parameter stays memo; an integer one becomes
    // ftString.
    if (!IsTextType(FDataType) && !IsMemoType(FDataType)) FDataType = FT::ftString;
    FValue = Variant(v);
}

void TParam::SetAsSmallInt(int16_t v) {
    FDataType = FT::ftSmallint;
    FValue = Variant(v);
}

void TParam::SetAsInteger(int32_t v) {
    FDataType = FT::ftInteger;
    FValue = Variant(v);
}

void TParam::SetAsFloat(double v) {
    FDataType = FT::ftFloat;
    FValue = Variant(v);
}

void TParam::SetAsDate(rtl::TDateTime v) {
    // Only the declared type marks this as a date: the value is stored as given, with no time part
    // cut off.
    FDataType = FT::ftDate;
    FValue = Variant(v);
}

void TParam::SetAsDateTime(rtl::TDateTime v) {
    FDataType = FT::ftDateTime;
    FValue = Variant(v);
}

namespace {

TFieldType TypeOfVariant(uint16_t code) {
    switch (code) {
    case rtl::varSmallint: return FT::ftSmallint;
    case rtl::varInteger: return FT::ftInteger;
    case rtl::varShortInt: return FT::ftShortint;
    case rtl::varByte: return FT::ftByte;
    case rtl::varWord: return FT::ftWord;
    case rtl::varLongWord: return FT::ftLongWord;
    case rtl::varInt64: case rtl::varUInt64: return FT::ftLargeint;
    case rtl::varSingle: return FT::ftSingle;
    case rtl::varDouble: return FT::ftFloat;
    case rtl::varCurrency: return FT::ftCurrency;
    case rtl::varDecimal: return FT::ftFMTBcd;
    case rtl::varDate: return FT::ftDateTime;
    case rtl::varBoolean: return FT::ftBoolean;
    case rtl::varOleStr: case rtl::varStrArg: case rtl::varUStrArg: case rtl::varString:
    case rtl::varUString:
        return FT::ftString;
    default: return FT::ftUnknown;
    }
}

} // namespace

void TParam::SetValue(const Variant& v) {
    if (v.IsEmptyOrNull()) {
        // Null leaves the declared type alone.
        FValue = Variant::Null();
        return;
    }
    // The mask drops flag bits before the lookup. Only an undeclared type is filled in: after an
    // integer sets ftInteger, a later double is stored unconverted under ftInteger.
    if (FDataType == FT::ftUnknown) FDataType = TypeOfVariant(v.VarType() & rtl::varTypeMask);
    FValue = v;
}

// ---- TParams ----

TParams& TParams::operator=(const TParams& other) {
    if (this == &other) return *this;
    std::vector<std::unique_ptr<TParam>> items;
    items.reserve(other.FItems.size());
    // Deep copy, built aside first: if a copy throws, the current list is still whole.
    for (const auto& p : other.FItems) items.push_back(std::make_unique<TParam>(*p));
    FItems = std::move(items);
    return *this;
}

TParam& TParams::Items(int i) const {
    if (i < 0 || i >= Count()) ListIndexError(i);
    return *FItems[size_t(i)];
}

TParam* TParams::FindParam(const QString& name) const {
    for (const auto& p : FItems)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0) return p.get();
    return nullptr;
}

TParam& TParams::ParamByName(const QString& name) const {
    TParam* p = FindParam(name);
    if (!p) DatabaseError(QStringLiteral("Parámetro '%1' no encontrado").arg(name));
    return *p;
}

// Names are not checked for duplicates; FindParam returns the first match.
TParam& TParams::CreateParam(TFieldType type, const QString& name, TParamType paramType) {
    FItems.push_back(std::make_unique<TParam>(name, type, paramType));
    return *FItems.back();
}

void TParams::AssignValues(const TParams& source) {
    for (const auto& s : source.FItems)
        if (TParam* p = FindParam(s->Name())) {
            // The type goes first so that a null value still brings its type along. The direction
            // is not copied.
            p->SetDataType(s->DataType());
            p->SetValue(s->Value());
        }
}

QStringList TParams::ParseSQL(const QString& sql, bool create) {
    QStringList names;
    for (const TSQLMarker& m : FindSQLMarkers(sql)) {
        bool seen = false;
        for (const QString& n : names)
            if (n.compare(m.Name, Qt::CaseInsensitive) == 0) seen = true;
        // The first spelling wins: :ID followed by :id gives just "ID".
        if (!seen) names.push_back(m.Name);
    }
    if (create) {
        std::vector<std::unique_ptr<TParam>> items;
        for (const QString& n : names) {
            auto old = std::find_if(FItems.begin(), FItems.end(), [&](const auto& p) {
                // Entries already moved to the new list are null here, hence the test of p.
                return p && p->Name().compare(n, Qt::CaseInsensitive) == 0;
            });
            if (old != FItems.end()) {
                items.push_back(std::move(*old));
                items.back()->SetName(n);
            } else {
                items.push_back(std::make_unique<TParam>(n));
            }
        }
        // Parameters the statement no longer names are destroyed here; the kept ones are the same
        // objects as before.
        FItems = std::move(items);
    }
    return names;
}

std::vector<TSQLMarker> FindSQLMarkers(const QString& sql) {
    std::vector<TSQLMarker> out;
    const int n = int(sql.size());
    auto nameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        // A doubled quote needs no case of its own: in 'it''s' the first text ends and a second
        // one starts at once. An unclosed quote runs to the end.
        if (c == u'\'' || c == u'"') {  // quoted text or identifier: skip to its end
            int j = i + 1;
            while (j < n && sql[j] != c) ++j;
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n') ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            int j = int(sql.indexOf(QStringLiteral("*/"), i + 2));
            i = j < 0 ? n : j + 2;
        } else if (c == u':') {
            // All the adjoining colons are passed together; otherwise the second one in x::int
            // would start a marker named int.
            if (i + 1 < n && sql[i + 1] == u':') {
                i += 2;
                while (i < n && sql[i] == u':') ++i;
            } else if (i + 1 < n && sql[i + 1] == u'"') {
                int j = int(sql.indexOf(u'"', i + 2));
                if (j < 0) break;
                // For :"A B" at 0, j is 5: the name is the 3 characters from 2, and the length 6
                // takes in the colon and both quotes.
                if (j > i + 2) out.push_back({sql.mid(i + 2, j - i - 2), i, j + 1 - i});
                i = j + 1;
            } else {
                int j = i + 1;
                while (j < n && nameChar(sql[j])) ++j;
                // A colon with no name after it, as in :=, gives no marker; i still moves on by
                // one.
                if (j > i + 1) out.push_back({sql.mid(i + 1, j - i - 1), i, j - i});
                i = j;
            }
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace db
