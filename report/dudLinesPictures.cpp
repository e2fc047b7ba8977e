// Line views (straight or diagonal, with arrow heads) and picture views
// (images from the template, a file or a data set field, scaled into the
// view's rectangle).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "gui/Images.h"
#include "platform/ScopeExit.h"
#include "report/detail/dudDeviceCoordinates.h"
#include "report/dudBands.h"
#include "report/dudDataSets.h"
#include "report/dudReport.h"
#include "report/dudUtils.h"

namespace {

// Rounds in the current floating-point mode, by default halves to the even number: 2.5 gives 2 and
// 3.5 gives 4. The cast has no range check, so the value must fit in an int.
int R(double v) {
    return static_cast<int>(std::nearbyint(v));
}

// A device coordinate from a picture's size times a scale, which may leave
// the range of int (a huge picture, a large zoom).
int Saturated(double v) {
    return report_detail::DeviceCoordinate(v);
}

// The leading space lets results be appended one after another. The value goes in unescaped; the
// callers here pass only numbers and flags.
std::string Attr(const std::string& Name, const std::string& Value) {
    return " " + Name + "=\"" + Value + "\"";
}

// Styles without a case of their own fall back to a solid pen.
TPenStyle PenStyleOf(TdudFrameStyle Style) {
    switch (Style) {
    case fsDash:
        return psDash;
    case fsDot:
        return psDot;
    case fsDashDot:
        return psDashDot;
    case fsDashDotDot:
        return psDashDotDot;
    default:
        return psSolid;
    }
}

// Returned by LoadPictureFromStream when it ends with a cleared picture; 0 means the picture was
// taken.
constexpr uint32_t kInvalidArgument = 0x80070057;

// Reads low byte first, so bytes 01 02 give 513. The casts to uint8_t keep a char above 127 from
// turning negative. The caller must make sure that At + 1 is inside the string.
uint16_t U16(const std::string& B, size_t At) {
    return static_cast<uint16_t>(static_cast<uint8_t>(B[At]) | (static_cast<uint8_t>(B[At + 1]) << 8));
}
// The upper half is widened to 32 bits before the shift, so its top bit cannot reach a sign bit.
// Needs four bytes from At on.
uint32_t U32(const std::string& B, size_t At) {
    return static_cast<uint32_t>(U16(B, At)) | (static_cast<uint32_t>(U16(B, At + 2)) << 16);
}

} // namespace

// ---- Lines -------------------------------------------------------------------------------------

void TdudCustomLineView::ArrowPoints(double X1, double Y1, double X2, double Y2, TPoint& Tip, TPoint& Wing1,
                                     TPoint& Wing2) const {
    // Both sizes are scaled by FScaleX alone, so the head keeps its shape when the two scales
    // differ.
    const double w = ArrowWidth * FScaleX, l = ArrowLength * FScaleX;
    double xb, yb;
    TPoint w1, w2;
    // A line at most 8 units wide counts as vertical, since the slope below divides by X2 - X1,
    // which may be zero or tiny here.
    if (std::fabs(X2 - X1) <= 8) {
        xb = X2;
        // The base of the head must lie on the line's side of the tip. Running from Y 0 to 100
        // with l = 10 gives 90; running from 100 to 0 first gives -10, which is outside, and then
        // 10.
        yb = Y2 - l;
        if (yb < std::min(Y1, Y2) || yb > std::max(Y1, Y2)) yb = Y2 + l;
        w1 = TPoint{R(X2 - w), R(yb)};
        w2 = TPoint{R(X2 + w), R(yb)};
    } else {
        // The line is written as y = k * x + b, with b its height at x = 0.
        const double k = (Y2 - Y1) / (X2 - X1);
        const double b = (X2 * Y1 - Y2 * X1) / (X2 - X1);
        // A, B and C are the quadratic for the points where this line meets a circle of radius l
        // around the tip. One of the two is the middle of the head's base.
        const double A = 1 + k * k;
        const double B = 2 * (k * (b - Y2) - X2);
        const double C = b * b + X2 * X2 + Y2 * Y2 - l * l - 2 * Y2 * b;
        // The tip lies on the line, so D can fall below zero only by rounding; the clamp keeps the
        // square root from giving NaN.
        const double D = std::max(0.0, B * B - 4 * A * C);
        // The roots lie on either side of the tip, and the one between the line's ends is wanted.
        // From (0,0) to (100,0) with l = 10, D is 400: the first root is 110, outside, so the
        // second, 90, is taken.
        xb = (-B + std::sqrt(D)) / (2 * A);
        if (xb < std::min(X1, X2) || xb > std::max(X1, X2)) xb = (-B - std::sqrt(D)) / (2 * A);
        yb = b + xb * k;
        if (Y1 != Y2) {
            // The wings are set off at right angles to the line, w to each side of the base, so
            // the head is 2 * w wide.
            const double a = std::atan(k);
            w1 = TPoint{R(xb + std::sin(a) * w), R(yb - std::cos(a) * w)};
            w2 = TPoint{R(xb - std::sin(a) * w), R(yb + std::cos(a) * w)};
        } else {
            w1 = TPoint{R(xb), R(yb - w)};
            w2 = TPoint{R(xb), R(yb + w)};
        }
    }
    Tip = TPoint{R(X2), R(Y2)};
    Wing1 = w1;
    Wing2 = w2;
}

