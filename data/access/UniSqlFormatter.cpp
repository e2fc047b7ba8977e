// Universal SQL formatter: escapes, conditional sections and macros.
#include "data/access/UniSqlFormatter.h"

#include "data/access/AccessAssert.h"
#include "data/access/detail/DAMessages.h"
#include "framework/NumberFormat.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// How deep macro values may refer to other macros before the formatter
// gives up (a value that names itself directly or in a cycle).
constexpr int MaxMacroDepth = 64;

// A word the lexer reports with a code from lxSQLFirst up counts as a name too, so an escape name
// is accepted whether the lexer sees an identifier or an SQL keyword.
bool IsNameCode(int Code) {
    return Code == lcIdent || Code >= lxSQLFirst;
}

// One open {if}. Truth is the section's own condition, flipped by {else}; whether text is kept
// depends on the Truth of every state on the stack. ElseSeen makes a second {else} an error.
struct IfState {
    bool Truth;
    bool ElseSeen;
};

} // namespace

TUniSqlFormatter::TUniSqlFormatter() : FParserClass(&NewSQLParser<TSQLParser>) {}

bool TUniSqlFormatter::IsServerKeywordLexem(TSQLParser&, const std::string&) {
    return false;
}

// Reached when FFunctions is null or has no entry for the name. What an override returns replaces
// the whole escape and is not parsed again.
std::string TUniSqlFormatter::GetFunction(const std::string& Name, const std::vector<std::string>&) {
    throw Exception(Format(damsg::SUnknownFunction, {Name}));
}

// Only the pointers are kept, so both lists must outlive their use here or be replaced by nulls. A
// null Names turns the user macros off even when Values is given.
void TUniSqlFormatter::SetUserMacros(const TStrings* Names, const TStrings* Values) {
    FUserMacroNames = Names;
    FUserMacroValues = Values;
}

// The first match wins when a name occurs twice. Found tells a macro with an empty value from an
// undefined one: with three names and two values, the third name is found and its value is empty.
std::string TUniSqlFormatter::FindUserMacro(const std::string& Name, bool& Found) const {
    Found = false;
    if (!FUserMacroNames) return std::string();
    for (int i = 0; i < FUserMacroNames->Count(); ++i)
        if (SameText(FUserMacroNames->Get(i), Name)) {
            Found = true;
            return FUserMacroValues && i < FUserMacroValues->Count() ? FUserMacroValues->Get(i)
                                                                     : std::string();
        }
    return std::string();
}

// Only existence counts, so a macro whose value is empty is still defined.
bool TUniSqlFormatter::IsDefinedMacro(const std::string& Name) const {
    bool found = false;
    FindUserMacro(Name, found);
    if (found) return true;
    return FPredefinedMacros && FPredefinedMacros->IndexOf(Name) >= 0;
}

// Parse has already expanded Body. "{if}" gives an empty name and holds; "{if debug}" looks up
// DEBUG.
bool TUniSqlFormatter::CheckIfCondition(const std::string& Body) const {
    const std::string name = Trim(AnsiUpperCase(Body));
    return name.empty() || IsDefinedMacro(name);
}

// Parse needs the blanks, both to copy them and to separate an escape's name from its body;
// ProcessFunction leaves them out. Lexemes go back into the SQL, so they must keep their case and
// quotes.
std::unique_ptr<TSQLParser> TUniSqlFormatter::NewParser(const std::string& Text, bool OmitBlank) const {
    std::unique_ptr<TSQLParser> parser = FParserClass(Text);
    parser->SetOmitBlank(OmitBlank);
    parser->SetUppered(false);
    parser->SetQuotedString(true);
    return parser;
}

void TUniSqlFormatter::Expand(std::string& SQL) {
    if (SQL.empty()) return;
    // Only braces, "--" comments and (for another quote character) double
    // quotes need work; the last character alone never starts any of them.
    bool work = false;
    // Writing i + 1 < size keeps SQL[i + 1] inside the text.
    for (size_t i = 0; i + 1 < SQL.size() && !work; ++i) {
        const char c = SQL[i];
        if (c == '{')
            work = true;
        else if (c == '-' && SQL[i + 1] == '-')
            work = true;
        else if (c == '"' && LeftQuote() != '"')
            work = true;
    }
    if (!work) return;
    std::unique_ptr<TSQLParser> parser = NewParser(SQL, false);
    parser->SetOmitKeywords(true);
    // SQL is assigned only after Parse has returned, so an exception leaves the caller's text
    // untouched.
    SQL = Parse(*parser, std::string());
}

