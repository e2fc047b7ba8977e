// The report engine's XML model: elements, attribute access, escaping, the
// reader and writer, and documents with partial loading.
#include "report/dudXML.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "framework/Cleanup.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "framework/Variant.h"
#include "framework/Work.h"
#include "platform/ScopeExit.h"
#include "report/dudUtils.h"

namespace {

const char* const kInvalidFormat = "Invalid file format";
constexpr size_t kBlock = 4096;

[[noreturn]] void InvalidFormat() {
    throw TdudInvalidXMLException(kInvalidFormat);
}

// Elements are read by recursion, one level per open element: a file may
// not nest deeper than this, or a crafted one would exhaust the stack.
// Templates and prepared reports use a few dozen levels at most.
constexpr int kMaxDepth = 512;

// ASCII upper case keeps byte positions, which the attribute lookup needs.
std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

} // namespace

// ---- Escaping ----------------------------------------------------------------

std::string dudStrToXML(const std::string& s) {
    // A NUL turns into a blank only in longer texts (32 characters and up);
    // shorter ones keep it as a reference.
    const bool longText = Utf8Length(s) >= 32;
    std::string out;
    out.reserve(s.size() + 16);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        switch (c) {
        case '\0':
            if (longText)
                out += ' ';
            else
                out += "&#0;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '"':
            out += "&#34;";
            break;
        case '<':
            out += "&#60;";
            break;
        case '>':
            out += "&#62;";
            break;
        case '&':
            if (s.compare(i + 1, 5, "quot;") == 0) {
                out += "&#34;";
                i += 5;
            } else {
                out += "&#38;";
            }
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string dudXMLToStr(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        char c = s[i];
        // The last character never starts a reference.
        if (c != '&' || i + 1 >= n) {
            out += c;
            ++i;
            continue;
        }
        if (s[i + 1] == '#' && n - i >= 4) {
            size_t semi = s.find(';', i + 2);
            // Without a closing semicolon the text stays as it is.
            if (semi != std::string::npos) {
                int code = StrToInt(s.substr(i + 2, semi - i - 2));
                if (code >= 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                    AppendUtf8(out, static_cast<uint32_t>(code));
                    i = semi + 1;
                    continue;
                }
            }
        } else {
            static const struct {
                const char* Entity;
                char Char;
            } named[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
            bool found = false;
            for (const auto& e : named) {
                size_t len = std::char_traits<char>::length(e.Entity);
                if (s.compare(i, len, e.Entity) == 0) {
                    out += e.Char;
                    i += len;
                    found = true;
                    break;
                }
            }
            if (found) continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string dudValueToXML(const Variant& Value) {
    switch (Value.VType() & varTypeMask) {
    case varSmallint:
    case varInteger:
    case varByte:
        return IntToStr(Value.AsInteger());
    case varSingle:
    case varDouble:
        return FloatToStr(Value.AsDouble());
    case varCurrency:
        return FloatToStr(Value.AsDouble());
    case varDate:
        return DateToStr(Value.AsDateTime());
    case varOleStr:
    case varString:
    case varUString:
        return dudStrToXML(Value.AsString());
    case varBoolean:
        return Value.AsBoolean() ? "1" : "0";
    default:
        return std::string();
    }
}

// ---- TdudXMLItem -------------------------------------------------------------

TdudXMLItem::TdudXMLItem() = default;

TdudXMLItem::~TdudXMLItem() {
    auto children = std::move(FItems);
    for (auto& child : children)
        child->FParent = nullptr;
    children.clear();
    if (FParent) {
        auto self = FParent->Extract(this);
        (void)self.release(); // we are already being destroyed
    }
}

std::unique_ptr<TdudXMLItem> TdudXMLItem::Extract(TdudXMLItem* Item) {
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& p) { return p.get() == Item; });
    if (it == FItems.end()) return nullptr;
    std::unique_ptr<TdudXMLItem> result = std::move(*it);
    FItems.erase(it);
    result->FParent = nullptr;
    return result;
}

void TdudXMLItem::Clear() {
    auto children = std::move(FItems);
    FItems.clear();
    for (auto& child : children)
        child->FParent = nullptr;
    children.clear();
    if (Unloadable) Loaded = false;
}

TdudXMLItem* TdudXMLItem::Add() {
    auto item = std::make_unique<TdudXMLItem>();
    item->FParent = this;
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

TdudXMLItem* TdudXMLItem::Add(const std::string& AName) {
    TdudXMLItem* item = Add();
    item->Name = AName;
    return item;
}

void TdudXMLItem::AddItem(TdudXMLItem* Item) {
    if (!Item) return;
    // Under itself or under its own descendant an element would own itself
    // and be lost to its tree, with every walk down it endless.
    for (const TdudXMLItem* p = this; p; p = p->FParent)
        if (p == Item)
            throw EInvalidOperation(
                "An XML element cannot be added under itself or under one of its own elements");
    std::unique_ptr<TdudXMLItem> owned;
    if (Item->FParent)
        owned = Item->FParent->Extract(Item);
    else
        owned.reset(Item); // an element without a parent is handed over
    owned->FParent = this;
    FItems.push_back(std::move(owned));
}

void TdudXMLItem::InsertItem(int Index, TdudXMLItem* Item) {
    AddItem(Item);
    auto moved = std::move(FItems.back());
    FItems.pop_back();
    size_t at = static_cast<size_t>(std::clamp(Index, 0, Count()));
    FItems.insert(FItems.begin() + static_cast<ptrdiff_t>(at), std::move(moved));
}

int TdudXMLItem::Find(const std::string& AName) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i]->Name, AName)) return static_cast<int>(i);
    return -1;
}

