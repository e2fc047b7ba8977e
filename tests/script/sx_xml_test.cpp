// The engine's XML document: attribute escaping, element lookup, reading
// and writing of grammars and intermediate programs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/sx_itools.h"
#include "script/sx_xml.h"

namespace {

std::unique_ptr<TsxXMLDocument> Load(const std::string& text) {
    auto d = std::make_unique<TsxXMLDocument>();
    d->LoadFromString(text);
    return d;
}

TEST(SxXML, AttributeValuesSurviveEscaping) {
    TsxXMLItem item;
    const std::string value = "say \"hi\" <b> & go\r\nnow";
    item.SetProp("Text", value);
    item.SetProp("pos", "1:2");
    EXPECT_EQ(item.GetProp("TEXT"), value);
    EXPECT_EQ(item.GetProp("pos"), "1:2");
    item.SetProp("text", "short"); // replaces in place, keeps the other attribute
    EXPECT_EQ(item.GetProp("text"), "short");
    EXPECT_EQ(item.GetProp("pos"), "1:2");
    EXPECT_EQ(item.Text(), "text=\"short\" pos=\"1:2\"");
}

TEST(SxXML, AttributeNamesMatchOnlyWholeNames) {
    TsxXMLItem item;
    item.SetText("addtext=\"x\" text=\"y\"");
    EXPECT_EQ(item.GetProp("text"), "y");
    EXPECT_EQ(item.GetProp("addtext"), "x");
    EXPECT_FALSE(item.PropExists("dtext"));
    EXPECT_EQ(item.GetProp("missing"), "");
}

TEST(SxXML, UnescapingKnowsOnlyNumericReferencesAndQuot) {
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {{"&#34;", "\""},      {"&quot;", "\""},       {"a&amp;b", "a&amp;b"},
                 {"&#60;&#62;", "<>"}, {"& alone", "& alone"}, {"&#12", "&#12"}};
    for (const auto& c : cases)
        EXPECT_EQ(XMLToStr(c.In), c.Out) << c.In;
    EXPECT_EQ(StrToXML("a&quot;b&c"), "a&#34;b&c");
}

TEST(SxXML, AnEmptyDocumentReadsBackEmpty) {
    for (const char* text : {"<?xml version=\"1.0\"?>", "<?xml>", "<?xml>< m>"}) {
        auto d = Load(text);
        const std::string saved = d->SaveToString();
        auto again = Load(saved);
        EXPECT_EQ(again->Root()->Name(), "") << text;
        EXPECT_EQ(again->Root()->Count(), 0) << text;
        EXPECT_EQ(again->SaveToString(), saved) << text;
    }
    EXPECT_EQ(TsxXMLDocument().SaveToString(), "<?xml version=\"1.0\"?>");
    // An end marker where the document element belongs is no document.
    EXPECT_THROW(Load("<?xml version=\"1.0\"?></>"), EsxXMLError);
    EXPECT_THROW(Load("<?xml version=\"1.0\"?></program>"), EsxXMLError);
}

TEST(SxXML, BlanksAroundAttributesAreNotKept) {
    for (const char* text : {"<?xml?><p   >", "<?xml?><p  a=\"1\"  />", "<?xml?><p\ta=\"1\"/>"}) {
        auto d = Load(text);
        const std::string saved = d->SaveToString();
        EXPECT_EQ(Load(saved)->SaveToString(), saved) << text;
    }
    EXPECT_EQ(Load("<?xml?><p  a=\"1\"  />")->Root()->Text(), "a=\"1\"");
}

TEST(SxXML, ReadsEmptyAndOpenCloseElementsAlikeAndSkipsComments) {
    auto d = Load("<?xml version=\"1.0\"?>\n<root a=\"1\">\n  <!-- a -- comment -->\n"
                  "  <x/>\n  <y b=\"2\"></y>\n  <z c=\"3\" />\n</root>\n");
    TsxXMLItem* r = d->Root();
    ASSERT_EQ(r->Count(), 3);
    EXPECT_EQ(r->Items(0)->Name(), "x");
    EXPECT_EQ(r->Items(1)->Name(), "y");
    EXPECT_EQ(r->Items(1)->Count(), 0);
    EXPECT_EQ(r->Items(2)->GetProp("c"), "3");
    EXPECT_EQ(r->Find("Y"), 1);
}

TEST(SxXML, MalformedInputRaisesInvalidFileFormat) {
    const char* bad[] = {"<root/>",                                     // no header
                         "<?xml version=\"1.0\"?><root><a></b></root>", // closing tag of another name
                         "<?xml version=\"1.0\"?><root><a <b/></root>", // '<' inside a tag
                         "<?xml version=\"1.0\"?><root><a"};            // end inside a tag
    for (const char* text : bad) {
        try {
            Load(text);
            ADD_FAILURE() << text;
        } catch (const EsxXMLError& e) {
            EXPECT_EQ(e.Message(), "Invalid file format");
        }
    }
}

// A name beginning with "/" reads back as an end marker and one ending
// with it as an empty element: such an element is refused when the
// document is saved. A slash inside a name reads back as it is.
TEST(SxXML, AnElementNameThatWouldReadBackAsAnotherIsRefusedWhenSaved) {
    struct Case {
        const char* Name;
        const char* Text;
        bool Child;
        bool Saved;
    } cases[] = {{"a/", "", true, false},  {"a/", "x=\"1\"", false, false}, {"a/", "", false, false},
                 {"/a", "", false, false}, {"a/b", "x=\"1\"", true, true},  {"a/b", "", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + c.Text + (c.Child ? " with a child" : ""));
        TsxXMLDocument d;
        d.Root()->SetName("r");
        TsxXMLItem* item = d.Root()->Add();
        item->SetName(c.Name);
        item->SetText(c.Text);
        if (c.Child) item->Add()->SetName("c");
        if (!c.Saved) {
            try {
                d.SaveToString();
                ADD_FAILURE() << "saved";
            } catch (const EsxXMLError& e) {
                EXPECT_EQ(e.Message(), "An XML element name cannot begin or end with \"/\"");
            }
            continue;
        }
        const std::string saved = d.SaveToString();
        auto back = Load(saved);
        ASSERT_EQ(back->Root()->Count(), 1);
        EXPECT_EQ(back->Root()->Items(0)->Name(), c.Name);
        EXPECT_EQ(back->Root()->Items(0)->Text(), c.Text);
        EXPECT_EQ(back->Root()->Items(0)->Count(), c.Child ? 1 : 0);
        EXPECT_EQ(back->SaveToString(), saved);
    }
}

TEST(SxXML, WritesOneLineWithoutIndentAndRoundTrips) {
    TsxXMLDocument d;
    d.Root()->SetName("program");
    TsxXMLItem* a = d.Root()->Add();
    a->SetName("op");
    a->SetProp("text", ">=");
    d.Root()->Add()->SetName("empty");
    std::string text = d.SaveToString();
    EXPECT_EQ(text, "<?xml version=\"1.0\"?><program><op text=\"&#62;=\"/><empty/></program>");
    auto back = Load(text);
    EXPECT_EQ(back->Root()->Items(0)->GetProp("text"), ">=");
    d.SetAutoIndent(true);
    EXPECT_EQ(
        d.SaveToString(),
        "<?xml version=\"1.0\"?>\r\n<program>\r\n  <op text=\"&#62;=\"/>\r\n  <empty/>\r\n</program>\r\n");
}

TEST(SxXML, FindItemAddsMissingChildAndAssignCopiesTree) {
    TsxXMLItem root;
    root.SetName("r");
    TsxXMLItem* made = root.FindItem("child");
    EXPECT_EQ(root.Count(), 1);
    EXPECT_EQ(made->Parent(), &root);
    EXPECT_EQ(root.FindItem("CHILD"), made);
    made->Add()->SetName("leaf");
    TsxXMLItem copy;
    copy.Assign(root);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.Items(0)->Items(0)->Name(), "leaf");
    EXPECT_EQ(copy.Items(0)->Items(0)->Root(), &copy);
}

