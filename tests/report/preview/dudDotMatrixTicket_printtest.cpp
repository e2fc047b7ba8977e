// A dot-matrix ticket printed on a raw queue of the private print server
// whose device is a loopback listener of the test: the listener must
// receive the ticket's bytes exactly.
#include <cstdlib>
#include <future>

#include "platform/Socket.h"
#include "report/support/DotMatrixTicket.h"
#include "support/TestPrinter.h"
#include "support/TestSupport.h"

using namespace enginetest;

namespace {

// Accepts one connection on 127.0.0.1:Port and reads until the peer closes
// (or 30 s pass).
class RawListener {
public:
    RawListener() {
        using namespace platform;
        SocketAddress address;
        EXPECT_EQ(
            ResolveAddress("127.0.0.1", "0", AddressFamily::IPv4, SocketType::Stream, true, true, address),
            0);
        FSocket = CreateSocket(AddressFamily::IPv4, SocketType::Stream);
        EXPECT_EQ(Bind(FSocket, address), 0);
        EXPECT_EQ(Listen(FSocket, 4), 0);
        SocketAddress bound;
        EXPECT_EQ(LocalAddress(FSocket, bound), 0);
        Port = bound.Port();
        FReceived = std::async(std::launch::async, [this] { return Receive(); });
    }
    ~RawListener() { platform::CloseSocket(FSocket); }
    std::string Received() { return FReceived.get(); }
    int Port = 0;

private:
    std::string Receive() {
        using namespace platform;
        if (WaitReadable(FSocket, 30000) != 1) return "(no connection)";
        SocketHandle peer = Accept(FSocket, nullptr);
        std::string bytes;
        char buffer[4096];
        while (WaitReadable(peer, 30000) == 1) {
            const long n = Recv(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        CloseSocket(peer);
        return bytes;
    }
    platform::SocketHandle FSocket = platform::kInvalidSocket;
    std::future<std::string> FReceived;
};

// A raw queue of the private print server for the test's life; the
// server's other queues stay as they are.
struct RawQueue {
    explicit RawQueue(int Port) : Name("mt-raw-" + std::to_string(Port)) {
        testsupport::TestPrinter();
        const std::string cmd = "lpadmin -p " + Name + " -E -v socket://127.0.0.1:" + std::to_string(Port) +
                                " -m raw 2>/dev/null";
        Added = std::system(cmd.c_str()) == 0;
    }
    ~RawQueue() {
        const std::string cmd = "lpadmin -x " + Name + " 2>/dev/null";
        (void)std::system(cmd.c_str());
    }
    std::string Name;
    bool Added = false;
};

} // namespace

TEST_F(DotMatrixTicket, ARawQueueReceivesTheTicketByteForByte) {
    RawListener listener;
    RawQueue queue(listener.Port);
    ASSERT_TRUE(queue.Added);
    ASSERT_TRUE(Prepare());
    Report->PrintOptions().Printer = queue.Name;
    Report->PrintOptions().ShowDialog = false;
    ASSERT_TRUE(Report->Print());
    EXPECT_EQ(listener.Received(), Expected());
}
