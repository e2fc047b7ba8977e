// The PostgreSQL dialect of the SQL lexer: its keywords and clause order,
// block comments, dollar-quoted strings and E'...' escape strings.
#pragma once

#include "data/storage/CRParser.h"

// The dialect's own lexeme codes (from 1000 up).
inline constexpr int lxPgFirst = 1000;
inline constexpr int lxALTER = 1000;
inline constexpr int lxBETWEEN = 1001;
inline constexpr int lxPgCREATE = 1002;
inline constexpr int lxEXCEPT = 1003;
inline constexpr int lxILIKE = 1004;
inline constexpr int lxLIKE = 1005;

// The process-wide tables: the SQL keywords plus the dialect's, and the
// order of the clauses of a SELECT. Built on first use; any thread may read.
TLexemList& PgKeywordLexems();
TClauseList& PgClauses();

// One thread per instance, as every parser.
class TPgParser : public TSQLParser {
public:
    explicit TPgParser(std::string_view text);
    TPgParser(TStream* stream, Encoding* encoding);

protected:
    void InitParser() override;
    // Letters, "_", "#" and every byte from 128 up; "$" is not a letter
    // here, so that it can open a dollar-quoted string.
    bool IsAlpha(char c) const override;
    // Inside E'...' a backslash escapes the next quote.
    void ToRightQuoteP(char quote) override;
};
