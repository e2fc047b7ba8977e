// Configurable lexer of the script engine.
#include "script/sx_iparser.h"
#include "framework/Text.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Exception.h"

namespace {

// Cuts a script text into tokens on demand: the caller asks for one kind of token and gets its
// text, or an empty string when none stands there. SetText decodes UTF-8 into 32-bit characters,
// so positions count characters, and results are encoded back on return. The readers share
// FPosition, the next unread character, and FLastPosition, where SkipSpaces last stopped. When
// GetWord, GetNumber or GetString finds nothing, FPosition stays where the token would have begun,
// so another kind can be tried there. Comment markers, quotes and the hex prefix are plain
// settings, which lets one lexer serve several languages.
bool IsPunct(char32_t c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}
bool IsDigit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char32_t c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters pass through untouched, so
// keywords outside ASCII still compare by exact case.
std::string AsciiUpper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

} // namespace

// Builds each code point from the payload bits of its lead byte, then shifts in six bits per
// continuation byte. The bytes D0 9F give 0x10, then (0x10 << 6) | 0x1F = 0x41F. Malformed input
// does not fail: the offending byte becomes a character of the same value.
std::u32string TsxParser::Decode(const std::string& s) {
    std::u32string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            r += c;
            ++i;
            continue;
        } // stray byte: keep its code
        // True when the sequence would run past the end of the input; the lead byte is then kept
        // by itself, so the loop below cannot read out of range.
        if (i + static_cast<size_t>(extra) >= s.size() + 0 && i + static_cast<size_t>(extra) > s.size() - 1) {
            r += c;
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is consumed here. The byte that broke the sequence is read again as a
        // possible start of its own character.
        if (!ok) {
            r += c;
            ++i;
            continue;
        }
        r += cp;
        i += static_cast<size_t>(extra) + 1;
    }
    return r;
}

std::string TsxParser::Encode(const std::u32string& t) {
    std::string r;
    r.reserve(t.size());
    for (char32_t cp : t)
        AppendUtf8(r, cp);
    return r;
}

TsxParser::TsxParser() {
    // Clear sets up only the language settings. The empty SetText after it is what gives FText its
    // sentinel and FYList its first entry, which At and PositionText rely on.
    Clear();
    SetText(std::string());
}

// Resets the language settings and both keyword lists, but leaves the loaded text and the reading
// position alone.
void TsxParser::Clear() {
    FKeywords.clear();
    FUpperKeywords.clear();
    FCaseSensitive = false;
    SetCommentBlock1("{,}");
    SetCommentBlock2("(*,*)");
    FCommentLine1 = U"//";
    FCommentLine2.clear();
    FHexSequence = U"$";
    FIdentifierCharset.reset();
    for (int c = '0'; c <= '9'; ++c)
        FIdentifierCharset.set(static_cast<size_t>(c));
    for (int c = 'a'; c <= 'z'; ++c)
        FIdentifierCharset.set(static_cast<size_t>(c));
    for (int c = 'A'; c <= 'Z'; ++c)
        FIdentifierCharset.set(static_cast<size_t>(c));
    FIdentifierCharset.set('_');
    FSkiPChar.clear();
    FSkipEOL = true;
    FSkipSpace = true;
    FStringQuotes = U"'";
    FSpecStrChar = false;
}

// Splits at the first comma: "(*,*)" gives "(*" and "*)". Without a comma the closing marker is
// empty, and since StartsWith never matches an empty marker, such a comment runs to the end of the
// text.
static void SplitPair(const std::u32string& v, std::u32string& open, std::u32string& close) {
    size_t comma = v.find(U',');
    if (comma == std::u32string::npos) {
        open = v;
        close.clear();
    } else {
        open = v.substr(0, comma);
        close = v.substr(comma + 1);
    }
}

void TsxParser::SetCommentBlock1(const std::string& v) {
    SplitPair(Decode(v), FCommentBlock11, FCommentBlock12);
}
void TsxParser::SetCommentBlock2(const std::string& v) {
    SplitPair(Decode(v), FCommentBlock21, FCommentBlock22);
}

