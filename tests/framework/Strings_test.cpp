// String lists: delimited and comma text quoting, name=value lines, sorting
// with duplicates, text forms, files and change notification.
#include "framework/Strings.h"

#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "framework/Text.h"
#include "support/TestSupport.h"

#include <fstream>

namespace {

// Copies the list through Count and operator[], so one EXPECT_EQ against a V checks the number of
// lines, their order and the empty ones together.
std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

using V = std::vector<std::string>;

// Counts live instances in an int that belongs to the caller. The pointer is only borrowed, so
// that int has to outlive every instance.
class Counted : public TObject {
public:
    explicit Counted(int* alive) : FAlive(alive) { ++*FAlive; }
    ~Counted() override { --*FAlive; }

private:
    int* FAlive;
};

} // namespace

TEST(StringList, CommaTextParsing) {
    struct Case {
        const char* text;
        V lines;
    };
    // Empty text gives no lines, while a quoted empty string gives one empty line. A trailing
    // comma also opens an empty last line, so "a," has two. A quote that is never closed takes the
    // rest of the text, and a closing quote ends its item even with no separator after it, which
    // splits "a"b in two.
    const Case cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a b,c", {"a", "b", "c"}}, // blanks separate too
        {"  a ,  b  ", {"a", "b"}},
        {"\"a b\",\"c,d\"", {"a b", "c,d"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {"", {}},
        {"\"\"", {""}},
        {"\"open", {"open"}},
        {"\"a\"b", {"a", "b"}},
    };
    for (const auto& c : cases) {
        TStringList l;
        l.SetCommaText(c.text);
        EXPECT_EQ(Lines(l), c.lines) << c.text;
    }
}

TEST(StringList, CommaTextQuotesOnlyWhatNeedsIt) {
    struct Case {
        V lines;
        const char* text;
    };
    // A single empty line must be written as two quotes, because empty text would read back as no
    // lines at all. After "a" the trailing comma already stands for the empty line, so no quotes
    // are needed there.
    const Case cases[] = {
        {{"a", "b"}, "a,b"},
        {{"a b", "c,d", "e\"f"}, "\"a b\",\"c,d\",\"e\"\"f\""},
        {{""}, "\"\""},
        {{"a", ""}, "a,"},
        {{"tab\there"}, "\"tab\there\""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        TStringList l;
        for (const auto& s : c.lines)
            l.Add(s);
        EXPECT_EQ(l.CommaText(), c.text);
        TStringList back;
        // Reading the written text back must give the same lines, which ties the quoting rules
        // here to the parsing rules above.
        back.SetCommaText(l.CommaText());
        EXPECT_EQ(Lines(back), c.lines) << c.text;
    }
}

TEST(StringList, DelimitedTextWithStrictDelimiter) {
    TStringList l;
    l.SetDelimiter(';');
    l.SetQuoteChar('\'');
    // With the strict delimiter on, only the semicolon separates and blanks belong to the items.
    // That is why " a b " keeps its outer blanks when read and is written back without quotes.
    l.SetStrictDelimiter(true);
    l.SetDelimitedText(" a b ;'x;y';;'it''s'");
    EXPECT_EQ(Lines(l), (V{" a b ", "x;y", "", "it's"}));
    EXPECT_EQ(l.DelimitedText(), " a b ;'x;y';;'it''s'");
    // CommaText ignores the list's own delimiter settings and leaves them be.
    EXPECT_EQ(l.CommaText(), "\" a b \",x;y,,it's");
    EXPECT_EQ(l.Delimiter(), ';');
    EXPECT_TRUE(l.StrictDelimiter());
}

TEST(StringList, NamesAndValues) {
    TStringList l;
    // The third line has no separator, so it has neither a name nor a value and cannot be found by
    // name. The fourth splits at its first equals sign, which leaves a=b as the value.
    l.SetText("Host=127.0.0.1\r\nnome=vorlane\r\nplain\r\nurl=a=b\r\n");
    EXPECT_EQ(l.Names(0), "Host");
    EXPECT_EQ(l.Names(2), "");
    EXPECT_EQ(l.Values("HOST"), "127.0.0.1");
    EXPECT_EQ(l.Values("url"), "a=b");
    EXPECT_EQ(l.Values("missing"), "");
    EXPECT_EQ(l.ValueFromIndex(2), "");
    EXPECT_EQ(l.IndexOfName("NOME"), 1);
    EXPECT_EQ(l.IndexOfName("plain"), -1);
    // An existing name is rewritten at its place and an unknown one is appended, so nome stays
    // ahead of plain while novo ends up last.
    l.SetValues("nome", "outra");
    l.SetValues("novo", "1");
    l.SetValues("host", ""); // empty value removes the line
    EXPECT_EQ(Lines(l), (V{"nome=outra", "plain", "url=a=b", "novo=1"}));
    l.SetNameValueSeparator(':');
    l.Add("k:v");
    EXPECT_EQ(l.Values("K"), "v");
}

TEST(StringList, SortedListsAndDuplicates) {
    struct Case {
        TDuplicates dup;
        V lines;
        bool throws;
    };
    // "B" equals "b" here because case is ignored. dupIgnore returns the index of the line already
    // there, 1, and dupAccept puts the new line after its equal, at 2. dupError throws and leaves
    // three lines.
    const Case cases[] = {
        {dupIgnore, {"b", "a", "c"}, false},
        {dupAccept, {"b", "a", "B", "c"}, false},
        {dupError, {"b", "a", "c"}, true},
    };
    for (const auto& c : cases) {
        TStringList l;
        l.SetSorted(true);
        l.SetDuplicates(c.dup);
        for (const char* s : {"b", "a", "c"})
            l.Add(s);
        if (c.throws) {
            try {
                l.Add("B");
                // FAIL returns from the whole test, so a missing exception also skips the cases
                // and checks that follow.
                FAIL();
            } catch (const EStringListError& e) {
                EXPECT_EQ(e.Message(), "String list does not allow duplicates");
            }
        } else {
            const int at = l.Add("B");
            EXPECT_EQ(l.IndexOf("b"), 1);
            EXPECT_EQ(at, c.dup == dupIgnore ? 1 : 2);
        }
        EXPECT_EQ(static_cast<size_t>(l.Count()), c.dup == dupAccept ? 4u : 3u);
    }

    TStringList l;
    l.SetSorted(true);
    for (const char* s : {"mesa", "Ágata", "comanda", "alerta"})
        l.Add(s);
    // "Ágata" sorts under plain A, and g comes before l, so it precedes "alerta". Byte order would
    // put it last, because its first UTF-8 byte is above the ASCII letters.
    EXPECT_EQ(Lines(l), (V{"Ágata", "alerta", "comanda", "mesa"}));
    int index = -1;
    EXPECT_TRUE(l.Find("COMANDA", index));
    EXPECT_EQ(index, 2);
    // After a miss, index is the place where the line would be inserted: "bar" belongs between
    // "alerta" at 1 and "comanda" at 2.
    EXPECT_FALSE(l.Find("bar", index));
    EXPECT_EQ(index, 2);
    // Placing or replacing a line by position could break the order of a sorted list, so both
    // calls are refused.
    EXPECT_THROW(l.Insert(0, "x"), EStringListError);
    EXPECT_THROW(l.SetStrings(0, "x"), EStringListError);
}

TEST(StringList, SortingAndCaseSensitivity) {
    TStringList l;
    for (const char* s : {"b", "B", "a", "c"})
        l.Add(s);
    EXPECT_EQ(l.IndexOf("A"), 2);
    l.SetCaseSensitive(true);
    EXPECT_EQ(l.IndexOf("A"), -1);
    l.Sort();
    // Case-sensitive sorting still follows dictionary order, with "b" just before "B". Plain
    // character order would move "B" to the front.
    EXPECT_EQ(Lines(l), (V{"a", "b", "B", "c"}));
    // Swapping the arguments reverses the order. CompareStr goes by character value, so "B" ranks
    // below "a" and comes last.
    l.CustomSort([](TStringList* list, int a, int b) { return CompareStr(list->Get(b), list->Get(a)); });
    EXPECT_EQ(Lines(l), (V{"c", "b", "a", "B"}));
    // Turning Sorted on sorts at once.
    l.SetCaseSensitive(false);
    l.SetSorted(true);
    EXPECT_EQ(l.Get(0), "a");
    EXPECT_EQ(l.Get(3), "c");
}

TEST(StringList, IndexErrors) {
    TStringList l;
    l.Add("x");
    struct Case {
        std::function<void()> call;
        int index;
    };
    // The list holds one line, so each call uses an index outside it. Move has a valid source and
    // must report its target, 4.
    const Case cases[] = {
        {[&] { l.Get(1); }, 1},         {[&] { l.Get(-1); }, -1},   {[&] { l.Delete(5); }, 5},
        {[&] { l.Insert(3, "y"); }, 3}, {[&] { l.Objects(2); }, 2}, {[&] { l.Move(0, 4); }, 4},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.index;
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(c.index) + ")");
        }
    }
    EXPECT_EQ(l.Count(), 1);
}

