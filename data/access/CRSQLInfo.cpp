// SQL dialect information: identifier rules and the light parsing of FROM
// clauses and select lists that key detection and update SQL rely on.
#include "data/access/CRSQLInfo.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "framework/NumberFormat.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// Codes from lxSQLFirst upward count as SQL keywords. The parsers below accept such words as names
// and aliases too, and exclude by hand the few that must keep their meaning.
bool IsKeywordCode(int code) {
    return code >= lxSQLFirst;
}

bool IsJoinWord(int code) {
    return code == lxFULL || code == lxINNER || code == lxJOIN || code == lxLEFT || code == lxOUTER ||
           code == lxRIGHT;
}

// Tells whether an operand may just have ended. ParseColumnsInfo needs this to tell an alias
// without AS from a further operand: in "a + b c", b follows an operator and belongs to the
// expression, while c follows an operand and may be the alias.
bool IsOperandCode(int code) {
    return code == lcIdent || code == lcNumber || code == lcString || IsKeywordCode(code) ||
           code == lxRightBracket;
}

// The size test keeps a lone quote character from passing as both the opening and the closing
// quote.
bool QuotedWith(const std::string& value, char leftQ, char rightQ) {
    return value.size() > 1 && value.front() == leftQ && value.back() == rightQ;
}

} // namespace

// ---- TCRTableInfo / TCRTablesInfo -------------------------------------------

void TCRTableInfo::SetTableName(const std::string& Value) {
    FTableName = Value;
}

void TCRTableInfo::SetTableAlias(const std::string& Value) {
    FTableAlias = Value;
}

TCRTablesInfo::TCRTablesInfo(TCRTableInfoClass TableInfoClass) : FTableInfoClass(TableInfoClass) {
    // A null class reference falls back to plain TCRTableInfo, so Add has a class to create from.
    if (!FTableInfoClass) FTableInfoClass = ClassRefOf<TCRTableInfo, TCRTableInfo, TCRTablesInfo*>();
}

TCRTablesInfo::~TCRTablesInfo() = default;

// Stops at zero, so an unmatched call can't drive the count negative.
void TCRTablesInfo::EndUpdate() {
    if (FUpdateCount > 0) --FUpdateCount;
}

// The list owns the new entry. Entries are held by pointer, so the returned address stays valid as
// the list grows, until Clear or the list's destruction, or until SetItem hands the entry to its
// caller.
TCRTableInfo* TCRTablesInfo::Add() {
    FList.push_back(FTableInfoClass.Create(this));
    TCRTableInfo* item = FList.back().get();
    item->FIndex = static_cast<int>(FList.size()) - 1;
    return item;
}

// Destroys the entries, so pointers obtained earlier from Add, GetItem or the Find methods dangle
// afterwards.
void TCRTablesInfo::Clear() {
    FList.clear();
}

TCRTableInfo* TCRTablesInfo::GetItem(int Index) const {
    if (Index < 0 || Index >= GetCount()) throw EListError(Format(dacons::SListIndexOutOfBounds, {Index}));
    return FList[static_cast<size_t>(Index)].get();
}

std::unique_ptr<TCRTableInfo> TCRTablesInfo::SetItem(int Index, std::unique_ptr<TCRTableInfo> Value) {
    // Called for its range check: a bad index throws before the list has been changed.
    GetItem(Index);
    auto& slot = FList[static_cast<size_t>(Index)];
    if (slot.get() == Value.get()) return nullptr;
    std::unique_ptr<TCRTableInfo> old = std::move(slot);
    slot = std::move(Value);
    // The index follows the slot for the incoming entry; the entry handed back keeps the index it
    // had.
    if (slot) slot->FIndex = Index;
    return old;
}

bool TCRTablesInfo::SameName(const std::string& A, const std::string& B) const {
    return FCaseSensitive ? A == B : SameText(A, B);
}

TCRTableInfo* TCRTablesInfo::FindByName(const std::string& Name) const {
    int i = IndexByName(Name);
    return i >= 0 ? FList[static_cast<size_t>(i)].get() : nullptr;
}

