// The picture cache: numbering, reading back exactly one picture's bytes,
// the file format section and the temporary files (one that cannot be
// removed is said).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "gui/Images.h"
#include "report/dudXML.h"
#include "report/preview/dudPictureCache.h"
#include "support/ReportedFailures.h"
#include "support/TestSupport.h"

namespace {

std::unique_ptr<TBitmap> Bitmap(int W, int H, TColor Color) {
    auto b = std::make_unique<TBitmap>();
    b->SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b->SetPixel(x, y, Color);
    return b;
}

std::string Saved(const TGraphic& G) {
    TMemoryStream s;
    G.SaveToStream(s);
    s.SetPosition(0);
    return s.ReadRemaining();
}

// A graphic whose loader reads "to the end of the stream" and keeps what
// it read.
class GreedyGraphic : public TBitmap {
public:
    void LoadFromStream(TStream& Stream) override {
        Stream.Seek(0, soEnd);
        const int64_t end = Stream.Position();
        Read = end;
    }
    int64_t Read = -1;
};

} // namespace

TEST(dudPictureCache, NumbersPicturesInOrderAndReturnsEachOnesBytes) {
    TdudPictureCache cache;
    auto red = Bitmap(3, 2, clRed);
    auto blue = Bitmap(5, 4, clBlue);
    int first = -1, second = -1;
    cache.AddPicture(red.get(), first);
    cache.AddPicture(blue.get(), second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    ASSERT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.SegmentCount(), 1);
    EXPECT_EQ(cache.Items(0).Segment, 0);
    EXPECT_EQ(cache.Items(0).Offset, 0);
    EXPECT_EQ(cache.Items(1).Segment, 0);
    EXPECT_EQ(cache.Items(1).Offset, static_cast<int32_t>(Saved(*red).size()));
    EXPECT_EQ(cache.PictureBytes(1), Saved(*red));
    EXPECT_EQ(cache.PictureBytes(2), Saved(*blue));

    TBitmap back;
    cache.GetPicture(&back, 1);
    EXPECT_EQ(back.Width(), 3);
    EXPECT_EQ(back.Pixel(1, 1), clRed);
    cache.GetPicture(&back, 2);
    EXPECT_EQ(back.Width(), 5);

    // The loader sees the stream end where picture 1 ends.
    GreedyGraphic greedy;
    cache.GetPicture(&greedy, 1);
    EXPECT_EQ(greedy.Read, static_cast<int64_t>(Saved(*red).size()));
}

TEST(dudPictureCache, EmptyAndMissingGraphicsStoreNothing) {
    TdudPictureCache cache;
    int index = 42;
    TBitmap empty;
    cache.AddPicture(&empty, index);
    cache.AddPicture(static_cast<const TGraphic*>(nullptr), index);
    EXPECT_EQ(index, 42);
    EXPECT_EQ(cache.Count(), 0);

    // Numbers out of range leave the graphic untouched.
    auto red = Bitmap(2, 2, clRed);
    cache.AddPicture(red.get(), index);
    for (int n : {0, -1, 2}) {
        TBitmap g;
        g.SetSize(9, 9);
        cache.GetPicture(&g, n);
        EXPECT_EQ(g.Width(), 9) << n;
    }
}

TEST(dudPictureCache, SectionOfThePreparedReportFile) {
    TdudPictureCache cache;
    auto red = Bitmap(3, 2, clRed);
    auto blue = Bitmap(5, 4, clBlue);
    int n;
    cache.AddPicture(red.get(), n);
    cache.AddPicture(blue.get(), n);
    TdudXMLItem section;
    section.Add("stale");
    cache.SaveToXML(&section);
    ASSERT_EQ(section.Count(), 2);
    EXPECT_EQ(section.Items(0)->Name, "item");
    const std::string hex = section.Items(0)->Prop("stream");
    EXPECT_EQ(hex.size(), Saved(*red).size() * 2);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    TdudPictureCache loaded;
    loaded.LoadFromXML(&section);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.PictureBytes(1), Saved(*red));
    EXPECT_EQ(loaded.PictureBytes(2), Saved(*blue));

    // A damaged value keeps the bytes before the bad character, which no
    // longer make a picture.
    TdudXMLItem damaged;
    damaged.Add("item")->SetProp("stream", hex.substr(0, 20) + "zz" + hex.substr(22));
    TdudPictureCache broken;
    broken.LoadFromXML(&damaged);
    EXPECT_EQ(broken.PictureBytes(1).size(), 10u);
    TBitmap back;
    EXPECT_THROW(broken.GetPicture(&back, 1), Exception);
}

TEST(dudPictureCache, FileSegmentsAreTemporaryFilesRemovedByClear) {
    testsupport::TempDir dir;
    TdudPictureCache cache;
    cache.SetTempDir(dir.Path());
    cache.SetUseFileCache(true);
    auto red = Bitmap(3, 2, clRed);
    int n;
    cache.AddPicture(red.get(), n);
    cache.AddPicture(red.get(), n);
    // Fixed once the first picture is stored.
    cache.SetUseFileCache(false);
    EXPECT_TRUE(cache.UseFileCache());
    ASSERT_EQ(cache.TempFiles().size(), 1u);
    const std::string file = cache.TempFiles()[0];
    EXPECT_EQ(std::filesystem::path(file).filename().string().rfind("frPic", 0), 0u);
    EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(dir.Path()));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(cache.PictureBytes(2), Saved(*red));
    cache.Clear();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(cache.Count(), 0);
}

TEST(dudPictureCache, AFileThatCannotBeRemovedIsSaidNotForgotten) {
    // A non-empty folder in the file's place cannot be removed as a file
    // (even by root).
    auto plantUndeletable = [](const std::string& File) {
        std::filesystem::remove(File);
        std::filesystem::create_directory(File);
        std::ofstream(File + "/inside") << "x";
    };
    auto red = Bitmap(3, 2, clRed);
    int n;
    {
        // Clear: the cache is empty all the same, and the file is named.
        testsupport::TempDir dir;
        TdudPictureCache cache;
        cache.SetTempDir(dir.Path());
        cache.SetUseFileCache(true);
        cache.AddPicture(red.get(), n);
        const std::string file = cache.TempFiles().at(0);
        plantUndeletable(file);
        try {
            cache.Clear();
            ADD_FAILURE() << "a file left behind was not said";
        } catch (const EStreamError& e) {
            EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
        }
        EXPECT_EQ(cache.Count(), 0);
        EXPECT_TRUE(cache.TempFiles().empty());
        cache.Clear(); // nothing left to say
    }
    {
        // Destruction: reported, since nobody is left to be told.
        const testsupport::ReportedFailures reported;
        testsupport::TempDir dir;
        std::string file;
        {
            TdudPictureCache cache;
            cache.SetTempDir(dir.Path());
            cache.SetUseFileCache(true);
            cache.AddPicture(red.get(), n);
            file = cache.TempFiles().at(0);
            plantUndeletable(file);
        }
        ASSERT_EQ(reported.Messages().size(), 1u);
        EXPECT_NE(reported.Messages()[0].find(file), std::string::npos) << reported.Messages()[0];
    }
}

TEST(dudPictureCache, HexadecimalTextOfStreamBytes) {
    TMemoryStream s;
    const unsigned char bytes[] = {10, 255, 0, 1};
    s.WriteBuffer(bytes, 4);
    s.SetPosition(0);
    EXPECT_EQ(dudStreamToString(s, 2), "0AFF");
    EXPECT_EQ(dudStreamToString(s, 5), "0001"); // only what is there
    EXPECT_EQ(dudStreamToString(s, 0), "");
}