TdudXMLItem* TdudXMLItem::FindItem(const std::string& AName) {
    int i = Find(AName);
    return i >= 0 ? Items(i) : Add(AName);
}

int TdudXMLItem::IndexOf(const TdudXMLItem* Item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Item) return static_cast<int>(i);
    return -1;
}

TdudXMLItem* TdudXMLItem::Root() {
    TdudXMLItem* r = this;
    while (r->FParent)
        r = r->FParent;
    return r;
}

size_t TdudXMLItem::FindProp(const std::string& Index) const {
    // A blank in front of the text lets the first attribute match as well,
    // and makes a match possible only at the start of a name.
    std::string text = UpperAscii(" " + Text);
    std::string pattern = UpperAscii(" " + Index + "=\"");
    size_t p = text.find(pattern);
    if (p == std::string::npos) return std::string::npos;
    return p; // position of the name in Text (the blank added in front shifts by one)
}

std::string TdudXMLItem::Prop(const std::string& Index) const {
    size_t p = FindProp(Index);
    if (p == std::string::npos) return std::string();
    size_t start = p + Index.size() + 2;
    size_t end = Text.find('"', start);
    if (end == std::string::npos) end = Text.size();
    return dudXMLToStr(Text.substr(start, end - start));
}

bool TdudXMLItem::PropExists(const std::string& Index) const {
    return FindProp(Index) != std::string::npos;
}

void TdudXMLItem::SetProp(const std::string& Index, const std::string& AValue) {
    size_t at = Text.size();
    size_t p = FindProp(Index);
    if (p != std::string::npos) {
        size_t start = p + Index.size() + 2;
        size_t end = Text.find('"', start);
        end = end == std::string::npos ? Text.size() : end + 1;
        Text.erase(p, end - p);
        at = p;
    }
    std::string insert = Index + "=\"" + dudStrToXML(AValue) + "\"";
    if (at > 0 && Text[at - 1] != ' ') insert.insert(0, " ");
    Text.insert(at, insert);
}

void TdudXMLItem::DeleteProp(const std::string& Index) {
    if (!PropExists(Index)) return;
    SetProp(Index, std::string());
    size_t p = FindProp(Index);
    Text.erase(p, std::min(Text.size() - p, Index.size() + 4));
}

// ---- TdudXMLReader -----------------------------------------------------------

TdudXMLReader::TdudXMLReader(TStream& Stream)
    : FStream(Stream), FSize(Stream.Size()), FPosition(Stream.Position()), FBuffer(kBlock) {}

