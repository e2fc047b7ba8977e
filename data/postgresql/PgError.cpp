// Errors and notices of a PostgreSQL server.
#include "data/postgresql/PgError.h"

#include <cstdio>

namespace {

// Turns the fields or the single text of a server message into an EPgError and its severity. The
// constructors keep the error code twice, as a number in EDAError and as text in FErrorCode, and
// the key violation test reads only the text. Severities come from exact matches, with sUnknown
// for the rest.
int NumericCode(const std::string& Code) {
    // Nine digits always fit a 32-bit int, so the loop cannot overflow; "23505" gives 23505,
    // "42P01" gives 0.
    if (Code.empty() || Code.size() > 9) return 0;
    int value = 0;
    for (char c : Code) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string Trim(const std::string& S) {
    size_t b = 0, e = S.size();
    // The cast keeps bytes above 127, as in UTF-8 text, from comparing as negative and being
    // trimmed.
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ')
        --e;
    return S.substr(b, e - b);
}

} // namespace

EPgError::EPgError(TPgSeverity Severity, std::string Msg)
    : EDAError(0, std::move(Msg)), FSeverity(Severity) {}

EPgError::EPgError(TPgSeverity Severity, int ErrorCode, std::string Msg)
    : EDAError(ErrorCode, std::move(Msg)), FSeverity(Severity), FErrorCode(std::to_string(ErrorCode)) {}

// The base is initialised first, so NumericCode reads ErrorCode before it is moved into
// FErrorCode.
EPgError::EPgError(TPgSeverity Severity, std::string ErrorCode, std::string Msg, std::string DetailMsg,
                   std::string Hint, std::string CallStack, std::string FileName, std::string ProcedureName,
                   int Position, int LineNumber)
    : EDAError(NumericCode(ErrorCode), std::move(Msg)), FSeverity(Severity), FErrorCode(std::move(ErrorCode)),
      FDetailMsg(std::move(DetailMsg)), FHint(std::move(Hint)), FCallStack(std::move(CallStack)),
      FFileName(std::move(FileName)), FProcedureName(std::move(ProcedureName)), FPosition(Position),
      FLineNumber(LineNumber) {}

bool EPgError::IsFatalError() const {
    return FSeverity == sFatal || FSeverity == sPanic;
}

bool EPgError::IsKeyViolation() const {
    return FErrorCode == "23505";
}

EPgError* TPgErrors::GetError(int Index) const {
    if (Index < 0 || Index >= Count()) {
        char text[64];
        std::snprintf(text, sizeof text, "List index out of bounds (%d)", Index);
        throw EListError(text);
    }
    // The list keeps ownership; the pointer dies with Clear().
    return FItems[static_cast<size_t>(Index)].get();
}

TPgSeverity StringToSeverity(const std::string& S) {
    static const struct {
        const char* Name;
        TPgSeverity Severity;
    } names[] = {{"ERROR", sError},   {"FATAL", sFatal}, {"PANIC", sPanic}, {"WARNING", sWarning},
                 {"NOTICE", sNotice}, {"DEBUG", sDebug}, {"INFO", sInfo},   {"LOG", sLog}};
    for (const auto& n : names)
        if (S == n.Name) return n.Severity;
    return sUnknown;
}

TPgSeverity ErrorCodeToSeverity(const std::string& Code) {
    return Code == "28000" ? sFatal : sUnknown;
}

void SplitErrorMsg(std::string& Msg, TPgSeverity& Severity) {
    const auto colon = Msg.find(':');
    if (colon == std::string::npos) {
        Msg = Trim(Msg);
        Severity = sError;
        return;
    }
    // The severity must be taken before Msg is overwritten. Only the first colon splits: "ERROR:
    // bad value: 7" gives sError and "bad value: 7".
    Severity = StringToSeverity(Trim(Msg.substr(0, colon)));
    Msg = Trim(Msg.substr(colon + 1));
}
