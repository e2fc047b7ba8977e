// Cross-tab reports: vertical bands over a column data set crossing the
// horizontal bands of a row data set. The engine runs into the real
// prepared pages store; the rebuilt pages show which cells landed where.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "framework/Streams.h"
#include "report/dudClass.h"
#include "report/dudEngine.h"
#include "report/dudXMLSerializer.h"
#include "report/preview/dudPreviewPages.h"

namespace {

struct CrossTab : ::testing::Test {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    TdudReport* Report = nullptr;
    TdudReportPage* Page = nullptr;
    TdudUserDataSet* Rows = nullptr;
    TdudUserDataSet* Cols = nullptr;
    int RowCount = 3;
    int ColCount = 30;

    TdudUserDataSet* Numbered(const std::string& Name, const std::string& Alias, const std::string& Prefix) {
        auto* ds = new TdudUserDataSet(Module.get());
        ds->SetName(Name);
        ds->SetUserName(Alias);
        ds->Fields().Add("nome");
        ds->RangeEnd = reCount;
        ds->OnGetValue = [ds, Prefix](const std::string&, Variant& V) {
            V = Variant(Prefix + std::to_string(ds->RecNo() + 1));
        };
        Report->DataSets().Add(ds);
        return ds;
    }

    void SetUp() override {
        dudRegisterEngine();
        dudRegisterPreviewPages();
        Report = new TdudReport(Module.get());
        Report->SetName("rptCross");
        Report->EngineOptions().NewSilentMode = simSilent;
        Report->EngineOptions().DestroyForms = false;
        Rows = Numbered("dsRows", "R", "r");
        Cols = Numbered("dsCols", "C", "c");
        Page = new TdudReportPage(Report);
        Page->SetName("Page1");
        Page->SetSizeAndDimensions(256, 210, 100);
        Page->LeftMargin = Page->RightMargin = Page->TopMargin = Page->BottomMargin = 0;

        // Rows: a title row and one row per record.
        auto* title = Band<TdudHeader>("TitleRow", 0, 20);
        auto* rows = Band<TdudMasterData>("RowData", 40, 20);
        rows->SetDataSet(Rows);
        Memo(title, "Corner", "Item", 0, 100);
        Memo(title, "ColTitle", "[C.\"nome\"]", 100, 60);
        Memo(rows, "RowName", "[R.\"nome\"]", 0, 100);
        Memo(rows, "Cell", "[R.\"nome\"]:[C.\"nome\"]", 100, 60);

        // Columns: the label column repeats on every page, then one column
        // per record.
        auto* labels = VBand<TdudHeader>("LabelColumn", 0, 100);
        labels->ReprintOnNewPage = true;
        auto* cols = VBand<TdudMasterData>("ColData", 100, 60);
        cols->SetDataSet(Cols);
    }
    void TearDown() override {
        Module.reset();
        dudSetEngineFactory(nullptr);
        dudSetPreviewPagesFactory(nullptr);
    }

    template <class T> T* Band(const std::string& Name, double Top, double Height) {
        auto* b = new T(Page);
        b->SetName(Name);
        b->SetBounds(0, Top, Page->Width(), Height);
        return b;
    }
    template <class T> T* VBand(const std::string& Name, double Left, double Width) {
        auto* b = new T(Page);
        b->SetName(Name);
        b->Vertical = true;
        b->SetBounds(Left, 0, Width, 100);
        return b;
    }
    TdudMemoView* Memo(TdudComponent* Parent, const std::string& Name, const std::string& Text, double Left,
                       double Width) {
        auto* m = new TdudMemoView(Parent);
        m->SetName(Name);
        m->SetBounds(Left, 0, Width, 18);
        m->SetText(Text);
        return m;
    }

    bool Prepare() {
        Rows->RangeEndCount = RowCount;
        Cols->RangeEndCount = ColCount;
        const bool ok = Report->PrepareReport();
        EXPECT_TRUE(ok) << Report->Errors().Text();
        return ok;
    }
    TdudPreviewPages& Store() { return *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages()); }

