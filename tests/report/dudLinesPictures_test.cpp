// Line views (straightening, arrow heads, hit tests) and picture views
// (recognising image streams, files, scaling into the view).
#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "gui/Images.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "support/TestSupport.h"

namespace {

struct Views : ::testing::Test {
    std::unique_ptr<TdudReportPage> Page = std::make_unique<TdudReportPage>(nullptr);
    TdudMasterData* Band = nullptr;
    void SetUp() override {
        gui::EnsureGuiApplication();
        Band = new TdudMasterData(Page.get());
        Band->SetBounds(0, 0, 500, 300);
    }
    std::string PngBytes(int W, int H) {
        TPngImage png;
        png.SetSize(W, H);
        return Saved(png);
    }
    // An icon file of one red image of W x H pixels.
    std::string IconBytes(int W, int H) {
        TBitmap red;
        red.SetSize(W, H);
        red.Canvas().Brush().SetColor(clRed);
        red.Canvas().FillRect(Rect(0, 0, W, H));
        TIcon icon;
        icon.Assign(&red);
        return Saved(icon);
    }
    static std::string Saved(const TGraphic& Graphic) {
        TMemoryStream s;
        Graphic.SaveToStream(s);
        return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    }
};

} // namespace

TEST_F(Views, LinesThatAreNotDiagonalAreDrawnStraight) {
    struct Case {
        double W, H, ExpectedW, ExpectedH;
        TdudFrameType Line;
    } cases[] = {{10, 50, 0, 50, ftLeft}, {50, 10, 50, 0, ftTop}};
    for (const Case& c : cases) {
        auto* line = new TdudLineView(Band);
        line->SetBounds(20, 20, c.W, c.H);
        TRecordingCanvas canvas;
        line->Draw(canvas, 1, 1, 0, 0);
        EXPECT_DOUBLE_EQ(line->Width(), c.ExpectedW);
        EXPECT_DOUBLE_EQ(line->Height(), c.ExpectedH);
        EXPECT_EQ(line->Frame().Typ(), dudBit(c.Line));
    }
}

TEST_F(Views, ArrowHeadsSitOnTheLineAtTheirLength) {
    auto* line = new TdudLineView(Band);
    TPoint tip, w1, w2;
    // Along x: base 20 back from the tip, wings 5 to either side.
    line->ArrowPoints(0, 0, 100, 0, tip, w1, w2);
    EXPECT_EQ(tip, (TPoint{100, 0}));
    EXPECT_EQ(w1, (TPoint{80, -5}));
    EXPECT_EQ(w2, (TPoint{80, 5}));
    // A vertical arrow longer than its line has its base beyond the tip.
    line->ArrowPoints(0, 0, 0, 10, tip, w1, w2);
    EXPECT_EQ(w1, (TPoint{-5, 30}));
    EXPECT_EQ(w2, (TPoint{5, 30}));
    // At 45 degrees the base lies 20 pixels back along the line.
    line->ArrowPoints(0, 0, 100, 100, tip, w1, w2);
    EXPECT_EQ(w1, (TPoint{89, 82}));
    EXPECT_EQ(w2, (TPoint{82, 89}));
}

TEST_F(Views, SolidArrowsAreFilledPolygons) {
    auto* line = new TdudLineView(Band);
    line->SetBounds(0, 0, 100, 0);
    line->ArrowEnd = true;
    line->ArrowSolid = true;
    TRecordingCanvas canvas;
    line->Draw(canvas, 1, 1, 0, 0);
    ASSERT_EQ(canvas.CallsOf("Polygon").size(), 1u);
    EXPECT_NE(canvas.CallsOf("Polygon")[0].find("100,0 80,-5 80,5 100,0"), std::string::npos)
        << canvas.CallsOf("Polygon")[0];
}

TEST_F(Views, DiagonalLinesAreHitNearTheLineOnly) {
    auto* line = new TdudLineView(Band);
    line->Diagonal = true;
    line->SetBounds(0, 0, 100, 100);
    EXPECT_TRUE(line->IsContain(50, 52));
    EXPECT_FALSE(line->IsContain(200, 200));
    EXPECT_FALSE(line->IsInRect(dudRect(60, 0, 100, 30)));
    EXPECT_TRUE(line->IsInRect(dudRect(40, 40, 60, 60)));
}

