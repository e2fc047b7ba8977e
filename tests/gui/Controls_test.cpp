// Forms, controls, timers, message boxes and the dispatcher on Qt's loop,
// driven with QTest on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include "gui/Application.h"
#include "gui/Controls.h"
#include "gui/detail/MessageBox.h"
#include "platform/Dispatcher.h"

namespace {

// How long a wait for something that must happen may take before the test
// gives up: it only ends a hang, and a loaded machine may need seconds.
constexpr int kLimitMs = 30000;

// Work queued for the main thread and the dispatcher's timers run inside Qt's loop only once this
// link exists, so it is made before each test.
struct Gui : ::testing::Test {
    void SetUp() override { gui::AttachDispatcherToGuiLoop(); }
};

} // namespace

TEST_F(Gui, TimerTicksOnTheLoopUntilDisabled) {
    TTimer timer(nullptr);
    int ticks = 0;
    timer.SetInterval(20);
    timer.OnTimer = [&](TObject*) {
        // The timer is switched off from within its own handler, on the second tick, so disabling
        // must work while a tick is being delivered.
        if (++ticks == 2) timer.SetEnabled(false);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks == 2; }, kLimitMs));
    // Four more intervals of 20 ms pass here, enough for a tick after the switch-off to show up in
    // the count.
    QTest::qWait(80);
    EXPECT_EQ(ticks, 2);
}

TEST_F(Gui, WorkerCallsRunOnTheMainThreadInsideQtsLoop) {
    // Atomic because the thread that runs the callback is the very thing under test, so a plain
    // bool could be written and read from different threads.
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        platform::Dispatcher::Instance().Synchronize(
            [&] { ranOnMain = platform::Dispatcher::Instance().IsMainThread(); });
    });
    // Only Qt's loop is pumped here: the call must still get through.
    bool done = QTest::qWaitFor([&] { return ranOnMain.load(); }, kLimitMs);
    // The worker uses locals by reference, and destroying a std::thread that was not joined ends
    // the program, so it is joined before the test goes on.
    worker.join();
    EXPECT_TRUE(done);

    int ticks = 0;
    // Timers set on the dispatcher itself must also tick while only Qt's loop is running.
    int id = platform::Dispatcher::Instance().SetTimer(10, [&] { ++ticks; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, kLimitMs));
    // The callback counts into a local, so the timer is stopped before that local goes out of
    // scope.
    platform::Dispatcher::Instance().KillTimer(id);
}

