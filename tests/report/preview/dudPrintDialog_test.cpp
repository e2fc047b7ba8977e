// The print dialog on two stand-in printers: what it reads from the print
// options, what it writes back on OK, what Cancel leaves alone, and the
// print-to-file choice.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <array>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/dudRes.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrintDialog.h"
#include "report/preview/dudPrinter.h"
#include "report/support/PrintDialogDriver.h"
#include "support/TestSupport.h"

using testsupport::FileDialogAnswer;
using testsupport::PrintDialogAnswer;

namespace {

// A printer with a few named papers that prints nothing but counts its
// documents.
class CountingPrinter : public TdudVirtualPrinter {
public:
    using TdudVirtualPrinter::TdudVirtualPrinter;
    // The base class runs first and its papers are then cleared, so the list holds just these
    // four. Each name carries its number as the attached object, which is how tests get from 11 to
    // "A5" and back.
    void Init() override {
        TdudVirtualPrinter::Init();
        FPapers->Clear();
        // Writing the first element as a pair fixes the list's element type, so the others can be
        // plain braces.
        for (auto [name, number] :
             {std::pair{"Custom", DMPAPER_USER}, {"Letter", 1}, {"A4", DMPAPER_A4}, {"A5", 11}})
            FPapers->AddObject(name, NumberObject(number));
    }
    // The base method is not called, so no document is started there. The file name is copied at
    // this moment because it is cleared again once the job is over.
    void BeginDoc() override {
        ++Docs;
        DocFile = FileName();
    }
    int Docs = 0;
    // Where the last document was to be written ("" for the printer).
    std::string DocFile;
    // Its properties window "leaves" this duplex code when shown.
    void PropertiesDlg() override {
        ++PropertiesShown;
        FDialogDuplex = WindowDuplex;
    }
    bool HasPropertiesDlg() const override { return true; }
    int WindowDuplex = 0;
    int PropertiesShown = 0;
};

struct PrintDialogFixture : ::testing::Test {
    std::unique_ptr<TdudPrinters> Old;
    std::unique_ptr<TdudReport> Report;
    // Not owned: it points at the pages that belong to Report.
    TdudPreviewPages* Store = nullptr;

    void SetUp() override {
        preview_detail::PrinterSystem s;
        s.EnumPrinters = [] { return std::vector<std::string>{"Balcão", "Cozinha"}; };
        s.DefaultPrinter = [] { return std::string("Balcão"); };
        s.PrinterPort = [](const std::string& Name) { return "ipp://" + Name + ".local/ipp/print"; };
        // Making CountingPrinter here is what lets Printer() cast the list's items and read their
        // counters.
        s.CreatePrinter = [](const std::string& Name,
                             const std::string& Port) -> std::unique_ptr<TdudCustomPrinter> {
            return std::make_unique<CountingPrinter>(Name, Port);
        };
        Old = dudSetPrinters(std::make_unique<TdudPrinters>(s));
        // A known starting printer: the cancel test expects to come back to index 0.
        dudPrinters()->SetPrinterIndex(0);
        // Registered before the report is asked for its pages, as the cast below needs them to be
        // TdudPreviewPages.
        dudRegisterPreviewPages();
        Report = std::make_unique<TdudReport>(nullptr);
        Store = dynamic_cast<TdudPreviewPages*>(Report->PreviewPages());
        // A fatal failure in SetUp skips the test body, so the tests can use Store without
        // checking it; TearDown still runs.
        ASSERT_NE(Store, nullptr);
    }
    void TearDown() override { dudSetPrinters(std::move(Old)); }

    // Shows the dialog on the report, lets Fill act and presses OK or Cancel.
    // Before acts on the dialog before it shows.
    int Run(std::function<void(TdudPrintDialog&)> Fill, bool Ok = true, TdudDuplexMode* Duplex = nullptr,
            const std::function<void(TdudPrintDialog&)>& Before = nullptr) {
        // A fresh dialog for each run, so what carries over from one run to the next is held in
        // the report and the printers. Duplex goes in and out through ADuplexMode, apart from the
        // print options; a null Duplex leaves the dialog's own value.
        TdudPrintDialog dialog(nullptr);
        dialog.AReport = Report.get();
        if (Before) Before(dialog);
        if (Duplex) dialog.ADuplexMode = *Duplex;
        // Armed before ShowModal, which does not return until the dialog has been answered.
        PrintDialogAnswer answer(std::move(Fill), Ok);
        const int result = dialog.ShowModal();
        // Without this, a dialog that did not show would skip the checks inside Fill and the test
        // could still pass.
        EXPECT_TRUE(answer.Shown);
        if (Duplex) *Duplex = dialog.ADuplexMode;
        return result;
    }

    // A prepared report of Count pages.
    void Prepare(int Count) {
        auto* page = new TdudReportPage(Report.get());
        page->SetName("Page1");
        Store->Initialize();
        Store->AddPageAction = apAdd;
        Store->BeginPass();
        Store->AddSourcePage(page);
        // The pages stay blank: the tests that use them look at page numbers, documents and files,
        // not at content.
        for (int i = 0; i < Count; ++i)
            Store->AddPage(page);
        Store->Finish();
    }
    CountingPrinter* Printer(int Index) {
        return dynamic_cast<CountingPrinter*>(dudPrinters()->Items(Index));
    }
};

} // namespace

