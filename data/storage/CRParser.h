// The one tokenizer of the data-access side: TParser over a text or a
// stream read in 64 KB blocks, and TSQLParser with the SQL character
// classes, keyword table and clause list that SQL dialects extend.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/KeyValueLists.h"

class Encoding;
class TStream;

// ---- Lexeme codes -----------------------------------------------------------

// Token classes.
inline constexpr int lcEnd = 0;
inline constexpr int lcSymbol = -102; // a symbol character no table entry matches
inline constexpr int lcIdent = -103;  // identifier or quoted identifier, no keyword
inline constexpr int lcNumber = -105;
inline constexpr int lcString = -106;
inline constexpr int lcBlank = -107;   // only when blanks are not omitted
inline constexpr int lcComment = -108; // only when comments are not omitted

// Symbol codes: one per character, in this order.
inline constexpr int lxExclamation = 1;
inline constexpr int lxDoubleQuotes = 2;
inline constexpr int lxOctothorp = 3;
inline constexpr int lxDollar = 4;
inline constexpr int lxPercent = 5;
inline constexpr int lxAmp = 6;
inline constexpr int lxQuote = 7;
inline constexpr int lxLeftBracket = 8;
inline constexpr int lxRightBracket = 9;
inline constexpr int lxAsterisk = 10;
inline constexpr int lxPlus = 11;
inline constexpr int lxComma = 12;
inline constexpr int lxDash = 13;
inline constexpr int lxPoint = 14;
inline constexpr int lxSlash = 15;
inline constexpr int lxColon = 16;
inline constexpr int lxSemicolon = 17;
inline constexpr int lxLess = 18;
inline constexpr int lxEqual = 19;
inline constexpr int lxMore = 20;
inline constexpr int lxQuestion = 21;
inline constexpr int lxAt = 22;
inline constexpr int lxLeftSqBracket = 23;
inline constexpr int lxBackSlash = 24;
inline constexpr int lxRightSqBracket = 25;
inline constexpr int lxCircumflex = 26;
inline constexpr int lxUnderline = 27;
inline constexpr int lxGrave = 28;
inline constexpr int lxMaxSymbolValue = 28;

// SQL keywords; dialects add codes from 1000 or the reserved ones.
inline constexpr int lxSQLFirst = 100;
inline constexpr int lxALL = 100;
inline constexpr int lxAND = 101;
inline constexpr int lxAS = 102;
inline constexpr int lxBEGIN = 103;
inline constexpr int lxBY = 104;
inline constexpr int lxCASE = 105;
inline constexpr int lxCOMMIT = 106;
inline constexpr int lxDECLARE = 107; // reserved, not in the SQL table
inline constexpr int lxDELETE = 108;
inline constexpr int lxDESC = 109;
inline constexpr int lxDISTINCT = 110;
inline constexpr int lxELSE = 111;
inline constexpr int lxEND = 112;
inline constexpr int lxEXECUTE = 113;
inline constexpr int lxFETCH = 114;
inline constexpr int lxFOR = 115;
inline constexpr int lxFROM = 116;
inline constexpr int lxFULL = 117;
inline constexpr int lxGROUP = 118;
inline constexpr int lxHAVING = 119;
inline constexpr int lxINNER = 120;
inline constexpr int lxINSERT = 121;
inline constexpr int lxINTERSECT = 122; // reserved
inline constexpr int lxINTO = 123;
inline constexpr int lxIS = 124;
inline constexpr int lxJOIN = 125;
inline constexpr int lxLEFT = 126;
inline constexpr int lxLIMIT = 127;
inline constexpr int lxLOCK = 128;
inline constexpr int lxMINUS = 129;
inline constexpr int lxNOT = 130;
inline constexpr int lxOFFSET = 131;
inline constexpr int lxON = 132;
inline constexpr int lxONLY = 133; // reserved
inline constexpr int lxOR = 134;
inline constexpr int lxORDER = 135;
inline constexpr int lxOUT = 136; // reserved
inline constexpr int lxOUTER = 137;
inline constexpr int lxOUTPUT = 141; // reserved
inline constexpr int lxRELEASE = 142;
inline constexpr int lxRETURNING = 143;
inline constexpr int lxRIGHT = 144;
inline constexpr int lxROLLBACK = 145;
inline constexpr int lxSAVEPOINT = 146;
inline constexpr int lxSELECT = 147;
inline constexpr int lxSET = 148;
inline constexpr int lxTHEN = 149;
inline constexpr int lxTO = 150;
inline constexpr int lxTRANSACTION = 151;
inline constexpr int lxUNION = 152;
inline constexpr int lxUPDATE = 153;
inline constexpr int lxWHEN = 154;
inline constexpr int lxWHERE = 155;
inline constexpr int lxWITH = 156;
inline constexpr int lxVALUES = 157;
inline constexpr int lxCALL = 158;   // reserved
inline constexpr int lxCREATE = 159; // reserved
inline constexpr int lxEXEC = 160;   // reserved
inline constexpr int lxCONFLICT = 161;

