// The tokenizer of the data-access side (see CRParser.h).
#include "data/storage/CRParser.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "data/storage/CLRClasses.h"
#include "framework/FormatSettings.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "framework/Utf.h"
#include "platform/ScopeExit.h"

namespace {

// Counts bytes read from the stream, not characters: a full block of UTF-16 holds 32768 code
// units.
constexpr int BLOCK_SIZE = 65536;

// Being noreturn lets a value-returning function such as GetStoredChar end with this call.
[[noreturn]] void AssertionFailed(int line) {
    throw Exception("Assertion failure (CRParser, line " + std::to_string(line) + ")");
}

// Touches only a to z, independent of locale, so bytes from 128 up pass unchanged and a UTF-8
// sequence is not damaged.
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = UpperAscii(c);
    return r;
}

// Key against candidate as unsigned bytes, the key's ASCII letters raised;
// no string is built.
int CompareKey(const std::string& key, const char* candidate, int len) {
    // The key is read up to len without a size check. FindLexemIndex takes its keys from the index
    // list of exactly that length, so no tie-break on length is needed either.
    for (int i = 0; i < len; ++i) {
        // The comparison must be unsigned because std::string, whose order the index is sorted by,
        // compares chars as unsigned. Signed chars would put bytes from 128 up before the letters,
        // and the binary search would miss keys.
        const auto a = static_cast<unsigned char>(UpperAscii(key[static_cast<size_t>(i)]));
        const auto b = static_cast<unsigned char>(candidate[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

} // namespace

// ---- TLexemList -------------------------------------------------------------

TLexemList::TLexemList() = default;
TLexemList::~TLexemList() = default;

// Double-checked creation: the first load serves every lookup after the first without locking, and
// its acquire pairs with the release store below, so a thread that sees the pointer also sees the
// filled lists. The reference stays valid until the table next changes.
const TLexemList::IndexSet& TLexemList::CreateIndexes() const {
    if (IndexSet* ready = FIndexes.load(std::memory_order_acquire)) return *ready;
    std::lock_guard<std::mutex> lock(FLock);
    // Another thread may have built the set while this one waited for the lock. The mutex already
    // orders the memory here, so a relaxed load is enough.
    if (IndexSet* ready = FIndexes.load(std::memory_order_relaxed)) return *ready;
    auto set = std::make_unique<IndexSet>();
    const auto& items = Items();
    for (size_t i = 0; i < items.size(); ++i) {
        const int len = static_cast<int>(items[i].Key.size());
        // An empty key gets no index entry, so a lookup of length 0 finds nothing.
        if (len == 0) continue;
        // The length itself is the subscript, hence the extra slot: "AND" has length 3 and needs
        // ByLength to have 4 entries.
        if (len >= static_cast<int>(set->ByLength.size())) set->ByLength.resize(static_cast<size_t>(len) + 1);
        set->ByLength[static_cast<size_t>(len)].push_back(static_cast<int>(i));
        set->MaxLength = std::max(set->MaxLength, len);
    }
    // Even an empty table has slot 0, so GetIndex(0) returns an empty list instead of nullptr.
    if (set->ByLength.empty()) set->ByLength.resize(1);
    // The binary search needs byte order; a table that was not sorted still
    // finds its keys.
    for (auto& list : set->ByLength)
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
            // Sorting on raised keys matches CompareKey, which raises the key as well. Among keys
            // equal after raising, the search may return any one.
            return UpperAscii(items[static_cast<size_t>(a)].Key) <
                   UpperAscii(items[static_cast<size_t>(b)].Key);
        });
    // Ownership is stored first and the raw pointer published last; the other way round, a reader
    // could take the pointer before the set has its owner.
    FIndexOwner = std::move(set);
    FIndexes.store(FIndexOwner.get(), std::memory_order_release);
    return *FIndexOwner;
}

// Ends the life of every reference and list pointer handed out by CreateIndexes and GetIndex, so
// the table must not be changed while another thread is looking something up.
void TLexemList::FreeIndexes() {
    std::lock_guard<std::mutex> lock(FLock);
    FIndexes.store(nullptr, std::memory_order_release);
    FIndexOwner.reset();
}

// A length within range that no key has yields an empty list, not nullptr, so a caller has to
// handle both. The pointer is valid only until the table changes.
const std::vector<int>* TLexemList::GetIndex(int len) const {
    const IndexSet& set = CreateIndexes();
    if (len < 0 || len >= static_cast<int>(set.ByLength.size())) return nullptr;
    return &set.ByLength[static_cast<size_t>(len)];
}

int TLexemList::MaxLength() const {
    return CreateIndexes().MaxLength;
}

int TLexemList::FindLexemIndex(const char* text, int len) const {
    const std::vector<int>* index = GetIndex(len);
    // The limit of 64 is the size of the candidate buffer below. A longer text is reported as not
    // found, so a key above 64 bytes cannot be matched.
    if (!index || index->empty() || len > 64) return -1;
    char candidate[64];
    for (int i = 0; i < len; ++i)
        candidate[i] = UpperAscii(text[i]);
    const auto& items = Items();
    // Among the two-letter SQL keywords AS, BY, IS, ON, OR, TO a search for "or" probes IS at 2,
    // which is smaller, then OR at 4, and returns that item's index in the table rather than 4.
    int lo = 0, hi = static_cast<int>(index->size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int item = (*index)[static_cast<size_t>(mid)];
        const int c = CompareKey(items[static_cast<size_t>(item)].Key, candidate, len);
        if (c < 0)
            lo = mid + 1;
        else if (c > 0)
            hi = mid - 1;
        else
            return item;
    }
    return -1;
}

// ---- TClauseList ------------------------------------------------------------

int TClauseList::Get(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FItems[static_cast<size_t>(index)];
}

void TClauseList::Put(int index, int code) {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    FItems[static_cast<size_t>(index)] = code;
}

int TClauseList::Add(int code) {
    FItems.push_back(code);
    return Count() - 1;
}

// Gives the first position if a code was added twice. CompareClauseLexems uses this position as
// the clause's rank.
int TClauseList::IndexOf(int code) const {
    auto it = std::find(FItems.begin(), FItems.end(), code);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// ---- Tables -----------------------------------------------------------------

TLexemList& CommonSymbolLexems() {
    static TLexemList& table = *[] {
        static TLexemList list;
        // The order of the characters defines the codes, position plus one: "(" is at index 7 and
        // gets 8, which is lxLeftBracket. Moving a character breaks the match with the lx
        // constants.
        const char symbols[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`";
        for (int i = 0; i < lxMaxSymbolValue; ++i)
            list.Add(std::string(1, symbols[i]), i + 1);
        list.Sort();
        return &list;
    }();
    return table;
}

TLexemList& CommonKeywordLexems() {
    static TLexemList& table = *[] {
        static TLexemList list;
        // These codes continue after the 28 symbol codes and are not the SQL ones: AND is 29 here
        // but lxAND, 101, in SQLKeywordLexems. A token code therefore has meaning only together
        // with the table in use.
        list.Add("AND", 29);
        list.Add("NOT", 30);
        list.Add("OR", 31);
        list.Sort();
        return &list;
    }();
    return table;
}

TLexemList& SQLSymbolLexems() {
    static TLexemList& table = *[] {
        static TLexemList list;
        // Symbols left out here, such as "<" or "+", arrive as lcSymbol with their character as
        // the lexeme. "<=" thus gives lcSymbol "<" followed by lxEqual, unless a dialect uses
        // another table.
        const std::pair<const char*, int> entries[] = {
            {"*", lxAsterisk},     {",", lxComma},     {".", lxPoint},   {"/", lxSlash},
            {":", lxColon},        {";", lxSemicolon}, {"=", lxEqual},   {"(", lxLeftBracket},
            {")", lxRightBracket}, {"@", lxAt},        {"?", lxQuestion}};
        for (const auto& e : entries)
            list.Add(e.first, e.second);
        list.Sort();
        return &list;
    }();
    return table;
}

TLexemList& SQLKeywordLexems() {
    static TLexemList& table = *[] {
        static TLexemList list;
        const std::pair<const char*, int> entries[] = {
            {"ALL", lxALL},
            {"AND", lxAND},
            {"AS", lxAS},
            {"BEGIN", lxBEGIN},
            {"BY", lxBY},
            {"CASE", lxCASE},
            {"COMMIT", lxCOMMIT},
            {"DELETE", lxDELETE},
            {"DESC", lxDESC},
            {"DISTINCT", lxDISTINCT},
            {"ELSE", lxELSE},
            {"END", lxEND},
            {"EXECUTE", lxEXECUTE},
            {"FETCH", lxFETCH},
            {"FOR", lxFOR},
            {"FROM", lxFROM},
            {"FULL", lxFULL},
            {"GROUP", lxGROUP},
            {"HAVING", lxHAVING},
            {"INNER", lxINNER},
            {"INSERT", lxINSERT},
            {"INTO", lxINTO},
            {"IS", lxIS},
            {"JOIN", lxJOIN},
            {"LEFT", lxLEFT},
            {"LIMIT", lxLIMIT},
            {"LOCK", lxLOCK},
            {"MINUS", lxMINUS},
            {"NOT", lxNOT},
            {"OFFSET", lxOFFSET},
            {"ON", lxON},
            {"OR", lxOR},
            {"ORDER", lxORDER},
            {"OUTER", lxOUTER},
            {"RELEASE", lxRELEASE},
            {"RETURNING", lxRETURNING},
            {"RIGHT", lxRIGHT},
            {"ROLLBACK", lxROLLBACK},
            {"SAVEPOINT", lxSAVEPOINT},
            {"SELECT", lxSELECT},
            {"SET", lxSET},
            {"THEN", lxTHEN},
            {"TO", lxTO},
            {"TRANSACTION", lxTRANSACTION},
            {"UNION", lxUNION},
            {"UPDATE", lxUPDATE},
            {"WHEN", lxWHEN},
            {"WHERE", lxWHERE},
            {"WITH", lxWITH},
            {"VALUES", lxVALUES},
            {"CONFLICT", lxCONFLICT},
        };
        for (const auto& e : entries)
            list.Add(e.first, e.second);
        list.Sort();
        return &list;
    }();
    return table;
}

TClauseList& SQLClauses() {
    static TClauseList& clauses = *[] {
        static TClauseList list;
        // Rank comes from the position in this list, not from the code: WHERE is 155 and GROUP
        // 118, yet WHERE comes first. SQLKeywordLexems has no key for lxINTERSECT, so its rank
        // matters only where a dialect supplies that code.
        for (int code : {lxWHERE, lxGROUP, lxHAVING, lxUNION, lxINTERSECT, lxMINUS, lxORDER})
            list.Add(code);
        return &list;
    }();
    return clauses;
}

namespace {
// The tables exist before any parser runs, so lookups never race their
// construction.
[[maybe_unused]] const bool TablesReady = [] {
    CommonSymbolLexems();
    CommonKeywordLexems();
    SQLSymbolLexems();
    SQLKeywordLexems();
    SQLClauses();
    return true;
}();
} // namespace

// ---- TParser: construction --------------------------------------------------

TParser::TParser(std::string_view text) {
    // With FStream null this block is the whole source, and GetChar and CopyText index it
    // directly. Positions are int, so the usable length is capped at INT_MAX.
    FCurrentBlock = std::string(text);
    TextLength = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
    FBlockSize = TextLength;
    TParser::InitParser();
}

TParser::TParser(TStream* stream, Encoding* encoding) : TParser(stream, -1, encoding) {}

TParser::TParser(TStream* stream, int64_t size, Encoding* encoding) {
    FStream = stream;
    FEncoding = encoding ? encoding : Encoding::Default();
    FStartStreamPosition = stream->Position();
    // Measured from the stream's present position, so a caller may have consumed a header before.
    // A negative size means everything that remains.
    FStreamSize = size < 0 ? stream->Size() - FStartStreamPosition : size;
    // Only an estimate until the data has been decoded; ReadNextBlock corrects it block by block.
    // FEncoding has to be set before this call, since GetCharSize depends on it.
    StreamLength = GetCharSize(FStreamSize);
    TextLength = static_cast<int>(std::min<int64_t>(StreamLength, INT_MAX));
    TParser::InitParser();
}

TParser::~TParser() = default;

// Resets only some of the switches. FOmitComment, FOmitInlineComment, FOmitKeywords and
// FDollarQuoting keep the values of their member initialisers unless a dialect sets them.
void TParser::InitParser() {
    FSymbolLexems = &CommonSymbolLexems();
    FKeywordLexems = &CommonKeywordLexems();
    FCommentBegin = "/*";
    FCommentEnd = "*/";
    // Follows the regional settings: with a comma as separator "1,5" is one number. TSQLParser
    // replaces it with a point.
    FDecSeparator = FormatSettings().DecimalSeparator;
    FOmitBlank = true;
    FUppered = true;
    FQuotedString = false;
    ToBegin();
}

void TParser::SetText(std::string_view text) {
    // Must be cleared before ToBegin, which would otherwise take the new text for a stream window
    // and empty it.
    FStream = nullptr;
    FStoredBlocks.clear();
    FCurrentBlock = std::string(text);
    TextLength = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
    FBlockSize = TextLength;
    ToBegin();
}

void TParser::SetStream(TStream* stream, Encoding* encoding) {
    FStream = stream;
    FEncoding = encoding ? encoding : Encoding::Default();
    FStartStreamPosition = stream->Position();
    FStreamSize = stream->Size() - FStartStreamPosition;
    FStreamBytesRead = 0;
    StreamLength = GetCharSize(FStreamSize);
    TextLength = static_cast<int>(std::min<int64_t>(StreamLength, INT_MAX));
    ToBegin();
}

void TParser::ToBegin() {
    Pos = OldPos = 1;
    OldOldPos = 1;
    FCurrBegLine = FPrevBegLine = 1;
    FBlockOffset = 1;
    FCurrLine = FPrevLine = 0;
    Offset = 0;
    // For a stream the current block is just a window and is emptied, so that the first GetChar
    // finds position 1 outside it and loads a block. For a text it is the source itself and has to
    // survive.
    if (FStream) {
        FBlockSize = 0;
        FCurrentBlock.clear();
        FStoredBlocks.clear();
        TextLength = static_cast<int>(std::min<int64_t>(StreamLength, INT_MAX));
    }
    // lcBlank rather than lcEnd, so that Token() does not report the end before anything has been
    // read.
    FToken = lcBlank;
    FLexem.clear();
    FLexemPos = -1;
    FLexemLength = 0;
}

// ---- Character classes ------------------------------------------------------

bool TParser::IsSymbol(char c) const {
    // The underscore, 95, is missing because it counts as a letter. The characters from 123 to 127
    // are symbols without an entry in the common table and so come out as lcSymbol.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 94) || u == 96 ||
           (u >= 123 && u <= 127);
}

bool TParser::IsAlpha(char c) const {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 128;
}

bool TParser::IsNumber(char c) const {
    return c >= '0' && c <= '9';
}
bool TParser::IsStringQuote(char c) const {
    return c == '\'' || c == '"';
}
bool TParser::IsIdentQuote(char) const {
    return false;
}

bool TParser::IsInlineComment(char c, int pos) {
    return c == '/' && pos < TextLength && GetChar(pos + 1) == '/';
}

void TParser::CountLineBreak(char c) {
    // Called with Pos on a CR or LF: consumes it (and the LF of a CR LF).
    ++Pos;
    // CR LF is one line break, a lone CR or a lone LF is one too. In "a\r\nb" Pos goes from 2 to
    // 4, and 4 becomes the start of the new line.
    if (c == '\r' && Pos <= TextLength && GetChar(Pos) == '\n') ++Pos;
    ++FCurrLine;
    FCurrBegLine = Pos;
}

// Stops on the closing quote without consuming it, or one past the text if there is none. A
// doubled quote has no special meaning here: 'it''s' gives the two strings "it" and "s" unless a
// dialect overrides this.
void TParser::ToRightQuoteP(char quote) {
    while (Pos <= TextLength) {
        const char c = GetChar(Pos);
        // GetChar may load a block, find the stream at its end and lower TextLength. The '\0' it
        // then returns is not part of the text.
        if (Pos > TextLength) break;
        if (c == quote) break;
        if (c == '\r' || c == '\n')
            CountLineBreak(c);
        else
            ++Pos;
    }
}

void TParser::ToRightQuote(char quote) {
    // Lines inside a quoted text are always counted, so that the positions
    // reported after a multi-line string are right.
    ToRightQuoteP(quote);
}

bool TParser::IsCommentBegin(int pos) {
    // An empty opening mark switches block comments off; without this test the loop below would
    // match everywhere.
    if (FCommentBegin.empty()) return false;
    for (size_t i = 0; i < FCommentBegin.size(); ++i) {
        const int p = pos + static_cast<int>(i);
        if (p > TextLength || GetChar(p) != FCommentBegin[i]) return false;
    }
    return true;
}

// ---- Block machinery --------------------------------------------------------

int64_t TParser::GetCharSize(int64_t byteCount) const {
    // UTF-16 takes two bytes per unit; any other encoding is first assumed to give one character
    // per byte.
    return FEncoding == Encoding::Unicode() ? byteCount / 2 : byteCount;
}

// Moves the window on by one block. The old block is stored, not dropped, because the current
// token or the one Back returns to may begin in it; DecreaseBlockParameters releases it later.
void TParser::ReadNextBlock() {
    if (!FStream) return;
    if (!FCurrentBlock.empty()) {
        FBlockOffset += FBlockSize;
        FStoredBlocks.push_back(std::move(FCurrentBlock));
    }
    FCurrentBlock.clear();
    FBlockSize = 0;

    // Never asks for more than the announced size, so data that follows in the stream is left for
    // its owner.
    const int64_t want = std::min<int64_t>(BLOCK_SIZE, FStreamSize - FStreamBytesRead);
    TBytes buffer(static_cast<size_t>(std::max<int64_t>(want, 0)));
    int64_t n = want > 0 ? FStream->Read(buffer.data(), want) : 0;
    // FBlockOffset already stands one past the last loaded character, so TextLength shrinks to
    // what was really read. This is why the scanning loops compare Pos with TextLength again after
    // GetChar.
    if (n <= 0) {
        // The stream ended before the size it announced: what is known is all.
        StreamLength = Offset + FBlockOffset - 1;
        TextLength = static_cast<int>(std::min<int64_t>(StreamLength - Offset, INT_MAX));
        return;
    }
    FStreamBytesRead += n;
    const bool moreToCome = FStreamBytesRead < FStreamSize;
    auto pushBack = [&](int64_t count) {
        // Cut-off bytes go back to the stream and start the next block, so the stream must support
        // seeking backwards. n shrinks along with them, which keeps the estimate below limited to
        // the bytes decoded now.
        FStream->Seek(-count, soCurrent);
        FStreamBytesRead -= count;
        n -= count;
    };

    std::string text;
    int64_t estimated; // characters the byte count was taken for
    if (FEncoding == Encoding::Unicode()) {
        if (n % 2 != 0 && moreToCome) pushBack(1);
        if (n >= 2 && moreToCome) {
            // The unit is put together low byte first. A block ending in 3D D8 gives 0xD83D, the
            // first half of a pair whose second half is still unread, so both bytes go back.
            const auto last = static_cast<char16_t>(buffer[static_cast<size_t>(n) - 2] |
                                                    (buffer[static_cast<size_t>(n) - 1] << 8));
            if (last >= 0xD800 && last <= 0xDBFF) pushBack(2); // keep the surrogate pair whole
        }
        buffer.resize(static_cast<size_t>(n));
        text = Utf16ToUtf8(Encoding::Unicode()->GetWideString(buffer));
        // If 65536 bytes hold 32768 letters that each take two bytes in UTF-8, the estimate is
        // 32768 but the text has 65536 bytes, and StreamLength grows by the difference.
        estimated = n / 2;
    } else if (FEncoding == Encoding::UTF8()) {
        // The result is used as the number of trailing bytes to hand back. The last block keeps
        // them, as nothing follows to complete them, and a block made up only of such bytes is
        // kept so that reading still advances.
        const int broken = DetectUtf8LastBrockenChar(buffer.data(), static_cast<size_t>(n));
        if (broken > 0 && moreToCome && broken < n) pushBack(broken);
        text.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
        estimated = n;
    } else {
        buffer.resize(static_cast<size_t>(n));
        text = FEncoding->GetString(buffer);
        estimated = n;
    }
    // The window counts UTF-8 bytes: correct the estimate by what decoding gave.
    StreamLength += static_cast<int64_t>(text.size()) - estimated;
    FCurrentBlock = std::move(text);
    FBlockSize = static_cast<int>(FCurrentBlock.size());
    TextLength = static_cast<int>(std::min<int64_t>(StreamLength - Offset, INT_MAX));
}

// Serves window positions before FBlockOffset. The stored blocks cover positions 1 to FBlockOffset
// - 1 without gaps, so running off the end means that this bookkeeping is broken.
char TParser::GetStoredChar(int index) const {
    int acc = 1;
    for (const auto& block : FStoredBlocks) {
        const int size = static_cast<int>(block.size());
        if (index >= acc && index < acc + size) return block[static_cast<size_t>(index - acc)];
        acc += size;
    }
    AssertionFailed(__LINE__);
}

// Returns '\0' outside the text, so a caller that must tell this from a real zero byte checks the
// position against TextLength. One call loads at most one block, which suffices because the
// scanner reaches new positions one at a time.
char TParser::GetChar(int index) {
    if (index < 1 || index > TextLength) return '\0';
    if (!FStream) return FCurrentBlock[static_cast<size_t>(index - 1)];
    if (index >= FBlockOffset + FBlockSize) {
        ReadNextBlock();
        if (index > TextLength || index >= FBlockOffset + FBlockSize) return '\0';
    }
    if (index < FBlockOffset) return GetStoredChar(index);
    return FCurrentBlock[static_cast<size_t>(index - FBlockOffset)];
}

// Copies only what is already loaded and reads nothing from the stream, so the scanner must have
// passed over the range first. start is a window position, not an absolute one.
std::string TParser::CopyText(int start, int count) {
    if (count <= 0) return {};
    if (!FStream) return FCurrentBlock.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
    std::string out;
    out.reserve(static_cast<size_t>(count));
    int pos = start;
    int remaining = count;
    int acc = 1;
    // Takes the part that lies in one block and moves on. With blocks of 10 characters, start 8
    // and count 5, the first gives positions 8 to 10 and the second 11 and 12.
    auto take = [&](const std::string& block) {
        const int size = static_cast<int>(block.size());
        if (remaining > 0 && pos >= acc && pos < acc + size) {
            const int n = std::min(remaining, acc + size - pos);
            out.append(block, static_cast<size_t>(pos - acc), static_cast<size_t>(n));
            pos += n;
            remaining -= n;
        }
        acc += size;
    };
    for (const auto& block : FStoredBlocks)
        take(block);
    take(FCurrentBlock);
    return out;
}

// Frees the blocks that end before OldPos and shifts the window so that position 1 is again the
// first character held. With 65536 characters dropped, OldPos 70000 becomes 4464 and Offset grows
// by 65536, so the absolute position stays the same. Text from OldPos on is kept because Back may
// return there.
void TParser::DecreaseBlockParameters() {
    int dropped = 0;
    while (!FStoredBlocks.empty() && dropped + static_cast<int>(FStoredBlocks.front().size()) < OldPos) {
        dropped += static_cast<int>(FStoredBlocks.front().size());
        FStoredBlocks.pop_front();
    }
    if (dropped == 0) return;
    OldPos -= dropped;
    Pos -= dropped;
    // A line that began in a dropped block gets a start below 1; ColumnOf allows for that.
    FCurrBegLine -= dropped;
    FPrevBegLine -= dropped;
    FBlockOffset -= dropped;
    Offset += dropped;
    TextLength = static_cast<int>(std::min<int64_t>(StreamLength - Offset, INT_MAX));
}

// Records a token as start and length without copying, and GetNextToken cuts the text out later.
// Further calls only lengthen it, so the pieces must adjoin.
void TParser::AddToLexemArray(int start, int count) {
    FSavedPos = -1;
    if (FLexemLength == 0 || FLexemPos < 0) FLexemPos = start;
    FLexemLength += count;
}

// ---- Scanning ---------------------------------------------------------------

int TParser::InternalGetNext() {
    // Kept as an absolute position, unlike OldPos, because dropping blocks does not shift it.
    OldOldPos = OldPos + Offset;
    // Must be set before DecreaseBlockParameters, which uses it to decide which blocks are
    // finished with. FLexemPos is not shifted there, so the drop may happen only here, between two
    // tokens.
    OldPos = Pos;
    FPrevLine = FCurrLine;
    FPrevBegLine = FCurrBegLine;
    if (FStream) DecreaseBlockParameters();
    FSavedPos = -1;
    FLexemPos = -1;
    FLexemLength = 0;
    FSymbolKey.clear();

    // Goes round again only after an omitted comment. Comments are tested before symbols because
    // their opening characters are symbols as well. The scan leaves FToken and FLexem alone, which
    // the text search in ToLexem relies on.
    for (;;) {
        if (Pos > TextLength) return lcEnd;
        char c = GetChar(Pos);
        if (Pos > TextLength) return lcEnd;
        FLexemPos = -1;
        FLexemLength = 0;
        FSavedPos = Pos;

        // Blanks and line breaks.
        const int blankStart = Pos;
        while (Pos <= TextLength) {
            if (c == ' ' || c == '\t')
                ++Pos;
            else if (c == '\r' || c == '\n')
                CountLineBreak(c);
            else
                break;
            if (Pos > TextLength) break;
            c = GetChar(Pos);
        }
        if (Pos > blankStart) AddToLexemArray(blankStart, Pos - blankStart);
        // Blanks and line breaks in a row form a single lcBlank token.
        if (!FOmitBlank && FLexemLength > 0) return lcBlank;
        if (Pos > TextLength) return lcEnd;
        FLexemPos = -1;
        FLexemLength = 0;
        c = GetChar(Pos);

        // Comments.
        bool comment = false;
        // FOmitInlineComment turns recognition off instead of skipping the comment: "//" then
        // arrives as two slashes. Skipping is the job of FOmitComment.
        if (!FOmitInlineComment && IsInlineComment(c, Pos)) {
            const int start = Pos;
            while (Pos <= TextLength) {
                const char d = GetChar(Pos);
                // The line break is left unread, so the next blank run counts the line.
                if (Pos > TextLength || d == '\r' || d == '\n') break;
                ++Pos;
            }
            AddToLexemArray(start, Pos - start);
            comment = true;
        } else if (IsCommentBegin(Pos)) {
            const int start = Pos;
            const int endLen = static_cast<int>(FCommentEnd.size());
            // The end is searched from the comment's first character, so
            // "/*/" is complete.
            int p = start;
            int end = -1;
            // This pass only looks for the end mark; Pos stays put, and the second pass moves it
            // while counting lines. Blocks loaded on the way remain stored.
            while (endLen > 0 && p + endLen - 1 <= TextLength) {
                bool match = true;
                for (int i = 0; i < endLen && match; ++i)
                    match = GetChar(p + i) == FCommentEnd[static_cast<size_t>(i)];
                if (match) {
                    end = p + endLen;
                    break;
                }
                ++p;
            }
            // An unclosed comment, or an empty end mark, takes in the rest of the text without an
            // error.
            if (end < 0) end = TextLength + 1;
            while (Pos < end && Pos <= TextLength) {
                const char d = GetChar(Pos);
                if (d == '\r' || d == '\n')
                    CountLineBreak(d);
                else
                    ++Pos;
            }
            AddToLexemArray(start, Pos - start);
            comment = true;
        }
        if (comment) {
            if (!FOmitComment) return lcComment;
            continue;
        }

        // Identifier.
        if (IsAlpha(c)) {
            // Digits and "$" may follow but not lead, so "a$1" is one identifier even where "$" is
            // not a letter.
            const int start = Pos++;
            while (Pos <= TextLength) {
                const char d = GetChar(Pos);
                if (Pos > TextLength || !(IsAlpha(d) || IsNumber(d) || d == '$')) break;
                ++Pos;
            }
            AddToLexemArray(start, Pos - start);
            return lcIdent;
        }

        // Number: digits, optionally the separator and more digits.
        if (IsNumber(c)) {
            const int start = Pos++;
            while (Pos <= TextLength && IsNumber(GetChar(Pos)))
                ++Pos;
            // The separator belongs to the number only if a digit follows: "12.5" is one token,
            // whereas "12." gives 12 and then the point. Signs and exponents are not included, so
            // "1e5" is the number 1 and the identifier e5.
            if (Pos < TextLength && GetChar(Pos) == FDecSeparator && IsNumber(GetChar(Pos + 1))) {
                Pos += 2;
                while (Pos <= TextLength && IsNumber(GetChar(Pos)))
                    ++Pos;
            }
            AddToLexemArray(start, Pos - start);
            return lcNumber;
        }

        if (!IsSymbol(c)) {
            char text[64];
            std::snprintf(text, sizeof text, "Parser: The unknown symbol $%04X  '%c'",
                          static_cast<unsigned char>(c), c);
            throw Exception(text);
        }

        // Quoted string and quoted identifier.
        const bool stringQuote = IsStringQuote(c);
        if (stringQuote || IsIdentQuote(c)) {
            // A quoted identifier keeps its quotation marks in the lexeme, which also stops
            // GetNextToken from taking "select" in quotes for the keyword.
            const bool keepQuotes = !stringQuote || FQuotedString;
            const int start = Pos++;
            ToRightQuote(c);
            // For 'ab' starting at 5 this is 8, the closing quote, and the content length is 8 - 5
            // - 1 = 2. An empty string gives length 0 and still returns lcString.
            const int contentEnd = Pos;
            // If the text ends first there is no quote to step over, and the string simply runs to
            // the end.
            if (Pos <= TextLength) ++Pos; // the closing quote
            if (keepQuotes)
                AddToLexemArray(start, Pos - start);
            else
                AddToLexemArray(start + 1, contentEnd - start - 1);
            if (FLexemPos < 0) FLexemPos = start + 1;
            return stringQuote ? lcString : lcIdent;
        }

        // Dollar-quoted string: $tag$ ... $tag$.
        if (FDollarQuoting && c == '$' && Pos < TextLength && !IsNumber(GetChar(Pos + 1))) {
            // A "$" gets this far only if IsAlpha does not claim it. TSQLParser::IsAlpha does, so
            // a dialect that sets FDollarQuoting has to override that too. A digit after "$", as
            // in "$1", does not open a string.
            const int start = Pos;
            int p = Pos + 1;
            while (p <= TextLength && GetChar(p) != '$')
                ++p;
            // For $a$x$a$ at position 1 the tag is "$a$", the body starts at 4 and ends before 5,
            // and Pos finishes at 8. With $$ the name is empty and the tag is just the two signs.
            const std::string tag = "$" + CopyText(start + 1, p - start - 1) + "$";
            const int bodyStart = std::min(p + 1, TextLength + 1);
            int bodyEnd = TextLength + 1;
            int q = bodyStart;
            while (q + static_cast<int>(tag.size()) - 1 <= TextLength) {
                bool match = true;
                for (size_t i = 0; i < tag.size() && match; ++i)
                    match = GetChar(q + static_cast<int>(i)) == tag[i];
                if (match) {
                    bodyEnd = q;
                    break;
                }
                ++q;
            }
            const int end = bodyEnd <= TextLength ? bodyEnd + static_cast<int>(tag.size()) : TextLength + 1;
            // The search ran ahead on its own counters, so the text is walked again to count its
            // line breaks.
            Pos = start;
            while (Pos < end && Pos <= TextLength) {
                const char d = GetChar(Pos);
                if (d == '\r' || d == '\n')
                    CountLineBreak(d);
                else
                    ++Pos;
            }
            if (FQuotedString)
                AddToLexemArray(start, Pos - start);
            else
                AddToLexemArray(bodyStart, bodyEnd - bodyStart);
            if (FLexemPos < 0) FLexemPos = bodyStart;
            return lcString;
        }

        // Symbols: the longest run that the table knows wins.
        const int start = Pos;
        const int maxLength = FSymbolLexems ? FSymbolLexems->MaxLength() : 0;
        std::string run;
        int bestCode = 0, bestLength = 0;
        // A miss does not end the loop: with "||" in a table but not "|", the second round still
        // finds the longer key. Each hit replaces the shorter one before it.
        for (int len = 1; len <= std::max(maxLength, 1); ++len) {
            const int p = start + len - 1;
            if (p > TextLength) break;
            const char d = GetChar(p);
            if (len > 1 && !IsSymbol(d)) break;
            run.push_back(d);
            if (!FSymbolLexems) break;
            const int index = FSymbolLexems->FindLexemIndex(run.data(), len);
            if (index >= 0) {
                bestCode = FSymbolLexems->GetValue(index);
                // Zero and negative values are reserved for the end and the token classes, and
                // GetNextToken chooses the source of the lexeme by that sign.
                if (bestCode <= 0) AssertionFailed(__LINE__);
                bestLength = len;
                FSymbolKey = FSymbolLexems->GetKey(index);
            }
        }
        if (bestLength > 0) {
            Pos = start + bestLength;
            AddToLexemArray(start, bestLength);
            return bestCode;
        }
        // No entry fits, so exactly one character is consumed and the rest of the run is scanned
        // afresh.
        Pos = start + 1;
        AddToLexemArray(start, 1);
        return lcSymbol;
    }
}

// Completes what InternalGetNext found: classes get their text copied from the source, table
// symbols get their key, and an identifier that is a keyword changes its code. With FUppered off,
// the keyword keeps the spelling of the source.
int TParser::GetNextToken() {
    const int code = InternalGetNext();
    FToken = code;
    if (code < 1) {
        if (FLexemLength > 0 && FLexemPos < 0) AssertionFailed(__LINE__);
        FLexem = FLexemLength > 0 ? CopyText(FLexemPos, FLexemLength) : std::string();
    } else {
        FLexem = FSymbolKey;
    }
    if (!FOmitKeywords && code == lcIdent && FKeywordLexems && FLexemLength > 0) {
        const int index = FKeywordLexems->FindLexemIndex(FLexem.data(), static_cast<int>(FLexem.size()));
        if (index >= 0) {
            FToken = FKeywordLexems->GetValue(index);
            if (FUppered) FLexem = AnsiUpperCase(FLexem);
        }
    }
    return FToken;
}

// The ToLexem searches call GetNextToken directly, so an override of this method does not affect
// them.
int TParser::GetNext(std::string& lexem) {
    const int code = GetNextToken();
    lexem = FLexem;
    return code;
}

// With skipSubQueries, looking for lxFROM in "(SELECT a FROM b) FROM c" passes the first FROM at
// depth 1 and stops at the second. Depth counts from where the search starts, not from the start
// of the text.
int TParser::ToLexem(int code, bool skipSubQueries) {
    int depth = 0;
    for (;;) {
        const int c = GetNextToken();
        if (c == lcEnd) return c;
        if (skipSubQueries) {
            if (c == lxLeftBracket)
                ++depth;
            else if (c == lxRightBracket)
                --depth;
        }
        if (c == code && (!skipSubQueries || depth == 0)) return c;
    }
}

int TParser::ToLexem(const std::vector<int>& codes, bool isNestedQuery) {
    int depth = 0;
    for (;;) {
        const int c = GetNextToken();
        if (c == lcEnd) return 0;
        if (c == lxLeftBracket) {
            ++depth;
        } else if (c == lxRightBracket) {
            --depth;
            // A depth of -1 means that the bracket enclosing the starting point has just closed,
            // so the nested query is over.
            if (isNestedQuery && depth < 0) return lxRightBracket;
        }
        if (depth == 0 && std::find(codes.begin(), codes.end(), c) != codes.end()) return c;
    }
}

// Keywords still carry lcIdent here, as the keyword lookup belongs to GetNextToken. Strings and
// comments do not match, so a word inside them is passed over.
bool TParser::MatchesDesired(int code) {
    if (code == lcIdent) return UpperAscii(CopyText(FLexemPos, FLexemLength)) == FDesiredLexem;
    if (code == lcNumber) return CopyText(FLexemPos, FLexemLength) == FDesiredLexem;
    if (code > 0) return FSymbolKey == FDesiredLexem;
    if (code == lcSymbol) return FDesiredLexem.size() == 1 && CopyText(FLexemPos, 1) == FDesiredLexem;
    return false;
}

// Although Token and Lexem are kept, the position moves: just past the match when found, otherwise
// to the end of the text.
bool TParser::ToLexem(std::string_view lexem) {
    FDesiredLexem = UpperAscii(lexem);
    FDesiredLexemFound = false;
    {
        // The scan throws on an unknown symbol, and this clears the search state before the
        // exception leaves.
        platform::ScopeFail undo([&] {
            FDesiredLexem.clear();
            FDesiredLexemFound = false;
        });
        for (;;) {
            const int code = InternalGetNext();
            if (code == lcEnd) break;
            if (MatchesDesired(code)) {
                FDesiredLexemFound = true;
                break;
            }
        }
    }
    const bool found = FDesiredLexemFound;
    FDesiredLexem.clear();
    FDesiredLexemFound = false;
    return found;
}

// Only one step is remembered, so a second call in a row changes nothing. Token and Lexem keep
// their values until the next read.
void TParser::Back() {
    Pos = OldPos;
    FCurrLine = FPrevLine;
    FCurrBegLine = FPrevBegLine;
}

// ---- Positions and helpers --------------------------------------------------

int64_t TParser::ColumnOf(int lineStart, int pos) const {
    // Characters, not bytes: continuation bytes of UTF-8 do not count. Parts
    // of the line already dropped from the window count as bytes.
    int64_t column = 0;
    int from = lineStart;
    // A start of -4 means that positions -4 to 0, five bytes, have been dropped, and 1 - (-4) adds
    // those five.
    if (from < 1) {
        column += 1 - from;
        from = 1;
    }
    int acc = 1;
    auto countIn = [&](const std::string& block, int blockStart) {
        const int size = static_cast<int>(block.size());
        // pos itself is not counted. With "é=" at the start of a line and Pos at 4, three bytes
        // are looked at and the column is 2.
        const int a = std::max(from, blockStart), b = std::min(pos, blockStart + size);
        for (int i = a; i < b; ++i)
            if ((static_cast<unsigned char>(block[static_cast<size_t>(i - blockStart)]) & 0xC0) != 0x80)
                ++column;
    };
    if (!FStream) {
        countIn(FCurrentBlock, 1);
        return column;
    }
    for (const auto& block : FStoredBlocks) {
        countIn(block, acc);
        acc += static_cast<int>(block.size());
    }
    countIn(FCurrentBlock, FBlockOffset);
    return column;
}

int64_t TParser::CurrCol() const {
    return ColumnOf(FCurrBegLine, Pos);
}
int64_t TParser::PrevCol() const {
    return ColumnOf(FPrevBegLine, OldPos);
}

// Searches the symbol table only and returns the first key with that code; a keyword code gives an
// empty string.
std::string TParser::GetSymbolByCode(int code) const {
    if (!FSymbolLexems) return {};
    for (int i = 0; i < FSymbolLexems->Count(); ++i)
        if (FSymbolLexems->GetValue(i) == code) return FSymbolLexems->GetKey(i);
    return {};
}

// ---- TSQLParser -------------------------------------------------------------

TSQLParser::TSQLParser(std::string_view text) : TParser(text) {
    // While the base constructor runs, virtual calls do not reach this class, so its setup is run
    // here. The base part is thereby repeated, which costs nothing since no character has been
    // read yet.
    TSQLParser::InitParser();
}

TSQLParser::TSQLParser(TStream* stream, int64_t size, Encoding* encoding) : TParser(stream, size, encoding) {
    TSQLParser::InitParser();
}

void TSQLParser::InitParser() {
    // Has to come first, because it sets the common tables and the regional separator that the
    // next lines replace.
    TParser::InitParser();
    FKeywordLexems = &SQLKeywordLexems();
    FSymbolLexems = &SQLSymbolLexems();
    FClauses = &SQLClauses();
    FDecSeparator = '.';
}

// Letters are tested before symbols, so "#tmp" and "$1" are identifiers and "$" does not reach the
// symbol table.
bool TSQLParser::IsAlpha(char c) const {
    return TParser::IsAlpha(c) || c == '#' || c == '$';
}

// Replaces the base rule instead of adding to it: "//" is two slashes in SQL.
bool TSQLParser::IsInlineComment(char c, int pos) {
    return c == '-' && pos + 1 <= TextLength && GetChar(pos + 1) == '-';
}

bool TSQLParser::IsClauseLexem(int code) const {
    return FClauses && FClauses->IndexOf(code) >= 0;
}

// lxORDER has rank 6 and lxWHERE rank 0, so comparing ORDER with WHERE gives 1. -2 lies outside
// the normal results, so a caller testing only for less than zero would take "no clause" for
// "before".
int TSQLParser::CompareClauseLexems(int code1, int code2) const {
    if (!FClauses) return -2;
    const int i1 = FClauses->IndexOf(code1), i2 = FClauses->IndexOf(code2);
    if (i1 < 0 || i2 < 0) return -2;
    return i1 > i2 ? 1 : (i1 == i2 ? 0 : -1);
}
