// String lists.
#include "framework/Strings.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <numeric>

#include "framework/Streams.h"
#include "framework/Text.h"
#include "framework/Work.h"

namespace {

// Keeps lists of text lines, each with an optional object, and converts them to and from plain,
// delimited and file text. The base class builds searching, name and value pairs and text
// conversion on item access, which TStringList supplies from a vector. File bytes are decoded,
// split into lines and then handed to SetLines. Changing and Changed bracket the edits, and
// BeginUpdate with EndUpdate folds a batch into one pair of notices. A sorted TStringList finds
// its lines by binary search, so it refuses Put and insertion at a chosen index.
const char kIndexError[] = "List index out of bounds (%d)";
const char kDuplicateError[] = "String list does not allow duplicates";
const char kSortedListError[] = "Operation not allowed on sorted list";

bool IsBlank(char c) {
    // A zero byte is not a blank; the delimited text code treats it separately.
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

// A line this long is asked of the work check before it is copied: a file
// of one line would otherwise be copied whole, unasked, at every step from
// its bytes to a list's lines. Shorter ones go with the steps' checks.
constexpr size_t kLongLine = size_t(1) << 16;

} // namespace

namespace framework {

std::string DecodeTextFile(const std::string& bytes) {
    // The text made of them takes as much again at least.
    CheckWork(bytes.size());
    auto starts = [&](const char* bom, size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0;
    };
    if (starts("\xEF\xBB\xBF", 3)) {
        // A file that says UTF-8 but is not is read like any other file
        // that is not UTF-8: the text handed on is always valid UTF-8.
        const std::string rest = bytes.substr(3);
        return IsValidUtf8(rest) ? rest : Cp1252ToUtf8(rest);
    }
    const bool le = starts("\xFF\xFE", 2);
    if (le || starts("\xFE\xFF", 2)) {
        std::u16string wide;
        // Bytes are taken in pairs after the two-byte mark, and an odd last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]);
            const auto b = static_cast<unsigned char>(bytes[i + 1]);
            // The mark decides which byte is the high one: 41 00 after FF FE and 00 41 after FE FF
            // both give 0x41, the letter A.
            wide += static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b));
        }
        return Utf16ToUtf8(wide);
    }
    // Without a mark the bytes themselves decide: valid UTF-8 is kept as it is, and the rest is
    // read as code page 1252.
    return IsValidUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    static constexpr std::string_view separator = "\xE2\x80\xA8"; // U+2028
    std::vector<std::string> lines;
    WorkSteps steps;
    size_t p = 0;
    while (p < text.size()) {
        steps.Step();
        size_t q = p;
        while (q < text.size() && text[q] != '\r' && text[q] != '\n' && text.substr(q, 3) != separator)
            ++q;
        if (q - p >= kLongLine) CheckWork(q - p);
        lines.emplace_back(text.substr(p, q - p));
        p = q;
        // CR and LF are skipped in turn, so CR LF is one line end: "a\r\n\r\nb" gives "a", an
        // empty line and "b". The loop stops at the end of the text, so a final line end adds no
        // empty line.
        if (p < text.size() && text[p] == '\r') ++p;
        if (p < text.size() && text[p] == '\n') ++p;
        if (text.substr(p, 3) == separator) p += 3;
    }
    return lines;
}

std::vector<std::string> TextFileLines(const std::string& bytes) {
    return SplitTextLines(DecodeTextFile(bytes));
}

} // namespace framework

// ---- TStrings ----------------------------------------------------------------

void TStrings::IndexError(int Index) {
    std::string msg = kIndexError;
    msg.replace(msg.find("%d"), 2, std::to_string(Index));
    throw EStringListError(msg);
}

void TStrings::Put(int Index, const std::string& S) {
    // The object is fetched first, because Delete takes it off the list together with the line.
    TObject* obj = GetObject(Index);
    Delete(Index);
    InsertObject(Index, S, obj);
}

void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject) {
    Insert(Index, S);
    PutObject(Index, AObject);
}

int TStrings::Add(const std::string& S) {
    const int index = Count();
    Insert(index, S);
    return index;
}

int TStrings::AddObject(const std::string& S, TObject* AObject) {
    const int index = Add(S);
    // The index comes from Add, as a list may place the line elsewhere than at its end.
    PutObject(index, AObject);
    return index;
}