    // "text@left" of the memos of that name on a rebuilt page, top to
    // bottom and left to right.
    std::vector<std::string> Cells(int PageIndex, const std::string& Name) {
        std::multimap<std::pair<int, int>, std::string> sorted;
        for (TdudComponent* c : Store().GetPage(PageIndex)->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Name() == Name) {
                const int left = static_cast<int>(m->AbsLeft() + 0.5),
                          top = static_cast<int>(m->AbsTop() + 0.5);
                sorted.emplace(std::make_pair(top, left), m->Text() + "@" + std::to_string(left));
            }
        std::vector<std::string> out;
        for (const auto& [key, text] : sorted)
            out.push_back(text);
        return out;
    }
    static std::vector<std::string> Expected(const std::string& Row, int First, int Last) {
        std::vector<std::string> out;
        for (int c = First; c <= Last; ++c)
            out.push_back(Row + "c" + std::to_string(c) + "@" + std::to_string(100 + 60 * (c - First)));
        return out;
    }
};

} // namespace

TEST_F(CrossTab, ThirtyColumnsSpreadOverPagesWithTheirCells) {
    ASSERT_TRUE(Prepare());
    // 210 mm hold the label column and 11 columns of 60 pixels.
    ASSERT_EQ(Store().Count(), 3);
    const int ranges[3][2] = {{1, 11}, {12, 22}, {23, 30}};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const int first = ranges[p][0], last = ranges[p][1];
        EXPECT_EQ(Cells(p, "ColTitle"), Expected("", first, last));
        std::vector<std::string> cells;
        for (const char* row : {"r1:", "r2:", "r3:"})
            for (const std::string& s : Expected(row, first, last))
                cells.push_back(s);
        EXPECT_EQ(Cells(p, "Cell"), cells);
        // The label column repeats at the left of every page.
        EXPECT_EQ(Cells(p, "Corner"), std::vector<std::string>{"Item@0"});
        EXPECT_EQ(Cells(p, "RowName"), (std::vector<std::string>{"r1@0", "r2@0", "r3@0"}));
    }
}

TEST_F(CrossTab, ColumnsThatFitStayOnOnePageAndCellsGoHomeAfterTheRun) {
    ColCount = 3;
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store().Count(), 1);
    EXPECT_EQ(Cells(0, "Cell"),
              (std::vector<std::string>{"r1:c1@100", "r1:c2@160", "r1:c3@220", "r2:c1@100", "r2:c2@160",
                                        "r2:c3@220", "r3:c1@100", "r3:c2@160", "r3:c3@220"}));
    // Back in their horizontal bands at their own places, so that the
    // template runs again the same way.
    auto* cell = Report->FindObject("Cell");
    EXPECT_EQ(cell->Parent()->Name(), "RowData");
    EXPECT_DOUBLE_EQ(cell->Left(), 100);
    EXPECT_EQ(Report->FindObject("Corner")->Parent()->Name(), "TitleRow");
    EXPECT_EQ(Report->FindObject("RowData")->Objects().Count(), 2);
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Cells(0, "Cell").size(), 9u);
}

TEST_F(CrossTab, APageHeaderAcrossTheColumnsKeepsItsObjects) {
    auto* header = Band<TdudPageHeader>("PageHeader1", 200, 20);
    Memo(header, "Heading", "VENDAS", 100, 60);
    ColCount = 3;
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Cells(0, "Heading"), std::vector<std::string>{"VENDAS@100"});
}

TEST_F(CrossTab, AnEndlessWidePageGrowsInsteadOfBreaking) {
    Page->EndlessWidth = true;
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store().Count(), 1);
    EXPECT_EQ(Cells(0, "ColTitle"), Expected("", 1, 30));
    EXPECT_GE(Store().GetPageSize(0).X, 100 + 30 * 60);
}

