// The HTTP tunnel stream against a scripted relay on loopback: the script
// addresses, the reply to the test request and the lease period it gives,
// writes cut into pieces, read replies kept for the next reads, and script
// errors that close the stream.
#include "net/CRVioHttp.h"

#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using testsupport::HttpTestConnection;
using testsupport::HttpTestRequest;
using testsupport::HttpTestServer;

namespace {

// A relay whose answers the test sets per command letter; "c" is held
// until the client drops it, as a real script does.
struct ScriptedRelay {
    std::mutex lock;
    std::map<std::string, std::vector<std::string>> answers; // used in turn; the last one repeats
    std::map<std::string, int> calls;
    std::vector<std::size_t> writeSizes;
    HttpTestServer server{[this](const HttpTestRequest& r, HttpTestConnection& c) {
        const std::string command = r.Query("a");
        std::string body;
        {
            std::lock_guard guard(lock);
            const int n = calls[command]++;
            if (command == "w") writeSizes.push_back(r.Body.size());
            auto& list = answers[command];
            if (command != "c") body = list.empty() ? "OK:" : list[std::min<std::size_t>(n, list.size() - 1)];
        }
        if (command == "c") {
            c.WaitPeerClosed(30000, server.Stopping());
            return false;
        }
        if (body == "<500>")
            c.Answer(500, "Internal Server Error", ""); // fails at the HTTP level
        else
            c.Answer(200, "OK", body);
        return false;
    }};
    ScriptedRelay() { answers["t"] = {"OK:12\n120\n"}; }
    int Calls(const std::string& command) {
        std::lock_guard guard(lock);
        return calls[command];
    }
};

std::unique_ptr<TCRVioHttp> Stream(const std::string& Url) {
    THttpOptions options;
    options.SetUrl(Url);
    return std::make_unique<TCRVioHttp>(nullptr, &options, nullptr, "db.local", 5432, ivIPv4);
}

} // namespace

TEST(HttpTunnel, ScriptAddressesGetASlashUnlessTheyEndInOne) {
    struct Case {
        std::string url, expected;
    };
    for (const Case& c : {Case{"http://h/relay.php", "http://h/relay.php"},
                          Case{"http://h/dir/", "http://h/dir/"}, Case{" http://h/dir ", "http://h/dir/"},
                          Case{"http://h/r.php5", "http://h/r.php5/"}, Case{"", "/"}}) {
        auto vio = Stream(c.url);
        EXPECT_EQ(vio->Url(), c.expected) << c.url;
        const std::string test = vio->TestUrl();
        ASSERT_EQ(test.rfind(c.expected + "?a=t&s=db.local&p=5432&id=", 0), 0u) << test;
        const std::string id = test.substr(test.find("id=") + 3);
        const auto underscore = id.find('_');
        ASSERT_NE(underscore, std::string::npos) << id;
        for (const std::string& part : {id.substr(0, underscore), id.substr(underscore + 1)}) {
            EXPECT_TRUE(!part.empty() && part.size() <= 6 && (part == "0" || part[0] != '0')) << id;
            EXPECT_EQ(part.find_first_not_of("0123456789"), std::string::npos) << id;
        }
    }
}

TEST(HttpTunnel, TestReplyGivesRelayNumberAndLeasePeriod) {
    struct Case {
        std::string reply;
        int receiveTimeout;
        int portId; // 0: the reply is refused
        int leaseMs;
    };
    const Case cases[] = {
        {"OK:12\n120\n", 30, 12, 90000},
        {"OK:12\n40\n", 30, 12, 20000},
        {"OK:12\n1\n", 30, 12, 1000},
        {"OK:12\r\n120\r\n", 30, 12, 90000},
        {"OK:7\n10\n", 0, 7, 5000},
        {"OK:12\n120", 30, 0, 0},
        {"OK:1\n", 30, 0, 0},
        {"OK:x\n120\n", 30, 0, 0},
    };
    for (const auto& c : cases) {
        ScriptedRelay relay;
        relay.answers["t"] = {c.reply};
        auto vio = Stream(relay.server.Url("/relay.php"));
        vio->SetReceiveTimeout(c.receiveTimeout);
        vio->SetConnectionTimeout(1);
        if (c.portId == 0) {
            try {
                vio->Connect();
                ADD_FAILURE() << c.reply;
            } catch (const HttpException& e) {
                EXPECT_EQ(e.Message().rfind("Cannot establish HTTP connection", 0), 0u) << e.Message();
            }
            EXPECT_FALSE(vio->Connected());
            continue;
        }
        vio->Connect();
        EXPECT_EQ(vio->PortID(), c.portId) << c.reply;
        EXPECT_EQ(vio->ScriptNotificationTime(), c.leaseMs) << c.reply;
        vio->Close();
        // The close request waits only a second for its reply.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return relay.Calls("x") >= 1; }));
        EXPECT_EQ(relay.Calls("x"), 1);
    }
}

TEST(HttpTunnel, WritesGoOutInPiecesOfTwoMebibytes) {
    ScriptedRelay relay;
    auto vio = Stream(relay.server.Url("/relay.php"));
    vio->Connect();
    const std::string data(2 * 2097152 + 1000, 'd');
    EXPECT_EQ(vio->Write(data.data(), 0, static_cast<int>(data.size())), static_cast<int>(data.size()));
    EXPECT_EQ(relay.writeSizes, (std::vector<std::size_t>{2097152, 2097152, 1000}));

    // The second piece fails: the first counts, the script's text is the error.
    relay.writeSizes.clear();
    relay.calls["w"] = 0;
    relay.answers["w"] = {"OK:", "ER:disk full"};
    EXPECT_EQ(vio->Write(data.data(), 0, static_cast<int>(data.size())), 2097152);
    EXPECT_EQ(vio->LastError(), "disk full");
    EXPECT_FALSE(vio->Connected());
    EXPECT_EQ(vio->Write(data.data(), 0, 10), 0);
}