using PrintDialog = PrintDialogFixture;

TEST_F(PrintDialog, ShowsTheOptionsAndWritesTheChoicesBackOnOk) {
    // A reference, so the checks after Run read what OK wrote. Each option starts with a value
    // different from the one picked in the dialog, so a field that was not written back shows up.
    auto& o = Report->PrintOptions();
    o.PageNumbers = "1,3";
    o.Copies = 3;
    o.Collate = false;
    o.Reverse = true;
    o.PrintPages = ppEven;
    TdudDuplexMode duplex = dmHorizontal;
    EXPECT_EQ(Run(
                  [](TdudPrintDialog& d) {
                      EXPECT_EQ(d.Caption(), "Print");
                      EXPECT_EQ(d.OtherGB->Caption(), "Other");
                      // Stored page numbers select the third choice, the one with the edit.
                      EXPECT_EQ(d.PagesRG->ItemIndex(), 2);
                      EXPECT_EQ(d.PageNumbersE->Text(), "1,3");
                      EXPECT_EQ(d.CopiesE->Text(), "3");
                      EXPECT_FALSE(d.CollateCB->Checked());
                      EXPECT_EQ(d.OrderCB->ItemIndex(), 1);
                      EXPECT_EQ(d.OrderCB->Text(), "Reverse (9-1)");
                      EXPECT_EQ(d.PrintPagesCB->ItemIndex(), 2);
                      // The list follows the order of TdudDuplexMode, so an item's index is the
                      // mode's value: dmHorizontal is 2, and item 3 picked below comes back as
                      // dmSimplex.
                      EXPECT_EQ(d.DuplexCB->ItemIndex(), 2);
                      // The report's print mode is still the default one, which takes no sheet.
                      EXPECT_FALSE(d.PagPageSizeCB->Enabled());
                      // "All", two copies typed (letters are refused), odd
                      // pages in direct order, simplex.
                      d.PagesRG->SetItemIndex(0);
                      // Emptied first, or the typed keys would be added to the "3" already there.
                      // Of "x2y" only the 2 gets in, which gives two copies.
                      d.CopiesE->SetText("");
                      QTest::keyClicks(d.CopiesE->Widget(), "x2y");
                      d.CollateCB->SetChecked(true);
                      d.OrderCB->SetItemIndex(0);
                      d.PrintPagesCB->SetItemIndex(1);
                      d.DuplexCB->SetItemIndex(3);
                  },
                  true, &duplex),
              mrOk);
    // The edit still held "1,3" when OK was pressed; the "All" choice is what empties the stored
    // numbers.
    EXPECT_EQ(o.PageNumbers, "");
    EXPECT_EQ(o.Copies, 2);
    EXPECT_TRUE(o.Collate);
    EXPECT_FALSE(o.Reverse);
    EXPECT_EQ(o.PrintPages, ppOdd);
    EXPECT_EQ(duplex, dmSimplex);
}

TEST_F(PrintDialog, ShowsTheWholeHintAndThePrintersDevice) {
    Run([](TdudPrintDialog& d) {
        auto* hint = static_cast<QLabel*>(d.DescrL->Widget());
        EXPECT_EQ(d.DescrL->Caption(),
                  "Enter page numbers and/or page ranges, separated by commas. For example, 1,3,5-12");
        EXPECT_TRUE(hint->wordWrap());
        // heightForWidth gives the height the wrapped text needs at the label's present width; if
        // it is more than the label has, the last line is cut off.
        EXPECT_LE(hint->heightForWidth(hint->width()), hint->height()) << "the hint is cut";
        // The hint's bottom edge is measured against Label1's height, so a longer hint or a larger
        // font must still end inside it.
        EXPECT_LE(d.DescrL->Top() + d.DescrL->Height(), d.Label1->Height());
        EXPECT_EQ(d.WhereL1->Caption(), "ipp://Balcão.local/ipp/print");
        d.PrintersCB->SetItemIndex(1);
        d.PrintersCBClick(&d);
        EXPECT_EQ(d.WhereL1->Caption(), "ipp://Cozinha.local/ipp/print");
    });
}

TEST_F(PrintDialog, TheDuplexChosenInThePrintersPropertiesIsTaken) {
    // The window's codes: 1 one-sided, 2 long edge, 3 short edge, 0 none.
    const struct {
        int Code;
        TdudDuplexMode Expected;
    } cases[] = {{3, dmHorizontal}, {2, dmVertical}, {1, dmSimplex}, {0, dmVertical}};
    // The same printer object serves the four runs, so PropertiesShown adds up to 4, one for each
    // case. Each run starts from dmVertical, which is why code 0 expects dmVertical: no choice
    // leaves the mode as it was.
    for (const auto& c : cases) {
        Printer(0)->WindowDuplex = c.Code;
        TdudDuplexMode duplex = dmVertical;
        Run(
            [&](TdudPrintDialog& d) {
                ASSERT_TRUE(d.PropButton->Enabled());
                d.PropButton->Click();
                // Checked before OK, so the list has to follow the properties window as soon as it
                // closes.
                EXPECT_EQ(d.DuplexCB->ItemIndex(), static_cast<int>(c.Expected)) << c.Code;
            },
            true, &duplex);
        EXPECT_EQ(duplex, c.Expected) << c.Code;
    }
    EXPECT_EQ(Printer(0)->PropertiesShown, 4);
}

