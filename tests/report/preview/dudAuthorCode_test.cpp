// The author's code enters the program by one door: every script event
// property a report class publishes, fired by the host that raises it (the
// engine, the preview's mouse, a detail-page link, an in-place edit, the
// preview's print, the window of a dialog page and its controls while the
// run shows it), meets handlers that free or remake what the host holds.
// Each is refused or deferred, listed among the report's errors, and the
// report prepares again afterwards. The rows come from the class registry:
// an event no host below raises fails the table until it has one. The
// windows a script makes, the engine's members outside its pages and a
// handler that never ends follow.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gui/GuiApplication.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "report/dudDialogPage.h"
#include "report/dudTypInfo.h"
#include "report/dudUtils.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"
#include "report/preview/support/CountingPrinter.h"
#include "report/support/DialogControls.h"
#include "report/support/ListReport.h"
#include "script/sx_iinterpreter.h"
#include "support/TestSupport.h"

using reporttest::ListReport;

namespace {

const char* const kNotAllowed = " is not allowed while the report is being prepared";
const char* const kOnlyOnThePage = " is only allowed while the report's pages are being made";

// ---- What a handler does: each frees or remakes what its host may hold.
// "@" stands for the object whose event runs.
struct Operation {
    const char* Name;
    const char* Code;
    // Whether the host must list a refusal of it (a Free of an object the
    // script cannot own, such as the report, only forgets its handle).
    bool Listed;
    // An engine member: done while the engine makes a page, refused
    // elsewhere.
    bool EngineMember = false;
    // It names only what outlives the runs (the report, its engine), not
    // the objects of a run or the data set its main block makes.
    bool OnTheReport = false;
};

const Operation kOperations[] = {
    {"FreeOfItself", "@.Free;", false},
    {"FreeOfItsParent", "if @.Parent <> nil then @.Parent.Free;", false},
    {"FreeOfItsPage", "if @.Page <> nil then @.Page.Free;", false},
    {"FreeOfADataSet", "DS.Free;", true},
    {"ClearOfItself", "@.Clear;", true},
    {"ClearOfItsParent", "if @.Parent <> nil then @.Parent.Clear;", false},
    {"ClearOfThePage", "Page1.Clear;", true},
    {"ClearOfTheReport", "Report.Clear;", true, false, true},
    {"LoadFromStream",
     "S := TMemoryStream.Create; MasterData1.SaveToStream(S); S.Position := 0; "
     "MasterData1.LoadFromStream(S); "
     "S.Free;",
     true},
    {"Assign", "MasterData1.Assign(PageFooter1);", true},
    {"ShowReport", "Report.ShowReport;", true, false, true},
    {"EngineNewPage", "Engine.NewPage;", false, true, true},
    {"EngineNewColumn", "Engine.NewColumn;", false, true, true},
    {"EngineShowBand", "Engine.ShowBand(PageFooter1);", false, true},
};

// ---- Where an event comes from.
struct Case {
    ListReport List{3};
    TdudReport& R = *List.Report;
    // What the report passed to its error handler (a refusal of a handler
    // that no run collects is passed on once the handler is over).
    std::string Reported;
    TdudMessageHandler SavedHandler = dudSetMessageHandler(
        [this](const std::string&, const std::string& Text) { Reported += Text + "\n"; });
    Case() { R.EngineOptions().NewSilentMode = simMessageBoxes; }
    ~Case() { dudSetMessageHandler(SavedHandler); }
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;
    // A second report in the preview's tabs (made by the hosts that need
    // one) goes after the preview.
    std::unique_ptr<ListReport> Other;
    // The report's preview: a window, or a control attached to the report
    // as a host attaches its own.
    std::unique_ptr<TdudPreviewForm> Form;
    std::unique_ptr<TdudPreview> Control;
    // The prepared copy of the first row's description.
    TdudCustomMemoView* Target = nullptr;
    int X = 0, Y = 0;

    TdudPreviewPages& Store() { return List.Store(); }

    // A run that shows a dialog page: what it answered, whether the user
    // answered the window (it was still up for the answer) and how often
    // the handler had run by then.
    bool Prepared = false;
    bool Answered = false;
    int RanAtAnswer = 0;