// ---- Tables -----------------------------------------------------------------

// A lexeme table: key = lexeme text in upper case, value = code, kept
// sorted. Lookups go through a per-length index built on first use under
// the table's lock and dropped on every change. Tables are filled at
// start-up; afterwards any thread may look up.
class TLexemList : public TIntValueStringList {
public:
    TLexemList();
    ~TLexemList() override;

    // Item indexes of all keys of that length in key order; nullptr when
    // len exceeds the longest key.
    const std::vector<int>* GetIndex(int len) const;
    const std::vector<int>* Indexes(int len) const { return GetIndex(len); }
    int MaxLength() const;
    // Index of the item whose key equals len bytes at text (ASCII letters
    // raised), or -1. No string is built per lookup.
    int FindLexemIndex(const char* text, int len) const;

protected:
    void ListChanged() override { FreeIndexes(); }

private:
    struct IndexSet {
        std::vector<std::vector<int>> ByLength;
        int MaxLength = 0;
    };
    const IndexSet& CreateIndexes() const;
    void FreeIndexes();
    mutable std::mutex FLock;
    mutable std::atomic<IndexSet*> FIndexes{nullptr};
    mutable std::unique_ptr<IndexSet> FIndexOwner;
};

// The order in which clause keywords may follow each other.
class TClauseList {
public:
    int Get(int index) const;
    void Put(int index, int code);
    int Add(int code);
    int IndexOf(int code) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    int Items(int index) const { return Get(index); }

private:
    std::vector<int> FItems;
};

// The process-wide tables.
TLexemList& CommonSymbolLexems();
TLexemList& CommonKeywordLexems();
TLexemList& SQLSymbolLexems();
TLexemList& SQLKeywordLexems();
TClauseList& SQLClauses();

// ---- TParser ----------------------------------------------------------------

// Turns a text, or a stream read in blocks of 64 KB, into tokens, each an
// integer code with its text and position.
//
// Text is UTF-8; positions (CurrPos, PrevPos, ...) are 1-based byte
// positions into it so that a caller can cut the text at them; columns
// (CurrCol, PrevCol) count characters. Every byte from 128 up is a letter,
// so a multi-byte character never splits.
//
// Each constructor runs its class's InitParser; a dialect that overrides
// InitParser calls it from its own constructor. Set the switches after
// construction and before the first token. One thread per instance; the
// tables it points to are shared. Raises Exception "Parser: The unknown
// symbol $XXXX  'c'" for a character of no class.
class TParser {
public:
    explicit TParser(std::string_view text);
    // A stream from its position, decoded with the encoding (nullptr: the
    // default); size -1 means to the end. The stream is not owned.
    TParser(TStream* stream, Encoding* encoding);
    TParser(TStream* stream, int64_t size, Encoding* encoding);
    virtual ~TParser();
    TParser(const TParser&) = delete;
    TParser& operator=(const TParser&) = delete;