TEST(SxXML, AddItemMovesAnElementBetweenParents) {
    TsxXMLItem a, b;
    TsxXMLItem* child = a.Add();
    b.AddItem(child);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ(child->Parent(), &b);
    TsxXMLItem* first = b.Add();
    b.InsertItem(0, first);
    EXPECT_EQ(b.IndexOf(first), 0);
}

// An element moved under itself or under one of its own descendants would
// own itself (its tree then recursed without end when cleared, or was
// never freed), and a document's root moved under an element would have
// two owners: each is refused with the tree left as it was.
TEST(SxXML, AnElementCannotGoUnderItselfItsDescendantsOrAnotherOwner) {
    TsxXMLDocument d;
    TsxXMLItem* root = d.Root();
    TsxXMLItem* child = root->Add();
    TsxXMLItem* grandchild = child->Add();
    TsxXMLItem loose;
    const char* const underItself =
        "An XML element cannot be added under itself or under one of its own elements";
    struct Case {
        const char* Name;
        TsxXMLItem* Parent;
        TsxXMLItem* Item;
        bool Insert;
        const char* Error;
    } cases[] = {
        {"root under itself", root, root, false, underItself},
        {"child under itself", child, child, true, underItself},
        {"root under its child", child, root, false, underItself},
        {"root under its grandchild", grandchild, root, true, underItself},
        {"child under its own child", grandchild, child, false, underItself},
        {"child inserted under its own child", grandchild, child, true, underItself},
        {"root under an element of no tree", &loose, root, false,
         "The root of an XML document cannot be added under another element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            if (c.Insert)
                c.Parent->InsertItem(0, c.Item);
            else
                c.Parent->AddItem(c.Item);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), c.Error);
        }
        EXPECT_EQ(root->Parent(), nullptr);
        EXPECT_EQ(child->Parent(), root);
        EXPECT_EQ(grandchild->Parent(), child);
        EXPECT_EQ(root->Count(), 1);
        EXPECT_EQ(child->Count(), 1);
        EXPECT_EQ(grandchild->Count(), 0);
        EXPECT_EQ(loose.Count(), 0);
    }
    // Moves that keep a tree are still made.
    root->AddItem(grandchild);
    EXPECT_EQ(grandchild->Parent(), root);
    loose.AddItem(child);
    EXPECT_EQ(child->Root(), &loose);
    EXPECT_THROW(grandchild->SetParent(grandchild), EInvalidOperation);
    EXPECT_EQ(grandchild->Root(), root);
}

} // namespace

