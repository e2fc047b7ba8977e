// The text renderer: layout at the reference resolution, measuring,
// splitting and device-independent drawing.
#include "report/dudDrawText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/Strings.h"
#include "framework/Text.h"
#include "gui/GuiApplication.h"
#include "gui/Images.h"
#include "platform/Threads.h"
#include "report/detail/dudDeviceCoordinates.h"
#include "report/dudVectorCanvas.h"

using report_detail::Utf32ToUtf8;
using report_detail::Utf8ToUtf32;

namespace {

// Device pixels: a view's scale may be any a template or a zoom gives, so
// they are held where the canvas can still use them (a font's height, a
// line's width) instead of overflowing an int.
int Rnd(double V) {
    return report_detail::DeviceCoordinate(V);
}

// Pos moved By pixels (rounded first, as a step of its own), held as Rnd
// holds pixels: line after line at an absurd zoom would run past an int.
int Moved(int Pos, double By) {
    return Rnd(static_cast<double>(Pos) + Rnd(By));
}

// Holds the test in a function-local static, made on first use. It is empty until
// dudSetPrinterCanvasTest fills it, and IsPrinter then answers false.
std::function<bool(TCanvas&)>& PrinterTest() {
    static std::function<bool(TCanvas&)> test;
    return test;
}

// The height the canvas's font declares, in the canvas's pixels (held as
// Rnd holds them: a font scaled up with its view may not fit an int).
int DeclaredHeight(TCanvas& C) {
    // A font height is negative when it gives the character height, hence the minus. Height -20
    // declared at 96 per inch gives 40 on a canvas of 192 per inch. The max keeps a density of 0
    // from dividing by zero.
    return Rnd(-static_cast<double>(C.Font().Height()) * C.PixelsPerInch() /
               std::max(1, C.Font().PixelsPerInch()));
}

// The no-break space counts here, so it is widened in a justified line, although WrapLine breaks
// lines at the plain space alone.
bool IsBlank(char32_t c) {
    return c == U' ' || c == 0xA0;
}

} // namespace

// One renderer serves the whole process and keeps font, options and laid-out lines between calls.
// The set-up, layout and drawing methods take no lock themselves, so a caller on another thread
// has to hold Lock from SetFont through to its last use of the result.
TdudDrawText& dudDrawText() {
    static TdudDrawText renderer;
    return renderer;
}

TCriticalSection& GraphCS() {
    static TCriticalSection cs;
    return cs;
}

// Passing an empty function switches the printer test off again.
void dudSetPrinterCanvasTest(std::function<bool(TCanvas&)> Test) {
    PrinterTest() = std::move(Test);
}

TdudDrawText::TdudDrawText() {
    FTempArray.reserve(32768);
}

TdudDrawText::~TdudDrawText() = default;

// The canvas of a 1 by 1 bitmap is enough because it is used for measuring, not for drawing. It is
// made on first need, after the GUI application it depends on.
void TdudDrawText::EnsureCanvas() {
    if (FBMP) return;
    gui::EnsureGuiApplication();
    FBMP = std::make_unique<TBitmap>();
    FBMP->SetPixelsPerInch(DefPPI);
    FBMP->SetSize(1, 1);
    FBMP->Canvas().Font().SetPixelsPerInch(DefPPI);
}

TCanvas& TdudDrawText::Canvas() {
    EnsureCanvas();
    return FBMP->Canvas();
}

// Lock and LockCanvas enter the same critical section, so they exclude each other between threads.
// Pair each with its own Unlock or UnlockCanvas.
void TdudDrawText::Lock() {
    GraphCS().Enter();
}
void TdudDrawText::Unlock() {
    GraphCS().Leave();
}
void TdudDrawText::LockCanvas() {
    GraphCS().Enter();
}
void TdudDrawText::UnlockCanvas() {
    GraphCS().Leave();
}

bool TdudDrawText::IsPrinter(TCanvas& C) const {
    return PrinterTest() && PrinterTest()(C);
}

// ---- Set-up ------------------------------------------------------------------------------

void TdudDrawText::SetFont(const TFont& Font) {
    // Must run before SetText, which takes the default colour, size and style of the tags from
    // what is stored here.
    EnsureCanvas();
    FFontSize = Font.Size();
    FFont.Assign(&Font);
    TFont& f = Canvas().Font();
    f.SetPixelsPerInch(DefPPI);
    if (f.Name() != Font.Name()) f.SetName(Font.Name());
    // Points become pixels at the reference resolution: size * DefPPI / 72, negative because it is
    // a character height.
    const int height = -Rnd(FFontSize * static_cast<double>(DefPPI) / 72);
    if (f.Height() != height) f.SetHeight(height);
    if (f.Style() != Font.Style()) f.SetStyle(Font.Style());
    if (f.Charset() != Font.Charset()) f.SetCharset(Font.Charset());
    f.SetColor(UseMonoFont ? clBlack : Font.Color());
}

// Call before SetText: wrapping, tags, word breaking and the rotation decide how the lines are
// cut, not just how they are drawn.
void TdudDrawText::SetOptions(bool WordWrap, bool HTMLTags, int Rotation, bool Wysiwyg, bool Clipped,
                              bool WordBreak, bool RTLReading) {
    FWordWrap = WordWrap;
    FHTMLTags.AllowTags = HTMLTags;
    // Whole turns are dropped: 450 becomes 90.
    FRotation = Rotation % 360;
    FWysiwyg = Wysiwyg;
    FWordBreak = WordBreak;
    FRTLReading = RTLReading;
    FOptions = (RTLReading ? ETO_RTLREADING : 0) | (Clipped ? ETO_CLIPPED : 0);
}