void TStrings::AddStrings(const TStrings& Strings) {
    BeginUpdate();
    // Ends the update even when adding a line raises, for example on a refused duplicate;
    // otherwise the count would stay up and silence later notices.
    platform::ScopeExit cleanup([&] { EndUpdate(); });
    for (int i = 0; i < Strings.Count(); ++i)
        AddObject(Strings.Get(i), Strings.GetObject(i));
}

int TStrings::IndexOf(const std::string& S) const {
    // CompareStrings decides what is equal, so a list's own case rule applies to the search.
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(Get(i), S) == 0) return i;
    return -1;
}

int TStrings::IndexOfName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string line = Get(i);
        const size_t sep = line.find(FNameValueSeparator);
        // A line without the separator has no name and cannot match. The name ends at the first
        // separator, and the first matching line wins.
        if (sep != std::string::npos && CompareStrings(line.substr(0, sep), Name) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == AObject) return i;
    return -1;
}

void TStrings::Move(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    // Checked before the line is deleted, so a bad target does not lose it.
    if (NewIndex < 0 || NewIndex >= Count()) IndexError(NewIndex);
    BeginUpdate();
    platform::ScopeExit cleanup([&] { EndUpdate(); });
    const std::string s = Get(CurIndex);
    TObject* obj = GetObject(CurIndex);
    Delete(CurIndex);
    // NewIndex counts in the list after the removal: moving 0 to 2 in a, b, c leaves b, c, and
    // inserting at 2 gives b, c, a.
    InsertObject(NewIndex, s, obj);
}

void TStrings::Exchange(int Index1, int Index2) {
    BeginUpdate();
    platform::ScopeExit cleanup([&] { EndUpdate(); });
    // Both lines and both objects are read before anything is written, as the first Put overwrites
    // one of them.
    const std::string s1 = Get(Index1);
    const std::string s2 = Get(Index2);
    TObject* o1 = GetObject(Index1);
    TObject* o2 = GetObject(Index2);
    Put(Index1, s2);
    Put(Index2, s1);
    PutObject(Index1, o2);
    PutObject(Index2, o1);
}

void TStrings::Assign(const TPersistent* Source) {
    if (const auto* src = dynamic_cast<const TStrings*>(Source)) {
        // Clearing the list would otherwise empty the source too.
        if (src == this) return;
        BeginUpdate();
        {
            platform::ScopeExit cleanup([&] { EndUpdate(); });
            Clear();
            FNameValueSeparator = src->FNameValueSeparator;
            FDelimiter = src->FDelimiter;
            FQuoteChar = src->FQuoteChar;
            FStrictDelimiter = src->FStrictDelimiter;
            FLineBreak = src->FLineBreak;
            AddStrings(*src);
        }
        return;
    }
    // A source that is null or not a string list is left to the base class.
    TPersistent::Assign(Source);
}

bool TStrings::Equals(const TStrings& Other) const {
    if (Count() != Other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != Other.Get(i)) return false;
    return true;
}

std::string TStrings::Names(int Index) const {
    const std::string line = Get(Index);
    const size_t sep = line.find(FNameValueSeparator);
    return sep == std::string::npos ? std::string() : line.substr(0, sep);
}

