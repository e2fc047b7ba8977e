// The multi-client TCP server over loopback: events on the main thread,
// terminators, replies, indexes, deactivation reports and clean teardown.
#include "terminals/server/RUDuSocket.h"

#include "platform/Dispatcher.h"
#include "platform/Threads.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using platform::Dispatcher;

namespace {

struct Event {
    std::string kind; // "connect", "data", "disconnect"
    std::string ip;
    std::string data;
    int erro = 0;
    std::string desc;
    bool onMain = false;
};

int CountEntries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// A server on 127.0.0.1 with a system-chosen port whose events are recorded.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dispatcher::Instance().BindToCurrentThread();
        Dispatcher::Instance().Restart();
        server = std::make_unique<TRUDuTCPServer>();
        server->SetIP("127.0.0.1");
        server->SetWaitInterval(20);
        server->SetTimeOut(1000);
        server->OnConecta = [this](TTCPBlockSocket* s, std::string& enviar) {
            events.push_back(
                {"connect", s->GetRemoteSinIP(), "", 0, "", Dispatcher::Instance().IsMainThread()});
            enviar = greeting;
        };
        server->OnRecebeDados = [this](TTCPBlockSocket* s, const std::string& data, std::string& enviar) {
            events.push_back(
                {"data", s->GetRemoteSinIP(), data, 0, "", Dispatcher::Instance().IsMainThread()});
            if (onData) onData(data, enviar);
        };
        server->OnDesConecta = [this](TTCPBlockSocket* s, int erro, const std::string& desc) {
            events.push_back({"disconnect", s ? s->GetRemoteSinIP() : "", "", erro, desc,
                              Dispatcher::Instance().IsMainThread()});
        };
    }

    void TearDown() override { server.reset(); }

    void Activate() {
        server->Ativar();
        port = std::to_string(server->TCPBlockSocket()->GetLocalSinPort());
    }

    std::unique_ptr<TTCPBlockSocket> Connect() {
        auto c = std::make_unique<TTCPBlockSocket>();
        c->Connect("127.0.0.1", port);
        EXPECT_EQ(0, c->LastError());
        return c;
    }

    size_t Count(const std::string& kind) const {
        size_t n = 0;
        for (auto& e : events)
            n += e.kind == kind;
        return n;
    }

    // Reads n bytes while the main loop runs (the server's events need it).
    std::string ReadPumping(TTCPBlockSocket& c, int n) {
        PumpUntil([&] { return c.WaitingDataEx() >= n; });
        return c.RecvBufferStr(n, 100);
    }

    // The limit only ends a hang.
    bool PumpUntil(const std::function<bool()>& done, int ms = 30000) {
        return Dispatcher::Instance().RunUntil(done, ms);
    }

    std::unique_ptr<TRUDuTCPServer> server;
    std::vector<Event> events;
    std::string greeting;
    std::function<void(const std::string&, std::string&)> onData;
    std::string port;
};

} // namespace

TEST_F(ServerTest, WaitIntervalIsClamped) {
    struct Case {
        int in, stored;
    } cases[] = {{5, 10}, {6000, 5000}, {200, 200}};
    for (auto c : cases) {
        server->SetWaitInterval(c.in);
        EXPECT_EQ(c.stored, server->WaitInterval());
    }
}

TEST_F(ServerTest, BusyPortGivesTheComposedMessageAndStaysInactive) {
    TTCPBlockSocket holder;
    holder.Bind("127.0.0.1", "0");
    holder.Listen();
    std::string busy = std::to_string(holder.GetLocalSinPort());
    server->SetPort(busy);
    try {
        server->Ativar();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ("Erro: 10048 - Address already in use\r\nNão foi possível criar serviço na porta: " + busy,
                  e.Message());
    }
    EXPECT_FALSE(server->Ativo());
}

