// Colours, fonts, canvases over images and PDF, pictures and their formats.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QWidget>

#include "framework/Streams.h"
#include "gui/Application.h"
#include "gui/Controls.h"
#include "gui/Documents.h"
#include "gui/Graphics.h"
#include "gui/Images.h"
#include "gui/RecordingCanvas.h"
#include "support/TestSupport.h"

// Red sits in the lowest byte, so RGB(1, 2, 3) is 0x030201 and pure red is 0x0000FF. System
// colours resolve to fixed values here, and clNone resolves to white.
TEST(Colors, SystemColorsResolveAndPlainColorsPassThrough) {
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
    EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFF);
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0);
    EXPECT_EQ(ColorToRGB(clNone), 0xFFFFFF);
    EXPECT_EQ(GetRValue(RGB(1, 2, 3)), 1);
    EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}

TEST(Colors, MulDivRoundsHalvesAwayFromZeroAndAnswersMinusOneForZero) {
    // Worked through: 1*1/2 is 0.5 and gives 1, -0.5 gives -1, and 5*3/4 is 3.75 and gives 4. A
    // zero divisor answers -1, the same value as a genuine result of -1, so a caller can't tell
    // the two apart by the answer alone.
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {127, 255, 255, 127}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {5, 3, 4, 4}, {10, 10, 0, -1}, {0, 7, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Fonts, SizeAndHeightFollowTheDensity) {
    TFont f;
    f.SetPixelsPerInch(96);
    f.SetSize(10);
    // Ten points at 96 dots per inch are 10*96/72 = 13.33 pixels, rounded to 13. The height is
    // negative.
    EXPECT_EQ(f.Height(), -13);
    EXPECT_EQ(f.Size(), 10);
    TFont big;
    big.SetPixelsPerInch(600);
    // Assign keeps the target's density and scales the source's rounded height: -13*600/96 is
    // -81.25, so -81. Starting from the 10 points would give -83. Going back, 81*72/600 is 9.72,
    // which still rounds to size 10.
    big.Assign(&f);
    EXPECT_EQ(big.Size(), 10);
    EXPECT_EQ(big.Height(), -81);
    int changes = 0;
    f.OnChange = [&](TObject*) { ++changes; };
    f.SetStyle(FontStyle(fsBold) | FontStyle(fsItalic));
    // Setting the same style again changes nothing and must not notify, so the count stays at one.
    f.SetStyle(FontStyle(fsBold) | FontStyle(fsItalic));
    EXPECT_EQ(changes, 1);
}

TEST(BitmapCanvas, FillsAndOutlinesExcludeTheRightAndBottomEdges) {
    TBitmap bmp;
    bmp.SetSize(40, 40);
    TCanvas& c = bmp.Canvas();
    c.Brush().SetColor(clRed);
    // The fill covers pixels 10 to 19 in both directions. Pixel 20 keeps the white of a new
    // bitmap.
    c.FillRect(Rect(10, 10, 20, 20));
    EXPECT_EQ(bmp.Pixel(10, 10), clRed);
    EXPECT_EQ(bmp.Pixel(19, 19), clRed);
    EXPECT_EQ(bmp.Pixel(20, 20), clWhite);
    // With a clear brush Rectangle draws only its outline, which is why the centre at (30, 30)
    // stays white. The outline runs from 25 to 34.
    c.Brush().SetStyle(bsClear);
    c.Pen().SetColor(clBlue);
    c.Rectangle(25, 25, 35, 35);
    EXPECT_EQ(bmp.Pixel(25, 25), clBlue);
    EXPECT_EQ(bmp.Pixel(34, 34), clBlue);
    EXPECT_EQ(bmp.Pixel(35, 35), clWhite);
    EXPECT_EQ(bmp.Pixel(30, 30), clWhite);
}

TEST(BitmapCanvas, ClippingLimitsDrawingUntilStateIsRestored) {
    TBitmap bmp;
    bmp.SetSize(20, 20);
    TCanvas& c = bmp.Canvas();
    // Intersecting can only narrow the clip, so the state is saved first. Restoring it is how the
    // test gets the full surface back.
    c.SaveState();
    c.IntersectClipRect(Rect(0, 0, 10, 20));
    c.Brush().SetColor(clLime);
    c.FillRect(Rect(0, 0, 20, 20));
    EXPECT_EQ(bmp.Pixel(5, 5), clLime);
    EXPECT_EQ(bmp.Pixel(15, 5), clWhite);
    c.RestoreState();
    c.Brush().SetColor(clBlue);
    // This area lies wholly outside the earlier clip, so blue can appear only if the restore
    // really lifted it.
    c.FillRect(Rect(15, 0, 20, 20));
    EXPECT_EQ(bmp.Pixel(16, 5), clBlue);
}

// What a canvas can still show: an image's surface, narrowed by the clip
// and widened again when the state is restored; a recording canvas is
// bounded by its clip alone, a picture (which grows) by nothing.
TEST(BitmapCanvas, ClipBoundsAreTheSurfaceWithinTheClip) {
    TBitmap bmp;
    bmp.SetSize(40, 30);
    TCanvas& c = bmp.Canvas();
    EXPECT_EQ(c.ClipBounds(), (TRect{0, 0, 40, 30}));
    c.SaveState();
    // The clip reaches beyond the surface on two sides. Cut to the 40 x 30 image, its top goes
    // from -5 to 0 and its right from 60 to 40.
    c.IntersectClipRect(TRect{10, -5, 60, 20});
    EXPECT_EQ(c.ClipBounds(), (TRect{10, 0, 40, 20}));
    // An ellipse counts by its bounding box: left 0 is raised to the 10 already in force, and the
    // other three sides come from the ellipse.
    c.IntersectClipEllipse(TRect{0, 5, 20, 15});
    EXPECT_EQ(c.ClipBounds(), (TRect{10, 5, 20, 15}));
    c.RestoreState();
    EXPECT_EQ(c.ClipBounds(), (TRect{0, 0, 40, 30}));

    TRecordingCanvas recording;
    EXPECT_EQ(recording.ClipBounds(), TCanvas::UnboundedClip());
    recording.SaveState();
    recording.IntersectClipRect(TRect{0, 100, 50, 200});
    // Two clips combine by the larger left and top and the smaller right and bottom: 20, 100, 50
    // and 150.
    recording.IntersectClipRect(TRect{20, 0, 80, 150});
    EXPECT_EQ(recording.ClipBounds(), (TRect{20, 100, 50, 150}));
    recording.RestoreState();
    EXPECT_EQ(recording.ClipBounds(), TCanvas::UnboundedClip());
    // Once a surface is set, a recording canvas is bounded by it as an image is: left -10 becomes
    // 0 and bottom 300 becomes 120.
    recording.SetSurface(TRect{0, 0, 100, 120});
    recording.IntersectClipRect(TRect{-10, 110, 30, 300});
    EXPECT_EQ(recording.ClipBounds(), (TRect{0, 110, 30, 120}));

    TMetafile picture;
    EXPECT_EQ(picture.Canvas().ClipBounds(), TCanvas::UnboundedClip());
}

TEST(BitmapCanvas, TextIsMeasuredAtTheDeviceDensity) {
    TBitmap screen;
    screen.SetSize(10, 10);
    TBitmap fine;
    // The density is set before the font size, so that 10 points are turned into pixels at 600
    // dots per inch.
    fine.SetPixelsPerInch(600);
    fine.SetSize(10, 10);
    for (TCanvas* c : {&screen.Canvas(), &fine.Canvas()}) {
        c->Font().SetName("Arial");
        c->Font().SetSize(10);
    }
    TSize s96 = screen.Canvas().TextExtent("Hello world");
    TSize s600 = fine.Canvas().TextExtent("Hello world");
    EXPECT_GT(s96.cx, 40);
    // The ideal ratio is 6.25. Heights rounded to whole pixels, 13 and 83, already give 6.38,
    // hence the tolerance.
    EXPECT_NEAR(static_cast<double>(s600.cx) / s96.cx, 600.0 / 96.0, 0.5);
    screen.Canvas().Font().SetStyle(FontStyle(fsBold));
    EXPECT_GT(screen.Canvas().TextWidth("Hello world"), s96.cx);
    // The three characters take 1, 2 and 3 bytes in UTF-8. Three widths, not six, show that the
    // text is measured by character.
    std::vector<int> widths = screen.Canvas().CharWidths("aé€");
    EXPECT_EQ(widths.size(), 3u);
    TTextMetric m = screen.Canvas().TextMetrics();
    EXPECT_EQ(m.Height, m.Ascent + m.Descent);
}

TEST(BitmapCanvas, DrawsTextInTheFontColour) {
    TBitmap bmp;
    bmp.SetSize(60, 30);
    TCanvas& c = bmp.Canvas();
    c.Font().SetColor(clBlack);
    c.Font().SetSize(14);
    c.Brush().SetStyle(bsClear);
    c.TextOut(2, 2, "WWW");
    // Smoothed glyph edges may be grey, so the test counts clearly dark pixels instead of looking
    // for exact black. White has a red value of 255, well above the limit of 100.
    int dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            if (GetRValue(ColorToRGB(bmp.Pixel(x, y))) < 100) ++dark;
    EXPECT_GT(dark, 20);
}

TEST(Pictures, PngAndJpegRoundTripThroughThePictureHolder) {
    // Columns 0 to 3 are blue and columns 4 to 7 stay white, so a mirrored or shifted picture
    // would be noticed.
    TBitmap src;
    src.SetSize(8, 4);
    src.Canvas().Brush().SetColor(clBlue);
    src.Canvas().FillRect(Rect(0, 0, 4, 4));

    struct Case {
        std::unique_ptr<TRasterGraphic> Graphic;
        const char* Class;
    } cases[2];
    cases[0] = {std::make_unique<TPngImage>(), "TPngImage"};
    cases[1] = {std::make_unique<TJPEGImage>(), "TJPEGImage"};
    for (auto& c : cases) {
        c.Graphic->Assign(&src);
        TMemoryStream stream;
        c.Graphic->SaveToStream(stream);
        // Saving leaves the position at the end of the stream. Without the rewind the picture
        // would have no bytes to read.
        stream.SetPosition(0);
        TPicture pic;
        pic.LoadFromStream(stream);
        ASSERT_NE(pic.Graphic(), nullptr);
        EXPECT_STREQ(pic.Graphic()->ClassName(), c.Class);
        EXPECT_EQ(pic.Width(), 8);
        EXPECT_EQ(pic.Height(), 4);
        auto* raster = dynamic_cast<TRasterGraphic*>(pic.Graphic());
        ASSERT_NE(raster, nullptr);
        // One pixel from each half, away from the border between them. The limits are loose
        // because JPEG does not keep colours exactly.
        int32_t left = ColorToRGB(raster->Pixel(1, 1)), right = ColorToRGB(raster->Pixel(6, 1));
        EXPECT_GT(GetBValue(left), 200) << c.Class;
        EXPECT_LT(GetRValue(left), 60) << c.Class;
        EXPECT_GT(GetRValue(right), 200) << c.Class;
    }
}

TEST(Pictures, UnknownBytesAreRefused) {
    TStringStream stream("not a picture at all");
    TPicture pic;
    EXPECT_THROW(pic.LoadFromStream(stream), EInvalidGraphic);
    EXPECT_TRUE(pic.Empty());
    TPicture::RegisterFileFormat("PNG_OLD", "Portable Network Graphics",
                                 [] { return std::make_unique<TPngImage>(); });
    // The extension is found whatever its case: registered in capitals, asked for in small
    // letters.
    EXPECT_EQ(TPicture::FileFormatDescription("png_old"), "Portable Network Graphics");
}

// A bitmap file whose header claims more rows than the file holds is
// refused before the picture is set aside; a whole one, and one without
// the padding of its last row, still load.
TEST(Pictures, BitmapsWhoseRowsAreNotInTheFileAreRefused) {
    TBitmap src;
    src.SetSize(3, 2); // 24-bit rows of 9 bytes, padded to 12
    src.Canvas().Brush().SetColor(clRed);
    src.Canvas().FillRect(Rect(0, 0, 3, 2));
    TStringStream saved;
    src.SaveToStream(saved);
    const std::string whole = saved.DataString();
    ASSERT_EQ(whole.compare(0, 2, "BM"), 0);
    // Overwrites four bytes, lowest first, as a bitmap header stores its numbers. Offset 18 holds
    // the width and offset 22 the height, where a negative height means rows stored from the top
    // down.
    auto patched = [&](size_t at, int32_t value) {
        std::string b = whole;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
        return b;
    };
    // Cutting 3 bytes removes only padding, since the last row needs just 9 of its 12 bytes.
    // Cutting 12 leaves one row where the header promises two. The patched headers keep the small
    // file but claim sizes it can't hold.
    struct Case {
        const char* What;
        std::string Bytes;
        bool Loads;
    } cases[] = {
        {"whole file", whole, true},
        {"last row without its padding", whole.substr(0, whole.size() - 3), true},
        {"a row short", whole.substr(0, whole.size() - 12), false},
        {"16 million pixels across", patched(18, 16465666), false},
        {"5 million rows", patched(22, 4915426), false},
        {"5 million rows top-down", patched(22, -4915426), false},
        {"2^31 rows of 2^31 pixels",
         patched(18, 0x7FFFFFFF).replace(22, 4, std::string("\xFF\xFF\xFF\x7F", 4)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TStringStream stream(c.Bytes);
        TBitmap bmp;
        if (c.Loads) {
            bmp.LoadFromStream(stream);
            EXPECT_EQ(bmp.Width(), 3);
            EXPECT_EQ(bmp.Pixel(2, 1), clRed);
        } else {
            EXPECT_THROW(bmp.LoadFromStream(stream), EInvalidGraphic);
            // A refused file must leave the bitmap empty, not sized by the false header.
            EXPECT_TRUE(bmp.Empty());
        }
    }
}

TEST(Pictures, TransparentBitmapsLeaveTheBackground) {
    TBitmap mark;
    mark.SetSize(4, 4); // white, the transparent colour taken from the corner
    mark.Canvas().Brush().SetColor(clBlack);
    // The square covers pixels 1 and 2 in each direction, so all four corners stay white and white
    // becomes the transparent colour.
    mark.Canvas().FillRect(Rect(1, 1, 3, 3));
    mark.SetTransparent(true);
    TBitmap target;
    target.SetSize(4, 4);
    target.Canvas().Brush().SetColor(clRed);
    target.Canvas().FillRect(Rect(0, 0, 4, 4));
    target.Canvas().Draw(0, 0, mark);
    EXPECT_EQ(target.Pixel(0, 0), clRed);
    EXPECT_EQ(target.Pixel(1, 1), clBlack);
}

TEST(Pictures, VectorPicturesReplayScaledAndSurviveAStream) {
    TMetafile meta;
    meta.SetSize(10, 10);
    TCanvas& rec = meta.Canvas();
    rec.Brush().SetColor(clGreen);
    rec.FillRect(Rect(0, 0, 5, 10));
    // Ends the recording before the picture is saved. The reference rec is not used after this
    // point.
    meta.ReleaseCanvas();

    TMemoryStream stream;
    meta.SaveToStream(stream);
    stream.SetPosition(0);
    TMetafile copy;
    copy.LoadFromStream(stream);
    EXPECT_EQ(copy.Width(), 10);

    TBitmap bmp;
    bmp.SetSize(40, 40);
    // Stretching 10 x 10 to 40 x 40 multiplies by four, so the green strip of 0 to 5 covers 0 to
    // 20. Pixel 35 stays white because the picture paints only what was recorded.
    bmp.Canvas().StretchDraw(Rect(0, 0, 40, 40), copy);
    EXPECT_EQ(bmp.Pixel(5, 20), clGreen);
    EXPECT_EQ(bmp.Pixel(35, 20), clWhite);
}

TEST(PdfDocument, WritesOnePdfPagePerNewPage) {
    testsupport::TempDir dir;
    std::string file = dir.File("out.pdf");
    {
        // The document lives in its own block, so it is destroyed, and the file finished, before
        // the bytes are read back.
        TPdfDocument doc(file, 300);
        doc.NewPage(72, 100);
        doc.Canvas().TextOut(10, 10, "Mesa 12");
        doc.NewPage(72, 50);
        doc.Canvas().Rectangle(0, 0, 100, 100);
        EXPECT_EQ(doc.PageCount(), 2);
    }
    std::string bytes = framework::ReadFileBytes(file);
    EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
    size_t pages = 0;
    for (size_t p = bytes.find("/Type /Page\n"); p != std::string::npos;
         p = bytes.find("/Type /Page\n", p + 1))
        ++pages;
    size_t pages2 = 0;
    // "/Type /Page" is also the start of "/Type /Pages", the node that groups the pages, so those
    // matches are skipped. Unlike the first count, this one accepts whatever else follows the
    // word.
    for (size_t p = bytes.find("/Type /Page"); p != std::string::npos; p = bytes.find("/Type /Page", p + 1))
        if (bytes.compare(p, 12, "/Type /Pages") != 0) ++pages2;
    EXPECT_EQ(std::max(pages, pages2), 2u);
}

TEST(RecordingCanvas, RecordsCallsWithTheirPenAndBrush) {
    TRecordingCanvas c;
    c.Pen().SetWidth(2);
    c.Brush().SetStyle(bsClear);
    // MoveTo leaves no record of its own. It sets the point where the next line starts, so three
    // calls give two entries and the line begins at 1,2.
    c.MoveTo(1, 2);
    c.LineTo(3, 4);
    c.Rectangle(0, 0, 5, 5);
    ASSERT_EQ(c.Calls().size(), 2u);
    EXPECT_EQ(c.Calls()[0], "Line 1,2,3,4 pen=0/2/psSolid");
    // Pen and brush are written as they were at the call: pen colour, width and style, then brush
    // colour and style. 16777215 is 0xFFFFFF, white.
    EXPECT_EQ(c.Calls()[1], "Rectangle 0,0,5,5 pen=0/2/psSolid brush=16777215/bsClear");
    EXPECT_GT(c.TextWidth("abc"), 0);
}

TEST(FormFont, TahomaTakesTheSansSerifOfItsWidthsSoCaptionsFitTheirBoxes) {
    // Qt needs its application object before any widget is made, so this must come before the
    // check box.
    gui::EnsureWidgetApplication();
    TCheckBox box(nullptr);
    // The widest caption of the configuration window, in its 200-pixel box.
    box.SetCaption("Permitir Cancel. Pelo Terminal");
    // QFontInfo reports the family actually used, while the font itself would only repeat the name
    // asked for.
    EXPECT_EQ(QFontInfo(box.Widget()->font()).family().toStdString(), "Liberation Sans");
    // The size hint counts the box's mark and spacing as well as the text, so it is the full width
    // the control needs.
    EXPECT_LE(box.Widget()->sizeHint().width(), 200);
}