// The head points at the second point, so Draw passes the ends in reverse order for the start
// arrow.
void TdudCustomLineView::DrawArrow(double X1, double Y1, double X2, double Y2) {
    TPoint tip, w1, w2;
    ArrowPoints(X1, Y1, X2, Y2, tip, w1, w2);
    TCanvas& c = *FCanvas;
    if (ArrowSolid) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Frame().Color());
        const TPoint pts[] = {tip, w1, w2, tip};
        c.Polygon(pts);
    } else {
        // An open head is made of strokes alone, so it takes the scaled frame width; the solid one
        // is outlined with the pen width already set on the canvas.
        c.Pen().SetWidth(R(Frame().Width() * FScaleX));
        const TPoint pts[] = {w1, tip, w2};
        c.Polyline(pts);
    }
}

void TdudCustomLineView::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    // A line that is not diagonal is made exactly vertical or horizontal in the view itself: 3
    // wide and 80 high becomes width 0 with only a left frame side. This must precede BeginDraw,
    // so that the coordinates are prepared from the new size.
    if (!Diagonal) {
        if (Width() <= Height()) {
            SetWidth(0);
            Frame().SetTyp(dudBit(ftLeft));
        } else {
            SetHeight(0);
            Frame().SetTyp(dudBit(ftTop));
        }
    }
    BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    if (!Diagonal) {
        DrawFrame();
    } else {
        // Leaving here also skips the arrow heads below.
        if (Frame().Color() == clTransparent || FFrameWidth == 0) return;
        Canvas.Brush().SetStyle(LineColor == clTransparent ? bsClear : bsSolid);
        if (LineColor != clTransparent) Canvas.Brush().SetColor(LineColor);
        Canvas.Pen().SetColor(Frame().Color());
        // The pen stays at 1 because the thickness goes to dudDrawThickLine as an argument.
        Canvas.Pen().SetWidth(1);
        Canvas.Pen().SetStyle(PenStyleOf(Frame().Style()));
        dudDrawThickLine(Canvas, FX, FY, FX1, FY1, FFrameWidth);
    }
    // Arrow heads get a solid outline even when the line is dashed or dotted.
    Canvas.Pen().SetColor(Frame().Color());
    Canvas.Pen().SetStyle(psSolid);
    if (ArrowStart) DrawArrow(FX1, FY1, FX, FY);
    if (ArrowEnd) DrawArrow(FX, FY, FX1, FY1);
}

// Writes only what differs from AComponent. If that is not a line view, the base class's
// attributes are the whole result.
std::string TdudCustomLineView::Diff(TdudComponent* AComponent) {
    std::string s = TdudStretcheable::Diff(AComponent);
    auto* a = dynamic_cast<TdudCustomLineView*>(AComponent);
    if (!a) return s;
    if (Diagonal != a->Diagonal) s += Attr("Diagonal", Diagonal ? "1" : "0");
    if (ArrowEnd != a->ArrowEnd) s += Attr("ArrowEnd", ArrowEnd ? "1" : "0");
    if (ArrowLength != a->ArrowLength) s += Attr("ArrowLength", IntToStr(ArrowLength));
    if (ArrowSolid != a->ArrowSolid) s += Attr("ArrowSolid", ArrowSolid ? "1" : "0");
    if (ArrowStart != a->ArrowStart) s += Attr("ArrowStart", ArrowStart ? "1" : "0");
    if (ArrowWidth != a->ArrowWidth) s += Attr("ArrowWidth", IntToStr(ArrowWidth));
    return s;
}

