// Printing prepared pages: which pages, how many copies in which order,
// duplex, and the four ways of putting pages on sheets.
#include <QCoreApplication>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "framework/Cleanup.h"
#include "framework/DateTime.h"
#include "framework/Text.h"
#include "gui/Printers.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"
#include "report/dudDMP.h"
#include "report/dudIOTransports.h"
#include "report/dudPlugins.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"
#include "report/preview/detail/dudPreviewTexts.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrintDialog.h"
#include "report/preview/dudPrinter.h"

namespace preview_detail {

// Counts how many c by d sheets a page of a by b needs along each side, all in millimetres. With
// 210 mm sheets, a length of 430 leaves 10 over and stays at 2 pieces, while 435 leaves 15 over
// and takes 3.
void TrySplit(double a, double b, double c, double d, int& x, int& y) {
    auto pieces = [](double len, double sheet) {
        const double t = std::trunc(len / sheet);
        // Up to 11 mm beyond whole sheets is not worth another sheet.
        if (std::fabs(t * sheet - len) < 11) return static_cast<int>(std::nearbyint(len / sheet));
        // The remainder is too big to ignore, so it gets a piece of its own. A length shorter than
        // one sheet lands here too: 148 on 210 gives 0 whole sheets plus 1.
        return static_cast<int>(t) + 1;
    };
    x = pieces(a, c);
    y = pieces(b, d);
}

// Tries the sheet upright and turned, and keeps the way that takes fewer sheets in x and y. A 297
// by 210 page on a 210 by 297 sheet needs 2 by 1 upright but 1 by 1 turned, so NeedRotate comes
// back true. The printing code below also calls it the other way round, to fit pages onto a sheet.
void SplitPage(double a, double b, double c, double d, int& x, int& y, bool& NeedRotate) {
    TrySplit(a, b, c, d, x, y);
    int tx = 0, ty = 0;
    TrySplit(a, b, d, c, tx, ty);
    // The comparison is strict, so on a tie the sheet stays upright and x and y keep the first
    // result.
    NeedRotate = tx * ty < x * y;
    if (NeedRotate) {
        x = tx;
        y = ty;
    }
}

void SelectReportPrinter(TdudReport* Report, const std::string& PrinterName) {
    (void)Report;
    TdudPrinters* printers = dudPrinters();
    // Only a printer of that name replaces the current one.
    const int i = printers->IndexOf(PrinterName);
    if (i != -1 && i != printers->PrinterIndex()) printers->SetPrinterIndex(i);
}

} // namespace preview_detail

namespace {

// Follows the current rounding mode, by default to nearest with halves going to the even number:
// 2.5 gives 2, 3.5 gives 4.
int RoundInt(double Value) {
    return static_cast<int>(std::nearbyint(Value));
}

// The state of one Print call.
class PrintRun {
public:
    PrintRun(TdudPreviewPages& Pages, TdudReport& Report, TdudCustomPrinter& Printer)
        : P(Pages), R(Report), Printer(Printer), O(Report.PrintOptions()) {}

    // Any value but dmNone overrides the duplex setting of the pages themselves. Print sets it
    // after construction and before DoPrint.
    TdudDuplexMode DuplexMode = dmNone;
    // Millimetres. They stay 0 until PrepareSheet has run, and the scale, split and join modes
    // divide by them or measure against them; pmDefault takes each page's own paper size instead.
    double SheetWidth = 0, SheetHeight = 0, SplicingLineSz = 0;
    // One-based page numbers as text. An empty list means every page, so a caller must refuse a
    // selection that matched nothing before it gets here.
    TStringList pgList;

    void PrepareSheet() {
        // For DMPAPER_USER the printer's present paper size is handed back to it, since that paper
        // code carries no size of its own. For other codes the size goes in as 0 by 0.
        const bool current = O.PrintOnSheet == DMPAPER_USER;
        Printer.SetViewParams(O.PrintOnSheet, current ? Printer.PaperWidth() : 0,
                              current ? Printer.PaperHeight() : 0, poPortrait);
        // A paper size of 0 falls back to the printer's default paper, so that the later divisions
        // and piece counts have a real sheet to work with.
        SheetWidth = Printer.PaperWidth() != 0 ? Printer.PaperWidth() : Printer.DefPaperWidth();
        SheetHeight = Printer.PaperHeight() != 0 ? Printer.PaperHeight() : Printer.DefPaperHeight();
        SplicingLineSz = O.SplicingLine;
    }