// Copies lexemes to the result and replaces escapes until the text ends or EndLexeme is met. An
// escape's body is read by a nested call on the same parser, which leaves it just after the
// closing brace. Each call has its own stack, so an {if} opened inside a body must also end there.
std::string TUniSqlFormatter::Parse(TSQLParser& Parser, const std::string& EndLexeme) {
    std::string result;
    std::vector<IfState> stack;
    bool active = true;
    auto recompute = [&] {
        active = true;
        for (const IfState& s : stack)
            active = active && s.Truth;
    };
    std::string lexem;
    for (;;) {
        int code = Parser.GetNext(lexem);
        if (code == lcEnd) break;
        if (!EndLexeme.empty() && lexem == EndLexeme) break;
        if (code == lcSymbol && lexem == "{") {
            std::string name;
            int nameCode = Parser.GetNext(name);
            if (IsNameCode(nameCode)) {
                std::string next;
                // After the name comes either "}" at once or a blank and a body; "{fn(x)}" is
                // refused. The body is read in skipped sections too, because the parser has to get
                // past its closing brace.
                int nextCode = Parser.GetNext(next);
                std::string body;
                if (nextCode == lcBlank)
                    body = Parse(Parser, "}");
                else if (!(nextCode == lcSymbol && next == "}"))
                    throw Exception(damsg::SUnexpectedChar);
                const std::string key = LowerCase(name);
                // The three section words are handled even while text is skipped, so nested
                // sections stay balanced. With A undefined, "{if A}x{else}y{endif}" pushes false
                // and drops x, flips to true and keeps y, then pops, giving "y".
                if (key == "if") {
                    stack.push_back({CheckIfCondition(body), false});
                    recompute();
                } else if (key == "else") {
                    if (stack.empty() || stack.back().ElseSeen) throw Exception(damsg::SUnexpectedElse);
                    stack.back().ElseSeen = true;
                    stack.back().Truth = !stack.back().Truth;
                    recompute();
                } else if (key == "endif") {
                    if (stack.empty()) throw Exception(damsg::SUnexpectedEndif);
                    stack.pop_back();
                    recompute();
                } else if (active) {
                    if (key == "fn")
                        result += ProcessFunction(body);
                    else if (key == "date")
                        result += ProcessDate(body);
                    else if (key == "time")
                        result += ProcessTime(body);
                    else if (key == "timestamp")
                        result += ProcessTimestamp(body);
                    else
                        result += ProcessMacro(name, body);
                }
            } else {
                // When the subclass accepts the lexeme, only the brace and that lexeme are written
                // here; the rest is read on as ordinary text.
                if (!IsServerKeywordLexem(Parser, name)) throw Exception(damsg::SEmptyMacroOrFunction);
                if (active) result += "{" + name;
            }
            continue;
        }
        if (!active) continue;
        // The length test keeps a lone quote from serving as both ends. With [ and ] as the
        // provider's quotes, "Order" becomes [Order].
        if (code == lcIdent && lexem.size() > 1 && lexem.front() == '"' && lexem.back() == '"') {
            lexem.front() = LeftQuote();
            lexem.back() = RightQuote();
            result += lexem;
        } else if (code == lcComment && lexem.size() > 1 && lexem.compare(0, 2, "--") == 0 &&
                   lexem.find("*/") == std::string::npos) {
            result += "/*" + lexem.substr(2) + " */";
        } else {
            result += lexem;
        }
    }
    if (!stack.empty()) throw Exception(damsg::SIfNotCompleted);
    return result;
}

