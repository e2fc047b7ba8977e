// Clause reading and rewriting of SELECT statements (see CRClauseEdit.h).
#include "data/storage/CRClauseEdit.h"

#include <algorithm>
#include <memory>

#include "framework/Text.h"

namespace {

// Edits a SELECT by reading it token by token and then cutting or inserting characters in a copy
// of its text, so that layout outside the edited range survives. The routines build a fresh parser
// over the text, move it to the main SELECT and count brackets, because only keywords at depth 0
// may start or end a clause. The getters return the slice between two such places. _AddWhere takes
// its positions from _FindWherePosition, while _SetWhere and _SetOrderBy share BlankTracker.
// Parser positions serve as 1-based positions of a token's last character, so string offsets are
// one less than start positions.
const char* const SCrLf = "\r\n";

// Moves the parser to the main SELECT; false when there is none.
bool FindMainSelect(TSQLParser& parser) {
    int code = parser.ToLexem(std::vector<int>{lxWITH, lxSELECT});
    // In "WITH q AS (SELECT 1) SELECT a FROM q" the bracketed SELECT belongs to q, so after WITH
    // the search is limited to depth 0.
    if (code == lxWITH) code = parser.ToLexem(lxSELECT, true);
    return code == lxSELECT;
}

// Copies the 1-based range [first, last] with both ends included, clamped to the text: 2 and 3 of
// "abcd" give "bc". A range that is empty after clamping, as for a keyword at the very end, gives
// an empty string.
std::string Slice(std::string_view sql, int64_t first, int64_t last) {
    if (first < 1) first = 1;
    if (last > static_cast<int64_t>(sql.size())) last = static_cast<int64_t>(sql.size());
    if (last < first) return {};
    return std::string(sql.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1)));
}

// Removes the 1-based range [first, last]. When that would glue two words
// together ("t" and "ORDER" in "FROM t WHERE (a)ORDER BY x") one blank is
// left between them.
void EraseRange(std::string& text, int first, int last) {
    // An end before the start means there is nothing to remove, which happens when a keyword has
    // no text after it.
    if (first < 1 || last < first) return;
    const size_t from = static_cast<size_t>(first - 1);
    const size_t count = std::min(static_cast<size_t>(last - first + 1), text.size() - from);
    text.erase(from, count);
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    // After the cut, from is the first character that followed the range. At either end of the
    // text there is no neighbour to glue to.
    if (from > 0 && from < text.size() && !isBlank(text[from - 1]) && !isBlank(text[from]))
        text.insert(from, " ");
}

// Scans once from the main SELECT, remembering where the text after the keyword begins, and stops
// at the next other clause keyword at depth 0. The slice is taken from the source and not rebuilt
// from tokens, so comments inside it are kept even when omitComment hides them from the scan.
std::string GetFromOrWhere(std::string_view sql, TSQLParserClass parserClass, bool omitComment, int keyword,
                           std::string_view macroMarker) {
    std::unique_ptr<TSQLParser> parser = parserClass(sql);
    parser->SetOmitComment(omitComment);
    if (!FindMainSelect(*parser)) return {};
    int depth = 0;
    int64_t start = -1;
    bool afterMacro = false;
    std::string lexem;
    for (;;) {
        const int code = parser->GetNext(lexem);
        if (code == lcEnd) break;
        if (code == lxLeftBracket)
            ++depth;
        else if (code == lxRightBracket)
            --depth;
        if (depth == 0) {
            // A keyword directly after the marker neither starts the clause nor ends it, since the
            // second branch excludes it too.
            if (code == keyword && !afterMacro) {
                // CurrPos() is the last character of the keyword, so +1 is the blank and +2 the
                // first character of the clause. In "SELECT a FROM t WHERE b = 1" WHERE ends at 21
                // and the condition starts at 23.
                start = parser->CurrPos() + 2;
            } else if (code != keyword && parser->IsClauseLexem(code)) {
                // The stopping keyword is given back so that CurrPos() below ends the slice in
                // front of it.
                parser->Back();
                break;
            }
        }
        // A quoted string with the same text as the marker does not count, and an empty marker
        // turns the macro check off.
        afterMacro = code != lcString && !macroMarker.empty() && lexem == macroMarker;
    }
    if (start < 0) return {};
    return Slice(sql, start, parser->CurrPos());
}

// Blank tracking shared by _SetWhere and _SetOrderBy: EndPos marks the end
// of the last non-blank text before a run of blanks.
struct BlankTracker {
    // Zero means that the last token was not a blank; the callers then take the end of the whole
    // text.
    int EndPos = 0;
    int PrevCode = lcBlank - 1; // nothing read yet
    // Only the first blank of a run sets EndPos, so several blank tokens in a row still point at
    // the text before them. PrevCode is left alone here: the caller must set it after each call,
    // because it still needs the older value in between.
    void Track(const TParser& parser, int code) {
        if (code == lcBlank) {
            if (PrevCode != lcBlank) EndPos = static_cast<int>(parser.PrevPos());
        } else {
            EndPos = 0;
        }
    }
};

