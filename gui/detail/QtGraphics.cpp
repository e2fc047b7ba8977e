// The canvas over a QPainter and the conversions between the framework's
// drawing objects and Qt's.
#include "gui/detail/QtGraphics.h"

#include <QFontMetricsF>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/Text.h"
#include "gui/GuiApplication.h"
#include "gui/Images.h"

namespace gui::gui_detail {

// Draws the framework's lines, shapes, text and graphics through a QPainter, and converts its
// colours, fonts and raster images to Qt's. Each drawing method asks Painter() for the painter,
// which is opened on first use and kept until End, a change of device or destruction. The methods
// then put the current pen, brush or font on it, since the painter still carries the settings of
// the previous call. The clip is held in FClip apart from the painter, so it can be set before a
// painter exists and outlives it.
QColor ToQColor(TColor Color) {
    int32_t rgb = ColorToRGB(Color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& Color) {
    return RGB(Color.red(), Color.green(), Color.blue());
}

int DotsPerMeter(int Dpi) {
    // An inch is 0.0254 metres, so 96 dots per inch give 3779.5, rounded to 3780.
    return static_cast<int>(std::lround(Dpi / 0.0254));
}

// The sign of Height is ignored. A height of -16 at 96 pixels per inch gives 16 * 72 / 96 = 12
// points.
QFont ToQFont(const TFont& Font, int DeviceDpi) {
    QFont f(QString::fromStdString(Font.Name()));
    // Height is in pixels at the font's own density; Qt turns points into
    // device pixels with the device's density, so points carry the scale.
    double points = std::abs(static_cast<double>(Font.Height())) * 72.0 / Font.PixelsPerInch();
    // Qt does not accept a point size of zero or less, so a height of 0 becomes one point.
    if (points <= 0) points = 1;
    f.setPointSizeF(points);
    f.setBold((Font.Style() & FontStyle(fsBold)) != 0);
    f.setItalic((Font.Style() & FontStyle(fsItalic)) != 0);
    f.setUnderline((Font.Style() & FontStyle(fsUnderline)) != 0);
    f.setStrikeOut((Font.Style() & FontStyle(fsStrikeOut)) != 0);
    if (Font.Pitch() == fpFixed) f.setFixedPitch(true);
    (void)DeviceDpi;
    return f;
}

// Gives the image as it should be drawn: unchanged for an opaque graphic, otherwise a copy whose
// pixels of the key colour are fully transparent.
QImage DrawableImage(const TGraphic& Graphic, const RasterData& Data) {
    if (!Graphic.Transparent() || Data.Image.isNull()) return Data.Image;
    // The loop below writes whole QRgb values, which needs this 32-bit format. Writing through
    // scanLine detaches the copy, so the graphic's own image keeps its pixels.
    QImage img = Data.Image.convertToFormat(QImage::Format_ARGB32);
    QRgb key;
    // With clDefault the bottom left pixel names the key colour. Its alpha is forced to opaque, as
    // is each pixel's in the loop, so that only the colours are compared.
    if (Data.TransparentColor == clDefault)
        key = img.pixel(0, img.height() - 1) | 0xFF000000u;
    else
        key = ToQColor(Data.TransparentColor).rgb();
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] | 0xFF000000u) == key) line[x] = 0;
    }
    return img;
}

// ---- QtCanvas ----------------------------------------------------------------

QtCanvas::QtCanvas(QPaintDevice* Device, int Dpi) : FDevice(Device), FDpi(Dpi) {
    EnsureGuiApplication();
}

QtCanvas::~QtCanvas() {
    End();
}

// The old painter must end while its device is still the current one. The clip is kept and applies
// to the next painter too.
void QtCanvas::SetDevice(QPaintDevice* Device, int Dpi) {
    End();
    FDevice = Device;
    FDpi = Dpi;
}

void QtCanvas::End() {
    if (FPainter) {
        FPainter->end();
        FPainter.reset();
    }
}

