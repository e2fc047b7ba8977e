// Integrated authentication client over the system's GSSAPI (Kerberos).
#include "net/CRSspi.h"

#include "platform/Exception.h"

// Runs the client side of a token exchange through one GssClientContext and turns the exceptions
// it throws into status codes. StartAuthentication replaces any earlier context and gives the
// first token; FinishAuthentication feeds each server token to that same context. Both keep the
// result of the step in FEstablished. When a step throws, the text is kept for ErrorText and the
// context is dropped.
const char* SecurityProtocolName(TSecurityProvider Provider) {
    switch (Provider) {
    case spNegotiate:
        return "negotiate";
    case spKerberos:
        return "kerberos";
    default:
        return "ntlm";
    }
}

TCRNTLMAuth::TCRNTLMAuth() = default;

TCRNTLMAuth::~TCRNTLMAuth() {
    Release();
}

int TCRNTLMAuth::RegisterSecureDllMethods() {
    // The GSSAPI library is linked in: nothing to look up.
    return 0;
}

int TCRNTLMAuth::Initialize() {
    return RegisterSecureDllMethods();
}

void TCRNTLMAuth::SetTarget(const std::string& Service, const std::string& Host) {
    FService = Service;
    FHost = Host;
}

// Release leaves FLastError alone, so the text outlives the context.
int TCRNTLMAuth::Fail(const std::exception& E) {
    FLastError = E.what();
    Release();
    return SEC_E_INTERNAL_ERROR;
}

int TCRNTLMAuth::StartAuthentication(TBytes& AuthData) {
    AuthData.clear();
    Release();
    FLastError.clear();
    try {
        FContext = std::make_unique<platform::GssClientContext>(FService, FHost);
        FEstablished = FContext->Step(TBytes(), AuthData);
    } catch (const std::exception& e) {
        return Fail(e);
    }
    return 0;
}

int TCRNTLMAuth::FinishAuthentication(const TBytes& InAuthData, TBytes& OutAuthData) {
    OutAuthData.clear();
    // A failed step has also dropped the context, so a further call ends here until
    // StartAuthentication succeeds again.
    if (!FContext) {
        FLastError = "The integrated authentication was not started";
        return SEC_E_INTERNAL_ERROR;
    }
    try {
        FEstablished = FContext->Step(InAuthData, OutAuthData);
    } catch (const std::exception& e) {
        return Fail(e);
    }
    return 0;
}

bool TCRNTLMAuth::GetUserName(int /*NameFormat*/, std::string& Name) {
    Name = platform::CurrentUserName();
    return !Name.empty();
}

void TCRNTLMAuth::Release() {
    FContext.reset();
    FEstablished = false;
}

std::string TCRNTLMAuth::ErrorText(int Status) const {
    // The saved text belongs to the internal error alone; any other status gets the general
    // wording.
    if (Status == SEC_E_INTERNAL_ERROR && !FLastError.empty()) return FLastError;
    return StatusText(Status);
}

std::string TCRNTLMAuth::StatusText(int Status) {
    if (Status == 0) return std::string();
    if (Status == SEC_E_SECPKG_NOT_FOUND)
        return "The security package for integrated authentication is not found";
    return "Security provider status " + std::to_string(Status);
}
