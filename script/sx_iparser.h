// Configurable lexer of the script engine: one object reads identifiers,
// words, punctuation, numbers and strings of any of the script languages.
#pragma once

#include <bitset>
#include <string>
#include <vector>

// The characters that may form identifiers (codes 0..255).
using TsxIdentifierCharset = std::bitset<256>;

// A column/line pair of a source position.
struct TsxPoint {
    int X = 0;
    int Y = 0;
};

// Holds a source text and a reading position; on request reads one token
// of the kind the caller expects and returns it as UTF-8 text, or an empty
// text when no such token stands at the position. Positions are 1-based
// character indices. Used by one thread at a time.
class TsxParser {
public:
    TsxParser();
    void Clear();

    void SetText(const std::string& utf8);
    int Position() const { return FPosition; }
    void SetPosition(int p) {
        FPosition = p;
        FLastPosition = p;
    }
    int LastPosition() const { return FLastPosition; }
    int Size() const { return FSize; }

    // Settings
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool v) { FCaseSensitive = v; }
    void SetCommentBlock1(const std::string& v);
    void SetCommentBlock2(const std::string& v);
    void SetCommentLine1(const std::string& v) { FCommentLine1 = Decode(v); }
    void SetCommentLine2(const std::string& v) { FCommentLine2 = Decode(v); }
    void SetHexSequence(const std::string& v) { FHexSequence = Decode(v); }
    void SetStringQuotes(const std::string& v) { FStringQuotes = Decode(v); }
    void SetSpecStrChar(bool v) { FSpecStrChar = v; }
    void SetSkipEOL(bool v) { FSkipEOL = v; }
    bool SkipEOL() const { return FSkipEOL; }
    void SetSkipSpace(bool v) { FSkipSpace = v; }
    void SetSkiPChar(const std::string& v) { FSkiPChar = Decode(v); }
    TsxIdentifierCharset& IdentifierCharset() { return FIdentifierCharset; }
    void ConstructCharset(const std::string& chars);
    void AddKeyword(const std::string& word);
    const std::vector<std::string>& Keywords() const { return FKeywords; }

    // Token readers
    void SkipSpaces();
    bool GetEOL();
    std::string GetIdent();
    std::string GetWord();
    std::string GetChar();
    std::string GetNumber();
    std::string GetString();
    std::string GetFRString();
    bool IsKeyWord(const std::string& word) const;

    // Positions
    std::string GetXYPosition() const { return PositionText(FPosition); }
    std::string PositionText(int position) const;
    int GetPlainPosition(TsxPoint pt) const;
    // The source text between two positions (end exclusive), as UTF-8.
    std::string Copy(int from, int to) const;

    static std::u32string Decode(const std::string& utf8);
    static std::string Encode(const std::u32string& text);

private:
    char32_t At(int p) const { return FText[static_cast<size_t>(p - 1)]; }
    bool StartsWith(int p, const std::u32string& marker) const;
    bool IsBlank(char32_t c) const { return c <= 32 && !(c == 13 && !FSkipEOL) && c != 0; }
    bool IsIdentStart(char32_t c) const;
    bool IsIdentChar(char32_t c) const;
    bool ReadUInt();
    bool ReadUReal();
    std::string Token(int from) const;

    bool FCaseSensitive = false;
    std::u32string FCommentBlock11, FCommentBlock12, FCommentBlock21, FCommentBlock22;
    std::u32string FCommentLine1, FCommentLine2;
    std::u32string FHexSequence;
    TsxIdentifierCharset FIdentifierCharset;
    std::vector<std::string> FKeywords;      // sorted, as given
    std::vector<std::string> FUpperKeywords; // sorted, upper case: lookups ignoring case
    int FLastPosition = 1;
    int FPosition = 1;
    int FSize = 0;
    std::u32string FSkiPChar;
    bool FSkipEOL = true;
    bool FSkipSpace = true;
    std::u32string FStringQuotes;
    bool FSpecStrChar = false;
    std::u32string FText; // source followed by one NUL sentinel
    std::vector<int> FYList;
};
