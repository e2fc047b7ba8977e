// Typing over a memo in its edit box: when an edit starts, what Ctrl+Enter,
// Esc and Enter do, and what the host is told.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/Application.h"
#include "report/dudClass.h"
#include "report/preview/dudInPlaceCopyPaste.h"
#include "report/preview/dudInPlaceMemoEditor.h"

namespace {

// A memo at (10, 20) 100 x 30 on a band at the page's origin, in a shown
// host window at 150 % with the page 5 pixels in.
struct MemoEditing : ::testing::Test {
    std::unique_ptr<TForm> Host;
    std::unique_ptr<TdudReportPage> Page;
    TdudMemoView* Memo = nullptr;
    std::unique_ptr<TdudComponentEditorsList> Editors;
    // Points into Editors, which owns it, so it is not to be used once that list is reset.
    TdudInPlaceMemoEditor* Editor = nullptr;
    std::vector<std::string> Finished;

    void SetUp() override {
        gui::EnsureWidgetApplication();
        dudInitializeReportEngine();
        dudRegisterInPlaceEditors();
        Host = std::make_unique<TForm>(nullptr);
        Host->SetClientSize(400, 300);
        Host->Show();
        Page = std::make_unique<TdudReportPage>(nullptr);
        auto* band = new TdudMasterData(Page.get());
        band->SetBounds(0, 0, 300, 100);
        Memo = new TdudMemoView(band);
        Memo->SetBounds(10, 20, 100, 30);
        // A text that ends with a line break.
        Memo->SetText("Mesa 4\r\n\r\n");
        Editors = dudRegEditorsClasses().CreateEditorsInstances(evPreview, Host.get());
        for (const auto& e : Editors->EditorsInstances())
            if (auto* m = dynamic_cast<TdudInPlaceMemoEditor*>(e.get())) Editor = m;
        // A failure here in SetUp keeps the test body from running, so the tests can use Editor
        // without checking it.
        ASSERT_NE(Editor, nullptr);
    }
    // The editors hold an edit box in the host window, so they are released before the window is.
    void TearDown() override {
        Editors.reset();
        Host.reset();
    }
    // The offset and scale place the edit box: a page coordinate is multiplied by 1.5 and moved by
    // 5. Editors are the preview's in both cases; whether an event counts as the designer's or the
    // preview's comes from Sender.
    TdudInteractiveEventsParams Params(TdudEventSender Sender, int Tool = dtSelect) {
        TdudInteractiveEventsParams p;
        p.Sender = Host.get();
        p.EventSender = Sender;
        p.EditorsList = Editors.get();
        p.EditMode = Tool;
        p.OffsetX = 5;
        p.OffsetY = 5;
        p.Scale = 1.5;
        p.OnFinish = [this](TObject* Sender, bool Refresh, bool Modified) {
            Finished.push_back(static_cast<TdudComponent*>(Sender)->Name() + (Refresh ? " refresh" : "") +
                               (Modified ? " modified" : ""));
        };
        return p;
    }
    // A mouse-up on the memo as the host would route it.
    void Release(TdudInteractiveEventsParams P, TShiftState Shift = 0) {
        Memo->MouseUp(20, 30, 0, static_cast<int>(Shift), P);
    }
    QWidget* Box() { return Editor->EditBox()->Widget(); }
};

} // namespace

