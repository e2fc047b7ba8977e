// Dot-matrix report objects and the character output of their pages.
#include "report/dudDMP.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudDesignRegistry.h"
#include "report/dudRes.h"
#include "report/dudTypInfo.h"

using report_detail::ClassBuilder;

// Keeps report objects on a grid of character cells and turns a finished page into plain printer
// text. The setters of pages, memos, lines and commands round positions and sizes to fr1CharX by
// fr1CharY cells, and font styles pass from the page to objects that follow their parent's font.
// dudDMPPageText later divides the same coordinates by the cell size and writes characters and
// printer commands into a CharGrid, whose Text method joins them row by row. Because both halves
// share the cell constants, an object must be snapped the way its drawing code expects, above all
// lines, which sit half a cell in.
#define DUD_FIELD(Type, Field)                                                                               \
    [](const Type* o) { return o->Field; }, [](Type* o, decltype(Type::Field) v) { o->Field = v; }

namespace {

// Halves to the even neighbour, as every conversion of the engine.
double R(double X) {
    // Depends on the default rounding mode: 2.5 cells give 2 and 3.5 give 4.
    return std::nearbyint(X);
}

// Only bold, italic and underline show in the font; the remaining styles leave face and size
// unchanged.
void ApplyFontStyle(TFont& Font, TdudDMPFontStyles Style) {
    Font.SetName("Courier New");
    Font.SetSize(12);
    TFontStyles s = 0;
    if (dudIn(Style, fsxBold)) s |= FontStyle(fsBold);
    if (dudIn(Style, fsxItalic)) s |= FontStyle(fsItalic);
    if (dudIn(Style, fsxUnderline)) s |= FontStyle(fsUnderline);
    Font.SetStyle(s);
}

// Gives the empty style for a null component, for one without a page and for one on a page of
// another kind.
TdudDMPFontStyles PageFontStyle(const TdudComponent* C) {
    if (auto* page = dynamic_cast<TdudDMPPage*>(C ? const_cast<TdudComponent*>(C)->Page() : nullptr))
        return page->FontStyle();
    return 0;
}

} // namespace

const TdudEnumInfo& dudDMPFontStyleInfo() {
    static const TdudEnumInfo info{"TdudDMPFontStyle",
                                   {"fsxBold", "fsxItalic", "fsxUnderline", "fsxSuperScript", "fsxSubScript",
                                    "fsxCondensed", "fsxWide", "fsx12cpi", "fsx15cpi"}};
    return info;
}

// ---- Page -------------------------------------------------------------------------------------------

TdudDMPPage::TdudDMPPage(TComponent* AOwner) : TdudReportPage(AOwner) {
    ResetFontOptions();
    SnapPaper(false);
}

void TdudDMPPage::ResetFontOptions() {
    ApplyFontStyle(Font(), FFontStyle);
}

// The new style is stored before the loop because each following object reads it back through
// PageFontStyle when SetParentFont(true) is repeated. Objects with a style of their own are passed
// over.
void TdudDMPPage::SetFontStyle(TdudDMPFontStyles Value) {
    FFontStyle = Value;
    ResetFontOptions();
    for (TdudComponent* c : std::vector<TdudComponent*>(AllObjects()))
        if (c->ParentFont()) c->SetParentFont(true);
}

// Rounds both paper sides to whole cells. A width of 80.6 cells becomes 81, or 80 when Truncate is
// set.
void TdudDMPPage::SnapPaper(bool Truncate) {
    auto snap = [Truncate](double Mm, double Cell) {
        const double cells = Mm * fr01cm / Cell;
        // One cell at least: the page's sides may not be shorter than 1 mm.
        const double snapped = std::max<double>(1, Truncate ? std::trunc(cells) : R(cells)) * Cell / fr01cm;
        // Nor longer than the longest paper: a side taken near it is
        // rounded down, not up past it and refused.
        return snapped > dudMaxPaperSide ? std::trunc(cells) * Cell / fr01cm : snapped;
    };
    // The base setters are called by name, since this class's own setters call SnapPaper and would
    // recurse.
    TdudReportPage::SetPaperWidth(snap(PaperWidth(), fr1CharX));
    TdudReportPage::SetPaperHeight(snap(PaperHeight(), fr1CharY));
    UpdateDimensions();
}

