// A canvas that draws nothing and writes every call as one text line, for
// tests that check what a drawing routine asked of its canvas.
#pragma once

#include <string>
#include <vector>

#include <memory>
#include <optional>

#include "gui/Graphics.h"

// Each call becomes a line such as "Rectangle 10,20,30,40 pen=0/1/psSolid
// brush=16777215/bsSolid". Text metrics are measured with the real font
// machinery at PixelsPerInch, so layout code sees true sizes.
class TRecordingCanvas : public TCanvas {
public:
    explicit TRecordingCanvas(int PixelsPerInch = 96);
    ~TRecordingCanvas() override;
    const char* ClassName() const noexcept override { return "TRecordingCanvas"; }

    const std::vector<std::string>& Calls() const { return FCalls; }
    void ClearCalls() { FCalls.clear(); }
    // The calls whose line begins with Prefix.
    std::vector<std::string> CallsOf(const std::string& Prefix) const;

    int PixelsPerInch() const override { return FPixelsPerInch; }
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
    // The bounds of the clip asked for, within the surface (unbounded
    // without either).
    TRect ClipBounds() override;
    // A surface such as a page's or an image's, which bounds what the
    // canvas can show as a device does; none by default.
    void SetSurface(const TRect& Surface) { FSurface = Surface; }

private:
    std::string PenText();
    std::string BrushText();
    void Record(std::string Line) { FCalls.push_back(std::move(Line)); }
    int FPixelsPerInch;
    std::vector<std::string> FCalls;
    std::vector<TCanvasState> FStates;
    std::optional<TRect> FClip;
    std::optional<TRect> FSurface;
    std::vector<std::optional<TRect>> FSavedClips;
    void IntersectClipBounds(const TRect& R);
    std::unique_ptr<TGraphic> FMeasureImage;
    TCanvas* FMeasure = nullptr;
};
