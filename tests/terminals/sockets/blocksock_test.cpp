// TBlockSocket and TTCPBlockSocket over loopback: connecting, errors and
// their texts, options, sending, and the receive routines' line buffer.
#include "terminals/sockets/blocksock.h"

#include "framework/Streams.h"
#include "platform/Socket.h"
#include "platform/Threads.h"
#include "support/LoopbackPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::LoopbackPeer;

namespace {

// A connected pair on loopback: Client connected to a listener whose
// accepted end is Server.
struct Pair {
    // The listener stays open beside both ends, and its port is what the client dialled.
    TTCPBlockSocket Listener;
    TTCPBlockSocket Client;
    TTCPBlockSocket Server;
    // One thread can do all of this because the system completes the connection from the listen
    // queue, so Connect returns before Accept is called. The check is an EXPECT because gtest's
    // ASSERT macros cannot be used in a constructor.
    Pair() {
        Listener.Bind("127.0.0.1", "0");
        Listener.Listen();
        Client.Connect("127.0.0.1", std::to_string(Listener.GetLocalSinPort()));
        EXPECT_EQ(0, Client.LastError());
        Server.SetSocket(Listener.Accept());
    }
    // Sends from the server side and waits until the client can read it.
    void Deliver(const std::string& bytes) {
        Server.SendString(bytes);
        // A failure here leaves Deliver but not the calling test, which goes on and fails at its
        // own checks.
        ASSERT_TRUE(Client.CanRead(2000));
        platform::Sleep(5); // let the whole write arrive
    }
};

} // namespace

TEST(BlockSocket, FreshTcpSocketIsStreamWithoutTls) {
    TTCPBlockSocket fresh;
    // 1 and 6 are the system's numbers for a stream socket and for TCP.
    EXPECT_EQ(1, fresh.GetSocketType());
    EXPECT_EQ(6, fresh.GetSocketProtocol());
    EXPECT_FALSE(fresh.SSL().SSLEnabled());
    EXPECT_EQ("tls_openssl", fresh.SSL().LibName()); // the default plug-in, idle until TLS starts
    // The plug-in without TLS refuses every TLS operation.
    TTCPBlockSocket s(
        [](TTCPBlockSocket* o) -> std::unique_ptr<TCustomSSL> { return std::make_unique<TSSLNone>(o); });
    EXPECT_EQ("ssl_none", s.SSL().LibName());
    EXPECT_EQ("Without SSL support", s.SSL().LibVersion());
    EXPECT_FALSE(s.SSL().Connect());
    EXPECT_EQ(-1, s.SSL().LastError());
    EXPECT_EQ("SSL/TLS support is not compiled!", s.SSL().LastErrorDesc());
    // Constructing the object opens no handle; that waits for a Bind or Connect that needs one.
    EXPECT_EQ(INVALID_SOCKET, s.Socket());
}

// The ports are compared crosswise: what one end calls remote must be what the other calls local.
TEST(BlockSocket, ConnectsAndReportsBothAddresses) {
    Pair p;
    EXPECT_EQ("127.0.0.1", p.Client.GetRemoteSinIP());
    EXPECT_EQ(p.Listener.GetLocalSinPort(), p.Client.GetRemoteSinPort());
    EXPECT_EQ("127.0.0.1", p.Server.GetRemoteSinIP());
    EXPECT_EQ(p.Client.GetLocalSinPort(), p.Server.GetRemoteSinPort());
    p.Client.SendString("ping");
    EXPECT_EQ("ping", p.Server.RecvBufferStr(4, 2000));
    EXPECT_EQ(4u, p.Server.RecvCounter());
    EXPECT_EQ(4u, p.Client.SendCounter());
}