TEST_F(ServerTest, PropertiesAreRefusedWhileActive) {
    server->SetTerminador("#3 | ETX");
    EXPECT_EQ(std::string("\x03"), server->StrTerminador());
    Activate();
    EXPECT_TRUE(server->Ativo());
    const std::string refused = "Não é possível modificar as propriedades com o componente Ativo";
    for (auto& set : std::vector<std::function<void()>>{[&] { server->SetIP("127.0.0.1"); },
                                                        [&] { server->SetPort("1"); },
                                                        [&] { server->SetTerminador("#13"); }}) {
        try {
            set();
            ADD_FAILURE() << "accepted while active";
        } catch (const Exception& e) {
            EXPECT_EQ(refused, e.Message());
        }
    }
    server->SetPort("0");              // unchanged: no check
    server->SetTerminador("#3 | ETX"); // unchanged: no check
    server->Desativar();
    EXPECT_FALSE(server->Ativo());
    server->SetTerminador("#13,#10");
    EXPECT_EQ("\r\n", server->StrTerminador());
    // Text that gives no bytes in the notation is taken as the bytes.
    server->SetTerminador("  ");
    EXPECT_EQ("  ", server->StrTerminador());
    EXPECT_EQ("#32,#32", server->Terminador());
}

TEST_F(ServerTest, EventsArriveOnTheMainThreadWithThePeersIP) {
    greeting = "HELLO";
    onData = [](const std::string& data, std::string& enviar) {
        if (data == "ping") enviar = "OK";
    };
    Activate();
    auto client = Connect();
    EXPECT_EQ("HELLO", ReadPumping(*client, 5));
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 1; }));
    client->SendString("ping");
    EXPECT_EQ("OK", ReadPumping(*client, 2)) << "reply after the event";
    // The greeting goes out once only, not after every wait.
    EXPECT_EQ("", client->RecvPacket(100));
    ASSERT_TRUE(PumpUntil([&] { return Count("data") == 1; }));
    {
        TRUDuTCPServerWorkers list = server->Workers();
        ASSERT_EQ(1u, list.size());
        EXPECT_TRUE(list[0]->Active());
        EXPECT_EQ("127.0.0.1", list[0]->TCPBlockSocket()->GetRemoteSinIP());
        EXPECT_EQ("127.0.0.1", list[0]->RemoteIP());
        EXPECT_EQ(list[0], list.PorIP("127.0.0.1"));
        EXPECT_EQ(list[0], list.PorIP("127001"));
        EXPECT_EQ(nullptr, list.PorIP("127.0.0.2"));
        EXPECT_EQ(nullptr, list.PorIP(""));
    }
    client->CloseSocket();
    ASSERT_TRUE(PumpUntil([&] { return Count("disconnect") == 1; }));
    EXPECT_EQ(0u, server->Workers().size());
    for (auto& e : events) {
        EXPECT_TRUE(e.onMain) << e.kind;
        EXPECT_EQ("127.0.0.1", e.ip) << e.kind;
    }
    EXPECT_EQ("ping", events[1].data);
    EXPECT_EQ(10054, events[2].erro);
    EXPECT_EQ("Connection reset by peer", events[2].desc);
}

TEST_F(ServerTest, ServesIPv6ClientsWithTheirAddress) {
    server->SetIP("::1");
    try {
        Activate();
    } catch (const Exception&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    auto c = std::make_unique<TTCPBlockSocket>();
    c->Connect("::1", port);
    ASSERT_EQ(0, c->LastError());
    c->SendString("v6");
    ASSERT_TRUE(PumpUntil([&] { return Count("data") == 1; }));
    EXPECT_EQ("::1", events[0].ip);
    EXPECT_EQ("v6", events[1].data);
}

TEST_F(ServerTest, TerminatorSplitsDataIntoOneEventPerLine) {
    server->SetTerminador("#13");
    Activate();
    auto client = Connect();
    client->SendString("AB\rCD\r");
    ASSERT_TRUE(PumpUntil([&] { return Count("data") == 2; }));
    std::vector<std::string> got;
    for (auto& e : events)
        if (e.kind == "data") got.push_back(e.data);
    EXPECT_EQ((std::vector<std::string>{"AB", "CD"}), got);
}

TEST_F(ServerTest, EnviarStringReachesOneOrEveryClientAndChecksTheIndex) {
    EXPECT_THROW(
        {
            try {
                server->EnviarString("x");
            } catch (const Exception& e) {
                EXPECT_EQ("Componente RUDuTCPServer não está ATIVO", e.Message());
                throw;
            }
        },
        Exception);
    Activate();
    auto a = Connect();
    auto b = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 2; }));
    server->EnviarString("all");
    EXPECT_EQ("all", a->RecvBufferStr(3, 2000));
    EXPECT_EQ("all", b->RecvBufferStr(3, 2000));
    try {
        server->EnviarString("x", 3);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ("Numero de conexão inexistente: 3", e.Message());
    }
    server->EnviarString("one", 1);
    std::string second = b->RecvPacket(500) + a->RecvPacket(100);
    EXPECT_EQ("one", second);
}

