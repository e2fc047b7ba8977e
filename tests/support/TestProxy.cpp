// Reads the settings of the test proxies.
#include "support/TestProxy.h"

#include <fstream>
#include <map>
#include <stdexcept>

namespace testsupport {

// Loads the proxy settings from a KEY=VALUE file on the first call and hands every later caller
// the same object; a failed load throws and is tried again on the next call.
const ProxySettings& TestProxy() {
    static const ProxySettings settings = [] {
        // Written by scripts/testproxy, which ctest runs first (fixture testproxy).
        std::ifstream in(MT_TESTPROXY_ENV);
        if (!in) throw std::runtime_error("no proxy settings in " MT_TESTPROXY_ENV ": run through ctest");
        std::map<std::string, std::string> v;
        for (std::string line; std::getline(in, line);)
            if (auto eq = line.find('='); eq != std::string::npos)
                v[line.substr(0, eq)] = line.substr(eq + 1);
        ProxySettings s;
        s.Host = v["TESTPROXY_HOST"];
        s.User = v["TESTPROXY_USER"];
        s.Password = v["TESTPROXY_PASSWORD"];
        // A missing port key reads as an empty string, on which std::stoi throws, whereas a
        // missing host, user or password just stays empty.
        s.SocksPort = std::stoi(v["TESTPROXY_SOCKS_PORT"]);
        s.HttpPort = std::stoi(v["TESTPROXY_HTTP_PORT"]);
        return s;
    }();
    return settings;
}

} // namespace testsupport
