// Drawing PNG pictures with their alpha channel: fading and greying a
// picture, drawing it faded or grey, placing a glyph and a caption inside a
// button, and the speed button that shows a PNG picture.
#pragma once

#include <memory>

#include "gui/Controls.h"
#include "gui/ImageList.h"
#include "gui/Images.h"

enum TPngOption { pngBlendOnDisabled = 0, pngGrayscaleOnDisabled = 1 };
// A set of TPngOption: bit (1 << option).
using TPngOptions = unsigned;
inline constexpr TPngOptions PngOption(TPngOption o) {
    return 1u << o;
}

// Scales the alpha of every pixel by (Amount + 1) / 256, rounding halves to
// even; a picture without alpha gets one first (opaque), and pixels of the
// transparent colour of a transparent picture get alpha 0. Grey and palette
// pictures (without alpha of their own) get Amount itself as every pixel's
// alpha.
void MakeImageBlended(TPngImage& Image, int Amount = 127);
// Mixes every colour toward its grey (77 R + 150 G + 29 B) >> 8 by Amount
// of 255, rounded: 255 is exactly the grey, 0 changes nothing. Grey
// pictures are left alone.
void MakeImageGrayscale(TPngImage& Image, int Amount = 255);
// Draws Image into R; with options, a copy blended (127) and/or greyed
// (255) is drawn; Image itself is not changed.
void DrawPNG(const TPngImage& Image, TCanvas& Canvas, const TRect& R, TPngOptions Options);

// Glyph and text positions inside a button's client rectangle.
void CalcButtonLayout(TCanvas& Canvas, const TPngImage* Image, const TRect& Client, bool Pressed, bool Down,
                      const std::string& Caption, TButtonLayout Layout, int Margin, int Spacing,
                      TPoint& GlyphPos, TPoint& TextPos, bool RightToLeft = false);

// An image-list entry as a PNG with alpha (255 where the entry is drawn,
// 0 where it is transparent); a bad index leaves Image as it was.
void CopyImageFromImageList(TPngImage& Image, const TImageList& List, int Index);

// A speed button that shows a PNG picture instead of a glyph, faded and/or
// grey while disabled (PngOptions, default blended). Main thread only.
class TPngSpeedButton : public TSpeedButton {
public:
    explicit TPngSpeedButton(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TPngSpeedButton"; }
    TPngImage& PngImage() { return *FPngImage; }
    // A copy of Value (nullptr: an empty picture); a colour picture loses
    // its file's gamma.
    void SetPngImage(const TPngImage* Value);
    TPngOptions PngOptions() const { return FPngOptions; }
    void SetPngOptions(TPngOptions Value);
    // Takes the picture from an image list entry unless it has one of its own.
    void ActionChange(const TImageList* Images, int ImageIndex);
    bool ImageFromAction() const { return FImageFromAction; }
    // Draws the picture over the default face (called by the button's paint).
    void PaintPng(TCanvas& Canvas);
    // The face keeps room for the picture (its size) and lays the caption
    // out beside it; run after a new picture, new options and loading. A
    // picture changed in place through PngImage() needs it too.
    void CreatePngGlyph();

protected:
    void Loaded() override;

private:
    std::unique_ptr<TPngImage> FPngImage;
    TPngOptions FPngOptions = PngOption(pngBlendOnDisabled);
    bool FImageFromAction = false;
};
