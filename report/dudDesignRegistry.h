// What design tools learn about the report library: the report object
// classes with their toolbar image, hint and category.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TdudClassInfo;

enum TdudObjectCategory { ctData, ctReport, ctDialog, ctDMP, ctNone };
using TdudObjectCategories = unsigned;
constexpr TdudObjectCategories dudCat(TdudObjectCategory C) {
    return 1u << static_cast<unsigned>(C);
}

// One entry of the object palette: a class, or (ClassRef nullptr) a
// category heading. The item refers to its class and bitmap, never owns
// them.
struct TdudObjectItem {
    const TdudClassInfo* ClassRef = nullptr;
    TBitmap* ButtonBmp = nullptr;
    int ButtonImageIndex = -1;
    std::string ButtonHint;
    std::string CategoryName;
    uint16_t Flags = 0;
    TdudObjectCategories Category = 0;
};

// The process-wide object registry (dudObjects()). Filled by the units
// that bring report objects, read by design tools and by the designer
// image of data-page components. Main thread only.
class TdudObjectCollection {
public:
    // Ignored when the same class is registered with the same Flags. A
    // class is also registered for creation by name; with no Category
    // given it is derived from the class (data sets and databases: data;
    // dialog controls and components: dialog; anything else: report).
    void RegisterObject1(const TdudClassInfo* ClassRef, TBitmap* ButtonBmp,
                         const std::string& ButtonHint = "", const std::string& CategoryName = "",
                         uint16_t Flags = 0, int ImageIndex = -1, TdudObjectCategories Category = 0);
    void RegisterObject(const TdudClassInfo* ClassRef, TBitmap* ButtonBmp,
                        const std::string& CategoryName = "");
    void RegisterCategory(const std::string& CategoryName, TBitmap* ButtonBmp, const std::string& ButtonHint,
                          int ImageIndex = -1);
    // Removes every item of the class.
    void Unregister(const TdudClassInfo* ClassRef);

    int Count() const { return static_cast<int>(FItems.size()); }
    TdudObjectItem& Items(int Index) { return *FItems.at(static_cast<size_t>(Index)); }
    TdudObjectItem& GetObjectItem(int Index) { return Items(Index); }
    // The image index of the first item of exactly this class (-1: none).
    int ImageIndexOf(const TdudClassInfo* ClassRef) const;

private:
    std::vector<std::unique_ptr<TdudObjectItem>> FItems;
};

TdudObjectCollection& dudObjects();
