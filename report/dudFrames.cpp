// Frames and fills: drawing on device pixels, attribute diffs and their
// published properties.
#include "report/dudFrames.h"

#include <cmath>
#include <typeinfo>

#include "framework/NumberFormat.h"
#include "report/detail/dudClassBuilder.h"

namespace {

// Builds one attribute with a leading space, so that the Diff methods can join their results
// without separators. Value goes in unescaped; the callers here pass number text or the 0/1 of B.
std::string Attr(const std::string& Name, const std::string& Value) {
    return " " + Name + "=\"" + Value + "\"";
}

std::string B(bool v) {
    return v ? "1" : "0";
}

int R(double v) {
    return static_cast<int>(Round(v));
}

} // namespace

// ---- Enumerations -----------------------------------------------------------------

const TdudEnumInfo& dudFrameStyleInfo() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for class descriptions that are set up later.
    static const TdudEnumInfo info{
        "TdudFrameStyle",
        {"fsSolid", "fsDash", "fsDot", "fsDashDot", "fsDashDotDot", "fsDouble", "fsAltDot", "fsSquare"}};
    return info;
}

const TdudEnumInfo& dudFillTypeInfo() {
    static const TdudEnumInfo info{"TdudFillType", {"ftBrush", "ftGradient", "ftGlass"}};
    return info;
}

const TdudEnumInfo& dudBrushStyleInfo() {
    static const TdudEnumInfo info{"TBrushStyle",
                                   {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal",
                                    "bsBDiagonal", "bsCross", "bsDiagCross"}};
    return info;
}

namespace {
const TdudEnumInfo& FrameTypeInfo() {
    static const TdudEnumInfo info{"TdudFrameType", {"ftLeft", "ftRight", "ftTop", "ftBottom"}};
    return info;
}
const TdudEnumInfo& GradientStyleInfo() {
    static const TdudEnumInfo info{
        "TdudGradientStyle",
        {"gsHorizontal", "gsVertical", "gsElliptic", "gsRectangle", "gsVertCenter", "gsHorizCenter"}};
    return info;
}
const TdudEnumInfo& GlassOrientationInfo() {
    static const TdudEnumInfo info{"TdudGlassFillOrientation",
                                   {"foVertical", "foHorizontal", "foVerticalMirror", "foHorizontalMirror"}};
    return info;
}
} // namespace

// ---- Thick lines ------------------------------------------------------------------

void dudDrawThickLine(TCanvas& Canvas, int x, int y, int x1, int y1, int w) {
    // A width that was rounded down to 0 still leaves a visible line of one pixel.
    if (w == 0) w = 1;
    // The offsets run across the line and always give w strokes. With w = 3 they are -1..1; with w
    // = 4 they are -2..1, the extra stroke of an even width lying on the negative side.
    int from = (-w) / 2;
    int to = w / 2 - (w % 2 == 0 ? 1 : 0);
    // The strokes are shifted across the main direction of the line: in y for a mostly horizontal
    // one, in x otherwise, which includes an exact diagonal.
    bool horizontal = std::abs(x1 - x) > std::abs(y1 - y);
    for (int i = from; i <= to; ++i) {
        if (horizontal)
            Canvas.Line(x, y + i, x1, y1 + i);
        else
            Canvas.Line(x + i, y, x1 + i, y1);
    }
}

// ---- TdudFrameLine --------------------------------------------------------------------

TdudFrameLine::TdudFrameLine(TdudFrame* AFrame) : FFrame(AFrame) {}

// A line's colour is worth storing when it differs from its frame's, because TdudFrame::SetColor
// already hands the frame's colour down to its four lines. A line without a frame has nothing to
// inherit from and is stored in full. Style and width follow the same rule.
bool TdudFrameLine::IsColorStored() const {
    return !FFrame || FColor != FFrame->Color();
}

bool TdudFrameLine::IsStyleStored() const {
    return !FFrame || FStyle != FFrame->Style();
}

bool TdudFrameLine::IsWidthStored() const {
    // The width is a double, so a tiny rounding difference from the frame's width does not count
    // as a value of the line's own.
    return !FFrame || std::fabs(FWidth - FFrame->Width()) > 1e-12;
}

// FFrame is left alone: the copy takes the look of the other line but goes on comparing itself
// with its own frame.
void TdudFrameLine::Assign(const TPersistent* Source) {
    if (auto* l = dynamic_cast<const TdudFrameLine*>(Source)) {
        FColor = l->FColor;
        FStyle = l->FStyle;
        FWidth = l->FWidth;
        return;
    }
    TPersistent::Assign(Source);
}

