// Frames, fills and the device rectangle of views, checked through the
// calls they make on a recording canvas.
#include <gtest/gtest.h>

#include <limits>

#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"

// Each case takes away one of the three things a border needs and leaves the other two valid, so
// any single one is enough to suppress it. The shadow depends on none of them.
TEST(Frames, NothingButTheShadowWithoutLinesWidthOrColour) {
    struct Case {
        TdudFrameTypes typ;
        double width;
        TColor color;
    } cases[] = {{0, 1, clBlack}, {15, 0, clBlack}, {15, 1, clTransparent}};
    for (const Case& c : cases) {
        TdudFrame f;
        f.SetTyp(c.typ);
        f.SetWidth(c.width);
        f.SetColor(c.color);
        f.SetDropShadow(true);
        TRecordingCanvas canvas;
        f.Draw(canvas, 10, 10, 50, 30, 1, 1);
        // A shadow of 4 pixels: four one-pixel lines on each of two sides.
        EXPECT_EQ(canvas.CallsOf("Line").size(), 8u);
    }
}

TEST(Frames, SolidLinesArePulledInWhereNoNeighbourLineMeetsThem) {
    TdudFrame f;
    f.SetTyp(dudBit(ftLeft));
    f.SetWidth(3);
    TRecordingCanvas canvas;
    f.Draw(canvas, 10, 20, 60, 40, 1, 1);
    ASSERT_EQ(canvas.CallsOf("Line").size(), 1u);
    EXPECT_EQ(canvas.Calls().back(), "RestoreState");
    // The left side alone runs from 21 to 39 instead of 20 to 40: each end gives up one pixel.
    EXPECT_EQ(canvas.CallsOf("Line")[0], "Line 10,21,10,39 pen=0/3/psSolid");
    f.SetTyp(15);
    canvas.ClearCalls();
    f.Draw(canvas, 10, 20, 60, 40, 1, 1);
    std::vector<std::string> lines = canvas.CallsOf("Line");
    ASSERT_EQ(lines.size(), 4u);
    // With all four sides set, the top and bottom lines meet this one at the corners, so it keeps
    // its full length.
    EXPECT_EQ(lines[0], "Line 10,20,10,40 pen=0/3/psSolid");
}

TEST(Frames, DoubleLinesAndDashedLines) {
    TdudFrame f;
    f.SetTyp(dudBit(ftTop));
    f.SetStyle(fsDouble);
    f.SetWidth(2);
    TRecordingCanvas canvas;
    f.Draw(canvas, 0, 10, 100, 50, 1, 1);
    std::vector<std::string> lines = canvas.CallsOf("Line");
    ASSERT_EQ(lines.size(), 2u);
    // The pair lies one line width either side of the edge: 10 - 2 = 8 and 10 + 2 = 12.
    EXPECT_EQ(lines[0], "Line 1,8,99,8 pen=0/2/psSolid");
    EXPECT_EQ(lines[1], "Line 1,12,99,12 pen=0/2/psSolid");
    f.SetStyle(fsDash);
    canvas.ClearCalls();
    f.Draw(canvas, 0, 10, 100, 50, 1, 1);
    lines = canvas.CallsOf("Line");
    ASSERT_EQ(lines.size(), 2u); // a 2-pixel thick line as two dashed lines
    // Dashed lines are not pulled in at the ends, and the first sits half the width above the
    // edge: 10 - 1 = 9.
    EXPECT_EQ(lines[0], "Line 0,9,100,9 pen=0/1/psDash");
}

TEST(Frames, DiffWritesOnlyChangedValues) {
    TdudFrame a, b;
    EXPECT_EQ(a.Diff(&b), "");
    a.SetTyp(5);
    a.SetColor(255);
    a.TopLine().SetWidth(3);
    // Colours are written as decimal numbers, and each attribute brings its own leading space so
    // that the parts can simply be joined. A width set on the top line alone is written under
    // TopLine, not as the width of the frame.
    EXPECT_EQ(a.Diff(&b), " Frame.Color=\"255\" Frame.Typ=\"5\" Frame.TopLine.Width=\"3\"");
}

