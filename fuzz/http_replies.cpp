// Replies of a web server as the HTTP client reads them (status line,
// headers, bodies by length, chunked or to the end, redirects) and as the
// HTTP tunnel reads them while it starts its relay script, probes it and
// moves data. The server is an IO handler that serves each new connection
// the next reply of the input. A bad reply fails the request or the tunnel
// with an HTTP or socket error, never the process, and never hangs.
//
// Input: one byte choosing the client, then the replies, each ended by the
// two bytes 0x00 0xFF.
#include "FuzzInput.h"

#include "net/CRHttp.h"
#include "net/CRVioHandler.h"
#include "net/CRVioHttp.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

class ScriptedServer : public TCRIOHandler {
public:
    explicit ScriptedServer(std::vector<std::string> Replies) : FReplies(std::move(Replies)) {}

    std::unique_ptr<TCRIOHandle> Connect(const std::string&, int, THttpOptions*, TProxyOptions*, TSSLOptions*,
                                         TSSHOptions*, TIPVersion) override {
        std::lock_guard lock(FLock);
        auto channel = std::make_unique<Channel>();
        if (FNext < FReplies.size()) channel->In = FReplies[FNext++];
        return channel;
    }
    void Disconnect(TCRIOHandle*) override {}
    void SetIsSecure(TCRIOHandle*, bool) override {}
    bool GetIsSecure(TCRIOHandle*) override { return true; }
    void Renegotiate(TCRIOHandle*) override {}
    int ReadNoWait(TCRIOHandle* Handle, void* Buffer, int Offset, int Count) override {
        auto& in = static_cast<Channel*>(Handle)->In;
        // Pieces of varying size, as a network delivers them.
        const int n =
            std::min<int>({Count, static_cast<int>(in.size()), 1 + static_cast<int>(in.size() % 97)});
        std::memcpy(static_cast<char*>(Buffer) + Offset, in.data(), static_cast<std::size_t>(n));
        in.erase(0, static_cast<std::size_t>(n));
        return n;
    }
    int Read(TCRIOHandle* Handle, void* Buffer, int Offset, int Count) override {
        int done = 0;
        while (done < Count) {
            const int n = ReadNoWait(Handle, Buffer, Offset + done, Count - done);
            if (n == 0) break;
            done += n;
        }
        return done;
    }
    int Write(TCRIOHandle*, const void*, int, int Count) override { return Count; }
    bool WaitForData(TCRIOHandle* Handle, int) override { return !static_cast<Channel*>(Handle)->In.empty(); }
    int GetTimeout(TCRIOHandle*) override { return 1; }
    void SetTimeout(TCRIOHandle*, int) override {}

private:
    struct Channel : TCRIOHandle {
        std::string In;
    };
    std::mutex FLock;
    std::vector<std::string> FReplies;
    std::size_t FNext = 0;
};

std::vector<std::string> Split(const std::string& Text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = Text.find(std::string("\0\xFF", 2), start);
        parts.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos || parts.size() >= 16) break;
        start = end + 2;
    }
    return parts;
}

void Request(ScriptedServer& Server, bool Post) {
    TCRHttpWebRequest request("https://web.example/path?x=1");
    request.SetIOHandler(&Server);
    request.SetReadWriteTimeout(1);
    request.SetMaximumAutomaticRedirections(2);
    if (Post) {
        request.SetMethod(rmPOST);
        request.SetContentLength(5);
        request.WriteBuffer("hello", 0, 5);
    }
    std::unique_ptr<TCRHttpWebResponse> response = request.GetResponse();
    response->ContentType();
    response->ReadAsString();
}

void Tunnel(ScriptedServer& Server) {
    THttpOptions options;
    options.SetUrl("https://web.example/tunnel.php");
    TCRVioHttp tunnel(&Server, &options, nullptr, "db", 5432, ivIPv4);
    tunnel.SetConnectionTimeout(1);
    tunnel.SetReceiveTimeout(1);
    tunnel.Connect();
    tunnel.Write("Q", 0, 1);
    char buffer[64];
    tunnel.ReadNoWait(buffer, 0, sizeof buffer);
    tunnel.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const unsigned client = in.Pick(3);
    ScriptedServer server(Split(in.Rest()));
    try {
        if (client == 2)
            Tunnel(server);
        else
            Request(server, client == 1);
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
