// The data-field drop-down of a memo in a designer, and the popup window
// it opens.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include "gui/Application.h"
#include "platform/Dispatcher.h"
#include "report/dudClass.h"
#include "report/preview/dudInPlaceCopyPaste.h"
#include "report/preview/dudInPlaceDataField.h"
#include "report/preview/dudPopupForm.h"

namespace {

// Two memos in a master data band over a data set with three fields, a
// third memo on a band without data, and a designer's editors in a shown
// host window.
struct DataField : ::testing::Test {
    std::unique_ptr<TForm> Host;
    // Owns the data set. Declared before Page, it is destroyed after it, so the band's data set
    // outlives the band.
    std::unique_ptr<TComponent> Module;
    TdudUserDataSet* Items = nullptr;
    std::unique_ptr<TdudReportPage> Page;
    TdudMemoView *Memo = nullptr, *Other = nullptr, *Loose = nullptr;
    std::unique_ptr<TdudComponentEditorsList> Editors;
    TdudSelectedObjectsList Selection;
    // One entry for each OnFinish call: the sender's name, followed by the flags that were set.
    std::vector<std::string> Finished;

    void SetUp() override {
        gui::EnsureWidgetApplication();
        dudInitializeReportEngine();
        dudRegisterInPlaceEditors();
        Host = std::make_unique<TForm>(nullptr);
        Host->SetClientSize(500, 300);
        Host->Show();
        Module = std::make_unique<TComponent>(nullptr);
        Items = new TdudUserDataSet(Module.get());
        Items->SetName("ItemsDS");
        for (const char* f : {"descricao", "quantidade", "valortotal"})
            Items->Fields().Add(f);
        Page = std::make_unique<TdudReportPage>(nullptr);
        auto* band = new TdudMasterData(Page.get());
        band->SetBounds(0, 0, 300, 40);
        band->SetDataSet(Items);
        Memo = new TdudMemoView(band);
        Memo->SetName("Memo1");
        Memo->SetBounds(10, 10, 100, 20);
        // The second of the three fields, which is why the list later opens with index 1 chosen.
        Memo->SetDataField("quantidade");
        Other = new TdudMemoView(band);
        Other->SetBounds(150, 10, 100, 20);
        auto* title = new TdudReportTitle(Page.get());
        title->SetBounds(0, 60, 300, 30);
        Loose = new TdudMemoView(title);
        Loose->SetBounds(10, 5, 100, 12);
        Editors = dudRegEditorsClasses().CreateEditorsInstances(evDesigner, Host.get());
        Selection.Add(Memo);
        Selection.Add(Other);
    }
    // The editors were created with the host window, so they are released while it still exists.
    void TearDown() override {
        Selection.Clear();
        Editors.reset();
        Host.reset();
    }
    // Scale is left at its default here; a test that depends on it sets it. The callback captures
    // the fixture, so the parameters must not be used after it is gone.
    TdudInteractiveEventsParams Params(int PPI = 96) {
        TdudInteractiveEventsParams p;
        p.Sender = Host.get();
        p.EventSender = esDesigner;
        p.EditorsList = Editors.get();
        p.SelectionList = &Selection;
        p.DevicePPI = PPI;
        p.OnFinish = [this](TObject* Sender, bool Refresh, bool Modified) {
            Finished.push_back(static_cast<TdudComponent*>(Sender)->Name() + (Refresh ? " refresh" : "") +
                               (Modified ? " modified" : ""));
        };
        return p;
    }
    // Finds the drop-down editor among the instances by its type, and gives nullptr when the list
    // has none.
    TdudInPlaceDataFiledEditor* Editor() {
        for (const auto& e : Editors->EditorsInstances())
            if (auto* d = dynamic_cast<TdudInPlaceDataFiledEditor*>(e.get())) return d;
        return nullptr;
    }
};

} // namespace

// The button is 16 pixels at 96 PPI and grows in proportion, 16 x 144 / 96 = 24. At 144 PPI a memo
// 12 high brings it down to 12, whereas at 96 PPI it stays 16 even on a memo that low.
TEST_F(DataField, TheButtonGrowsWithTheDensityButNotPastTheObject) {
    for (auto [ppi, height, expected] :
         {std::tuple{96, 20.0, 16}, {144, 30.0, 24}, {96, 12.0, 16}, {144, 12.0, 12}}) {
        Memo->SetHeight(height);
        TdudInteractiveEventsParams p = Params(ppi);
        p.Scale = 1.0;
        Memo->MouseEnter(nullptr, p);
        EXPECT_EQ(Editor()->GetButtonSize(), expected) << ppi << " " << height;
        // A point far outside the memo ends the hover, so the next row's MouseEnter starts afresh
        // with its own height and density.
        Memo->MouseLeave(1000, 1000, nullptr, p);
    }
}

