// The outline and dictionary of prepared reports, and the store's own
// bookkeeping: anchors, logical page numbers, moving objects between pages,
// passes and unloadable pages.
#include <gtest/gtest.h>

#include "report/dudClass.h"
#include "report/dudXML.h"
#include "report/preview/dudPreviewPages.h"

namespace {

// Page and Top start at -1, which no expectation here uses, so values that GetItem failed to fill
// in would not pass for page 0 or top 0.
struct Entry {
    std::string Text;
    int Page = -1;
    int Top = -1;
};

// Index counts among the children of the outline's current entry, so the answer depends on the
// LevelRoot and LevelDown calls made before it.
Entry ItemOf(TdudOutline& Outline, int Index) {
    Entry e;
    Outline.GetItem(Index, e.Text, e.Page, e.Top);
    return e;
}

// A store holding Count empty pages.
std::unique_ptr<TdudPreviewPages> StoreWithPages(int Count) {
    auto store = std::make_unique<TdudPreviewPages>(nullptr);
    // The request to add does not carry over to later tests' AddPage calls: a test that wants a
    // further new page sets apAdd again first.
    store->AddPageAction = apAdd;
    for (int i = 0; i < Count; ++i)
        store->AddPage(nullptr);
    return store;
}

// Attrs is raw attribute text such as t="10", put on the item as it stands; Prop reads the single
// values back from it.
TdudXMLItem* Obj(TdudXMLItem* Page, const std::string& Name, const std::string& Attrs) {
    TdudXMLItem* item = Page->Add(Name);
    item->Text = Attrs;
    return item;
}

} // namespace

TEST(dudOutline, EntriesNestUntilTheEngineGoesUp) {
    auto store = StoreWithPages(1);
    TdudOutline& o = store->OutlineTree();
    EXPECT_EQ(o.GetCount(), 0);
    // AddItem makes the new entry the current one, so B lands under A. GetCount and GetItem then
    // see only the level they stand on, hence LevelRoot before counting.
    o.AddItem("A", 10);
    o.AddItem("B", 20);
    o.LevelRoot();
    ASSERT_EQ(o.GetCount(), 1);
    EXPECT_EQ(ItemOf(o, 0).Text, "A");
    o.LevelDown(0);
    ASSERT_EQ(o.GetCount(), 1);
    EXPECT_EQ(ItemOf(o, 0).Text, "B");
    EXPECT_EQ(ItemOf(o, 0).Page, 0);
    EXPECT_EQ(ItemOf(o, 0).Top, 20);

    o.LevelRoot();
    o.LevelUp(); // at the root: stays there
    o.AddItem("C", 30);
    // C became current when it was added; without this step up D would be its child and the root
    // would count two entries, not three.
    o.LevelUp();
    o.AddItem("D", 40);
    o.LevelRoot();
    ASSERT_EQ(o.GetCount(), 3);
    EXPECT_EQ(ItemOf(o, 1).Text, "C");
    EXPECT_EQ(ItemOf(o, 2).Text, "D");
    // With the root current, the position is the last top-level entry, D. ShiftItems and
    // DeleteItems take such an item as their mark and work on what follows it.
    EXPECT_EQ(o.GetCurPosition(), store->Section("outline")->Items(2));

    // Texts keep what XML would otherwise break.
    o.AddItem("<Mesa & \"Bar\">", 1);
    o.LevelRoot();
    EXPECT_EQ(ItemOf(o, 3).Text, "<Mesa & \"Bar\">");
}

