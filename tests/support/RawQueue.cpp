// A raw print queue whose device is a loopback listener of the test.
#include "support/RawQueue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/Socket.h"
#include "support/TestPrinter.h"
#include "support/TestSupport.h"

namespace testsupport {

// Starts the print server, then a loopback listener, and last the queue, because the queue's
// device address must carry the port the listener was given.
RawQueue::RawQueue() {
    TestPrinter();
    std::random_device rd;
    FName = "devraw" + std::to_string(rd() % 1000000);
    platform::SocketAddress address;
    EXPECT_EQ(platform::ResolveAddress("127.0.0.1", "0", platform::AddressFamily::IPv4,
                                       platform::SocketType::Stream, true, true, address),
              0);
    FListener = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
    EXPECT_NE(FListener, platform::kInvalidSocket);
    EXPECT_EQ(platform::Bind(FListener, address), 0);
    // Listening starts before the queue exists, so a job's connection can wait in the backlog
    // until ReceiveJob accepts it.
    EXPECT_EQ(platform::Listen(FListener, 4), 0);
    // The port the kernel gave the listener: nobody can take it in between.
    platform::SocketAddress bound;
    EXPECT_EQ(platform::LocalAddress(FListener, bound), 0);
    const int port = bound.Port();
    const std::string cmd =
        "lpadmin -p " + FName + " -E -v socket://127.0.0.1:" + std::to_string(port) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

RawQueue::~RawQueue() {
    // The queue goes before its listener, so that it does not outlive the port it points to.
    std::system(("lpadmin -x " + FName + " >/dev/null 2>&1").c_str());
    platform::CloseSocket(FListener);
}

std::string RawQueue::ReceiveJob(int timeoutMs) {
    // timeoutMs bounds only this wait for a connection, not the reading that follows.
    if (platform::WaitReadable(FListener, timeoutMs) <= 0) return "(no connection)";
    const platform::SocketHandle conn = platform::Accept(FListener, nullptr);
    if (conn == platform::kInvalidSocket) return "(no connection)";
    std::string all;
    char buffer[4096];
    // The job ends with the connection; a silent one ends after 5 s.
    while (platform::WaitReadable(conn, 5000) > 0) {
        const long n = platform::Recv(conn, buffer, sizeof buffer);
        // On a close or an error alike, the bytes read so far are the answer.
        if (n <= 0) break;
        all.append(buffer, size_t(n));
    }
    platform::CloseSocket(conn);
    return all;
}

std::string RawQueue::EveryByte() {
    // The length 10 is explicit because the NUL at index 7 would otherwise end the text there;
    // with the 256 below, the job has 266 bytes.
    std::string bytes("\x1B@\x81\x8D\x8F\x90\x9D\x00\r\n", 10);
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

} // namespace testsupport