// Compares addresses, not names, so two entries for the same table stay distinct. Gives -1 when
// the entry isn't in this list.
int TCRTablesInfo::IndexOf(const TCRTableInfo* TableInfo) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i].get() == TableInfo) return static_cast<int>(i);
    return -1;
}

int TCRTablesInfo::IndexByName(const std::string& Name) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (SameName(FList[i]->TableName(), Name)) return static_cast<int>(i);
    return -1;
}

// An empty Alias matches the first table that has no alias.
int TCRTablesInfo::IndexByAlias(const std::string& Alias) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (SameName(FList[i]->TableAlias(), Alias)) return static_cast<int>(i);
    return -1;
}

TCRTableInfo* TCRTablesInfo::FindByNameAndAlias(const std::string& Name, const std::string& Alias,
                                                bool StrictCheckTableAlias) const {
    for (const auto& t : FList) {
        if (!SameName(t->TableName(), Name)) continue;
        // In the loose mode an entry without an alias matches whatever alias is asked for: a
        // stored "emp" is found for "emp" with "e". The reverse fails: "emp e" isn't found for
        // "emp" with an empty alias. The first match in list order wins.
        if (SameName(t->TableAlias(), Alias) || (!StrictCheckTableAlias && t->TableAlias().empty()))
            return t.get();
    }
    return nullptr;
}

// The list keeps ownership; the pointer survives later Adds, but not Clear.
TCRColumnInfo* TCRColumnsInfo::Add() {
    FItems.push_back(std::make_unique<TCRColumnInfo>());
    return FItems.back().get();
}

// ---- TSQLInfo ---------------------------------------------------------------

TSQLInfo::TSQLInfo(TSQLParserClass ParserClass) : FParserClass(ParserClass) {}

void TSQLInfo::ParseExtColumnName(TSQLParser&, int&, std::string&) const {}

// Hook called by ParseTableList once the name and an optional AS have been read. Code holds the
// current lexeme and is passed by reference, so an override that reads further must leave Code at
// the first lexeme it didn't use. An alias set here stops the caller from looking for one.
void TSQLInfo::ParseExtTableInfo(TSQLParser&, int&, std::string&, std::string&) const {}

// Stricter than NextCharQuotesNeed: a digit, "_" or "$" in first place calls for quotes. With
// icUpper a lower-case letter does too, and with icLower an upper-case one; both mixed modes take
// either case.
bool TSQLInfo::FirstCharQuotesNeed(char Ch, TIdentCase Case) const {
    const bool upper = Ch >= 'A' && Ch <= 'Z';
    const bool lower = Ch >= 'a' && Ch <= 'z';
    switch (Case) {
    case icUpper:
        return !upper;
    case icLower:
        return !lower;
    default:
        return !(upper || lower);
    }
}

bool TSQLInfo::NextCharQuotesNeed(char Ch, TIdentCase Case) const {
    if (Ch == '$' || Ch == '_' || (Ch >= '0' && Ch <= '9')) return false;
    const bool upper = Ch >= 'A' && Ch <= 'Z';
    const bool lower = Ch >= 'a' && Ch <= 'z';
    switch (Case) {
    case icUpper:
        return !upper;
    case icLower:
        return !lower;
    default:
        return !(upper || lower);
    }
}

std::string TSQLInfo::Quote(const std::string& Value, char LeftQ, char RightQ) const {
    // A value already in these quotes comes back unchanged, so quoting twice does no harm.
    if (QuotedWith(Value, LeftQ, RightQ)) return Value;
    // A closing quote inside the name is doubled, or it would end the name
    // early and the rest would be read as SQL.
    std::string result(1, LeftQ);
    for (char c : Value) {
        if (c == RightQ) result += c;
        result += c;
    }
    return result + RightQ;
}

std::string TSQLInfo::QuoteIfNeed(const std::string& Value) const {
    return QuotesNeeded(Value) ? Quote(Value) : Value;
}