TEST_F(ServerTest, DesativarReportsEveryClientThenTheEndThenEachWorker) {
    Activate();
    auto a = Connect();
    auto b = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 2; }));
    std::vector<int> ports;
    for (auto* w : server->Workers())
        ports.push_back(w->TCPBlockSocket()->GetRemoteSinPort());
    std::vector<int> reportedPorts;
    server->OnDesConecta = [&](TTCPBlockSocket* s, int erro, const std::string& desc) {
        events.push_back({"disconnect", s ? s->GetRemoteSinIP() : "", "", erro, desc, true});
        if (erro == -5) reportedPorts.push_back(s->GetRemoteSinPort());
    };
    events.clear();
    server->Desativar();
    ASSERT_EQ(3u, events.size()); // synchronous: -5, -5, -6
    EXPECT_EQ(-5, events[0].erro);
    EXPECT_EQ("TRUDuTCPServer.Desativar", events[0].desc);
    EXPECT_EQ(-5, events[1].erro);
    EXPECT_EQ(-6, events[2].erro);
    EXPECT_EQ("", events[2].ip);
    EXPECT_EQ((std::vector<int>{ports[1], ports[0]}), reportedPorts); // last to first
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 5; }));
    for (size_t i = 3; i < 5; ++i) {
        EXPECT_EQ(-1, events[i].erro);
        // Closed by the server itself: no socket error.
        EXPECT_EQ("Conexão encerrada pelo servidor", events[i].desc);
        EXPECT_EQ("127.0.0.1", events[i].ip);
    }
    EXPECT_FALSE(server->Ativo());
    // The clients see the connection end.
    EXPECT_EQ("", a->RecvPacket(2000));
    EXPECT_EQ(10054, a->LastError());
}

// A handler that runs the main loop while Desativar reports the clients (a
// window refreshing its terminal list does) lets the workers' waiting calls
// in: here a client that connected meanwhile joins the worker list that
// Desativar is walking. Every client is still told it is gone, once the
// loop runs.
TEST_F(ServerTest, DesativarSurvivesAHandlerThatRunsTheLoop) {
    Activate();
    auto a = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 1; }));
    // Connected without running the loop: its worker waits for the main
    // thread to take it into the list. Its call is queued once a worker
    // wakes the loop.
    std::atomic<bool> workerWaits{false};
    Dispatcher::Instance().SetWakeHandler([&] {
        if (!Dispatcher::Instance().IsMainThread()) workerWaits = true;
    });
    auto b = Connect();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return workerWaits.load(); }));
    Dispatcher::Instance().SetWakeHandler(nullptr);
    server->OnDesConecta = [&](TTCPBlockSocket* s, int erro, const std::string& desc) {
        events.push_back({"disconnect", s ? s->GetRemoteSinIP() : "", "", erro, desc, true});
        Dispatcher::Instance().ProcessMessages();
    };
    server->Desativar();
    EXPECT_FALSE(server->Ativo());
    EXPECT_TRUE(PumpUntil([&] { return server->Workers().size() == 0 && Count("connect") == 2; }));
    EXPECT_EQ("", a->RecvPacket(2000));
    EXPECT_EQ("", b->RecvPacket(2000));
    EXPECT_EQ(10054, b->LastError());
}

