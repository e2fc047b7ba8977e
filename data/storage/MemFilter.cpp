// Filter and constraint expressions: lexer, recursive-descent parser and the
// evaluator that reads field values of one record.
#include "data/storage/MemFilter.h"
#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"
#include "data/storage/detail/FieldText.h"
#include "framework/DateTime.h"
#include "framework/SQLTimeStamp.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

using storage_detail::ExprValue;

// ---------------------------------------------------------------------------
// ExprValue
// ---------------------------------------------------------------------------

namespace {

// Being noreturn lets AsDouble and AsText end their failing branches without a return value.
[[noreturn]] void CastError(const char* from, const char* to) {
    throw EConvertError(std::string("Could not convert variant of type (") + from + ") into type (" + to +
                        ")");
}

// Accepts spaces around the number and either a comma or a point as decimal mark, so " 12,5 "
// gives 12.5. The whole text must be used up: "1,234.5" turns into "1.234.5", where strtod stops
// early, and the result is false. Blank text is no number either.
bool ParseNumber(const std::u16string& text, double& out) {
    std::string s = ::WideToAnsi(text);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    size_t start = s.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    s = s.substr(start);
    for (char& c : s)
        if (c == ',') c = '.';
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && end != s.c_str();
}

// Dates as text: the locale's date, time or date-time forms first; then the
// unambiguous "yyyy-mm-dd" with an optional time "hh:nn[:ss[.zzz]]".
bool ParseDateTime(const std::u16string& text, double& out) {
    const std::string utf8 = Utf16ToUtf8(text);
    if (TryStrToDateTime(utf8, out) || TryStrToDate(utf8, out) || TryStrToTime(utf8, out)) return true;
    const std::string s = ::WideToAnsi(text);
    int y = 0, m = 0, d = 0, hh = 0, nn = 0, ss = 0, zzz = 0;
    const char* p = s.c_str();
    while (*p == ' ')
        ++p;
    int consumed = 0;
    // The %n conversion stores how many characters were read and is not counted in the result,
    // hence the test for 3. For "2024-03-05T10:30" consumed is 10, the T is skipped, and "10:30"
    // is left for the time.
    if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &m, &d, &consumed) != 3) return false;
    TDateTime date;
    if (!TryEncodeDate(y, m, d, date)) return false;
    const char* rest = p + consumed;
    while (*rest == ' ' || *rest == 'T')
        ++rest;
    if (*rest) {
        const int n = std::sscanf(rest, "%d:%d:%d.%d", &hh, &nn, &ss, &zzz);
        TDateTime time;
        // Hours and minutes are required once anything follows the date; seconds and milliseconds
        // stay 0 when left out.
        if (n < 2 || !TryEncodeTime(hh, nn, ss, zzz, time)) return false;
        date += time;
    }
    out = date;
    return true;
}

const char* KindName(ExprValue::Kind k) {
    switch (k) {
    case ExprValue::Bool:
        return "Boolean";
    case ExprValue::Int:
        return "Int64";
    case ExprValue::Double:
        return "Double";
    case ExprValue::Date:
        return "Date";
    case ExprValue::Text:
        return "UnicodeString";
    case ExprValue::Bytes:
        return "Array Byte";
    case ExprValue::Null:
        return "Null";
    default:
        return "Empty";
    }
}

} // namespace

namespace storage_detail {

// A true Boolean counts as -1, not 1. Text has to be a complete number, and Null, Empty, Bytes and
// Array raise, so callers sort out Null before they ask for a number.
double ExprValue::AsDouble() const {
    switch (kind) {
    case Bool:
        return b ? -1 : 0;
    case Int:
        return double(i);
    case Double:
    case Date:
        return d;
    case Text: {
        double v;
        if (ParseNumber(s, v)) return v;
        CastError("UnicodeString", "Double");
    }
    default:
        CastError(KindName(kind), "Double");
    }
}

// Null and Empty give empty text instead of raising, while Bytes and Array raise. A Date without a
// fraction is written as a date alone: 45000.0 shows no time, 45000.5 does.
std::u16string ExprValue::AsText() const {
    switch (kind) {
    case Text:
        return s;
    case Bool:
        return b ? u"True" : u"False";
    case Int:
        return AnsiToWide(std::to_string(i));
    case Double:
        return AnsiToWide(FloatText(d));
    case Date:
        return AnsiToWide(DateTimeText(d, d == std::trunc(d) ? dtDate : dtDateTime));
    case Null:
    case Empty:
        return {};
    default:
        CastError(KindName(kind), "UnicodeString");
    }
}

} // namespace storage_detail

// ---------------------------------------------------------------------------
// TBoolParser
// ---------------------------------------------------------------------------

namespace {

struct Keyword {
    const char* text;
    int code;
};
// GetNext compares in upper case, so these words are recognized in any spelling of case. A field
// named like one of them, such as Date, must stand in square brackets, where the parser reads the
// raw name.
constexpr Keyword kKeywords[] = {{"AND", TBoolParser::lxAND},
                                 {"FALSE", TBoolParser::lxFALSE},
                                 {"IS", TBoolParser::lxIS},
                                 {"LIKE", TBoolParser::lxLIKE},
                                 {"NOT", TBoolParser::lxNOT},
                                 {"NULL", TBoolParser::lxNULL},
                                 {"OR", TBoolParser::lxOR},
                                 {"TRUE", TBoolParser::lxTRUE},
                                 {"IN", TBoolParser::lxIN},
                                 {"LOWER", TBoolParser::lxLOWER},
                                 {"UPPER", TBoolParser::lxUPPER},
                                 {"BETWEEN", TBoolParser::lxBETWEEN},
                                 {"YEAR", TBoolParser::lxYEAR},
                                 {"MONTH", TBoolParser::lxMONTH},
                                 {"DAY", TBoolParser::lxDAY},
                                 {"HOUR", TBoolParser::lxHOUR},
                                 {"MINUTE", TBoolParser::lxMINUTE},
                                 {"SECOND", TBoolParser::lxSECOND},
                                 {"GETDATE", TBoolParser::lxGETDATE},
                                 {"DATE", TBoolParser::lxDATE},
                                 {"TIME", TBoolParser::lxTIME},
                                 {"TRIM", TBoolParser::lxTRIM},
                                 {"TRIMLEFT", TBoolParser::lxTRIMLEFT},
                                 {"TRIMRIGHT", TBoolParser::lxTRIMRIGHT}};

// Bytes from 0x80 up count as letters, which keeps non-ASCII names in one lexeme. The parameter is
// unsigned because std::isalpha must not be given a negative char.
bool IsIdentStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
// A point is not part of an identifier; Argument joins dotted names from their pieces.
bool IsIdentChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80;
}

} // namespace

TBoolParser::TBoolParser(std::string text) : FText(std::move(text)) {}

// Takes the text from FPos up to close and steps over close, without splitting it into lexemes. It
// has to be called while "[" is the current lexeme, when FPos stands right behind the bracket. If
// close is not found, FPos does not move.
bool TBoolParser::ReadRawUntil(char close, std::string& raw) {
    const size_t end = FText.find(close, FPos);
    if (end == std::string::npos) return false;
    raw = FText.substr(FPos, end - FPos);
    FPos = end + 1;
    return true;
}