    // Answers how many pages (or joined sheets) went out, all copies
    // together.
    int DoPrint() {
        // A stop request left over from an earlier run would otherwise end this one at its first
        // page.
        R.SetTerminated(false);
        R.InternalOnProgressStart(ptPrinting);
        Printer.SetTitle(!R.ReportOptions().Name.empty() ? R.ReportOptions().Name : R.FileName);
        // O refers to the report's own options, so this correction is written into them; Print
        // puts the old values back when the job is over.
        if (O.Copies < 1) O.Copies = 1;
        // The loops count entries, not pages: with a page list the entries are positions in that
        // list, and GetPageIndex turns them into pages.
        MaxCount = pgList.Count() > 0 ? pgList.Count() : P.GetCount();
        Started = false;
        NeedFinishDuplex = false;
        LastDuplexMode = dmNone;
        int printed = 0;
        {
            // Covers the way out by exception: an open print job is aborted and progress is
            // closed. The normal path closes progress itself after the block.
            platform::ScopeFail undo([&] {
                if (Printer.Printing()) RunAfterFirstError([&] { Printer.Abort(); });
                R.InternalOnProgressStop(ptPrinting);
            });
            // Collated copies run the whole selection once per copy, giving 1 2 3, 1 2 3.
            // Otherwise there is a single pass, and the copy count is passed on with each page or,
            // when joining, worked off cell by cell.
            if (O.Collate) {
                for (ACopyNo = 1; ACopyNo <= O.Copies; ++ACopyNo) {
                    RunMode();
                    printed += PagesPrinted;
                    // Three duplex pages leave the back of the second sheet open. The blank page
                    // fills it, and the flag is cleared so the count of sides starts afresh.
                    if (NeedFinishDuplex) {
                        // The next copy starts on the front of a sheet.
                        NeedFinishDuplex = false;
                        Printer.BeginPage();
                        Printer.EndPage();
                    }
                    if (R.Terminated()) break;
                }
            } else {
                ACopyNo = 1;
                RunMode();
                printed += PagesPrinted;
            }
            // Started is false when no page went out or the job was aborted; in both cases there
            // is no open document to end.
            if (Started) Printer.EndDoc();
        }
        R.InternalOnProgressStop(ptPrinting);
        return printed;
    }

private:
    void RunMode() {
        switch (O.PrintMode) {
        case pmDefault:
        case pmScale:
            PrintPages();
            break;
        case pmSplit:
            PrintSplittedPages();
            break;
        case pmJoin:
            PrintJoinedPages();
            break;
        }
    }

    // Turns a loop entry into a zero-based page index, or -1 when there is no such page. A list
    // entry "3" gives 2; text that is not a number reads as 0 in atoi and so gives -1.
    int GetPageIndex(int Entry) const {
        if (pgList.Count() > 0) {
            if (Entry < 0 || Entry >= pgList.Count()) return -1;
            const int index = std::atoi(pgList[Entry].c_str()) - 1;
            return index < 0 || index >= P.GetCount() ? -1 : index;
        }
        return Entry >= 0 && Entry < MaxCount ? Entry : -1;
    }

    // Moves Entry on before looking it up, so a walk starts with Entry at -1. A null result leaves
    // Index at -1, which the join loop relies on when it repeats a page for further copies.
    TdudReportPage* GetNextPage(int& Entry, int& Index) {
        ++Entry;
        Index = GetPageIndex(Entry);
        return Index == -1 ? nullptr : P.GetPage(Index);
    }

    // Not a pure query: the first question about a bin records it and answers false, and later
    // ones answer true. PrintPage uses this to take the first page of a bin from Bin and the
    // following ones from BinOtherPages.
    bool IsBinPrinted(int ABin) {
        for (int b : PrintedBins)
            if (b == ABin) return true;
        PrintedBins.push_back(ABin);
        return false;
    }

    // Runs one pass over the entries. PrintPage answers true for a skipped page as well, so the
    // loop breaks just when the job has been stopped. PagesPrinted starts at 0 for each pass
    // because DoPrint adds the passes up.
    void PrintPages() {
        PagesPrinted = 0;
        if (O.Reverse) {
            for (int i = MaxCount - 1; i >= 0; --i)
                if (!PrintPage(i)) break;
        } else {
            for (int i = 0; i < MaxCount; ++i)
                if (!PrintPage(i)) break;
        }
    }

    void PrintSplittedPages() {
        PagesPrinted = 0;
        if (O.Reverse) {
            for (int i = MaxCount - 1; i >= 0; --i)
                if (!PrintSplittedPage(i)) break;
        } else {
            for (int i = 0; i < MaxCount; ++i)
                if (!PrintSplittedPage(i)) break;
        }
    }

    // Index mapping, odd/even filter, termination, copies. Null page: skip
    // (Go true) or stop (Go false).
    TdudReportPage* BeginEntry(int Entry, int& Index, int& Copies, bool& Go) {
        Go = true;
        Index = GetPageIndex(Entry);
        if (Index == -1) return nullptr;
        // Odd and even go by the page's number in the report, not by its place in the list: from
        // the list 2, 4, 5 the odd filter leaves page 5.
        const int number = Index + 1;
        if (O.PrintPages == ppOdd && number % 2 == 0) return nullptr;
        if (O.PrintPages == ppEven && number % 2 == 1) return nullptr;
        // The job is aborted here and Started cleared, so that DoPrint does not go on to end a
        // document that no longer exists.
        if (R.Terminated()) {
            Printer.Abort();
            Started = false;
            Go = false;
            return nullptr;
        }
        TdudReportPage* page = P.GetPage(Index);
        // When collating, DoPrint repeats the pass, so the printer is asked for one copy and the
        // page knows which copy it belongs to. Otherwise the page is drawn once, the printer makes
        // the copies, and they all carry copy number 1.
        if (O.Collate) {
            Copies = 1;
            P.CopyNo = ACopyNo;
        } else {
            Copies = O.Copies;
            P.CopyNo = 1;
        }
        // CopyNo is set before the handler runs, and the handler runs before the page is drawn, so
        // its changes to the page can still reach the paper.
        if (R.OnPrintPage) R.OnPrintPage(page, P.CopyNo);
        return page;
    }