// Chooses what each attribute is compared with. If the frame's own value changed, it will be
// handed down to the line, so the line is written only where it departs from its frame; otherwise
// it is compared with the reference line, and a null ALine makes it count as different. Example:
// the frame goes from colour 0 to 255. A line at 255 writes nothing, while a line still at 0
// writes its colour although the reference line is 0 too. FFrame must be set when one of the flags
// is true.
std::string TdudFrameLine::Diff(const TdudFrameLine* ALine, const std::string& LineName, bool ColorChanged,
                                bool StyleChanged, bool WidthChanged) const {
    std::string s;
    bool color = ColorChanged ? FColor != FFrame->Color() : (!ALine || FColor != ALine->FColor);
    bool style = StyleChanged ? FStyle != FFrame->Style() : (!ALine || FStyle != ALine->FStyle);
    bool width = WidthChanged ? dudFloatDiff(FWidth, FFrame->Width())
                              : (!ALine || dudFloatDiff(FWidth, ALine->FWidth));
    if (color) s += Attr(LineName + ".Color", IntToStr(FColor));
    if (style) s += Attr(LineName + ".Style", IntToStr(FStyle));
    if (width) s += Attr(LineName + ".Width", FloatToStr(FWidth));
    return s;
}

const TdudClassInfo* TdudFrameLine::StaticClassInfo() {
    static TdudClassInfo* info = [] {
        // No creation function is given here, unlike for TdudFrame: lines come into being in the
        // constructor of their frame, which they need for their stored checks.
        auto* ci = new TdudClassInfo("TdudFrameLine", nullptr);
        report_detail::ClassBuilder<TdudFrameLine> b(*ci);
        b.Int("Color", &TdudFrameLine::Color, &TdudFrameLine::SetColor).Stored = [](const TObject* o) {
            return static_cast<const TdudFrameLine*>(o)->IsColorStored();
        };
        b.Enum("Style", dudFrameStyleInfo(), &TdudFrameLine::Style, &TdudFrameLine::SetStyle).Stored =
            [](const TObject* o) { return static_cast<const TdudFrameLine*>(o)->IsStyleStored(); };
        b.Float("Width", &TdudFrameLine::Width, &TdudFrameLine::SetWidth).Stored = [](const TObject* o) {
            return static_cast<const TdudFrameLine*>(o)->IsWidthStored();
        };
        dudDeclareClass(ci);
        return ci;
    }();
    return info;
}

// ---- TdudFrame ----------------------------------------------------------------------

TdudFrame::TdudFrame()
    : FLeftLine(std::make_unique<TdudFrameLine>(this)), FTopLine(std::make_unique<TdudFrameLine>(this)),
      FRightLine(std::make_unique<TdudFrameLine>(this)), FBottomLine(std::make_unique<TdudFrameLine>(this)) {}

TdudFrame::~TdudFrame() = default;

// Setting the frame's colour overwrites the colours of all four lines. A side with a colour of its
// own must therefore be set after the frame; the same holds for SetStyle and SetWidth.
void TdudFrame::SetColor(TColor Value) {
    FColor = Value;
    for (auto* l : {FLeftLine.get(), FTopLine.get(), FRightLine.get(), FBottomLine.get()})
        l->SetColor(Value);
}

void TdudFrame::SetStyle(TdudFrameStyle Value) {
    FStyle = Value;
    for (auto* l : {FLeftLine.get(), FTopLine.get(), FRightLine.get(), FBottomLine.get()})
        l->SetStyle(Value);
}

void TdudFrame::SetWidth(double Value) {
    FWidth = Value;
    for (auto* l : {FLeftLine.get(), FTopLine.get(), FRightLine.get(), FBottomLine.get()})
        l->SetWidth(Value);
}

void TdudFrame::Assign(const TPersistent* Source) {
    if (auto* f = dynamic_cast<const TdudFrame*>(Source)) {
        // The fields are copied directly instead of through the setters, which would spread the
        // frame's values over the lines. Each line then copies its counterpart, so a side that
        // differs in the source differs in the copy as well.
        FColor = f->FColor;
        FDropShadow = f->FDropShadow;
        FShadowColor = f->FShadowColor;
        FShadowWidth = f->FShadowWidth;
        FStyle = f->FStyle;
        FTyp = f->FTyp;
        FWidth = f->FWidth;
        FLeftLine->Assign(f->FLeftLine.get());
        FTopLine->Assign(f->FTopLine.get());
        FRightLine->Assign(f->FRightLine.get());
        FBottomLine->Assign(f->FBottomLine.get());
        return;
    }
    TPersistent::Assign(Source);
}

