// The object registry of design tools.
#include "report/dudDesignRegistry.h"

#include <algorithm>

#include "report/dudTypInfo.h"

// Holds the palette entries that design tools read and finds the image index of a class.
// RegisterObject and RegisterCategory both pass through RegisterObject1, which drops repeats,
// registers the class for creation and fills in a missing category. Entries keep the order of
// registration, and ImageIndexOf relies on it by taking the first match.
void TdudObjectCollection::RegisterObject1(const TdudClassInfo* ClassRef, TBitmap* ButtonBmp,
                                           const std::string& ButtonHint, const std::string& CategoryName,
                                           uint16_t Flags, int ImageIndex, TdudObjectCategories Category) {
    if (ClassRef)
        for (const auto& item : FItems)
            if (item->ClassRef == ClassRef && item->Flags == Flags) return;
    if (ClassRef) {
        dudRegisterClass(ClassRef);
        if (Category == 0) {
            // This test has to come first: TdudDataSet descends from TdudDialogComponent, so
            // TdudUserDataSet would otherwise land under ctDialog (bit value 4) instead of ctData
            // (1).
            if (ClassRef->InheritsFrom("TdudDataSet") || ClassRef->InheritsFrom("TdudCustomDatabase"))
                Category = dudCat(ctData);
            else if (ClassRef->InheritsFrom("TdudDialogControl") ||
                     ClassRef->InheritsFrom("TdudDialogComponent"))
                Category = dudCat(ctDialog);
            else
                Category = dudCat(ctReport);
        }
    }
    // A bitmap here is a device-independent image already: there is no
    // device handle to release.
    auto item = std::make_unique<TdudObjectItem>();
    item->ClassRef = ClassRef;
    item->ButtonBmp = ButtonBmp;
    item->ButtonImageIndex = ImageIndex;
    item->ButtonHint = ButtonHint;
    item->CategoryName = CategoryName;
    item->Flags = Flags;
    item->Category = Category;
    FItems.push_back(std::move(item));
}

void TdudObjectCollection::RegisterObject(const TdudClassInfo* ClassRef, TBitmap* ButtonBmp,
                                          const std::string& CategoryName) {
    RegisterObject1(ClassRef, ButtonBmp, "", CategoryName, 0, -1, 0);
}

void TdudObjectCollection::RegisterCategory(const std::string& CategoryName, TBitmap* ButtonBmp,
                                            const std::string& ButtonHint, int ImageIndex) {
    RegisterObject1(nullptr, ButtonBmp, ButtonHint, CategoryName, 0, ImageIndex, 0);
}

void TdudObjectCollection::Unregister(const TdudClassInfo* ClassRef) {
    // Passing nullptr removes the category headings, as they carry no class.
    std::erase_if(FItems, [ClassRef](const auto& item) { return item->ClassRef == ClassRef; });
}

int TdudObjectCollection::ImageIndexOf(const TdudClassInfo* ClassRef) const {
    if (!ClassRef) return -1;
    for (const auto& item : FItems)
        if (item->ClassRef == ClassRef) return item->ButtonImageIndex;
    return -1;
}

TdudObjectCollection& dudObjects() {
    static TdudObjectCollection objects;
    return objects;
}