TEST(HttpTunnel, AReadReplyServesTheNextReadsUntilItIsUsedUp) {
    ScriptedRelay relay;
    relay.answers["r"] = {"OK:abcdefghijklmnopqrstuvwxy", "ER:no such relay"};
    auto vio = Stream(relay.server.Url("/relay.php"));
    vio->Connect();
    EXPECT_FALSE(vio->WaitForData(0));
    EXPECT_EQ(relay.Calls("s"), 0);
    char buffer[10];
    std::string got;
    for (int expected : {10, 10, 5}) {
        const int n = vio->ReadNoWait(buffer, 0, 10);
        EXPECT_EQ(n, expected);
        got.append(buffer, static_cast<std::size_t>(std::max(n, 0)));
    }
    EXPECT_EQ(got, "abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(relay.Calls("r"), 1);

    // An error reply closes the stream; later reads return 0 at once.
    EXPECT_EQ(vio->ReadNoWait(buffer, 0, 10), 0);
    EXPECT_EQ(vio->LastError(), "no such relay");
    EXPECT_FALSE(vio->Connected());
    EXPECT_EQ(vio->ReadNoWait(buffer, 0, 10), 0);
    EXPECT_EQ(relay.Calls("r"), 2);
    EXPECT_TRUE(vio->WaitForData(1));
}

TEST(HttpTunnel, UnknownScriptAnswersAreErrors) {
    struct Case {
        std::string answer, error;
    };
    for (const Case& c : {Case{"<html>oops", "HTTP script unknown error: <ht"
                                             "ml>oops"},
                          Case{"ER:", "HTTP script reported error"},
                          Case{"OK", "Invalid script response. Failed to read success flag"}}) {
        ScriptedRelay relay;
        relay.answers["r"] = {c.answer};
        auto vio = Stream(relay.server.Url("/relay.php"));
        vio->Connect();
        char buffer[4];
        EXPECT_EQ(vio->ReadNoWait(buffer, 0, 4), 0);
        EXPECT_EQ(vio->LastError(), c.error);
        EXPECT_FALSE(vio->Connected());
    }
}

TEST(HttpTunnel, SelectWaitsUntilTheScriptHasData) {
    ScriptedRelay relay;
    relay.answers["s"] = {"ER:", "ER:", "OK:"};
    auto vio = Stream(relay.server.Url("/relay.php"));
    vio->Connect();
    EXPECT_TRUE(vio->WaitForData(1));
    EXPECT_EQ(relay.Calls("s"), 3);
    EXPECT_THROW(vio->SetIPVersion(ivIPv6), SocketException);
}

TEST(HttpTunnel, LeasesKeepAnIdleRelayAndAFailedLeaseReachesTheNextRead) {
    ScriptedRelay relay;
    relay.answers["t"] = {"OK:3\n1\n"}; // lease period 1 s
    relay.answers["l"] = {"OK:", "ER:lease expired"};
    auto vio = Stream(relay.server.Url("/relay.php"));
    vio->Connect();
    // The failed lease closes the stream; its error must already be waiting
    // by the time the stream reads as closed.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !vio->Connected(); }));
    EXPECT_EQ(relay.Calls("l"), 2);
    char buffer[4];
    EXPECT_EQ(vio->ReadNoWait(buffer, 0, 4), 0);
    EXPECT_EQ(vio->LastError(), "lease expired");
    EXPECT_EQ(relay.Calls("r"), 0);
}

TEST(HttpTunnel, AnUnreachableScriptIsNotPolledInATightLoop) {
    ScriptedRelay relay;
    auto vio = Stream(relay.server.Url("/relay.php"));
    vio->Connect();
    relay.answers["s"] = {"<500>"}; // every select fails
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        vio->Close();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(vio->WaitForData(-1));
    const auto waited = std::chrono::steady_clock::now() - start;
    closer.join();
    // At most one attempt per 50 ms of the wait, however long a loaded
    // machine made it: a tight loop makes hundreds.
    EXPECT_LE(relay.Calls("s"), 1 + waited / std::chrono::milliseconds(50));
}

TEST(HttpTunnel, AScriptThatNeverOpensTheRelayIsProbedAtAMeasuredPace) {
    ScriptedRelay relay;
    relay.answers["t"] = {"ER:relay is not open yet"};
    auto vio = Stream(relay.server.Url("/relay.php"));
    vio->SetConnectionTimeout(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(vio->Connect(), HttpException);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900)); // three attempts
    // The held start request times out with the last attempt; when it does
    // so first, its reason follows after ": ".
    const std::string error = vio->LastError();
    const std::string head = "Cannot establish HTTP connection";
    EXPECT_TRUE(error == head || error.rfind(head + ": ", 0) == 0) << error;
    EXPECT_LE(relay.Calls("t"), 3 * 60);
    // Each attempt's start request goes out on a thread of its own; the
    // relay may read the last one after the client has given up on it.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return relay.Calls("c") >= 3; }));
    EXPECT_EQ(relay.Calls("c"), 3);
}