// A client that left just before Desativar has its end waiting for the main
// thread; a handler of Desativar's reports that runs the loop lets that end
// in. Its worker is then gone: Desativar reports it no more (it reported
// its own end), and reports the others once each.
TEST_F(ServerTest, AClientThatLeftAsDesativarReportsIsReportedOnlyByItsOwnEnd) {
    Activate();
    auto a = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 1; }));
    auto b = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 2; }));
    TRUDuTCPServerThread* first = server->Workers()[0]; // a's, reported last
    // Other threads hand the loop calls too: only a wake after a's worker
    // took its end (it marks itself ended before it queues the report) says
    // that report is waiting.
    std::atomic<bool> queued{false};
    Dispatcher::Instance().SetWakeHandler([&] {
        if (!Dispatcher::Instance().IsMainThread() && first->Terminated()) queued = true;
    });
    a->CloseSocket();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queued.load(); }));
    Dispatcher::Instance().SetWakeHandler(nullptr);
    server->OnDesConecta = [&](TTCPBlockSocket* s, int erro, const std::string& desc) {
        events.push_back({"disconnect", s ? s->GetRemoteSinIP() : "", "", erro, desc, true});
        Dispatcher::Instance().ProcessMessages();
    };
    server->Desativar();
    EXPECT_TRUE(PumpUntil([&] { return Count("disconnect") == 4; })); // b: -5 and -1; a: its own; the end
    PumpUntil([] { return false; }, 200);
    std::vector<int> codes;
    for (const Event& e : events)
        if (e.kind == "disconnect") codes.push_back(e.erro);
    EXPECT_EQ(codes.size(), 4u);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), RUDU_ERRO_SEM_DAEMON), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), RUDU_ERRO_DESATIVADO), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), RUDU_ERRO_TERMINADO), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 10054), 1);
    EXPECT_EQ(0u, server->Workers().size());
}

TEST_F(ServerTest, FailingHandlerClosesOnlyItsConnection) {
    onData = [](const std::string& data, std::string&) {
        if (data == "boom") throw std::runtime_error("handler failed");
    };
    Activate();
    auto bad = Connect();
    auto good = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 2; }));
    bad->SendString("boom");
    ASSERT_TRUE(PumpUntil([&] { return Count("disconnect") == 1; }));
    EXPECT_EQ(0, events.back().erro);
    EXPECT_EQ("", bad->RecvPacket(2000));
    EXPECT_EQ(10054, bad->LastError());
    good->SendString("fine");
    ASSERT_TRUE(PumpUntil([&] { return Count("data") == 2; }));
    EXPECT_EQ(1u, server->Workers().size());
}

// Without UsaSynchronize the workers join and leave the list on their own
// threads. A worker whose handler fails takes itself out and frees its
// socket while the main thread keeps sending to its IP and walking the
// list: every send reaches the live worker or finds none, and no walk or
// send touches a socket that is being freed (the sanitizer builds see it).
TEST_F(ServerTest, AFailingWorkerLeavesOnItsOwnThreadWhileTheMainThreadSends) {
    server->SetUsaSynchronize(false);
    std::atomic<int> gone{0};
    server->OnConecta = [](TTCPBlockSocket*, std::string&) {};
    server->OnRecebeDados = [](TTCPBlockSocket*, const std::string& data, std::string&) {
        if (data.find("boom") != std::string::npos) throw std::runtime_error("handler failed");
    };
    server->OnDesConecta = [&](TTCPBlockSocket*, int, const std::string&) { ++gone; };
    Activate();
    for (int round = 0; round < 20; ++round) {
        auto client = Connect();
        ASSERT_TRUE(PumpUntil([&] { return server->Workers().size() == 1; })) << round;
        client->SendString("boom");
        int sends = 0;
        for (int erro = 0; server->EnviarParaIP("127.0.0.1", "x", erro);) {
            ++sends;
            for (TRUDuTCPServerThread* w : server->Workers())
                EXPECT_EQ("127.0.0.1", w->RemoteIP());
            ASSERT_LT(sends, 1000000) << "the failed worker never left";
        }
        EXPECT_EQ(0u, server->Workers().size());
        int erro = 0;
        EXPECT_FALSE(server->TerminarIP("127.0.0.1"));
        EXPECT_FALSE(server->EnviarParaIP("127.0.0.1", "x", erro));
        ASSERT_TRUE(PumpUntil([&] { return gone.load() == round + 1; })) << round;
    }
}

