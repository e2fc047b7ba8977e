// Copy and paste of memos through the clipboard: one memo's text, and
// several memos as a grid of tab- and line-separated cells.
#include <gtest/gtest.h>

#include "gui/Clipboard.h"
#include "report/dudClass.h"
#include "report/preview/dudInPlaceCopyPaste.h"

namespace {

// Position is relative to the band. The size is left out because Place gives 80 by 20 to whatever
// it makes, so a box at Left 10 ends at 90.
struct Box {
    double Left, Top;
    std::string Text;
};

// Memos on a band at the page's origin, all selected, with the preview's
// editors.
struct CopyPaste : ::testing::Test {
    std::unique_ptr<TdudReportPage> Page;
    // Made with Page as its parent and not deleted by the fixture, so the pointer is good just as
    // long as Page lives.
    TdudBand* Band = nullptr;
    std::unique_ptr<TdudComponentEditorsList> Editors;
    TdudSelectedObjectsList Selection;
    std::vector<TdudMemoView*> Memos;

    void SetUp() override {
        dudInitializeReportEngine();
        dudRegisterInPlaceEditors();
        Page = std::make_unique<TdudReportPage>(nullptr);
        Band = new TdudMasterData(Page.get());
        Band->SetBounds(0, 0, 500, 200);
        Editors = dudRegEditorsClasses().CreateEditorsInstances(evPreview, nullptr);
    }
    void TearDown() override { Selection.Clear(); }
    // Memos keeps the order of Boxes, while inserting at 0 turns the selection round: boxes A, B,
    // C are selected as C, B, A. A copy that followed the selection would therefore come out in
    // the wrong order. Calls add to what is there already.
    void Place(const std::vector<Box>& Boxes) {
        for (const Box& b : Boxes) {
            auto* m = new TdudMemoView(Band);
            m->SetBounds(b.Left, b.Top, 80, 20);
            m->SetText(b.Text);
            Memos.push_back(m);
            // The selection in another order than the page's.
            Selection.Insert(0, m);
        }
    }
    // The result points at the fixture's own Selection, so objects selected after this call are
    // still seen through it.
    TdudInteractiveEventsParams Params() {
        TdudInteractiveEventsParams p;
        p.EventSender = esPreview;
        p.EditorsList = Editors.get();
        p.SelectionList = &Selection;
        return p;
    }
    // Looks the editor up by the first memo, so Place has to run before it; with no memo, at(0)
    // throws.
    TdudComponentEditorsManager* Manager() { return dudGetInPlaceEditor(Editors.get(), Memos.at(0)); }
};

} // namespace

// Positions decide the separators. A spans 10 to 90 and B starts at 100, so a tab parts them; C
// starts at 50, below A's bottom edge of 30, and opens a new line. In the second case B starts at
// 50, inside A, and the texts join with nothing between. A line break within a memo becomes a
// space, since it would otherwise read as a new row.
TEST_F(CopyPaste, SeveralMemosBecomeRowsAndColumnsOfText) {
    struct Case {
        const char* What;
        std::vector<Box> Boxes;
        std::string Expected;
    };
    const Case cases[] = {
        {"two in a row, one below", {{10, 10, "A"}, {100, 10, "B"}, {10, 50, "C"}}, "A\tB\r\nC"},
        {"overlapping in a row", {{10, 10, "A"}, {50, 10, "B"}}, "AB"},
        {"lines joined by spaces", {{10, 10, "one\r\ntwo"}, {10, 40, "three"}}, "one two\r\nthree"},
    };
    for (const Case& c : cases) {
        // Emptied before the memos are deleted, so that the selection holds no pointers to freed
        // objects.
        Selection.Clear();
        for (TdudMemoView* m : Memos)
            delete m;
        Memos.clear();
        Place(c.Boxes);
        TdudInteractiveEventsParams p = Params();
        ASSERT_NE(Manager(), nullptr);
        Manager()->CopyContent(Memos[0], p, nullptr, cptDefault);
        EXPECT_EQ(gui::ClipboardText(), c.Expected) << c.What;
        // The selection is back once the copy is done.
        EXPECT_EQ(p.SelectionList, &Selection);
    }
}

