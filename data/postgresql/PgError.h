// Errors and notices of a PostgreSQL server: EPgError with the fields of an
// ErrorResponse, the severity scale, and the list that carries notices.
#pragma once

#include "data/access/DAError.h"

#include <memory>
#include <string>
#include <vector>

enum TPgSeverity { sError = 0, sFatal, sPanic, sWarning, sNotice, sDebug, sInfo, sLog, sUnknown };

// A server error, a notice, or a failure of the wire (then with severity
// sFatal and the transport's error code). The SQLSTATE is ErrorCode();
// the numeric code inherited from EDAError is the SQLSTATE read as a
// decimal number (0 when it has letters), reachable as EDAError::ErrorCode().
// Position is the 1-based character position in the statement (0: none).
class EPgError : public EDAError {
public:
    EPgError(TPgSeverity Severity, std::string Msg);
    EPgError(TPgSeverity Severity, int ErrorCode, std::string Msg);
    EPgError(TPgSeverity Severity, std::string ErrorCode, std::string Msg, std::string DetailMsg,
             std::string Hint, std::string CallStack, std::string FileName, std::string ProcedureName,
             int Position, int LineNumber);

    TPgSeverity Severity() const noexcept { return FSeverity; }
    const std::string& ErrorCode() const noexcept { return FErrorCode; }
    const std::string& DetailMsg() const noexcept { return FDetailMsg; }
    const std::string& Hint() const noexcept { return FHint; }
    const std::string& CallStack() const noexcept { return FCallStack; }
    const std::string& FileName() const noexcept { return FFileName; }
    const std::string& ProcedureName() const noexcept { return FProcedureName; }
    int Position() const noexcept { return FPosition; }
    int LineNumber() const noexcept { return FLineNumber; }

    // sFatal and sPanic: the server has ended the session.
    bool IsFatalError() const override;
    // SQLSTATE 23505, unique_violation.
    bool IsKeyViolation() const override;

    const char* ClassName() const noexcept override { return "EPgError"; }

private:
    TPgSeverity FSeverity;
    std::string FErrorCode;
    std::string FDetailMsg;
    std::string FHint;
    std::string FCallStack;
    std::string FFileName;
    std::string FProcedureName;
    int FPosition = 0;
    int FLineNumber = 0;
};

// The notices one message loop collected; owns them. A handler that wants
// to keep a notice copies it: the list is freed after the handler returns.
class TPgErrors {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError for an index out of range.
    EPgError* GetError(int Index) const;
    void Add(std::unique_ptr<EPgError> Item) { FItems.push_back(std::move(Item)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<EPgError>> FItems;
};

// "ERROR", "FATAL", ... (exact case) to their severity; anything else sUnknown.
TPgSeverity StringToSeverity(const std::string& S);
// "28000" (invalid authorization) is fatal; anything else sUnknown.
TPgSeverity ErrorCodeToSeverity(const std::string& Code);
// Splits "SEVERITY: text" of the single-string error form; without ":" the
// whole trimmed text is the message and the severity is sError.
void SplitErrorMsg(std::string& Msg, TPgSeverity& Severity);