    // ---- switches
    bool OmitBlank() const { return FOmitBlank; }
    void SetOmitBlank(bool v) { FOmitBlank = v; }
    bool OmitComment() const { return FOmitComment; }
    void SetOmitComment(bool v) { FOmitComment = v; }
    bool OmitInlineComment() const { return FOmitInlineComment; }
    void SetOmitInlineComment(bool v) { FOmitInlineComment = v; }
    bool OmitKeywords() const { return FOmitKeywords; }
    void SetOmitKeywords(bool v) { FOmitKeywords = v; }
    bool Uppered() const { return FUppered; }
    void SetUppered(bool v) { FUppered = v; }
    bool QuotedString() const { return FQuotedString; }
    void SetQuotedString(bool v) { FQuotedString = v; }
    bool AdvancedStringParsing() const { return FAdvancedStringParsing; }
    void SetAdvancedStringParsing(bool v) { FAdvancedStringParsing = v; }
    char DecSeparator() const { return FDecSeparator; }
    void SetDecSeparator(char v) { FDecSeparator = v; }
    const std::string& CommentBegin() const { return FCommentBegin; }
    void SetCommentBegin(std::string v) { FCommentBegin = std::move(v); }
    const std::string& CommentEnd() const { return FCommentEnd; }
    void SetCommentEnd(std::string v) { FCommentEnd = std::move(v); }

    int Token() const { return FToken; }
    const std::string& Lexem() const { return FLexem; }
    Encoding* GetEncoding() const { return FEncoding; }
    TStream* GetStream() const { return FStream; }
    int64_t StartStreamPosition() const { return FStartStreamPosition; }
    const TLexemList* SymbolLexems() const { return FSymbolLexems; }
    const TLexemList* KeywordLexems() const { return FKeywordLexems; }

    // ---- source
    // Replaces a text source and starts again.
    void SetText(std::string_view text);
    // Replaces the source with a stream from its position, read block by
    // block as the tokens need it and decoded with the encoding (nullptr:
    // the default), and starts again. The stream is not owned.
    void SetStream(TStream* stream, Encoding* encoding);
    // Back to the first character; a stream is not repositioned.
    virtual void ToBegin();

    // ---- reading tokens
    int GetNextToken();
    virtual int GetNext(std::string& lexem);
    // Reads until code (with skipSubQueries only outside brackets) or the
    // end; returns the last code read (code or 0).
    int ToLexem(int code, bool skipSubQueries = false);
    // Reads until one of the codes at bracket depth 0; with isNestedQuery a
    // ")" that closes an enclosing bracket ends the search with 9.
    int ToLexem(const std::vector<int>& codes, bool isNestedQuery = false);
    // Looks for a lexeme equal to the text (ASCII case ignored) without
    // producing tokens; Token and Lexem stay as they were.
    bool ToLexem(std::string_view lexem);
    // One step back: the next GetNext returns the last token again.
    void Back();

    // ---- positions (1-based, absolute over the whole text or stream)
    // The last character of the current token.
    int64_t CurrPos() const { return static_cast<int64_t>(Pos) + Offset - 1; }
    // The last character of the previous token.
    int64_t PrevPos() const { return static_cast<int64_t>(OldPos) + Offset - 1; }
    int64_t PrevPrevPos() const { return OldOldPos - 1; }
    int64_t CurrLine() const { return FCurrLine; }
    int64_t PrevLine() const { return FPrevLine; }
    int64_t CurrCol() const;
    int64_t PrevCol() const;

    // ---- helpers for dialects
    bool IsSymbolCode(int code) const { return code >= 1 && code <= lxMaxSymbolValue; }
    std::string GetSymbolByCode(int code) const;
    // The character at a window position; #0 past the text.
    char GetChar(int index);
    int CurrentPosition() const { return Pos; }
    int GetTextLength() const { return TextLength; }

protected:
    // ---- overridable character classes
    virtual void InitParser();
    virtual bool IsSymbol(char c) const;
    virtual bool IsAlpha(char c) const;
    virtual bool IsNumber(char c) const;
    virtual bool IsStringQuote(char c) const;
    virtual void ToRightQuoteP(char quote);
    virtual void ToRightQuote(char quote);
    virtual bool IsIdentQuote(char c) const;
    virtual bool IsInlineComment(char c, int pos);