// Replaces the whole set rather than adding to it. Characters from 256 up have no bit here, but
// IsIdentStart and IsIdentChar accept them anyway.
void TsxParser::ConstructCharset(const std::string& chars) {
    FIdentifierCharset.reset();
    for (char32_t c : Decode(chars))
        if (c < 256) FIdentifierCharset.set(c);
}

// Inserts in place so both lists stay sorted, which the binary search in IsKeyWord depends on.
// Duplicates are kept.
void TsxParser::AddKeyword(const std::string& word) {
    auto it = std::lower_bound(FKeywords.begin(), FKeywords.end(), word);
    FKeywords.insert(it, word);
    std::string upper = AsciiUpper(word);
    // The upper-case list needs its own search, because the order can differ: "a_b" sorts before
    // "ab", but "A_B" sorts after "AB".
    auto ut = std::lower_bound(FUpperKeywords.begin(), FUpperKeywords.end(), upper);
    FUpperKeywords.insert(ut, upper);
}

void TsxParser::SetText(const std::string& utf8) {
    FText = Decode(utf8);
    FSize = static_cast<int>(FText.size());
    // The sentinel is not counted in FSize, so At(FSize + 1) is a valid read that yields 0.
    // Lookahead by one character relies on this.
    FText.push_back(0);
    FPosition = 1;
    FLastPosition = 1;
    FYList.clear();
    // Entry n holds the number of characters before line n + 1. For "ab\ncd" the list is {0, 3}:
    // the line feed has index 2, and three characters precede the second line.
    FYList.push_back(0);
    for (int i = 0; i < FSize; ++i)
        if (FText[static_cast<size_t>(i)] == 10) FYList.push_back(i + 1);
}

bool TsxParser::StartsWith(int p, const std::u32string& marker) const {
    // An empty marker means the feature is switched off. If it matched, an unset FCommentLine2
    // would turn every line into a comment.
    if (marker.empty()) return false;
    if (p - 1 + static_cast<int>(marker.size()) > FSize) return false;
    return FText.compare(static_cast<size_t>(p - 1), marker.size(), marker) == 0;
}

bool TsxParser::IsIdentStart(char32_t c) const {
    // This test comes first because bitset::test throws for an index of 256 or more. Characters
    // from 127 up count as identifier characters whatever the charset says.
    if (c >= 127) return true;
    return FIdentifierCharset.test(c) && !IsDigit(c);
}

bool TsxParser::IsIdentChar(char32_t c) const {
    if (c >= 127) return true;
    return c < 256 && FIdentifierCharset.test(c);
}

// Repeats until a full pass finds neither blanks, a skip character nor a comment, since each can
// follow another. With FSkipEOL off, IsBlank stops at a carriage return so that GetEOL can report
// it.
void TsxParser::SkipSpaces() {
    for (;;) {
        while (FPosition <= FSize && IsBlank(At(FPosition)))
            ++FPosition;
        // The skip character joins lines: GetEOL consumes the line end after it, even when
        // FSkipEOL is off. Only the first character of the setting is used. GetEOL calls back into
        // this method, so several joined lines are handled by recursion.
        if (!FSkiPChar.empty() && FPosition <= FSize && At(FPosition) == FSkiPChar[0]) {
            ++FPosition;
            GetEOL();
            continue;
        }
        if (FPosition < FSize) {
            if (StartsWith(FPosition, FCommentLine1) || StartsWith(FPosition, FCommentLine2)) {
                int start = FPosition;
                while (FPosition <= FSize && At(FPosition) != 10) {
                    // With line ends significant, a comment that follows something on its line
                    // stops before the carriage return, so the line end is still seen. A comment
                    // right at the start of a line takes its carriage return along and leaves no
                    // line end behind.
                    if (!FSkipEOL && At(FPosition) == 13 && start > 1 && At(start - 1) != 10) break;
                    ++FPosition;
                }
                continue;
            }
            const std::u32string* close = nullptr;
            size_t openLen = 0;
            if (!FCommentBlock11.empty() && StartsWith(FPosition, FCommentBlock11)) {
                close = &FCommentBlock12;
                openLen = FCommentBlock11.size();
            } else if (!FCommentBlock21.empty() && StartsWith(FPosition, FCommentBlock21)) {
                close = &FCommentBlock22;
                openLen = FCommentBlock21.size();
            }
            if (close) {
                FPosition += static_cast<int>(openLen);
                // Comments do not nest: the first closing marker ends the comment, whatever was
                // opened inside. An unclosed comment leaves FPosition at FSize + 1, and the check
                // after the loop keeps it from moving further.
                while (FPosition <= FSize && !StartsWith(FPosition, *close))
                    ++FPosition;
                if (FPosition <= FSize) FPosition += static_cast<int>(close->size());
                continue;
            }
        }
        break;
    }
    // Marks the first character of the coming token; GetIdent rewinds to it.
    FLastPosition = FPosition;
}

