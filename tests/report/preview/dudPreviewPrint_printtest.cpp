// Printing from the preview window through its print dialog on the
// private print server: the chosen pages and copies reach the queue.
#include <gtest/gtest.h>

#include <QTest>

#include "gui/GuiApplication.h"
#include "gui/Printers.h"
#include "report/dudClass.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPrinter.h"
#include "report/support/ListReport.h"
#include "report/support/PrintDialogDriver.h"
#include "support/TestPrinter.h"
#include "support/TestSupport.h"

using testsupport::PrintDialogAnswer;
using testsupport::TestPrinter;

TEST(PrintingFromThePreview, PagesTwoToThreeInTwoCopiesReachTheQueue) {
    gui::EnsureGuiApplication();
    TestPrinter();
    dudSetPrinters(nullptr);
    testsupport::TempDir settings;
    // Settings kept under the user's configuration folder go to a temporary one, so the test
    // neither reads nor changes the real ones. The variable is removed again at the end.
    setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    reporttest::ListReport list(200);
    list.Report->PrintOptions().ShowDialog = true;
    ASSERT_TRUE(list.Report->PrepareReport());
    // Four pages or more, so that the range 2-3 leaves out a page on either side.
    ASSERT_GE(list.Store().GetCount(), 4);
    list.Report->PreviewOptions().Maximized = false;
    TdudPreviewForm form(nullptr);
    form.Init(list.Report);
    form.Show();
    QTest::qWait(20);
    ASSERT_TRUE(form.PrintB->Enabled());

    // The files already there are noted before printing, so the new one can be told apart.
    const auto before = testsupport::PdfFiles(TestPrinter().Out);
    // Has to exist before the click, because the dialog opens during it and is answered from here.
    // PrintersCBClick is called by hand after the printer is chosen.
    PrintDialogAnswer answer([](TdudPrintDialog& d) {
        d.PrintersCB->SetItemIndex(d.PrintersCB->IndexOf(TestPrinter().Queue));
        d.PrintersCBClick(&d);
        d.PagesRG->SetItemIndex(2);
        d.PageNumbersE->SetText("2-3");
        d.CopiesE->SetText("2");
        // Collated copies come out as 2, 3, 2, 3 and not 2, 2, 3, 3; the order of the sheets is
        // checked below.
        d.CollateCB->SetChecked(true);
    });
    form.PrintB->Click();
    EXPECT_TRUE(answer.Shown);
    const std::string pdf = testsupport::WaitForNewPdf(TestPrinter().Out, before);
    ASSERT_FALSE(pdf.empty()) << "no PDF was written";
    // Two pages in two copies.
    EXPECT_EQ(testsupport::ReadPdfInfo(pdf).Pages, 4);
    // A form feed ends each page's text. One after the last page leaves an extra empty entry, so
    // at least four are asked for, not exactly four.
    std::vector<std::string> pages(1);
    for (char c : testsupport::ReadPdfText(pdf))
        if (c == '\f')
            pages.emplace_back();
        else
            pages.back() += c;
    ASSERT_GE(pages.size(), 4u);
    const char* want[] = {"Folha 2", "Folha 3", "Folha 2", "Folha 3"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(pages[i].find(want[i]), std::string::npos) << "sheet " << i + 1 << ":\n" << pages[i];
        for (const char* other : {"Folha 1", "Folha 4"})
            EXPECT_EQ(pages[i].find(other), std::string::npos) << "sheet " << i + 1;
    }
    EXPECT_FALSE(form.Preview->Locked());
    dudSetPrinters(nullptr);
    unsetenv("XDG_CONFIG_HOME");
}

TEST(PrintingFromThePreview, AJobTheQueueRefusesIsAnErrorAndThePreviewStaysUsable) {
    gui::EnsureGuiApplication();
    TestPrinter();
    dudSetPrinters(nullptr);
    testsupport::TempDir settings;
    setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    reporttest::ListReport list(100);
    list.Report->PrintOptions().ShowDialog = true;
    ASSERT_TRUE(list.Report->PrepareReport());
    list.Report->PreviewOptions().Maximized = false;
    TdudPreviewForm form(nullptr);
    form.Init(list.Report);
    form.Show();
    PrintDialogAnswer answer([](TdudPrintDialog& d) {
        d.PrintersCB->SetItemIndex(d.PrintersCB->IndexOf(TestPrinter().Refusing));
        d.PrintersCBClick(&d);
    });
    // Print is called directly, not through the button, so the exception arrives here. The preview
    // must be unlocked even when printing ends this way.
    EXPECT_THROW(form.Preview->Print(), EPrinter);
    EXPECT_TRUE(answer.Shown);
    EXPECT_FALSE(form.Preview->Locked());
    EXPECT_TRUE(form.PrintB->Enabled());
    dudSetPrinters(nullptr);
    unsetenv("XDG_CONFIG_HOME");
}
