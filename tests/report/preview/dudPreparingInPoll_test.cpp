// A report prepared while another report's script is running, from the
// window input that the running script lets in (a timer of the window's
// loop that prints an order ticket, say): the second report is prepared
// whole, in each of the four languages the first one's script is in.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <chrono>
#include <string>

#include "gui/GuiApplication.h"
#include "platform/Dispatcher.h"
#include "report/dudClass.h"
#include "report/dudVariables.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"
#include "report/support/Watchdog.h"

using reporttest::ListReport;
using reporttest::Watchdog;

namespace {

// A window that, the first time it is let take its input, prepares another
// report, and then tells the running script to stop waiting.
class PreparingWindow : public TdudCustomPreviewHost {
public:
    PreparingWindow(TdudReport& Running, TdudReport& Other)
        : TdudCustomPreviewHost(nullptr), R(Running), O(Other) {}
    void Init(TdudReport*, TdudCustomPreviewPages*) override {}
    void UnInit() override {}
    void ProcessPendingInput() override {
        if (Polled) return;
        Polled = true;
        Prepared = O.PrepareReport();
        Pages = O.PreviewPages() ? O.PreviewPages()->Count() : -1;
        R.Variables().SetVariable("polled", Variant(1));
    }
    TdudReport& R;
    TdudReport& O;
    bool Polled = false;
    bool Prepared = false;
    int Pages = -1;
};

struct Waiting {
    const char* Language;
    const char* Script; // waits until the window has prepared the other report
    const char* Marked; // the other report's own script: notes it ran
};

const Waiting kWaiting[] = {
    {"PascalScript",
     "var i: Integer;\r\nbegin\r\n  i := 0;\r\n"
     "  while (Report.Variables['polled'] = 0) and (i < 50000000) do i := i + 1;\r\nend.",
     "begin\r\n  Report.Variables['ran'] := 1;\r\nend."},
    {"C++Script",
     "int i;\r\n{\r\n  i = 0;\r\n"
     "  while ((Report.Variables[\"polled\"] == 0) && (i < 50000000)) i = i + 1;\r\n}",
     "{\r\n  Report.Variables[\"ran\"] = 1;\r\n}"},
    {"BasicScript",
     "Dim i\r\ni = 0\r\nWhile (Report.Variables[\"polled\"] = 0) And (i < 50000000)\r\n  i = i + "
     "1\r\nWend\r\n",
     "Report.Variables[\"ran\"] = 1\r\n"},
    {"JScript", "var i = 0;\r\nwhile ((Report.Variables[\"polled\"] == 0) && (i < 50000000)) i = i + 1;\r\n",
     "Report.Variables[\"ran\"] = 1;\r\n"},
};

// Every memo text of every prepared page.
std::string Texts(TdudReport& R) {
    auto* store = dynamic_cast<TdudPreviewPages*>(R.PreviewPages());
    std::string out;
    for (int i = 0; store && i < store->GetCount(); ++i)
        for (TdudComponent* c : store->GetPage(i)->AllObjects())
            if (auto* m = dynamic_cast<TdudCustomMemoView*>(c)) out += "[" + m->Text() + "]";
    return out;
}

TEST(PreparingInPoll, AReportPreparedWhileAnotherOnesScriptRunsIsPreparedWhole) {
    gui::EnsureGuiApplication();
    for (const Waiting& w : kWaiting) {
        SCOPED_TRACE(w.Language);
        ListReport running(3), other(3);
        for (ListReport* list : {&running, &other}) {
            // Texts every language reads alike: names, no expressions to compile.
            list->Group->OutlineText = "R.\"grupo\"";
            dynamic_cast<TdudMemoView&>(*list->Report->FindObject("Valor")).SetText("[R.\"valor\"]");
        }
        other.Report->SetScriptLanguage(w.Language);
        other.Report->ScriptText().SetText(w.Marked);
        other.Report->Variables().SetVariable("ran", Variant(0));
        running.Report->SetScriptLanguage(w.Language);
        running.Report->ScriptText().SetText(w.Script);
        running.Report->Variables().SetVariable("polled", Variant(0));
        PreparingWindow window(*running.Report, *other.Report);
        running.Report->SetPreview(&window);

        EXPECT_TRUE(running.Report->PrepareReport()) << running.Report->Errors().Text();
        running.Report->SetPreview(nullptr);
        ASSERT_TRUE(window.Polled) << "the running script never let the window in";
        EXPECT_TRUE(window.Prepared) << other.Report->Errors().Text();
        EXPECT_EQ(window.Pages, 1);
        EXPECT_EQ(other.Report->Variables().GetVariable("ran").AsInteger(), 1);
        EXPECT_NE(Texts(*other.Report).find("[Produto numero 3]"), std::string::npos) << Texts(*other.Report);
        EXPECT_EQ(running.Report->PreviewPages()->Count(), 1);
    }
}

// The same through the preview window: the first report is shown, and a
// timer of the window's loop prepares the second one while the first one's
// main block waits.
TEST(PreparingInPoll, ATimerOfThePreviewWindowsLoopPreparesAnotherReportWhole) {
    using namespace std::chrono_literals;
    gui::EnsureGuiApplication();
    Watchdog guard(120s);
    dudRegisterPreviewWindows();
    for (const Waiting& w : kWaiting) {
        SCOPED_TRACE(w.Language);
        ListReport running(3), other(3);
        for (ListReport* list : {&running, &other}) {
            list->Group->OutlineText = "R.\"grupo\"";
            dynamic_cast<TdudMemoView&>(*list->Report->FindObject("Valor")).SetText("[R.\"valor\"]");
        }
        TdudReport& r = *running.Report;
        r.EngineOptions().DestroyForms = true;
        other.Report->EngineOptions().DoublePass = true;
        r.PreviewOptions().Modal = false;
        r.PreviewOptions().Maximized = false;
        r.SetScriptLanguage(w.Language);
        r.ScriptText().SetText(w.Script);
        r.Variables().SetVariable("polled", Variant(0));
        other.Report->SetScriptLanguage(w.Language);
        other.Report->ScriptText().SetText(w.Marked);
        other.Report->Variables().SetVariable("ran", Variant(0));

        bool fired = false, prepared = false;
        int pages = -1;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (fired || !r.Preparing()) return;
            fired = true;
            prepared = other.Report->PrepareReport();
            pages = other.Report->PreviewPages() ? other.Report->PreviewPages()->Count() : -1;
            r.Variables().SetVariable("polled", Variant(1));
        });
        timer.start(10);
        r.ShowReport();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !r.TimerEnabled() && !r.Preparing(); }, 60000));
        timer.stop();
        EXPECT_TRUE(fired);
        EXPECT_EQ(prepared, pages == 1) << other.Report->Errors().Text();
        EXPECT_EQ(pages, 1) << other.Report->Errors().Text();
        EXPECT_EQ(other.Report->Variables().GetVariable("ran").AsInteger(), 1);
        EXPECT_NE(Texts(*other.Report).find("[Produto numero 3]"), std::string::npos) << Texts(*other.Report);
        EXPECT_EQ(r.Errors().Count(), 0) << r.Errors().Text();
        if (auto* p = dynamic_cast<TdudPreview*>(r.Preview); p && p->PreviewForm) {
            p->PreviewForm->Close();
            EXPECT_TRUE(QTest::qWaitFor([&] { return r.Preview == nullptr; }, 10000));
        }
    }
    dudSetPreviewWindowFactory(nullptr);
    dudSetProgressWindowFactory(nullptr);
}

} // namespace