void TdudDMPPage::SetDefaults() {
    TdudReportPage::SetDefaults();
    // Margins of one cell each convert back to exactly one column and one row in dudDMPPageText.
    LeftMargin = RightMargin = fr1CharX / fr01cm;
    TopMargin = BottomMargin = fr1CharY / fr01cm;
    // Truncating keeps the default paper from growing past its nominal size, which rounding could
    // do.
    SnapPaper(true);
}

// The base stores the requested width first, and the snap then reads it back through PaperWidth.
// The height is snapped in the same pass, which leaves an already snapped side as it was.
void TdudDMPPage::SetPaperWidth(double Value) {
    TdudReportPage::SetPaperWidth(Value);
    SnapPaper(false);
}

void TdudDMPPage::SetPaperHeight(double Value) {
    TdudReportPage::SetPaperHeight(Value);
    SnapPaper(false);
}

void TdudDMPPage::SetPaperSize(int Value) {
    TdudReportPage::SetPaperSize(Value);
    SnapPaper(false);
}

const TdudClassInfo* TdudDMPPage::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDMPPage", TdudReportPage::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudDMPPage(o); });
        ClassBuilder<TdudDMPPage> b(self);
        b.Set("FontStyle", dudDMPFontStyleInfo(), &TdudDMPPage::FontStyle, &TdudDMPPage::SetFontStyle, 0);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// ---- Text -------------------------------------------------------------------------------------------

TdudDMPMemoView::TdudDMPMemoView(TComponent* AOwner) : TdudCustomMemoView(AOwner) {
    ResetFontOptions();
}

// Gaps and extra character spacing are zeroed because they would shift the text off the cell grid.
void TdudDMPMemoView::ResetFontOptions() {
    ApplyFontStyle(Font(), FFontStyle);
    CharSpacing = 0;
    GapX = 0;
    GapY = 0;
    LineSpacing = 1;
}

// Choosing a style cuts the tie to the page, so later changes of the page's style pass this memo
// by.
void TdudDMPMemoView::SetFontStyle(TdudDMPFontStyles Value) {
    FFontStyle = Value;
    TdudCustomMemoView::SetParentFont(false);
    ResetFontOptions();
}

// The page's style is copied first, and the font is rebuilt last so that it matches that style
// whatever the base call did to it.
void TdudDMPMemoView::SetParentFont(bool Value) {
    if (Value) FFontStyle = PageFontStyle(this);
    TdudCustomMemoView::SetParentFont(Value);
    if (Value) ResetFontOptions();
}

void TdudDMPMemoView::SetLeft(double Value) {
    const double cells = Value / fr1CharX;
    // At 10.6 cells a right-aligned memo goes to column 10 and any other to column 11.
    TdudCustomMemoView::SetLeft((Align() == baRight ? std::trunc(cells) : R(cells)) * fr1CharX);
}

void TdudDMPMemoView::SetTop(double Value) {
    TdudCustomMemoView::SetTop(R(Value / fr1CharY) * fr1CharY);
}

void TdudDMPMemoView::SetWidth(double Value) {
    TdudCustomMemoView::SetWidth(R(Value / fr1CharX) * fr1CharX);
}

void TdudDMPMemoView::SetHeight(double Value) {
    // A height under half a cell becomes zero, and GetoutBoundText then returns no rows.
    TdudCustomMemoView::SetHeight(R(Value / fr1CharY) * fr1CharY);
}