    // Millimetres to printer dots: 210 mm at 600 dpi is 210 * 600 / 25.4, about 4961. The two axes
    // are kept apart because their resolutions may differ.
    double DotsX(double Mm) const { return Mm * Printer.DPI().X / 25.4; }
    double DotsY(double Mm) const { return Mm * Printer.DPI().Y / 25.4; }

    bool PrintPage(int Entry) {
        int index = -1, copies = 1;
        bool go = true;
        TdudReportPage* page = BeginEntry(Entry, index, copies, go);
        if (!page) return go;

        // This call also marks the bin as used, so it must run exactly once for each printed page.
        const int bin = IsBinPrinted(page->Bin) ? page->BinOtherPages : page->Bin;
        const TdudDuplexMode duplex = DuplexMode != dmNone ? DuplexMode : page->Duplex;
        // A page with another duplex mode begins a fresh count of sides; an open back from the
        // previous mode no longer matters.
        if (duplex != LastDuplexMode) NeedFinishDuplex = false;
        // Flips with every side printed, so it is true after an odd number of sides, when the last
        // sheet still has an empty back. DoPrint reads it between copies.
        if (duplex == dmVertical || duplex == dmHorizontal) NeedFinishDuplex = !NeedFinishDuplex;

        if (O.PrintMode == pmDefault) {
            // The printer is set up again when something differs from the previous page, and in
            // any case for the first page, when the Last fields hold nothing real yet. Sizes are
            // compared in whole millimetres, so tiny differences in a double do not trigger a new
            // setup.
            if (!Started || page->PaperSize() != LastPaperSize ||
                RoundInt(page->PaperWidth()) != LastPaperWidth ||
                RoundInt(page->PaperHeight()) != LastPaperHeight || bin != LastBin ||
                page->Orientation() != LastOrientation || duplex != LastDuplexMode)
                Printer.SetPrintParams(page->PaperSize(), page->PaperWidth(), page->PaperHeight(),
                                       page->Orientation(), bin, duplex, copies);
        } else {
            // When scaling, paper code and size stay the same for all pages, so a change of page
            // size needs no new setup; the zoom below absorbs it.
            if (!Started || bin != LastBin || page->Orientation() != LastOrientation ||
                duplex != LastDuplexMode) {
                Printer.SetPrintParams(O.PrintOnSheet, SheetWidth, SheetHeight, page->Orientation(), bin,
                                       duplex, copies);
                // Read back after the setup, because orientation may have exchanged width and
                // height and the zoom must be worked out from the sheet as it now lies.
                SheetWidth = Printer.PaperWidth();
                SheetHeight = Printer.PaperHeight();
            }
        }
        // The document opens after the first setup, so that setup already applies to its first
        // page.
        if (!Started) Printer.BeginDoc();
        Started = true;
        Printer.BeginPage();

        double zoomX = 1, zoomY = 1;
        if (O.PrintMode == pmScale && page->PaperWidth() > 0 && page->PaperHeight() > 0) {
            // Each axis gets its own zoom, so the page fills the sheet even if the proportions
            // differ. A 420 mm wide page on a 210 mm sheet gets 0.5. PrintScale can hold one
            // value, so it takes the smaller.
            zoomX = SheetWidth / page->PaperWidth();
            zoomY = SheetHeight / page->PaperHeight();
            P.PrintScale = std::min(zoomX, zoomY);
        }
        // The page's origin lies on the sheet's physical corner.
        P.DrawPage(index, Printer.Canvas(), zoomX * Printer.DPI().X / 96.0, zoomY * Printer.DPI().Y / 96.0,
                   -DotsX(Printer.LeftMargin()), -DotsY(Printer.TopMargin()), false);
        R.InternalOnProgress(ptPrinting, index + 1);
        Printer.EndPage();

        ++PagesPrinted;
        // Remembered for the comparison at the next page. The values outlive a single pass, so a
        // second collated copy continues with the setup of the first.
        LastPaperSize = page->PaperSize();
        LastPaperWidth = RoundInt(page->PaperWidth());
        LastPaperHeight = RoundInt(page->PaperHeight());
        LastBin = bin;
        LastOrientation = page->Orientation();
        LastDuplexMode = duplex;
        P.ClearPageCache();
        return true;
    }

