// Prepared reports printed on the private print server by printer name,
// without a dialog, and read back from the PDF files its queues write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/dudClass.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"
#include "support/TestPrinter.h"

using testsupport::TestPrinter;

namespace {

// Two ticket pages (72 x 120 mm) of text objects, prepared as a run would.
struct TicketFixture : ::testing::Test {
    std::unique_ptr<TdudReport> Report;
    std::unique_ptr<TdudPreviewPages> Store;

    void SetUp() override {
        TestPrinter();
        // The list is made from the print server, once per test.
        dudSetPrinters(nullptr);
        Report = std::make_unique<TdudReport>(nullptr);
        auto* page = new TdudReportPage(Report.get());
        page->SetName("Page1");
        page->SetSizeAndDimensions(256, 72, 120);
        page->LeftMargin = page->TopMargin = 5;
        auto* band = new TdudMasterData(page);
        band->SetName("MasterData1");
        band->SetBounds(0, 0, 250, 60);
        auto* title = new TdudMemoView(band);
        title->SetName("Title");
        title->SetBounds(0, 0, 250, 20);
        title->Font().SetSize(12);
        auto* amount = new TdudMemoView(band);
        amount->SetName("Amount");
        amount->SetBounds(0, 30, 250, 20);
        Store = std::make_unique<TdudPreviewPages>(Report.get());
        Store->Initialize();
        Store->AddPageAction = apAdd;
        Store->BeginPass();
        Store->AddSourcePage(page);
        const char* pages[][2] = {{"COMANDA Mesa 12", "TOTAL 15,00"}, {"COMANDA Mesa 13", "TOTAL 7,50"}};
        for (const auto& p : pages) {
            Store->AddPage(page);
            title->SetText(p[0]);
            amount->SetText(p[1]);
            Store->AddObject(band);
        }
        Store->Finish();
        Report->ReportOptions().Name = "Comanda";
        Report->PrintOptions().ShowDialog = false;
    }
    void TearDown() override { dudSetPrinters(nullptr); }

    // Prints to the named printer; the PDF that appears in Folder.
    std::string PrintTo(const std::string& Printer, const std::string& Folder) {
        const auto before = testsupport::PdfFiles(Folder);
        Report->PrintOptions().Printer = Printer;
        EXPECT_TRUE(Store->Print());
        return testsupport::WaitForNewPdf(Folder, before);
    }

    static void ExpectTickets(const std::string& Pdf) {
        ASSERT_FALSE(Pdf.empty()) << "no PDF was written";
        const auto info = testsupport::ReadPdfInfo(Pdf);
        EXPECT_EQ(info.Pages, 2);
        EXPECT_NEAR(info.WidthPt, 72 / 25.4 * 72, 1.5);
        EXPECT_NEAR(info.HeightPt, 120 / 25.4 * 72, 1.5);
        const std::string text = testsupport::ReadPdfText(Pdf);
        for (const char* t : {"COMANDA Mesa 12", "TOTAL 15,00", "COMANDA Mesa 13", "TOTAL 7,50"})
            EXPECT_NE(text.find(t), std::string::npos) << t << " missing in:\n" << text;
        // One page per ticket, in order.
        const size_t feed = text.find('\f');
        ASSERT_NE(feed, std::string::npos);
        EXPECT_LT(text.find("Mesa 12"), feed);
        EXPECT_GT(text.find("Mesa 13"), feed);
    }
};

} // namespace

using PrintingTickets = TicketFixture;

TEST_F(PrintingTickets, ByPrinterNameWithNonAsciiLetters) {
    ExpectTickets(PrintTo("Padrão", TestPrinter().Out2));
    EXPECT_EQ(dudPrinters()->Printer()->Name(), TestPrinter().Queue2);
}

TEST_F(PrintingTickets, ByPrinterNameWrittenInAnotherCase) {
    ExpectTickets(PrintTo("MT-PDF", TestPrinter().Out));
}

TEST_F(PrintingTickets, AnUnknownPrinterNameSendsNoJobToTheDefaultQueue) {
    const auto before = testsupport::PdfFiles(TestPrinter().Out);
    Report->PrintOptions().Printer = "Balcão";
    EXPECT_FALSE(Store->Print());
    EXPECT_EQ(testsupport::PdfFiles(TestPrinter().Out), before);
}

// The report hears of every page it prints, once per copy it draws: with
// collated copies each page comes once per copy, otherwise the printer
// copies it and it comes once; pages left out by the odd/even choice do
// not come at all.
TEST_F(PrintingTickets, EveryPrintedPageReachesOnPrintPageWithItsCopyNumber) {
    struct Case {
        int Copies;
        bool Collate;
        TdudPrintPages Pages;
        std::vector<std::string> Heard;
        int Sheets; // 0: left to the print server
    } cases[] = {
        {2, true, ppAll, {"Mesa 12 #1", "Mesa 13 #1", "Mesa 12 #2", "Mesa 13 #2"}, 4},
        {2, false, ppAll, {"Mesa 12 #1", "Mesa 13 #1"}, 0},
        {1, true, ppEven, {"Mesa 13 #1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Copies) + (c.Collate ? " collated" : " uncollated"));
        std::vector<std::string> heard;
        Report->OnPrintPage = [&](TdudReportPage* Page, int CopyNo) {
            std::string table = "?";
            for (TdudComponent* o : Page->AllObjects())
                if (auto* m = dynamic_cast<TdudMemoView*>(o); m && m->Text().rfind("COMANDA ", 0) == 0)
                    table = m->Text().substr(8);
            heard.push_back(table + " #" + std::to_string(CopyNo));
        };
        Report->PrintOptions().Copies = c.Copies;
        Report->PrintOptions().Collate = c.Collate;
        Report->PrintOptions().PrintPages = c.Pages;
        const std::string pdf = PrintTo(TestPrinter().Queue, TestPrinter().Out);
        ASSERT_FALSE(pdf.empty()) << "no PDF was written";
        EXPECT_EQ(heard, c.Heard);
        if (c.Sheets) {
            EXPECT_EQ(testsupport::ReadPdfInfo(pdf).Pages, c.Sheets);
        }
    }
}