// Draws one side between pixel positions that are already scaled; only the line width is still
// multiplied by ScaleX. The neighbour flags tell whether the adjoining side at the start and at
// the end is drawn too, and OuterIsNegative tells that the outside of the frame lies towards
// smaller coordinates. The double and dashed styles draw with the pen as Draw has set it.
void TdudFrame::DrawLine(TCanvas& Canvas, const TdudFrameLine& Line, int x, int y, int x1, int y1,
                         bool Vertical, bool FirstNeighbour, bool SecondNeighbour, bool OuterIsNegative,
                         double ScaleX) {
    const int w = R(Line.Width() * ScaleX);
    const TdudFrameStyle style = Line.Style();
    // A free end is pulled in by half the width, because the square cap of a solid line adds that
    // half again. With w = 4, a side from 10 to 110 is drawn from 12 to 108 and its caps reach 10
    // and 110. Where a neighbour exists the end stays put, and the cap fills the corner.
    if (style == fsSolid || style == fsDouble) {
        if (!FirstNeighbour) (Vertical ? y : x) += w / 2;
        if (!SecondNeighbour) (Vertical ? y1 : x1) -= w / 2;
    }
    switch (style) {
    case fsSolid: {
        Canvas.SaveState();
        Canvas.Pen().SetStyle(psSolid);
        Canvas.Pen().SetWidth(w);
        Canvas.Pen().SetEndCap(pecSquare);
        Canvas.Pen().SetColor(Line.Color());
        Canvas.Line(x, y, x1, y1);
        Canvas.RestoreState();
        break;
    }
    case fsDouble: {
        // Two strokes lie w to either side of the nominal edge. At a corner with a neighbour the
        // outer stroke grows by w and the inner one shrinks by w, so that they meet the matching
        // strokes of the other side. With w = 2 and a corner at (10, 10), the outer strokes of
        // left and top meet at (8, 8) and the inner ones at (12, 12).
        int f = FirstNeighbour ? w : 0;
        int h = SecondNeighbour ? w : 0;
        int outer = OuterIsNegative ? -w : w;
        int inner = -outer;
        if (Vertical) {
            Canvas.Line(x + outer, y - f, x1 + outer, y1 + h);
            Canvas.Line(x + inner, y + f, x1 + inner, y1 - h);
        } else {
            Canvas.Line(x - f, y + outer, x1 + h, y1 + outer);
            Canvas.Line(x + f, y + inner, x1 - h, y1 + inner);
        }
        break;
    }
    case fsDash:
    case fsDot:
    case fsDashDot:
    case fsDashDotDot:
        // Draw has set a patterned pen one pixel wide for these styles, so the thickness comes
        // from parallel strokes instead of from the pen width.
        dudDrawThickLine(Canvas, x, y, x1, y1, w);
        break;
    case fsAltDot:
    case fsSquare: {
        Canvas.SaveState();
        Canvas.Pen().SetStyle(psUserStyle);
        Canvas.Pen().SetColor(Line.Color());
        Canvas.Pen().SetWidth(w);
        if (w <= 1) {
            Canvas.Pen().SetDashPattern({1, 1});
            Canvas.Pen().SetEndCap(pecFlat);
        } else if (style == fsSquare) {
            Canvas.Pen().SetDashPattern({w, w});
            Canvas.Pen().SetEndCap(pecFlat);
        } else {
            // A dash of length zero with round caps leaves just the two half circles, a dot as
            // wide as the pen. With w = 3 the pattern is {0, 6}: dots of 3 whose centres are 6
            // apart, leaving a gap of 3.
            Canvas.Pen().SetDashPattern({0, 2 * w});
            Canvas.Pen().SetEndCap(pecRound);
        }
        Canvas.Brush().SetStyle(bsSolid);
        Canvas.Brush().SetColor(Line.Color());
        Canvas.Line(x, y, x1, y1);
        Canvas.RestoreState();
        break;
    }
    }
}

void TdudFrame::Draw(TCanvas& Canvas, int FX, int FY, int FX1, int FY1, double ScaleX, double ScaleY) {
    if (FDropShadow) {
        Canvas.Pen().SetStyle(psSolid);
        Canvas.Pen().SetWidth(1);
        Canvas.Pen().SetColor(FShadowColor);
        // The shadow is two strips lying just outside the right and bottom edges. Moving the
        // centre by d / 2 makes a strip start at the edge: with d = 4 and FX1 = 100 the strokes
        // run at x = 102 with offsets -2..1, which is 100..103. The bottom strip runs on to FX1 +
        // d and so fills the corner.
        int d = R(FShadowWidth * ScaleX);
        dudDrawThickLine(Canvas, FX1 + d / 2, FY + d, FX1 + d / 2, FY1, d);
        d = R(FShadowWidth * ScaleY);
        dudDrawThickLine(Canvas, FX + d, FY1 + d / 2, FX1 + d, FY1 + d / 2, d);
    }
    // Tested after the shadow, so a frame without sides still casts one. The colour and width
    // tested are the frame's own: when they rule out drawing, sides with values of their own are
    // skipped too.
    if (FTyp == 0 || FColor == clTransparent || FWidth == 0) return;
    Canvas.Brush().SetStyle(FStyle == fsSolid ? bsSolid : bsClear);

    // Must run before DrawLine for each side: the double and dashed styles rely on this pen, and
    // the one-pixel corrections for the left and bottom sides read its width.
    auto setPen = [&](const TdudFrameLine& line) {
        Canvas.Pen().SetColor(line.Color());
        Canvas.Pen().SetEndCap(pecDefault);
        if (line.Style() == fsSolid || line.Style() == fsDouble) {
            Canvas.Pen().SetStyle(psSolid);
            Canvas.Pen().SetWidth(R(line.Width() * ScaleX));
        } else {
            // Indexed by the numeric value of the line's style, so the entries must keep the order
            // of the enumeration, and a new style needs an entry here. Solid and double lines are
            // handled in the branch above, and DrawLine replaces the pen for fsAltDot and
            // fsSquare.
            static const TPenStyle styles[] = {psSolid,      psDash,  psDot,         psDashDot,
                                               psDashDotDot, psSolid, psInsideFrame, psUserStyle};
            Canvas.Pen().SetStyle(styles[line.Style()]);
            Canvas.Pen().SetWidth(1);
        }
    };
    // The sides present double as neighbour flags: the vertical sides are told about top and
    // bottom, the horizontal ones about left and right.
    const bool left = Has(ftLeft), right = Has(ftRight), top = Has(ftTop), bottom = Has(ftBottom);
    if (left) {
        setPen(*FLeftLine);
        // The correction mixes two sources: the pen width comes from this line, while the style
        // tested is that of the whole frame. It moves the start of the side up one pixel.
        int g = Canvas.Pen().Width() == 2 && FStyle != fsSolid ? 1 : 0;
        DrawLine(Canvas, *FLeftLine, FX, FY - g, FX, FY1, true, top, bottom, true, ScaleX);
    }
    if (right) {
        setPen(*FRightLine);
        DrawLine(Canvas, *FRightLine, FX1, FY, FX1, FY1, true, top, bottom, false, ScaleX);
    }
    if (top) {
        setPen(*FTopLine);
        DrawLine(Canvas, *FTopLine, FX, FY, FX1, FY, false, left, right, true, ScaleX);
    }
    if (bottom) {
        setPen(*FBottomLine);
        int g = Canvas.Pen().Width() == 1 && FStyle != fsSolid ? 1 : 0;
        DrawLine(Canvas, *FBottomLine, FX, FY1, FX1 + g, FY1, false, left, right, false, ScaleX);
    }
}

