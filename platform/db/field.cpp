/*
 * Translates between the variants stored in a dataset's current row and the typed values callers
 * use. Reads start at Value, which fetches the column at FFieldNo from the dataset, and the typed
 * getters turn null into a zero or empty result. Writes all end in Store, which checks, converts
 * and shortens the value before the dataset's SetCurrentValue takes it. Definitions and fields sit
 * in plain vectors and are found by linear search.
 */
#include "field.h"

#include "dataset.h"
#include "dberrors.h"
#include "rtl/convert.h"
#include "rtl/decimaltext.h"
#include "rtl/settings.h"

namespace db {

using FT = TFieldType;
using rtl::Variant;

// ---- TFieldDefs ----

const TFieldDef& TFieldDefs::Items(int i) const {
    if (i < 0 || i >= Count()) ListIndexError(i);
    return FItems[size_t(i)];
}

TFieldDef& TFieldDefs::Items(int i) {
    if (i < 0 || i >= Count()) ListIndexError(i);
    return FItems[size_t(i)];
}

// The returned reference points into the vector, so a later Add may leave it dangling: finish
// setting Precision or ReadOnly before adding the next definition.
TFieldDef& TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required) {
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Required = required;
    FItems.push_back(std::move(d));
    return FItems.back();
}

// With duplicate names the first one wins.
int TFieldDefs::IndexOf(const QString& name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

const TFieldDef* TFieldDefs::Find(const QString& name) const {
    int i = IndexOf(name);
    return i < 0 ? nullptr : &FItems[size_t(i)];
}

// ---- TField ----

TField::TField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size)
    : FDataSet(dataSet), FFieldName(fieldName), FDataType(type), FSize(size) {}

int TField::Index() const { return FDataSet ? FDataSet->Fields().IndexOf(this) : -1; }

Variant TField::Value() const {
    // An unbound field has FFieldNo -1 and reads as null instead of indexing the row.
    if (!FDataSet || FFieldNo < 0) return Variant::Null();
    return FDataSet->CurrentValue(FFieldNo);
}

bool TField::IsNull() const {
    if (!FDataSet || FFieldNo < 0) return true;
    return FDataSet->CurrentValue(FFieldNo).IsEmptyOrNull();
}

QString TField::TextOf(const Variant& v) const {
    if (v.IsEmptyOrNull()) return QString();
    if (IsTextType(FDataType) || IsMemoType(FDataType) || IsBlobType(FDataType))
        return v.IsString() ? v.RawString() : v.AsString();
    // Goes through 64 bits for the small kinds too, so one branch serves all integer types without
    // the digits a double would lose.
    if (IsIntegerType(FDataType)) return rtl::IntToStr(v.AsInt64());
    switch (FDataType) {
    case FT::ftBoolean: return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case FT::ftFloat: case FT::ftCurrency: case FT::ftSingle: case FT::ftExtended:
        return rtl::FloatToStr(v.AsFloat());
    case FT::ftBCD: case FT::ftFMTBcd:  // a decimal gives its own digits
        // A trip through double could alter a long decimal such as 0.12345678901234567890, so only
        // values of other kinds take it.
        return v.VarType() == rtl::varDecimal ? v.AsString() : rtl::FloatToStr(v.AsFloat());
    case FT::ftDate: return rtl::DateToStr(v.AsDateTime());
    case FT::ftTime: return rtl::TimeToStr(v.AsDateTime());
    case FT::ftDataSet: return QStringLiteral("(DataSet)");  // detail rows, not a text
    default:
        // Pure dates and times were handled above, so what is left here shows both parts.
        if (IsDateTimeType(FDataType)) return rtl::DateTimeToStr(v.AsDateTime());
        return v.AsString();
    }
}

QString TField::AsString() const { return TextOf(Value()); }

int32_t TField::AsInteger() const {
    Variant v = Value();
    // Null and a stored 0 look the same to the caller; IsNull tells them apart.
    return v.IsEmptyOrNull() ? 0 : v.AsInteger();
}

int64_t TField::AsLargeInt() const {
    Variant v = Value();
    return v.IsEmptyOrNull() ? 0 : v.AsInt64();
}

double TField::AsFloat() const {
    Variant v = Value();
    return v.IsEmptyOrNull() ? 0.0 : v.AsFloat();
}

long double TField::AsExtended() const {
    Variant v = Value();
    return v.IsEmptyOrNull() ? 0.0L : v.AsExtended();
}

rtl::Currency TField::AsCurrency() const {
    Variant v = Value();
    return v.IsEmptyOrNull() ? rtl::Currency{} : v.AsCurrency();
}

rtl::TDateTime TField::AsDateTime() const {
    Variant v = Value();
    return v.IsEmptyOrNull() ? rtl::TDateTime() : v.AsDateTime();
}

bool TField::AsBoolean() const {
    Variant v = Value();
    if (v.IsEmptyOrNull()) return false;
    if (v.IsString()) {
        // Texts read as true when they start with T or Y, as the platform's string fields do.
        const QString& s = v.RawString();
        // Only the first character counts: "Yes" and "true" give true, while "1", " true" and an
        // empty text give false.
        return !s.isEmpty() && QStringLiteral("TtYy").contains(s.at(0));
    }
    return v.AsBoolean();
}

QByteArray TField::AsBytes() const {
    Variant v = Value();
    if (v.IsEmptyOrNull()) return QByteArray();
    // Latin-1 maps each character back to one byte, undoing SetAsBytes: byte E9 is stored as
    // U+00E9 and returns as E9, where UTF-8 would give two bytes.
    if (IsBlobType(FDataType)) return v.AsString().toLatin1();
    return v.AsString().toUtf8();
}

