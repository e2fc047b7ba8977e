// Dialog pages: a report asks its user for a value in a modal window, runs
// the script events of the window and its controls, and builds its pages
// with the answer; the geometry shared by report objects and widgets; and
// what happens where nobody can answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>

#include "framework/Streams.h"
#include "gui/Application.h"
#include "platform/Dispatcher.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudDialogPage.h"
#include "report/support/DialogControls.h"
#include "report/support/EngineFixture.h"
#include "script/sx_iinterpreter.h"

using enginetest::EngineFixture;
using reporttest::TdudTestButtonControl;
using reporttest::TdudTestEditControl;
using reporttest::TdudTestLabelControl;
using namespace std::chrono_literals;

namespace {

// Acts on the page's window once it shows, from a timer inside its modal
// loop. Keep the object alive while the window may show.
class WhenShown {
public:
    WhenShown(TdudDialogPage* Page, std::function<void()> Act) {
        FTimer = std::make_unique<QTimer>();
        QObject::connect(FTimer.get(), &QTimer::timeout, [this, Page, Act] {
            if (!Page->HasForm() || !Page->DialogForm()->Showing()) return;
            FTimer->stop();
            Shown = true;
            Act();
        });
        FTimer->start(20);
    }
    bool Shown = false;

private:
    std::unique_ptr<QTimer> FTimer;
};

// The report of EngineFixture with a dialog page in front of its page: an
// edit for the guest's name, OK and Cancel. The OK button's script event
// writes the name into the title's memo.
struct DialogReport : EngineFixture {
    TdudDialogPage* Dialog = nullptr;
    TdudTestEditControl* Edit = nullptr;
    TdudTestButtonControl* Ok = nullptr;
    TdudTestButtonControl* Cancel = nullptr;

    void SetUp() override {
        // Registered before the report's script is made, as a program
        // registers its controls at start.
        TdudTestButtonControl::StaticClassInfo();
        TdudTestEditControl::StaticClassInfo();
        EngineFixture::SetUp();
        gui::EnsureWidgetApplication();
        Paper(80, 100);
        Memo(Band<TdudReportTitle>("Title", 0, 20), "Memo1", "nobody", 0, 0, 200, 20);
        Dialog = new TdudDialogPage(Report);
        Dialog->SetName("DialogPage1");
        Dialog->SetCaption("Guest");
        Dialog->SetClientWidth(240);
        Dialog->SetClientHeight(100);
        Edit = new TdudTestEditControl(Report);
        Edit->SetParent(Dialog);
        Edit->SetName("Edit1");
        Edit->SetBounds(8, 8, 200, 24);
        Ok = new TdudTestButtonControl(Report);
        Ok->SetParent(Dialog);
        Ok->SetName("OkB");
        Ok->SetBounds(8, 60, 80, 28);
        Ok->SetModalResult(mrOk);
        Ok->OnClick = "OkClick";
        Cancel = new TdudTestButtonControl(Report);
        Cancel->SetParent(Dialog);
        Cancel->SetName("CancelB");
        Cancel->SetBounds(100, 60, 80, 28);
        Cancel->SetModalResult(mrCancel);
        Report->ScriptText().SetText("procedure OkClick(Sender: TdudComponent);\r\nbegin\r\n"
                                     "  Memo1.Text := 'Guest: ' + Edit1.Text;\r\nend;\r\nbegin\r\nend.");
    }
};

} // namespace

TEST_F(DialogReport, TheReportIsBuiltWithTheValueTypedBeforeOkWasClicked) {
    WhenShown typing(Dialog, [&] {
        EXPECT_EQ(Dialog->DialogForm()->Caption(), "Guest");
        QTest::keyClicks(Edit->Edit()->Widget(), "Ana");
        QTest::mouseClick(Ok->Button()->Widget(), Qt::LeftButton);
    });
    ASSERT_TRUE(Prepare());
    EXPECT_TRUE(typing.Shown);
    EXPECT_EQ(Dialog->ModalResult(), mrOk);
    ASSERT_EQ(Store->Count(), 1);
    EXPECT_EQ(Texts(0, "Memo1"), std::vector<std::string>{"Guest: Ana"});
}

TEST_F(DialogReport, CancelStopsTheReportBeforeAnyPageIsBuilt) {
    WhenShown cancelling(Dialog, [&] { QTest::mouseClick(Cancel->Button()->Widget(), Qt::LeftButton); });
    EXPECT_FALSE(Report->PrepareReport());
    EXPECT_TRUE(cancelling.Shown);
    EXPECT_EQ(Store->Count(), 0);
}

