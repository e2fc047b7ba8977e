// The data-access error: a failure reported by a database, with the
// database's numeric code and the component the failing operation ran for.
#pragma once

#include "framework/Classes.h"
#include "framework/DBTypes.h"

#include <string>

class TComponent;

// Raised for errors reported by a database; every provider's server error
// derives from it. ErrorCode is the database's numeric code (0 when it has
// none); Component is the component on whose behalf the operation ran,
// borrowed and possibly null. A provider's class says whether the error lost
// the link to the server (IsFatalError: the connection component then decides
// on reconnecting) and whether a unique or primary key was violated
// (IsKeyViolation). The base answers False to both. It is an object of the
// class tree as well, so that the SQL monitor can name the error itself as
// the sender of its error event.
class EDAError : public EDatabaseError, public TObject {
public:
    EDAError(int ErrorCode, std::string Msg) : EDatabaseError(std::move(Msg)), FErrorCode(ErrorCode) {}
    EDAError(std::string Msg, int ErrorCode) : EDatabaseError(std::move(Msg)), FErrorCode(ErrorCode) {}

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