// Returns the code of the next lexeme and its source text, quotes included for strings. Numbers
// carry no sign, so "5-3" gives three lexemes and the grammar decides what the minus means. Once
// the text is used up, further calls keep returning lcEnd.
int TBoolParser::GetNext(std::string& lexeme) {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos])))
        ++FPos;
    lexeme.clear();
    if (FPos >= FText.size()) return lcEnd;
    const size_t start = FPos;
    const unsigned char c = static_cast<unsigned char>(FText[FPos]);
    if (IsIdentStart(c)) {
        while (FPos < FText.size() && IsIdentChar(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
        lexeme = FText.substr(start, FPos - start);
        const std::string upper = ::AnsiUpper(lexeme);
        for (const auto& k : kKeywords)
            if (upper == k.text) return k.code;
        return lcIdent;
    }
    if (std::isdigit(c)) {
        while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
        // The separator belongs to the number only with a digit behind it, so "1." gives the
        // number 1 and then a symbol.
        if (FPos + 1 < FText.size() && FText[FPos] == DecSeparator &&
            std::isdigit(static_cast<unsigned char>(FText[FPos + 1]))) {
            ++FPos;
            while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])))
                ++FPos;
        }
        // The exponent is probed with a separate position, and FPos moves only when a digit is
        // found: "2e5" is one number, while "2e" is the number 2 followed by the identifier e.
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            size_t p = FPos + 1;
            if (p < FText.size() && (FText[p] == '+' || FText[p] == '-')) ++p;
            if (p < FText.size() && std::isdigit(static_cast<unsigned char>(FText[p]))) {
                FPos = p;
                while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])))
                    ++FPos;
            }
        }
        lexeme = FText.substr(start, FPos - start);
        return lcNumber;
    }
    // With OmitStringQuote set, a quote character is returned as a plain symbol further down.
    if ((c == '\'' || c == '"') && !OmitStringQuote) {
        ++FPos;
        for (;;) {
            if (FPos >= FText.size()) {
                // An unterminated string is no lexeme the grammar accepts.
                lexeme = FText.substr(start);
                return lcSymbol;
            }
            if (FText[FPos] == char(c)) {
                // A doubled quote is part of the string, so the scan goes on; Unquote later
                // reduces the pair to one. Only the kind of quote that opened the string can close
                // it.
                if (FPos + 1 < FText.size() && FText[FPos + 1] == char(c)) {
                    FPos += 2;
                    continue;
                }
                ++FPos;
                break;
            }
            ++FPos;
        }
        lexeme = FText.substr(start, FPos - start);
        return lcString;
    }
    ++FPos;
    lexeme = std::string(1, char(c));
    if (FPos < FText.size()) {
        const char n = FText[FPos];
        // The two-character operators are tested before the switch, or ">=" would be read as ">"
        // and "=".
        if (c == '>' && n == '=') return ++FPos, lexeme = ">=", TBoolParser::lxMoreEqual;
        if (c == '<' && n == '=') return ++FPos, lexeme = "<=", TBoolParser::lxLessEqual;
        if (c == '<' && n == '>') return ++FPos, lexeme = "<>", TBoolParser::lxNoEqual;
    }
    switch (c) {
    case '=':
        return TBoolParser::lxEqual;
    case '>':
        return TBoolParser::lxMore;
    case '<':
        return TBoolParser::lxLess;
    case '(':
        return TBoolParser::lxLeftBracket;
    case ')':
        return TBoolParser::lxRightBracket;
    case '-':
        return TBoolParser::lxMinus;
    case '+':
        return TBoolParser::lxPlus;
    case '*':
        return TBoolParser::lxMul;
    case '/':
        return TBoolParser::lxDiv;
    case '[':
        return TBoolParser::lxLeftSqBracket;
    case ']':
        return TBoolParser::lxRightSqBracket;
    default:
        return lcSymbol;
    }
}

// ---------------------------------------------------------------------------
// TCondition: parsing
// ---------------------------------------------------------------------------

TCondition::TCondition(TData* data, std::string text) : FData(data), FText(std::move(text)) {}

// The call is qualified because overrides of derived classes are out of reach here anyway: their
// part of the object is already destroyed.
TCondition::~TCondition() {
    TCondition::FreeExpression();
}

TFieldDesc* TCondition::GetField(const std::string& fieldName) {
    return FData->FindField(fieldName);
}

// Each node joins the allocation list at once, so it is released even when parsing fails before
// the node has found its place in the tree.
TExpressionNode* TCondition::AllocNode() {
    auto* node = new TExpressionNode();
    node->NextAlloc = FFirstAlloc;
    FFirstAlloc = node;
    return node;
}

// Deletes along the allocation list instead of walking the tree. BETWEEN uses its left operand
// twice, and a tree walk would delete such a shared node twice.
void TCondition::FreeExpression() {
    while (FFirstAlloc) {
        TExpressionNode* next = FFirstAlloc->NextAlloc;
        delete FFirstAlloc;
        FFirstAlloc = next;
    }
    FExpression = nullptr;
}

void TCondition::Next() {
    FCode = FParser->GetNext(FStrLexem);
}

// Rebuilds the tree from FText. Blank text leaves FExpression null, and a failed parse frees its
// nodes before the exception leaves, so no half-built tree remains.
void TCondition::CreateExpression() {
    FreeExpression();
    const size_t first = FText.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return;
    FParser = std::make_unique<TBoolParser>(FText);
    {
        platform::ScopeFail undo([&] {
            FParser.reset();
            FreeExpression();
        });
        Next();
        TExpressionNode* root = OrExpr();
        // The whole text must be used: for "a = 1 b" the grammar stops at b, and this check
        // refuses the rest.
        if (FCode != lcEnd) ExpressionError();
        // Scanning the allocation list reaches field nodes at any depth without recursion. The
        // flag is set on the root alone, so that is where it has to be read.
        for (auto* n = FFirstAlloc; n; n = n->NextAlloc)
            if (n->NodeType == ntField && n->FieldDesc &&
                (n->FieldDesc->FieldDescKind() == fdkCalculated ||
                 n->FieldDesc->FieldDescKind() == fdkInternalCalc))
                root->UseCalculatedFields = true;
        // Assigned only after all checks have passed, so FExpression does not point to a tree that
        // is still being built.
        FExpression = root;
    }
    FParser.reset();
}

namespace {
// An expression is text a user or a peer may send: its nesting is bounded so
// that neither the parser nor the evaluator can run out of stack. The bounds
// are far above what a hand-written filter needs; long AND and OR chains are
// evaluated in a loop and cost no depth.
constexpr int kMaxNesting = 256;
constexpr int kMaxDepth = 1000;

// The destructor takes the level back also when an exception passes through, so a failed parse
// does not use up part of the bound for the next one.
struct NestingLevel {
    int& Level;
    explicit NestingLevel(int& level) : Level(level) { ++Level; }
    ~NestingLevel() { --Level; }
};
} // namespace

// Depth bounds how far EvalNode recurses. An AND directly left of an AND, or an OR left of an OR,
// adds no level, because EvalNode walks such chains in a loop. "a + b + c" grows with each
// operator, as arithmetic does recurse to the left.
TExpressionNode* TCondition::Binary(TExpressionType type, TExpressionNode* left, TExpressionNode* right) {
    TExpressionNode* n = AllocNode();
    n->NodeType = type;
    n->LeftOperand = left;
    n->RightOperand = right;
    const int l = left ? left->Depth : 0;
    const int r = right ? right->Depth : 0;
    const bool chain = (type == ntAnd || type == ntOr) && left && left->NodeType == type;
    n->Depth = std::max(chain ? l : l + 1, r + 1);
    if (n->Depth > kMaxDepth) ExpressionError();
    return n;
}

TExpressionNode* TCondition::ValueNode(ExprValue value) {
    TExpressionNode* n = AllocNode();
    n->NodeType = ntValue;
    n->Value = std::move(value);
    return n;
}

// The field is looked up while parsing, so an unknown name fails when the expression is built and
// not record by record. Evaluation reads the field through FieldDesc; Value just keeps the name as
// written.
TExpressionNode* TCondition::FieldNode(const std::string& name) {
    TFieldDesc* field = GetField(name);
    if (!field) throw Exception("Field " + name + " not found");
    TExpressionNode* n = AllocNode();
    n->NodeType = ntField;
    n->FieldDesc = field;
    n->Value = ExprValue::MakeText(::AnsiToWide(name));
    return n;
}

