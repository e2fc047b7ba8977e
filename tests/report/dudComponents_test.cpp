// The component tree: naming, parents and children, fonts, restrictions,
// anchors, alignment and attribute diffs.
#include <gtest/gtest.h>

#include "report/dudClass.h"

namespace {

// A report with one named page and one named band, built anew for each test. The report owns what
// is made under it, so tests delete an object only to see what its removal does. Several expected
// values rest on the band's bounds: top 20, width 700, height 40.
struct ReportFixture : ::testing::Test {
    std::unique_ptr<TdudReport> Report = std::make_unique<TdudReport>(nullptr);
    TdudReportPage* Page = nullptr;
    TdudBand* Band = nullptr;
    void SetUp() override {
        Page = new TdudReportPage(Report.get());
        Page->SetName("Page1");
        Band = new TdudMasterData(Page);
        Band->SetName("MasterData1");
        Band->SetBounds(0, 20, 700, 40);
    }
    // Puts the memo on the band unless another parent is given. An empty name leaves it unnamed,
    // as the tests of automatic names need.
    TdudMemoView* Memo(const std::string& name, TdudComponent* parent = nullptr) {
        auto* m = new TdudMemoView(parent ? parent : Band);
        if (!name.empty()) m->SetName(name);
        return m;
    }
};

} // namespace

using ComponentTree = ReportFixture;

TEST_F(ComponentTree, BaseNamesAndUniqueNamesFollowTheClass) {
    auto* a = Memo("");
    EXPECT_EQ(a->BaseName(), "Memo");
    a->CreateUniqueName();
    EXPECT_EQ(a->Name(), "Memo1");
    Memo("Memo2");
    Memo("Memo3");
    // Memo1 to Memo3 are taken, two of them by hand, so the next free number is 4. Another class
    // counts from 1 on its own, as the shape shows.
    auto* d = Memo("");
    d->CreateUniqueName();
    EXPECT_EQ(d->Name(), "Memo4");
    auto* shape = new TdudShapeView(Band);
    shape->CreateUniqueName();
    EXPECT_EQ(shape->Name(), "Shape1");
}

TEST_F(ComponentTree, NamesAreUniqueAcrossTheWholeReport) {
    Memo("Total");
    auto* other = new TdudPageHeader(Page);
    // Under a different band than "Total", to show that the name is checked across the report and
    // not just among siblings. Case does not count either.
    auto* m = Memo("", other);
    try {
        m->SetName("TOTAL");
        FAIL() << "a duplicate name was accepted";
    } catch (const EDuplicateName& e) {
        EXPECT_EQ(e.Message(), "prDupl");
    }
    EXPECT_EQ(m->Name(), "");
    auto* t = Report->FindObject("total");
    ASSERT_NE(t, nullptr);
    t->SetName("TOTAL"); // only the case differs: nothing happens
    EXPECT_EQ(t->Name(), "Total");
    t->SetName("Sum");
    m->SetName("Total"); // the old name is free again
    EXPECT_EQ(Report->FindObject("Sum"), t);
    // Deleting an object has to release its name too, or the SetName below would be refused and
    // the lookup could return a freed object.
    delete t;
    m->SetName("Sum");
    EXPECT_EQ(Report->FindObject("sum"), m);
}

TEST_F(ComponentTree, InheritedObjectsRefuseRenaming) {
    auto* m = Memo("Memo1");
    // Marks the memo as coming from an ancestor report, which fixes its name.
    m->SetAncestor(true);
    try {
        m->SetName("Other");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Could not rename Memo1, it was introduced in the ancestor report");
    }
    EXPECT_EQ(m->Name(), "Memo1");
}

