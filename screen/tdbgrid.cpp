/*
 * Ties a table view to a data source through a dataset model. SetDataSource and the source's
 * DataSetReplaced signal both lead to RebuildColumns, which hands the dataset to the model; a
 * reset of the model then sizes the columns. Two connections made in the constructor keep the
 * view's current row and the model's in step.
 */
#include "screen/tdbgrid.h"

#include "db/dataset.h"
#include "db/datasetmodel.h"
#include "db/datasource.h"

#include <QHeaderView>
#include <QKeyEvent>

TDBGrid::TDBGrid(QWidget* Parent) : QTableView(Parent), FModel(new db::TDataSetModel(nullptr, this)) {
    setModel(FModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(false);
    setTabKeyNavigation(false);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { SizeColumns(); });
    // The row test stops the two connections from answering each other without end. With no
    // current cell the column is -1, so the first column is used.
    connect(FModel, &db::TDataSetModel::CurrentRowChanged, this, [this](int row) {
        if (row >= 0 && currentIndex().row() != row)
            setCurrentIndex(FModel->index(row, std::max(0, currentIndex().column())));
    });
    // setModel creates the selection model, so this connection has to come after it; a later
    // setModel would bring a new selection model without it.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                if (cur.isValid()) FModel->SetCurrentRow(cur.row());
            });
}

void TDBGrid::keyPressEvent(QKeyEvent* E) {
    const bool tab = E->key() == Qt::Key_Tab || E->key() == Qt::Key_Backtab;
    if (!tab || !(E->modifiers() & Qt::ControlModifier)) return QTableView::keyPressEvent(E);
    // Shift+Tab may arrive as Backtab or as Tab with Shift held; both go back.
    const bool back = E->key() == Qt::Key_Backtab || (E->modifiers() & Qt::ShiftModifier);
    const QModelIndex next = moveCursor(back ? MovePrevious : MoveNext, E->modifiers());
    if (next.isValid()) setCurrentIndex(next);
    E->accept();  // the page control would take Ctrl+Tab to change pages
}

void TDBGrid::SetDataSource(db::TDataSource* Source) {
    // Without this, the former source would still rebuild the columns whenever its dataset was
    // replaced.
    if (FDataSource) disconnect(FDataSource, nullptr, this, nullptr);
    FDataSource = Source;
    if (Source) connect(Source, &db::TDataSource::DataSetReplaced, this, &TDBGrid::RebuildColumns);
    RebuildColumns();
}

void TDBGrid::RebuildColumns() {
    FModel->SetDataSet(FDataSource ? FDataSource->DataSet() : nullptr);
}

QStringList TDBGrid::ColumnTitles() const {
    QStringList r;
    for (int c = 0; c < FModel->columnCount(); ++c)
        r.append(FModel->headerData(c, Qt::Horizontal).toString());
    return r;
}

void TDBGrid::SizeColumns() {
    // Width from the field's size and its title, as a grid sizes its default columns; the
    // rows are not measured, so a large dataset opens as fast as a small one.
    const QFontMetrics data(font()), title(horizontalHeader()->font());
    const int ch = data.averageCharWidth();
    for (int c = 0; c < FModel->columnCount(); ++c) {
        const db::TField* f = FModel->FieldOf(c);
        int chars = 10;
        // A size of 60 counts as 40 characters and a size of 0 as 1.
        if (f && db::IsTextType(f->DataType())) chars = std::clamp(f->Size(), 1, 40);
        else if (f && db::IsDateTimeType(f->DataType())) chars = 18;
        else if (f && db::IsIntegerType(f->DataType())) chars = 6;
        // The wider of data and title wins, plus 8 pixels: an integer column at 7 pixels a
        // character needs 42, but a title 55 wide makes it 63.
        const int w = std::max(chars * ch, title.horizontalAdvance(FModel->headerData(c, Qt::Horizontal).toString())) + 8;
        setColumnWidth(c, w);
    }
}
