// Editing a prepared report in the preview window: the page settings
// button, picking objects with a selection rectangle, and copying and
// pasting their contents through the window's menu.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "gui/Clipboard.h"
#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/preview/dudInPlaceMemoEditor.h"
#include "report/preview/dudPageSettingsForm.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"
#include "report/support/OrderTicket.h"
#include "support/TestSupport.h"

using reporttest::ListReport;

namespace {

// A radio button takes a click on its indicator or its caption only; the
// middle of the button may lie past a short caption.
const QPoint OnIndicator(6, 8);

struct PreviewEditing : ::testing::Test {
    std::unique_ptr<testsupport::TempDir> Settings;
    std::unique_ptr<ListReport> List;
    // Set in place of the list report by a test on the stored order ticket.
    std::unique_ptr<reporttest::OrderTicket> Ticket;
    std::unique_ptr<TdudPreviewForm> Form;

    void SetUp() override {
        gui::EnsureGuiApplication();
        Settings = std::make_unique<testsupport::TempDir>();
        setenv("XDG_CONFIG_HOME", Settings->Path().c_str(), 1);
        List = std::make_unique<ListReport>(120);
    }
    void TearDown() override {
        Form.reset();
        Ticket.reset();
        List.reset();
        unsetenv("XDG_CONFIG_HOME");
    }
    TdudReport* Report() { return Ticket ? Ticket->Report : List->Report; }
    void Open(TdudPreviewButtons Buttons, bool AllowEdit = true) {
        Report()->PreviewOptions().Buttons = Buttons;
        Report()->PreviewOptions().AllowPreviewEdit = AllowEdit;
        Report()->PreviewOptions().Maximized = false;
        ASSERT_TRUE(Report()->PrepareReport()) << Report()->Errors().Text();
        Form = std::make_unique<TdudPreviewForm>(nullptr);
        Form->Init(Report());
        Form->SetBounds(20, 20, 900, 700);
        Form->Show();
        QTest::qWait(20);
    }
    TdudPreview& P() { return *Form->Preview; }
    TdudPreviewPages& Store() { return *P().GetPreviewPages(); }

    // Where a memo of page Index with this text lies in the visible area:
    // its top-left and bottom-right corners.
    std::pair<QPoint, QPoint> MemoCorners(int Index, const std::string& Text) {
        TdudReportPage* page = Store().GetPage(Index);
        for (TdudComponent* c : page->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == Text) {
                TdudPreviewWorkspace& w = *P().Workspace();
                const TRect r = w.PageBounds(Index);
                const double z = P().Zoom();
                const double x = r.Left - w.HorzPosition() + page->LeftMargin * fr01cm * z + m->AbsLeft() * z;
                const double y = r.Top - w.VertPosition() + page->TopMargin * fr01cm * z + m->AbsTop() * z;
                return {QPoint(static_cast<int>(x), static_cast<int>(y)),
                        QPoint(static_cast<int>(x + m->Width() * z), static_cast<int>(y + m->Height() * z))};
            }
        ADD_FAILURE() << "no memo \"" << Text << "\" on page " << Index + 1;
        return {};
    }
    // The preview's editor of memos.
    TdudInPlaceMemoEditor* MemoEditor() {
        for (const auto& e : P().EditorsList()->EditorsInstances())
            if (auto* m = dynamic_cast<TdudInPlaceMemoEditor*>(e.get())) return m;
        return nullptr;
    }
    // A shift-drag from a little outside one corner to a little outside
    // the other.
    void DragRectangle(QPoint From, QPoint To) {
        TdudPreviewWorkspace& w = *P().Workspace();
        w.MouseDown(mbLeft, ssShift | ssLeft, From.x() - 2, From.y() - 2);
        w.MouseMove(ssShift | ssLeft, (From.x() + To.x()) / 2, (From.y() + To.y()) / 2);
        w.MouseMove(ssShift | ssLeft, To.x() + 2, To.y() + 2);
        w.MouseUp(mbLeft, ssShift, To.x() + 2, To.y() + 2);
    }
    std::vector<std::string> SelectedTexts() {
        std::vector<std::string> out;
        for (int i = 0; i < P().SelectionList().Count(); ++i)
            if (auto* m = dynamic_cast<TdudMemoView*>(static_cast<TObject*>(P().SelectionList().Items(i))))
                out.push_back(m->Text());
        return out;
    }
    bool PageHolds(int Index, const std::string& Text) {
        for (TdudComponent* c : Store().GetPage(Index)->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == Text) return true;
        return false;
    }
    // Answers the page settings dialog once it shows.
    static void AnswerPageSettings(std::function<void(TdudPageSettingsForm&)> Act) {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, Act] {
            TdudPageSettingsForm* f = TdudPageSettingsForm::Current();
            if (!f || !f->Showing()) return;
            timer->stop();
            timer->deleteLater();
            Act(*f);
        });
        timer->start(20);
    }
};

} // namespace