TEST_F(ComponentTree, ParentsChildrenAndAbsolutePositions) {
    auto* m = Memo("M");
    m->SetBounds(10, 5, 100, 20);
    EXPECT_EQ(m->Parent(), Band);
    EXPECT_EQ(m->Page(), Page);
    EXPECT_EQ(m->Report(), Report.get());
    EXPECT_EQ(m->Owner(), Report.get());
    // Its own top of 5 plus the band's 20. The page adds nothing.
    EXPECT_DOUBLE_EQ(m->AbsTop(), 25);
    EXPECT_TRUE(m->AllObjects().empty());
    // The search covers what lies below an object, not the object itself.
    EXPECT_EQ(m->FindObject("M"), nullptr);
    const auto& all = Report->AllObjects();
    ASSERT_GE(all.size(), 3u);
    // Parents are listed ahead of their children, and the report itself is not in the list.
    EXPECT_EQ(all[0], Page);
    EXPECT_EQ(all[1], Band);
    auto* header = new TdudPageHeader(Page);
    // SetParent moves the object: it leaves the old parent's list as it enters the new one, so it
    // is never freed twice.
    m->SetParent(header);
    EXPECT_EQ(Band->Objects().Count(), 0);
    EXPECT_EQ(header->Objects()[0], m);
    delete header; // frees its children
    EXPECT_EQ(Report->FindObject("M"), nullptr);
}

// An object put under itself or under one of its own objects would make
// the tree a ring that TopParent, Page and Report climb for ever: refused,
// with every parent as it was.
TEST_F(ComponentTree, AnObjectCannotBePutUnderItselfOrItsOwnObjects) {
    Report->SetName("Relatorio");
    auto* memo = Memo("Descricao");
    auto* inner = Memo("Inner", memo);
    // From an object under itself, through child and grandchild, up to the report under its own
    // band: the check has to climb from the new parent to the top, not just look one step up.
    const struct {
        TdudComponent* Object;
        TdudComponent* Parent;
    } cases[] = {
        {memo, memo},  {Band, memo},         {Band, inner},
        {Page, inner}, {Report.get(), Band}, {Report.get(), Report.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Object->Name() + " under " + c.Parent->Name());
        try {
            c.Object->SetParent(c.Parent);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), "Cannot make " + c.Parent->Name() + " the parent of " + c.Object->Name() +
                                       ": it is the object itself or one of its own objects");
        }
        // Repeated after each refusal, because one wrong link would also spoil the cases that
        // follow.
        EXPECT_EQ(inner->Parent(), memo);
        EXPECT_EQ(memo->Parent(), Band);
        EXPECT_EQ(Band->Parent(), Page);
        EXPECT_EQ(Page->Parent(), Report.get());
        EXPECT_EQ(Report->Parent(), nullptr);
        EXPECT_EQ(inner->TopParent(), Report.get());
        EXPECT_EQ(memo->Objects().Count(), 1);
        EXPECT_EQ(Band->Objects().Count(), 1);
    }
    inner->SetParent(Band); // a move that keeps a tree is made
    EXPECT_EQ(Band->Objects().Count(), 2);
    EXPECT_EQ(Report->FindObject("Inner"), inner);
}

TEST_F(ComponentTree, FontsFollowTheParentUntilSetAndChangesReachChildren) {
    auto* m = Memo("M");
    EXPECT_TRUE(m->ParentFont());
    EXPECT_EQ(m->Font().Name(), "Arial");
    EXPECT_EQ(m->Font().Size(), 10);
    // Changing the font in place counts as setting it: the band stops following its own parent,
    // while the memo still follows the band.
    Band->Font().SetName("Courier New");
    EXPECT_EQ(m->Font().Name(), "Courier New");
    EXPECT_TRUE(m->ParentFont());
    EXPECT_FALSE(Band->ParentFont());
    TFont f;
    f.SetName("Tahoma");
    m->SetFont(f);
    EXPECT_FALSE(m->ParentFont());
    // The memo has its own font by now, so a change on the band must not reach it.
    Band->Font().SetSize(14);
    EXPECT_EQ(m->Font().Name(), "Tahoma");
}

TEST_F(ComponentTree, RestrictionsStopMovingAndSizingOnlyWhileDesigning) {
    auto* m = Memo("M");
    m->SetBounds(1, 2, 3, 4);
    m->SetRestrictions(dudBit(rfDontMove) | dudBit(rfDontSize));
    // The restrictions are already set but the object is not being designed, so this move still
    // goes through.
    m->SetBounds(10, 20, 30, 40);
    EXPECT_DOUBLE_EQ(m->Left(), 10);
    m->SetIsDesigning(true);
    // Now both parts are refused without an error: left stays 10 and width stays 30.
    m->SetBounds(100, 200, 300, 400);
    EXPECT_DOUBLE_EQ(m->Left(), 10);
    EXPECT_DOUBLE_EQ(m->Width(), 30);
}

