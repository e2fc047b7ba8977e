// The preview toolbar's button strip, drawn rather than stored: simple
// symbols on a transparent magenta ground, in the order the preview names
// them by index.
#include "report/detail/dudPreviewButtons.h"

#include "gui/Images.h"

namespace report_detail {

void PreviewButtonStrip(TBitmap& Strip) {
    Strip.SetSize(0, 0);
    Strip.SetSize(448, 32);
    TCanvas& c = Strip.Canvas();
    c.Brush().SetColor(clFuchsia);
    c.FillRect(Rect(0, 0, 448, 32));
    static const TColor colors[] = {clNavy, clGreen, clMaroon, clTeal, clPurple, clOlive, clBlue, clBlack};
    for (int i = 0; i < 56; ++i) {
        int x = (i % 28) * 16, y = (i / 28) * 16;
        TColor color = colors[i % 8];
        c.Pen().SetColor(color);
        c.Brush().SetColor(clWhite);
        // A page outline with a mark that differs per button.
        c.Rectangle(x + 3, y + 1, x + 13, y + 15);
        c.Brush().SetColor(color);
        int bars = 1 + i % 4;
        for (int b = 0; b < bars; ++b)
            c.FillRect(Rect(x + 5, y + 3 + b * 3, x + 11 - (i / 4) % 3, y + 4 + b * 3));
    }
}

} // namespace report_detail