// Takes a whole run of line ends as one. With FSkipEOL on, SkipSpaces has already consumed them
// and the result is false. Blanks and comments stay consumed even then.
bool TsxParser::GetEOL() {
    SkipSpaces();
    if (FPosition <= FSize && (At(FPosition) == 13 || At(FPosition) == 10)) {
        while (FPosition <= FSize && (At(FPosition) == 13 || At(FPosition) == 10))
            ++FPosition;
        return true;
    }
    return false;
}

// Returns the characters from the given position up to, but not including, FPosition, so a reader
// must advance past its token before calling this.
std::string TsxParser::Token(int from) const {
    return Encode(FText.substr(static_cast<size_t>(from - 1), static_cast<size_t>(FPosition - from)));
}

// Returns keywords as well as names. A digit may follow but not lead: "x1" is a word, "1x" gives
// an empty string.
std::string TsxParser::GetWord() {
    if (FSkipSpace) SkipSpaces();
    int start = FPosition;
    if (FPosition > FSize || !IsIdentStart(At(FPosition))) return std::string();
    ++FPosition;
    while (FPosition <= FSize && IsIdentChar(At(FPosition)))
        ++FPosition;
    return Token(start);
}

std::string TsxParser::GetIdent() {
    int before = FPosition;
    std::string w = GetWord();
    if (!w.empty() && IsKeyWord(w)) {
        // A keyword is no identifier, so it is given back for the caller to read as a keyword.
        // With FSkipSpace on, FLastPosition is the word's first character, so the blanks before it
        // stay consumed.
        FPosition = FLastPosition;
        (void)before;
        return std::string();
    }
    return w;
}

// The case-sensitive path compares against the words as given; otherwise the word is upper-cased
// to match the second list.
bool TsxParser::IsKeyWord(const std::string& word) const {
    if (FCaseSensitive) return std::find(FKeywords.begin(), FKeywords.end(), word) != FKeywords.end();
    return std::binary_search(FUpperKeywords.begin(), FUpperKeywords.end(), AsciiUpper(word));
}

// Does not skip blanks, whatever FSkipSpace says, so a caller can demand that two marks touch.
// IsPunct admits ASCII only, which keeps the cast to char lossless. An underscore counts as
// punctuation here.
std::string TsxParser::GetChar() {
    if (FPosition <= FSize && IsPunct(At(FPosition))) {
        char32_t c = At(FPosition);
        ++FPosition;
        return std::string(1, static_cast<char>(c));
    }
    return std::string();
}

bool TsxParser::ReadUInt() {
    int start = FPosition;
    // The hex prefix is tried before decimal digits. With the prefix "0x", the text "0x1F" would
    // otherwise be read as the number 0.
    if (StartsWith(FPosition, FHexSequence)) {
        FPosition += static_cast<int>(FHexSequence.size());
        int digits = FPosition;
        while (FPosition <= FSize && IsHex(At(FPosition)))
            ++FPosition;
        // A prefix without digits is not a number, so the position goes back in front of it.
        if (FPosition == digits) {
            FPosition = start;
            return false;
        }
        return true;
    }
    while (FPosition <= FSize && IsDigit(At(FPosition)))
        ++FPosition;
    if (FPosition == start) return false;
    return true;
}