// Entry point of the grammar. Precedence comes from the call order: OR, AND, comparison, sum,
// product, argument, each level calling the next tighter one. The loop groups to the left, which
// gives the left-leaning chains that Binary and EvalNode count on.
TExpressionNode* TCondition::OrExpr() {
    TExpressionNode* left = AndExpr();
    while (FCode == TBoolParser::lxOR) {
        Next();
        left = Binary(ntOr, left, AndExpr());
    }
    return left;
}

TExpressionNode* TCondition::AndExpr() {
    TExpressionNode* left = CompareExpr();
    while (FCode == TBoolParser::lxAND) {
        Next();
        left = Binary(ntAnd, left, CompareExpr());
    }
    return left;
}

// Takes at most one comparison: in "a = b = c" the second "=" is left over and rejected by a
// caller. Without an operator the bare operand is returned, so a Boolean field can serve as a
// condition by itself.
TExpressionNode* TCondition::CompareExpr() {
    TExpressionNode* left = MathExpr();
    auto boundStart = [this]() {
        if (!(FCode == TBoolParser::lxMinus || FCode == lcString || FCode == lcNumber)) ExpressionError();
    };
    switch (FCode) {
    case TBoolParser::lxEqual:
    case TBoolParser::lxMore:
    case TBoolParser::lxLess:
    case TBoolParser::lxMoreEqual:
    case TBoolParser::lxLessEqual:
    case TBoolParser::lxNoEqual: {
        // Maps lexeme codes to node types by their offset, so both enumerations must list these
        // six operators in the same order and without gaps.
        const auto type = TExpressionType(ntEqual + (FCode - TBoolParser::lxEqual));
        Next();
        return Binary(type, left, MathExpr());
    }
    case TBoolParser::lxLIKE:
        Next();
        return Binary(ntLike, left, MathExpr());
    case TBoolParser::lxIS:
        Next();
        if (FCode == TBoolParser::lxNULL) {
            Next();
            // IS NULL becomes an equality with a Null literal, which works because EqualityTest
            // treats two Nulls as equal.
            return Binary(ntEqual, left, ValueNode(ExprValue::MakeNull()));
        }
        if (FCode == TBoolParser::lxNOT) {
            Next();
            if (FCode != TBoolParser::lxNULL) ExpressionError();
            Next();
            return Binary(ntNoEqual, left, ValueNode(ExprValue::MakeNull()));
        }
        ExpressionError();
        return nullptr;
    case TBoolParser::lxIN:
        Next();
        if (FCode != TBoolParser::lxLeftBracket) ExpressionError();
        return Binary(ntIn, left, InList());
    case TBoolParser::lxBETWEEN: {
        Next();
        TExpressionNode* lower = MathExpr();
        // This AND belongs to BETWEEN. The lower bound is read by MathExpr, which stops at AND, so
        // AndExpr does not get to see it.
        if (FCode != TBoolParser::lxAND) ExpressionError();
        Next();
        boundStart();
        TExpressionNode* upper = MathExpr();
        // BETWEEN becomes two comparisons that share the node left: "x BETWEEN 1 AND 5" is x >= 1
        // AND x <= 5, with both ends included.
        return Binary(ntAnd, Binary(ntMoreEqual, left, lower), Binary(ntLessEqual, left, upper));
    }
    case TBoolParser::lxNOT:
        Next();
        if (FCode == TBoolParser::lxLIKE) {
            Next();
            return Binary(ntNotLike, left, MathExpr());
        }
        if (FCode == TBoolParser::lxIN) {
            Next();
            if (FCode != TBoolParser::lxLeftBracket) ExpressionError();
            return Binary(ntNotIn, left, InList());
        }
        if (FCode == TBoolParser::lxBETWEEN) {
            Next();
            boundStart();
            TExpressionNode* lower = MathExpr();
            if (FCode != TBoolParser::lxAND) ExpressionError();
            Next();
            boundStart();
            TExpressionNode* upper = MathExpr();
            // The negated form turns round both comparisons and the operator joining them: x < 1
            // OR x > 5.
            return Binary(ntOr, Binary(ntLess, left, lower), Binary(ntMore, left, upper));
        }
        ExpressionError();
        return nullptr;
    default:
        return left;
    }
}

// Each result becomes the left operand of the next operator, so 10 - 3 - 2 gives 5 and not 9.
TExpressionNode* TCondition::MathExpr() {
    TExpressionNode* left = TermExpr();
    while (FCode == TBoolParser::lxPlus || FCode == TBoolParser::lxMinus) {
        const auto type = FCode == TBoolParser::lxPlus ? ntPlus : ntMinus;
        Next();
        left = Binary(type, left, TermExpr());
    }
    return left;
}

TExpressionNode* TCondition::TermExpr() {
    TExpressionNode* left = Argument();
    while (FCode == TBoolParser::lxMul || FCode == TBoolParser::lxDiv) {
        const auto type = FCode == TBoolParser::lxMul ? ntMul : ntDiv;
        Next();
        left = Binary(type, left, Argument());
    }
    return left;
}

namespace {
// Expects a lexeme with both quotes, as GetNext returns for lcString. For 'it''s' the first quote
// of the pair is copied and the second skipped, giving it's.
std::u16string Unquote(const std::string& lexeme) {
    std::string s = lexeme.substr(1, lexeme.size() - 2);
    const char q = lexeme[0];
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] == q && i + 1 < s.size() && s[i + 1] == q) ++i;
    }
    return ::AnsiToWide(out);
}

// ntUnknown tells Argument that the lexeme does not start a function, which it reports as a syntax
// error.
TExpressionType FunctionNode(int code) {
    switch (code) {
    case TBoolParser::lxLOWER:
        return ntLower;
    case TBoolParser::lxUPPER:
        return ntUpper;
    case TBoolParser::lxYEAR:
        return ntYear;
    case TBoolParser::lxMONTH:
        return ntMonth;
    case TBoolParser::lxDAY:
        return ntDay;
    case TBoolParser::lxHOUR:
        return ntHour;
    case TBoolParser::lxMINUTE:
        return ntMinute;
    case TBoolParser::lxSECOND:
        return ntSecond;
    case TBoolParser::lxDATE:
        return ntDate;
    case TBoolParser::lxTIME:
        return ntTime;
    case TBoolParser::lxTRIM:
        return ntTrim;
    case TBoolParser::lxTRIMLEFT:
        return ntTrimLeft;
    case TBoolParser::lxTRIMRIGHT:
        return ntTrimRight;
    default:
        return ntUnknown;
    }
}

// Returns local time as a day count with a fraction. tm_gmtoff is added before the split into
// whole days and the rest, so the day changes at local midnight. 25569 turns days counted from
// 1970 into the date count used here; at 06:00 the fraction is 0.25.
double NowAsDateTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const double days = double(t + local.tm_gmtoff) / 86400.0;
    return std::floor(days) + 25569 +
           (std::fmod(double(t + local.tm_gmtoff), 86400.0) * 1000 + double(ms)) / MSecsPerDay;
}
} // namespace

// Digits alone give an Int if they fit 64 bits, and other numbers give a Double. So
// 9223372036854775807 stays exact, while 9223372036854775808 is parsed again as a Double.
ExprValue TCondition::NumberValue(const std::string& text) const {
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
        // earlier call must be removed first.
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (errno != ERANGE) return ExprValue::MakeInt(v);
    }
    std::string s = text;
    for (char& c : s)
        if (c == ',') c = '.';
    return ExprValue::MakeDouble(std::strtod(s.c_str(), nullptr));
}

