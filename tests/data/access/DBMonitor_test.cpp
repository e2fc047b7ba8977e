// The monitor client's byte stream as a monitor of the tests' own receives
// it, and the texts the SQL monitor gives parameters.
#include "data/access/DAParams.h"
#include "data/access/DASQLMonitor.h"
#include "data/access/DBMonitorClient.h"
#include "data/access/UniSQLMonitor.h"
#include "platform/Threads.h"
#include "support/LoopbackMonitor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::LoopbackMonitor;
using testsupport::ReadMonitorStream;

namespace {

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

bool Received(LoopbackMonitor& m, size_t connection, size_t bytes) {
    return m.WaitFor([&](const std::vector<std::string>& c) {
        return c.size() > connection && c[connection].size() >= bytes;
    });
}

// The messages of a connection once its stream reads whole with `count`
// messages.
std::vector<std::unique_ptr<TMonitorMessage>> Messages(LoopbackMonitor& m, size_t connection, size_t count) {
    std::vector<std::unique_ptr<TMonitorMessage>> out;
    m.WaitFor([&](const std::vector<std::string>& c) {
        if (c.size() <= connection) return false;
        try {
            out = ReadMonitorStream(c[connection]);
        } catch (const std::runtime_error&) {
            return false; // a message is still on its way
        }
        return out.size() >= count;
    });
    return out;
}

std::unique_ptr<TSocketMessagePacker> PackerFor(int port) {
    auto p = std::make_unique<TSocketMessagePacker>();
    p->FHost = "127.0.0.1";
    p->FPort = port;
    return p;
}

} // namespace

TEST(DBMonitorWire, FieldsAndPingsHaveTheirExactBytes) {
    LoopbackMonitor monitor;
    auto packer = PackerFor(monitor.Port());
    ASSERT_TRUE(packer->Open());
    struct Case {
        const char* what;
        std::function<void()> write;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty text", [&] { packer->WriteString(""); }, Bytes({0, 0, 0, 0})},
        {"abc", [&] { packer->WriteString("abc"); }, Bytes({0, 0, 0, 3, 'a', 'b', 'c'})},
        // The count is of UTF-8 bytes, not of characters.
        {"non-ASCII", [&] { packer->WriteString("\xC3\xA9"); }, Bytes({0, 0, 0, 2, 0xC3, 0xA9})},
        {"negative integer", [&] { packer->WriteInteger(-2); }, Bytes({0xFF, 0xFF, 0xFF, 0xFE})},
        {"byte", [&] { packer->WriteByte(7); }, Bytes({7})},
    };
    std::string expected;
    for (const Case& c : cases) {
        packer->ClearBuffer();
        c.write();
        packer->Flush();
        expected += c.bytes;
    }
    EXPECT_TRUE(packer->CheckActive());
    expected += Bytes({0, 0, 0, 6});
    ASSERT_TRUE(Received(monitor, 0, expected.size()));
    EXPECT_EQ(monitor.Connections()[0], expected);
}