std::string TdudFrame::Diff(const TdudFrame* AFrame) const {
    // Without a reference frame the comparison is made with a newly built one, so the result holds
    // just what departs from the defaults, its lines included.
    TdudFrame defaults;
    const TdudFrame* a = AFrame ? AFrame : &defaults;
    std::string s;
    // Worked out once and passed on to the four lines, since a changed frame value changes what
    // each line has to be compared with.
    bool color = FColor != a->FColor, style = FStyle != a->FStyle, width = dudFloatDiff(FWidth, a->FWidth);
    if (color) s += Attr("Frame.Color", IntToStr(FColor));
    if (FDropShadow != a->FDropShadow) s += Attr("Frame.DropShadow", B(FDropShadow));
    if (FShadowColor != a->FShadowColor) s += Attr("Frame.ShadowColor", IntToStr(FShadowColor));
    if (dudFloatDiff(FShadowWidth, a->FShadowWidth)) s += Attr("Frame.ShadowWidth", FloatToStr(FShadowWidth));
    if (style) s += Attr("Frame.Style", IntToStr(FStyle));
    if (FTyp != a->FTyp) s += Attr("Frame.Typ", IntToStr(static_cast<int>(FTyp)));
    if (width) s += Attr("Frame.Width", FloatToStr(FWidth));
    // The lines come after the frame's own attributes. If these are applied in the order written,
    // the frame's setters overwrite the lines first and the lines' exceptions then survive.
    s += FLeftLine->Diff(a->FLeftLine.get(), "Frame.LeftLine", color, style, width);
    s += FTopLine->Diff(a->FTopLine.get(), "Frame.TopLine", color, style, width);
    s += FRightLine->Diff(a->FRightLine.get(), "Frame.RightLine", color, style, width);
    s += FBottomLine->Diff(a->FBottomLine.get(), "Frame.BottomLine", color, style, width);
    return s;
}

const TdudClassInfo* TdudFrame::StaticClassInfo() {
    static TdudClassInfo* info = [] {
        auto* ci =
            new TdudClassInfo("TdudFrame", nullptr, [](TComponent*) -> TObject* { return new TdudFrame(); });
        report_detail::ClassBuilder<TdudFrame> b(*ci);
        b.Int("Color", &TdudFrame::Color, &TdudFrame::SetColor, 0);
        b.Bool("DropShadow", &TdudFrame::DropShadow, &TdudFrame::SetDropShadow, false);
        b.Int("ShadowColor", &TdudFrame::ShadowColor, &TdudFrame::SetShadowColor, 0);
        // The 4 here, like the 1 for Width below, must match the value a new frame starts with.
        // Otherwise a frame holding exactly that number would be left out on saving and come back
        // with another one.
        b.Float("ShadowWidth", &TdudFrame::ShadowWidth, &TdudFrame::SetShadowWidth).Stored =
            [](const TObject* o) { return static_cast<const TdudFrame*>(o)->ShadowWidth() != 4; };
        b.Enum("Style", dudFrameStyleInfo(), &TdudFrame::Style, &TdudFrame::SetStyle, fsSolid);
        b.Set("Typ", FrameTypeInfo(), &TdudFrame::Typ, &TdudFrame::SetTyp);
        b.Float("Width", &TdudFrame::Width, &TdudFrame::SetWidth).Stored = [](const TObject* o) {
            return static_cast<const TdudFrame*>(o)->Width() != 1;
        };
        const TdudClassInfo* line = TdudFrameLine::StaticClassInfo();
        // The getters hand out the frame's own line objects for changing in place, which is why
        // the const is cast away and no setter is given. The frame keeps ownership.
        b.Obj("LeftLine", line,
              [](const TdudFrame* f) { return const_cast<TdudFrameLine*>(&f->LeftLine()); });
        b.Obj("TopLine", line, [](const TdudFrame* f) { return const_cast<TdudFrameLine*>(&f->TopLine()); });
        b.Obj("RightLine", line,
              [](const TdudFrame* f) { return const_cast<TdudFrameLine*>(&f->RightLine()); });
        b.Obj("BottomLine", line,
              [](const TdudFrame* f) { return const_cast<TdudFrameLine*>(&f->BottomLine()); });
        dudRegisterClass(ci);
        return ci;
    }();
    return info;
}