// Error codes use the Winsock numbers, here 10061, on whatever platform the test runs. By default
// Connect just records the error; with SetRaiseExcept it also throws, carrying the same code and
// text.
TEST(BlockSocket, RefusedConnectionRaisesWithCodeAndText) {
    const testsupport::ReservedPort nobody; // nobody listens there
    const std::string port = std::to_string(nobody.Number());
    TTCPBlockSocket s;
    s.Connect("127.0.0.1", port);
    EXPECT_EQ(10061, s.LastError());
    EXPECT_EQ("Connection refused", s.LastErrorDesc());

    TTCPBlockSocket r;
    r.SetRaiseExcept(true);
    try {
        r.Connect("127.0.0.1", port);
        // Reached when Connect returns normally, which would mean the raise setting was ignored.
        FAIL() << "no exception";
    } catch (const ESocketError& e) {
        EXPECT_EQ(10061, e.ErrorCode());
        EXPECT_EQ("Connection refused", e.ErrorMessage());
        EXPECT_EQ("TCP/IP Socket error 10061: Connection refused", e.Message());
        EXPECT_STREQ("ESocketError", e.ClassName());
    }
}

// The hook gets the code and the text joined by a comma. The count of exactly one shows that no
// passing state of the connection attempt is reported as an error.
TEST(BlockSocket, StatusHookSeesErrorsButNotWouldBlock) {
    TTCPBlockSocket s;
    std::vector<std::string> errors;
    s.OnStatus = [&](TBlockSocket*, THookSocketReason reason, const std::string& value) {
        if (reason == HR_Error) errors.push_back(value);
    };
    const testsupport::ReservedPort nobody;
    s.Connect("127.0.0.1", std::to_string(nobody.Number()));
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("10061,Connection refused", errors[0]);
}

// With nobody accepting, the queue of the listener fills up and further attempts get no answer,
// which is the way to provoke a time-out on loopback.
TEST(BlockSocket, ConnectionTimeoutAgainstAFullBacklog) {
    platform::SocketAddress a;
    platform::ResolveAddress("127.0.0.1", "0", platform::AddressFamily::IPv4, platform::SocketType::Stream,
                             true, true, a);
    int l = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
    platform::Bind(l, a);
    platform::Listen(l, 0);
    platform::SocketAddress local;
    platform::LocalAddress(l, local);
    // Keeps the earlier clients open, so their connections go on occupying the queue.
    std::vector<std::unique_ptr<TTCPBlockSocket>> sockets;
    int last = 0;
    // How many connections fit into a backlog of 0 is up to the system, so attempts go on until
    // one times out, eight at most.
    for (int i = 0; i < 8 && last != 10060; ++i) {
        auto s = std::make_unique<TTCPBlockSocket>();
        s->SetConnectionTimeout(150);
        auto start = platform::TickCount64();
        s->Connect("127.0.0.1", std::to_string(local.Port()));
        last = s->LastError();
        if (last == 10060) {
            // Far above the 150 ms set but far below a usual system connect time-out, so it was
            // the socket's own limit that ended the wait.
            EXPECT_LT(platform::TickCount64() - start, 2000u);
            EXPECT_EQ("Connection timed out", s->LastErrorDesc());
        }
        sockets.push_back(std::move(s));
    }
    EXPECT_EQ(10060, last);
    sockets.clear();
    platform::CloseSocket(l);
}

// The conflict must show at Bind itself; the second socket does not get as far as Listen.
TEST(BlockSocket, BusyPortIsAddressInUse) {
    TTCPBlockSocket first;
    first.Bind("127.0.0.1", "0");
    first.Listen();
    TTCPBlockSocket second;
    second.Bind("127.0.0.1", std::to_string(first.GetLocalSinPort()));
    EXPECT_EQ(10048, second.LastError());
    EXPECT_EQ("Address already in use", second.LastErrorDesc());
}