TEST(StringList, TextSplitsOnEveryLineBreak) {
    TStringList l;
    l.SetText("a\r\nb\nc\rd\r\n\r\ne");
    // A CR LF pair counts as one break, and a lone CR or LF as one each. Two breaks in a row leave
    // an empty line between them.
    EXPECT_EQ(Lines(l), (V{"a", "b", "c", "d", "", "e"}));
    EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
    l.SetText("");
    EXPECT_EQ(l.Count(), 0);
    // The line break setting governs writing only: the CR LF in the next text is still split as
    // one break.
    l.SetLineBreak("\n");
    l.SetText("x\r\n");
    EXPECT_EQ(l.Text(), "x\n");
}

TEST(StringList, ObjectsAreBorrowedUnlessOwned) {
    int alive = 0;
    Counted kept(&alive);
    {
        TStringList borrowed;
        borrowed.AddObject("k", &kept);
        EXPECT_EQ(borrowed.Objects(0), &kept);
        EXPECT_EQ(borrowed.IndexOfObject(&kept), 0);
    }
    EXPECT_EQ(alive, 1);
    {
        TStringList owning(true);
        owning.AddObject("a", new Counted(&alive));
        owning.AddObject("b", new Counted(&alive));
        owning.AddObject("c", new Counted(&alive));
        owning.Move(0, 2); // moving keeps the object
        // The four are kept and the three owned objects. After the move the order is b, c, a, so
        // Delete(0) frees b and SetObjects(0) then frees c.
        EXPECT_EQ(alive, 4);
        owning.Delete(0);
        EXPECT_EQ(alive, 3);
        owning.SetObjects(0, new Counted(&alive)); // replaced one is freed
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 1);
}