TEST_F(PrintDialog, PageChoicesAndCopiesAsStored) {
    Prepare(6);
    // The second choice stands for the current page, so the first case stores "4".
    Store->CurPreviewPage = 4;
    struct Case {
        int Pages;
        std::string Numbers, Copies;
        std::string WantNumbers;
        int WantCopies;
    } cases[] = {
        {1, "", "1", "4", 1},         // the preview's current page
        {2, "2-3", "", "2-3", 1},     // an empty copies edit is one copy
        {2, "5", "99999", "5", 1000}, // copies are capped
        {0, "1,2", "0", "", 1},       // "All" forgets the numbers typed
    };
    // The runs share one report, so a case opens on what the previous one stored. Each case sets
    // the numbers, the page choice and the copies itself and does not depend on that.
    for (const auto& c : cases) {
        EXPECT_EQ(Run([&](TdudPrintDialog& d) {
                      d.PageNumbersE->SetText(c.Numbers);
                      // Set after the numbers, so the page choice has the last word whatever the
                      // edit does on a change.
                      d.PagesRG->SetItemIndex(c.Pages);
                      d.CopiesE->SetText(c.Copies);
                  }),
                  mrOk);
        EXPECT_EQ(Report->PrintOptions().PageNumbers, c.WantNumbers) << c.Numbers;
        // Copies are brought into 1 to 1000 on OK: "" and "0" become 1, "99999" becomes 1000.
        EXPECT_EQ(Report->PrintOptions().Copies, c.WantCopies) << c.Copies;
    }
}

TEST_F(PrintDialog, CancelKeepsTheOptionsAndThePrinter) {
    Report->PrintOptions().PageNumbers = "2";
    EXPECT_EQ(Run(
                  [](TdudPrintDialog& d) {
                      d.PrintersCB->SetItemIndex(1);
                      d.PrintersCBClick(&d);
                      // A printer takes effect the moment it is chosen, not on OK. Cancel
                      // therefore has to undo the switch, and index 0 is expected again below.
                      EXPECT_EQ(dudPrinters()->PrinterIndex(), 1);
                      d.PagesRG->SetItemIndex(0);
                      d.CopiesE->SetText("7");
                  },
                  false),
              mrCancel);
    EXPECT_EQ(dudPrinters()->PrinterIndex(), 0);
    // The numbers stay although "All" was picked before Cancel; the typed 7 is dropped in the same
    // way.
    EXPECT_EQ(Report->PrintOptions().PageNumbers, "2");
    EXPECT_EQ(Report->PrintOptions().Copies, 1);
}

TEST_F(PrintDialog, PrintModeEnablesTheSheetAndRemembersIt) {
    Report->PrintOptions().PrintMode = pmScale;
    Report->PrintOptions().PrintOnSheet = 11; // A5
    EXPECT_EQ(Run([](TdudPrintDialog& d) {
                  EXPECT_TRUE(d.PagPageSizeCB->Enabled());
                  // The stored sheet is a paper number, and PaperIndex turns it into a place in
                  // the printer's list, whose name the box must show.
                  EXPECT_EQ(d.PagPageSizeCB->Text(),
                            dudPrinters()->Printer()->Papers()[dudPrinters()->Printer()->PaperIndex(11)]);
                  EXPECT_EQ(d.PagPageSizeCB->Items().front(), "Default");
                  // The sheet is kept on another printer that has it.
                  d.PrintersCB->SetItemIndex(1);
                  d.PrintersCBClick(&d);
                  EXPECT_EQ(dudPrinters()->Printer()->PaperNameToNumber(d.PagPageSizeCB->Text()), 11);
                  // Back to "Default": no sheet, and the list is disabled.
                  d.PrintModeCB->SetItemIndex(pmDefault);
                  d.PrintModeCBClick(&d);
                  EXPECT_EQ(d.PagPageSizeCB->ItemIndex(), 0);
                  EXPECT_FALSE(d.PagPageSizeCB->Enabled());
                  // Join: A4 comes in place of "Default".
                  d.PrintModeCB->SetItemIndex(pmJoin);
                  d.PrintModeCBClick(&d);
                  EXPECT_TRUE(d.PagPageSizeCB->Enabled());
              }),
              mrOk);
    EXPECT_EQ(Report->PrintOptions().PrintMode, pmJoin);
    // "Default" was selected when the mode changed to join, so the A4 put in its place becomes the
    // selection and its number is stored, not the 11 the report began with.
    EXPECT_EQ(Report->PrintOptions().PrintOnSheet, DMPAPER_A4);
}