// Parses one operand and leaves the lexeme after it as the current one. Brackets, signs and NOT
// come back to this method, so the nesting bound is checked here: with 256 calls active, the next
// one raises.
TExpressionNode* TCondition::Argument() {
    if (FNesting >= kMaxNesting) ExpressionError();
    const NestingLevel level(FNesting);
    switch (FCode) {
    case TBoolParser::lxLeftBracket: {
        Next();
        TExpressionNode* n = OrExpr();
        if (FCode != TBoolParser::lxRightBracket) ExpressionError();
        Next();
        return n;
    }
    case TBoolParser::lxMinus: {
        Next();
        if (!(FCode == TBoolParser::lxLeftBracket || FCode == TBoolParser::lxPlus || FCode == lcNumber ||
              FCode == lcIdent))
            ExpressionError();
        // A leading minus becomes a multiplication by -1, which works for fields and brackets as
        // well as for numbers.
        return Binary(ntMul, ValueNode(ExprValue::MakeInt(-1)), Argument());
    }
    case TBoolParser::lxPlus:
        Next();
        if (!(FCode == TBoolParser::lxLeftBracket || FCode == TBoolParser::lxMinus ||
              FCode == TBoolParser::lxPlus || FCode == lcNumber || FCode == lcIdent))
            ExpressionError();
        return Argument();
    case TBoolParser::lxNOT: {
        Next();
        // NOT takes just the next argument. "NOT Name LIKE 'A%'" is therefore built as (NOT Name)
        // LIKE 'A%', a shape that EvalNode recognizes and turns into a negated match.
        TExpressionNode* n = AllocNode();
        n->NodeType = ntNot;
        n->LeftOperand = Argument();
        n->Depth = n->LeftOperand->Depth + 1;
        if (n->Depth > kMaxDepth) ExpressionError();
        return n;
    }
    case TBoolParser::lxLeftSqBracket: {
        std::string name;
        // The raw read must come before Next(), since the lexer would split the name. This is what
        // allows spaces and keywords inside brackets.
        if (!FParser->ReadRawUntil(']', name)) ExpressionError();
        TExpressionNode* n = FieldNode(name);
        Next();
        return n;
    }
    case lcIdent: {
        std::string name = FStrLexem;
        Next();
        // The pieces of a dotted name are joined again, so "Orders.Id" is looked up as one name.
        while (FCode == lcSymbol && FStrLexem == ".") {
            Next();
            if (FCode != lcIdent) ExpressionError();
            name += "." + FStrLexem;
            Next();
        }
        return FieldNode(name);
    }
    case lcString: {
        TExpressionNode* n = ValueNode(ExprValue::MakeText(Unquote(FStrLexem)));
        Next();
        return n;
    }
    case lcNumber: {
        TExpressionNode* n = ValueNode(NumberValue(FStrLexem));
        Next();
        return n;
    }
    case TBoolParser::lxTRUE:
    case TBoolParser::lxFALSE: {
        TExpressionNode* n = ValueNode(ExprValue::MakeBool(FCode == TBoolParser::lxTRUE));
        Next();
        return n;
    }
    case TBoolParser::lxNULL:
        Next();
        return ValueNode(ExprValue::MakeNull());
    case TBoolParser::lxGETDATE:
        Next();
        // The moment is fixed when the expression is built. Records are compared with this same
        // time until CreateExpression runs again.
        return ValueNode(ExprValue::MakeDate(NowAsDateTime()));
    default:
        break;
    }
    const TExpressionType fn = FunctionNode(FCode);
    if (fn == ntUnknown) ExpressionError();
    Next();
    if (FCode != TBoolParser::lxLeftBracket) ExpressionError();
    Next();
    TExpressionNode* arg = nullptr;
    // A function takes one undotted field name or one string literal, not a nested expression.
    if (FCode == lcIdent)
        arg = FieldNode(FStrLexem);
    else if (FCode == lcString)
        arg = ValueNode(ExprValue::MakeText(Unquote(FStrLexem)));
    else
        ExpressionError();
    Next();
    if (FCode != TBoolParser::lxRightBracket) ExpressionError();
    Next();
    TExpressionNode* f = AllocNode();
    f->NodeType = fn;
    // The function hangs below its argument, and the argument is returned: UPPER(Name) is a field
    // node whose LeftOperand has the type ntUpper. LeafValue applies it after reading the field.
    arg->LeftOperand = f;
    return arg;
}

TExpressionNode* TCondition::InList() {
    // Current lexeme is the "(" after IN. Numbers in the list use ".".
    FParser->DecSeparator = '.';
    // The whole list becomes a single literal node of kind Array. An empty list is a syntax error,
    // because ")" is neither a string nor a number.
    ExprValue list;
    list.kind = ExprValue::Array;
    Next();
    for (;;) {
        std::string sign;
        if (FCode == TBoolParser::lxMinus || FCode == TBoolParser::lxPlus) {
            sign = FStrLexem;
            Next();
        }
        if (FCode == lcString) {
            // Strings keep a sign prefix and their doubled apostrophes.
            std::string s = FStrLexem.substr(1, FStrLexem.size() - 2);
            list.items.push_back(ExprValue::MakeText(::AnsiToWide(sign + s)));
        } else if (FCode == lcNumber) {
            ExprValue v = NumberValue(FStrLexem);
            if (sign == "-") {
                // The negation cannot overflow: the lexeme holds no sign, so v.i is at least 0.
                if (v.kind == ExprValue::Int)
                    v.i = -v.i;
                else
                    v.d = -v.d;
            }
            list.items.push_back(v);
        } else {
            ExpressionError();
        }
        Next();
        if (FCode == lcSymbol && FStrLexem == ",") {
            Next();
            continue;
        }
        if (FCode == TBoolParser::lxRightBracket) break;
        ExpressionError();
    }
    Next();
    return ValueNode(std::move(list));
}

// ---------------------------------------------------------------------------
// Constraints
// ---------------------------------------------------------------------------

TConstraint::TConstraint(TData* data, std::string text, std::string constraintErrorMessage,
                         bool useCreateExpression)
    : TCondition(data, std::move(text)), FErrorMessage(std::move(constraintErrorMessage)) {
    if (useCreateExpression) TConstraint::CreateExpression();
}

void TConstraint::CreateExpression() {
    FComplexConstraint = false;
    TCondition::CreateExpression();
}

// Also forgets the alias, so that a new text can introduce another name for the field.
void TConstraint::FreeExpression() {
    TCondition::FreeExpression();
    FComplexConstraint = false;
    FAlias.clear();
}

TFieldConstraint::TFieldConstraint(TData* data, std::string text, std::string constraintErrorMessage,
                                   TFieldDesc* field, bool useCreateExpression)
    : TConstraint(data, std::move(text), std::move(constraintErrorMessage), false), FField(field) {
    // The base class is told not to parse, and parsing starts here instead. While the base
    // constructor runs, a virtual call would not reach this class's GetField, and FField would not
    // be set yet.
    if (useCreateExpression) CreateExpression();
}

// Resolves names inside the constraint of one field. A known field other than FField marks the
// constraint as complex. The first unknown name becomes an alias of FField, so "x > 0 AND x < 10"
// tests the field itself; a different unknown name after that gives null, which FieldNode reports
// as not found.
TFieldDesc* TFieldConstraint::GetField(const std::string& fieldName) {
    if (TFieldDesc* f = FData->FindField(fieldName)) {
        if (!FField || !SameFieldName(f->Name(), FField->Name())) FComplexConstraint = true;
        return f;
    }
    if (FAlias.empty()) {
        FAlias = fieldName;
        return FField;
    }
    return SameFieldName(fieldName, FAlias) ? FField : nullptr;
}

// ---------------------------------------------------------------------------
// Mask matching
// ---------------------------------------------------------------------------

