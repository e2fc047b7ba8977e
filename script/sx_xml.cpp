// XML reader and writer of the script engine's grammars and intermediate programs.
#include "script/sx_xml.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <istream>
#include <ostream>
#include <string_view>

#include "framework/Reflection.h"
#include "framework/Streams.h"
#include "script/sx_budget.h"

namespace {

const char* const kInvalidFormat = "Invalid file format";
const char* const kAddedUnderItself =
    "An XML element cannot be added under itself or under one of its own elements";
const char* const kRootAdded = "The root of an XML document cannot be added under another element";
const char* const kSlashInName = "An XML element name cannot begin or end with \"/\"";
const char* const kNoName = "An XML element with attributes or elements needs a name";
const char* const kNoChildName = "An XML element under another needs a name";
const char* const kMarkupInName =
    "An XML element name cannot hold a blank, \"<\" or \">\", or begin with \"!--\"";

std::string Upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---- Texts in tags ------------------------------------------------------------------------
//
// An element's text stands in its tag as it is, but for what the reader
// would take for something else: "<" and ">" (they end the tag), a blank
// at either end (blanks around the attributes are layout) and a final "/"
// (it marks an empty element). Those go out as references written with a
// leading zero ("&#060;"), a form no earlier writer made, so every file
// written before reads as it did; a reference of that form already in the
// text gets one zero more, so it reads back as it was. Either way the
// values the attributes hold (XMLToStr reads a leading zero as any
// reference) are those of the text.

// Codes of the characters written as references.
bool EscapedCode(unsigned long code) {
    return code == ' ' || code == '/' || code == '<' || code == '>';
}

// Length of "&#" 0... CODE ";" at s[i] with at least one leading zero and
// CODE one of the escaped characters, with the zeros counted; 0 when none
// is there.
size_t PaddedReference(std::string_view s, size_t i, size_t& zeros, char& c) {
    if (s.compare(i, 3, "&#0") != 0) return 0;
    size_t k = i + 2;
    while (k < s.size() && s[k] == '0')
        ++k;
    zeros = k - i - 2;
    size_t digits = k;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits])))
        ++digits;
    if (digits == k || digits - k > 2 || digits >= s.size() || s[digits] != ';') return 0;
    const unsigned long code = std::stoul(std::string(s.substr(k, digits - k)));
    if (!EscapedCode(code)) return 0;
    c = static_cast<char>(code);
    return digits + 1 - i;
}

std::string EncodeTagText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const size_t last = text.size() - 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        size_t zeros = 0;
        char code = 0;
        if (const size_t n = c == '&' ? PaddedReference(text, i, zeros, code) : 0) {
            out += "&#0";
            out.append(text, i + 2, n - 2);
            i += n - 1;
        } else if (c == '<' || c == '>' || (c == ' ' && (i == 0 || i == last)) || (c == '/' && i == last)) {
            out += "&#0";
            out += std::to_string(static_cast<unsigned char>(c));
            out += ';';
        } else {
            out += c;
        }
    }
    return out;
}

std::string DecodeTagText(std::string_view raw) {
    if (raw.find("&#0") == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        size_t zeros = 0;
        char code = 0;
        const size_t n = raw[i] == '&' ? PaddedReference(raw, i, zeros, code) : 0;
        if (n == 0) {
            out += raw[i];
            continue;
        }
        if (zeros == 1) {
            out += code;
        } else {
            out += "&#";
            out.append(raw.substr(i + 3, n - 3));
        }
        i += n - 1;
    }
    return out;
}

// Reads tags from a text already in memory, from Start; the position counts
// bytes consumed. Every element read checks the limits of the script
// running on the thread, if any: a document of millions of elements read
// in one call stops at the script's time limit or budget as its loops do.
class Reader {
public:
    Reader(const std::string& data, size_t start) : FData(data), FPos(start) {}

    // Reads the next tag's inner text; empty at the end of the input.
    // Comments are passed over.
    std::string ReadTag() {
        for (;;) {
            while (FPos < FData.size() && FData[FPos] != '<')
                ++FPos;
            if (FPos >= FData.size()) return std::string();
            ++FPos;
            std::string tag;
            bool comment = false;
            for (;;) {
                if (FPos >= FData.size()) throw EsxXMLError(kInvalidFormat);
                char c = FData[FPos++];
                if (c == '<') throw EsxXMLError(kInvalidFormat);
                if (tag.size() == 3 && tag == "!--") {
                    SkipComment(c);
                    comment = true;
                    break;
                }
                if (c == '>') break;
                tag += c;
            }
            if (!comment) return tag;
        }
    }

