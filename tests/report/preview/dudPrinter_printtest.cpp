// The printer list and printers of the report engine against the private
// print server.
#include <gtest/gtest.h>

#include "gui/Printers.h"
#include "report/preview/dudPrinter.h"
#include "support/TestPrinter.h"

using testsupport::TestPrinter;

// Both names come from the test server: Queue is its default, so the list must select and
// initialise it without being told. Looking up "padrão" must lead to Queue2, whose own spelling is
// what Name gives back.
TEST(dudPrintersOnServer, ListsTheQueuesAndSelectsTheDefault) {
    const auto& tp = TestPrinter();
    TdudPrinters list;
    EXPECT_TRUE(list.HasPhysicalPrinters());
    ASSERT_NE(list.IndexOf(tp.Queue), -1);
    ASSERT_NE(list.Printer(), nullptr);
    EXPECT_EQ(list.Printer()->Name(), tp.Queue);
    EXPECT_TRUE(list.Printer()->Initialized());
    const int padrao = list.IndexOf("padrão");
    ASSERT_NE(padrao, -1);
    EXPECT_EQ(list.Items(padrao)->Name(), tp.Queue2);
    EXPECT_EQ(list.IndexOf("no-such-queue"), -1);
}

TEST(dudPrintersOnServer, APrinterKnowsItsPapersAndResolution) {
    const auto& tp = TestPrinter();
    TdudPrinter p(tp.Queue2, "");
    p.Init();
    ASSERT_TRUE(p.Initialized());
    EXPECT_GT(p.DPI().X, 0);
    EXPECT_NE(p.PaperIndex(9), -1); // A4
    EXPECT_NE(p.PaperIndex(1), -1); // Letter
    // Entry 0 is the custom size; the printer's own papers follow it.
    EXPECT_EQ(p.Papers()[0], "Custom");
    EXPECT_GT(p.DefPaperWidth(), 0);

    TdudPrinter missing("no-such-queue", "");
    // An unknown queue makes Init leave Initialized false; it does not throw.
    missing.Init();
    EXPECT_FALSE(missing.Initialized());
}

TEST(dudPrintersOnServer, PagesOfTheirOwnSizeReachTheQueue) {
    const auto& tp = TestPrinter();
    TdudPrinter p(tp.Queue2, "");
    p.Init();
    ASSERT_TRUE(p.Initialized());
    // The files already there are noted before the job is handed over, so that WaitForNewPdf can
    // tell its output from that of earlier jobs.
    const auto before = testsupport::PdfFiles(tp.Out2);
    p.SetTitle("Ticket job");
    // Paper 256 is a custom size, here 72 by 120 mm; source 7 leaves the tray to the printer.
    p.SetPrintParams(256, 72, 120, poPortrait, 7, dmNone, 1);
    p.BeginDoc();
    for (const char* text : {"PAGE ONE", "PAGE TWO"}) {
        p.BeginPage();
        TCanvas& c = p.Canvas();
        c.Font().SetName("Arial");
        c.Font().SetSize(10);
        c.TextOut(20, 40, text);
        p.EndPage();
    }
    p.EndDoc();
    EXPECT_GT(p.LastJobId(), 0);
    EXPECT_FALSE(p.Printing());
    const std::string pdf = testsupport::WaitForNewPdf(tp.Out2, before);
    ASSERT_FALSE(pdf.empty());
    const auto info = testsupport::ReadPdfInfo(pdf);
    EXPECT_EQ(info.Pages, 2);
    // 72 mm are 72 / 25.4 * 72 = 204.1 points and 120 mm are 340.2. The tolerance of 1.5 points is
    // about half a millimetre, so a page that fell back to A4, 595 points wide, fails.
    EXPECT_NEAR(info.WidthPt, 72 / 25.4 * 72, 1.5);
    EXPECT_NEAR(info.HeightPt, 120 / 25.4 * 72, 1.5);
    const std::string text = testsupport::ReadPdfText(pdf);
    EXPECT_NE(text.find("PAGE ONE"), std::string::npos) << text;
    EXPECT_NE(text.find("PAGE TWO"), std::string::npos) << text;
}

TEST(dudPrintersOnServer, AJobThatCannotBeHandedOverIsReported) {
    const auto& tp = TestPrinter();
    // A printer that was there when the list was made and is gone when
    // the job is handed over.
    class VanishingPrinter : public TdudPrinter {
    public:
        // The base class gets the name with "gone-" before it, which is where the job goes, while
        // FQueue keeps the real queue for the capabilities. Init therefore succeeds and the
        // failure first shows in EndDoc.
        VanishingPrinter(const std::string& Queue) : TdudPrinter("gone-" + Queue, ""), FQueue(Queue) {}

    protected:
        bool ReadCapabilities(gui::PrinterCapabilities& Caps, std::string& Error) override {
            return gui::ReadPrinterCapabilities(FQueue, Caps, Error);
        }

    private:
        std::string FQueue;
    };
    VanishingPrinter p(tp.Queue);
    p.Init();
    ASSERT_TRUE(p.Initialized());
    p.SetPrintParams(256, 72, 100, poPortrait, 7, dmNone, 1);
    p.BeginDoc();
    p.BeginPage();
    p.Canvas().TextOut(10, 10, "lost");
    p.EndPage();
    EXPECT_THROW(p.EndDoc(), EPrinter);
    // The printer is ready for the next job all the same.
    EXPECT_FALSE(p.Printing());
}