TEST(BlockSocket, OptionsWaitForTheHandle) {
    TTCPBlockSocket s;
    // There is no handle yet, so the setting is kept and applied when one is created.
    s.SetLinger(true, 10); // milliseconds: whole seconds give 0
    s.Bind("0.0.0.0", "0");
    EXPECT_EQ(INVALID_SOCKET, s.Socket()); // nothing to do for the any-address
    s.Bind("127.0.0.1", "0");
    ASSERT_NE(INVALID_SOCKET, s.Socket());
    // Both start with values other than the expected ones, so a read that stored nothing would not
    // pass.
    bool on = false;
    int seconds = -1;
    ASSERT_EQ(0, platform::GetLinger(s.Socket(), on, seconds));
    EXPECT_TRUE(on);
    EXPECT_EQ(0, seconds);
    s.SetLinger(true, 3000); // with a handle: applied at once
    platform::GetLinger(s.Socket(), on, seconds);
    EXPECT_EQ(3, seconds);
    s.SetTTL(40);
    EXPECT_EQ(40, s.GetTTL());
}

// The callback comes well before the 300 ms rate has passed, and the stop flag it sets ends the
// wait early. Ending the wait also clears the flag, so the next operation is not stopped again.
TEST(BlockSocket, HeartbeatMayStopAWait) {
    Pair p;
    p.Client.SetHeartbeatRate(300);
    int beats = 0;
    p.Client.OnHeartbeat = [&](TBlockSocket* s) {
        ++beats;
        s->SetStopFlag(true);
    };
    auto start = platform::TickCount64();
    EXPECT_FALSE(p.Client.CanRead(1000));
    auto took = platform::TickCount64() - start;
    EXPECT_EQ(1, beats);
    EXPECT_LT(took, 250u); // only the first 100 ms slice ran
    EXPECT_FALSE(p.Client.StopFlag());
}

// A flag set in advance makes the next send return 0 with error 10053 instead of writing.
TEST(BlockSocket, StopFlagAbortsTheNextTransfer) {
    Pair p;
    p.Client.SetStopFlag(true);
    EXPECT_EQ(0, p.Client.SendBuffer("x", 1));
    EXPECT_EQ(10053, p.Client.LastError());
    EXPECT_EQ("Software caused connection abort", p.Client.LastErrorDesc());
}

TEST(BlockSocket, LargeSendGoesOutInChunks) {
    Pair p;
    std::vector<std::string> pieces;
    p.Client.OnStatus = [&](TBlockSocket*, THookSocketReason r, const std::string& v) {
        if (r == HR_WriteCount) pieces.push_back(v);
    };
    // 150000 bytes are two full pieces of 65536 and one of 18928, hence at least three reports
    // below.
    std::string data(150000, 'z');
    std::string got;
    // Reading runs in its own thread, because the send could block once the system's buffers are
    // full.
    std::thread reader([&] { got = p.Server.RecvBufferStr(150000, 5000); });
    EXPECT_EQ(150000, p.Client.SendBuffer(data.data(), static_cast<int>(data.size())));
    reader.join();
    EXPECT_EQ(data, got);
    // Each piece is at most SendMaxChunk; the system may take a piece in
    // two writes, so compare the sizes of whole pieces by their sum.
    int total = 0;
    for (auto& s : pieces) {
        EXPECT_LE(std::stoi(s), 65536);
        total += std::stoi(s);
    }
    EXPECT_EQ(150000, total);
    EXPECT_GE(pieces.size(), 3u);
}

// At 1000 bytes a second the first half goes out at once and the second has to wait about 500 ms.
// The bounds of 400 and 1500 leave room for timer steps and a busy machine.
TEST(BlockSocket, SendBandwidthLimitWaits) {
    Pair p;
    p.Client.SetMaxSendBandwidth(1000);
    bool waited = false;
    p.Client.OnStatus = [&](TBlockSocket*, THookSocketReason r, const std::string&) {
        waited |= r == HR_Wait;
    };
    std::string half(500, 'b');
    auto start = platform::TickCount64();
    p.Client.SendString(half);
    p.Client.SendString(half);
    auto took = platform::TickCount64() - start;
    EXPECT_TRUE(waited);
    EXPECT_GE(took, 400u);
    EXPECT_LT(took, 1500u);
}