TEST(dudOutline, ShiftingMovesOnlyTheNextEntryWithItsChildren) {
    auto store = StoreWithPages(1);
    TdudOutline& o = store->OutlineTree();
    for (int top : {100, 300, 400}) {
        o.AddItem("E" + std::to_string(top), top);
        // The comma keeps both calls under the if: the child's own LevelUp returns to E300, and
        // the one below returns from there to the root.
        if (top == 300) o.AddItem("child", 320), o.LevelUp();
        o.LevelUp();
    }
    TdudXMLItem* root = store->Section("outline");
    // The entry after E100 is E300, which goes to the next page at 50. Its child moves by the same
    // 50 - 300 = -250, from 320 to 70, while E400 stays where it is.
    o.ShiftItems(root->Items(0), 50);
    o.LevelRoot();
    EXPECT_EQ(ItemOf(o, 0).Page, 0);
    EXPECT_EQ(ItemOf(o, 0).Top, 100);
    EXPECT_EQ(ItemOf(o, 1).Page, 1);
    EXPECT_EQ(ItemOf(o, 1).Top, 50);
    EXPECT_EQ(ItemOf(o, 2).Page, 0);
    EXPECT_EQ(ItemOf(o, 2).Top, 400);
    o.LevelDown(1);
    EXPECT_EQ(ItemOf(o, 0).Page, 1);
    EXPECT_EQ(ItemOf(o, 0).Top, 70);
    // Nothing after the last entry: nothing moves.
    o.ShiftItems(root->Items(2), 0);
    o.LevelRoot();
    EXPECT_EQ(ItemOf(o, 2).Top, 400);

    // The mark itself is kept and everything after it goes, so one of three entries is left. A
    // null mark deletes nothing.
    o.DeleteItems(root->Items(0));
    EXPECT_EQ(root->Count(), 1);
    o.DeleteItems(nullptr);
    EXPECT_EQ(root->Count(), 1);
}

TEST(dudOutline, SurvivesTheStoreBeingCleared) {
    auto store = StoreWithPages(1);
    // The reference is used again after Clear, so the test relies on the store keeping the same
    // outline object while its tree is emptied.
    TdudOutline& o = store->OutlineTree();
    o.AddItem("before", 1);
    o.AddItem("nested", 2);
    store->Clear();
    // The current entry went with the tree; new entries start at the top.
    o.AddItem("after", 3);
    o.LevelRoot();
    ASSERT_EQ(o.GetCount(), 1);
    EXPECT_EQ(ItemOf(o, 0).Text, "after");
}

TEST(dudDictionary, ShortNamesNumberOnFromTheHighest) {
    TdudDictionary d;
    EXPECT_EQ(d.CreateUniqueName("m"), "m1");
    TdudReport owner(nullptr);
    std::vector<TdudMemoView*> memos;
    for (int i = 1; i <= 4; ++i) {
        memos.push_back(new TdudMemoView(nullptr));
        d.Add("m" + std::to_string(i), "Page0.Memo" + std::to_string(i), memos.back());
    }
    // Asking for a name does not reserve it: m5 is still free when AddUnique asks below, and only
    // that call enters it. Each prefix has its own numbering, so "b" starts at b1.
    EXPECT_EQ(d.CreateUniqueName("m"), "m5");
    // The probes stay as names and stand for the first entry.
    EXPECT_GE(d.Names().IndexOf("m0"), 0);
    EXPECT_GE(d.Names().IndexOf("mA"), 0);
    EXPECT_EQ(d.GetObject("m0"), memos[0]);
    EXPECT_EQ(d.GetSourceName("mA"), "Page0.Memo1");
    EXPECT_EQ(d.AddUnique("m", "Page0.Memo5", nullptr), "m5");
    EXPECT_EQ(d.AddUnique("b", "Page0.Band1", nullptr), "b1");

    // Short names are found whatever their case. An unknown one gives a null object and an empty
    // source name, not an error.
    EXPECT_EQ(d.GetObject("M3"), memos[2]);
    EXPECT_EQ(d.GetObject("x9"), nullptr);
    EXPECT_EQ(d.GetSourceName("x9"), "");
    // A short name that exists keeps its entry.
    d.Add("m2", "Page1.Other", nullptr);
    EXPECT_EQ(d.GetSourceName("m2"), "Page0.Memo2");
    // The memos were created without an owner, so the test frees them. The dictionary still holds
    // their addresses and must not be asked for them afterwards.
    for (auto* m : memos)
        delete m;
}