std::string TSQLInfo::UnQuote(const std::string& Value) const {
    // Takes off the outer pair and leaves the inside as it is; a doubled quote in it stays
    // doubled, whereas NormalizeName reduces it to one.
    return IsQuoted(Value) ? Value.substr(1, Value.size() - 2) : Value;
}

bool TSQLInfo::IsQuoted(const std::string& Value) const {
    return QuotedWith(Value, LeftQuote(), RightQuote());
}

// Looks at the raw text, so with the base's double quotes a name already in quotes also answers
// true. QuoteIfNeed still returns it unchanged, because Quote recognises the existing pair.
bool TSQLInfo::QuotesNeeded(const std::string& Value) const {
    if (Value.empty()) return false;
    const TIdentCase c = IdentCase();
    if (FirstCharQuotesNeed(Value[0], c)) return true;
    for (size_t i = 1; i < Value.size(); ++i)
        if (NextCharQuotesNeed(Value[i], c)) return true;
    return false;
}

std::string TSQLInfo::NormalizeName(const std::string& Value, bool QuoteNames, bool UnQuoteNames) const {
    return NormalizeName(Value, LeftQuote(), RightQuote(), QuoteNames, UnQuoteNames);
}

std::string TSQLInfo::NormalizeName(const std::string& Value, char LeftQ, char RightQ, bool QuoteNames,
                                    bool UnQuoteNames) const {
    if (Value.empty()) return Value;
    size_t dot = std::string::npos;
    // Finds the dot that ends the first part. After an opening quote, a dot counts when it
    // directly follows a closing quote, so "a.b".c splits into "a.b" and c, and a lone "a.b" stays
    // whole.
    if (Value[0] == LeftQ) {
        const std::string pattern{RightQ, '.'};
        size_t p = Value.find(pattern, 1);
        if (p != std::string::npos) dot = p + 1;
    } else {
        dot = Value.find('.');
    }
    // Each part is normalized by itself, and the recursion splits the remainder again, so one part
    // may end up quoted while its neighbour doesn't.
    if (dot != std::string::npos)
        return NormalizeName(Value.substr(0, dot), LeftQ, RightQ, QuoteNames, UnQuoteNames) + "." +
               NormalizeName(Value.substr(dot + 1), LeftQ, RightQ, QuoteNames, UnQuoteNames);

    std::string s = Value;
    const bool quoted = QuotedWith(s, LeftQ, RightQ);
    // Case is folded for unquoted names alone, since quotes make the spelling exact. The base
    // dialect is icMixed and folds nothing.
    if (!QuoteNames && !quoted) {
        if (IdentCase() == icUpper)
            s = AnsiUpperCase(s);
        else if (IdentCase() == icLower)
            s = AnsiLowerCase(s);
    }
    // A quoted name loses its quotes, and a closing quote doubled inside it
    // (as Quote writes one) becomes one again.
    auto unquote = [&](const std::string& v) {
        if (!QuotedWith(v, LeftQ, RightQ)) return v;
        std::string name;
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            name += v[i];
            // Skips the second of two closing quotes. The bound i + 2 keeps the outer closing
            // quote from being taken as half of a pair.
            if (v[i] == RightQ && i + 2 < v.size() && v[i + 1] == RightQ) ++i;
        }
        return name;
    };
    // With both flags false, a plain emp passes as it is, my col gains quotes, and a quoted name
    // keeps its own. UnQuoteNames strips quotes; with QuoteNames as well, they return just where
    // the bare name needs them. QuoteNames alone quotes regardless of need.
    if (UnQuoteNames || (!QuoteNames && !QuotesNeeded(s))) {
        s = unquote(s);
        if (QuoteNames && QuotesNeeded(s)) s = Quote(s, LeftQ, RightQ);
        return s;
    }
    return Quote(s, LeftQ, RightQ);
}

