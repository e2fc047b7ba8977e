// Bands and report pages: numbers, child chains, columns, paper sizes,
// orientation, fill memos and the subreport link.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "report/dudClass.h"

TEST(Bands, NumbersFollowTheBandTableAndNamesDropThePrefix) {
    TdudMasterData master(nullptr);
    TdudNullBand nullBand(nullptr);
    TdudOverlay overlay(nullptr);
    TdudDataBand5 data5(nullptr);
    EXPECT_EQ(master.BandNumber(), 6);
    EXPECT_EQ(nullBand.BandNumber(), 0);
    EXPECT_EQ(overlay.BandNumber(), 17);
    EXPECT_EQ(data5.BandNumber(), 10);
    // The name is the class name without its prefix, but the data bands with a number lose the
    // word Band too: TdudDataBand5 gives "Data5".
    EXPECT_EQ(master.GetBandName(), "MasterData");
    EXPECT_EQ(data5.GetBandName(), "Data5");
    // The table holds one entry for each number below BND_COUNT, so the two have to grow together.
    EXPECT_EQ(dudBands().size(), static_cast<size_t>(BND_COUNT));
    TdudPageHeader header(nullptr);
    EXPECT_TRUE(header.PrintOnFirstPage);
    TdudPageFooter footer(nullptr);
    EXPECT_TRUE(footer.PrintOnLastPage);
    EXPECT_FALSE(footer.PrintOnSinglePage);
    EXPECT_EQ(master.ShiftEngine, seTree);
}