// ---- Fills ------------------------------------------------------------------------------

const TdudClassInfo* TdudCustomFill::StaticClassInfo() {
    static TdudClassInfo* info = [] {
        // Carries no properties of its own; it serves as the common parent in the class
        // descriptions of the concrete fills.
        auto* ci = new TdudClassInfo("TdudCustomFill", nullptr);
        dudDeclareClass(ci);
        return ci;
    }();
    return info;
}

void TdudBrushFill::Assign(const TPersistent* Source) {
    if (auto* f = dynamic_cast<const TdudBrushFill*>(Source)) {
        FBackColor = f->FBackColor;
        FForeColor = f->FForeColor;
        FStyle = f->FStyle;
        return;
    }
    TPersistent::Assign(Source);
}

void TdudBrushFill::Draw(TCanvas& Canvas, int X, int Y, int X1, int Y1, double, double) {
    Canvas.Brush().SetStyle(FStyle);
    // With an opaque background the whole area is filled whatever the style is, bsClear included.
    // With a transparent one this step is skipped, and bsSolid then paints nothing at all.
    if (FBackColor != clTransparent) {
        Canvas.Brush().SetColor(FBackColor);
        Canvas.Brush().SetStyle(bsSolid);
        Canvas.FillRect(Rect(X, Y, X1, Y1));
    }
    // Relies on the order of the brush styles: solid and clear come before bsHorizontal, and the
    // hatches follow from there on.
    if (FStyle >= bsHorizontal) {
        TBrushStyle oldBrush = Canvas.Brush().Style();
        TPenStyle oldPen = Canvas.Pen().Style();
        TBkMode oldMode = Canvas.BkMode();
        Canvas.Brush().SetColor(FForeColor);
        Canvas.Brush().SetStyle(FStyle);
        // Keeps the background painted above, or whatever was on the canvas before, visible
        // between the hatch lines.
        Canvas.SetBkMode(bkTransparent);
        Canvas.Pen().SetStyle(psClear);
        // A rectangle drawn with a clear pen ends one pixel short at the right and bottom, so the
        // + 1 makes the hatch cover the same area as the FillRect above.
        Canvas.Rectangle(X, Y, X1 + 1, Y1 + 1);
        Canvas.Brush().SetStyle(oldBrush);
        Canvas.Pen().SetStyle(oldPen);
        Canvas.SetBkMode(oldMode);
    }
}

std::string TdudBrushFill::Diff(const TdudCustomFill* AFill, const std::string& Add) const {
    // The cast also gives null when the other fill is of another kind, and then all attributes are
    // written, as there is nothing comparable to leave them out against. The other fills do the
    // same.
    auto* a = dynamic_cast<const TdudBrushFill*>(AFill);
    std::string s;
    if (!a || FBackColor != a->FBackColor) s += Attr(Add + ".BackColor", IntToStr(FBackColor));
    if (!a || FForeColor != a->FForeColor) s += Attr(Add + ".ForeColor", IntToStr(FForeColor));
    if (!a || FStyle != a->FStyle) s += Attr(Add + ".Style", IntToStr(FStyle));
    return s;
}

const TdudClassInfo* TdudBrushFill::StaticClassInfo() {
    static TdudClassInfo* info = [] {
        auto* ci = new TdudClassInfo("TdudBrushFill", TdudCustomFill::StaticClassInfo());
        report_detail::ClassBuilder<TdudBrushFill> b(*ci);
        b.Int("BackColor", &TdudBrushFill::BackColor, &TdudBrushFill::SetBackColor, clTransparent);
        b.Int("ForeColor", &TdudBrushFill::ForeColor, &TdudBrushFill::SetForeColor, 0);
        b.Enum("Style", dudBrushStyleInfo(), &TdudBrushFill::Style, &TdudBrushFill::SetStyle, bsSolid);
        dudDeclareClass(ci);
        return ci;
    }();
    return info;
}

