// Printing from the print dialog on the private print server: a page range
// in several copies reaches the queue as one document, and a job that
// cannot be delivered is never reported as printed.
#include <gtest/gtest.h>

#include "gui/Printers.h"
#include "report/dudClass.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"
#include "report/support/PrintDialogDriver.h"
#include "support/TestPrinter.h"
#include "support/TestSupport.h"

using testsupport::PrintDialogAnswer;
using testsupport::TestPrinter;

namespace {

// Four A6 pages titled "Página 1" to "Página 4", printed with the dialog.
struct DialogPrintFixture : ::testing::Test {
    std::unique_ptr<TdudReport> Report;
    std::unique_ptr<TdudPreviewPages> Store;

    void SetUp() override {
        TestPrinter();
        dudSetPrinters(nullptr);
        Report = std::make_unique<TdudReport>(nullptr);
        auto* page = new TdudReportPage(Report.get());
        page->SetName("Page1");
        page->SetSizeAndDimensions(256, 105, 148);
        auto* band = new TdudMasterData(page);
        band->SetName("MasterData1");
        band->SetBounds(0, 0, 300, 40);
        auto* title = new TdudMemoView(band);
        title->SetName("Title");
        title->SetBounds(0, 0, 300, 30);
        title->Font().SetSize(14);
        Store = std::make_unique<TdudPreviewPages>(Report.get());
        Store->Initialize();
        Store->AddPageAction = apAdd;
        Store->BeginPass();
        Store->AddSourcePage(page);
        for (int i = 1; i <= 4; ++i) {
            Store->AddPage(page);
            title->SetText("Página " + std::to_string(i));
            Store->AddObject(band);
        }
        Store->Finish();
        Report->ReportOptions().Name = "Relatório";
        Report->PrintOptions().ShowDialog = true;
    }
    void TearDown() override { dudSetPrinters(nullptr); }

    // Chooses the queue named Queue in the dialog.
    static void ChooseQueue(TdudPrintDialog& d, const std::string& Queue) {
        d.PrintersCB->SetItemIndex(d.PrintersCB->IndexOf(Queue));
        d.PrintersCBClick(&d);
        ASSERT_EQ(dudPrinters()->Printer()->Name(), Queue);
    }
};

} // namespace

using PrintingFromTheDialog = DialogPrintFixture;

TEST_F(PrintingFromTheDialog, PagesTwoToThreeInTwoCollatedCopies) {
    const auto before = testsupport::PdfFiles(TestPrinter().Out);
    PrintDialogAnswer answer([](TdudPrintDialog& d) {
        ChooseQueue(d, TestPrinter().Queue);
        d.PagesRG->SetItemIndex(2);
        d.PageNumbersE->SetText("2-3");
        d.CopiesE->SetText("2");
        d.CollateCB->SetChecked(true);
    });
    EXPECT_TRUE(Store->Print());
    EXPECT_TRUE(answer.Shown);
    const std::string pdf = testsupport::WaitForNewPdf(TestPrinter().Out, before);
    ASSERT_FALSE(pdf.empty()) << "no PDF was written";
    EXPECT_EQ(testsupport::ReadPdfInfo(pdf).Pages, 4);
    // One page per side, in the order 2, 3, 2, 3.
    std::vector<std::string> pages;
    std::string text = testsupport::ReadPdfText(pdf), page;
    for (char c : text) {
        if (c == '\f') {
            pages.push_back(page);
            page.clear();
        } else {
            page += c;
        }
    }
    ASSERT_EQ(pages.size(), 4u) << text;
    const char* want[] = {"Página 2", "Página 3", "Página 2", "Página 3"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(pages[i].find(want[i]), std::string::npos) << "page " << i + 1 << ":\n" << pages[i];
        for (const char* other : {"Página 1", "Página 4"})
            EXPECT_EQ(pages[i].find(other), std::string::npos) << "page " << i + 1;
    }
    // The dialog's choices served this job only.
    EXPECT_EQ(Report->PrintOptions().Copies, 1);
    EXPECT_EQ(Report->PrintOptions().PageNumbers, "");
}

TEST_F(PrintingFromTheDialog, AJobTheQueueRefusesIsNeverReportedAsPrinted) {
    PrintDialogAnswer answer([](TdudPrintDialog& d) { ChooseQueue(d, TestPrinter().Refusing); });
    bool printed = false;
    EXPECT_THROW(printed = Store->Print(), EPrinter);
    EXPECT_FALSE(printed);
    EXPECT_TRUE(answer.Shown);
}