// Bypasses the snapping setters and stores the values as given, so a caller that needs grid
// positions must pass them already aligned.
void TdudDMPMemoView::SetBoundsDirect(double ALeft, double ATop, double AWidth, double AHeight) {
    TdudCustomMemoView::SetLeft(ALeft);
    TdudCustomMemoView::SetTop(ATop);
    TdudCustomMemoView::SetWidth(AWidth);
    TdudCustomMemoView::SetHeight(AHeight);
}

double TdudDMPMemoView::CalcHeight() {
    // Rounds to the nearest row, not upwards: a computed height of 2.4 rows gives 2.
    return R(TdudCustomMemoView::CalcHeight() / fr1CharY) * fr1CharY;
}

double TdudDMPMemoView::CalcWidth() {
    return R(TdudCustomMemoView::CalcWidth() / fr1CharX) * fr1CharX;
}

std::string TdudDMPMemoView::GetDescription() const {
    return dudResources().Get("obDMPText");
}

// Moves the frame half a cell outwards on each side, into the middle of the neighbouring cells
// where line objects also lie. A memo at column 4 with width 10 is framed from 3.5 to 14.5.
void TdudDMPMemoView::DrawFrame() {
    const int x = FX, y = FY, x1 = FX1, y1 = FY1;
    auto dev = [](double V) { return static_cast<int>(std::nearbyint(V)); };
    FX = dev((AbsLeft() - fr1CharX / 2) * FScaleX + FOffsetX);
    FY = dev((AbsTop() - fr1CharY / 2) * FScaleY + FOffsetY);
    FX1 = dev((AbsLeft() + Width() + fr1CharX / 2) * FScaleX + FOffsetX);
    FY1 = dev((AbsTop() + Height() + fr1CharY / 2) * FScaleY + FOffsetY);
    // The shared device coordinates are put back even when the base drawing throws.
    platform::ScopeExit restore([&] {
        FX = x;
        FY = y;
        FX1 = x1;
        FY1 = y1;
    });
    TdudCustomMemoView::DrawFrame();
}

// Cuts the text to the memo's rows and columns, counting characters and not UTF-8 bytes. With 2
// rows and 3 columns, the lines "abcd", "ef" and "gh" give "abc" and "ef". Each kept line ends
// with a line break, the last one too, and dudDMPPageText relies on that when splitting.
std::string TdudDMPMemoView::GetoutBoundText() {
    const int rows = static_cast<int>(R(Height() / fr1CharY));
    const int cols = static_cast<int>(R(Width() / fr1CharX));
    std::string out;
    for (int i = 0; i < rows && i < Memo().Count(); ++i) {
        const std::string line = Memo()[i];
        // Clamping to zero matters because a negative column count cast to size_t would become
        // huge and nothing would be cut.
        out += Utf8Length(line) > static_cast<size_t>(std::max(cols, 0))
                   ? Utf8Copy(line, 0, static_cast<size_t>(std::max(cols, 0)))
                   : line;
        out += "\r\n";
    }
    return out;
}

const TdudClassInfo* TdudDMPMemoView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDMPMemoView", TdudMemoView::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudDMPMemoView(o); });
        ClassBuilder<TdudDMPMemoView> b(self);
        b.Set("FontStyle", dudDMPFontStyleInfo(), &TdudDMPMemoView::FontStyle, &TdudDMPMemoView::SetFontStyle,
              0)
            .Stored = [](const TObject* o) { return !static_cast<const TdudComponent*>(o)->ParentFont(); };
        b.Bool("TruncOutboundText", DUD_FIELD(TdudDMPMemoView, TruncOutboundText), true);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// ---- Line -------------------------------------------------------------------------------------------

void TdudDMPLineView::SetFontStyle(TdudDMPFontStyles Value) {
    FFontStyle = Value;
    TdudCustomLineView::SetParentFont(false);
}

void TdudDMPLineView::SetParentFont(bool Value) {
    if (Value) FFontStyle = PageFontStyle(this);
    TdudCustomLineView::SetParentFont(Value);
}