// Tells whether the first upTo bytes already span several lines; a new clause then gets its own
// line.
bool ContainsCr(std::string_view text, int upTo) {
    return text.substr(0, static_cast<size_t>(std::max(upTo, 0))).find('\r') != std::string_view::npos;
}

} // namespace

std::string _GetFrom(std::string_view sql, TSQLParserClass parserClass, bool omitComment,
                     std::string_view macroMarker) {
    return GetFromOrWhere(sql, parserClass, omitComment, lxFROM, macroMarker);
}

std::string _GetWhere(std::string_view sql, TSQLParserClass parserClass, bool omitComment,
                      std::string_view macroMarker) {
    return GetFromOrWhere(sql, parserClass, omitComment, lxWHERE, macroMarker);
}

std::string _GetOrderBy(std::string_view sql, TSQLParserClass parserClass) {
    std::unique_ptr<TSQLParser> parser = parserClass(sql);
    parser->SetOmitComment(true);
    if (!FindMainSelect(*parser)) return {};
    if (parser->ToLexem(lxORDER, true) != lxORDER) return {};
    // ORDER without BY directly after it is not a sorting clause, so the result is empty.
    if (parser->GetNextToken() != lxBY) return {};
    const int64_t start = parser->CurrPos() + 2;
    int depth = 0;
    for (;;) {
        const int code = parser->GetNextToken();
        if (code == lcEnd) break;
        if (code == lxLeftBracket)
            ++depth;
        else if (code == lxRightBracket)
            --depth;
        // OFFSET is tested by name in addition to the clause keywords, and only outside brackets,
        // so a sub-query in the list does not cut it short.
        if (depth == 0 && (code == lxOFFSET || parser->IsClauseLexem(code))) {
            parser->Back();
            break;
        }
    }
    return Trim(Slice(sql, start, parser->CurrPos()));
}

// Finds the end of the existing condition, or of the FROM part when there is no WHERE, and
// rewrites condition into the text to insert there. The caller must insert at endPos, and add the
// opening bracket at startPos only when endPos is not smaller than startPos.
void _FindWherePosition(std::string_view sql, std::string& condition, TSQLParserClass parserClass,
                        bool omitComment, std::string_view macroMarker, int& startPos, int& endPos) {
    std::unique_ptr<TSQLParser> parser = parserClass(sql);
    parser->SetOmitComment(omitComment);
    if (!FindMainSelect(*parser)) {
        startPos = endPos = -1;
        return;
    }
    int depth = 0;
    bool whereFound = false, fromFound = false, reachedEnd = false, afterMacro = false;
    int64_t wherePos = 0;
    int prevCode = lxSELECT;
    std::string lexem;
    for (;;) {
        const int code = parser->GetNext(lexem);
        if (code == lcEnd) {
            reachedEnd = true;
            break;
        }
        if (code == lxLeftBracket)
            ++depth;
        else if (code == lxRightBracket)
            --depth;
        if (depth == 0 && !afterMacro) {
            if (code == lxWHERE) {
                whereFound = true;
                wherePos = parser->CurrPos() + 2;
            } else if (code == lxFROM) {
                fromFound = true;
            }
        }
        // Clause keywords count as an end only once FROM has been seen, and WHERE is passed over
        // because its condition still has to be read.
        if (fromFound && depth == 0 && code != lxWHERE && parser->IsClauseLexem(code)) break;
        afterMacro = code != lcString && !macroMarker.empty() && lexem == macroMarker;
        // After the loop prevCode names the last token in front of the stopping point; a comment
        // or a semicolon there changes the inserted text or its place.
        prevCode = code;
    }
    // The insertion goes before a closing semicolon.
    endPos =
        static_cast<int>(reachedEnd && prevCode == lxSemicolon ? parser->PrevPrevPos() : parser->PrevPos());
    if (whereFound) {
        startPos = static_cast<int>(wherePos);
        if (prevCode == lcComment) {
            // A new line first, so that the bracket does not end up inside
            // the comment.
            condition = std::string(SCrLf) + ") AND " + condition + " ";
        } else if (wherePos > endPos) {
            condition = " " + condition;
            startPos = endPos + 1;
        } else {
            condition = ") AND " + condition + " ";
        }
    } else {
        condition = std::string(SCrLf) + "WHERE " + condition + " ";
        startPos = endPos + 1;
    }
}