TEST(dudPreviewPagesBookkeeping, AnchorsAreFoundAndMovedWithTheirBands) {
    auto store = StoreWithPages(2);
    store->SetCurPage(0);
    // Tops are stored as whole numbers: 10.4 becomes 10 and 200.5 becomes 200, which the shift
    // below depends on.
    store->AddAnchor("Total", 10.4);
    store->AddAnchor("Tail", 200.5);
    store->AddAnchor("total", 300);
    EXPECT_EQ(store->GetAnchorCurPosition(), 2);
    // Case is ignored and the latest anchor of a name wins, so this finds the third one, at 300,
    // and not the first.
    TdudXMLItem* found = store->FindAnchor("TOTAL");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Prop("top"), "300");
    EXPECT_EQ(store->FindAnchor("none"), nullptr);
    // The answer counts pages from 1, while the stored "page" value counts from 0. An unknown name
    // gives 1 here too, so the result alone does not tell whether the anchor exists.
    EXPECT_EQ(store->GetAnchorPage("Total"), 1);
    EXPECT_EQ(store->GetAnchorPage("none"), 1);
    EXPECT_EQ(store->FindAnchorRoot()->Items(0)->Prop("top"), "10");

    // Unlike the outline's shift, this moves all anchors after the index. Tail goes from 200 to 20
    // on the next page, and the last keeps its distance: 300 - 200 + 20 = 120.
    store->ShiftAnchors(0, 20);
    TdudXMLItem* anchors = store->FindAnchorRoot();
    EXPECT_EQ(anchors->Items(0)->Prop("page"), "0");
    EXPECT_EQ(anchors->Items(1)->Prop("page"), "1");
    EXPECT_EQ(anchors->Items(1)->Prop("top"), "20");
    EXPECT_EQ(anchors->Items(2)->Prop("top"), "120");
    store->ShiftAnchors(2, 0); // nothing after the last one
    EXPECT_EQ(anchors->Items(2)->Prop("page"), "1");
    // The index names the last anchor to keep. One past the end, like 5 below, deletes nothing.
    store->DeleteAnchors(0);
    EXPECT_EQ(anchors->Count(), 1);
    store->DeleteAnchors(5);
    EXPECT_EQ(anchors->Count(), 1);
}

TEST(dudPreviewPagesBookkeeping, LogicalPageNumbersRunPerGroup) {
    auto store = std::make_unique<TdudPreviewPages>(nullptr);
    store->AddPageAction = apAdd;
    store->BeginPass();
    store->AddPage(nullptr);
    store->AddPage(nullptr);
    store->ResetLogicalPageNumber(); // a group of two pages
    for (int i = 0; i < 3; ++i) {
        store->AddPageAction = apAdd;
        store->AddPage(nullptr);
    }
    // The reset closes the group, and its pages then know their total. Page index 3, for example,
    // is the second page of the group 2 to 4, so it answers 2 of 3.
    store->ResetLogicalPageNumber();
    struct Case {
        int Page, No, Total;
    } cases[] = {{0, 1, 2}, {1, 2, 2}, {2, 1, 3}, {3, 2, 3}, {4, 3, 3}};
    for (const Case& c : cases) {
        store->SetCurPage(c.Page);
        EXPECT_EQ(store->GetLogicalPageNo(), c.No) << c.Page;
        EXPECT_EQ(store->GetLogicalTotalPages(), c.Total) << c.Page;
    }
    // Without entries: the position after the run's first page.
    store->Section("logicalpagenumbers")->Clear();
    store->FirstPage = 1;
    store->SetCurPage(3);
    // Page index 3 in a run that starts at index 1 gives 3 - 1 + 1 = 3.
    EXPECT_EQ(store->GetLogicalPageNo(), 3);
}

