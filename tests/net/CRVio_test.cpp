// The byte stream frame on a scripted stream: the buffered-read rules, the
// write retries, the close event, and the transport settings' Assign/Equals.
#include "net/CRVio.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>

namespace {

// A stream whose receives and sends are scripted: each call takes the next
// entry (bytes to deliver or accept, and the error code to leave).
class ScriptedVio : public TCRVio {
public:
    // With error defaulting to 0, {100} scripts a success of 100 bytes, while {0, 10060} scripts a
    // failure that moves nothing.
    struct Step {
        int count;
        int error = 0;
    };
    std::deque<Step> reads, writes;
    std::vector<int> readRequests;  // Count of every ReadNoWait
    std::vector<int> writeRequests; // Count of every WriteNoWait
    // Being one byte wide, it wraps after 255, so checks on long reads compare modulo 256.
    std::uint8_t next = 0;          // the byte stream delivered is 0, 1, 2, ...

    ScriptedVio() { TryConnect(); }
    // Closes here, while the overrides of this class still exist; in the base destructor a virtual
    // call would no longer reach them.
    ~ScriptedVio() override { Close(); }
    void Connect() override {}
    bool WaitForData(int) override { return !reads.empty(); }

    // A step is used up whole even when Count is smaller: {5000} met by a request for 3910
    // delivers 3910 and the other 1090 are dropped. Since next advances only by the bytes
    // delivered, the sequence still has no gap. An exhausted script answers 0 bytes with no error,
    // like a closed peer.
    int ReadNoWait(void* Buffer, int Offset, int Count) override {
        readRequests.push_back(Count);
        Step s = reads.empty() ? Step{0, 0} : reads.front();
        if (!reads.empty()) reads.pop_front();
        const int n = std::min(s.count, Count);
        for (int i = 0; i < n; ++i)
            static_cast<std::uint8_t*>(Buffer)[Offset + i] = next++;
        // Set on success too, so that the code of an earlier step does not linger and make a later
        // empty result look like a failure.
        SetLastError(s.error ? "read failed" : "", s.error);
        return n;
    }
    int WriteNoWait(const void*, int, int Count) override {
        writeRequests.push_back(Count);
        Step s = writes.empty() ? Step{0, 0} : writes.front();
        if (!writes.empty()) writes.pop_front();
        SetLastError(s.error ? "write failed" : "", s.error);
        return std::min(s.count, Count);
    }
};

// The cast follows the wrap of the delivered bytes: with first 10, index 250 expects 260 - 256 =
// 4.
bool IsSequence(const std::vector<std::uint8_t>& b, int from, int count, int first) {
    for (int i = 0; i < count; ++i)
        if (b[static_cast<std::size_t>(from + i)] != static_cast<std::uint8_t>(first + i)) return false;
    return true;
}

} // namespace

TEST(ByteStream, ReadOfZeroBytesDoesNotReceive) {
    ScriptedVio v;
    std::vector<std::uint8_t> buf(4);
    EXPECT_EQ(v.Read(buf.data(), 0, 0), 0);
    EXPECT_TRUE(v.readRequests.empty());
}

TEST(ByteStream, SmallReadFillsReadAheadBufferAndKeepsSurplus) {
    ScriptedVio v;
    v.reads = {{100}, {5000}};
    std::vector<std::uint8_t> buf(5000);
    EXPECT_EQ(v.Read(buf.data(), 0, 10), 10);
    // Ten bytes were wanted but a full buffer was requested; 100 arrived, so 90 stay behind for
    // the next Read.
    ASSERT_EQ(v.readRequests, (std::vector<int>{VIO_READ_BUFFER_SIZE}));
    EXPECT_TRUE(IsSequence(buf, 0, 10, 0));
    // 90 bytes come from the buffer, the missing 3910 straight into the
    // caller's memory because they are 2048 or more.
    EXPECT_EQ(v.Read(buf.data(), 0, 4000), 4000);
    EXPECT_EQ(v.readRequests, (std::vector<int>{VIO_READ_BUFFER_SIZE, 3910}));
    // Bytes 10 to 99 come from the buffer and the direct receive goes on at 100, so a wrong offset
    // at the join would break the sequence.
    EXPECT_TRUE(IsSequence(buf, 0, 4000, 10));
}

TEST(ByteStream, ShortRemainderRefillsTheBufferFirst) {
    ScriptedVio v;
    v.reads = {{100}, {2000}};
    std::vector<std::uint8_t> buf(2000);
    EXPECT_EQ(v.Read(buf.data(), 0, 10), 10);
    EXPECT_EQ(v.Read(buf.data(), 0, 1090), 1090); // 90 buffered + 1000 missing (< 2048)
    EXPECT_EQ(v.readRequests, (std::vector<int>{VIO_READ_BUFFER_SIZE, VIO_READ_BUFFER_SIZE}));
    EXPECT_TRUE(IsSequence(buf, 0, 1090, 10));
    // The refill brought 2000 bytes and the last Read used 1000 of them, so exactly this request
    // is left and no third receive is needed.
    EXPECT_EQ(v.Read(buf.data(), 0, 1000), 1000) << "the rest stays buffered";
    EXPECT_EQ(v.readRequests.size(), 2u);
}

