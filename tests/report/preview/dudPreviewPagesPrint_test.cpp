// Printing prepared pages on a printer that records what it is asked to do:
// page ranges, order, copies, duplex, paper sources, sheet modes, the order
// ticket's calls, and the failures a caller must hear of.
#include <gtest/gtest.h>

#include "gui/Printers.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "report/dudVariables.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"

namespace {

// What the printer was asked, in order; a page is noted by the title memo
// text drawn on it.
struct Log {
    std::vector<std::string> Calls;
    // Entries are parted by single spaces and hold none themselves as long as the document title
    // has none, so a test can compare a whole job with one string. An empty log gives an empty
    // string.
    std::string Joined() const {
        std::string s;
        for (const auto& c : Calls)
            s += (s.empty() ? "" : " ") + c;
        return s;
    }
};

// Stands in for a real queue: a page is drawn on a recording canvas and boiled down to one log
// entry when it ends, while parameter and document calls are logged as they come. Tests reach it
// through PrinterScope::Printer().
class RecordingPrinter : public TdudVirtualPrinter {
public:
    RecordingPrinter(const std::string& Name, Log& L, bool Valid = true)
        : TdudVirtualPrinter(Name, ""), FLog(L), FValid(Valid) {}
    void Init() override {
        // An invalid printer skips the base Init as well, so it stays in the list without being
        // initialised. Print must notice this and answer false.
        if (!FValid) return;
        TdudVirtualPrinter::Init();
        // Unprintable margins in millimetres. They are not zero and differ from each other, so a
        // missing offset or swapped axes would show in the recorded coordinates.
        FLeftMargin = 4;
        FTopMargin = 3;
    }
    void BeginDoc() override {
        FPrinting = true;
        FLog.Calls.push_back("BeginDoc(" + FTitle + ")");
    }
    // Each page gets a fresh canvas at 600 dots per inch. Nothing is logged yet, because the
    // page's name is known only once its texts are drawn.
    void BeginPage() override {
        FPage = std::make_unique<TRecordingCanvas>(600);
        FCanvas->SetTarget(FPage.get());
    }
    // Names the page by the title found among its TextOut calls. The quotes are part of the
    // search, so "P1" does not match "P10". A page without one of the five titles is logged as
    // "side", which is how the filler side of a duplex job appears; a sixth title would need
    // adding here.
    void EndPage() override {
        std::string page = "side";
        for (const auto& c : FPage->CallsOf("TextOut"))
            for (const char* t : {"P1", "P2", "P3", "P4", "P5"})
                if (c.find(std::string("\"") + t + "\"") != std::string::npos) page = t;
        FLog.Calls.push_back(page);
        // Keeps the calls of the first page since the list was last empty, so later pages and
        // later jobs do not overwrite it. A test that wants the next job's page must clear it
        // first.
        if (FirstPageCalls.empty()) FirstPageCalls = FPage->Calls();
        // The next BeginPage destroys this canvas, so the printer's canvas must not go on pointing
        // at it.
        FCanvas->SetTarget(nullptr);
    }
    void EndDoc() override {
        FPrinting = false;
        // The call is logged and the printing state dropped before the possible throw, so a
        // refused job still leaves the printer out of its printing state.
        FLog.Calls.push_back("EndDoc");
        if (FailEndDoc) throw EPrinter("queue refused the job");
    }
    void Abort() override {
        FLog.Calls.push_back("Abort");
        FPrinting = false;
    }
    void SetPrintParams(int APaperSize, double APaperWidth, double APaperHeight,
                        TPrinterOrientation AOrientation, int ABin, TdudDuplexMode ADuplex,
                        int ACopies) override {
        TdudVirtualPrinter::SetPrintParams(APaperSize, APaperWidth, APaperHeight, AOrientation, ABin, ADuplex,
                                           ACopies);
        // Set again after the base call, so the margins are 4 and 3 whatever that call leaves in
        // them.
        FLeftMargin = 4;
        FTopMargin = 3;
        char buf[160];
        // %g drops trailing zeros, so a height of 100 reads "100" and 183.4 stays "183.4". The
        // last field is the number of copies asked of the printer itself, not the number of times
        // pages are sent.
        std::snprintf(buf, sizeof buf, "Set(%d,%g,%g,%s,bin%d,dup%d,x%d)", APaperSize, APaperWidth,
                      APaperHeight, AOrientation == poPortrait ? "P" : "L", ABin, static_cast<int>(ADuplex),
                      ACopies);
        FLog.Calls.push_back(buf);
    }
    bool FailEndDoc = false;
    std::vector<std::string> FirstPageCalls;

private:
    // Held by reference, so the log must outlive the printer. The fixture's L does, as each
    // PrinterScope is a local of the test body.
    Log& FLog;
    bool FValid;
    std::unique_ptr<TRecordingCanvas> FPage;
};

// Installs a printer list with one recording printer for the test's
// duration.
class PrinterScope {
public:
    // Valid decides whether the printer initialises, Physical whether the list has a printer in
    // it. Without one the default name is still "Cozinha", so a test can have a default that is
    // not in the list.
    PrinterScope(Log& L, bool Valid = true, bool Physical = true) {
        preview_detail::PrinterSystem s;
        s.EnumPrinters = [Physical] {
            return Physical ? std::vector<std::string>{"Cozinha"} : std::vector<std::string>{};
        };
        s.DefaultPrinter = [] { return std::string("Cozinha"); };
        s.CreatePrinter = [&L, Valid](const std::string& Name,
                                      const std::string&) -> std::unique_ptr<TdudCustomPrinter> {
            return std::make_unique<RecordingPrinter>(Name, L, Valid);
        };
        // The former list is owned here until the destructor hands it back.
        FOld = dudSetPrinters(std::make_unique<TdudPrinters>(s));
        // The handler captures this, so it must be taken out again before the scope ends;
        // otherwise a later message would be written to a dead object.
        FOldHandler = dudSetMessageHandler(
            [this](const std::string&, const std::string& Text) { Messages.push_back(Text); });
    }
    ~PrinterScope() {
        dudSetPrinters(std::move(FOld));
        dudSetMessageHandler(FOldHandler);
    }
    // Null if the current printer is of another type. The tests use the result unchecked, so they
    // call it only with the recording printer installed.
    RecordingPrinter* Printer() { return dynamic_cast<RecordingPrinter*>(dudPrinters()->Printer()); }
    std::vector<std::string> Messages;

private:
    std::unique_ptr<TdudPrinters> FOld;
    TdudMessageHandler FOldHandler;
};

// A report of Count ticket pages (72 mm wide custom paper), page i titled
// "P<i>".
struct PrintFixture : ::testing::Test {
    // Declared before Store and so destroyed after it, since Store is built on this raw pointer.
    std::unique_ptr<TdudReport> Report = std::make_unique<TdudReport>(nullptr);
    TdudReportPage* Page = nullptr;
    TdudMemoView* Title = nullptr;
    std::unique_ptr<TdudPreviewPages> Store;
    Log L;

