// The universal SQL formatter: rewrites the database-neutral escapes of an
// SQL text ({fn ...}, {date ...}, {time ...}, {timestamp ...}, macros and
// {if ...}{else}{endif} sections) into a provider's own SQL.
#pragma once

#include "data/storage/CRParser.h"

#include <memory>
#include <string>
#include <vector>

class TStrings;
class TStrValueStringList;

// Holds the whole rewrite; a provider's subclass supplies its two tables
// (function templates, including "__DATE_LITERAL", "__TIME_LITERAL" and
// "__DATE_TIME_LITERAL", and predefined macros), which it keeps alive for
// the formatter's lifetime, and may change the quoting answers.
//
// The text is read with the provider's lexer, so string literals, quoted
// identifiers and comments are never searched for escapes. Every failure is
// a plain Exception with the formatter's message; the text is then left as
// it was. One thread at a time.
class TUniSqlFormatter {
public:
    TUniSqlFormatter();
    virtual ~TUniSqlFormatter() = default;
    TUniSqlFormatter(const TUniSqlFormatter&) = delete;
    TUniSqlFormatter& operator=(const TUniSqlFormatter&) = delete;

    // A "{" followed by something other than a name: true keeps both as
    // they are; the base refuses ("Empty macro or function name").
    virtual bool IsServerKeywordLexem(TSQLParser& Parser, const std::string& Lexem);
    // A function the provider's table does not map; the base raises
    // "Unknown function: <name>".
    virtual std::string GetFunction(const std::string& Name, const std::vector<std::string>& Args);
    // Date and time literals lose their quotes before formatting.
    virtual bool NeedUnquote() const { return false; }
    virtual char LeftQuote() const { return '"'; }
    virtual char RightQuote() const { return '"'; }
    // Rewrites every escape of SQL in place.
    virtual void Expand(std::string& SQL);

    // The connection's active macros: upper-case names and their values at
    // the same index; borrowed, may be null.
    void SetUserMacros(const TStrings* Names, const TStrings* Values);
    void SetParserClass(TSQLParserClass Value) { FParserClass = Value; }
    TSQLParserClass ParserClass() const { return FParserClass; }
    bool IsDefinedMacro(const std::string& Name) const;
    // The condition of an {if}: empty, or a defined macro (case ignored).
    bool CheckIfCondition(const std::string& Body) const;

protected:
    std::string ProcessFunction(const std::string& Body);
    std::string ProcessDate(const std::string& Body);
    std::string ProcessTime(const std::string& Body);
    std::string ProcessTimestamp(const std::string& Body);
    std::string ProcessMacro(const std::string& Name, const std::string& Body);
    std::string Parse(TSQLParser& Parser, const std::string& EndLexeme);

    // Set by the provider's subclass; not owned.
    const TStrValueStringList* FFunctions = nullptr;
    const TStrValueStringList* FPredefinedMacros = nullptr;

private:
    std::unique_ptr<TSQLParser> NewParser(const std::string& Text, bool OmitBlank) const;
    std::string ProcessLiteral(const std::string& Body, const char* Message, const char* Template,
                               bool MayUnquote);
    std::string FindUserMacro(const std::string& Name, bool& Found) const;

    const TStrings* FUserMacroNames = nullptr;
    const TStrings* FUserMacroValues = nullptr;
    TSQLParserClass FParserClass;
    // Macro values are expanded recursively; a value that refers to itself
    // would never end, so the depth is bounded.
    int FMacroDepth = 0;
};