QPainter* QtCanvas::Painter() {
    // A device without pixels cannot be painted on; drawing there does
    // nothing.
    if (!FDevice || FDevice->width() <= 0 || FDevice->height() <= 0) {
        // A picture may report no size before anything is recorded in it, so it is let through.
        // For a null device the cast gives null and the method returns nullptr.
        if (!dynamic_cast<QPicture*>(FDevice)) return nullptr;
    }
    if (!FPainter) {
        FPainter = std::make_unique<QPainter>();
        FPainter->begin(FDevice);
        FPainter->setRenderHint(QPainter::Antialiasing, false);
        FPainter->setRenderHint(QPainter::TextAntialiasing, true);
        // A new painter starts without a clip, so one set earlier, while no painter was open,
        // takes effect here.
        ApplyClip();
    }
    return FPainter.get();
}

void QtCanvas::ApplyClip() {
    if (!FPainter) return;
    if (FClip)
        FPainter->setClipPath(*FClip);
    else
        FPainter->setClipping(false);
}

// Sets the composition mode as well as the pen. Shapes call this before ApplyBrush, which leaves
// the mode alone, so their fill is combined with the destination in the pen's mode too.
void QtCanvas::ApplyPen(QPainter& P) {
    const TPen& pen = Pen();
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    switch (pen.Mode()) {
    case pmXor:
        P.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    case pmNot:
        P.setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    case pmMask:
        P.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        break;
    case pmMerge:
        P.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        break;
    case pmCopy:
        break;
    }
    // The mode is already set at this point, so a shape without an outline is still filled in the
    // pen's mode.
    if (pen.Style() == psClear) {
        P.setPen(Qt::NoPen);
        return;
    }
    int width = pen.Width() <= 1 ? 0 : pen.Width(); // 0 is Qt's one-pixel pen
    QPen q(ToQColor(pen.Color()), width);
    switch (pen.Style()) {
    case psDash:
        q.setStyle(Qt::DashLine);
        break;
    case psDot:
    case psAlternate:
        q.setStyle(Qt::DotLine);
        break;
    case psDashDot:
        q.setStyle(Qt::DashDotLine);
        break;
    case psDashDotDot:
        q.setStyle(Qt::DashDotDotLine);
        break;
    case psUserStyle: {
        // Qt measures dashes in pen widths, the framework in pixels.
        QList<qreal> pattern;
        // With a pen 2 wide, a pattern of 6 and 3 pixels becomes 3 and 1.5. The lower limit of
        // 0.001 keeps every entry above zero.
        double unit = std::max(1, pen.Width());
        for (int v : pen.DashPattern())
            pattern.append(std::max(0.001, v / unit));
        // Qt wants dashes and gaps in pairs, so an odd pattern repeats its last entry: 6, 3, 4
        // becomes 6, 3, 4, 4. An empty pattern leaves the line solid.
        if (pattern.size() % 2) pattern.append(pattern.back());
        if (!pattern.isEmpty()) q.setDashPattern(pattern);
        break;
    }
    default:
        q.setStyle(Qt::SolidLine);
        break;
    }
    switch (pen.EndCap()) {
    case pecRound:
        q.setCapStyle(Qt::RoundCap);
        break;
    case pecSquare:
        q.setCapStyle(Qt::SquareCap);
        break;
    case pecFlat:
        q.setCapStyle(Qt::FlatCap);
        break;
    case pecDefault:
        q.setCapStyle(width > 1 ? Qt::RoundCap : Qt::FlatCap);
        break;
    }
    P.setPen(q);
    // In opaque mode Qt fills the gaps of a dashed line with the background colour; in transparent
    // mode they show what lies beneath.
    P.setBackgroundMode(BkMode() == bkOpaque ? Qt::OpaqueMode : Qt::TransparentMode);
    P.setBackground(ToQColor(BkColor()));
}

void QtCanvas::ApplyBrush(QPainter& P) {
    const TBrush& brush = Brush();
    Qt::BrushStyle style = Qt::SolidPattern;
    switch (brush.Style()) {
    case bsClear:
        P.setBrush(Qt::NoBrush);
        return;
    case bsSolid:
        style = Qt::SolidPattern;
        break;
    case bsHorizontal:
        style = Qt::HorPattern;
        break;
    case bsVertical:
        style = Qt::VerPattern;
        break;
    case bsFDiagonal:
        style = Qt::BDiagPattern;
        break;
    case bsBDiagonal:
        style = Qt::FDiagPattern;
        break;
    case bsCross:
        style = Qt::CrossPattern;
        break;
    case bsDiagCross:
        style = Qt::DiagCrossPattern;
        break;
    }
    P.setBrush(QBrush(ToQColor(brush.Color()), style));
    P.setBackgroundMode(BkMode() == bkOpaque ? Qt::OpaqueMode : Qt::TransparentMode);
    P.setBackground(ToQColor(BkColor()));
}

