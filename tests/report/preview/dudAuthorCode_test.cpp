// The author's code enters the program by one door: every script event
// property a report class publishes, fired by the host that raises it (the
// engine, the preview's mouse, a detail-page link, an in-place edit, the
// preview's print), meets handlers that free or remake what the host holds.
// Each is refused or deferred, listed among the report's errors, and the
// report prepares again afterwards. The rows come from the class registry:
// an event no host below raises fails the table until it has one. The
// windows a script makes, the engine's members outside its pages and a
// handler that never ends follow.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/GuiApplication.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "report/dudTypInfo.h"
#include "report/dudUtils.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"
#include "report/support/ListReport.h"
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
};

const Operation kOperations[] = {
    {"FreeOfItself", "@.Free;", false},
    {"FreeOfItsParent", "if @.Parent <> nil then @.Parent.Free;", false},
    {"FreeOfItsPage", "if @.Page <> nil then @.Page.Free;", false},
    {"FreeOfADataSet", "DS.Free;", true},
    {"ClearOfItself", "@.Clear;", true},
    {"ClearOfItsParent", "if @.Parent <> nil then @.Parent.Clear;", false},
    {"ClearOfThePage", "Page1.Clear;", true},
    {"ClearOfTheReport", "Report.Clear;", true},
    {"LoadFromStream",
     "S := TMemoryStream.Create; MasterData1.SaveToStream(S); S.Position := 0; "
     "MasterData1.LoadFromStream(S); "
     "S.Free;",
     true},
    {"Assign", "MasterData1.Assign(PageFooter1);", true},
    {"ShowReport", "Report.ShowReport;", true},
    {"EngineNewPage", "Engine.NewPage;", false, true},
    {"EngineNewColumn", "Engine.NewColumn;", false, true},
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
    std::unique_ptr<TdudPreviewForm> Form;
    // The prepared copy of the first row's description.
    TdudCustomMemoView* Target = nullptr;
    int X = 0, Y = 0;

    TdudPreviewPages& Store() { return List.Store(); }

    bool FindTarget() {
        TdudReportPage* page = Store().GetPage(0);
        if (!page) return false;
        for (TdudComponent* c : page->AllObjects())
            if (auto* m = dynamic_cast<TdudCustomMemoView*>(c); m && m->Text() == "Produto numero 1") {
                Target = m;
                X = static_cast<int>(page->LeftMargin * fr01cm + m->AbsLeft() + 2);
                Y = static_cast<int>(page->TopMargin * fr01cm + m->AbsTop() + 2);
                return true;
            }
        return false;
    }
    void Mouse(TdudMouseEventType Type, int AtX, int AtY) {
        TdudPreviewIntEventParams params;
        params.MouseEventType = Type;
        Store().ObjectOver(0, AtX, AtY, mbLeft, 0, 1, 0, 0, params);
    }
    void OpenPreview() {
        R.PreviewOptions().Maximized = false;
        Form = std::make_unique<TdudPreviewForm>(nullptr);
        Form->Init(&R);
    }
};

// A printer that draws nowhere and counts the pages it is given.
class CountingPrinter : public TdudVirtualPrinter {
public:
    CountingPrinter(const std::string& Name, int& Pages) : TdudVirtualPrinter(Name, ""), FPages(Pages) {}
    void BeginPage() override {
        FPage = std::make_unique<TRecordingCanvas>(600);
        FCanvas->SetTarget(FPage.get());
    }
    void EndPage() override {
        ++FPages;
        FCanvas->SetTarget(nullptr);
    }

private:
    int& FPages;
    std::unique_ptr<TRecordingCanvas> FPage;
};

