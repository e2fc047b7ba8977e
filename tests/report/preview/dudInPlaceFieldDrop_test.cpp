// Fields dragged from a designer's data tree onto a memo and onto a master
// data band's header strip.
#include <gtest/gtest.h>

#include "gui/Application.h"
#include "report/dudClass.h"
#include "report/preview/dudInPlaceCopyPaste.h"
#include "report/preview/dudInPlaceDataField.h"

namespace {

// Selected nodes of a data tree, in selection order.
class Tree : public TdudDataTreeSource {
public:
    // Text and data set of each node. A null data set marks a node that belongs to none, such as
    // "Date"; the data sets are not owned here.
    std::vector<std::pair<std::string, TdudDataSet*>> Nodes;
    int SelectedCount() const override { return static_cast<int>(Nodes.size()); }
    std::string NodeText(int Index) const override { return Nodes.at(static_cast<size_t>(Index)).first; }
    TdudDataSet* NodeDataSet(int Index) const override { return Nodes.at(static_cast<size_t>(Index)).second; }
};

// A report whose data set "DS" has fields a, b and c; a master data band
// (header strip 20 pixels high) holds two memos tagged 1 and 2.
struct FieldDrop : ::testing::Test {
    // Owns the report and the data set, and through the report the page, band and memos, so
    // resetting it frees the lot.
    std::unique_ptr<TComponent> Module;
    TdudReport* Report = nullptr;
    TdudUserDataSet* Items = nullptr;
    TdudMasterData* Band = nullptr;
    TdudMemoView *First = nullptr, *Second = nullptr;
    std::unique_ptr<TdudComponentEditorsList> Editors;
    Tree Nodes;

    void SetUp() override {
        gui::EnsureWidgetApplication();
        dudInitializeReportEngine();
        dudRegisterInPlaceEditors();
        Module = std::make_unique<TComponent>(nullptr);
        Report = new TdudReport(Module.get());
        Items = new TdudUserDataSet(Module.get());
        Items->SetName("ItemsDS");
        // Bracketed fields are written with this name, as in [DS."a"], and not with the component
        // name "ItemsDS".
        Items->SetUserName("DS");
        Report->DataSets().Add(Items);
        auto* page = new TdudReportPage(Report);
        Band = new TdudMasterData(page);
        Band->SetBounds(0, 100, 300, 40);
        // The strip lies above the band's top of 100, so it covers 80 to 100 on the page.
        Band->FBandDesignHeader = 20;
        First = new TdudMemoView(Band);
        First->SetBounds(10, 10, 100, 20);
        First->SetIndexTag(1);
        First->SetDataField("old");
        Second = new TdudMemoView(Band);
        Second->SetBounds(150, 10, 100, 20);
        Second->SetIndexTag(2);
        Editors = dudRegEditorsClasses().CreateEditorsInstances(evDesigner, nullptr);
    }
    // The editors go before the objects they work on.
    void TearDown() override {
        Editors.reset();
        Module.reset();
    }
    TdudInteractiveEventsParams Params() {
        TdudInteractiveEventsParams p;
        p.EventSender = esDesigner;
        p.EditorsList = Editors.get();
        return p;
    }
};

} // namespace

// A single field replaces the memo's binding and leaves its text empty. Several fields do the
// reverse: they are written as text and the binding is cleared. The selection is read from its
// end, so a, b, c gives c, b, a, and Date followed by a puts Date last. The drop point (20, 115)
// is inside First, which covers 10 to 110 across and 110 to 130 down.
TEST_F(FieldDrop, FieldsDroppedOnAMemoBindItOrBecomeItsText) {
    struct Case {
        const char* What;
        std::vector<std::pair<std::string, bool>> Nodes;
        std::string Text;
        std::string Field;
    };
    const Case cases[] = {
        {"one field binds the memo", {{"b", true}}, "", "b"},
        {"several become bracketed fields, last selected first",
         {{"a", true}, {"b", true}, {"c", true}},
         "[DS.\"c\"][DS.\"b\"][DS.\"a\"]",
         ""},
        {"a node without a data set is bracketed alone",
         {{"Date", false}, {"a", true}},
         "[DS.\"a\"][Date]",
         ""},
    };
    for (const Case& c : cases) {
        Nodes.Nodes.clear();
        for (const auto& [text, withDS] : c.Nodes)
            Nodes.Nodes.emplace_back(text, withDS ? Items : nullptr);
        // Puts back an empty text and the old binding, so a case cannot pass on what the one
        // before it left behind.
        First->SetText("");
        First->SetDataField("old");
        // New parameters for each case, so that Modified at the end comes from this case's drop.
        TdudInteractiveEventsParams p = Params();
        bool accept = false;
        EXPECT_TRUE(First->DragOver(&Nodes, 20, 115, accept, p)) << c.What;
        EXPECT_TRUE(accept);
        EXPECT_TRUE(First->DragDrop(&Nodes, 20, 115, p)) << c.What;
        EXPECT_EQ(First->Text(), c.Text) << c.What;
        EXPECT_EQ(First->DataField(), c.Field) << c.What;
        // The data set goes along with the field: it is set when the memo is bound and null when
        // the fields became text.
        EXPECT_EQ(First->DataSet(), c.Field.empty() ? nullptr : Items) << c.What;
        EXPECT_TRUE(p.Modified);
    }
}

// Nodes are dealt out from the last selected, against ascending tags: with a and b selected, b
// goes to tag 1 and a to tag 2. The point decides whether the band takes them at all: y = 90 is
// within the strip, y = 120 on the band's body.
TEST_F(FieldDrop, FieldsDroppedOnABandsHeaderStripGoToItsTaggedObjects) {
    Nodes.Nodes = {{"a", Items}, {"b", Items}};
    TdudInteractiveEventsParams p = Params();
    // At scale 1 the strip's height of 20 is 20 units in the mouse coordinates as well.
    p.Scale = 1;
    bool accept = false;
    // Below the strip, on the band itself: refused.
    EXPECT_FALSE(Band->DragOver(&Nodes, 150, 120, accept, p));
    EXPECT_FALSE(Band->DragDrop(&Nodes, 150, 120, p));
    // The refused drop must leave the binding alone; otherwise the checks after the second drop
    // would prove little.
    EXPECT_EQ(First->DataField(), "old");
    // On the strip above the band.
    EXPECT_TRUE(Band->DragOver(&Nodes, 150, 90, accept, p));
    EXPECT_TRUE(accept);
    EXPECT_TRUE(Band->DragDrop(&Nodes, 150, 90, p));
    // The last selected node goes to the object tagged 1.
    EXPECT_EQ(First->DataField(), "b");
    EXPECT_EQ(Second->DataField(), "a");
    EXPECT_EQ(Second->DataSet(), Items);
}