    // Builds the store by hand in the order a run would: source page first, then the pages and
    // their objects, then Finish. Keep Count at five or less, the titles EndPage knows.
    void Prepare(int Count, double Height = 100) {
        Page = new TdudReportPage(Report.get());
        Page->SetName("Page1");
        Page->SetSizeAndDimensions(256, 72, Height);
        auto* band = new TdudMasterData(Page);
        band->SetName("MasterData1");
        band->SetBounds(0, 0, 272, 30);
        Title = new TdudMemoView(band);
        Title->SetName("Title");
        Title->SetBounds(0, 0, 200, 20);
        Store = std::make_unique<TdudPreviewPages>(Report.get());
        Store->Initialize();
        Store->AddPageAction = apAdd;
        Store->BeginPass();
        Store->AddSourcePage(Page);
        for (int i = 1; i <= Count; ++i) {
            Store->AddPage(Page);
            // One band serves for every page, so the title must be changed before AddObject puts
            // the band on the page.
            Title->SetText("P" + std::to_string(i));
            Store->AddObject(band);
        }
        Store->Finish();
        Report->ReportOptions().Name = "Ticket";
        Report->PrintOptions().ShowDialog = false;
    }
};

} // namespace

using PrintingPages = PrintFixture;

TEST_F(PrintingPages, TheOrderTicketIsOneCustomPageAtItsOwnSize) {
    Prepare(1, 183.4);
    PrinterScope scope(L);
    EXPECT_TRUE(Store->Print());
    EXPECT_EQ(L.Joined(), "Set(256,72,183.4,P,bin7,dup0,x1) BeginDoc(Ticket) P1 EndDoc");
    // Drawn at the printer's resolution from the paper's physical corner:
    // the memo starts 4 mm (94.5 dots) left of and 3 mm above the printable
    // corner, and its text inside the memo's gaps (2 and 1 pixels at 96
    // per inch: 12.5 rounded to 12, and 6 dots).
    std::string text;
    for (const auto& c : scope.Printer()->FirstPageCalls)
        if (c.rfind("TextOut", 0) == 0) text = c;
    // Across, -94.5 dots plus the gap of 12 gives -82; down, 3 mm is 70.9 dots, and -70.9 plus 6
    // gives -65. The closing comma keeps -65 from matching a longer number.
    EXPECT_NE(text.find("rect=-82,-65,"), std::string::npos) << text;

    EXPECT_EQ(Store->CopyNo, 0);
    EXPECT_TRUE(scope.Messages.empty());
}