namespace {
// One step of a mask: a wildcard, or one character to match (a literal, an
// escaped wildcard, or "_" for any).
struct MaskStep {
    enum Kind { Star, Any, Literal } kind;
    char16_t c;
    size_t width;
};

// A backslash escapes only the wildcards and itself, giving a step of width 2. Before any other
// character, or at the end of the mask, it stands for itself: "\%" matches a percent sign, "\a"
// matches a backslash and an a.
MaskStep StepAt(std::u16string_view m, size_t j) {
    const char16_t c = m[j];
    if (c == u'\\' && j + 1 < m.size() &&
        (m[j + 1] == u'*' || m[j + 1] == u'%' || m[j + 1] == u'_' || m[j + 1] == u'\\'))
        return {MaskStep::Literal, m[j + 1], 2};
    if (c == u'*' || c == u'%') return {MaskStep::Star, c, 1};
    if (c == u'_') return {MaskStep::Any, c, 1};
    return {MaskStep::Literal, c, 1};
}
} // namespace

// Matches in one pass with a single back-track point: on a mismatch only the
// latest wildcard takes one more character. Earlier wildcards never need to,
// since everything between two wildcards matches single characters; so the
// cost is at most text length x mask length, whatever the mask.
bool MatchesMask(std::u16string_view text, std::u16string_view mask) {
    size_t i = 0, j = 0;
    size_t starJ = std::u16string_view::npos, starI = 0;
    while (i < text.size()) {
        if (j < mask.size()) {
            const MaskStep step = StepAt(mask, j);
            if (step.kind == MaskStep::Star) {
                // Notes where the mask goes on after the star and where the text stands; the star
                // matches nothing at first.
                starJ = j + 1;
                starI = i;
                j = starJ;
                continue;
            }
            if (step.kind == MaskStep::Any || text[i] == step.c) {
                ++i;
                j += step.width;
                continue;
            }
        }
        if (starJ == std::u16string_view::npos) return false;
        // The star takes one more character and the rest is tried again. With text "aab" and mask
        // "*ab", the b fails on the second a, starI becomes 1, and the match then succeeds from
        // there.
        i = ++starI;
        j = starJ;
    }
    // Stars left over match the empty rest, so "ab" fits "ab*". Any other step left over makes the
    // match fail.
    while (j < mask.size() && StepAt(mask, j).kind == MaskStep::Star)
        ++j;
    return j == mask.size();
}

// ---------------------------------------------------------------------------
// Field values as the evaluator sees them
// ---------------------------------------------------------------------------