    // The prepared memo of that text on the page Index (the first one from
    // there that has it when AnyPage), and a point inside it in the
    // page's pixels.
    TdudCustomMemoView* FindMemo(const std::string& Text, int& AtX, int& AtY, int& Index,
                                 bool AnyPage = false) {
        for (; Index < (AnyPage ? Store().GetCount() : Index + 1); ++Index) {
            TdudReportPage* page = Store().GetPage(Index);
            if (!page) return nullptr;
            for (TdudComponent* c : page->AllObjects())
                if (auto* m = dynamic_cast<TdudCustomMemoView*>(c); m && m->Text() == Text) {
                    AtX = static_cast<int>(page->LeftMargin * fr01cm + m->AbsLeft() + 2);
                    AtY = static_cast<int>(page->TopMargin * fr01cm + m->AbsTop() + 2);
                    return m;
                }
        }
        return nullptr;
    }
    TdudCustomMemoView* FindMemo(const std::string& Text, int& AtX, int& AtY) {
        int first = 0;
        return FindMemo(Text, AtX, AtY, first);
    }
    bool FindTarget() {
        Target = FindMemo("Produto numero 1", X, Y);
        return Target != nullptr;
    }
    void Mouse(TdudMouseEventType Type, int AtX, int AtY, int Index = 0) {
        TdudPreviewIntEventParams params;
        params.MouseEventType = Type;
        Store().ObjectOver(Index, AtX, AtY, mbLeft, 0, 1, 0, 0, params);
    }
    // The preview shows the pages the state's last run made: the host's
    // mouse works on them rather than on a run of its own.
    bool ShowsItsPages = false;
    // The report's preview window, unless it shows in one already (a state
    // shows it in a control: the host works with that).
    void OpenPreview() {
        if (Form || Control) return;
        R.PreviewOptions().Maximized = false;
        Form = std::make_unique<TdudPreviewForm>(nullptr);
        Form->Init(&R);
    }
    void AttachPreview() {
        if (Form || Control) return;
        Control = std::make_unique<TdudPreview>(nullptr);
        R.SetPreview(Control.get());
    }
    TdudPreview& Preview() { return Form ? *Form->Preview : *Control; }
    void ClosePreview() {
        Form.reset();
        Control.reset();
    }
};

// ---- The state of the report when the host raises the event: its first
// run; a run after another one, whose template the reload remade
// (DestroyForms on, a new report's default) or kept; after its preview
// refreshed it; after a drill-down in the preview opened a group (both
// with DestroyForms on). The report gets there with the row's script but
// not yet its handler, and a dialog page stays hidden: what the earlier
// runs leave (the engine's lists, the preview's pointers, the objects a
// reload made anew, the script's leftovers) meets the handler's call. The
// preview's hosts raise theirs on the pages of the preview, refreshed
// once more with the handler (the drill-down's group stays open).
enum class RunState { First, AgainReloaded, AgainKept, AfterRefresh, AfterDrillDown };

struct StateRow {
    RunState State;
    const char* Name;
};

const StateRow kStates[] = {
    {RunState::First, "the first run"},
    {RunState::AgainReloaded, "a run after one that reloaded the template"},
    {RunState::AgainKept, "a run after one that kept the template"},
    {RunState::AfterRefresh, "after the preview refreshed the report"},
    {RunState::AfterDrillDown, "after a drill-down in the preview"},
};

// Brings the report of C into State; a dialog page it holds stays hidden
// meanwhile (the host's own run shows it).
void EnterState(Case& C, RunState State) {
    if (State == RunState::First) return;
    if (auto* dialog = dynamic_cast<TdudDialogPage*>(C.R.FindObject("DialogPage1")))
        dialog->SetVisible(false);
    C.R.EngineOptions().DestroyForms = State != RunState::AgainKept;
    if (State == RunState::AfterDrillDown) C.List.Group->DrillDown = true;
    if (State == RunState::AfterRefresh || State == RunState::AfterDrillDown) C.AttachPreview();
    ASSERT_TRUE(C.R.PrepareReport()) << C.R.Errors().Text();
    if (State == RunState::AfterRefresh) {
        C.Preview().RefreshReport();
    } else if (State == RunState::AfterDrillDown) {
        int x = 0, y = 0, page = 0;
        ASSERT_NE(C.FindMemo("Grupo 1", x, y, page, true), nullptr);
        ASSERT_FALSE(C.FindTarget()) << "the group starts closed";
        C.Mouse(meMouseMove, x, y, page);
        C.Mouse(meClick, x, y, page);
        ASSERT_EQ(C.R.DrillState().Count(), 1);
    }
    C.ShowsItsPages = State == RunState::AfterRefresh || State == RunState::AfterDrillDown;
    ASSERT_EQ(C.R.Errors().Text() + C.Reported, "");
    if (auto* dialog = dynamic_cast<TdudDialogPage*>(C.R.FindObject("DialogPage1"))) dialog->SetVisible(true);
}

using testsupport::PrinterScope;

// The classes whose objects raise events, and the object of the list
// report that stands for each. Each dialog control class is a family of
// its own (see ControlName).
struct Family {
    const char* ClassName;
    const char* Object;
};
const Family kFamilies[] = {
    {"TdudReport", "Report"},    {"TdudReportPage", "Page1"}, {"TdudDataBand", "MasterData1"},
    {"TdudBand", "MasterData1"}, {"TdudView", "Descricao"},   {"TdudDialogPage", "DialogPage1"},
};

// The object that stands for a dialog control class on the dialog page.
std::string ControlName(const std::string& ClassName) {
    return ClassName.substr(1) + "1";
}

struct Shown;

struct Host {
    const char* Name;
    std::string Family; // one of kFamilies, or a dialog control class
    std::string Event;
    // Arguments after the first, and whether the first is the object (else
    // a by-reference Boolean).
    int MoreParams;
    bool FirstIsSender;
    // The engine makes a page while it runs the handler.
    bool OnAPage;
    std::function<void(Case&)> Fire;
    // Raised by the window of a dialog page the report holds: on the named
    // control (empty: the page's own event) by what the user does.
    bool OnTheDialog = false;
    std::string Control = {};
    std::function<void(const Shown&)> Act = {};
    // The object whose event it is, when not its family's; and what the
    // report needs for the host to raise it, made before the report runs.
    const char* Object = nullptr;
    std::function<void(Case&)> Setup = {};
};

Host Arranged(Host H, const char* Object, std::function<void(Case&)> Setup) {
    H.Object = Object;
    H.Setup = std::move(Setup);
    return H;
}

// A vertical band over two columns crossing the list's rows at its value:
// the row band's "Valor" becomes the cell of each column.
void AddColumns(Case& C) {
    auto* cols = new TdudUserDataSet(C.List.Module.get());
    cols->SetName("dsCols");
    cols->SetUserName("C");
    cols->Fields().Add("nome");
    cols->RangeEnd = reCount;
    cols->RangeEndCount = 2;
    cols->OnGetValue = [cols](const std::string&, Variant& V) {
        V = Variant("coluna " + std::to_string(cols->RecNo() + 1));
    };
    C.R.DataSets().Add(cols);
    auto* band = new TdudMasterData(C.List.Page);
    band->SetName("Colunas");
    band->Vertical = true;
    band->SetBounds(240, 0, 60, 200);
    band->SetDataSet(cols);
}

// The report whose tabs a preview switches between, beside the host's.
void AddOtherTab(Case& C) {
    C.Other = std::make_unique<ListReport>(1);
    ASSERT_TRUE(C.Other->Report->PrepareReport()) << C.Other->Report->Errors().Text();
    C.Preview().AddPreviewTab(C.Other->Report, "outro", "", false);
}

void Prepare(Case& C) {
    C.R.PrepareReport();
}

void AfterARun(Case& C, const std::function<void(Case&)>& Then) {
    if (!C.ShowsItsPages) {
        ASSERT_TRUE(C.R.PrepareReport()) << C.R.Errors().Text();
    }
    C.R.Errors().Clear();
    C.Reported.clear();
    ASSERT_TRUE(C.FindTarget());
    Then(C);
}

// The preview's mouse comes over the object and follows its link.
void FollowTheLink(Case& C) {
    AfterARun(C, [](Case& C) {
        C.OpenPreview();
        C.Mouse(meMouseMove, C.X, C.Y);
        TdudHyperlink link;
        link.Assign(&C.Target->Hyperlink());
        C.Store().ProcessHyperlink(link);
    });
}

std::function<void(Case&)> Mouse(std::vector<TdudMouseEventType> Types) {
    return [Types](Case& C) {
        AfterARun(C, [&](Case& C) {
            for (TdudMouseEventType t : Types)
                C.Mouse(t, C.X, C.Y);
        });
    };
}

// ---- The window of a dialog page and its controls, shown by the run
// before it makes its pages.

// Every registered dialog control class that makes objects; the stand-ins
// for a host's own controls are registered first, as a program registers
// its controls at start.
std::vector<const TdudClassInfo*> DialogControlClasses() {
    reporttest::TdudTestButtonControl::StaticClassInfo();
    reporttest::TdudTestEditControl::StaticClassInfo();
    reporttest::TdudTestLabelControl::StaticClassInfo();
    std::vector<const TdudClassInfo*> classes;
    for (const TdudClassInfo* c : dudRegisteredClasses())
        if (c->InheritsFrom("TdudDialogControl") && c->CanCreate()) classes.push_back(c);
    return classes;
}

// The dialog page, with one control of every dialog control class, one
// under the other.
void AddDialog(Case& C) {
    auto* page = new TdudDialogPage(&C.R);
    page->SetName("DialogPage1");
    const std::vector<const TdudClassInfo*> classes = DialogControlClasses();
    page->SetClientWidth(240);
    page->SetClientHeight(48 + 32 * static_cast<double>(classes.size()));
    double top = 8;
    for (const TdudClassInfo* c : classes) {
        auto* control = dynamic_cast<TdudDialogControl*>(c->Create(&C.R));
        ASSERT_NE(control, nullptr) << c->Name();
        control->SetParent(page);
        control->SetName(ControlName(c->Name()));
        control->SetBounds(8, top, 160, 24);
        top += 32;
    }
}

// The shown window: its client area, and the widget of the control whose
// event is raised (nullptr for the page's own events).
struct Shown {
    QWidget* Form;
    QWidget* Client;
    QWidget* Control;
};

// A user at the dialog page's window, from a timer inside its modal loop:
// once the window shows and is active, Act; then the answer OK. A window
// still up after that (a handler kept it open) is hidden, which ends its
// modal loop: no row waits for an answer that never comes.
class DialogUser {
public:
    DialogUser(Case& C, std::string Control, std::function<void(const Shown&)> Act)
        : FCase(C), FControl(std::move(Control)), FAct(std::move(Act)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start(10);
    }
    bool Acted = false;

private:
    TdudDialogPage* Page() const { return dynamic_cast<TdudDialogPage*>(FCase.R.FindObject("DialogPage1")); }
    void Tick() {
        TdudDialogPage* page = Page();
        if (!FShown) {
            if (!page || !page->HasForm() || !page->DialogForm()->Showing()) return;
            FShown = true;
            FForm = page->DialogForm()->Widget();
            FForm->activateWindow();
            return;
        }
        if (!FForm || !FForm->isVisible()) {
            FTimer.stop();
            return;
        }
        ++FTicks;
        if (!Acted) {
            // What the user does goes to the active window.
            if (FAct && !FForm->isActiveWindow() && FTicks < 50) return;
            Acted = true;
            Shown shown{FForm, static_cast<QMainWindow*>(FForm.data())->centralWidget(), nullptr};
            if (!FControl.empty())
                if (auto* c = dynamic_cast<TdudDialogControl*>(FCase.R.FindObject(FControl)))
                    shown.Control = c->Control()->Widget();
            if (FAct) FAct(shown);
            FAnswerAt = FTicks + 2;
            return;
        }
        if (FTicks == FAnswerAt && page && page->HasForm()) {
            FCase.Answered = true;
            const Variant ran = FCase.R.Script().GetVariables("Ran");
            FCase.RanAtAnswer = ran.IsNull() || ran.IsEmpty() ? 0 : ran.AsInteger();
            page->SetModalResult(mrOk);
        }
        if (FTicks > FAnswerAt + 20) FForm->hide();
    }
    Case& FCase;
    std::string FControl;
    std::function<void(const Shown&)> FAct;
    QTimer FTimer;
    bool FShown = false;
    QPointer<QWidget> FForm;
    int FTicks = 0;
    int FAnswerAt = 0;
};

// How the user raises an event of the window, and the arguments its
// handler takes after the sender.
struct WindowEvent {
    const char* Event;
    int MoreParams;
    // Empty: showing, activating and answering the window raise it.
    std::function<void(const Shown&)> Act = {};
};

void TypeAKey(QWidget* Target) {
    QTest::keyClick(Target, Qt::Key_A);
}

// The page's key events: the control with the focus sees them after the
// page, or the page alone when none has it.
void TypeAKeyOnThePage(const Shown& S) {
    QWidget* focus = QApplication::focusWidget();
    TypeAKey(focus && focus->window() == S.Form ? focus : S.Client);
}

QPoint Middle(const QWidget* W) {
    return QPoint(W->width() / 2, W->height() / 2);
}

void ClickTheControl(const Shown& S) {
    QTest::mouseClick(S.Control, Qt::LeftButton, {}, Middle(S.Control));
}

void TypeAKeyInTheControl(const Shown& S) {
    S.Control->setFocus();
    TypeAKey(S.Control);
}

const WindowEvent kPageEvents[] = {
    {"OnShow", 0, {}},
    {"OnActivate", 0, {}},
    {"OnDeactivate", 0, {}},
    {"OnHide", 0, {}},
    {"OnClick", 0,
     [](const Shown& S) {
         // Below the controls.
         QTest::mouseClick(S.Client, Qt::LeftButton, {},
                           QPoint(S.Client->width() - 4, S.Client->height() - 4));
     }},
    {"OnResize", 0, [](const Shown& S) { S.Form->resize(S.Form->width() + 16, S.Form->height() + 8); }},
    {"OnKeyDown", 2, TypeAKeyOnThePage},
    {"OnKeyPress", 1, TypeAKeyOnThePage},
    {"OnKeyUp", 2, TypeAKeyOnThePage},
    {"OnCloseQuery", 1, [](const Shown& S) { S.Form->close(); }},
};

const WindowEvent kControlEvents[] = {
    {"OnClick", 0, ClickTheControl},
    {"OnDblClick", 0,
     [](const Shown& S) { QTest::mouseDClick(S.Control, Qt::LeftButton, {}, Middle(S.Control)); }},
    {"OnEnter", 0,
     [](const Shown& S) {
         S.Client->setFocus();
         S.Control->setFocus();
     }},
    {"OnExit", 0,
     [](const Shown& S) {
         S.Control->setFocus();
         S.Client->setFocus();
     }},
    {"OnKeyDown", 2, TypeAKeyInTheControl},
    {"OnKeyPress", 1, TypeAKeyInTheControl},
    {"OnKeyUp", 2, TypeAKeyInTheControl},
    {"OnMouseDown", 4, ClickTheControl},
    {"OnMouseMove", 3,
     [](const Shown& S) {
         // A move to where the pointer is already is no move.
         QTest::mouseMove(S.Control, QPoint(1, 1));
         QTest::mouseMove(S.Control, Middle(S.Control));
     }},
    {"OnMouseUp", 4, ClickTheControl},
};

// The run shows the dialog page; the user acts on it (on the named
// control) and answers.
std::function<void(Case&)> AtTheDialog(const std::string& Control, std::function<void(const Shown&)> Act) {
    return [Control, Act](Case& C) {
        DialogUser user(C, Control, Act);
        C.Prepared = C.R.PrepareReport();
    };
}

// The script event properties a class publishes.
std::vector<const TdudPropInfo*> EventsOf(const TdudClassInfo* C) {
    std::vector<const TdudPropInfo*> events;
    for (const TdudPropInfo* p : C->Properties())
        if (p->Kind == TdudPropKind::String && p->Name.rfind("On", 0) == 0 && !p->ReadOnly())
            events.push_back(p);
    return events;
}

const std::vector<Host>& Hosts() {
    static const std::vector<Host> hosts = [] {
        std::vector<Host> list = {
            // The engine, while it prepares the report.
            {"engine", "TdudReport", "OnStartReport", 0, true, false, Prepare},
            {"engine", "TdudReport", "OnStopReport", 0, true, true, Prepare},
            {"engine", "TdudReport", "OnRunDialogs", 0, false, false, Prepare},
            {"engine", "TdudReportPage", "OnBeforePrint", 0, true, true, Prepare},
            {"engine", "TdudReportPage", "OnAfterPrint", 0, true, true, Prepare},
            {"engine", "TdudReportPage", "OnManualBuild", 0, true, true, Prepare},
            {"engine", "TdudBand", "OnBeforePrint", 0, true, true, Prepare},
            {"engine", "TdudBand", "OnAfterPrint", 0, true, true, Prepare},
            {"engine", "TdudBand", "OnAfterCalcHeight", 0, true, true, Prepare},
            {"engine", "TdudDataBand", "OnMasterDetail", 0, true, true, Prepare},
            {"engine", "TdudView", "OnBeforePrint", 0, true, true, Prepare},
            {"engine", "TdudView", "OnAfterPrint", 0, true, true, Prepare},
            {"engine", "TdudView", "OnAfterData", 0, true, true, Prepare},
            // The engine asks the data bands of a page printed only with
            // data whether they have any.
            Arranged({"engine, asking for data", "TdudDataBand", "OnMasterDetail", 0, true, true, Prepare},
                     nullptr, [](Case& C) { C.List.Page->PrintIfEmpty = false; }),
            // Vertical bands: the band over the columns, and the cell each
            // column prints.
            Arranged({"engine, columns", "TdudBand", "OnBeforePrint", 0, true, true, Prepare}, "Colunas",
                     AddColumns),
            Arranged({"engine, columns", "TdudBand", "OnAfterPrint", 0, true, true, Prepare}, "Colunas",
                     AddColumns),
            Arranged({"engine, columns", "TdudView", "OnBeforePrint", 0, true, true, Prepare}, "Valor",
                     AddColumns),
            Arranged({"engine, columns", "TdudView", "OnAfterData", 0, true, true, Prepare}, "Valor",
                     AddColumns),
            // A value completed at the report's end.
            Arranged({"engine, at the report's end", "TdudView", "OnAfterData", 0, true, true, Prepare},
                     nullptr,
                     [](Case& C) {
                         dynamic_cast<TdudView*>(C.R.FindObject("Descricao"))->Processing().ProcessAt =
                             paReportFinished;
                     }),
            // The preview's mouse over the prepared page.
            {"preview", "TdudView", "OnPreviewClick", 3, true, false, Mouse({meMouseMove, meClick})},
            {"preview", "TdudView", "OnPreviewDblClick", 3, true, false, Mouse({meMouseMove, meDbClick})},
            {"preview", "TdudView", "OnMouseEnter", 1, true, false, Mouse({meMouseMove})},
            {"preview", "TdudView", "OnMouseUp", 5, true, false, Mouse({meMouseMove, meMouseUp})},
            {"preview", "TdudView", "OnMouseLeave", 1, true, false,
             [](Case& C) {
                 AfterARun(C, [](Case& C) {
                     C.Mouse(meMouseMove, C.X, C.Y);
                     C.Mouse(meMouseMove, 1, 1);
                 });
             }},
            // A detail-page link leaves the object before it opens the page.
            Arranged({"hyperlink", "TdudView", "OnMouseLeave", 1, true, false, FollowTheLink}, nullptr,
                     [](Case& C) {
                         auto* detail = new TdudReportPage(&C.R);
                         detail->SetName("Detalhe");
                         detail->SetSizeAndDimensions(9, 210, 297);
                         detail->SetVisible(false);
                         auto* title = new TdudReportTitle(detail);
                         title->SetName("TituloDetalhe");
                         title->SetBounds(0, 0, 700, 20);
                         ListReport::Memo(title, "TextoDetalhe", "Detalhe", 0, 300);
                         auto* memo = dynamic_cast<TdudMemoView*>(C.R.FindObject("Descricao"));
                         memo->Hyperlink().Kind = hkDetailPage;
                         memo->Hyperlink().DetailPage = "Detalhe";
                         memo->Hyperlink().Value = "detalhe";
                     }),
            // The preview's mouse goes from the object to the next one.
            {"preview to the next object", "TdudView", "OnMouseLeave", 1, true, false,
             [](Case& C) {
                 AfterARun(C, [](Case& C) {
                     int x = 0, y = 0;
                     ASSERT_NE(C.FindMemo("1", x, y), nullptr);
                     C.Mouse(meMouseMove, C.X, C.Y);
                     C.Mouse(meMouseMove, x, y);
                 });
             }},
            // The preview's tab switch leaves the object under the mouse.
            {"tab switch", "TdudView", "OnMouseLeave", 1, true, false,
             [](Case& C) {
                 AfterARun(C, [](Case& C) {
                     C.OpenPreview();
                     AddOtherTab(C);
                     C.Preview().SwitchToTabIndex(0);
                     C.Mouse(meMouseMove, C.X, C.Y);
                     C.Preview().SwitchToTabIndex(1);
                 });
             }},
            // A detail-report link leaves the object before it opens the
            // report in a tab of its own.
            Arranged({"report link", "TdudView", "OnMouseLeave", 1, true, false, FollowTheLink}, nullptr,
                     [](Case& C) {
                         C.R.OnLoadDetailTemplate = [](TdudReport* Detail, const std::string&) {
                             auto* page = new TdudReportPage(Detail);
                             page->SetName("Page1");
                             auto* title = new TdudReportTitle(page);
                             title->SetName("TituloDetalhe");
                             title->SetBounds(0, 0, 700, 20);
                             ListReport::Memo(title, "TextoDetalhe", "Detalhe", 0, 300);
                         };
                         auto* memo = dynamic_cast<TdudMemoView*>(C.R.FindObject("Descricao"));
                         memo->Hyperlink().Kind = hkDetailReport;
                         memo->Hyperlink().DetailReport = "detalhe.dud3";
                         memo->Hyperlink().Value = "detalhe";
                     }),
            // An in-place edit that finished.
            {"in-place edit", "TdudView", "OnContentChanged", 2, true, false,
             [](Case& C) {
                 AfterARun(C, [](Case& C) {
                     C.OpenPreview();
                     C.Mouse(meMouseMove, C.X, C.Y);
                     C.Preview().DoFinishInPlace(C.Target, true, true);
                     C.Mouse(meMouseMove, C.X + 1, C.Y);
                 });
             }},
            // The preview's print.
            {"print", "TdudReport", "OnReportPrint", 0, true, false,
             [](Case& C) {
                 int pages = 0;
                 PrinterScope printers(pages);
                 C.R.PrintOptions().ShowDialog = false;
                 AfterARun(C, [&](Case& C) {
                     const int count = C.Store().GetCount();
                     const bool printed = C.Store().Print();
                     // Printing answers what it did: the pages it had.
                     EXPECT_EQ(printed, pages > 0);
                     EXPECT_EQ(pages, printed ? count : 0);
                 });
             }},
        };
        // The dialog page's window and every control class's widget raise
        // the events their classes publish.
        DialogControlClasses();
        for (const TdudClassInfo* c : dudRegisteredClasses()) {
            const bool page = c->InheritsFrom("TdudDialogPage");
            if (!(page || (c->InheritsFrom("TdudDialogControl") && c->CanCreate()))) continue;
            const std::string family = page ? "TdudDialogPage" : c->Name();
            const std::string control = page ? "" : ControlName(c->Name());
            for (const TdudPropInfo* p : EventsOf(c))
                for (const WindowEvent& e : page ? std::span<const WindowEvent>(kPageEvents)
                                                 : std::span<const WindowEvent>(kControlEvents))
                    if (p->Name == e.Event && std::none_of(list.begin(), list.end(), [&](const Host& h) {
                            return h.Family == family && h.Event == e.Event;
                        }))
                        list.push_back({page ? "dialog" : "dialog control", family, e.Event, e.MoreParams,
                                        true, false, AtTheDialog(control, e.Act), true, control, e.Act});
        }
        return list;
    }();
    return hosts;
}

// Events no host of the program raises, and why.
const std::map<std::string, std::string> kNeverRaised = {
    {"TdudView.OnMouseDown", "a prepared object hears the preview's enter, leave, click and release only"},
    {"TdudView.OnMouseMove", "a prepared object hears the preview's enter, leave, click and release only"},
};

// The family a class's events are raised for: one of kFamilies, a dialog
// control class itself, or the class itself where none (so that it fails
// the table until it has a host).
std::string FamilyOf(const TdudClassInfo* C) {
    for (const Family& f : kFamilies)
        if (C->InheritsFrom(f.ClassName)) return f.ClassName;
    return C->Name();
}

// Every script event property of every registered report class, as
// "<family>.<event>" with the classes that have it.
std::map<std::string, std::vector<std::string>> RegisteredEvents() {
    DialogControlClasses();
    std::map<std::string, std::vector<std::string>> events;
    for (const TdudClassInfo* c : dudRegisteredClasses())
        for (const TdudPropInfo* p : EventsOf(c)) {
            const std::string family = FamilyOf(c);
            // A band's event is raised for a data band as for any band.
            std::string key = family + "." + p->Name;
            if (family == "TdudDataBand" && p->Name != "OnMasterDetail") key = "TdudBand." + p->Name;
            events[key].push_back(c->Name());
        }
    return events;
}

struct Row {
    const Host* From;
    const Operation* Does;
};

void PrintTo(const Row& R, std::ostream* os) {
    *os << R.Does->Name << " in " << R.From->Family << "." << R.From->Event << " from the " << R.From->Name;
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const Host& h : Hosts())
        for (const Operation& o : kOperations)
            rows.push_back({&h, &o});
    return rows;
}