TEST_F(Gui, ShowModalAnswersTheClickedButtonsResultOrCancelWhenClosed) {
    TForm form(nullptr);
    form.SetClientSize(200, 100);
    auto* ok = new TButton(&form);
    ok->SetParent(&form);
    ok->SetCaption("OK");
    ok->SetModalResult(mrOk);
    bool clicked = false;
    ok->OnClick = [&](TObject*) { clicked = true; };

    // ShowModal blocks until the form closes, so the click has to be scheduled beforehand and runs
    // inside the modal loop.
    QTimer::singleShot(50, [&] { QTest::mouseClick(ok->Widget(), Qt::LeftButton); });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(form.Widget()->isVisible());

    QTimer::singleShot(50, [&] { form.Close(); });
    // The same form is shown a second time. A plain close answers mrCancel, so the mrOk of the
    // first round must not carry over.
    EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST_F(Gui, AModalResultIsRefusedLikeACloseWhileCloseQueryKeepsTheFormOpen) {
    TForm form(nullptr);
    auto* ok = new TButton(&form);
    ok->SetParent(&form);
    ok->SetModalResult(mrOk);
    int asked = 0;
    // Each click follows the answer to the one before: the second is queued
    // by the refusal itself, and runs once the dialog has taken it.
    const auto secondClick = [&] {
        // Still open after the refused first click.
        EXPECT_TRUE(form.Widget()->isVisible());
        // A refused close also takes back the mrOk set by the click. The result is mrNone again,
        // ready for the next attempt.
        EXPECT_EQ(form.ModalResult(), mrNone);
        QTest::mouseClick(ok->Widget(), Qt::LeftButton);
    };
    form.OnCloseQuery = [&](TObject*, bool& CanClose) {
        // On the first question `asked` becomes 1, and 1 > 1 refuses. On the second it becomes 2
        // and the form may close.
        CanClose = ++asked > 1;
        // The zero timer runs the second click from the event loop, after this handler has
        // returned, and not in the middle of the close that is being refused.
        if (!CanClose) QTimer::singleShot(0, form.Widget(), secondClick);
    };
    // Passing the form's widget as context ties the timer to it: Qt drops the call if the widget
    // is destroyed first.
    QTimer::singleShot(0, form.Widget(), [&] { QTest::mouseClick(ok->Widget(), Qt::LeftButton); });
    // Only a broken dialog is still open by then: it is hidden, which ends
    // the modal loop, so the test fails instead of hanging.
    QTimer::singleShot(10000, form.Widget(), [&] {
        ADD_FAILURE() << "the dialog did not close";
        form.Widget()->hide();
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    // Exactly two questions: one for the refused click and one for the accepted one, with no extra
    // question when the dialog finally closes.
    EXPECT_EQ(asked, 2);
}

TEST_F(Gui, CloseActionNoneKeepsTheFormOpen) {
    TForm form(nullptr);
    TCloseAction action = caNone;
    // The handler reads `action` at the time of each close, so changing the variable is enough to
    // switch from refusing to hiding.
    form.OnClose = [&](TObject*, TCloseAction& a) { a = action; };
    form.Show();
    form.Close();
    EXPECT_TRUE(form.Widget()->isVisible());
    action = caHide;
    form.Close();
    EXPECT_FALSE(form.Widget()->isVisible());
    form.SetMainForm(false);
}

TEST_F(Gui, AlignedControlsShareTheParentsClientArea) {
    TForm form(nullptr);
    form.SetClientSize(300, 200);
    auto* top = new TPanel(&form);
    // Only the height of 30 survives the alignment to the top; the width is replaced by that of
    // the client area. For the right panel it is the other way round and the width of 50 counts.
    top->SetBounds(0, 0, 10, 30);
    top->SetParent(&form);
    top->SetAlign(alTop);
    auto* right = new TPanel(&form);
    right->SetBounds(0, 0, 50, 10);
    right->SetParent(&form);
    right->SetAlign(alRight);
    auto* client = new TPanel(&form);
    client->SetParent(&form);
    client->SetAlign(alClient);
    // Padding is set after the panels are in place, so the change itself must lay them out again.
    form.SetPadding(3);
    // With a padding of 3 the usable area of 300 by 200 runs from (3, 3) to (297, 197). The top
    // panel takes 30 rows, down to 33. The right one takes 50 columns from 297 back to 247, and
    // the client panel gets what is left.
    EXPECT_EQ(top->BoundsRect(), (TRect{3, 3, 297, 33}));
    EXPECT_EQ(right->BoundsRect(), (TRect{247, 33, 297, 197}));
    EXPECT_EQ(client->BoundsRect(), (TRect{3, 33, 247, 197}));
    form.SetClientSize(400, 200);
    // At a width of 400 the area ends at 397 and the right panel starts at 347, so the client
    // panel grows by 100 while its top and bottom stay.
    EXPECT_EQ(client->BoundsRect(), (TRect{3, 33, 347, 197}));
}

// A control put inside itself or inside one of its own controls would make
// its widget its own ancestor: refused, with every parent as it was.
TEST_F(Gui, AControlCannotBePutInsideItselfOrItsOwnControls) {
    TForm form(nullptr);
    // The refusal message quotes the names of both controls, so each of the three needs one.
    form.SetName("Form");
    auto* outer = new TPanel(&form);
    outer->SetName("Outer");
    outer->SetParent(&form);
    auto* inner = new TPanel(&form);
    inner->SetName("Inner");
    inner->SetParent(outer);
    const struct {
        TControl* Control;
        TWinControl* Parent;
    } cases[] = {{outer, outer}, {outer, inner}, {&form, inner}, {&form, &form}};
    // The rows cover a control in itself, in its direct child, and the form in a grandchild, so
    // the check has to follow the whole chain of parents.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Control->Name() + " in " + c.Parent->Name());
        try {
            c.Control->SetParent(c.Parent);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), "Cannot make " + c.Parent->Name() + " the parent of " + c.Control->Name() +
                                       ": it is the control itself or one of its own controls");
        }
        // The parents are checked after each row, so a refusal that had already detached a control
        // would be caught. The last check looks at Qt's own widget tree as well.
        EXPECT_EQ(form.Parent(), nullptr);
        EXPECT_EQ(outer->Parent(), &form);
        EXPECT_EQ(inner->Parent(), outer);
        EXPECT_TRUE(outer->Widget()->isAncestorOf(inner->Widget()));
    }
}