// Each cell of a cross-tab is a copy of its template cell: every property
// the template sets (frame, font, fill, format, highlight, alignment, a
// data set, scripts' event names) arrives on every page as it was. The
// prepared pages are compared as their store writes them (as the engine
// made them when it copied cells through template text, but for the line
// that follows the cell in its band, which each column now has too).
TEST_F(CrossTab, CellsCarryEveryPropertyOfTheirTemplateCell) {
    ColCount = 3;
    RowCount = 2;
    TdudXMLSerializer reader(nullptr);
    reader.Owner = Report;
    auto* rows = dynamic_cast<TdudBand*>(Report->FindObject("RowData"));
    ASSERT_TRUE(rows);
    auto* cell = dynamic_cast<TdudMemoView*>(Report->FindObject("Cell"));
    reader.ReadPersistentStr(
        Report, cell,
        "Frame.Typ=\"15\" Frame.Width=\"1.5\" Frame.Color=\"255\" Font.Name=\"Arial\" Font.Style=\"1\" "
        "ParentFont=\"False\" Fill.BackColor=\"65280\" HAlign=\"haRight\" VAlign=\"vaCenter\" Tag=\"7\" "
        "DataSet=\"dsRows\" DataField=\"nome\" DisplayFormat.DecimalSeparator=\";\" "
        "Highlight.Condition=\"Value = '' \" Highlight.Color=\"16711680\" "
        "OnBeforePrint=\"CellBefore\" GapX=\"3.25\" Rotation=\"0\" WordWrap=\"False\" Hint=\"célula\"");
    auto* line = new TdudLineView(rows);
    line->SetName("CellLine");
    line->SetBounds(100.3, 19, 50, 0);
    reader.ReadPersistentStr(Report, line, "Frame.Color=\"128\" Frame.Width=\"2\" ArrowEnd=\"True\"");
    auto* shape = new TdudShapeView(rows);
    shape->SetName("CellShape");
    shape->SetBounds(140.7, 2, 10, 10);
    reader.ReadPersistentStr(Report, shape, "Shape=\"skEllipse\" Fill.BackColor=\"12345\"");
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store().Count(), 1);
    TStringStream saved;
    Store().SaveToStream(saved);
    const char* expected = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)"
                           R"(<preparedreport>)"
                           R"(<previewpages>)"
                           R"(<page0>)"
                           R"(<b1 t="0">)"
                           R"(<m1 u="Item"/>)"
                           R"(<m3 l="100" u="c1"/>)"
                           R"(<m3 l="160" u="c2"/>)"
                           R"(<m3 l="220" u="c3"/>)"
                           R"(</b1>)"
                           R"(<b2 t="20">)"
                           R"(<m2 u="r1"/>)"
                           R"(<m4 l="100" u="r1" Hint="célula"/>)"
                           R"(<l1 l="100.3"/>)"
                           R"(<s1 l="140.7"/>)"
                           R"(<m4 l="160" u="r1" Hint="célula"/>)"
                           R"(<l1 l="160.3"/>)"
                           R"(<s1 l="200.7"/>)"
                           R"(<m4 l="220" u="r1" Hint="célula"/>)"
                           R"(<l1 l="220.3"/>)"
                           R"(<s1 l="260.7"/>)"
                           R"(</b2>)"
                           R"(<b2 t="40">)"
                           R"(<m2 u="r2"/>)"
                           R"(<m4 l="100" u="r2" Hint="célula"/>)"
                           R"(<l1 l="100.3"/>)"
                           R"(<s1 l="140.7"/>)"
                           R"(<m4 l="160" u="r2" Hint="célula"/>)"
                           R"(<l1 l="160.3"/>)"
                           R"(<s1 l="200.7"/>)"
                           R"(<m4 l="220" u="r2" Hint="célula"/>)"
                           R"(<l1 l="220.3"/>)"
                           R"(<s1 l="260.7"/>)"
                           R"(</b2>)"
                           R"(</page0>)"
                           R"(</previewpages>)";
    const std::string pages = saved.DataString();
    EXPECT_EQ(pages.substr(0, pages.find("</previewpages>") + 15), expected);
}

// Every object of a row band inside a column is a cell, however many follow
// one another in the band: attaching one to the column must not pass over
// the next, and after the run all of them are back in their band.
TEST_F(CrossTab, NeighbouringCellsAllPrintInEveryColumnAndAllGoHome) {
    ColCount = 2;
    RowCount = 1;
    auto* rows = Report->FindObject("RowData");
    Memo(rows, "Second", "2:[C.\"nome\"]", 110, 20);
    Memo(rows, "Third", "3:[C.\"nome\"]", 130, 20);
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Cells(0, "Cell"), (std::vector<std::string>{"r1:c1@100", "r1:c2@160"}));
    EXPECT_EQ(Cells(0, "Second"), (std::vector<std::string>{"2:c1@110", "2:c2@170"}));
    EXPECT_EQ(Cells(0, "Third"), (std::vector<std::string>{"3:c1@130", "3:c2@190"}));
    for (const char* name : {"Cell", "Second", "Third"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Report->FindObject(name)->Parent()->Name(), "RowData");
    }
    EXPECT_EQ(Report->FindObject("ColData")->Objects().Count(), 0);
}

