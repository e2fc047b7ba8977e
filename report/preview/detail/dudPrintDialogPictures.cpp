// The print dialog's pictures, drawn rather than stored: small pages with
// their numbers for the copies, pages and sheets with an arrow between them
// for the print modes. Magenta is the ground everywhere and stays
// transparent.
#include "report/preview/detail/dudPrintDialogPictures.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gui/ImageList.h"
#include "gui/Images.h"
#include "report/dudUtils.h"

namespace preview_detail {

namespace {

constexpr TColor kGround = clFuchsia;
constexpr int kCopiesWidth = 96;
constexpr int kCopiesHeight = 44;
constexpr int kPageWidth = 20;
constexpr int kPageHeight = 26;
// How far each page of a stack lies right of and below the one behind it.
constexpr int kCascade = 9;

void Ground(TBitmap& Picture, int Width, int Height) {
    Picture.SetSize(0, 0);
    Picture.SetSize(Width, Height);
    TCanvas& c = Picture.Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(kGround);
    c.FillRect(Rect(0, 0, Width, Height));
}

void Page(TCanvas& C, int X, int Y, int Number) {
    C.Pen().SetColor(clBlack);
    C.Pen().SetStyle(psSolid);
    C.Pen().SetWidth(1);
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(clWhite);
    C.Rectangle(X, Y, X + kPageWidth, Y + kPageHeight);
    C.Font().SetName("Arial");
    C.Font().SetSize(7);
    C.Font().SetColor(clBlack);
    C.SetBkMode(bkTransparent);
    C.TextOut(X + 3, Y + 1, std::to_string(Number));
}

// Stacks of pages side by side, each listed back to front; the whole is
// centred in the picture.
void Stacks(TBitmap& Picture, const std::vector<std::vector<int>>& Pages) {
    Ground(Picture, kCopiesWidth, kCopiesHeight);
    TCanvas& c = Picture.Canvas();
    constexpr int gap = 6;
    int width = 0, height = 0;
    for (const auto& stack : Pages) {
        const int n = static_cast<int>(stack.size());
        width += kPageWidth + (n - 1) * kCascade + (width ? gap : 0);
        height = std::max(height, kPageHeight + (n - 1) * kCascade);
    }
    int x = (kCopiesWidth - width) / 2;
    const int y = (kCopiesHeight - height) / 2;
    for (const auto& stack : Pages) {
        for (size_t i = 0; i < stack.size(); ++i)
            Page(c, x + static_cast<int>(i) * kCascade, y + static_cast<int>(i) * kCascade, stack[i]);
        x += kPageWidth + static_cast<int>(stack.size() - 1) * kCascade + gap;
    }
}

// ---- Print modes: a page or two on the left, an arrow, the sheets on the right

void Sheet(TCanvas& C, int L, int T, int R, int B, TColor Frame, bool Lines) {
    C.Pen().SetColor(Frame);
    C.Pen().SetStyle(psSolid);
    C.Pen().SetWidth(1);
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(clWhite);
    C.Rectangle(L, T, R, B);
    if (!Lines) return;
    // A few lines of text.
    C.Pen().SetColor(clGray);
    for (int y = T + 3; y < B - 2; y += 3)
        C.Line(L + 2, y, R - 2, y);
}

void Arrow(TCanvas& C) {
    C.Pen().SetColor(clNavy);
    C.Pen().SetStyle(psSolid);
    C.Pen().SetWidth(1);
    C.Line(27, 16, 36, 16);
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(clNavy);
    const TPoint head[3] = {{35, 12}, {39, 16}, {35, 20}};
    C.Polygon(head);
}

void Mode(TImageList& List, int Index, int PPI) {
    TBitmap p;
    Ground(p, kPrintModeWidth, kPrintModeHeight);
    TCanvas& c = p.Canvas();
    switch (Index) {
    case 0: // default: each page on a sheet of its own size
        Sheet(c, 6, 3, 22, 29, clBlack, true);
        Sheet(c, 44, 3, 60, 29, clNavy, true);
        break;
    case 1: // split: a big page over two sheets
        Sheet(c, 2, 1, 24, 31, clBlack, true);
        c.Pen().SetColor(clRed);
        c.Line(2, 16, 24, 16);
        Sheet(c, 42, 1, 60, 15, clNavy, true);
        Sheet(c, 42, 17, 60, 31, clNavy, true);
        break;
    case 2: // join: two small pages on one sheet
        Sheet(c, 4, 2, 16, 15, clBlack, true);
        Sheet(c, 10, 17, 22, 30, clBlack, true);
        Sheet(c, 42, 1, 62, 31, clNavy, false);
        Sheet(c, 45, 3, 59, 15, clBlack, true);
        Sheet(c, 45, 17, 59, 29, clBlack, true);
        break;
    default: // scale: a page shrunk or grown to fill the sheet
        Sheet(c, 2, 1, 24, 31, clBlack, true);
        Sheet(c, 44, 5, 60, 27, clNavy, false);
        Sheet(c, 46, 7, 58, 25, clBlack, true);
        break;
    }
    Arrow(c);
    ScaleBitmap(p, PPI);
    List.AddMasked(p, kGround);
}

} // namespace

void CollatePicture(TBitmap& Picture) {
    Stacks(Picture, {{3, 2, 1}, {3, 2, 1}});
}

void NonCollatePicture(TBitmap& Picture) {
    Stacks(Picture, {{1, 1}, {2, 2}, {3, 3}});
}

void PrintModePictures(TImageList& List, int PPI) {
    TBitmap probe;
    probe.SetSize(kPrintModeWidth, kPrintModeHeight);
    ScaleBitmap(probe, PPI);
    List.SetSize(probe.Width(), probe.Height());
    List.Clear();
    for (int i = 0; i < 4; ++i)
        Mode(List, i, PPI);
}

} // namespace preview_detail