TEST(dudPreviewPagesBookkeeping, TheFirstTwoPagesNeverLeaveMemory) {
    auto store = StoreWithPages(4);
    TdudXMLItem* pages = store->Section("previewpages");
    ASSERT_EQ(pages->Count(), 4);
    EXPECT_FALSE(pages->Items(0)->Unloadable);
    EXPECT_FALSE(pages->Items(1)->Unloadable);
    EXPECT_TRUE(pages->Items(2)->Unloadable);
    EXPECT_TRUE(pages->Items(3)->Unloadable);
    EXPECT_EQ(pages->Items(0)->Name, "page0");
    EXPECT_EQ(store->CurPageIndex(), 3);
    // Writing over: the next page already exists and the engine did not
    // ask to add.
    store->SetCurPage(1);
    store->AddPage(nullptr);
    // No page was appended; the store only moved on from page 1 to page 2.
    EXPECT_EQ(store->GetCount(), 4);
    EXPECT_EQ(store->CurPageIndex(), 2);
}

TEST(dudPreviewPagesBookkeeping, CutObjectsLandWhereThePasteSaysKeepingTheirLayout) {
    auto store = StoreWithPages(1);
    TdudXMLItem* page = store->CurXMLPage();
    Obj(page, "b1", "t=\"10\"");
    Obj(page, "b2", "l=\"5\" t=\"100\"");
    // The decimal comma is deliberate test data: dudStrToFloat has to read it as 130.5 for the
    // pasted top to come out right.
    Obj(page, "b3", "t=\"130,5\"");
    // The index is the first object to cut; it and all after it move to the "cutted" section,
    // which the paste empties and removes again.
    store->CutObjects(1);
    EXPECT_EQ(page->Count(), 1);
    EXPECT_EQ(store->Section("cutted")->Count(), 2);
    store->AddPageAction = apAdd;
    store->AddPage(nullptr);
    // The first object lands exactly at 20, 40 and the rest move by the same offset, here +15 and
    // -60. So b3, whose missing left counts as 0, lands at 15 and 130.5 - 60 = 70.5.
    store->PasteObjects(20, 40);
    TdudXMLItem* next = store->CurXMLPage();
    ASSERT_EQ(next->Count(), 2);
    EXPECT_DOUBLE_EQ(dudStrToFloat(next->Items(0)->Prop("l")), 20);
    EXPECT_DOUBLE_EQ(dudStrToFloat(next->Items(0)->Prop("t")), 40);
    EXPECT_DOUBLE_EQ(dudStrToFloat(next->Items(1)->Prop("l")), 15);
    EXPECT_DOUBLE_EQ(dudStrToFloat(next->Items(1)->Prop("t")), 70.5);
    EXPECT_EQ(store->XMLDoc().Root()->Find("cutted"), -1);

    // A null band left of the page keeps its place when pasted at 0.
    Obj(next, "TdudNullBand", "l=\"8\" t=\"1\"");
    store->CutObjects(2);
    store->PasteObjects(0, 0);
    EXPECT_DOUBLE_EQ(dudStrToFloat(next->Items(2)->Prop("l")), 8);
    // Only the left is kept; the top still follows the paste, from 1 to 0.
    EXPECT_DOUBLE_EQ(dudStrToFloat(next->Items(2)->Prop("t")), 0);

    store->DeleteObjects(1);
    EXPECT_EQ(next->Count(), 1);
    // The position is the number of objects on the current page, which is the index the next one
    // will get and the mark CutObjects and DeleteObjects take.
    EXPECT_EQ(store->GetCurPosition(), 1);
}