// The handler Ev with Body, and a main block that makes a data set the
// page repeats over.
// Ran counts the handler's calls.
std::string Script(const Host& H, const std::string& Body) {
    std::string params = H.FirstIsSender ? "Sender: TdudComponent" : "var Sender: Variant";
    for (int i = 1; i <= H.MoreParams; ++i)
        params += "; A" + std::to_string(i) + ": Variant";
    return "var DS: TdudUserDataSet; S: TMemoryStream; Ran: Integer;\r\nprocedure Ev(" + params +
           ");\r\nbegin\r\n  Ran := Ran + 1;\r\n  " + Body +
           "\r\nend;\r\nbegin\r\n  DS := TdudUserDataSet.Create(nil);\r\n  DS.RangeEnd := reCount;\r\n"
           "  DS.RangeEndCount := 1;\r\n  Page1.DataSet := DS;\r\nend.";
}

// The object of the report whose event the host raises.
std::string ObjectOf(const Host& H) {
    if (H.Object) return H.Object;
    for (const Family& f : kFamilies)
        if (f.ClassName == H.Family) return f.Object;
    if (H.OnTheDialog) return ControlName(H.Family);
    return "Report";
}

std::string SelfOf(const Host& H) {
    if (std::string(H.Name) != "engine" && H.Family == "TdudView") return "Sender";
    return ObjectOf(H);
}