// The reads follow the order of the sends, so a routine that took one byte too many or too few
// would spoil the next value. PeekByte must leave its byte in place for RecvByte.
TEST(BlockSocket, IntegersAndBlocksAreLittleEndianFramed) {
    Pair p;
    p.Client.SendInteger(0x01020304);
    p.Client.SendBlock("payload");
    p.Client.SendByte(0x7F);
    EXPECT_EQ(0x01020304, p.Server.RecvInteger(2000));
    EXPECT_EQ("payload", p.Server.RecvBlock(2000));
    EXPECT_EQ(0x7F, p.Server.PeekByte(2000));
    EXPECT_EQ(0x7F, p.Server.RecvByte(2000));
}

TEST(BlockSocket, StreamsTravelWithTheirSizeInEitherByteOrder) {
    Pair p;
    p.Client.SetSendMaxChunk(1000); // several chunks, and a size glued to the first
    // With chunks of 1000 the body needs three, the last one 500 bytes long.
    std::string body(2500, 's');
    for (bool indy : {false, true}) {
        SCOPED_TRACE(indy ? "big-endian size" : "little-endian size");
        TStringStream out(body);
        TMemoryStream in;
        // Sends from a second thread, so sending and receiving overlap and neither waits for the
        // other to finish first.
        std::thread sender([&] { indy ? p.Client.SendStreamIndy(out) : p.Client.SendStream(out); });
        p.Server.SetSendMaxChunk(1000);
        indy ? p.Server.RecvStreamIndy(in, 2000) : p.Server.RecvStream(in, 2000);
        sender.join();
        // Receiving leaves the position at the end of the data, so it is set back before reading.
        in.SetPosition(0);
        EXPECT_EQ(body, in.ReadRemaining());
    }
    TStringStream raw("raw bytes");
    p.Client.SendStreamRaw(raw);
    TMemoryStream got;
    // A raw stream carries no size, so silence is the one sign of its end while the connection
    // stays open. The time-out error is therefore expected here, and the bytes already received
    // are kept.
    p.Server.RecvStreamRaw(got, 100); // ends with the time-out
    EXPECT_EQ(10060, p.Server.LastError());
    got.SetPosition(0);
    EXPECT_EQ("raw bytes", got.ReadRemaining());
}

TEST(BlockSocket, AnnouncedBlockLengthIsNotTrustedForMemory) {
    Pair p;
    // A block that claims 2 GB but sends 3 bytes: a time-out, not an
    // allocation of the announced size.
    p.Client.SendInteger(0x7FFFFFF0);
    // The integer sent before plays the part of the block's length, which RecvBlock reads first.
    // The three bytes that follow are not handed out as a partial block.
    p.Client.SendString("abc");
    EXPECT_EQ("", p.Server.RecvBlock(100));
    EXPECT_EQ(10060, p.Server.LastError());
}

// --------------------------------------------------------------- receiving

TEST(RecvRoutines, StringLeavesTheRestForTheNextPacket) {
    Pair p;
    p.Deliver("AB\r\nCD");
    EXPECT_EQ("AB", p.Client.RecvString(1000));
    // The line ending is removed along with the line; what arrived behind it waits for the next
    // receive call of whichever kind.
    EXPECT_EQ("CD", p.Client.LineBuffer());
    // Served from the line buffer: no wait even with a zero time-out.
    EXPECT_EQ("CD", p.Client.RecvPacket(0));
    EXPECT_EQ(0, p.Client.LastError());
}

TEST(RecvRoutines, ConvertLineEndDropsTheLFOfASplitCRLF) {
    Pair p;
    p.Client.SetConvertLineEnd(true);
    p.Deliver("one\r");
    EXPECT_EQ("one", p.Client.RecvString(1000));
    // The CR already ended "one". Its LF arrives with the next packet and must be dropped, or an
    // empty line would appear before "two".
    p.Deliver("\ntwo\n");
    EXPECT_EQ("two", p.Client.RecvString(1000));
    // LF followed by CR counts as one ending too, so no empty line comes between "three" and
    // "four".
    p.Deliver("three\n\rfour\r\n");
    EXPECT_EQ("three", p.Client.RecvString(1000));
    EXPECT_EQ("four", p.Client.RecvString(1000));
}