// Places a line in the middle of a cell, so 4.7 cells become 4.5. Under baRight a line at exactly
// 5 cells goes to 4.5 and not 5.5, staying inside the edge it is aligned to. Left of zero the half
// cell is subtracted: -2.3 becomes -2.5.
void TdudDMPLineView::SetLeft(double Value) {
    const double cells = Value / fr1CharX;
    double x;
    if (Value < 0)
        x = std::trunc(cells) * fr1CharX - fr1CharX / 2;
    else if (Align() == baRight)
        x = R(cells) * fr1CharX - fr1CharX / 2;
    else
        x = std::trunc(cells) * fr1CharX + fr1CharX / 2;
    TdudCustomLineView::SetLeft(x);
}

void TdudDMPLineView::SetTop(double Value) {
    // The half cell puts a line at 3.8 rows on 3.5, which Cell later floors back to row 3.
    TdudCustomLineView::SetTop(std::trunc(Value / fr1CharY) * fr1CharY + fr1CharY / 2);
}

void TdudDMPLineView::SetWidth(double Value) {
    const double cells = Value / fr1CharX;
    // Under baWidth the width is truncated, so a line of 10.6 cells gets 10 and does not outgrow
    // its container.
    TdudCustomLineView::SetWidth((Align() == baWidth ? std::trunc(cells) : R(cells)) * fr1CharX);
}

std::string TdudDMPLineView::GetDescription() const {
    return dudResources().Get("obDMPLine");
}

const TdudClassInfo* TdudDMPLineView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDMPLineView", TdudLineView::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudDMPLineView(o); });
        ClassBuilder<TdudDMPLineView> b(self);
        b.Set("FontStyle", dudDMPFontStyleInfo(), &TdudDMPLineView::FontStyle, &TdudDMPLineView::SetFontStyle,
              0)
            .Stored = [](const TObject* o) { return !static_cast<const TdudComponent*>(o)->ParentFont(); };
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// ---- Command ----------------------------------------------------------------------------------------

TdudDMPCommand::TdudDMPCommand(TComponent* AOwner) : TdudView(AOwner) {}

void TdudDMPCommand::SetLeft(double Value) {
    TdudView::SetLeft(R(Value / fr1CharX) * fr1CharX);
}

void TdudDMPCommand::SetTop(double Value) {
    TdudView::SetTop(R(Value / fr1CharY) * fr1CharY);
}

std::string TdudDMPCommand::GetDescription() const {
    return dudResources().Get("obDMPCmd");
}

