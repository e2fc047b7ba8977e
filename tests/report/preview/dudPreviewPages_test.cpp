// The prepared pages store with real report objects: source copies and
// short names, pages written as differences and rebuilt, the page cache,
// drawing, and the prepared-report file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "gui/Images.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "report/dudEngine.h"
#include "report/dudXML.h"
#include "report/preview/dudPictureCache.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/CanvasCoordinates.h"
#include "support/TestSupport.h"

namespace {

// A template page with one master data band holding two memos, a memo
// that is hidden and a memo that the preview never shows.
struct StoreFixture : ::testing::Test {
    // Members are destroyed in reverse order, so Store goes before the Report it was built on. The
    // raw pointers below are not deleted by the fixture: their objects are created with the
    // report, or a child of it, as parent.
    std::unique_ptr<TdudReport> Report = std::make_unique<TdudReport>(nullptr);
    TdudReportPage* Page = nullptr;
    TdudBand* Band = nullptr;
    TdudMemoView* Title = nullptr;
    TdudMemoView* Amount = nullptr;
    TdudMemoView* Hidden = nullptr;
    TdudMemoView* Internal = nullptr;
    std::unique_ptr<TdudPreviewPages> Store;

    void SetUp() override {
        Page = new TdudReportPage(Report.get());
        Page->SetName("Page1");
        // The 72 and 300 are what PaperWidth and PaperHeight give back in the tests below.
        Page->SetSizeAndDimensions(256, 72, 300);
        Band = new TdudMasterData(Page);
        Band->SetName("MasterData1");
        Band->SetBounds(0, 20, 272, 40);
        Title = Memo("Title", "COMANDA", 0);
        Amount = Memo("Amount", "0,00", 120);
        Hidden = Memo("Hidden", "never", 200);
        // Two ways to stay off a prepared page: an invisible memo still gets a source copy, while
        // one without the csPreviewVisible bit gets none. Clearing that single bit leaves the
        // other style bits as they were.
        Hidden->SetVisible(false);
        Internal = Memo("Internal", "internal", 220);
        Internal->SetfrComponentStyle(Internal->frComponentStyle() & ~dudBit(csPreviewVisible));
        Store = std::make_unique<TdudPreviewPages>(Report.get());
    }

    // Needs Band to exist, as the memo is created inside it; Left is therefore measured from the
    // band, not the page.
    TdudMemoView* Memo(const std::string& Name, const std::string& Text, double Left) {
        auto* m = new TdudMemoView(Band);
        m->SetName(Name);
        m->SetBounds(Left, 2, 100, 18);
        m->SetText(Text);
        return m;
    }

    // One run: a page per (title, amount) pair, the band moved down by 50
    // pixels for each.
    void Run(const std::vector<std::pair<std::string, std::string>>& Pages) {
        // The order matters: the source copy is taken by AddSourcePage while the band is still at
        // 20 and the memos hold their template texts. What is set afterwards is what the pages
        // record as a difference.
        Store->Initialize();
        Store->AddPageAction = apAdd;
        Store->BeginPass();
        Store->AddSourcePage(Page);
        for (const auto& [title, amount] : Pages) {
            Store->AddPage(Page);
            Title->SetText(title);
            Amount->SetText(amount);
            Band->SetTop(70);
            // AddObject records the state of this moment, so the texts and the new Top have to be
            // set before it. Top goes back to 20 afterwards, so each page starts from the template
            // position.
            Store->AddObject(Band);
            Band->SetTop(20);
        }
        Store->Finish();
    }

    // Gives null both for a name that is not on the page and for an object that is not a memo, so
    // an expected absence can be tested with the same helper.
    static TdudMemoView* MemoOf(TdudComponent* Page, const std::string& Name) {
        return dynamic_cast<TdudMemoView*>(Page->FindObject(Name));
    }
};

} // namespace

using PreparedPages = StoreFixture;

