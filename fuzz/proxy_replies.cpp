// Proxy replies as the TCP stream reads them when it connects through a
// SOCKS4, SOCKS5 (with or without a password) or HTTP CONNECT proxy, and a
// client's SOCKS request as the stream's server side reads it. The proxy
// is a loopback listener of this program that sends the input and closes
// its sending side. A bad reply fails the connect with a socket error,
// never the process, and never hangs.
//
// Input: one byte choosing the exchange, then the peer's bytes.
#include "FuzzInput.h"

#include "net/CRVioTcp.h"
#include "platform/Exception.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The listening socket on 127.0.0.1, made once.
int Listener(int& Port) {
    static int port = 0;
    static const int fd = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 8) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        port = ntohs(a.sin_port);
        return s;
    }();
    Port = port;
    return fd;
}

// Accepts one connection within a few seconds; -1 when none came.
int AcceptOne(int Listen) {
    pollfd p{Listen, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return -1;
    return ::accept(Listen, nullptr, nullptr);
}

// Sends Bytes, ends the sending side, then reads until the peer closes.
void Serve(int Fd, const std::string& Bytes) {
    std::size_t sent = 0;
    while (sent < Bytes.size()) {
        const ssize_t n = ::send(Fd, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(Fd, SHUT_WR);
    char sink[512];
    pollfd p{Fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) == 1 && ::recv(Fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(Fd);
}

void ThroughProxy(unsigned Kind, const std::string& Reply) {
    int port = 0;
    const int listen = Listener(port);
    std::thread proxy([&] {
        const int fd = AcceptOne(listen);
        if (fd >= 0) Serve(fd, Reply);
    });
    {
        TProxyOptions options;
        options.SetHostname("127.0.0.1");
        options.SetPort(port);
        options.SetSocksVersion(Kind == 0 ? svSocks4 : Kind <= 2 ? svSocks5 : svNoSocks);
        if (Kind == 2 || Kind == 4) {
            options.SetUsername("garcom");
            options.SetPassword("segredo");
        }
        options.SetResolveDNS(Kind != 1);
        TCRVioTcp stream(&options, "fuzz", Kind == 1 ? "db.example" : "10.1.2.3", 5432, ivIPv4);
        stream.SetConnectionTimeout(5);
        stream.SetReceiveTimeout(5);
        try {
            stream.Connect();
        } catch (const Exception&) {
            // Refusing the input with the library's own error is allowed.
        }
        stream.Close();
    }
    proxy.join();
}

void AsServer(const std::string& Request) {
    int port = 0;
    const int listen = Listener(port);
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            Serve(fd, Request);
        else if (fd >= 0)
            ::close(fd);
    });
    const int fd = AcceptOne(listen);
    if (fd >= 0) {
        TCRVioTcp server;
        std::unique_ptr<TCRVioTcp> stream = server.CreateNew(fd, platform::SocketAddress());
        stream->SetReceiveTimeout(5);
        try {
            std::string host;
            int target = 0;
            stream->ReadSocksRequest(host, target);
            stream->WriteSocksResponse(host, target);
        } catch (const Exception&) {
            // Refusing the input with the library's own error is allowed.
        }
        stream->Close();
    }
    client.join();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const unsigned kind = in.Pick(6);
    const std::string bytes = in.Rest();
    if (kind == 5)
        AsServer(bytes);
    else
        ThroughProxy(kind, bytes);
    return 0;
}