// Goes from the start colour at I = 0 to the end colour at I = N, separately for each channel.
// From white to black with N = 255, step 51 gives 255 - 51 = 204. ColorToRGB comes first because a
// system colour has no channels to read until it is resolved.
TColor TdudGradientFill::StepColor(int I, int N) const {
    int32_t s = ColorToRGB(FStartColor), e = ColorToRGB(FEndColor);
    int r = (GetRValue(s) + MulDiv(I, GetRValue(e) - GetRValue(s), N)) & 0xFF;
    int g = (GetGValue(s) + MulDiv(I, GetGValue(e) - GetGValue(s), N)) & 0xFF;
    int b = (GetBValue(s) + MulDiv(I, GetBValue(e) - GetBValue(s), N)) & 0xFF;
    return RGB(r, g, b);
}

// One colour to stand for the whole gradient, taken just short of halfway: from white to black
// each channel becomes 255 - 127 = 128.
TColor TdudGradientFill::GetColor() const {
    int32_t s = ColorToRGB(FStartColor), e = ColorToRGB(FEndColor);
    return RGB(GetRValue(s) + MulDiv(127, GetRValue(e) - GetRValue(s), 255),
               GetGValue(s) + MulDiv(127, GetGValue(e) - GetGValue(s), 255),
               GetBValue(s) + MulDiv(127, GetBValue(e) - GetBValue(s), 255));
}

void TdudGradientFill::Assign(const TPersistent* Source) {
    if (auto* f = dynamic_cast<const TdudGradientFill*>(Source)) {
        FStartColor = f->FStartColor;
        FEndColor = f->FEndColor;
        FGradientStyle = f->FGradientStyle;
        return;
    }
    TPersistent::Assign(Source);
}

void TdudGradientFill::Draw(TCanvas& Canvas, int X, int Y, int X1, int Y1, double, double) {
    const int W = X1 - X, H = Y1 - Y;
    auto fill = [&](int l, int t, int r, int b, TColor c) {
        Canvas.Brush().SetStyle(bsSolid);
        Canvas.Brush().SetColor(c);
        Canvas.FillRect(Rect(l, t, r, b));
    };
    switch (FGradientStyle) {
    case gsHorizontal:
        // The end of each strip is computed with the same formula as the start of the next, so
        // rounding leaves neither gaps nor overlaps, and the last strip ends exactly at X + W.
        // With W = 100 many strips are empty: the first three boundaries after X round to 0, 1 and
        // 1.
        for (int i = 0; i <= 255; ++i)
            fill(X + MulDiv(i, W, 256), Y, X + MulDiv(i + 1, W, 256), Y1, StepColor(i, 255));
        break;
    case gsVertical:
        for (int i = 0; i <= 255; ++i)
            fill(X, Y + MulDiv(i, H, 256), X1, Y + MulDiv(i + 1, H, 256), StepColor(i, 255));
        break;
    case gsElliptic: {
        Canvas.SaveState();
        Canvas.IntersectClipRect(Rect(X, Y, X1, Y1));
        Canvas.Pen().SetStyle(psClear);
        // The ellipses start a quarter of the size outside the rectangle, so that the first one
        // covers its corners; hence the clipping above. The 155 steps then take the edges to the
        // centre: with W = 620, l starts at X - 155 and grows by 3 a step up to X + 310. Each
        // ellipse paints over the middle of the one before, so they must go from large to small.
        double l = X - W / 4.0, t = Y - H / 4.0, r = X1 + W / 4.0, b = Y1 + H / 4.0;
        const double dx = (3.0 * W / 4.0) / 155.0, dy = (3.0 * H / 4.0) / 155.0;
        for (int i = 0; i <= 155; ++i) {
            l += dx;
            t += dy;
            r -= dx;
            b -= dy;
            Canvas.Brush().SetStyle(bsSolid);
            Canvas.Brush().SetColor(StepColor(i, 155));
            Canvas.Ellipse(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r),
                           static_cast<int>(b));
        }
        Canvas.RestoreState();
        break;
    }
    case gsRectangle: {
        Canvas.Pen().SetStyle(psClear);
        // The positions are kept as doubles and cut to pixels only when drawing, because a step is
        // often less than a pixel; adding up whole numbers would lose it. As with the ellipses,
        // the smaller rectangle must come later.
        double l = X, t = Y, r = X1, b = Y1;
        const double dx = W / 2.0 / 255.0, dy = H / 2.0 / 255.0;
        for (int i = 0; i <= 255; ++i) {
            l += dx;
            t += dy;
            r -= dx;
            b -= dy;
            fill(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b),
                 StepColor(i, 255));
        }
        break;
    }
    case gsVertCenter: {
        int h = H / 2;
        if (h < 0) break;
        // Both halves are painted a row at a time from the outer edges inwards, so the end colour
        // lies in the middle. Running up to and including h covers the middle row of an odd
        // height: with H = 101 and h = 50, both fills of the last step hit row Y + 50.
        for (int i = 0; i <= h; ++i) {
            TColor c = StepColor(i, h);
            fill(X, Y + MulDiv(i, h, h), X1, Y + MulDiv(i + 1, h, h), c);
            fill(X, Y + H - MulDiv(i + 1, h, h), X1, Y + H - MulDiv(i, h, h), c);
        }
        break;
    }
    case gsHorizCenter: {
        int h = W / 2;
        if (h < 0) break;
        for (int i = 0; i <= h; ++i) {
            TColor c = StepColor(i, h);
            fill(X + MulDiv(i, h, h), Y, X + MulDiv(i + 1, h, h), Y1, c);
            fill(X + W - MulDiv(i + 1, h, h), Y, X + W - MulDiv(i, h, h), Y1, c);
        }
        break;
    }
    }
}