TEST_F(PrintDialog, PrintToFileTakesThePrnExtensionAndACancelledFileDialogCancels) {
    testsupport::TempDir dir;
    {
        // The answer must exist before Run, since the file dialog opens while the print dialog is
        // still being answered. The .txt typed is replaced, not extended: pedido.txt becomes
        // pedido.prn.
        FileDialogAnswer file(dir.File("pedido.txt"));
        EXPECT_EQ(Run([](TdudPrintDialog& d) { d.FileCB->SetChecked(true); }), mrOk);
        EXPECT_TRUE(file.Shown);
        EXPECT_EQ(dudPrinters()->Printer()->FileName(), dir.File("pedido.prn"));
    }
    {
        FileDialogAnswer file("");
        // The print dialog itself is answered with OK. The file dialog comes after that and its
        // cancelling turns the result into mrCancel, so the 5 copies must not have been stored by
        // then.
        EXPECT_EQ(Run([](TdudPrintDialog& d) {
                      d.FileCB->SetChecked(true);
                      d.CopiesE->SetText("5");
                  }),
                  mrCancel);
        EXPECT_TRUE(file.Shown);
        EXPECT_EQ(Report->PrintOptions().Copies, 1);
    }
}

TEST_F(PrintDialog, PrintShowsItOnlyWhenAskedAndCancelPrintsNothing) {
    Prepare(2);
    Report->PrintOptions().ShowDialog = true;
    {
        // No action is passed: the dialog is just cancelled. The inner blocks end each answer
        // before the next is armed.
        PrintDialogAnswer answer(nullptr, false);
        EXPECT_FALSE(Store->Print());
        EXPECT_TRUE(answer.Shown);
        EXPECT_EQ(Printer(0)->Docs, 0);
    }
    {
        // The printer chosen in the dialog prints; the options are the
        // report's own again afterwards.
        PrintDialogAnswer answer([](TdudPrintDialog& d) {
            d.PrintersCB->SetItemIndex(1);
            d.PrintersCBClick(&d);
            d.CopiesE->SetText("2");
        });
        EXPECT_TRUE(Store->Print());
        EXPECT_TRUE(answer.Shown);
        EXPECT_EQ(Printer(0)->Docs, 0);
        // Two copies still count as one document, because the copies belong to the job.
        EXPECT_EQ(Printer(1)->Docs, 1);
        EXPECT_EQ(Report->PrintOptions().Copies, 1);
        // The printer picked in the dialog applied to the job alone and was not written into the
        // report.
        EXPECT_EQ(Report->PrintOptions().Printer, "Default");
    }
}

TEST_F(PrintDialog, AFileChosenInTheDialogServesThatJobOnly) {
    Prepare(1);
    testsupport::TempDir dir;
    Report->PrintOptions().ShowDialog = true;
    {
        // Both answers are armed before Print: ticking the box makes the file dialog follow the OK
        // of the print dialog, all within that one call.
        PrintDialogAnswer answer([](TdudPrintDialog& d) { d.FileCB->SetChecked(true); });
        FileDialogAnswer file(dir.File("conta"));
        EXPECT_TRUE(Store->Print());
        // DocFile was recorded when the document began, so it shows where the job went even though
        // the printer's own file name is empty by now. "conta" has no extension and gets .prn.
        EXPECT_EQ(Printer(0)->DocFile, dir.File("conta.prn"));
    }
    // The next job without a dialog goes to the printer, not into the file.
    EXPECT_EQ(dudPrinters()->Printer()->FileName(), "");
}

// A server without a display: the platform layer turns on off-screen drawing
// for fonts and printers, and a report asking for the dialog must still
// print at once instead of waiting for an answer nobody can give. Run in a
// child process started without any display settings.
TEST_F(PrintDialog, AServerWithoutADisplayPrintsWithoutIt) {
    // The body runs twice: the parent finds no variable and starts the child, the child finds it
    // and takes this branch.
    if (std::getenv("MT_HEADLESS_CHILD")) {
        // If this were set, Qt would use the platform named there and the case without a display
        // would not be tried.
        ASSERT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr);
        gui::EnsureGuiApplication();
        EXPECT_FALSE(dudPrintDialogAvailable());
        Prepare(1);
        Report->PrintOptions().ShowDialog = true;
        // No answer is armed, so a dialog that opened here would keep the child waiting until its
        // time limit ends it.
        EXPECT_TRUE(Store->Print());
        EXPECT_EQ(Printer(0)->Docs, 1);
        // Keeps the child from going on to start a child of its own.
        return;
    }
    char self[4096];
    // readlink writes no terminating zero, so a byte is kept free for it and set below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // Fatal, as readlink returns -1 on failure and n is used as an index next.
    ASSERT_GT(n, 0);
    self[n] = 0;
    // The path is quoted because it may contain spaces. After 60 seconds timeout ends the child
    // with a non-zero status, which fails the check below. The filter spells out this test's name
    // and must be changed together with it, or the child would run nothing.
    const std::string command =
        std::string("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "
                    "MT_HEADLESS_CHILD=1 timeout 60 '") +
        self + "' --gtest_filter=PrintDialog.AServerWithoutADisplayPrintsWithoutIt >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the child failed or waited for the dialog";
}