    // Passes over a comment whose first character after "<!--" is C: it
    // ends at a '>' after two counted dashes.
    void SkipComment(char c) {
        int dashes = 0;
        for (;;) {
            if (c == '-') {
                if (dashes < 2)
                    ++dashes;
                else
                    dashes = 0;
            } else if (c == '>' && dashes == 2) {
                return;
            } else {
                dashes = 0;
            }
            if (FPos >= FData.size()) throw EsxXMLError(kInvalidFormat);
            c = FData[FPos++];
        }
    }

    // The tag's name and its text as written (blanks around the text are
    // layout and dropped).
    void ReadTagInto(TsxXMLItem& item, std::string& raw) {
        std::string tag = ReadTag();
        while (!tag.empty() && tag.back() == ' ')
            tag.pop_back();
        size_t blank = tag.find(' ');
        if (blank == std::string::npos) {
            item.SetName(tag);
            raw.clear();
        } else {
            item.SetName(tag.substr(0, blank));
            raw = tag.substr(tag.find_first_not_of(' ', blank));
        }
    }

    // Returns false when the element read was an end marker. Nesting is
    // bounded: no grammar or program comes near it, and a hostile file must
    // not exhaust the stack.
    bool ReadItem(TsxXMLItem& item, int depth = 0) {
        if (depth > 1000) throw EsxXMLError(kInvalidFormat);
        script_detail::CheckLimits();
        std::string raw;
        ReadTagInto(item, raw);
        const std::string& name = item.Name();
        if (name.empty() || name[0] == '/') {
            item.SetText(raw);
            return false;
        }
        if (name.back() == '/') {
            item.SetName(name.substr(0, name.size() - 1));
            item.SetText(DecodeTagText(raw));
            return true;
        }
        if (!raw.empty() && raw.back() == '/') {
            raw.pop_back();
            while (!raw.empty() && raw.back() == ' ')
                raw.pop_back();
            item.SetText(DecodeTagText(raw));
            return true;
        }
        item.SetText(DecodeTagText(raw));
        for (;;) {
            auto child = std::make_unique<TsxXMLItem>();
            TsxXMLItem* rawChild = child.get();
            if (!ReadItem(*rawChild, depth + 1)) {
                const std::string& end = rawChild->Name();
                if (!end.empty() && !IEquals(end, "/" + item.Name())) throw EsxXMLError(kInvalidFormat);
                return true;
            }
            item.AddItem(child.release());
        }
    }

    void ReadHeader() {
        std::string tag = ReadTag();
        if (tag.compare(0, 4, "?xml") != 0) throw EsxXMLError(kInvalidFormat);
    }

    size_t Position() const { return FPos; }

private:
    const std::string& FData;
    size_t FPos;
};

// The document element after the header: none at all (or a tag without a
// name) leaves an empty document, an end marker in its place is no
// document.
void ReadRoot(Reader& reader, TsxXMLItem& root) {
    if (reader.ReadItem(root)) return;
    const bool endMarker = !root.Name().empty();
    root.SetName(std::string());
    root.SetText(std::string());
    if (endMarker) throw EsxXMLError(kInvalidFormat);
}

void WriteItem(std::string& out, const TsxXMLItem& item, bool indent, int depth) {
    // The root of an empty document is no element: written as "</>" it
    // would read back as an element named "/".
    if (depth == 0 && item.Name().empty() && item.Text().empty() && item.Count() == 0) return;
    // A reader takes a tag whose name begins with "/" for an end marker and
    // one whose name ends with it for an empty element: written, such an
    // element would read back as another document. A nameless one would
    // read back as an end marker, or as no element at all.
    const std::string& name = item.Name();
    if (name.empty())
        throw EsxXMLError(depth > 0 && item.Text().empty() && item.Count() == 0 ? kNoChildName : kNoName);
    if (name.front() == '/' || name.back() == '/') throw EsxXMLError(kSlashInName);
    // The tag's name ends at its first blank, "<" and ">" end the tag, and a
    // tag beginning with "!--" is a comment.
    if (name.find_first_of(" <>") != std::string::npos || name.compare(0, 3, "!--") == 0)
        throw EsxXMLError(kMarkupInName);
    if (indent) out.append(static_cast<size_t>(depth) * 2, ' ');
    out += '<';
    out += name;
    if (!item.Text().empty()) {
        out += ' ';
        out += EncodeTagText(item.Text());
    }
    if (item.Count() == 0) {
        out += "/>";
        if (indent) out += "\r\n";
        return;
    }
    out += '>';
    if (indent) out += "\r\n";
    for (int i = 0; i < item.Count(); ++i)
        WriteItem(out, *item.Items(i), indent, depth + 1);
    if (indent) out.append(static_cast<size_t>(depth) * 2, ' ');
    out += "</";
    out += item.Name();
    out += '>';
    if (indent) out += "\r\n";
}

} // namespace