// OriginalRect is the unscaled rectangle the lines are wrapped and counted in; ScaledRect is the
// one on the target canvas, which DrawText places and clips them in.
void TdudDrawText::SetDimensions(double ScaleX, double ScaleY, double PrintScale, const TRect& OriginalRect,
                                 const TRect& ScaledRect) {
    FScaleX = ScaleX;
    FScaleY = ScaleY;
    FPrintScale = PrintScale;
    FOriginalRect = OriginalRect;
    FScaledRect = ScaledRect;
}

// The gaps are in unscaled units, like OriginalRect. Layout multiplies them by DefPPI / ScrPPI and
// drawing by the view's scale. Set them before SetText, which narrows a paragraph's first line by
// ParagraphGap.
void TdudDrawText::SetGaps(double ParagraphGap, double CharSpacing, double LineSpacing) {
    FParagraphGap = ParagraphGap;
    FCharSpacing = CharSpacing;
    FLineSpacing = LineSpacing;
}

// ---- Layout -------------------------------------------------------------------------------

void TdudDrawText::SetText(const TStrings& Text, bool FirstParaBreak) {
    EnsureCanvas();
    FPlainText.clear();
    FLines.clear();
    // An empty text leaves no lines, so CalcHeight and CalcWidth answer 0 and DrawText has at most
    // underlines to draw.
    if (Text.Count() == 0) return;
    const TFontStyles style = Canvas().Font().Style();
    FHTMLTags.SetDefaults(Canvas().Font().Color(), FFontSize, style);
    // At these angles the lines run along the rectangle's height, so that is the width they are
    // wrapped to.
    const bool sideways = (FRotation >= 90 && FRotation <= 179) || (FRotation >= 270 && FRotation <= 359);
    const double W = sideways ? FOriginalRect.Height() : FOriginalRect.Width();
    const double k = static_cast<double>(DefPPI) / ScrPPI;
    for (int i = 0; i < Text.Count(); ++i) {
        std::u32string s = Utf8ToUtf32(Text.Get(i));
        // An empty paragraph is laid out as one blank, so its line has a character that can carry
        // a format and a source position.
        if (s.empty()) s.push_back(U' ');
        // The text is kept with its markup and a two-character line end, since GetOutBoundsText
        // cuts it at the source positions stored in the tags.
        FPlainText += s + U"\r\n";
        const int before = LineCount();
        // With FirstParaBreak the text goes on with a paragraph begun earlier, so its first line
        // has no indent and gets the full width.
        const int first = (i == 0 && FirstParaBreak) ? Rnd(W * k) : Rnd((W - FParagraphGap) * k);
        WrapLine(s, Rnd(W * k), first, Rnd(FCharSpacing * k));
        const int after = LineCount();
        if (after > before) {
            // Marks the ends of the paragraph: three lines get start, 0 and end, while a single
            // line gets both marks. DrawText indents by the first mark and stops justifying at the
            // second.
            FLines[static_cast<size_t>(before)].Flags = dudParaStart;
            if (after - before == 1)
                FLines[static_cast<size_t>(before)].Flags = dudParaStart | dudParaEnd;
            else
                FLines[static_cast<size_t>(after - 1)].Flags = dudParaEnd;
        }
    }
    // Puts back the style SetFont chose, so that later measuring on this canvas starts from it.
    Canvas().Font().SetStyle(style);
}

void TdudDrawText::AddLine(const std::u32string& S) {
    FLines.push_back({S, 0});
}