// The host raises its event outside the runs (the preview, a link, a
// print), not the engine or a dialog page the run shows.
bool AfterTheRun(const Host& H) {
    return !H.OnTheDialog && std::string(H.Name).rfind("engine", 0) != 0;
}

void SetEvent(TdudReport& R, const Host& H, const std::string& Value) {
    const std::string object = ObjectOf(H);
    TdudComponent* target = object == "Report" ? &R : R.FindObject(object);
    ASSERT_NE(target, nullptr) << object;
    const TdudPropInfo* p = dudClassInfoOf(target)->FindProperty(H.Event);
    ASSERT_NE(p, nullptr) << H.Event;
    p->Set(target, Variant(Value));
}

// The handler goes in once the report is in its state; the preview's pages
// are made again to carry it.
void BindHandler(Case& C, const Host& H) {
    SetEvent(C.R, H, "Ev");
    if (C.ShowsItsPages && AfterTheRun(H)) {
        C.Preview().RefreshReport();
        ASSERT_EQ(C.R.Errors().Text() + C.Reported, "");
    }
}

class FromEveryHost : public ::testing::TestWithParam<Row> {};

TEST(FromEveryHost, EveryRegisteredEventHasAHostOrIsNeverRaised) {
    gui::EnsureGuiApplication();
    std::set<std::string> hosted;
    for (const Host& h : Hosts())
        hosted.insert(std::string(h.Family) + "." + h.Event);
    const auto registered = RegisteredEvents();
    for (const auto& [event, classes] : registered) {
        std::string names;
        for (const std::string& c : classes)
            names += " " + c;
        EXPECT_TRUE(hosted.count(event) || kNeverRaised.count(event))
            << "no host below raises " << event << " (of" << names << ")";
    }
    for (const auto& [event, why] : kNeverRaised) {
        EXPECT_FALSE(hosted.count(event)) << event << " is hosted, yet listed as never raised: " << why;
        EXPECT_TRUE(registered.count(event)) << event << " is no registered event";
    }
    // The dialog page and every dialog control class are among them.
    for (const TdudClassInfo* c : DialogControlClasses())
        EXPECT_FALSE(EventsOf(c).empty()) << c->Name() << " publishes no event";
    EXPECT_TRUE(registered.count("TdudDialogPage.OnShow"));
}

