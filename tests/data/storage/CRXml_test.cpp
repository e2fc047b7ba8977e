// The XML writer: layout of the rowset export, escaping and state errors.
#include "data/storage/CRXml.h"

#include <gtest/gtest.h>

#include "framework/Streams.h"

namespace {

// A writer with the settings of the rowset export over a memory stream.
struct RowsetXml {
    explicit RowsetXml(Encoding* encoding = Encoding::UTF8()) : Writer(&Stream, encoding), Xml(&Writer) {
        Xml.SetFormatting(fmtIndented);
        Xml.SetIndentation(2);
        Xml.SetQuoteChar(u'\'');
    }
    std::string Output() {
        // Rewinding and then reading to the end leaves the position at the end again, so a test
        // can look at the output and go on writing behind it.
        Stream.SetPosition(0);
        return Stream.ReadRemaining();
    }
    // The order of these members matters. They are built from top to bottom, and each later one is
    // given the address of the one before it.
    TMemoryStream Stream;
    StreamWriter Writer;
    XmlTextWriter Xml;
};

} // namespace

TEST(XmlTextWriter, RowsetLayout) {
    RowsetXml w;
    w.Xml.WriteStartElement("xml");
    w.Xml.WriteAttributeString("a", "1");
    w.Xml.WriteStartElement("s:Schema");
    w.Xml.WriteAttributeString("id", "x");
    // The full form writes a separate end tag even for an element without content. WriteEndElement
    // would have closed this one as <s:Schema id='x' />.
    w.Xml.WriteFullEndElement();
    w.Xml.WriteFullEndElement();
    w.Xml.Close();
    EXPECT_EQ(w.Output(), "<xml a='1'>\r\n  <s:Schema id='x'>\r\n  </s:Schema>\r\n</xml>");
}

TEST(XmlTextWriter, EndElementWithAndWithoutAttributesAndNesting) {
    RowsetXml w;
    w.Xml.WriteStartElement("root");
    w.Xml.WriteStartElement("e");
    w.Xml.WriteAttributeString("a", "1");
    w.Xml.WriteAttributeString("b", "2");
    w.Xml.WriteEndElement();
    w.Xml.WriteStartElement("f");
    // The short form depends on attributes: "e" has some and closes with " />", while "f" has none
    // and gets a separate end tag on its own line, even from WriteEndElement.
    w.Xml.WriteEndElement();
    w.Xml.WriteEndElement();
    w.Xml.Close();
    EXPECT_EQ(w.Output(), "<root>\r\n  <e a='1' b='2' />\r\n  <f>\r\n  </f>\r\n</root>");
}

TEST(XmlTextWriter, EscapesAttributeValues) {
    EXPECT_EQ(XmlTextWriter::XMLEncode("<&'"), "&#x3c;&#x26;&#x27;");
    EXPECT_EQ(XmlTextWriter::XMLEncode("a\"b>c"), "a&#x22;b&#x3e;c");
    RowsetXml w;
    w.Xml.WriteStartElement("r");
    // Text that already looks like a reference is not recognised as one. Its "&" is encoded again,
    // so a reader gets back exactly the characters that were passed in.
    w.Xml.WriteAttributeString("v", "x&#x26;");
    w.Xml.WriteEndElement();
    EXPECT_EQ(w.Output(), "<r v='x&#x26;#x26;' />");
}

TEST(XmlTextWriter, UnindentedDefaultsUseDoubleQuotes) {
    TMemoryStream stream;
    StreamWriter writer(&stream, Encoding::UTF8());
    XmlTextWriter xml(&writer);
    xml.WriteStartElement("a");
    xml.WriteStartElement("b");
    xml.WriteAttributeString("k", "v");
    xml.WriteEndElement();
    xml.WriteEndElement();
    stream.SetPosition(0);
    // The defaults drop the indentation but keep the line breaks between tags.
    EXPECT_EQ(stream.ReadRemaining(), "<a>\r\n<b k=\"v\" />\r\n</a>");
}

TEST(XmlTextWriter, StateErrorsKeepWhatWasWritten) {
    RowsetXml w;
    w.Xml.WriteStartElement("e");
    w.Xml.WriteEndElement();
    try {
        // After the end tag the writer is in state Content, where no start tag is open to take an
        // attribute. The call must raise before it writes anything, as the output checked below
        // shows.
        w.Xml.WriteAttributeString("late", "1");
        FAIL();
    } catch (const XmlException& e) {
        EXPECT_EQ(e.Message(),
                  "Token WriteAttributeString in state Content would result in an invalid XML document");
    }
    try {
        w.Xml.WriteEndElement();
        FAIL();
    } catch (const XmlException& e) {
        EXPECT_EQ(e.Message(), "There was no XML start tag open");
    }
    EXPECT_THROW(w.Xml.WriteFullEndElement(), XmlException);
    EXPECT_EQ(w.Output(), "<e>\r\n</e>");
    // The depth survived the refusals: a new element starts unindented.
    w.Xml.WriteStartElement("n");
    w.Xml.WriteEndElement();
    EXPECT_EQ(w.Output(), "<e>\r\n</e><n>\r\n</n>");
}

TEST(XmlTextWriter, EncodesThroughTheStreamWritersEncoding) {
    RowsetXml utf8;
    utf8.Xml.WriteStartElement("r");
    utf8.Xml.WriteAttributeString("v", "\xC3\xA9");
    utf8.Xml.WriteEndElement();
    // The two bytes are the UTF-8 form of one character above ASCII. It goes through as it is and
    // is not turned into a numeric reference.
    EXPECT_EQ(utf8.Output(), "<r v='\xC3\xA9' />");
    RowsetXml wide(Encoding::Unicode());
    wide.Xml.WriteStartElement("r");
    wide.Xml.WriteEndElement();
    // The length is given because the literal contains zero bytes and would otherwise end after
    // "<". Nine characters (<r>, CR, LF, </r>) at two bytes each make 18, with no byte order mark
    // in front.
    EXPECT_EQ(wide.Output(), std::string("<\0r\0>\0\r\0\n\0<\0/\0r\0>\0", 18));
}
