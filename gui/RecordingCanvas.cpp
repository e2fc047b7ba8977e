// The recording canvas: every call as one line of text.
#include "gui/RecordingCanvas.h"

#include <algorithm>

#include "gui/Images.h"

namespace {

// The value is the index, so the table must list the names in the order of TPenStyle; a style
// added there needs its name here.
const char* PenStyleName(TPenStyle s) {
    static const char* names[] = {"psSolid", "psDash",        "psDot",       "psDashDot",  "psDashDotDot",
                                  "psClear", "psInsideFrame", "psUserStyle", "psAlternate"};
    return names[s];
}

const char* BrushStyleName(TBrushStyle s) {
    static const char* names[] = {"bsSolid",     "bsClear",     "bsHorizontal", "bsVertical",
                                  "bsFDiagonal", "bsBDiagonal", "bsCross",      "bsDiagCross"};
    return names[s];
}

// Joins with commas and no blanks: {1, 2, 30} gives "1,2,30".
std::string Coords(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        if (!s.empty()) s += ',';
        s += std::to_string(v);
    }
    return s;
}

// Blanks part the points and commas their coordinates, as in "0,0 10,5"; no points give an empty
// string.
std::string Points(std::span<const TPoint> pts) {
    std::string s;
    for (const TPoint& p : pts) {
        if (!s.empty()) s += ' ';
        s += std::to_string(p.X) + ',' + std::to_string(p.Y);
    }
    return s;
}

} // namespace

TRecordingCanvas::TRecordingCanvas(int PixelsPerInch) : FPixelsPerInch(PixelsPerInch) {}

TRecordingCanvas::~TRecordingCanvas() = default;

// Matches the start of each line and keeps the order of the calls: "Clip" finds ClipRect,
// ClipPolygon and ClipEllipse, and an empty prefix returns everything.
std::vector<std::string> TRecordingCanvas::CallsOf(const std::string& Prefix) const {
    std::vector<std::string> result;
    for (const std::string& c : FCalls)
        if (c.compare(0, Prefix.size(), Prefix) == 0) result.push_back(c);
    return result;
}

// For example "pen=255/1/psSolid", with the colour as a decimal number. Of the pen modes only
// pmXor leaves a mark.
std::string TRecordingCanvas::PenText() {
    std::string s = "pen=" + std::to_string(Pen().Color()) + "/" + std::to_string(Pen().Width()) + "/" +
                    PenStyleName(Pen().Style());
    if (Pen().Mode() == pmXor) s += "/xor";
    return s;
}

std::string TRecordingCanvas::BrushText() {
    return "brush=" + std::to_string(Brush().Color()) + "/" + BrushStyleName(Brush().Style());
}

void TRecordingCanvas::Line(int X1, int Y1, int X2, int Y2) {
    // The pen is written out as it stands at this call, so changing it later does not alter the
    // record.
    Record("Line " + Coords({X1, Y1, X2, Y2}) + " " + PenText());
}

void TRecordingCanvas::Polyline(std::span<const TPoint> Points) {
    // The qualified ::Points is the helper above; the parameter of the same name hides it
    // otherwise.
    Record("Polyline " + ::Points(Points) + " " + PenText());
}

void TRecordingCanvas::Polygon(std::span<const TPoint> Points) {
    Record("Polygon " + ::Points(Points) + " " + PenText() + " " + BrushText());
}

void TRecordingCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    Record("Rectangle " + Coords({X1, Y1, X2, Y2}) + " " + PenText() + " " + BrushText());
}

void TRecordingCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int CornerWidth, int CornerHeight) {
    Record("RoundRect " + Coords({X1, Y1, X2, Y2, CornerWidth, CornerHeight}) + " " + PenText() + " " +
           BrushText());
}

void TRecordingCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    Record("Ellipse " + Coords({X1, Y1, X2, Y2}) + " " + PenText() + " " + BrushText());
}

void TRecordingCanvas::FillRect(const TRect& R) {
    // Only the brush is noted, as for FrameRect; the pen plays no part in either.
    Record("FillRect " + Coords({R.Left, R.Top, R.Right, R.Bottom}) + " " + BrushText());
}

void TRecordingCanvas::FrameRect(const TRect& R) {
    Record("FrameRect " + Coords({R.Left, R.Top, R.Right, R.Bottom}) + " " + BrushText());
}

void TRecordingCanvas::TranslucentFillRect(const TRect& R, TColor Color) {
    Record("TranslucentFillRect " + Coords({R.Left, R.Top, R.Right, R.Bottom}) +
           " color=" + std::to_string(Color));
}

void TRecordingCanvas::ExtTextOut(int X, int Y, unsigned Options, const TRect* R, const std::string& Text,
                                  std::span<const int> Dx) {
    std::string line = "TextOut " + Coords({X, Y}) + " opt=" + std::to_string(Options);
    // The rectangle and the spacing appear only when given; widths 7 and 8 add " dx=7,8".
    if (R) line += " rect=" + Coords({R->Left, R->Top, R->Right, R->Bottom});
    if (!Dx.empty()) {
        line += " dx=";
        for (size_t i = 0; i < Dx.size(); ++i)
            line += (i ? "," : "") + std::to_string(Dx[i]);
    }
    // The text comes last and is not escaped, so whoever reads the line must take it up to the
    // final quote.
    line += " font=" + Font().Name() + "/" + std::to_string(Font().Height()) + " \"" + Text + "\"";
    Record(line);
}