namespace {

template <class T> T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

ExprValue TextValue(std::u16string s, bool trim) {
    if (trim)
        while (!s.empty() && (s.back() == u' ' || s.back() == 0))
            s.pop_back();
    return ExprValue::MakeText(std::move(s));
}

// Values above the signed 64-bit range become a Double, which may round them.
ExprValue UInt64Value(std::uint64_t v) {
    if (v <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return ExprValue::MakeInt(std::int64_t(v));
    return ExprValue::MakeDouble(double(v));
}

// A value in record-buffer form; `len` is the length prefix when the type
// has one.
ExprValue RecordValue(TData& data, const TFieldDesc& field, const void* buf, int len, bool useRollback) {
    const TDataType t = field.DataType();
    // Fixed and varying text have separate trim settings. With trimming on, trailing blanks do not
    // take part in comparisons.
    const bool trim = field.Fixed() ? data.TrimFixedChar() : data.TrimVarChar();
    switch (t) {
    case dtString:
    case dtFixedChar:
        return TextValue(::AnsiToWide({static_cast<const char*>(buf), size_t(len)}), trim);
    case dtExtString: {
        // The record holds a pointer here; a null pointer reads as empty text, not as Null.
        const char* p = Load<const char*>(buf);
        return TextValue(p ? ::AnsiToWide({p, size_t(len)}) : std::u16string(), trim);
    }
    case dtWideString:
    case dtFixedWideChar:
        return TextValue(std::u16string(static_cast<const char16_t*>(buf), size_t(len)), trim);
    case dtExtWideString: {
        const char16_t* p = Load<const char16_t*>(buf);
        return TextValue(p ? std::u16string(p, size_t(len)) : std::u16string(), trim);
    }
    case dtInt8:
        return ExprValue::MakeInt(Load<std::int8_t>(buf));
    case dtInt16:
        return ExprValue::MakeInt(Load<std::int16_t>(buf));
    case dtInt32:
        return ExprValue::MakeInt(Load<std::int32_t>(buf));
    case dtInt64:
        return ExprValue::MakeInt(Load<std::int64_t>(buf));
    case dtUInt8:
        return ExprValue::MakeInt(Load<std::uint8_t>(buf));
    case dtUInt16:
        return ExprValue::MakeInt(Load<std::uint16_t>(buf));
    case dtUInt32:
        return ExprValue::MakeInt(Load<std::uint32_t>(buf));
    case dtUInt64:
        return UInt64Value(Load<std::uint64_t>(buf));
    case dtSingle:
        return ExprValue::MakeDouble(Load<float>(buf));
    case dtFloat:
    case dtCurrency:
        return ExprValue::MakeDouble(Load<double>(buf));
    case dtExtended: {
        long double v = 0;
        std::memcpy(&v, buf, 10);
        return ExprValue::MakeDouble(double(v));
    }
    case dtBCD:
        // The integer counts ten-thousandths: 12345 stands for 1.2345.
        return ExprValue::MakeDouble(double(Load<std::int64_t>(buf)) / 10000.0);
    case dtFMTBCD:
        return ExprValue::MakeDouble(storage_detail::BcdToDouble(buf));
    case dtDate:
    case dtTime:
    case dtDateTime:
        return ExprValue::MakeDate(Load<double>(buf));
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset:
        return ExprValue::MakeDate(::SQLTimeStampToDateTime(Load<TSQLTimeStamp>(buf)));
    case dtBoolean:
        return ExprValue::MakeBool(Load<std::uint16_t>(buf) != 0);
    case dtBytes:
    case dtVarBytes: {
        ExprValue v{ExprValue::Bytes};
        const auto* p = static_cast<const std::uint8_t*>(buf);
        v.bytes.assign(p, p + len);
        return v;
    }
    case dtExtVarBytes: {
        ExprValue v{ExprValue::Bytes};
        const auto* p = Load<const std::uint8_t*>(buf);
        // The block begins with its own 16-bit count, so len is not used. A null pointer leaves
        // the value with no bytes.
        if (p) v.bytes.assign(p + 2, p + 2 + Load<std::uint16_t>(p));
        return v;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
        auto* blob = static_cast<TBlob*>(TSharedObject::FromHandle(Load<void*>(buf)));
        if (!blob) return ExprValue::MakeNull();
        // As in GetDataAsVariant, the blob's mode is changed only if it was off, and the guard
        // below puts it back even if reading throws.
        const bool rollback = useRollback && !blob->UseRollback() && blob->CanRollback();
        if (rollback) blob->SetUseRollback(true);
        ExprValue v;
        {
            platform::ScopeExit cleanup([&] {
                if (rollback) blob->SetUseRollback(false);
            });
            if (blob->IsNull())
                v = ExprValue::MakeNull();
            else if (t == dtBlob) {
                v.kind = ExprValue::Bytes;
                v.bytes = blob->AsBytes();
            } else {
                v = ExprValue::MakeText(blob->AsWideString());
            }
        }
        return v;
    }
    case dtGuid:
        if (len == 0) return ExprValue::MakeText(u"{00000000-0000-0000-0000-000000000000}");
        return ExprValue::MakeText(::AnsiToWide({static_cast<const char*>(buf), size_t(len)}));
    default:
        throw EConvertError("Cannot convert type " + std::to_string(t));
    }
}

// A value in native field-data form (the value about to be stored).
ExprValue NativeValue(TData& data, const TFieldDesc& field, const void* value, int len) {
    // A value about to be stored has another layout than in the record for some types: text lies
    // directly in the buffer even for the Ext types, and dates are integers or milliseconds. Types
    // not listed here go to RecordValue. Text is not trimmed.
    switch (field.DataType()) {
    case dtString:
    case dtExtString:
    case dtFixedChar:
        return TextValue(::AnsiToWide({static_cast<const char*>(value), size_t(len)}), false);
    case dtWideString:
    case dtExtWideString:
    case dtFixedWideChar:
        return TextValue(std::u16string(static_cast<const char16_t*>(value), size_t(len)), false);
    case dtDate:
        return ExprValue::MakeDate(double(Load<std::int32_t>(value) - DateDelta));
    case dtTime:
        // Milliseconds since midnight become a fraction of a day: 21600000 gives 0.25.
        return ExprValue::MakeDate(Load<std::int32_t>(value) / MSecsPerDay);
    case dtDateTime:
        return ExprValue::MakeDate(TimeStampToDateTime(MSecsToTimeStamp(std::round(Load<double>(value)))));
    case dtVarBytes:
    case dtExtVarBytes: {
        ExprValue v{ExprValue::Bytes};
        const auto* p = static_cast<const std::uint8_t*>(value);
        // Here both types start with a 16-bit count. In a record, dtVarBytes has no count in its
        // data and relies on the field's length.
        v.bytes.assign(p + 2, p + 2 + Load<std::uint16_t>(p));
        return v;
    }
    case dtBytes: {
        ExprValue v{ExprValue::Bytes};
        const auto* p = static_cast<const std::uint8_t*>(value);
        v.bytes.assign(p, p + len);
        return v;
    }
    default:
        return RecordValue(data, field, value, len, false);
    }
}

} // namespace

ExprValue TData::GetFieldValue(const TFieldDesc& field, void* recBuf, bool useRollback) {
    // The flag is tested first, as the data bytes of a null field say nothing about its value.
    if (GetNull(field, recBuf)) return ExprValue::MakeNull();
    std::uint16_t* lenPtr;
    const std::uint8_t* buf = GetDataBuf(recBuf, field, lenPtr);
    return RecordValue(*this, field, buf, storage_detail::LoadLen(lenPtr), useRollback);
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

namespace {

// State of one evaluation, handed down the recursion by reference. The first members say where
// values come from, while calcFieldUsed and nullKept carry findings back up.
struct EvalContext {
    TData& data;
    void* recBuf;
    bool useRollback;
    // When this field is read during a constraint check, the value at valuePtr takes the place of
    // the stored one.
    const TFieldDesc* constraintField;
    const void* valuePtr;
    int valueLen;
    bool constraintNull; // the constrained field is being set to null
    bool& calcFieldUsed;
    bool nullKept = false; // a Null that must stay Null (calculated field, function of Null)
};

bool IsDateField(const TExpressionNode* n) {
    return n && n->NodeType == ntField && n->FieldDesc &&
           (n->FieldDesc->DataType() == dtDate || n->FieldDesc->DataType() == dtTime ||
            n->FieldDesc->DataType() == dtDateTime);
}

bool IsFloatField(const TExpressionNode* n) {
    return n && n->NodeType == ntField && n->FieldDesc &&
           (n->FieldDesc->DataType() == dtSingle || n->FieldDesc->DataType() == dtFloat ||
            n->FieldDesc->DataType() == dtCurrency);
}

// Returns -1, 0 or 1. Two texts compare by their UTF-16 units, a date with a text parses the text
// as a date, and bytes compare only with bytes. Other mixed kinds meet as doubles, so the text
// "10" is greater than the number 9. Callers handle Null first, because AsDouble raises on it.
int CompareValues(const ExprValue& a, const ExprValue& b) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (a.kind == ExprValue::Text && b.kind == ExprValue::Text) return cmp(a.s, b.s);
    if (a.kind == ExprValue::Bytes || b.kind == ExprValue::Bytes) {
        if (a.kind != b.kind) CastError(KindName(a.kind), KindName(b.kind));
        return cmp(a.bytes, b.bytes);
    }
    // Integers are compared as such, since doubles cannot tell neighbouring values apart beyond
    // 2^53.
    if (a.kind == ExprValue::Int && b.kind == ExprValue::Int) return cmp(a.i, b.i);
    if (a.kind == ExprValue::Bool && b.kind == ExprValue::Bool) return cmp(int(a.b), int(b.b));
    if ((a.kind == ExprValue::Date && b.kind == ExprValue::Text) ||
        (a.kind == ExprValue::Text && b.kind == ExprValue::Date)) {
        double other;
        const ExprValue& t = a.kind == ExprValue::Text ? a : b;
        if (!ParseDateTime(t.s, other)) CastError("UnicodeString", "Date");
        return a.kind == ExprValue::Text ? cmp(other, b.d) : cmp(a.d, other);
    }
    return cmp(a.AsDouble(), b.AsDouble());
}

// Null equals Null and nothing else. There is no unknown result as in SQL, and IS NULL depends on
// that.
bool VariantEquals(const ExprValue& a, const ExprValue& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    return CompareValues(a, b) == 0;
}

// Computes with years that start in March, so a leap day falls at the end of a year, and corrects
// month and year at the end. For ts.Date 719163, z is 719468, era 4, doe 135080, yoe 369 and doy
// 306; mp is then 10, which gives day 1, month 1 and the year 1969 + 1 = 1970.
void DecodeDate(double dt, int& y, int& m, int& d, int& hh, int& nn, int& ss) {
    const TTimeStamp ts = DateTimeToTimeStamp(dt);
    std::int64_t z = std::int64_t(ts.Date) - 719163 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int(yoe) + int(era * 400);
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
    hh = ts.Time / 3600000;
    nn = ts.Time / 60000 % 60;
    ss = ts.Time / 1000 % 60;
}

double AsDateTime(const ExprValue& v) {
    if (v.kind == ExprValue::Text) {
        double d;
        if (!ParseDateTime(v.s, d)) CastError("UnicodeString", "Date");
        return d;
    }
    return v.AsDouble();
}

// Expects a value that is not Null; LeafValue makes sure of that. The date functions also accept
// text that ParseDateTime can read.
ExprValue ApplyFunction(TExpressionType fn, const ExprValue& v) {
    auto trimLeft = [](std::u16string s) {
        size_t p = 0;
        // Counts everything up to the space character as blank, so tabs and line breaks are
        // trimmed too.
        while (p < s.size() && s[p] <= u' ')
            ++p;
        return s.substr(p);
    };
    auto trimRight = [](std::u16string s) {
        while (!s.empty() && s.back() <= u' ')
            s.pop_back();
        return s;
    };
    int y, m, d, hh, nn, ss;
    switch (fn) {
    case ntLower:
        return ExprValue::MakeText(::AnsiToWide(::AnsiLower(::WideToAnsi(v.AsText()))));
    case ntUpper:
        return ExprValue::MakeText(::WideUpper(v.AsText()));
    case ntYear:
    case ntMonth:
    case ntDay:
    case ntHour:
    case ntMinute:
    case ntSecond: {
        DecodeDate(AsDateTime(v), y, m, d, hh, nn, ss);
        const int parts[] = {y, m, d, hh, nn, ss};
        // Picks the part by offset, so the node types from ntYear to ntSecond must stay
        // consecutive and in the order of parts.
        return ExprValue::MakeInt(std::uint16_t(parts[fn - ntYear]));
    }
    case ntDate:
        return ExprValue::MakeDate(std::trunc(AsDateTime(v)));
    case ntTime: {
        const double dt = AsDateTime(v);
        // The absolute value keeps the time of day positive for negative date values: -1.25 gives
        // 0.25.
        return ExprValue::MakeDate(std::fabs(dt - std::trunc(dt)));
    }
    case ntTrim:
        return ExprValue::MakeText(trimRight(trimLeft(v.AsText())));
    case ntTrimLeft:
        return ExprValue::MakeText(trimLeft(v.AsText()));
    case ntTrimRight:
        return ExprValue::MakeText(trimRight(v.AsText()));
    default:
        return v;
    }
}

ExprValue EvalNode(TExpressionNode* node, EvalContext& ctx);

ExprValue ReadField(TExpressionNode* node, EvalContext& ctx) {
    const TFieldDesc& field = *node->FieldDesc;
    const bool calc = field.FieldDescKind() == fdkCalculated || field.FieldDescKind() == fdkInternalCalc;
    if (calc) ctx.calcFieldUsed = true;
    ExprValue v;
    // Fields are matched by address, so constraintField must be the very descriptor that the
    // expression's nodes point to.
    if (ctx.constraintField == &field && (ctx.valuePtr || ctx.constraintNull)) {
        v = ctx.valuePtr ? NativeValue(ctx.data, field, ctx.valuePtr, ctx.valueLen) : ExprValue::MakeNull();
    } else if (field.FieldDescKind() == fdkCalculated && ctx.valuePtr) {
        // The value buffer is a whole record with calculated area.
        v = ctx.data.GetFieldValue(field, const_cast<void*>(ctx.valuePtr), ctx.useRollback);
    } else {
        v = ctx.data.GetFieldValue(field, ctx.recBuf, ctx.useRollback);
    }
    // A Null from a calculated field is marked so that Eval passes it on instead of turning it
    // into false.
    if (calc && v.IsNull()) ctx.nullKept = true;
    return v;
}

// The value of a field or literal with its attached function.
ExprValue LeafValue(TExpressionNode* node, EvalContext& ctx) {
    // Works on a copy: the tree is reused for further records, and functions or upper-casing must
    // not alter its literals.
    ExprValue v = node->NodeType == ntField ? ReadField(node, ctx) : node->Value;
    if (node->LeftOperand) {
        if (v.IsNull())
            ctx.nullKept = true;
        else
            v = ApplyFunction(node->LeftOperand->NodeType, v);
    }
    return v;
}

bool IsArithmetic(TExpressionType t) {
    return t == ntPlus || t == ntMinus || t == ntMul || t == ntDiv;
}

// Only NOT, arithmetic, fields and literals give an operand. Other nodes, such as a comparison in
// brackets, yield an Empty value.
ExprValue OperandValue(TExpressionNode* node, EvalContext& ctx) {
    if (!node) return {};
    if (node->NodeType == ntNot || IsArithmetic(node->NodeType)) return EvalNode(node, ctx);
    if (node->NodeType == ntField || node->NodeType == ntValue) return LeafValue(node, ctx);
    return {};
}

// Goes into items as well, so the strings of an IN list are covered.
void UpperIfText(ExprValue& v) {
    if (v.kind == ExprValue::Text) v.s = ::WideUpper(v.s);
    for (auto& item : v.items)
        UpperIfText(item);
}

// EvalNode has already dealt with Null operands. "+" joins two texts, and other kinds meet as
// numbers. Division works in floating point, so 7 / 2 is 3.5, and dividing by zero gives an
// infinity or NaN instead of raising.
ExprValue Arithmetic(TExpressionType type, const ExprValue& a, const ExprValue& b) {
    if (type == ntPlus && a.kind == ExprValue::Text && b.kind == ExprValue::Text)
        return ExprValue::MakeText(a.s + b.s);
    if (type == ntDiv) {
        const double x = a.AsDouble(), y = b.AsDouble();
        if (y == 0) {
            if (x == 0) return ExprValue::MakeDouble(std::numeric_limits<double>::quiet_NaN());
            return ExprValue::MakeDouble(x > 0 ? std::numeric_limits<double>::infinity()
                                               : -std::numeric_limits<double>::infinity());
        }
        return ExprValue::MakeDouble(x / y);
    }
    const bool isDate = a.kind == ExprValue::Date || b.kind == ExprValue::Date;
    if (a.kind == ExprValue::Int && b.kind == ExprValue::Int) {
        // A result beyond 64 bits is computed in floating point instead.
        std::int64_t r;
        const bool overflow = type == ntPlus    ? __builtin_add_overflow(a.i, b.i, &r)
                              : type == ntMinus ? __builtin_sub_overflow(a.i, b.i, &r)
                                                : __builtin_mul_overflow(a.i, b.i, &r);
        if (!overflow) return ExprValue::MakeInt(r);
    }
    const double x = a.AsDouble(), y = b.AsDouble();
    const double r = type == ntPlus ? x + y : type == ntMinus ? x - y : x * y;
    // A date plus or minus a number stays a date; a product does not.
    return isDate && type != ntMul ? ExprValue::MakeDate(r) : ExprValue::MakeDouble(r);
}

bool EqualityTest(const ExprValue& v, const ExprValue& x, TExpressionNode* node, EvalContext& ctx,
                  bool likeNegated) {
    const bool like = node->NodeType == ntLike || node->NodeType == ntNotLike;
    // Unless FilterNoPartialCompare is set, "=" on text also treats the right side as a mask, so
    // Name = 'A*' matches Abc. LIKE uses the mask in either case.
    const bool partial = !ctx.data.FilterNoPartialCompare() || like;
    // A Null on either side is a test for nullness, never a mask match: an
    // empty text is not NULL.
    if (!v.IsNull() && !x.IsNull() && partial &&
        ((v.kind == ExprValue::Text && x.kind != ExprValue::Date) ||
         (x.kind == ExprValue::Text && node->NodeType != ntEqual))) {
        const bool m = MatchesMask(v.AsText(), x.AsText());
        return likeNegated ? !m : m;
    }
    // The tolerance applies only where a floating-point field takes part. The stored 0.1 of a
    // dtSingle field, for instance, is not the same double as the literal 0.1. A delta of 0 turns
    // it off.
    if ((IsFloatField(node->LeftOperand) || IsFloatField(node->RightOperand)) && DoubleValueDelta > 0 &&
        v.IsNumeric() && x.IsNumeric())
        return std::fabs(v.AsDouble() - x.AsDouble()) <= DoubleValueDelta;
    const TExpressionNode* left = node->LeftOperand;
    if (left && left->NodeType == ntField && left->FieldDesc && left->FieldDesc->DataType() == dtBoolean) {
        if (v.IsNull() || x.IsNull()) return VariantEquals(v, x);
        // Both sides are reduced to true or false, so a Boolean field can be compared with 1, -1
        // or 'true' alike.
        auto asBool = [](const ExprValue& e) {
            if (e.kind == ExprValue::Bool) return e.b;
            if (e.kind == ExprValue::Text) {
                const std::string t = ::AnsiUpper(::WideToAnsi(e.s));
                if (t == "TRUE") return true;
                if (t == "FALSE") return false;
            }
            return e.AsDouble() != 0;
        };
        return asBool(v) == asBool(x);
    }
    // Dates are compared in whole milliseconds, so tiny rounding differences do not make equal
    // times differ.
    if (v.kind == ExprValue::Date && x.kind == ExprValue::Date)
        return std::llround(v.d * MSecsPerDay) == std::llround(x.d * MSecsPerDay);
    return VariantEquals(v, x);
}

ExprValue EvalNode(TExpressionNode* node, EvalContext& ctx) {
    switch (node->NodeType) {
    case ntAnd:
    case ntOr: {
        // "a AND b AND c" is a chain down the left operands: it is walked in
        // a loop, left to right, stopping at the first operand that decides.
        const TExpressionType type = node->NodeType;
        std::vector<TExpressionNode*> operands;
        TExpressionNode* n = node;
        for (; n->NodeType == type; n = n->LeftOperand)
            operands.push_back(n->RightOperand);
        // The leftmost operand is added last, so the list is in reverse: for "a AND b AND c" it
        // holds c, b, a, and the loop below runs it backwards.
        operands.push_back(n);
        const bool decides = type == ntOr;
        for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
            const ExprValue v = EvalNode(*it, ctx);
            // Only a Boolean true counts as true here. Null or a number counts as false, so a Null
            // operand ends an AND with false and lets an OR go on.
            if ((v.kind == ExprValue::Bool && v.b) == decides) return ExprValue::MakeBool(decides);
        }
        return ExprValue::MakeBool(!decides);
    }
    case ntNot: {
        const ExprValue v = EvalNode(node->LeftOperand, ctx);
        if (v.IsNull()) return ExprValue::MakeNull(); // NOT of an unknown stays unknown
        // Unlike an operand of AND or OR, a number is accepted here and counts as true when it is
        // not 0.
        return ExprValue::MakeBool(!(v.kind == ExprValue::Bool ? v.b : v.AsDouble() != 0));
    }
    case ntField:
    case ntValue:
        return LeafValue(node, ctx);
    default:
        break;
    }
    const TExpressionType type = node->NodeType;
    // The range test needs the six comparison types to be consecutive, from ntEqual to ntNoEqual.
    const bool compare = type >= ntEqual && type <= ntNoEqual;
    const bool like = type == ntLike || type == ntNotLike;
    const bool in = type == ntIn || type == ntNotIn;
    if (!compare && !like && !in && !IsArithmetic(type))
        MEMDATA_ASSERT(false, "Unknown expression node " + std::to_string(int(type)));

    bool likeNegated = false;
    ExprValue left;
    // Handles "NOT Name LIKE ..." as Argument builds it: the value below the NOT is matched and
    // the match result is negated, instead of negating the text itself.
    if (like && node->LeftOperand && node->LeftOperand->NodeType == ntNot) {
        left = OperandValue(node->LeftOperand->LeftOperand, ctx);
        likeNegated = true;
    } else {
        left = OperandValue(node->LeftOperand, ctx);
    }
    ExprValue right = OperandValue(node->RightOperand, ctx);

    // Text compared with a date field is parsed as a date before any comparison, so it is not used
    // as a mask. Text that is no date raises.
    if (IsDateField(node->LeftOperand) && right.kind == ExprValue::Text)
        right = ExprValue::MakeDate(AsDateTime(right));
    if (IsDateField(node->RightOperand) && left.kind == ExprValue::Text)
        left = ExprValue::MakeDate(AsDateTime(left));
    if (ctx.data.FilterCaseInsensitive()) {
        UpperIfText(left);
        UpperIfText(right);
    }

    if (IsArithmetic(type)) {
        if (left.IsNull() || right.IsNull()) {
            // A Null result normally ends as false in Eval. Once a calculated field has been read,
            // it is kept as Null.
            if (ctx.calcFieldUsed) ctx.nullKept = true;
            return ExprValue::MakeNull();
        }
        return Arithmetic(type, left, right);
    }
    if (type == ntMore || type == ntLess || type == ntMoreEqual || type == ntLessEqual) {
        // Ordering against Null is false in both directions: for a Null x, neither x < 5 nor x >=
        // 5 holds.
        if (left.IsNull() || right.IsNull()) return ExprValue::MakeBool(false);
        const int c = CompareValues(left, right);
        const bool r = type == ntMore        ? c > 0
                       : type == ntLess      ? c < 0
                       : type == ntMoreEqual ? c >= 0
                                             : c <= 0;
        return ExprValue::MakeBool(r);
    }
    bool result = false;
    if (in) {
        for (const auto& item : right.items)
            if (EqualityTest(left, item, node, ctx, false)) {
                result = true;
                break;
            }
    } else {
        result = EqualityTest(left, right, node, ctx, likeNegated);
    }
    // The inversion comes last, after the rules for Null. A Null field is thus different from 5,
    // and IS NOT NULL is the inverted test for Null.
    if (type == ntNoEqual || type == ntNotLike || type == ntNotIn) result = !result;
    return ExprValue::MakeBool(result);
}

} // namespace