TEST_F(Gui, KeyPressCanDiscardOrReplaceTypedKeys) {
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    // The key is a reference to text: emptying it discards the key and changing it types something
    // else. From "axbyc" the x disappears and the y arrives as "Y", giving "abYc".
    edit->OnKeyPress = [](TObject*, std::string& key) {
        if (key == "x") key.clear();
        if (key == "y") key = "Y";
    };
    form.Show();
    QTest::keyClicks(edit->Widget(), "axbyc");
    EXPECT_EQ(edit->Text(), "abYc");
    form.Hide();
}

TEST_F(Gui, WithKeyPreviewTheFormSeesEachKeyOnceBeforeTheFocusedControl) {
    for (bool preview : {false, true}) {
        TForm form(nullptr);
        form.SetKeyPreview(preview);
        auto* edit = new TEdit(&form);
        edit->SetParent(&form);
        std::vector<std::string> seen;
        form.OnKeyDown = [&](TObject* Sender, int& Key, TShiftState) {
            EXPECT_EQ(Sender, &form);
            seen.push_back("form " + std::to_string(Key));
            // Setting the key code to 0 ends its journey. With preview the edit therefore never
            // sees F2; without preview the edit has already had its turn.
            if (Key == 113) Key = 0; // F2 goes no further
        };
        form.OnKeyPress = [&](TObject*, std::string& Key) {
            if (Key == "q") Key = "Q";
        };
        edit->OnKeyDown = [&](TObject*, int& Key, TShiftState) {
            seen.push_back("edit " + std::to_string(Key));
        };
        form.Show();
        edit->SetFocus();
        QTest::qWait(10);
        // The expected order depends on the edit really having the focus, so the test stops here
        // if the focus did not arrive.
        ASSERT_EQ(QApplication::focusWidget(), edit->Widget());
        QTest::keyClick(edit->Widget(), Qt::Key_F2);
        // Escape is left alone by the edit and comes on to the form.
        QTest::keyClick(edit->Widget(), Qt::Key_Escape);
        QTest::keyClicks(edit->Widget(), "q");
        form.Hide();
        if (preview) {
            // The form comes first for each key. Escape appears once for the form, although the
            // edit ignores it and Qt would pass it on to the parent again.
            EXPECT_EQ(seen,
                      (std::vector<std::string>{"form 113", "form 27", "edit 27", "form 81", "edit 81"}));
            EXPECT_EQ(edit->Text(), "Q");
        } else {
            // Without preview the form receives only what the edit leaves alone: F2 and Escape,
            // but not the typed q. For the same reason its OnKeyPress does not turn the "q" into
            // "Q".
            EXPECT_EQ(seen,
                      (std::vector<std::string>{"edit 113", "form 113", "edit 27", "form 27", "edit 81"}));
            EXPECT_EQ(edit->Text(), "q");
        }
    }
}

TEST_F(Gui, ComboBoxReportsOnlyTheUsersChanges) {
    TForm form(nullptr);
    auto* list = new TComboBox(&form, csDropDownList);
    list->SetParent(&form);
    int changes = 0;
    list->OnChange = [&](TObject*) { ++changes; };
    list->SetItems({"a", "b", "c"});
    list->SetItemIndex(1);
    // Setting the text of a pure list selects the entry that matches, here index 2. Text matching
    // no entry clears the selection to -1.
    list->SetText("c");
    EXPECT_EQ(list->ItemIndex(), 2);
    list->SetText("zzz");
    EXPECT_EQ(list->ItemIndex(), -1);
    // Items, index and text were all set by the program and none of it counts as a change by the
    // user.
    EXPECT_EQ(changes, 0);

    auto* free = new TComboBox(&form, csDropDown);
    free->SetParent(&form);
    free->SetItems({"one"});
    free->SetText("typed by hand");
    // A box with an edit field keeps text that is not in its list, and the index of -1 tells that
    // no entry is selected.
    EXPECT_EQ(free->Text(), "typed by hand");
    EXPECT_EQ(free->ItemIndex(), -1);
}