namespace {

// Whether the pixels of Picture show at (X, Y) of Shot, its ground (the
// colour of its bottom-left pixel) left out.
bool ShowsAt(TBitmap& Shot, int X, int Y, TBitmap& Picture) {
    // Leaving the ground out lets the picture be found on a different background, such as the
    // window or the highlight colour.
    const TColor Ground = Picture.Pixel(0, Picture.Height() - 1);
    int compared = 0;
    for (int y = 0; y < Picture.Height(); ++y)
        for (int x = 0; x < Picture.Width(); ++x) {
            const TColor p = Picture.Pixel(x, y);
            if (p == Ground) continue;
            // The picture's pixel (0, 0) is looked up at (X, Y), so for (2, 1) the pixel (5, 3)
            // must be at (7, 4). One pixel that differs settles it.
            if (Shot.Pixel(X + x, Y + y) != p) return false;
            ++compared;
        }
    // A picture of one colour has nothing to compare and counts as not shown, instead of matching
    // everywhere.
    return compared > 0;
}

} // namespace

TEST_F(PrintDialog, TheCopiesPictureFollowsCollation) {
    Report->PrintOptions().Collate = false;
    Run([](TdudPrintDialog& d) {
        // Shown as the options say, on the window colour.
        TBitmap off, on, again;
        // PaintTo draws the control into the bitmap, so the checks see what a user would.
        d.CopiesPB->PaintTo(off);
        EXPECT_EQ(off.Pixel(0, 0), static_cast<TColor>(ColorToRGB(clWindow)));
        EXPECT_TRUE(ShowsAt(off, 0, 0, d.NonCollateImg));
        // The other picture is tested too, which proves that the two can be told apart.
        EXPECT_FALSE(ShowsAt(off, 0, 0, d.CollateImg));
        // Ticking the box, and a click on the picture itself, switch it.
        QTest::mouseClick(d.CollateCB->Widget(), Qt::LeftButton);
        EXPECT_TRUE(d.CollateCB->Checked());
        d.CopiesPB->PaintTo(on);
        EXPECT_TRUE(ShowsAt(on, 0, 0, d.CollateImg));
        // The click on the picture undoes the tick made above: collation goes from false to true
        // and back, so OK stores false.
        QTest::mouseClick(d.CopiesPB->Widget(), Qt::LeftButton);
        EXPECT_FALSE(d.CollateCB->Checked());
        d.CopiesPB->PaintTo(again);
        EXPECT_TRUE(ShowsAt(again, 0, 0, d.NonCollateImg));
    });
    EXPECT_FALSE(Report->PrintOptions().Collate);
}

TEST_F(PrintDialog, PrintModesAndPrintersAreListedWithTheirPictures) {
    Run([](TdudPrintDialog& d) {
        // Fatal, because the pictures are fetched by index up to 3.
        ASSERT_EQ(d.PrintModeIL.Count(), 4);
        // Every mode has a picture of its own.
        std::array<TBitmap, 4> pictures;
        for (int i = 0; i < 4; ++i)
            d.PrintModeIL.GetBitmap(i, pictures[static_cast<size_t>(i)]);
        for (int i = 1; i < 4; ++i)
            EXPECT_FALSE(ShowsAt(pictures[static_cast<size_t>(i)], 0, 0, pictures[0])) << i;

        // An item: its picture at (2, 1), its text from 74 on.
        TBitmap item;
        item.SetSize(244, TdudPrintDialog::PrintModeItemHeight);
        d.PrintModeCBDrawItem(item.Canvas(), 2, TRect{0, 0, 244, TdudPrintDialog::PrintModeItemHeight},
                              false);
        // Item and picture share the index: mode 2 is drawn with picture 2 of the image list.
        EXPECT_TRUE(ShowsAt(item, 2, 1, pictures[2]));
        EXPECT_EQ(item.Pixel(0, 0), static_cast<TColor>(ColorToRGB(clWindow)));
        bool text = false;
        // The picture is 64 wide and starts at 2, so it ends at 66 and what is found from 74 on is
        // not part of it. One pixel off the window colour is enough; the name itself is not read.
        for (int x = 74; x < 200 && !text; ++x)
            for (int y = 10; y < 30 && !text; ++y)
                text = item.Pixel(x, y) != static_cast<TColor>(ColorToRGB(clWindow));
        EXPECT_TRUE(text) << "the mode's name";
        TBitmap selected;
        selected.SetSize(244, TdudPrintDialog::PrintModeItemHeight);
        d.PrintModeCBDrawItem(selected.Canvas(), 2, TRect{0, 0, 244, TdudPrintDialog::PrintModeItemHeight},
                              true);
        // The corner lies outside the picture, so it shows the item's background.
        EXPECT_EQ(selected.Pixel(0, 0), static_cast<TColor>(ColorToRGB(clHighlight)));

        // The open list gives each mode the picture's height and a little.
        auto* box = static_cast<QComboBox*>(d.PrintModeCB->Widget());
        EXPECT_EQ(box->view()->sizeHintForRow(0), TdudPrintDialog::PrintModeItemHeight);

        // The closed box shows the chosen mode's picture.
        auto shows = [&](int Mode) {
            TBitmap shot;
            d.PrintModeCB->PaintTo(shot);
            // Where the picture sits depends on the box's frame, so places are tried down the
            // whole height and over the first 12 columns. The limits with 32 and 64 keep the
            // picture inside the shot.
            for (int y = 0; y + 32 <= shot.Height(); ++y)
                for (int x = 0; x + 64 <= shot.Width() && x < 12; ++x)
                    if (ShowsAt(shot, x, y, pictures[static_cast<size_t>(Mode)])) return true;
            return false;
        };
        // Each step changes the mode, so a box that was not repainted would still show an earlier
        // picture. Picture 0 must be absent for modes 3 and 1, and picture 1 for mode 0.
        for (int mode : {3, 1, 0}) {
            d.PrintModeCB->SetItemIndex(mode);
            EXPECT_TRUE(shows(mode)) << "mode " << mode;
            EXPECT_FALSE(shows(mode == 0 ? 1 : 0)) << "mode " << mode;
        }

        // A printer: picture 2 of the preview buttons, then its name.
        TBitmap printer, button;
        // 18 high leaves room for the 16 pixel button image and a little space.
        printer.SetSize(300, 18);
        d.PrintersCBDrawItem(printer.Canvas(), 1, TRect{0, 0, 300, 18}, false);
        dudResources().PreviewButtonImages().GetBitmap(2, button);
        EXPECT_TRUE(ShowsAt(printer, 2, 0, button));
    });
}