ExprValue TData::Eval(TExpressionNode* node) {
    bool calcFieldUsed = false;
    return Eval(node, nullptr, nullptr, 0, calcFieldUsed);
}

// Evaluates against the record in ExpressionRecBuf, which the caller has to set beforehand. A
// missing expression gives false.
ExprValue TData::Eval(TExpressionNode* node, const TFieldDesc* constraintField, const void* valuePtr,
                      int valueLen, bool& calcFieldUsed) {
    calcFieldUsed = false;
    if (!node) return ExprValue::MakeBool(false);
    EvalContext ctx{*this, ExpressionRecBuf, FFilterUseRollBack, constraintField, valuePtr, valueLen,
                    false, calcFieldUsed};
    ExprValue v = EvalNode(node, ctx);
    // Null counts as false unless nullKept marks one that callers should see, such as that of a
    // calculated field.
    if (v.IsNull() && !ctx.nullKept) return ExprValue::MakeBool(false);
    return v;
}

void TData::Eval(TExpressionNode* node, bool& calcFieldUsed, Variant& value) {
    const ExprValue v = Eval(node, nullptr, nullptr, 0, calcFieldUsed);
    switch (v.kind) {
    case ExprValue::Null:
        value = Null();
        break;
    case ExprValue::Empty:
        value = Variant();
        break;
    case ExprValue::Bool:
        value = Variant(v.b);
        break;
    case ExprValue::Int:
        value = Variant(static_cast<long long>(v.i));
        break;
    case ExprValue::Double:
        value = Variant(v.d);
        break;
    case ExprValue::Date:
        value = Variant::FromDate(v.d);
        break;
    case ExprValue::Text:
        value = Variant(std::u16string_view(v.s));
        break;
    case ExprValue::Bytes:
        value = Variant::FromBytes(v.bytes);
        break;
    case ExprValue::Array:
        value = Variant();
        break;
    }
}