TEST(dudPreviewPagesBookkeeping, ASecondPassStartsWhereTheFirstBegan) {
    auto store = StoreWithPages(1);
    Obj(store->CurXMLPage(), "b1", "");
    store->OutlineTree().AddItem("kept", 0);
    // Back at the root, "dropped" will go beside "kept". Nested under it, it would escape the
    // count of top-level entries below.
    store->OutlineTree().LevelRoot();
    store->BeginPass();
    Obj(store->CurXMLPage(), "b2", "");
    store->AddPageAction = apAdd;
    store->AddPage(nullptr);
    store->OutlineTree().AddItem("dropped", 0);
    // Everything after the marks set by BeginPass goes: the second page, b2 on the first page and
    // the later outline entry. The page that was current then is current again.
    store->ClearFirstPassPages();
    EXPECT_EQ(store->GetCount(), 1);
    EXPECT_EQ(store->Section("previewpages")->Items(0)->Count(), 1);
    EXPECT_EQ(store->Section("outline")->Count(), 1);
    EXPECT_EQ(store->CurPageIndex(), 0);

    // A pass that began on an empty store empties all but anchors and
    // logical numbers.
    auto empty = std::make_unique<TdudPreviewPages>(nullptr);
    empty->BeginPass();
    empty->AddPageAction = apAdd;
    empty->AddPage(nullptr);
    empty->SetCurPage(0);
    empty->AddAnchor("a", 1);
    empty->ClearFirstPassPages();
    EXPECT_EQ(empty->GetCount(), 0);
    EXPECT_EQ(empty->FindAnchorRoot()->Count(), 1);
    EXPECT_EQ(empty->CurPageIndex(), -1);
}

TEST(dudPreviewPagesBookkeeping, ColumnsAndResizedPagesAreNotedOnThePage) {
    auto store = StoreWithPages(2);
    // Column 0 at position 0 is the default, so nothing is written and the page carries no "c"
    // attribute.
    store->UpdatePageLastColumn(0, 0);
    TdudXMLItem* page = store->CurXMLPage();
    EXPECT_FALSE(page->PropExists("c"));
    store->UpdatePageLastColumn(2, 150.25);
    int column = -1;
    double pos = -1;
    store->GetLastColumnPos(column, pos);
    EXPECT_EQ(column, 2);
    EXPECT_DOUBLE_EQ(pos, 150.25);
    // The third argument forces the zeros to be written, so that they replace the column already
    // noted.
    store->UpdatePageLastColumn(0, 0, true);
    store->GetLastColumnPos(column, pos);
    EXPECT_EQ(column, 0);
    EXPECT_DOUBLE_EQ(pos, 0);

    store->UpdatePageDimension(0, 72, 183.5, poPortrait);
    TdudXMLItem* first = store->Section("previewpages")->Items(0);
    // 256 is DMPAPER_USER: a resized page no longer has a standard paper. The page is picked by
    // index, although page 1 is current.
    EXPECT_EQ(first->Prop("PaperSize"), "256");
    EXPECT_DOUBLE_EQ(dudStrToFloat(first->Prop("PaperWidth")), 72);
    EXPECT_DOUBLE_EQ(dudStrToFloat(first->Prop("PaperHeight")), 183.5);
}

TEST(dudPreviewPagesList, OneMainStoreAndDetailStores) {
    TdudPreviewPagesList list(nullptr);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Current(), list.Main());
    TdudCustomPreviewPages* main = list.Main();
    TdudCustomPreviewPages* second = list.AddAsCurrent();
    TdudCustomPreviewPages* third = list.AddAsCurrent();
    EXPECT_EQ(list.Current(), third);
    // Deleting the current store must not leave Current pointing at it; the last store left takes
    // over.
    list.Delete(third);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Current(), second);
    list.Add();
    EXPECT_EQ(list.Current(), second);
    // The new main store trades places with the old one, which moves to index 1. Clear then keeps
    // only the main store, so the pointer in main must not be used after it.
    list.SetMain(second);
    EXPECT_EQ(list.Main(), second);
    EXPECT_EQ(list.Current(), second);
    EXPECT_EQ(list.Items(1), main);
    list.Clear();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Current(), second);
    list.Delete(0); // never the last one
    EXPECT_EQ(list.Count(), 1);
    auto* outside = new TdudPreviewPages(nullptr);
    // A store the list does not know is added as it becomes current, and the test leaves it to the
    // list from here on.
    list.SetCurrent(outside);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Current(), outside);
}
