// Wide string lists, their UTF-16 files and character-set conversions.
#include "report/dudWideStrings.h"

#include <array>
#include <string_view>

#include "framework/Streams.h"
#include "framework/Text.h"
#include "framework/Work.h"
#include "report/dudUtils.h"

namespace {

// The upper half of code page 1251 (Cyrillic).
constexpr std::array<char16_t, 128> kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// A nonzero CodePage wins and Charset is then not looked at, so an unknown character set raises
// only when CodePage is 0. For example, (204, 0) gives 1251, while (999, 1252) gives 1252 without
// an error.
int ResolveCodePage(int Charset, int CodePage) {
    return CodePage != 0 ? CodePage : CharSetToCodePage(Charset);
}

// Pairs the bytes low one first, so 10 04 becomes 0x0410. The casts to uint8_t matter where char
// is signed: a low byte of 0x80 or more would otherwise sign-extend over the high byte. Halving
// the size drops an odd last byte.
std::u16string LE16(const std::string& Bytes) {
    std::u16string s(Bytes.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char16_t>(static_cast<uint8_t>(Bytes[2 * i]) |
                                     (static_cast<uint8_t>(Bytes[2 * i + 1]) << 8));
    return s;
}

// Reads from the current position, not from the start, so a caller may already have consumed a
// prefix. A position at or past the end gives an empty string and no read.
std::string ReadRest(TStream& Stream) {
    const int64_t n = Stream.Size() - Stream.Position();
    // Asked first of the work check: a script's run stops at its budget.
    if (n > 0) framework::CheckWork(static_cast<size_t>(n));
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

} // namespace

// ---- TdudWideStrings ------------------------------------------------------------------

std::string TdudWideStrings::Get(int Index) const {
    // The check must come before the cast: -1 as size_t would be a huge index.
    if (Index < 0 || Index >= Count()) return std::string();
    return FItems[static_cast<size_t>(Index)].Text;
}

TObject* TdudWideStrings::GetObject(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FItems[static_cast<size_t>(Index)].Object;
}

// An index out of range is ignored here, whereas Insert and Delete raise.
void TdudWideStrings::PutObject(int Index, TObject* AObject) {
    if (Index < 0 || Index >= Count()) return;
    FItems[static_cast<size_t>(Index)].Object = AObject;
}

void TdudWideStrings::Insert(int Index, const std::string& S) {
    if (Index < 0 || Index > Count()) throw EStringListError("Wide String Out of Bounds");
    // Replacing changes the text alone, so the entry keeps its object; an appended entry starts
    // with none. With three entries, Insert(1) overwrites, Insert(3) appends and Insert(4) raises.
    if (Index < Count())
        FItems[static_cast<size_t>(Index)].Text = S;
    else
        FItems.push_back({S, nullptr});
}

// Later entries move down by one, so a loop that deletes several should run from the end. The
// entry's object is borrowed and is not freed.
void TdudWideStrings::Delete(int Index) {
    if (Index < 0 || Index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
    FItems.erase(FItems.begin() + Index);
}

// A linear search that returns the first of several equal texts, or -1.
int TdudWideStrings::IndexOf(const std::string& S) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].Text == S) return i;
    return -1;
}

void TdudWideStrings::Assign(const TPersistent* Source) {
    if (auto* list = dynamic_cast<const TStrings*>(Source)) {
        if (list == this) return;
        // Built aside and moved in at the end, so an exception while reading the source leaves
        // this list unchanged. Object pointers are copied as they are: both lists then refer to
        // the same objects.
        std::vector<Entry> items;
        for (int i = 0; i < list->Count(); ++i)
            items.push_back({list->Get(i), list->GetObject(i)});
        FItems = std::move(items);
        return;
    }
    // Reached for a source that is not a TStrings, and for null, since dynamic_cast of null yields
    // null.
    TStrings::Assign(Source);
}

// An empty list gives "", a list of one empty text gives CR LF, so the two stay distinct. A text
// that itself contains a line break comes back from SetTextStr as several entries.
std::string TdudWideStrings::GetTextStr() const {
    std::string s;
    for (const Entry& e : FItems)
        s += e.Text + "\r\n";
    return s;
}

void TdudWideStrings::SetTextStr(const std::string& Text) {
    FItems.clear();
    for (std::string& line : framework::SplitTextLines(Text))
        FItems.push_back({std::move(line), nullptr});
}

