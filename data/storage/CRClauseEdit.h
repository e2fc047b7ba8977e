// Reading and rewriting the FROM, WHERE and ORDER BY clauses of a SELECT
// held as text, through the SQL lexer, so that strings, comments,
// bracketed sub-queries and macro references never confuse the edits.
//
// Every routine works on the main SELECT (the first one; after a leading
// WITH, the first SELECT at bracket depth 0 after it). A text without one
// comes back unchanged, or gives an empty clause. Lexer errors (an unknown
// character) pass to the caller. Positions are byte positions of the
// UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "data/storage/CRParser.h"

// The FROM list / WHERE condition up to the next clause keyword at depth 0
// or the end, not trimmed; empty without one. A FROM or WHERE right after
// the macro marker (the data-access layer passes "&") is a macro name.
std::string _GetFrom(std::string_view sql, TSQLParserClass parserClass = &NewSQLParser<TSQLParser>,
                     bool omitComment = false, std::string_view macroMarker = "&");
std::string _GetWhere(std::string_view sql, TSQLParserClass parserClass = &NewSQLParser<TSQLParser>,
                      bool omitComment = false, std::string_view macroMarker = "&");
// The ORDER BY list up to OFFSET or a clause keyword, trimmed.
std::string _GetOrderBy(std::string_view sql, TSQLParserClass parserClass = &NewSQLParser<TSQLParser>);

// Where a new condition goes, and the condition rewritten into the text to
// insert ("\r\nWHERE c " without a WHERE; ") AND c " after one, "\r\n) AND
// c " when the condition ends in a comment, " c" after an empty WHERE).
// Both positions -1 without a SELECT.
void _FindWherePosition(std::string_view sql, std::string& condition, TSQLParserClass parserClass,
                        bool omitComment, std::string_view macroMarker, int& startPos, int& endPos);
// The SQL with the condition joined to the WHERE clause by AND (the old
// condition put in brackets) or a new WHERE clause; a blank condition
// changes nothing.
std::string _AddWhere(std::string_view sql, std::string_view condition,
                      TSQLParserClass parserClass = &NewSQLParser<TSQLParser>, bool omitComment = false,
                      std::string_view macroMarker = "&");
// The SQL with the WHERE condition replaced, added, or removed (with the
// WHERE keyword and the blanks before it) when the condition is empty.
std::string _SetWhere(std::string_view sql, std::string_view condition,
                      TSQLParserClass parserClass = &NewSQLParser<TSQLParser>, bool omitComment = true);
// The SQL with the ORDER BY list replaced, added, or removed when fields is
// empty; ";" in fields separates like ",".
std::string _SetOrderBy(std::string_view sql, std::string_view fields,
                        TSQLParserClass parserClass = &NewSQLParser<TSQLParser>);