TEST_F(PreviewEditing, ToolbarOffersPageSettingsAndHighlightAsTheOptionsSay) {
    struct Case {
        TdudPreviewButtons Buttons;
        bool AllowEdit;
        bool PageSettings, Highlight;
    };
    for (const Case& c :
         {Case{dudDefaultPreviewButtons, true, true, false}, Case{dudBit(pbInplaceEdit), true, false, true},
          Case{dudBit(pbInplaceEdit) | dudBit(pbPageSetup), false, true, false}}) {
        Open(c.Buttons, c.AllowEdit);
        EXPECT_EQ(Form->PageSettingsB->Visible(), c.PageSettings);
        EXPECT_EQ(Form->Sep2->Visible(), c.PageSettings);
        EXPECT_EQ(Form->HighlightEditableTB->Visible(), c.Highlight);
        // No designer is linked, so nothing offers to open one.
        EXPECT_FALSE(Form->DesignerB->Visible());
        Form.reset();
    }
    Open(dudBit(pbInplaceEdit));
    Form->HighlightEditableTB->Click();
    EXPECT_TRUE(P().HighlightEditable());
}

TEST_F(PreviewEditing, PageSettingsChangeTheCurrentPageOrEveryPage) {
    Open(dudDefaultPreviewButtons);
    ASSERT_GT(P().PageCount(), 2);
    P().SetPageNo(2);
    AnswerPageSettings([](TdudPageSettingsForm& f) {
        QTest::mouseClick(f.LandscapeRB->Widget(), Qt::LeftButton, {}, OnIndicator);
        f.OKB->Click();
    });
    Form->PageSettingsB->Click();
    EXPECT_EQ(Store().GetPage(1)->Orientation(), poLandscape);
    EXPECT_EQ(Store().GetPage(0)->Orientation(), poPortrait);
    EXPECT_EQ(Store().GetPage(2)->Orientation(), poPortrait);
    EXPECT_FALSE(P().Locked());
    EXPECT_EQ(List->Page->Orientation(), poPortrait) << "the template is left alone";

    // Applied to all pages: the template changes and the report is made
    // again.
    AnswerPageSettings([](TdudPageSettingsForm& f) {
        QTest::mouseClick(f.LandscapeRB->Widget(), Qt::LeftButton, {}, OnIndicator);
        f.ApplyToAllRB->SetChecked(true);
        f.OKB->Click();
    });
    Form->PageSettingsB->Click();
    EXPECT_EQ(List->Page->Orientation(), poLandscape);
    for (int i = 0; i < P().PageCount(); ++i)
        EXPECT_EQ(Store().GetPage(i)->Orientation(), poLandscape) << "page " << i + 1;
    EXPECT_FALSE(P().Locked());

    // Cancel changes nothing.
    const int pages = P().PageCount();
    AnswerPageSettings([](TdudPageSettingsForm& f) {
        QTest::mouseClick(f.PortraitRB->Widget(), Qt::LeftButton, {}, OnIndicator);
        f.CancelB->Click();
    });
    Form->PageSettingsB->Click();
    EXPECT_EQ(Store().GetPage(0)->Orientation(), poLandscape);
    EXPECT_EQ(P().PageCount(), pages);
}