TEST(ByteStream, LargeReadBypassesTheBufferAndLoopsUntilComplete) {
    ScriptedVio v;
    v.reads = {{1000}, {1500}, {600}};
    std::vector<std::uint8_t> buf(3000);
    EXPECT_EQ(v.Read(buf.data(), 0, 3000), 3000);
    // Each request is what is still missing: 3000, then 3000 - 1000, then 2000 - 1500. The last
    // 500 are below 2048 yet still go direct, because the choice was made for the read as a whole;
    // the 600 scripted are cut to 500.
    EXPECT_EQ(v.readRequests, (std::vector<int>{3000, 2000, 500}));
    EXPECT_TRUE(IsSequence(buf, 0, 3000, 0));
}

TEST(ByteStream, ReadStopsOnFailureOrClosedPeer) {
    // An empty receive with an error ends the read at once, while one without an error is tried
    // once more during a refill. In the large read the 2500 bytes that arrived before the failure
    // are still reported.
    struct Case {
        const char* what;
        std::deque<ScriptedVio::Step> reads;
        int count;
        int expected;
        std::size_t receives;
    } cases[] = {
        {"failed refill returns what was copied", {{0, 10060}}, 10, 0, 1},
        {"closed peer during refill ends after one more try", {{0}, {0}}, 10, 0, 2},
        {"large read ends at a failure", {{2500}, {0, 10054}}, 3000, 2500, 2},
    };
    for (auto& c : cases) {
        ScriptedVio v;
        v.reads = c.reads;
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(c.count));
        // Neither ending throws: the caller learns of it only from a count below the one it asked
        // for.
        EXPECT_EQ(v.Read(buf.data(), 0, c.count), c.expected) << c.what;
        EXPECT_EQ(v.readRequests.size(), c.receives) << c.what;
    }
}

TEST(ByteStream, WriteRetriesShortAndEmptyWrites) {
    // An empty write without an error is retried: 300 + 0 + 400 + 300 reaches 1000 in four calls.
    // In the other two cases the 800 at the end of the script is never taken, which the call count
    // proves.
    struct Case {
        const char* what;
        std::deque<ScriptedVio::Step> writes;
        int expected;
        std::size_t calls;
    } cases[] = {
        {"partial writes that progress complete", {{300}, {0}, {400}, {300}}, 1000, 4},
        {"three empty results in a row give up", {{200}, {0}, {0}, {0}, {800}}, 200, 4},
        {"an empty result with an error ends at once", {{200}, {0, 10054}, {800}}, 200, 2},
    };
    for (auto& c : cases) {
        ScriptedVio v;
        v.writes = c.writes;
        std::vector<std::uint8_t> data(1000);
        EXPECT_EQ(v.Write(data.data(), 0, 1000), c.expected) << c.what;
        EXPECT_EQ(v.writeRequests.size(), c.calls) << c.what;
        EXPECT_EQ(v.writeRequests.front(), 1000) << "the whole remainder is offered";
    }
}

TEST(ByteStream, CloseRaisesOnCloseOnceAndSwallowsItsException) {
    ScriptedVio v;
    int calls = 0;
    v.SetOnClose([&](TCRVio* sender) {
        EXPECT_EQ(sender, &v);
        // Counted before the throw, so the count shows that the handler ran even though its
        // exception goes no further.
        ++calls;
        throw Exception("handler failure");
    });
    EXPECT_TRUE(v.Connected());
    EXPECT_NO_THROW(v.Close());
    EXPECT_FALSE(v.Connected());
    // Closing a closed stream is allowed and does not raise the event again.
    v.Close();
    EXPECT_EQ(calls, 1);
}

TEST(ByteStream, EndReceiveWithoutPendingReceiveFails) {
    ScriptedVio v;
    try {
        v.EndReceive(nullptr);
        // FAIL returns from the test without throwing, so the catch below sees only what
        // EndReceive threw.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Input/Output error");
    }
}

// ------------------------------------------------------------ settings