    // Spreads one report page over a grid of sheets. The whole page is drawn on each sheet,
    // shifted so that the wanted part lies on the paper, and a clip cuts off what the neighbouring
    // sheet has already shown.
    bool PrintSplittedPage(int Entry) {
        int index = -1, copies = 1;
        bool go = true;
        TdudReportPage* page = BeginEntry(Entry, index, copies, go);
        if (!page) return go;

        const int bin = index == 0 ? page->Bin : page->BinOtherPages;
        int countX = 1, countY = 1;
        bool rotate = false;
        // A first count, to learn in which directions the page has to be cut at all. Margins and
        // the splicing strip take up room just in those directions.
        preview_detail::SplitPage(page->PaperWidth(), page->PaperHeight(), SheetWidth, SheetHeight, countX,
                                  countY, rotate);
        // What each sheet loses to margins and overlap. With margins of 5 mm and a strip of 10 mm
        // that is 20 mm, leaving 190 of a 210 mm sheet.
        double addX = countX > 1 ? SplicingLineSz + Printer.LeftMargin() + Printer.RightMargin() : 0;
        double addY = countY > 1 ? SplicingLineSz + Printer.TopMargin() + Printer.BottomMargin() : 0;
        // With a turned sheet its height runs along the page's width, so the losses change places
        // before they are taken off the upright sheet size.
        if (rotate) std::swap(addX, addY);
        // The final count uses the reduced sheet. A 420 by 297 page on 210 by 297 sheets first
        // gives 2 by 1; with 190 mm left of the width it becomes 3 by 1. Count and rotation are
        // both replaced by this result.
        preview_detail::SplitPage(page->PaperWidth(), page->PaperHeight(), SheetWidth - addX,
                                  SheetHeight - addY, countX, countY, rotate);
        const TPrinterOrientation sheetOrientation = rotate ? poLandscape : poPortrait;

        const TdudDuplexMode duplex = DuplexMode != dmNone ? DuplexMode : page->Duplex;
        if (!Started || sheetOrientation != LastOrientation)
            Printer.SetPrintParams(O.PrintOnSheet, SheetWidth, SheetHeight, sheetOrientation, bin, duplex,
                                   copies);
        if (!Started) Printer.BeginDoc();
        Started = true;

        // Sheet size in dots. SheetWidth and SheetHeight describe the upright sheet, hence the
        // exchange for landscape.
        double pieceX = Printer.DPI().X / 25.4 * SheetWidth;
        double pieceY = Printer.DPI().Y / 25.4 * SheetHeight;
        if (sheetOrientation == poLandscape) std::swap(pieceX, pieceY);
        const double marginsX = DotsX(Printer.LeftMargin()) + DotsX(Printer.RightMargin());
        const double marginsY = DotsY(Printer.TopMargin()) + DotsY(Printer.BottomMargin());

        // shiftY is how far down the page the next row starts; printedY is the strip at the top of
        // a row that the row above has already printed. Both are 0 for the first row. The column
        // loop keeps shiftX and printedX in the same way.
        double shiftY = 0, printedY = 0;
        double offsetY = -DotsY(Printer.TopMargin());
        for (int row = 0; row < countY; ++row) {
            double shiftX = 0, printedX = 0;
            double offsetX = -DotsX(Printer.LeftMargin());
            for (int col = 0; col < countX; ++col) {
                TCanvas& canvas = Printer.Canvas();
                // Each piece is a printer page of its own; the document and its setup are shared
                // by all pieces.
                Printer.BeginPage();
                // The clip is set once the page exists, so that no driver
                // can drop it at the page start.
                canvas.SaveState();
                canvas.IntersectClipRect(
                    TRect{RoundInt(DotsX(Printer.LeftMargin()) + printedX),
                          RoundInt(DotsY(Printer.TopMargin()) + printedY),
                          RoundInt(page->PaperWidth() * fr01cm * Printer.DPI().X / 96.0 -
                                   DotsX(Printer.RightMargin())) -
                              1,
                          RoundInt(page->PaperHeight() * fr01cm * Printer.DPI().Y / 96.0 -
                                   DotsY(Printer.BottomMargin())) -
                              1});
                // Same page, same scale for every piece; the offsets alone decide which part meets
                // the paper.
                P.DrawPage(index, canvas, Printer.DPI().X / 96.0, Printer.DPI().Y / 96.0, offsetX, offsetY,
                           false);
                canvas.RestoreState();
                Printer.EndPage();
                // From the second column on, the clip starts this much further in, leaving a blank
                // strip for gluing where the previous sheet overlaps.
                printedX = Printer.DPI().X * SplicingLineSz / 25.4;
                // The step to the next piece is the sheet less its margins and the strip: 210 - 10
                // - 10 = 190 mm, the same usable width the piece count was based on. If one of the
                // two changes, the other must follow, or parts of the page go missing.
                shiftX += pieceX - marginsX - printedX;
                offsetX = -shiftX;
            }
            printedY = Printer.DPI().Y * SplicingLineSz / 25.4;
            shiftY += pieceY - marginsY - printedY;
            offsetY = -shiftY;
        }
        R.InternalOnProgress(ptPrinting, index + 1);
        // Counts the report page, not the sheets it was spread over.
        ++PagesPrinted;
        LastOrientation = sheetOrientation;
        P.ClearPageCache();
        return true;
    }