void TdudDrawText::WrapLine(std::u32string S, int LineWidth, int FirstWidth, int CharSpacing) {
    // Opens a new row of tags for this line. ExpandHTMLTags then works on S in place, so the
    // widths and breaks below refer to the text that will be seen.
    FHTMLTags.NewLine();
    FHTMLTags.ExpandHTMLTags(S);
    // Counts the "\r\n" that SetText appended to the source. Without it the positions in later
    // paragraphs would lag two characters behind for each one before them.
    FHTMLTags.Position += 2;
    const int lineIndex = FHTMLTags.Count() - 1;
    // A single character cannot be divided, and without word wrap the paragraph stays one line
    // whatever its width.
    if (S.size() < 2 || !FWordWrap) {
        AddLine(S);
        return;
    }
    std::vector<int>& cum = FTempArray;
    // The last argument asks for running totals instead of single widths: entry p - 1 is the width
    // of the text up to and including character p.
    FHTMLTags.FillCharSpacingArray(cum, S, Canvas(), lineIndex, CharSpacing, true);
    const int n = static_cast<int>(S.size());
    if (cum[static_cast<size_t>(n - 1)] < FirstWidth) {
        AddLine(S);
        return;
    }
    // Positions are 1-based as in the line-breaking rules.
    auto ch = [&](int p) { return S[static_cast<size_t>(p - 1)]; };
    auto copy = [&](int from, int to) {
        return to >= from ? S.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1))
                          : std::u32string();
    };
    // A copy of the n entries that belong to this text, independent of the shared scratch array.
    const std::vector<int> extents(cum.begin(), cum.begin() + n);
    const TdudHTMLTags* tags =
        lineIndex >= 0 && lineIndex < FHTMLTags.Count() ? FHTMLTags.Items(lineIndex) : nullptr;
    // Answers the longest part of the word starting at w that can stand before a hyphen, or an
    // empty string. p is the first character that does not fit.
    auto hyphenate = [&](int w, int p) -> std::u32string {
        int q = p;
        // Looks past p to the end of the word, because the hyphenation rules need the whole word
        // and not just the part that fits.
        while (q <= n && std::u32string_view(U" .,-;").find(ch(q)) == std::u32string_view::npos)
            ++q;
        std::u32string word = copy(w, q - 1);
        // The rules are given capitals. The letters а to я lie 32 above theirs, but ё lies outside
        // that range and is mapped by itself.
        std::u32string upper = word;
        for (char32_t& c : upper)
            if (c >= U'а' && c <= U'я')
                c -= 32;
            else if (c == U'ё')
                c = U'Ё';
        int best = 0;
        // The limit leaves a place for the hyphen: with w = 5 and p = 10 five characters fit, so
        // the part may have four at most. The last match wins, which relies on ascending break
        // positions.
        for (int pos : BreakRussianWord(upper))
            if (pos < p - w) best = pos;
        return word.substr(0, static_cast<size_t>(best));
    };
    // a is the first character of the current line and b the last space it can break at; b == a
    // means none was found yet. base is the text width before a, so extents minus base is the
    // width of the current line.
    int a = 1, b = 1, base = 0, limit = FirstWidth;
    int tagBase = 0; // tags of characters before a were cut off already
    for (int p = 1; p <= n; ++p) {
        if (ch(p) == U' ') {
            // Wrap moves the rest of the tags to a new row, so the index counts from the start of
            // the current line and not of the paragraph.
            const TdudHTMLTag* t =
                tags && p - 1 - tagBase < tags->Count() ? tags->Items(p - 1 - tagBase) : nullptr;
            // A space whose tag forbids wrapping is passed over as a break. The space is noted
            // before the width test, so a space that itself overflows can still end the line.
            if (!(FHTMLTags.AllowTags && t && t->DontWRAP)) b = p;
        }
        if (extents[static_cast<size_t>(p - 1)] - base <= limit) continue;
        std::u32string line;
        int e;
        bool hyphen = false;
        // A character wider than the line gets a line of its own. Without this case the line would
        // be empty and the loop would not advance.
        if (b == a && p == a) {
            line = copy(a, a);
            e = a;
        } else if (b == a && FWordBreak) {
            // The line has no space to break at, so its one word is hyphenated from its start. If
            // no part fits, the word is cut before p without a hyphen.
            std::u32string prefix = hyphenate(a, p);
            if (!prefix.empty()) {
                line = prefix + U"-";
                e = a + static_cast<int>(prefix.size()) - 1;
                hyphen = true;
            } else {
                line = copy(a, p - 1);
                e = p - 1;
            }
        } else if (b == a) {
            line = copy(a, p - 1);
            e = p - 1;
        } else if (FWordBreak) {
            // Tries to fill the line with the start of the word after the space. With a = 1, b =
            // 6, p = 11 and a three-letter part, the line holds characters 1 to 6, the part and a
            // hyphen; e is 9 and the next line starts at 10.
            std::u32string prefix = hyphenate(b + 1, p);
            if (!prefix.empty()) {
                line = copy(a, b) + prefix + U"-";
                e = b + static_cast<int>(prefix.size());
                hyphen = true;
            } else {
                // The space at b is left out of the line but counted as used by e, so the next
                // line does not begin with it.
                line = copy(a, b - 1);
                e = b;
            }
        } else {
            line = copy(a, b - 1);
            e = b;
        }
        AddLine(line);
        // Passes the number of characters taken from the text, which includes a dropped space but
        // not an added hyphen. The tag rows have to stay in step with FLines, as measuring and
        // drawing look them up by line index.
        FHTMLTags.Wrap(e - a + 1, hyphen);
        tags = FHTMLTags.Items(FHTMLTags.Count() - 1);
        tagBase = e;
        // The next line is measured from the end of this one. p is set to e, and the loop's own
        // increment then makes it equal to the new a.
        base = extents[static_cast<size_t>(e - 1)];
        p = e;
        a = b = e + 1;
        // FirstWidth holds for the first line alone; the lines after it have no indent.
        limit = LineWidth;
    }
    // Nothing is left when the last break used up the text, for example at a final space.
    if (a <= n) AddLine(copy(a, n));
}

void TdudDrawText::SetParaBreaks(bool FirstParaBreak, bool LastParaBreak) {
    if (FLines.empty()) return;
    // Call after SetText, which sets these flags anew. Without the start mark the first line is
    // not indented; without the end mark a justified last line is stretched like one in
    // mid-paragraph.
    if (FirstParaBreak) FLines.front().Flags &= ~dudParaStart;
    if (LastParaBreak) FLines.back().Flags &= ~dudParaEnd;
}

std::string TdudDrawText::Line(int Index) const {
    // An index out of range, a negative one included, throws std::out_of_range.
    return Utf32ToUtf8(FLines.at(static_cast<size_t>(Index)).Text);
}

std::string TdudDrawText::WrappedText() const {
    std::string s;
    for (const LaidLine& l : FLines)
        s += Utf32ToUtf8(l.Text) + "\r\n";
    return s;
}

std::string TdudDrawText::DeleteTags(const std::string& Txt) {
    // Uses a list of its own, so the tags of the text laid out at the moment stay as they are.
    TdudHTMLTagsList list;
    list.AllowTags = FHTMLTags.AllowTags;
    list.SetDefaults(clBlack, FFontSize, 0);
    std::u32string s = Utf8ToUtf32(Txt);
    if (s.empty()) return Txt;
    list.ExpandHTMLTags(s);
    return Utf32ToUtf8(s);
}