TEST_F(Gui, MessageBoxesGoToTheInstalledHandler) {
    std::vector<std::string> seen;
    // The installed handler takes the place of the window and its return value serves as the
    // answer, so nothing blocks the test.
    gui::SetMessageHandler([&](const std::string& text, gui::TMsgDlgType, unsigned) {
        seen.push_back(text);
        return 1;
    });
    gui::ShowMessage("one");
    // A failure of an event handler reaches the standard display.
    TForm form(nullptr);
    auto* b = new TButton(&form);
    b->SetParent(&form);
    b->OnClick = [](TObject*) { throw Exception("handler failed"); };
    // The exception must not leave Click(). It ends up as a message in the handler installed
    // above, after the "one" shown directly.
    b->Click();
    // The handler captures `seen` by reference, so it is removed before the test ends.
    gui::SetMessageHandler({});
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "handler failed"}));
}

TEST_F(Gui, MenuItemsRunTheirHandlersOnlyWhileEnabled) {
    TMainMenu menu(nullptr);
    TMenuItem item(nullptr);
    int clicks = 0;
    item.OnClick = [&](TObject*) { ++clicks; };
    menu.Add(&item);
    item.Click();
    item.SetEnabled(false);
    // Clicking a disabled item from code is ignored just like a click by the user, so the count
    // stays at 1.
    item.Click();
    EXPECT_EQ(clicks, 1);
}

TEST_F(Gui, ScrollBoxGrowsToReachChildrenBeyondItsEdges) {
    TForm form(nullptr);
    form.SetClientSize(200, 200);
    TScrollBox box(&form);
    box.SetParent(&form);
    box.SetBounds(0, 0, 100, 80);
    TButton far(&form);
    far.SetParent(&box);
    far.SetBounds(150, 300, 40, 20);
    form.Show();
    // Pending layout and resize events are handled first, because the scroll bars get their ranges
    // from them.
    QApplication::processEvents();
    auto* area = static_cast<QAbstractScrollArea*>(box.Widget());
    // The button ends at 300 + 20 = 320 and the box is 80 high, so at least 240 must be
    // scrollable. Frame and scroll bar may take some room, which is why a larger range is
    // accepted.
    EXPECT_GE(area->verticalScrollBar()->maximum(), 320 - 80);
    EXPECT_GT(area->horizontalScrollBar()->maximum(), 0);
    // Moved back inside, nothing is left to scroll to.
    far.SetBounds(10, 10, 40, 20);
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
}

TEST_F(Gui, MemoAndListBoxKeepTheirLinesAndSelection) {
    TForm form(nullptr);
    TMemo memo(&form);
    memo.SetParent(&form);
    // The memo accepts Windows line ends when the text is set, but joins its lines with a plain
    // "\n" when it is read back, as the later comparison shows.
    memo.SetText("first\r\nsecond");
    EXPECT_EQ(memo.Lines().Count(), 2);
    EXPECT_EQ(memo.Lines()[1], "second");
    memo.Lines().Insert(1, "middle");
    memo.Lines().Delete(0);
    EXPECT_EQ(memo.Text(), "middle\nsecond");
    // Two lines are left, so the valid indexes are 0 and 1, and an index equal to the count is
    // already an error.
    EXPECT_THROW(memo.Lines().Get(2), EListError);
    memo.SetLines({});
    EXPECT_EQ(memo.Lines().Count(), 0);

    TListBox list(&form);
    list.SetParent(&form);
    list.Items().SetText("a\r\nb\r\nc");
    EXPECT_EQ(list.ItemCount(), 3);
    list.SetItemIndex(2);
    EXPECT_TRUE(list.Selected(2));
    list.SetSelected(0, true); // one selection at a time without MultiSelect
    EXPECT_EQ(list.ItemIndex(), 0);
    EXPECT_FALSE(list.Selected(2));
    list.SetMultiSelect(true);
    list.SetSelected(2, true);
    // Switching to multiple selection keeps item 0 selected, so adding item 2 makes two.
    EXPECT_EQ(list.SelCount(), 2);
    EXPECT_THROW(list.Selected(3), EListError);
    EXPECT_THROW(list.SetItemIndex(3), EListError);
    // Unlike 3, which lies past the last item, -1 is a valid index and means that nothing is
    // selected.
    list.SetItemIndex(-1);
    EXPECT_EQ(list.ItemIndex(), -1);
}

