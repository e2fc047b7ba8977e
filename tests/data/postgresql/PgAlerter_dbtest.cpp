// LISTEN/NOTIFY through the provider's alerter against the test cluster:
// notifications sent by other sessions arrive as events on the main thread,
// in order and completely; alerters of one connection share one listener.
// (How soon they arrive is measured by bench/pgprovider_bench: a time bound
// here would measure the machine as much as the listener.)
#include "data/access/Uni.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgSQLAlerter.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "platform/Dispatcher.h"
#include "support/TestDb.h"
#include "support/TestSupport.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using platform::Dispatcher;
using testsupport::RunSuperuserSql;

namespace {

struct Received {
    std::string Name;
    int PID;
    std::string Message;
    bool OnMainThread;
};

struct PgAlerter : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;   // the alerters' connection
    std::unique_ptr<TUniConnection> Sender; // another session

    void SetUp() override {
        Dispatcher::Instance().BindToCurrentThread();
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Sender = pgtest::TestDbConnection();
        Sender->Connect();
    }

    TPgSQLConnection* Pg() { return dynamic_cast<TPgSQLConnection*>(Conn->IConnection()); }

    std::unique_ptr<TPgSQLAlerter> Alerter(std::initializer_list<const char*> Names,
                                           std::vector<Received>& Into) {
        std::unique_ptr<TCRAlerter> made =
            UniProviders().GetProvider("PostgreSQL")->GetAlerterClass().Create();
        std::unique_ptr<TPgSQLAlerter> a(dynamic_cast<TPgSQLAlerter*>(made.release()));
        EXPECT_NE(a, nullptr);
        a->SetConnection(Pg());
        for (const char* n : Names)
            a->EventNames().Add(n);
        a->OnEvent = [&Into](const std::string& Name, int PID, const std::string& Message) {
            Into.push_back({Name, PID, Message, Dispatcher::Instance().IsMainThread()});
        };
        return a;
    }

    void Notify(const std::string& SQL) { Sender->ExecSQL(SQL); }
    // The default limit only ends a hang: a loaded machine may need seconds.
    bool WaitFor(const std::vector<Received>& Events, size_t Count, int TimeoutMs = 30000) {
        return Dispatcher::Instance().RunUntil([&] { return Events.size() >= Count; }, TimeoutMs);
    }
    int SenderPID() { return dynamic_cast<TPgSQLConnection*>(Sender->IConnection())->GetProcessID(); }
};

} // namespace

TEST_F(PgAlerter, EachNotificationFromAnotherSessionArrivesOnTheMainThreadWithItsSender) {
    std::vector<Received> events;
    auto alerter = Alerter({"pedidos"}, events);
    alerter->Start();
    EXPECT_TRUE(alerter->IsActive());
    for (int round = 0; round < 5; ++round) {
        events.clear();
        Notify("NOTIFY pedidos, 'mesa 12: pedido " + std::to_string(round) + "'");
        ASSERT_TRUE(WaitFor(events, 1)) << "round " << round;
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Name, "pedidos");
        EXPECT_EQ(events[0].Message, "mesa 12: pedido " + std::to_string(round));
        EXPECT_EQ(events[0].PID, SenderPID());
        EXPECT_TRUE(events[0].OnMainThread);
    }
    alerter->Stop();
    EXPECT_FALSE(alerter->IsActive());
}

TEST_F(PgAlerter, ABurstOfTenThousandLosesNoneAndKeepsItsOrder) {
    std::vector<Received> events;
    auto alerter = Alerter({"rajada"}, events);
    alerter->Start();
    Notify("SELECT pg_notify('rajada', g::text) FROM generate_series(1, 10000) g");
    ASSERT_TRUE(WaitFor(events, 10000, 30000)) << events.size();
    Dispatcher::Instance().RunUntil([] { return false; }, 100);
    ASSERT_EQ(events.size(), 10000u);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(events[static_cast<size_t>(i)].Message, std::to_string(i + 1));
}

TEST_F(PgAlerter, StoppingTheLastAlerterEndsTheListenerAndItsSession) {
    std::vector<Received> events;
    auto alerter = Alerter({"parar"}, events);
    alerter->Start();
    TPgSQLNotificationsHandler& handler = Pg()->GetNotificationsHandler();
    ASSERT_TRUE(handler.Running());
    const int listener = handler.ListenerProcessID();
    ASSERT_NE(listener, 0);
    alerter->Stop();
    EXPECT_FALSE(handler.Running());
    EXPECT_EQ(handler.ListenerProcessID(), 0);
    Dispatcher::Instance().RunUntil(
        [&] {
            return RunSuperuserSql("select count(*) from pg_stat_activity where pid = " +
                                   std::to_string(listener)) == "0";
        },
        30000);
    EXPECT_EQ(
        RunSuperuserSql("select count(*) from pg_stat_activity where pid = " + std::to_string(listener)),
        "0");
    Notify("NOTIFY parar, 'late'");
    Dispatcher::Instance().RunUntil([] { return false; }, 200);
    EXPECT_TRUE(events.empty());

    // Started again, it listens on a new session.
    alerter->Start();
    EXPECT_NE(handler.ListenerProcessID(), listener);
    Notify("NOTIFY parar, 'again'");
    ASSERT_TRUE(WaitFor(events, 1));
    EXPECT_EQ(events[0].Message, "again");
}