// Passes only on a Boolean true; a Null or a number, even one other than 0, is false.
bool TData::EvalBool(TExpressionNode* node) {
    const ExprValue v = Eval(node);
    return v.kind == ExprValue::Bool && v.b;
}

// Checks one field's new value before it is in the record. It calls EvalNode directly because Eval
// sets constraintNull to false, and the check would then read the old value when the field is
// being set to null.
void TData::CheckConstraint(const TFieldDesc& field, void* recBuf, const void* valuePtr, int valueLen,
                            TFieldConstraint& constraint) {
    ExpressionRecBuf = recBuf;
    if (!constraint.Expression()) return;
    bool calcFieldUsed = false;
    // The check sees the value being stored (null when none is given).
    EvalContext ctx{*this,    recBuf,   FFilterUseRollBack,  &field,
                    valuePtr, valueLen, valuePtr == nullptr, calcFieldUsed};
    ExprValue v = EvalNode(constraint.Expression(), ctx);
    // Anything but a Boolean true breaks the constraint, including Null. A constraint that should
    // admit null has to say so, as in "x > 0 OR x IS NULL".
    if (!(v.kind == ExprValue::Bool && v.b)) constraint.ConstraintError();
}

void TData::CheckConstraints(void* recBuf, const std::vector<std::unique_ptr<TConstraint>>& constraints) {
    for (const auto& c : constraints) {
        if (!c->Expression()) continue;
        // EvalBool takes no record, so the buffer is handed over through this member before the
        // call.
        ExpressionRecBuf = recBuf;
        if (!EvalBool(c->Expression())) c->ConstraintError();
    }
}

// The condition object is created on first use. Only an active object parses the text at once, so
// a syntax error in the filter can surface here just in that state.
void TData::SetFilterText(const std::string& value) {
    if (FSourceData) return; // a clone filters with its source's condition
    if (!FFilterCondition) FFilterCondition = std::make_shared<TFilter>(this, std::string());
    FFilterCondition->SetText(value);
    if (FActive) FFilterCondition->CreateExpression();
}

std::string TData::GetFilterText() const {
    return FFilterCondition ? FFilterCondition->Text() : std::string();
}

// Null means that there is no filter, that its text is blank, or that it has not been parsed yet.
TExpressionNode* TData::GetFilterExpression() const {
    return FFilterCondition ? FFilterCondition->Expression() : nullptr;
}