TEST(DBMonitorWire, MessagesReadBackWholeAlsoBeyondTheLargestBuffer) {
    LoopbackMonitor monitor;
    auto packer = PackerFor(monitor.Port());
    ASSERT_TRUE(packer->Open());
    TEventStartMessage bare;
    bare.ProcessId = 12;
    bare.EventType = dbmonitor::ET_EXECUTE;
    bare.Description = "d";
    bare.EventID = 3;
    packer->WriteMessage(bare);
    TEventStartMessage big = bare;
    big.SQL = std::string(100000, 'x') + "\xC3\xA9";
    big.Params = {{"ID", "Integer", "IN", "5"}, {"NAME", "String[1]", "IN", "'a'"}};
    big.CallStack = {"one", "two"};
    packer->WriteMessage(big);
    TEventEndMessage end;
    end.EventID = 3;
    end.Failed = true;
    end.ErrorText = "boom";
    end.RowsAffected = 4;
    packer->WriteMessage(end);

    auto messages = Messages(monitor, 0, 3);
    ASSERT_EQ(messages.size(), 3u);
    const std::string stream = monitor.Connections()[0];
    // The bare start message ends with the zero counts of parameters and
    // call stack; a message holds no framing of its own.
    const std::string bareBytes = stream.substr(0, 4 + 4 + 4 + 5 + 4 * 3 + 4 * 4 + 4 + 4 + 4 + 4);
    EXPECT_EQ(bareBytes.substr(0, 4), Bytes({0, 0, 0, 4}));
    EXPECT_EQ(bareBytes.substr(bareBytes.size() - 8), std::string(8, '\0'));
    const auto* readBig = dynamic_cast<TEventStartMessage*>(messages[1].get());
    ASSERT_NE(readBig, nullptr);
    EXPECT_EQ(readBig->SQL, big.SQL);
    EXPECT_EQ(readBig->Params, big.Params);
    EXPECT_EQ(readBig->CallStack, big.CallStack);
    const auto* readEnd = dynamic_cast<TEventEndMessage*>(messages[2].get());
    ASSERT_NE(readEnd, nullptr);
    EXPECT_TRUE(readEnd->Failed);
    EXPECT_EQ(readEnd->ErrorText, "boom");
    EXPECT_EQ(readEnd->RowsAffected, 4);
}

TEST(DBMonitorWire, AnUnreachableMonitorIsTriedAgainOnlyAfterTheReconnectInterval) {
    const testsupport::ReservedPort reserved;
    const int port = reserved.Number();
    auto packer = PackerFor(port);
    // Long enough that a loaded machine does not let it pass between the
    // two attempts below.
    packer->FReconnectTimeout = 2000;
    EXPECT_FALSE(packer->Open());
    LoopbackMonitor monitor(port);
    // The monitor listens now, but the last failure is too recent.
    EXPECT_FALSE(packer->Open());
    EXPECT_TRUE(monitor.Connections().empty());
    platform::Sleep(2100);
    EXPECT_TRUE(packer->Open());
    EXPECT_TRUE(monitor.WaitFor([](const std::vector<std::string>& c) { return c.size() == 1; }));
}

TEST(DBMonitorClient, EveryConnectionStartsWithTheStartupMessageAndOpenOnesArePinged) {
    LoopbackMonitor monitor;
    TDBMonitor client;
    client.FHost = "127.0.0.1";
    client.FPort = monitor.Port();
    client.FCaption = "Test";
    client.Startup();
    TMonitorEvent e;
    e.EventType = dbmonitor::ET_EXECUTE;
    e.SQL = "select 1";
    client.SendEventStart(e);
    TMonitorEvent end;
    end.EventType = dbmonitor::ET_EXECUTE; // id 0: the last one issued
    client.SendEventEnd(end);

    auto messages = Messages(monitor, 0, 7);
    ASSERT_EQ(messages.size(), 7u);
    std::vector<int> types;
    for (auto& m : messages)
        types.push_back(m->MessageType);
    EXPECT_EQ(types, (std::vector<int>{2, 6, 6, 4, 6, 6, 5}));
    const auto* startup = dynamic_cast<TStartupMessage*>(messages[0].get());
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(startup->Description, "Test monitoring is started");
    EXPECT_EQ(startup->ProcessId, DBMonitorProcessId());
    EXPECT_NE(startup->ExeName, "");
    EXPECT_EQ(dynamic_cast<TEventEndMessage*>(messages[6].get())->EventID, e.EventID);
    EXPECT_EQ(dynamic_cast<TEventStartMessage*>(messages[3].get())->SQL, "select 1");

    // The finish message goes over the open connection, which then closes;
    // it never opens one.
    client.Finish();
    ASSERT_TRUE(monitor.WaitFor([&](const std::vector<std::string>&) { return monitor.Closed() == 1; }));
    messages = Messages(monitor, 0, 9);
    ASSERT_EQ(messages.size(), 9u);
    EXPECT_EQ(messages[7]->MessageType, dbmonitor::MT_PING);
    EXPECT_EQ(dynamic_cast<TEventMessage*>(messages[8].get())->Description, "Test monitoring is finished");
    client.Finish();
    platform::Sleep(200);
    EXPECT_EQ(monitor.Connections().size(), 1u);

    // The next event connects again: startup message first, no ping.
    client.SendEvent(e);
    messages = Messages(monitor, 1, 2);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0]->MessageType, dbmonitor::MT_STARTUP);
    EXPECT_EQ(messages[1]->MessageType, dbmonitor::MT_EVENTSTART);
}

