// The object side of the prepared pages store: source copies of template
// objects, objects written as differences against them, pages rebuilt
// from their elements, page drawing, editing and appending another report.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/Text.h"
#include "gui/Images.h"
#include "platform/ScopeExit.h"
#include "report/dudBands.h"
#include "report/dudPostProcessor.h"
#include "report/dudTypInfo.h"
#include "report/dudUtils.h"
#include "report/dudXML.h"
#include "report/dudXMLSerializer.h"
#include "report/preview/dudPictureCache.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"

namespace {

// Device coordinates are held within +-2^29 (NaN counts as 0), where the
// canvas can still offset a rectangle and take its width, whatever size a
// stored page claims and however far it is zoomed.
int RoundInt(double Value) {
    constexpr double limit = 1 << 29;
    if (std::isnan(Value)) return 0;
    // The clamp has to come before the cast, since casting a double that an int cannot hold is
    // undefined.
    return static_cast<int>(std::nearbyint(std::clamp(Value, -limit, limit)));
}

// A page's side in pixels, held within the paper a page may have: a
// prepared report read from a file may claim any size.
int PageExtent(double Pixels) {
    // Tested separately because clamp lets NaN through.
    if (std::isnan(Pixels)) return 0;
    return RoundInt(std::clamp(Pixels, 0.0, dudMaxPaperSide * fr01cm));
}

// An item with one of these names holds a complete page; any other name refers to a source page
// that the item's text and children build on.
bool IsWholePageName(const std::string& Name) {
    return Name == "TdudReportPage" || Name == "TdudDMPPage";
}

// An absent, empty or unreadable value gives Default, so a damaged number does not stop the
// caller.
double FloatPropOr(const TdudXMLItem* Item, const char* Name, double Default) {
    if (!Item->PropExists(Name)) return Default;
    const std::string s = Item->Prop(Name);
    if (s.empty()) return Default;
    try {
        return dudStrToFloat(s);
    } catch (const EConvertError&) {
        return Default;
    }
}

// A new object of Source's class under Owner.
TdudComponent* NewOfSameClass(TdudComponent* Source, TComponent* Owner) {
    const TdudClassInfo* info = dudClassInfoOf(Source);
    if (!info || !info->CanCreate())
        throw EClassNotFound(std::string("Class ") + Source->ClassName() + " not found");
    return static_cast<TdudComponent*>(info->Create(Owner));
}

// The one-object text form a source copy keeps: just the class name for
// objects that always store every attribute.
std::string SourceText(TdudComponent* Copy) {
    if (dudIn(Copy->frComponentStyle(), csDefaultDiff)) return Copy->ClassName();
    TdudXMLSerializer serializer(nullptr);
    return serializer.WriteComponentStr(Copy);
}

// The short-name base of a copy: "b" for bands, else the first letter of
// its base name.
std::string DictionaryBase(TdudComponent* Copy) {
    if (dynamic_cast<TdudBand*>(Copy)) return "b";
    // A base name of "Memo" gives "m", and an empty one gives "o".
    const std::string base = Copy->BaseName();
    return base.empty() ? std::string("o") : LowerCase(base.substr(0, 1));
}

// Copies Source (visible in the preview) and its visible children under
// Parent; objects without a copy get their hook called.
void CopyTree(TdudComponent* Source, TdudComponent* Parent,
              std::vector<std::pair<TdudComponent*, TdudComponent*>>& Made) {
    for (int i = 0; i < Source->Objects().Count(); ++i) {
        TdudComponent* child = Source->Objects()[i];
        if (!dudIn(child->frComponentStyle(), csPreviewVisible)) {
            child->AddSourceObjects();
            // The walk does not go down into such an object, so its children get no copies either.
            continue;
        }
        TdudComponent* copy = NewOfSameClass(child, Parent);
        auto* picture = dynamic_cast<TdudPictureView*>(child);
        // The picture data stay with the template object.
        const bool stored = picture ? picture->IsPictureStored : false;
        if (picture) picture->IsPictureStored = false;
        {
            // The flag is off only during Assign, and the guard restores it on the template even
            // if Assign throws.
            platform::ScopeExit cleanup([&] {
                if (picture) picture->IsPictureStored = stored;
            });
            copy->Assign(child);
        }
        // Pictures live in the picture cache, never in the source copies.
        if (auto* pictureCopy = dynamic_cast<TdudPictureView*>(copy)) pictureCopy->Picture().Clear();
        copy->SetName(child->Name());
        // Template first, copy second, and a parent's pair before those of its children.
        Made.emplace_back(child, copy);
        CopyTree(child, copy, Made);
    }
}

} // namespace