TdudXMLReader::~TdudXMLReader() {
    // Leave the stream right after what was consumed, not after the
    // read-ahead, so that a caller may read on from there.
    RunInDestructor([&] { FStream.SetPosition(FPosition); });
}

void TdudXMLReader::SetPosition(int64_t Value) {
    FPosition = Value;
    FStream.SetPosition(Value);
    FBufPos = FBufLen = 0;
}

bool TdudXMLReader::NextByte(unsigned char& B) {
    if (FPosition >= FSize) return false;
    if (FBufPos >= FBufLen) {
        // A template a script loads may be large: a script's run checks its
        // limits block by block, as long work of the library does.
        framework::CheckWork();
        FBufLen = static_cast<size_t>(FStream.Read(FBuffer.data(), static_cast<int64_t>(kBlock)));
        FBufPos = 0;
        if (FBufLen == 0) return false;
    }
    B = FBuffer[FBufPos++];
    ++FPosition;
    return true;
}

void TdudXMLReader::ReadTag(std::string& Name, std::string& Text) {
    enum { Outside, InTag, InComment } state = Outside;
    std::string tag;
    tag.reserve(kBlock);
    int dashes = 0;
    unsigned char b;
    Name.clear();
    Text.clear();
    for (;;) {
        if (!NextByte(b)) {
            if (state == InTag) InvalidFormat();
            return; // end of the stream outside a tag: an empty name
        }
        if (state == Outside) {
            if (b == '<') state = InTag;
            continue;
        }
        if (state == InComment) {
            if (dashes == 2) {
                if (b == '>') {
                    state = Outside;
                    dashes = 0;
                    continue;
                }
                dashes = 0;
            } else if (b == '-') {
                ++dashes;
            } else {
                dashes = 0;
            }
            continue;
        }
        // In a tag.
        if (b == '<') InvalidFormat();
        if (b == '>') break;
        tag += static_cast<char>(b);
        if (tag.size() == 3 && tag == "!--") {
            tag.clear();
            state = InComment;
            dashes = 0;
        }
    }
    if (!tag.empty() && tag.back() == ' ') tag.pop_back();
    size_t blank = tag.find(' ');
    std::string rawName = blank == std::string::npos ? tag : tag.substr(0, blank);
    std::string rawText = blank == std::string::npos ? std::string() : tag.substr(blank + 1);
    Name = IsValidUtf8(rawName) ? rawName : Cp1252ToUtf8(rawName);
    Text = OldFormat ? Cp1252ToUtf8(rawText) : rawText;
}

void TdudXMLReader::ReadHeader() {
    std::string name, text;
    ReadTag(name, text);
    if (name.compare(0, 4, "?xml") != 0) InvalidFormat();
    std::string version;
    size_t p = text.find("version=");
    if (p != std::string::npos && p + 9 <= text.size()) version = text.substr(p + 9, 3);
    OldFormat = version == "1.0" && text.find("standalone=") == std::string::npos;
}

bool TdudXMLReader::ReadRootItem(TdudXMLItem* Item, bool ReadChildren) {
    return ReadItem(Item, ReadChildren, Item);
}