// A name the reader would take for something else (a blank ends it, "<"
// and ">" end the tag, "!--" opens a comment, an empty one is an end
// marker) is refused when the document is saved, instead of reading back
// as another document or not at all ("a b" came back as "a" holding "b").
TEST(SxXML, ANameThatIsNoNameIsRefusedWhenSaved) {
    const struct {
        const char* Name;
        const char* Text;
        const char* Error;
    } cases[] = {
        {"a b", "", "An XML element name cannot hold a blank, \"<\" or \">\", or begin with \"!--\""},
        {" a", "", "An XML element name cannot hold a blank, \"<\" or \">\", or begin with \"!--\""},
        {"a ", "x=\"1\"", "An XML element name cannot hold a blank, \"<\" or \">\", or begin with \"!--\""},
        {"a<b", "", "An XML element name cannot hold a blank, \"<\" or \">\", or begin with \"!--\""},
        {"a>b", "", "An XML element name cannot hold a blank, \"<\" or \">\", or begin with \"!--\""},
        {"!--a", "", "An XML element name cannot hold a blank, \"<\" or \">\", or begin with \"!--\""},
        {"", "x=\"1\"", "An XML element with attributes or elements needs a name"},
        // Written as nothing, it was gone when read back.
        {"", "", "An XML element under another needs a name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Name + "' " + c.Text);
        TsxXMLDocument d;
        d.Root()->SetName("r");
        TsxXMLItem* item = d.Root()->Add();
        item->SetName(c.Name);
        item->SetText(c.Text);
        try {
            d.SaveToString();
            ADD_FAILURE() << "saved";
        } catch (const EsxXMLError& e) {
            EXPECT_EQ(e.Message(), c.Error);
        }
    }
    // A root without a name holding an element is no document either.
    TsxXMLDocument d;
    d.Root()->Add()->SetName("a");
    EXPECT_THROW(d.SaveToString(), EsxXMLError);
}

// Texts holding what would end the tag or make the element an empty one
// are written so that the document reads back with the same elements and
// every attribute as it was; the file they make reads back the same again.
TEST(SxXML, TextsThatLookLikeMarkupReadBack) {
    const char* const texts[] = {"x=\"1\" >", "x=\"a<b\"", "x=\"1\" /", "x=\"1\"/", "<!-- y=\"2\"", "/"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        for (bool child : {false, true}) {
            TsxXMLDocument d;
            d.Root()->SetName("r");
            TsxXMLItem* item = d.Root()->Add();
            item->SetName("a");
            item->SetText(text);
            if (child) item->Add()->SetName("c");
            d.Root()->Add()->SetName("after");
            const std::string saved = d.SaveToString();
            auto back = Load(saved);
            ASSERT_EQ(back->Root()->Count(), 2) << saved;
            const TsxXMLItem* a = back->Root()->Items(0);
            EXPECT_EQ(a->Name(), "a");
            EXPECT_EQ(a->Count(), child ? 1 : 0);
            EXPECT_EQ(a->GetProp("x"), item->GetProp("x"));
            EXPECT_EQ(back->Root()->Items(1)->Name(), "after");
            EXPECT_EQ(back->SaveToString(), saved);
        }
    }
}

namespace {

// What texts and names are made of here: what the reader looks at in a tag
// (blanks, "/", "<", ">", "&" with references of each form, quotes, "=",
// the opening of a comment), line breaks and other control characters,
// non-ASCII text, and an attribute.
const std::vector<std::string> kPieces = {" ",        "  ",      "/",     "<",      ">",       "&",
                                          "\"",       "=",       "!--",   "\r\n",   "\t",      "\x01",
                                          "\xC3\xA9", "k=\"v\"", "&#60;", "&#060;", "&#0032;", "&quot;"};

// Every text of one, two or three pieces.
std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& a : kPieces) {
        texts.push_back(a);
        for (const auto& b : kPieces) {
            texts.push_back(a + b);
            for (const auto& c : kPieces)
                texts.push_back(a + b + c);
        }
    }
    return texts;
}

