// A report template's scripts run under a limit on their running time,
// whichever host prepares the template (the preview window, a host that
// prints or exports, a designer's preview): an endless loop in the main
// block or in an event stops at the limit with an error the report lists.
// The limit is the user's setting ("TimeLimit" in [Scripts] of
// relatorios.ini) unless the host sets one. And a long preparation in a
// window can be cancelled from it: the window takes its input while the
// run goes on.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "gui/Application.h"
#include "gui/GuiApplication.h"
#include "platform/Dispatcher.h"
#include "report/dudClass.h"
#include "report/preview/dudDesigner.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"
#include "report/support/Watchdog.h"
#include "support/NullDesigner.h"
#include "support/TestSupport.h"

using reporttest::ListReport;
using reporttest::Watchdog;
using namespace std::chrono_literals;

namespace {

enum Language { Pascal, Cpp, Basic, JScript };
const char* const kLanguages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};

// The script: a counter i (and in Pascal a moment T), a handler Ev with
// Body and a main block Main.
std::string Script(Language L, const std::string& Body, const std::string& Main) {
    switch (L) {
    case Pascal:
        return "var i: Integer; T: Variant;\r\nprocedure Ev(Sender: TdudComponent);\r\nbegin\r\n  " + Body +
               "\r\nend;\r\nbegin\r\n  " + Main + "\r\nend.";
    case Cpp:
        return "int i;\r\nvoid Ev(TdudComponent Sender) {\r\n  " + Body + "\r\n}\r\n{\r\n  " + Main + "\r\n}";
    case Basic:
        return "Dim i\r\nSub Ev(Sender)\r\n" + Body + "\r\nEnd Sub\r\n" + Main + "\r\n";
    case JScript:
        return "var i = 0;\r\nfunction Ev(Sender) {\r\n  " + Body + "\r\n}\r\n" + Main + "\r\n";
    }
    return {};
}

const char* const kEndless[] = {"while true do i := i + 1;", "while (true) i = i + 1;",
                                "While True\r\n  i = i + 1\r\nWend", "while (true) i = i + 1;"};

// A Pascal loop that runs for Seconds of the clock, unless stopped.
std::string LongLoop(int Seconds) {
    return "T := Now + " + std::to_string(Seconds) + " / 86400; while Now < T do i := i + 1;";
}

// The list report saved as a template file; Load gives a report that reads
// it as a host reads a template (errors collected, not shown).
struct TemplateFile {
    ListReport List{40};
    testsupport::TempDir Dir;
    std::string File = Dir.File("lista.dud3");
    TemplateFile() {
        // Texts every language reads alike: names, no expressions to compile.
        List.Group->OutlineText = "R.\"grupo\"";
        if (auto* valor = dynamic_cast<TdudMemoView*>(List.Report->FindObject("Valor")))
            valor->SetText("[R.\"valor\"]");
        List.Report->SaveToFile(File);
    }
    std::unique_ptr<TdudReport> Load(Language L, const std::string& Body, const std::string& Main,
                                     const char* Event = "OnBeforePrint") {
        auto r = std::make_unique<TdudReport>(nullptr);
        r->EngineOptions().NewSilentMode = simSilent;
        EXPECT_TRUE(r->LoadFromFile(File)) << r->Errors().Text();
        r->SetScriptLanguage(kLanguages[L]);
        r->ScriptText().SetText(Script(L, Body, Main));
        if (auto* band = dynamic_cast<TdudReportComponent*>(r->FindObject("MasterData1")))
            (std::string(Event) == "OnAfterPrint" ? band->OnAfterPrint : band->OnBeforePrint) = "Ev";
        return r;
    }
};