std::string TStrings::Values(const std::string& Name) const {
    const int i = IndexOfName(Name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValues(const std::string& Name, const std::string& Value) {
    const int i = IndexOfName(Name);
    // An empty value removes the line instead of storing a bare name. On a sorted TStringList
    // replacing an existing value raises, as Put does there, while a new name can still be added.
    if (!Value.empty()) {
        const std::string line = Name + FNameValueSeparator + Value;
        if (i < 0)
            Add(line);
        else
            Put(i, line);
    } else if (i >= 0) {
        Delete(i);
    }
}

std::string TStrings::ValueFromIndex(int Index) const {
    const std::string line = Get(Index);
    const size_t sep = line.find(FNameValueSeparator);
    // The value starts after the first separator and may contain more of them: "a=b=c" gives
    // "b=c".
    return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

void TStrings::SetValueFromIndex(int Index, const std::string& Value) {
    if (Value.empty()) {
        // Deleting moves the later lines down by one index, which a loop over the indexes must
        // allow for.
        Delete(Index);
        return;
    }
    const std::string name = Names(Index);
    Put(Index, name + FNameValueSeparator + Value);
}

std::string TStrings::Text() const {
    // Measured first: the text is taken at once, and a host bounding the
    // memory of its thread refuses it before.
    framework::WorkSteps steps;
    size_t size = 0;
    for (int i = 0; i < Count(); ++i) {
        steps.Step();
        // The last line gets its break too: "a" and "bc" with a two-character break take 1 + 2 + 2
        // + 2 = 7 characters.
        size += Get(i).size() + FLineBreak.size();
    }
    framework::CheckWork(size);
    std::string out;
    // With the full size reserved, the appends need no second allocation.
    out.reserve(size);
    for (int i = 0; i < Count(); ++i) {
        steps.Step();
        out += Get(i);
        out += FLineBreak;
    }
    return out;
}

void TStrings::SetText(const std::string& Value) {
    BeginUpdate();
    platform::ScopeExit cleanup([&] { EndUpdate(); });
    Clear();
    framework::WorkSteps steps;
    size_t start = 0;
    while (start < Value.size()) {
        steps.Step();
        size_t end = Value.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            Add(Value.substr(start));
            break;
        }
        Add(Value.substr(start, end - start));
        // Steps onto the LF of a CR LF pair so that it does not start an empty line: in "a\r\nb"
        // end goes from 1 to 2, and the next line starts at 3.
        if (Value[end] == '\r' && end + 1 < Value.size() && Value[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

std::string TStrings::DelimitedText() const {
    const int n = Count();
    // A single empty line is written as two quote characters, since empty text would read back as
    // no lines at all.
    if (n == 1 && Get(0).empty()) return std::string(2, FQuoteChar);
    std::string out;
    framework::WorkSteps steps;
    for (int i = 0; i < n; ++i) {
        steps.Step();
        const std::string s = Get(i);
        // Quotes what SetDelimitedText would otherwise split or misread. Blanks matter only when
        // the strict setting is off, because they separate pieces then.
        const bool quote = std::any_of(s.begin(), s.end(), [&](char c) {
            return c == '\0' || c == FQuoteChar || c == FDelimiter || (!FStrictDelimiter && IsBlank(c));
        });
        if (i > 0) out += FDelimiter;
        out += quote ? AnsiQuotedStr(s, FQuoteChar) : s;
    }
    return out;
}

void TStrings::SetDelimitedText(const std::string& Value) {
    BeginUpdate();
    platform::ScopeExit cleanup([&] { EndUpdate(); });
    Clear();
    const size_t n = Value.size();
    size_t p = 0;
    // With the strict setting blanks belong to the pieces, so nothing is skipped.
    auto skipBlanks = [&] {
        if (!FStrictDelimiter)
            while (p < n && IsBlank(Value[p]))
                ++p;
    };
    skipBlanks();
    framework::WorkSteps steps;
    while (p < n) {
        steps.Step();
        std::string piece;
        if (Value[p] == FQuoteChar) {
            ++p;
            while (p < n) {
                if (Value[p] == FQuoteChar) {
                    // A doubled quote inside a quoted piece stands for one quote character, and a
                    // single one closes the piece: "a""b" with its outer quotes reads as a"b.
                    if (p + 1 < n && Value[p + 1] == FQuoteChar) {
                        piece += FQuoteChar;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                piece += Value[p++];
            }
        } else {
            const size_t from = p;
            // Without the strict setting a blank ends a piece as the delimiter does: a b,c gives
            // a, b and c. With it the same text gives "a b" and "c".
            while (p < n && Value[p] != FDelimiter &&
                   (FStrictDelimiter || (!IsBlank(Value[p]) && Value[p] != '\0')))
                ++p;
            piece = Value.substr(from, p - from);
        }
        Add(piece);
        skipBlanks();
        if (p < n && Value[p] == FDelimiter) {
            // A delimiter at the very end announces one more, empty piece, which the loop would
            // not reach: "a," gives "a" and an empty line.
            if (p + 1 == n) Add(std::string());
            ++p;
            skipBlanks();
        } else if (p < n && Value[p] == '\0') {
            // Steps over a zero byte. Without the strict setting the scan above stops on it
            // without moving, so the loop would otherwise add empty lines without end.
            ++p;
        }
    }
}

std::string TStrings::CommaText() const {
    // DelimitedText takes its characters from the fields, so the comma settings are put there for
    // the call and the list's own are restored afterwards, even though this method is const.
    auto& self = const_cast<TStrings&>(*this);
    const char d = FDelimiter, q = FQuoteChar;
    const bool strict = FStrictDelimiter;
    self.FDelimiter = ',';
    self.FQuoteChar = '"';
    self.FStrictDelimiter = false;
    std::string out = DelimitedText();
    self.FDelimiter = d;
    self.FQuoteChar = q;
    self.FStrictDelimiter = strict;
    return out;
}

void TStrings::SetCommaText(const std::string& Value) {
    const char d = FDelimiter, q = FQuoteChar;
    const bool strict = FStrictDelimiter;
    FDelimiter = ',';
    FQuoteChar = '"';
    FStrictDelimiter = false;
    // Restores the list's own settings even if the parsing raises. A change handler called from
    // within SetDelimitedText still sees the comma settings.
    platform::ScopeExit cleanup([&] {
        FDelimiter = d;
        FQuoteChar = q;
        FStrictDelimiter = strict;
    });
    SetDelimitedText(Value);
}

void TStrings::LoadFromFile(const std::string& FileName) {
    // The file is read, decoded and split before SetLines clears the list, so a file that cannot
    // be opened leaves the lines as they were.
    SetLines(framework::TextFileLines(framework::ReadFileBytes(FileName)));
}

void TStrings::SaveToFile(const std::string& FileName) const {
    // Text() is finished before the file is created, so if it raises, an existing file is not
    // emptied.
    framework::WriteFileBytes(FileName, Text());
}

void TStrings::LoadFromStream(TStream& Stream) {
    // Reads from the stream's present position, not from its start.
    SetLines(framework::TextFileLines(Stream.ReadRemaining()));
}

void TStrings::SetLines(const std::vector<std::string>& Lines) {
    BeginUpdate();
    platform::ScopeExit cleanup([&] { EndUpdate(); });
    Clear();
    framework::WorkSteps steps;
    for (const std::string& line : Lines) {
        steps.Step();
        if (line.size() >= kLongLine) framework::CheckWork(line.size());
        // Goes through Add, so a sorted TStringList puts the line in its place and applies its
        // duplicates rule.
        Add(line);
    }
}

void TStrings::SaveToStream(TStream& Stream) const {
    Stream.WriteString(Text());
}

void TStrings::BeginUpdate() {
    // Must come before the count goes up, because Changing stays silent while an update is open.
    if (FUpdateCount == 0) Changing();
    ++FUpdateCount;
}

void TStrings::EndUpdate() {
    // The count is lowered first so that Changed sees 0 and reports. Inner updates report nothing,
    // and an unmatched call is ignored.
    if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TStrings::Changed() {
    if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TStrings::Changing() {
    if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const {
    return AnsiCompareText(S1, S2);
}

// ---- TStringList -------------------------------------------------------------

TStringList::~TStringList() {
    // The handlers are dropped before the objects are freed, so nothing that happens during the
    // freeing calls them.
    OnChange = nullptr;
    OnChanging = nullptr;
    if (FOwnsObjects)
        for (auto& item : FItems)
            delete item.object;
}

void TStringList::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count()) IndexError(Index);
}

void TStringList::FreeObject(TObject* AObject) {
    if (FOwnsObjects) delete AObject;
}

std::string TStringList::Get(int Index) const {
    CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)].text;
}

void TStringList::Put(int Index, const std::string& S) {
    // A new text in the same place could break the order that Find relies on.
    if (FSorted) throw EStringListError(kSortedListError);
    CheckIndex(Index);
    Changing();
    FItems[static_cast<size_t>(Index)].text = S;
    Changed();
}

TObject* TStringList::GetObject(int Index) const {
    CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)].object;
}

void TStringList::PutObject(int Index, TObject* AObject) {
    CheckIndex(Index);
    Changing();
    TObject*& slot = FItems[static_cast<size_t>(Index)].object;
    // Storing the same object again must not free it, or an owning list would keep a dangling
    // pointer.
    if (slot != AObject) {
        FreeObject(slot);
        slot = AObject;
    }
    Changed();
}

void TStringList::Insert(int Index, const std::string& S) {
    InsertObject(Index, S, nullptr);
}

void TStringList::InsertObject(int Index, const std::string& S, TObject* AObject) {
    if (FSorted) throw EStringListError(kSortedListError);
    // Index may equal Count, which appends.
    if (Index < 0 || Index > Count()) IndexError(Index);
    InsertItem(Index, S, AObject);
}

void TStringList::InsertItem(int Index, const std::string& S, TObject* AObject) {
    // Checks neither the index nor the sorting: InsertObject and AddObject have settled both, and
    // a sorted AddObject must be able to get through here.
    Changing();
    FItems.insert(FItems.begin() + Index, Item{S, AObject});
    Changed();
}

void TStringList::Delete(int Index) {
    CheckIndex(Index);
    Changing();
    // The pointer is kept over the erase, so an owned object is freed once its line is already off
    // the list.
    TObject* obj = FItems[static_cast<size_t>(Index)].object;
    FItems.erase(FItems.begin() + Index);
    FreeObject(obj);
    Changed();
}

void TStringList::Clear() {
    if (FItems.empty()) return;
    Changing();
    std::vector<Item> old;
    // The lines are swapped out first, so the list is already empty while owned objects are being
    // freed.
    old.swap(FItems);
    for (auto& item : old)
        FreeObject(item.object);
    Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    Changing();
    // The item travels whole. The base class's way through Delete would free an owned object.
    Item item = std::move(FItems[static_cast<size_t>(CurIndex)]);
    FItems.erase(FItems.begin() + CurIndex);
    FItems.insert(FItems.begin() + NewIndex, std::move(item));
    Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
    CheckIndex(Index1);
    CheckIndex(Index2);
    Changing();
    std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
    Changed();
}

int TStringList::Add(const std::string& S) {
    return AddObject(S, nullptr);
}

int TStringList::AddObject(const std::string& S, TObject* AObject) {
    // An unsorted list appends without consulting FDuplicates.
    if (!FSorted) {
        const int index = Count();
        InsertItem(index, S, AObject);
        return index;
    }
    int index;
    if (Find(S, index)) {
        switch (FDuplicates) {
        case dupIgnore:
            // The index of the line already there is returned, and AObject is not stored.
            return index;
        case dupError:
            throw EStringListError(kDuplicateError);
        case dupAccept:
            // Find gives the first equal line; the new one goes behind the last: adding b to a, b,
            // b, c moves index from 1 to 3.
            while (index < Count() && CompareStrings(FItems[static_cast<size_t>(index)].text, S) == 0)
                ++index;
            break;
        }
    }
    InsertItem(index, S, AObject);
    return index;
}

int TStringList::IndexOf(const std::string& S) const {
    if (!FSorted) return TStrings::IndexOf(S);
    int index;
    return Find(S, index) ? index : -1;
}

// Binary search for the first line not below S; the lines must be in CompareStrings order. Index
// is set either way, to the match or to the place where S belongs. In a, c, c, e the text c gives
// 1 and true, and d gives 3 and false. An empty list gives 0 and false.
bool TStringList::Find(const std::string& S, int& Index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareStrings(FItems[static_cast<size_t>(mid)].text, S);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // The search goes on to the left after a match too, so it ends on the first of several
            // equal lines.
            hi = mid - 1;
            if (c == 0) found = true;
        }
    }
    Index = lo;
    return found;
}

void TStringList::Sort() {
    CustomSort([](TStringList* list, int a, int b) {
        return list->CompareStrings(list->FItems[static_cast<size_t>(a)].text,
                                    list->FItems[static_cast<size_t>(b)].text);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
    // Fewer than two lines need no sorting and raise no notices.
    if (FItems.size() < 2) return;
    Changing();
    // Sort a permutation while the lines stay in place, so the comparison
    // can read them by index.
    std::vector<int> order(FItems.size());
    std::iota(order.begin(), order.end(), 0);
    // A long sort reports as it goes; stopped, it leaves the lines as they were.
    framework::WorkSteps steps;
    // The sort is stable, so lines that compare equal keep their order. Compare returns a negative
    // number when line a belongs before line b.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        steps.Step();
        return Compare(this, a, b) < 0;
    });
    std::vector<Item> sorted;
    sorted.reserve(FItems.size());
    // order holds old indexes in their new sequence: c, a, b gives 1, 2, 0. The lines are moved
    // after the last comparison, as Compare reads them in place.
    for (int i : order)
        sorted.push_back(std::move(FItems[static_cast<size_t>(i)]));
    FItems = std::move(sorted);
    Changed();
}

void TStringList::SetSorted(bool Value) {
    if (FSorted == Value) return;
    // Sorting comes before the flag, so if the sort raises, the list is not marked as sorted.
    // Switching the flag off leaves the lines in their present order.
    if (Value) Sort();
    FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
    if (FCaseSensitive == Value) return;
    FCaseSensitive = Value;
    // The order depends on the case rule, so a sorted list is sorted anew; Find would otherwise
    // search lines ordered by the old rule.
    if (FSorted) Sort();
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
    return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

void AssignStrings(const TStrings& source, TStrings& dest) {
    if (&source == &dest) return;
    dest.Assign(&source);
}
