// Printing runs the report's print event (a script of the template) under
// the same limit as its preparation: an endless one stops the job at the
// limit with the script's error, and nothing reaches the queue.
#include <gtest/gtest.h>

#include <chrono>

#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/preview/dudPrinter.h"
#include "report/support/ListReport.h"
#include "report/support/Watchdog.h"
#include "script/sx_timelimit.h"
#include "support/TestPrinter.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::TestPrinter;

TEST(PrintingATemplate, AnEndlessPrintEventStopsAtTheLimitAndPrintsNothing) {
    gui::EnsureGuiApplication();
    TestPrinter();
    dudSetPrinters(nullptr);
    reporttest::Watchdog guard(120s);
    reporttest::ListReport list(20);
    TdudReport& r = *list.Report;
    r.EngineOptions().ScriptTimeLimit = 200;
    r.ScriptText().SetText("var i: Integer;\r\nprocedure Printing(Sender: TdudComponent);\r\nbegin\r\n"
                           "  while true do i := i + 1;\r\nend;\r\nbegin\r\nend.");
    r.OnReportPrint = "Printing";
    ASSERT_TRUE(r.PrepareReport()) << r.Errors().Text();
    r.PrintOptions().ShowDialog = false;
    r.PrintOptions().Printer = TestPrinter().Queue;
    const auto before = testsupport::PdfFiles(TestPrinter().Out);
    try {
        r.Print();
        ADD_FAILURE() << "printed";
    } catch (const EsxTimeLimit& e) {
        EXPECT_EQ(e.Message(), "Script stopped after running longer than 200 ms");
    }
    EXPECT_EQ(testsupport::WaitForNewPdf(TestPrinter().Out, before, 2000), "");
    dudSetPrinters(nullptr);
}
