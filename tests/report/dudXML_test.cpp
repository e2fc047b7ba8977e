// The report engine's XML model: escaping, attribute access, reading with
// its tolerances, writing, partial loading and moving subtrees out.
#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "framework/Variant.h"
#include "report/dudXML.h"
#include "support/TestSupport.h"

namespace {

// The stream ends with this function, so the document has to be read in full here, which the false
// asks for. The partial loading test hands its stream over by unique_ptr instead, because the
// document goes back to it later.
std::unique_ptr<TdudXMLDocument> Parse(const std::string& text) {
    auto doc = std::make_unique<TdudXMLDocument>();
    TStringStream stream(text);
    doc->LoadFromStream(&stream, false);
    return doc;
}

std::string Save(TdudXMLDocument& doc) {
    TStringStream out;
    doc.SaveToStream(out);
    return out.DataString();
}

// The encoding and standalone parts matter: a header without them marks the old format, whose
// attributes are read as ANSI. Saving writes exactly this line, so it serves for input and
// expected output alike.
const char* const kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>";

} // namespace

// An &quot; already in the text counts as a quote and becomes &#34;, while any other & is escaped
// itself. Apostrophes, tabs and UTF-8 bytes pass unchanged. The strings with a NUL are built with
// a length or from parts, as a plain literal would end at it.
TEST(dudXMLEscaping, StrToXMLEscapesSevenCharactersOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\"b", "a&#34;b"},
        {"&quot;", "&#34;"},
        {"x&quot;y&z", "x&#34;y&#38;z"},
        {"<\r\n>", "&#60;&#13;&#10;&#62;"},
        {"it's\ttab \xC3\xA9\xE2\x82\xAC", "it's\ttab \xC3\xA9\xE2\x82\xAC"},
        {std::string("ab\0cd", 5), "ab&#0;cd"},
        {std::string(20, 'x') + std::string(1, '\0') + std::string(19, 'y'),
         std::string(20, 'x') + " " + std::string(19, 'y')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dudStrToXML(c.in), c.out) << c.in;
}

// The decoded text is not scanned again: "&amp;lt;" gives "&lt;" and not "<". Names outside the
// known four, a lone & and a reference without its semicolon stay as they are. Numbers become
// UTF-8, so 8364, hexadecimal 20AC, gives the three bytes E2 82 AC.
TEST(dudXMLEscaping, XMLToStrDecodesReferencesOnce) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"&#60;&amp;lt;", "<&lt;"},
        {"&quot;&amp;&lt;&gt;", "\"&<>"},
        {"&apos;&nbsp;", "&apos;&nbsp;"},
        {"a&", "a&"},
        {"&#65", "&#65"},
        {"&#233;&#8364;", "\xC3\xA9\xE2\x82\xAC"},
        {"&#x41;", "A"},
        {"&#10;&#13;&#34;", "\n\r\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dudXMLToStr(c.in), c.out) << c.in;
    // Escaping and decoding undo each other except for text that holds &quot; literally. It is
    // taken for a quote on the way out, so it comes back as one.
    for (const std::string s : {"plain", "a\"b<c>&d\n", "&quot;x"})
        EXPECT_EQ(dudXMLToStr(dudStrToXML(s)), s == "&quot;x" ? "\"x" : s);
}

TEST(dudXMLEscaping, ValueToXMLByKind) {
    EXPECT_EQ(dudValueToXML(Variant(42)), "42");
    EXPECT_EQ(dudValueToXML(Variant(true)), "1");
    EXPECT_EQ(dudValueToXML(Variant(false)), "0");
    EXPECT_EQ(dudValueToXML(Variant(2.5)), "2.5");
    EXPECT_EQ(dudValueToXML(Variant("a<b")), "a&#60;b");
    // A 64-bit integer gives an empty string, as null does, so the result alone does not tell the
    // two apart.
    EXPECT_EQ(dudValueToXML(Variant(static_cast<long long>(5))), "");
    EXPECT_EQ(dudValueToXML(Null()), "");
}