std::string _AddWhere(std::string_view sql, std::string_view condition, TSQLParserClass parserClass,
                      bool omitComment, std::string_view macroMarker) {
    std::string result(sql);
    // Without this test a blank condition would produce an AND or a WHERE with nothing after it.
    if (Trim(condition).empty()) return result;
    std::string joined(condition);
    int startPos = -1, endPos = -1;
    _FindWherePosition(sql, joined, parserClass, omitComment, macroMarker, startPos, endPos);
    if (startPos == -1) return result;
    // The later position is filled first, so that startPos still fits the text afterwards. For
    // "SELECT a FROM t WHERE b = 1" and c, ") AND c " goes in at offset 27 and then "(" at 22,
    // giving "WHERE (b = 1) AND c ".
    result.insert(static_cast<size_t>(std::clamp(endPos, 0, static_cast<int>(result.size()))), joined);
    if (endPos >= startPos) result.insert(static_cast<size_t>(startPos - 1), "(");
    return result;
}

// Finds the range to drop in one pass, then erases and inserts. With a new condition the range is
// the old condition alone; with an empty one it begins at the blanks before WHERE. In "SELECT a
// FROM t WHERE b = 1 ORDER BY a" the range is 23 to 27 for a replacement and 16 to 27 for a
// removal.
std::string _SetWhere(std::string_view sql, std::string_view condition, TSQLParserClass parserClass,
                      bool omitComment) {
    std::string result(sql);
    std::unique_ptr<TSQLParser> parser = parserClass(sql);
    // Blanks must arrive as tokens, or the blanks around the clause could not be told from its
    // text.
    parser->SetOmitBlank(false);
    parser->SetOmitComment(omitComment);
    if (!FindMainSelect(*parser)) return result;

    BlankTracker blanks;
    int depth = 0;
    int insertPos = 0;
    bool whereFound = false;
    bool blankAfterWhere = true;
    for (;;) {
        const int code = parser->GetNextToken();
        if (code == lcEnd) {
            // A closing semicolon stays last: the clause goes before it.
            if (blanks.PrevCode == lxSemicolon) blanks.EndPos = static_cast<int>(parser->PrevPrevPos());
            break;
        }
        if (code == lxLeftBracket)
            ++depth;
        else if (code == lxRightBracket)
            --depth;
        if (depth == 0 && code != lxWHERE && parser->IsClauseLexem(code)) {
            // After a blank, EndPos already marks the text before it; otherwise the clause ends
            // directly at the previous token.
            if (blanks.PrevCode != lcBlank) blanks.EndPos = static_cast<int>(parser->PrevPos());
            break;
        }
        blanks.Track(*parser, code);
        if (depth == 0 && code == lxWHERE) {
            whereFound = true;
            if (!condition.empty()) {
                blanks.PrevCode = code;
                const int next = parser->GetNextToken();
                if (next == lcBlank) {
                    blanks.Track(*parser, next);
                    insertPos = static_cast<int>(parser->CurrPos()) + 1;
                    blanks.PrevCode = next;
                } else {
                    // No blank after WHERE: the old condition starts here.
                    blankAfterWhere = false;
                    parser->Back();
                    // The token was given back, so the main loop reads it again and counts it if
                    // it is a bracket.
                    insertPos = static_cast<int>(parser->CurrPos()) + 1;
                }
                continue;
            }
            // Steps back over the blank before WHERE, so that removing the clause leaves no double
            // blank.
            insertPos =
                static_cast<int>(blanks.PrevCode == lcBlank ? parser->PrevPrevPos() : parser->PrevPos()) + 1;
        }
        blanks.PrevCode = code;
    }
    int endPos = blanks.EndPos;
    if (endPos == 0) endPos = static_cast<int>(sql.size());
    // insertPos stays 0 when no WHERE was found, and nothing is erased then.
    if (insertPos > 0) EraseRange(result, insertPos, endPos);
    if (!condition.empty()) {
        std::string text(condition);
        if (!whereFound) {
            insertPos = endPos + 1;
            text = " WHERE " + text;
            if (ContainsCr(sql, insertPos - 1)) text = std::string(SCrLf) + " " + text;
        } else if (!blankAfterWhere) {
            text = " " + text;
        }
        result.insert(static_cast<size_t>(std::clamp(insertPos - 1, 0, static_cast<int>(result.size()))),
                      text);
    }
    return result;
}