// Width and height may be negative for a line drawn up or to the left, so the edges are put in
// order before comparing.
bool TdudCustomLineView::IsContain(double X, double Y) {
    double l = AbsLeft(), t = AbsTop(), r = l + Width(), b = t + Height();
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const bool diagonal = Diagonal && Width() != 0 && Height() != 0;
    if (diagonal && (X < l - 5 || X > r + 5 || Y < t - 5 || Y > b + 5)) return false;
    double wl = l, wr = r, wt = t, wb = b;
    if (Width() == 0) {
        // A line without width would be almost impossible to hit, so its box is widened by 4 on
        // both sides.
        wl -= 4, wr += 4;
    } else if (Height() == 0) {
        wt -= 4, wb += 4;
    }
    const bool inBox = X >= wl && X <= wr && Y >= wt && Y <= wb;
    if (!diagonal) return inBox;
    const double k = Height() / Width();
    // This is the distance at right angles from the line, measured from AbsLeft and AbsTop because
    // l and t may have been swapped. With k = 0.75, a point 4 right of and 3 above the start gives
    // 6 * 0.8 = 4.8, a hit.
    return inBox || std::fabs(std::cos(std::atan(k)) * (k * (X - AbsLeft()) - (Y - AbsTop()))) < 5;
}

bool TdudCustomLineView::IsInRect(const TdudRect& Rect) {
    if (Diagonal && Width() != 0 && Height() != 0) {
        // If all four corners of Rect are on one side of the endless line through the view, the
        // line cannot cross it.
        const double k = Height() / Width();
        auto side = [&](double x, double y) {
            return std::cos(std::atan(k)) * (k * (x - AbsLeft()) - (y - AbsTop())) >= 0;
        };
        const bool s = side(Rect.Left, Rect.Top);
        if (side(Rect.Right, Rect.Top) == s && side(Rect.Left, Rect.Bottom) == s &&
            side(Rect.Right, Rect.Bottom) == s)
            return false;
    }
    double l = AbsLeft(), t = AbsTop(), r = l + Width(), b = t + Height();
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // The endless line may cross Rect beyond the view's ends, so the boxes must meet too; touching
    // edges count.
    return l <= Rect.Right && r >= Rect.Left && t <= Rect.Bottom && b >= Rect.Top;
}

std::unique_ptr<TMetafile> TdudCustomLineView::GetVectorGraphic(bool DrawFill) {
    // The bounds are made positive for the base class's call: left 100 with width -40 becomes left
    // 60 with width 40.
    const double left = Left(), top = Top(), width = Width(), height = Height();
    if (width < 0) {
        SetLeft(left + width);
        SetWidth(-width);
    }
    if (height < 0) {
        SetTop(top + height);
        SetHeight(-height);
    }
    std::unique_ptr<TMetafile> result;
    {
        // Puts the original bounds back when the inner scope ends, even if the base class throws.
        platform::ScopeExit cleanup([&] { SetBounds(left, top, width, height); });
        result = TdudStretcheable::GetVectorGraphic(DrawFill);
    }
    return result;
}

// ---- Pictures -----------------------------------------------------------------------------------

uint32_t TdudPictureView::LoadPictureFromStream(TStream& s, bool ResetStreamPos) {
    int64_t start = ResetStreamPos ? 0 : s.Position();
    s.SetPosition(start);
    const int64_t size = s.Size();
    // A start beyond the end of the stream gives an empty buffer, which no format test below
    // accepts.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(0, size - start)), '\0');
    if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(start);
    size_t from = 0;
    // A legacy blob header: 1, 0x0100 and the length of what follows.
    if (bytes.size() >= 8 && U16(bytes, 0) == 1 && U16(bytes, 2) == 0x100 &&
        U32(bytes, 4) == bytes.size() - 8)
        from = 8;
    const std::string data = bytes.substr(from);
    std::unique_ptr<TGraphic> graphic;
    bool readable = true;
    // The format is told from the leading bytes, not from a name. Each test checks the size first,
    // because U16 and U32 do not.
    if (data.size() >= 14 && U16(data, 0) == 19778) {
        graphic = std::make_unique<TBitmap>();
    } else if (data.size() >= 2 && static_cast<uint8_t>(data[0]) == 0xFF &&
               static_cast<uint8_t>(data[1]) == 0xD8) {
        graphic = std::make_unique<TJPEGImage>();
    } else if (data.size() >= 8 && data.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
        graphic = std::make_unique<TPngImage>();
    } else if ((data.size() >= 22 && U32(data, 0) == 2596720087u) ||
               (data.size() >= 108 && U32(data, 40) == 0x464D4520)) {
        // Windows metafiles (placeable and enhanced): recognised, but Linux
        // has nothing to play their drawing commands with.
        readable = false;
    } else if (data.size() >= 6 && U16(data, 2) < 2) {
        // This loose test has to come last: an enhanced metafile starts with 1 as a 32-bit number,
        // so it would pass for an icon too.
        graphic = std::make_unique<TIcon>();
    }
    // A failed load empties the picture, so an earlier record's image is not left standing.
    if (!graphic || !readable) {
        FPicture->Clear();
        return kInvalidArgument;
    }
    try {
        TStringStream stream(data);
        graphic->LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
        FPicture->Clear();
        return kInvalidArgument;
    }
    FPicture->SetGraphic(graphic.get());
    // For a PNG the size setting is applied again, and the flag makes the next Diff hand the
    // picture to the preview pages.
    if (dynamic_cast<TPngImage*>(graphic.get())) {
        SetAutoSize(AutoSize());
        PictureChanged = true;
    }
    return 0;
}

