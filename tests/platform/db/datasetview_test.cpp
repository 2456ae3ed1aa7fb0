// The item model under a real table view: a large dataset is shown without reading every row,
// and the view's rows are the dataset's.
#include "db/datasetmodel.h"
#include "dbfixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <gtest/gtest.h>

using namespace db;

namespace {

constexpr int kRows = 100000;

// Counts the cells the view asks for.
class TCountingModel : public TDataSetModel {
public:
    using TDataSetModel::TDataSetModel;
    mutable int Reads = 0;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        if (role == Qt::DisplayRole) ++Reads;
        return TDataSetModel::data(index, role);
    }
};

std::unique_ptr<TClientDataSet> Large() {
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsGrande"));
    ds->FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
    ds->FieldDefs().Add(QStringLiteral("NOMBRE"), TFieldType::ftString, 30);
    ds->CreateDataSet();
    ds->DisableControls();
    for (int i = 0; i < kRows; ++i) {
        ds->Append();
        ds->Fields()[0]->SetAsInteger(i);
        ds->Fields()[1]->SetAsString(QStringLiteral("fila %1").arg(i));
        ds->Post();
    }
    ds->EnableControls();
    ds->First();
    return ds;
}

} // namespace

TEST(DataSetView, ShowsAndScrollsALargeDataSetReadingOnlyVisibleCells) {
    auto ds = Large();
    TCountingModel model(ds.get());
    QTableView view;
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(18);
    view.resize(400, 300);
    view.setModel(&model);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(model.rowCount(), kRows);
    EXPECT_GT(model.Reads, 0);
    EXPECT_LT(model.Reads, 200);  // one screen, not the whole table

    model.Reads = 0;
    view.scrollToBottom();
    QApplication::processEvents();
    const QModelIndex last = view.indexAt(QPoint(5, view.viewport()->height() - 5));
    ASSERT_TRUE(last.isValid());
    EXPECT_GT(last.row(), kRows - 30);
    EXPECT_EQ(model.data(model.index(last.row(), 1)).toString(),
              QStringLiteral("fila %1").arg(last.row()));
    EXPECT_LT(model.Reads, 400);

    // The dataset's current row follows the model's, and the other way round.
    model.SetCurrentRow(kRows - 1);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("ID"))->AsInteger(), kRows - 1);
    ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), rtl::Variant(500)));
    EXPECT_EQ(model.CurrentRow(), 500);
}
