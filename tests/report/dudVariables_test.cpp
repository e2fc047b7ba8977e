// Report variables with categories, styles with unique names, their XML
// files, and the variant-keyed variable array.
#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "report/dudClass.h"

namespace {
std::vector<std::string> Lines(const TStrings& l) {
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(l[i]);
    return v;
}
// Names as stored, in order, with the leading blank that marks a category.
std::vector<std::string> Names(const TdudVariables& v) {
    std::vector<std::string> out;
    for (int i = 0; i < v.Count(); ++i)
        out.push_back(v.Items(i)->Name);
    return out;
}
} // namespace

TEST(ReportVariables, CategoriesGroupTheVariablesThatFollowThem) {
    TdudVariables v;
    v.SetVariable("Loose", Variant(1));
    // A name that starts with a blank opens a category, and the variables after it belong to it
    // until the next such name. Tax is therefore in Money, Title in Text, and Loose, which
    // precedes them both, in none.
    v.SetVariable(" Money", Null());
    v.SetVariable("Tax", Variant(0.1));
    v.SetVariable(" Text", Null());
    v.SetVariable("Title", Variant("x"));
    TStringList list;
    v.GetCategoriesList(list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Money", "Text"}));
    // The category is found without regard to case, and the list is emptied first: Money and Text
    // from the previous call are gone.
    v.GetVariablesList("text", list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Title"}));
    // An empty category name asks for the variables ahead of the first category.
    v.GetVariablesList("", list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Loose"}));
    v.GetVariablesList("None", list);
    EXPECT_TRUE(Lines(list).empty());

    // Goes to the end of its group, after Tax and before " Text", not to the end of the list.
    v.AddVariable("Money", "Discount", Variant(5));
    // With no such category nothing is added, so Lost is missing from the names below.
    v.AddVariable("Nowhere", "Lost", Variant(1));
    v.AddVariable("Text", "Tax", Variant(0.2)); // exists elsewhere: only its value changes
    EXPECT_EQ(Names(v), (std::vector<std::string>{"Loose", " Money", "Tax", "Discount", " Text", "Title"}));
    EXPECT_DOUBLE_EQ(v.GetVariable("TAX").AsDouble(), 0.2);
    // A new name set directly is appended, which makes it part of the last category, Text.
    v.SetVariable("Appended", Variant(3));
    EXPECT_EQ(Names(v).back(), "Appended");
    // Takes the category's own entry and its variables Tax and Discount with it.
    v.DeleteCategory("money");
    EXPECT_EQ(Names(v), (std::vector<std::string>{"Loose", " Text", "Title", "Appended"}));
    // Reading an unknown variable gives Null and does not throw.
    EXPECT_TRUE(v.GetVariable("Tax").IsNull());
}

TEST(ReportVariables, XmlFilesKeepNamesAndValues) {
    TdudVariables v;
    // Quotes and angle brackets have a meaning in XML, so they must be escaped on saving and
    // restored on loading.
    v.SetVariable("Name", Variant("a \"quoted\" <text>"));
    v.SetVariable("Count", Variant(3));
    TStringStream out;
    v.SaveToStream(out);
    EXPECT_NE(out.DataString().find("<variables>"), std::string::npos);
    TdudVariables back;
    TStringStream in(out.DataString());
    back.LoadFromStream(in);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.GetVariable("name").AsString(), "a \"quoted\" <text>");
    EXPECT_EQ(back.GetVariable("count").AsString(), "3");
    TStringStream other(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><vars><item Name=\"x\"/></vars>");
    // Loading clears the list before the root name is looked at: the two variables from before are
    // gone although nothing was read.
    back.LoadFromStream(other);
    EXPECT_EQ(back.Count(), 0);
    // The root name is compared without regard to case.
    TStringStream upper("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><Variables><item "
                        "Name=\"x\" Value=\"1\"/></Variables>");
    back.LoadFromStream(upper);
    EXPECT_EQ(back.Count(), 1);
}

TEST(ReportStyles, NamesAreUniqueAndStylesApplyToTextObjects) {
    TdudReport report(nullptr);
    TdudStyles& styles = report.Styles();
    TdudStyleItem* a = styles.Add();
    a->SetName("Title");
    TdudStyleItem* b = styles.Add();
    b->CreateUniqueName();
    EXPECT_EQ(b->Name(), "Style1");
    EXPECT_THROW(b->SetName("TITLE"), Exception);
    // Giving an item the name it already has is no clash with itself.
    b->SetName("Style1");
    a->Font().SetSize(20);
    a->SetColor(clYellow);
    auto* page = new TdudReportPage(&report);
    auto* band = new TdudMasterData(page);
    auto* memo = new TdudMemoView(band);
    // The font and colour are copied to the memo at once, without waiting for Apply.
    memo->SetStyle("title");
    EXPECT_EQ(memo->Font().Size(), 20);
    EXPECT_EQ(memo->Color(), clYellow);
    auto* orphan = new TdudMemoView(band);
    orphan->SetStyle("Gone");
    // Apply clears the style name of an object whose style does not exist and keeps the valid
    // ones.
    styles.Apply();
    EXPECT_EQ(orphan->Style(), "");
    EXPECT_EQ(memo->Style(), "title");

    TStringStream out;
    styles.Name = "Sheet";
    styles.SaveToStream(out);
    TdudStyles copy;
    TStringStream in(out.DataString());
    copy.LoadFromStream(in);
    EXPECT_EQ(copy.Name, "Sheet");
    // Stops the test here if items are missing, as the next lines access the first one.
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(0)->Font().Size(), 20);
    EXPECT_EQ(copy.Items(0)->Color(), clYellow);
}

TEST(ReportVariables, TheVariantKeyedArray) {
    dudVariables::TdudArray a;
    // Keys are matched by their text without regard to case: the number 1 is found as "1", and
    // "KEY" replaces the value of "Key", leaving two entries.
    a.SetVariable(Variant(1), Variant("one"));
    a.SetVariable(Variant("Key"), Variant(2));
    a.SetVariable(Variant("KEY"), Variant(3));
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.GetVariable(Variant("1")).AsString(), "one");
    EXPECT_EQ(a.GetVariable(Variant("key")).AsInteger(), 3);
    EXPECT_TRUE(a.GetVariable(Variant("none")).IsNull());
}

TEST(ReportDataSetItems, FindByUserNameOrComponentName) {
    TdudReport report(nullptr);
    TdudUserDataSet ds(nullptr);
    ds.SetName("qry");
    ds.SetUserName("GuiaComanda");
    // Either name, the component's or the user's, finds the entry in any case, and Delete accepts
    // the user name too.
    report.DataSets().Add(&ds);
    EXPECT_NE(report.DataSets().Find("guiacomanda"), nullptr);
    EXPECT_NE(report.DataSets().Find("QRY"), nullptr);
    report.DataSets().Delete("GUIACOMANDA");
    EXPECT_EQ(report.DataSets().Count(), 0);
}