void TField::Store(const Variant& v) {
    if (!FDataSet) DatabaseError(QStringLiteral("El campo '%1' no tiene conjunto de datos").arg(DisplayLabel()));
    if (FReadOnly)
        DatabaseError(QStringLiteral("El campo '%1' no se puede modificar").arg(DisplayLabel()));
    // Converting first lets the size limit apply to the final text: with FSize 3, "abcd" is stored
    // as "abc" without an error. An FSize of 0 means no limit.
    Variant stored = ConvertToFieldType(v, FDataType, DisplayLabel());
    // A text field holds at most its size in characters; memos have no limit.
    if (FSize > 0 && IsTextType(FDataType) && stored.IsString() && stored.RawString().size() > FSize)
        stored = Variant(stored.RawString().left(FSize));
    FDataSet->SetCurrentValue(*this, stored);
}

void TField::SetValue(const Variant& v) { Store(v); }
void TField::Clear() { Store(Variant::Null()); }
void TField::SetAsInteger(int32_t v) { Store(Variant(v)); }
void TField::SetAsLargeInt(int64_t v) { Store(Variant(v)); }
void TField::SetAsFloat(double v) { Store(Variant(v)); }
void TField::SetAsCurrency(rtl::Currency v) { Store(Variant(v)); }
void TField::SetAsDateTime(rtl::TDateTime v) { Store(Variant(v)); }
void TField::SetAsBoolean(bool v) { Store(Variant(v)); }

void TField::SetAsBytes(const QByteArray& v) {
    if (IsBlobType(FDataType))
        Store(Variant::FromString(QString::fromLatin1(v), rtl::varString));
    else
        Store(Variant(QString::fromUtf8(v)));
}

void TField::SetAsString(const QString& v) {
    // Texts, memos and blobs leave before the empty test below, so an empty string reaches Store
    // as a value; for the other types it clears the field.
    if (IsTextType(FDataType) || IsMemoType(FDataType)) return Store(Variant(v));
    if (IsBlobType(FDataType)) return Store(Variant::FromString(v, rtl::varString));
    if (v.isEmpty()) return Clear();
    // DatabaseError never returns, so calling this ends the method, and x below is used only after
    // a successful parse.
    auto invalid = [&](const char* kind) {
        DatabaseError(QStringLiteral("'%1' no es un valor %2 válido para el campo '%3'")
                          .arg(v, QString::fromUtf8(kind), DisplayLabel()));
    };
    if (IsIntegerType(FDataType)) {
        int64_t x;
        if (!rtl::TryStrToInt64(v, x)) invalid("entero");
        return Store(Variant(x));
    }
    switch (FDataType) {
    case FT::ftBoolean: {
        const QString t = v.trimmed();
        // Any prefix of the word is accepted: "t", "Tr" and "true" pass, "trux" and "yes" do not.
        // The empty check matters because every string starts with an empty one, so blanks alone
        // would otherwise read as true.
        if (!t.isEmpty() && QStringLiteral("TRUE").startsWith(t, Qt::CaseInsensitive))
            return Store(Variant(true));
        if (!t.isEmpty() && QStringLiteral("FALSE").startsWith(t, Qt::CaseInsensitive))
            return Store(Variant(false));
        invalid("lógico");
        return;
    }
    case FT::ftBCD: case FT::ftFMTBcd: {
        QString digits;
        // The parsed digits go straight into a decimal variant, avoiding the rounding of a double.
        // The separator comes from the current format settings.
        if (!rtl::TryParseDecimal(v, rtl::FormatSettings().DecimalSeparator, digits)) invalid("de punto flotante");
        return Store(Variant::FromDecimal(digits));
    }
    case FT::ftFloat: case FT::ftCurrency: case FT::ftSingle: case FT::ftExtended: {
        long double x;
        if (!rtl::TryStrToFloat(v, x)) invalid("de punto flotante");
        return Store(Variant(double(x)));
    }
    case FT::ftDate: return Store(Variant(rtl::StrToDate(v)));
    case FT::ftTime: return Store(Variant(rtl::StrToTime(v)));
    default:
        if (IsDateTimeType(FDataType)) return Store(Variant(rtl::StrToDateTime(v)));
        return Store(Variant(v));
    }
}

// ---- TFields ----

TField* TFields::Fields(int i) const {
    if (i < 0 || i >= Count()) ListIndexError(i);
    return FItems[size_t(i)].get();
}

TField* TFields::FindField(const QString& name) const {
    for (const auto& f : FItems)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

TField* TFields::FieldByName(const QString& name) const {
    TField* f = FindField(name);
    // Passing the dataset puts its name, when it has one, in front of the message.
    if (!f) DatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(name), FDataSet);
    return f;
}

int TFields::IndexOf(const TField* f) const {
    // Compares addresses, not names, so fields with equal names keep distinct positions.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == f) return int(i);
    return -1;
}

TField* TFields::Add(std::unique_ptr<TField> f) {
    FItems.push_back(std::move(f));
    // The field lives on the heap, so this pointer stays valid when the vector grows, until the
    // field is removed.
    return FItems.back().get();
}

void TFields::RemoveNonPersistent() {
    // Erasing destroys the fields, so pointers callers kept to non-persistent ones dangle
    // afterwards; persistent ones keep their address and relative order.
    std::erase_if(FItems, [](const std::unique_ptr<TField>& f) { return !f->IsPersistent(); });
    // The survivors lose their column number and read as null until they are bound again, since
    // the next layout may place their column elsewhere.
    for (auto& f : FItems) f->FFieldNo = -1;
}

} // namespace db