    // Lays several pages on one sheet in a grid. The first page alone sets the cell size,
    // orientation, bin and duplex mode for the whole run, so pages of other sizes are still placed
    // at its spacing.
    void PrintJoinedPages() {
        PagesPrinted = 0;
        if (P.GetCount() == 0) return;
        int entry = -1, index = -1;
        TdudReportPage* first = GetNextPage(entry, index);
        if (!first) return;
        const double firstWidth = first->PaperWidth(), firstHeight = first->PaperHeight();
        int countX = 1, countY = 1;
        bool rotate = false;
        // Here the sheet is divided by the page, so the counts are cells per sheet. Pages of 210
        // by 148 on a 210 by 297 sheet give 1 by 2.
        preview_detail::SplitPage(SheetWidth, SheetHeight, firstWidth, firstHeight, countX, countY, rotate);
        // The counts were made with the page turned, but it is the sheet that gets turned, so
        // columns and rows change places. Pages of 148 by 210 on a 210 by 297 sheet give 1 by 2
        // turned, which becomes 2 by 1 on a landscape sheet.
        if (rotate) std::swap(countX, countY);
        const TPrinterOrientation sheetOrientation = rotate ? poLandscape : poPortrait;
        const TdudDuplexMode duplex = DuplexMode != dmNone ? DuplexMode : first->Duplex;
        // One copy as far as the printer is concerned: copies are placed in the cells by the loop
        // below.
        Printer.SetPrintParams(O.PrintOnSheet, SheetWidth, SheetHeight, sheetOrientation, first->Bin, duplex,
                               1);
        Printer.BeginDoc();
        Started = true;

        // The first page was fetched just for its size; going back to -1 lets the loop print it.
        entry = -1;
        while (entry < MaxCount - 1) {
            int copy = 1;
            Printer.BeginPage();
            double offsetY = -DotsY(Printer.TopMargin());
            bool more = true;
            for (int row = 0; row < countY && more; ++row) {
                double offsetX = -DotsX(Printer.LeftMargin());
                for (int col = 0; col < countX; ++col) {
                    P.CopyNo = copy;
                    TdudReportPage* page = nullptr;
                    // Copy 1 moves on to the next page, higher copies draw the page at the current
                    // index again. With two copies and four cells a sheet reads A A B B.
                    if (copy == 1)
                        page = GetNextPage(entry, index);
                    else
                        page = index == -1 ? nullptr : P.GetPage(index);
                    if (++copy > O.Copies) copy = 1;
                    // No page left to place: leaves both loops, and the sheet goes out with its
                    // remaining cells empty.
                    if (!page) {
                        more = false;
                        break;
                    }
                    P.DrawPage(index, Printer.Canvas(), Printer.DPI().X / 96.0, Printer.DPI().Y / 96.0,
                               offsetX, offsetY, false);
                    // Cells are spaced by the first page's paper size converted to dots, whatever
                    // the size of the page just drawn.
                    offsetX += Printer.DPI().X / 25.4 * firstWidth;
                }
                offsetY += Printer.DPI().Y / 25.4 * firstHeight;
            }
            Printer.EndPage();
            R.InternalOnProgress(ptPrinting, entry);
            // Checked once per sheet. An aborted sheet is not counted, and clearing Started keeps
            // DoPrint from ending the document.
            if (R.Terminated()) {
                Printer.Abort();
                Started = false;
                break;
            }
            ++PagesPrinted;
            P.ClearPageCache();
        }
    }

    TdudPreviewPages& P;
    TdudReport& R;
    TdudCustomPrinter& Printer;
    // The report's live options, not a copy, so what event handlers change before DoPrint is seen
    // here.
    TdudPrintOptions& O;
    int MaxCount = 0;
    int PagesPrinted = 0;
    int ACopyNo = 1;
    // True from BeginDoc until an abort. The Last fields below have meaning while this is set,
    // which is why the checks test it first.
    bool Started = false;
    bool NeedFinishDuplex = false;
    TdudDuplexMode LastDuplexMode = dmNone;
    int LastPaperSize = 0, LastPaperWidth = 0, LastPaperHeight = 0, LastBin = 0;
    TPrinterOrientation LastOrientation = poPortrait;
    std::vector<int> PrintedBins;
};

// Puts the report's print options back however the job ends.
class OptionsRestorer {
public:
    // Takes a copy of the values and later writes them back into the same object, so references to
    // the options held elsewhere, such as the one in PrintRun, stay valid. The report must outlive
    // this object.
    explicit OptionsRestorer(TdudReport& Report) : FReport(Report) { FSaved.Assign(&Report.PrintOptions()); }
    ~OptionsRestorer() { FReport.PrintOptions().Assign(&FSaved); }

private:
    TdudReport& FReport;
    TdudPrintOptions FSaved;
};

} // namespace

// Whether a list of page numbers names at least one page of the store.
bool TdudPreviewPages::SelectsAPage(const TStrings& PageList) {
    for (int i = 0; i < PageList.Count(); ++i) {
        // Text that is not a number reads as 0 and fails the lower bound, so it does not count as
        // a page.
        const int n = std::atoi(PageList[i].c_str());
        if (n >= 1 && n <= GetCount()) return true;
    }
    return false;
}

// Gives one page as printer text. Total pages and copy number are put into the memos first, since
// the text is built from them; the copy number is whatever CopyNo holds at the time of the call.
std::string TdudPreviewPages::DotMatrixPage(int Index) {
    TdudReportPage* page = GetPage(Index);
    for (TdudComponent* c : page->AllObjects())
        if (auto* memo = dynamic_cast<TdudCustomMemoView*>(c)) {
            memo->SetTotalPages(GetCount());
            memo->SetCopyNo(CopyNo);
        }
    return dudDMPPageText(page);
}

std::string TdudPreviewPages::DotMatrixText() {
    std::string out;
    for (int i = 0; i < GetCount(); ++i)
        out += DotMatrixPage(i);
    return out;
}

