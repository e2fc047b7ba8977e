// The relay script of the HTTP tunnel, as a test server on loopback: it
// answers the tunnel's requests and holds the real TCP connections to the
// database server.
#pragma once

#include "support/HttpTestServer.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace testsupport {

// Speaks the script's side of the tunnel: "c" opens a TCP connection to
// the database server named in the request and holds the request open
// until the client drops it; "t" names the relay and the lease time once
// the connection is open; "r" waits for the server's bytes (up to 10 s),
// "w" passes the POSTed bytes on, "s" says within 5 s whether bytes wait,
// "l" keeps the relay, "x" closes it. Replies start with "OK:" or "ER:".
// With a user name every request needs Basic credentials (else 401).
//
// Life cycle: the constructor starts the server; the destructor stops it
// and closes every relay. Requests are served concurrently.
class TunnelEndpoint {
public:
    // Port 0 takes a free port (a proxy in front may allow only some).
    TunnelEndpoint(std::string User = std::string(), std::string Password = std::string(),
                   int LeaseSeconds = 60, int Port = 0);
    ~TunnelEndpoint();

    // The script's address.
    std::string Url() const { return FServer->Url("/relay.php"); }
    // Requests served so far with that command letter.
    int Requests(char Command) const;
    int OpenRelays() const;

private:
    struct Relay {
        int Socket = -1;
        std::string Id;
    };
    bool Handle(const HttpTestRequest& Request, HttpTestConnection& Connection);
    std::shared_ptr<Relay> Find(const std::string& PortId) const;

    std::string FUser, FPassword;
    int FLeaseSeconds;
    mutable std::mutex FLock; // guards the maps below
    std::map<int, std::shared_ptr<Relay>> FRelays;
    std::map<char, int> FCounts;
    int FNextPortId = 1;
    std::unique_ptr<HttpTestServer> FServer;
};

} // namespace testsupport
