// Printing from the print dialog on the private print server: a page range
// in several copies reaches the queue as one document, a job that cannot
// be delivered is never reported as printed, and the queue's device and
// options are shown and used.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <cups/cups.h>

#include "gui/Printers.h"
#include "report/dudClass.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"
#include "report/preview/dudPrinterOptionsForm.h"
#include "report/support/PrintDialogDriver.h"
#include "support/TestPrinter.h"
#include "support/TestSupport.h"

using testsupport::PrintDialogAnswer;
using testsupport::TestPrinter;

namespace {

// Four A6 pages titled "Página 1" to "Página 4", printed with the dialog.
struct DialogPrintFixture : ::testing::Test {
    // Declared before Store because Store is built on Report.get(): members are destroyed in
    // reverse order, so the pages go while the report still exists.
    std::unique_ptr<TdudReport> Report;
    std::unique_ptr<TdudPreviewPages> Store;

    void SetUp() override {
        TestPrinter();
        // No list is installed here, yet ChooseQueue dereferences dudPrinters(), so the tests rely
        // on a list being made on demand after this reset.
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
        // One band serves all four pages. The title is changed before AddObject, so each page must
        // take the text as it stands at that call; setting it afterwards would shift the titles by
        // a page.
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
        // The index is set in code, so the click handler is called by hand to make the choice take
        // effect on dudPrinters().
        d.PrintersCB->SetItemIndex(d.PrintersCB->IndexOf(Queue));
        d.PrintersCBClick(&d);
        // A fatal assertion in a helper leaves the helper only; the calling lambda goes on with
        // its next line.
        ASSERT_EQ(dudPrinters()->Printer()->Name(), Queue);
    }
};

} // namespace

using PrintingFromTheDialog = DialogPrintFixture;

TEST_F(PrintingFromTheDialog, PagesTwoToThreeInTwoCollatedCopies) {
    // Taken before printing, so that WaitForNewPdf can tell this job's file from those of earlier
    // jobs.
    const auto before = testsupport::PdfFiles(TestPrinter().Out);
    // Armed before Print, which blocks in the dialog's modal loop; the lambda runs from inside
    // that call.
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
    // Two pages in two copies make four pages in a single document.
    EXPECT_EQ(testsupport::ReadPdfInfo(pdf).Pages, 4);
    // One page per side, in the order 2, 3, 2, 3.
    std::vector<std::string> pages;
    std::string text = testsupport::ReadPdfText(pdf), page;
    // A form feed ends a page, so text is pushed when the feed arrives: "a\fb\f" gives "a" and
    // "b". Text after the last feed is not counted as a page.
    for (char c : text) {
        if (c == '\f') {
            pages.push_back(page);
            page.clear();
        } else {
            page += c;
        }
    }
    // Fatal, because the loop below indexes pages 0 to 3.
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
    // If Print throws, the assignment does not happen and printed stays false; true could come
    // only from a Print that returned normally and claimed success.
    EXPECT_THROW(printed = Store->Print(), EPrinter);
    EXPECT_FALSE(printed);
    EXPECT_TRUE(answer.Shown);
}

namespace {

// The value of a job's attribute as the print server keeps it ("" when
// it has none).
std::string JobAttribute(int JobId, const char* Name) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string printer = "ipp://localhost/printers/" + TestPrinter().Queue;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", JobId);
    // cupsDoRequest frees the request, so only the response is deleted here. With no response,
    // ippFindAttribute finds nothing, ippDelete does nothing, and the result is "".
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::string value;
    // IPP_TAG_ZERO accepts an attribute of whatever type; one that holds no string gives null and
    // leaves value empty.
    if (ipp_attribute_t* a = ippFindAttribute(response, Name, IPP_TAG_ZERO))
        if (const char* v = ippGetString(a, 0, nullptr)) value = v;
    ippDelete(response);
    return value;
}

} // namespace

TEST_F(PrintingFromTheDialog, ShowsTheQueuesDeviceAndSendsTheOptionsChosenInItsProperties) {
    std::vector<std::string> listed;
    bool optionsShown = false;
    PrintDialogAnswer answer([&](TdudPrintDialog& d) {
        ChooseQueue(d, TestPrinter().Queue);
        EXPECT_EQ(d.WhereL1->Caption(), gui::PrinterDeviceUri(TestPrinter().Queue));
        EXPECT_EQ(d.WhereL1->Caption().rfind("cups-pdf:/", 0), 0u) << d.WhereL1->Caption();
        ASSERT_TRUE(d.PropButton->Enabled());
        // The properties window runs its own modal loop: answer it from a timer.
        QTimer timer;
        // Fires every 20 ms and returns until the window is up. It stops itself before acting, so
        // the choice and the click happen once.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            TdudPrinterOptionsForm* f = TdudPrinterOptionsForm::Current();
            if (!f || !f->Showing()) return;
            timer.stop();
            optionsShown = true;
            for (const gui::PrinterOption& o : f->Options())
                listed.push_back(o.Keyword);
            EXPECT_TRUE(f->Choose("print-color-mode", "monochrome"));
            f->OkB->Click();
        });
        timer.start(20);
        // Returns when the properties window has closed; the timer's lambda runs in that window's
        // loop meanwhile.
        d.PropButton->Click();
        // Covers the case where the window did not appear and the timer is still running.
        timer.stop();
    });
    const auto before = testsupport::PdfFiles(TestPrinter().Out);
    EXPECT_TRUE(Store->Print());
    ASSERT_TRUE(answer.Shown);
    // Fatal because listed would be empty otherwise, and the checks that certain options are
    // absent would pass without having looked at anything.
    ASSERT_TRUE(optionsShown);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "print-color-mode"), listed.end());
    // What the job sets itself is not offered.
    for (const char* own : {"media", "copies", "page-ranges", "orientation-requested"})
        EXPECT_EQ(std::find(listed.begin(), listed.end(), own), listed.end()) << own;
    auto* printer = dynamic_cast<TdudPrinter*>(dudPrinters()->Printer());
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->JobOptions(),
              (std::vector<std::pair<std::string, std::string>>{{"print-color-mode", "monochrome"}}));
    // Waiting for the PDF first means that the job has been processed by the time its attributes
    // are asked for.
    ASSERT_FALSE(testsupport::WaitForNewPdf(TestPrinter().Out, before).empty());
    // The job reached the queue with the option.
    ASSERT_GT(printer->LastJobId(), 0);
    EXPECT_EQ(JobAttribute(printer->LastJobId(), "print-color-mode"), "monochrome");
}