// ---- Source copies ---------------------------------------------------------------------

void TdudPreviewPages::AddSourcePage(TdudReportPage* Page) {
    // Owned here until it is pushed to FSourcePages, so an exception while copying frees the
    // partial page.
    std::unique_ptr<TdudReportPage> copy(static_cast<TdudReportPage*>(NewOfSameClass(Page, nullptr)));
    copy->Assign(Page);
    copy->SetName(Page->Name());
    std::vector<std::pair<TdudComponent*, TdudComponent*>> made;
    CopyTree(Page, copy.get(), made);
    // UpdatePageDimensions uses this link to find the copy that belongs to a template page.
    copy->SetOriginalComponent(Page);
    // Taken before the push, so the first page gets index 0 and its object Memo1 is registered as
    // "Page0.Memo1".
    const int index = SourcePageCount();
    FSourcePages.push_back(std::move(copy));

    for (auto& [templ, c] : made) {
        // The link goes both ways: DoAddObject compares the template object with its copy, and
        // BandExists gets from the copy back to the template band.
        templ->SetOriginalComponent(c);
        c->SetOriginalComponent(templ);
        const std::string base = DictionaryBase(c);
        const std::string alias =
            FDictionary->AddUnique(base, "Page" + std::to_string(index) + "." + c->Name(), c);
        if (auto* memo = dynamic_cast<TdudCustomMemoView*>(c)) {
            // A source copy never reads data.
            memo->SetDataSet(nullptr);
            memo->SetDataField("");
        }
        // From here on the base name holds the copy's stored text, which DoObjects reads to
        // rebuild the object. So it is set only after DictionaryBase has used the real base name
        // and after the memo's data link is cleared.
        c->SetBaseName(SourceText(c));
        c->SetAliasName(alias);
        // Both sides carry the alias, because DoAddObject takes the item name from the template
        // object.
        templ->SetAliasName(alias);
    }
}

// Registers one more object on the last source page, under a unique name. Only Obj itself is
// copied, not its children, and without a source page nothing happens.
void TdudPreviewPages::AddToSourcePage(TdudComponent* Obj) {
    if (!Obj || FSourcePages.empty()) return;
    TdudReportPage* last = FSourcePages.back().get();
    TdudComponent* copy = NewOfSameClass(Obj, last);
    copy->Assign(Obj);
    copy->CreateUniqueName();
    const std::string base = LowerCase(copy->BaseName().substr(0, 1));
    const std::string alias = FDictionary->AddUnique(
        base.empty() ? "o" : base, "Page" + std::to_string(SourcePageCount() - 1) + "." + copy->Name(), copy);
    copy->SetBaseName(SourceText(copy));
    Obj->SetOriginalComponent(copy);
    copy->SetAliasName(alias);
    Obj->SetAliasName(alias);
}

// ---- Writing objects -------------------------------------------------------------------

void TdudPreviewPages::DoAddObject(TdudComponent* Obj, TdudXMLItem* Parent, bool WholePage) {
    // A hidden object is left out together with everything below it, as the return comes before
    // the recursion.
    if (!Obj->Visible() || !dudIn(Obj->frComponentStyle(), csPreviewVisible)) return;
    TdudXMLItem* item = Parent->Add();
    TdudComponent* source = Obj->OriginalComponent();
    // Without a source copy, or on a whole page, the item has to stand alone, so it gets the class
    // name and full attributes. Otherwise the alias and the differences are enough.
    if (!source || WholePage) {
        item->Name = Obj->ClassName();
        item->Text = Obj->AllDiff(nullptr);
    } else {
        item->Name = Obj->AliasName();
        TdudCustomEngine* engine = Engine();
        // A store without an engine is treated as being in the final pass.
        const bool finalPass = !engine || engine->FinalPass;
        // The source text of csDefaultDiff objects is just a class name, so in the final pass
        // AllDiff is used for them: there are no stored attributes to fall back on.
        if (!finalPass)
            item->Text = Obj->InternalDiff(source);
        else if (dudIn(Obj->frComponentStyle(), csDefaultDiff))
            item->Text = Obj->AllDiff(source);
        else
            item->Text = Obj->Diff(source);
    }
    // Adds an estimate of the memory used: the length of both strings plus a fixed amount per
    // item.
    FXMLSize += static_cast<int64_t>(item->Name.size() + item->Text.size() + sizeof(TdudXMLItem) + 16);
    for (int i = 0; i < Obj->Objects().Count(); ++i)
        DoAddObject(Obj->Objects()[i], item, WholePage);
}

