#pragma once
// The data source: what data-aware controls attach to. It relays its dataset's changes.
#include "db/component.h"

#include <QPointer>

namespace db {

class TDataSet;
class TField;

class TDataSource : public TComponent {
    Q_OBJECT
public:
    explicit TDataSource(QObject* owner = nullptr, const QString& name = QString());
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* dataSet);
    /// A disabled source relays nothing.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    /// Whether controls may put the dataset in edit state when the user types.
    bool AutoEdit() const { return FAutoEdit; }
    void SetAutoEdit(bool v) { FAutoEdit = v; }

signals:
    /// The rows or the current row changed (field: the one value that changed, or nullptr).
    void DataChange(db::TField* field);
    /// The dataset opened, closed or changed state.
    void StateChange();
    /// The dataset was replaced.
    void DataSetReplaced();

private:
    QPointer<TDataSet> FDataSet;
    bool FEnabled = true;
    bool FAutoEdit = true;
};

} // namespace db