TEST_F(DialogReport, PagesWithoutControlsOrHiddenAreNotShown) {
    // Nothing answers here: a window shown would never close.
    auto* empty = new TdudDialogPage(Report);
    empty->SetName("EmptyPage");
    Dialog->SetVisible(false);
    ASSERT_TRUE(Prepare());
    EXPECT_FALSE(Dialog->HasForm());
    EXPECT_FALSE(empty->HasForm());
    EXPECT_EQ(Texts(0, "Memo1"), std::vector<std::string>{"nobody"});
}

TEST_F(DialogReport, AHostHookAnswersInPlaceOfTheWindow) {
    auto* engine = dynamic_cast<TdudEngine*>(Report->Engine());
    ASSERT_NE(engine, nullptr);
    std::vector<std::string> asked;
    for (int answer : {mrOk, mrCancel}) {
        engine->OnRunDialog = [&](TdudPage* Page) {
            asked.push_back(Page->Name());
            static_cast<TdudDialogPage*>(Page)->SetModalResult(answer);
        };
        EXPECT_EQ(Report->PrepareReport(), answer == mrOk);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"DialogPage1", "DialogPage1"}));
    EXPECT_FALSE(Dialog->HasForm());
}

TEST_F(DialogReport, AReportRunOnAWorkerThreadFailsWithAClearErrorInsteadOfWaiting) {
    Report->EngineOptions().EnableThreadSafe = true;
    auto run = std::async(std::launch::async, [&] { return Report->PrepareReport(); });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the report waits for an answer";
    EXPECT_FALSE(run.get());
    EXPECT_NE(Report->Errors().Text().find("The dialog \"DialogPage1\" cannot be shown"), std::string::npos)
        << Report->Errors().Text();
    EXPECT_FALSE(Dialog->HasForm());
}

// A report run on a worker while the main thread runs its loop: the
// window shows on the main thread, and the worker builds the report with
// the answer.
TEST_F(DialogReport, AReportRunOnAWorkerShowsTheWindowOnTheMainThreadWhileItsLoopRuns) {
    Report->EngineOptions().EnableThreadSafe = true;
    WhenShown typing(Dialog, [&] {
        QTest::keyClicks(Edit->Edit()->Widget(), "Bia");
        QTest::mouseClick(Ok->Button()->Widget(), Qt::LeftButton);
    });
    auto run = std::async(std::launch::async, [&] { return Report->PrepareReport(); });
    const bool done = platform::Dispatcher::Instance().RunUntil(
        [&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
    ASSERT_TRUE(done) << "the report waits for an answer";
    EXPECT_TRUE(run.get()) << Report->Errors().Text();
    EXPECT_TRUE(typing.Shown);
    EXPECT_EQ(Dialog->ModalResult(), mrOk);
    EXPECT_EQ(Texts(0, "Memo1"), std::vector<std::string>{"Guest: Bia"});
}

TEST_F(DialogReport, WindowEventsRunTheirScriptProcedures) {
    Report->ScriptText().SetText(
        "var Log: String;\r\n"
        "procedure Shown(Sender: TdudComponent);\r\nbegin\r\n  Log := Log + 'show;';\r\nend;\r\n"
        "procedure Query(Sender: TdudComponent; var CanClose: Boolean);\r\nbegin\r\n"
        "  CanClose := Edit1.Text <> '';\r\n  Log := Log + 'query;';\r\nend;\r\n"
        "procedure Typed(Sender: TdudComponent; var Key: String);\r\nbegin\r\n"
        "  if Key = 'x' then Key := '';\r\n  if Key = 'a' then Key := 'b';\r\nend;\r\n"
        "procedure OkClick(Sender: TdudComponent);\r\nbegin\r\n"
        "  Memo1.Text := Log + Edit1.Text;\r\nend;\r\nbegin\r\nend.");
    Dialog->OnShow = "Shown";
    Dialog->OnCloseQuery = "Query";
    Edit->OnKeyPress = "Typed";
    WhenShown acting(Dialog, [&] {
        // An empty edit: the close query keeps the window open.
        QTest::mouseClick(Ok->Button()->Widget(), Qt::LeftButton);
        QTimer::singleShot(100, [&] {
            EXPECT_TRUE(Dialog->DialogForm()->Showing());
            // x is swallowed, a becomes b.
            QTest::keyClicks(Edit->Edit()->Widget(), "xac");
            QTest::mouseClick(Ok->Button()->Widget(), Qt::LeftButton);
        });
    });
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Edit->Text(), "bc");
    // The OK click runs before the query that closes the window.
    EXPECT_EQ(Texts(0, "Memo1"), std::vector<std::string>{"show;query;bc"});
}

TEST_F(DialogReport, ThePagesKeyEventsSeeWhatIsTypedIntoItsControlsFirst) {
    Report->ScriptText().SetText(
        "var Log: String;\r\n"
        "procedure PageDown(Sender: TdudComponent; var Key: Word; Shift: Integer);\r\nbegin\r\n"
        "  Log := Log + 'down;';\r\nend;\r\n"
        "procedure PageTyped(Sender: TdudComponent; var Key: String);\r\nbegin\r\n"
        "  Log := Log + 'page ' + Key + ';';\r\n  if Key = 'x' then Key := '';\r\nend;\r\n"
        "procedure EditTyped(Sender: TdudComponent; var Key: String);\r\nbegin\r\n"
        "  Log := Log + 'edit ' + Key + ';';\r\nend;\r\n"
        "procedure OkClick(Sender: TdudComponent);\r\nbegin\r\n"
        "  Memo1.Text := Log + Edit1.Text;\r\nend;\r\nbegin\r\nend.");
    Dialog->OnKeyDown = "PageDown";
    Dialog->OnKeyPress = "PageTyped";
    Edit->OnKeyPress = "EditTyped";
    WhenShown acting(Dialog, [&] {
        Edit->Edit()->SetFocus();
        QTimer::singleShot(50, [&] {
            // x is taken by the page and never reaches the edit.
            QTest::keyClicks(Edit->Edit()->Widget(), "xa");
            QTest::mouseClick(Ok->Button()->Widget(), Qt::LeftButton);
        });
    });
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Edit->Text(), "a");
    EXPECT_EQ(Texts(0, "Memo1"), std::vector<std::string>{"down;page x;down;page a;edit a;a"});
}