TEST_F(ComponentTree, AnchorsMoveAndStretchChildrenWhenTheParentGrows) {
    struct Case {
        // The band grows by 10. Held on the left, a memo stays; held on both sides, it stretches
        // from 50 to 60; held on the right only, it moves from 100 to 110; held on neither, it
        // moves by a share of the growth.
        TdudAnchors anchors;
        double left, width;
    } cases[] = {
        {dudBit(fraLeft) | dudBit(fraTop), 100, 50},
        {dudBit(fraLeft) | dudBit(fraRight), 100, 60},
        {dudBit(fraRight), 110, 50},
        {0, 108, 50}, // Round(10 / 1.18)
    };
    for (const Case& c : cases) {
        auto* m = Memo("");
        m->SetBounds(100, 0, 50, 10);
        m->SetAnchors(c.anchors);
    }
    // Widened once, after all the memos are in place, so each sees the same growth. They lie in
    // the band in the order of the cases, which the loop below relies on.
    Band->SetWidth(Band->Width() + 10);
    for (size_t i = 0; i < std::size(cases); ++i) {
        TdudComponent* m = Band->Objects()[static_cast<int>(i)];
        EXPECT_DOUBLE_EQ(m->Left(), cases[i].left) << i;
        EXPECT_DOUBLE_EQ(m->Width(), cases[i].width) << i;
    }
}

TEST_F(ComponentTree, AlignmentPlacesChildrenAgainstNeighboursAndEdges) {
    Band->SetWidth(300);
    auto* left = Memo("L");
    left->SetBounds(50, 0, 40, 10);
    left->SetAlign(baLeft);
    auto* next = Memo("N");
    next->SetBounds(120, 0, 40, 10);
    next->SetAlign(baLeft);
    auto* right = Memo("R");
    right->SetBounds(200, 0, 30, 10);
    right->SetAlign(baRight);
    auto* fill = Memo("W");
    fill->SetBounds(170, 0, 10, 10);
    fill->SetAlign(baWidth);
    auto* bottom = Memo("B");
    bottom->SetBounds(0, 50, 20, 10);
    bottom->SetAlign(baBottom);
    // The left ones stack from the edge: L at 0, then N at 40, where L ends. R ends at the band's
    // edge, 300 - 30 = 270. W fills what is left between them, from 80 to 270, so it is 190 wide.
    // B sits on the lower edge, 40 - 10 = 30.
    Band->AlignChildren();
    EXPECT_DOUBLE_EQ(left->Left(), 0);
    EXPECT_DOUBLE_EQ(next->Left(), 40);
    EXPECT_DOUBLE_EQ(right->Left(), 270);
    EXPECT_DOUBLE_EQ(fill->Left(), 80);
    EXPECT_DOUBLE_EQ(fill->Width(), 190);
    EXPECT_DOUBLE_EQ(bottom->Top(), 30);
}

TEST_F(ComponentTree, DiffListsOnlyWhatChangedAndBandsAlwaysTheirTop) {
    auto* m = Memo("M");
    m->SetBounds(1, 2, 3, 4);
    TdudMemoView copy(nullptr);
    copy.SetBounds(1, 2, 3, 4);
    copy.SetText(m->Text());
    // The qualified call runs the base class version only, which leaves out what a memo would add.
    EXPECT_EQ(m->TdudComponent::Diff(&copy), "");
    copy.SetLeft(1.5);
    copy.SetVisible(false);
    // The values written are those of the object asked, not of the one it is compared with: left
    // is 1, not 1.5.
    EXPECT_EQ(m->TdudComponent::Diff(&copy), " l=\"1\" Visible=\"1\"");
    TdudMasterData other(nullptr);
    other.SetBounds(0, 20, 700, 40);
    // Both tops are 20, yet the top is written: for a band it is listed even when equal.
    EXPECT_EQ(Band->Diff(&other), " t=\"20\"");
}

TEST_F(ComponentTree, ClearKeepsInheritedChildrenAndFreesTheRest) {
    auto* keep = Memo("Keep");
    // The ancestor mark is what makes Clear spare this memo.
    keep->SetAncestor(true);
    Memo("Drop");
    Band->Clear();
    EXPECT_EQ(Band->Objects().Count(), 1);
    // A freed child must also be gone from the name lookup.
    EXPECT_EQ(Report->FindObject("Drop"), nullptr);
    EXPECT_EQ(Report->FindObject("Keep"), keep);
}