// Whole coordinates lie on pixel corners in Qt, so half a pixel is added to run strokes through
// pixel centres: pixel 3, 4 becomes 3.5, 4.5.
static QPointF Center(int X, int Y) {
    return QPointF(X + 0.5, Y + 0.5);
}

void QtCanvas::Line(int X1, int Y1, int X2, int Y2) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    ApplyPen(P);
    P.drawLine(Center(X1, Y1), Center(X2, Y2));
}

void QtCanvas::Polyline(std::span<const TPoint> Points) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    ApplyPen(P);
    QPolygonF poly;
    for (const TPoint& p : Points)
        poly << Center(p.X, p.Y);
    P.drawPolyline(poly);
}

void QtCanvas::Polygon(std::span<const TPoint> Points) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    ApplyPen(P);
    ApplyBrush(P);
    QPolygonF poly;
    for (const TPoint& p : Points)
        poly << Center(p.X, p.Y);
    P.drawPolygon(poly);
}

// For X1 = 10 and X2 = 20 the outline runs from 10.5 over a width of 9 to 19.5, which touches
// pixels 10 to 19.
void QtCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    ApplyPen(P);
    ApplyBrush(P);
    // The framework's rectangle covers X1..X2-1: outline through the
    // centres of the outermost pixels.
    P.drawRect(QRectF(X1 + 0.5, Y1 + 0.5, X2 - X1 - 1, Y2 - Y1 - 1));
}

void QtCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int CornerWidth, int CornerHeight) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    ApplyPen(P);
    ApplyBrush(P);
    // Qt takes radii while the caller gives the corner's full width and height, so a corner width
    // of 8 is passed as 4.
    P.drawRoundedRect(QRectF(X1 + 0.5, Y1 + 0.5, X2 - X1 - 1, Y2 - Y1 - 1), CornerWidth / 2.0,
                      CornerHeight / 2.0);
}

void QtCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    ApplyPen(P);
    ApplyBrush(P);
    P.drawEllipse(QRectF(X1 + 0.5, Y1 + 0.5, X2 - X1 - 1, Y2 - Y1 - 1));
}

void QtCanvas::FillRect(const TRect& R) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    // The painter may still be in the mode of an earlier pen, such as pmXor; a plain fill has to
    // reset it.
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    ApplyBrush(P);
    if (Brush().Style() == bsClear) return;
    P.fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), P.brush());
}

void QtCanvas::FrameRect(const TRect& R) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The frame takes the brush's colour, not the pen's, and is one pixel wide whatever the pen's
    // width.
    P.setPen(QPen(ToQColor(Brush().Color()), 0));
    P.setBrush(Qt::NoBrush);
    P.drawRect(QRectF(R.Left + 0.5, R.Top + 0.5, R.Width() - 1, R.Height() - 1));
}

void QtCanvas::TranslucentFillRect(const TRect& R, TColor Color) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QColor c = ToQColor(Color);
    // An alpha of 128 out of 255 lets about half of what lies beneath show through.
    c.setAlpha(128);
    P.fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), c);
}

QFont QtCanvas::CurrentFont() {
    return ToQFont(Font(), FDpi);
}