std::string Shown(const std::string& text) {
    std::string shown;
    for (unsigned char c : text)
        shown += c < ' ' ? "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15]
                         : std::string(1, static_cast<char>(c));
    return "[" + shown + "]";
}

} // namespace

// Every text reads back as it was written: with blanks at either end, of
// blanks only, ending in "/" or "/ ", holding "<", ">" or references of any
// form, on an element with or without elements under it, the next element
// after it intact, written on one line or indented; and the file written
// again from what was read is the same. Before, 5 of 12 such texts came
// back changed ("k=\"a<b\"" as "k=\"a&#60;b\"", " k" as "k").
TEST(SxXML, EveryTextReadsBackAsWritten) {
    int changed = 0;
    for (const std::string& text : Texts()) {
        for (bool child : {false, true}) {
            for (bool indent : {false, true}) {
                TsxXMLDocument d;
                d.SetAutoIndent(indent);
                d.Root()->SetName("r");
                TsxXMLItem* a = d.Root()->Add();
                a->SetName("a");
                a->SetText(text);
                if (child) a->Add()->SetName("c");
                TsxXMLItem* b = d.Root()->Add();
                b->SetName("b");
                b->SetText(text);
                const std::string saved = d.SaveToString();
                auto back = Load(saved);
                back->SetAutoIndent(indent);
                const bool same = back->Root()->Count() == 2 && back->Root()->Items(0)->Name() == "a" &&
                                  back->Root()->Items(0)->Text() == text &&
                                  back->Root()->Items(0)->Count() == (child ? 1 : 0) &&
                                  back->Root()->Items(1)->Name() == "b" &&
                                  back->Root()->Items(1)->Text() == text && back->SaveToString() == saved;
                if (!same && ++changed <= 10)
                    ADD_FAILURE() << Shown(text) << " came back from " << Shown(saved);
            }
        }
    }
    EXPECT_EQ(changed, 0);
}