TEST(Fills, BrushFillPaintsBackgroundAndHatch) {
    TdudBrushFill fill;
    TRecordingCanvas canvas;
    fill.Draw(canvas, 0, 0, 10, 10, 1, 1);
    // A new fill has neither background nor hatch, so it must leave the canvas untouched.
    EXPECT_TRUE(canvas.Calls().empty());
    fill.SetBackColor(clYellow);
    fill.SetStyle(bsCross);
    fill.SetForeColor(clRed);
    fill.Draw(canvas, 0, 0, 10, 10, 1, 1);
    ASSERT_EQ(canvas.Calls().size(), 2u);
    // The background has to come first, or it would cover the hatch.
    EXPECT_EQ(canvas.Calls()[0], "FillRect 0,0,10,10 brush=65535/bsSolid");
    EXPECT_EQ(canvas.Calls()[1], "Rectangle 0,0,11,11 pen=0/1/psClear brush=255/bsCross");
}

TEST(Fills, GradientStripsRunFromStartToEndColour) {
    TdudGradientFill fill;
    TRecordingCanvas canvas;
    fill.Draw(canvas, 0, 0, 100, 10, 1, 1);
    std::vector<std::string> rects = canvas.CallsOf("FillRect");
    ASSERT_EQ(rects.size(), 256u);
    // 256 strips share 100 pixels, so many have no width, the first and last among them. The
    // number of strips does not shrink with the rectangle.
    EXPECT_EQ(rects.front(), "FillRect 0,0,0,10 brush=16777215/bsSolid");
    EXPECT_EQ(rects.back(), "FillRect 100,0,100,10 brush=0/bsSolid");
    // A gradient stands for one colour halfway between its ends: 255 and 0 give 127.5, rounded up
    // to 128.
    EXPECT_EQ(fill.GetColor(), RGB(128, 128, 128));
    // A one-pixel band with its divisor of zero must not fail.
    fill.SetGradientStyle(gsVertCenter);
    canvas.ClearCalls();
    fill.Draw(canvas, 0, 0, 10, 1, 1, 1);
    EXPECT_EQ(canvas.CallsOf("FillRect").size(), 2u);
}

TEST(Fills, GlassFillBlendsTheLighterHalf) {
    TdudGlassFill fill;
    fill.SetColor(0);
    EXPECT_EQ(fill.BlendColor(), RGB(128, 128, 128));
    EXPECT_EQ(fill.HatchColor(), RGB(122, 122, 122));
    TRecordingCanvas canvas;
    fill.Draw(canvas, 0, 0, 10, 20, 1, 1);
    ASSERT_EQ(canvas.Calls().size(), 2u);
    // Only the upper 10 of the 20 rows get the blend: 8421504 is 128 in each of the three colour
    // bytes, halfway from black to white.
    EXPECT_EQ(canvas.Calls()[1], "FillRect 0,0,10,10 brush=8421504/bsSolid");
    fill.SetColor(clTransparent);
    canvas.ClearCalls();
    fill.Draw(canvas, 0, 0, 10, 20, 1, 1);
    EXPECT_TRUE(canvas.Calls().empty());
}

TEST(Fills, DiffOfAnotherFillClassWritesEverything) {
    TdudBrushFill brush;
    TdudGradientFill gradient;
    EXPECT_EQ(gradient.Diff(&brush, "Fill"),
              " Fill.StartColor=\"16777215\" Fill.EndColor=\"0\" Fill.GradientStyle=\"0\"");
    TdudGradientFill other;
    // Within one class only differences count, so two fills with default values give an empty
    // text.
    EXPECT_EQ(gradient.Diff(&other, "Fill"), "");
}

TEST(ViewDrawing, DeviceRectangleRoundsHalvesToEvenAndBackgroundReachesUnderTheFrame) {
    TdudMemoView memo(nullptr);
    memo.SetBounds(10.5, 20.5, 100, 50);
    memo.SetColor(clYellow);
    TRecordingCanvas canvas;
    memo.BeginDraw(canvas, 1, 1, 0, 0);
    // The edges before rounding are 10.5, 20.5, 110.5 and 70.5. Rounding halves upwards would give
    // 11, 21, 111 and 71 instead.
    EXPECT_EQ(memo.FX, 10);
    EXPECT_EQ(memo.FY, 20);
    EXPECT_EQ(memo.FX1, 110);
    EXPECT_EQ(memo.FY1, 70);
    struct Case {
        double width;
        std::string fill;
    } cases[] = {
        {1, "FillRect 10,20,111,71 brush=65535/bsSolid"},
        {2, "FillRect 9,19,111,71 brush=65535/bsSolid"},
    };
    for (const Case& c : cases) {
        memo.Frame().SetTyp(15);
        memo.Frame().SetWidth(c.width);
        canvas.ClearCalls();
        // The frame width is taken over by BeginDraw, so it must run again after each change and
        // before DrawBackground. Half the width in whole pixels moves the left and top edges out:
        // 0 for width 1, 1 for width 2.
        memo.BeginDraw(canvas, 1, 1, 0, 0);
        memo.DrawBackground();
        EXPECT_EQ(canvas.Calls().at(0), c.fill) << c.width;
    }
}