    // ---- block machinery
    void ReadNextBlock();
    char GetStoredChar(int index) const;
    std::string CopyText(int start, int count);
    int64_t GetCharSize(int64_t byteCount) const;
    void DecreaseBlockParameters();
    void AddToLexemArray(int start, int count);

    // ---- fields dialects set in InitParser
    bool FOmitBlank = true;
    bool FOmitComment = false;
    bool FOmitInlineComment = false;
    bool FUppered = true;
    bool FQuotedString = false;
    bool FAdvancedStringParsing = false;
    bool FOmitKeywords = false;
    bool FDollarQuoting = false;
    char FDecSeparator = '.';
    std::string FCommentBegin = "/*";
    std::string FCommentEnd = "*/";
    const TLexemList* FSymbolLexems = nullptr;
    const TLexemList* FKeywordLexems = nullptr;

    // ---- scanning state (window positions are 1-based)
    int Pos = 1;
    int OldPos = 1;
    int64_t OldOldPos = 1;
    int TextLength = 0;
    int64_t StreamLength = 0;
    int64_t Offset = 0;
    int64_t FCurrLine = 0;
    int64_t FPrevLine = 0;
    int FCurrBegLine = 1;
    int FPrevBegLine = 1;

private:
    int InternalGetNext();
    bool IsCommentBegin(int pos);
    void CountLineBreak(char c);
    int64_t ColumnOf(int lineStart, int pos) const;
    bool MatchesDesired(int code);

    int FSavedPos = -1;
    int FLexemPos = -1;
    int FLexemLength = 0;
    int FToken = lcBlank;
    std::string FLexem;
    std::string FSymbolKey; // the table key of a matched symbol

    Encoding* FEncoding = nullptr;
    TStream* FStream = nullptr;
    int64_t FStartStreamPosition = 0;
    int64_t FStreamSize = 0;
    int64_t FStreamBytesRead = 0;
    std::deque<std::string> FStoredBlocks;
    std::string FCurrentBlock;
    int FBlockOffset = 1;
    int FBlockSize = 0;
    std::string FDesiredLexem;
    bool FDesiredLexemFound = false;
};

// ---- TSQLParser -------------------------------------------------------------

// The SQL lexer base: "#" and "$" are letters, "'" quotes strings, the
// double quotation mark quotes identifiers, "--" starts an inline comment,
// "." is the decimal separator; SQL keyword, symbol and clause tables.
class TSQLParser : public TParser {
public:
    explicit TSQLParser(std::string_view text);
    TSQLParser(TStream* stream, Encoding* encoding) : TSQLParser(stream, -1, encoding) {}
    TSQLParser(TStream* stream, int64_t size, Encoding* encoding);

    const TClauseList* Clauses() const { return FClauses; }
    bool IsClauseLexem(int code) const;
    // -2 when either code is no clause; else 1, 0 or -1 as code1 stands
    // after, at or before code2.
    int CompareClauseLexems(int code1, int code2) const;
    virtual bool IsMacroAllowed(int code) const { return code != lcString; }
    virtual bool IsSelectModifier(int code) const { return code == lxALL || code == lxDISTINCT; }
    virtual bool IsNumericMacroNameAllowed() const { return false; }
    virtual bool IsFunctionOrConst(std::string_view upperedName) const { return upperedName == "NULL"; }
    virtual bool IsQuasiColumn(std::string_view) const { return false; }

protected:
    void InitParser() override;
    bool IsAlpha(char c) const override;
    bool IsStringQuote(char c) const override { return c == '\''; }
    bool IsIdentQuote(char c) const override { return c == '"'; }
    bool IsInlineComment(char c, int pos) override;

    const TClauseList* FClauses = nullptr;
};

// A parser class: makes a parser of a dialect over a text.
using TSQLParserClass = std::unique_ptr<TSQLParser> (*)(std::string_view text);
template <class T> std::unique_ptr<TSQLParser> NewSQLParser(std::string_view text) {
    return std::make_unique<T>(text);
}