TEST_F(PreparedPages, SourceCopiesGetShortNamesAndPagesStoreDifferences) {
    Run({{"COMANDA Mesa 1", "15,00"}});
    ASSERT_EQ(Store->SourcePageCount(), 1);
    TdudReportPage* copy = Store->SourcePages(0);
    EXPECT_EQ(copy->Name(), "Page1");
    // The hidden memo has a copy; the one the preview never shows has none.
    EXPECT_NE(copy->FindObject("Hidden"), nullptr);
    EXPECT_EQ(copy->FindObject("Internal"), nullptr);
    // Short names are a letter for the kind of object and a running number per letter: the band is
    // b1, the two visible memos m1 and m2 in the order they were created.
    EXPECT_EQ(Band->AliasName(), "b1");
    EXPECT_EQ(Title->AliasName(), "m1");
    EXPECT_EQ(Amount->AliasName(), "m2");
    // The long name uses the index of the source page, 0, and not its name, Page1.
    EXPECT_EQ(Store->Dictionary().GetSourceName("m2"), "Page0.Amount");
    // Looked up in capitals on purpose: short names are found whatever their case.
    EXPECT_EQ(Store->GetObject("M2"), copy->FindObject("Amount"));
    // A search backwards from position 0 can match only at the start, so this asks whether the
    // base name begins with the class name.
    EXPECT_EQ(Store->GetObject("m2")->BaseName().rfind("TdudMemoView", 0), 0u);
    // After the run the copies no longer point at the template.
    EXPECT_EQ(copy->OriginalComponent(), nullptr);

    ASSERT_EQ(Store->GetCount(), 1);
    TdudXMLItem* pages = Store->Section("previewpages");
    TdudXMLItem* page = pages->Items(0);
    EXPECT_EQ(page->Name, "page0");
    ASSERT_EQ(page->Count(), 1);
    TdudXMLItem* band = page->Items(0);
    EXPECT_EQ(band->Name, "b1");
    // The template band is at 20 and was moved to 70 for the page, so its Top differs from the
    // copy and has to be written.
    EXPECT_NE(band->Text.find("t=\"70\""), std::string::npos) << band->Text;
    // Only the visible memos of the preview, each as its short name with
    // only what differs.
    ASSERT_EQ(band->Count(), 2);
    EXPECT_EQ(band->Items(0)->Name, "m1");
    EXPECT_NE(band->Items(0)->Text.find("Mesa 1"), std::string::npos) << band->Items(0)->Text;
    // The memo's width is the same as in the source copy, so it must be missing from the stored
    // text.
    EXPECT_EQ(band->Items(0)->Text.find("Width"), std::string::npos) << band->Items(0)->Text;
    EXPECT_EQ(band->Items(1)->Name, "m2");
}