std::string StrToXML(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        switch (c) {
        case '\n':
            r += "&#10;";
            break;
        case '\r':
            r += "&#13;";
            break;
        case '"':
            r += "&#34;";
            break;
        case '<':
            r += "&#60;";
            break;
        case '>':
            r += "&#62;";
            break;
        case '&':
            if (s.compare(i + 1, 5, "quot;") == 0) {
                r += "&#34;";
                i += 5;
            } else {
                r += '&';
            }
            break;
        default:
            r += c;
        }
    }
    return r;
}

std::string XMLToStr(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '#') {
                size_t semi = s.find(';', i + 2);
                bool digits = semi != std::string::npos && semi > i + 2;
                for (size_t k = i + 2; digits && k < semi; ++k)
                    if (!std::isdigit(static_cast<unsigned char>(s[k]))) digits = false;
                if (digits) {
                    unsigned long code = std::stoul(s.substr(i + 2, semi - i - 2));
                    // Codes are written for bytes below 256; wider ones are
                    // stored as UTF-8 to keep the text valid.
                    if (code < 0x80 || code > 0x10FFFF) {
                        r += static_cast<char>(code & 0xFF);
                    } else if (code < 0x800) {
                        r += static_cast<char>(0xC0 | (code >> 6));
                        r += static_cast<char>(0x80 | (code & 0x3F));
                    } else if (code < 0x10000) {
                        r += static_cast<char>(0xE0 | (code >> 12));
                        r += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        r += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        r += static_cast<char>(0xF0 | (code >> 18));
                        r += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                        r += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        r += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    i = semi;
                    continue;
                }
            } else if (s.compare(i + 1, 5, "quot;") == 0) {
                r += '"';
                i += 5;
                continue;
            }
        }
        r += s[i];
    }
    return r;
}

// ---- TsxXMLItem -----------------------------------------------------------

// A script may hold handles of elements and documents, which are not
// TObjects: each retires its own when freed (a parent cleared or loaded
// anew frees its elements), so the script's next use is refused.
TsxXMLItem::~TsxXMLItem() {
    Clear();
    framework::handles::Forget(this);
}

TsxXMLItem* TsxXMLItem::Add() {
    auto item = std::make_unique<TsxXMLItem>();
    item->FParent = this;
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

std::unique_ptr<TsxXMLItem> TsxXMLItem::DetachFromParent() {
    if (!FParent) return nullptr;
    auto& list = FParent->FItems;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == this) {
            std::unique_ptr<TsxXMLItem> self = std::move(*it);
            list.erase(it);
            FParent = nullptr;
            return self;
        }
    }
    FParent = nullptr;
    return nullptr;
}

void TsxXMLItem::AddItem(TsxXMLItem* item) {
    // Under itself or under its own descendant an element would own itself:
    // clearing or freeing the tree then recurses until the stack overflows,
    // and a subtree cut off that way is never freed.
    for (const TsxXMLItem* p = this; p; p = p->FParent)
        if (p == item) throw EInvalidOperation(kAddedUnderItself);
    if (item->FDocumentRoot) throw EInvalidOperation(kRootAdded);
    std::unique_ptr<TsxXMLItem> owned = item->DetachFromParent();
    if (!owned) owned.reset(item);
    owned->FParent = this;
    FItems.push_back(std::move(owned));
}

void TsxXMLItem::InsertItem(int index, TsxXMLItem* item) {
    AddItem(item);
    auto owned = std::move(FItems.back());
    FItems.pop_back();
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, std::move(owned));
}

std::unique_ptr<TsxXMLItem> TsxXMLItem::Extract(int index) {
    auto owned = std::move(FItems.at(static_cast<size_t>(index)));
    FItems.erase(FItems.begin() + index);
    owned->FParent = nullptr;
    return owned;
}

void TsxXMLItem::Clear() {
    for (auto& c : FItems)
        c->FParent = nullptr;
    FItems.clear();
}

int TsxXMLItem::Find(const std::string& name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (IEquals(FItems[i]->FName, name)) return static_cast<int>(i);
    return -1;
}

TsxXMLItem* TsxXMLItem::FindItem(const std::string& name) {
    int i = Find(name);
    if (i >= 0) return Items(i);
    TsxXMLItem* item = Add();
    item->FName = name;
    return item;
}