// Accepts two notations for the bytes: decimal fields, as in "#27#64", or pairs of hex digits, as
// in "1B40", both giving the bytes 27 and 64. An empty command gives no bytes, and malformed
// fields or digits raise EConvertError.
std::string TdudDMPCommand::ToChr() const {
    std::string out;
    if (!Command.empty() && Command[0] == '#') {
        // The added "#" closes the last field, so the loop needs no separate step after its end.
        const std::string s = Command + "#";
        std::string field;
        for (size_t i = 1; i < s.size(); ++i) {
            if (s[i] != '#') {
                field += s[i];
                continue;
            }
            // The digit test also turns away an empty field, as in "##", and signs or blanks,
            // before StrToInt sees them.
            const bool digits = !field.empty() && std::all_of(field.begin(), field.end(),
                                                              [](char c) { return c >= '0' && c <= '9'; });
            const int code = digits ? StrToInt(field) : -1;
            if (code < 0 || code > 255) throw EConvertError("'" + field + "' is not a valid integer value");
            out += static_cast<char>(code);
            field.clear();
        }
        return out;
    }
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i + 1 < Command.size(); i += 2) {
        const int hi = hex(Command[i]), lo = hex(Command[i + 1]);
        // A non-digit is marked by -1 and must be caught before the two halves are combined.
        if (hi < 0 || lo < 0)
            throw EConvertError("'$" + Command.substr(i, 2) + "' is not a valid integer value");
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

const TdudClassInfo* TdudDMPCommand::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDMPCommand", TdudView::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudDMPCommand(o); });
        ClassBuilder<TdudDMPCommand> b(self);
        b.Float("Left", &TdudComponent::Left, &TdudComponent::SetLeft);
        b.Float("Top", &TdudComponent::Top, &TdudComponent::SetTop);
        b.Float("Width", &TdudComponent::Width, &TdudComponent::SetWidth);
        b.Float("Height", &TdudComponent::Height, &TdudComponent::SetHeight);
        b.Str("Command", DUD_FIELD(TdudDMPCommand, Command));
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// Repeated calls do nothing more, because the static's initialiser runs once.
void dudRegisterDMPClasses() {
    static const bool done = [] {
        // The page only needs its class registered, which this call does as a side effect; it gets
        // no palette entry.
        TdudDMPPage::StaticClassInfo();
        // The three views join the design tools' palette under the
        // dot-matrix category, with their toolbar images.
        dudObjects().RegisterObject1(TdudDMPMemoView::StaticClassInfo(), nullptr, "", "", 0, 2,
                                     dudCat(ctDMP));
        dudObjects().RegisterObject1(TdudDMPLineView::StaticClassInfo(), nullptr, "", "", 0, 5,
                                     dudCat(ctDMP));
        dudObjects().RegisterObject1(TdudDMPCommand::StaticClassInfo(), nullptr, "", "", 0, 21,
                                     dudCat(ctDMP));
        return true;
    }();
    (void)done;
}

// ---- Character output --------------------------------------------------------------------------------

namespace {

// One page as rows of cp1252 characters with commands before given cells.
class CharGrid {
public:
    // Rows and columns grow on demand and gaps are filled with blanks, while positions above or
    // left of the page are dropped. Apart from crossing lines, the last character written to a
    // cell wins.
    void Put(int Row, int Col, char C) {
        if (Row < 0 || Col < 0) return;
        std::string& r = RowAt(Row);
        if (static_cast<int>(r.size()) <= Col) r.resize(static_cast<size_t>(Col) + 1, ' ');
        char& cell = r[static_cast<size_t>(Col)];
        // Where a row of "-" meets a column of "|" the two lines cross.
        if ((cell == '-' && C == '|') || (cell == '|' && C == '-'))
            cell = '+';
        else
            cell = C;
    }
    void Command(int Row, int Col, const std::string& Bytes) {
        if (Row < 0 || Col < 0) return;
        // Creates the row even if it holds no text, since Text visits existing rows only and would
        // otherwise lose the command.
        RowAt(Row);
        // Commands are kept apart from the characters so that they take up no column; several at
        // one cell are sent in the order added.
        FCommands[{Row, Col}] += Bytes;
    }
    // Writes each row without its trailing blanks and slips in the commands on the way: "AB" with
    // a command at column 1 comes out as A, the command, B. An empty grid gives just the form
    // feed.
    std::string Text() const {
        std::string out;
        for (size_t row = 0; row < FRows.size(); ++row) {
            std::string r = FRows[row];
            while (!r.empty() && r.back() == ' ')
                r.pop_back();
            size_t col = 0;
            // Column 0 is a sufficient lower bound because Command refuses negative columns.
            auto it = FCommands.lower_bound({static_cast<int>(row), 0});
            for (; col < r.size(); ++col) {
                for (; it != FCommands.end() && it->first.first == static_cast<int>(row) &&
                       it->first.second <= static_cast<int>(col);
                     ++it)
                    out += it->second;
                out += r[col];
            }
            // Commands beyond the trimmed text follow it directly, without blanks up to their
            // column.
            for (; it != FCommands.end() && it->first.first == static_cast<int>(row); ++it)
                out += it->second;
            out += "\r\n";
        }
        return out + "\f";
    }

private:
    // The reference is valid only until another call enlarges FRows.
    std::string& RowAt(int Row) {
        if (static_cast<int>(FRows.size()) <= Row) FRows.resize(static_cast<size_t>(Row) + 1);
        return FRows[static_cast<size_t>(Row)];
    }
    std::vector<std::string> FRows;
    // Keyed by row, then column, so the map's own order is the order of printing.
    std::map<std::pair<int, int>, std::string> FCommands;
};

// The small tolerance keeps a quotient such as 4.99999, left by floating-point division, from
// falling into cell 4. A line centred at 4.5 still gives 4.
int Cell(double Pixels, double Size) {
    return static_cast<int>(std::floor(Pixels / Size + 0.0001));
}

} // namespace

std::string dudDMPPageText(TdudReportPage* Page) {
    CharGrid grid;
    if (!Page) return grid.Text();
    // Columns are counted over the whole paper width, margins included, and serve as the
    // right-hand limit for text and horizontal lines.
    const int columns = static_cast<int>(R(Page->PaperWidth() * fr01cm / fr1CharX));
    const int left = static_cast<int>(R(Page->LeftMargin * fr01cm / fr1CharX));
    const int top = static_cast<int>(R(Page->TopMargin * fr01cm / fr1CharY));
    for (TdudComponent* c : std::vector<TdudComponent*>(Page->AllObjects())) {
        auto* view = dynamic_cast<TdudView*>(c);
        if (!view || !view->Visible() || !dudIn(view->Visibility(), vsPrint)) continue;
        // Object positions are relative to the margins, which are added here as whole cells.
        const int col = left + Cell(view->AbsLeft(), fr1CharX);
        const int row = top + Cell(view->AbsTop(), fr1CharY);
        if (auto* cmd = dynamic_cast<TdudDMPCommand*>(view)) {
            grid.Command(row, col, cmd->ToChr());
        } else if (auto* memo = dynamic_cast<TdudCustomMemoView*>(view)) {
            // Must come before the lines are read, as both branches below take the memo's text as
            // it stands afterwards.
            memo->ExtractMacros();
            auto* dmp = dynamic_cast<TdudDMPMemoView*>(memo);
            const int width = static_cast<int>(R(memo->Width() / fr1CharX));
            std::vector<std::string> lines;
            if (dmp && dmp->TruncOutboundText) {
                std::string text = dmp->GetoutBoundText();
                // Every line from GetoutBoundText is terminated, so nothing is left over when no
                // further break is found.
                for (size_t p; (p = text.find("\r\n")) != std::string::npos; text.erase(0, p + 2))
                    lines.push_back(text.substr(0, p));
            } else {
                for (int i = 0; i < memo->Memo().Count(); ++i)
                    lines.push_back(memo->Memo()[i]);
            }
            for (size_t i = 0; i < lines.size(); ++i) {
                // One byte per character after this conversion, so the byte count can serve as the
                // number of columns in the padding below.
                const std::string bytes = Utf8ToCp1252(lines[i]);
                int pad = 0;
                // With width 10 and the text "abc", 7 cells are free: right alignment pads 7 and
                // centring 7 / 2 = 3. Text as wide as the memo or wider starts at its left edge.
                const int free = width - static_cast<int>(bytes.size());
                if (free > 0 && memo->HAlign == haRight) pad = free;
                if (free > 0 && memo->HAlign == haCenter) pad = free / 2;
                for (size_t k = 0; k < bytes.size(); ++k) {
                    const int x = col + pad + static_cast<int>(k);
                    if (x < columns) grid.Put(row + static_cast<int>(i), x, bytes[k]);
                }
            }
        } else if (dynamic_cast<TdudCustomLineView*>(view)) {
            const int across = static_cast<int>(R(view->Width() / fr1CharX));
            const int down = static_cast<int>(R(view->Height() / fr1CharY));
            if (across > 0 || down == 0)
                for (int k = 0; k <= across; ++k)
                    if (col + k < columns) grid.Put(row, col + k, '-');
            if (down > 0)
                for (int k = 0; k <= down; ++k)
                    grid.Put(row + k, col, '|');
        }
    }
    return grid.Text();
}
