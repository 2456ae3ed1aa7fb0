/*
 * Checks how a dataset is shown to Qt views through TDataSetModel and how TDataSource passes its
 * notifications on. Cursor moves and edits on the dataset must reach the model as row changes,
 * dataChanged or a reset, and choosing a row in the model must move the dataset's cursor. Both
 * classes refer to a dataset owned elsewhere, so they also have to cope with it being closed or
 * destroyed.
 */
#include "db/datasetmodel.h"
#include "db/datasource.h"
#include "dbfixture.h"

#include <gtest/gtest.h>

using namespace db;
using dbtest::People;

TEST(DataSetModel, ColumnsAreTheVisibleFieldsWithTheirLabels) {
    auto ds = People({{1, "Ana", 2.5}, {2, nullptr, 3}});
    // Hiding FECHA leaves three columns, numbered without a gap: 0 is ID, 1 is NOMBRE and 2 is the
    // numeric value.
    ds->FieldByName(QStringLiteral("FECHA"))->SetVisible(false);
    ds->FieldByName(QStringLiteral("NOMBRE"))->SetDisplayLabel(QStringLiteral("Nombre"));
    TDataSetModel model(ds.get());
    EXPECT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Nombre"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Ana"));
    EXPECT_FALSE(model.data(model.index(1, 1)).isValid());  // null
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("2"));
    const int right = int(Qt::AlignRight | Qt::AlignVCenter), left = int(Qt::AlignLeft | Qt::AlignVCenter);
    for (int col : {0, 2}) EXPECT_EQ(model.data(model.index(0, col), Qt::TextAlignmentRole), right);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole), left);

    ds->Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

TEST(DataSetModel, CurrentRowFollowsBothWays) {
    auto ds = People({{1, "a", 0}, {2, "b", 0}, {3, "c", 0}});
    TDataSetModel model(ds.get());
    // Starts at a value that is no row index, so a signal that never fires cannot pass for a real
    // report.
    int reported = -2;
    QObject::connect(&model, &TDataSetModel::CurrentRowChanged, [&](int r) { reported = r; });
    ds->Last();
    // Model rows count from 0 and RecNo from 1, so the third record is row 2, and selecting row 1
    // below gives RecNo 2.
    EXPECT_EQ(reported, 2);
    model.SetCurrentRow(1);
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(model.CurrentRow(), 1);
}

TEST(DataSetModel, EditsAndNewRowsReachTheModel) {
    auto ds = People({{1, "a", 0}});
    TDataSetModel model(ds.get());
    int changedRow = -1, resets = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& tl, const QModelIndex&) { changedRow = tl.row(); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    ds->Edit();
    ds->FieldByName(QStringLiteral("NOMBRE"))->SetAsString(QStringLiteral("z"));
    // The model announces the change as soon as the field is set, before Post, and then reads the
    // pending value.
    EXPECT_EQ(changedRow, 0);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("z"));  // the buffer
    ds->Post();
    ds->Append();
    ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(2);
    ds->Post();
    EXPECT_GE(resets, 1);
    EXPECT_EQ(model.rowCount(), 2);

    // A freed dataset leaves an empty model, and a data source without a dataset.
    TDataSource src;
    src.SetDataSet(ds.get());
    // Destroys the dataset while the model and the data source still refer to it; both must drop
    // their pointer and not touch it again.
    ds.reset();
    EXPECT_EQ(model.DataSet(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
    EXPECT_EQ(src.DataSet(), nullptr);
}

TEST(DataSource, RelaysChangesWhileEnabled) {
    auto ds = People({{1, "a", 0}, {2, "b", 0}});
    TDataSource src(nullptr, QStringLiteral("DtsFrm"));
    int data = 0, state = 0;
    QObject::connect(&src, &TDataSource::DataChange, [&] { ++data; });
    QObject::connect(&src, &TDataSource::StateChange, [&] { ++state; });
    src.SetDataSet(ds.get());
    // Attaching the dataset may itself emit signals, so counting starts afresh here.
    data = state = 0;
    ds->Next();
    ds->Edit();
    EXPECT_EQ(data, 2);  // the scroll and the record entering edit
    EXPECT_EQ(state, 1);
    ds->Cancel();
    src.SetEnabled(false);
    data = 0;
    // This really moves from row 2 to row 1, yet nothing is relayed; disabling mutes the source
    // without detaching its dataset.
    ds->First();
    EXPECT_EQ(data, 0);
    EXPECT_EQ(src.DataSet(), ds.get());
}
