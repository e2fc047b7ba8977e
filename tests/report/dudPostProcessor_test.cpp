// The dictionary of deferred and duplicate-handled values: shared entries
// of equal neighbours, merging duplicates, unfinished values, resets and the
// stored form.
#include <gtest/gtest.h>

#include "report/dudClass.h"
#include "report/dudPostProcessor.h"
#include "report/dudXML.h"

namespace {

// Checks the dictionary's round trip: Add files a value under a view's name and returns its index
// there, and LoadValue later swaps the index held as a memo's text for that value. The fixture
// plays the prepared page, with a band whose memos carry such indexes, so each test must call Add
// before it loads. The remaining tests use dictionaries of their own for postponed values, nesting
// levels and the XML form.
struct Duplicates : ::testing::Test {
    TdudPostProcessor Dictionary;
    std::unique_ptr<TdudReportPage> Page = std::make_unique<TdudReportPage>(nullptr);
    // Not owned here: the band is made with Page as its parent and goes with it.
    TdudMasterData* Band = nullptr;

    void SetUp() override {
        Band = new TdudMasterData(Page.get());
        Band->SetName("MasterData1");
    }
    // A copy of a stored memo as a prepared page holds it.
    TdudMemoView* Stored(const std::string& Text, double Top, TdudDuplicateMerge Mode) {
        auto* m = new TdudMemoView(Band);
        m->SetName("Memo1");
        // At 20 high, memos at tops 0, 20 and 40 touch without a gap.
        m->SetBounds(0, Top, 100, 20);
        m->Duplicates = Mode;
        // Text is the entry's index, so "0" stands for the first value added under Memo1.
        m->SetText(Text);
        return m;
    }
};

} // namespace

TEST_F(Duplicates, EqualNeighboursShareOneEntryUntilAReset) {
    const int a = Dictionary.Add("MasterData1", "Memo1", "x", paDefault, nullptr, true, false);
    const int b = Dictionary.Add("MasterData1", "Memo1", "x", paDefault, nullptr, true, false);
    const int c = Dictionary.Add("MasterData1", "Memo1", "y", paDefault, nullptr, true, false);
    Dictionary.ResetDuplicates("MasterData1");
    // Equal to the value before it, yet the reset forces a new entry: index 2, not 1.
    const int d = Dictionary.Add("MasterData1", "Memo1", "y", paDefault, nullptr, true, false);
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{0, 0, 1, 2}));
    // Without SuppressEqual every value is an entry of its own.
    EXPECT_EQ(Dictionary.Add("", "Other", "x", paDefault, nullptr, false, false), 0);
    // Indexes count per view name, so Other started at 0 despite the entries of Memo1.
    EXPECT_EQ(Dictionary.Add("", "Other", "x", paDefault, nullptr, false, false), 1);
}

TEST_F(Duplicates, MergedDuplicatesLetTheFirstMemoCoverTheOthers) {
    Dictionary.Add("MasterData1", "Memo1", "same", paDefault, nullptr, true, false);
    TdudMemoView* first = Stored("0", 0, dmMerge);
    Stored("0", 20, dmMerge);
    Stored("0", 40, dmMerge);
    // False means the view stays in the band; true means it was merged away and its pointer is
    // dead.
    EXPECT_FALSE(Dictionary.LoadValue(first));
    EXPECT_EQ(first->Text(), "same");
    // The loaded duplicates are freed by the dictionary.
    EXPECT_TRUE(Dictionary.LoadValue(Band->Objects()[1]));
    // Index 1 again, because the previous load removed a memo and the third moved into its place.
    EXPECT_TRUE(Dictionary.LoadValue(Band->Objects()[1]));
    EXPECT_EQ(Band->Objects().Count(), 1);
    // Three memos of 20 each: 20 + 20 + 20 = 60.
    EXPECT_DOUBLE_EQ(first->Height(), 60);
}

TEST_F(Duplicates, ClearedDuplicatesStayButPrintNothing) {
    Dictionary.Add("MasterData1", "Memo1", "same", paDefault, nullptr, true, false);
    TdudMemoView* first = Stored("0", 0, dmClear);
    TdudMemoView* second = Stored("0", 20, dmClear);
    EXPECT_FALSE(Dictionary.LoadValue(first));
    EXPECT_FALSE(Dictionary.LoadValue(second));
    EXPECT_EQ(first->Text(), "same");
    EXPECT_EQ(second->Text(), "");
}

TEST_F(Duplicates, ViewsWithoutNameOrItemAreLeftAlone) {
    auto* nameless = new TdudMemoView(Band);
    nameless->SetText("0");
    EXPECT_FALSE(Dictionary.LoadValue(nameless));
    EXPECT_EQ(nameless->Text(), "0");
}

TEST(PostProcessor, UnfinishedValuesReadEmptyUntilProcessed) {
    TdudPostProcessor dictionary;
    dictionary.Add("Footer1", "Total", "[SUM(x)]", paReportFinished, nullptr, true, false);
    // Added as "Total": the lookup ignores case.
    TdudMacrosItem* item = dictionary.GetMacroList("total");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Items(0), "");
    EXPECT_EQ(dictionary.ProcessListCount(), 1);
    // No template view computes it: the value stays unfinished.
    dictionary.ProcessExpressions(nullptr, nullptr, paReportFinished);
    // The entry leaves the pending list even though nothing computed it.
    EXPECT_EQ(dictionary.ProcessListCount(), 0);
    EXPECT_FALSE(item->IsFinal(0));
}

TEST(PostProcessor, LevelsNeverGoBelowZero) {
    TdudPostProcessor dictionary;
    dictionary.LeaveData();
    dictionary.LeaveGroup();
    dictionary.EnterGroup();
    EXPECT_EQ(dictionary.DataLevel(), 0);
    // Had the early LeaveGroup counted to -1, this would be 0.
    EXPECT_EQ(dictionary.GroupLevel(), 1);
    // Finishing a group also closes its level, taking 1 back to 0.
    dictionary.ProcessExpressions(nullptr, nullptr, paGroupFinished);
    EXPECT_EQ(dictionary.GroupLevel(), 0);
}

TEST(PostProcessor, StoredFormRoundTripsQuotesAndLineBreaks) {
    TdudPostProcessor dictionary;
    dictionary.Add("", "Memo1", "say \"hi\"\r\n<next>", paDefault, nullptr, false, false);
    dictionary.Add("", "Memo1", "& more", paDefault, nullptr, false, false);
    TdudXMLItem root;
    dictionary.SaveToXML(&root);
    // Both values share one name, hence one item with two children.
    ASSERT_EQ(root.Count(), 1);
    EXPECT_EQ(root.Items(0)->Name, "Memo1");
    EXPECT_EQ(root.Items(0)->Count(), 2);
    TdudPostProcessor loaded;
    // Loading empties root, so its contents are checked before this call.
    loaded.LoadFromXML(&root);
    EXPECT_EQ(root.Count(), 0);
    TdudMacrosItem* item = loaded.GetMacroList("Memo1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Items(0), "say \"hi\"\r\n<next>");
    EXPECT_EQ(item->Items(1), "& more");
}