// A cross-tab over pages across and down, whose cells carry frames, fonts,
// alignment and a highlight that holds for some rows only, prepares the
// very pages kept in the fixture (made before the cell copy took its
// shortcuts): every cell, on every page, with every property it had.
TEST_F(CrossTab, PagesAcrossAndDownAreThoseOfTheFixture) {
    RowCount = 24;
    ColCount = 14;
    TdudXMLSerializer reader(nullptr);
    reader.Owner = Report;
    auto* cell = dynamic_cast<TdudMemoView*>(Report->FindObject("Cell"));
    ASSERT_TRUE(cell);
    reader.ReadPersistentStr(
        Report, cell,
        "Frame.Typ=\"15\" Frame.Width=\"1.5\" Font.Name=\"Arial\" Font.Style=\"1\" ParentFont=\"False\" "
        "HAlign=\"haRight\" GapX=\"3.25\" Highlight.Condition=\"&#60;R.&#34;nome&#34;&#62; = 'r2'\" "
        "Highlight.Font.Color=\"255\" Highlight.Fill.BackColor=\"65535\"");
    auto* title = dynamic_cast<TdudMemoView*>(Report->FindObject("ColTitle"));
    ASSERT_TRUE(title);
    reader.ReadPersistentStr(Report, title,
                             "Fill.BackColor=\"12632256\" Frame.Typ=\"8\" HAlign=\"haCenter\"");
    auto* rows = Report->FindObject("RowData");
    Memo(rows, "Size", "[Length(<C.\"nome\">) + Length(<R.\"nome\">)]", 130, 30);
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store().Count(), 4);
    TStringStream saved;
    Store().SaveToStream(saved);
    std::string pages = saved.DataString();
    pages = pages.substr(0, pages.find("</previewpages>") + 15);
    TFileStream fixture(MT_SOURCE_DIR "/tests/fixtures/report/crosstab-pages.xml", fmOpenRead);
    EXPECT_EQ(pages, fixture.ReadRemaining());
}

// Cells print as the band's own objects do: in every column a cell that
// grows to its text grows, one that takes the band's height takes it, and
// each copy hears its after-print event (the report's handler sees it).
TEST_F(CrossTab, CellsStretchAndHearTheirEventsAsTheBandsOwnObjectsDo) {
    ColCount = 2;
    RowCount = 1;
    auto* rows = Report->FindObject("RowData");
    TdudMemoView* tall = Memo(rows, "Tall", "[C.\"nome\"]\r\nb\r\nc", 110, 20);
    tall->SetStretchMode(smActualHeight);
    auto* cell = dynamic_cast<TdudMemoView*>(Report->FindObject("Cell"));
    ASSERT_TRUE(cell);
    cell->SetStretchMode(smMaxHeight);
    // The copies are nameless: what each says tells them apart.
    std::multiset<std::string> heard;
    Report->OnAfterPrint = [&](TdudReportComponent* Sender) {
        if (auto* m = dynamic_cast<TdudMemoView*>(Sender); m && m->Name().empty()) heard.insert(m->Text());
    };
    ASSERT_TRUE(Prepare());
    std::vector<double> tallHeights, cellHeights;
    for (TdudComponent* c : Store().GetPage(0)->AllObjects()) {
        if (c->Name() == "Tall") tallHeights.push_back(c->Height());
        if (c->Name() == "Cell") cellHeights.push_back(c->Height());
    }
    ASSERT_EQ(tallHeights.size(), 2u);
    ASSERT_EQ(cellHeights.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_GT(tallHeights[i], 40) << i;
        EXPECT_DOUBLE_EQ(cellHeights[i], tallHeights[i]) << i;
    }
    EXPECT_EQ(heard, (std::multiset<std::string>{"Item", "c1", "c2", "r1", "r1:c1", "r1:c2", "c1\r\nb\r\nc",
                                                 "c2\r\nb\r\nc"}));
}
