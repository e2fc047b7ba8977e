// The IO handler stream over an in-memory handler: time-outs handed over at
// connect, buffered reads over short handler reads, handle life, and the
// operations that a handler must supply or that the stream refuses, and a
// failing disconnect at destruction reported.
#include "net/CRVioHandler.h"

#include "support/ReportedFailures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Channels are byte queues; every read hands out at most 3 bytes.
class MemoryHandler : public TCRIOHandler {
public:
    struct Channel : TCRIOHandle {
        explicit Channel(MemoryHandler& o) : Owner(o) { ++Owner.Live; }
        ~Channel() override { --Owner.Live; }
        MemoryHandler& Owner;
    };
    std::string Incoming, Written;
    int Live = 0, LiveAtConnect = -1, TimeoutGiven = -1, Disconnects = 0;

    std::unique_ptr<TCRIOHandle> Connect(const std::string&, int, THttpOptions*, TProxyOptions*, TSSLOptions*,
                                         TSSHOptions*, TIPVersion) override {
        LiveAtConnect = Live;
        return std::make_unique<Channel>(*this);
    }
    void Disconnect(TCRIOHandle*) override { ++Disconnects; }
    int ReadNoWait(TCRIOHandle*, void* Buffer, int Offset, int Count) override {
        const int n = std::min<int>({Count, 3, static_cast<int>(Incoming.size())});
        std::memcpy(static_cast<char*>(Buffer) + Offset, Incoming.data(), static_cast<std::size_t>(n));
        Incoming.erase(0, static_cast<std::size_t>(n));
        return n;
    }
    int Write(TCRIOHandle*, const void* Buffer, int Offset, int Count) override {
        Written.append(static_cast<const char*>(Buffer) + Offset, static_cast<std::size_t>(Count));
        return Count;
    }
    int GetTimeout(TCRIOHandle*) override { return TimeoutGiven; }
    void SetTimeout(TCRIOHandle*, int Value) override { TimeoutGiven = Value; }
};

TEST(IOHandlerStream, TimeOutsReachTheHandlerAtConnect) {
    struct Case {
        int before, given;
    };
    for (const Case& c : {Case{20, 20}, Case{0, -1}}) {
        MemoryHandler h;
        TCRVioHandler s("db", 5432, &h, nullptr, nullptr, nullptr, nullptr, ivIPv4);
        s.SetTimeout(c.before);
        EXPECT_EQ(s.GetTimeout(), c.before); // kept until there is a handle
        s.Connect();
        EXPECT_EQ(h.TimeoutGiven, c.given);
    }
}

TEST(IOHandlerStream, ReadsWritesAndHandles) {
    MemoryHandler h;
    TCRVioHandler s("db", 5432, &h, nullptr, nullptr, nullptr, nullptr, ivIPv4);
    char buf[16] = {};
    EXPECT_EQ(s.ReadNoWait(buf, 0, 4), 0); // no handle yet
    EXPECT_EQ(s.Write("x", 0, 1), 0);
    s.Connect();
    h.Incoming = "0123456789abc";
    EXPECT_EQ(s.Read(buf, 0, 10), 10); // several 3-byte handler reads
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(s.Read(buf, 0, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(s.Write("hello", 0, 5), 5);
    EXPECT_EQ(h.Written, "hello");
    // Reconnecting frees the old handle before asking for a new one.
    s.Connect();
    EXPECT_EQ(h.LiveAtConnect, 0);
    EXPECT_EQ(h.Live, 1);
    s.Close();
    EXPECT_EQ(h.Disconnects, 1);
    TBytes b(4);
    try {
        s.BeginReceive(b, 0, 4, nullptr, nullptr);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Input/Output error");
    }
}

TEST(IOHandlerStream, BaseHandlerOperationsMustBeSupplied) {
    MemoryHandler h; // supplies only some operations
    TCRVioHandler s("db", 5432, &h, nullptr, nullptr, nullptr, nullptr, ivIPv4);
    s.Connect();
    EXPECT_FALSE(s.GetIsSecure());
    try {
        s.WaitForData(10);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Not overriden in an inherited class");
    }
    EXPECT_THROW(s.Renegotiate(), Exception);
    EXPECT_THROW(TCRVioHandler("db", 1, nullptr, nullptr, nullptr, nullptr, nullptr, ivIPv4), Exception);
    h.RegisterClient(&s);
    TCRIOHandlerUtils::RegisterClient(&h, &h);
    TCRIOHandlerUtils::UnRegisterClient(&h, &s);
    EXPECT_EQ(h.Clients(), std::vector<void*>{&h});
}

// A handler whose disconnect fails: closing reports it, destroying the
// stream survives it.
class FailingHandler : public MemoryHandler {
public:
    void Disconnect(TCRIOHandle* Handle) override {
        MemoryHandler::Disconnect(Handle);
        throw Exception("the handler's link is already gone");
    }
};

TEST(IOHandlerStream, DestroyingItSurvivesAFailingDisconnectAndReportsIt) {
    const testsupport::ReportedFailures reported;
    FailingHandler h;
    {
        TCRVioHandler s("db", 5432, &h, nullptr, nullptr, nullptr, nullptr, ivIPv4);
        s.Connect();
        EXPECT_THROW(s.Close(), Exception);
        EXPECT_TRUE(reported.Messages().empty());
    }
    EXPECT_EQ(h.Disconnects, 2) << "the destructor disconnected once more";
    EXPECT_EQ(h.Live, 0);
    EXPECT_EQ(reported.Messages(), std::vector<std::string>{"the handler's link is already gone"});
}

} // namespace