// Each row runs in every state of the report (kStates).
TEST_P(FromEveryHost, IsRefusedOrDeferredAndTheReportPreparesAgain) {
    gui::EnsureGuiApplication();
    testsupport::TempDir settings;
    setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    const Row& row = GetParam();
    const Host& host = *row.From;
    std::string body = row.Does->Code;
    for (size_t at; (at = body.find('@')) != std::string::npos;)
        body.replace(at, 1, SelfOf(host));
    for (const StateRow& state : kStates) {
        SCOPED_TRACE(state.Name);
        Case c;
        c.R.EngineOptions().ScriptTimeLimit = 5000;
        c.R.ScriptText().SetText(Script(host, body));
        if (host.OnTheDialog) AddDialog(c);
        if (host.Setup) host.Setup(c);
        EnterState(c, state.State);
        if (HasFatalFailure()) break;
        BindHandler(c, host);
        host.Fire(c);
        const Variant ran = c.R.Script().GetVariables("Ran");
        const bool handled = !ran.IsNull() && !ran.IsEmpty() && ran.AsInteger() > 0;
        // Later states may leave a handler nothing to run for: a print
        // runs the report's OnReportPrint after a run only when the run
        // kept the template, and an object an earlier run freed raises
        // nothing.
        if (host.OnTheDialog || state.State == RunState::First) {
            EXPECT_TRUE(handled) << "the host never raised the event";
        }
        const std::string errors = c.R.Errors().Text() + c.Reported;
        // After a run that reloaded the template, a handler raised outside
        // the runs finds the objects its script named gone with that run
        // (they are no objects any more) and what the run made held by
        // nothing: only what outlives the runs is still refused.
        const bool held = !(AfterTheRun(host) && c.R.EngineOptions().DestroyForms) || row.Does->OnTheReport;
        if (handled && held && row.Does->Listed) {
            EXPECT_NE(errors.find(kNotAllowed), std::string::npos) << errors;
        }
        if (handled && held && row.Does->EngineMember && !host.OnAPage) {
            EXPECT_NE(errors.find(kOnlyOnThePage), std::string::npos) << errors;
        }
        // The program answers: the report, handlers gone, prepares again.
        c.ClosePreview();
        c.R.ScriptText().SetText("begin\r\nend.");
        if (TdudComponent* o = c.R.FindObject("Descricao"))
            if (auto* v = dynamic_cast<TdudView*>(o)) v->OnContentChanged.clear();
        // A dialog page still there shows again and is answered.
        std::optional<DialogUser> answering;
        if (host.OnTheDialog) answering.emplace(c, "", nullptr);
        EXPECT_TRUE(c.R.PrepareReport()) << c.R.Errors().Text();
        if (HasFatalFailure()) break;
    }
    unsetenv("XDG_CONFIG_HOME");
}