// ---- Measuring ------------------------------------------------------------------------------

int TdudDrawText::GetFontHeight(TCanvas& C) {
    if (UseOldLineHeight) return DeclaredHeight(C);
    return GetFontHeightMetric(C);
}

int TdudDrawText::GetFontHeightMetric(TCanvas& C) {
    try {
        const TTextMetric m = C.TextMetrics();
        if (m.Height > 0) return m.Height;
    } catch (const std::exception&) {
        // A canvas that cannot measure its font gets the height the font
        // declares, below.
    }
    return DeclaredHeight(C);
}

double TdudDrawText::LineHeight() {
    const double k = static_cast<double>(DefPPI) / ScrPPI;
    // The canvas's height is brought back from the reference resolution to unscaled units before
    // the line spacing, which is already in them, is added.
    return GetFontHeight(Canvas()) / k + FLineSpacing;
}

double TdudDrawText::TextHeight() {
    const double k = static_cast<double>(DefPPI) / ScrPPI;
    // SetFont stores a negative height, so the minus makes this positive. Line spacing is not
    // included.
    return -Canvas().Font().Height() / k;
}

double TdudDrawText::CalcHeight() {
    if (FLines.empty()) return 0;
    const double k = static_cast<double>(DefPPI) / ScrPPI;
    const int fh = GetFontHeight(Canvas());
    double h = static_cast<double>(FLines.size()) * (fh / k + FLineSpacing);
    // Negative spacing pulls the next line up, and nothing follows the last one, so its share is
    // given back. Three lines of 20 with a spacing of -5 make 45 + 5 = 50.
    if (FLineSpacing < 0) h -= FLineSpacing;
    // Under UseOldLineHeight the line height may be smaller than the font's cell; the last line
    // then needs the difference below it. Otherwise both heights are the same and nothing is
    // added.
    if (FFontSize > 12) {
        const int cell = GetFontHeightMetric(Canvas());
        if (cell - fh > 0) h += (cell - fh) / k;
    }
    return h;
}

double TdudDrawText::CalcWidth() {
    if (FLines.empty()) return 0;
    const double k = static_cast<double>(DefPPI) / ScrPPI;
    double widest = 0;
    std::vector<int> widths;
    for (size_t i = 0; i < FLines.size(); ++i) {
        const LaidLine& l = FLines[i];
        // Measured without spacing. The spacing of the whole line is added next and rounded once,
        // so rounding errors do not add up over its characters.
        double w = FHTMLTags.FillCharSpacingArray(widths, l.Text, Canvas(), static_cast<int>(i), 0);
        w += Rnd(k * static_cast<double>(l.Text.size()) * FCharSpacing);
        if (l.Flags & dudParaStart) w += Rnd(k * FParagraphGap);
        widest = std::max(widest, w);
    }
    return widest / k;
}

int TdudDrawText::FittingLines() {
    const double k = static_cast<double>(DefPPI) / ScrPPI;
    // One unit of tolerance: in a height of 40 three lines of 13.6 (40.8) still fit, as 41 / 13.6
    // is just over 3.
    const double h = FOriginalRect.Height() + 1;
    const double step = GetFontHeight(Canvas()) / k + FLineSpacing;
    // Lines that take no room all fit. Written as a negation, the test also catches a step that is
    // not a number.
    if (!(step > 0)) return LineCount();
    // Counted in a double: a line spacing a hair above minus the line
    // height makes the step so small that the count passes what an int
    // holds (4e10 lines in a memo 40 pixels high).
    const double fit = std::trunc(h / step);
    if (fit <= 0) return 0;
    return fit >= LineCount() ? LineCount() : static_cast<int>(fit);
}

double TdudDrawText::UnusedSpace() {
    const double k = static_cast<double>(DefPPI) / ScrPPI;
    const double h = FOriginalRect.Height() + 1;
    const double step = GetFontHeight(Canvas()) / k + FLineSpacing;
    if (!(step > 0)) return 0;
    const double fit = std::trunc(h / step); // as in FittingLines
    // An answer of 0 tells the caller that not even one line fits.
    if (fit <= 0) return 0;
    // The rest is what remains after the lines the height could take, even if the text has fewer.
    // A height of 59 with a step of 20 leaves 60 - 60 = 0, which is answered as 0.0001.
    const double rest = h - step * fit;
    // An exact fit must not read as "no line fits".
    return std::fabs(rest) < 1e-9 ? 0.0001 : rest;
}

// ---- Splitting ------------------------------------------------------------------------------

std::string TdudDrawText::GetInBoundsText() const {
    // Holds the whole text until GetOutBoundsText has cut it, so call that first to get just the
    // part that fits.
    return Utf32ToUtf8(FPlainText);
}