void TdudPreviewPages::AddObject(TdudComponent* Obj) {
    // Does nothing without a current page. The form of that page decides whether Obj is written in
    // full or as differences.
    TdudXMLItem* page = CurXMLPage();
    if (!Obj || !page) return;
    DoAddObject(Obj, page, IsWholePageName(page->Name));
}

void TdudPreviewPages::AddPicture(TdudPictureView* Picture) {
    FPictureCache->AddPicture(Picture);
}

// ---- Reading the current page -------------------------------------------------------------

double TdudPreviewPages::GetLastY(double ColumnPosition) {
    // Measures the stored items without rebuilding the page. An attribute missing from an item
    // equals that of the source copy, so the copy's value is the default: a band stored with t 100
    // and no h, whose copy is 20 high, ends at 120.
    double result = 0;
    if (TdudXMLItem* page = CurXMLPage()) {
        for (int i = 0; i < page->Count(); ++i) {
            const TdudXMLItem* item = page->Items(i);
            auto* band = dynamic_cast<TdudBand*>(FDictionary->GetObject(item->Name));
            // Page footers and overlays do not count towards the position, nor do items whose name
            // leads to no band.
            if (!band || dynamic_cast<TdudPageFooter*>(band) || dynamic_cast<TdudOverlay*>(band)) continue;
            const double left = FloatPropOr(item, "l", band->Left());
            // Position 0 accepts bands of all columns. Another position accepts those whose left
            // edge lies within 0.001 of it, plus page headers and report titles wherever they
            // start.
            if (ColumnPosition == 0 || std::fabs(ColumnPosition - left) < 0.001 ||
                dynamic_cast<TdudPageHeader*>(band) || dynamic_cast<TdudReportTitle*>(band)) {
                const double bottom =
                    FloatPropOr(item, "t", band->Top()) + FloatPropOr(item, "h", band->Height());
                if (bottom > result) result = bottom;
            }
        }
    }
    // FLastY stands in when no band on the page gave a position; AddFrom sets it for appended
    // pages.
    if (result == 0 && FLastY != 0) result = FLastY;
    return result;
}

// Looks for Band among the current page's items through the link from source copy to template.
// Page footers and column footers match by kind, so one footer on the page answers for another of
// the same kind.
bool TdudPreviewPages::BandExists(TdudBand* Band) {
    TdudXMLItem* page = CurXMLPage();
    if (!page || !Band) return false;
    for (int i = 0; i < page->Count(); ++i) {
        TdudComponent* obj = FDictionary->GetObject(page->Items(i)->Name);
        if (!obj) continue;
        if (obj->OriginalComponent() == Band) return true;
        if (dynamic_cast<TdudPageFooter*>(obj) && dynamic_cast<TdudPageFooter*>(Band)) return true;
        if (dynamic_cast<TdudColumnFooter*>(obj) && dynamic_cast<TdudColumnFooter*>(Band)) return true;
    }
    return false;
}

// ---- Page sizes ------------------------------------------------------------------------------