std::string RowName(const ::testing::TestParamInfo<Row>& Info) {
    std::string host = Info.param.From->Name;
    std::replace_if(
        host.begin(), host.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
    return std::string(Info.param.Does->Name) + "_" + Info.param.From->Family + "_" + Info.param.From->Event +
           "_" + host;
}

INSTANTIATE_TEST_SUITE_P(Operations, FromEveryHost, ::testing::ValuesIn(Rows()), RowName);

// ---- A handler of a dialog page's window that fails (here: runs past the
// time limit) while the run shows the window is listed among the run's
// errors and stops the run; a window whose handler failed before it was
// answered closes rather than wait for an answer nobody needs.

std::vector<const Host*> DialogHosts() {
    std::vector<const Host*> hosts;
    for (const Host& h : Hosts())
        if (h.OnTheDialog) hosts.push_back(&h);
    return hosts;
}

void PrintTo(const Host* H, std::ostream* os) {
    *os << H->Family << "." << H->Event << " from the " << H->Name;
}

std::string DialogHostName(const ::testing::TestParamInfo<const Host*>& Info) {
    return Info.param->Family + "_" + Info.param->Event;
}

class EachDialogEvent : public ::testing::TestWithParam<const Host*> {};

TEST_P(EachDialogEvent, AFailingHandlerIsListedAndStopsTheRunThatShowsTheWindow) {
    gui::EnsureGuiApplication();
    testsupport::TempDir settings;
    setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    const Host& host = *GetParam();
    Case c;
    c.R.EngineOptions().ScriptTimeLimit = 200;
    c.R.ScriptText().SetText(Script(host, "while true do Ran := Ran + 1;"));
    AddDialog(c);
    SetEvent(c.R, host, "Ev");
    host.Fire(c);
    EXPECT_FALSE(c.Prepared) << "a run whose handler failed answered success";
    const std::string errors = c.R.Errors().Text() + c.Reported;
    EXPECT_NE(errors.find("Script stopped after running longer than 200 ms"), std::string::npos) << errors;
    EXPECT_FALSE(c.Answered && c.RanAtAnswer > 0)
        << "the window waited for an answer after its handler failed";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    unsetenv("XDG_CONFIG_HOME");
}

INSTANTIATE_TEST_SUITE_P(DialogHosts, EachDialogEvent, ::testing::ValuesIn(DialogHosts()), DialogHostName);

// ---- The other three languages: the host paths are shared, so one row per
// host path clears the report from the handler.

enum Language { Cpp, Basic, JScript };
const char* const kLanguages[] = {"C++Script", "BasicScript", "JScript"};

std::string ScriptIn(Language L, const Host& H, const std::string& Body) {
    std::string names;
    for (int i = 1; i <= H.MoreParams; ++i)
        names += ", A" + std::to_string(i);
    switch (L) {
    case Cpp: {
        std::string typed;
        for (int i = 1; i <= H.MoreParams; ++i)
            typed += ", Variant A" + std::to_string(i);
        return "void Ev(Variant Sender" + typed + ") {\r\n  " + Body + "\r\n}\r\n{\r\n}";
    }
    case Basic:
        return "Sub Ev(Sender" + names + ")\r\n" + Body + "\r\nEnd Sub\r\n";
    case JScript:
        return "function Ev(Sender" + names + ") {\r\n  " + Body + "\r\n}\r\n";
    }
    return {};
}

struct LanguageRow {
    const Host* From;
    Language In;
};

void PrintTo(const LanguageRow& R, std::ostream* os) {
    *os << R.From->Family << "." << R.From->Event << " from the " << R.From->Name << " in "
        << kLanguages[R.In];
}

std::vector<LanguageRow> LanguageRows() {
    std::vector<LanguageRow> rows;
    std::set<std::string> paths;
    for (const Host& h : Hosts())
        if (paths.insert(h.Name).second)
            for (Language l : {Cpp, Basic, JScript})
                rows.push_back({&h, l});
    return rows;
}

class EachHostPath : public ::testing::TestWithParam<LanguageRow> {};

TEST_P(EachHostPath, RefusesAClearOfTheReportInEveryLanguage) {
    gui::EnsureGuiApplication();
    testsupport::TempDir settings;
    setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    const LanguageRow& row = GetParam();
    Case c;
    // Texts every language reads alike.
    c.List.Group->OutlineText = "R.\"grupo\"";
    if (auto* valor = dynamic_cast<TdudMemoView*>(c.R.FindObject("Valor"))) valor->SetText("[R.\"valor\"]");
    c.R.SetScriptLanguage(kLanguages[row.In]);
    c.R.ScriptText().SetText(
        ScriptIn(row.In, *row.From, row.In == Basic ? "Report.Clear" : "Report.Clear();"));
    if (row.From->OnTheDialog) AddDialog(c);
    if (row.From->Setup) row.From->Setup(c);
    SetEvent(c.R, *row.From, "Ev");
    row.From->Fire(c);
    const std::string errors = c.R.Errors().Text() + c.Reported;
    EXPECT_NE(errors.find(std::string("Report.Clear") + kNotAllowed), std::string::npos) << errors;
    EXPECT_NE(c.R.FindObject("Descricao"), nullptr);
    unsetenv("XDG_CONFIG_HOME");
}

std::string LanguageRowName(const ::testing::TestParamInfo<LanguageRow>& Info) {
    static const char* const names[] = {"Cpp", "Basic", "JScript"};
    std::string host = Info.param.From->Name;
    std::replace_if(
        host.begin(), host.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
    return host + "_" + names[Info.param.In];
}

INSTANTIATE_TEST_SUITE_P(Languages, EachHostPath, ::testing::ValuesIn(LanguageRows()), LanguageRowName);

// ---- The engine's members work on the page being made: anywhere else
// (before the engine runs, at a run's start, after the run) they are
// refused with a listed error, and the report prepares.

TEST(EngineMembers, OutsideThePagesBeingMadeAreRefusedAndListed) {
    gui::EnsureGuiApplication();
    struct Place {
        const char* Name;
        const char* Script;
        int Runs;
        const char* Refused;
    };
    const Place places[] = {
        {"main block NewPage", "begin\r\n  Engine.NewPage;\r\nend.", 1, "Engine.NewPage"},
        {"main block NewColumn", "begin\r\n  Engine.NewColumn;\r\nend.", 1, "Engine.NewColumn"},
        {"main block ShowBand", "begin\r\n  Engine.ShowBand(PageFooter1);\r\nend.", 1, "Engine.ShowBand"},
        {"a second run's start",
         "procedure Ev(Sender: TdudComponent);\r\nbegin\r\n  Engine.NewColumn;\r\nend;\r\nbegin\r\n"
         "  Report.OnStartReport := 'Ev';\r\nend.",
         2, "Engine.NewColumn"},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.Name);
        ListReport list(3);
        list.Report->ScriptText().SetText(p.Script);
        for (int run = 1; run <= p.Runs; ++run) {
            SCOPED_TRACE(run);
            EXPECT_FALSE(list.Report->PrepareReport());
            EXPECT_EQ(list.Report->Errors().Text(), std::string(p.Refused) + kOnlyOnThePage + "\r\n");
            EXPECT_GT(list.Store().GetCount(), 0);
        }
    }
}

TEST(EngineMembers, InAPreviewHandlerAfterARunThatReloadedTheTemplateAreRefused) {
    gui::EnsureGuiApplication();
    Case c;
    c.R.EngineOptions().DestroyForms = true;
    c.R.ScriptText().SetText("procedure Ev(Sender: TdudComponent; Prev: Variant);\r\nbegin\r\n"
                             "  Engine.NewPage;\r\nend;\r\nbegin\r\nend.");
    dynamic_cast<TdudMemoView*>(c.R.FindObject("Descricao"))->OnMouseEnter = "Ev";
    ASSERT_TRUE(c.R.PrepareReport()) << c.R.Errors().Text();
    const int pages = c.Store().GetCount();
    ASSERT_TRUE(c.FindTarget());
    c.Mouse(meMouseMove, c.X, c.Y);
    EXPECT_EQ(c.R.Errors().Text(), std::string("Engine.NewPage") + kOnlyOnThePage + "\r\n");
    EXPECT_EQ(c.Store().GetCount(), pages);
}

// In a band's event the engine has its page: a new page is made there.
TEST(EngineMembers, OnThePageBeingMadeTheyWork) {
    gui::EnsureGuiApplication();
    ListReport list(3);
    list.Report->ScriptText().SetText("procedure Ev(Sender: TdudComponent);\r\nbegin\r\n"
                                      "  Engine.NewPage;\r\nend;\r\nbegin\r\nend.");
    list.Data->OnAfterPrint = "Ev";
    ASSERT_TRUE(list.Report->PrepareReport()) << list.Report->Errors().Text();
    EXPECT_GE(list.Store().GetCount(), 3);
}

// ---- A window the script makes: its events run through the same door,
// after the run as during it.

struct ScriptWindow : ::testing::Test {
    std::unique_ptr<testsupport::TempDir> Settings;
    std::unique_ptr<ListReport> List;
    void SetUp() override {
        gui::EnsureGuiApplication();
        Settings = std::make_unique<testsupport::TempDir>();
        setenv("XDG_CONFIG_HOME", Settings->Path().c_str(), 1);
        List = std::make_unique<ListReport>(3);
        List->Report->EngineOptions().ScriptTimeLimit = 300;
    }
    void TearDown() override {
        List.reset();
        // What the scripts left waits for the event loop.
        QTest::qWait(10);
        unsetenv("XDG_CONFIG_HOME");
    }
    TdudReport& R() { return *List->Report; }
    // The script: Spin as the window's handler, the window made and shown
    // by the main block.
    void Run(const std::string& Spin, const std::string& Shown) {
        R().ScriptText().SetText(
            "var F: TForm; i, n: Integer;\r\nprocedure Spin(Sender: TObject);\r\nbegin\r\n  " + Spin +
            "\r\nend;\r\nbegin\r\n  F := TForm.Create(nil);\r\n"
            "  F.SetBounds(10, 10, 200, 100);\r\n  " +
            Shown + "\r\nend.");
    }
    static int Windows() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) ++n;
        return n;
    }
};