TEST(dudXMLItem, PropertiesAreFoundIgnoringCaseAndReplacedInPlace) {
    TdudXMLItem item;
    item.SetProp("left", "1");
    item.SetProp("Top", "2");
    item.SetProp("Name", "a\"b");
    // Attributes are kept as one escaped string in Text. SetProp escapes and Prop decodes, so code
    // that writes Text directly has to escape for itself.
    EXPECT_EQ(item.Text, "left=\"1\" Top=\"2\" Name=\"a&#34;b\"");
    EXPECT_TRUE(item.PropExists("LEFT"));
    EXPECT_EQ(item.Prop("NAME"), "a\"b");
    item.SetProp("TOP", "20");
    // The attribute keeps its place but takes the spelling of the last call, so Top becomes TOP.
    EXPECT_EQ(item.Text, "left=\"1\" TOP=\"20\" Name=\"a&#34;b\"");
    // A missing attribute reads as an empty string, the same as one set to nothing. Only
    // PropExists can tell them apart.
    EXPECT_EQ(item.Prop("missing"), "");
    // A name only matches at the start of an attribute.
    EXPECT_FALSE(item.PropExists("op"));
    item.DeleteProp("top");
    // The blank that parted the attribute from its neighbour goes too, so no double blank is left
    // behind.
    EXPECT_EQ(item.Text, "left=\"1\" Name=\"a&#34;b\"");
    item.DeleteProp("Name");
    EXPECT_FALSE(item.PropExists("Name"));
    EXPECT_EQ(item.Prop("left"), "1");
}

TEST(dudXMLItem, ChildrenMoveBetweenParentsAndFindItemAdds) {
    TdudXMLItem a, b;
    TdudXMLItem* x = a.Add("x");
    a.Add("y");
    EXPECT_EQ(a.Find("X"), 0);
    EXPECT_EQ(a.Find("z"), -1);
    EXPECT_EQ(a.Count(), 2);
    // Find only looks and gives -1 when there is no match, while FindItem adds the child it cannot
    // find.
    TdudXMLItem* z = a.FindItem("z");
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(z->Name, "z");
    // Inserting takes the element out of its old parent first, so it has one owner at a time and
    // is freed once.
    b.InsertItem(0, x);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(x->Parent(), &b);
    EXPECT_EQ(x->Root(), &b);
    // The destructor takes the element off its parent's list. Without that the parent would free
    // it a second time.
    delete z; // leaves its parent
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(a.IndexOf(z), -1);
}

// An element moved under itself or one of its descendants would own
// itself and leave its tree: refused, with the tree as it was.
TEST(dudXMLItem, AnElementCannotGoUnderItselfOrItsDescendants) {
    TdudXMLItem root;
    TdudXMLItem* child = root.Add("child");
    TdudXMLItem* grandchild = child->Add("grandchild");
    const struct {
        TdudXMLItem* Parent;
        TdudXMLItem* Item;
    } cases[] = {{&root, &root}, {child, &root}, {grandchild, &root}, {grandchild, child}, {child, child}};
    // Every pass uses the same tree, so a refused call that had already changed something would
    // also upset the passes after it. Both ways of adding are tried.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item->Name + " under " + c.Parent->Name);
        EXPECT_THROW(c.Parent->AddItem(c.Item), EInvalidOperation);
        EXPECT_THROW(c.Parent->InsertItem(0, c.Item), EInvalidOperation);
        EXPECT_EQ(root.Parent(), nullptr);
        EXPECT_EQ(child->Parent(), &root);
        EXPECT_EQ(grandchild->Parent(), child);
        EXPECT_EQ(root.Count(), 1);
        EXPECT_EQ(child->Count(), 1);
    }
    // Moving up the tree makes no cycle and is allowed, and the element leaves its old parent.
    root.AddItem(grandchild);
    EXPECT_EQ(grandchild->Parent(), &root);
    EXPECT_EQ(child->Count(), 0);
}

// The byte order mark, the text between tags and the comments add no children. A > inside a
// comment does not end it, and an end tag matches in any case, so </D> closes <d>.
TEST(dudXMLReader, ReadsEmptyElementsEndTagsAndSkipsNoise) {
    auto doc = Parse(std::string("\xEF\xBB\xBF") + kHeader +
                     "\r\n<!-- a comment > with a bracket --><root a=\"1\">text<a/><b x=\"2\"/><c />"
                     "<!-- three dashes---> still comment --><d></D></root>");
    TdudXMLItem* root = doc->Root();
    EXPECT_EQ(root->Name, "root");
    EXPECT_EQ(root->Prop("a"), "1");
    ASSERT_EQ(root->Count(), 4);
    EXPECT_EQ(root->Items(0)->Name, "a");
    EXPECT_EQ(root->Items(1)->Prop("x"), "2");
    EXPECT_EQ(root->Items(2)->Name, "c");
    EXPECT_EQ(root->Items(2)->Text, "");
    EXPECT_EQ(root->Items(3)->Name, "d");
    EXPECT_FALSE(doc->OldVersion);
}

