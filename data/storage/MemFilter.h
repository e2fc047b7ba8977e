// Filter and constraint expressions of the record store: the lexer of the
// expression language, the parsed tree and the conditions that own it.
#pragma once

#include "data/storage/CRParser.h"
#include "data/storage/MemDataTypes.h"
#include "data/storage/detail/ExprValue.h"

#include <memory>
#include <string>

class TData;

// Lexer of the expression language. Blanks are skipped; a quoted string is
// one lexeme with its quotes, and two apostrophes inside it stand for one.
class TBoolParser {
public:
    // Symbol and keyword codes of the expression language. They live in the
    // class because the SQL lexer gives several of these names other codes.
    enum : int {
        lxEqual = 1,
        lxMore,
        lxLess,
        lxMoreEqual,
        lxLessEqual,
        lxNoEqual,
        lxLeftBracket,
        lxLeftInBracket,
        lxRightBracket,
        lxMinus,
        lxPlus,
        lxMul,
        lxDiv,
        lxLeftSqBracket,
        lxRightSqBracket,
        lxAND = 16,
        lxFALSE,
        lxIS,
        lxLIKE,
        lxNOT,
        lxNULL,
        lxOR,
        lxTRUE,
        lxIN,
        lxLOWER,
        lxUPPER,
        lxBETWEEN,
        lxYEAR = 28,
        lxMONTH,
        lxDAY,
        lxHOUR,
        lxMINUTE,
        lxSECOND,
        lxGETDATE,
        lxDATE,
        lxTIME,
        lxTRIM,
        lxTRIMLEFT,
        lxTRIMRIGHT = 39
    };

    explicit TBoolParser(std::string text);
    // Reads the next lexeme; returns its code.
    int GetNext(std::string& lexeme);
    // The raw text up to (not including) the closing character, which is
    // consumed; false when the text ends first.
    bool ReadRawUntil(char close, std::string& raw);
    bool OmitStringQuote = false;
    // Decimal separator of numbers ('.' inside IN lists).
    char DecSeparator = '.';

private:
    std::string FText;
    size_t FPos = 0;
};

enum TExpressionType : std::uint8_t {
    ntUnknown = 0,
    ntEqual,
    ntMore,
    ntLess,
    ntMoreEqual,
    ntLessEqual,
    ntNoEqual,
    ntAnd,
    ntOr,
    ntNot,
    ntField,
    ntValue,
    ntTrue,
    ntFalse,
    ntLike,
    ntNotLike,
    ntIn,
    ntNotIn,
    ntLower,
    ntUpper,
    ntBetween,
    ntNotBetween,
    ntYear,
    ntMonth,
    ntDay,
    ntHour,
    ntMinute,
    ntSecond,
    ntDate,
    ntTime,
    ntTrim,
    ntTrimLeft,
    ntTrimRight,
    ntPlus,
    ntMinus,
    ntMul,
    ntDiv,
    ntMatch,
    ntGlob,
    ntRegExp,
    ntIsNull,
    ntIsNotNull
};

// One node of a parsed expression. Every node of a tree is on its
// condition's allocation chain, which frees them.
struct TExpressionNode {
    TExpressionNode* NextAlloc = nullptr;
    TExpressionType NodeType = ntUnknown;
    TExpressionNode* LeftOperand = nullptr;
    TExpressionNode* RightOperand = nullptr;
    TExpressionNode* NextOperand = nullptr;
    TFieldDesc* FieldDesc = nullptr;
    storage_detail::ExprValue Value;
    bool UseCalculatedFields = false;
    // How deep evaluating this node recurses; bounded when the tree is built.
    int Depth = 1;
};

// A parsed expression over the fields of one record store. Parsing happens in
// CreateExpression; syntax errors raise the class's message.
class TCondition {
public:
    TCondition(TData* data, std::string text);
    virtual ~TCondition();
    TCondition(const TCondition&) = delete;
    TCondition& operator=(const TCondition&) = delete;

    TData* Data() const { return FData; }
    TExpressionNode* Expression() const { return FExpression; }
    const std::string& Text() const { return FText; }
    void SetText(std::string text) { FText = std::move(text); }

    [[noreturn]] virtual void ExpressionError() = 0;
    virtual TFieldDesc* GetField(const std::string& fieldName);
    virtual void CreateExpression();
    virtual void FreeExpression();

protected:
    TExpressionNode* AllocNode();
    // recursive descent
    void Next();
    TExpressionNode* OrExpr();
    TExpressionNode* AndExpr();
    TExpressionNode* CompareExpr();
    TExpressionNode* MathExpr();
    TExpressionNode* TermExpr();
    TExpressionNode* Argument();
    TExpressionNode* FieldNode(const std::string& name);
    TExpressionNode* ValueNode(storage_detail::ExprValue value);
    TExpressionNode* Binary(TExpressionType type, TExpressionNode* left, TExpressionNode* right);
    TExpressionNode* InList();
    storage_detail::ExprValue NumberValue(const std::string& text) const;

    TData* FData;
    TExpressionNode* FExpression = nullptr;
    TExpressionNode* FFirstAlloc = nullptr;
    std::unique_ptr<TBoolParser> FParser;
    int FCode = lcEnd;
    int FNesting = 0; // brackets and prefix operators the parser is inside
    std::string FStrLexem;
    std::string FText;
};

class TFilter : public TCondition {
public:
    using TCondition::TCondition;
    [[noreturn]] void ExpressionError() override { throw Exception("Illegal filter expression"); }
};

class TAggregateExpression : public TCondition {
public:
    using TCondition::TCondition;
    [[noreturn]] void ExpressionError() override { throw Exception("Illegal aggregate expression"); }
};

class TInternalCalcExpression : public TCondition {
public:
    using TCondition::TCondition;
    [[noreturn]] void ExpressionError() override { throw Exception("Illegal internal calc expression"); }
};

class TConstraint : public TCondition {
public:
    TConstraint(TData* data, std::string text, std::string constraintErrorMessage, bool useCreateExpression);
    [[noreturn]] void ExpressionError() override { throw Exception("Illegal constraint expression"); }
    void CreateExpression() override;
    void FreeExpression() override;
    [[noreturn]] void ConstraintError() const { throw Exception(FErrorMessage); }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    bool ComplexConstraint() const { return FComplexConstraint; }

protected:
    std::string FErrorMessage;
    std::string FAlias;
    bool FComplexConstraint = false;
};

class TFieldConstraint : public TConstraint {
public:
    TFieldConstraint(TData* data, std::string text, std::string constraintErrorMessage, TFieldDesc* field,
                     bool useCreateExpression);
    TFieldDesc* Field() const { return FField; }
    TFieldDesc* GetField(const std::string& fieldName) override;

private:
    TFieldDesc* FField;
};

// Whole-text match with "*"/"%" for any run, "_" for one character and "\"
// making the next wildcard or backslash literal.
bool MatchesMask(std::u16string_view text, std::u16string_view mask);