TEST_F(ScriptWindow, ItsPaintCannotShowTheReportAgain) {
    Run("if n = 0 then begin n := 1; Report.ShowReport; end;", "F.OnPaint := 'Spin'; F.Show;");
    ASSERT_TRUE(R().PrepareReport()) << R().Errors().Text();
    const int pages = List->Store().GetCount();
    QTest::qWait(50);
    EXPECT_EQ(R().Errors().Text(), std::string("Report.ShowReport") + kNotAllowed + "\r\n");
    EXPECT_EQ(List->Store().GetCount(), pages);
}

TEST_F(ScriptWindow, AFormFreeingItselfInItsPaintGoesOnceThePaintIsOver) {
    const int before = Windows();
    Run("if n = 0 then begin n := 1; F.Free; end;", "F.OnPaint := 'Spin'; F.Show;");
    ASSERT_TRUE(R().PrepareReport()) << R().Errors().Text();
    QTest::qWait(50);
    EXPECT_EQ(Windows(), before);
}

TEST_F(ScriptWindow, AnEndlessShowOfAModalFormStopsTheRunWithTheLimitsError) {
    Run("while true do i := i + 1;", "F.OnShow := 'Spin'; F.ShowModal;");
    EXPECT_FALSE(R().PrepareReport());
    EXPECT_NE(R().Errors().Text().find("Script stopped after running longer than 300 ms"), std::string::npos)
        << R().Errors().Text();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ScriptWindow, AnEndlessPaintAfterTheRunStopsWithTheLimitsError) {
    Run("while true do i := i + 1;", "F.OnPaint := 'Spin'; F.Show;");
    ASSERT_TRUE(R().PrepareReport()) << R().Errors().Text();
    QTest::qWait(50);
    EXPECT_NE(R().Errors().Text().find("Script stopped after running longer than 300 ms"), std::string::npos)
        << R().Errors().Text();
    // The program answers: the report prepares again.
    R().ScriptText().SetText("begin\r\nend.");
    EXPECT_TRUE(R().PrepareReport()) << R().Errors().Text();
}

} // namespace