TEST_F(PreviewEditing, AShiftDragSelectsTheObjectsWhollyInsideIt) {
    Open(dudDefaultPreviewButtons);
    auto [a1, a2] = MemoCorners(0, "Produto numero 1");
    auto [b1, b2] = MemoCorners(0, "Produto numero 2");
    DragRectangle(a1, b2);
    EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{"Produto numero 1", "Produto numero 2"}));
    EXPECT_EQ(P().PageNo(), 1);
    // A rectangle that cuts through the second row takes the first only.
    DragRectangle(a1, QPoint(b2.x(), (b1.y() + b2.y()) / 2));
    EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{"Produto numero 1"}));
    // Without the selection button a drag only moves the view.
    Form.reset();
    Open(dudDefaultPreviewButtons & ~dudBit(pbSelection));
    auto [c1, c2] = MemoCorners(0, "Produto numero 1");
    DragRectangle(c1, c2);
    EXPECT_EQ(P().SelectionList().Count(), 0);
}

TEST_F(PreviewEditing, AShiftClickTogglesAnObjectsSelectionAndAPlainClickClearsIt) {
    Open(dudDefaultPreviewButtons);
    auto mid = [](std::pair<QPoint, QPoint> R) {
        return QPoint((R.first.x() + R.second.x()) / 2, (R.first.y() + R.second.y()) / 2);
    };
    const QPoint one = mid(MemoCorners(0, "Produto numero 1"));
    const QPoint two = mid(MemoCorners(0, "Produto numero 2"));
    // The workspace is looked up at each press: the form is made again below.
    auto press = [&](QPoint At, TShiftState Shift) {
        TdudPreviewWorkspace& w = *P().Workspace();
        w.MouseMove(Shift, At.x(), At.y());
        w.MouseDown(mbLeft, Shift | ssLeft, At.x(), At.y());
        w.MouseUp(mbLeft, Shift, At.x(), At.y());
        // Not the second click of a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    };
    press(one, ssShift);
    EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{"Produto numero 1"}));
    press(two, ssShift);
    EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{"Produto numero 1", "Produto numero 2"}));
    press(one, ssShift);
    EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{"Produto numero 2"}));
    press(one, 0);
    EXPECT_TRUE(SelectedTexts().empty());
    // Without the selection button Shift selects nothing.
    Form.reset();
    Open(dudDefaultPreviewButtons & ~dudBit(pbSelection));
    press(mid(MemoCorners(0, "Produto numero 1")), ssShift);
    EXPECT_EQ(P().SelectionList().Count(), 0);
}

TEST_F(PreviewEditing, TheMenuCopiesAndPastesTheSelectedObjectsContents) {
    Open(dudDefaultPreviewButtons | dudBit(pbPaste));
    // Nothing selected: the items show but cannot be chosen.
    Form->UpdateCopyPasteItems();
    EXPECT_TRUE(Form->CopyCmd1->Visible());
    EXPECT_TRUE(Form->PasteCmd1->Visible());
    EXPECT_FALSE(Form->CopyCmd1->Enabled());
    EXPECT_EQ(Form->CopyCmd1->Caption(), "Copy content");
    EXPECT_EQ(Form->PasteCmd1->Caption(), "Paste content");

    auto [a1, a2] = MemoCorners(0, "Produto numero 3");
    DragRectangle(a1, a2);
    ASSERT_EQ(SelectedTexts(), (std::vector<std::string>{"Produto numero 3"}));
    gui::SetClipboardText("");
    Form->UpdateCopyPasteItems();
    ASSERT_TRUE(Form->CopyCmd1->Enabled());
    Form->CopyCmd1->Click();
    EXPECT_EQ(gui::ClipboardText(), "Produto numero 3");

    // Pasted text goes into the prepared page and stays when the page is
    // made from the store again.
    gui::SetClipboardText("Trocado");
    auto [b1, b2] = MemoCorners(0, "Produto numero 4");
    DragRectangle(b1, b2);
    Form->UpdateCopyPasteItems();
    ASSERT_TRUE(Form->PasteCmd1->Enabled());
    Form->PasteCmd1->Click();
    Store().ClearPageCache();
    EXPECT_TRUE(PageHolds(0, "Trocado"));
    EXPECT_FALSE(PageHolds(0, "Produto numero 4"));
    EXPECT_TRUE(PageHolds(0, "Produto numero 3"));

    // The object made again from the store copies its pasted text.
    DragRectangle(b1, b2);
    gui::SetClipboardText("");
    Form->UpdateCopyPasteItems();
    Form->CopyCmd1->Click();
    EXPECT_EQ(gui::ClipboardText(), "Trocado");
}