TEST(Bands, ChildChainsMayNotLeadBackToTheBand) {
    TdudReport report(nullptr);
    auto* page = new TdudReportPage(&report);
    auto* band = new TdudMasterData(page);
    auto* c1 = new TdudChild(page);
    auto* c2 = new TdudChild(page);
    band->SetChild(c1);
    c1->SetChild(c2);
    try {
        // c1 already leads to c2, so this link would close a ring of the two. The first band is
        // not part of it: the check has to follow the chain from the new child, not just compare
        // the two bands.
        c2->SetChild(c1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Circular child reference is not allowed");
    }
    // The refusal comes before the link is stored, so c2 still has no child.
    EXPECT_EQ(c2->Child(), nullptr);
    // A deleted child band takes itself out of the band that points to it, which would otherwise
    // keep a dangling pointer.
    delete c1;
    EXPECT_EQ(band->Child(), nullptr);
}

TEST(Bands, ColumnsWrapAroundAndPlaceTheBand) {
    TdudMasterData band(nullptr);
    band.Columns = 4;
    band.ColumnWidth = 100;
    band.ColumnGap = 10;
    band.SetCurColumn(3);
    // Columns count from 1, so the third one starts after two widths and two gaps: 2 * (100 + 10)
    // = 220.
    EXPECT_DOUBLE_EQ(band.Left(), 220);
    // Set by hand to stand for the height reached in a row, so that the reset on the wrap can be
    // seen.
    band.FMaxY = 50;
    // Column 5 of 4 wraps to column 1: the band goes back to the left edge and FMaxY starts again
    // at 0.
    band.SetCurColumn(5);
    EXPECT_EQ(band.CurColumn(), 1);
    EXPECT_DOUBLE_EQ(band.Left(), 0);
    EXPECT_DOUBLE_EQ(band.FMaxY, 0);
    // A row count without a data source drives the band through its virtual data set, which then
    // reports that many records.
    band.SetRowCount(3);
    EXPECT_EQ(band.VirtualDataSet()->RangeEndCount, 3);
    EXPECT_EQ(band.VirtualDataSet()->RecordCount(), 3);
}

TEST(Bands, FillMemoOnlyForAVisibleFillOrFrame) {
    TdudReport report(nullptr);
    auto* page = new TdudReportPage(&report);
    auto* band = new TdudMasterData(page);
    band->SetBounds(0, 0, 200, 40);
    // An ordinary child, there to show where the fill memo is put among the objects and that it
    // alone is removed later.
    new TdudMemoView(band);
    band->CreateFillMemo();
    EXPECT_EQ(band->FillMemo(), nullptr);
    // One frame line is enough to call for the memo, even with no visible fill.
    band->Frame().SetTyp(dudBit(ftBottom));
    band->FillGap().Top = band->FillGap().Left = band->FillGap().Bottom = band->FillGap().Right = 2;
    band->CreateFillMemo();
    TdudMemoView* memo = band->FillMemo();
    ASSERT_NE(memo, nullptr);
    // It goes in at index 0, ahead of the band's own objects.
    EXPECT_EQ(band->Objects()[0], memo);
    EXPECT_EQ(memo->Align(), baHidden);
    // One gap of 2 comes off each measure, not two: 200 - 2 = 198 and 40 - 2 = 38.
    EXPECT_DOUBLE_EQ(memo->Width(), 198);
    EXPECT_DOUBLE_EQ(memo->Height(), 38);
    EXPECT_TRUE(memo->Frame().Has(ftBottom));
    band->DisposeFillMemo();
    EXPECT_EQ(band->FillMemo(), nullptr);
    // What stays is the memo the test made itself.
    EXPECT_EQ(band->Objects().Count(), 1);
}

TEST(Pages, PaperSizesOrientationAndPixels) {
    TdudReportPage page(nullptr);
    EXPECT_EQ(page.PaperSize(), 9);
    // Pixels are millimetres at 96 to the inch, rounded: 210 / 25.4 * 96 = 793.7 gives 794, and
    // the long side of 297 mm gives 1123.
    EXPECT_DOUBLE_EQ(page.Width(), 794);
    page.SetOrientation(poLandscape);
    // Picking a size while the page is landscape must keep the long side as the width.
    page.SetPaperSize(9);
    EXPECT_DOUBLE_EQ(page.PaperWidth(), 297);
    EXPECT_DOUBLE_EQ(page.Width(), 1123);
    EXPECT_DOUBLE_EQ(page.Height(), 794);
    // A size number without an entry in the table leaves the measures alone.
    page.SetPaperSize(300);
    EXPECT_DOUBLE_EQ(page.Width(), 1123);
    // A side set by hand no longer matches a listed paper, so the size number becomes 256. 72 mm
    // is 272.1 pixels, rounded to 272.
    page.SetPaperWidth(72);
    EXPECT_EQ(page.PaperSize(), 256);
    EXPECT_DOUBLE_EQ(page.Width(), 272);
    page.SetOrientation(poPortrait);
    page.SetPaperSize(11);
    EXPECT_DOUBLE_EQ(page.PaperWidth(), 148);
    page.SetPaperSize(48); // not in the table: the size stays
    EXPECT_DOUBLE_EQ(page.PaperWidth(), 148);
}

// A refused side is shown as it was given, never rounded into the range
// it missed (0.999999 showed as "1.00").
TEST(Pages, ARefusedSideIsShownAsGiven) {
    // The allowed range is 1 to 10000000. Several values miss it by very little:
    // 0.9999999999999999 is the last double below 1 and 10000000.000000002 the first above the
    // upper end, so the message needs up to 17 digits to show them. NaN compares false with both
    // ends and has to be caught all the same.
    const struct {
        double Value;
        const char* Shown;
    } cases[] = {
        {0.999999, "0.999999"},
        {0.9999999999999999, "0.9999999999999999"},
        {0.5, "0.5"},
        {-0.001, "-0.001"},
        {10000000.001, "10000000.001"},
        {10000000.000000002, "10000000.000000002"},
        {1e20, "1E20"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        for (const char* side : {"PaperWidth", "PaperHeight"}) {
            // A new page for each try, so no case depends on what an earlier one left.
            TdudReportPage page(nullptr);
            try {
                if (std::string(side) == "PaperWidth")
                    page.SetPaperWidth(c.Value);
                else
                    page.SetPaperHeight(c.Value);
                // Unlike FAIL, this does not leave the test, so the remaining values are still
                // tried.
                ADD_FAILURE() << "taken";
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.Message(), std::string("Invalid property value ") + side + "=\"" + c.Shown +
                                           "\" (1 to 10000000 mm)");
            }
        }
    }
}

TEST(Pages, TurningTwiceRestoresEveryMargin) {
    TdudReportPage page(nullptr);
    // Four different values, so that a mix-up of two sides cannot go unnoticed.
    page.LeftMargin = 1;
    page.TopMargin = 2;
    page.RightMargin = 3;
    page.BottomMargin = 4;
    page.SetOrientation(poLandscape);
    // The margins turn with the paper by a quarter: top goes to left, left to bottom, bottom to
    // right and right to top.
    EXPECT_DOUBLE_EQ(page.LeftMargin, 2);
    EXPECT_DOUBLE_EQ(page.RightMargin, 4);
    EXPECT_DOUBLE_EQ(page.TopMargin, 3);
    EXPECT_DOUBLE_EQ(page.BottomMargin, 1);
    // The way back has to be the opposite turn. The same turn made twice would leave 3 on the left
    // instead of 1.
    page.SetOrientation(poPortrait);
    EXPECT_DOUBLE_EQ(page.LeftMargin, 1);
    EXPECT_DOUBLE_EQ(page.TopMargin, 2);
    EXPECT_DOUBLE_EQ(page.RightMargin, 3);
    EXPECT_DOUBLE_EQ(page.BottomMargin, 4);
}

TEST(Pages, ColumnsDivideThePrintableWidth) {
    TdudReportPage page(nullptr);
    page.LeftMargin = page.RightMargin = 10;
    page.SetColumns(3);
    // 210 mm less two margins of 10 leaves 190, and a third of that is 63.33.
    EXPECT_NEAR(page.ColumnWidth, 63.3333333, 1e-6);
    ASSERT_EQ(page.ColumnPositions().Count(), 3);
    // Positions are kept as text, in millimetres from the left margin. The second is compared by
    // its first seven characters, so the number of decimals written does not matter.
    EXPECT_EQ(page.ColumnPositions()[0], "0");
    EXPECT_EQ(page.ColumnPositions()[1].substr(0, 7), "63.3333");
    // A page count below 1 is raised to 1.
    page.SetPageCount(0);
    EXPECT_EQ(page.PageCount(), 1);
}

TEST(Pages, AlignChildrenSizesBandsToThePrintableArea) {
    TdudReport report(nullptr);
    auto* page = new TdudReportPage(&report);
    page->LeftMargin = page->RightMargin = 10;
    page->SetColumns(2);
    auto* title = new TdudReportTitle(page);
    auto* data = new TdudMasterData(page);
    data->SetLeft(5);
    page->AlignChildren();
    // The title spans the whole printable 190 mm, while the data band gets one of the two columns,
    // 95 mm. fr01cm turns millimetres into pixels.
    EXPECT_NEAR(title->Width(), 190 * fr01cm, 1e-9);
    EXPECT_NEAR(data->Width(), 95 * fr01cm, 1e-9);
    EXPECT_DOUBLE_EQ(page->Width(), 794);
    EXPECT_EQ(page->FindBand(TdudMasterData::StaticClassInfo()), data);
    // The search accepts derived classes: asked for the general data band, it finds the master
    // data band.
    EXPECT_EQ(page->FindBand(TdudDataBand::StaticClassInfo()), data);
    EXPECT_EQ(page->FindBand(TdudOverlay::StaticClassInfo()), nullptr);
}

TEST(Pages, SubreportAndPageKnowEachOtherUntilOneGoes) {
    TdudReport report(nullptr);
    auto* page = new TdudReportPage(&report);
    auto* inner = new TdudReportPage(&report);
    auto* band = new TdudMasterData(page);
    auto* sub = new TdudSubreport(band);
    sub->SetPage(inner);
    EXPECT_TRUE(inner->IsSubReport());
    EXPECT_EQ(inner->SubReport(), sub);
    // The link is kept on both sides, so whichever object goes first has to clear the pointer the
    // other holds. Here the page must forget its subreport, and further down the subreport its
    // page.
    delete sub;
    EXPECT_FALSE(inner->IsSubReport());
    auto* sub2 = new TdudSubreport(band);
    sub2->SetPage(inner);
    delete inner;
    EXPECT_EQ(sub2->Page(), nullptr);
}

// A subreport prints its page inside the band it lies on: on that page, or
// on one that page prints through its own subreports, the engine would
// print the page inside itself until the stack ran out. Both ways there
// (a subreport given such a page, a subreport or what holds it moved onto
// such a page) are refused and change nothing.
TEST(Pages, ASubreportMayNotPrintThePageItLiesOn) {
    // Three pages, each with one band that holds one subreport. No subreport has a page yet, so
    // each case draws just the links it needs. The objects are named because the refusals quote
    // the names.
    struct Tree {
        TdudReport Report{nullptr};
        TdudReportPage* Pages[3];
        TdudMasterData* Bands[3];
        TdudSubreport* Subs[3];
        Tree() {
            for (int i = 0; i < 3; ++i) {
                const std::string n = std::to_string(i + 1);
                Pages[i] = new TdudReportPage(&Report);
                Pages[i]->SetName("Page" + n);
                Bands[i] = new TdudMasterData(Pages[i]);
                Bands[i]->SetName("MasterData" + n);
                Subs[i] = new TdudSubreport(Bands[i]);
                Subs[i]->SetName("Subreport" + n);
            }
        }
    };
    const std::string kPageRefused = " lies on that page or on a page it prints";
    // Before builds the starting links and has to succeed; Step is the one change being judged.
    struct Case {
        const char* Name;
        std::function<void(Tree&)> Before;
        std::function<void(Tree&)> Step;
        std::string Refusal; // empty: made
    } cases[] = {
        {"its own page", [](Tree&) {}, [](Tree& T) { T.Subs[0]->SetPage(T.Pages[0]); },
         "Cannot make Page1 the page of Subreport1: Subreport1" + kPageRefused},
        {"a page that prints its page", [](Tree& T) { T.Subs[0]->SetPage(T.Pages[1]); },
         [](Tree& T) { T.Subs[1]->SetPage(T.Pages[0]); },
         "Cannot make Page1 the page of Subreport2: Subreport2" + kPageRefused},
        {"the first page of a chain of three",
         [](Tree& T) {
             // Page1 prints Page2, which prints Page3. The step would lead from Page3 back to
             // Page1, so the check must follow the whole chain and not only the next page.
             T.Subs[0]->SetPage(T.Pages[1]);
             T.Subs[1]->SetPage(T.Pages[2]);
         },
         [](Tree& T) { T.Subs[2]->SetPage(T.Pages[0]); },
         "Cannot make Page1 the page of Subreport3: Subreport3" + kPageRefused},
        {"moved onto the page it prints", [](Tree& T) { T.Subs[0]->SetPage(T.Pages[1]); },
         [](Tree& T) { T.Subs[0]->SetParent(T.Bands[1]); },
         "Cannot make MasterData2 the parent of Subreport1: Subreport1 would lie on a page it prints"},
        {"its band moved onto a page it prints",
         [](Tree& T) {
             // The object moved is the band, but the ring would come from the subreport inside it:
             // Subreport1 prints Page2, which prints Page3, where the band would land. The check
             // has to look at what a moved object holds.
             T.Subs[0]->SetPage(T.Pages[1]);
             T.Subs[1]->SetPage(T.Pages[2]);
         },
         [](Tree& T) { T.Bands[0]->SetParent(T.Pages[2]); },
         "Cannot make Page3 the parent of MasterData1: Subreport1 would lie on a page it prints"},
        {"given its page while on no page, then put there",
         [](Tree& T) {
             // With its band on no page, Subreport1 can be given Page1 without closing a ring.
             // Only putting the band back closes it, so SetParent has to check as well as SetPage.
             T.Bands[0]->SetParent(nullptr);
             T.Subs[0]->SetPage(T.Pages[0]);
         },
         [](Tree& T) { T.Bands[0]->SetParent(T.Pages[0]); },
         "Cannot make Page1 the parent of MasterData1: Subreport1 would lie on a page it prints"},
        // What makes no ring is made.
        {"a chain of three", [](Tree& T) { T.Subs[0]->SetPage(T.Pages[1]); },
         [](Tree& T) { T.Subs[1]->SetPage(T.Pages[2]); }, ""},
        {"the page it has again", [](Tree& T) { T.Subs[0]->SetPage(T.Pages[1]); },
         [](Tree& T) { T.Subs[0]->SetPage(T.Pages[1]); }, ""},
        {"moved onto a page that does not print its page", [](Tree& T) { T.Subs[0]->SetPage(T.Pages[1]); },
         [](Tree& T) { T.Subs[0]->SetParent(T.Bands[2]); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Tree tree;
        c.Before(tree);
        // Taken after Before and ahead of Step, so that the comparison below shows what the
        // refused step alone has changed.
        TdudReportPage* pages[3];
        TdudComponent* parents[3];
        for (int i = 0; i < 3; ++i) {
            pages[i] = tree.Subs[i]->Page();
            parents[i] = tree.Bands[i]->Parent();
        }
        if (c.Refusal.empty()) {
            EXPECT_NO_THROW(c.Step(tree));
            // A step that is made changes the links on purpose, so the comparison with the old
            // state is left out.
            continue;
        }
        try {
            c.Step(tree);
            ADD_FAILURE() << "made";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), c.Refusal);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(tree.Subs[i]->Page(), pages[i]) << i;
            EXPECT_EQ(tree.Subs[i]->Parent(), tree.Bands[i]) << i;
            EXPECT_EQ(tree.Bands[i]->Parent(), parents[i]) << i;
            // A subreport without a page has no back link to compare. For the others the page's
            // own pointer is checked too, as a refusal might restore one side only.
            if (pages[i]) {
                EXPECT_EQ(pages[i]->SubReport(), tree.Subs[i]) << i;
            }
        }
    }
}