// Draws text with its top left at X, Y, optionally over a filled rectangle and clipped to it.
// Saving and restoring the painter confines the clip, the shift and the rotation to this call.
void QtCanvas::ExtTextOut(int X, int Y, unsigned Options, const TRect* R, const std::string& Text,
                          std::span<const int> Dx) {
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    P.save();
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The fill and the clip come before the translation below, because R is in canvas coordinates
    // and not relative to X, Y.
    if (R && (Options & ETO_OPAQUE))
        P.fillRect(QRect(R->Left, R->Top, R->Width(), R->Height()), ToQColor(BkColor()));
    // Intersecting narrows the canvas's own clip; replacing it would let the text escape from that
    // clip.
    if (R && (Options & ETO_CLIPPED))
        P.setClipRect(QRect(R->Left, R->Top, R->Width(), R->Height()), Qt::IntersectClip);
    QFont font = CurrentFont();
    P.setFont(font);
    QFontMetricsF fm(font, FDevice);
    QString text = QString::fromStdString(Text);
    P.translate(X, Y);
    // Orientation is in tenths of a degree counterclockwise and Qt turns clockwise, so 900 becomes
    // -90 and the text runs upwards. Translating first makes X, Y the pivot.
    if (Font().Orientation() != 0) P.rotate(-Font().Orientation() / 10.0);
    if (BkMode() == bkOpaque && Brush().Style() == bsSolid && !(Options & ETO_OPAQUE))
        P.fillRect(QRectF(0, 0, fm.horizontalAdvance(text), fm.height()), ToQColor(Brush().Color()));
    P.setPen(ToQColor(Font().Color()));
    if (Options & ETO_RTLREADING) P.setLayoutDirection(Qt::RightToLeft);
    // Qt places text by its baseline, so the ascent is added to bring the top of the text to Y.
    if (Dx.empty()) {
        P.drawText(QPointF(0, fm.ascent()), text);
    } else {
        // One character at a time at the positions the caller computed.
        double x = 0;
        size_t i = 0;
        // Each Dx entry is the advance of one whole character, with a surrogate pair counted once.
        // With Dx of 10 and 12 the characters start at 0, 10 and 22; past the end of Dx the font's
        // own advance is used.
        for (auto it = text.begin(); it != text.end(); ++it) {
            QString ch(*it);
            if (it->isHighSurrogate() && it + 1 != text.end()) ch += *++it;
            P.drawText(QPointF(x, fm.ascent()), ch);
            x += i < Dx.size() ? Dx[i] : fm.horizontalAdvance(ch);
            ++i;
        }
    }
    P.restore();
}

TSize QtCanvas::TextExtent(const std::string& Text) {
    QFontMetricsF fm(CurrentFont(), FDevice);
    return TSize{static_cast<int>(std::lround(fm.horizontalAdvance(QString::fromStdString(Text)))),
                 static_cast<int>(std::lround(fm.height()))};
}

// Steps through the text as ExtTextOut does, one entry for each code point, so the result lines up
// with the Dx that method takes.
std::vector<int> QtCanvas::CharWidths(const std::string& Text) {
    QFontMetricsF fm(CurrentFont(), FDevice);
    std::vector<int> result;
    QString text = QString::fromStdString(Text);
    for (auto it = text.begin(); it != text.end(); ++it) {
        QString ch(*it);
        if (it->isHighSurrogate() && it + 1 != text.end()) ch += *++it;
        result.push_back(static_cast<int>(std::lround(fm.horizontalAdvance(ch))));
    }
    return result;
}

TTextMetric QtCanvas::TextMetrics() {
    QFont font = CurrentFont();
    QFontMetricsF fm(font, FDevice);
    TTextMetric m;
    m.Ascent = static_cast<int>(std::lround(fm.ascent()));
    m.Descent = static_cast<int>(std::lround(fm.descent()));
    // Adding the rounded parts keeps Height equal to Ascent plus Descent, which rounding the total
    // separately could break.
    m.Height = m.Ascent + m.Descent;
    // The font's height is rescaled to the device: 16 pixels at 96 per inch are 50 at 300. What
    // Height has beyond that is the internal leading, never below 0.
    double em = std::abs(static_cast<double>(Font().Height())) * FDpi / Font().PixelsPerInch();
    m.InternalLeading = std::max(0, m.Height - static_cast<int>(std::lround(em)));
    m.ExternalLeading = static_cast<int>(std::lround(fm.leading()));
    m.AveCharWidth = static_cast<int>(std::lround(fm.averageCharWidth()));
    m.MaxCharWidth = static_cast<int>(std::lround(fm.maxWidth()));
    return m;
}

