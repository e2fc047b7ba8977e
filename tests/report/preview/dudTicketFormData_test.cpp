// The order ticket kept in its host's form data: the module's form written
// with the ticket read from its template, then read into a module whose
// report is empty, must prepare and print the same ticket, call for call,
// as the report read from the template.
#include <gtest/gtest.h>

#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "gui/RecordingCanvas.h"
#include "report/preview/dudPrinter.h"
#include "report/support/OrderTicket.h"

namespace {

// A printer that keeps every call it is asked to draw, page by page.
class RecordingPrinter : public TdudVirtualPrinter {
public:
    RecordingPrinter(const std::string& Name, std::string& Out) : TdudVirtualPrinter(Name, ""), FOut(Out) {}
    void BeginDoc() override {
        FPrinting = true;
        FOut += "BeginDoc(" + FTitle + ")\n";
    }
    void BeginPage() override {
        FPage = std::make_unique<TRecordingCanvas>(203);
        FCanvas->SetTarget(FPage.get());
    }
    void EndPage() override {
        for (const std::string& call : FPage->Calls())
            FOut += call + "\n";
        FOut += "EndPage\n";
        FCanvas->SetTarget(nullptr);
    }
    void EndDoc() override {
        FPrinting = false;
        FOut += "EndDoc\n";
    }
    void SetPrintParams(int APaperSize, double APaperWidth, double APaperHeight,
                        TPrinterOrientation AOrientation, int ABin, TdudDuplexMode ADuplex,
                        int ACopies) override {
        TdudVirtualPrinter::SetPrintParams(APaperSize, APaperWidth, APaperHeight, AOrientation, ABin, ADuplex,
                                           ACopies);
        FOut += "Set(" + std::to_string(APaperSize) + "," + FloatToStr(APaperWidth) + "," +
                FloatToStr(APaperHeight) + ")\n";
    }

private:
    std::string& FOut;
    std::unique_ptr<TRecordingCanvas> FPage;
};

// The print service for the test: one printer, "Cozinha", that records.
class PrinterScope {
public:
    explicit PrinterScope(std::string& Out) {
        preview_detail::PrinterSystem s;
        s.EnumPrinters = [] { return std::vector<std::string>{"Cozinha"}; };
        s.DefaultPrinter = [] { return std::string("Cozinha"); };
        s.CreatePrinter = [&Out](const std::string& Name,
                                 const std::string&) -> std::unique_ptr<TdudCustomPrinter> {
            return std::make_unique<RecordingPrinter>(Name, Out);
        };
        FOld = dudSetPrinters(std::make_unique<TdudPrinters>(s));
    }
    ~PrinterScope() { dudSetPrinters(std::move(FOld)); }

private:
    std::unique_ptr<TdudPrinters> FOld;
};

std::string Template(TdudReport& Report) {
    TStringStream s("");
    Report.SaveToStream(s);
    return s.DataString();
}

// The prepared pages as the prepared-report file has them.
std::string Prepared(reporttest::OrderTicket& Ticket) {
    EXPECT_TRUE(Ticket.Report->PrepareReport(true)) << Ticket.Report->Errors().Text();
    TStringStream s("");
    Ticket.Store().SaveToStream(s);
    return s.DataString();
}

std::string Printed(reporttest::OrderTicket& Ticket) {
    std::string out;
    PrinterScope scope(out);
    Ticket.Report->PrintOptions().Printer = "Cozinha";
    Ticket.Report->PrintOptions().ShowDialog = false;
    EXPECT_TRUE(Ticket.Report->Print());
    return out;
}

struct TicketFormData : ::testing::Test {
    TFormatSettings Saved = FormatSettings();
    void SetUp() override { FormatSettings() = TFormatSettings::Brazil(); }
    void TearDown() override {
        FormatSettings() = Saved;
        dudSetEngineFactory(nullptr);
        dudSetPreviewPagesFactory(nullptr);
    }
};

} // namespace

TEST_F(TicketFormData, TheTicketReadFromFormDataPreparesAndPrintsAsFromItsTemplate) {
    reporttest::FixedClock clock;
    reporttest::OrderTicket fromTemplate(3);

    // The same module with an empty report, read from the form.
    reporttest::OrderTicket fromForm(3, reporttest::OrderTicket::Start::Empty);
    ASSERT_EQ(fromForm.Report->FindObject("mdCabecalho"), nullptr);
    ASSERT_NO_THROW(fromForm.ReadFormData(fromTemplate.FormData()));
    EXPECT_EQ(Template(*fromForm.Report), Template(*fromTemplate.Report));
    ASSERT_EQ(fromForm.Report->DataSets().Count(), 1);
    EXPECT_EQ(fromForm.Report->DataSets().Items(0)->DataSetName(), "GuiaComanda");

    const std::string expected = Prepared(fromTemplate);
    ASSERT_EQ(fromTemplate.Store().Count(), 1);
    EXPECT_NE(expected.find("COMANDA PICANHA NA CHAPA"), std::string::npos) << expected;
    EXPECT_NE(expected.find("15/03/2024 12:34:56"), std::string::npos) << expected;
    EXPECT_EQ(Prepared(fromForm), expected);

    const std::string printed = Printed(fromTemplate);
    EXPECT_NE(printed.find("R$ 16,50"), std::string::npos) << printed;
    EXPECT_EQ(Printed(fromForm), printed);
}
