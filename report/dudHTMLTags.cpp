// Rich-text tags, character widths with formatting, pixel spreading and
// Russian syllable breaks.
#include "report/dudHTMLTags.h"

#include <algorithm>
#include <cmath>

#include "framework/Text.h"

namespace report_detail {

// The lead byte gives the length of a sequence; continuation bytes are masked, not checked. The
// result never holds more code points than S has bytes, so the reservation is enough.
std::u32string Utf8ToUtf32(const std::string& S) {
    std::u32string out;
    out.reserve(S.size());
    for (size_t i = 0; i < S.size();) {
        const auto c = static_cast<unsigned char>(S[i]);
        char32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c >> 3) == 30) {
            cp = c & 0x07;
            n = 4;
        } else {
            // A stray byte stands for itself as a code page 1252 character.
            out.push_back(Utf8ToUtf32(Cp1252ToUtf8(std::string(1, S[i])))[0]);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text becomes one replacement character and ends the
        // conversion, so S[i + k] below stays in range.
        if (i + n > S.size()) {
            out.push_back(U'\uFFFD');
            break;
        }
        // Each continuation byte adds six bits: D0 96 starts as 0x10 and becomes 0x10 * 64 + 0x16
        // = 0x416, the letter Ж.
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(S[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string Utf32ToUtf8(const std::u32string& S) {
    std::string out;
    out.reserve(S.size());
    for (char32_t cp : S)
        AppendUtf8(out, cp);
    return out;
}

} // namespace report_detail

namespace {

using report_detail::Utf32ToUtf8;
using report_detail::Utf8ToUtf32;

char32_t Up(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    return c;
}

// The text at Pos equals Tag, ignoring ASCII case.
bool At(const std::u32string& S, size_t Pos, const char* Tag) {
    // Only S is folded, so Tag must be given in upper case. The bounds test comes first, so a tag
    // cut off by the end of the text is a plain mismatch.
    for (size_t k = 0; Tag[k]; ++k)
        if (Pos + k >= S.size() || Up(S[Pos + k]) != static_cast<char32_t>(Tag[k])) return false;
    return true;
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int RoundHalfEven(double V) {
    return static_cast<int>(std::nearbyint(V));
}

struct NamedColor {
    const char* Name;
    TColor Color;
};

// The platform's colour identifiers (without their "cl" prefix).
constexpr NamedColor kColors[] = {
    {"BLACK", 0x000000},  {"MAROON", 0x000080},  {"GREEN", 0x008000},      {"OLIVE", 0x008080},
    {"NAVY", 0x800000},   {"PURPLE", 0x800080},  {"TEAL", 0x808000},       {"GRAY", 0x808080},
    {"SILVER", 0xC0C0C0}, {"RED", 0x0000FF},     {"LIME", 0x00FF00},       {"YELLOW", 0x00FFFF},
    {"BLUE", 0xFF0000},   {"FUCHSIA", 0xFF00FF}, {"AQUA", 0xFFFF00},       {"WHITE", 0xFFFFFF},
    {"LTGRAY", 0xC0C0C0}, {"DKGRAY", 0x808080},  {"MONEYGREEN", 0xC0DCC0}, {"SKYBLUE", 0xF0CAA6},
    {"CREAM", 0xF0FBFF},  {"MEDGRAY", 0xA4A0A0},
};

// Takes either a quoted "#RRGGBB" or a bare colour name in any ASCII case. Color is left untouched
// when the answer is false.
bool ColorFromText(const std::u32string& Value, TColor& Color) {
    if (Value.size() > 3 && Value[0] == U'"' && Value[1] == U'#' && Value.back() == U'"') {
        std::string hex = Utf32ToUtf8(Value.substr(2, Value.size() - 3));
        if (hex.size() != 6) return false;
        // With six hex digits made certain here, std::stoul cannot throw.
        for (char c : hex)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const unsigned long rgb = std::stoul(hex, nullptr, 16);
        // TColor keeps red in the low byte, so the outer bytes change places: FF8000 becomes
        // 0x0080FF.
        Color = static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
        return true;
    }
    if (Value.empty()) return false;
    const std::string name = UpperCase(Utf32ToUtf8(Value));
    for (const NamedColor& c : kColors)
        if (name == c.Name) {
            Color = c.Color;
            return true;
        }
    return false;
}

// Knows upper-case letters only. The zero that BreakRussianWord uses past the end of a word is not
// found here either.
bool IsVowel(char32_t c) {
    return std::u32string_view(U"АЕЁИОУЫЭЮЯ").find(c) != std::u32string_view::npos;
}
// Й and both signs count as consonants, so a break may follow them.
bool IsConsonant(char32_t c) {
    return std::u32string_view(U"БВГДЖЗЙКЛМНПРСТФХЦЧШЩЬЪ").find(c) != std::u32string_view::npos;
}
bool IsSign(char32_t c) {
    return c == U'Ь' || c == U'Ъ';
}

// Halves the cells and the count together until one increment is left, which goes to the last cell
// of the left half. Cells 0 to 3 with Count 2 split into 0-1 and 2-3, and cells 0 and 2 get Value.
// Indexes outside A are dropped.
void IncRange(std::vector<int>& A, int First, int Last, int Count, int Value) {
    if (Count <= 0) return;
    const int half = std::max(1, (Last - First + 1) / 2);
    if (Count == 1) {
        const int k = First + half - 1;
        if (k >= 0 && k < static_cast<int>(A.size())) A[static_cast<size_t>(k)] += Value;
        return;
    }
    IncRange(A, First, First + half - 1, Count / 2, Value);
    // The right half takes the odd increment. Both parts are smaller than Count once Count is 2 or
    // more, so the recursion ends.
    IncRange(A, First + half, Last, Count - Count / 2, Value);
}

} // namespace

void TdudHTMLTag::Assign(const TdudHTMLTag& Source) {
    const bool keep = DontWRAP;
    *this = Source;
    DontWRAP = keep;
}

// The line owns the tag. The pointer stays valid while the vector grows, because only the
// unique_ptr moves.
TdudHTMLTag* TdudHTMLTags::Add() {
    FItems.push_back(std::make_unique<TdudHTMLTag>());
    return FItems.back().get();
}

// ---- TdudHTMLTagsList ------------------------------------------------------------------

TdudHTMLTagsList::TdudHTMLTagsList() = default;

// Has to run before a text is parsed: AddTag compares with these defaults, and the current
// formatting otherwise carries over from the text before.
void TdudHTMLTagsList::SetDefaults(TColor DefColor, int DefSize, TFontStyles DefStyle) {
    FDefColor = DefColor;
    FDefSize = DefSize;
    FDefStyle = DefStyle;
    FColor = DefColor;
    FSize = DefSize;
    FStyle = DefStyle;
    FAddY = 0;
    FDontWRAP = false;
    Position = 1;
    FSubStyle = ssNormal;
    FStack.clear();
    FLines.clear();
}

// With no lines yet this does nothing, since Add makes the first line itself; an extra empty one
// would shift the line indexes.
void TdudHTMLTagsList::NewLine() {
    if (!FLines.empty()) FLines.push_back(std::make_unique<TdudHTMLTags>());
}

TdudHTMLTag* TdudHTMLTagsList::Add() {
    if (FLines.empty()) FLines.push_back(std::make_unique<TdudHTMLTags>());
    return FLines.back()->Add();
}

// Meant to be called once the new tag is in the list, which is why it skips the last one. It looks
// back one line at most, so an empty line before gives nullptr.
TdudHTMLTag* TdudHTMLTagsList::GetPrevTag() const {
    if (FLines.empty()) return nullptr;
    const TdudHTMLTags& last = *FLines.back();
    if (last.Count() >= 2) return last.Items(last.Count() - 2);
    if (FLines.size() < 2) return nullptr;
    const TdudHTMLTags& before = *FLines[FLines.size() - 2];
    return before.Count() > 0 ? before.Items(before.Count() - 1) : nullptr;
}

// With 10 tags, TagsCount 6 and AddBreak, the old line ends up with 7 tags and the new one with 4.
// Nothing happens when there is no tag beyond TagsCount.
void TdudHTMLTagsList::Wrap(int TagsCount, bool AddBreak) {
    if (FLines.empty()) return;
    TdudHTMLTags& old = *FLines.back();
    if (old.Count() <= TagsCount) return;
    auto line = std::make_unique<TdudHTMLTags>();
    for (size_t i = static_cast<size_t>(TagsCount); i < old.FItems.size(); ++i)
        line->FItems.push_back(std::move(old.FItems[i]));
    old.FItems.resize(static_cast<size_t>(TagsCount));
    if (TagsCount > 0) {
        // The reference is to the tag, not to its slot in the vector, so it survives the Add
        // below.
        const TdudHTMLTag& kept = *old.FItems.back();
        if (AddBreak) {
            old.Add()->Assign(kept);
        } else if (line->Count() > 0 && line->Items(0)->Default) {
            line->Items(0)->Assign(kept);
        }
    }
    FLines.push_back(std::move(line));
}

void TdudHTMLTagsList::AddTag() {
    TdudHTMLTag* tag = Add();
    tag->Position = Position;
    tag->Size = FSize;
    tag->Style = FStyle;
    tag->Color = FColor;
    tag->AddY = FAddY;
    tag->DontWRAP = FDontWRAP;
    tag->SubType = FSubStyle;
    tag->Small = FSize != FDefSize;
    // Without tag parsing the formatting cannot change inside the text, so every character
    // continues the run and is measured in the canvas's own style.
    if (!AllowTags) {
        tag->Default = true;
        return;
    }
    // A tag that is not Default starts a new run for FillCharSpacingArray. With a plain default
    // style, "a<B>bc</B>d" gives Default for a and c, but not for b and d.
    if (const TdudHTMLTag* prev = GetPrevTag())
        tag->Default = prev->Style == FStyle && prev->Color == FColor && prev->Size == FSize &&
                       prev->AddY == FAddY && prev->DontWRAP == FDontWRAP;
    else
        tag->Default = FStyle == FDefStyle && FColor == FDefColor && FSize == FDefSize;
}

void TdudHTMLTagsList::CloseTag(const std::string& Name, std::u32string& S, size_t InsertAt) {
    auto opening = [](const OpenTag& t) {
        std::string s = "<" + t.Name;
        if (!t.Attr.empty()) s += " " + t.Attr;
        return Utf8ToUtf32(s + ">");
    };
    while (!FStack.empty()) {
        OpenTag top = FStack.back();
        FStack.pop_back();
        if (top.Name != Name) {
            S.insert(InsertAt, opening(top));
            continue;
        }
        // An outer entry of the same name closes too and comes back.
        for (size_t k = FStack.size(); k-- > 0;)
            if (FStack[k].Name == Name) {
                // For "<B><B>x</B>y" this puts a "<B>" before y, so one closing tag undoes one
                // level only.
                S.insert(InsertAt, opening(FStack[k]));
                FStack.erase(FStack.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
        break;
    }
}

// Walks S once, erasing tags in place and recording a tag for each character that stays. The stack
// starts empty, but colour, size and style continue from the previous call. An empty S records
// nothing.
void TdudHTMLTagsList::ExpandHTMLTags(std::u32string& S) {
    if (S.empty()) return;
    FStack.clear();
    size_t p = 0;
    // Zero doubles as "not a style letter" in the tests below.
    auto styleBit = [](char32_t c) -> TFontStyles {
        switch (Up(c)) {
        case U'B':
            return FontStyle(fsBold);
        case U'I':
            return FontStyle(fsItalic);
        case U'U':
            return FontStyle(fsUnderline);
        default:
            return 0;
        }
    };
    while (p < S.size()) {
        // Stays 0 for an unknown tag, whose characters are then kept as ordinary text.
        size_t len = 0; // length of a recognised tag
        if (AllowTags && S[p] == U'<') {
            // Answers zero past the end, so the tests below need no bounds checks of their own.
            auto charAt = [&](size_t k) { return p + k < S.size() ? S[p + k] : U'\0'; };
            if (charAt(2) == U'>' && styleBit(charAt(1))) {
                FStyle |= styleBit(charAt(1));
                FStack.push_back({std::string(1, static_cast<char>(Up(charAt(1)))), ""});
                len = 3;
            } else if (charAt(1) == U'/' && charAt(3) == U'>' && styleBit(charAt(2))) {
                FStyle &= ~styleBit(charAt(2));
                // The closing tag is still in S and is erased further down, so reopened tags go
                // right behind it.
                CloseTag(std::string(1, static_cast<char>(Up(charAt(2)))), S, p + 4);
                len = 4;
            } else if (charAt(1) == U'/') {
                if (At(S, p, "</STRIKE>")) {
                    FStyle &= ~FontStyle(fsStrikeOut);
                    CloseTag("STRIKE", S, p + 9);
                    len = 9;
                } else if (At(S, p, "</NOWRAP>")) {
                    FDontWRAP = false;
                    CloseTag("NOWRAP", S, p + 9);
                    len = 9;
                } else if (At(S, p, "</FONT>")) {
                    // Falls back to the default colour first; an enclosing FONT is reinserted by
                    // CloseTag and sets its own colour again when read.
                    FColor = FDefColor;
                    CloseTag("FONT", S, p + 7);
                    len = 7;
                } else if (At(S, p, "</SUB>") || At(S, p, "</SUP>")) {
                    FSize = FDefSize;
                    FAddY = 0;
                    FSubStyle = ssNormal;
                    CloseTag(At(S, p, "</SUB>") ? "SUB" : "SUP", S, p + 6);
                    len = 6;
                }
            } else if (charAt(4) == U'>') {
                if (At(S, p, "<SUB>") || At(S, p, "<SUP>")) {
                    const bool sub = At(S, p, "<SUB>");
                    // A default size of 10 gives 6.67, rounded to 7.
                    FSize = RoundHalfEven(FDefSize / 1.5);
                    FAddY = sub ? 1 : 0;
                    FSubStyle = sub ? ssSubscript : ssSuperscript;
                    FStack.push_back({sub ? "SUB" : "SUP", ""});
                    len = 5;
                }
            } else if (charAt(5) == U'>') {
                // No tag is six characters long.
            } else if (Up(charAt(1)) == U'N' && S.size() - p >= 8) {
                if (At(S, p, "<NOWRAP>")) {
                    FDontWRAP = true;
                    FStack.push_back({"NOWRAP", ""});
                    len = 8;
                }
            } else if (Up(charAt(1)) == U'S') {
                if (At(S, p, "<STRIKE>")) {
                    FStyle |= FontStyle(fsStrikeOut);
                    FStack.push_back({"STRIKE", ""});
                    len = 8;
                }
            } else if (At(S, p, "<FONT COLOR")) {
                // Skips the 11 characters of "<FONT COLOR"; blanks around the equals sign are
                // allowed, which the text rebuilt by CloseTag relies on.
                size_t q = p + 11;
                while (q < S.size() && S[q] != U'=')
                    ++q;
                if (q < S.size()) ++q;
                while (q < S.size() && S[q] == U' ')
                    ++q;
                size_t e = q;
                while (e < S.size() && S[e] != U'>')
                    ++e;
                const std::u32string value = S.substr(q, e - q);
                FStack.push_back({"FONT", "COLOR = " + Utf32ToUtf8(value)});
                TColor color;
                if (ColorFromText(value, color)) {
                    FColor = color;
                    len = (e < S.size() ? e + 1 : e) - p;
                }
            }
        }
        if (len > 0) {
            S.erase(p, len);
            // Position counts tag characters too, while p stays put so that the text moved up,
            // reopened tags included, is read next.
            Position += static_cast<int>(len);
            continue;
        }
        AddTag();
        ++p;
        ++Position;
    }
    // A text made of tags alone, such as "<B></B>", becomes one blank with a tag, so it still has
    // a character to carry the formatting.
    if (S.empty()) {
        AddTag();
        S.push_back(U' ');
    }
}

// Measures run by run, because the canvas font can hold one style at a time. Array grows when
// needed but never shrinks; entries past the text keep their values. A LineIndex out of range
// measures everything in the canvas's current style.
int TdudHTMLTagsList::FillCharSpacingArray(std::vector<int>& Array, const std::u32string& S, TCanvas& Canvas,
                                           int LineIndex, int Add, bool Cumulative) {
    const size_t n = S.size();
    if (Array.size() < n) Array.resize(n);
    const TdudHTMLTags* tags = LineIndex >= 0 && LineIndex < Count() ? Items(LineIndex) : nullptr;
    auto tagAt = [&](size_t j) -> const TdudHTMLTag* {
        return tags && static_cast<int>(j) < tags->Count() ? tags->Items(static_cast<int>(j)) : nullptr;
    };
    const TFontStyles saved = Canvas.Font().Style();
    int total = 0;
    size_t runStart = 0;
    while (runStart < n) {
        const TdudHTMLTag* first = tagAt(runStart);
        // Only the first run can begin with a Default tag; it keeps the style the canvas came
        // with.
        if (first && !first->Default) Canvas.Font().SetStyle(first->Style);
        size_t runEnd = runStart + 1;
        while (runEnd < n) {
            const TdudHTMLTag* t = tagAt(runEnd);
            if (t && !t->Default) break;
            ++runEnd;
        }
        const std::vector<int> widths = Canvas.CharWidths(Utf32ToUtf8(S.substr(runStart, runEnd - runStart)));
        for (size_t j = runStart; j < runEnd; ++j) {
            int w = j - runStart < widths.size() ? widths[j - runStart] : 0;
            const TdudHTMLTag* t = tagAt(j);
            // Only the style is set on the font, not the size, so small characters are scaled from
            // full width. Add comes after that: width 9 with Add 1 gives 7.
            if (t && t->Small) w = RoundHalfEven(w / 1.5);
            w += Add;
            Array[j] = w;
            total += w;
        }
        runStart = runEnd;
    }
    Canvas.Font().SetStyle(saved);
    // Widths 5, 7, 6 become 5, 12, 18; the last entry then equals the total.
    if (Cumulative)
        for (size_t j = 1; j < n; ++j)
            Array[j] += Array[j - 1];
    return total;
}

// ---- Unit routines --------------------------------------------------------------------------

void IncArray(std::vector<int>& Array, int First, int Last, int Count, int Value) {
    IncRange(Array, First, Last, Count, Value);
}

bool Check1and5(const std::u32string& W) {
    if (W.size() <= 1) return false;
    return std::any_of(W.begin(), W.end(), IsVowel);
}

// Looks at each letter and its neighbour for a possible break, then requires both sides to pass
// Check1and5. МАМА gives 2 (МА-МА); КАРТА gives 2 and 3. Under four letters there is no room for
// two on each side.
std::vector<int> BreakRussianWord(const std::u32string& W) {
    std::vector<int> result;
    const size_t n = W.size();
    if (n < 4) return result;
    for (size_t i = 0; i < n; ++i) {
        const int p = static_cast<int>(i) + 1;
        const char32_t c = W[i];
        const char32_t next = i + 1 < n ? W[i + 1] : U'\0';
        bool candidate = false;
        if (IsConsonant(c)) {
            candidate = !(IsVowel(next) || IsSign(next));
        } else if (IsVowel(c)) {
            // Й stays with the vowel before it: ЧАЙКА breaks after 3, not after 2.
            candidate = next != U'Й';
            // A doubled consonant between vowels is split in the middle only: ВАННА gives ВАН-НА,
            // not ВА-ННА.
            if (candidate && i + 3 < n && W[i + 1] == W[i + 2] && IsConsonant(W[i + 1]) && IsVowel(W[i + 3]))
                candidate = false;
        }
        if (!candidate) continue;
        if (Check1and5(W.substr(0, i + 1)) && Check1and5(W.substr(i + 1, 255))) result.push_back(p);
    }
    return result;
}

TFont dudCreateRotatedFont(const TFont& Font, int Angle) {
    TFont f;
    f.Assign(&Font);
    // Orientation is counted in tenths of a degree, so 90 degrees become 900.
    f.SetOrientation(Angle * 10);
    return f;
}