bool TsxParser::ReadUReal() {
    int start = FPosition;
    if (StartsWith(FPosition, FHexSequence)) return false; // hex numbers are integers
    if (!ReadUInt()) return false;
    // A dot belongs to the number only if a digit follows. In "1..5" neither branch applies, so
    // the result is "1" and the range dots remain unread.
    if (FPosition <= FSize && At(FPosition) == '.' && FPosition + 1 <= FSize && IsDigit(At(FPosition + 1))) {
        ++FPosition;
        while (FPosition <= FSize && IsDigit(At(FPosition)))
            ++FPosition;
    } else if (FPosition <= FSize && At(FPosition) == '.' &&
               !(FPosition + 1 <= FSize && At(FPosition + 1) == '.')) {
        // "1." without digits: the real fails, the integer reader takes over.
        FPosition = start;
        return false;
    }
    if (FPosition <= FSize && (At(FPosition) == 'e' || At(FPosition) == 'E')) {
        int save = FPosition;
        ++FPosition;
        if (FPosition <= FSize && (At(FPosition) == '+' || At(FPosition) == '-')) ++FPosition;
        int digits = FPosition;
        while (FPosition <= FSize && IsDigit(At(FPosition)))
            ++FPosition;
        // An "e" without digits after it is not an exponent. For "2end" the position returns to
        // the "e" and the number is "2".
        if (FPosition == digits) FPosition = save;
    }
    return true;
}

std::string TsxParser::GetNumber() {
    if (FSkipSpace) SkipSpaces();
    int start = FPosition;
    if (!ReadUReal()) {
        FPosition = start;
        if (!ReadUInt()) {
            FPosition = start;
            return std::string();
        }
    }
    std::string tok = Token(start);
    std::string hex = Encode(FHexSequence);
    // Gives hex numbers one form for all languages: with the prefix "0x", "0x1F" becomes "$1F".
    // Both exclusions are needed, since replacing "$" by itself, or searching for an empty string,
    // would loop forever.
    if (hex != "$" && !hex.empty()) {
        size_t p;
        while ((p = tok.find(hex)) != std::string::npos)
            tok.replace(p, hex.size(), "$");
    }
    return tok;
}

// Joins touching pieces into one value: 'ab'#13'c' is a single string. No blanks are skipped
// between pieces, so a space ends it. The result is wrapped in single quotes whatever quote the
// language uses, and quotes inside are not doubled, so callers should strip just the first and
// last character.
std::string TsxParser::GetString() {
    if (FSkipSpace) SkipSpaces();
    std::u32string value;
    // Separates an empty literal, returned as two quotes, from no literal at all, returned as an
    // empty string.
    bool any = false;
    char32_t quote = FStringQuotes.empty() ? U'\'' : FStringQuotes[0];
    for (;;) {
        int pieceStart = FPosition;
        if (FPosition <= FSize && At(FPosition) == quote) {
            ++FPosition;
            std::u32string piece;
            bool closed = false;
            while (true) {
                char32_t c = At(FPosition);
                // Control characters other than tab end the piece unclosed, so a literal cannot
                // span lines. The sentinel stops the loop at the end of the text in the same way.
                if ((c <= 8) || (c >= 10 && c <= 31) || FPosition > FSize) break;
                if (FSpecStrChar && c == '\\') {
                    ++FPosition;
                    char32_t e = At(FPosition);
                    if (FPosition > FSize) break;
                    if (e == 'n' || e == 'N') {
                        piece += U'\n';
                        ++FPosition;
                    } else if (e == 'r' || e == 'R') {
                        piece += U'\r';
                        ++FPosition;
                    } else if (e == 'x' || e == 'X') {
                        ++FPosition;
                        int ds = FPosition;
                        // Takes as many hex digits as follow, not a fixed two: "\x41g" is "A" and
                        // "g", but "\x41b" is the single character 0x41B. Without digits the
                        // escape adds nothing.
                        while (FPosition <= FSize && IsHex(At(FPosition)))
                            ++FPosition;
                        if (FPosition > ds) {
                            std::string h = Encode(FText.substr(static_cast<size_t>(ds - 1),
                                                                static_cast<size_t>(FPosition - ds)));
                            if (h.size() > 8)
                                throw EConvertError("'$" + h + "' is not a valid integer value");
                            piece += static_cast<char32_t>(std::strtoul(h.c_str(), nullptr, 16));
                        }
                    } else {
                        // Any other escaped character stands for itself, which is how a quote or a
                        // backslash gets into the string.
                        piece += e;
                        ++FPosition;
                    }
                    continue;
                }
                if (c == quote) {
                    // A doubled quote means one quote only while backslash escapes are off:
                    // 'it''s' gives it's. With them on, the second quote opens a new piece, which
                    // is joined to the first.
                    if (!FSpecStrChar && At(FPosition + 1) == quote && FPosition + 1 <= FSize) {
                        piece += quote;
                        FPosition += 2;
                        continue;
                    }
                    ++FPosition;
                    closed = true;
                    break;
                }
                piece += c;
                ++FPosition;
            }
            if (!closed) {
                // Only the unclosed piece is given back. Pieces completed before it are still
                // returned, with FPosition at the opening quote of the bad one.
                FPosition = pieceStart;
                break;
            }
            value += piece;
            any = true;
            continue;
        }
        // A character given by its code, decimal or with the hex prefix: with the prefix "$", both
        // #65 and #$41 give "A". The digit limits below count leading zeros too.
        if (FPosition <= FSize && At(FPosition) == '#') {
            ++FPosition;
            int ds = FPosition;
            if (!ReadUInt()) {
                FPosition = pieceStart;
                break;
            }
            std::string num =
                Encode(FText.substr(static_cast<size_t>(ds - 1), static_cast<size_t>(FPosition - ds)));
            unsigned long code;
            std::string hex = Encode(FHexSequence);
            if (num.compare(0, hex.size(), hex) == 0) {
                std::string digits = num.substr(hex.size());
                if (digits.size() > 8) throw EConvertError("'" + num + "' is not a valid integer value");
                code = std::strtoul(digits.c_str(), nullptr, 16);
            } else {
                if (num.size() > 10) throw EConvertError("'" + num + "' is not a valid integer value");
                code = std::strtoul(num.c_str(), nullptr, 10);
            }
            value += static_cast<char32_t>(code);
            any = true;
            continue;
        }
        break;
    }
    if (!any) return std::string();
    return "'" + Encode(value) + "'";
}

