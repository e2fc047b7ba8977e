// The dialect's SQL info (casts in select lists, schema lists), the
// provider's parameter descriptor and the shared cursor.
#include "data/postgresql/PgClassesUni.h"

#include "data/postgresql/PgParser.h"
#include "data/storage/MemDataTypes.h"

namespace {
// Local to this file, so code elsewhere can catch it only through its base, Exception.
MT_DECLARE_EXCEPTION(EInvalidCast, Exception);
} // namespace

// ---- TPgSQLInfo ---------------------------------------------------------------------

TPgSQLInfo::TPgSQLInfo(TSQLParserClass ParserClass) : TSQLInfo(ParserClass) {}

void TPgSQLInfo::ParseExtColumnName(TSQLParser& Parser, int& Code, std::string& Str) const {
    TSQLInfo::ParseExtColumnName(Parser, Code, Str);
    if (Code != lxColon) return;
    std::string lexem;
    const int next = Parser.GetNext(lexem);
    if (next == lxColon) {
        // A "::type" cast: the type name goes, the lexeme after it counts.
        Parser.GetNext(lexem);
        // For "a::int AS b" the caller gets the code and text of AS, as if the cast were not
        // there.
        Code = Parser.GetNext(Str);
    } else {
        Code = next;
        Parser.Back();
    }
}

// Splits the list at commas and gives it back in two forms: the result holds names quoted where
// needed, Names the same ones unquoted and in the same order. Empty items are dropped from both,
// so "a, , b" gives "a,b" and two names. Earlier contents of Names are lost.
std::string TPgSQLInfo::QuoteSchemasIfNeed(const std::string& Value, std::vector<std::string>& Names) const {
    std::string result;
    Names.clear();
    TPgParser parser(Value);
    parser.SetOmitBlank(true);
    parser.SetOmitComment(true);
    parser.SetOmitKeywords(true);
    parser.SetQuotedString(true);
    parser.SetDecSeparator('.');
    std::string lexem;
    int code;
    do {
        std::string name;
        for (;;) {
            code = parser.GetNext(lexem);
            if (code == lcEnd || code == lxComma) break;
            name += lexem;
        }
        if (!name.empty()) {
            if (!result.empty()) result += ",";
            result += QuoteIfNeed(name);
            Names.push_back(UnQuote(name));
        }
    } while (code != lcEnd);
    return result;
}

// Built on the first call, which C++ guarantees to happen once even if threads race for it; all
// callers share this object.
TPgSQLInfo& PgSQLInfo() {
    static TPgSQLInfo info(nullptr);
    return info;
}

// ---- TPgSQLParamDesc ---------------------------------------------------------------------

void TPgSQLParamDesc::SetNull(bool Value) {
    FIsNull = Value;
    // A value that carries a shared object (a blob, a cursor) keeps it.
    const bool holdsObject = FData.VType() == varSharedObject || GetObject() != nullptr;
    // Value is not looked at here: SetNull(false) empties a plain value too, so the flag has to be
    // set before the data. Array parameters keep their values.
    if (!holdsObject && FArraySize == 1 && !FValueArr) FData = Variant();
}

// No object gives null, while an object of another kind throws, so a caller can tell an unset
// cursor from a wrong one.
TPgCursor* TPgSQLParamDesc::GetAsCursor() const {
    TSharedObject* obj = GetObject();
    if (!obj) return nullptr;
    auto* cursor = dynamic_cast<TPgCursor*>(obj);
    if (!cursor) throw EInvalidCast("Invalid class typecast");
    return cursor;
}

void TPgSQLParamDesc::SetAsCursor(TPgCursor* Value) {
    SetObject(Value);
}

// ---- TPgCursor ----------------------------------------------------------------------------

TPgCursor::~TPgCursor() {
    FreeStatement();
}

// Any earlier statement is released first; the new one is owned by the cursor and dies with it.
void TPgCursor::CreateStatement() {
    FreeStatement();
    FOwnedStmt = std::make_unique<TPgSQLStatement>();
    FStmtHandle = FOwnedStmt.get();
    FNativeStatement = true;
}

// Destroys only a statement made by CreateStatement. For a handle set from outside FOwnedStmt is
// empty, and the pointer is merely forgotten.
void TPgCursor::FreeStatement() {
    FOwnedStmt.reset();
    FStmtHandle = nullptr;
}

void TPgCursor::SetStmtHandle(TPgSQLStatement* Handle) {
    // Without this check, passing the cursor its own statement would free it and then store the
    // dangling pointer.
    if (Handle == FStmtHandle) return;
    FreeStatement();
    // Borrowed, not owned: whoever passes the handle must keep the statement alive while the
    // cursor uses it.
    FStmtHandle = Handle;
    FNativeStatement = false;
}