TEST(StringList, ChangeEventsFireOncePerUpdateBracket) {
    TStringList l;
    int changes = 0, changing = 0;
    l.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &l);
        ++changes;
    };
    l.OnChanging = [&](TObject*) { ++changing; };
    l.Add("a");
    EXPECT_EQ(changes, 1);
    // The two adds and the delete are held back until EndUpdate, which reports them as one change.
    l.BeginUpdate();
    l.Add("b");
    l.Add("c");
    l.Delete(0);
    EXPECT_EQ(changes, 1);
    l.EndUpdate();
    EXPECT_EQ(changes, 2);
    l.SetCommaText("x,y,z");
    EXPECT_EQ(changes, 3);
    // One for the first Add, one for the bracket and one for SetCommaText, which counts as a
    // single change although it adds three lines.
    EXPECT_EQ(changing, 3);
}

TEST(StringList, FilesAndStreams) {
    testsupport::TempDir dir;
    TStringList l;
    l.Add("Ação");
    l.Add("b");
    l.SaveToFile(dir.File("out.txt"));
    TStringList back;
    back.LoadFromFile(dir.File("out.txt"));
    EXPECT_EQ(Lines(back), (V{"Ação", "b"}));

    struct Case {
        std::string bytes;
        V lines;
    };
    // The literals with zero bytes need an explicit length, since building a string from a plain
    // literal stops at the first zero.
    const Case cases[] = {
        {"\xEF\xBB\xBFx=1\r\n", {"x=1"}},
        {std::string("\xFF\xFEh\0i\0\n\0", 8), {"hi"}},
        {std::string("\xFE\xFF\0h\0i", 6), {"hi"}},
        {"A\xE7\xE3o\r\n", {"Ação"}}, // code page 1252 bytes
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the load. Binary mode keeps line breaks from being translated.
        std::ofstream(dir.File("in.txt"), std::ios::binary) << c.bytes;
        TStringList in;
        in.LoadFromFile(dir.File("in.txt"));
        EXPECT_EQ(Lines(in), c.lines);
    }
    EXPECT_THROW(back.LoadFromFile(dir.File("missing.txt")), EFOpenError);

    TStringStream s("skip\nline1\nline2");
    // Position 5 is just past "skip" and its break. Loading starts at the current position, so
    // that line is left out.
    s.SetPosition(5);
    back.LoadFromStream(s);
    EXPECT_EQ(Lines(back), (V{"line1", "line2"}));
    TStringStream out;
    back.SaveToStream(out);
    EXPECT_EQ(out.DataString(), "line1\r\nline2\r\n");
}