class PrinterScope {
public:
    explicit PrinterScope(int& Pages) {
        preview_detail::PrinterSystem s;
        s.EnumPrinters = [] { return std::vector<std::string>{"Cozinha"}; };
        s.DefaultPrinter = [] { return std::string("Cozinha"); };
        s.CreatePrinter = [&Pages](const std::string& Name,
                                   const std::string&) -> std::unique_ptr<TdudCustomPrinter> {
            return std::make_unique<CountingPrinter>(Name, Pages);
        };
        FOld = dudSetPrinters(std::make_unique<TdudPrinters>(s));
    }
    ~PrinterScope() { dudSetPrinters(std::move(FOld)); }
    PrinterScope(const PrinterScope&) = delete;
    PrinterScope& operator=(const PrinterScope&) = delete;

private:
    std::unique_ptr<TdudPrinters> FOld;
};

// The classes whose objects raise events, and the object of the list
// report that stands for each.
struct Family {
    const char* ClassName;
    const char* Object;
};
const Family kFamilies[] = {
    {"TdudReport", "Report"},    {"TdudReportPage", "Page1"}, {"TdudDataBand", "MasterData1"},
    {"TdudBand", "MasterData1"}, {"TdudView", "Descricao"},
};

struct Host {
    const char* Name;
    const char* Family; // one of kFamilies
    const char* Event;
    // Arguments after the first, and whether the first is the object (else
    // a by-reference Boolean).
    int MoreParams;
    bool FirstIsSender;
    // The engine makes a page while it runs the handler.
    bool OnAPage;
    std::function<void(Case&)> Fire;
};

void Prepare(Case& C) {
    C.R.PrepareReport();
}

void AfterARun(Case& C, const std::function<void(Case&)>& Then) {
    ASSERT_TRUE(C.R.PrepareReport()) << C.R.Errors().Text();
    C.R.Errors().Clear();
    C.Reported.clear();
    ASSERT_TRUE(C.FindTarget());
    Then(C);
}

std::function<void(Case&)> Mouse(std::vector<TdudMouseEventType> Types) {
    return [Types](Case& C) {
        AfterARun(C, [&](Case& C) {
            for (TdudMouseEventType t : Types)
                C.Mouse(t, C.X, C.Y);
        });
    };
}