std::string TdudDrawText::GetOutBoundsText(bool& ParaBreak) {
    // Becomes true when the cut falls inside a paragraph. The rest can then be laid out with
    // FirstParaBreak, so that it is not indented like a new paragraph.
    ParaBreak = false;
    if (FLines.empty()) return std::string();
    const int fit = FittingLines();
    if (fit >= LineCount()) return std::string();
    // The source position of the first dropped character.
    size_t pos = FPlainText.size();
    // The first tag of the first dropped line knows its 1-based place in the source, markup
    // included. Without such a tag the cut falls at the end and nothing is carried over.
    if (fit < FHTMLTags.Count() && FHTMLTags.Items(fit)->Count() > 0)
        pos = static_cast<size_t>(std::max(1, FHTMLTags.Items(fit)->Items(0)->Position) - 1);
    const TdudHTMLTag* first = fit < FHTMLTags.Count() && FHTMLTags.Items(fit)->Count() > 0
                                   ? FHTMLTags.Items(fit)->Items(0)
                                   : nullptr;
    TdudHTMLTag startTag;
    if (first) startTag = *first;
    bool lastEndsWithHyphen = false;
    if (fit > 0) {
        ParaBreak = (FLines[static_cast<size_t>(fit - 1)].Flags & dudParaEnd) == 0;
        const std::u32string& last = FLines[static_cast<size_t>(fit - 1)].Text;
        lastEndsWithHyphen = !last.empty() && last.back() == U'-';
    }
    FLines.resize(static_cast<size_t>(fit));
    // Keeps a position past the end from making substr throw.
    pos = std::min(pos, FPlainText.size());
    std::u32string rest = FPlainText.substr(pos);
    // The blank at which the line was broken would otherwise indent the first carried-over line.
    if (ParaBreak && !rest.empty() && rest[0] == U' ') rest.erase(0, 1);
    FPlainText.resize(pos);
    if (FWordBreak && lastEndsWithHyphen) FPlainText += U"-";
    std::string result = Utf32ToUtf8(rest);
    // The rest may start inside formatting opened before the cut, so that formatting is opened
    // again in front of it.
    if (FHTMLTags.AllowTags && first) {
        // Each tag is put before the earlier ones: bold italic text begins with the font tag, then
        // <i>, then <b>.
        std::string prefix;
        if (startTag.Style & FontStyle(fsBold)) prefix = "<b>" + prefix;
        if (startTag.Style & FontStyle(fsItalic)) prefix = "<i>" + prefix;
        if (startTag.Style & FontStyle(fsUnderline)) prefix = "<u>" + prefix;
        if (startTag.SubType == ssSubscript) prefix = "<sub>" + prefix;
        if (startTag.SubType == ssSuperscript) prefix = "<sup>" + prefix;
        char hex[8];
        const unsigned c = static_cast<unsigned>(startTag.Color);
        // A TColor has red in its lowest byte while HTML writes red first: 0x0000FF becomes
        // FF0000.
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        prefix = std::string("<font color=\"#") + hex + "\">" + prefix;
        result = prefix + result;
    }
    return result;
}

// ---- Drawing --------------------------------------------------------------------------------

void TdudDrawText::ApplyTagFont(TCanvas& C, const TdudHTMLTag& Tag, int Dpi, bool Printer) {
    TFont& f = C.Font();
    // Points become pixels of the target. On a screen at scale 1.5, size 10 gives 10 * 1.5 * 96 /
    // 72 = 20; on a printer the device's own density and the print scale are used instead.
    const int h = Printer ? -Rnd(Tag.Size * static_cast<double>(Dpi) * FPrintScale / 72)
                          : -Rnd(Tag.Size * FScaleY * 96 / 72);
    f.SetHeight(h);
    f.SetStyle(Tag.Style);
    f.SetColor(UseMonoFont ? clBlack : Tag.Color);
}