// The link a worker hands to the connect event is what its owner keeps to
// reach the client: it sends and ends the connection while the worker
// serves it, and once the worker has given up its socket (here on its own
// thread, while the main thread keeps sending through the kept link) it
// finds the link closed instead of a freed socket. It is closed before its
// end is reported: the report's handler already finds sends refused.
TEST_F(ServerTest, AKeptLinkReachesItsClientUntilItsWorkerLetsGo) {
    server->SetUsaSynchronize(false);
    std::mutex lock;
    std::shared_ptr<TRUDuTCPServerLink> kept, latest;
    std::atomic<int> gone{0}, sentOnceReportedGone{0};
    server->OnConecta = [&](TTCPBlockSocket* s, std::string&) {
        std::lock_guard<std::mutex> g(lock);
        kept = latest = static_cast<TRUDuTCPServerThread*>(s->Owner())->Vinculo();
    };
    server->OnRecebeDados = [](TTCPBlockSocket*, const std::string& data, std::string&) {
        if (data.find("boom") != std::string::npos) throw std::runtime_error("handler failed");
    };
    server->OnDesConecta = [&](TTCPBlockSocket*, int, const std::string&) {
        std::lock_guard<std::mutex> g(lock);
        int erro = 0;
        if (latest && latest->Enviar("x", erro)) ++sentOnceReportedGone;
        ++gone;
    };
    Activate();
    auto Kept = [&] {
        std::lock_guard<std::mutex> g(lock);
        return std::exchange(kept, nullptr);
    };
    for (int round = 0; round < 20; ++round) {
        auto client = Connect();
        std::shared_ptr<TRUDuTCPServerLink> link;
        ASSERT_TRUE(PumpUntil([&] { return (link = Kept()) != nullptr; })) << round;
        EXPECT_EQ("127.0.0.1", link->RemoteIP());
        int erro = -1;
        ASSERT_TRUE(link->Enviar("ola", erro)) << round;
        EXPECT_EQ(0, erro);
        EXPECT_EQ("ola", client->RecvBufferStr(3, 2000)) << round;
        client->SendString("boom");
        int sends = 0;
        while (link->Enviar("x", erro))
            ASSERT_LT(++sends, 1000000) << "the failed worker never let go";
        EXPECT_FALSE(link->Terminar());
        ASSERT_TRUE(PumpUntil([&] { return gone.load() == round + 1; })) << round;
    }
    // Ended through its link, a connection is closed and reported.
    auto client = Connect();
    std::shared_ptr<TRUDuTCPServerLink> link;
    ASSERT_TRUE(PumpUntil([&] { return (link = Kept()) != nullptr; }));
    EXPECT_TRUE(link->Terminar());
    ASSERT_TRUE(PumpUntil([&] { return gone.load() == 21; }));
    EXPECT_EQ("", client->RecvPacket(2000));
    EXPECT_NE(0, client->LastError());
    int erro = 0;
    EXPECT_FALSE(link->Enviar("x", erro));
    EXPECT_EQ(0, sentOnceReportedGone.load());
}

TEST_F(ServerTest, TerminarEndsTheChosenConnection) {
    Activate();
    auto a = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 1; }));
    EXPECT_THROW(server->Terminar(1), Exception);
    server->Terminar(0);
    ASSERT_TRUE(PumpUntil([&] { return Count("disconnect") == 1; }));
    EXPECT_EQ(-1, events.back().erro);
    EXPECT_EQ("", a->RecvPacket(2000));
    EXPECT_NE(0, a->LastError());

    // By IP: the worker is found and ended under the list's lock.
    auto b = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 2; }));
    EXPECT_FALSE(server->TerminarIP("127.0.0.9"));
    EXPECT_TRUE(server->TerminarIP("127.0.0.1"));
    ASSERT_TRUE(PumpUntil([&] { return Count("disconnect") == 2; }));
    EXPECT_EQ("", b->RecvPacket(2000));
    EXPECT_NE(0, b->LastError());
}

