// Macro references: scanning, expanding, typed values and the legacy form.
#include "data/access/DAMacros.h"

#include "framework/DBTypes.h"
#include "framework/Streams.h"

#include <gtest/gtest.h>

namespace {

// The text is taken by value because Expand rewrites its argument in place: the caller's literal
// stays as it was and every case starts from its own copy. The macros themselves come from a Scan
// made beforehand, and get their values by name before the expansion.
std::string Expanded(const TMacros& m, std::string sql) {
    m.Expand(sql);
    return sql;
}

TEST(Macros, ExpandReplacesReferencesOutsideStringsAndComments) {
    TMacros m;
    // Only &tab counts here: &x stands in a quoted string and &y in a comment, so Scan adds one
    // macro and not three.
    m.Scan("select * from &tab where x = '&x' /* &y */");
    ASSERT_EQ(m.Count(), 1);
    // Lookup ignores case: "TAB" finds the macro scanned as "tab".
    m.MacroByName("TAB")->SetValue("orders");
    EXPECT_EQ(Expanded(m, "select * from &tab where x = '&x' /* &y */"),
              "select * from orders where x = '&x' /* &y */");
}

TEST(Macros, ExpansionRules) {
    TMacros m;
    m.Scan("&a &b &c &where &e");
    // The reference inside the value is resolved at expansion, not here, so b may get its value on
    // the next line: "&a" first gives "A1 &b" and then "A1 B1".
    m.MacroByName("a")->SetValue("A1 &b");
    m.MacroByName("b")->SetValue("B1");
    m.MacroByName("c")->SetValue("C1");
    // The value stays set, so the missing text in the "&c." case comes from the inactive state
    // alone. The name ends at the dot, which stays.
    m.MacroByName("c")->SetActive(false);
    m.MacroByName("where")->SetValue("WHERE 1=1");
    struct Case {
        const char* In;
        const char* Out;
    };
    const Case cases[] = {
        {"&a", "A1 B1"},                  // a value that refers to another macro
        {"&c.", "."},                     // inactive macro gives nothing
        {"x &missing y", "x &missing y"}, // unknown macro: the text stays
        {"a&e", "a&e"},                   // a macro never given a value: the text stays
        {"select 5&e", "select 5&e"},     // so the operator of PostgreSQL survives
        {"a & b", "a & b"},               // a blank after the character: no reference
        {"a &(b)", "a &(b)"},
        {"a &", "a &"},
        {"&where", "WHERE 1=1"}, // keywords are valid names
        {"&1abc", "&1abc"},      // numeric names are not allowed by the base lexer
        {"no macros", "no macros"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expanded(m, c.In), c.Out) << c.In;
}

TEST(Macros, ScanKeepsValuesAndDropsVanishedReferences) {
    TMacros m;
    m.Scan("select &cols from &tab");
    ASSERT_EQ(m.Count(), 2);
    EXPECT_EQ(m[0]->Name(), "cols");
    m.MacroByName("tab")->SetValue("t1");
    // Scanning again merges with the list instead of rebuilding it, so tab keeps "t1".
    m.Scan("select &cols from &tab");
    EXPECT_EQ(m.MacroByName("tab")->Value(), "t1");
    // Names are matched without regard to case: &TAB inherits the value of tab but takes the new
    // spelling. The list follows the order of the text, so TAB moves to index 0; cols is gone and
    // cond is new.
    m.Scan("select * from &TAB where &cond");
    ASSERT_EQ(m.Count(), 2);
    EXPECT_EQ(m[0]->Name(), "TAB");
    EXPECT_EQ(m[0]->Value(), "t1");
    EXPECT_EQ(m.FindMacro("cols"), nullptr);
    m.Scan("select 1");
    EXPECT_EQ(m.Count(), 0);
}

TEST(Macros, ValueReferringToUnknownMacroAddsIt) {
    TMacros m;
    m.Scan("&a");
    // SetValue scans the value itself: inner is in the list at once, with no Scan or Expand in
    // between.
    m[0]->SetValue("x &inner");
    ASSERT_NE(m.FindMacro("inner"), nullptr);
    EXPECT_EQ(m.FindMacro("inner")->Value(), "");
}

TEST(Macros, SelfReferenceFailsInsteadOfRecursingForever) {
    TMacros m;
    m.Scan("&a &b");
    m.MacroByName("a")->SetValue("&b");
    // Both assignments are accepted although they close a ring. It shows only in the expansion,
    // where &a gives &b and that gives &a again.
    m.MacroByName("b")->SetValue("&a");
    std::string sql = "&a";
    EXPECT_THROW(m.Expand(sql), Exception);
}

TEST(Macros, TypedValues) {
    TMacros m;
    TMacro* x = m.Add();
    x->SetName("x");
    // AsString drops the outer blanks and then the quotes, so " 'abc' " reads as abc.
    x->SetValue(" 'abc' ");
    EXPECT_EQ(x->AsString(), "abc");
    x->SetValue("  ");
    EXPECT_EQ(x->AsString(), "");
    // Setting a string adds the quotes, so that the value goes into the statement as an SQL
    // literal.
    x->SetAsString("q");
    EXPECT_EQ(x->Value(), "'q'");
    x->SetAsInteger(42);
    EXPECT_EQ(x->AsInteger(), 42);
    // The date is held as quoted text and parsed again on reading. The fraction .5 is noon, so the
    // round trip must keep the time as well as the day.
    x->SetAsDateTime(44000.5);
    EXPECT_EQ(x->Value().front(), '\'');
    EXPECT_DOUBLE_EQ(x->AsDateTime(), 44000.5);
}

TEST(Macros, MacroByNameRaisesForUnknownName) {
    TMacros m;
    try {
        m.MacroByName("nope");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Macro nope not found");
    }
}

TEST(Macros, NotifiesOwnerOnChangesButNotInsideUpdates) {
    TMacros m;
    m.Scan("&a");
    std::vector<TMacro*> told;
    m.OnNotifyOwner = [&](TMacro* item) { told.push_back(item); };
    m[0]->SetValue("1");
    m[0]->SetValue("1"); // unchanged: no notice
    m[0]->SetActive(false);
    // One notice is for the first SetValue and one for SetActive; the repeated "1" adds none.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], m[0]);
    told.clear();
    m.BeginUpdate();
    m[0]->SetValue("2");
    EXPECT_TRUE(told.empty());
    m.EndUpdate();
    EXPECT_EQ(told.size(), 1u) << "one notice for the whole update";
    told.clear();
    m.Scan("&a more text"); // the same macros
    m.BeginUpdate();
    m.EndUpdate();
    TMacros none;
    none.OnNotifyOwner = [&](TMacro* item) { told.push_back(item); };
    none.Scan("no macros here");
    EXPECT_TRUE(told.empty()) << "nothing changed: the owner is not disturbed";
}

TEST(Macros, EqualityAndValueCopies) {
    TMacros a, b;
    a.Scan("&x &y");
    b.Scan("&X");
    a.MacroByName("x")->SetValue("1");
    // AssignValues pairs macros by name, ignoring case, and brings the source's spelling along: X
    // becomes x. It adds no y, so the lists still differ until Assign copies the whole of a.
    b.AssignValues(a);
    EXPECT_EQ(b[0]->Value(), "1");
    EXPECT_EQ(b[0]->Name(), "x");
    EXPECT_FALSE(a.IsEqual(b));
    b.Assign(&a);
    EXPECT_TRUE(a.IsEqual(b));
}

TEST(Macros, ReadsLegacyStoredForm) {
    TMacros m;
    m.Scan("&tab &cols");
    TMemoryStream s;
    auto put = [&](std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            s.WriteBuffer(&b, 1);
    };
    auto text = [&](const std::string& t) { s.WriteBuffer(t.data(), std::int64_t(t.size())); };
    put({'d', 0});
    // An entry is a length byte and the name, a two-byte length and the value, then a byte for the
    // active state, where 0 means inactive.
    put({3});
    text("tab");
    put({6, 0});
    text("orders");
    put({0});
    // A value longer than the old 1000-byte buffer: its surplus is skipped,
    // so the next entry is still read at its place.
    put({4});
    text("cols");
    // The low byte comes first: 0x04E8 is 4 * 256 + 232 = 1256.
    put({0xE8, 0x03 + 1}); // 1256 bytes
    text(std::string(1256, 'c'));
    put({1});
    // Writing left the position at the end, and the reader starts from the current position.
    s.SetPosition(0);
    m.ReadLegacyData(s);
    EXPECT_EQ(m.MacroByName("tab")->Value(), "orders");
    EXPECT_FALSE(m.MacroByName("tab")->Active());
    EXPECT_EQ(m.MacroByName("cols")->Value().size(), 1000u);
    EXPECT_TRUE(m.MacroByName("cols")->Active());
    // Ending exactly at the end of the stream shows that the 256 surplus bytes were passed over
    // and the last state byte was read.
    EXPECT_EQ(s.Position(), s.Size());
}

} // namespace