bool TdudXMLReader::ReadItem(TdudXMLItem* Item, bool ReadChildren, TdudXMLItem* Top) {
    int64_t start = FPosition;
    std::string name, text;
    ReadTag(name, text);
    if (name.empty() || name[0] == '/') {
        FLastEnd = name;
        return false;
    }
    // Reloading an unloaded subtree: the element keeps what it has.
    const bool keep = !Item->Name.empty() && !Top->Loaded;
    if (!keep) {
        Item->Name = name;
        Item->Text = text;
    }
    bool empty = false;
    if (!name.empty() && name.back() == '/') {
        empty = true;
        if (!keep) Item->Name.pop_back();
    } else if (!text.empty() && text.back() == '/') {
        empty = true;
        if (!keep) {
            Item->Text.pop_back();
            if (!Item->Text.empty() && Item->Text.back() == ' ') Item->Text.pop_back();
        }
    }
    if (!empty) {
        if (FDepth >= kMaxDepth)
            throw TdudInvalidXMLException("Elements nested more than " + std::to_string(kMaxDepth) +
                                          " levels deep");
        ++FDepth;
        platform::ScopeExit leave([&] { --FDepth; });
        for (;;) {
            TdudXMLItem* child = Item->Add();
            if (!ReadItem(child, ReadChildren, Top)) {
                delete child;
                break;
            }
        }
        // The child read that met the end tag left its name here. The end of
        // the stream (an empty name) inside an open element means the file
        // was cut short: loading what came before would pass a partial
        // template or prepared report for a whole one.
        if (FLastEnd.empty() || !SameText(FLastEnd, "/" + Item->Name)) InvalidFormat();
        FLastEnd.clear();
    }
    if (!keep) {
        std::string lower = LowerCase(Item->Text);
        size_t p = lower.find(" ld=\"0\"");
        size_t len = 7;
        // An element without other attributes carries the marker first.
        if (p == std::string::npos && lower.compare(0, 6, "ld=\"0\"") == 0) {
            p = 0;
            len = lower.size() > 6 && lower[6] == ' ' ? 7 : 6;
        }
        if (p != std::string::npos) {
            Item->Text.erase(p, len);
            if (!ReadChildren) {
                Item->Clear();
                Item->Offset = start;
                Item->OffsetInTempFile = false;
                Item->Unloadable = true;
                Item->Loaded = false;
            }
        }
    }
    return true;
}

// ---- TdudXMLWriter -----------------------------------------------------------

TdudXMLWriter::TdudXMLWriter(TStream& Stream) : FStream(Stream) {}

TdudXMLWriter::~TdudXMLWriter() {
    // What is still buffered is lost when the flush fails: say so.
    RunInDestructor([&] { Flush(); });
}

void TdudXMLWriter::Flush() {
    if (FBuffer.empty()) return;
    FStream.WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FBuffer.clear();
}

void TdudXMLWriter::WriteLn(const std::string& S) {
    FBuffer += S;
    if (AutoIndent) FBuffer += "\r\n";
    if (FBuffer.size() > kBlock) Flush();
}

void TdudXMLWriter::WriteHeader() {
    WriteLn("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>");
}

void TdudXMLWriter::WriteRootItem(TdudXMLItem* RootItem) {
    WriteItem(RootItem, 0);
    Flush();
}

void TdudXMLWriter::WriteItem(TdudXMLItem* Item, int Level) {
    // An unloaded subtree is read back for the write and dropped again.
    bool reloaded = false;
    if (Item->Unloadable && !Item->Loaded) {
        TStream* source = Item->OffsetInTempFile ? TempStream : SourceStream;
        if (source) {
            // The source may be the stream being written (a subtree moved to
            // the temporary file while another is appended there).
            int64_t keep = source->Position();
            {
                TdudXMLReader reader(*source);
                reader.OldFormat = Item->OffsetInTempFile ? false : SourceOldFormat;
                reader.SetPosition(Item->Offset);
                reader.ReadRootItem(Item, true);
            }
            source->SetPosition(keep);
            Item->Loaded = true;
            reloaded = true;
        }
    }
    std::string indent = AutoIndent ? std::string(static_cast<size_t>(Level), ' ') : std::string();
    std::string name = Utf8ToCp1252(Item->Name);
    std::string text = Item->Text;
    if (Item->Unloadable) text += " ld=\"0\"";
    if (!text.empty() && text[0] != ' ') text.insert(0, " ");
    std::string line = indent + "<" + name + text;
    if (Item->Count() > 0)
        line += ">";
    else if (!Item->Value.empty())
        line += ">" + Item->Value + "</" + name + ">";
    else
        line += "/>";
    WriteLn(line);
    if (Item->Count() > 0) {
        for (int i = 0; i < Item->Count(); ++i)
            WriteItem(Item->Items(i), Level + 2);
        WriteLn(indent + "</" + name + ">");
    }
    if (reloaded) Item->Clear();
}

// ---- TdudXMLDocument ---------------------------------------------------------

TdudXMLDocument::TdudXMLDocument() : FRoot(std::make_unique<TdudXMLItem>()) {}