// Works like _SetWhere, but has to confirm BY after ORDER and reads the sort list in an inner loop
// with its own rules for where it ends.
std::string _SetOrderBy(std::string_view sql, std::string_view fieldsText, TSQLParserClass parserClass) {
    std::string fields(fieldsText);
    for (char& c : fields)
        if (c == ';') c = ',';
    std::string result(sql);
    std::unique_ptr<TSQLParser> parser = parserClass(sql);
    parser->SetOmitBlank(false);
    parser->SetOmitComment(true);
    if (!FindMainSelect(*parser)) return result;

    BlankTracker blanks;
    int depth = 0;
    int insertPos = 0;
    bool orderFound = false;
    bool reachedEnd = false;
    int lastCode = lcBlank;    // the last token before the end
    int64_t beforeLastEnd = 0; // PrevPrevPos at the end
    // Skips a blank between ORDER and BY while keeping the tracker up to date.
    auto readNonBlank = [&]() {
        int code = parser->GetNextToken();
        if (code == lcBlank) {
            blanks.Track(*parser, code);
            blanks.PrevCode = code;
            code = parser->GetNextToken();
        }
        return code;
    };

    for (bool done = false; !done;) {
        const int code = parser->GetNextToken();
        if (code == lcEnd) {
            reachedEnd = true;
            lastCode = blanks.PrevCode;
            beforeLastEnd = parser->PrevPrevPos();
            break;
        }
        if (code == lxLeftBracket)
            ++depth;
        else if (code == lxRightBracket && depth > 0)
            --depth;
        // Clauses that may still be followed by ORDER BY are read through; only one that compares
        // as 1 against ORDER ends the search.
        if (depth == 0 && parser->IsClauseLexem(code) && parser->CompareClauseLexems(code, lxORDER) == 1) {
            if (blanks.PrevCode != lcBlank) blanks.EndPos = static_cast<int>(parser->PrevPos());
            break;
        }
        blanks.Track(*parser, code);
        if (depth == 0 && code == lxORDER) {
            // Taken before BY is read, since the parser's earlier positions move on with each
            // token. It is used only when the whole clause is removed.
            const int orderInsert =
                static_cast<int>(blanks.PrevCode == lcBlank ? parser->PrevPrevPos() : parser->PrevPos()) + 1;
            blanks.PrevCode = code;
            const int next = readNonBlank();
            if (next != lxBY) {
                insertPos = 0;
                parser->Back();
                continue;
            }
            blanks.Track(*parser, next);
            blanks.PrevCode = next;
            if (fields.empty()) {
                insertPos = orderInsert;
            } else {
                const int blank = parser->GetNextToken();
                if (blank == lcBlank) {
                    blanks.Track(*parser, blank);
                    blanks.PrevCode = blank;
                } else {
                    parser->Back();
                }
                insertPos = static_cast<int>(parser->CurrPos()) + 1;
            }
            orderFound = true;
            // The list runs to the first keyword outside CASE ... END and
            // brackets that is not DESC.
            int caseDepth = 0, listDepth = 0;
            for (;;) {
                const int item = parser->GetNextToken();
                if (item == lcEnd) {
                    reachedEnd = true;
                    lastCode = blanks.PrevCode;
                    beforeLastEnd = parser->PrevPrevPos();
                    break;
                }
                if (item == lxCASE) {
                    ++caseDepth;
                } else if (item == lxEND) {
                    if (caseDepth > 0) --caseDepth;
                } else if (item == lxLeftBracket) {
                    ++listDepth;
                } else if (item == lxRightBracket) {
                    if (listDepth > 0) --listDepth;
                } else if (item >= lxSQLFirst && item != lxDESC && caseDepth == 0 && listDepth == 0) {
                    // Leaves the blank before the keyword in place: with an item ending at 26 and
                    // a blank at 27, PrevPos() is 27 and the list ends at 26.
                    blanks.EndPos = static_cast<int>(parser->PrevPos()) - 1;
                    break;
                }
                blanks.Track(*parser, item);
                blanks.PrevCode = item;
            }
            done = true;
            continue;
        }
        blanks.PrevCode = code;
    }

    int endPos = blanks.EndPos;
    // The semicolon is kept: removing the clause from "SELECT a FROM t ORDER BY a;" erases 16 to
    // 26 and leaves "SELECT a FROM t;".
    if (reachedEnd && lastCode == lxSemicolon) endPos = static_cast<int>(beforeLastEnd);
    if (endPos == 0) endPos = static_cast<int>(sql.size());
    if (insertPos > 0) EraseRange(result, insertPos, endPos);
    if (!fields.empty()) {
        std::string text = fields;
        if (!orderFound) {
            insertPos = endPos + 1;
            text = " ORDER BY " + text;
            if (ContainsCr(sql, insertPos - 1)) text = std::string(SCrLf) + " " + text;
        }
        result.insert(static_cast<size_t>(std::clamp(insertPos - 1, 0, static_cast<int>(result.size()))),
                      text);
    }
    return result;
}
