// The order ticket kept in its host's form data printed on the private
// print server: the queue receives the same ticket as from its template.
#include <gtest/gtest.h>

#include "framework/FormatSettings.h"
#include "report/preview/dudPrinter.h"
#include "report/support/OrderTicket.h"
#include "support/TestPrinter.h"

using testsupport::TestPrinter;

namespace {

// Format settings, printers and the two factories are shared by the whole process, so the fixture
// puts the saved settings back and clears the rest after each test.
struct TicketOnTheQueue : ::testing::Test {
    // Copied when the fixture is constructed, before SetUp switches to the Brazilian settings.
    TFormatSettings Saved = FormatSettings();
    reporttest::FixedClock Clock;
    void SetUp() override {
        TestPrinter();
        dudSetPrinters(nullptr);
        FormatSettings() = TFormatSettings::Brazil();
    }
    void TearDown() override {
        FormatSettings() = Saved;
        dudSetPrinters(nullptr);
        dudSetEngineFactory(nullptr);
        dudSetPreviewPagesFactory(nullptr);
    }

    // The PDF the default queue writes for the ticket.
    static std::string Print(reporttest::OrderTicket& Ticket) {
        // Listed before printing, so that the wait below can tell this ticket's PDF from those
        // already there, such as the first ticket's when the second prints.
        const auto before = testsupport::PdfFiles(TestPrinter().Out);
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(Ticket.Report->PrepareReport(true)) << Ticket.Report->Errors().Text();
        Ticket.Report->PrintOptions().Printer = TestPrinter().Queue;
        Ticket.Report->PrintOptions().ShowDialog = false;
        EXPECT_TRUE(Ticket.Report->Print());
        return testsupport::WaitForNewPdf(TestPrinter().Out, before);
    }
};

} // namespace

TEST_F(TicketOnTheQueue, TheTicketFromFormDataPrintsAsFromItsTemplate) {
    reporttest::OrderTicket fromTemplate(2);
    reporttest::OrderTicket fromForm(2, reporttest::OrderTicket::Start::Empty);
    // The empty report gets its content only here, before either ticket is prepared.
    fromForm.ReadFormData(fromTemplate.FormData());

    const std::string expected = Print(fromTemplate);
    const std::string printed = Print(fromForm);
    ASSERT_FALSE(expected.empty()) << "the ticket from the template was not printed";
    ASSERT_FALSE(printed.empty()) << "the ticket from the form was not printed";
    const auto a = testsupport::ReadPdfInfo(expected), b = testsupport::ReadPdfInfo(printed);
    EXPECT_EQ(b.Pages, a.Pages);
    EXPECT_DOUBLE_EQ(b.WidthPt, a.WidthPt);
    EXPECT_DOUBLE_EQ(b.HeightPt, a.HeightPt);
    const std::string text = testsupport::ReadPdfText(expected);
    // Known values are looked for first, since two blank tickets would also compare equal below.
    // The decimal comma follows the settings made in SetUp.
    EXPECT_NE(text.find("R$ 33,00"), std::string::npos) << text;
    EXPECT_NE(text.find("15/03/2024"), std::string::npos) << text;
    EXPECT_EQ(testsupport::ReadPdfText(printed), text);
}