void TdudDrawText::DrawText(TCanvas& C, TdudHAlign HAlign, TdudVAlign VAlign,
                            TdudUnderlinesTextMode Underlines) {
    EnsureCanvas();
    const bool anyLines = !FLines.empty() && FHTMLTags.Count() > 0;
    // An empty text goes on when underlines are wanted, since the rectangle may still have to be
    // ruled.
    if (!anyLines && Underlines == ulmNone) return;
    const bool printer = IsPrinter(C);
    const int dpiY = C.PixelsPerInch() > 0 ? C.PixelsPerInch() : 96;
    const int dpiX = dpiY;

    TFont base;
    base.Assign(&Canvas().Font());
    base.SetPixelsPerInch(dpiY);
    base.SetHeight(printer ? -Rnd(FFontSize * static_cast<double>(dpiY) * FPrintScale / 72)
                           : -Rnd(FFontSize * FScaleY * 96 / 72));
    base.SetColor(UseMonoFont ? clBlack : FFont.Color());
    // Matched by RestoreState at the end, which gives the caller its font and background mode
    // back. A return added in between would have to restore them too.
    C.SaveState();
    C.SetFont(base);
    if (anyLines && FHTMLTags.Items(0)->Count() > 0) {
        TdudHTMLTag* t = FHTMLTags.Items(0)->Items(0);
        if (!t->Default) {
            // The first character's format is applied before the line height is measured, so fhC
            // belongs to the font the text starts in.
            ApplyTagFont(C, *t, dpiY, printer);
            // Default marks a character that does not start a new run. The mark stays on the tag,
            // so a second drawing of the same layout has no boundary here.
            t->Default = true;
        }
    }
    // Orientation is counted in tenths of a degree. ApplyTagFont leaves it alone, so it holds for
    // later runs as well.
    if (FRotation != 0) C.Font().SetOrientation(FRotation * 10);

    const double rad = FRotation * 3.14159265358979323846 / 180;
    const double cosA = std::cos(rad), sinA = std::sin(rad);
    const int fhC = GetFontHeight(C);
    const int fh = GetFontHeight(Canvas());
    const int n = LineCount();
    // The text's height, and what its lines miss of it on a WYSIWYG text,
    // taken from the height before it is held as Rnd holds pixels: at an
    // absurd zoom the lines would otherwise make up for the part of the
    // height held back by climbing above the first one. The advance from
    // line to line is in 64 bits, as two of them may pass what an int
    // holds; each line's own advance is held as Rnd holds pixels.
    double height;
    if (printer) {
        // q is the number of reference pixels to one printer pixel, so fh / q is the line height
        // on paper as the layout measured it.
        const double q = static_cast<double>(DefPPI) / dpiY / FPrintScale;
        height = (FLineSpacing * FScaleY * q * n + fh * static_cast<double>(n)) / q;
    } else {
        const double q = static_cast<double>(DefPPI) / 96;
        height = (FLineSpacing * q * n + fh * static_cast<double>(n)) / q * FScaleY;
    }
    const int H = Rnd(height);
    const long long advance = static_cast<long long>(Rnd(FLineSpacing * FScaleY)) + fhC;
    std::vector<int> advances(static_cast<size_t>(std::max(n, 1)), Rnd(static_cast<double>(advance)));
    const double d =
        FWysiwyg ? std::nearbyint(height) - static_cast<double>(n) * static_cast<double>(advance) : 0;
    // The difference goes into the gaps between lines, so a single line has nowhere to put it.
    if (n > 1 && d != 0 && std::isfinite(d)) {
        const int sign = d < 0 ? -1 : 1;
        const double mag = std::fabs(d);
        if (mag < n) {
            IncArray(advances, 0, n - 2, static_cast<int>(mag), sign);
        } else {
            // Ten pixels over five lines: each of the four gaps takes 2, and the remaining 2 go to
            // IncArray. The last line's advance is left out because nothing follows it.
            const double share = sign * std::trunc(mag / (n - 1));
            for (int i = 0; i < n - 1; ++i)
                advances[static_cast<size_t>(i)] = Rnd(advances[static_cast<size_t>(i)] + share);
            IncArray(advances, 0, n - 2, static_cast<int>(std::fmod(mag, n - 1)), sign);
        }
    }

    // Start position and room for the rotation.
    const int L = FScaledRect.Left, T = FScaledRect.Top, R = FScaledRect.Right, B = FScaledRect.Bottom;
    // x and y become the corner the first line starts from and DX its length. u is chosen so that
    // u - H is the free room across the lines, which the vertical alignment then uses.
    const double sA = std::fabs(std::sin(rad)), cA = std::fabs(std::cos(rad));
    const double hs = sA * H;
    int x = L, y = T, DX = R - L;
    long long u = static_cast<long long>(B) - T;
    double cy = 1, sx = 0;
    const int r = FRotation;
    if (r == 0) {
    } else if (r < 90) {
        // Solves cA * DX + sA * H = R - L, so the turned block just fills the width. For 30
        // degrees, width 200 and H 40, DX is (200 - 20) / 0.866, about 208, and y starts 104 below
        // T.
        DX = Rnd((R - L - hs) / cA);
        y = T + Rnd(sA * DX);
        u = static_cast<long long>(H) + B - y - Rnd(cA * H);
    } else if (r == 90) {
        // The text climbs from the bottom left corner and its lines follow each other to the
        // right. In a rectangle 100 wide with H 40 the free room is 60: bottom alignment moves x
        // by 60, centring by 30.
        x = L, y = B, DX = B - T, u = R - L;
        cy = std::cos(rad), sx = std::sin(rad);
    } else if (r < 180) {
        DX = Rnd((R - L - hs) / cA);
        x = L + Rnd(cA * DX), y = B;
        u = static_cast<long long>(H) + B - T - Rnd(cA * H + sA * DX);
        cy = -1;
    } else if (r == 180) {
        x = R, y = B, DX = R - L, u = B - T;
        cy = -1;
    } else if (r < 270) {
        DX = Rnd((R - L - hs) / cA);
        x = R, y = B - Rnd(sA * DX);
        u = static_cast<long long>(H) + y - T - Rnd(cA * H);
        cy = -1;
    } else if (r == 270) {
        x = R, y = T, DX = B - T, u = R - L;
        cy = std::cos(rad), sx = std::sin(rad);
    } else {
        DX = Rnd((R - L - hs) / cA);
        x = L + Rnd(sA * H), y = T;
        u = static_cast<long long>(H) + B - T - Rnd(sA * DX + cA * H);
    }
    long long Hv = H;
    // Text with negative spacing counts as taller: H 100 with a spacing of -4 counts as 108, so
    // bottom-aligned text sits 8 pixels higher and centred text 4.
    if (FLineSpacing < 0 && VAlign != vaTop) Hv += std::abs(Rnd(2 * FLineSpacing));
    const double e = static_cast<double>(u - Hv);
    if (VAlign == vaBottom) {
        y = Moved(y, e * cy);
        x = Moved(x, e * sx);
    } else if (VAlign == vaCenter) {
        y = Moved(y, e * cy / 2);
        x = Moved(x, e * sx / 2);
    }

    // "Underlines all" rules the whole text rectangle, whose height has no
    // bound: only the rules that can reach the canvas are drawn, the rows
    // of the clip (the device's surface, when nothing clips) with room for
    // the pen's width around it.
    const TRect clip = C.ClipBounds();
    const long long margin = static_cast<long long>(std::max(C.Pen().Width(), 1)) + 1;
    const long long clipTop = static_cast<long long>(clip.Top) - margin;
    const long long clipBottom = static_cast<long long>(clip.Bottom) + margin;
    // The steps j, first to last, for which From + j * Step (Step > 0) lies
    // within [clipTop, clipBottom], within [First, Last].
    const auto visibleSteps = [&](long long From, long long Step, long long First, long long Last) {
        // Integer division in C++ cuts towards zero; this rounds down for negative values as well:
        // -7 / 2 gives -4.
        const auto floorDiv = [](long long A, long long B) {
            return A / B - ((A % B != 0) && ((A < 0) != (B < 0)));
        };
        // With clipTop 0, From -95 and Step 20 the first step is 5, at row 5, because step 4 would
        // lie at -15.
        const long long lo = -floorDiv(-(clipTop - From), Step); // ceil
        const long long hi = floorDiv(clipBottom - From, Step);
        // When nothing is visible the first step is greater than the last, and the callers' loops
        // do not run.
        return std::pair<long long, long long>{std::max(First, lo), std::min(Last, hi)};
    };
    C.SetBkMode(bkTransparent);
    // A snapshot of the prepared font. DrawTextLine puts it back after its runs, so a line's tags
    // do not carry over into the next line.
    const TFont lineFont = [&] {
        TFont f;
        f.Assign(&C.Font());
        return f;
    }();
    for (int i = 0; i < n; ++i) {
        const int flags = FLines[static_cast<size_t>(i)].Flags;
        const int indent = (flags & dudParaStart) && (HAlign == haLeft || HAlign == haBlock)
                               ? Rnd(FParagraphGap * FScaleX)
                               : 0;
        TdudHAlign align = HAlign;
        // The last line of a paragraph is not stretched; it goes to the side where reading starts.
        if (align == haBlock && (flags & dudParaEnd)) align = FRTLReading ? haRight : haLeft;
        // The indent is taken along the line's direction. Y grows downwards while the angle turns
        // upwards, hence the minus.
        DrawTextLine(C, i, x + Rnd(cosA * indent), y - Rnd(sinA * indent), DX - indent, align, lineFont, cosA,
                     sinA);
        if (Underlines != ulmNone && FRotation == 0) {
            const std::u32string& text = FLines[static_cast<size_t>(i)].Text;
            bool blank = std::all_of(text.begin(), text.end(), [](char32_t c) { return c == U' '; });
            // In 64 bits, as the advance: a line drawn is within the
            // canvas's range then.
            const long long pitch = advance;
            const long long o = printer ? Rnd(FLineSpacing * dpiY * FPrintScale / 96)
                                        : Rnd((FLineSpacing - FScaleY) * FScaleY);
            const long long ly = y + pitch - o;
            // Checked against the rectangle first, so the conversion to int cannot overflow.
            if (ly > T && ly <= B && !(Underlines == ulmUnderlinesText && blank))
                C.Line(x, static_cast<int>(ly), x + DX, static_cast<int>(ly));
            // Centred or bottom-aligned text leaves room above its first line, which is ruled here
            // once, at the same pitch.
            if (Underlines == ulmUnderlinesAll && i == 0 && VAlign != vaTop && pitch > 0) {
                // Upwards: uy = y - o - j * pitch, so -j steps from y - o.
                const auto [first, last] = visibleSteps(static_cast<long long>(y) - o, pitch,
                                                        -((y - static_cast<long long>(T)) / pitch), 0);
                for (long long k = last; k >= first; --k) {
                    const long long uy = y - o + k * pitch;
                    if (uy > T) C.Line(x, static_cast<int>(uy), x + DX, static_cast<int>(uy));
                }
            }
            if (Underlines == ulmUnderlinesAll && i == n - 1 && VAlign != vaBottom && pitch > 0) {
                // Starts at step 2 because step 1 is the rule of the last line itself, drawn
                // above.
                const auto [first, last] = visibleSteps(static_cast<long long>(y) - o, pitch, 2,
                                                        (B - static_cast<long long>(y)) / pitch);
                for (long long j = first; j <= last; ++j) {
                    const long long uy = y + j * pitch - o;
                    if (uy <= B) C.Line(x, static_cast<int>(uy), x + DX, static_cast<int>(uy));
                }
            }
        }
        // Moves at right angles to the text: straight down at 0 degrees, to the right at 90.
        y = Moved(y, advances[static_cast<size_t>(i)] * cosA);
        x = Moved(x, advances[static_cast<size_t>(i)] * sinA);
    }
    if (n == 0 && Underlines == ulmUnderlinesAll) {
        const long long pitch = advance;
        const long long o = Rnd((FLineSpacing - FScaleY) * FScaleY);
        if (pitch > 0) {
            // Without lines the rows are counted from the top of the rectangle, and the loop keeps
            // them above its bottom edge.
            const auto [first, last] = visibleSteps(static_cast<long long>(T) - o, pitch, 1,
                                                    (B - static_cast<long long>(T)) / pitch + 1);
            for (long long j = first; j <= last; ++j) {
                const long long uy = T + j * pitch - o;
                if (uy < B) C.Line(L, static_cast<int>(uy), R, static_cast<int>(uy));
            }
        }
    }
    C.RestoreState();
    (void)dpiX;
}