void TdudPictureView::GetData() {
    TdudView::GetData();
    // A file link takes precedence: the data field is not read even if the file is missing.
    if (!FileLink.empty()) {
        std::string name = FileLink;
        // Variables are expanded in a copy, so FileLink keeps its brackets for the next record.
        if (name.find('[') != std::string::npos) ExpandVariables(name);
        if (FileExists(name)) {
            try {
                FPicture->LoadFromFile(name);
            } catch (const EInvalidGraphic&) {
                FPicture->Clear();
            }
        } else {
            FPicture->Clear();
        }
        return;
    }
    if (DataSet() && !DataField().empty() && DataSet()->IsBlobField(DataField())) {
        TMemoryStream stream;
        DataSet()->AssignBlobTo(DataField(), &stream);
        // The stream is read from its start, wherever writing the blob left the position. The
        // result can be ignored, as a failure has already cleared the picture.
        LoadPictureFromStream(stream, true);
    }
}

bool TdudPictureView::IsEMFExportable() const {
    return AllowVectorExport() && dynamic_cast<const TMetafile*>(FPicture->Graphic()) != nullptr;
}

void TdudPictureView::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    if (!DrawAsMask()) DrawBackground();
    TRect r = Rect(FX, FY, FX1, FY1);
    if (TGraphic* g = FPicture->Graphic(); g && !g->Empty()) {
        const bool transparent = Transparent && TransparentColor != clTransparent;
        if (Stretched) {
            if (KeepAspectRatio) {
                // A picture without width or height gets scale 0 instead of a division by zero.
                const double kx = g->Width() ? static_cast<double>(FDX) / g->Width() : 0;
                const double ky = g->Height() ? static_cast<double>(FDY) / g->Height() : 0;
                // The smaller scale wins so that the whole picture fits. A 200 by 100 picture in a
                // 100 by 100 view has scales 0.5 and 1, so it becomes 50 high; centring then moves
                // it down by 25.
                if (kx < ky)
                    r.Bottom = Saturated(r.Top + g->Height() * kx);
                else
                    r.Right = Saturated(r.Left + g->Width() * ky);
                if (Center) {
                    const int dx = (FDX - r.Width()) / 2, dy = (FDY - r.Height()) / 2;
                    r = Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
                }
            }
            dudDrawGraphic(Canvas, r, *g, IsPrinting(), HightQuality, transparent, TransparentColor);
        } else {
            // An unstretched picture may be larger than the view, so it is clipped to it; the
            // saved state removes the clip afterwards.
            Canvas.SaveState();
            Canvas.IntersectClipRect(Rect(FX, FY, FX1, FY1));
            const double width = ScaleX * g->Width(), height = ScaleY * g->Height();
            if (Center) {
                // The picture's size is rounded before the room left is
                // halved, and the half is taken towards zero.
                const int dx = Saturated(std::trunc((FDX - std::nearbyint(width)) / 2));
                // A picture 151 high in a view of 100 gives -25.5, cut to -25: it starts above the
                // view and the clip hides the excess.
                const int dy = Saturated(std::trunc((FDY - std::nearbyint(height)) / 2));
                r = Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
            }
            // Right and bottom are set from the picture's size, so only the left and top of the
            // shifted rectangle count.
            r.Right = Saturated(r.Left + std::nearbyint(width));
            r.Bottom = Saturated(r.Top + std::nearbyint(height));
            dudDrawGraphic(Canvas, r, *g, IsPrinting(), HightQuality, transparent, TransparentColor);
            Canvas.RestoreState();
        }
    }
    // The frame comes last so that the picture does not cover it.
    DrawFrame();
}

std::string TdudPictureView::Diff(TdudComponent* AComponent) {
    // Runs before ImageIndex is written below, so an index set by AddPicture reaches the output.
    // Without preview pages the flag stays set for a later call.
    if (PictureChanged)
        if (TdudReport* report = GetGlobalReport(); report && report->PreviewPages()) {
            report->PreviewPages()->AddPicture(this);
            PictureChanged = false;
        }
    std::string s = TdudView::Diff(AComponent);
    s += Attr("ImageIndex", IntToStr(ImageIndex));
    // These two are compared with fixed defaults, not with AComponent, so they are written even
    // when both views agree.
    if (Transparent) s += Attr("Transparent", "1");
    if (TransparentColor != clWhite) s += Attr("TransparentColor", IntToStr(TransparentColor));
    return s;
}