TEST_F(PreviewEditing, CopyAndPasteFollowThePreviewOptions) {
    // Paste is not among the default buttons; editing in the preview may be
    // forbidden altogether.
    Open(dudDefaultPreviewButtons);
    auto [a1, a2] = MemoCorners(0, "Produto numero 3");
    DragRectangle(a1, a2);
    Form->UpdateCopyPasteItems();
    EXPECT_FALSE(Form->PasteCmd1->Visible());
    gui::SetClipboardText("Trocado");
    EXPECT_FALSE(P().InternalIsPasteAvailable());
    P().InternalPaste();
    Store().ClearPageCache();
    EXPECT_TRUE(PageHolds(0, "Produto numero 3"));
    Form.reset();
    Open(dudDefaultPreviewButtons | dudBit(pbPaste), false);
    Form->UpdateCopyPasteItems();
    EXPECT_FALSE(Form->CopyCmd1->Visible());
    EXPECT_FALSE(Form->PasteCmd1->Visible());
}

TEST_F(PreviewEditing, CtrlCAndCtrlVCopyAndPasteThePickedObjects) {
    Open(dudDefaultPreviewButtons | dudBit(pbPaste));
    EXPECT_EQ(Form->CopyCmd1->ShortCut(), "Ctrl+C");
    EXPECT_EQ(Form->PasteCmd1->ShortCut(), "Ctrl+V");
    QWidget* keys = P().Workspace()->Widget();
    P().Workspace()->SetFocus();

    auto [a1, a2] = MemoCorners(0, "Produto numero 3");
    DragRectangle(a1, a2);
    gui::SetClipboardText("");
    QTest::keyClick(keys, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(gui::ClipboardText(), "Produto numero 3");

    gui::SetClipboardText("Trocado");
    auto [b1, b2] = MemoCorners(0, "Produto numero 4");
    DragRectangle(b1, b2);
    // Without Ctrl the letters are no commands.
    QTest::keyClick(keys, Qt::Key_V);
    Store().ClearPageCache();
    EXPECT_TRUE(PageHolds(0, "Produto numero 4"));
    DragRectangle(b1, b2);
    QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
    Store().ClearPageCache();
    EXPECT_TRUE(PageHolds(0, "Trocado"));
    EXPECT_FALSE(PageHolds(0, "Produto numero 4"));

    // Where editing in the preview is forbidden the keys do nothing.
    Form.reset();
    Open(dudDefaultPreviewButtons | dudBit(pbPaste), false);
    auto [c1, c2] = MemoCorners(0, "Produto numero 3");
    DragRectangle(c1, c2);
    gui::SetClipboardText("Outro");
    P().Workspace()->SetFocus();
    QTest::keyClick(P().Workspace()->Widget(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(P().Workspace()->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(gui::ClipboardText(), "Outro");
    Store().ClearPageCache();
    EXPECT_TRUE(PageHolds(0, "Produto numero 3"));
}

TEST_F(PreviewEditing, AnAltClickOpensAMemosEditBoxAndTheEditStaysInThePage) {
    Open(dudDefaultPreviewButtons);
    TdudInPlaceMemoEditor* editor = MemoEditor();
    ASSERT_NE(editor, nullptr);
    TdudPreviewWorkspace& w = *P().Workspace();
    auto [a1, a2] = MemoCorners(0, "Produto numero 5");
    const QPoint at((a1.x() + a2.x()) / 2, (a1.y() + a2.y()) / 2);

    // A plain click leaves the page as it is.
    w.MouseDown(mbLeft, ssLeft, at.x(), at.y());
    w.MouseUp(mbLeft, 0, at.x(), at.y());
    EXPECT_FALSE(editor->EditBox()->Visible());

    w.MouseDown(mbLeft, ssLeft | ssAlt, at.x(), at.y());
    w.MouseUp(mbLeft, ssAlt, at.x(), at.y());
    ASSERT_TRUE(editor->EditBox()->Visible());
    EXPECT_EQ(editor->EditBox()->Text(), "Produto numero 5");
    QWidget* box = editor->EditBox()->Widget();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(box, " novo");
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(editor->EditBox()->Visible());
    Store().ClearPageCache();
    EXPECT_TRUE(PageHolds(0, "Produto numero 5 novo"));
}

TEST_F(PreviewEditing, AnAltClickEditsNothingWhereEditingIsForbidden) {
    Open(dudDefaultPreviewButtons, false);
    TdudPreviewWorkspace& w = *P().Workspace();
    auto [a1, a2] = MemoCorners(0, "Produto numero 5");
    const QPoint at((a1.x() + a2.x()) / 2, (a1.y() + a2.y()) / 2);
    w.MouseDown(mbLeft, ssLeft | ssAlt, at.x(), at.y());
    w.MouseUp(mbLeft, ssAlt, at.x(), at.y());
    ASSERT_NE(MemoEditor(), nullptr);
    EXPECT_FALSE(MemoEditor()->EditBox()->Visible());
}

TEST_F(PreviewEditing, AFinishedEditRunsTheObjectsContentChangedHandler) {
    // The handler marks the memo it is given and sees an empty list for
    // further changed objects.
    List->Report->ScriptText().SetText("procedure Changed(Sender: TdudComponent; Others: TList; var "
                                       "SelectionChanged: Boolean);\r\nbegin\r\n"
                                       "  if SelectionChanged and (Others.Count = 0) then\r\n"
                                       "    TdudMemoView(Sender).Text := TdudMemoView(Sender).Text + '!';\r\n"
                                       "end;\r\nbegin\r\nend.");
    static_cast<TdudMemoView*>(List->Report->FindObject("Descricao"))->OnContentChanged = "Changed";
    Open(dudDefaultPreviewButtons);
    TdudPreviewWorkspace& w = *P().Workspace();
    // Types at the end of the memo with this text; answers the live object.
    auto edit = [&](const std::string& Text) -> TdudMemoView* {
        auto [a1, a2] = MemoCorners(0, Text);
        const QPoint at((a1.x() + a2.x()) / 2, (a1.y() + a2.y()) / 2);
        w.MouseDown(mbLeft, ssLeft | ssAlt, at.x(), at.y());
        w.MouseUp(mbLeft, ssAlt, at.x(), at.y());
        if (!MemoEditor()->EditBox()->Visible()) return nullptr;
        auto* memo = dynamic_cast<TdudMemoView*>(MemoEditor()->Component());
        QWidget* box = MemoEditor()->EditBox()->Widget();
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(box, " novo");
        QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
        return memo;
    };
    TdudMemoView* described = edit("Produto numero 6");
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->Text(), "Produto numero 6 novo!") << List->Report->Errors().Text();
    // What was typed is kept; the handler's own change only where it hands
    // the object back.
    Store().ClearPageCache();
    EXPECT_TRUE(PageHolds(0, "Produto numero 6 novo"));

    // An object without a handler keeps just what was typed.
    TdudMemoView* code = edit("7");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->Text(), "7 novo");
}

TEST_F(PreviewEditing, AContentChangedHandlerKeepsTheObjectsItListsAsChangedToo) {
    // On the stored order ticket: the handler marks the edited line and its
    // total, and hands both back; what it hands back stays in the prepared
    // page, what it leaves out does not.
    Ticket = std::make_unique<reporttest::OrderTicket>(2);
    Report()->ScriptText().SetText(
        "procedure Changed(Sender: TdudComponent; Others: TList; var SelectionChanged: Boolean);\r\n"
        "var Total, Price: TdudMemoView;\r\n"
        "begin\r\n"
        "  TdudMemoView(Sender).Text := TdudMemoView(Sender).Text + '!';\r\n"
        "  Total := TdudMemoView(Sender.Parent.FindObject('GuiaComandatotal'));\r\n"
        "  Total.Text := 'REVISTO';\r\n"
        "  Price := TdudMemoView(Sender.Parent.FindObject('GuiaComandapreco'));\r\n"
        "  Price.Text := 'ESQUECIDO';\r\n"
        "  Others.Add(Sender);\r\n"
        "  if Others.IndexOf(Total) < 0 then Others.Add(Total);\r\n"
        "end;\r\nbegin\r\nend.");
    static_cast<TdudMemoView*>(Report()->FindObject("PagamentosMesanome"))->OnContentChanged = "Changed";
    Open(dudDefaultPreviewButtons);
    TdudPreviewWorkspace& w = *P().Workspace();
    auto [a1, a2] = MemoCorners(0, "COMANDA PICANHA NA CHAPA");
    const QPoint at((a1.x() + a2.x()) / 2, (a1.y() + a2.y()) / 2);
    w.MouseDown(mbLeft, ssLeft | ssAlt, at.x(), at.y());
    w.MouseUp(mbLeft, ssAlt, at.x(), at.y());
    ASSERT_TRUE(MemoEditor()->EditBox()->Visible());
    QWidget* box = MemoEditor()->EditBox()->Widget();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(box, " 2");
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Report()->Errors().Text(), "");

    Store().ClearPageCache();
    EXPECT_TRUE(PageHolds(0, "COMANDA PICANHA NA CHAPA 2!"));
    EXPECT_TRUE(PageHolds(0, "REVISTO"));
    EXPECT_FALSE(PageHolds(0, "ESQUECIDO"));
}

TEST_F(PreviewEditing, AClickThatChangesAnObjectKeepsItsHighlightAndWhatItsHandlerLists) {
    // The host's click handler switches the memo's highlight on and
    // changes its text; the memo's content handler changes the value beside
    // it and hands it back. All of it stays in the prepared page.
    List->Report->ScriptText().SetText(
        "procedure Changed(Sender: TdudComponent; Others: TList; var SelectionChanged: Boolean);\r\n"
        "var Price: TdudMemoView;\r\n"
        "begin\r\n"
        "  Price := TdudMemoView(Sender.Parent.FindObject('Valor'));\r\n"
        "  Price.Text := 'REVISTO';\r\n"
        "  Others.Add(Price);\r\n"
        "end;\r\nbegin\r\nend.");
    auto* source = static_cast<TdudMemoView*>(List->Report->FindObject("Descricao"));
    source->OnContentChanged = "Changed";
    int clicks = 0;
    List->Report->OnClickObject = [&](TdudView* View, int, int, bool& Modified) {
        auto* memo = dynamic_cast<TdudMemoView*>(View);
        if (!memo || memo->Name() != "Descricao") return;
        ++clicks;
        TdudHighlight* h = memo->Highlights().Add();
        h->Font().SetColor(clRed);
        h->ApplyFill = false;
        h->Active = true;
        memo->SetText(memo->Text() + " clicado");
        Modified = true;
    };
    Open(dudDefaultPreviewButtons);
    TdudPreviewWorkspace& w = *P().Workspace();
    auto [a1, a2] = MemoCorners(0, "Produto numero 5");
    const QPoint at((a1.x() + a2.x()) / 2, (a1.y() + a2.y()) / 2);
    w.MouseMove(0, at.x(), at.y());
    w.MouseDown(mbLeft, ssLeft, at.x(), at.y());
    w.MouseUp(mbLeft, 0, at.x(), at.y());
    ASSERT_EQ(clicks, 1);
    EXPECT_EQ(List->Report->Errors().Text(), "");

    Store().ClearPageCache();
    TdudMemoView* clicked = nullptr;
    for (TdudComponent* c : Store().GetPage(0)->AllObjects())
        if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == "Produto numero 5 clicado")
            clicked = m;
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(clicked->Font().Color(), clRed);
    auto* price = dynamic_cast<TdudMemoView*>(clicked->Parent()->FindObject("Valor"));
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->Text(), "REVISTO");
    // The other rows are as they were.
    EXPECT_TRUE(PageHolds(0, "Produto numero 6"));
    int revised = 0;
    for (TdudComponent* c : Store().GetPage(0)->AllObjects())
        if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == "REVISTO") ++revised;
    EXPECT_EQ(revised, 1);
}
