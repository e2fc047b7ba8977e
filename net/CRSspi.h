// Client tokens for integrated (SSPI) authentication. This platform has no
// security support provider, so every operation reports that integrated
// authentication is not available instead of producing a token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

enum TSecurityProvider { spNegotiate = 0, spKerberos = 1, spNTLM = 2 };

// The package names passed to the provider.
const char* SecurityProtocolName(TSecurityProvider Provider);

// What the operations return when no provider exists here: the status of a
// missing security package.
constexpr std::int32_t SEC_E_SECPKG_NOT_FOUND = static_cast<std::int32_t>(0x80090305u);
constexpr std::int32_t SEC_I_CONTINUE_NEEDED = 0x00090312;

// Life cycle: created with every protocol-3 database connection; Initialize
// would acquire the current user's credentials, StartAuthentication and
// FinishAuthentication produce the two client tokens of one exchange.
// Errors: no exceptions; each operation returns 0 or a status, and
// StatusText gives the text a caller should raise for a status.
class TCRNTLMAuth {
public:
    TCRNTLMAuth();
    virtual ~TCRNTLMAuth();
    TCRNTLMAuth(const TCRNTLMAuth&) = delete;
    TCRNTLMAuth& operator=(const TCRNTLMAuth&) = delete;

    virtual int RegisterSecureDllMethods();
    virtual int Initialize();
    int StartAuthentication(TBytes& AuthData);
    int FinishAuthentication(const TBytes& InAuthData, TBytes& OutAuthData);
    // The account name in the given format; false when it cannot be told.
    bool GetUserName(int NameFormat, std::string& Name);
    std::string GetUsedProtocolName() const { return SecurityProtocolName(FUsedPackage); }
    std::string UsedProtocolName() const { return GetUsedProtocolName(); }
    void Release();

    // The message for a status returned by the operations above.
    static std::string StatusText(int Status);

private:
    TSecurityProvider FUsedPackage = spNTLM;
};