TEST(SQLMonitorTexts, ParametersReadAsTypeDirectionAndValue) {
    TDAParams params(nullptr);
    struct Case {
        std::function<void(TDAParam&)> set;
        TParamType type;
        std::string line;
    };
    const Case cases[] = {
        {[](TDAParam& p) { p.SetAsInteger(5); }, ptInput, ":P(Integer,IN)=5"},
        // A quote inside is shown as it is; the length counts characters.
        {[](TDAParam& p) { p.SetAsString("O'Hara é"); }, ptInput, ":P(WideString[8],IN)='O'Hara é'"},
        {[](TDAParam& p) {
             p.SetDataType(ftString);
             p.Clear();
         },
         ptInputOutput, ":P(String,IN/OUT)=<NULL>"},
        {[](TDAParam& p) {
             p.SetDataType(ftInteger);
             p.SetValueCount(3);
         },
         ptInput, ":P(Integer,IN)=<ARRAY[3]>"},
        {[](TDAParam& p) {
             p.SetAsBytes({1, 0, 2});
         },
         ptInput, ":P(VarBytes,IN)=<BLOB:3>"},
        {[](TDAParam& p) {
             p.SetAsBlob({1, 0, 2, 3});
         },
         ptOutput, ":P(Blob,OUT)=<BLOB:4>"},
        {[](TDAParam& p) { p.SetAsInteger(1); }, ptUnknown, ":P(Integer)=1"},
    };
    for (const Case& c : cases) {
        params.Clear();
        TDAParam* p = params.CreateParam(ftUnknown, "P", c.type);
        c.set(*p);
        TMsgSQLParam record;
        EXPECT_EQ(TCustomDASQLMonitor::GetParam(*p, record), c.line);
        EXPECT_EQ(record.Name, "P");
    }
}

TEST(SQLMonitorInstances, TheFirstMonitorIsTheActiveOneUntilItGoes) {
    // (Owned monitors are active at once and would reach for the external
    // monitor on port 1000: these have no owner and only OnSQL.)
    auto first = std::make_unique<TUniSQLMonitor>(nullptr);
    first->SetOptions(0);
    TUniSQLMonitor second(nullptr);
    second.SetOptions(0);
    EXPECT_FALSE(first->Active()); // active when the first event comes
    EXPECT_EQ(TUniSQLMonitor::GetMonitor(), first.get());
    std::vector<std::string> texts;
    first->OnSQL = [&](TObject*, const std::string& t, TDATraceFlag) { texts.push_back(t); };
    second.OnSQL = [&](TObject*, const std::string& t, TDATraceFlag) { texts.push_back("second: " + t); };
    TCustomDASQLMonitor::CustomMessage(&TUniSQLMonitor::GetMonitor, nullptr, "hello");
    EXPECT_TRUE(first->Active());
    EXPECT_FALSE(second.Active());
    first.reset();
    // The second never becomes the class's monitor: nothing watches now.
    EXPECT_EQ(TUniSQLMonitor::GetMonitor(), nullptr);
    EXPECT_FALSE(TCustomDASQLMonitor::HasMonitor(&TUniSQLMonitor::GetMonitor));
    TCustomDASQLMonitor::CustomMessage(&TUniSQLMonitor::GetMonitor, nullptr, "lost");
    EXPECT_EQ(texts, (std::vector<std::string>{"hello"}));
}
