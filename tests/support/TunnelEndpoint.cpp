// The tunnel's relay script for the tests (see TunnelEndpoint.h).
#include "support/TunnelEndpoint.h"

#include "platform/Socket.h"

namespace testsupport {

namespace {

// Plays the server side of the HTTP tunnel, with Handle answering each request according to its
// "a" parameter. A "c" request connects to the database server and enters the socket in FRelays
// under a new number; "t" lets the client learn that number from the id it chose, and the other
// commands pass it back as "port". Requests run concurrently, so FLock guards the relay table and
// the counters, but it is not held during network waits.
std::string Base64(const std::string& Text) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < Text.size(); i += 3) {
        // The casts keep bytes above 0x7F from being sign-extended over their neighbours. Missing
        // bytes count as zero and are marked with '=': "ab" gives 0x616200 and so "YWI=".
        unsigned v = static_cast<unsigned char>(Text[i]) << 16;
        if (i + 1 < Text.size()) v |= static_cast<unsigned char>(Text[i + 1]) << 8;
        if (i + 2 < Text.size()) v |= static_cast<unsigned char>(Text[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < Text.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < Text.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

int ConnectTo(const std::string& Host, const std::string& Port) {
    platform::SocketAddress address;
    if (platform::ResolveAddress(Host, Port, platform::AddressFamily::IPv4, platform::SocketType::Stream,
                                 false, true, address) != 0)
        return -1;
    const int s = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
    if (s == platform::kInvalidSocket) return -1;
    if (platform::Connect(s, address) != 0) {
        platform::CloseSocket(s);
        return -1;
    }
    platform::SetNoDelay(s, true);
    return s;
}

// Whether bytes wait on the socket within the time (or it was closed).
bool WaitReadable(int s, int Milliseconds, const std::atomic<bool>& Stopping) {
    // Waits in slices of 100 ms so that a stopping server is noticed soon, not after the whole
    // time.
    for (int waited = 0; waited < Milliseconds && !Stopping; waited += 100)
        if (platform::WaitReadable(s, 100) != 0) return true;
    return false;
}

} // namespace

TunnelEndpoint::TunnelEndpoint(std::string User, std::string Password, int LeaseSeconds, int Port)
    : FUser(std::move(User)), FPassword(std::move(Password)), FLeaseSeconds(LeaseSeconds) {
    FServer = std::make_unique<HttpTestServer>(
        [this](const HttpTestRequest& r, HttpTestConnection& c) { return Handle(r, c); }, Port);
}

TunnelEndpoint::~TunnelEndpoint() {
    // The server goes before the relays because its handler uses their sockets.
    FServer.reset();
    for (auto& [id, relay] : FRelays)
        platform::CloseSocket(relay->Socket);
}

int TunnelEndpoint::Requests(char Command) const {
    std::lock_guard lock(FLock);
    const auto it = FCounts.find(Command);
    return it == FCounts.end() ? 0 : it->second;
}

int TunnelEndpoint::OpenRelays() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FRelays.size());
}

std::shared_ptr<TunnelEndpoint::Relay> TunnelEndpoint::Find(const std::string& PortId) const {
    std::lock_guard lock(FLock);
    // Text that is not a number becomes 0, which matches no relay since numbers start at 1. The
    // shared pointer keeps the Relay object alive even if an "x" request removes it from the table
    // meanwhile.
    const auto it = FRelays.find(std::atoi(PortId.c_str()));
    return it == FRelays.end() ? nullptr : it->second;
}

bool TunnelEndpoint::Handle(const HttpTestRequest& Request, HttpTestConnection& Connection) {
    const std::string command = Request.Query("a");
    {
        std::lock_guard lock(FLock);
        // Counted before the credentials are checked, so requests answered with 401 are included.
        // Only the first letter matters, and a request without a command counts as '?'.
        ++FCounts[command.empty() ? '?' : command[0]];
    }
    // The header must match exactly: user "u" with password "p" needs "Basic dTpw".
    if (!FUser.empty() && Request.Header("Authorization") != "Basic " + Base64(FUser + ":" + FPassword)) {
        Connection.Answer(401, "Unauthorized", "", "WWW-Authenticate: Basic realm=\"relay\"\r\n");
        return false;
    }
    const auto& stopping = FServer->Stopping();
    auto reply = [&Connection](const std::string& Body) { Connection.Answer(200, "OK", Body); };

    if (command == "c") {
        const int s = ConnectTo(Request.Query("s"), Request.Query("p"));
        if (s < 0) {
            Connection.Answer(500, "Cannot reach the database server", "");
            return false;
        }
        auto relay = std::make_shared<Relay>();
        relay->Socket = s;
        relay->Id = Request.Query("id");
        {
            std::lock_guard lock(FLock);
            // Entered only once connected and filled in, so "t" cannot report a relay that is not
            // ready. The entry outlives this request; "x" or the destructor closes the socket.
            FRelays[FNextPortId++] = relay;
        }
        // Held while the client keeps the start request open.
        Connection.WaitPeerClosed(600000, stopping);
        return false;
    }
    if (command == "t") {
        std::lock_guard lock(FLock);
        for (const auto& [portId, relay] : FRelays)
            if (relay->Id == Request.Query("id")) {
                // The first relay with the default lease answers "OK:1\r\n60\n". The lease is only
                // announced: no timer here closes a relay.
                reply("OK:" + std::to_string(portId) + "\r\n" + std::to_string(FLeaseSeconds) + "\n");
                return false;
            }
        reply("ER:relay is not open yet");
        return false;
    }
    // Every command from here on needs an existing relay, so even an unknown command gets this
    // error first when its port is wrong.
    const auto relay = Find(Request.Query("port"));
    if (!relay) {
        reply("ER:no such relay");
        return false;
    }
    if (command == "r") {
        if (!WaitReadable(relay->Socket, 10000, stopping)) {
            // An empty "OK:" means no bytes came in time and the client may ask again; a closed
            // connection gets "ER:" below.
            reply("OK:");
            return false;
        }
        std::string data(65536, '\0');
        const long n = platform::Recv(relay->Socket, data.data(), data.size());
        reply(n > 0 ? "OK:" + data.substr(0, static_cast<std::size_t>(n))
                    : "ER:the database server closed the connection");
    } else if (command == "w") {
        std::size_t sent = 0;
        while (sent < Request.Body.size()) {
            const long n =
                platform::Send(relay->Socket, Request.Body.data() + sent, Request.Body.size() - sent);
            // Send may take only part of the body, hence the loop; after a failure the server may
            // already have received the first bytes.
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        reply(sent == Request.Body.size() ? "OK:" : "ER:the database server refused the bytes");
    } else if (command == "s") {
        reply(WaitReadable(relay->Socket, 5000, stopping) ? "OK:" : "ER:");
    } else if (command == "l") {
        reply("OK:");
    } else if (command == "x") {
        {
            std::lock_guard lock(FLock);
            // Once erased, the relay is out of reach for later requests and for the destructor's
            // closing loop.
            FRelays.erase(std::atoi(Request.Query("port").c_str()));
        }
        platform::CloseSocket(relay->Socket);
        reply("OK:");
    } else {
        reply("ER:unknown command");
    }
    return false;
}

} // namespace testsupport