void TSQLInfo::SplitObjectName(const std::string& Name, TSQLObjectInfo& Info) const {
    Info.Name.clear();
    Info.Schema.clear();
    Info.Catalog.clear();
    Info.DBLink.clear();
    std::vector<std::string> parts; // from the end
    bool inQuotes = false;
    size_t end = Name.size();
    // Scans from the right because the last part is the object name however many qualifiers
    // precede it: db.dbo.emp gives Name emp, Schema dbo and Catalog db. Parts beyond the third are
    // dropped.
    for (size_t i = Name.size(); i-- > 0;) {
        const char c = Name[i];
        // With one character for both quotes, each occurrence toggles the state, and a doubled
        // quote cancels itself out. With distinct characters the closing one is met first, as the
        // scan runs backwards.
        if (LeftQuote() == RightQuote()) {
            if (c == LeftQuote()) inQuotes = !inQuotes;
        } else if (c == RightQuote()) {
            inQuotes = true;
        } else if (c == LeftQuote()) {
            inQuotes = false;
        }
        if (c == '.' && !inQuotes) {
            parts.push_back(Name.substr(i + 1, end - i - 1));
            end = i;
        }
    }
    // What remains left of the last dot found, or the whole name if there was none, so parts has
    // at least one entry.
    parts.push_back(Name.substr(0, end));
    if (!parts.empty()) Info.Name = parts[0];
    if (parts.size() > 1) Info.Schema = parts[1];
    if (parts.size() > 2) Info.Catalog = parts[2];
}

std::string TSQLInfo::ToStringConst(const std::string& Value) const {
    std::string result = "'";
    for (char c : Value) {
        if (c == '\'') result += '\'';
        result += c;
    }
    return result + "'";
}

std::unique_ptr<TSQLParser> TSQLInfo::CreateParser(const std::string& SQL) const {
    // An object built without a parser class, such as DefaultSQLInfo, stops here.
    ACCESS_ASSERT(FParserClass != nullptr, dacons::SAssertionFailure, "CRAccess");
    auto parser = FParserClass(SQL);
    // The parse loops have no case for blanks or comments and look just at the next code, so they
    // depend on these settings.
    parser->SetOmitBlank(true);
    parser->SetOmitComment(true);
    parser->SetUppered(false);
    parser->SetQuotedString(true);
    return parser;
}

// Adds to TablesInfo without clearing it first; entries already there take part in the duplicate
// check. Each step runs only if the one before found its word, so a text without SELECT or FROM
// adds nothing.
void TSQLInfo::ParseTablesInfo(const std::string& SQL, TCRTablesInfo& TablesInfo) const {
    auto parser = CreateParser(SQL);
    TablesInfo.BeginUpdate();
    // Pairs BeginUpdate with EndUpdate even when parsing throws.
    platform::ScopeExit cleanup([&] { TablesInfo.EndUpdate(); });
    int code = parser->ToLexem(std::vector<int>{lxWITH, lxSELECT});
    if (code == lxWITH) code = parser->ToLexem(lxSELECT, true);
    if (code == lxSELECT) code = parser->ToLexem(lxFROM, true);
    if (code == lxFROM) ParseTableList(*parser, TablesInfo, false);
}

