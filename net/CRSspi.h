// Client tokens for integrated authentication. Linux has no security
// support provider: the tokens come from the system's GSSAPI (Kerberos)
// with the credentials in the user's Kerberos credentials cache.
#pragma once

#include "platform/Gssapi.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

enum TSecurityProvider { spNegotiate = 0, spKerberos = 1, spNTLM = 2 };

// The package names passed to the provider.
const char* SecurityProtocolName(TSecurityProvider Provider);

// What the operations return when no provider exists here: the status of a
// missing security package; a failure of the exchange itself.
constexpr std::int32_t SEC_E_SECPKG_NOT_FOUND = static_cast<std::int32_t>(0x80090305u);
constexpr std::int32_t SEC_E_INTERNAL_ERROR = static_cast<std::int32_t>(0x80090304u);
constexpr std::int32_t SEC_I_CONTINUE_NEEDED = 0x00090312;

// Life cycle: created with every protocol-3 database connection; SetTarget
// names the service (before StartAuthentication); StartAuthentication
// gives the first token, FinishAuthentication the answer to each server
// token (empty when nothing is to be sent), until Established. Release
// drops the context.
// Errors: no exceptions; each operation returns 0 or a status, and
// ErrorText gives the text a caller should raise for a status.
class TCRNTLMAuth {
public:
    TCRNTLMAuth();
    virtual ~TCRNTLMAuth();
    TCRNTLMAuth(const TCRNTLMAuth&) = delete;
    TCRNTLMAuth& operator=(const TCRNTLMAuth&) = delete;

    virtual int RegisterSecureDllMethods();
    virtual int Initialize();
    // The server's principal: Service/Host (e.g. "postgres", "db.example").
    void SetTarget(const std::string& Service, const std::string& Host);
    int StartAuthentication(TBytes& AuthData);
    int FinishAuthentication(const TBytes& InAuthData, TBytes& OutAuthData);
    bool Established() const { return FEstablished; }
    // The name of the account this process runs as (any format); false
    // when it cannot be told.
    bool GetUserName(int NameFormat, std::string& Name);
    std::string GetUsedProtocolName() const { return SecurityProtocolName(FUsedPackage); }
    std::string UsedProtocolName() const { return GetUsedProtocolName(); }
    void Release();

    // The message for a status returned by the operations above: the
    // GSSAPI's own text for the last failure of this object.
    std::string ErrorText(int Status) const;
    static std::string StatusText(int Status);

private:
    int Fail(const std::exception& E);

    TSecurityProvider FUsedPackage = spKerberos;
    std::string FService = "postgres", FHost;
    std::unique_ptr<platform::GssClientContext> FContext;
    bool FEstablished = false;
    std::string FLastError;
};