// Twenty bytes without a terminator pass the limit of 10. The call gives an error, but the bytes
// stay in the line buffer and are not lost.
TEST(RecvRoutines, OverlongLineFailsAndKeepsItsBytes) {
    Pair p;
    p.Client.SetMaxLineLength(10);
    std::string twenty(20, 'x');
    p.Deliver(twenty);
    EXPECT_EQ("", p.Client.RecvTerminated(1000, "\r"));
    EXPECT_EQ(10055, p.Client.LastError());
    EXPECT_EQ(twenty, p.Client.LineBuffer());
}

// The buffer holds 23 bytes, more than the limit, yet the line has two. The limit applies to the
// line and not to what happens to arrive with it.
TEST(RecvRoutines, ShortLineIsNotOverlongBecauseMoreDataFollows) {
    Pair p;
    p.Client.SetMaxLineLength(10);
    p.Deliver("AB\r" + std::string(20, 'y'));
    EXPECT_EQ("AB", p.Client.RecvTerminated(1000, "\r"));
    EXPECT_EQ(0, p.Client.LastError());
    EXPECT_EQ(std::string(20, 'y'), p.Client.LineBuffer());
}

TEST(RecvRoutines, TerminatedReadSpansPacketsAndTimesOutKeepingBytes) {
    Pair p;
    p.Deliver("AB");
    // The terminator arrives later in a second packet, so the first call has to keep "AB" and go
    // on waiting.
    std::thread later([&] {
        platform::Sleep(50);
        p.Server.SendString("C|D");
    });
    EXPECT_EQ("ABC", p.Client.RecvTerminated(2000, "|"));
    later.join();
    // "D" has no terminator behind it. The call returns nothing and leaves "D" in the buffer, so a
    // later call can complete the line.
    EXPECT_EQ("", p.Client.RecvTerminated(50, "|"));
    EXPECT_EQ(10060, p.Client.LastError());
    EXPECT_EQ("D", p.Client.LineBuffer());
    // An empty terminator gives an empty result, even with "D" still buffered.
    EXPECT_EQ("", p.Client.RecvTerminated(50, ""));
}

TEST(RecvRoutines, ExactCountKeepsTheSurplus) {
    Pair p;
    p.Deliver("0123456789ABCDE");
    char buf[10];
    EXPECT_EQ(10, p.Client.RecvBufferEx(buf, 10, 1000));
    // The buffer gets no closing zero, so the length is passed along.
    EXPECT_EQ("0123456789", std::string(buf, 10));
    EXPECT_EQ("ABCDE", p.Client.LineBuffer());
    // Served from the surplus, which leaves "DE"; the request for five below therefore runs out of
    // time.
    EXPECT_EQ("ABC", p.Client.RecvBufferStr(3, 1000));
    EXPECT_EQ("", p.Client.RecvBufferStr(5, 50)); // only 2 left: time-out
    EXPECT_EQ(10060, p.Client.LastError());
}

TEST(RecvRoutines, PacketTimesOutOnSilence) {
    Pair p;
    auto start = platform::TickCount64();
    EXPECT_EQ("", p.Client.RecvPacket(60));
    EXPECT_EQ(10060, p.Client.LastError());
    // Slightly less than the 60 ms asked for, to allow for coarse timer steps.
    EXPECT_GE(platform::TickCount64() - start, 55u);
}