TEST_F(PrintingPages, PageRangesOddEvenAndReverseOrder) {
    Prepare(5);
    PrinterScope scope(L);
    struct Case {
        std::string Numbers;
        TdudPrintPages Which;
        bool Reverse;
        std::string Printed;
    } cases[] = {
        {"2-", ppAll, false, "P2 P3 P4 P5"},
        {"", ppEven, true, "P4 P2"},
        {"", ppOdd, false, "P1 P3 P5"},
        {"1,3", ppAll, true, "P3 P1"},
    };
    for (const Case& c : cases) {
        // The log grows from job to job, so it is emptied before each case.
        L.Calls.clear();
        Report->PrintOptions().PageNumbers = c.Numbers;
        Report->PrintOptions().PrintPages = c.Which;
        Report->PrintOptions().Reverse = c.Reverse;
        EXPECT_TRUE(Store->Print());
        std::string pages;
        // Page names are the two-character entries starting with P; the Set, BeginDoc and EndDoc
        // entries are passed over.
        for (const auto& call : L.Calls)
            if (call.size() == 2 && call[0] == 'P') pages += (pages.empty() ? "" : " ") + call;
        EXPECT_EQ(pages, c.Printed) << c.Numbers;
    }
    // Numbers that name no page print nothing and say so; a range far
    // beyond the last page prints the pages there are.
    for (const char* none : {"7", "9-12", "0"}) {
        L.Calls.clear();
        Report->PrintOptions().PageNumbers = none;
        // The last case left Reverse on and PrintPages at ppAll, so from here on the page numbers
        // alone choose what prints.
        Report->PrintOptions().Reverse = false;
        EXPECT_FALSE(Store->Print()) << none;
        // Not even the paper is set, so an empty choice is found out before the printer is
        // touched.
        EXPECT_TRUE(L.Calls.empty()) << L.Joined();
    }
    L.Calls.clear();
    // The end still fits a 32-bit int but lies far past page five; the range must stop at the last
    // page.
    Report->PrintOptions().PageNumbers = "4-2000000000";
    EXPECT_TRUE(Store->Print());
    EXPECT_EQ(L.Joined().find("P3"), std::string::npos);
    EXPECT_NE(L.Joined().find("P4 P5"), std::string::npos) << L.Joined();
    // Every job gives the options back as they were.
    EXPECT_EQ(Report->PrintOptions().PageNumbers, "4-2000000000");
}

TEST_F(PrintingPages, CopiesCollatedOrByThePrinter) {
    Prepare(3);
    PrinterScope scope(L);
    Report->PrintOptions().Copies = 2;
    Report->PrintOptions().Collate = true;
    EXPECT_TRUE(Store->Print());
    // Collated copies are made by sending the pages twice, so the printer is asked for one copy.
    // Asking it for two as well would give four.
    EXPECT_EQ(L.Joined(), "Set(256,72,100,P,bin7,dup0,x1) BeginDoc(Ticket) P1 P2 P3 P1 P2 P3 EndDoc");

    L.Calls.clear();
    Report->PrintOptions().Collate = false;
    EXPECT_TRUE(Store->Print());
    // Here the printer does the copying: it is asked for two and gets each page once.
    EXPECT_EQ(L.Joined(), "Set(256,72,100,P,bin7,dup0,x2) BeginDoc(Ticket) P1 P2 P3 EndDoc");
}

TEST_F(PrintingPages, DuplexCopiesStartOnAFrontSide) {
    Prepare(3);
    PrinterScope scope(L);
    Report->PrintOptions().Copies = 2;
    Report->PrintOptions().Duplex = dmVertical;
    EXPECT_TRUE(Store->Print());
    // Three pages leave the back of the second sheet free, so an untitled side fills it and the
    // second copy's P1 lands on a front. Each copy takes four sides, the last one included.
    EXPECT_EQ(L.Joined(),
              "Set(256,72,100,P,bin7,dup1,x1) BeginDoc(Ticket) P1 P2 P3 side P1 P2 P3 side EndDoc");
}