TdudXMLDocument::~TdudXMLDocument() {
    FRoot.reset();
    DeleteTempFile();
    FSourceStream.reset();
}

void TdudXMLDocument::DeleteTempFile() {
    FTempStream.reset();
    if (!FTempFileName.empty()) {
        std::error_code ec;
        std::filesystem::remove(FTempFileName, ec);
        FTempFileName.clear();
    }
}

void TdudXMLDocument::Clear() {
    FRoot->Clear();
    DeleteTempFile();
    FSourceStream.reset();
}

void TdudXMLDocument::LoadFromStream(TStream* Stream, bool AllowPartialLoading) {
    if (AllowPartialLoading) {
        LoadFromStream(std::unique_ptr<TStream>(Stream), true);
        return;
    }
    DeleteTempFile();
    FSourceStream.reset();
    TdudXMLReader reader(*Stream);
    FRoot->Clear();
    FRoot->Offset = 0;
    FRoot->Loaded = true;
    reader.ReadHeader();
    OldVersion = reader.OldFormat;
    reader.ReadRootItem(FRoot.get(), true);
}

void TdudXMLDocument::LoadFromStream(std::unique_ptr<TStream> Stream, bool AllowPartialLoading) {
    if (!AllowPartialLoading) {
        LoadFromStream(Stream.get(), false);
        return;
    }
    DeleteTempFile();
    FSourceStream.reset();
    {
        TdudXMLReader reader(*Stream);
        FRoot->Clear();
        FRoot->Offset = 0;
        FRoot->Loaded = true;
        reader.ReadHeader();
        OldVersion = reader.OldFormat;
        reader.ReadRootItem(FRoot.get(), false);
    }
    FSourceStream = std::move(Stream);
}

void TdudXMLDocument::SaveToStream(TStream& Stream) {
    TdudXMLWriter writer(Stream);
    writer.AutoIndent = AutoIndent;
    writer.TempStream = FTempStream.get();
    writer.SourceStream = FSourceStream.get();
    writer.SourceOldFormat = OldVersion;
    writer.WriteHeader();
    writer.WriteRootItem(FRoot.get());
}

void TdudXMLDocument::LoadFromFile(const std::string& FileName) {
    auto stream = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(std::move(stream), true);
}

void TdudXMLDocument::SaveToFile(const std::string& FileName) {
    // Unloaded subtrees are copied from the source file while writing; the
    // old file is replaced only once the new one is complete.
    dudSaveFileAtomically(FileName, [this](TStream& Stream) { SaveToStream(Stream); });
    DeleteTempFile();
    FSourceStream.reset();
    // The new file becomes the home of every unloaded subtree.
    LoadFromFile(FileName);
}

void TdudXMLDocument::CreateTempFile() {
    if (FTempStream) return;
    FTempFileName = dudCreateTempFile(TempDir);
    FTempStream = std::make_unique<TFileStream>(FTempFileName, fmOpenReadWrite);
}

void TdudXMLDocument::UnloadItem(TdudXMLItem* Item) {
    if (!Item || !Item->Loaded || !Item->Unloadable) return;
    CreateTempFile();
    int64_t offset = FTempStream->Size();
    FTempStream->SetPosition(offset);
    {
        TdudXMLWriter writer(*FTempStream);
        writer.TempStream = FTempStream.get();
        writer.SourceStream = FSourceStream.get();
        writer.SourceOldFormat = OldVersion;
        writer.WriteRootItem(Item);
    }
    Item->Offset = offset;
    Item->OffsetInTempFile = true;
    Item->Clear();
}

void TdudXMLDocument::LoadItem(TdudXMLItem* Item) {
    if (!Item || !Item->Unloadable || Item->Loaded) return;
    TStream* source = Item->OffsetInTempFile ? FTempStream.get() : FSourceStream.get();
    if (!source) return;
    TdudXMLReader reader(*source);
    reader.OldFormat = Item->OffsetInTempFile ? false : OldVersion;
    reader.SetPosition(Item->Offset);
    reader.ReadRootItem(Item, true);
    Item->Loaded = true;
}
