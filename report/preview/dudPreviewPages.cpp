// The prepared pages store: its XML sections, pages, anchors, logical page
// numbers, moving objects between pages, passes, page attributes and the
// page cache. Rebuilding, drawing, files and printing live beside it.
#include "report/preview/dudPreviewPages.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "framework/Cleanup.h"
#include "framework/Text.h"
#include "report/dudPostProcessor.h"
#include "report/dudUtils.h"
#include "report/dudXML.h"
#include "report/preview/dudPictureCache.h"

namespace {

// Whole pixels, halves to the even neighbour.
int RoundInt(double Value) {
    // nearbyint follows the current rounding mode, which by default is to nearest with ties to
    // even: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(Value));
}

// Text that does not start with a number reads as 0, so a caller cannot tell a stored 0 from a
// malformed value.
int IntProp(const TdudXMLItem* Item, const char* Name) {
    return std::atoi(Item->Prop(Name).c_str());
}

// A number as text that dudStrToFloat reads back exactly.
std::string FloatText(double Value) {
    char buf[64];
    // to_chars without a precision writes the shortest digits that still give back the same
    // double, and ignores the locale. It adds no terminating zero, hence the string is cut at
    // r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, Value);
    return std::string(buf, r.ptr);
}

// Empty or unreadable text counts as 0 instead of throwing, so one bad coordinate does not stop a
// paste.
double FloatProp(const TdudXMLItem* Item, const char* Name) {
    const std::string s = Item->Prop(Name);
    if (s.empty()) return 0;
    try {
        return dudStrToFloat(s);
    } catch (const EConvertError&) {
        return 0;
    }
}

// Passes on the news that a component linked to it goes.
class TdudStoreWatch : public TComponent {
public:
    explicit TdudStoreWatch(std::function<void(TComponent*)> Gone)
        : TComponent(nullptr), FGone(std::move(Gone)) {}
    const char* ClassName() const noexcept override { return "TdudStoreWatch"; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        // The component is being destroyed when this arrives, so the callback may compare its
        // address but must not use it as a live object. Forget keeps to that.
        if (Operation == opRemove && AComponent) FGone(AComponent);
    }

private:
    std::function<void(TComponent*)> FGone;
};

} // namespace

// ---- Life cycle -----------------------------------------------------------------------

TdudPreviewPages::TdudPreviewPages(TdudReport* AReport)
    : FReport(AReport), FOutline(std::make_unique<TdudOutline>(this)),
      FDictionary(std::make_unique<TdudDictionary>()), FPictureCache(std::make_unique<TdudPictureCache>()),
      FXMLDoc(std::make_unique<TdudXMLDocument>()), FPageCache(std::make_unique<TStringList>()),
      FWatch(std::make_unique<TdudStoreWatch>([this](TComponent* Gone) { Forget(Gone); })) {
    FXMLDoc->Root()->Name = "preparedreport";
}

// After this call the destruction of Obj reaches Forget through FWatch, which drops the raw
// pointers the store holds to it.
void TdudPreviewPages::Watch(TComponent* Obj) {
    if (Obj) FWatch->FreeNotification(Obj);
}

void TdudPreviewPages::Forget(TComponent* Obj) {
    if (static_cast<TComponent*>(FLastObjectOver) == Obj) FLastObjectOver = nullptr;
    if (FLastDrill == Obj) FLastDrill = nullptr;
    if (static_cast<TComponent*>(FLockedPage) == Obj) FLockedPage = nullptr;
    // A page freed by someone else (a script's Free of PreviewPages.Page[n])
    // leaves the cache; the cache's own release takes the entry out first.
    for (int i = FPageCache->Count() - 1; i >= 0; --i)
        if (FPageCache->Objects(i) == static_cast<TObject*>(Obj)) FPageCache->Delete(i);
}

TdudPreviewPages::~TdudPreviewPages() {
    // The lock goes first, because ClearPageCache puts a locked page back into the cache instead
    // of freeing it.
    FLockedPage = nullptr;
    ClearPageCache();
    ClearSourcePages();
}

TdudCustomEngine* TdudPreviewPages::Engine() const {
    return FReport ? FReport->Engine() : nullptr;
}

