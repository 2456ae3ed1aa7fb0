/*
 * Presents a dataset as a read-only Qt table, with one model row per visible record and one column
 * per visible, bound field. The dataset's signals drive it: a change of rows resets the model and
 * rebuilds the cached column list, while an edit only redraws the current row. Cell values are
 * read straight from the dataset's store where possible, and otherwise go through a variant and
 * the field's own formatting. The current row is kept in the dataset, not here; the model passes
 * it on through CurrentRowChanged and sends requests back through RecNo.
 */
#include "datasetmodel.h"

#include "dataset.h"

namespace db {

TDataSetModel::TDataSetModel(TDataSet* dataSet, QObject* parent) : QAbstractTableModel(parent) {
    SetDataSet(dataSet);
}

void TDataSetModel::SetDataSet(TDataSet* dataSet) {
    // Without this, a dataset that was replaced would go on resetting the model.
    if (FDataSet) disconnect(FDataSet, nullptr, this, nullptr);
    FDataSet = dataSet;
    if (dataSet) {
        connect(dataSet, &TDataSet::DataSetChanged, this, &TDataSetModel::Rebuild);
        // The two sides are equal when the model is out of step: no columns for an open dataset,
        // or columns left over from a closed one.
        connect(dataSet, &TDataSet::StateChanged, this, [this] {
            // Entering or leaving edit state redraws the row; opening or closing rebuilds.
            if (FColumns.empty() == (FDataSet && FDataSet->Active())) Rebuild();
            else OnRecordChanged();
        });
        connect(dataSet, &TDataSet::DataSetScrolled, this, &TDataSetModel::OnScrolled);
        connect(dataSet, &TDataSet::RecordChanged, this, &TDataSetModel::OnRecordChanged);
        connect(dataSet, &QObject::destroyed, this, [this] { SetDataSet(nullptr); });
    }
    Rebuild();
}

void TDataSetModel::Rebuild() {
    beginResetModel();
    // The list holds plain field pointers, so it is renewed inside the reset whenever the dataset
    // reports a change as a whole.
    FColumns.clear();
    if (FDataSet && FDataSet->Active())
        for (const auto& f : FDataSet->Fields())
            if (f->Visible() && f->FieldNo() >= 0) {
                const TFieldType t = f->DataType();
                // Chosen once per column so data() need not classify types for each cell. Types
                // outside the text, integer and float families become Other and are formatted by
                // the field.
                const TShow show = IsTextType(t) || IsMemoType(t) ? TShow::Text
                                   : IsIntegerType(t)             ? TShow::Integer
                                   : FieldTypeFamily(t) == FieldTypeFamily(TFieldType::ftFloat)
                                       ? TShow::Number
                                       : TShow::Other;
                FColumns.push_back({f.get(), f->FieldNo(), show});
            }
    endResetModel();
    emit CurrentRowChanged(CurrentRow());
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so any valid parent gives 0.
    if (parent.isValid() || !FDataSet) return 0;
    return FDataSet->RecordCount();
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FColumns.size());
}

namespace {

// Integer kinds whose stored 64-bit value is the number itself.
bool IsSignedIntKind(uint16_t k) {
    // varUInt64 is left out, as in the variant path of data(), so those values are formatted by
    // the field instead.
    switch (k) {
    case rtl::varSmallint: case rtl::varInteger: case rtl::varShortInt: case rtl::varByte: case rtl::varWord:
    case rtl::varLongWord: case rtl::varInt64:
        return true;
    default: return false;
    }
}

}  // namespace

TField* TDataSetModel::FieldOf(int column) const {
    return column >= 0 && size_t(column) < FColumns.size() ? FColumns[size_t(column)].Field
                                                           : nullptr;
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    // An invalid index has column -1, which turns into a huge size_t and is caught by the bounds
    // check.
    const size_t c = size_t(index.column());
    if (c >= FColumns.size() || !FDataSet) return {};
    const TColumn& col = FColumns[c];
    if (role == Qt::TextAlignmentRole) {
        const bool number = col.Show == TShow::Integer || col.Show == TShow::Number;
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const int pos = index.row();
    const TRecordStore& rows = FDataSet->StoredRows();
    // The edited row is kept off this shortcut because its current values are in the edit buffer;
    // ValueAt below reads them from there.
    if (pos >= 0 && pos < FDataSet->RecordCount() && !FDataSet->IsEditedRow(pos) && col.FieldNo >= 0 &&
        col.FieldNo < rows.ColumnCount()) {
        // Texts and integers read from their cells, without a variant in between.
        const int r = FDataSet->StorageRow(pos);
        const uint16_t kind = rows.Kind(r, col.FieldNo);
        // Null cells show as blank.
        if (kind == rtl::varNull || kind == rtl::varEmpty) return {};
        if (col.Show == TShow::Text && kind == rtl::varUString) return rows.Text(r, col.FieldNo).toString();
        if (col.Show == TShow::Integer && IsSignedIntKind(kind)) return QString::number(rows.RawInt(r, col.FieldNo));
    }
    const rtl::Variant v = FDataSet->ValueAt(pos, col.FieldNo);
    if (v.IsEmptyOrNull()) return {};
    if (col.Show == TShow::Text && v.IsString()) return v.RawString();
    if (col.Show == TShow::Integer && v.IsOrdinal() && v.VarType() != rtl::varUInt64)
        return QString::number(v.RawInt());
    // Dates, floats and whatever else the shortcuts did not take get their text from the field.
    return col.Field->TextOf(v);
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row headers show 1-based record numbers, like RecNo.
    if (orientation == Qt::Vertical) return section + 1;
    TField* f = FieldOf(section);
    return f ? QVariant(f->DisplayLabel()) : QVariant();
}

int TDataSetModel::CurrentRow() const {
    // RecNo gives 0 when there is no current row, which becomes -1 here.
    return FDataSet && FDataSet->Active() ? FDataSet->RecNo() - 1 : -1;
}

void TDataSetModel::SetCurrentRow(int row) {
    // Returning early for the same row matters: a view that answers CurrentRowChanged by calling
    // back does not loop, and an edit in progress is not posted by SetRecNo.
    if (!FDataSet || !FDataSet->Active() || row == CurrentRow()) return;
    // A row out of range, including -1, is ignored by SetRecNo.
    FDataSet->SetRecNo(row + 1);
}

void TDataSetModel::OnScrolled() { emit CurrentRowChanged(CurrentRow()); }

void TDataSetModel::OnRecordChanged() {
    const int row = CurrentRow();
    // With no columns the right-hand index would be -1, so nothing is sent.
    if (row >= 0 && !FColumns.empty())
        emit dataChanged(index(row, 0), index(row, int(FColumns.size()) - 1));
}

} // namespace db