// Scales a raster image or a metafile to fill R. An empty graphic, or one of another kind, draws
// nothing.
void QtCanvas::StretchDraw(const TRect& R, const TGraphic& Graphic) {
    if (Graphic.Empty()) return;
    QPainter* painter = Painter();
    if (!painter) return;
    QPainter& P = *painter;
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QRect target(R.Left, R.Top, R.Width(), R.Height());
    if (auto* raster = dynamic_cast<const TRasterGraphic*>(&Graphic)) {
        raster->Data().EndPaint();
        P.setRenderHint(QPainter::SmoothPixmapTransform, true);
        P.drawImage(target, DrawableImage(Graphic, raster->Data()));
    } else if (auto* meta = dynamic_cast<const TMetafile*>(&Graphic)) {
        meta->Data().EndPaint();
        P.save();
        P.translate(R.Left, R.Top);
        // A picture 100 wide drawn into a rectangle 200 wide is scaled by 2 across. The
        // translation comes first so that it is not scaled itself.
        P.scale(static_cast<double>(R.Width()) / meta->Width(),
                static_cast<double>(R.Height()) / meta->Height());
        P.drawPicture(0, 0, meta->Data().Picture);
        P.restore();
    }
}

// An unset FClip means no limit, so the first path is taken whole; each later one can only shrink
// the region.
void QtCanvas::IntersectClip(const QPainterPath& Path) {
    if (FClip)
        FClip = FClip->intersected(Path);
    else
        FClip = Path;
    ApplyClip();
}

void QtCanvas::IntersectClipRect(const TRect& R) {
    QPainterPath path;
    path.addRect(QRectF(R.Left, R.Top, R.Width(), R.Height()));
    IntersectClip(path);
}

// The corners are used without the half pixel that strokes get, because a clip bounds an area and
// does not run through pixels.
void QtCanvas::IntersectClipPolygon(std::span<const TPoint> Points) {
    QPolygonF poly;
    for (const TPoint& p : Points)
        poly << QPointF(p.X, p.Y);
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    IntersectClip(path);
}

void QtCanvas::IntersectClipEllipse(const TRect& R) {
    QPainterPath path;
    path.addEllipse(QRectF(R.Left, R.Top, R.Width(), R.Height()));
    IntersectClip(path);
}

void QtCanvas::ResetClip() {
    FClip.reset();
    ApplyClip();
}

// Starts from the unbounded clip, narrows it to the device if that has a size of its own, then to
// FClip's bounding box. A picture or a missing device therefore leaves only the clip as a limit.
TRect QtCanvas::ClipBounds() {
    const TRect unbounded = UnboundedClip();
    QRectF r(QPointF(unbounded.Left, unbounded.Top), QPointF(unbounded.Right, unbounded.Bottom));
    if (FDevice && !dynamic_cast<const QPicture*>(FDevice) && FDevice->width() > 0 && FDevice->height() > 0) {
        QRectF device(0, 0, FDevice->width(), FDevice->height());
        // Drawing goes through the painter's transform (a printer's page
        // starts at its printable corner).
        bool invertible = true;
        // The device's area is mapped back into drawing coordinates: if the transform shifts
        // drawing left by 20, a device 100 wide covers 20 to 120. A transform without an inverse
        // leaves the unbounded area.
        const QTransform back = FPainter ? FPainter->worldTransform().inverted(&invertible) : QTransform();
        if (invertible) r = back.mapRect(device);
    }
    if (FClip) r = r.intersected(FClip->boundingRect());
    if (r.isEmpty()) return TRect{};
    // Converting a double outside the range of int is undefined in C++, so the value is clamped
    // first.
    const auto edge = [](double v) {
        return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                           static_cast<double>(std::numeric_limits<int>::max())));
    };
    // Rounding outwards keeps partly covered pixels inside: 2.3 to 7.2 becomes 2 to 8.
    return TRect{edge(std::floor(r.left())), edge(std::floor(r.top())), edge(std::ceil(r.right())),
                 edge(std::ceil(r.bottom()))};
}

// Saves nest: each call pushes the drawing state and the clip, and RestoreState takes back the
// latest.
void QtCanvas::SaveState() {
    Saved s;
    s.State.SaveFrom(*this);
    s.Clip = FClip;
    FSaved.push_back(std::move(s));
}

void QtCanvas::RestoreState() {
    // A restore without a matching save changes nothing.
    if (FSaved.empty()) return;
    FSaved.back().State.RestoreTo(*this);
    FClip = FSaved.back().Clip;
    FSaved.pop_back();
    // Only FClip has changed so far; an open painter would go on using the old clip without this.
    ApplyClip();
}

} // namespace gui::gui_detail
