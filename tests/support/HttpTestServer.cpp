// The loopback HTTP server of the tests (see HttpTestServer.h).
#include "support/HttpTestServer.h"

#include "platform/Socket.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>

namespace testsupport {

namespace {

// Accepts connections on one thread and serves each on a thread of its own, where requests are cut
// out of the byte stream and passed to the test's handler. Run registers a socket in FClients and
// starts Serve, which loops over ReadUntil for the head and Fill for the body, then calls the
// handler with a connection to answer through. Bytes read beyond one request stay in Serve's
// buffer for the next. FStopping ends the waiting loops, and FLock guards the lists that the
// threads share.
std::string Lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
    // which a plain char above 127 can be.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string TrimText(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Reads from the socket into Buffer until it holds at least Count bytes;
// false when the peer closed first or the server stops.
bool Fill(int s, std::string& Buffer, std::size_t Count, const std::atomic<bool>& Stopping) {
    char chunk[65536];
    while (Buffer.size() < Count) {
        if (Stopping) return false;
        // Waiting in slices of 200 ms lets the loop look at Stopping again even when the peer
        // sends nothing.
        const int ready = platform::WaitReadable(s, 200);
        if (ready < 0) return false;
        if (ready == 0) continue;
        const long n = platform::Recv(s, chunk, sizeof chunk);
        if (n <= 0) return false;
        Buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to and including Delimiter; false when the peer closed first.
bool ReadUntil(int s, std::string& Buffer, const std::string& Delimiter, std::string& Out,
               const std::atomic<bool>& Stopping) {
    for (;;) {
        const auto at = Buffer.find(Delimiter);
        if (at != std::string::npos) {
            Out = Buffer.substr(0, at + Delimiter.size());
            Buffer.erase(0, at + Delimiter.size());
            return true;
        }
        // Asking for one byte more than is held means "wait for anything new"; the search then
        // runs again over the whole buffer, so a delimiter split between two reads is still found.
        if (!Fill(s, Buffer, Buffer.size() + 1, Stopping)) return false;
    }
}

} // namespace

std::string HttpTestRequest::Header(const std::string& Name) const {
    for (const auto& [key, value] : Headers)
        if (Lower(key) == Lower(Name)) return value;
    return std::string();
}

// Compares names exactly and decodes no percent escapes. For the target "/run?id=7&flag", "id"
// gives "7", while "flag" gives an empty string, just as an absent name does.
std::string HttpTestRequest::Query(const std::string& Name) const {
    const auto q = Target.find('?');
    if (q == std::string::npos) return std::string();
    std::size_t start = q + 1;
    while (start <= Target.size()) {
        auto end = Target.find('&', start);
        if (end == std::string::npos) end = Target.size();
        const std::string item = Target.substr(start, end - start);
        const auto eq = item.find('=');
        if (item.substr(0, eq) == Name) return eq == std::string::npos ? std::string() : item.substr(eq + 1);
        start = end + 1;
    }
    return std::string();
}

// Repeats because one call may take only part of the bytes. A failed send ends it silently, so a
// handler does not learn that the peer has gone.
void HttpTestConnection::Send(const std::string& Bytes) {
    std::size_t sent = 0;
    while (sent < Bytes.size()) {
        const long n = platform::Send(FSocket, Bytes.data() + sent, Bytes.size() - sent);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// The blank line that ends the head follows ExtraHeaders directly, so each header line passed in
// must carry its own CR LF.
void HttpTestConnection::Answer(int Status, const std::string& Reason, const std::string& Body,
                                const std::string& ExtraHeaders) {
    Send("HTTP/1.1 " + std::to_string(Status) + " " + Reason +
         "\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n" + ExtraHeaders + "\r\n" + Body);
}

// Becoming readable is not enough to count as closed, since data may have arrived: only a failed
// wait, or a receive that yields nothing, gives true. A server stop ends the wait with false.
bool HttpTestConnection::WaitPeerClosed(int Milliseconds, const std::atomic<bool>& Stopping) {
    for (int waited = 0; waited < Milliseconds && !Stopping; waited += 100) {
        const int ready = platform::WaitReadable(FSocket, 100);
        if (ready < 0) return true;
        if (ready > 0) {
            char byte;
            if (platform::Recv(FSocket, &byte, 1, true) <= 0) return true;
        }
    }
    return false;
}

HttpTestServer::HttpTestServer(Handler OnRequest, int Port) : FOnRequest(std::move(OnRequest)) {
    std::random_device random;
    std::uniform_int_distribution<int> byte(1, 254);
    FHost = "127." + std::to_string(byte(random)) + "." + std::to_string(byte(random)) + "." +
            std::to_string(byte(random));
    platform::SocketAddress address;
    if (platform::ResolveAddress(FHost, std::to_string(Port), platform::AddressFamily::IPv4,
                                 platform::SocketType::Stream, true, true, address) != 0)
        throw std::runtime_error("http test server: cannot resolve " + FHost);
    FListener = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
    if (FListener == platform::kInvalidSocket || platform::Bind(FListener, address) != 0 ||
        platform::Listen(FListener, 64) != 0)
        throw std::runtime_error("http test server: cannot listen on " + FHost);
    // With port 0 the system picks the port during Bind, so the real number has to be read back
    // from the socket before Url can use it.
    platform::SocketAddress local;
    platform::LocalAddress(FListener, local);
    FPort = local.Port();
    FThread = std::thread([this] { Run(); });
}

// The order matters. The accepting thread is joined first, so no client or worker can be added
// afterwards; shutting the sockets down then wakes workers waiting on their peers. The workers are
// moved out and joined without the lock, because Serve takes FLock as it ends and would deadlock
// against a join made under it.
HttpTestServer::~HttpTestServer() {
    FStopping = true;
    FThread.join();
    platform::CloseSocket(FListener);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(FLock);
        for (int s : FClients)
            platform::Shutdown(s, platform::ShutdownHow::Both);
        workers.swap(FWorkers);
    }
    for (auto& t : workers)
        t.join();
}

std::string HttpTestServer::Url(const std::string& Path) const {
    return "http://" + FHost + ":" + std::to_string(FPort) + Path;
}

std::vector<std::string> HttpTestServer::Heads() const {
    std::lock_guard lock(FLock);
    return FHeads;
}

void HttpTestServer::Run() {
    while (!FStopping) {
        if (platform::WaitReadable(FListener, 100) <= 0) continue;
        const int s = platform::Accept(FListener, nullptr);
        if (s == platform::kInvalidSocket) continue;
        ++FAccepted;
        std::lock_guard lock(FLock);
        FClients.push_back(s);
        // A finished worker stays in this list until the destructor joins it; destroying a thread
        // that is still joinable would terminate the program.
        FWorkers.emplace_back([this, s] { Serve(s); });
    }
}

void HttpTestServer::Serve(int s) {
    HttpTestConnection connection(s);
    std::string buffer;
    for (;;) {
        HttpTestRequest request;
        if (!ReadUntil(s, buffer, "\r\n\r\n", request.Head, FStopping)) break;
        {
            std::lock_guard lock(FLock);
            FHeads.push_back(request.Head);
        }
        std::size_t lineEnd = request.Head.find("\r\n");
        const std::string first = request.Head.substr(0, lineEnd);
        // The target lies between the first and the last space: in "GET /a HTTP/1.1" these are at
        // 3 and 6, so two characters from position 4 give "/a".
        const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        request.Method = first.substr(0, sp1);
        request.Target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        for (std::size_t at = lineEnd + 2; at < request.Head.size();) {
            const auto end = request.Head.find("\r\n", at);
            const std::string line = request.Head.substr(at, end - at);
            at = end + 2;
            if (line.empty()) break;
            const auto colon = line.find(':');
            request.Headers.emplace_back(line.substr(0, colon), TrimText(line.substr(colon + 1)));
        }
        bool ok = true;
        if (Lower(request.Header("Transfer-Encoding")).find("chunked") != std::string::npos) {
            for (;;) {
                std::string sizeLine;
                if (!(ok = ReadUntil(s, buffer, "\r\n", sizeLine, FStopping))) break;
                request.RawBody += sizeLine;
                // Chunk sizes are hexadecimal, and parsing stops at the CR: "1a" gives 26, so 28
                // bytes are awaited, the chunk and its closing CR LF. Body takes the 26, RawBody
                // all 28 after the size line.
                const std::size_t size = std::stoul(sizeLine, nullptr, 16);
                if (!(ok = Fill(s, buffer, size + 2, FStopping))) break;
                request.Body += buffer.substr(0, size);
                request.RawBody += buffer.substr(0, size + 2);
                buffer.erase(0, size + 2);
                // The chunk of size zero ends the body; it is tested last so that RawBody also
                // holds its bytes.
                if (size == 0) break;
            }
        } else if (const std::string length = request.Header("Content-Length"); !length.empty()) {
            const std::size_t size = std::stoul(length);
            if ((ok = Fill(s, buffer, size, FStopping))) {
                request.Body = request.RawBody = buffer.substr(0, size);
                buffer.erase(0, size);
            }
        }
        // The handler runs without FLock, so a slow one holds up neither other connections nor
        // Heads().
        if (!ok || !FOnRequest(request, connection)) break;
    }
    // Closing and unlisting happen under one lock. Otherwise the destructor could shut down a
    // descriptor number that was already closed and perhaps given to another socket.
    std::lock_guard lock(FLock);
    platform::CloseSocket(s);
    FClients.erase(std::remove(FClients.begin(), FClients.end(), s), FClients.end());
}

} // namespace testsupport