// Both ways of closing end in the same code, 10054, so a caller cannot tell an orderly close from
// a reset by LastError.
TEST(RecvRoutines, PeerThatVanishesIsReported) {
    struct Case {
        const char* name;
        bool abortive;
    } cases[] = {{"orderly close", false}, {"reset", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        // Linger with zero seconds makes the close send a reset in place of the normal end of the
        // stream.
        if (c.abortive) p.Server.SetLinger(true, 0);
        p.Server.AbortSocket();
        EXPECT_EQ("", p.Client.RecvPacket(2000));
        EXPECT_EQ(10054, p.Client.LastError());
        EXPECT_EQ("Connection reset by peer", p.Client.LastErrorDesc());
    }
}

// Four of ten bytes arrive before the peer goes. The call must notice that well before its 3000 ms
// are over, and it returns nothing instead of the partial data.
TEST(RecvRoutines, PeerThatVanishesMidReadEndsTheWaitAtOnce) {
    Pair p;
    std::thread peer([&] {
        p.Server.SendString("abcd");
        platform::Sleep(50);
        p.Server.AbortSocket();
    });
    auto start = platform::TickCount64();
    EXPECT_EQ("", p.Client.RecvBufferStr(10, 3000));
    peer.join();
    EXPECT_EQ(10054, p.Client.LastError());
    EXPECT_LT(platform::TickCount64() - start, 2000u);
}

// Purge has to empty two places: the line buffer, filled here by hand, and the input still held by
// the system. It leaves no error behind.
TEST(RecvRoutines, PurgeDiscardsPendingInput) {
    Pair p;
    p.Deliver("junk");
    p.Client.SetLineBuffer("old");
    p.Client.Purge();
    EXPECT_EQ("", p.Client.LineBuffer());
    EXPECT_EQ(0, p.Client.WaitingDataEx());
    EXPECT_EQ(0, p.Client.LastError());
}

TEST(RecvRoutines, ReadFilterMayShortenButNotLengthen) {
    Pair p;
    // Four bytes come in and the filter returns 102 characters. The result is cut to the original
    // four, "ab" plus two marks, so it cannot outgrow the room meant for the read.
    p.Client.OnReadFilter = [](TBlockSocket*, std::string& v) { v = v.substr(0, 2) + std::string(100, '!'); };
    p.Deliver("abcd");
    EXPECT_EQ("ab!!", p.Client.RecvPacket(1000));
}

TEST(TcpBlockSocket, CloseDeliversQueuedDataAndDrainsInput) {
    Pair p;
    // The client has unread input when it closes: a close that resets would
    // lose the data it just sent.
    p.Server.SendString("unread by client");
    platform::Sleep(20);
    std::string big(100000, 'q');
    p.Client.SendString(big);
    p.Client.CloseSocket();
    // The server starts to read after the client has closed, so the data still waiting in the
    // system's buffers has to survive the close.
    std::string got = p.Server.RecvBufferStr(static_cast<int>(big.size()), 3000);
    EXPECT_EQ(big.size(), got.size());
    EXPECT_EQ("", p.Server.RecvPacket(1000));
    EXPECT_EQ(10054, p.Server.LastError()); // the orderly end, as the library reports it
}

// --------------------------------------------------------------- proxies

TEST(Socks, Socks5WithPasswordSendsGreetingAuthAndConnect) {
    LoopbackPeer proxy({{4, std::string("\x05\x02", 2)},
                        {6, std::string("\x01\x00", 2)},
                        {10, std::string("\x05\x00\x00\x01\x7f\x00\x00\x09\x12\x34", 10)}},
                       /*echo=*/true);
    TTCPBlockSocket s;
    s.SetSocksIP("127.0.0.1");
    s.SetSocksPort(std::to_string(proxy.Port()));
    s.SetSocksUsername("u");
    s.SetSocksPassword("pw");
    s.Connect("127.0.0.5", "80");
    ASSERT_EQ(0, s.LastError());
    EXPECT_TRUE(s.UsingSocks());
    // Behind a proxy the remote address is the requested target, and the local one comes from the
    // proxy's reply, not from the socket itself.
    EXPECT_EQ("127.0.0.5", s.GetRemoteSinIP());
    EXPECT_EQ(80, s.GetRemoteSinPort());
    EXPECT_EQ("127.0.0.9", s.GetLocalSinIP());
    EXPECT_EQ(0x1234, s.GetLocalSinPort());
    s.SendString("hi");
    EXPECT_EQ("hi", s.RecvBufferStr(2, 2000));
    s.CloseSocket();
    // Joined first, so the peer has finished recording before its data is compared.
    proxy.Join();
    EXPECT_EQ(std::string("\x05\x02\x02\x00"
                          "\x01\x01u\x02pw"
                          "\x05\x01\x00\x01\x7f\x00\x00\x05\x00\x50"
                          "hi",
                          22),
              proxy.Received());
}

TEST(Socks, Socks5RefusalBecomesAnError) {
    // Without a user name the greeting is one byte shorter, 3 instead of 4, as a single login
    // method is offered. The second byte of the final reply is the refusal code that
    // SocksLastError returns.
    LoopbackPeer proxy(
        {{3, std::string("\x05\x00", 2)}, {0, std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)}});
    TTCPBlockSocket s;
    s.SetSocksIP("127.0.0.1");
    s.SetSocksPort(std::to_string(proxy.Port()));
    s.Connect("127.0.0.5", "80");
    EXPECT_EQ(10091, s.LastError());
    EXPECT_EQ(5, s.SocksLastError());
}