void TdudPreviewPages::Clear() {
    // Without the unlock, ClearPageCache would keep the locked page, and it would survive into the
    // next document.
    UnlockPage();
    ClearPageCache();
    ClearSourcePages();
    // The outline's current entry lives in the tree that goes now.
    FOutline->FCurItem = nullptr;
    FXMLDoc->Clear();
    FXMLDoc->Root()->Name = "preparedreport";
    FDictionary->Clear();
    // A picture file the cache cannot delete is reported, not thrown: a
    // file left in the temporary folder must not stop the next report.
    try {
        FPictureCache->Clear();
    } catch (...) {
        ReportDroppedFailure(std::current_exception());
    }
    PostProcessor()->Clear();
    FCurPage = -1;
    FXMLSize = 0;
    FLastY = 0;
    FLastObjectOver = nullptr;
    FLastDrill = nullptr;
    // It pointed into the tree cleared above; AddPage looks it up afresh.
    FPagesItem = nullptr;
    FLogicalPageN = 0;
    // -1 stands for no pages before the pass, which makes ClearFirstPassPages empty whole sections
    // instead of trimming back to a mark.
    FFirstPageIndex = -1;
    FFirstObjectIndex = 0;
    FFirstOutlineIndex = 0;
}

void TdudPreviewPages::Initialize() {
    if (FReport) {
        FPictureCache->SetUseFileCache(FReport->PreviewOptions().PictureCacheInFile);
        FPictureCache->SetTempDir(FReport->EngineOptions().TempDir);
        FXMLDoc->TempDir = FReport->EngineOptions().TempDir;
        FReport->InternalOnProgressStart(ptRunning);
    }
}

// Counterpart of Initialize for the ptRunning progress. Afterwards AddPage can no longer match a
// template page to its source copy, since that lookup goes by OriginalComponent.
void TdudPreviewPages::Finish() {
    FLastY = 0;
    ClearPageCache();
    // The source copies outlive the template pages they were made from.
    for (auto& page : FSourcePages)
        page->SetOriginalComponent(nullptr);
    if (FReport) FReport->InternalOnProgressStop(ptRunning);
}

void TdudPreviewPages::ClearSourcePages() {
    FSourcePages.clear();
}