TEST(DialogGeometry, ObjectsKeepPixelsAt96PerInchAndWidgetsGetDevicePixels) {
    gui::EnsureWidgetApplication();
    TdudTestButtonControl::StaticClassInfo();
    TdudDialogPage page(nullptr);
    auto* button = new TdudTestButtonControl(&page);
    button->SetParent(&page);
    button->SetBounds(10, 20, 75, 25);
    page.UpdateDialogPPI(144);
    EXPECT_EQ(button->CurrentPPI(), 144);
    button->SetLeft(10);
    button->SetWidth(75);
    TControl* c = button->Control();
    EXPECT_DOUBLE_EQ(button->Left(), 10);
    EXPECT_EQ(c->Left(), 15);
    // 75 x 1.5 = 112.5: halves go to the even neighbour.
    EXPECT_EQ(c->Width(), 112);
    EXPECT_EQ(c->Parent(), page.DialogForm());

    page.SetClientWidth(300);
    EXPECT_EQ(page.DialogForm()->ClientWidth(), 450);
    EXPECT_DOUBLE_EQ(page.ClientWidth(), 300);
    EXPECT_DOUBLE_EQ(page.Width(), page.DialogForm()->Width() / 1.5);
}

TEST(DialogGeometry, AStoredClientSizeWinsOverTheStoredOuterSize) {
    gui::EnsureWidgetApplication();
    TdudTestButtonControl::StaticClassInfo();
    TdudReport source(nullptr);
    source.EngineOptions().NewSilentMode = simSilent;
    auto* page = new TdudDialogPage(&source);
    page->SetName("DialogPage1");
    page->SetCaption("Choose");
    page->OnShow = "Shown";
    page->SetPosition(0);
    page->SetBorderStyle(bsDialog);
    page->SetWidth(320);
    page->SetClientWidth(300);
    page->SetHeight(200);
    auto* button = new TdudTestButtonControl(&source);
    button->SetParent(page);
    button->SetName("Button1");
    button->SetBounds(10, 12, 80, 26);
    button->OnClick = "Clicked";
    button->SetModalResult(mrOk);
    TStringStream out;
    source.SaveToStream(out);
    const std::string xml = out.DataString();
    // The outer size is written before the client size.
    EXPECT_LT(xml.find("Width=\"300\""), xml.find("ClientWidth=\"300\"")) << xml;

    TdudReport loaded(nullptr);
    loaded.EngineOptions().NewSilentMode = simSilent;
    // A stored outer size that disagrees with the client size.
    std::string changed = xml;
    changed.replace(changed.find(" Width=\"300\""), 12, " Width=\"320\"");
    TStringStream in(changed);
    loaded.LoadFromStream(in);
    auto* back = dynamic_cast<TdudDialogPage*>(loaded.FindObject("DialogPage1"));
    ASSERT_NE(back, nullptr) << loaded.Errors().Text();
    EXPECT_EQ(back->Caption(), "Choose");
    EXPECT_EQ(back->OnShow, "Shown");
    EXPECT_EQ(back->Position(), 0);
    EXPECT_EQ(back->BorderStyle(), bsDialog);
    EXPECT_EQ(back->DialogForm()->ClientWidth(), 300);
    EXPECT_DOUBLE_EQ(back->Width(), 300);
    auto* b = dynamic_cast<TdudTestButtonControl*>(loaded.FindObject("Button1"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->OnClick, "Clicked");
    EXPECT_EQ(b->ModalResult(), mrOk);
    EXPECT_EQ(b->Control()->Left(), 10);
    EXPECT_EQ(b->Control()->Parent(), back->DialogForm());
}

TEST(DialogControls, NamesCaptionsTabStopsAndParents) {
    gui::EnsureWidgetApplication();
    TdudDialogPage page(nullptr);
    auto* button = new TdudTestButtonControl(&page);
    button->SetParent(&page);
    EXPECT_EQ(button->BaseName(), "TestButton");
    button->SetName("Button1");
    button->SetCaption("Button1");
    // The caption follows the name while it equals it.
    button->SetName("Button2");
    EXPECT_EQ(button->Caption(), "Button2");
    button->SetCaption("OK");
    button->SetName("Button3");
    EXPECT_EQ(button->Caption(), "OK");

    auto* label = new TdudTestLabelControl(&page);
    label->SetParent(&page);
    label->SetTabStop(false);
    EXPECT_TRUE(label->TabStop());
    button->SetTabStop(false);
    EXPECT_FALSE(button->TabStop());

    // Only a page or another control may hold a control.
    TdudReportPage reportPage(nullptr);
    EXPECT_TRUE(button->IsAcceptAsChild(&page));
    EXPECT_FALSE(button->IsAcceptAsChild(&reportPage));
    // Placed on anything else, the control waits on the hidden window.
    auto* stray = new TdudTestButtonControl(&reportPage);
    stray->SetParent(&reportPage);
    EXPECT_EQ(stray->Control()->Parent(), dudParentForm());
    EXPECT_EQ(ShiftToByte(ssShift | ssCtrl | ssDouble), 0x45);
}

// A script shows the dialog page itself and moves the focus when it is activated,
// in each of the four languages: the focus is on the button the script
// named, ShowModal answers the button's result, and ModalResult reads and
// writes.
const std::pair<const char*, const char*> kShowingScripts[] = {
    {"PascalScript",
     "procedure Shown(Sender: TdudComponent);\r\nbegin\r\n  CancelB.SetFocus;\r\nend;\r\nbegin\r\n"
     "  Memo1.Text := IntToStr(DialogPage1.ShowModal) + ' ' + IntToStr(DialogPage1.ModalResult);\r\n"
     "  DialogPage1.ModalResult := 7;\r\nend."},
    {"C++Script",
     "void Shown(TdudComponent Sender) { CancelB.SetFocus(); }\r\n{\r\n"
     "  Memo1.Text = IntToStr(DialogPage1.ShowModal()) + \" \" + IntToStr(DialogPage1.ModalResult);\r\n"
     "  DialogPage1.ModalResult = 7;\r\n}"},
    {"BasicScript", "Sub Shown(Sender)\r\n  CancelB.SetFocus\r\nEnd Sub\r\n"
                    "Memo1.Text = DialogPage1.ShowModal & \" \" & DialogPage1.ModalResult\r\n"
                    "DialogPage1.ModalResult = 7\r\n"},
    {"JScript",
     "function Shown(Sender) { CancelB.SetFocus(); }\r\n"
     "Memo1.Text = IntToStr(DialogPage1.ShowModal()) + \" \" + IntToStr(DialogPage1.ModalResult);\r\n"
     "DialogPage1.ModalResult = 7;\r\n"},
};

struct ScriptShowsDialog : DialogReport,
                           ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(ScriptShowsDialog, FocusesAControlAndReadsTheResult) {
    const auto& [language, source] = GetParam();
    Ok->OnClick = "";
    Dialog->OnActivate = "Shown";
    auto* memo = dynamic_cast<TdudMemoView*>(Report->FindObject("Memo1"));
    ASSERT_NE(memo, nullptr);
    Report->SetScriptLanguage(language);
    Report->ScriptText().SetText(source);
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    bool focused = false;
    WhenShown answering(Dialog, [&] {
        focused = QTest::qWaitFor([&] { return Cancel->Button()->Widget()->hasFocus(); }, 2000);
        QTest::mouseClick(Ok->Button()->Widget(), Qt::LeftButton);
    });
    Report->Script().Execute();
    EXPECT_TRUE(answering.Shown);
    EXPECT_TRUE(focused);
    EXPECT_EQ(memo->Text(), "1 1");
    EXPECT_EQ(Dialog->ModalResult(), 7);
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptShowsDialog, ::testing::ValuesIn(kShowingScripts),
                         [](const auto& info) {
                             std::string name = info.param.first;
                             return name == "C++Script" ? std::string("CppScript") : name;
                         });

// The time a user takes to answer a window the script opens is not the
// script's running time: each window is answered half a second after the
// limit of 1 s has passed, and the report is built with the answer; a loop
// after the answer is still stopped at the limit.
struct AnsweredAfterTheLimit {
    const char* Name;
    const char* Main; // the main block
    std::function<void(QWidget* Modal)> Answer;
    const char* Listed; // what the run lists (nullptr: nothing, the report is built)
    const char* Memo1;
};

void PrintTo(const AnsweredAfterTheLimit& C, std::ostream* os) {
    *os << C.Name;
}

const AnsweredAfterTheLimit kAnsweredLate[] = {
    {"InputBox", "Memo1.Text := InputBox('Guest', 'Name?', 'nobody');",
     [](QWidget* m) {
         auto* box = qobject_cast<QInputDialog*>(m);
         ASSERT_NE(box, nullptr);
         box->setTextValue("Ana");
         box->accept();
     },
     nullptr, "Ana"},
    {"AFormsShowModal", "f := TForm.Create(nil); Memo1.Text := IntToStr(f.ShowModal); f.Free;",
     [](QWidget* m) { m->close(); }, nullptr, "2"},
    {"ADialogPagesShowModal", "Memo1.Text := IntToStr(DialogPage1.ShowModal);",
     [](QWidget* m) {
         for (QPushButton* b : m->findChildren<QPushButton*>())
             if (b->text() == "OkB") QTest::mouseClick(b, Qt::LeftButton);
     },
     nullptr, "1"},
    {"ALoopAfterTheAnswer", "InputBox('Guest', 'Name?', 'nobody'); while true do ;",
     [](QWidget* m) { qobject_cast<QDialog*>(m)->accept(); },
     "Script stopped after running longer than 1000 ms", nullptr},
};

struct UsersTime : DialogReport, ::testing::WithParamInterface<AnsweredAfterTheLimit> {};

TEST_P(UsersTime, IsNotCountedAgainstTheScriptsLimit) {
    const AnsweredAfterTheLimit& c = GetParam();
    using clock = std::chrono::steady_clock;
    Report->EngineOptions().ScriptTimeLimit = 1000;
    Dialog->SetVisible(false); // shown by the script only, not by the run
    // A short loop after the answer looks at the clock.
    Report->ScriptText().SetText(std::string("var f: TForm; i: Integer;\r\nbegin\r\n  ") + c.Main +
                                 "\r\n  for i := 1 to 1000 do ;\r\nend.");
    clock::time_point shown{}, answered{};
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || answered != clock::time_point{}) return;
        if (shown == clock::time_point{}) shown = clock::now();
        if (clock::now() - shown < 1500ms) return;
        answered = clock::now();
        c.Answer(modal);
    });
    answering.start(20);
    const bool built = Report->PrepareReport();
    answering.stop();
    ASSERT_NE(answered, clock::time_point{}) << "no window to answer";
    if (!c.Listed) {
        EXPECT_TRUE(built) << Report->Errors().Text();
        EXPECT_EQ(Report->Errors().Count(), 0) << Report->Errors().Text();
        ASSERT_EQ(Store->Count(), 1);
        EXPECT_EQ(Texts(0, "Memo1"), std::vector<std::string>{c.Memo1});
    } else {
        EXPECT_FALSE(built);
        EXPECT_NE(Report->Errors().Text().find(c.Listed), std::string::npos) << Report->Errors().Text();
        EXPECT_GT(clock::now() - answered, 900ms) << "the limit began again after the answer";
        EXPECT_LT(clock::now() - answered, 5s);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, UsersTime, ::testing::ValuesIn(kAnsweredLate),
                         [](const ::testing::TestParamInfo<AnsweredAfterTheLimit>& info) {
                             return std::string(info.param.Name);
                         });
