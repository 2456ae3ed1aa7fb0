#pragma once
// A table model over a dataset for grids: one column per visible field, titled by its display
// label; values are read when asked; numbers are right-aligned. The model's current row and the dataset's current record
// follow each other.
#include <QAbstractTableModel>
#include <QPointer>
#include <vector>

namespace db {

class TDataSet;
class TField;

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(TDataSet* dataSet, QObject* parent = nullptr);
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* dataSet);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    /// The field shown in a column, nullptr out of range.
    TField* FieldOf(int column) const;
    /// 0-based row of the dataset's current record, -1 when there is none.
    int CurrentRow() const;
    /// Moves the dataset to the row (leaving edit state first).
    void SetCurrentRow(int row);

signals:
    /// The dataset's current record moved to this row.
    void CurrentRowChanged(int row);

private:
    void Rebuild();
    void OnScrolled();
    void OnRecordChanged();
    QPointer<TDataSet> FDataSet;
    enum class TShow { Text, Integer, Number, Other };  // texts as stored, integers in decimal
    struct TColumn {
        TField* Field;
        int FieldNo;
        TShow Show;
    };
    std::vector<TColumn> FColumns;
};

} // namespace db
