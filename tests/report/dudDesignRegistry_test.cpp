// The object and export filter registries of design tools: categories
// derived from the class, duplicates ignored, and the image a data-page
// component's designer picture takes from its registered item.
#include <gtest/gtest.h>

#include "gui/Application.h"
#include "gui/ImageList.h"
#include "report/dudClass.h"
#include "report/dudDesignRegistry.h"
#include "report/dudPlugins.h"

namespace {

// A registered class and its items leave the registry after each case.
struct ObjectRegistry : ::testing::Test {
    // A class can be listed here twice, or be gone from the registry already when a test removes
    // it itself, so unregistering again must do no harm.
    std::vector<const TdudClassInfo*> Registered;
    void SetUp() override { dudInitializeReportEngine(); }
    void TearDown() override {
        for (const TdudClassInfo* c : Registered)
            dudObjects().Unregister(c);
    }
    // A Cat of 0 leaves the choice of category to the registry. The class is noted even if the
    // registry ignores the call as a duplicate.
    void Register(const TdudClassInfo* C, uint16_t Flags = 0, int Image = -1, TdudObjectCategories Cat = 0) {
        dudObjects().RegisterObject1(C, nullptr, "hint", "", Flags, Image, Cat);
        Registered.push_back(C);
    }
    // Finds the first item of a class, or nullptr. The result points at the registry's own item,
    // so fetch it again after registering or unregistering.
    const TdudObjectItem* ItemOf(const TdudClassInfo* C) {
        for (int i = 0; i < dudObjects().Count(); ++i)
            if (dudObjects().Items(i).ClassRef == C) return &dudObjects().Items(i);
        return nullptr;
    }
};

} // namespace

TEST_F(ObjectRegistry, AClassWithoutCategoryGetsOneFromWhatItIs) {
    struct Case {
        const TdudClassInfo* Class;
        TdudObjectCategories Expected;
    };
    for (const Case& c : {Case{TdudDataSet::StaticClassInfo(), dudCat(ctData)},
                          Case{TdudUserDataSet::StaticClassInfo(), dudCat(ctData)},
                          Case{TdudDialogComponent::StaticClassInfo(), dudCat(ctDialog)},
                          Case{TdudDialogControl::StaticClassInfo(), dudCat(ctDialog)},
                          Case{TdudMemoView::StaticClassInfo(), dudCat(ctReport)}}) {
        // No category is passed, so it must come from the class: data sets give ctData, dialog
        // components and controls ctDialog, and the memo falls to ctReport.
        Register(c.Class);
        const TdudObjectItem* item = ItemOf(c.Class);
        ASSERT_NE(item, nullptr) << c.Class->Name();
        EXPECT_EQ(item->Category, c.Expected) << c.Class->Name();
        // Registering also makes the class available by name.
        EXPECT_NE(dudGetRegisteredClass(c.Class->Name()), nullptr);
    }
    // A category given is kept.
    dudObjects().Unregister(TdudMemoView::StaticClassInfo());
    // The earlier item had to go first; with the same class and flags this call would count as a
    // duplicate and ctReport would stay.
    Register(TdudMemoView::StaticClassInfo(), 0, -1, dudCat(ctDMP));
    EXPECT_EQ(ItemOf(TdudMemoView::StaticClassInfo())->Category, dudCat(ctDMP));
}

TEST_F(ObjectRegistry, TheSameClassWithTheSameFlagsIsRegisteredOnce) {
    // The registry is shared by the whole program, so counts are compared with what it held
    // before.
    const int before = dudObjects().Count();
    Register(TdudMemoView::StaticClassInfo(), 0, 3);
    Register(TdudMemoView::StaticClassInfo(), 0, 9);
    EXPECT_EQ(dudObjects().Count(), before + 1);
    // The second call was dropped whole, so image 3 stays and 9 is not taken over.
    EXPECT_EQ(dudObjects().ImageIndexOf(TdudMemoView::StaticClassInfo()), 3);
    Register(TdudMemoView::StaticClassInfo(), 1, 9); // other flags: a second entry
    EXPECT_EQ(dudObjects().Count(), before + 2);
    // Category headings have no class and are never taken for duplicates.
    dudObjects().RegisterCategory("Other", nullptr, "Other objects", 4);
    dudObjects().RegisterCategory("Other", nullptr, "Other objects", 4);
    EXPECT_EQ(dudObjects().Count(), before + 4);
    // A null class matches the two headings. The next call then removes both memo entries,
    // whatever their flags, which brings the count from before + 4 back to before.
    dudObjects().Unregister(nullptr);
    dudObjects().Unregister(TdudMemoView::StaticClassInfo());
    EXPECT_EQ(dudObjects().Count(), before);
}

TEST_F(ObjectRegistry, ADataComponentDrawsTheImageOfItsRegisteredItem) {
    gui::EnsureWidgetApplication();
    // A red square as object image 0.
    TBitmap red;
    red.SetSize(16, 16);
    red.Canvas().Brush().SetColor(clRed);
    red.Canvas().FillRect(Rect(0, 0, 16, 16));
    TImageList& images = dudResources().ObjectImages();
    // The returned index is used below, so the test does not depend on how many images the list
    // holds.
    const int index = images.AddMasked(red, clFuchsia);

    auto draw = [](TdudDialogComponent& c) {
        TBitmap out;
        out.SetSize(80, 80);
        out.Canvas().Brush().SetColor(clWhite);
        out.Canvas().FillRect(Rect(0, 0, 80, 80));
        c.Draw(out.Canvas(), 1, 1, 0, 0);
        // Samples the middle of the image: 10 is the object's position, 6 the image's inset and 8
        // half of its 16 pixels.
        return out.Pixel(10 + 6 + 8, 10 + 6 + 8);
    };
    TdudReport report(nullptr);
    TdudUserDataSet ds(&report);
    ds.SetLeft(10);
    ds.SetTop(10);
    // Drawn before registration to show that red can come only from the registered item.
    const TColor plain = draw(ds);
    EXPECT_NE(plain, clRed);
    Register(TdudUserDataSet::StaticClassInfo(), 0, index);
    // The same object now draws the image, so the item is looked up on drawing and not kept from
    // construction.
    EXPECT_EQ(draw(ds), clRed);
}

TEST(ExportFilterRegistry, KeepsEachFilterOnceUntilItGoes) {
    TdudExportFilterCollection& filters = dudExportFilters();
    const int before = filters.Count();
    {
        // The constructor registers the filter and the destructor removes it, so the explicit
        // Register below finds it present and adds nothing.
        TdudCustomExportFilter filter(nullptr);
        EXPECT_EQ(filters.Count(), before + 1);
        filters.Register(&filter);
        filters.Register(nullptr);
        EXPECT_EQ(filters.Count(), before + 1);
        EXPECT_EQ(filters.GetExportFilterItem(before), &filter);
        // Passing false keeps a filter out of the registry.
        TdudCustomExportFilter unregistered(nullptr, false);
        EXPECT_EQ(filters.Count(), before + 1);
    }
    EXPECT_EQ(filters.Count(), before);
}
