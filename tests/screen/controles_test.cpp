// The screen's own controls: radio group, gauge and data grid.
#include "db/clientdataset.h"
#include "db/datasetmodel.h"
#include "db/datasource.h"
#include "screen/tdbgrid.h"
#include "screen/tgauge.h"
#include "screen/tradiogroup.h"

#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

TEST(TRadioGroup, UserClickSetsTheItemAndRunsOnClickCodeDoesNot) {
    TRadioGroup g;
    // With no buttons yet, the index is stored as given and applied once setItems creates them, so
    // the order of these two calls is free.
    g.setItemIndex(2);  // before the items, kept
    g.setColumns(2);
    g.setItems({"a", "b", "c", "d"});
    EXPECT_EQ(g.ItemIndex(), 2);
    EXPECT_TRUE(g.Button(2)->isChecked());
    std::vector<int> vistos;
    g.OnClick = [&](QObject* s) {
        EXPECT_EQ(s, &g);
        vistos.push_back(g.ItemIndex());
    };
    // Setting the index from code must not call OnClick, or a handler would run while the program
    // merely fills in the screen.
    g.setItemIndex(0);
    EXPECT_TRUE(vistos.empty());
    g.Button(3)->click();
    g.Button(1)->click();
    g.Button(1)->click();  // already chosen
    // Three clicks leave two entries, since choosing the checked button again is no change. The
    // handler reads ItemIndex itself, so the new index must be set before OnClick runs.
    EXPECT_EQ(vistos, std::vector<int>({3, 1}));
    // An index of -1 means no choice and must uncheck the button that was on, which an exclusive
    // group does not do by itself.
    g.setItemIndex(-1);
    EXPECT_EQ(g.ItemIndex(), -1);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(g.Button(i)->isChecked());
    EXPECT_EQ(g.Button(4), nullptr);
}

TEST(TGauge, ProgressStaysWithinTheMaximum) {
    TGauge g;
    EXPECT_EQ(g.PercentDone(), 0);  // maximum 0
    // Progress is cut to the maximum, still 0 here, so the maximum has to be set before progress
    // can show.
    g.SetProgress(5);
    EXPECT_EQ(g.Progress(), 0);
    g.SetMaxValue(200);
    g.SetProgress(50);
    EXPECT_EQ(g.PercentDone(), 25);
    g.SetProgress(500);
    EXPECT_EQ(g.Progress(), 200);
    EXPECT_EQ(g.PercentDone(), 100);
    // Lowering the maximum pulls the stored progress down with it, from 200 to 80.
    g.SetMaxValue(80);
    EXPECT_EQ(g.Progress(), 80);
    g.SetProgress(-3);
    EXPECT_EQ(g.Progress(), 0);
}

TEST(TDBGrid, ColumnsFollowTheFieldsAndTheCurrentRowTheDataset) {
    db::TClientDataSet c;
    c.AddField("COD", db::TFieldType::ftInteger).SetDisplayLabel("Código");
    c.AddField("NOM", db::TFieldType::ftString, 20).SetDisplayLabel("Nombre");
    c.CreateDataSet();
    for (int i = 1; i <= 5; ++i) {
        c.Append();
        c.FieldByName("COD")->SetAsInteger(i * 10);
        c.FieldByName("NOM")->SetAsString(QString("N%1").arg(i));
        c.Post();
    }
    db::TDataSource ds;
    ds.SetDataSet(&c);
    TDBGrid grid;
    grid.SetDataSource(&ds);
    EXPECT_EQ(grid.ColumnTitles(), QStringList({"Código", "Nombre"}));
    EXPECT_EQ(grid.model()->rowCount(), 5);

    // The current row is kept in step both ways. Locating code 40 moves the grid to row 3, counted
    // from zero, and choosing row 1 in the grid moves the dataset to code 20.
    ASSERT_TRUE(c.Locate("COD", rtl::Variant(int32_t(40))));
    EXPECT_EQ(grid.currentIndex().row(), 3);
    grid.setCurrentIndex(grid.model()->index(1, 0));
    EXPECT_EQ(c.FieldByName("COD")->AsInteger(), 20);

    // Another dataset behind the source rebuilds the columns.
    db::TClientDataSet otro;
    otro.AddField("X", db::TFieldType::ftString, 5);
    otro.CreateDataSet();
    ds.SetDataSet(&otro);
    EXPECT_EQ(grid.ColumnTitles(), QStringList({"X"}));
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

} // namespace