// Sends the report as one raw job and answers whether it was handed over. All checks come before
// the first event, so a refused job raises neither OnPrintReport nor OnAfterPrintReport.
bool TdudPreviewPages::PrintDotMatrix() {
    TdudReport& report = *FReport;
    std::string name = report.PrintOptions().Printer;
    // A blank name or the resource text for the default printer both stand for the system's
    // default printer; if that is empty too, there is nowhere to print.
    if (Trim(name).empty() || SameText(name, dudResources().Get("prDefault")))
        name = gui::DefaultPrinterName();
    if (name.empty()) {
        preview_detail::ShowPreviewError(dudResources().Get("clNoPrinters"));
        return false;
    }
    TStringList pages;
    dudParsePageNumbers(report.PrintOptions().PageNumbers, pages, GetCount());
    // Needed because the loop below takes an empty list to mean every page: a selection that came
    // to nothing would otherwise print the whole report.
    if (!Trim(report.PrintOptions().PageNumbers).empty() && !SelectsAPage(pages)) {
        preview_detail::ShowPreviewError(preview_detail::SNoPagesInRange);
        return false;
    }
    // An empty job would pass for a ticket printed.
    if (GetCount() == 0) {
        preview_detail::ShowPreviewError(preview_detail::SNoPagesToPrint);
        return false;
    }
    // Every copy of the chosen pages, each page as its characters, rows
    // and commands, in one raw job: the printer's own fonts print it.
    std::string bytes;
    const int copies = std::max(1, report.PrintOptions().Copies);
    for (int copy = 1; copy <= copies; ++copy) {
        CopyNo = copy;
        for (int i = 0; i < GetCount(); ++i) {
            const int number = i + 1;
            // The list works as a filter over the pages in report order, so a selection of 3 and 1
            // still prints 1 first, and a number given twice prints once per copy.
            if (pages.Count() > 0 && pages.IndexOf(std::to_string(number)) < 0) continue;
            bytes += DotMatrixPage(i);
        }
        ClearPageCache();
    }
    CopyNo = 0;
    const std::string title = !report.ReportOptions().Name.empty()
                                  ? report.ReportOptions().Name
                                  : std::string(preview_detail::SDefaultDocName);
    if (report.OnPrintReport) report.OnPrintReport(&report);
    gui::PrintRawDocument(name, title, bytes);
    if (report.OnAfterPrintReport) report.OnAfterPrintReport(&report);
    return true;
}

// Sets up filter and transport, runs the pages through them and tidies up. False means a wrong
// filter type, a cancelled dialog, no transport, a transport that did not open, or an error.
bool TdudPreviewPages::Export(TObject* Filter) {
    CopyNo = 0;
    auto* filter = dynamic_cast<TdudCustomExportFilter*>(Filter);
    if (!filter) return false;
    filter->CreationTime = Now();
    filter->Report = FReport;
    filter->SetDefaultIOTransport(nullptr);
    // Runs before the dialog, so that settings made by the handler are already there when the
    // dialog opens.
    if (filter->OnBeforeExport) filter->OnBeforeExport(filter);
    if (filter->ShowDialog && filter->ShowModal() != mrOk) return false;

    // The filter writes through its transport, its own default one when
    // none is set; the transport is closed whatever happens.
    TdudCustomIOTransport* const chosen = filter->IOTransport;
    TdudCustomIOTransport* transport = chosen ? chosen : filter->GetDefaultIOTransport();
    if (!transport) return false;
    filter->IOTransport = transport;
    // Set up before the transport is initialised and opened, so a failure in either step is also
    // followed by CloseFilter. The filter gets its original transport back; otherwise the default
    // one would look like a chosen one at the next export.
    platform::ScopeExit close([&] {
        transport->CloseFilter();
        filter->IOTransport = chosen;
        if (!chosen) filter->SetDefaultIOTransport(nullptr);
    });
    transport->InitFromExport(filter);
    if (!transport->OpenFilter()) return false;
    filter->SetFileName(transport->FileName);
    // Replaces any page selection with the single current page, or page 1 when there is no preview
    // to have a current page.
    if (filter->CurPage)
        filter->PageNumbers = std::to_string(FReport && FReport->Preview ? CurPreviewPage : 1);
    // ExportObject throws as soon as the report is marked terminated, so a mark left from an
    // earlier run would cancel this export at its first object.
    if (FReport) FReport->SetTerminated(false);
    try {
        TStringList pages;
        dudParsePageNumbers(filter->PageNumbers, pages, GetCount());
        // The dot-matrix filter counts as printing, so it raises the print events as well. If the
        // export throws, the closing event is not raised.
        const bool printing = FReport && filter == dudDotMatrixExport();
        if (printing && FReport->OnPrintReport) FReport->OnPrintReport(FReport);
        ExportPages(*filter, pages);
        if (printing && FReport->OnAfterPrintReport) FReport->OnAfterPrintReport(FReport);
    } catch (const EExportTerminated&) {
        // Cancelled by the user: nothing to report.
    } catch (const std::exception& e) {
        if (FReport) {
            FReport->Errors().Add(e.what());
            dudCommonErrorHandler(FReport,
                                  dudResources().Get("clErrors") + "\r\n" + FReport->Errors().Text());
        }
        return false;
    }
    // Reached after a cancel too, so true means no error occurred, not that every page was
    // written.
    return true;
}