TSize TRecordingCanvas::TextExtent(const std::string& Text) {
    // Text is measured on the canvas of a 1 x 1 bitmap, made at first need with this canvas's
    // resolution and then kept. FMeasure points into the bitmap that FMeasureImage owns, so the
    // two must live and go together.
    if (!FMeasure) {
        auto bmp = std::make_unique<TBitmap>();
        bmp->SetPixelsPerInch(FPixelsPerInch);
        bmp->SetSize(1, 1);
        FMeasure = &bmp->Canvas();
        FMeasureImage = std::move(bmp);
    }
    // Set on every call, since the font may have changed since the last measurement.
    FMeasure->SetFont(Font());
    return FMeasure->TextExtent(Text);
}

std::vector<int> TRecordingCanvas::CharWidths(const std::string& Text) {
    // Called for its side effect: it makes sure FMeasure exists.
    TextExtent("");
    FMeasure->SetFont(Font());
    return FMeasure->CharWidths(Text);
}

TTextMetric TRecordingCanvas::TextMetrics() {
    TextExtent("");
    FMeasure->SetFont(Font());
    return FMeasure->TextMetrics();
}

void TRecordingCanvas::StretchDraw(const TRect& R, const TGraphic& Graphic) {
    // Notes the graphic's class and own size beside the target rectangle, but nothing of its
    // pixels.
    Record("StretchDraw " + Coords({R.Left, R.Top, R.Right, R.Bottom}) + " " + Graphic.ClassName() + " " +
           std::to_string(Graphic.Width()) + "x" + std::to_string(Graphic.Height()));
}

namespace {

TRect Intersection(const TRect& A, const TRect& B) {
    const TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                  std::min(A.Bottom, B.Bottom)};
    // Rectangles apart give crossed edges: 0 to 10 and 20 to 30 yield left 20 and right 10. These
    // become the plain TRect{}.
    return r.IsEmpty() ? TRect{} : r;
}

} // namespace

// An FClip without a value means no clip yet, so the first one is cut from the unbounded area.
// Writes no line; the callers have recorded their own call.
void TRecordingCanvas::IntersectClipBounds(const TRect& R) {
    FClip = Intersection(FClip.value_or(UnboundedClip()), R);
}

void TRecordingCanvas::IntersectClipRect(const TRect& R) {
    Record("ClipRect " + Coords({R.Left, R.Top, R.Right, R.Bottom}));
    IntersectClipBounds(R);
}

void TRecordingCanvas::IntersectClipPolygon(std::span<const TPoint> Points) {
    Record("ClipPolygon " + ::Points(Points));
    // A polygon without points encloses nothing, so the clip becomes empty; the return also keeps
    // Points[0] below from being read.
    if (Points.empty()) return IntersectClipBounds(TRect{});
    // Only the surrounding box is tracked: the triangle 0,0 10,0 0,10 clips to 0,0,10,10. The
    // exact points are in the recorded line.
    TRect box{Points[0].X, Points[0].Y, Points[0].X, Points[0].Y};
    for (const TPoint& p : Points) {
        box.Left = std::min(box.Left, p.X);
        box.Top = std::min(box.Top, p.Y);
        box.Right = std::max(box.Right, p.X);
        box.Bottom = std::max(box.Bottom, p.Y);
    }
    IntersectClipBounds(box);
}

void TRecordingCanvas::IntersectClipEllipse(const TRect& R) {
    Record("ClipEllipse " + Coords({R.Left, R.Top, R.Right, R.Bottom}));
    IntersectClipBounds(R);
}

void TRecordingCanvas::ResetClip() {
    Record("ResetClip");
    // Drops every clip set so far, but a clip stored by SaveState comes back with RestoreState.
    FClip.reset();
}

void TRecordingCanvas::SaveState() {
    TCanvasState s;
    s.SaveFrom(*this);
    FStates.push_back(std::move(s));
    // Pushed together with the state: RestoreState checks only FStates and relies on both stacks
    // having the same length.
    FSavedClips.push_back(FClip);
    Record("SaveState");
}

void TRecordingCanvas::RestoreState() {
    // A restore without a matching save changes nothing, yet its line is still recorded.
    if (!FStates.empty()) {
        FStates.back().RestoreTo(*this);
        FStates.pop_back();
        FClip = FSavedClips.back();
        FSavedClips.pop_back();
    }
    Record("RestoreState");
}

TRect TRecordingCanvas::ClipBounds() {
    // Either limit may be unset and then counts as unbounded. A surface 0,0,100,100 with a clip
    // 50,50,200,200 gives 50,50,100,100.
    return Intersection(FSurface.value_or(UnboundedClip()), FClip.value_or(UnboundedClip()));
}