// Reads table references up to the end of the list. Returns when the list
// ends: at the end of the text, at the ")" that closes an enclosing bracket,
// or (outer level) at a clause keyword.
void TSQLInfo::ParseTableList(TSQLParser& Parser, TCRTablesInfo& TablesInfo, bool Nested) const {
    std::string lexem;
    auto next = [&] { return Parser.GetNext(lexem); };
    auto endsList = [&](int code) {
        return code == lcEnd || code == lxRightBracket || (!Nested && Parser.IsClauseLexem(code));
    };
    // Consumes the closing bracket but leaves the caller's code stale, so every use is followed by
    // next().
    auto skipBrackets = [&] { // after "(": up to its ")"
        int depth = 1;
        int c;
        while (depth > 0 && (c = next()) != lcEnd) {
            if (c == lxLeftBracket)
                ++depth;
            else if (c == lxRightBracket)
                --depth;
        }
    };

    int code = next();
    for (;;) {
        if (endsList(code)) return;
        if (IsJoinWord(code) || code == lxComma) {
            code = next();
            continue;
        }
        if (code == lxLeftBracket) {
            int c = next();
            // A subquery is passed over whole, and its tables aren't added. Any other bracket
            // holds a nested table list or join, whose tables count as part of this one.
            if (c == lxSELECT || c == lxWITH) {
                skipBrackets();
            } else {
                // Gives the first lexeme back, because the nested call starts by reading its own.
                Parser.Back();
                ParseTableList(Parser, TablesInfo, true);
            }
            code = next();
        } else {
            if (code == lxONLY && HasOnlyLexem()) code = next();
            std::string name;
            if (code == lcIdent || IsKeywordCode(code)) {
                name = lexem;
                code = next();
                // Also takes empty middle parts: db..emp is kept with both dots.
                while (code == lxPoint) {
                    name += '.';
                    code = next();
                    if (code == lcIdent || IsKeywordCode(code)) {
                        name += lexem;
                        code = next();
                    }
                }
            }
            std::string alias;
            if (!name.empty()) {
                if (code == lxAS && HasAsLexem()) code = next();
                ParseExtTableInfo(Parser, code, name, alias);
                // A bare word after the name is the alias unless it continues the clause: in "emp
                // e LEFT JOIN dept", e is taken, and in "emp LEFT JOIN dept", LEFT isn't.
                if (alias.empty() && (code == lcIdent || (IsKeywordCode(code) && !IsJoinWord(code) &&
                                                          code != lxON && !Parser.IsClauseLexem(code)))) {
                    alias = lexem;
                    code = next();
                }
                // A name followed by a bracket, as in a function call, isn't recorded as a table.
                if (code != lxLeftBracket) {
                    const std::string n = NormalizeName(name, false, false);
                    const std::string a = NormalizeName(alias, false, false);
                    // The pair of name and alias is what counts: "emp a, emp b" yields two
                    // entries, while a repeated "emp a" adds none.
                    if (!TablesInfo.FindByNameAndAlias(n, a, false)) {
                        TCRTableInfo* t = TablesInfo.Add();
                        t->SetTableName(n);
                        t->SetTableAlias(a);
                    }
                }
            } else if (!endsList(code)) {
                // Steps over a lexeme that can't start a name, so that the loop moves on.
                code = next();
            }
        }
        // Pass over the rest of this reference (an ON condition, say).
        for (;;) {
            if (endsList(code)) return;
            // Brackets are skipped whole, so the comma in "ON f(a.x, b.y) = 1" doesn't start a new
            // table reference.
            if (code == lxLeftBracket) {
                skipBrackets();
                code = next();
                continue;
            }
            if (IsJoinWord(code) || code == lxComma) break;
            code = next();
        }
    }
}