// Every name the writer takes reads back as it was; a name it cannot write
// so is refused with its error, never written as something else.
TEST(SxXML, EveryNameIsReadBackOrRefused) {
    for (const std::string& name : Texts()) {
        TsxXMLDocument d;
        d.Root()->SetName("r");
        TsxXMLItem* a = d.Root()->Add();
        a->SetName(name);
        a->SetText("k=\"1\"");
        a->Add()->SetName("c");
        d.Root()->Add()->SetName("b");
        std::string saved;
        try {
            saved = d.SaveToString();
        } catch (const EsxXMLError&) {
            continue; // refused: nothing was written to read back
        }
        auto back = Load(saved);
        ASSERT_EQ(back->Root()->Count(), 2) << Shown(name) << " in " << Shown(saved);
        EXPECT_EQ(back->Root()->Items(0)->Name(), name) << Shown(saved);
        EXPECT_EQ(back->Root()->Items(0)->Text(), "k=\"1\"") << Shown(saved);
        EXPECT_EQ(back->Root()->Items(0)->Count(), 1) << Shown(saved);
        EXPECT_EQ(back->Root()->Items(1)->Name(), "b") << Shown(saved);
    }
}

// What older files hold reads as it did: the grammars of the registered
// languages (each element's text is the one written in its tag), and the
// forms earlier writers gave texts (references as they were, a final "/"
// as a reference, blanks around the attributes as layout), with the values
// of their attributes; written again, they keep their texts.
TEST(SxXML, FilesWrittenBeforeReadAsTheyDid) {
    for (const std::string& language : sxLanguageNames()) {
        const std::string source = sxGetLanguage(language);
        auto grammar = Load(source);
        std::vector<const TsxXMLItem*> pending{grammar->Root()};
        int texts = 0;
        while (!pending.empty()) {
            const TsxXMLItem* item = pending.back();
            pending.pop_back();
            if (!item->Text().empty()) {
                ++texts;
                EXPECT_NE(source.find("<" + item->Name() + " " + item->Text()), std::string::npos)
                    << language << ": " << item->Name() << " " << item->Text();
            }
            for (int i = 0; i < item->Count(); ++i)
                pending.push_back(item->Items(i));
        }
        EXPECT_GT(texts, 100) << language;
    }
    const struct {
        const char* Tag;
        const char* Text;
        const char* Value; // of k
    } older[] = {
        {"<a k=\"a&#60;b\"/>", "k=\"a&#60;b\"", "a<b"},
        {"<a k=\"&#62;=\" &#47;/>", "k=\"&#62;=\" &#47;", ">="},
        {"<a k=\"x&quot;y&#34;\"></a>", "k=\"x&quot;y&#34;\"", "x\"y\""},
        {"<a  k=\"1\"  />", "k=\"1\"", "1"},
        {"<a k=\"&#32;1&#32;\"/>", "k=\"&#32;1&#32;\"", " 1 "},
        {"<a k=\"a&b\"/>", "k=\"a&b\"", "a&b"},
    };
    for (const auto& o : older) {
        SCOPED_TRACE(o.Tag);
        auto d = Load(std::string("<?xml version=\"1.0\"?><r>") + o.Tag + "</r>");
        ASSERT_EQ(d->Root()->Count(), 1);
        EXPECT_EQ(d->Root()->Items(0)->Text(), o.Text);
        EXPECT_EQ(d->Root()->Items(0)->GetProp("k"), o.Value);
        EXPECT_EQ(Load(d->SaveToString())->Root()->Items(0)->Text(), o.Text);
    }
}