TEST_F(PgAlerter, AlertersOfOneConnectionShareTheListenerAndItsNames) {
    std::vector<Received> first, second;
    auto a = Alerter({"Orders", "A"}, first);
    auto b = Alerter({"orders", "\"Mixed\""}, second);
    a->Start();
    b->Start();
    TPgSQLNotificationsHandler& handler = Pg()->GetNotificationsHandler();
    const int listener = handler.ListenerProcessID();
    EXPECT_EQ(
        RunSuperuserSql("select count(*) from pg_stat_activity where pid = " + std::to_string(listener)),
        "1");

    Notify("NOTIFY ORDERS, 'both'");
    Notify("NOTIFY \"Mixed\", 'case kept'");
    Notify("NOTIFY mixed, 'not listened'");
    ASSERT_TRUE(WaitFor(second, 2));
    Dispatcher::Instance().RunUntil([] { return false; }, 100);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].Message, "both");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].Message, "both");
    EXPECT_EQ(second[1].Name, "Mixed");

    // Stopping the first keeps "orders" for the second, on the same session.
    a->Stop();
    EXPECT_EQ(handler.ListenerProcessID(), listener);
    Notify("NOTIFY orders, 'after'");
    Notify("NOTIFY a, 'nobody'");
    ASSERT_TRUE(WaitFor(second, 3));
    Dispatcher::Instance().RunUntil([] { return false; }, 100);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second[2].Message, "after");
    b->Stop();
    EXPECT_FALSE(handler.Running());
}

TEST_F(PgAlerter, SendEventCarriesTheMessageAndKeepsNamesOneIdentifier) {
    std::vector<Received> events;
    auto listener = Alerter({"troca", "\"Troca Geral; select 1\""}, events);
    listener->Start();
    std::vector<Received> none;
    auto sender = Alerter({}, none);
    const struct {
        const char* Name;
        const char* Message;
        const char* Arrives;
    } cases[] = {
        {"Troca", "it's 10% off", "troca"},
        {"troca", "", "troca"},
        {"\"Troca Geral; select 1\"", "quoted", "Troca Geral; select 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        events.clear();
        sender->SendEvent(c.Name, c.Message);
        ASSERT_TRUE(WaitFor(events, 1));
        EXPECT_EQ(events[0].Name, c.Arrives);
        EXPECT_EQ(events[0].Message, c.Message);
        EXPECT_EQ(events[0].PID, Pg()->GetProcessID());
    }
    // A name that would end the statement stays part of the one identifier.
    EXPECT_NO_THROW(sender->SendEvent("x; drop table mesa", "m"));
}

// A listening session the server ends is reported to the alerter's error
// callback on the main thread within a second; the alerter stays active,
// listens again on a new session, and a notification sent then arrives.
TEST_F(PgAlerter, ACutListenerIsReportedAndListensAgain) {
    std::vector<Received> events;
    auto alerter = Alerter({"corte"}, events);
    struct Failure {
        std::string Message;
        bool OnMainThread;
    };
    std::vector<Failure> failures;
    alerter->FOnError = [&](std::exception_ptr E) {
        std::string message;
        try {
            std::rethrow_exception(E);
        } catch (const std::exception& e) {
            message = e.what();
        }
        failures.push_back({message, Dispatcher::Instance().IsMainThread()});
    };
    alerter->Start();
    const int listener = Pg()->GetNotificationsHandler().ListenerProcessID();
    RunSuperuserSql("select pg_terminate_backend(" + std::to_string(listener) + ")");
    // Counted from when the main thread can take the report again: starting
    // psql is no part of the alerter's delay.
    const auto cut = std::chrono::steady_clock::now();
    ASSERT_TRUE(Dispatcher::Instance().RunUntil([&] { return !failures.empty(); }, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - cut, std::chrono::seconds(1));
    EXPECT_TRUE(failures[0].OnMainThread);
    EXPECT_NE(failures[0].Message.find("terminating connection"), std::string::npos) << failures[0].Message;
    EXPECT_TRUE(alerter->IsActive());

    // A notification reaches only a session that listens: send until the
    // new one does.
    auto sent = std::chrono::steady_clock::time_point();
    const bool back = Dispatcher::Instance().RunUntil(
        [&] {
            if (!events.empty()) return true;
            if (std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(100)) {
                Notify("NOTIFY corte, 'back'");
                sent = std::chrono::steady_clock::now();
            }
            return false;
        },
        30000);
    ASSERT_TRUE(back);
    EXPECT_EQ(events[0].Message, "back");
    const int relistener = Pg()->GetNotificationsHandler().ListenerProcessID();
    EXPECT_NE(relistener, listener);
    EXPECT_NE(relistener, 0);
    EXPECT_EQ(failures.size(), 1u);
    alerter->Stop();
    EXPECT_FALSE(Pg()->GetNotificationsHandler().Running());
}

TEST_F(PgAlerter, BaseAcceptsOnlyAutoCommit) {
    std::vector<Received> events;
    auto alerter = Alerter({}, events);
    EXPECT_FALSE(alerter->IsActive());
    EXPECT_TRUE(alerter->SetProp(5, Variant(false)));
    Variant v;
    EXPECT_ANY_THROW(alerter->GetProp(5, v));
    EXPECT_ANY_THROW(alerter->SetProp(21, Variant(true)));
    // Started and stopped with no names: nothing to listen to, nothing to stop.
    alerter->Start();
    alerter->Stop();
    EXPECT_FALSE(Pg()->GetNotificationsHandler().Running());
}
