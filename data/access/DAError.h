// The data-access error: a database failure with a numeric code, the base of
// every provider's server error.
#pragma once

#include "platform/Exception.h"

#include <string>

class TComponent;

// A database error. ErrorCode is the provider's numeric code (0 when it has
// none); Component is the component the error is reported for, borrowed and
// possibly null. Providers say whether the error ended the session
// (IsFatalError) and whether it is a duplicate key (IsKeyViolation).
class EDAError : public Exception {
public:
    EDAError(int ErrorCode, std::string Msg) : Exception(std::move(Msg)), FErrorCode(ErrorCode) {}

    int ErrorCode() const noexcept { return FErrorCode; }
    TComponent* Component() const noexcept { return FComponent; }
    void SetComponent(TComponent* Value) noexcept { FComponent = Value; }

    virtual bool IsFatalError() const { return false; }
    virtual bool IsKeyViolation() const { return false; }

    const char* ClassName() const noexcept override { return "EDAError"; }

protected:
    void SetErrorCode(int Value) noexcept { FErrorCode = Value; }

private:
    int FErrorCode = 0;
    TComponent* FComponent = nullptr;
};
