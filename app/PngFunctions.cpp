// PNG drawing helpers and the PNG speed button (see PngFunctions.h).
#include "app/PngFunctions.h"

#include <cmath>

namespace {

// round(Alpha / 256 * (Amount + 1)) with halves to even.
int ScaledAlpha(int Alpha, int Amount) {
    // With Amount 127 the factor is 128 / 256: alpha 255 gives 127.5 and becomes 128, alpha 1
    // gives 0.5 and becomes 0. With Amount 255 the factor is 1 and alpha stays as it was.
    double v = Alpha / 256.0 * (Amount + 1);
    // nearbyint follows the current floating-point rounding mode, so halves go to even as long as
    // that mode is the default one.
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

void MakeImageBlended(TPngImage& Image, int Amount) {
    if (Image.Empty()) return;
    const bool single = Image.Transparent();
    // The pixels are compared as plain RGB values, so a symbolic colour has to be resolved before
    // the loops.
    const TColor transparent = single ? ColorToRGB(Image.TransparentColor()) : clNone;
    const int type = Image.ColorType();
    if (type == 0 || type == 3) {
        // Grey and palette pictures become RGB with alpha: every pixel gets
        // the amount itself as its alpha.
        for (int y = 0; y < Image.Height(); ++y)
            for (int x = 0; x < Image.Width(); ++x) {
                TColor c = Image.Pixel(x, y);
                // Any earlier alpha is ignored here, unlike in the loop below: with Amount 127 an
                // opaque pixel ends at 127 here and at 128 there.
                Image.SetPixelRGBA(x, y, c, (single && c == transparent) ? 0 : Amount);
            }
        return;
    }
    // Has to come before the loop, which reads each pixel's alpha and scales it.
    Image.AddAlphaChannel();
    for (int y = 0; y < Image.Height(); ++y)
        for (int x = 0; x < Image.Width(); ++x) {
            TColor c = Image.Pixel(x, y);
            int a = (single && c == transparent) ? 0 : ScaledAlpha(Image.PixelAlpha(x, y), Amount);
            Image.SetPixelRGBA(x, y, c, a);
        }
}

void MakeImageGrayscale(TPngImage& Image, int Amount) {
    // Grey pictures are grey already.
    if (Image.Empty() || Image.ColorType() == 0 || Image.ColorType() == 4) return;
    for (int y = 0; y < Image.Height(); ++y)
        for (int x = 0; x < Image.Width(); ++x) {
            TColor c = Image.Pixel(x, y);
            int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
            // The weights add up to 256, so the result stays within 0..255 and a grey pixel keeps
            // its value: white gives 255 * 256 >> 8 = 255, pure red gives 19635 >> 8 = 76.
            int grey = (77 * r + 150 * g + 29 * b) >> 8;
            // Divided by 255, not shifted by 8: amount 0 must leave the colour
            // as it is and 255 give exactly its grey.
            auto mix = [&](int v) { return ((255 - Amount) * v + grey * Amount + 127) / 255; };
            // Alpha is written back unchanged, so a fade applied earlier survives the greying.
            Image.SetPixelRGBA(x, y, RGB(mix(r), mix(g), mix(b)), Image.PixelAlpha(x, y));
        }
}

void DrawPNG(const TPngImage& Image, TCanvas& Canvas, const TRect& R, TPngOptions Options) {
    if (Options == 0) {
        Canvas.StretchDraw(R, Image);
        return;
    }
    // Both effects change their picture in place, so they work on a copy; the plain case above
    // avoids that cost.
    TPngImage copy;
    copy.Assign(&Image);
    // Fading first may turn a grey picture into RGB, but greying it afterwards does no harm, since
    // a grey v maps to 256 * v >> 8 = v.
    if (Options & PngOption(pngBlendOnDisabled)) MakeImageBlended(copy, 127);
    if (Options & PngOption(pngGrayscaleOnDisabled)) MakeImageGrayscale(copy, 255);
    Canvas.StretchDraw(R, copy);
}

void CalcButtonLayout(TCanvas& Canvas, const TPngImage* Image, const TRect& Client, bool Pressed, bool Down,
                      const std::string& Caption, TButtonLayout Layout, int Margin, int Spacing,
                      TPoint& GlyphPos, TPoint& TextPos, bool RightToLeft) {
    // Mirroring swaps the left and right layouts; the other layouts pass through unchanged.
    if (RightToLeft) {
        if (Layout == blGlyphLeft)
            Layout = blGlyphRight;
        else if (Layout == blGlyphRight)
            Layout = blGlyphLeft;
    }
    // Without a picture the glyph counts as 0 x 0, and the caption is laid out alone.
    const TPoint glyph{Image ? Image->Width() : 0, Image ? Image->Height() : 0};
    TPoint text{0, 0};
    if (!Caption.empty()) {
        TSize s = Canvas.TextExtent(Caption);
        // The width is cut to the client area so that a long caption does not count as wider than
        // the button; the height is taken as measured.
        text = {std::min(s.cx, Client.Width()), s.cy};
    }
    ButtonGlyphLayout(Client, glyph, text, Pressed || Down, Layout, Margin, Spacing, GlyphPos, TextPos);
}

void CopyImageFromImageList(TPngImage& Image, const TImageList& List, int Index) {
    if (Index < 0 || Index >= List.Count()) return;
    TBitmap entry;
    List.GetBitmap(Index, entry);
    // Image is resized after this check, so an empty entry leaves it untouched, as a bad index
    // does.
    if (entry.Empty()) return;
    // The list keeps its mask as transparency: drawn pixels are opaque.
    Image.SetSize(entry.Width(), entry.Height());
    for (int y = 0; y < entry.Height(); ++y)
        for (int x = 0; x < entry.Width(); ++x)
            Image.SetPixelRGBA(x, y, entry.Pixel(x, y),
                               entry.HasAlphaChannel() ? entry.PixelAlpha(x, y) : 255);
}

TPngSpeedButton::TPngSpeedButton(TComponent* AOwner)
    : TSpeedButton(AOwner), FPngImage(std::make_unique<TPngImage>()) {
    // Drawing hangs on the button's own OnPaint event, so assigning another handler there replaces
    // the picture drawing.
    OnPaint = [this](TSpeedButton*, TCanvas& c) { PaintPng(c); };
}

void TPngSpeedButton::SetPngImage(const TPngImage* Value) {
    // The old picture object is destroyed here, so a reference taken earlier from PngImage() must
    // not be used after this call.
    FPngImage = std::make_unique<TPngImage>();
    if (Value) FPngImage->Assign(Value);
    // A file's gamma would draw colour pictures lighter or darker than the
    // button around them.
    const int type = FPngImage->ColorType();
    if (!FPngImage->Empty() && (type == 2 || type == 3 || type == 6)) FPngImage->RemoveGamma();
    // Marks the picture as the button's own, which ActionChange then leaves alone; an empty one
    // can still be filled by an action.
    FImageFromAction = false;
    CreatePngGlyph();
}

void TPngSpeedButton::SetPngOptions(TPngOptions Value) {
    if (Value == FPngOptions) return;
    FPngOptions = Value;
    CreatePngGlyph();
}

void TPngSpeedButton::Loaded() {
    TSpeedButton::Loaded();
    CreatePngGlyph();
}

void TPngSpeedButton::CreatePngGlyph() {
    // The face keeps the picture's room, and lays the caption out beside it.
    if (FPngImage->Empty())
        SetGlyphSize({0, 0});
    else
        SetGlyphSize({FPngImage->Width(), FPngImage->Height()});
}

void TPngSpeedButton::ActionChange(const TImageList* Images, int ImageIndex) {
    if (!Images || ImageIndex < 0 || ImageIndex >= Images->Count()) return;
    // A picture set by the owner wins, while one that came from an earlier action may be replaced
    // by the next.
    if (!FPngImage->Empty() && !FImageFromAction) return;
    CopyImageFromImageList(*FPngImage, *Images, ImageIndex);
    CreatePngGlyph();
    FImageFromAction = true;
}

void TPngSpeedButton::PaintPng(TCanvas& Canvas) {
    if (FPngImage->Empty() || (ComponentState() & csLoading)) return;
    // The font must be set before the layout, which measures the caption on this canvas.
    Canvas.SetFont(Font());
    TPoint glyph, text;
    CalcButtonLayout(Canvas, FPngImage.get(), ClientRect(), Pressed(), Down(), Caption(), Layout(), Margin(),
                     Spacing(), glyph, text);
    TRect r{glyph.X, glyph.Y, glyph.X + FPngImage->Width(), glyph.Y + FPngImage->Height()};
    // The options take effect while the button is disabled; enabled, it passes 0 and the picture
    // is drawn directly.
    DrawPNG(*FPngImage, Canvas, r, Enabled() ? 0 : FPngOptions);
}
