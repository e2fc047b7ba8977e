// Qt side of the graphics layer: conversions to Qt's types, the pixel and
// picture stores behind the image classes, and the canvas over a QPainter.
// Only the gui sources include this header.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>

#include <memory>
#include <optional>
#include <vector>

#include "gui/Graphics.h"

namespace gui::gui_detail {

QColor ToQColor(TColor Color);
TColor FromQColor(const QColor& Color);
// The font as Qt draws it on a device of DeviceDpi dots per inch: the
// font's Height (pixels at its own density) is scaled to the device.
QFont ToQFont(const TFont& Font, int DeviceDpi);
// Dots per meter stored in an image for a density in dots per inch.
int DotsPerMeter(int Dpi);

// A canvas that paints through a QPainter on a paint device. The painter is
// begun on first use and can be ended (End) so that the device's owner may
// read or replace it; the canvas keeps its own clip and state so that a new
// painter picks up where the old one stopped.
class QtCanvas : public TCanvas {
public:
    QtCanvas(QPaintDevice* Device, int Dpi);
    ~QtCanvas() override;

    void SetDevice(QPaintDevice* Device, int Dpi);
    void End();
    bool Active() const { return FPainter != nullptr; }
    // The painter, begun when needed; nullptr for a device without pixels.
    QPainter* Painter();

    int PixelsPerInch() const override { return FDpi; }
    void Line(int X1, int Y1, int X2, int Y2) override;
    void Polyline(std::span<const TPoint> Points) override;
    void Polygon(std::span<const TPoint> Points) override;
    void Rectangle(int X1, int Y1, int X2, int Y2) override;
    using TCanvas::Rectangle;
    void RoundRect(int X1, int Y1, int X2, int Y2, int CornerWidth, int CornerHeight) override;
    void Ellipse(int X1, int Y1, int X2, int Y2) override;
    void FillRect(const TRect& R) override;
    void FrameRect(const TRect& R) override;
    void TranslucentFillRect(const TRect& R, TColor Color) override;
    void ExtTextOut(int X, int Y, unsigned Options, const TRect* R, const std::string& Text,
                    std::span<const int> Dx) override;
    TSize TextExtent(const std::string& Text) override;
    std::vector<int> CharWidths(const std::string& Text) override;
    TTextMetric TextMetrics() override;
    void StretchDraw(const TRect& R, const TGraphic& Graphic) override;
    void IntersectClipRect(const TRect& R) override;
    void IntersectClipPolygon(std::span<const TPoint> Points) override;
    void IntersectClipEllipse(const TRect& R) override;
    void ResetClip() override;
    void SaveState() override;
    void RestoreState() override;
    // The device's surface (a picture has none) in the painter's
    // coordinates, within the clip's bounds.
    TRect ClipBounds() override;

private:
    void ApplyPen(QPainter& P);
    void ApplyBrush(QPainter& P);
    void ApplyClip();
    void IntersectClip(const QPainterPath& Path);
    QFont CurrentFont();
    struct Saved {
        TCanvasState State;
        std::optional<QPainterPath> Clip;
    };
    QPaintDevice* FDevice;
    int FDpi;
    std::unique_ptr<QPainter> FPainter;
    std::optional<QPainterPath> FClip;
    std::vector<Saved> FSaved;
};

struct RasterData {
    QImage Image;
    int Dpi = 96;
    // clDefault: the colour of the bottom-left pixel.
    TColor TransparentColor = clDefault;
    // The colour type of the PNG file the pixels were read from (-1: not
    // read from one, or changed since) and whether it carried a gAMA chunk.
    int PngColorType = -1;
    bool PngGamma = false;
    std::unique_ptr<QtCanvas> Canvas;
    // Ends painting so that the image may be read or replaced.
    void EndPaint() {
        if (Canvas) Canvas->End();
    }
};

struct PictureData {
    QPicture Picture;
    std::unique_ptr<QtCanvas> Canvas;
    void EndPaint() {
        if (Canvas) Canvas->End();
    }
};

// The image of a raster graphic with its transparent colour made
// transparent when the graphic is transparent.
QImage DrawableImage(const TGraphic& Graphic, const RasterData& Data);

} // namespace gui::gui_detail