void TdudDrawText::DrawTextLine(TCanvas& C, int Index, int X, int Y, int DX, TdudHAlign Align,
                                const TFont& BaseFont, double Cos, double Sin) {
    const std::u32string& text = FLines[static_cast<size_t>(Index)].Text;
    const int m = static_cast<int>(text.size());
    // Without characters there would be nothing to spread a difference over, and the division by m
    // below would fail.
    if (m == 0) return;
    const double k = static_cast<double>(DefPPI) / ScrPPI;
    const bool printer = IsPrinter(C);
    const int dpiX = C.PixelsPerInch() > 0 ? C.PixelsPerInch() : 96;

    const TdudHTMLTags* tags = Index < FHTMLTags.Count() ? FHTMLTags.Items(Index) : nullptr;
    auto tagAt = [&](int j) -> TdudHTMLTag* { return tags && j < tags->Count() ? tags->Items(j) : nullptr; };
    // Each line starts in the base font, so the format of its first character has to be set before
    // measuring.
    if (FHTMLTags.AllowTags)
        if (TdudHTMLTag* t0 = tagAt(0)) ApplyTagFont(C, *t0, dpiX, printer);

    std::vector<int> w600;
    const int spacing600 = Rnd(FCharSpacing * k);
    // The sum includes spacing after the last character, where it separates nothing, so it is
    // taken off.
    const int sum600 = FHTMLTags.FillCharSpacingArray(w600, text, Canvas(), Index, spacing600) - spacing600;
    // Kept across the measuring on C, so that the first run is drawn in its own style.
    const TFontStyles style = C.Font().Style();
    const int spacingC = Rnd(FCharSpacing * FScaleX);
    FTempArray.assign(static_cast<size_t>(m), 0);
    const int sumC = FHTMLTags.FillCharSpacingArray(FTempArray, text, C, Index, spacingC) - spacingC;
    C.Font().SetStyle(style);

    // The width the line had in the layout, brought to the target's pixels. The difference from
    // the width on C is spread over the characters below, so a WYSIWYG line keeps its length
    // whatever the device's own font widths are.
    int W = printer ? Rnd(sum600 * FPrintScale / (static_cast<double>(DefPPI) / dpiX))
                    : Rnd(sum600 / (static_cast<double>(DefPPI) / 96) * FScaleX);
    if (!FWysiwyg) W = sumC;
    int e = W - sumC;
    bool justify = false;
    int blanks = 0;
    switch (Align) {
    case haRight:
        X += Rnd((DX - W + 1) * Cos);
        Y -= Rnd((DX - W + 1) * Sin);
        X -= 1;
        if (FRotation == 0 && (style & (FontStyle(fsBold) | FontStyle(fsItalic)))) X -= 1;
        break;
    case haCenter:
        X += Rnd((DX - W) / 2.0 * Cos);
        Y -= Rnd((DX - W) / 2.0 * Sin);
        break;
    case haBlock:
        blanks = static_cast<int>(std::count_if(text.begin(), text.end(), IsBlank));
        // A line without blanks cannot be justified and keeps its ordinary width correction.
        if (blanks > 0) {
            justify = true;
            e = std::abs(DX - sumC);
        }
        break;
    default:
        break;
    }
    if (e != 0) {
        const int sign = e < 0 ? -1 : 1;
        const int mag = std::abs(e);
        if (justify) {
            int seen = 0;
            for (int j = 0; j < m; ++j) {
                if (!IsBlank(text[static_cast<size_t>(j)])) continue;
                int add = mag / blanks;
                if (seen < mag % blanks + 1) ++add;
                FTempArray[static_cast<size_t>(j)] += sign * add;
                ++seen;
            }
        } else if (mag < m) {
            IncArray(FTempArray, 0, m - 1, mag, sign);
        } else {
            // A difference of 23 over 10 characters gives each 2, and IncArray gets the remaining
            // 3.
            for (int j = 0; j < m; ++j)
                FTempArray[static_cast<size_t>(j)] += sign * (mag / m);
            IncArray(FTempArray, 0, m - 1, mag % m, sign);
        }
    }

    // Output run by run: a run ends where a character's formatting differs.
    int start = 0;
    while (start < m) {
        int end = start + 1;
        while (end < m) {
            // A tag that is not Default starts a new run, since one output call can use just one
            // font.
            TdudHTMLTag* t = tagAt(end);
            if (t && !t->Default) break;
            ++end;
        }
        const TdudHTMLTag* first = tagAt(start);
        // The shift of raised or lowered text grows with its size and the scale. It is applied
        // across the line, so on rotated text it moves X as well.
        const int yoff = first ? Rnd(first->AddY * first->Size * FScaleY) : 0;
        const std::u32string run = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        std::vector<int> dx(FTempArray.begin() + start, FTempArray.begin() + end);
        const int rx = X + Rnd(yoff * Sin), ry = Y + Rnd(yoff * Cos);
        const std::string utf8 = Utf32ToUtf8(run);
        if (FWysiwyg)
            C.ExtTextOut(rx, ry, FOptions, &FScaledRect, utf8, dx);
        else
            C.ExtTextOut(rx, ry, FOptions, &FScaledRect, utf8, {});
        if (VC && FWysiwyg) {
            const std::u16string wide = Utf8ToUtf16(utf8);
            VC->ExtTextOutW(rx, ry, dx.data(), static_cast<int>(dx.size()), wide, FScaledRect, FOptions);
        }
        int width = 0;
        for (int v : dx)
            width += v;
        if (end < m) {
            if (TdudHTMLTag* next = tagAt(end)) {
                // Set after the current run is drawn, so the new font affects the next run alone.
                ApplyTagFont(C, *next, dpiX, printer);
                next->Default = true;
            }
        }
        // The next run starts where this one's widths end, measured along the line's direction.
        if (FRotation == 0) {
            X += width;
        } else {
            X += Rnd(width * Cos);
            Y -= Rnd(width * Sin);
        }
        start = end;
    }
    // Undoes the tag fonts, so the next line starts from the same font as this one.
    C.SetFont(BaseFont);
}
