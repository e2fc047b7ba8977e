// Settings of the SOCKS5 and HTTP CONNECT proxies that scripts/testproxy
// starts on loopback for the tests labelled "...-proxy".
#pragma once

#include <string>

namespace testsupport {

// Read from the KEY=VALUE file that `scripts/testproxy start` writes (ctest
// runs it first, fixture testproxy). Throws std::runtime_error when it is
// missing.
struct ProxySettings {
    std::string Host, User, Password;
    int SocksPort = 0, HttpPort = 0;
};

const ProxySettings& TestProxy();

} // namespace testsupport