TEST(Socks, Socks4aSendsTheNameForTheProxyToResolve) {
    // This request has no fixed length, so the step is matched by its ending, the last part of the
    // host name with its closing zero.
    LoopbackPeer proxy(
        {{0, std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8), std::string("example\0", 8)}});
    TTCPBlockSocket s;
    s.SetSocksType(ST_Socks4);
    s.SetSocksIP("127.0.0.1");
    s.SetSocksPort(std::to_string(proxy.Port()));
    s.SetSocksUsername("bob");
    s.Connect("terminal.example", "6550");
    EXPECT_EQ(0, s.LastError());
    s.CloseSocket();
    proxy.Join();
    EXPECT_EQ(std::string("\x04\x01\x19\x96\x00\x00\x00\x01"
                          "bob\x00"
                          "terminal.example\x00",
                          29),
              proxy.Received());
}

TEST(HttpTunnel, StatusDecidesWhetherTheTunnelIsOpen) {
    struct Case {
        const char* status;
        int error;
        bool tunnel;
    } cases[] = {{"HTTP/1.0 200 Connection established\r\n", 0, true},
                 {"HTTP/1.1 407 Proxy Authentication Required\r\n", 10061, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The extra header line checks that the reply is read up to its blank line; leftovers
        // would turn up in front of the echoed "data".
        LoopbackPeer proxy({{0, std::string(c.status) + "Via: test\r\n\r\n", "\r\n\r\n"}}, true);
        TTCPBlockSocket s;
        s.SetHTTPTunnelIP("127.0.0.1");
        s.SetHTTPTunnelPort(std::to_string(proxy.Port()));
        s.SetHTTPTunnelUser("u");
        s.SetHTTPTunnelPass("pw");
        // The IPv6 target is put in brackets in the request, which keeps its colons apart from the
        // one before the port.
        s.Connect("::1", "6550");
        EXPECT_EQ(c.error, s.LastError());
        EXPECT_EQ(c.tunnel, s.HTTPTunnel());
        if (c.tunnel) {
            EXPECT_EQ("::1", s.GetRemoteSinIP());
            EXPECT_EQ(6550, s.GetRemoteSinPort());
            s.SendString("data");
            EXPECT_EQ("data", s.RecvBufferStr(4, 2000));
        }
        s.CloseSocket();
        proxy.Join();
        std::string request = "CONNECT [::1]:6550 HTTP/1.0\r\nProxy-Authorization: Basic dTpwdw==\r\n\r\n";
        // After a refusal the proxy must have received the request and nothing more; the 407 case
        // sends no data of its own.
        EXPECT_EQ(c.tunnel ? request + "data" : request, proxy.Received());
    }
}
