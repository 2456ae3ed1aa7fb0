#pragma once
// Fields of a dataset: typed access to one column of the current record, and the field
// definitions (metadata) a dataset's rows are laid out by.
//
// Values are stored as rtl::Variant, one kind per field type: texts and memos as Unicode
// strings; 8/16/32/64-bit integers, word and long word as the matching integer kinds; Boolean;
// single as single; float, currency, extended and BCD as double; date, time and date-time as
// date variants; blobs, graphics and bytes as narrow strings (varString) holding one
// character per byte (Latin-1), see AsBytes. Null is a null variant.
#include "db/fieldtype.h"
#include "db/providerflags.h"
#include "rtl/variant.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace db {

class TDataSet;

/// Text kinds (string, fixed, wide, fixed wide, GUID), memos, blobs, integer kinds...
bool IsTextType(TFieldType t);
bool IsMemoType(TFieldType t);
bool IsBlobType(TFieldType t);  // binary blobs: blob, graphic, bytes, ...
bool IsIntegerType(TFieldType t);
bool IsFloatType(TFieldType t);  // float, single, currency, extended
bool IsDateTimeType(TFieldType t);  // date, time, date-time, time stamp
/// The platform's name of a type ("String", "Integer", ...), for messages.
QString FieldTypeName(TFieldType t);
/// The value converted to the stored kind of the type (null and empty give null). Raises the
/// variant conversion errors, and ERangeError (naming the field) for integers out of range.
rtl::Variant ConvertToFieldType(const rtl::Variant& v, TFieldType t,
                                const QString& fieldName = QString());
/// Types whose values convert into each other without loss of meaning share a family: texts
/// and memos, numbers (integers, floats, BCD), Booleans, dates and times, binaries.
int FieldTypeFamily(TFieldType t);

/// One column of metadata.
struct TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;       // characters for texts, digits of BCD
    int Precision = 0;  // BCD scale
    bool Required = false;
    bool ReadOnly = false;
    TProviderFlags ProviderFlags = pfInUpdate | pfInWhere;
};

class TFieldDefs {
public:
    int Count() const { return int(FItems.size()); }
    const TFieldDef& Items(int i) const;
    TFieldDef& Items(int i);
    TFieldDef& Add(const QString& name, TFieldType type, int size = 0, bool required = false);
    void Add(TFieldDef def) { FItems.push_back(std::move(def)); }
    /// Position by name (letter case ignored), -1 when absent.
    int IndexOf(const QString& name) const;
    const TFieldDef* Find(const QString& name) const;
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TFieldDef> FItems;
};

class TField {
public:
    TField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size = 0);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return FDataSet; }
    const QString& FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    int Precision() const { return FPrecision; }
    TField& SetPrecision(int p) { FPrecision = p; return *this; }
    /// The label of grids and messages; the field name until set.
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    TField& SetDisplayLabel(const QString& label) { FDisplayLabel = label; return *this; }
    bool Required() const { return FRequired; }
    TField& SetRequired(bool v) { FRequired = v; return *this; }
    bool ReadOnly() const { return FReadOnly; }
    TField& SetReadOnly(bool v) { FReadOnly = v; return *this; }
    bool Visible() const { return FVisible; }
    TField& SetVisible(bool v) { FVisible = v; return *this; }
    TProviderFlags ProviderFlags() const { return FProviderFlags; }
    TField& SetProviderFlags(TProviderFlags f) { FProviderFlags = f; return *this; }
    /// Declared by the owner (kept across open and close) rather than made from metadata.
    bool IsPersistent() const { return FPersistent; }
    /// Position of the field's column in the dataset's rows, -1 while unbound.
    int FieldNo() const { return FFieldNo; }
    /// Position in the dataset's field list.
    int Index() const;

    // Reading the current record. Null gives '', 0, 0.0, false.
    rtl::Variant Value() const;
    bool IsNull() const;
    /// Text of the value; fixed-length texts keep their trailing blanks.
    QString AsString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    long double AsExtended() const;
    rtl::Currency AsCurrency() const;
    rtl::TDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    /// The text grids show for the value (same rules as AsString).
    QString DisplayText() const { return AsString(); }
    /// The text of a stored value of this field's type.
    QString TextOf(const rtl::Variant& v) const;

    // Writing the current record: the dataset must be in edit or insert state and the field
    // not read-only. Empty text clears non-text fields; bad text raises a conversion error.
    void SetValue(const rtl::Variant& v);
    void SetAsString(const QString& v);
    void SetAsInteger(int32_t v);
    void SetAsLargeInt(int64_t v);
    void SetAsFloat(double v);
    void SetAsExtended(long double v) { SetAsFloat(double(v)); }
    void SetAsCurrency(rtl::Currency v);
    void SetAsDateTime(rtl::TDateTime v);
    void SetAsBoolean(bool v);
    void SetAsBytes(const QByteArray& v);
    void Clear();

private:
    friend class TDataSet;
    friend class TFields;
    void Store(const rtl::Variant& v);
    TDataSet* FDataSet;
    QString FFieldName;
    TFieldType FDataType;
    int FSize;
    int FPrecision = 0;
    QString FDisplayLabel;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    bool FPersistent = false;
    TProviderFlags FProviderFlags = pfInUpdate | pfInWhere;
    int FFieldNo = -1;
};

/// The dataset's list of fields, in order; owns them.
class TFields {
public:
    explicit TFields(TDataSet* dataSet) : FDataSet(dataSet) {}
    int Count() const { return int(FItems.size()); }
    /// The field at a position; EListError when out of range.
    TField* Fields(int i) const;
    TField* operator[](int i) const { return Fields(i); }
    /// The field of that name (letter case ignored), or nullptr.
    TField* FindField(const QString& name) const;
    /// The field of that name; the field-not-found error naming the field and the dataset.
    TField* FieldByName(const QString& name) const;
    int IndexOf(const TField* f) const;
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    friend class TDataSet;
    TField* Add(std::unique_ptr<TField> f);
    void RemoveNonPersistent();
    TDataSet* FDataSet;
    std::vector<std::unique_ptr<TField>> FItems;
};

} // namespace db
