// The provider-neutral loader's hold on shared values: a value object handed
// over in a variant stays alive while the loader keeps its reference, and
// is given back when the loader releases it; other values are left alone.
#include "data/access/CRLoader.h"
#include "data/storage/MemBlob.h"

#include <gtest/gtest.h>

namespace {

class HoldingLoader : public TCRLoader {
public:
    using TCRLoader::DoAddObjectRef;
    using TCRLoader::DoReleaseObjectRef;
    bool ReleaseNeeded() const { return FObjectReleaseNeeded; }
};

} // namespace

TEST(CRLoader, KeepsASharedValueAliveUntilItReleasesIt) {
    HoldingLoader loader;
    auto* blob = new TBlob;
    {
        const Variant value = blob->ToVariant();
        blob->Free(); // the variant's reference is now the only one
        ASSERT_EQ(blob->RefCount(), 1);
        loader.DoAddObjectRef(value);
        EXPECT_TRUE(loader.ReleaseNeeded());
        EXPECT_EQ(blob->RefCount(), 2);
    }
    // The caller's variant is gone; the loader's reference keeps the value.
    ASSERT_EQ(blob->RefCount(), 1);
    blob->Write(0, 3, "abc");
    EXPECT_EQ(blob->Size(), 3u);
    {
        const Variant value = blob->ToVariant();
        loader.DoReleaseObjectRef(value);
        EXPECT_EQ(blob->RefCount(), 1); // the variant's own
    }

    // Plain values neither count nor ask for a release.
    HoldingLoader plain;
    for (const Variant& v : {Variant(5), Variant("text"), Null(), Variant()}) {
        plain.DoAddObjectRef(v);
        plain.DoReleaseObjectRef(v);
    }
    EXPECT_FALSE(plain.ReleaseNeeded());
}