TPoint TdudPreviewPages::GetPageSize(int Index) {
    TdudXMLItem* pages = Section("previewpages");
    if (Index < 0 || Index >= pages->Count()) return TPoint{0, 0};
    TdudXMLItem* item = pages->Items(Index);
    // A whole page has no source copy to ask for its size, so it is rebuilt or taken from the
    // cache; for other pages the source page is enough.
    TdudComponent* page = IsWholePageName(item->Name) ? GetPage(Index) : SourcePageOf(item);
    if (!page) return TPoint{0, 0};
    TPoint size{PageExtent(page->Width()), PageExtent(page->Height())};
    // The name PaperWidth alone takes ten characters, so a shorter text cannot hold a paper size
    // of its own.
    if (item->Text.size() > 10) {
        if (!item->Prop("PaperWidth").empty())
            size.X = PageExtent(FloatPropOr(item, "PaperWidth", 0) * fr01cm);
        if (!item->Prop("PaperHeight").empty())
            size.Y = PageExtent(FloatPropOr(item, "PaperHeight", 0) * fr01cm);
    }
    return size;
}

void TdudPreviewPages::UpdatePageDimensions(TdudReportPage* Page, double Width, double Height) {
    for (auto& copy : FSourcePages) {
        if (copy->OriginalComponent() != Page) continue;
        // An endless page with nothing on it is no narrower than a page
        // may be.
        const double w = std::max(dudMinPaperSide, Width / fr01cm),
                     h = std::max(dudMinPaperSide, Height / fr01cm);
        copy->SetSizeAndDimensions(DMPAPER_USER, w, h);
        // The stored text form carries the same three values.
        if (!copy->BaseName().empty()) {
            // A scratch item that lets SetProp change single attributes inside the text, leaving
            // the rest of it as it was.
            TdudXMLItem holder;
            holder.Text = copy->BaseName();
            holder.SetProp("PaperSize", "256");
            holder.SetProp("PaperWidth", dudFloatToStr(w));
            holder.SetProp("PaperHeight", dudFloatToStr(h));
            copy->SetBaseName(holder.Text);
        }
    }
}

// ---- Rebuilding pages ------------------------------------------------------------------------------

void TdudPreviewPages::DoObjects(TdudXMLItem* Item, TdudComponent* Owner) {
    // Rebuilds the children of Item under Owner and calls itself for each level below. A child's
    // name is an alias with a source copy, an alias whose copy is gone, or a class name with full
    // attributes.
    TdudXMLSerializer serializer(nullptr);
    serializer.OldFormat = FXMLDoc->OldVersion;
    for (int i = 0; i < Item->Count(); ++i) {
        TdudXMLItem* child = Item->Items(i);
        TdudComponent* obj = nullptr;
        if (TdudComponent* source = FDictionary->GetObject(child->Name)) {
            // The source's stored text comes first and the item's differences after it, so the
            // differences are read last.
            obj = serializer.ReadComponentStr(Owner, source->BaseName() + " " + child->Text, true);
            // An object that cannot be read is skipped together with its children.
            if (!obj) continue;
            obj->SetName(source->Name());
            // Source copies hold no picture data, so a picture still empty after reading is filled
            // from the cache.
            if (auto* picture = dynamic_cast<TdudPictureView*>(obj))
                if (picture->Picture().Empty()) FPictureCache->GetPicture(picture);
        } else if (!FDictionary->GetSourceName(child->Name).empty()) {
            // A short name whose source object is gone: nothing to rebuild.
            continue;
        } else {
            obj = serializer.ReadComponentStr(Owner, child->Name + " " + child->Text, true);
            if (!obj) continue;
        }
        if (auto* memo = dynamic_cast<TdudCustomMemoView*>(obj)) memo->ApplyPreviewHighlight();
        // A deferred or duplicate-handled value takes its text from the
        // dictionary now, so that every reader of the page (drawing, search,
        // export) sees the final text; a duplicate merged or hidden away is
        // gone after this call.
        if (PostProcessor()->LoadValue(obj)) continue;
        if (obj->Parent() != Owner) obj->SetParent(Owner);
        // ModifyObject follows this link to write an edited object back into its item.
        obj->SetSerializedItem(child);
        DoObjects(child, obj);
        // Called only once the children are in place.
        obj->UpdateBounds();
    }
}