void TdudPreviewPages::ExportPages(TdudCustomExportFilter& Filter, const TStringList& Pages) {
    if (Filter.OnBeginExport) Filter.OnBeginExport(&Filter);
    // A filter that declines to start gets no pages and no DoFinish, since the closing guard is
    // not yet in place.
    if (!Filter.DoStart()) return;
    // The window stays alive between pages, but the preview takes no clicks
    // meanwhile: a click would rebuild the pages being exported.
    TdudPreview* preview = FReport ? dynamic_cast<TdudPreview*>(FReport->Preview) : nullptr;
    const bool locked = preview && preview->Lock();
    if (preview) preview->Workspace()->Invalidate();
    const bool progress = Filter.ShowProgress && FReport;
    if (progress) FReport->InternalOnProgressStart(ptExporting);
    // Runs on the normal path and when a cancel or error passes through, so a started filter is
    // finished either way.
    platform::ScopeExit finish([&] {
        // The window may have been closed while messages ran.
        if (preview && FReport && FReport->Preview == preview) {
            if (locked) {
                preview->Unlock(true);
            } else {
                preview->HideMessage();
                preview->Workspace()->Invalidate();
            }
        }
        if (progress) FReport->InternalOnProgressStop(ptExporting);
        Filter.DoFinish();
    });
    // A thread-safe report may be exported off the main thread, where no
    // messages are ours to run.
    const bool letMessagesThrough = FReport && !FReport->EngineOptions().EnableThreadSafe &&
                                    platform::Dispatcher::Instance().IsMainThread();
    // The page count is asked for again each round, because the messages handled between pages may
    // run other code.
    for (int i = 0; i < GetCount(); ++i) {
        if (i > 0 && letMessagesThrough) {
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
            platform::Dispatcher::Instance().ProcessMessages();
        }
        ExportPage(Filter, Pages, i);
    }
}

void TdudPreviewPages::ExportPage(TdudCustomExportFilter& Filter, const TStringList& Pages, int Index) {
    // An empty list lets every page through. The list holds one-based numbers as text, so index 0
    // is looked up as "1".
    if (Index >= GetCount() || (Pages.Count() > 0 && Pages.IndexOf(std::to_string(Index + 1)) < 0)) return;
    TdudReportPage* page = GetPage(Index);
    LockPage();
    if (Filter.ShowProgress && FReport) FReport->InternalOnProgress(ptExporting, Index + 1);
    Filter.StartPage(page, Index);
    const bool preview = FReport && FReport->Preview;
    // Closes the page with the filter and releases the lock even if an object throws, which is how
    // a cancel leaves this method.
    platform::ScopeExit done([&] {
        Filter.FinishPage(page, Index);
        UnlockPage();
        // Shown pages stay cached for drawing, at their origin.
        page->SetLeft(0);
        page->SetTop(0);
        if (!preview) ClearPageCache();
    });
    // With mirrored margins the even pages swap left and right: page 2 starts at its right margin.
    const bool mirrored = page->MirrorMargins && (Index + 1) % 2 == 0;
    // Moves the page to the corner of its printable area for the time of the export, converting
    // millimetres with fr01cm; the guard above puts it back to 0.
    page->SetLeft((mirrored ? page->RightMargin : page->LeftMargin) * fr01cm);
    page->SetTop(page->TopMargin * fr01cm);
    {
        // The page's colour, frame and picture, over the area within the margins.
        auto background = std::make_unique<TdudPictureView>(nullptr);
        background->SetName("_pagebackground");
        background->SetColor(page->Color());
        background->SetFrame(page->Frame());
        background->Picture().Assign(&page->BackPictureView().Picture());
        background->Stretched = true;
        background->KeepAspectRatio = false;
        background->SetBounds(page->Left(), page->Top(),
                              page->Width() - (page->LeftMargin + page->RightMargin) * fr01cm,
                              page->Height() - (page->TopMargin + page->BottomMargin) * fr01cm);
        // Goes first so that the bands and objects exported after it lie on top.
        ExportObject(Filter, background.get());
    }
    const int last = GetCount() - 1;
    // Both loops walk over a copy of the list, so an export step that changes the original cannot
    // upset the iteration.
    for (TdudComponent* band : std::vector<TdudComponent*>(page->Objects().List())) {
        if (Filter.SuppressPageHeadersFooters) {
            // The first page of the report keeps its header and the last keeps its footer, giving
            // one of each around the joined output. A skipped band takes its objects with it. The
            // test goes by report position, so exporting just pages 2 and 3 gives no header.
            if (Index > 0 && dynamic_cast<TdudPageHeader*>(band)) continue;
            if (Index < last && dynamic_cast<TdudPageFooter*>(band)) continue;
        }
        ExportObject(Filter, band);
        for (TdudComponent* c : std::vector<TdudComponent*>(band->Objects().List()))
            ExportObject(Filter, c);
    }
}

// Brings one object to the filter, or drops it if it is not meant for export, and is the point
// where a cancel takes effect.
void TdudPreviewPages::ExportObject(TdudCustomExportFilter& Filter, TdudComponent* Component) {
    // Lets through just the objects that sit directly on a data band.
    if (Filter.DataOnly && !dynamic_cast<TdudDataBand*>(Component->Parent())) return;
    auto* view = dynamic_cast<TdudView*>(Component);
    if (view && !dudIn(view->Visibility(), vsExport)) return;
    if (auto* memo = dynamic_cast<TdudCustomMemoView*>(Component)) {
        // Page total and copy number must be in place before ExtractMacros runs, as it works with
        // them. An export always shows copy 1.
        memo->SetTotalPages(GetCount());
        memo->SetCopyNo(1);
        memo->ExtractMacros();
        if (memo->AutoWidth) {
            // Its width is known once it is drawn.
            TBitmap scratch;
            scratch.SetSize(1, 1);
            memo->Draw(scratch.Canvas(), 1, 1, 0, 0);
        }
    }
    // The object may do its own export; if it answers false, the filter handles it in the general
    // way.
    if (!Component->ExportInternal(&Filter)) Filter.ExportObject(Component);
    // The exception unwinds through the guards in ExportPage and ExportPages, which finish page
    // and filter, and Export then catches it as a cancel.
    if (FReport && FReport->Terminated()) throw EExportTerminated("");
}