TEST_F(PrintDialog, TheCopiesArrowsStepWithinOneToAThousand) {
    struct Case {
        std::string Text;
        enum { Up, Down, KeyUp, KeyDown } Step;
        std::string Want;
    } cases[] = {
        {"5", Case::Up, "6"},          {"5", Case::Down, "4"},       {"5", Case::KeyUp, "6"},
        {"5", Case::KeyDown, "4"},     {"1", Case::Down, "1"},       {"1000", Case::Up, "1000"},
        {"1000", Case::KeyUp, "1000"}, {"99999", Case::Down, "999"}, // typed past the limit: from 1000
        {"0", Case::Up, "2"},                                        // below the limit: from 1
        {"", Case::Up, "2"},                                         // nothing typed counts as one copy
    };
    Report->PrintOptions().Copies = 3;
    Run([&](TdudPrintDialog& d) {
        EXPECT_EQ(d.UpDown1->Min(), 1);
        EXPECT_EQ(d.UpDown1->Max(), 1000);
        EXPECT_EQ(d.UpDown1->Associate(), d.CopiesE);
        // The arrows start from the report's stored copies.
        EXPECT_EQ(d.UpDown1->Position(), 3);
        // The arrow buttons are looked up by object name; renaming them in the control makes
        // findChild return null and ends the test at the assertion below.
        auto* up = d.UpDown1->Widget()->findChild<QToolButton*>("up");
        auto* down = d.UpDown1->Widget()->findChild<QToolButton*>("down");
        ASSERT_TRUE(up && down);
        for (const auto& c : cases) {
            // The text is replaced without touching the arrows' position, so a step has to start
            // from what the edit holds: "99999" is first cut to 1000 and then goes down to 999,
            // "0" is raised to 1 and goes up to 2.
            d.CopiesE->SetText(c.Text);
            switch (c.Step) {
            case Case::Up:
                QTest::mouseClick(up, Qt::LeftButton);
                break;
            case Case::Down:
                QTest::mouseClick(down, Qt::LeftButton);
                break;
            case Case::KeyUp:
                // The arrow keys go to the edit, not to the arrows, so the edit has to pass them
                // on.
                QTest::keyClick(d.CopiesE->Widget(), Qt::Key_Up);
                break;
            case Case::KeyDown:
                QTest::keyClick(d.CopiesE->Widget(), Qt::Key_Down);
                break;
            }
            EXPECT_EQ(d.CopiesE->Text(), c.Want) << "from \"" << c.Text << "\" step " << c.Step;
        }
        // The number stepped to is what prints.
        d.CopiesE->SetText("7");
        // The edit goes from 7 to 8, and 8 is what must be stored on OK.
        QTest::mouseClick(up, Qt::LeftButton);
    });
    EXPECT_EQ(Report->PrintOptions().Copies, 8);
}

