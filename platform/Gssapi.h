// The client side of a GSSAPI (Kerberos) security context, for integrated
// logins, and the account name of the current process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One security context from this process's Kerberos credentials (the
// credentials cache of KRB5CCNAME, or the user's default) to a service.
//
// Life cycle: made for one login; Step is called with an empty token first
// and then with each token the server sends, until it returns true.
// Errors: Exception with the GSSAPI's own major and minor texts, such as a
// missing credentials cache or an unknown service principal.
// Threads: one caller.
class GssClientContext {
public:
    // Service and host name the server's principal is made of
    // ("postgres", "db.example" for postgres/db.example@REALM).
    GssClientContext(const std::string& Service, const std::string& Host);
    ~GssClientContext();
    GssClientContext(const GssClientContext&) = delete;
    GssClientContext& operator=(const GssClientContext&) = delete;

    // Takes the server's token and gives the next one to send (empty when
    // there is nothing to send). True when the context is established.
    bool Step(const std::vector<std::uint8_t>& In, std::vector<std::uint8_t>& Out);

private:
    void* FName = nullptr;    // gss_name_t
    void* FContext = nullptr; // gss_ctx_id_t
    bool FEstablished = false;
};

// The login name of the account this process runs as ("" when it has none).
std::string CurrentUserName();

} // namespace platform
