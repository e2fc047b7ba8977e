// The data-aware grid and field controls over a live memory dataset:
// rows shown, the cursor followed both ways, edits never posted by the
// grid's reading, and field controls writing through their data source.
#include <gtest/gtest.h>

#include <QTableView>
#include <QTest>

#include "data/storage/MemDSTestSupport.h"
#include "framework/DBFields.h"
#include "gui/Application.h"
#include "gui/DBCtrls.h"
#include "gui/RecordingCanvas.h"

using namespace memdstest;

namespace {

// Each test starts with three rows, IDs 1 to 3, and the cursor on the first. The dataset is
// declared before the source, so it is destroyed after it and the source never outlives what it
// points to.
struct GridFixture : ::testing::Test {
    std::unique_ptr<TMemDataSet> ds;
    TDataSource source{nullptr};
    TForm form{nullptr};
    void SetUp() override {
        ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtString, 20}, {"OK", dtBoolean}});
        ds->Open();
        AddRow(*ds, {1, std::string("ana"), true});
        AddRow(*ds, {2, std::string("bia"), false});
        AddRow(*ds, {3, std::string("caio"), true});
        // Rewinding puts the cursor on "ana", which the tests count on when they expect row 0 or
        // the first record.
        ds->First();
        source.SetDataSet(ds.get());
    }
    // Reads through the grid's own cells rather than the dataset, so a comparison covers what the
    // grid would show. The index counts grid columns, not dataset fields.
    std::vector<std::string> Column(TDBGrid& g, int c) {
        std::vector<std::string> out;
        for (int r = 0; r < g.RowCount(); ++r)
            out.push_back(g.CellText(r, c));
        return out;
    }
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(GridFixture, ShowsEveryVisibleFieldAndEveryRow) {
    // Hidden before the grid is attached: three fields less this one give the two columns expected
    // below.
    ds->FieldByName("OK")->SetVisible(false);
    TDBGrid grid(nullptr);
    grid.SetDataSource(&source);
    ASSERT_EQ(grid.ColumnCount(), 2);
    EXPECT_EQ(grid.Columns(0)->TitleCaption(), "ID");
    EXPECT_EQ(Column(grid, 1), (Strings{"ana", "bia", "caio"}));
    EXPECT_EQ(grid.CurrentRow(), 0);
    grid.SetColumnTitle("NAME", "Nome");
    EXPECT_EQ(grid.Columns(1)->TitleCaption(), "Nome");
}

TEST_F(GridFixture, FollowsTheDatasetAndMovesItWhenARowIsChosen) {
    TDBGrid grid(nullptr);
    grid.SetDataSource(&source);
    ds->Last();
    EXPECT_EQ(grid.CurrentRow(), 2);
    // Making a cell current in the view stands for a user's click. Row 1 is the second record, so
    // the dataset must land on "bia".
    auto* view = static_cast<QTableView*>(grid.Widget());
    view->setCurrentIndex(view->model()->index(1, 1));
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "bia");
}

TEST_F(GridFixture, ReloadsOnChangesAndSortsWithTheDataset) {
    TDBGrid grid(nullptr);
    grid.SetDataSource(&source);
    // With no index set the new row is shown last, although its ID of 0 is the lowest.
    AddRow(*ds, {0, std::string("zeca"), false});
    EXPECT_EQ(Column(grid, 1), (Strings{"ana", "bia", "caio", "zeca"}));
    ds->SetIndexFieldNames("NAME DESC");
    EXPECT_EQ(Column(grid, 1), (Strings{"zeca", "caio", "bia", "ana"}));
    ds->Close();
    EXPECT_EQ(grid.RowCount(), 0);
}

TEST_F(GridFixture, AnEditedRecordIsShownWithoutBeingPosted) {
    TDBGrid grid(nullptr);
    grid.SetDataSource(&source);
    // The edited record is the one at row 1, the row whose cell is read below.
    ds->Next();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("beatriz");
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(grid.CellText(1, 1), "beatriz");
    // Cancel also shows that reading the cell did not post: a posted "beatriz" would have stayed.
    ds->Cancel();
    EXPECT_EQ(grid.CellText(1, 1), "bia");
}

TEST_F(GridFixture, CellDrawingGoesThroughTheUsersHandlerWithTheRowsValues) {
    TDBGrid grid(nullptr);
    grid.SetDataSource(&source);
    std::vector<std::string> seen;
    // The handler draws on the grid's canvas, which during PaintCell is the one passed in. DrawRow
    // tells it which row is being painted.
    grid.OnDrawColumnCell = [&](TObject*, const TRect& r, int, TColumn* c, TGridDrawState) {
        seen.push_back(VarToStr(grid.CellValue(grid.DrawRow(), c->Index())));
        grid.Canvas().Brush().SetColor(clRed);
        grid.DefaultDrawColumnCell(r, 0, c, 0);
    };
    TRecordingCanvas canvas;
    grid.PaintCell(2, 1, canvas);
    EXPECT_EQ(seen, (Strings{"caio"}));
    ASSERT_FALSE(canvas.CallsOf("FillRect").empty());
    EXPECT_NE(canvas.CallsOf("FillRect")[0].find(std::to_string(clRed)), std::string::npos);
    // Once PaintCell has returned the grid has no canvas to give, so asking for it throws.
    EXPECT_THROW(grid.Canvas(), Exception);
}

TEST_F(GridFixture, FieldControlsShowTheCurrentRecordAndWriteThroughEditing) {
    TDBCheckBox check(nullptr);
    check.SetDataSource(&source);
    check.SetDataField("OK");
    TDBEdit edit(nullptr);
    edit.SetDataSource(&source);
    edit.SetDataField("NAME");
    EXPECT_TRUE(check.Checked());
    EXPECT_EQ(edit.Text(), "ana");
    ds->Next();
    EXPECT_FALSE(check.Checked());
    EXPECT_EQ(edit.Text(), "bia");

    // Setting the box puts the browsing dataset into edit state. The text set next joins the same
    // edit, so one Post stores both values.
    check.SetChecked(true);
    EXPECT_EQ(ds->State(), dsEdit);
    edit.SetText("bela");
    ds->Post();
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"ana", "bela", "caio"}));
    // Finds the row by its key, so that the check does not depend on where the cursor was left.
    ds->Locate("ID", 2, {});
    EXPECT_TRUE(ds->FieldByName("OK")->AsBoolean());

    // Without AutoEdit the controls leave a browsing dataset alone.
    source.SetAutoEdit(false);
    check.SetChecked(false);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_TRUE(ds->FieldByName("OK")->AsBoolean());
}

TEST_F(GridFixture, LookupBoxChoosesKeysFromItsList) {
    TDBLookupComboBox box(nullptr);
    box.SetListSource(&source);
    box.SetKeyField("ID");
    box.SetListField("NAME");
    EXPECT_EQ(box.Items(), (Strings{"ana", "bia", "caio"}));
    box.SetKeyValue(3);
    EXPECT_EQ(box.Text(), "caio");
    // No row has ID 0, so nothing is selected and the index becomes -1.
    box.SetKeyValue(0);
    EXPECT_EQ(box.ItemIndex(), -1);
}