// Reads raw text up to the ">" that closes it and leaves that ">" unread. Quoted brackets are
// ignored and nested ones are counted: in Orders."A>B", <x.y>> the last ">" is the end. Without a
// closing ">" everything to the end of the text is taken.
std::string TsxParser::GetFRString() {
    int start = FPosition;
    int level = 0;
    bool dq = false, sq = false;
    while (FPosition <= FSize) {
        char32_t c = At(FPosition);
        if (c == '"' && !sq)
            dq = !dq;
        else if (c == '\'' && !dq)
            sq = !sq;
        else if (!dq && !sq) {
            if (c == '<' || c == '[')
                ++level;
            else if (c == '>' || c == ']') {
                if (level == 0 && c == '>') break;
                --level;
            }
        }
        ++FPosition;
    }
    return Token(start);
}

// Gives "line:column", both counted from 1. In "ab\ncd", position 4 is past the line feed at 3, so
// the line is 2 and the column 4 - 3 = 1. The line feed itself still belongs to the line it ends.
std::string TsxParser::PositionText(int position) const {
    // Number of line feeds strictly before the position.
    auto it = std::lower_bound(FYList.begin() + 1, FYList.end(), position);
    int line = static_cast<int>(it - FYList.begin()); // entries < position, counting entry 0
    int lineStart = FYList[static_cast<size_t>(line - 1)];
    int column = position - lineStart;
    return std::to_string(line) + ":" + std::to_string(column);
}

int TsxParser::GetPlainPosition(TsxPoint pt) const {
    if (pt.Y < 1 || pt.Y > static_cast<int>(FYList.size())) return -1;
    return FYList[static_cast<size_t>(pt.Y - 1)] + pt.X;
}

// Clamps both ends to the text, so the sentinel is never copied. An empty or reversed range gives
// an empty string, and the reading position does not move.
std::string TsxParser::Copy(int from, int to) const {
    if (from < 1) from = 1;
    if (to > FSize + 1) to = FSize + 1;
    if (to <= from) return std::string();
    return Encode(FText.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from)));
}
