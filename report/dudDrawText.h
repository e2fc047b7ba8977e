// The text renderer of the report engine: line breaking and measuring at
// 600 reference pixels per inch, and drawing that places every character
// where that layout asks on any device.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/Graphics.h"
#include "report/dudHTMLTags.h"
#include "report/dudViews.h"

class TBitmap;
class TStrings;
class TCriticalSection;
class TVectorCanvas;

// Paragraph flags of a laid-out line.
inline constexpr int dudParaStart = 1;
inline constexpr int dudParaEnd = 2;

// Lays a multi-line text out in a rectangle and measures, splits or draws
// it. All breaking and measuring happens on a private canvas whose font is
// sized for DefPPI (600); lengths answered are screen pixels (96 per inch).
//
// Life cycle: one renderer per process (dudDrawText), made on first use.
// Each use sets font, options, dimensions and gaps, then SetText, then
// queries or DrawText. Callers hold Lock() (the process-wide GraphCS) over
// the whole sequence; SetText must precede every query.
class TdudDrawText {
public:
    TdudDrawText();
    ~TdudDrawText();
    TdudDrawText(const TdudDrawText&) = delete;
    TdudDrawText& operator=(const TdudDrawText&) = delete;

    static constexpr int DefPPI = 600;
    static constexpr int ScrPPI = 96;

    // ---- Set-up
    void SetFont(const TFont& Font);
    void SetOptions(bool WordWrap, bool HTMLTags, int Rotation, bool Wysiwyg, bool Clipped, bool WordBreak,
                    bool RTLReading);
    void SetDimensions(double ScaleX, double ScaleY, double PrintScale, const TRect& OriginalRect,
                       const TRect& ScaledRect);
    void SetGaps(double ParagraphGap, double CharSpacing, double LineSpacing);
    // Lays the lines out; FirstParaBreak: the first line continues a
    // paragraph (no indent).
    void SetText(const TStrings& Text, bool FirstParaBreak = false);
    void SetParaBreaks(bool FirstParaBreak, bool LastParaBreak);

    // ---- Queries (screen pixels)
    double CalcHeight();
    double CalcWidth();
    double LineHeight();
    double TextHeight();
    double UnusedSpace();
    // What fits after GetOutBoundsText (the source lines, CR LF after each).
    std::string GetInBoundsText() const;
    // The source text that does not fit the rectangle; empty when all fits.
    std::string GetOutBoundsText(bool& ParaBreak);
    // The laid-out lines, each followed by CR LF.
    std::string WrappedText() const;
    std::string DeleteTags(const std::string& Txt);
    int LineCount() const { return static_cast<int>(FLines.size()); }
    std::string Line(int Index) const;
    int LineFlags(int Index) const { return FLines.at(static_cast<size_t>(Index)).Flags; }
    int GetFontHeight(TCanvas& Canvas);
    int GetFontHeightMetric(TCanvas& Canvas);

    // ---- Drawing
    void DrawText(TCanvas& Canvas, TdudHAlign HAlign, TdudVAlign VAlign, TdudUnderlinesTextMode Underlines);

    // ---- Locking
    void Lock();
    void Unlock();
    void LockCanvas();
    void UnlockCanvas();

    // ---- Options read by the callers
    bool UseMonoFont = false;
    bool UseDefaultCharset = false;
    bool UseOldLineHeight = true;
    TVectorCanvas* VC = nullptr;
    TCanvas& Canvas();
    int FontSize() const { return FFontSize; }

private:
    struct LaidLine {
        std::u32string Text;
        int Flags = 0;
    };
    void EnsureCanvas();
    void WrapLine(std::u32string S, int LineWidth, int FirstWidth, int CharSpacing);
    void AddLine(const std::u32string& S);
    void DrawTextLine(TCanvas& C, int Index, int X, int Y, int DX, TdudHAlign Align, const TFont& BaseFont,
                      double Cos, double Sin);
    void ApplyTagFont(TCanvas& C, const TdudHTMLTag& Tag, int Dpi, bool Printer);
    bool IsPrinter(TCanvas& Canvas) const;
    int FittingLines();

    std::unique_ptr<TBitmap> FBMP;
    std::vector<int> FTempArray;
    int FFontSize = 10;
    TFont FFont;
    TdudHTMLTagsList FHTMLTags;
    double FCharSpacing = 0, FLineSpacing = 2, FParagraphGap = 0;
    unsigned FOptions = 0;
    TRect FOriginalRect{}, FScaledRect{};
    double FScaleX = 1, FScaleY = 1, FPrintScale = 1;
    std::u32string FPlainText;
    int FRotation = 0;
    bool FRTLReading = false, FWordWrap = true, FWordBreak = false, FWysiwyg = true;
    std::vector<LaidLine> FLines;
};

// The process-wide renderer and the lock over every use of a renderer.
TdudDrawText& dudDrawText();
TCriticalSection& GraphCS();
// Tells whether a canvas draws on a printer (set by the printing module).
void dudSetPrinterCanvasTest(std::function<bool(TCanvas&)> Test);