TEST_F(ServerTest, ClientThatStopsReadingDoesNotHoldTheMainThread) {
    server->SetTimeOut(200);
    Activate();
    auto idle = Connect(); // never reads
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 1; }));
    std::string chunk(1 << 20, 'w');
    int error = 0;
    std::uint64_t longest = 0;
    auto deadline = platform::TickCount64() + 20000;
    while (error == 0 && platform::TickCount64() < deadline) {
        auto start = platform::TickCount64();
        server->EnviarString(chunk);
        longest = std::max(longest, platform::TickCount64() - start);
        TRUDuTCPServerWorkers list = server->Workers();
        error = list.size() == 0 ? -99 : list[0]->TCPBlockSocket()->LastError();
    }
    EXPECT_EQ(10060, error);
    EXPECT_LT(longest, 3000u);
}

TEST_F(ServerTest, NoThreadOrDescriptorIsLeftAfterClientsLeave) {
    Activate();
    // Threads of earlier tests may still be on their way out.
    PumpUntil([] { return false; }, 300);
    int fdsBefore = CountEntries("/proc/self/fd");
    int tasksBefore = CountEntries("/proc/self/task");
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<TTCPBlockSocket>> clients;
        for (int i = 0; i < 5; ++i)
            clients.push_back(Connect());
        ASSERT_TRUE(PumpUntil([&] { return server->Workers().size() == 5; }));
        clients.clear();
        ASSERT_TRUE(PumpUntil([&] { return server->Workers().size() == 0; }));
    }
    // Workers end on their own after their last event: give them a moment.
    EXPECT_TRUE(PumpUntil([&] {
        return CountEntries("/proc/self/fd") == fdsBefore && CountEntries("/proc/self/task") == tasksBefore;
    }));
    EXPECT_EQ(fdsBefore, CountEntries("/proc/self/fd"));
    EXPECT_EQ(tasksBefore, CountEntries("/proc/self/task"));
}

TEST_F(ServerTest, DestroyingWithConnectedClientsEndsEveryWorker) {
    Activate();
    int tasksActive = CountEntries("/proc/self/task");
    auto a = Connect();
    auto b = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 2; }));
    events.clear();
    auto start = platform::TickCount64();
    server.reset();
    EXPECT_LT(platform::TickCount64() - start, 5000u);
    EXPECT_TRUE(events.empty()); // no disconnect events during destruction
    EXPECT_EQ("", a->RecvPacket(2000));
    // The listening thread is gone too.
    EXPECT_TRUE(PumpUntil([&] { return CountEntries("/proc/self/task") <= tasksActive - 1; }));
}

// One address may not take every descriptor: past the bound, with every
// link of it spoken, its new links are closed as soon as they are accepted,
// said once in OnAviso, and it may connect again once one of its links has
// left.
TEST_F(ServerTest, AnAddressPastItsBoundHasItsNewLinksClosed) {
    std::vector<std::string> avisos;
    server->OnAviso = [&](const std::string& t) { avisos.push_back(t); };
    const auto conecta = server->OnConecta;
    server->OnConecta = [&](TTCPBlockSocket* s, std::string& enviar) {
        static_cast<TRUDuTCPServerThread*>(s->Owner())->Vinculo()->SetFala([](auto, auto) { return true; });
        conecta(s, enviar);
    };
    server->SetMaxConexoesPorIP(2);
    Activate();
    std::vector<std::unique_ptr<TTCPBlockSocket>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(Connect());
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 2; }));
    // The two past the bound are closed by the server.
    for (int i = 2; i < 4; ++i) {
        PumpUntil([&] { return clients[i]->CanRead(0); }, 5000);
        EXPECT_EQ("", clients[i]->RecvPacket(500)) << i;
        EXPECT_NE(0, clients[i]->LastError()) << i;
    }
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Count("connect"), 2u);
    EXPECT_EQ(avisos, std::vector<std::string>{"Conexões recusadas de 127.0.0.1: limite por endereço 2"});
    clients[0]->CloseSocket();
    ASSERT_TRUE(PumpUntil([&] { return Count("disconnect") == 1; }));
    PumpUntil([] { return false; }, 100); // the worker has ended
    auto again = Connect();
    EXPECT_TRUE(PumpUntil([&] { return Count("connect") == 3; }));
}