bool TdudPreviewPages::Print() {
    // A dot-matrix report goes to the printer as characters, not drawn.
    if (FReport && FReport->DotMatrixReport) return PrintDotMatrix();
    TdudPrinters* printers = dudPrinters();
    if (!printers->HasPhysicalPrinters()) {
        preview_detail::ShowPreviewError(dudResources().Get("clNoPrinters"));
        return false;
    }
    // Scaled printing overwrites this value, so each job starts again from 1.
    PrintScale = 1;
    if (!FReport) return false;
    TdudReport& report = *FReport;
    bool result = false;
    {
        // Dialog, handlers and the print run all write into the report's options; every way out of
        // this block, early returns included, restores them.
        OptionsRestorer restore(report);
        platform::ScopeExit copyNoReset([this] { CopyNo = 0; });

        const std::string& wanted = report.PrintOptions().Printer;
        if (!Trim(wanted).empty() && !SameText(wanted, dudResources().Get("prDefault")) &&
            printers->IndexOf(wanted) == -1) {
            // A job for a printer that is not installed prints nowhere else:
            // going out on whatever printer is current would hide the fault.
            preview_detail::ShowPreviewError(preview_detail::SPrinterNotValid);
            return false;
        }
        preview_detail::SelectReportPrinter(&report, wanted);
        TdudDuplexMode duplex = report.PrintOptions().Duplex;
        // Where nobody can answer a dialog (a worker thread, no display) a
        // job asking for one prints with the options as they are.
        bool fromDialog = false;
        if (report.PrintOptions().ShowDialog && dudPrintDialogAvailable()) {
            TdudPrintDialog dialog(nullptr);
            dialog.AReport = &report;
            dialog.ADuplexMode = duplex;
            if (dialog.ShowModal() != mrOk) return false;
            fromDialog = true;
            duplex = dialog.ADuplexMode;
            // The user may have switched printers in the dialog. Printer and duplex choice are
            // written into the options so that handlers see what will really be used.
            if (printers->Printer()) report.PrintOptions().Printer = printers->Printer()->Name();
            report.PrintOptions().Duplex = duplex;
        }
        // Asked for after the dialog, which may have changed the current printer.
        TdudCustomPrinter* printer = printers->Printer();
        // A file chosen in the dialog is for this job only: the next job,
        // such as an order ticket printed without a dialog, must reach the
        // printer again instead of overwriting that file.
        platform::ScopeExit dialogFileReset([P = fromDialog ? printer : nullptr] {
            if (P) P->SetFileName("");
        });
        // A file name in the options wins over one chosen in the dialog, because it is set last.
        if (printer && !report.PrintOptions().PrintToFileName.empty())
            printer->SetFileName(report.PrintOptions().PrintToFileName);

        std::unique_ptr<PrintRun> run;
        if (printer) {
            run = std::make_unique<PrintRun>(*this, report, *printer);
            run->DuplexMode = duplex;
            // The sheet is settled here, before the handlers run, so a handler that changes
            // PrintOnSheet comes too late for it. Page numbers and copies are read later and can
            // still be changed by a handler.
            if (report.PrintOptions().PrintMode != pmDefault && printer->Initialized()) run->PrepareSheet();
        }

        if (report.OnPrintReport) report.OnPrintReport(&report);
        // A handler that fails (its time limit) stops the print before a
        // page goes out, and the caller is told why.
        report.DoNotifyEvent(&report, report.OnReportPrint, !report.EngineOptions().DestroyForms, true);

        if (printer && printer->Initialized()) {
            dudParsePageNumbers(report.PrintOptions().PageNumbers, run->pgList, GetCount());
            // An empty list would make the run print the whole report, so a selection that names
            // no existing page has to end here.
            if (!Trim(report.PrintOptions().PageNumbers).empty() && !SelectsAPage(run->pgList)) {
                // Printing nothing and answering success would hide that
                // the ticket never reached the paper.
                preview_detail::ShowPreviewError(preview_detail::SNoPagesInRange);
                return false;
            }
            if (GetCount() == 0) {
                preview_detail::ShowPreviewError(preview_detail::SNoPagesToPrint);
                return false;
            }
            ClearPageCache();
            // The answer is what went out: a job whose pages were all left
            // out (odd or even pages only, a cancel before the first)
            // printed nothing.
            result = run->DoPrint() > 0;
        } else {
            // Nothing was printed: say so, to the user and to the caller.
            preview_detail::ShowPreviewError(preview_detail::SPrinterNotValid);
            result = false;
        }
        // Also raised when the printer turned out not to be usable, but not after the early
        // returns above.
        if (report.OnAfterPrintReport) report.OnAfterPrintReport(&report);
    }
    return result;
}
