// Integrated authentication client: reports that no provider exists here.
#include "net/CRSspi.h"

namespace {
const char kNotAvailable[] =
    "Integrated Windows (SSPI) authentication is not available on this platform; use password authentication";
} // namespace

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
    return SEC_E_SECPKG_NOT_FOUND;
}

int TCRNTLMAuth::Initialize() {
    return RegisterSecureDllMethods();
}

int TCRNTLMAuth::StartAuthentication(TBytes& AuthData) {
    AuthData.clear();
    return SEC_E_SECPKG_NOT_FOUND;
}

int TCRNTLMAuth::FinishAuthentication(const TBytes& /*InAuthData*/, TBytes& OutAuthData) {
    OutAuthData.clear();
    return SEC_E_SECPKG_NOT_FOUND;
}

bool TCRNTLMAuth::GetUserName(int /*NameFormat*/, std::string& Name) {
    Name.clear();
    return false;
}

void TCRNTLMAuth::Release() {
    // Nothing was acquired.
}

std::string TCRNTLMAuth::StatusText(int Status) {
    if (Status == 0) return std::string();
    if (Status == SEC_E_SECPKG_NOT_FOUND) return kNotAvailable;
    return "Security provider status " + std::to_string(Status);
}