// Each button of a message box answers its own modal result.
TEST_F(Gui, MessageBoxButtonsAnswerTheirModalResults) {
    struct Case {
        unsigned Buttons;
        const char* Press; // the button's text without its mnemonic
        int Result;
    } cases[] = {
        {gui::mbYes | gui::mbNo, "No", 7},
        {gui::mbOK | gui::mbCancel, "OK", 1},
        {gui::mbAbort | gui::mbRetry | gui::mbIgnore, "Retry", 4},
        {gui::mbAbort | gui::mbRetry | gui::mbIgnore, "Ignore", 5},
        {gui::mbAbort, "Abort", 3},
        {gui::mbYes | gui::mbAll, "All", 12},
        {gui::mbYesToAll | gui::mbNoToAll, "No to All", 13},
        {gui::mbYesToAll | gui::mbNoToAll, "Yes to All", 14},
        {gui::mbOK | gui::mbHelp, "OK", 1},
    };
    for (const auto& c : cases) {
        bool helpDisabled = true;
        // RunMessageBox blocks until the box is answered, so the press is scheduled first. The
        // captured locals stay valid because the call returns only after the box has closed.
        QTimer::singleShot(20, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            QAbstractButton* press = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                // A Help button may be on show but must be disabled. The flag starts as true, so
                // boxes without such a button pass the check too.
                if (box->buttonRole(b) == QMessageBox::HelpRole) helpDisabled = !b->isEnabled();
                // Qt marks the mnemonic with an ampersand inside the text, so it is removed before
                // the comparison.
                if (QString(b->text()).remove('&') == c.Press) press = b;
            }
            // If no button has the expected text the box is rejected, so it closes and the test
            // can report the wrong result.
            if (press)
                press->click();
            else
                box->reject();
        });
        EXPECT_EQ(gui::gui_detail::RunMessageBox("Go on?", gui::mtConfirmation, c.Buttons), c.Result)
            << c.Press;
        EXPECT_TRUE(helpDisabled);
    }
}

// A speed button paints its caption in the middle of its face (no margin
// set) until it is given room for a glyph; then the caption goes beside that room as the
// layout says, and the whole face content moves one pixel right and down
// while the button is down.
TEST_F(Gui, ASpeedButtonsCaptionMakesWayForItsGlyphRoom) {
    TSpeedButton b(nullptr);
    b.SetBounds(0, 0, 120, 30);
    b.SetCaption("Mesa");
    b.SetSpacing(6);
    // Measures where the caption is by rendering the button and returning the smallest rectangle
    // that holds all dark pixels.
    const auto caption = [&] {
        const QImage img = b.Widget()->grab().toImage();
        QRect box;
        // Two pixels on each side are left out so that the button's edge is not taken for text.
        for (int y = 2; y < img.height() - 2; ++y)
            for (int x = 2; x < img.width() - 2; ++x) {
                const QColor c = img.pixelColor(x, y);
                // A pixel counts as text when red, green and blue are all below 110, which leaves
                // out a light face.
                if (c.red() < 110 && c.green() < 110 && c.blue() < 110) box |= QRect(x, y, 1, 1);
            }
        return box;
    };
    const QRect alone = caption();
    ASSERT_FALSE(alone.isEmpty());
    // The middle of a face of 120 by 30 is (60, 15). The tolerances allow for the shapes of the
    // letters, which seldom fill their line evenly.
    EXPECT_NEAR(alone.center().x(), 60, 2);
    EXPECT_NEAR(alone.center().y(), 15, 3);

    b.SetMargin(4);
    b.SetGlyphSize({20, 20});
    const QRect beside = caption();
    // The caption starts after the margin of 4, the glyph room of 20 and the spacing of 6, so at
    // about 30. Its size must stay the same: it moves but is not cut off.
    EXPECT_NEAR(beside.left(), 4 + 20 + 6, 2);
    EXPECT_EQ(beside.size(), alone.size());
    b.SetLayout(blGlyphRight);
    const QRect before = caption();
    // Mirrored, the caption ends at 120 - 4 - 20 - 6 = 90. QRect::right() is the last column
    // inside the rectangle, so 1 is added to get the edge.
    EXPECT_NEAR(120 - 4 - 20 - 6 - (before.right() + 1), 0, 2);

    b.SetDown(true);
    // No tolerance here: the same text drawn one pixel further right and down must give exactly
    // the shifted rectangle.
    EXPECT_EQ(caption(), before.translated(1, 1));
}
