// String routines of the terminal library.
#include "terminals/components/RUDuUtil.Strings.h"

#include "framework/Strings.h"
#include "framework/Text.h"

// Pads, filters, converts and splits text for the terminal library. Lengths and positions count
// UTF-8 characters, not bytes, through the framework's Utf8 helpers, while the character tests and
// accent table work on single bytes. Poem_Zeros builds on PadLeft, TiraAcentos on TiraAcento, and
// Split on AddDelimitedTextToList. The functions share no state.
std::string RUDuStr(std::string_view Text) {
    return std::string(Text);
}

std::string NativeStringToAnsi(std::string_view Text) {
    return Utf8ToCp1252(Text);
}

std::string AnsiChr(unsigned char Code) {
    return std::string(1, static_cast<char>(Code));
}

size_t LengthNativeString(std::string_view Text) {
    return Utf8Length(Text);
}

std::string LeftStrNativeString(std::string_view Text, size_t Count) {
    return Utf8Copy(Text, 0, Count);
}

std::string PadLeft(std::string_view Text, size_t Length, char Fill) {
    const size_t n = Utf8Length(Text);
    if (n >= Length) return Utf8Copy(Text, 0, Length);
    return std::string(Length - n, Fill) + std::string(Text);
}

std::string Poem_Zeros(std::string_view Text, size_t Length) {
    return PadLeft(Trim(Text), Length, '0');
}

std::string Poem_Zeros(int64_t Number, size_t Length) {
    // The sign counts as a character and the zeros go before it: -5 at length 4 gives "00-5".
    return PadLeft(std::to_string(Number), Length, '0');
}

std::string Space(size_t Count) {
    return std::string(Count, ' ');
}

size_t PosLast(std::string_view Sub, std::string_view Text) {
    if (Sub.empty()) return 0;
    const size_t at = Text.rfind(Sub);
    // rfind gives a byte offset, so the characters before it are counted: "b" in "éb" is at byte 2
    // but gives position 2, after one character. Adding 1 keeps 0 free for "absent".
    return at == std::string_view::npos ? 0 : Utf8Length(Text.substr(0, at)) + 1;
}

bool CharIsNum(char C) {
    return C >= '0' && C <= '9';
}

bool CharIsHexa(char C) {
    return CharIsNum(C) || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
}

bool StrIsHexa(std::string_view Text) {
    for (char c : Text)
        if (!CharIsHexa(c)) return false;
    return true;
}

std::string OnlyNumber(std::string_view Text) {
    std::string out;
    for (char c : Text)
        if (CharIsNum(c)) out += c;
    return out;
}

char TiraAcento(char C) {
    // char may be signed, so the code is made unsigned before it is compared and used as an index.
    const auto code = static_cast<unsigned char>(C);
    if (code < 192) return C;
    // Codes 192..255 of the code page, in order.
    static constexpr char kPlain[] = "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbB"
                                     "aaaaaaaceeeeiiiionooooo/0uuuuyby";
    return kPlain[code - 192];
}

std::string TiraAcentos(std::string_view Text) {
    std::string bytes = IsValidUtf8(Text) ? Utf8ToCp1252(Text) : std::string(Text);
    for (char& c : bytes) {
        // Accents go before the filter below, which would otherwise blank the accented letters.
        // Codes 128 to 191 have no plain form here and do become blanks.
        c = TiraAcento(c);
        const auto b = static_cast<unsigned char>(c);
        if (!(b == 8 || b == 10 || b == 13 || (b >= 32 && b <= 126))) c = ' ';
    }
    return bytes; // plain ASCII now, so also UTF-8
}

int AddDelimitedTextToList(std::string_view Text, char Delimiter, TStrings& List, char Quote) {
    if (Text.empty()) return 0;
    // A separate list is parsed so that entries already in List stay and the result counts the new
    // pieces only.
    TStringList pieces;
    pieces.SetDelimiter(Delimiter);
    pieces.SetQuoteChar(Quote);
    pieces.SetStrictDelimiter(true);
    // The delimiter, quote and strict setting must be in place by now, since this call does the
    // splitting.
    pieces.SetDelimitedText(std::string(Text));
    List.AddStrings(pieces);
    return pieces.Count();
}

std::vector<std::string> Split(char Delimiter, std::string_view Text) {
    TStringList list;
    AddDelimitedTextToList(Text, Delimiter, list, '"');
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}