void TSQLInfo::ParseColumnsInfo(const std::string& SQL, TCRColumnsInfo& ColumnsInfo) const {
    auto parser = CreateParser(SQL);
    std::string lexem;
    auto next = [&] { return parser->GetNext(lexem); };

    int code = parser->ToLexem(std::vector<int>{lxWITH, lxSELECT});
    if (code == lcEnd) return;
    // Gives SELECT back so that the search below finds it; after WITH, the same search moves on to
    // a later SELECT.
    if (code != lxWITH) parser->Back();
    if (parser->ToLexem(lxSELECT, true) != lxSELECT) return;

    for (;;) {
        code = next();
        while (parser->IsSelectModifier(code))
            code = next();
        std::vector<std::string> parts;
        std::string alias;
        if (code == lcIdent || code == lxAsterisk || (IsKeywordCode(code) && code != lxFROM)) {
            parts.push_back(lexem);
            code = next();
            // Collects up to four parts. For s.t.c the last becomes the name c and the others the
            // table s.t; t.* works alike, with the asterisk as name.
            while (code == lxPoint && parts.size() < 4) {
                code = next();
                parts.push_back(lexem);
                code = next();
            }
            std::string str = lexem;
            ParseExtColumnName(*parser, code, str);
            if (code == lxAS) code = next();
            if ((code == lcIdent || IsKeywordCode(code)) && code != lxFROM) {
                alias = lexem;
                code = next();
            }
        }
        std::string name = parts.empty() ? std::string() : parts.back();
        std::string table;
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            table += (i ? "." : "") + parts[i];

        bool isExpr = false;
        std::string expr;
        // The item didn't end after a simple name and alias, so it is an expression. What was read
        // as the name becomes its start, and the alias is worked out afresh.
        if (code != lxComma && code != lxFROM && code != lcEnd) {
            isExpr = true;
            expr = table.empty() ? name : table + "." + name;
            alias.clear();
            std::string candidate;
            bool prevOperand = !parts.empty();
            int depth = 0;
            // Commas and FROM end the item at depth zero only, so "coalesce(a, b) n" remains one
            // item.
            while (code != lcEnd && !(depth == 0 && (code == lxComma || code == lxFROM))) {
                if (code == lxLeftBracket) {
                    ++depth;
                } else if (code == lxRightBracket) {
                    if (depth > 0) --depth;
                    if (depth == 0) {
                        expr += candidate;
                        candidate.clear();
                        expr += lexem;
                    }
                } else if (depth == 0) {
                    if (code == lxAS) {
                        code = next();
                        continue; // keeps prevOperand as it was
                    }
                    // A word right after an operand is held back as a possible alias. If more text
                    // follows at this depth, it goes back into the expression; if it is still held
                    // at the end, it is the alias. In "a + b c" that leaves c.
                    if ((code == lcIdent || IsKeywordCode(code)) && prevOperand && candidate.empty()) {
                        candidate = lexem;
                    } else {
                        expr += candidate;
                        candidate.clear();
                        expr += lexem;
                    }
                }
                prevOperand = IsOperandCode(code);
                code = next();
            }
            alias = candidate;
        } else if (table.empty() && !name.empty() && parser->IsFunctionOrConst(AnsiUpperCase(name))) {
            isExpr = true;
            expr = name;
        }

        // An item in which nothing was recognised, such as the gap before a leading comma, adds no
        // column. Otherwise either Expr or the Name and Table pair is filled, not both.
        if (!parts.empty() || isExpr) {
            TCRColumnInfo* col = ColumnsInfo.Add();
            if (isExpr) {
                col->Expr = expr;
            } else {
                col->Name = NormalizeName(name, false, true);
                col->Table = NormalizeName(table, false, true);
            }
            col->TableIndex = -1;
            col->Alias = NormalizeName(alias, false, true);
        }
        if (code != lxComma) return;
    }
}

// Normalizing here keeps or adds quotes where a name needs them, while NamesToList strips them, so
// a list holds bare names and the joined text quoted ones.
std::string TSQLInfo::NamesFromList(const TStrings& List, bool NormalizedName,
                                    const std::string& Delimiter) const {
    std::string result;
    for (int i = 0; i < List.Count(); ++i) {
        if (i) result += Delimiter;
        result += NormalizedName ? NormalizeName(List.Strings(i), false, false) : List.Strings(i);
    }
    return result;
}

void TSQLInfo::NamesToList(const std::string& Value, TStrings& List, bool NormalizedName) const {
    List.Clear();
    const std::string text = Trim(Value);
    size_t start = 0;
    // Runs one step past the end to flush the last piece. Empty pieces are dropped: "a; b,,c"
    // gives a, b and c.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',' || text[i] == ';') {
            std::string piece = Trim(text.substr(start, i - start));
            if (NormalizedName) piece = NormalizeName(piece, false, true);
            if (!piece.empty()) List.Add(piece);
            start = i + 1;
        }
    }
}

TSQLInfo& DefaultSQLInfo() {
    // Built on the first call and shared from then on. Its null parser class leaves quoting and
    // name handling usable, but not ParseTablesInfo or ParseColumnsInfo.
    static TSQLInfo info(nullptr);
    return info;
}
