// The graphics layer of the desktop framework: colours, points and
// rectangles, fonts, pens, brushes and the canvas every drawing goes through.
// Nothing here includes Qt; the canvases that draw for real live in
// gui/detail and are reached through images, PDF documents and
// printers.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/Classes.h"

class TGraphic;

// ---- Colours ----------------------------------------------------------------
// 0x00BBGGRR; a top byte 0xFF names a system colour by its index.
using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
// "No colour" and "the default colour of the context".
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colours (index in the low byte).
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;
inline constexpr TColor clGradientActiveCaption = clSystemColor | 27;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
inline constexpr TColor clMenuHighlight = clSystemColor | 29;
inline constexpr TColor clMenuBar = clSystemColor | 30;

// The RGB value of a colour: system colours through a fixed light theme,
// clNone as white, clDefault as black, others unchanged (top byte cleared).
int32_t ColorToRGB(TColor Color);
inline constexpr int GetRValue(int32_t rgb) {
    return rgb & 0xFF;
}
inline constexpr int GetGValue(int32_t rgb) {
    return (rgb >> 8) & 0xFF;
}
inline constexpr int GetBValue(int32_t rgb) {
    return (rgb >> 16) & 0xFF;
}
inline constexpr int32_t RGB(int r, int g, int b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

// ---- Geometry ---------------------------------------------------------------
struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

// Right and bottom are outside the rectangle, as in the framework.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint Point(int X, int Y) {
    return TPoint{X, Y};
}
inline TRect Rect(int Left, int Top, int Right, int Bottom) {
    return TRect{Left, Top, Right, Bottom};
}

// The framework's MulDiv: a * b / c rounded to the nearest (halves away from
// zero), -1 when c is 0.
int MulDiv(int a, int b, int c);

// ---- Fonts ------------------------------------------------------------------
enum TFontStyle { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };
// A set of TFontStyle: bit (1 << style).
using TFontStyles = uint8_t;
inline constexpr TFontStyles FontStyle(TFontStyle s) {
    return static_cast<TFontStyles>(1u << s);
}

using TFontCharset = uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset SYMBOL_CHARSET = 2;

enum TFontPitch { fpDefault, fpVariable, fpFixed };

// A font description. Height is in pixels at PixelsPerInch: negative for the
// character height (what Size gives: Height = -Size * PixelsPerInch / 72),
// positive for the cell height. Orientation is in tenths of a degree,
// counter-clockwise. OnChange fires after every change.
class TFont : public TPersistent {
public:
    TFont();
    const char* ClassName() const noexcept override { return "TFont"; }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    // Points, rounded from Height.
    int Size() const;
    void SetSize(int Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value);
    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset Value);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch Value);
    int Orientation() const { return FOrientation; }
    void SetOrientation(int Value);
    // Changing the density keeps Size (so Height is scaled).
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int Value);

    void Assign(const TPersistent* Source) override;
    bool Equals(const TFont& Other) const;

    TNotifyEvent OnChange;

private:
    void Changed();
    std::string FName = "Tahoma";
    int FHeight = -11;
    TColor FColor = clWindowText;
    TFontStyles FStyle = 0;
    TFontCharset FCharset = DEFAULT_CHARSET;
    TFontPitch FPitch = fpDefault;
    int FOrientation = 0;
    int FPixelsPerInch = 96;
};

// ---- Pens and brushes -------------------------------------------------------
enum TPenStyle {
    psSolid,
    psDash,
    psDot,
    psDashDot,
    psDashDotDot,
    psClear,
    psInsideFrame,
    psUserStyle,
    psAlternate
};
// How the pen combines with what is there (the raster operations used).
enum TPenMode { pmCopy, pmXor, pmNot, pmMask, pmMerge };
enum TPenEndCap { pecDefault, pecRound, pecSquare, pecFlat };

// Width is in device pixels; 0 and 1 both draw one pixel. A user style
// draws the dash pattern (alternating on and off lengths in pixels).
class TPen : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TPen"; }

    TColor Color() const { return FColor; }
    void SetColor(TColor Value) {
        FColor = Value;
        Changed();
    }
    int Width() const { return FWidth; }
    void SetWidth(int Value) {
        FWidth = Value;
        Changed();
    }
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle Value) {
        FStyle = Value;
        Changed();
    }
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode Value) {
        FMode = Value;
        Changed();
    }
    TPenEndCap EndCap() const { return FEndCap; }
    void SetEndCap(TPenEndCap Value) {
        FEndCap = Value;
        Changed();
    }
    const std::vector<int>& DashPattern() const { return FDashPattern; }
    void SetDashPattern(std::vector<int> Value) {
        FDashPattern = std::move(Value);
        Changed();
    }

    void Assign(const TPersistent* Source) override;
    TNotifyEvent OnChange;

private:
    void Changed() {
        if (OnChange) OnChange(this);
    }
    TColor FColor = clBlack;
    int FWidth = 1;
    TPenStyle FStyle = psSolid;
    TPenMode FMode = pmCopy;
    TPenEndCap FEndCap = pecDefault;
    std::vector<int> FDashPattern;
};

enum TBrushStyle {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

class TBrush : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TBrush"; }

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle Value) {
        FStyle = Value;
        Changed();
    }

    void Assign(const TPersistent* Source) override;
    TNotifyEvent OnChange;

private:
    void Changed() {
        if (OnChange) OnChange(this);
    }
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

