// Engine collections with unique indexes, extended-number arrays and the
// path and folder helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "framework/Streams.h"
#include "report/dudClass.h"
#include "support/TestSupport.h"

// Checks index numbering in a collection, growth and ownership in arrays of extended numbers, the
// folding of dots in paths and the removal of a folder tree. An item's unique index is separate
// from its position and also forms its default name, so deleting earlier items moves an item
// without renaming it. The object list adds sorting and ownership to the number array. Each test
// builds its own objects, so they can run in any order.
TEST(dudCollections, UniqueIndexesRestartAtOneWhenTheLowOnesAreGone) {
    TdudHighlightCollection c;
    for (int i = 0; i < 3; ++i)
        c.Add();
    EXPECT_EQ(c.Items(0)->UniqueIndex(), 1);
    EXPECT_EQ(c.Items(2)->UniqueIndex(), 3);
    EXPECT_EQ(c.Add()->UniqueIndex(), 4);
    // Indexes 3 and 4 remain after this, and the next Add takes 1 rather than 5.
    c.Delete(0);
    c.Delete(0);
    EXPECT_EQ(c.Add()->UniqueIndex(), 1);
    EXPECT_EQ(c.FindByName("dudUIN3"), c.Items(0));
    EXPECT_EQ(c.FindByName("DUDUIN3"), nullptr);
}

namespace {
long double Item(dudStorage::TdudExtArray& a, int i) {
    return a.Items(i);
}
// Compares raw bytes because all ones is a NaN as an extended number, and a NaN is not equal even
// to itself.
bool AllOnes(void* p) {
    unsigned char ones[10];
    std::memset(ones, 0xFF, 10);
    return std::memcmp(p, ones, 10) == 0;
}
} // namespace

TEST(dudArrays, GrowingFillsNewSlotsWithZeroOrAllOnes) {
    dudStorage::TdudExtArray a;
    a.SetCount(3);
    EXPECT_EQ(a.Capacity(), 3);
    EXPECT_TRUE(AllOnes(a.GetItemData(2)));
    dudStorage::TdudExtArray z;
    // Has to come before SetCount, which fills the new slots.
    z.SetZero(true);
    z.SetCount(2);
    EXPECT_EQ(Item(z, 1), 0.0L);
    for (int i = 0; i < 10; ++i)
        z.Append(i);
    EXPECT_EQ(z.Count(), 12);
    EXPECT_EQ(Item(z, 11), 9.0L);
    // Everything moves up one place, so the 9 goes from slot 11 to 12.
    z.Insert(0, 42);
    EXPECT_EQ(Item(z, 0), 42.0L);
    EXPECT_EQ(Item(z, 12), 9.0L);
    z.Delete(0);
    EXPECT_EQ(Item(z, 2), 0.0L);
    // Insert needs an existing position; adding at the end is the job of Append.
    EXPECT_THROW(z.Insert(z.Count(), 1), EAssertionFailed);
    EXPECT_THROW(z.Delete(-1), EAssertionFailed);
    z.Clear();
    EXPECT_EQ(z.Capacity(), 0);
}

TEST(dudArrays, ObjectListsSortByTwoDecimalsAndOwnTheirObjects) {
    dudStorage::TdudExtendedObjectList list(true);
    auto* a = new TObject(); // owned by the list from here on
    auto* b = new TObject();
    auto* c = new TObject();
    list.AppendObject(30, a);
    list.AppendObject(10.004L, b);
    list.AppendObject(20, c);
    list.SortList();
    EXPECT_EQ(list.GetObject(0), b);
    EXPECT_EQ(list.GetObject(2), a);
    // At two decimals 10.001 and 10.004 are both 10.00, so either may come first after sorting;
    // hence the tolerance below. The object a stays last, at position 3.
    list.InsertObject(0, 10.001L, new TObject());
    list.SortList();
    EXPECT_NEAR(static_cast<double>(list.Items(0)), 10.0, 0.01);
    list.Delete(3); // frees a
    EXPECT_EQ(list.Count(), 3);
}

TEST(dudFiles, ExpandRelativePathFoldsDotsOfDrivePathsOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"C:\\a\\.\\b", "C:\\a\\b"},
        {"C:\\a\\b\\..\\c", "C:\\a\\c"},
        {"C:\\..\\a", "C:\\a"},
        {"a\\..\\b", "a\\..\\b"},
        {"\\\\server\\share\\..\\x", "\\\\server\\share\\..\\x"},
        {"C:", "C:"},
    };
    // A ".." directly under the drive root is dropped, while relative and network paths come back
    // unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(dudExpandRelativePath(c.in), c.out) << c.in;
}

TEST(dudFiles, DeleteFolderRemovesTheTree) {
    testsupport::TempDir dir;
    std::string root = dir.File("tree");
    std::filesystem::create_directories(root + "/a/b");
    framework::WriteFileBytes(root + "/a/b/f.txt", "x");
    framework::WriteFileBytes(root + "/g.txt", "y");
    DeleteFolder(root);
    EXPECT_FALSE(std::filesystem::exists(root));
    DeleteFolder(root); // a missing folder is no error
}