namespace {

// Picks a choice different from the dialog's defaults in every group.
void ChooseEverything(TdudPrintDialog& d) {
    // The printer comes first, as its click handler works on the sheet list too and a sheet picked
    // earlier would go through that change.
    d.PrintersCB->SetItemIndex(1);
    d.PrintersCBClick(&d);
    d.PageNumbersE->SetText("2-3");
    d.PagesRG->SetItemIndex(2);
    d.CopiesE->SetText("4");
    d.CollateCB->SetChecked(false);
    // A mode other than the default must be set and its handler run before a sheet is picked,
    // since the default mode keeps the sheet list disabled.
    d.PrintModeCB->SetItemIndex(pmScale);
    d.PrintModeCBClick(&d);
    d.PagPageSizeCB->SetItemIndex(d.PagPageSizeCB->IndexOf("A5"));
    d.PrintPagesCB->SetItemIndex(ppOdd);
    d.OrderCB->SetItemIndex(1);
    d.DuplexCB->SetItemIndex(dmVertical);
    // With this ticked, OK asks for a file name, so the caller must have armed a FileDialogAnswer.
    d.FileCB->SetChecked(true);
}

// The counterpart of ChooseEverything: a choice added there needs its check here. The printer is
// checked both in the box and in dudPrinters(), as the two could drift apart.
void ExpectEverythingChosen(TdudPrintDialog& d) {
    EXPECT_EQ(d.PrintersCB->ItemIndex(), 1);
    EXPECT_EQ(dudPrinters()->PrinterIndex(), 1);
    EXPECT_EQ(d.PagesRG->ItemIndex(), 2);
    EXPECT_EQ(d.PageNumbersE->Text(), "2-3");
    EXPECT_EQ(d.CopiesE->Text(), "4");
    EXPECT_FALSE(d.CollateCB->Checked());
    EXPECT_EQ(d.PrintModeCB->ItemIndex(), pmScale);
    EXPECT_EQ(d.PagPageSizeCB->Text(), "A5");
    EXPECT_TRUE(d.PagPageSizeCB->Enabled());
    EXPECT_EQ(d.PrintPagesCB->ItemIndex(), ppOdd);
    EXPECT_EQ(d.OrderCB->ItemIndex(), 1);
    EXPECT_EQ(d.DuplexCB->ItemIndex(), dmVertical);
    EXPECT_TRUE(d.FileCB->Checked());
}

// TRect holds corners, not sizes: a control at (10, 20) that is 30 wide and 40 high gives right 40
// and bottom 60.
TRect Bounds(const TControl& C) {
    return TRect{C.Left(), C.Top(), C.Left() + C.Width(), C.Top() + C.Height()};
}

} // namespace

