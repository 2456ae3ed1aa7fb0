// Locate and Lookup: a linear search of the visible rows on one or more key fields.
#include "dataset.h"

#include "dberrors.h"

#include <cmath>

namespace db {

using rtl::Variant;

namespace {

// How a key compares with a column's values. Columns hold their field type's kind (see
// field.h), so a first test on the raw value rejects most rows without a conversion; rows that
// pass it are confirmed by the variant rules.
enum class TMatch { Null, Int, Double, String, Text, Loose };

struct TKey {
    int Column = -1;
    TMatch Mode = TMatch::Loose;
    Variant Value;
    int64_t Int = 0;
    double Double = 0;
    QString String;
};

// Values of the same kind compare directly; others by the variant rules.
bool SameValue(const Variant& stored, const Variant& key) {
    if (stored.IsEmptyOrNull() || key.IsEmptyOrNull())
        return stored.IsEmptyOrNull() && key.IsEmptyOrNull();
    const uint16_t a = stored.VarType(), b = key.VarType();
    if (a == b && stored.IsString()) return stored.RawString() == key.RawString();
    try {
        return stored == key;
    } catch (const rtl::Exception&) {
        return false;
    }
}

TKey MakeKey(const TField& f, const Variant& v, TLocateOptions options) {
    TKey k;
    k.Column = f.FieldNo();
    k.Mode = TMatch::Loose;
    k.Value = v;
    if (v.IsEmptyOrNull()) {
        k.Mode = TMatch::Null;
        return k;
    }
    if ((IsTextType(f.DataType()) || IsMemoType(f.DataType())) && options != 0) {
        k.Mode = TMatch::Text;
        k.String = v.AsString();
        return k;
    }
    const uint16_t given = v.VarType();
    if (IsIntegerType(f.DataType()) &&
        (given == rtl::varDouble || given == rtl::varSingle || given == rtl::varCurrency)) {
        const double x = v.AsFloat();
        if (x != std::floor(x)) return k;  // a fraction equals no integer: not rounded to one
    }
    try {
        k.Value = ConvertToFieldType(v, f.DataType());
    } catch (const rtl::Exception&) {
        return k;  // no value of the field's kind equals it; compared loosely
    }
    const uint16_t kind = k.Value.VarType();
    if (k.Value.IsString()) {
        k.Mode = TMatch::String;
        k.String = k.Value.RawString();
    } else if (k.Value.IsOrdinal() || kind == rtl::varBoolean || kind == rtl::varCurrency) {
        k.Mode = TMatch::Int;
        k.Int = k.Value.RawInt();
    } else if (kind == rtl::varDouble || kind == rtl::varDate) {
        k.Mode = TMatch::Double;
        k.Double = k.Value.RawDouble();
    }
    return k;
}

std::vector<TKey> PrepareKeys(const TDataSet& ds, const QString& keyFields,
                              const Variant& keyValues, TLocateOptions options) {
    QStringList names = keyFields.split(u';', Qt::SkipEmptyParts);
    for (QString& n : names) n = n.trimmed();
    names.removeAll(QString());
    if (names.isEmpty()) DatabaseError(QStringLiteral("Faltan los campos clave"), &ds);
    std::vector<TKey> keys;
    for (int i = 0; i < names.size(); ++i) {
        TField* f = ds.FieldByName(names[i]);
        Variant v;
        if (names.size() == 1 && !(keyValues.IsArray() && keyValues.Count() == 1)) v = keyValues;
        else if (keyValues.IsArray()) v = keyValues[i];  // the variant array's index error
        else
            DatabaseError(QStringLiteral("Se esperaba una matriz de %1 valores para los campos '%2'")
                              .arg(names.size()).arg(keyFields),
                          &ds);
        keys.push_back(MakeKey(*f, v, options));
    }
    return keys;
}

inline bool MatchKey(const Variant& v, const TKey& k, TLocateOptions options) {
    switch (k.Mode) {
    case TMatch::Null: return v.IsEmptyOrNull();
    case TMatch::Int: return v.RawInt() == k.Int && SameValue(v, k.Value);
    case TMatch::Double: return v.RawDouble() == k.Double && SameValue(v, k.Value);
    case TMatch::String: return v.RawString() == k.String && SameValue(v, k.Value);
    case TMatch::Loose: return SameValue(v, k.Value);
    case TMatch::Text: {
        if (v.IsEmptyOrNull()) return false;
        const Qt::CaseSensitivity cs =
            (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const QString s = v.IsString() ? v.RawString() : v.AsString();
        return (options & loPartialKey) ? s.startsWith(k.String, cs) : s.compare(k.String, cs) == 0;
    }
    }
    return false;
}

bool Matches(const TRecordStore& rows, int row, const std::vector<TKey>& keys, TLocateOptions options) {
    for (const TKey& k : keys)
        if (!MatchKey(rows.Value(row, k.Column), k, options)) return false;
    return true;
}

} // namespace

namespace {

// First visible position whose row passes; the row lookup and the test are inlined so the
// common single-key searches run as tight loops over the stored cells.
template <class RowAt, class Pred>
int ScanRows(int n, RowAt rowAt, Pred pass) {
    for (int pos = 0; pos < n; ++pos)
        if (pass(rowAt(pos))) return pos;
    return -1;
}

template <class RowAt>
int SearchRows(const TRecordStore& rows, int n, RowAt rowAt, const std::vector<TKey>& keys,
               TLocateOptions options) {
    if (keys.size() == 1 && keys[0].Column < rows.ColumnCount()) {
        const TKey& k = keys[0];
        const int c = k.Column;
        const uint16_t kind = k.Value.VarType();
        // Cells of the key's own kind compare on their stored value; others as variants.
        if (k.Mode == TMatch::Int)
            return ScanRows(n, rowAt, [&](int r) {
                if (rows.Kind(r, c) == kind) return rows.RawInt(r, c) == k.Int;
                return MatchKey(rows.Value(r, c), k, options);
            });
        if (k.Mode == TMatch::String)
            return ScanRows(n, rowAt, [&](int r) {
                if (rows.Kind(r, c) == kind) return rows.Text(r, c) == k.String;
                return MatchKey(rows.Value(r, c), k, options);
            });
    }
    return ScanRows(n, rowAt, [&](int r) { return Matches(rows, r, keys, options); });
}

} // namespace

namespace {

// Every row visible and one key of a column's own kind: the store scans its cells for it.
int ScanStore(const TRecordStore& rows, const TKey& k, TLocateOptions options) {
    const int c = k.Column;
    const uint16_t kind = k.Value.VarType();
    for (int r = 0;; ++r) {
        r = k.Mode == TMatch::Int ? rows.ScanInt(c, r, kind, k.Int) : rows.ScanText(c, r, kind, k.String);
        if (r >= rows.RowCount()) return -1;
        if (rows.Kind(r, c) == kind || MatchKey(rows.Value(r, c), k, options)) return r;
    }
}

} // namespace

int TDataSet::FindRow(const QString& keyFields, const Variant& keyValues,
                      TLocateOptions options) const {
    const std::vector<TKey> keys = PrepareKeys(*this, keyFields, keyValues, options);
    const int n = RecordCount();
    if (!FFilterActive && keys.size() == 1 && keys[0].Column < FStore.ColumnCount() &&
        (keys[0].Mode == TMatch::Int || keys[0].Mode == TMatch::String))
        return ScanStore(FStore, keys[0], options);
    if (FFilterActive)
        return SearchRows(FStore, n, [this](int pos) { return FView[size_t(pos)]; }, keys, options);
    return SearchRows(FStore, n, [](int pos) { return pos; }, keys, options);
}

bool TDataSet::Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    const int pos = FindRow(keyFields, keyValues, options);
    if (pos < 0) return false;
    MoveTo(pos);
    FBof = FEof = false;
    return true;
}

Variant TDataSet::Lookup(const QString& keyFields, const Variant& keyValues,
                         const QString& resultFields) {
    CheckActive();
    std::vector<int> cols;
    for (const QString& n : resultFields.split(u';', Qt::SkipEmptyParts))
        cols.push_back(FieldByName(n.trimmed())->FieldNo());
    const int pos = FindRow(keyFields, keyValues, 0);
    if (pos < 0) return Variant::Null();
    auto at = [&](int c) { return ValueAt(pos, c); };
    if (cols.size() == 1) return at(cols[0]);
    rtl::VariantArray out;
    for (int c : cols) out.push_back(at(c));
    return Variant(std::move(out));
}

} // namespace db