struct ScriptTimeLimit : ::testing::Test {
    std::unique_ptr<testsupport::TempDir> Dir;
    void SetUp() override {
        gui::EnsureGuiApplication();
        Dir = std::make_unique<testsupport::TempDir>();
        setenv("XDG_CONFIG_HOME", Dir->Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    // Writes the user's report settings file.
    void Write(const std::string& Text) {
        std::filesystem::create_directories(Dir->Path() + "/microterminal");
        std::ofstream(dudReportSettingsFileName()) << Text;
    }
};

// ---- The limit on every host's road ------------------------------------------------------------

// How a host prepares a report; answers what the run listed.
struct Host {
    const char* Name;
    std::function<std::string(TdudReport&)> Prepare;
};

std::string Listed(TdudReport& R) {
    return R.Errors().Text();
}

// A designer whose preview prepares the report it designs, then closes.
class PreviewingDesigner : public testsupport::NullDesigner {
public:
    using NullDesigner::NullDesigner;
    static inline bool Prepared = false;
    void StartDesign() override {
        if (Report()) Report()->PrepareReport();
        Prepared = true;
        SetModalResult(mrOk);
    }
};

const Host kHosts[] = {
    // A host that prints or exports a template prepares it first.
    {"PrintingHost",
     [](TdudReport& R) {
         R.PrintOptions().ShowDialog = false;
         if (R.PrepareReport()) ADD_FAILURE() << "prepared, and printed: " << R.Print();
         return Listed(R);
     }},
    {"ExportingHost",
     [](TdudReport& R) {
         if (R.PrepareReport()) ADD_FAILURE() << "prepared, and exported: " << R.Export(nullptr);
         return Listed(R);
     }},
    {"PreviewWindow",
     [](TdudReport& R) {
         dudRegisterPreviewWindows();
         R.PreviewOptions().Modal = false;
         R.PreviewOptions().Maximized = false;
         R.ShowReport();
         auto* p = dynamic_cast<TdudPreview*>(R.Preview);
         EXPECT_NE(p, nullptr);
         EXPECT_TRUE(QTest::qWaitFor([&] { return !R.TimerEnabled() && !R.Preparing(); }, 60000));
         const std::string listed = Listed(R);
         // The window is there and closes as usual.
         if (p && p->PreviewForm) {
             EXPECT_TRUE(p->PreviewForm->Showing());
             p->PreviewForm->Close();
             EXPECT_TRUE(QTest::qWaitFor([&] { return R.Preview == nullptr; }, 10000));
         }
         dudSetPreviewWindowFactory(nullptr);
         dudSetProgressWindowFactory(nullptr);
         return listed;
     }},
    {"DesignerPreview",
     [](TdudReport& R) {
         PreviewingDesigner::Prepared = false;
         dudRegisterPreviewPages();
         dudDesignerClass = [](TComponent* AOwner, TdudReport* AReport, bool APreviewDesigner) {
             return std::unique_ptr<TdudCustomDesigner>(
                 std::make_unique<PreviewingDesigner>(AOwner, AReport, APreviewDesigner));
         };
         R.DesignReport();
         dudDesignerClass = nullptr;
         gui::ProcessGuiEvents();
         EXPECT_TRUE(PreviewingDesigner::Prepared);
         return Listed(R);
     }},
};

struct LimitCase {
    const Host* By;
    Language In;
};

void PrintTo(const LimitCase& C, std::ostream* os) {
    *os << C.By->Name << " in " << kLanguages[C.In];
}

std::vector<LimitCase> LimitCases() {
    std::vector<LimitCase> cases;
    for (const Host& h : kHosts)
        for (Language l : {Pascal, Cpp, Basic, JScript})
            cases.push_back({&h, l});
    return cases;
}

struct EndlessScripts : ScriptTimeLimit, ::testing::WithParamInterface<LimitCase> {};

TEST_P(EndlessScripts, StopAtTheUsersLimitWithAListedError) {
    const LimitCase& c = GetParam();
    Write("[Scripts]\nTimeLimit=0.2\n");
    TemplateFile t;
    Watchdog guard(120s);
    const std::string stopped = "Script stopped after running longer than 200 ms";
    for (const bool inMain : {true, false}) {
        SCOPED_TRACE(inMain ? "main block" : "band event");
        const std::string loop = kEndless[c.In];
        auto r = t.Load(c.In, inMain ? "" : loop, inMain ? loop : "");
        const auto start = std::chrono::steady_clock::now();
        const std::string listed = c.By->Prepare(*r);
        EXPECT_NE(listed.find(stopped), std::string::npos) << listed;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        // The template is whole again: a script without the loop prepares.
        r->ScriptText().SetText(Script(c.In, "", ""));
        EXPECT_TRUE(r->PrepareReport()) << r->Errors().Text();
    }
}

std::string LimitCaseName(const ::testing::TestParamInfo<LimitCase>& Info) {
    static const char* const names[] = {"Pascal", "Cpp", "Basic", "JScript"};
    return std::string(Info.param.By->Name) + "_" + names[Info.param.In];
}

INSTANTIATE_TEST_SUITE_P(Hosts, EndlessScripts, ::testing::ValuesIn(LimitCases()), LimitCaseName);

// An expression that never ends is stopped too, and options that forgive a
// failing expression do not forgive it.
TEST_F(ScriptTimeLimit, AnEndlessExpressionStopsAndNoOptionSwallowsIt) {
    TemplateFile t;
    Watchdog guard(60s);
    for (const bool ignore : {false, true}) {
        auto r = t.Load(Pascal, "", "");
        r->ScriptText().SetText(
            "function Forever: Integer;\r\nbegin\r\n  while true do Result := 1;\r\nend;\r\n"
            "begin\r\nend.");
        r->EngineOptions().ScriptTimeLimit = 150;
        r->EngineOptions().IgnoreExprError = ignore;
        auto* memo = dynamic_cast<TdudMemoView*>(r->FindObject("Descricao"));
        ASSERT_NE(memo, nullptr);
        memo->SetText("[IIF(Forever = 1, 'a', 'b')]");
        EXPECT_FALSE(r->PrepareReport());
        EXPECT_NE(r->Errors().Text().find("Script stopped after running longer than 150 ms"),
                  std::string::npos)
            << r->Errors().Text();
    }
}

// The setting as the user writes it: a limit in seconds, 0 for none, and
// a value that is no such number listed as an error of every run, which
// then has the limit of 10 s. A host's own limit goes before the setting.
TEST_F(ScriptTimeLimit, TheUsersSettingIsReadAtEachRunAndABadOneIsListed) {
    TemplateFile t;
    Watchdog guard(120s);
    struct Case {
        const char* File;
        int Limit;
        bool Listed;
    } cases[] = {
        {nullptr, 10000, false},
        {"[Scripts]\nTimeLimit=2.5\n", 2500, false},
        {"[Scripts]\nTimeLimit=0,5\n", 500, false},
        {"[Scripts]\nTimeLimit=0\n", 0, false},
        {"[Scripts]\nTimeLimit=\n", 10000, false},
        {"[Scripts]\nTimeLimit=ten\n", 10000, true},
        {"[Scripts]\nTimeLimit=-1\n", 10000, true},
        {"[Scripts]\nTimeLimit=3601\n", 10000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File ? c.File : "no file");
        std::filesystem::remove(dudReportSettingsFileName());
        if (c.File) Write(c.File);
        auto r = t.Load(Pascal, "", "i := 1;");
        EXPECT_EQ(r->PrepareReport(), !c.Listed) << r->Errors().Text();
        EXPECT_EQ(r->ScriptTimeLimitMs(), c.Limit);
        if (c.Listed) {
            ASSERT_EQ(r->Errors().Count(), 1);
            EXPECT_NE(r->Errors()[0].find("Invalid setting TimeLimit="), std::string::npos) << r->Errors()[0];
            EXPECT_NE(r->Errors()[0].find("relatorios.ini"), std::string::npos) << r->Errors()[0];
        }
        EXPECT_GT(r->PreviewPages()->Count(), 0) << "the run went on";
    }
    // No limit: a script longer than any limit above runs to its end.
    Write("[Scripts]\nTimeLimit=0\n");
    auto r = t.Load(Pascal, "", LongLoop(1));
    EXPECT_TRUE(r->PrepareReport()) << r->Errors().Text();
    // The host's limit wins over the setting, and a load keeps it.
    Write("[Scripts]\nTimeLimit=ten\n");
    r = t.Load(Pascal, "", kEndless[Pascal]);
    r->EngineOptions().ScriptTimeLimit = 100;
    ASSERT_TRUE(r->LoadFromFile(t.File));
    r->ScriptText().SetText(Script(Pascal, "", kEndless[Pascal]));
    EXPECT_FALSE(r->PrepareReport());
    ASSERT_EQ(r->Errors().Count(), 1) << r->Errors().Text();
    EXPECT_EQ(r->Errors()[0].find("Script stopped after running longer than 100 ms"), 0u) << r->Errors()[0];
}

// ---- Cancelling a long preparation -------------------------------------------------------------

// The visible Cancel button of the window a run is shown in (the preview's
// or the progress window's), or none.
QAbstractButton* VisibleCancel() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled() && b->text() == "Cancel") return b;
    }
    return nullptr;
}

