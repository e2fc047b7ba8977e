// The PostgreSQL dialect of the SQL lexer.
#include "data/postgresql/PgParser.h"

// Gives the common SQL lexer its PostgreSQL behaviour: keyword and clause tables, comment marks,
// the letter test and the end of quoted strings. The two tables are function statics shared by the
// parsers, and each constructor points its parser at them through InitParser.
TLexemList& PgKeywordLexems() {
    static TLexemList& table = *[] {
        static TLexemList list;
        list.Assign(SQLKeywordLexems());
        const std::pair<const char*, int> entries[] = {
            {"ALTER", lxALTER}, {"BETWEEN", lxBETWEEN}, {"CREATE", lxPgCREATE}, {"EXCEPT", lxEXCEPT},
            {"ONLY", lxONLY},   {"ILIKE", lxILIKE},     {"LIKE", lxLIKE}};
        // A word the common list already holds gets its code replaced, so it doesn't appear twice.
        for (const auto& e : entries) {
            const int i = list.IndexOf(e.first);
            if (i >= 0)
                list.SetValue(i, e.second);
            else
                list.Add(e.first, e.second);
        }
        list.Sort();
        return &list;
    }();
    return table;
}

TClauseList& PgClauses() {
    static TClauseList& clauses = *[] {
        static TClauseList list;
        for (int code :
             {lxWHERE, lxGROUP, lxHAVING, lxUNION, lxINTERSECT, lxEXCEPT, lxORDER, lxLIMIT, lxOFFSET, lxFOR})
            list.Add(code);
        return &list;
    }();
    return clauses;
}

namespace {
[[maybe_unused]] const bool PgTablesReady = [] {
    PgKeywordLexems();
    PgClauses();
    return true;
}();
} // namespace

TPgParser::TPgParser(std::string_view text) : TSQLParser(text) {
    // A virtual call made while the base constructor runs can't reach this override, so the
    // dialect is set up here.
    TPgParser::InitParser();
}

TPgParser::TPgParser(TStream* stream, Encoding* encoding) : TSQLParser(stream, encoding) {
    TPgParser::InitParser();
}

void TPgParser::InitParser() {
    // The base goes first so that the dialect's values below are the ones that remain.
    TSQLParser::InitParser();
    FKeywordLexems = &PgKeywordLexems();
    FClauses = &PgClauses();
    FCommentBegin = "/*";
    FCommentEnd = "*/";
    FDollarQuoting = true;
}

bool TPgParser::IsAlpha(char c) const {
    // Where char is signed, bytes from 128 up are negative and would fail the last test.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '#' || u >= 128;
}

void TPgParser::ToRightQuoteP(char quote) {
    // Pos is just past the opening quote; an escape string has "E" before it.
    if (Pos < 3 || GetChar(Pos - 2) != 'E') {
        TSQLParser::ToRightQuoteP(quote);
        return;
    }
    for (;;) {
        // The common search, not ToRightQuote: that one comes back here.
        TSQLParser::ToRightQuoteP(quote);
        if (Pos > TextLength) return;
        // In E'a\'b' the search stops at position 5, finds the backslash at 4 and resumes at 6;
        // the quote at 7 follows b and ends the string.
        const bool escaped = Pos >= 2 && GetChar(Pos - 1) == '\\' && !(Pos >= 3 && GetChar(Pos - 2) == '\\');
        if (!escaped) return;
        ++Pos; // the escaped quote belongs to the text
    }
}
