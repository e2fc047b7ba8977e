// The XML writer and stream writer (see CRXml.h).
#include "data/storage/CRXml.h"

#include "framework/Streams.h"
#include "framework/Text.h"

namespace {
// Builds XML as UTF-16 text in a memory buffer and passes it, encoded, to a stream. A start tag is
// left without its ">" so that attributes can still be inserted at a remembered offset; the next
// child or end tag completes it. The write state decides which calls are legal and how a tag is
// closed, while the depth drives indentation and the tag stack supplies the end-tag names. Each
// end tag flushes the buffer.
const char* const SWrongState =
    "Token WriteAttributeString in state Content would result in an invalid XML document";
const char* const SNoStartTag = "There was no XML start tag open";
} // namespace

// ---- StreamWriter -----------------------------------------------------------

StreamWriter::StreamWriter(TStream* stream, Encoding* encoding)
    : FStream(stream), FEncoding(encoding ? encoding : Encoding::UTF8()) {}

// FStream is declared before FOwnedStream, so get() runs before the move empties the parameter;
// swapping the members would leave FStream null.
StreamWriter::StreamWriter(std::unique_ptr<TStream> stream, Encoding* encoding)
    : FStream(stream.get()), FOwnedStream(std::move(stream)),
      FEncoding(encoding ? encoding : Encoding::UTF8()) {}

StreamWriter::~StreamWriter() = default;

void StreamWriter::Write(std::u16string_view text) {
    if (text.empty()) return;
    const TBytes bytes = FEncoding->GetBytes(text);
    FStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void StreamWriter::Write(std::string_view text) {
    // The converted text is a temporary that lives until this call returns, so the view must not
    // be kept beyond it.
    Write(std::u16string_view(Utf8ToUtf16(text)));
}

// ---- XmlTextWriter ----------------------------------------------------------

XmlTextWriter::XmlTextWriter(StreamWriter* writer) : FWriter(writer) {}
XmlTextWriter::~XmlTextWriter() = default;

std::string XmlTextWriter::XMLEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte suits UTF-8, as the bytes of multi-byte characters never equal these
    // ASCII marks. Both quote marks are encoded, so a value fits either quote character.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&#x26;";
            break;
        case '\'':
            out += "&#x27;";
            break;
        case '"':
            out += "&#x22;";
            break;
        case '<':
            out += "&#x3c;";
            break;
        case '>':
            out += "&#x3e;";
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    return out;
}

std::u16string XmlTextWriter::IndentStr() const {
    if (FFormatting != fmtIndented || FDepth <= 0 || FIndentation <= 0) return {};
    return std::u16string(static_cast<size_t>(FDepth) * static_cast<size_t>(FIndentation), FIndentChar);
}

void XmlTextWriter::InternalCloseStartTag() {
    // The state is left as it is; the callers set the next one.
    if (FWriteState != wsAttribute && FWriteState != wsElement) return;
    if (!FPosStack.empty()) FPosStack.pop_back();
    // ">" goes right after the last visible character of the tag.
    int length = FText.Length();
    while (length > 0 && FText.GetChar(length - 1) <= u' ')
        --length;
    FText.SetActualLength(length);
    FText.Append(u'>');
}

void XmlTextWriter::FlushData() {
    if (FText.Length() == 0) return;
    FWriter->Write(std::u16string_view(FText.ToString()));
    // Offsets in FPosStack count from the buffer start, so they do not outlive a flush.
    FText.SetActualLength(0);
}

void XmlTextWriter::WriteStartElement(std::string_view name) {
    InternalCloseStartTag();
    if (FWriteState == wsContent) FlushData();
    // The line break depends on depth alone and appears even with fmtNone; only the indent needs
    // fmtIndented.
    if (FDepth > 0) FText.Append(u"\r\n");
    FText.Append(IndentStr());
    FText.Append(u'<');
    const std::u16string wideName = Utf8ToUtf16(name);
    FText.Append(wideName);
    FPosStack.push_back(FText.Length());
    ++FDepth;
    FTagStack.push_back(wideName);
    FWriteState = wsElement;
}

void XmlTextWriter::WriteAttributeString(std::string_view name, std::string_view value) {
    if (FWriteState != wsAttribute && FWriteState != wsElement) throw XmlException(SWrongState);
    const int pos = FPosStack.empty() ? FText.Length() : FPosStack.back();
    if (!FPosStack.empty()) FPosStack.pop_back();
    std::u16string text = u" ";
    text += Utf8ToUtf16(name);
    text += u'=';
    text += FQuoteChar;
    text += Utf8ToUtf16(XMLEncode(value));
    text += FQuoteChar;
    FText.Insert(pos, text);
    // The next attribute goes behind this one: after "<a" the offset is 2, and inserting x="1"
    // with its leading space (6 characters) moves it to 8.
    FPosStack.push_back(pos + static_cast<int>(text.size()));
    FWriteState = wsAttribute;
}

void XmlTextWriter::InternalWriteEndElement() {
    InternalCloseStartTag();
    if (FTagStack.empty()) throw XmlException(SNoStartTag);
    const std::u16string name = std::move(FTagStack.back());
    FTagStack.pop_back();
    const int length = FText.Length();
    // An empty buffer means a child's end tag was just flushed, so the end tag starts a new line.
    if (length == 0 ||
        (length >= 2 && FText.GetChar(length - 1) != u'\n' && FText.GetChar(length - 2) != u'\r')) {
        FText.Append(u"\r\n");
        FText.Append(IndentStr());
    }
    FText.Append(u"</");
    FText.Append(name);
    FText.Append(u'>');
    FWriteState = wsContent;
}

void XmlTextWriter::WriteEndElement() {
    // Checked first so that a refused end tag leaves the depth alone.
    if (FTagStack.empty()) throw XmlException(SNoStartTag);
    // Lowered before writing, so the end tag gets the same indent as its start tag.
    --FDepth;
    if (FWriteState == wsAttribute) {
        if (!FPosStack.empty()) FPosStack.pop_back();
        FText.Append(u" />");
        FTagStack.pop_back();
        FWriteState = wsContent;
    } else {
        InternalWriteEndElement();
    }
    FlushData();
}

void XmlTextWriter::WriteFullEndElement() {
    if (FTagStack.empty()) throw XmlException(SNoStartTag);
    // Skips the short form: even a tag with attributes gets ">", a line break and a separate end
    // tag.
    --FDepth;
    InternalWriteEndElement();
    FlushData();
}

void XmlTextWriter::Close() {
    // Adds no end tags; elements still open must be ended first.
    FlushData();
}