void TdudWideStrings::LoadFromStream(TStream& Stream) {
    // The one rule of text files, as a string list reads them.
    std::vector<std::string> lines = framework::TextFileLines(ReadRest(Stream));
    // Cleared only after the stream has been read and split, so a failed read keeps the old
    // entries. The new ones carry no objects.
    FItems.clear();
    for (std::string& line : lines)
        FItems.push_back({std::move(line), nullptr});
}

void TdudWideStrings::LoadFromWStream(TStream& Stream) {
    std::u16string text = LE16(ReadRest(Stream));
    // The bytes FF FE arrive from LE16 as U+FEFF; left in place, the mark would become part of the
    // first line.
    if (!text.empty() && text.front() == u'\xFEFF') text.erase(0, 1);
    SetTextStr(Utf16ToUtf8(text));
}

void TdudWideStrings::LoadFromFile(const std::string& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TdudWideStrings::SaveToStream(TStream& Stream) const {
    const std::u16string text = Utf8ToUtf16(GetTextStr());
    // Marked, so that LoadFromStream and LoadFromFile read the text back as
    // it was rather than as 8-bit characters; an empty list writes nothing.
    std::string bytes;
    // Tests the joined text, not the entries: a single empty text still writes FF FE 0D 00 0A 00.
    if (!text.empty()) bytes = "\xFF\xFE";
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        // Splitting by mask and shift fixes the low-byte-first order whatever the machine's own
        // order is: U+0410 goes out as 10 04.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    if (!bytes.empty()) Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Only texts reach the file; the objects are not saved.
void TdudWideStrings::SaveToFile(const std::string& FileName) const {
    dudSaveFileAtomically(FileName, [this](TStream& Stream) { SaveToStream(Stream); });
}

// ---- Character sets ------------------------------------------------------------------

int CharSetToCodePage(int Charset) {
    switch (Charset) {
    case 0:
    case 1:
        return 1252;
    case 2:
        return 42;
    case 77:
        return 10000;
    case 255:
        return 437;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        // Passes through AnsiToUnicode and _UnicodeToAnsi when they are called without a code
        // page.
        throw EOSError("The parameter is incorrect");
    }
}

std::string AnsiToUnicode(const std::string& Text, int Charset, int CodePage) {
    if (ResolveCodePage(Charset, CodePage) != 1251) return Cp1252ToUtf8(Text);
    std::u16string wide;
    wide.reserve(Text.size());
    // The unsigned type keeps bytes from 0x80 up positive, as the table index needs: 0xC0 gives
    // index 0x40, which holds U+0410.
    for (unsigned char c : Text)
        wide.push_back(c < 0x80 ? char16_t(c) : kCp1251[c - 0x80]);
    return Utf16ToUtf8(wide);
}

std::string _UnicodeToAnsi(const std::string& Text, int Charset, int CodePage) {
    if (ResolveCodePage(Charset, CodePage) != 1251) return Utf8ToCp1252(Text);
    std::string out;
    for (char16_t c : Utf8ToUtf16(Text)) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char mapped = '?';
        // The reverse of the lookup in AnsiToUnicode: the index found plus 0x80 is the byte, so
        // U+0410 at index 64 gives 0xC0. U+FFFD is itself an entry and maps to 0x98 rather than
        // "?".
        for (size_t i = 0; i < kCp1251.size(); ++i)
            if (kCp1251[i] == c) mapped = static_cast<char>(0x80 + i);
        out.push_back(mapped);
    }
    return out;
}

int GetLocalByCharSet(int Charset) {
    switch (Charset) {
    case 128:
        return 1041;
    case 129:
        return 1042;
    case 130:
        return 2066;
    case 134:
        return 2052;
    case 136:
        return 3076;
    case 161:
        return 1032;
    case 162:
        return 1055;
    case 163:
        return 1066;
    case 177:
        return 1037;
    case 178:
        return 13313;
    case 186:
        return 1061;
    case 204:
        return 1049;
    case 222:
        return 1054;
    case 238:
        return 1029;
    default:
        // Unlike CharSetToCodePage, an unknown set does not raise here. Sets 0, 1, 2, 77 and 255,
        // which have a code page there, also end up at 0.
        return 0;
    }
}
