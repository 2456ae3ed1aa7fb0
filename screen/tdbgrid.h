#pragma once
// The data grid: a table over the dataset of a data source, one column per visible field in
// field order, titled with the field's label. Rows are read when drawn, so opening a large
// dataset costs only the first screen. The grid's current row and the dataset's follow
// each other.
#include "db/datasource.h"

#include <QPointer>
#include <QTableView>

namespace db {
class TDataSetModel;
} // namespace db

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* Parent = nullptr);

    db::TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(db::TDataSource* Source);
    /// Builds the columns again from the bound dataset's fields.
    void RebuildColumns();
    db::TDataSetModel* Model() const { return FModel; }
    /// The titles of the columns, in order.
    QStringList ColumnTitles() const;

protected:
    /// Tab and Shift+Tab leave the grid, as desktop grids do; Ctrl+Tab and Ctrl+Shift+Tab
    /// move from cell to cell inside it.
    void keyPressEvent(QKeyEvent* E) override;

private:
    void SizeColumns();
    QPointer<db::TDataSource> FDataSource;
    db::TDataSetModel* FModel;
};