TEST_F(Views, ImageStreamsAreRecognisedByTheirFirstBytes) {
    auto* picture = new TdudPictureView(Band);
    const std::string png = PngBytes(4, 3);
    struct Case {
        std::string Bytes;
        uint32_t Result;
        int Width;
    } cases[] = {
        {png, 0, 4},
        // The legacy header (1, 0x0100 and the length) is skipped.
        {std::string("\x01\x00\x00\x01", 4) + std::string(1, static_cast<char>(png.size())) +
             std::string(1, static_cast<char>(png.size() >> 8)) + std::string("\x00\x00", 2) + png,
         0, 4},
        {IconBytes(5, 4), 0, 5},
        {"x", 0x80070057, 0},
        {"1234567", 0x80070057, 0},
        {std::string(30, 'z'), 0x80070057, 0},
        // Windows metafiles, placeable and enhanced: nothing here plays them.
        {std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0'), 0x80070057, 0},
        {std::string(40, '\x01') + " EMF" + std::string(80, '\0'), 0x80070057, 0},
    };
    for (const Case& c : cases) {
        picture->Picture().Assign(nullptr);
        TStringStream stream(c.Bytes);
        EXPECT_EQ(picture->LoadPictureFromStream(stream, true), c.Result) << c.Bytes.size();
        EXPECT_EQ(picture->Picture().Width(), c.Width);
    }
}

TEST_F(Views, AFileLinkToAMissingFileClearsThePicture) {
    testsupport::TempDir dir;
    const std::string file = dir.Path() + "/logo.png";
    {
        TPngImage png;
        png.SetSize(5, 5);
        png.SaveToFile(file);
    }
    auto* picture = new TdudPictureView(Band);
    picture->FileLink = file;
    picture->GetData();
    EXPECT_EQ(picture->Picture().Width(), 5);
    picture->FileLink = dir.Path() + "/missing.png";
    EXPECT_NO_THROW(picture->GetData());
    EXPECT_TRUE(picture->Picture().Empty());
}

TEST_F(Views, PicturesKeepTheirAspectRatioAndCentre) {
    auto* picture = new TdudPictureView(Band);
    picture->SetBounds(0, 0, 100, 100);
    TPngImage png;
    png.SetSize(200, 100);
    picture->Picture().SetGraphic(&png);
    TRecordingCanvas canvas;
    picture->Draw(canvas, 1, 1, 0, 0);
    ASSERT_EQ(canvas.CallsOf("StretchDraw").size(), 1u);
    EXPECT_EQ(canvas.CallsOf("StretchDraw")[0].rfind("StretchDraw 0,0,100,50 ", 0), 0u)
        << canvas.CallsOf("StretchDraw")[0];
    picture->Center = true;
    canvas.ClearCalls();
    picture->Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(canvas.CallsOf("StretchDraw")[0].rfind("StretchDraw 0,25,100,75 ", 0), 0u)
        << canvas.CallsOf("StretchDraw")[0];
}

// A vector picture stored in a template whose header claims a size no page
// holds (the 13 bytes the picture fuzzer found, 1.46 billion pixels across)
// is refused with the size in the message, and the view keeps no picture.
TEST_F(Views, AStoredVectorPictureOfAnAbsurdSizeIsRefused) {
    auto* picture = new TdudPictureView(Band);
    auto header = [](int32_t W, int32_t H) {
        std::string b = "MTVP";
        b.append(reinterpret_cast<const char*>(&W), 4);
        b.append(reinterpret_cast<const char*>(&H), 4);
        return b + std::string(1, '\0');
    };
    auto stored = [](const std::string& Bytes) {
        return Variant::FromBytes(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
    };
    try {
        picture->ReadExtraProperty("Picture", stored(header(1460000000, 40)));
        ADD_FAILURE() << "an absurd size was taken";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Metafile of 1460000000 x 40 pixels is larger than 32768 pixels a side");
    }
    EXPECT_TRUE(picture->Picture().Empty());
    EXPECT_THROW(picture->ReadExtraProperty("Picture", stored(header(40, 32769))), EInvalidGraphic);
    // The largest size still read.
    picture->ReadExtraProperty("Picture", stored(header(32768, 40)));
    EXPECT_EQ(picture->Picture().Width(), 32768);
}

// Device coordinates of a picture whose size times the scale leaves the
// range of int are held at the end of a range the canvas can still offset:
// the picture fuzzer's 1.46e9 pixels at 1.5 (placed as it is or centred),
// and a stored picture of the largest size drawn at a scale of 100,000.
TEST_F(Views, PicturesBeyondTheRangeOfCoordinatesAreDrawnSaturated) {
    auto* picture = new TdudPictureView(Band);
    picture->SetBounds(0, 0, 64, 48);
    auto vector = [](int W, int H) {
        auto m = std::make_unique<TMetafile>();
        m->SetSize(W, H);
        m->Canvas().Rectangle(0, 0, 10, 10);
        m->ReleaseCanvas();
        return m;
    };
    struct Case {
        const char* Name;
        int Width, Height;
        double Scale;
        bool Center;
        const char* Drawn;
    } cases[] = {
        {"as it is", 1460000000, 40, 1.5, false, "StretchDraw 0,0,536870912,60 "},
        {"centred", 1460000000, 40, 1.5, true, "StretchDraw -536870912,6,536870912,66 "},
        {"at a large scale", 32768, 32768, 100000, false, "StretchDraw 0,0,536870912,536870912 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        picture->Picture().SetGraphic(nullptr);
        picture->Picture().SetGraphic(vector(c.Width, c.Height).get());
        picture->Stretched = false;
        picture->Center = c.Center;
        TRecordingCanvas canvas;
        picture->Draw(canvas, c.Scale, c.Scale, 0, 0);
        ASSERT_EQ(canvas.CallsOf("StretchDraw").size(), 1u);
        EXPECT_EQ(canvas.CallsOf("StretchDraw")[0].rfind(c.Drawn, 0), 0u) << canvas.CallsOf("StretchDraw")[0];
    }
}

// An icon from a field is shown, and stays an icon through the template.
TEST_F(Views, AnIconFromAFieldIsShownAndKeptAsAnIcon) {
    auto* picture = new TdudPictureView(Band);
    TStringStream field(IconBytes(5, 4));
    ASSERT_EQ(picture->LoadPictureFromStream(field, true), 0u);
    ASSERT_STREQ(picture->Picture().Graphic()->ClassName(), "TIcon");
    const std::string stored = Saved(*picture->Picture().Graphic());
    auto* copy = new TdudPictureView(Band);
    copy->ReadExtraProperty("Picture", Variant::FromBytes(std::span<const uint8_t>(
                                           reinterpret_cast<const uint8_t*>(stored.data()), stored.size())));
    ASSERT_NE(copy->Picture().Graphic(), nullptr);
    EXPECT_STREQ(copy->Picture().Graphic()->ClassName(), "TIcon");
    EXPECT_EQ(copy->Picture().Width(), 5);
    EXPECT_EQ(static_cast<TIcon&>(*copy->Picture().Graphic()).Pixel(4, 3), clRed);
}

// Not stretched, a centred picture is moved by half the room left, its
// size rounded first and the half taken towards zero; its far edge lies its
// rounded size away.
TEST_F(Views, ACentredPictureThatIsNotStretchedIsMovedByHalfTheRoomLeft) {
    auto* picture = new TdudPictureView(Band);
    picture->Stretched = false;
    picture->Center = true;
    struct Case {
        double View, Scale;
        int Width, Height;
        const char* Drawn;
    } cases[] = {
        {33, 1, 18, 14, "StretchDraw 7,9,25,23 "},
        {33, 1, 20, 16, "StretchDraw 6,8,26,24 "},
        {33, 1, 40, 36, "StretchDraw -3,-1,37,35 "},
        {33, 1, 33, 33, "StretchDraw 0,0,33,33 "},
        // 33 device pixels; the picture 18 x 13.5, which rounds to 14.
        {22, 1.5, 12, 9, "StretchDraw 7,9,25,23 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " at " +
                     std::to_string(c.Scale));
        picture->SetBounds(0, 0, c.View, c.View);
        TPngImage png;
        png.SetSize(c.Width, c.Height);
        picture->Picture().SetGraphic(&png);
        TRecordingCanvas canvas;
        picture->Draw(canvas, c.Scale, c.Scale, 0, 0);
        ASSERT_EQ(canvas.CallsOf("StretchDraw").size(), 1u);
        EXPECT_EQ(canvas.CallsOf("StretchDraw")[0].rfind(c.Drawn, 0), 0u) << canvas.CallsOf("StretchDraw")[0];
    }
}