TEST(ViewDrawing, DeviceRectangleIsHeldWithinTheCanvasRangeAtAnySizeOrScale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With edges held to 2^29 either way, the widest rectangle measures 2^30, which still fits an
    // int.
    const int limit = 1 << 29;
    // Scaling comes before the limit: 1e6 at scale 1e4 is 1e10 and is cut off, while 20 and 50
    // become 200000 and 500000 and end at 700000. A product that overflows to infinity also lands
    // on the limit, and an edge that is not a number becomes 0.
    struct Case {
        double Left, Top, Width, Height, Scale;
        int X, Y, X1, Y1;
    } cases[] = {
        {10, 20, 100, 50, 1, 10, 20, 110, 70},
        {10, 20, 1e20, 50, 1, 10, 20, limit, 70},
        {10, 20, 100, 1e20, 1, 10, 20, 110, limit},
        {-1e20, -1e20, 2e20, 2e20, 1, -limit, -limit, limit, limit},
        {10, 20, 1.7e308, 1.7e308, 2, 20, 40, limit, limit},
        {10, 20, 1e6, 50, 1e4, 100000, 200000, limit, 700000},
        {nan, 20, 100, nan, 1, 0, 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.Left << " " << c.Top << " " << c.Width << " " << c.Height << " x" << c.Scale);
        TdudMemoView memo(nullptr);
        memo.SetBounds(c.Left, c.Top, c.Width, c.Height);
        memo.SetColor(clYellow);
        memo.Frame().SetTyp(15);
        TRecordingCanvas canvas;
        memo.BeginDraw(canvas, c.Scale, c.Scale, 0, 0);
        EXPECT_EQ(memo.FX, c.X);
        EXPECT_EQ(memo.FY, c.Y);
        EXPECT_EQ(memo.FX1, c.X1);
        EXPECT_EQ(memo.FY1, c.Y1);
        EXPECT_EQ(memo.FDX, c.X1 - c.X);
        EXPECT_EQ(memo.FDY, c.Y1 - c.Y);
    }
    // A frame as wide as a number can hold is as wide as the range.
    TdudMemoView memo(nullptr);
    memo.SetBounds(0, 0, 100, 50);
    memo.Frame().SetWidth(1e300);
    TRecordingCanvas canvas;
    memo.BeginDraw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(memo.FFrameWidth, limit);
}

TEST(ViewDrawing, ShapesAndUrls) {
    TdudShapeView shape(nullptr);
    shape.SetShape(skRoundRectangle);
    shape.SetBounds(0, 0, 40, 100);
    TRecordingCanvas canvas;
    shape.Draw(canvas, 1, 1, 0, 0);
    ASSERT_EQ(canvas.CallsOf("RoundRect").size(), 1u);
    // The comparison stops after the first corner value.
    EXPECT_EQ(canvas.CallsOf("RoundRect")[0].substr(0, 24), "RoundRect 0,0,41,101,10,");
    struct Case {
        std::string url;
        TdudHyperlinkKind kind;
        std::string value;
    } cases[] = {{"#top", hkAnchor, "top"},
                 {"@3", hkPageNumber, "3"},
                 {"http://x", hkURL, "http://x"},
                 {"", hkURL, "http://x"}};
    // The cases share one shape and their order matters: the empty URL of the last case changes
    // nothing, so the link set by the case before it is still there.
    for (const Case& c : cases) {
        shape.SetURL(c.url);
        EXPECT_EQ(shape.Hyperlink().Kind, c.kind) << c.url;
        EXPECT_EQ(shape.Hyperlink().Value, c.value) << c.url;
    }
    TdudStretcheable s(nullptr);
    s.SetTop(10);
    s.FSaveHeight = 5;
    // Top 10 plus saved height 5 ends at 15. A part remains only if that end lies strictly below
    // the given position, so 15 itself gives none.
    EXPECT_FALSE(s.HasNextDataPart(15));
    EXPECT_TRUE(s.HasNextDataPart(14));
}
