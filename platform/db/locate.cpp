// Locate and Lookup: a linear search of the visible rows on one or more key fields.
#include "dataset.h"

#include "dberrors.h"

namespace db {

using rtl::Variant;

namespace {

struct TKey {
    int Column;
    bool TextMatch;  // case-insensitive or partial comparison of texts
    Variant Value;
};

// Values of the same kind compare directly; others by the variant rules.
bool SameValue(const Variant& stored, const Variant& key) {
    const uint16_t a = stored.VarType(), b = key.VarType();
    if (a == b) {
        switch (a) {
        case rtl::varUString: case rtl::varString: case rtl::varOleStr:
            return stored.RawString() == key.RawString();
        case rtl::varSmallint: case rtl::varInteger: case rtl::varShortInt: case rtl::varByte:
        case rtl::varWord: case rtl::varLongWord: case rtl::varInt64: case rtl::varUInt64:
        case rtl::varBoolean: case rtl::varCurrency:
            return stored.RawInt() == key.RawInt();
        case rtl::varDouble: case rtl::varDate: case rtl::varSingle:
            return stored.RawDouble() == key.RawDouble();
        case rtl::varNull: case rtl::varEmpty:
            return true;
        default:
            break;
        }
    }
    if (stored.IsEmptyOrNull() || key.IsEmptyOrNull())
        return stored.IsEmptyOrNull() && key.IsEmptyOrNull();
    try {
        return stored == key;
    } catch (const rtl::Exception&) {
        return false;
    }
}

} // namespace

namespace {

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
        const bool text = IsTextType(f->DataType()) || IsMemoType(f->DataType());
        TKey k{f->FieldNo(), text && options != 0 && !v.IsEmptyOrNull(), v};
        if (k.TextMatch) {
            k.Value = Variant(v.AsString());
        } else {
            try {
                k.Value = ConvertToFieldType(v, f->DataType());
            } catch (const rtl::Exception&) {
                k.Value = v;  // no row of this field's kind equals it; compared loosely
            }
        }
        keys.push_back(std::move(k));
    }
    return keys;
}

bool Matches(const TRecord& row, const std::vector<TKey>& keys, TLocateOptions options) {
    const Qt::CaseSensitivity cs =
        (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const TKey& k : keys) {
        static const Variant null = Variant::Null();
        const Variant& v = size_t(k.Column) < row.size() ? row[size_t(k.Column)] : null;
        if (!k.TextMatch) {
            if (!SameValue(v, k.Value)) return false;
            continue;
        }
        if (v.IsEmptyOrNull()) return false;
        const QString& s = v.IsString() ? v.RawString() : v.AsString();
        const QString& key = k.Value.RawString();
        if ((options & loPartialKey) ? !s.startsWith(key, cs) : s.compare(key, cs) != 0)
            return false;
    }
    return true;
}

} // namespace

bool TDataSet::Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    const std::vector<TKey> keys = PrepareKeys(*this, keyFields, keyValues, options);
    const int n = RecordCount();
    for (int pos = 0; pos < n; ++pos) {
        if (!Matches(FRecords[size_t(RowAt(pos))], keys, options)) continue;
        MoveTo(pos);
        FBof = FEof = false;
        return true;
    }
    return false;
}

Variant TDataSet::Lookup(const QString& keyFields, const Variant& keyValues,
                         const QString& resultFields) {
    CheckActive();
    const std::vector<TKey> keys = PrepareKeys(*this, keyFields, keyValues, 0);
    QStringList names = resultFields.split(u';', Qt::SkipEmptyParts);
    std::vector<int> cols;
    for (const QString& n : names) cols.push_back(FieldByName(n.trimmed())->FieldNo());
    const int n = RecordCount();
    for (int pos = 0; pos < n; ++pos) {
        const TRecord& row = FRecords[size_t(RowAt(pos))];
        if (!Matches(row, keys, 0)) continue;
        auto at = [&](int c) { return size_t(c) < row.size() ? row[size_t(c)] : Variant::Null(); };
        if (cols.size() == 1) return at(cols[0]);
        rtl::VariantArray out;
        for (int c : cols) out.push_back(at(c));
        return Variant(std::move(out));
    }
    return Variant::Null();
}

} // namespace db
