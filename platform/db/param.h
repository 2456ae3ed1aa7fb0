#pragma once
// Statement parameters: a name, a declared data type, a direction and a value that may be null.
#include "db/fieldtype.h"
#include "rtl/variant.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace db {

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
public:
    explicit TParam(const QString& name = QString(), TFieldType type = TFieldType::ftUnknown,
                    TParamType paramType = TParamType::ptInput);

    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType t) { FDataType = t; }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType t) { FParamType = t; }

    /// The value; null until assigned.
    const rtl::Variant& Value() const { return FValue; }
    bool IsNull() const { return FValue.IsEmptyOrNull(); }
    void Clear() { FValue = rtl::Variant::Null(); }

    // Reading: null gives '', 0, 0.0.
    QString AsString() const;
    int32_t AsSmallInt() const { return AsInteger(); }
    int32_t AsInteger() const;
    double AsFloat() const;
    rtl::TDateTime AsDate() const { return AsDateTime(); }
    rtl::TDateTime AsDateTime() const;

    // The typed setters also set the declared type (string, small integer, ...).
    void SetAsString(const QString& v);
    void SetAsSmallInt(int16_t v);
    void SetAsInteger(int32_t v);
    void SetAsFloat(double v);
    void SetAsDate(rtl::TDateTime v);
    void SetAsDateTime(rtl::TDateTime v);
    /// Any value; an undeclared type is taken from the value's kind.
    void SetValue(const rtl::Variant& v);
    void Assign(const TParam& other) { *this = other; }

private:
    QString FName;
    TFieldType FDataType;
    TParamType FParamType;
    rtl::Variant FValue = rtl::Variant::Null();
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams& other) { *this = other; }
    TParams& operator=(const TParams& other);
    TParams(TParams&&) = default;
    TParams& operator=(TParams&&) = default;

    int Count() const { return int(FItems.size()); }
    /// The parameter at a position; EListError "Índice de lista fuera de límites (%d)".
    TParam& Items(int i) const;
    TParam& operator[](int i) const { return Items(i); }
    /// Letter case ignored; nullptr when absent.
    TParam* FindParam(const QString& name) const;
    /// EDatabaseError "Parámetro '%s' no encontrado" when absent.
    TParam& ParamByName(const QString& name) const;
    TParam& CreateParam(TFieldType type, const QString& name, TParamType paramType);
    void Clear() { FItems.clear(); }
    /// Copies the values of the parameters of the same names found in source.
    void AssignValues(const TParams& source);
    /// The names of the statement's :NAME markers in order of first appearance (see
    /// FindSQLMarkers). With create, the list is rebuilt with one input parameter per name,
    /// keeping the type, direction and value of a parameter of that name already there.
    QStringList ParseSQL(const QString& sql, bool create);

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TParam>> FItems;
};

/// One :NAME marker of a statement: the name and where the marker (colon included) lies.
struct TSQLMarker {
    QString Name;
    int Position = 0;  // index of the colon, from 0
    int Length = 0;    // colon and name
};

/// Every :NAME marker of a statement, in order, repeats included. Text inside '...' and "..."
/// quotes, -- line comments and /* */ comments is skipped; "::" (a cast) is not a marker. A
/// name is letters, digits and underscores; a quoted name (:"A B") is also read.
std::vector<TSQLMarker> FindSQLMarkers(const QString& sql);

} // namespace db