// Builds a new page that belongs to the caller and never looks in the cache: GetPage stores the
// result there, CopyOfPage hands it out. Throws if the item names a source page that cannot be
// found.
TdudReportPage* TdudPreviewPages::RebuildPage(int Index) {
    TdudXMLItem* item = Section("previewpages")->Items(Index);
    // An item may be unloaded to save memory, so its content is brought in before its name, text
    // and children are read.
    FXMLDoc->LoadItem(item);
    std::unique_ptr<TdudReportPage> page(TdudReportPage::CreateInPreview(nullptr, FReport));
    if (IsWholePageName(item->Name)) {
        TdudXMLSerializer serializer(nullptr);
        serializer.OldFormat = FXMLDoc->OldVersion;
        serializer.ReadRootComponent(page.get(), item);
    } else {
        TdudReportPage* source = SourcePageOf(item);
        if (!source) throw EListError("List index out of bounds (" + item->Name + ")");
        // The source page's settings come first, then the item's own differences, then the
        // objects, so that each step can build on the one before.
        page->Assign(source);
        page->SetName(source->Name());
        if (item->Text.size() > 10) {
            TdudXMLSerializer serializer(nullptr);
            serializer.OldFormat = FXMLDoc->OldVersion;
            serializer.XMLToObj(item->Text, page.get());
        }
        DoObjects(item, page.get());
    }
    // Alignment waits until the objects exist, as it works on the page's children.
    page->AlignChildren(false, page->MirrorMode);
    return page.release();
}

// Returns a page that the cache keeps; callers must not free it. An index out of range gives null.
TdudReportPage* TdudPreviewPages::GetPage(int Index) {
    if (GetCount() == 0 || Index < 0 || Index >= GetCount()) return nullptr;
    // A locked page holds slot 0, so others move to slot 1. With pages 4, 7, 2 cached and 4
    // locked, asking for page 2 swaps it with 7 and leaves 4, 2, 7.
    const int insertAt = FLockedPage ? 1 : 0;
    TdudCustomEngine* engine = Engine();
    const std::string key = std::to_string(Index);
    // While the engine runs, the page is rebuilt on each call instead of being taken from the
    // cache, because its items may still change.
    if (!(engine && engine->Running)) {
        const int at = FPageCache->IndexOf(key);
        if (at >= 0) {
            auto* page = static_cast<TdudReportPage*>(FPageCache->Objects(at));
            // Recently used pages gather at the front; the locked page
            // keeps its place.
            if (FPageCache->Count() > 1 && page != FLockedPage && at != insertAt &&
                insertAt < FPageCache->Count())
                FPageCache->Exchange(at, insertAt);
            return page;
        }
    }
    TdudReportPage* page = RebuildPage(Index);
    FPageCache->InsertObject(std::min(insertAt, FPageCache->Count()), key, page);
    page->InPreviewCache = true;
    Watch(page);
    // Runs of duplicates do not cross pages, and the first view of a run
    // lives only as long as its page.
    PostProcessor()->ResetSuppressed();
    const int limit = FReport ? FReport->PreviewOptions().PagesInCache : 50;
    // Releases at most the last entry, the one that has drifted furthest from the front, and never
    // the locked page or the one about to be returned. The cache can therefore stay above the
    // limit for a while.
    if (FPageCache->Count() > limit && FPageCache->Count() > 1) {
        const int last = FPageCache->Count() - 1;
        if (FPageCache->Objects(last) != FLockedPage && FPageCache->Objects(last) != page)
            ReleaseCacheEntry(last);
    }
    return page;
}

// ---- Drawing ----------------------------------------------------------------------------------------

// Whether a view's rectangle, enlarged by 20 device pixels on each side,
// meets the page's clip rectangle: views wholly outside it are not drawn.
bool TdudPreviewPages::ViewVisible(TdudView* View, const TRect& Clip, double ScaleX, double ScaleY,
                                   double OffsetX, double OffsetY) {
    // A memo that is not clipped can draw below its own frame, so the height of its text counts
    // where it is larger.
    double height = View->Height();
    if (auto* memo = dynamic_cast<TdudCustomMemoView*>(View); memo && !memo->Clipped)
        height = std::max(height, memo->CalcHeight());
    // Rounded as device coordinates but kept as doubles: a stored size or
    // place may be far beyond what an int holds (NaN is never visible).
    const double dx = std::nearbyint(OffsetX), dy = std::nearbyint(OffsetY);
    const double left = std::nearbyint(View->AbsLeft() * ScaleX) - 20 + dx;
    const double top = std::nearbyint(View->AbsTop() * ScaleY) - 20 + dy;
    const double right = std::nearbyint((View->AbsLeft() + View->Width()) * ScaleX + 20) + dx;
    const double bottom = std::nearbyint((View->AbsTop() + height) * ScaleY + 20) + dy;
    // The margin of 20 shifts the limit: a view ending 15 pixels left of the clip is still drawn,
    // one ending 25 pixels left is not.
    return left <= Clip.Right && right >= Clip.Left && top <= Clip.Bottom && bottom >= Clip.Top;
}