// Splits a call into name and arguments, then fills the provider's template or asks GetFunction.
// Arguments are cut from Body by lexer position rather than rebuilt from lexemes, because this
// parser drops blanks.
std::string TUniSqlFormatter::ProcessFunction(const std::string& Body) {
    std::unique_ptr<TSQLParser> parser = NewParser(Body, true);
    std::string lexem;
    int code = parser->GetNext(lexem);
    std::string name;
    if (code == lcNumber || code == lcString || code == lcComment || code == lcSymbol ||
        parser->IsSymbolCode(code))
        throw Exception(damsg::SEmptyFunctionName);
    if (code != lcEnd) name = lexem;

    std::vector<std::string> args;
    if (code != lcEnd) {
        code = parser->GetNext(lexem);
        if (code == lxLeftBracket) {
            auto start = static_cast<size_t>(parser->CurrPos());
            int depth = 0;
            int last = code;
            while ((code = parser->GetNext(lexem)) != lcEnd) {
                last = code;
                // Only commas outside inner brackets separate arguments: f(a, g(b, c)) has two,
                // the second being g(b, c). Empty brackets add one empty argument, so args stays
                // empty for a name without brackets.
                if (depth == 0 && (code == lxComma || code == lxRightBracket)) {
                    const auto end = static_cast<size_t>(parser->PrevPos());
                    args.push_back(Body.substr(start, end > start ? end - start : 0));
                    start = static_cast<size_t>(parser->CurrPos());
                } else if (code == lxLeftBracket) {
                    ++depth;
                } else if (code == lxRightBracket) {
                    --depth;
                }
            }
            // The last lexeme must be a closing bracket, which refuses both "f(a" and "f(a) b".
            if (depth > 0 || last != lxRightBracket) throw Exception(damsg::SInvalidBracketCount);
        } else if (code != lcEnd) {
            throw Exception(damsg::SUnexpectedChar);
        }
    }

    std::string templ;
    if (!FFunctions || !FFunctions->TryGetValue(name, templ)) return GetFunction(name, args);
    // Without arguments the template skips Format, so percent signs in it stay as written.
    if (args.empty()) return templ;
    // A function that takes more than three arguments has to be left out of the table and handled
    // in GetFunction.
    if (args.size() > 3) throw Exception(Format(damsg::SWrongArgCount, {name}));
    std::vector<TVarRec> recs;
    for (const std::string& a : args)
        recs.emplace_back(a);
    return Format(templ, std::span<const TVarRec>(recs));
}

// Checks only that the trimmed body is enclosed in single quotes; the value between them is not
// examined.
std::string TUniSqlFormatter::ProcessLiteral(const std::string& Body, const char* Message,
                                             const char* Template, bool MayUnquote) {
    std::string literal = Trim(Body);
    if (literal.size() <= 1 || literal.front() != '\'' || literal.back() != '\'') throw Exception(Message);
    // '10:30:00' has ten characters with its quotes; the eight between them remain.
    if (MayUnquote && NeedUnquote()) literal = literal.substr(1, literal.size() - 2);
    std::string templ;
    const bool found = FFunctions && FFunctions->TryGetValue(Template, templ);
    // A missing template is a mistake in the provider's table, not in the SQL, so it fails as an
    // assertion instead of with Message.
    ACCESS_ASSERT(found, std::string("Missing template ") + Template, "UniProvider");
    return Format(templ, {literal});
}

std::string TUniSqlFormatter::ProcessDate(const std::string& Body) {
    return ProcessLiteral(Body, damsg::SInvalidDate, "__DATE_LITERAL", true);
}

std::string TUniSqlFormatter::ProcessTime(const std::string& Body) {
    return ProcessLiteral(Body, damsg::SInvalidTime, "__TIME_LITERAL", true);
}

// Passes false for MayUnquote, so the template receives the literal with its quotes even when
// NeedUnquote is true.
std::string TUniSqlFormatter::ProcessTimestamp(const std::string& Body) {
    return ProcessLiteral(Body, damsg::SInvalidTimestamp, "__DATE_TIME_LITERAL", false);
}

// User macros hide predefined ones of the same name. The value and body are joined and parsed
// again, so a value may hold escapes itself: with T defined as "emp", "{T where x}" becomes "emp
// where x".
std::string TUniSqlFormatter::ProcessMacro(const std::string& Name, const std::string& Body) {
    const std::string name = Trim(AnsiUpperCase(Name));
    const std::string suffix = Body.empty() ? std::string() : " " + Body;
    bool found = false;
    std::string value = FindUserMacro(name, found);
    if (!found && FPredefinedMacros) {
        const int i = FPredefinedMacros->IndexOf(name);
        if (i >= 0) {
            found = true;
            value = FPredefinedMacros->GetValue(i);
        }
    }
    // An undefined macro vanishes together with its body and raises nothing.
    if (!found) return std::string();
    std::string text = value + suffix;
    if (text.empty()) return text;
    if (FMacroDepth >= MaxMacroDepth) throw Exception(Format(damsg::SMacroTooDeep, {name}));
    ++FMacroDepth;
    // Lowers the depth on exceptions too; otherwise each failed expansion would use up part of the
    // limit for later calls.
    platform::ScopeExit guard([&Depth = FMacroDepth] { --Depth; });
    std::unique_ptr<TSQLParser> parser = NewParser(text, false);
    return Parse(*parser, std::string());
}