// Return alone starts a new line in the box, and with Ctrl it commits, hides the box and tells the
// host once.
TEST_F(MemoEditing, TheTextToolOpensTheBoxOverTheMemoAndCtrlEnterCommits) {
    Memo->SetName("Memo1");
    Release(Params(esDesigner, dtText));
    ASSERT_TRUE(Editor->EditBox()->Visible());
    // [10 x 1.5] + 5, [20 x 1.5] + 5, to [(10 + 100) x 1.5 + 1] + 5 ...
    EXPECT_EQ(Editor->EditBox()->Left(), 20);
    EXPECT_EQ(Editor->EditBox()->Top(), 35);
    // The right edge is 110 x 1.5 + 1 + 5 = 171, less the left edge of 20. The bottom is 50 x 1.5
    // + 1 + 5 = 81, less 35, which gives the height of 46.
    EXPECT_EQ(Editor->EditBox()->Width(), 151);
    EXPECT_EQ(Editor->EditBox()->Height(), 46);
    // One trailing line break is not shown.
    EXPECT_EQ(Editor->EditBox()->Text(), "Mesa 4");
    // Moves the caret to the end of the text, so that the 0 follows the 4 wherever the caret stood
    // when the box opened.
    QTest::keyClick(Box(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(Box(), "0");
    QTest::keyClick(Box(), Qt::Key_Return);
    QTest::keyClicks(Box(), "x");
    QTest::keyClick(Box(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(Editor->EditBox()->Visible());
    // The break that was hidden on opening is not put back when a changed text is committed.
    EXPECT_EQ(Memo->Text(), "Mesa 40\r\nx");
    EXPECT_TRUE(Editor->Edited());
    EXPECT_EQ(Finished, std::vector<std::string>{"Memo1 refresh modified"});
}

// Measures the free space on both sides of the one visible line, taking the caret's position at
// its start and at its end. Block alignment is expected to look centred, like haCenter.
TEST_F(MemoEditing, TheBoxLinesTheTextUpAsTheMemoDoes) {
    enum Where { AtLeft, InMiddle, AtRight };
    struct Case {
        TdudHAlign Align;
        Where Expected;
    };
    for (Case c :
         {Case{haLeft, AtLeft}, Case{haRight, AtRight}, Case{haCenter, InMiddle}, Case{haBlock, InMiddle}}) {
        Memo->HAlign = c.Align;
        Release(Params(esDesigner, dtText));
        ASSERT_TRUE(Editor->EditBox()->Visible());
        auto* edit = static_cast<QPlainTextEdit*>(Box());
        // Lets the event loop run briefly, so that the box is laid out before positions are read
        // from it.
        QTest::qWait(10);
        // Where the first character and the end of the line are laid out.
        QTextCursor cursor(edit->document());
        const int start = edit->cursorRect(cursor).left();
        cursor.movePosition(QTextCursor::EndOfLine);
        const int end = edit->cursorRect(cursor).left();
        const int width = edit->viewport()->width();
        // Both are distances within the viewport, the space left of the text and the space right
        // of it.
        const int before = start, after = width - end;
        switch (c.Expected) {
        case AtLeft:
            EXPECT_LT(before, 10) << c.Align;
            break;
        case AtRight:
            EXPECT_LT(after, 10) << c.Align;
            // A text that filled the whole width would also end near the right edge; a wide gap in
            // front of it rules that out.
            EXPECT_GT(before, width / 3) << c.Align;
            break;
        case InMiddle:
            EXPECT_NEAR(before, after, 6) << c.Align;
            // Near-equal margins could also mean a line that fills the box, so there has to be
            // real space as well.
            EXPECT_GT(before, 10) << c.Align;
            break;
        }
        // Esc drops the edit, so the next alignment starts from the same text and a hidden box.
        QTest::keyClick(Box(), Qt::Key_Escape);
        ASSERT_FALSE(Editor->EditBox()->Visible());
    }
}

// Two ways out without a change: typing and then Esc, or finishing with the text as it was, for
// which EditInPlaceDone returns false.
TEST_F(MemoEditing, EscAndAnUnchangedTextLeaveTheMemoAlone) {
    for (bool escape : {true, false}) {
        Finished.clear();
        Release(Params(esDesigner, dtText));
        ASSERT_TRUE(Editor->EditBox()->Visible());
        if (escape) {
            QTest::keyClicks(Box(), "changed");
            QTest::keyClick(Box(), Qt::Key_Escape);
        } else {
            EXPECT_FALSE(Editor->EditInPlaceDone());
        }
        EXPECT_FALSE(Editor->EditBox()->Visible()) << escape;
        // The memo keeps its trailing line break although the box did not show it: the hidden
        // break alone must not count as a change.
        EXPECT_EQ(Memo->Text(), "Mesa 4\r\n") << escape;
        EXPECT_TRUE(Finished.empty()) << escape;
    }
}

TEST_F(MemoEditing, APreviewClickEditsOnlyWithAltAndWhereEditingIsAllowed) {
    Release(Params(esPreview));
    EXPECT_FALSE(Editor->EditBox()->Visible());
    Release(Params(esPreview), ssAlt);
    EXPECT_TRUE(Editor->EditBox()->Visible());
    // Closes the box opened by the Alt click; left open, it would spoil the check at the end.
    Editor->EditInPlaceDone();
    Memo->SetRestrictions(dudBit(rfDontEditInPreview));
    // The mouse-up goes straight to the editor here and not through the memo, so the editor has to
    // be given its component first.
    Editor->SetComponent(Memo);
    TdudInteractiveEventsParams p = Params(esPreview);
    Editor->DoMouseUp(20, 30, mbLeft, ssAlt, p);
    EXPECT_FALSE(Editor->EditBox()->Visible());
}