void TdudPreviewPages::DrawPage(int Index, TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                double OffsetY, bool bHighlightEditable) {
    TdudReportPage* page = GetPage(Index);
    if (!page) return;
    // The margins are swapped in the cached page itself, so that Draw and the offsets below see
    // them mirrored. They must be put back, or the next drawing would start from swapped values.
    const double savedLeft = page->LeftMargin, savedRight = page->RightMargin;
    if (page->MirrorMargins && (Index % 2) == 1) std::swap(page->LeftMargin, page->RightMargin);
    const bool isPrinting = dynamic_cast<TdudPrinterCanvas*>(&Canvas) != nullptr;
    const TRect pageRect{RoundInt(OffsetX), RoundInt(OffsetY),
                         RoundInt(page->PaperWidth() * fr01cm * ScaleX + OffsetX) - 1,
                         RoundInt(page->PaperHeight() * fr01cm * ScaleY + OffsetY) - 1};
    // Clipping applies to the screen only; a printer canvas is neither clipped nor has its state
    // saved, which the guard below mirrors.
    if (!isPrinting) {
        Canvas.SaveState();
        Canvas.IntersectClipRect(pageRect);
    }
    platform::ScopeExit cleanup([&] {
        page->LeftMargin = savedLeft;
        page->RightMargin = savedRight;
        if (!isPrinting) Canvas.RestoreState();
    });
    page->SetIsPrinting(isPrinting);
    page->Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    // Draw above takes the corner of the paper, while the views are placed from the corner inside
    // the margins, so the offsets move only now.
    OffsetX += page->LeftMargin * fr01cm * ScaleX;
    OffsetY += page->TopMargin * fr01cm * ScaleY;
    const int total = GetCount();
    // Goes over a copy of the list, so that a change to the page's list while a view draws does
    // not upset the loop.
    for (TdudComponent* c : std::vector<TdudComponent*>(page->AllObjects())) {
        auto* view = dynamic_cast<TdudView*>(c);
        if (!view) continue;
        // When printing, this test is skipped, so views are not left out for lying outside the
        // page rectangle.
        if (!isPrinting && !ViewVisible(view, pageRect, ScaleX, ScaleY, OffsetX, OffsetY)) continue;
        if (!dudIn(view->Visibility(), isPrinting ? vsPrint : vsPreview)) continue;
        view->SetIsPrinting(isPrinting);
        if (auto* memo = dynamic_cast<TdudCustomMemoView*>(view)) {
            memo->SetTotalPages(total);
            memo->SetCopyNo(CopyNo);
            memo->SetPrintScale(PrintScale);
        }
        // A view marked as owner-drawn is not drawn here, though its print state is still set and
        // reset.
        if (!view->IsOwnerDraw()) {
            const bool highlighted = bHighlightEditable && !dudIn(view->Restrictions(), rfDontEditInPreview);
            view->InteractiveDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY, highlighted, clTransparent);
        }
        view->SetIsPrinting(false);
    }
}

// ---- Editing ----------------------------------------------------------------------------------------

void TdudPreviewPages::ModifyObject(TdudComponent* Component) {
    // An object without a stored item has no place to be written to, so the call does nothing.
    if (!Component || !Component->SerializedItem()) return;
    TdudXMLItem* item = Component->SerializedItem();
    TdudComponent* source = FDictionary->GetObject(item->Name);
    // Without a source, for csDefaultDiff objects and for pictures all attributes are written; for
    // others the differences from the source copy are enough to rebuild them.
    if (!source || dudIn(Component->frComponentStyle(), csDefaultDiff) ||
        dynamic_cast<TdudPictureView*>(Component))
        item->Text = Component->AllDiff(source);
    else
        item->Text = Component->Diff(source);
    // An edited page must never be unloaded, or the edit would be lost.
    TdudXMLItem* pages = Section("previewpages");
    // Climbs from the object's item to the ancestor directly below the section, which is the item
    // of its page.
    for (TdudXMLItem* p = item; p; p = p->Parent())
        if (p->Parent() == pages) p->Unloadable = false;
}