TEST(dudXMLReader, SyntaxErrorsRaiseInvalidFileFormat) {
    const std::string cases[] = {
        "<root/>",
        std::string(kHeader) + "<root><a></b></root>",
        std::string(kHeader) + "<root a=\"<\"/>",
        std::string(kHeader) + "<root><a",
        // Cut off after a complete tag: a partial document is no document.
        std::string(kHeader) + "<root><a/>",
        std::string(kHeader) + "<root><a></a>",
    };
    // ADD_FAILURE records a missing exception without leaving the test, so the remaining inputs
    // still run. The first input fails for want of the header, and all of them must give the same
    // message.
    for (const std::string& c : cases) {
        try {
            Parse(c);
            ADD_FAILURE() << c;
        } catch (const TdudInvalidXMLException& e) {
            EXPECT_EQ(e.Message(), "Invalid file format");
        }
    }
    // Whatever follows the root element's end is not read.
    auto doc = Parse(std::string(kHeader) + "<root><a/></root>\r\n");
    EXPECT_EQ(doc->Root()->Count(), 1);
}

TEST(dudXMLReader, NestingIsBoundedWithAClearError) {
    // Every start tag gets its end tag, so the text is well formed at any depth and only the depth
    // can be refused.
    auto nested = [](int depth) {
        std::string text = kHeader;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    // Deep enough to have overflowed the stack, then just past the bound.
    for (const int depth : {20000, 513}) {
        try {
            Parse(nested(depth));
            ADD_FAILURE() << depth;
        } catch (const TdudInvalidXMLException& e) {
            EXPECT_EQ(e.Message(), "Elements nested more than 512 levels deep");
        }
    }
    auto doc = Parse(nested(512));
    // The count starts at 1 for the root and grows with each step down the chain, so 511 steps
    // give 512.
    int depth = 1;
    for (TdudXMLItem* item = doc->Root(); item->Count() > 0; item = item->Items(0))
        ++depth;
    EXPECT_EQ(depth, 512);
    // The bound is on open elements, not on the size of the document.
    std::string wide = std::string(kHeader) + "<root>";
    // This makes 10001 elements with at most three open at a time: root, a and b. A counter that
    // did not go down at each end tag would fail here.
    for (int i = 0; i < 5000; ++i)
        wide += "<a><b/></a>";
    EXPECT_EQ(Parse(wide + "</root>")->Root()->Count(), 5000);
}

// Byte E9 is an accented e in the ANSI text and becomes the UTF-8 bytes C3 A9. With the full
// header those two bytes are already UTF-8 and must stay, since converting them again would turn
// one letter into two.
TEST(dudXMLReader, OldFormatHeaderReadsAttributesAsAnsi) {
    auto doc = Parse("<?xml version=\"1.0\"?><r t=\"caf\xE9\"/>");
    EXPECT_TRUE(doc->OldVersion);
    EXPECT_EQ(doc->Root()->Prop("t"), "caf\xC3\xA9");
    auto utf = Parse(std::string(kHeader) + "<r t=\"caf\xC3\xA9\"/>");
    EXPECT_FALSE(utf->OldVersion);
    EXPECT_EQ(utf->Root()->Prop("t"), "caf\xC3\xA9");
}

TEST(dudXMLReader, ReaderLeavesTheStreamAfterTheElement) {
    TStringStream stream("<a x=\"1\"/>TAIL");
    {
        // The reader ends with this block, before the stream is looked at, so the check is on
        // where the stream stands once the reader is gone. No header is needed when an element is
        // read this way.
        TdudXMLReader reader(stream);
        TdudXMLItem item;
        EXPECT_TRUE(reader.ReadRootItem(&item));
        EXPECT_EQ(item.Prop("x"), "1");
    }
    EXPECT_EQ(stream.ReadRemaining(), "TAIL");
}

TEST(dudXMLWriter, WritesIndentedOrOnOneLine) {
    TdudXMLDocument doc;
    doc.Root()->Name = "report";
    doc.Root()->SetProp("Version", "6.7.6");
    TdudXMLItem* page = doc.Root()->Add("page");
    page->SetProp("Name", "Page1");
    TdudXMLItem* memo = page->Add("memo");
    // Value is written as it stands, without the escaping SetProp applies. It also stays on the
    // line of its tags when indenting is on, so no blanks get into it.
    memo->Value = "v<1>";
    doc.Root()->Add("empty");
    EXPECT_EQ(Save(doc),
              std::string(kHeader) +
                  "<report Version=\"6.7.6\"><page Name=\"Page1\"><memo>v<1></memo></page><empty/></report>");
    doc.AutoIndent = true;
    EXPECT_EQ(Save(doc),
              std::string(kHeader) +
                  "\r\n<report Version=\"6.7.6\">\r\n  <page Name=\"Page1\">\r\n    <memo>v<1></memo>\r\n"
                  "  </page>\r\n  <empty/>\r\n</report>\r\n");
}

TEST(dudXMLWriter, ValueOfAnElementWithChildrenIsLostAndMarkerOnlyWhenUnloadable) {
    TdudXMLDocument doc;
    doc.Root()->Name = "r";
    doc.Root()->Value = "lost";
    doc.Root()->Add("c")->Text = "ld=\"0\" a=\"1\"";
    std::string saved = Save(doc);
    EXPECT_EQ(saved.find("lost"), std::string::npos);
    // Read in full, the marked element keeps its child, and the ld attribute is taken out of Text.
    // Unloadable stays false, so saving does not write the marker again.
    auto again = Parse(std::string(kHeader) + "<r><p a=\"1\" ld=\"0\"><q/></p></r>");
    TdudXMLItem* p = again->Root()->Items(0);
    EXPECT_EQ(p->Count(), 1);
    EXPECT_EQ(p->Text, "a=\"1\"");
    EXPECT_FALSE(p->Unloadable);
    EXPECT_EQ(Save(*again).find("ld="), std::string::npos);
}

TEST(dudXMLDocument, PartialLoadingDropsMarkedSubtreesAndReadsThemBack) {
    std::string text = std::string(kHeader) +
                       "<pages><page n=\"1\" ld=\"0\"><obj a=\"x\"/><obj a=\"y\"/></page>"
                       "<page n=\"2\" ld=\"0\"><obj a=\"z\"/></page></pages>";
    TdudXMLDocument doc;
    // The document takes over the stream because it has to go back to it for the children of
    // marked elements. A stream owned by the caller would have to outlive every later LoadItem.
    doc.LoadFromStream(std::make_unique<TStringStream>(text), true);
    TdudXMLItem* p1 = doc.Root()->Items(0);
    TdudXMLItem* p2 = doc.Root()->Items(1);
    // A marked element keeps its own attributes and loses only its children until LoadItem is
    // called. A count of 0 therefore does not prove it empty: look at Loaded first.
    EXPECT_FALSE(p1->Loaded);
    EXPECT_TRUE(p1->Unloadable);
    EXPECT_EQ(p1->Count(), 0);
    EXPECT_EQ(p1->Prop("n"), "1");
    doc.LoadItem(p2);
    ASSERT_EQ(p2->Count(), 1);
    EXPECT_EQ(p2->Items(0)->Prop("a"), "z");
    // Move page 2 out to the temporary file; save reads both back.
    doc.UnloadItem(p2);
    EXPECT_EQ(p2->Count(), 0);
    std::string saved = Save(doc);
    EXPECT_NE(saved.find("<obj a=\"x\"/><obj a=\"y\"/>"), std::string::npos);
    EXPECT_NE(saved.find("<page n=\"2\" ld=\"0\"><obj a=\"z\"/></page>"), std::string::npos);
    // Saving has not used up either source, so both pages can still be loaded. A page's children
    // are fetched again after each load, since unloading dropped the earlier ones.
    doc.LoadItem(p2);
    doc.LoadItem(p1);
    EXPECT_EQ(p1->Count(), 2);
    EXPECT_EQ(p2->Items(0)->Prop("a"), "z");
}

TEST(dudXMLDocument, SaveToFileReplacesTheFileAndKeepsUnloadedSubtrees) {
    testsupport::TempDir dir;
    std::string file = dir.File("doc.xml");
    {
        TdudXMLDocument doc;
        // The folder is set before the first UnloadItem, which needs somewhere to put the subtree.
        // The folder object is declared before the document and so outlives it.
        doc.TempDir = dir.Path();
        doc.Root()->Name = "pages";
        for (int i = 0; i < 3; ++i) {
            TdudXMLItem* page = doc.Root()->Add("page");
            page->SetProp("n", std::to_string(i));
            page->Add("obj")->SetProp("i", std::to_string(i));
            page->Unloadable = true;
            doc.UnloadItem(page);
        }
        doc.SaveToFile(file);
        doc.SaveToFile(file); // again, now from the file it was loaded from
        TdudXMLItem* page = doc.Root()->Items(2);
        // Saving reads the unloaded pages for the output but leaves them unloaded in memory.
        // LoadItem must then still find the right subtree after the file was replaced twice.
        EXPECT_FALSE(page->Loaded);
        doc.LoadItem(page);
        EXPECT_EQ(page->Items(0)->Prop("i"), "2");
    }
    // A second document is used so that the check is on what the file holds, not on what the first
    // one still kept.
    TdudXMLDocument copy;
    copy.LoadFromFile(file);
    ASSERT_EQ(copy.Root()->Count(), 3);
    copy.LoadItem(copy.Root()->Items(1));
    EXPECT_EQ(copy.Root()->Items(1)->Items(0)->Prop("i"), "1");
}