// Follows one choice from hover to finish: MouseEnter attaches the editor, a press on the button
// opens the list and locks the editor, and a click on a row binds the selected memos at once.
// Closing comes later, from the event loop, so the binding is checked before the loop runs and the
// unlocking and OnFinish after it.
TEST_F(DataField, AClickOnTheButtonListsTheFieldsAndAChoiceBindsTheSelection) {
    TdudInteractiveEventsParams p = Params();
    Memo->MouseEnter(nullptr, p);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_TRUE(Editor()->DrawButton());
    // Beside the button: nothing opens.
    EXPECT_FALSE(Memo->MouseDown(50, 15, 0, 0, p));
    EXPECT_EQ(Editor()->PopupForm(), nullptr);
    // On it (the memo's top right corner, 16 pixels square).
    EXPECT_TRUE(Memo->MouseDown(105, 12, 0, 0, p));
    ASSERT_NE(Editor()->PopupForm(), nullptr);
    EXPECT_TRUE(Editor()->Locked);
    EXPECT_EQ(Editor()->ListBox()->Items().Count(), 3);
    EXPECT_EQ(Editor()->ListBox()->ItemIndex(), 1);
    // While the list is open the editor stays on its memo.
    Other->MouseEnter(nullptr, p);
    EXPECT_EQ(Editor()->Component(), Memo);

    auto* list = static_cast<QListWidget*>(Editor()->ListBox()->Widget());
    // An item view takes its mouse events on the viewport, and visualItemRect is in viewport
    // coordinates, so the click has to be sent there. Row 2 is "valortotal".
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(Memo->DataField(), "valortotal");
    EXPECT_EQ(Memo->DataSet(), Items);
    // Other had no field of its own; it is bound because it is selected along with Memo.
    EXPECT_EQ(Other->DataField(), "valortotal");
    // The list frees itself once the loop runs, and then the host is told.
    ASSERT_TRUE(
        platform::Dispatcher::Instance().RunUntil([&] { return Editor()->PopupForm() == nullptr; }, 30000));
    EXPECT_FALSE(Editor()->Locked);
    // Two memos changed, yet the host is told once, with the memo the editor was on as the sender.
    EXPECT_EQ(Finished, std::vector<std::string>{"Memo1 refresh modified"});
}

TEST_F(DataField, AnObjectOutsideADataBandGetsNoButton) {
    TdudInteractiveEventsParams p = Params();
    Loose->MouseEnter(nullptr, p);
    EXPECT_FALSE(Editor()->DrawButton());
    // The title starts at 60 and the memo 5 below it, so (108, 66) is in the memo's top right
    // corner, just where a button would be.
    EXPECT_FALSE(Loose->MouseDown(108, 66, 0, 0, p));
    EXPECT_EQ(Editor()->PopupForm(), nullptr);
}

// The popup covers 100 to 300 across and 100 to 200 down, in the coordinates passed to HitTest. x
// = 298 is 2 pixels from the right edge and counts as the edge, while x = 295, 5 pixels in, gives
// the same answer as the middle. Without resizing, the edge points answer like the middle too.
TEST(PopupForm, OnlyAResizablePopupHasSizingEdges) {
    gui::EnsureWidgetApplication();
    TdudPopupForm popup(nullptr);
    popup.SetClientSize(200, 100);
    popup.SetBounds(100, 100, 200, 100);
    struct Case {
        int X, Y;
        int Fixed, Resizable;
    };
    for (const Case& c : {Case{150, 150, 1, 1}, Case{298, 150, 1, 11}, Case{150, 197, 1, 15},
                          Case{300, 200, 1, 17}, Case{295, 150, 1, 1}}) {
        popup.SetResizable(false);
        EXPECT_EQ(popup.HitTest(c.X, c.Y), c.Fixed) << c.X << "," << c.Y;
        popup.SetResizable(true);
        EXPECT_EQ(popup.HitTest(c.X, c.Y), c.Resizable) << c.X << "," << c.Y;
    }
}

TEST(PopupForm, APopupClosedWithAResultIsNotFreed) {
    gui::EnsureWidgetApplication();
    auto* popup = new TdudPopupForm(nullptr);
    bool freed = false;
    // The handler writes to a local, so the popup has to be gone before the test returns; the last
    // wait sees to that.
    popup->OnDestroy = [&](TObject*) { freed = true; };
    popup->Show();
    popup->SetModalResult(mrOk);
    popup->Close();
    // Waits a short while for something that should not happen; running out of time is the
    // expected end, so the result is not checked.
    platform::Dispatcher::Instance().RunUntil([&] { return freed; }, 200);
    EXPECT_FALSE(freed);
    // With the result back at mrNone, the same popup frees itself after Close, once the loop runs.
    popup->SetModalResult(mrNone);
    popup->Show();
    popup->Close();
    EXPECT_TRUE(platform::Dispatcher::Instance().RunUntil([&] { return freed; }, 30000));
}