std::string TdudGradientFill::Diff(const TdudCustomFill* AFill, const std::string& Add) const {
    auto* a = dynamic_cast<const TdudGradientFill*>(AFill);
    std::string s;
    if (!a || FStartColor != a->FStartColor) s += Attr(Add + ".StartColor", IntToStr(FStartColor));
    if (!a || FEndColor != a->FEndColor) s += Attr(Add + ".EndColor", IntToStr(FEndColor));
    if (!a || FGradientStyle != a->FGradientStyle)
        s += Attr(Add + ".GradientStyle", IntToStr(FGradientStyle));
    return s;
}

const TdudClassInfo* TdudGradientFill::StaticClassInfo() {
    static TdudClassInfo* info = [] {
        auto* ci = new TdudClassInfo("TdudGradientFill", TdudCustomFill::StaticClassInfo());
        report_detail::ClassBuilder<TdudGradientFill> b(*ci);
        b.Int("StartColor", &TdudGradientFill::StartColor, &TdudGradientFill::SetStartColor, clWhite);
        b.Int("EndColor", &TdudGradientFill::EndColor, &TdudGradientFill::SetEndColor, 0);
        b.Enum("GradientStyle", GradientStyleInfo(), &TdudGradientFill::GradientStyle,
               &TdudGradientFill::SetGradientStyle);
        dudDeclareClass(ci);
        return ci;
    }();
    return info;
}