TEST_F(PrintingPages, FirstPageSourceThenTheOthers) {
    Prepare(2);
    Page->Bin = 1;
    Page->BinOtherPages = 2;
    // The source copies hold the bins the pages are rebuilt with.
    Store->SourcePages(0)->Bin = 1;
    Store->SourcePages(0)->BinOtherPages = 2;
    PrinterScope scope(L);
    // The first job ends on bin 2; the second shows that a new job goes back to bin 1 for its
    // first page.
    for (int job = 0; job < 2; ++job) {
        L.Calls.clear();
        EXPECT_TRUE(Store->Print());
        EXPECT_EQ(
            L.Joined(),
            "Set(256,72,100,P,bin1,dup0,x1) BeginDoc(Ticket) P1 Set(256,72,100,P,bin2,dup0,x1) P2 EndDoc");
    }
}

TEST_F(PrintingPages, WithoutPrintersNothingIsPrintedAndTheCallerHears) {
    Prepare(1);
    PrinterScope scope(L, true, false);
    EXPECT_FALSE(Store->Print());
    EXPECT_TRUE(L.Calls.empty());
    // ASSERT stops the test here if no message came, before Messages[0] is read.
    ASSERT_EQ(scope.Messages.size(), 1u);
    EXPECT_EQ(scope.Messages[0], "No printers installed on your system");
}

// A job that puts no page out answers false, as a failed one does (it
// answered true): a report that made no page says so, on a drawn or a
// dot-matrix report alike; a page filter that leaves out every page
// starts no document.
TEST_F(PrintingPages, AJobThatPutsNoPageOutAnswersFalse) {
    Prepare(1);
    PrinterScope scope(L);
    Report->PrintOptions().Printer = "Cozinha";
    struct Case {
        const char* Name;
        bool Empty;
        TdudPrintPages Which;
        bool DotMatrix;
        std::vector<std::string> Messages;
    } cases[] = {
        {"even pages of one page", false, ppEven, false, {}},
        {"a report without pages", true, ppAll, false, {"The report has no pages to print"}},
        {"a dot-matrix report without pages", true, ppAll, true, {"The report has no pages to print"}},
    };
    // The order of the cases matters: Clear empties the store for good, so the case that needs a
    // page comes first. That one expects no message, because the report has a page and only the
    // filter leaves it out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        L.Calls.clear();
        scope.Messages.clear();
        if (c.Empty) Store->Clear();
        Report->PrintOptions().PrintPages = c.Which;
        Report->DotMatrixReport = c.DotMatrix;
        EXPECT_FALSE(Store->Print());
        EXPECT_TRUE(L.Calls.empty()) << L.Joined();
        EXPECT_EQ(scope.Messages, c.Messages);
    }
}

TEST_F(PrintingPages, AnUnusablePrinterIsAFailureNotASuccess) {
    Prepare(1);
    PrinterScope scope(L, false);
    EXPECT_FALSE(Store->Print());
    EXPECT_TRUE(L.Calls.empty());
    ASSERT_EQ(scope.Messages.size(), 1u);
    EXPECT_EQ(scope.Messages[0], "Printer selected is not valid");
}

TEST_F(PrintingPages, ARefusedJobReachesTheCallerAndTheOptionsComeBack) {
    Prepare(1);
    PrinterScope scope(L);
    scope.Printer()->FailEndDoc = true;
    Report->PrintOptions().Copies = 0; // corrected to 1 for the job only
    // The exception from EndDoc must pass through Print, and the checks below show that the
    // options and the copy number are restored on this way out too.
    EXPECT_THROW(Store->Print(), EPrinter);
    EXPECT_EQ(Report->PrintOptions().Copies, 0);
    EXPECT_EQ(Store->CopyNo, 0);
}

TEST_F(PrintingPages, AnUnknownPrinterNameIsAFailureNotAPrintOnTheCurrentOne) {
    Prepare(1);
    PrinterScope scope(L);
    Report->PrintOptions().Printer = "Padrão";
    EXPECT_FALSE(Store->Print());
    EXPECT_TRUE(L.Calls.empty());
    ASSERT_EQ(scope.Messages.size(), 1u);
    EXPECT_EQ(scope.Messages[0], "Printer selected is not valid");
    // A refused name must not change the current printer, which the names tried below rely on.
    EXPECT_EQ(dudPrinters()->Printer()->Name(), "Cozinha");

    // "Default" (and no name at all) means the current printer.
    for (const char* name : {"Default", ""}) {
        L.Calls.clear();
        Report->PrintOptions().Printer = name;
        EXPECT_TRUE(Store->Print()) << name;
        EXPECT_EQ(L.Joined(), "Set(256,72,100,P,bin7,dup0,x1) BeginDoc(Ticket) P1 EndDoc") << name;
    }
}

