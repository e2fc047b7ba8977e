// The printer layer against the private print server: queues, the
// default one, capabilities, and PDF jobs that reach the queue.
#include <gtest/gtest.h>

#include "gui/Graphics.h"
#include "gui/Printers.h"
#include "support/TestPrinter.h"

using namespace gui;
using testsupport::TestPrinter;

namespace {

// Gives the capabilities straight back, so it checks with EXPECT_TRUE: an ASSERT macro returns
// from the function with no value and does not compile here. When reading fails, the test is
// marked failed but goes on with whatever caps holds.
PrinterCapabilities CapsOf(const std::string& Name) {
    PrinterCapabilities caps;
    std::string error;
    EXPECT_TRUE(ReadPrinterCapabilities(Name, caps, error)) << error;
    return caps;
}

} // namespace

TEST(PlatformPrinters, ListsTheQueuesAndTheDefault) {
    const auto& tp = TestPrinter();
    const auto names = PrinterNames();
    EXPECT_NE(std::find(names.begin(), names.end(), tp.Queue), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), tp.Queue2), names.end());
    EXPECT_EQ(DefaultPrinterName(), tp.Queue);
}

TEST(PlatformPrinters, CapabilitiesNameResolutionPapersAndDefaults) {
    const auto caps = CapsOf(TestPrinter().Queue);
    EXPECT_GT(caps.DpiX, 0);
    EXPECT_EQ(caps.DpiX, caps.DpiY);
    const PrinterPaper* a4 = nullptr;
    // a4 points into caps.Papers, so caps must stay alive and unchanged while it is used. Sizes
    // are millimetres in floating point, hence the 0.01 tolerance instead of an exact comparison.
    for (const auto& p : caps.Papers)
        if (std::abs(p.Width - 210) < 0.01 && std::abs(p.Height - 297) < 0.01) a4 = &p;
    ASSERT_NE(a4, nullptr);
    EXPECT_FALSE(a4->Media.empty());
    EXPECT_FALSE(caps.Defaults.Media.empty());
    EXPECT_GT(caps.Defaults.Width, 0);
}

TEST(PlatformPrinters, UnknownPrinterHasNoCapabilities) {
    TestPrinter();
    PrinterCapabilities caps;
    std::string error;
    EXPECT_FALSE(ReadPrinterCapabilities("no-such-queue", caps, error));
    EXPECT_NE(error.find("no-such-queue"), std::string::npos);
}

TEST(PlatformPrinters, CustomPagesReachTheQueueWithTheirOwnSize) {
    const auto& tp = TestPrinter();
    const auto caps = CapsOf(tp.Queue);
    // Taken before the job starts, because WaitForNewPdf gets this list to tell the job's own file
    // from those already there.
    const auto before = testsupport::PdfFiles(tp.Out);
    PrintJob job(tp.Queue, "Two custom pages", caps);
    PrinterSettings s;
    s.Width = 72;
    s.Height = 200;
    for (const char* text : {"FIRST PAGE TEXT", "SECOND PAGE TEXT"}) {
        job.StartPage(s);
        TCanvas& c = job.Canvas();
        c.Font().SetName("Arial");
        c.Font().SetSize(12);
        c.TextOut(50, 100, text);
        job.EndPage();
    }
    EXPECT_GT(job.Finish(), 0);
    const std::string pdf = testsupport::WaitForNewPdf(tp.Out, before);
    ASSERT_FALSE(pdf.empty());
    const auto info = testsupport::ReadPdfInfo(pdf);
    EXPECT_EQ(info.Pages, 2);
    // Millimetres to points, at 72 points to the inch: 72 mm gives 204.09 and 200 mm gives 566.93,
    // with 1.5 points allowed for rounding.
    EXPECT_NEAR(info.WidthPt, 72 / 25.4 * 72, 1.5);
    EXPECT_NEAR(info.HeightPt, 200 / 25.4 * 72, 1.5);
    const std::string text = testsupport::ReadPdfText(pdf);
    EXPECT_NE(text.find("FIRST PAGE TEXT"), std::string::npos) << text;
    EXPECT_NE(text.find("SECOND PAGE TEXT"), std::string::npos) << text;
}

TEST(PlatformPrinters, AJobTheServiceRefusesIsAnError) {
    const auto& tp = TestPrinter();
    // The capabilities come from a real queue, so pages can be laid out for a queue that does not
    // exist. StartPage and TextOut stand outside EXPECT_THROW: the refusal must surface in Finish.
    const auto caps = CapsOf(tp.Queue);
    PrintJob job("no-such-queue", "Lost", caps);
    PrinterSettings s;
    s.Width = 72;
    s.Height = 100;
    job.StartPage(s);
    job.Canvas().TextOut(10, 10, "x");
    EXPECT_THROW(job.Finish(), EPrinter);
}