// ---- Canvas -----------------------------------------------------------------
// Background of text, hatches and dashed pens: left alone or painted with
// the background colour.
enum TBkMode { bkTransparent = 1, bkOpaque = 2 };

// Text-output flags of ExtTextOut.
inline constexpr unsigned ETO_OPAQUE = 2;
inline constexpr unsigned ETO_CLIPPED = 4;
inline constexpr unsigned ETO_RTLREADING = 128;

// Metrics of the canvas font on its device, in device pixels.
struct TTextMetric {
    int Height = 0;
    int Ascent = 0;
    int Descent = 0;
    int InternalLeading = 0;
    int ExternalLeading = 0;
    int AveCharWidth = 0;
    int MaxCharWidth = 0;
};

// A drawing surface with the framework's coordinates: integer device pixels,
// right and bottom edges excluded from rectangles, the pen outlining and the
// brush filling shapes. The current Font, Pen and Brush are read at every
// call. Clipping narrows with IntersectClip* and is undone by RestoreState
// (which also restores pen, brush, font and background settings saved by
// SaveState) or ResetClip.
//
// Drawing canvases are made by images (TBitmap::Canvas), PDF documents and
// printers; TRecordingCanvas records calls for tests. One thread at a time.
class TCanvas : public TObject {
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    const char* ClassName() const noexcept override { return "TCanvas"; }

    // ---- Drawing objects
    TFont& Font() { return FFont; }
    TPen& Pen() { return FPen; }
    TBrush& Brush() { return FBrush; }
    void SetFont(const TFont& Value) { FFont.Assign(&Value); }
    TBkMode BkMode() const { return FBkMode; }
    void SetBkMode(TBkMode Value) { FBkMode = Value; }
    TColor BkColor() const { return FBkColor; }
    void SetBkColor(TColor Value) { FBkColor = Value; }
    // Dots per inch of the device (both directions).
    virtual int PixelsPerInch() const = 0;

    // ---- Lines and shapes
    TPoint PenPos() const { return FPenPos; }
    void MoveTo(int X, int Y) { FPenPos = TPoint{X, Y}; }
    // A line from the pen position to (X, Y), which becomes the pen position.
    void LineTo(int X, int Y);
    virtual void Line(int X1, int Y1, int X2, int Y2) = 0;
    virtual void Polyline(std::span<const TPoint> Points) = 0;
    virtual void Polygon(std::span<const TPoint> Points) = 0;
    virtual void Rectangle(int X1, int Y1, int X2, int Y2) = 0;
    void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
    virtual void RoundRect(int X1, int Y1, int X2, int Y2, int CornerWidth, int CornerHeight) = 0;
    virtual void Ellipse(int X1, int Y1, int X2, int Y2) = 0;
    // Fills with the brush, no outline.
    virtual void FillRect(const TRect& R) = 0;
    // A one-pixel outline in the brush colour.
    virtual void FrameRect(const TRect& R) = 0;
    // Blends Color over the rectangle at half strength (a 50 % screen).
    virtual void TranslucentFillRect(const TRect& R, TColor Color) = 0;

    // ---- Text (UTF-8)
    void TextOut(int X, int Y, const std::string& Text);
    void TextRect(const TRect& R, int X, int Y, const std::string& Text);
    // (X, Y) is the top-left of the text cell (rotated with the font).
    // ETO_CLIPPED clips to R; ETO_OPAQUE fills R with the background colour
    // first. Dx, when not empty, gives the advance after each character.
    virtual void ExtTextOut(int X, int Y, unsigned Options, const TRect* R, const std::string& Text,
                            std::span<const int> Dx) = 0;
    virtual TSize TextExtent(const std::string& Text) = 0;
    int TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
    int TextHeight(const std::string& Text) { return TextExtent(Text).cy; }
    // The advance of each character of Text (characters, not bytes).
    virtual std::vector<int> CharWidths(const std::string& Text) = 0;
    virtual TTextMetric TextMetrics() = 0;

    // ---- Pictures
    void Draw(int X, int Y, const TGraphic& Graphic);
    virtual void StretchDraw(const TRect& R, const TGraphic& Graphic) = 0;

    // ---- Clipping and state
    virtual void IntersectClipRect(const TRect& R) = 0;
    virtual void IntersectClipPolygon(std::span<const TPoint> Points) = 0;
    virtual void IntersectClipEllipse(const TRect& R) = 0;
    virtual void ResetClip() = 0;
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    // The smallest rectangle holding every pixel a drawing call can still
    // reach: the clip's bounds within the device's surface. A drawing
    // routine whose output grows with its object's size (rules under every
    // line of a tall text) draws only what falls in it. A canvas without
    // bounds answers UnboundedClip.
    virtual TRect ClipBounds() { return UnboundedClip(); }
    static constexpr TRect UnboundedClip() {
        return TRect{std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
                     std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    }

private:
    TFont FFont;
    TPen FPen;
    TBrush FBrush;
    TBkMode FBkMode = bkOpaque;
    TColor FBkColor = clWhite;
    TPoint FPenPos;
};

// Shortcuts for the state of a canvas that the framework keeps in its
// device context.
struct TCanvasState {
    TFont Font;
    TPen Pen;
    TBrush Brush;
    TBkMode BkMode = bkOpaque;
    TColor BkColor = clWhite;
    void SaveFrom(TCanvas& C);
    void RestoreTo(TCanvas& C) const;
};