TEST_F(PrintingPages, ScaledPagesFillTheSheet) {
    Prepare(1);
    // Half the sheet's size: 210 / 105 is 2 and 297 / 148 is about 2.007. The smaller ratio fits
    // both ways, hence the scale of exactly 2 below.
    Store->SourcePages(0)->SetSizeAndDimensions(256, 105, 148);
    PrinterScope scope(L);
    Report->PrintOptions().PrintMode = pmScale;
    Report->PrintOptions().PrintOnSheet = 9;
    EXPECT_TRUE(Store->Print());
    EXPECT_EQ(L.Calls.front(), "Set(9,210,297,P,bin7,dup0,x1)");
    EXPECT_DOUBLE_EQ(Store->PrintScale, 2);
    // Copied, because the printer's list is cleared and filled again by the unscaled job.
    const std::vector<std::string> scaled = scope.Printer()->FirstPageCalls;

    // The same page unscaled: the text's font is half as tall, as its box.
    scope.Printer()->FirstPageCalls.clear();
    Report->PrintOptions().PrintMode = pmDefault;
    EXPECT_TRUE(Store->Print());
    const std::vector<std::string> plain = scope.Printer()->FirstPageCalls;
    // Reads the number after the slash in the font part of the call that draws "P1", without its
    // sign. The answer is 0 if there is no such call.
    auto fontHeight = [](const std::vector<std::string>& Calls) {
        for (const std::string& c : Calls)
            if (c.rfind("TextOut", 0) == 0 && c.find("\"P1\"") != std::string::npos) {
                const size_t slash = c.find('/', c.find("font="));
                return std::abs(std::atoi(c.c_str() + slash + 1));
            }
        return 0;
    };
    // Without this check two missing texts would compare as 0 and 0 and pass.
    ASSERT_GT(fontHeight(plain), 0);
    // Each height is rounded by itself, so they may differ by one: 83.4 gives 83, and doubled
    // before rounding 166.8 gives 167, not 166.
    EXPECT_NEAR(fontHeight(scaled), 2 * fontHeight(plain), 1);
}

TEST_F(PrintingPages, EachCopyPrintsItsOwnCopyName) {
    Prepare(1);
    // The copy names are titles EndPage knows, so the log shows which name was drawn on which
    // copy.
    dudGlobalVariables().SetVariable("CopyName1", Variant("P1"));
    dudGlobalVariables().SetVariable("CopyName2", Variant("P2"));
    // One page whose title is the name of the copy being printed.
    Title->SetText("[COPYNAME#]");
    // The store made by Prepare already holds a page with the old title, so a new one is filled
    // with the placeholder text. It is resolved while printing: one stored page comes out as P1
    // and then P2.
    Store = std::make_unique<TdudPreviewPages>(Report.get());
    Store->Initialize();
    Store->BeginPass();
    Store->AddSourcePage(Page);
    Store->AddPage(Page);
    Store->AddObject(Page->FindObject("MasterData1"));
    Store->Finish();
    PrinterScope scope(L);
    Report->PrintOptions().Copies = 2;
    EXPECT_TRUE(Store->Print());
    EXPECT_EQ(L.Joined(), "Set(256,72,100,P,bin7,dup0,x1) BeginDoc(Ticket) P1 P2 EndDoc");
    // The variables are global and would otherwise still be there for the tests that follow.
    dudGlobalVariables().DeleteVariable("CopyName1");
    dudGlobalVariables().DeleteVariable("CopyName2");
}

TEST(dudSplitPage, PiecesOfAPageOnSheets) {
    struct Case {
        // The page's width and height, then the sheet's, in millimetres; x and y are the sheets
        // needed across and down.
        double a, b, c, d;
        int x, y;
        bool rotate;
    } cases[] = {
        {210, 305, 210, 297, 1, 1, false}, // 8 mm over: not worth a sheet
        {210, 310, 210, 297, 1, 2, false},
        {420, 297, 210, 297, 2, 1, false},
        {594, 420, 210, 297, 2, 2, true}, // turned sheets need two fewer
    };
    // In the second case 310 is 13 mm over 297, enough for another sheet. In the last, upright
    // sheets would take 3 across (594 / 210) and 2 down, six in all; turned to 297 x 210 they take
    // 2 by 2.
    for (const Case& c : cases) {
        int x = 0, y = 0;
        bool rotate = false;
        preview_detail::SplitPage(c.a, c.b, c.c, c.d, x, y, rotate);
        EXPECT_EQ(x, c.x) << c.a << "x" << c.b;
        EXPECT_EQ(y, c.y) << c.a << "x" << c.b;
        EXPECT_EQ(rotate, c.rotate) << c.a << "x" << c.b;
    }
}