struct CancelCase {
    const char* Name;
    int Rows;
    bool LongMain, LongEvent; // a minute-long loop in the main block, in the band's OnBeforePrint
    bool OldStyle;            // shown in the progress window, not in the preview
};

void PrintTo(const CancelCase& C, std::ostream* os) {
    *os << C.Name;
}

// Each would take a minute or more.
const CancelCase kCancelCases[] = {
    {"ALongMainBlockInThePreview", 40, true, false, false},
    {"ALongEventInThePreview", 40, false, true, false},
    {"ManyRowsInThePreview", 20000000, false, false, false},
    {"ALongEventUnderTheProgressWindow", 40, false, true, true},
};

struct LongPreparation : ScriptTimeLimit, ::testing::WithParamInterface<CancelCase> {};

TEST_P(LongPreparation, IsCancelledFromItsWindowWhichAnswersMeanwhile) {
    const CancelCase& c = GetParam();
    Watchdog guard(120s);
    dudRegisterPreviewWindows();
    ListReport list(c.Rows, 1000000);
    TdudReport& r = *list.Report;
    r.EngineOptions().ScriptTimeLimit = 0;
    r.EngineOptions().DoublePass = false;
    r.PreviewOptions().Modal = false;
    r.PreviewOptions().Maximized = false;
    r.OldStyleProgress = c.OldStyle;
    r.ScriptText().SetText(Script(Pascal, c.LongEvent ? LongLoop(60) : "", c.LongMain ? LongLoop(60) : ""));
    if (c.LongEvent) list.Data->OnBeforePrint = "Ev";

    // A timer of the window's loop notes the longest wait between its ticks
    // while the run goes on, and clicks Cancel a moment after the run began.
    using clock = std::chrono::steady_clock;
    clock::time_point last{}, began{};
    clock::duration longest{};
    bool clicked = false;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const auto now = clock::now();
        if (!r.Preparing()) {
            last = {};
            return;
        }
        if (last != clock::time_point{}) longest = std::max(longest, now - last);
        last = now;
        if (began == clock::time_point{}) began = now;
        if (!clicked && now - began > 400ms)
            if (QAbstractButton* cancel = VisibleCancel()) {
                clicked = true;
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
    });
    ticks.start(10);
    const auto start = clock::now();
    r.ShowReport();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !r.TimerEnabled() && !r.Preparing(); }, 90000));
    ticks.stop();
    const auto took = clock::now() - start;

    EXPECT_TRUE(clicked) << "no Cancel was there to click";
    EXPECT_TRUE(r.Terminated());
    EXPECT_LT(took, 40s) << "cancelled long before the run's end";
    EXPECT_LT(longest, 1500ms) << "the window answered all along";
    EXPECT_EQ(r.Errors().Count(), 0) << r.Errors().Text();
    // The window is usable afterwards: it closes.
    auto* p = dynamic_cast<TdudPreview*>(r.Preview);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->PreviewForm, nullptr);
    EXPECT_FALSE(p->Busy());
    p->PreviewForm->Close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.Preview == nullptr; }, 10000));
    dudSetPreviewWindowFactory(nullptr);
    dudSetProgressWindowFactory(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Windows, LongPreparation, ::testing::ValuesIn(kCancelCases),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.Name; });

} // namespace