const std::vector<Host>& Hosts() {
    static const std::vector<Host> hosts = {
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
        {"hyperlink", "TdudView", "OnMouseLeave", 1, true, false,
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
             AfterARun(C, [](Case& C) {
                 C.OpenPreview();
                 C.Mouse(meMouseMove, C.X, C.Y);
                 TdudHyperlink link;
                 link.Assign(&C.Target->Hyperlink());
                 C.Store().ProcessHyperlink(link);
             });
         }},
        // An in-place edit that finished.
        {"in-place edit", "TdudView", "OnContentChanged", 2, true, false,
         [](Case& C) {
             AfterARun(C, [](Case& C) {
                 C.OpenPreview();
                 C.Mouse(meMouseMove, C.X, C.Y);
                 C.Form->Preview->DoFinishInPlace(C.Target, true, true);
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
    return hosts;
}

// View events no host of the program raises (a prepared object hears the
// preview's enter, leave, click and release only).
const std::set<std::string> kNeverRaised = {"TdudView.OnMouseDown", "TdudView.OnMouseMove"};

const char* FamilyOf(const TdudClassInfo* C) {
    for (const Family& f : kFamilies)
        if (C->InheritsFrom(f.ClassName)) return f.ClassName;
    return nullptr;
}

// Every script event property of every registered report class, as
// "<family>.<event>" with the classes that have it; classes outside the
// families (the dialog pages and their controls, whose window raises them)
// are counted apart.
std::map<std::string, std::vector<std::string>>
RegisteredEvents(std::vector<std::string>* Outside = nullptr) {
    std::map<std::string, std::vector<std::string>> events;
    for (const TdudClassInfo* c : dudRegisteredClasses())
        for (const TdudPropInfo* p : c->Properties()) {
            if (p->Kind != TdudPropKind::String || p->Name.rfind("On", 0) != 0 || p->ReadOnly()) continue;
            const char* family = FamilyOf(c);
            if (!family) {
                if (Outside) Outside->push_back(c->Name() + "." + p->Name);
                continue;
            }
            // A band's event is raised for a data band as for any band.
            std::string key = std::string(family) + "." + p->Name;
            if (std::string(family) == "TdudDataBand" && p->Name != "OnMasterDetail")
                key = "TdudBand." + p->Name;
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
std::string Script(const Host& H, const std::string& Body) {
    std::string params = H.FirstIsSender ? "Sender: TdudComponent" : "var Sender: Variant";
    for (int i = 1; i <= H.MoreParams; ++i)
        params += "; A" + std::to_string(i) + ": Variant";
    return "var DS: TdudUserDataSet; S: TMemoryStream;\r\nprocedure Ev(" + params + ");\r\nbegin\r\n  " +
           Body +
           "\r\nend;\r\nbegin\r\n  DS := TdudUserDataSet.Create(nil);\r\n  DS.RangeEnd := reCount;\r\n"
           "  DS.RangeEndCount := 1;\r\n  Page1.DataSet := DS;\r\nend.";
}

std::string SelfOf(const Host& H) {
    if (std::string(H.Name) != "engine" && std::string(H.Family) == "TdudView") return "Sender";
    for (const Family& f : kFamilies)
        if (std::string(f.ClassName) == H.Family) return f.Object;
    return "Report";
}

void SetEvent(TdudReport& R, const Host& H, const std::string& Value) {
    std::string object = "Report";
    for (const Family& f : kFamilies)
        if (std::string(f.ClassName) == H.Family) object = f.Object;
    TdudComponent* target = object == "Report" ? &R : R.FindObject(object);
    ASSERT_NE(target, nullptr) << object;
    const TdudPropInfo* p = dudClassInfoOf(target)->FindProperty(H.Event);
    ASSERT_NE(p, nullptr) << H.Event;
    p->Set(target, Variant(Value));
}

class FromEveryHost : public ::testing::TestWithParam<Row> {};

TEST(FromEveryHost, EveryRegisteredEventHasAHostOrIsNeverRaised) {
    gui::EnsureGuiApplication();
    std::set<std::string> hosted;
    for (const Host& h : Hosts())
        hosted.insert(std::string(h.Family) + "." + h.Event);
    for (const auto& [event, classes] : RegisteredEvents()) {
        std::string names;
        for (const std::string& c : classes)
            names += " " + c;
        EXPECT_TRUE(hosted.count(event) || kNeverRaised.count(event))
            << "no host below raises " << event << " (of" << names << ")";
    }
    for (const std::string& e : kNeverRaised)
        EXPECT_FALSE(hosted.count(e)) << e;
}

TEST_P(FromEveryHost, IsRefusedOrDeferredAndTheReportPreparesAgain) {
    gui::EnsureGuiApplication();
    testsupport::TempDir settings;
    setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    const Row& row = GetParam();
    const Host& host = *row.From;
    std::string body = row.Does->Code;
    for (size_t at; (at = body.find('@')) != std::string::npos;)
        body.replace(at, 1, SelfOf(host));
    Case c;
    c.R.EngineOptions().ScriptTimeLimit = 5000;
    c.R.ScriptText().SetText(Script(host, body));
    SetEvent(c.R, host, "Ev");
    host.Fire(c);
    const std::string errors = c.R.Errors().Text() + c.Reported;
    if (row.Does->Listed) {
        EXPECT_NE(errors.find(kNotAllowed), std::string::npos) << errors;
    }
    if (row.Does->EngineMember && !host.OnAPage) {
        EXPECT_NE(errors.find(kOnlyOnThePage), std::string::npos) << errors;
    }
    // The program answers: the report, handlers gone, prepares again.
    c.Form.reset();
    c.R.ScriptText().SetText("begin\r\nend.");
    if (TdudComponent* o = c.R.FindObject("Descricao"))
        if (auto* v = dynamic_cast<TdudView*>(o)) v->OnContentChanged.clear();
    EXPECT_TRUE(c.R.PrepareReport()) << c.R.Errors().Text();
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