TColor TdudGlassFill::BlendColor() const {
    int32_t c = ColorToRGB(FColor);
    // Moves a channel towards 255 by the share FBlend: 0 keeps it and 1 gives white. A channel of
    // 100 with a blend of 0.2 becomes 100 + 31 = 131. The minimum caps the result for larger
    // shares.
    auto ch = [&](int v) { return std::min(255, v + R((255 - v) * FBlend)); };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

TColor TdudGlassFill::HatchColor() const {
    // Takes 6 off each of the three colour bytes, so the hatch is slightly darker than the blended
    // half: 0x838383 becomes 0x7D7D7D. This holds as long as each byte is at least 6.
    return BlendColor() - 0x060606;
}

void TdudGlassFill::Assign(const TPersistent* Source) {
    if (auto* f = dynamic_cast<const TdudGlassFill*>(Source)) {
        FColor = f->FColor;
        FBlend = f->FBlend;
        FHatch = f->FHatch;
        FOrientation = f->FOrientation;
        return;
    }
    TPersistent::Assign(Source);
}

void TdudGlassFill::Draw(TCanvas& Canvas, int X, int Y, int X1, int Y1, double, double) {
    // A transparent colour switches off the whole fill, the blended half and the hatch included.
    if (FColor == clTransparent) return;
    TColor oldColor = Canvas.Brush().Color();
    TBrushStyle oldStyle = Canvas.Brush().Style();
    Canvas.Brush().SetStyle(bsSolid);
    Canvas.Brush().SetColor(FColor);
    Canvas.FillRect(Rect(X, Y, X1, Y1));
    Canvas.Brush().SetColor(BlendColor());
    switch (FOrientation) {
    case foVertical:
        // The halving is written so that the blended part gets the extra pixel of an odd size in
        // all four orientations. For X = 0 and X1 = 5 this one covers 0 to 3, and the mirrored one
        // 2 to 5.
        Canvas.FillRect(Rect(X, Y, X1 - (X1 - X) / 2, Y1));
        break;
    case foHorizontal:
        Canvas.FillRect(Rect(X, Y, X1, Y1 - (Y1 - Y) / 2));
        break;
    case foVerticalMirror:
        Canvas.FillRect(Rect(X + (X1 - X) / 2, Y, X1, Y1));
        break;
    case foHorizontalMirror:
        Canvas.FillRect(Rect(X, Y + (Y1 - Y) / 2, X1, Y1));
        break;
    }
    Canvas.Brush().SetColor(oldColor);
    Canvas.Brush().SetStyle(oldStyle);
    // The hatch goes over both halves, so it has to follow them; its transparent background mode
    // keeps them visible between the lines.
    if (FHatch) {
        TPenStyle oldPen = Canvas.Pen().Style();
        TBkMode oldMode = Canvas.BkMode();
        Canvas.Brush().SetColor(HatchColor());
        Canvas.Brush().SetStyle(bsBDiagonal);
        Canvas.SetBkMode(bkTransparent);
        Canvas.Pen().SetStyle(psClear);
        Canvas.Rectangle(X, Y, X1 + 1, Y1 + 1);
        Canvas.Pen().SetStyle(oldPen);
        Canvas.SetBkMode(oldMode);
        Canvas.Brush().SetColor(oldColor);
        Canvas.Brush().SetStyle(oldStyle);
    }
}

std::string TdudGlassFill::Diff(const TdudCustomFill* AFill, const std::string& Add) const {
    auto* a = dynamic_cast<const TdudGlassFill*>(AFill);
    std::string s;
    if (!a || FColor != a->FColor) s += Attr(Add + ".Color", IntToStr(FColor));
    if (!a || FBlend != a->FBlend) s += Attr(Add + ".Blend", FloatToStr(FBlend));
    if (!a || FHatch != a->FHatch) s += Attr(Add + ".Hatch", B(FHatch));
    if (!a || FOrientation != a->FOrientation) s += Attr(Add + ".Orientation", IntToStr(FOrientation));
    return s;
}

const TdudClassInfo* TdudGlassFill::StaticClassInfo() {
    static TdudClassInfo* info = [] {
        auto* ci = new TdudClassInfo("TdudGlassFill", TdudCustomFill::StaticClassInfo());
        report_detail::ClassBuilder<TdudGlassFill> b(*ci);
        b.Int("Color", &TdudGlassFill::Color, &TdudGlassFill::SetColor);
        b.Float("Blend", &TdudGlassFill::Blend, &TdudGlassFill::SetBlend);
        b.Bool("Hatch", &TdudGlassFill::Hatch, &TdudGlassFill::SetHatch, false);
        b.Enum("Orientation", GlassOrientationInfo(), &TdudGlassFill::Orientation,
               &TdudGlassFill::SetOrientation, foHorizontal);
        dudDeclareClass(ci);
        return ci;
    }();
    return info;
}

void TdudFillGaps::Assign(const TPersistent* Source) {
    if (auto* g = dynamic_cast<const TdudFillGaps*>(Source)) {
        Top = g->Top;
        Left = g->Left;
        Bottom = g->Bottom;
        Right = g->Right;
        return;
    }
    TPersistent::Assign(Source);
}

const TdudClassInfo* TdudFillGaps::StaticClassInfo() {
    static TdudClassInfo* info = [] {
        auto* ci = new TdudClassInfo("TdudFillGaps", nullptr);
        report_detail::ClassBuilder<TdudFillGaps> b(*ci);
        // The gaps are plain fields without accessor methods, so small functions stand in for the
        // getter and setter.
        b.Int(
            "Top", [](const TdudFillGaps* g) { return g->Top; }, [](TdudFillGaps* g, int v) { g->Top = v; },
            0);
        b.Int(
            "Left", [](const TdudFillGaps* g) { return g->Left; },
            [](TdudFillGaps* g, int v) { g->Left = v; }, 0);
        b.Int(
            "Bottom", [](const TdudFillGaps* g) { return g->Bottom; },
            [](TdudFillGaps* g, int v) { g->Bottom = v; }, 0);
        b.Int(
            "Right", [](const TdudFillGaps* g) { return g->Right; },
            [](TdudFillGaps* g, int v) { g->Right = v; }, 0);
        dudDeclareClass(ci);
        return ci;
    }();
    return info;
}

std::unique_ptr<TdudCustomFill> dudCreateFill(TdudFillType FillType) {
    switch (FillType) {
    case ftGradient:
        return std::make_unique<TdudGradientFill>();
    case ftGlass:
        return std::make_unique<TdudGlassFill>();
    // Other values fall back to a brush too, so the caller always receives a fill.
    default:
        return std::make_unique<TdudBrushFill>();
    }
}

TdudFillType dudGetFillType(const TdudCustomFill* Fill) {
    // Nearly every fill is a plain brush, asked for its type for each
    // property copied or compared: that one answer without a cast.
    if (Fill && typeid(*Fill) == typeid(TdudBrushFill)) return ftBrush;
    // Unlike the exact type test above, these casts accept derived classes as well. A null fill
    // passes through both and is reported as a brush.
    if (dynamic_cast<const TdudGradientFill*>(Fill)) return ftGradient;
    if (dynamic_cast<const TdudGlassFill*>(Fill)) return ftGlass;
    return ftBrush;
}

void dudSetFillType(std::unique_ptr<TdudCustomFill>& Fill, TdudFillType FillType) {
    // A fill of the right kind is kept, along with its settings and the pointers to it; a change
    // of kind destroys the old one and starts from defaults. An empty Fill counts as a brush, so
    // asking for ftBrush leaves it empty.
    if (FillType != dudGetFillType(Fill.get())) Fill = dudCreateFill(FillType);
}

// Makes Fill a copy of Source, while a null Source leaves it unchanged. The kind is matched first,
// because each fill's Assign copies fields only from its own kind. Fill should already hold an
// object, since dudSetFillType does not create a brush for an empty one.
void dudAssignFill(std::unique_ptr<TdudCustomFill>& Fill, const TdudCustomFill* Source) {
    if (!Source) return;
    dudSetFillType(Fill, dudGetFillType(Source));
    Fill->Assign(Source);
}
