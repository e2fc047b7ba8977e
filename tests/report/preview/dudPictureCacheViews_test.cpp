// The picture cache with picture views: numbers given to views, empty
// views, and views loaded back from the cache.
#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "gui/Images.h"
#include "report/dudViews.h"
#include "report/preview/dudPictureCache.h"

namespace {
// Checks that storing a picture view in the cache writes a number into the view itself, and that
// reading by number fills a view or leaves it without a picture.
std::unique_ptr<TBitmap> Bitmap(int W, int H, TColor Color) {
    auto b = std::make_unique<TBitmap>();
    b->SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b->SetPixel(x, y, Color);
    return b;
}
} // namespace

TEST(dudPictureCacheViews, ViewsGetNumbersAndLoadBack) {
    TdudPictureCache cache;
    TdudPictureView a(nullptr), b(nullptr), empty(nullptr);
    auto red = Bitmap(4, 3, clRed);
    auto green = Bitmap(6, 2, clLime);
    a.Picture().SetGraphic(red.get());
    b.Picture().SetGraphic(green.get());
    // A leftover number shows that AddPicture resets it to 0; the empty view uses up no number, so
    // b still gets 2.
    empty.ImageIndex = 7;
    cache.AddPicture(&a);
    cache.AddPicture(&empty);
    cache.AddPicture(&b);
    EXPECT_EQ(a.ImageIndex, 1);
    EXPECT_EQ(empty.ImageIndex, 0);
    EXPECT_EQ(b.ImageIndex, 2);
    EXPECT_EQ(cache.Count(), 2);

    TdudPictureView c(nullptr);
    c.ImageIndex = 2;
    cache.GetPicture(&c);
    ASSERT_FALSE(c.Picture().Empty());
    EXPECT_EQ(c.Picture().Width(), 6);
    // Numbers start at 1 and two are stored, so these lie outside. Red is put back before each
    // call, so emptiness comes from GetPicture.
    for (int n : {0, -1, 3}) {
        c.Picture().SetGraphic(red.get());
        c.ImageIndex = n;
        cache.GetPicture(&c);
        EXPECT_TRUE(c.Picture().Empty()) << n;
    }
}