int TsxXMLItem::IndexOf(const TsxXMLItem* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

TsxXMLItem* TsxXMLItem::Root() {
    TsxXMLItem* r = this;
    while (r->FParent)
        r = r->FParent;
    return r;
}

void TsxXMLItem::SetParent(TsxXMLItem* parent) {
    // Root walks the parents: a chain that comes back to this element never ends.
    for (const TsxXMLItem* p = parent; p; p = p->FParent)
        if (p == this) throw EInvalidOperation(kAddedUnderItself);
    // The caller takes over the detached element: ownership moves with it.
    std::unique_ptr<TsxXMLItem> owned = DetachFromParent();
    (void)owned.release();
    FParent = parent;
}

// Finds ` NAME="` in " " + text (upper-cased); returns the start of the name
// in FText or -1, and the value's bounds.
int TsxXMLItem::FindAttr(const std::string& name, size_t& valueStart, size_t& valueEnd) const {
    std::string hay = " " + Upper(FText);
    std::string needle = " " + Upper(name) + "=\"";
    size_t p = hay.find(needle);
    if (p == std::string::npos) return -1;
    // p indexes hay; in FText the blank before the name is at p - 1.
    size_t nameStart = p; // position of the name in FText (hay has one extra char)
    valueStart = p + needle.size() - 1;
    size_t q = FText.find('"', valueStart);
    valueEnd = q == std::string::npos ? FText.size() : q;
    return static_cast<int>(nameStart);
}

std::string TsxXMLItem::GetProp(const std::string& name) const {
    size_t vs = 0, ve = 0;
    if (FindAttr(name, vs, ve) < 0) return std::string();
    return XMLToStr(FText.substr(vs, ve - vs));
}

bool TsxXMLItem::PropExists(const std::string& name) const {
    size_t vs = 0, ve = 0;
    return FindAttr(name, vs, ve) >= 0;
}

void TsxXMLItem::SetProp(const std::string& name, const std::string& value) {
    size_t vs = 0, ve = 0;
    int at = FindAttr(name, vs, ve);
    size_t insertAt;
    if (at >= 0) {
        size_t end = ve < FText.size() ? ve + 1 : ve;
        FText.erase(static_cast<size_t>(at), end - static_cast<size_t>(at));
        insertAt = static_cast<size_t>(at);
    } else {
        insertAt = FText.size();
    }
    std::string piece = name + "=\"" + StrToXML(value) + "\"";
    if (insertAt > 0 && FText[insertAt - 1] != ' ') piece = " " + piece;
    FText.insert(insertAt, piece);
}

void TsxXMLItem::Assign(const TsxXMLItem& source) {
    Clear();
    FName = source.FName;
    FText = source.FText;
    FData = source.FData;
    for (const auto& c : source.FItems)
        Add()->Assign(*c);
}

// ---- TsxXMLDocument -------------------------------------------------------

TsxXMLDocument::TsxXMLDocument() : FRoot(std::make_unique<TsxXMLItem>()) {
    FRoot->FDocumentRoot = true;
}
TsxXMLDocument::~TsxXMLDocument() {
    framework::handles::Forget(this);
}

void TsxXMLDocument::Clear() {
    FRoot->Clear();
}

void TsxXMLDocument::LoadFromString(const std::string& text) {
    Clear();
    Reader reader(text, text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
    reader.ReadHeader();
    ReadRoot(reader, *FRoot);
}

void TsxXMLDocument::LoadFromStream(std::istream& stream) {
    // Read in blocks, each asked of the running script's budget and time
    // limit first: the stream may be endless.
    const std::streampos startPos = stream.tellg();
    std::string data;
    constexpr size_t kBlock = size_t(1) << 16;
    for (;;) {
        sxCheckMemory(kBlock);
        sxCheckLimits();
        const size_t had = data.size();
        data.resize(had + kBlock);
        stream.read(data.data() + had, static_cast<std::streamsize>(kBlock));
        data.resize(had + static_cast<size_t>(stream.gcount()));
        if (!stream) break;
    }
    const size_t bom = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    Clear();
    Reader reader(data, bom);
    reader.ReadHeader();
    ReadRoot(reader, *FRoot);
    stream.clear();
    if (startPos != std::streampos(-1))
        stream.seekg(startPos + static_cast<std::streamoff>(reader.Position()));
}

std::string TsxXMLDocument::SaveToString() const {
    std::string out = "<?xml version=\"1.0\"?>";
    if (FAutoIndent) out += "\r\n";
    WriteItem(out, *FRoot, FAutoIndent, 0);
    return out;
}

void TsxXMLDocument::SaveToStream(std::ostream& stream) const {
    std::string out = SaveToString();
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void TsxXMLDocument::LoadFromFile(const std::string& fileName) {
    // A document is read by its size, and only from a regular file: a
    // device (endless zeros) or a FIFO would be read without end.
    LoadFromString(framework::ReadFileBytes(fileName, TFileKind::Regular));
}

void TsxXMLDocument::SaveToFile(const std::string& fileName) const {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) throw EFOpenError("Cannot create file \"" + fileName + "\"");
    SaveToStream(out);
}