// Links that never spoke do not keep an address out: past the bound the
// oldest of them is closed to make room for the new link, each time, and
// one that spoke is kept.
TEST_F(ServerTest, AFullAddressMakesRoomByClosingItsOldestLinkThatNeverSpoke) {
    std::vector<std::string> avisos;
    server->OnAviso = [&](const std::string& t) { avisos.push_back(t); };
    const auto conecta = server->OnConecta;
    int conexoes = 0;
    server->OnConecta = [&](TTCPBlockSocket* s, std::string& enviar) {
        // The first link spoke; the others never do.
        if (conexoes++ == 0)
            static_cast<TRUDuTCPServerThread*>(s->Owner())->Vinculo()->SetFala([](auto, auto) {
                return true;
            });
        conecta(s, enviar);
    };
    server->SetMaxConexoesPorIP(3);
    Activate();
    std::vector<std::unique_ptr<TTCPBlockSocket>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(Connect());
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 3; }));
    clients.push_back(Connect()); // closes client 1, the oldest that never spoke
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 4 && Count("disconnect") == 1; }));
    clients.push_back(Connect()); // then client 2
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == 5 && Count("disconnect") == 2; }));
    for (int i : {1, 2}) {
        PumpUntil([&] { return clients[i]->CanRead(0); }, 5000);
        EXPECT_EQ("", clients[i]->RecvPacket(500)) << i;
        EXPECT_NE(0, clients[i]->LastError()) << i;
    }
    // The link that spoke and the two newest are still open.
    for (int i : {0, 3, 4}) {
        clients[i]->SendString("x");
        EXPECT_EQ(0, clients[i]->LastError()) << i;
    }
    PumpUntil([&] { return Count("data") == 3; }, 5000);
    EXPECT_EQ(Count("data"), 3u);
    EXPECT_EQ(avisos, (std::vector<std::string>{
                          "Conexão sem falar encerrada para dar lugar a uma nova de 127.0.0.1",
                          "Conexão sem falar encerrada para dar lugar a uma nova de 127.0.0.1"}));
}

// Clients answered one event at a time go back to the reading thread's wait
// from the main thread while it may be waking up for another: none may be
// left out of its poll until its next look at every client (a second).
TEST_F(ServerTest, AClientBackFromItsEventIsReadAtOnceWhileOthersAreServed) {
    onData = [](const std::string& data, std::string& enviar) { enviar = data; };
    Activate();
    constexpr int kClientes = 4;
    constexpr int kIdas = 1500;
    std::vector<std::unique_ptr<TTCPBlockSocket>> clients;
    for (int i = 0; i < kClientes; ++i)
        clients.push_back(Connect());
    ASSERT_TRUE(PumpUntil([&] { return Count("connect") == kClientes; }));
    std::atomic<int> prontos{0};
    std::atomic<std::uint64_t> maior{0};
    std::vector<std::thread> threads;
    for (auto& c : clients)
        threads.emplace_back([&, sock = c.get()] {
            for (int i = 0; i < kIdas; ++i) {
                const auto inicio = platform::TickCount64();
                sock->SendString("p");
                if (sock->RecvBufferStr(1, 5000) != "p") break;
                const auto tempo = platform::TickCount64() - inicio;
                for (auto m = maior.load(); tempo > m && !maior.compare_exchange_weak(m, tempo);) {
                }
                if (tempo >= 500) break;
            }
            ++prontos;
        });
    PumpUntil([&] { return prontos == kClientes; }, 60000);
    for (auto& t : threads)
        t.join();
    EXPECT_LT(maior.load(), 500u) << "a client waited for the reading thread's periodic look";
    EXPECT_EQ(static_cast<size_t>(kClientes * kIdas), Count("data"));
}
