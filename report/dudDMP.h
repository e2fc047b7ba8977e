// Dot-matrix report objects: a page, a text, a line drawn with characters
// and a raw printer command, all snapped to a grid of character cells
// (fr1CharX by fr1CharY pixels), and the character output of such pages.
#pragma once

#include <string>
#include <vector>

#include "report/dudBands.h"
#include "report/dudViews.h"

// What a dot-matrix printer prints a text with; only the first three
// change the screen font.
enum TdudDMPFontStyle {
    fsxBold,
    fsxItalic,
    fsxUnderline,
    fsxSuperScript,
    fsxSubScript,
    fsxCondensed,
    fsxWide,
    fsx12cpi,
    fsx15cpi
};
using TdudDMPFontStyles = TdudSet;

const TdudEnumInfo& dudDMPFontStyleInfo();

// A page whose paper and margins are whole cells, in "Courier New" 12.
class TdudDMPPage : public TdudReportPage {
public:
    explicit TdudDMPPage(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudDMPPage"; }
    static const TdudClassInfo* StaticClassInfo();

    TdudDMPFontStyles FontStyle() const { return FFontStyle; }
    // Resets the page font and hands the style to every object that takes
    // its parent's font.
    void SetFontStyle(TdudDMPFontStyles Value);
    void SetDefaults() override;
    void SetPaperWidth(double Value) override;
    void SetPaperHeight(double Value) override;
    void SetPaperSize(int Value) override;
    void ResetFontOptions();

private:
    // Paper sides in whole cells (Round, or Trunc for the defaults).
    void SnapPaper(bool Truncate);
    TdudDMPFontStyles FFontStyle = 0;
};

// A text in whole cells.
class TdudDMPMemoView : public TdudCustomMemoView {
public:
    explicit TdudDMPMemoView(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudDMPMemoView"; }
    static const TdudClassInfo* StaticClassInfo();

    TdudDMPFontStyles FontStyle() const { return FFontStyle; }
    void SetFontStyle(TdudDMPFontStyles Value);
    void SetParentFont(bool Value) override;
    // Output cuts the text at the object's box.
    bool TruncOutboundText = true;

    void SetLeft(double Value) override;
    void SetTop(double Value) override;
    void SetWidth(double Value) override;
    void SetHeight(double Value) override;
    // Left, top, width and height as given, off the grid.
    void SetBoundsDirect(double ALeft, double ATop, double AWidth, double AHeight);
    double CalcHeight() override;
    double CalcWidth() override;
    std::string GetDescription() const override;
    // The frame lies between cells: half a cell outside the box.
    void DrawFrame() override;
    // The lines that fit the box, each cut to the box width in characters
    // and followed by CR LF.
    std::string GetoutBoundText();
    void ResetFontOptions();

private:
    TdudDMPFontStyles FFontStyle = 0;
};

// A line through the middle of a row or column of cells.
class TdudDMPLineView : public TdudCustomLineView {
public:
    using TdudCustomLineView::TdudCustomLineView;
    const char* ClassName() const noexcept override { return "TdudDMPLineView"; }
    static const TdudClassInfo* StaticClassInfo();

    TdudDMPFontStyles FontStyle() const { return FFontStyle; }
    void SetFontStyle(TdudDMPFontStyles Value);
    void SetParentFont(bool Value) override;
    void SetLeft(double Value) override;
    void SetTop(double Value) override;
    void SetWidth(double Value) override;
    std::string GetDescription() const override;

private:
    TdudDMPFontStyles FFontStyle = 0;
};

// Bytes sent to the printer as they are: "#27#64" (decimal codes) or
// "1B40" (hexadecimal pairs).
class TdudDMPCommand : public TdudView {
public:
    explicit TdudDMPCommand(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudDMPCommand"; }
    static const TdudClassInfo* StaticClassInfo();

    std::string Command;
    void SetLeft(double Value) override;
    void SetTop(double Value) override;
    std::string GetDescription() const override;
    // The command's bytes; a field that is no number raises EConvertError.
    std::string ToChr() const;
};

// Makes the four classes known to templates and scripts, and the three
// views to the design tools' object registry (once).
void dudRegisterDMPClasses();

// The printer output of one dot-matrix page: its objects laid on the cell
// grid (text cut to its box when asked, lines as "-" or "|" characters,
// commands as their bytes at their place), rows ending in CR LF and the
// page in a form feed. Trailing blanks of a row are not sent.
std::string dudDMPPageText(TdudReportPage* Page);