TEST_F(PrintDialog, ADensityChangeRescalesThePicturesAndKeepsTheChoices) {
    testsupport::TempDir dir;
    // Lives through the whole run, because the file name is asked for on OK, after both density
    // changes.
    FileDialogAnswer file(dir.File("conta"));
    TdudDuplexMode duplex = dmNone;
    EXPECT_EQ(Run(
                  [&](TdudPrintDialog& d) {
                      // Fatal, because the factors 3/2 and 2/3 below are 144/96 and 96/144.
                      ASSERT_EQ(d.GetCurrentFormPPI(), 96);
                      auto* modes = static_cast<QComboBox*>(d.PrintModeCB->Widget());
                      // Measured before the change: the same values are the base for the enlarged
                      // sizes and the target after the return.
                      const TRect copies = Bounds(*d.CopiesPB), ok = Bounds(*d.OkB);
                      const int width = d.ClientWidth();
                      EXPECT_EQ(d.FCollateScale, nullptr) << "no copies at 96 per inch";
                      ChooseEverything(d);

                      // The rectangle is the dialog's own, enlarged by the same 3/2, as a system
                      // would suggest it for the new screen.
                      d.DpiChanged(144, TRect{d.Left(), d.Top(), d.Left() + d.Width() * 3 / 2,
                                              d.Top() + d.Height() * 3 / 2});
                      EXPECT_EQ(d.GetCurrentFormPPI(), 144);
                      ExpectEverythingChosen(d);
                      // Pictures and items half as big again, the layout with them.
                      ASSERT_NE(d.FCollateScale, nullptr);
                      // Asserted for both pictures because they are dereferenced below.
                      ASSERT_NE(d.FNonCollateScale, nullptr);
                      EXPECT_EQ(d.FCollateScale->Width(), d.CollateImg.Width() * 3 / 2);
                      EXPECT_EQ(d.FNonCollateScale->Height(), d.NonCollateImg.Height() * 3 / 2);
                      EXPECT_EQ(d.PrintModeIL.Width(), 96);
                      EXPECT_EQ(d.PrintModeIL.Height(), 48);
                      EXPECT_EQ(d.PrintModeIL.Count(), 4);
                      // The 48 pixel picture and 3 more, which is the space around it at the new
                      // scale.
                      EXPECT_EQ(modes->view()->sizeHintForRow(0), 51);
                      EXPECT_EQ(d.CopiesPB->Width(), copies.Width() * 3 / 2);
                      EXPECT_EQ(d.OkB->Left(), ok.Left * 3 / 2);
                      EXPECT_EQ(d.ClientWidth(), width * 3 / 2);
                      // These images come from the shared resources, not from the dialog, and must
                      // grow with it: 16 times 3/2 is 24.
                      EXPECT_EQ(dudResources().PreviewButtonImages().Height(), 24);
                      TBitmap shot;
                      d.CopiesPB->PaintTo(shot);
                      // ChooseEverything cleared the collate box, so the picture without collation
                      // is the one expected.
                      EXPECT_TRUE(ShowsAt(shot, 0, 0, *d.FNonCollateScale)) << "the copies at the new size";
                      TBitmap mode;
                      mode.SetSize(d.PrintModeCB->Width(), 51);
                      d.PrintModeCBDrawItem(mode.Canvas(), 3, TRect{0, 0, mode.Width(), 51}, false);
                      TBitmap picture;
                      d.PrintModeIL.GetBitmap(3, picture);
                      // The picture's place scales too: (2, 1) times 3/2 is (3, 1.5), rounded to
                      // (3, 2).
                      EXPECT_TRUE(ShowsAt(mode, 3, 2, picture)) << "the mode's picture at the new size";

                      // Back at 96 per inch: the layout as it was, no copies.
                      d.DpiChanged(96, TRect{d.Left(), d.Top(), d.Left() + d.Width() * 2 / 3,
                                             d.Top() + d.Height() * 2 / 3});
                      ExpectEverythingChosen(d);
                      EXPECT_EQ(d.FCollateScale, nullptr);
                      // Compared exactly with the bounds taken at the start: rounding on the way
                      // up must not leave a control a pixel off on the way back.
                      EXPECT_EQ(Bounds(*d.CopiesPB), copies);
                      EXPECT_EQ(Bounds(*d.OkB), ok);
                      EXPECT_EQ(d.ClientWidth(), width);
                      EXPECT_EQ(modes->view()->sizeHintForRow(0), TdudPrintDialog::PrintModeItemHeight);
                      // Back at 16, so that later users of the shared images do not get the large
                      // ones.
                      EXPECT_EQ(dudResources().PreviewButtonImages().Height(), 16);
                  },
                  true, &duplex),
              mrOk);
    // What was chosen before the change is what prints.
    const auto& o = Report->PrintOptions();
    EXPECT_EQ(o.PageNumbers, "2-3");
    EXPECT_EQ(o.Copies, 4);
    EXPECT_FALSE(o.Collate);
    EXPECT_EQ(o.PrintMode, pmScale);
    EXPECT_EQ(o.PrintOnSheet, 11);
    EXPECT_EQ(o.PrintPages, ppOdd);
    EXPECT_TRUE(o.Reverse);
    // Duplex began as dmNone, so dmVertical can only have come from the choice in the dialog.
    EXPECT_EQ(duplex, dmVertical);
    EXPECT_EQ(dudPrinters()->PrinterIndex(), 1);
    EXPECT_EQ(dudPrinters()->Printer()->FileName(), dir.File("conta.prn"));
}

TEST_F(PrintDialog, ADensityChangeBeforeShowingKeepsTheStoredOptions) {
    auto& o = Report->PrintOptions();
    o.PageNumbers = "3";
    o.Copies = 2;
    o.PrintMode = pmJoin;
    o.PrintOnSheet = 11;
    o.Reverse = true;
    EXPECT_EQ(Run(
                  [](TdudPrintDialog& d) {
                      // The 120 passed in before showing has been applied by now, and the stored
                      // options must have been loaded into the controls all the same.
                      EXPECT_EQ(d.GetCurrentFormPPI(), 120);
                      ASSERT_NE(d.FCollateScale, nullptr);
                      // 120/96 is 1.25, which need not give whole pixels, hence the rounding.
                      EXPECT_EQ(d.FCollateScale->Width(),
                                static_cast<int>(std::lround(d.CollateImg.Width() * 1.25)));
                      EXPECT_EQ(d.PagesRG->ItemIndex(), 2);
                      EXPECT_EQ(d.CopiesE->Text(), "2");
                      EXPECT_EQ(d.PrintModeCB->ItemIndex(), pmJoin);
                      EXPECT_EQ(d.PagPageSizeCB->Text(), "A5");
                      EXPECT_EQ(d.OrderCB->ItemIndex(), 1);
                      // A second change while the dialog is open, with a rectangle that does not
                      // match its size; the options must survive this one too.
                      d.DpiChanged(96, TRect{d.Left(), d.Top(), d.Left() + 100, d.Top() + 100});
                  },
                  true, nullptr,
                  [](TdudPrintDialog& d) {
                      // Runs before ShowModal. The density is kept for later, so the dialog still
                      // reports 96 here and 120 in the lambda above.
                      d.DpiChanged(120, TRect{0, 0, 100, 100});
                      EXPECT_EQ(d.GetCurrentFormPPI(), 96) << "applied when the dialog shows";
                  }),
              mrOk);
    // The lambda above changed no control, so OK must write back the very values the report
    // started with, after two density changes.
    EXPECT_EQ(o.PageNumbers, "3");
    EXPECT_EQ(o.Copies, 2);
    EXPECT_EQ(o.PrintMode, pmJoin);
    EXPECT_EQ(o.PrintOnSheet, 11);
}
