// A TLS server in front of a plain TCP address, for tests that reach a
// plain test server over https.
#pragma once

#include "support/TestSupport.h"

#include <optional>
#include <string>

namespace testsupport {

// socat listening for TLS on Host at a port reserved for it and passing
// the plain bytes of every connection on to Target ("host:port").
//
// Life cycle: the constructor starts socat and waits until it takes
// connections (throws std::runtime_error when it does not start); the
// destructor stops it.
class TlsFront {
public:
    // Serves the certificate and key of those files.
    TlsFront(std::string Host, const std::string& Target, const std::string& CertFile,
             const std::string& KeyFile);
    // Serves a self-signed certificate for Host (its name and IP address),
    // made on the spot.
    TlsFront(std::string Host, const std::string& Target);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    const std::string& Host() const { return FHost; }
    int Port() const { return FPort.Number(); }
    // "https://host:port" followed by Path.
    std::string Url(const std::string& Path) const;

private:
    void Start(const std::string& Target, const std::string& CertFile, const std::string& KeyFile);

    std::optional<TempDir> FDir; // holds the self-signed certificate
    std::string FHost, FPid;
    ReservedPort FPort;
};

} // namespace testsupport
