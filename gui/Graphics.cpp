// Colours, fonts, pens, brushes and the shared part of every canvas.
#include "gui/Graphics.h"

#include <cmath>
#include <cstdlib>

#include "gui/Images.h"

namespace {

// A light theme for the system colours, indexed by the low byte (25 is
// unused; 26 to 30: hot light, the two caption gradients, menu highlight,
// menu bar).
constexpr int32_t kSystemColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

} // namespace

// Only the low byte selects a system colour: clBtnFace is 0xFF00000F, so entry 15 gives 0xF0F0F0.
// An index past the end of the table gives black.
int32_t ColorToRGB(TColor Color) {
    if (Color == clNone) return clWhite;
    if (Color == clDefault) return clBlack;
    if ((static_cast<uint32_t>(Color) & 0xFF000000u) == 0xFF000000u) {
        unsigned index = static_cast<uint32_t>(Color) & 0xFF;
        if (index < std::size(kSystemColors)) return kSystemColors[index];
        return clBlack;
    }
    return Color & 0x00FFFFFF;
}

// The product is formed in 64 bits, so a * b cannot overflow before the division. Division
// truncates toward zero, and the remainder then decides whether to move one step further out: for
// -5 * 1 / 2, q is -2 and r is -1, and since 2 * 1 >= 2 the result is -3.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    long long p = static_cast<long long>(a) * b;
    long long q = p / c;
    long long r = p % c;
    // Round halves away from zero.
    if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c))) q += ((p < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

// ---- TFont -------------------------------------------------------------------

TFont::TFont() = default;

// Called after the fields are updated, so a handler reads the new state. The setters skip it when
// the value stays the same.
void TFont::Changed() {
    if (OnChange) OnChange(this);
}

// An empty name is ignored and the current one stays.
void TFont::SetName(const std::string& Value) {
    if (Value.empty() || Value == FName) return;
    FName = Value;
    Changed();
}

// The default height of -11 at 96 pixels per inch is 8.25 points, so Size gives 8. A positive cell
// height comes out as a negative size.
int TFont::Size() const {
    return -static_cast<int>(std::lround(static_cast<double>(FHeight) * 72.0 / FPixelsPerInch));
}

// Ten points at 96 pixels per inch are 13.33 pixels, stored as a height of -13, which Size reads
// back as 10.
void TFont::SetSize(int Value) {
    SetHeight(-static_cast<int>(std::lround(static_cast<double>(Value) * FPixelsPerInch / 72.0)));
}

void TFont::SetHeight(int Value) {
    if (Value == FHeight) return;
    FHeight = Value;
    Changed();
}

void TFont::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    Changed();
}

void TFont::SetStyle(TFontStyles Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Changed();
}

void TFont::SetCharset(TFontCharset Value) {
    if (Value == FCharset) return;
    FCharset = Value;
    Changed();
}

void TFont::SetPitch(TFontPitch Value) {
    if (Value == FPitch) return;
    FPitch = Value;
    Changed();
}

void TFont::SetOrientation(int Value) {
    if (Value == FOrientation) return;
    FOrientation = Value;
    Changed();
}

void TFont::SetPixelsPerInch(int Value) {
    if (Value <= 0 || Value == FPixelsPerInch) return;
    // Size depends on the density, so it is read before the density changes. The height is then
    // rebuilt from whole points: -11 at 96 is 8 points and becomes -21 at 192, not -22.
    int size = Size();
    FPixelsPerInch = Value;
    FHeight = -static_cast<int>(std::lround(static_cast<double>(size) * FPixelsPerInch / 72.0));
    Changed();
}

void TFont::Assign(const TPersistent* Source) {
    if (auto* f = dynamic_cast<const TFont*>(Source)) {
        // Assigning a font to itself returns without firing OnChange.
        if (f == this) return;
        FName = f->FName;
        // Keep the size in points when the densities differ.
        if (f->FPixelsPerInch == FPixelsPerInch)
            FHeight = f->FHeight;
        else
            FHeight = static_cast<int>(
                std::lround(static_cast<double>(f->FHeight) * FPixelsPerInch / f->FPixelsPerInch));
        // This font's own density is kept; only the height was adapted to it. The fields are set
        // directly so that OnChange fires once for the whole copy.
        FColor = f->FColor;
        FStyle = f->FStyle;
        FCharset = f->FCharset;
        FPitch = f->FPitch;
        FOrientation = f->FOrientation;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

// Compares rounded points, not heights, so fonts of different densities can match: -13 at 96 and
// -27 at 192 are both 10 points. Heights of -10 and -11 at 96 also count as equal, both being 8
// points.
bool TFont::Equals(const TFont& Other) const {
    return FName == Other.FName && Size() == Other.Size() && FColor == Other.FColor &&
           FStyle == Other.FStyle && FCharset == Other.FCharset && FPitch == Other.FPitch &&
           FOrientation == Other.FOrientation;
}

// ---- TPen, TBrush ------------------------------------------------------------

void TPen::Assign(const TPersistent* Source) {
    // Copying the fields directly gives one OnChange instead of one per property.
    if (auto* p = dynamic_cast<const TPen*>(Source)) {
        FColor = p->FColor;
        FWidth = p->FWidth;
        FStyle = p->FStyle;
        FMode = p->FMode;
        FEndCap = p->FEndCap;
        FDashPattern = p->FDashPattern;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

// To end with a clear brush of a given colour, set the style after the colour.
void TBrush::SetColor(TColor Value) {
    FColor = Value;
    // As in the framework, a colour makes a cleared brush solid again.
    if (FStyle == bsClear) FStyle = bsSolid;
    Changed();
}

void TBrush::Assign(const TPersistent* Source) {
    if (auto* b = dynamic_cast<const TBrush*>(Source)) {
        // Bypasses SetColor, so a source brush that is clear stays clear in the copy.
        FColor = b->FColor;
        FStyle = b->FStyle;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

// ---- TCanvas -----------------------------------------------------------------

TCanvas::TCanvas() {
    // Replaces the TFont defaults. The font is still at 96 pixels per inch here, so size 10 is a
    // height of -13.
    FFont.SetName("Arial");
    FFont.SetSize(10);
    FFont.SetColor(clBlack);
}

TCanvas::~TCanvas() = default;

void TCanvas::LineTo(int X, int Y) {
    Line(FPenPos.X, FPenPos.Y, X, Y);
    FPenPos = TPoint{X, Y};
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
    // No rectangle and no advances are passed, so nothing is clipped or filled.
    ExtTextOut(X, Y, 0, nullptr, Text, {});
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const std::string& Text) {
    ExtTextOut(X, Y, ETO_CLIPPED, &R, Text, {});
}

void TCanvas::Draw(int X, int Y, const TGraphic& Graphic) {
    if (Graphic.Empty()) return;
    // Right and bottom are exclusive: a 16 x 16 graphic at (10, 20) fills (10, 20, 26, 36), its
    // own size.
    StretchDraw(TRect{X, Y, X + Graphic.Width(), Y + Graphic.Height()}, Graphic);
}

// Takes copies, so later changes to the canvas do not reach the saved state. The pen position and
// the clip are not included.
void TCanvasState::SaveFrom(TCanvas& C) {
    Font.Assign(&C.Font());
    Pen.Assign(&C.Pen());
    Brush.Assign(&C.Brush());
    BkMode = C.BkMode();
    BkColor = C.BkColor();
}

void TCanvasState::RestoreTo(TCanvas& C) const {
    // Assigning into the canvas's own objects keeps references to them valid and fires their
    // OnChange handlers.
    C.Font().Assign(&Font);
    C.Pen().Assign(&Pen);
    C.Brush().Assign(&Brush);
    C.SetBkMode(BkMode);
    C.SetBkColor(BkColor);
}