// The store keeps ownership of the returned page; the pointer is good until ClearSourcePages. An
// index outside the list throws.
TdudReportPage* TdudPreviewPages::SourcePages(int Index) const {
    if (Index < 0 || Index >= SourcePageCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FSourcePages[static_cast<size_t>(Index)].get();
}

// Callers use the result without a null check, so they depend on FindItem giving an element even
// for a section not written yet. PasteObjects asks Find instead, because there absence means
// nothing was cut.
TdudXMLItem* TdudPreviewPages::Section(const std::string& Name) {
    return FXMLDoc->Root()->FindItem(Name);
}

TdudComponent* TdudPreviewPages::GetObject(const std::string& Name) {
    return FDictionary->GetObject(Name);
}

// ---- Pages ------------------------------------------------------------------------------

int TdudPreviewPages::GetCount() {
    return Section("previewpages")->Count();
}

TdudXMLItem* TdudPreviewPages::CurXMLPage() {
    TdudXMLItem* pages = Section("previewpages");
    if (FCurPage < 0 || FCurPage >= pages->Count()) return nullptr;
    TdudXMLItem* page = pages->Items(FCurPage);
    // AddPage or ReleaseCacheEntry may have moved the content out of memory; without loading it
    // here, callers would count and edit an incomplete page.
    FXMLDoc->LoadItem(page);
    return page;
}

// Reverses the naming done in AddPage: "page12" gives source page 12. A bare "page" or another
// name gives nullptr, while a number beyond the source list throws in SourcePages.
TdudReportPage* TdudPreviewPages::SourcePageOf(TdudXMLItem* PageItem) {
    if (!PageItem || PageItem->Name.size() <= 4 || CompareText(PageItem->Name.substr(0, 4), "page") != 0)
        return nullptr;
    // At most five digits of the source number are read back.
    const int n = std::atoi(PageItem->Name.substr(4, 5).c_str());
    return SourcePages(n);
}

void TdudPreviewPages::AddPage(TdudReportPage* Page) {
    FPagesItem = Section("previewpages");
    // Long reports move page elements out of memory once enough text was
    // added since the last move; the first two pages and the last stay.
    if (FReport && FReport->EngineOptions().UseFileCache &&
        FXMLSize > static_cast<int64_t>(FReport->EngineOptions().MaxMemSize) * 1048576) {
        // Walks back from the last page but one and stops at the first element already out, taking
        // those before it as moved by an earlier sweep.
        for (int i = FPagesItem->Count() - 2; i >= 0; --i) {
            TdudXMLItem* item = FPagesItem->Items(i);
            if (!item->Loaded) break;
            FXMLDoc->UnloadItem(item);
        }
        // Counting starts over, so the next sweep waits until another MaxMemSize times 1048576 has
        // been added.
        FXMLSize = 0;
    }

    // When a page already follows the current one, it is reused unless apAdd asks for a new one.
    // With three pages and FCurPage 0, FCurPage becomes 1 and neither a page element nor a logical
    // number is added.
    if (FCurPage + 1 < GetCount() && AddPageAction != apAdd) {
        ++FCurPage;
        return;
    }
    int source = -1;
    for (int i = 0; i < SourcePageCount(); ++i)
        if (FSourcePages[static_cast<size_t>(i)]->OriginalComponent() == Page) source = i;
    // The name carries the index of the source page, so index 2 gives "page2"; a page with no
    // match is filed under source 0.
    TdudXMLItem* item = FPagesItem->Add("page" + std::to_string(source < 0 ? 0 : source));
    // Count already includes the new page, so the third page is the first to be marked.
    if (FPagesItem->Count() > 2) item->Unloadable = true;
    if (FReport) FReport->InternalOnProgress(ptRunning, FCurPage + 1);
    // A request for apAdd thus holds for one added page; later calls may write over following
    // pages again.
    AddPageAction = apWriteOver;
    FCurPage = GetCount() - 1;
    IncLogicalPageNumber();
}

// The count is also the index the next object will get, so a value taken before output can serve
// later as the start for CutObjects or DeleteObjects.
int TdudPreviewPages::GetCurPosition() {
    TdudXMLItem* page = CurXMLPage();
    return page ? page->Count() : 0;
}

void TdudPreviewPages::AddEmptyPage(int Index) {
    TdudXMLItem* pages = Section("previewpages");
    if (pages->Count() == 0 || Index < 0 || Index >= pages->Count()) return;
    auto item = std::make_unique<TdudXMLItem>();
    // Sharing the name gives the blank page the same source page as the one it is put in front of.
    item->Name = pages->Items(Index)->Name;
    pages->InsertItem(Index, item.release());
    // Cache entries are keyed by page index, and the insertion has moved the pages from Index on
    // by one.
    ClearPageCache();
}

void TdudPreviewPages::DeletePage(int Index) {
    TdudXMLItem* pages = Section("previewpages");
    // The last remaining page is not deleted.
    if (pages->Count() < 2 || Index < 0 || Index >= pages->Count()) return;
    // Must come before the deletion: releasing an entry looks up its page element by index, which
    // would then point at a neighbour.
    ClearPageCache();
    // Deleting an element also takes it out of its parent; the loops here that delete until Count
    // falls depend on this.
    delete pages->Items(Index);
}

// ---- Passes -------------------------------------------------------------------------------

void TdudPreviewPages::BeginPass() {
    // Marks where existing output ends, for ClearFirstPassPages to return to. With three pages,
    // the last holding 10 objects, the marks are page 2 and object 10; with no pages the index is
    // -1.
    FFirstPageIndex = GetCount() - 1;
    if (FFirstPageIndex >= 0) {
        TdudXMLItem* page = Section("previewpages")->Items(FFirstPageIndex);
        FXMLDoc->LoadItem(page);
        FFirstObjectIndex = page->Count();
        FFirstOutlineIndex = Section("outline")->Count();
    }
    ResetLogicalPageNumber();
}

// Discards the output of a pass and goes back to the marks of BeginPass: everything if the
// document was empty then, otherwise just what was added after the marks.
void TdudPreviewPages::ClearFirstPassPages() {
    ClearPageCache();
    if (FFirstPageIndex == -1) {
        TdudXMLItem* root = FXMLDoc->Root();
        for (int i = 0; i < root->Count(); ++i) {
            TdudXMLItem* section = root->Items(i);
            // These two sections are kept because they hold what the pass found out, anchor pages
            // and page totals, for the next pass to look up.
            if (CompareText(section->Name, "anchors") == 0 ||
                CompareText(section->Name, "logicalpagenumbers") == 0)
                continue;
            section->Clear();
        }
        FOutline->FCurItem = nullptr;
    } else {
        TdudXMLItem* pages = Section("previewpages");
        if (FFirstPageIndex < pages->Count()) {
            TdudXMLItem* page = pages->Items(FFirstPageIndex);
            // The page that was last at BeginPass may have been moved out since; its objects must
            // be in memory to be trimmed.
            FXMLDoc->LoadItem(page);
            while (page->Count() > FFirstObjectIndex)
                delete page->Items(page->Count() - 1);
        }
        while (pages->Count() > FFirstPageIndex + 1)
            delete pages->Items(pages->Count() - 1);
        TdudXMLItem* outline = Section("outline");
        while (outline->Count() > FFirstOutlineIndex)
            delete outline->Items(outline->Count() - 1);
        // Entries of the pass are gone; the outline starts again at the top.
        FOutline->FCurItem = nullptr;
    }
    // Must run while FCurPage still points into the pass: the totals are written from there down
    // to FFirstPageIndex, and the loop would do nothing once both are equal.
    ResetLogicalPageNumber();
    FCurPage = FFirstPageIndex;
    FXMLSize = 0;
}

// ---- Logical page numbers ---------------------------------------------------------------------

void TdudPreviewPages::IncLogicalPageNumber() {
    TdudCustomEngine* engine = Engine();
    // The final pass of a double-pass report reuses the entries of the first; adding more would
    // break the match between entry and page index.
    if (engine && engine->FinalPass && FReport && FReport->EngineOptions().DoublePass) return;
    ++FLogicalPageN;
    Section("logicalpagenumbers")->Add("page")->SetProp("n", std::to_string(FLogicalPageN));
}

void TdudPreviewPages::ResetLogicalPageNumber() {
    TdudCustomEngine* engine = Engine();
    if (engine && engine->FinalPass && FReport && FReport->EngineOptions().DoublePass) return;
    TdudXMLItem* numbers = Section("logicalpagenumbers");
    // Closes a run of page numbers by writing its total back. After pages numbered 1, 2 and 3,
    // FLogicalPageN is 3, and "t" becomes 3 on those entries, last to first.
    for (int i = FCurPage; i > FFirstPageIndex; --i) {
        if (i < 0 || i >= numbers->Count()) continue;
        TdudXMLItem* item = numbers->Items(i);
        item->SetProp("t", std::to_string(FLogicalPageN));
        // Number 1 is where the run began; entries before it belong to earlier runs and keep their
        // totals.
        if (item->Prop("n") == "1") break;
    }
    FLogicalPageN = 0;
}

int TdudPreviewPages::GetLogicalPageNo() {
    TdudXMLItem* numbers = Section("logicalpagenumbers");
    if (FCurPage >= 0 && FCurPage < numbers->Count()) return IntProp(numbers->Items(FCurPage), "n");
    // With no entry for the page, the number is its distance from FirstPage, counted from 1.
    return FCurPage - FirstPage + 1;
}

int TdudPreviewPages::GetLogicalTotalPages() {
    TdudXMLItem* numbers = Section("logicalpagenumbers");
    // "t" is written when ResetLogicalPageNumber closes the run, so a page of a run still open has
    // no total yet.
    if (FCurPage >= 0 && FCurPage < numbers->Count()) return IntProp(numbers->Items(FCurPage), "t");
    TdudCustomEngine* engine = Engine();
    return (engine ? engine->TotalPages : 0) - FirstPage;
}

// ---- Anchors ------------------------------------------------------------------------------------

void TdudPreviewPages::AddAnchor(const std::string& Text, double CurY) {
    TdudXMLItem* item = Section("anchors")->Add("item");
    item->SetProp("text", Text);
    // Stored counting from 0; GetAnchorPage adds 1 when it reports the page.
    item->SetProp("page", std::to_string(FCurPage));
    item->SetProp("top", std::to_string(RoundInt(CurY)));
}

TdudXMLItem* TdudPreviewPages::FindAnchor(const std::string& Text) {
    TdudXMLItem* anchors = Section("anchors");
    // The search runs backwards, so of several anchors with the same text the latest added wins.
    // Case is ignored.
    for (int i = anchors->Count() - 1; i >= 0; --i)
        if (AnsiSameText(anchors->Items(i)->Prop("text"), Text)) return anchors->Items(i);
    return nullptr;
}

TdudXMLItem* TdudPreviewPages::FindAnchorRoot() {
    return Section("anchors");
}

int TdudPreviewPages::GetAnchorPage(const std::string& Text) {
    TdudXMLItem* item = FindAnchor(Text);
    // An unknown anchor reports page 1, the same as an anchor on the first page.
    return item ? IntProp(item, "page") + 1 : 1;
}

// Index of the last anchor, or -1 with none. Passed later as From to ShiftAnchors or
// DeleteAnchors, it leaves the anchors existing now alone and affects those added after.
int TdudPreviewPages::GetAnchorCurPosition() {
    return Section("anchors")->Count() - 1;
}

void TdudPreviewPages::ShiftAnchors(int From, int NewTop) {
    TdudXMLItem* anchors = Section("anchors");
    if (From + 1 < 0 || From + 1 >= anchors->Count()) return;
    // Read before the loop, which overwrites this very anchor. With tops 700 and 720 and NewTop
    // 50, the results are 50 and 70, each one page further on.
    const int base = IntProp(anchors->Items(From + 1), "top");
    for (int i = From + 1; i < anchors->Count(); ++i) {
        TdudXMLItem* item = anchors->Items(i);
        item->SetProp("page", std::to_string(IntProp(item, "page") + 1));
        item->SetProp("top", std::to_string(NewTop + IntProp(item, "top") - base));
    }
}

// Keeps the anchors up to and including From; -1 removes them all.
void TdudPreviewPages::DeleteAnchors(int From) {
    TdudXMLItem* anchors = Section("anchors");
    if (From + 1 < 0 || From + 1 >= anchors->Count()) return;
    while (anchors->Count() > From + 1)
        delete anchors->Items(anchors->Count() - 1);
}

// ---- Moving objects between pages -------------------------------------------------------------

void TdudPreviewPages::CutObjects(int APosition) {
    TdudXMLItem* page = CurXMLPage();
    if (!page) return;
    TdudXMLItem* cut = Section("cutted");
    // AddItem takes the element out of the page, so the next one slides into APosition and the
    // loop ends as Count shrinks. The order is kept.
    while (APosition >= 0 && APosition < page->Count())
        cut->AddItem(page->Items(APosition));
}

void TdudPreviewPages::PasteObjects(double X, double Y) {
    TdudXMLItem* root = FXMLDoc->Root();
    const int at = root->Find("cutted");
    if (at < 0) return;
    TdudXMLItem* cut = root->Items(at);
    TdudXMLItem* page = CurXMLPage();
    if (cut->Count() > 0 && page) {
        const TdudXMLItem* first = cut->Items(0);
        // One shift is worked out from the first object and applied to all, which keeps their
        // layout. If the first has "t" 900 and Y is 100, the shift is -800, and an object at 930
        // lands at 130.
        double corrX = X - FloatProp(first, "l");
        // A null band that starts left of the page keeps its place.
        if (first->Name == "TdudNullBand" && corrX < 0 && X == 0) corrX = 0;
        const double corrY = Y - FloatProp(first, "t");
        while (cut->Count() > 0) {
            // Index 0 each time, since AddItem below moves the element over to the page.
            TdudXMLItem* item = cut->Items(0);
            if (corrX != 0) item->SetProp("l", FloatText(FloatProp(item, "l") + corrX));
            item->SetProp("t", FloatText(FloatProp(item, "t") + corrY));
            page->AddItem(item);
        }
    }
    // Removes the section itself, so a second paste finds nothing and returns early.
    delete cut;
}

void TdudPreviewPages::DeleteObjects(int APosition) {
    TdudXMLItem* page = CurXMLPage();
    if (!page || APosition < 0) return;
    while (page->Count() > APosition)
        delete page->Items(page->Count() - 1);
}

// ---- Columns and page sizes -----------------------------------------------------------------------

void TdudPreviewPages::UpdatePageLastColumn(int aColumn, double aColumnPos, bool aReset) {
    TdudXMLItem* page = CurXMLPage();
    if (!page) return;
    // Without aReset a zero leaves the stored column as it is; going back to column 0 needs
    // aReset.
    if (aReset || aColumn > 0) page->SetProp("c", std::to_string(aColumn));
    if (aReset || aColumnPos != 0) page->SetProp("cp", FloatText(aColumnPos));
}

// A value the page does not hold leaves its argument untouched, so callers must set both
// beforehand.
void TdudPreviewPages::GetLastColumnPos(int& aColumn, double& ColumnPos) {
    TdudXMLItem* page = CurXMLPage();
    if (!page) return;
    if (page->PropExists("c")) aColumn = IntProp(page, "c");
    if (page->PropExists("cp")) ColumnPos = FloatProp(page, "cp");
}

void TdudPreviewPages::UpdatePageDimension(int Index, double Width, double Height,
                                           TPrinterOrientation AOrientation) {
    (void)AOrientation;
    // The size goes on this page's own element and not on the source page, so other pages made
    // from the same source keep theirs.
    TdudXMLItem* pages = Section("previewpages");
    if (Index < 0 || Index >= pages->Count()) return;
    TdudXMLItem* page = pages->Items(Index);
    page->SetProp("PaperSize", "256");
    page->SetProp("PaperWidth", dudFloatToStr(Width));
    page->SetProp("PaperHeight", dudFloatToStr(Height));
}

// ---- Page cache ---------------------------------------------------------------------------------------

int TdudPreviewPages::PageCacheIndex(int Position) const {
    // The text of a cache entry is the page index; its position in the list is something else.
    return std::atoi(FPageCache->Get(Position).c_str());
}

void TdudPreviewPages::LockPage() {
    UnlockPage();
    // Locks the entry at position 0. With an empty cache nothing is locked, as the previous lock
    // was already dropped.
    if (FPageCache->Count() > 0) FLockedPage = static_cast<TdudReportPage*>(FPageCache->Objects(0));
}

void TdudPreviewPages::UnlockPage() {
    FLockedPage = nullptr;
}

void TdudPreviewPages::ReleaseCacheEntry(int Position) {
    auto* page = static_cast<TdudReportPage*>(FPageCache->Objects(Position));
    // Read before the entry is deleted below, as the key goes with it.
    const int index = PageCacheIndex(Position);
    if (FReport && FReport->EngineOptions().UseFileCache) {
        TdudXMLItem* pages = Section("previewpages");
        if (index >= 0 && index < pages->Count() && pages->Items(index)->Unloadable)
            FXMLDoc->UnloadItem(pages->Items(index));
    }
    // The entry goes before the page, so that Forget, if the deletion calls it, finds nothing to
    // remove and cannot shift positions under a caller's loop.
    FPageCache->Delete(Position);
    delete page;
    // Both may point at objects of the page just freed.
    FLastObjectOver = nullptr;
    FLastDrill = nullptr;
}

void TdudPreviewPages::ClearPageCache() {
    std::string lockedKey;
    for (int i = FPageCache->Count() - 1; i >= 0; --i) {
        if (FLockedPage && FPageCache->Objects(i) == FLockedPage) {
            lockedKey = FPageCache->Get(i);
            // Takes the locked page out of the list without freeing it; it is put back under the
            // same key at the end.
            FPageCache->Delete(i);
            continue;
        }
        ReleaseCacheEntry(i);
    }
    FPageCache->Clear();
    if (FLockedPage) FPageCache->AddObject(lockedKey, FLockedPage);
    FLastObjectOver = nullptr;
    FLastDrill = nullptr;
}