// Lines go to rows of memos and tabs to places within a row, by position and not by selection
// order: 1 and 2 land in a and b, 4 in c. The 3 is dropped and d keeps its text.
TEST_F(CopyPaste, AGridOfTextFillsTheMemosCellByCell) {
    Place({{10, 10, "a"}, {100, 10, "b"}, {10, 50, "c"}, {100, 50, "d"}});
    gui::SetClipboardText("1\t2\t3\r\n4");
    TdudInteractiveEventsParams p = Params();
    Manager()->PasteContent(Memos[0], p, nullptr, cptDefault);
    // The third cell of the first line has no memo; the last memo no cell.
    std::vector<std::string> texts;
    for (TdudMemoView* m : Memos)
        texts.push_back(m->Text());
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "4", "d"}));
    EXPECT_TRUE(p.Refresh);
    EXPECT_TRUE(p.Modified);
}

TEST_F(CopyPaste, OneMemoCopiesAndPastesItsWholeText) {
    Place({{10, 10, "first\r\nsecond"}, {100, 10, "other"}});
    // Place selected both memos. With one selected, the text is copied whole and its line break
    // survives, unlike in the grid copy.
    Selection.Clear();
    Selection.Add(Memos[0]);
    TdudInteractiveEventsParams p = Params();
    EXPECT_EQ(Manager()->EditorsGlasses().at(0)->DefaultContentType(), cptText);
    Manager()->CopyContent(Memos[0], p, nullptr, cptDefault);
    EXPECT_EQ(gui::ClipboardText(), "first\r\nsecond");
    EXPECT_TRUE(Manager()->IsPasteAvailable(Memos[1], p, cptDefault));
    // Memos[1] is not in the selection: with a single object selected, the paste goes to the memo
    // passed in.
    Manager()->PasteContent(Memos[1], p, nullptr, cptDefault);
    EXPECT_EQ(Memos[1]->Text(), "first\r\nsecond");
    EXPECT_TRUE(p.Modified);
}

TEST_F(CopyPaste, APictureGoesToEverySelectedPictureObject) {
    auto* source = new TdudPictureView(Band);
    source->SetBounds(10, 100, 40, 30);
    TBitmap& pixels = source->Picture().Bitmap();
    pixels.SetSize(4, 3);
    pixels.SetPixel(1, 2, clRed);
    auto* first = new TdudPictureView(Band);
    auto* second = new TdudPictureView(Band);
    Place({{10, 10, "memo"}});
    // Takes out the memo that Place selected, so the copy has just the source object to go by.
    Selection.Clear();
    TdudComponentEditorsManager* m = dudGetInPlaceEditor(Editors.get(), source);
    ASSERT_NE(m, nullptr);
    TdudInteractiveEventsParams p = Params();
    m->CopyContent(source, p, nullptr, cptDefault);
    EXPECT_TRUE(m->IsPasteAvailable(first, p, cptDefault));
    // A memo among the selection takes no picture.
    for (TObject* o : std::initializer_list<TObject*>{first, second, Memos[0]})
        Selection.Add(o);
    // The selection was filled after Params was called, and p reaches it through its pointer.
    m->PasteContent(first, p, nullptr, cptDefault);
    for (TdudPictureView* v : {first, second}) {
        ASSERT_NE(v->Picture().Graphic(), nullptr);
        EXPECT_EQ(v->Picture().Width(), 4);
        // The marked pixel shows that the image itself arrived, not just a bitmap of the same
        // size.
        EXPECT_EQ(v->Picture().Bitmap().Pixel(1, 2), clRed);
    }
    EXPECT_EQ(Memos[0]->Text(), "memo");
    EXPECT_TRUE(p.Modified);
}
