// A small HTTP/1.1 server on loopback for the tests of the HTTP client and
// the HTTP tunnel: it parses requests (counted or chunked bodies) and lets
// the test write the answer byte for byte.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpTestRequest {
    std::string Head; // request line and header lines as received, CR LF included
    std::string Method, Target;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;    // decoded when it came chunked
    std::string RawBody; // as it came on the wire
    // The value of the first header of that name (ignoring case); empty when none.
    std::string Header(const std::string& Name) const;
    // The value of a query parameter of the target; empty when none.
    std::string Query(const std::string& Name) const;
};

// One accepted connection, as the handler sees it.
class HttpTestConnection {
public:
    explicit HttpTestConnection(int Socket) : FSocket(Socket) {}
    void Send(const std::string& Bytes);
    // A complete answer with a Content-Length (and a Connection: close when
    // the handler is going to close).
    void Answer(int Status, const std::string& Reason, const std::string& Body,
                const std::string& ExtraHeaders = std::string());
    // Waits until the peer closes or resets the connection (true) or the time passes.
    bool WaitPeerClosed(int Milliseconds, const std::atomic<bool>& Stopping);

private:
    int FSocket;
};

// Listens on a random address in 127.0.0.0/8 and a free port; every
// connection gets its own thread, which reads requests one after the other
// and hands each to the handler. The handler answers through the connection
// and returns whether the connection stays open for another request.
//
// Life cycle: the constructor starts listening (std::runtime_error when it
// cannot); the destructor closes the listener and every connection and
// joins the threads. Handlers run on the connection threads, concurrently.
class HttpTestServer {
public:
    using Handler = std::function<bool(const HttpTestRequest&, HttpTestConnection&)>;

    // Port 0 takes a free port.
    explicit HttpTestServer(Handler OnRequest, int Port = 0);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    const std::string& Host() const { return FHost; }
    int Port() const { return FPort; }
    std::string Url(const std::string& Path) const;
    int Accepted() const { return FAccepted; }
    // Every request head received so far, in order.
    std::vector<std::string> Heads() const;
    const std::atomic<bool>& Stopping() const { return FStopping; }

private:
    void Run();
    void Serve(int Socket);

    Handler FOnRequest;
    std::string FHost;
    int FPort = 0;
    int FListener = -1;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FAccepted{0};
    std::thread FThread;
    mutable std::mutex FLock; // guards FClients, FWorkers, FHeads
    std::vector<int> FClients;
    std::vector<std::thread> FWorkers;
    std::vector<std::string> FHeads;
};

} // namespace testsupport