// Replaces the stored page with Page written in full, together with its objects. Page is only
// read, so the caller keeps it.
void TdudPreviewPages::ModifyPage(int Index, TdudReportPage* Page) {
    TdudXMLItem* pages = Section("previewpages");
    if (!Page || Index < 0 || Index >= pages->Count()) return;
    TdudXMLItem* item = pages->Items(Index);
    FXMLDoc->LoadItem(item);
    item->Clear();
    item->Text.clear();
    TdudXMLSerializer serializer(nullptr);
    serializer.WriteRootComponent(Page, true, item);
    item->Unloadable = false;
    item->Loaded = true;
    // Comes last for two reasons: cached objects may still point to the items that Clear removed,
    // and Page may itself be a cached page, needed until it has been written.
    ClearPageCache();
}

// The copy stands outside the cache and belongs to the caller, so changing it leaves the page on
// display alone. Out of range gives null.
std::unique_ptr<TdudReportPage> TdudPreviewPages::CopyOfPage(int Index) {
    if (Index < 0 || Index >= GetCount()) return nullptr;
    return std::unique_ptr<TdudReportPage>(RebuildPage(Index));
}

void TdudPreviewPages::AddFrom(TdudReport* Report) {
    auto* other = Report ? dynamic_cast<TdudPreviewPages*>(Report->PreviewPages()) : nullptr;
    // Appending a store to itself would never end, because the loop below asks for the count again
    // each round while pages are being added. An empty target is left empty.
    if (!other || other == this || GetCount() == 0) return;
    // Taken before pages are added. With 5 pages here, an anchor or outline entry on page 2 of the
    // other report moves to page 7.
    const int offset = GetCount();
    TdudXMLItem* pages = Section("previewpages");
    TdudXMLSerializer serializer(nullptr);
    for (int i = 0; i < other->GetCount(); ++i) {
        TdudReportPage* page = other->GetPage(i);
        TdudXMLItem* item = pages->Add();
        // Pages are written in full, because aliases from the other store's dictionary have no
        // meaning in this one.
        serializer.WriteRootComponent(page, true, item);
        item->Unloadable = false;
    }
    TdudXMLItem* anchors = other->Section("anchors");
    for (int i = 0; i < anchors->Count(); ++i) {
        const TdudXMLItem* a = anchors->Items(i);
        TdudXMLItem* copy = Section("anchors")->Add("item");
        copy->SetProp("text", a->Prop("text"));
        copy->SetProp("page", std::to_string(std::atoi(a->Prop("page").c_str()) + offset));
        copy->SetProp("top", a->Prop("top"));
    }
    // The other outline, depth first, on the appended pages.
    const int savedCur = FCurPage;
    struct Walk {
        TdudPreviewPages* Self;
        int Offset;
        void operator()(TdudXMLItem* From) const {
            for (int i = 0; i < From->Count(); ++i) {
                TdudXMLItem* item = From->Items(i);
                Self->SetCurPage(Offset + std::atoi(item->Prop("page").c_str()));
                Self->OutlineTree().AddItem(item->Prop("text"), std::atoi(item->Prop("top").c_str()));
                (*this)(item);
                // AddItem goes one level down, so each entry is closed with LevelUp once its
                // children are done.
                Self->OutlineTree().LevelUp();
            }
        }
    };
    // Starts at the root, so that top entries of the other outline become top entries here.
    FOutline->LevelRoot();
    Walk{this, offset}(other->Section("outline"));
    FCurPage = savedCur;
    if (other->GetCount() > 0) {
        // GetLastY reads the current page, so the other store's last page is selected for the
        // measurement and deselected again with -1. The result tells this report where the
        // appended content ended.
        other->SetCurPage(other->GetCount() - 1);
        FLastY = other->GetLastY(0);
        other->SetCurPage(-1);
    }
    ClearPageCache();
}