// Each page is put together from the source copy and its stored differences: Left 120 was not
// changed by the run, while the texts and Top 70 were.
TEST_F(PreparedPages, PagesAreRebuiltFromTheirDifferences) {
    Run({{"COMANDA Mesa 1", "15,00"}, {"COMANDA Mesa 2", "7,50"}});
    ASSERT_EQ(Store->GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        TdudReportPage* page = Store->GetPage(i);
        ASSERT_NE(page, nullptr);
        EXPECT_DOUBLE_EQ(page->PaperWidth(), 72);
        TdudComponent* band = page->FindObject("MasterData1");
        ASSERT_NE(band, nullptr);
        EXPECT_DOUBLE_EQ(band->Top(), 70);
        TdudMemoView* title = MemoOf(page, "Title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->Text(), i == 0 ? "COMANDA Mesa 1" : "COMANDA Mesa 2");
        EXPECT_DOUBLE_EQ(title->Left(), 0);
        EXPECT_DOUBLE_EQ(MemoOf(page, "Amount")->Left(), 120);
        // The hidden memo has a source copy but was not written to the page, so rebuilding must
        // not bring it back from the copy.
        EXPECT_EQ(MemoOf(page, "Hidden"), nullptr);
        EXPECT_EQ(page->FindObject("Internal"), nullptr);
    }
    // Sizes are whole pixels, so the page's fractional width and height are rounded here the same
    // way before comparing.
    EXPECT_EQ(Store->GetPageSize(0), (TPoint{static_cast<int>(std::nearbyint(Page->Width())),
                                             static_cast<int>(std::nearbyint(Page->Height()))}));
    // With two pages the valid indexes are 0 and 1. Past the end the size is zero and the page is
    // null; neither call throws.
    EXPECT_EQ(Store->GetPageSize(2), (TPoint{0, 0}));
    EXPECT_EQ(Store->GetPage(5), nullptr);
}

TEST_F(PreparedPages, ThePageCacheKeepsRecentPagesAndTheLockedOne) {
    Run({{"A", "1"}, {"B", "2"}, {"C", "3"}});
    TdudReportPage* first = Store->GetPage(0);
    // The same pointer shows the page came from the cache and was not rebuilt.
    EXPECT_EQ(Store->GetPage(0), first);

    Report->PreviewOptions().PagesInCache = 1;
    // Clearing drops what was cached under the earlier limit, so the counts below start from
    // nothing.
    Store->ClearPageCache();
    TdudReportPage* p0 = Store->GetPage(0);
    // With room for one page this request pushes page 0 out. p0 must not be used from here on;
    // page 0 is asked for again instead.
    Store->GetPage(1);
    EXPECT_EQ(Store->PageCacheCount(), 1);
    // The argument is a position in the cache and the result a page index: the one entry left is
    // page 1.
    EXPECT_EQ(Store->PageCacheIndex(0), 1);
    TdudReportPage* again = Store->GetPage(0);
    EXPECT_EQ(MemoOf(again, "Title")->Text(), "A");
    (void)p0;

    // A locked page survives other requests and clearing.
    Report->PreviewOptions().PagesInCache = 2;
    Store->ClearPageCache();
    TdudReportPage* locked = Store->GetPage(2);
    // LockPage takes no index; the page locked is the one just fetched, page 2. The three requests
    // that follow would otherwise push it out of a cache of two.
    Store->LockPage();
    Store->GetPage(0);
    Store->GetPage(1);
    Store->GetPage(0);
    EXPECT_EQ(Store->LockedPage(), locked);
    EXPECT_EQ(Store->PageCacheIndex(0), 2);
    Store->ClearPageCache();
    // Clearing leaves one entry, the locked page, and the same object is handed out again.
    // Pointers to it therefore stay valid until UnlockPage.
    EXPECT_EQ(Store->PageCacheCount(), 1);
    EXPECT_EQ(Store->GetPage(2), locked);
    EXPECT_EQ(MemoOf(locked, "Title")->Text(), "C");
    Store->UnlockPage();
}

TEST_F(PreparedPages, DrawingShowsPrintableOrPreviewObjectsOnly) {
    // Each memo gets a single visibility bit in place of its former set. This is done before the
    // run so that the source copy and the page carry it.
    Amount->SetVisibility(dudBit(vsPrint));
    Title->SetVisibility(dudBit(vsPreview));
    Run({{"ON SCREEN", "ON PAPER"}});
    TRecordingCanvas screen;
    Store->DrawPage(0, screen, 1, 1, 0, 0);
    std::string calls;
    for (const auto& c : screen.Calls())
        calls += c + "\n";
    // The calls are joined into one string so that a failed search also prints all that was drawn.
    EXPECT_NE(calls.find("ON SCREEN"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("ON PAPER"), std::string::npos) << calls;
    // The screen's clip is put back.
    EXPECT_EQ(screen.CallsOf("SaveState").size(), screen.CallsOf("RestoreState").size());
}

TEST_F(PreparedPages, ObjectsFarOffTheScreensPageAreNotDrawn) {
    Run({{"NEAR", "FAR"}});
    // The page's clip ends at its paper; objects within 20 device pixels
    // beyond it are still drawn, objects farther away are skipped.
    const double paperBottom = Page->PaperHeight() * fr01cm;
    struct Case {
        double Top;
        bool Drawn;
    } cases[] = {{paperBottom - 70 + 15, true}, {paperBottom + 200, false}};
    for (const Case& c : cases) {
        TdudReportPage* page = Store->GetPage(0);
        // This changes the cached page object, and DrawPage draws that same object. Clearing the
        // cache in between would rebuild the page and lose the new Top.
        MemoOf(page, "Amount")->SetTop(c.Top);
        TRecordingCanvas screen;
        Store->DrawPage(0, screen, 1, 1, 0, 0);
        std::string calls;
        for (const auto& call : screen.CallsOf("TextOut"))
            calls += call + "\n";
        EXPECT_EQ(calls.find("\"FAR\"") != std::string::npos, c.Drawn) << c.Top << "\n" << calls;
        // The near text must be there in both cases: skipping concerns the far object, not its
        // band or the whole page.
        EXPECT_NE(calls.find("NEAR"), std::string::npos);
    }
}

TEST_F(PreparedPages, SavedAndLoadedReportsAreTheSame) {
    // The ampersand makes the name need escaping: it must be written as &#38; and come back as a
    // plain character.
    Report->ReportOptions().Name = "Ticket & co";
    Report->PreviewOptions().OutlineVisible = true;
    Report->PreviewOptions().OutlineWidth = 120;
    Run({{"COMANDA Mesa 1", "15,00"}, {"COMANDA Mesa 2", "7,50"}, {"COMANDA Mesa 3", "1,25"}});
    // The outline item and the anchor are tied to the current page, so the first page is chosen
    // before they are added.
    Store->SetCurPage(0);
    Store->OutlineTree().AddItem("Mesa 1", 10);
    Store->AddAnchor("first", 33.4);
    TMemoryStream saved;
    Store->SaveToStream(saved);
    const std::string text = [&] {
        // Saving leaves the position at the end of the stream; without going back to the start
        // nothing would be read. The loads below rewind for the same reason.
        saved.SetPosition(0);
        return saved.ReadRemaining();
    }();
    EXPECT_NE(text.find("<preparedreport"), std::string::npos);
    EXPECT_NE(text.find("DotMatrixReport=\"0\" PreviewOptions.OutlineVisible=\"1\" "
                        "PreviewOptions.OutlineWidth=\"120\" ReportOptions.Name=\"Ticket &#38; co\""),
              std::string::npos)
        << text.substr(0, 2000);
    EXPECT_NE(text.find("<m1 name=\"Page0.Title\"/>"), std::string::npos);
    // Pages beyond the second may stay on disk when loaded partially.
    EXPECT_NE(text.find("ld=\"0\""), std::string::npos);

    // A report of its own with default options, so the name and the outline setting can only have
    // come from the stream.
    TdudReport other(nullptr);
    TdudPreviewPages loaded(&other);
    saved.SetPosition(0);
    loaded.LoadFromStream(saved);
    EXPECT_EQ(other.ReportOptions().Name, "Ticket & co");
    EXPECT_TRUE(other.PreviewOptions().OutlineVisible);
    ASSERT_EQ(loaded.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        TdudReportPage* page = loaded.GetPage(i);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(MemoOf(page, "Title")->Text(), "COMANDA Mesa " + std::to_string(i + 1));
        EXPECT_DOUBLE_EQ(page->FindObject("MasterData1")->Top(), 70);
    }
    // The outline is walked level by level, so it is put at the root before its items are counted.
    loaded.OutlineTree().LevelRoot();
    ASSERT_EQ(loaded.OutlineTree().GetCount(), 1);
    std::string itemText;
    // Started at -1, a value the checks below do not accept, so an output left unset is noticed.
    int itemPage = -1, itemTop = -1;
    loaded.OutlineTree().GetItem(0, itemText, itemPage, itemTop);
    EXPECT_EQ(itemText, "Mesa 1");
    EXPECT_EQ(itemPage, 0);
    EXPECT_EQ(itemTop, 10);
    // Anchors are found whatever their case and give a page number from 1, while the outline item
    // above gives an index from 0 for the same page.
    EXPECT_EQ(loaded.GetAnchorPage("FIRST"), 1);
    loaded.SetCurPage(2);
    EXPECT_EQ(loaded.GetLogicalPageNo(), 3);
    // After loading, the short names must lead to the objects of the newly loaded source page.
    EXPECT_EQ(loaded.Dictionary().GetObject("m1"), loaded.SourcePages(0)->FindObject("Title"));

    // With partial loading the later pages wait on disk until asked for.
    TdudPreviewPages partial(&other);
    saved.SetPosition(0);
    partial.LoadFromStream(saved, true);
    TdudXMLItem* third = partial.Section("previewpages")->Items(2);
    EXPECT_FALSE(third->Loaded);
    // Asking for the page is enough to load it; the caller does not have to do it first.
    EXPECT_EQ(MemoOf(partial.GetPage(2), "Title")->Text(), "COMANDA Mesa 3");
}

TEST_F(PreparedPages, FilesAreReadAndAMissingOneLeavesTheStoreAlone) {
    Run({{"A", "1"}});
    testsupport::TempDir dir;
    const std::string file = dir.File("ticket.dup3");
    Store->SaveToFile(file);

    TdudPreviewPages loaded(Report.get());
    EXPECT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loaded.GetCount(), 1);
    // By default a missing file is reported by the result and the pages loaded before stay. With
    // true as the second argument it is an exception.
    EXPECT_FALSE(loaded.LoadFromFile(dir.File("missing.dup3")));
    EXPECT_EQ(loaded.GetCount(), 1);
    EXPECT_THROW(loaded.LoadFromFile(dir.File("missing.dup3"), true), EFOpenError);

    // Neither element is closed, so the text ends in the middle of the document.
    TStringStream junk("<preparedreport><previewpages>");
    TdudPreviewPages broken(Report.get());
    EXPECT_THROW(broken.LoadFromStream(junk), TdudInvalidXMLException);
}

TEST_F(PreparedPages, EditingPages) {
    Run({{"A", "1"}, {"B", "2"}});
    TdudReportPage* page = Store->GetPage(1);
    TdudMemoView* title = MemoOf(page, "Title");
    title->SetText("EDITED");
    // Changing the rebuilt page alone is not enough: ModifyObject writes the change to the stored
    // page. Without it, clearing the cache would throw the new text away.
    Store->ModifyObject(title);
    Store->ClearPageCache();
    EXPECT_EQ(MemoOf(Store->GetPage(1), "Title")->Text(), "EDITED");
    // An edited page is marked as one that must stay in memory.
    EXPECT_FALSE(Store->Section("previewpages")->Items(1)->Unloadable);

    // The empty page goes in at index 0 and moves the others up. The first deletion removes it,
    // the second removes page A, and the edited page is left.
    Store->AddEmptyPage(0);
    ASSERT_EQ(Store->GetCount(), 3);
    EXPECT_EQ(Store->GetPage(0)->FindObject("Title"), nullptr);
    Store->DeletePage(0);
    Store->DeletePage(0);
    ASSERT_EQ(Store->GetCount(), 1);
    Store->DeletePage(0); // never the last one
    EXPECT_EQ(Store->GetCount(), 1);
}

TEST_F(PreparedPages, BottomOfThePageAndBandsAlreadyThere) {
    auto* footer = new TdudPageFooter(Page);
    footer->SetName("PageFooter1");
    footer->SetBounds(0, 400, 272, 30);
    // The steps of Run are written out here because the checks have to come between two AddObject
    // calls.
    Store->Initialize();
    Store->AddPageAction = apAdd;
    Store->BeginPass();
    Store->AddSourcePage(Page);
    Store->AddPage(Page);
    Store->AddObject(footer);
    // Only a page footer: nothing counts.
    EXPECT_DOUBLE_EQ(Store->GetLastY(0), 0);
    EXPECT_TRUE(Store->BandExists(footer));
    EXPECT_FALSE(Store->BandExists(Band));
    Band->SetTop(100);
    Store->AddObject(Band);
    // The band's bottom edge: its Top of 100 plus its height of 40.
    EXPECT_DOUBLE_EQ(Store->GetLastY(0), 140);
    EXPECT_TRUE(Store->BandExists(Band));
    // A band in another column does not count.
    EXPECT_DOUBLE_EQ(Store->GetLastY(300), 0);
    Store->Finish();
}

TEST_F(PreparedPages, ResizedEndlessPagesKeepTheirRealSize) {
    Run({{"A", "1"}, {"B", "2"}});
    const TPoint before = Store->GetPageSize(0);
    // Both pages share one source copy, so the new size must be kept with page 1 alone; page 0
    // still has its height of 300.
    Store->UpdatePageDimension(1, 72, 150, poPortrait);
    EXPECT_EQ(Store->GetPageSize(0), before);
    EXPECT_EQ(Store->GetPageSize(1), (TPoint{static_cast<int>(std::nearbyint(72 * fr01cm)),
                                             static_cast<int>(std::nearbyint(150 * fr01cm))}));
    // Without clearing, the heights could be read from cached pages and would say nothing about
    // what is stored.
    Store->ClearPageCache();
    EXPECT_DOUBLE_EQ(Store->GetPage(1)->PaperHeight(), 150);
    EXPECT_DOUBLE_EQ(Store->GetPage(0)->PaperHeight(), 300);
}

TEST_F(PreparedPages, AnotherReportsPagesAreAppendedWhole) {
    Run({{"A", "1"}});
    // Registered before PreviewPages is called, so that the second report's store is a
    // TdudPreviewPages and the cast succeeds.
    dudRegisterPreviewPages();
    TdudReport second(nullptr);
    auto* other = dynamic_cast<TdudPreviewPages*>(second.PreviewPages());
    ASSERT_NE(other, nullptr);
    auto* page = new TdudReportPage(&second);
    page->SetName("Page1");
    page->SetSizeAndDimensions(9, 0, 0);
    auto* band = new TdudReportTitle(page);
    band->SetName("ReportTitle1");
    band->SetBounds(0, 10, 200, 50);
    auto* memo = new TdudMemoView(band);
    memo->SetName("Memo1");
    memo->SetText("APPENDED");
    other->AddPageAction = apAdd;
    other->AddSourcePage(page);
    other->AddPage(page);
    other->AddObject(band);
    other->OutlineTree().AddItem("Summary", 5);
    other->AddAnchor("end", 20);
    other->Finish();

    Store->AddFrom(&second);
    ASSERT_EQ(Store->GetCount(), 2);
    TdudXMLItem* appended = Store->Section("previewpages")->Items(1);
    // Stored under its class name and not as page1: it is written in full, since this store has no
    // source copy of the other report's page to compare with.
    EXPECT_EQ(appended->Name, "TdudReportPage");
    EXPECT_FALSE(appended->Unloadable);
    TdudReportPage* rebuilt = Store->GetPage(1);
    ASSERT_NE(rebuilt, nullptr);
    auto* m = MemoOf(rebuilt, "Memo1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Text(), "APPENDED");
    // In its own report the anchor was on page 1; the one page already here moves it to 2. The
    // outline item below moves from index 0 to 1 in the same way.
    EXPECT_EQ(Store->GetAnchorPage("end"), 2);
    Store->OutlineTree().LevelRoot();
    ASSERT_EQ(Store->OutlineTree().GetCount(), 1);
    std::string text;
    int pg = -1, top = -1;
    Store->OutlineTree().GetItem(0, text, pg, top);
    EXPECT_EQ(text, "Summary");
    EXPECT_EQ(pg, 1);
    // The bottom of the appended report's last band.
    Store->SetCurPage(0);
    Store->DeleteObjects(0);
    // 60 is the appended title band's 10 + 50, not the 70 + 40 = 110 of this report's own band.
    EXPECT_DOUBLE_EQ(Store->GetLastY(0), 60);
    EXPECT_EQ(other->CurPageIndex(), -1);
}

TEST_F(PreparedPages, LongReportsMovePagesOutOfMemoryAndBack) {
    Report->EngineOptions().UseFileCache = true;
    Report->EngineOptions().MaxMemSize = 0; // every page is "enough text"
    Run({{"P1", "1"}, {"P2", "2"}, {"P3", "3"}, {"P4", "4"}, {"P5", "5"}});
    TdudXMLItem* pages = Store->Section("previewpages");
    EXPECT_TRUE(pages->Items(0)->Loaded);
    EXPECT_TRUE(pages->Items(1)->Loaded);
    // Of the five pages, this is the one that has left memory. The first two are kept, and the
    // loop below brings this one back by asking for it.
    EXPECT_FALSE(pages->Items(2)->Loaded);
    // The page that was last when the final page came stays, as does the
    // last one.
    EXPECT_TRUE(pages->Items(3)->Loaded);
    EXPECT_TRUE(pages->Items(4)->Loaded);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(MemoOf(Store->GetPage(i), "Title")->Text(), "P" + std::to_string(i + 1));
    // Saved whole all the same.
    TMemoryStream saved;
    // Saving must include the text of pages that are not in memory.
    Store->SaveToStream(saved);
    TdudPreviewPages loaded(Report.get());
    saved.SetPosition(0);
    loaded.LoadFromStream(saved);
    EXPECT_EQ(MemoOf(loaded.GetPage(3), "Title")->Text(), "P4");
}

TEST_F(PreparedPages, PicturesComeBackFromThePictureCache) {
    auto* picture = new TdudPictureView(Band);
    picture->SetName("Logo");
    picture->SetBounds(150, 0, 40, 40);
    // As the picture view does once its picture went to the cache: the
    // page keeps the number, not the picture.
    picture->SetfrComponentStyle(picture->frComponentStyle() | dudBit(csDefaultDiff));
    picture->IsImageIndexStored = true;
    Store->Initialize();
    Store->AddPageAction = apAdd;
    Store->BeginPass();
    Store->AddSourcePage(Page);
    // Two different colours make two cache entries, and a page given the other's picture would be
    // noticed.
    for (TColor color : {clRed, clBlue}) {
        Store->AddPage(Page);
        TBitmap b;
        b.SetSize(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                b.SetPixel(x, y, color);
        picture->Picture().SetGraphic(&b);
        // The picture goes to the cache before AddObject, so that its number is known when the
        // page is written. IsPictureStored is off for that call alone, which keeps the picture
        // data out of the page.
        Store->AddPicture(picture);
        picture->IsPictureStored = false;
        Store->AddObject(Band);
        picture->IsPictureStored = true;
    }
    Store->Finish();
    EXPECT_EQ(Store->PictureCache().Count(), 2);
    // The source copy holds no picture data.
    auto* copy = dynamic_cast<TdudPictureView*>(Store->SourcePages(0)->FindObject("Logo"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Picture().Empty());
    for (int i = 0; i < 2; ++i) {
        auto* logo = dynamic_cast<TdudPictureView*>(Store->GetPage(i)->FindObject("Logo"));
        ASSERT_NE(logo, nullptr);
        ASSERT_FALSE(logo->Picture().Empty()) << i;
        auto* bmp = dynamic_cast<TRasterGraphic*>(logo->Picture().Graphic());
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(bmp->Pixel(1, 1), i == 0 ? clRed : clBlue);
    }
}

TEST_F(PreparedPages, MirroredMarginsSwapOnEvenNumberedPages) {
    Page->LeftMargin = 5;
    Page->RightMargin = 15;
    Page->MirrorMargins = true;
    Run({{"ODD", "1"}, {"EVEN", "2"}});
    // Finds the X of the page's text in the canvas log: adding 8 skips the word TextOut and the
    // character after it, and atoi reads up to the first non-digit. It gives -1 when the text was
    // not drawn.
    auto textX = [&](int Index) {
        TRecordingCanvas canvas;
        Store->DrawPage(Index, canvas, 1, 1, 0, 0);
        for (const auto& c : canvas.CallsOf("TextOut"))
            if (c.find("ODD") != std::string::npos || c.find("EVEN") != std::string::npos)
                return std::atoi(c.c_str() + 8);
        return -1;
    };
    const int first = textX(0), second = textX(1);
    ASSERT_GE(first, 0);
    // 10 mm further right: the right margin's 15 mm instead of 5 mm.
    EXPECT_NEAR(second - first, 10 * fr01cm, 1.5);
    TdudReportPage* page = Store->GetPage(1);
    // The margins change places for drawing only; the page object still has its own values after
    // it was drawn.
    EXPECT_DOUBLE_EQ(page->LeftMargin, 5);
    EXPECT_DOUBLE_EQ(page->RightMargin, 15);
}

// A template may give views any size a number can hold. They load and
// prepare as stored, and are drawn out to where the canvas can still
// reach: the text's fill covers the page beside and below it, and no
// coordinate handed to the canvas leaves the range it can offset.
TEST(HugeGeometry, ViewsOfAnyStoredSizeArePreparedAndDrawnWithinTheCanvasRange) {
    gui::EnsureGuiApplication();
    dudRegisterEngine();
    dudRegisterPreviewPages();
    struct Case {
        // The first geometry is an ordinary one, as a comparison. In the fourth, Left -1e20 plus
        // Width 2e20 ends at 1e20, so the pixel at 250, 10 lies inside.
        const char* Geometry; // replaces the views' stored Left, Top, Width and Height
        int X, Y;             // a pixel of the drawn page the fill covers
    } cases[] = {
        {"Left=\"20\" Top=\"0\" Width=\"100\" Height=\"20\"", 60, 10},
        {"Left=\"20\" Top=\"0\" Width=\"1e20\" Height=\"20\"", 250, 10},
        {"Left=\"20\" Top=\"0\" Width=\"100\" Height=\"1e20\"", 60, 250},
        {"Left=\"-1e20\" Top=\"0\" Width=\"2e20\" Height=\"20\"", 250, 10},
        {"Left=\"20\" Top=\"-1e300\" Width=\"1e308\" Height=\"2e300\"", 250, 10},
        {"Left=\"20\" Top=\"0\" Width=\"1.7e308\" Height=\"1.7e308\"", 250, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Geometry);
        std::string text;
        {
            TdudReport source(nullptr);
            auto* page = new TdudReportPage(&source);
            page->SetName("Page1");
            page->SetSizeAndDimensions(256, 100, 100);
            // Without margins, a view's position on the page is also its pixel position in the
            // drawing, which X and Y rely on.
            page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 0;
            auto* title = new TdudReportTitle(page);
            title->SetName("Titulo");
            title->SetBounds(0, 0, 300, 30);
            // A picture, a shape and a diagonal line under a filled text.
            auto* picture = new TdudPictureView(title);
            picture->SetName("Figura");
            TPngImage png;
            png.SetSize(8, 4);
            picture->Picture().SetGraphic(&png);
            auto* shape = new TdudShapeView(title);
            shape->SetName("Forma");
            shape->SetShape(skEllipse);
            auto* line = new TdudLineView(title);
            line->SetName("Linha");
            line->Diagonal = true;
            line->ArrowEnd = true;
            auto* view = new TdudMemoView(title);
            view->SetName("Largo");
            view->SetColor(clRed);
            view->SetText("texto");
            // Four different small numbers give all the views one recognisable piece of text,
            // which is replaced below. The geometry is put in as text, so it reaches the report
            // through loading.
            for (TdudView* v : std::initializer_list<TdudView*>{picture, shape, line, view})
                v->SetBounds(1, 2, 3, 4);
            TStringStream saved("");
            source.SaveToStream(saved);
            text = saved.DataString();
        }
        const std::string stored = "Left=\"1\" Top=\"2\" Width=\"3\" Height=\"4\"";
        int replaced = 0;
        // The search goes on from the place just replaced. None of the geometries contains the
        // stored text, so the loop moves on and ends.
        for (size_t at = text.find(stored); at != std::string::npos; at = text.find(stored, at), ++replaced)
            text.replace(at, stored.size(), c.Geometry);
        // Picture, shape, line and memo. If the attributes were written differently, this stops
        // the test before it checks small views by mistake.
        ASSERT_EQ(replaced, 4) << text;

        TdudReport report(nullptr);
        report.EngineOptions().NewSilentMode = simSilent;
        TStringStream in(text);
        report.LoadFromStream(in);
        ASSERT_TRUE(report.PrepareReport()) << report.Errors().Text();
        auto* pages = dynamic_cast<TdudPreviewPages*>(report.PreviewPages());
        ASSERT_NE(pages, nullptr);
        ASSERT_GE(pages->GetCount(), 1);

        TRecordingCanvas recording;
        pages->DrawPage(0, recording, 1, 1, 0, 0);
        ASSERT_FALSE(recording.CallsOf("FillRect").empty());
        // The values are long long, so taking the absolute value of any int coordinate cannot
        // overflow; the limit is 2^30.
        for (long long v : reporttest::CoordinatesOf(recording))
            EXPECT_LE(std::llabs(v), 1 << 30) << v;

        TBitmap drawn;
        drawn.SetSize(400, 400);
        // Painted white first, so a red pixel can only come from the memo's fill.
        drawn.Canvas().Brush().SetColor(clWhite);
        drawn.Canvas().FillRect(Rect(0, 0, 400, 400));
        pages->DrawPage(0, drawn.Canvas(), 1, 1, 0, 0);
        EXPECT_EQ(drawn.Pixel(c.X, c.Y), clRed);
    }
}