TEST(TransportSettings, EqualsComparesTheAgreedFields) {
    TProxyOptions p1, p2;
    p1.SetHostname("proxy");
    p2.SetHostname("proxy");
    p2.SetResolveDNS(false);
    EXPECT_TRUE(p1.Equals(&p2)) << "ResolveDNS is not compared";
    p2.SetSocksVersion(svSocks5);
    EXPECT_FALSE(p1.Equals(&p2));
    EXPECT_FALSE(p1.Equals(nullptr));

    THttpOptions h1, h2;
    TProxyOptions other;
    h1.SetUrl("http://host/tunnel.php");
    h2.SetUrl("http://host/tunnel.php");
    h2.SetEnabled(true);
    // h1 has no proxy, and GetProxyOptions throws without one, so Equals has to manage without
    // asking for it.
    h2.SetProxyOptions(&other);
    EXPECT_TRUE(h1.Equals(&h2)) << "Enabled and the proxy are not compared";
    h2.SetTrustServerCertificate(true);
    EXPECT_FALSE(h1.Equals(&h2));
    EXPECT_FALSE(h1.Equals(nullptr));

    TSSLOptions s1, s2;
    s1.SetCipher("HIGH");
    s2.SetCipher("high");
    EXPECT_FALSE(s1.Equals(&s2)) << "texts are compared exactly";
    s2.SetCipher("HIGH");
    EXPECT_TRUE(s1.Equals(&s2));
    s2.SetTrustSelfSignedCertificate(true);
    EXPECT_FALSE(s1.Equals(&s2));
    EXPECT_FALSE(s1.Equals(nullptr));
}

namespace {
class TMyProxyOptions : public TProxyOptions {
public:
    // The name appears in the conversion error, which is how the test tells destination from
    // source.
    const char* ClassName() const noexcept override { return "TMyProxyOptions"; }
};
class TMyHttpOptions : public THttpOptions {
public:
    const char* ClassName() const noexcept override { return "TMyHttpOptions"; }
};
} // namespace

TEST(TransportSettings, AssignCopiesOrRefusesByClass) {
    TProxyOptions p;
    p.SetHostname("proxy");
    p.SetPort(3128);
    p.SetResolveDNS(false);
    TProxyOptions copy;
    copy.Assign(p);
    EXPECT_EQ(copy.Hostname(), "proxy");
    EXPECT_EQ(copy.Port(), 3128);
    EXPECT_FALSE(copy.ResolveDNS());

    TMyProxyOptions derived;
    try {
        // A base object is refused by a derived proxy destination, whereas the HTTP options
        // further down accept the same pairing.
        derived.Assign(p);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TProxyOptions to a TMyProxyOptions");
    }
    // The refusal comes before any field is copied.
    EXPECT_EQ(derived.Hostname(), "");

    // The HTTP options keep the address of the proxy they are given, so both proxies are declared
    // first and outlive them.
    TProxyOptions sourceProxy, destProxy;
    sourceProxy.SetHostname("from");
    THttpOptions h;
    h.SetUrl("http://x/t.php");
    h.SetProxyOptions(&sourceProxy);
    TMyHttpOptions hd;
    hd.SetProxyOptions(&destProxy);
    hd.Assign(h);
    EXPECT_EQ(hd.Url(), "http://x/t.php");
    EXPECT_EQ(&hd.GetProxyOptions(), &destProxy) << "the destination keeps its own proxy object";
    EXPECT_EQ(destProxy.Hostname(), "from");

    TSSHOptions ssh;
    TSSLOptions wrongClass;
    EXPECT_THROW(ssh.Assign(&wrongClass), EConvertError);

    TSSLOptions s;
    s.SetCA("ca.pem");
    s.SetIdentityDNSName("db.local");
    TSSLOptions sc;
    sc.Assign(s);
    // Equals stands in for a check of each field, so it vouches only for the fields it compares.
    EXPECT_TRUE(sc.Equals(&s));
}

TEST(TransportSettings, HttpProxyReferenceAndLegacyEntries) {
    THttpOptions h;
    try {
        h.GetProxyOptions();
        FAIL();
    } catch (const EArgumentException& e) {
        EXPECT_STREQ(e.what(), "ProxyOptions");
    }
    TProxyOptions proxy;
    h.SetProxyOptions(&proxy);
    // True means the entry was recognised and its value written through to the referenced proxy;
    // Url is no such entry and gives false.
    EXPECT_TRUE(h.ReadLegacyProperty("HttpOptions.ProxyOptions.Hostname", "squid"));
    EXPECT_TRUE(h.ReadLegacyProperty("HttpOptions.ProxyOptions.Port", "3128"));
    EXPECT_TRUE(h.ReadLegacyProperty("HttpOptions.ProxyOptions.Username", "u"));
    EXPECT_TRUE(h.ReadLegacyProperty("HttpOptions.ProxyOptions.Password", "p"));
    EXPECT_FALSE(h.ReadLegacyProperty("HttpOptions.Url", "x"));
    EXPECT_EQ(proxy.Hostname(), "squid");
    EXPECT_EQ(proxy.Port(), 3128);
    EXPECT_EQ(proxy.Username(), "u");
    EXPECT_EQ(proxy.Password(), "p");
    EXPECT_THROW(h.ReadLegacyProperty("HttpOptions.ProxyOptions.Port", "abc"), EConvertError);
    // The whole text must be a number; a lenient parser would stop at the x and store 80.
    EXPECT_THROW(h.ReadLegacyProperty("HttpOptions.ProxyOptions.Port", "80x"), EConvertError);
    EXPECT_EQ(proxy.Port(), 3128) << "a bad entry loses nothing";
}
