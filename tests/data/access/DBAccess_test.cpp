// The connection and transaction components over the test provider: connect
// and disconnect with events and counts, options, the stored password,
// transactions, fail-over decisions, SQL execution, cached updates of several
// data sets and name lists.
#include "data/access/AccessAssert.h"
#include "data/access/DBAccess.h"
#include "framework/DBParams.h"
#include "framework/Strings.h"
#include "support/FakeProvider.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using testsupport::ErrorOf;

// A transaction component whose provider side is fake::Transaction. The rest is TDATransaction's
// own behaviour, which is what the tests watch.
class TestTransaction : public TDATransaction {
public:
    using TDATransaction::TDATransaction;

protected:
    TCRTransactionClass GetITransactionClass() override {
        return ClassRefOf<fake::Transaction, TCRTransaction>();
    }
};

// The internal SQL component: records the texts and values it executes.
class FakeSQL : public TDAInternalSQL {
public:
    // Replaces the text and rebuilds the parameter list from it: "x = :a WHERE y = :b" gives a,
    // then b. The old list is cleared first, or parameters of an earlier text would stay. Quoted
    // text is not skipped, and a name used twice is added twice.
    void SetSQLText(const std::string& Text) override {
        FParams.Clear();
        Text_ = Text;
        // ":name" marks, in order (enough for these tests).
        for (size_t i = 0; i < Text.size(); ++i) {
            if (Text[i] != ':') continue;
            size_t j = i + 1;
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char may hold for bytes above 127.
            while (j < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[j])) || Text[j] == '_'))
                ++j;
            // A colon with no name after it leaves j at i + 1 and makes no parameter.
            if (j > i + 1) FParams.CreateParam(ftUnknown, Text.substr(i + 1, j - i - 1), ptUnknown);
            // The loop's own step then moves on to j, the first character after the name, so a
            // colon standing right there is still seen.
            i = j - 1;
        }
    }
    TParams& GetParams() override { return FParams; }
    bool IsInOutParamSupported() override { return true; }
    // Returns the first parameter marked ptResult, or null when there is none. One without a data
    // type becomes a string, so that a value can be stored in it.
    TParam* FindResultParam() override {
        for (int i = 0; i < FParams.Count(); ++i)
            if (FParams[i]->ParamType() == ptResult) {
                if (FParams[i]->DataType() == ftUnknown) FParams[i]->SetDataType(ftString);
                return FParams[i];
            }
        return nullptr;
    }
    // Gives every procedure the same signature whatever its name: a result, then the inputs a and
    // b. The procedure tests rely on these names and on this order. The list is added to, not
    // cleared.
    void CreateProcCall(const std::string& Name, bool, bool) override {
        Text_ = "CALL " + Name;
        FParams.CreateParam(ftInteger, "result", ptResult);
        FParams.CreateParam(ftInteger, "a", ptInput);
        FParams.CreateParam(ftInteger, "b", ptInput);
    }
    // Records the text in the shared server and stores "done" in the result parameter. Parameters
    // parsed by SetSQLText start as ptUnknown, so a plain statement has no result to fill and only
    // a procedure call returns a value.
    void Execute() override {
        fake::Server::Get().Executed.push_back(Text_);
        if (TParam* r = FindResultParam()) r->SetValue("done");
    }
    void SetDebug(bool) override {}

    std::string Text_;
    TParams FParams;
};

// A connection component wired to the fake provider: the class getters name the fake classes, and
// the two factories make the test's transaction and SQL objects. The public fields let a test
// change what the provider claims to support and look at the last SQL object made.
class TestConnection : public TCustomDAConnection {
public:
    using TCustomDAConnection::TCustomDAConnection;
    // Off by default, so a second transaction on the same connection is refused unless a test
    // turns this on.
    bool MultipleTransactions = false;
    std::string Schema;
    // Borrowed, not owned: CreateSQL sets it and gives the object itself away. It is null until
    // the first SQL object is made.
    FakeSQL* LastSQL = nullptr;
    bool IsMultipleTransactionsSupported() override { return MultipleTransactions; }
    std::string DefaultTableSchema() override { return Schema; }
    fake::Connection* Fake() { return static_cast<fake::Connection*>(IConnection()); }

protected:
    // Without overrides like this one a connection cannot connect; MissingClassGetterIsAnAssertion
    // shows what it raises instead.
    TCRConnectionClass GetIConnectionClass() override {
        return ClassRefOf<fake::Connection, TCRConnection>();
    }
    TCRCommandClass GetICommandClass() override { return ClassRefOf<fake::Command, TCRCommand>(); }
    TCRRecordSetClass GetIRecordSetClass() override { return ClassRefOf<fake::RecordSet, TCRRecordSet>(); }
    std::unique_ptr<TDATransaction> CreateTransaction() override {
        return std::make_unique<TestTransaction>(nullptr);
    }
    std::unique_ptr<TDAInternalSQL> CreateSQL() override {
        auto sql = std::make_unique<FakeSQL>();
        // The plain pointer is taken before the unique_ptr is returned, since afterwards the
        // caller owns the object.
        LastSQL = sql.get();
        return sql;
    }
};

// A data set as the connection sees it.
class FakeDataSet : public TComponent, public TDAConnectionClient {
public:
    // Registers with the connection at once, and the destructor takes the registration back, so a
    // data set living in a test body is known to the connection for just that long. A null
    // connection is allowed and skips both.
    FakeDataSet(TCustomDAConnection* Connection, const std::string& AName)
        : TComponent(nullptr), Conn(Connection) {
        SetName(AName);
        if (Conn) Conn->RegisterClient(this);
    }
    ~FakeDataSet() override {
        if (Conn) Conn->UnRegisterClient(this);
    }
    TDAClientKind DAClientKind() const override { return Kind; }
    TComponent* DAClientComponent() override { return this; }
    // Logs each notice under the data set's name. On closing, Active is cleared before the
    // possible throw, so the set counts as closed even when closing fails.
    void ConnectionChanged(TCustomDAConnection*, bool Connecting) override {
        fake::Server::Get().Log.push_back(Name() + (Connecting ? " opened" : " closed"));
        if (!Connecting) {
            Active = false;
            // Counts down at each close: with 1 the first close throws a fatal error and the next
            // does not. With the default 0 the value goes below zero and nothing is thrown.
            if (FailFatalOnClose-- > 0) throw fake::EFakeError("lost while closing", true);
        }
    }
    // After this the destructor finds no connection and does not try to unregister.
    void ClearConnection() override { Conn = nullptr; }
    bool DAClientPrepared() const override { return Prepared; }
    bool DAClientActive() const override { return Active; }
    bool DAClientFetchAll() const override { return false; }
    bool DAClientAllFetched() const override { return AllFetched; }
    TCustomDAConnection* DAClientConnection() override { return Conn; }
    // Always true, so ApplyUpdates called without a list takes these data sets in.
    bool DAClientCachedUpdates() const override { return true; }
    TDATransaction* DAClientUpdateTransaction() override {
        return Conn ? Conn->DefaultTransaction() : nullptr;
    }
    bool DAClientAutoCommit() const override { return AutoCommit; }
    void SetDAClientAutoCommit(bool Value) override { AutoCommit = Value; }
    // The line is logged before the failure is raised, so a failed apply still shows in the log.
    void DAClientApplyUpdates() override {
        fake::Server::Get().Log.push_back(Name() + " apply");
        if (FailApply) throw fake::EFakeError("apply failed", false);
    }
    void DAClientCommitUpdates() override { fake::Server::Get().Log.push_back(Name() + " committed"); }

    TCustomDAConnection* Conn;
    TDAClientKind Kind = TDAClientKind::DataSet;
    // The defaults describe an open set with all its rows read. Setting AllFetched to false puts
    // it in the middle of a result, which stops a reconnect.
    bool Active = true, Prepared = false, AllFetched = true, AutoCommit = true, FailApply = false;
    int FailFatalOnClose = 0;
};

// Each test gets its own connection, but the fake server and its log are shared, so SetUp resets
// them. Data sets and transactions declared in a test body are destroyed before Conn, which is a
// member here.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Server::Get().Reset(); }
    std::vector<std::string>& Log() { return fake::Server::Get().Log; }
    TestConnection Conn{nullptr};
};

// ---- connect and disconnect -------------------------------------------------------------

TEST_F(ConnectionTest, ConnectRunsEventsInOrderAndOnlyOnce) {
    FakeDataSet ds(&Conn, "D");
    Conn.BeforeConnect = [&](TObject*) { Log().push_back("before connect"); };
    Conn.AfterConnect = [&](TObject*) { Log().push_back("after connect"); };
    Conn.BeforeDisconnect = [&](TObject*) { Log().push_back("before disconnect"); };
    Conn.AfterDisconnect = [&](TObject*) { Log().push_back("after disconnect"); };
    Conn.SetServer("srv");
    Conn.SetUsername("u");
    Conn.Connect();
    // The second call finds the link open: it adds neither a count nor an event, as the log below
    // confirms.
    Conn.Connect();
    EXPECT_TRUE(Conn.GetConnected());
    EXPECT_EQ(Conn.ConnectCount(), 1);
    Conn.Disconnect();
    EXPECT_EQ(Conn.ConnectCount(), 0);
    Conn.Disconnect();
    // The data set hears "closed" twice during the one disconnect, so a client must bear being
    // told again. Both notices come before the provider drops the link, and the second
    // Disconnect() adds nothing.
    EXPECT_EQ(Log(), (std::vector<std::string>{"before connect", "connect u@srv", "D opened", "after connect",
                                               "before disconnect", "D closed", "D closed", "disconnect",
                                               "after disconnect"}));
}

TEST_F(ConnectionTest, CredentialChangesDisconnectOnlyWhenTheTextDiffers) {
    Conn.SetUsername("user");
    Conn.Connect();
    // Assigning the name it already has keeps the link.
    Conn.SetUsername("user");
    EXPECT_TRUE(Conn.GetConnected());
    // The comparison is case-sensitive: "USER" is a new name, and the link opened as "user" is
    // dropped.
    Conn.SetUsername("USER");
    EXPECT_FALSE(Conn.GetConnected());
    Conn.Connect();
    Conn.SetPassword("x");
    EXPECT_FALSE(Conn.GetConnected());
    // Each change above closed the link, so it is opened again before the next property is tried;
    // otherwise the check would pass without testing anything.
    Conn.Connect();
    Conn.SetServer("other");
    EXPECT_FALSE(Conn.GetConnected());
}

TEST_F(ConnectionTest, FailedConnectLeavesItDisconnectedWithTheServersError) {
    fake::Server::Get().Down = true;
    int after = 0;
    Conn.AfterConnect = [&](TObject*) { ++after; };
    EXPECT_EQ(ErrorOf([&] { Conn.Connect(); }), "server is down");
    EXPECT_FALSE(Conn.GetConnected());
    EXPECT_EQ(Conn.ConnectCount(), 0);
    // AfterConnect must not run for an attempt that failed.
    EXPECT_EQ(after, 0);
    fake::Server::Get().Down = false;
    // The failed attempt leaves nothing behind that blocks a later one on the same component.
    Conn.Connect();
    EXPECT_TRUE(Conn.GetConnected());
}

TEST_F(ConnectionTest, LoginEventSeesAndChangesTheCredentials) {
    Conn.SetServer("s");
    Conn.SetUsername("u");
    std::string seen;
    // The event receives the credentials as name=value lines and may change them in place. The
    // changes are used for this connect: the new user name is read back from the component, the
    // password from the provider.
    Conn.OnLogin = [&](TCustomDAConnection*, TStrings& params) {
        seen = params.Text();
        params.SetValues("PASSWORD", "secret");
        params.SetValues("USERNAME", "admin");
    };
    Conn.Connect();
    EXPECT_EQ(seen, "SERVER=s\r\nUSERNAME=u\r\nPASSWORD=\r\n");
    EXPECT_EQ(Conn.Username(), "admin");
    EXPECT_EQ(Conn.IConnection()->GetPassword(), "secret");
    Conn.Disconnect();
    // Without the prompt the event is not called. The text is emptied first, so that finding it
    // still empty proves this.
    Conn.SetLoginPrompt(false);
    seen.clear();
    Conn.Connect();
    EXPECT_EQ(seen, "");
}

TEST_F(ConnectionTest, ProviderConnectionIsKeptAcrossReconnects) {
    Conn.Connect();
    TCRConnection* first = Conn.IConnection();
    Conn.Disconnect();
    Conn.Connect();
    // Disconnecting closes the link but keeps the provider object, so the pointer taken before is
    // still the one in use, and it still points back to its component.
    EXPECT_EQ(Conn.IConnection(), first);
    EXPECT_EQ(first->Component(), &Conn);
}

TEST_F(ConnectionTest, DisconnectedModeClosesWhenTheLastImplicitUserIsDone) {
    Conn.Options().SetDisconnectedMode(true);
    // The only user here is an implicit one, so when it leaves nobody holds the link and it
    // closes.
    Conn.InternalConnect();
    EXPECT_TRUE(Conn.GetConnected());
    Conn.InternalDisconnect();
    EXPECT_FALSE(Conn.GetConnected());
    // An explicit Connect holds the link on its own account. The implicit user that comes and goes
    // afterwards is then not the last one, and the link stays.
    Conn.Connect();
    Conn.InternalConnect();
    Conn.InternalDisconnect();
    EXPECT_TRUE(Conn.GetConnected());
}

TEST_F(ConnectionTest, StreamedConnectedOpensOnlyWhenKeptDesignConnected) {
    // While loading, Connect() only notes the wish. EndLoading decides whether to open, by
    // KeepDesignConnected.
    Conn.BeginLoading();
    Conn.Options().SetKeepDesignConnected(false);
    Conn.Connect();
    EXPECT_FALSE(Conn.GetConnected());
    Conn.EndLoading();
    EXPECT_FALSE(Conn.GetConnected());

    // Here the option keeps its default, true, so the noted Connect() is carried out at the end of
    // loading.
    TestConnection other(nullptr);
    other.BeginLoading();
    other.Connect();
    other.EndLoading();
    EXPECT_TRUE(other.GetConnected());
}

TEST_F(ConnectionTest, PoolingForbidsSharingALink) {
    TestConnection source(nullptr);
    source.Connect();
    Conn.SetPooling(true);
    // The refusal comes before anything is shared, and the same call works once pooling is off.
    EXPECT_EQ(ErrorOf([&] { Conn.AssignConnect(&source); }), "Operation is not allowed when Pooling is True");
    Conn.SetPooling(false);
    Conn.AssignConnect(&source);
    EXPECT_TRUE(Conn.GetConnected());
    // The link was taken over from the source connection, so the provider object does not report
    // it as its own.
    EXPECT_FALSE(Conn.IConnection()->NativeConnection());
}

TEST_F(ConnectionTest, MissingClassGetterIsAnAssertion) {
    // The base class used directly has no class getters to offer, so connecting raises the
    // assertion.
    TCustomDAConnection bare(nullptr);
    try {
        bare.Connect();
        FAIL();
    } catch (const ::EAccessAssertion& e) {
        // Message and unit name are compared letter by letter, so a change to the wording in the
        // code must be made here too.
        EXPECT_EQ(e.Message(), "Must be overrided");
        EXPECT_EQ(e.Unit(), "DBAccess");
    }
}

// ---- options ----------------------------------------------------------------------------

TEST_F(ConnectionTest, OptionDefaultsAndTheirWayToTheProvider) {
    EXPECT_TRUE(Conn.Options().KeepDesignConnected());
    EXPECT_TRUE(Conn.Options().AllowImplicitConnect());
    EXPECT_FALSE(Conn.Options().DisconnectedMode());
    EXPECT_EQ(Conn.PoolingOptions().MaxPoolSize, 100);
    EXPECT_EQ(Conn.PoolingOptions().MinPoolSize, 0);
    EXPECT_EQ(Conn.PoolingOptions().PoolId, 0);
    EXPECT_EQ(Conn.PoolingOptions().ConnectionLifetime, 0);
    EXPECT_FALSE(Conn.PoolingOptions().Validate);

    // Options set before the connect reach the provider object when the link is opened.
    Conn.Options().SetEnableBCD(true);
    Conn.Options().SetUuidWithBraces(false);
    Conn.Connect();
    EXPECT_TRUE(Conn.IConnection()->EnableBCD());
    EXPECT_FALSE(Conn.IConnection()->UuidWithBraces());
    // Options changed while connected reach the provider object at once, without a reconnect.
    Conn.Options().SetDefaultSortType(stCaseInsensitive);
    EXPECT_EQ(Conn.IConnection()->DefaultSortType(), stCaseInsensitive);
    Conn.SetAutoCommit(false);
    EXPECT_FALSE(Conn.IConnection()->AutoCommit());

    Conn.Options().SetDisconnectedMode(false);
    EXPECT_TRUE(Conn.GetConnected());
    // Turning the mode on closes the link even though Connect() opened it explicitly. Assigning
    // false above, the value it already had, changed nothing.
    Conn.Options().SetDisconnectedMode(true);
    EXPECT_FALSE(Conn.GetConnected());
}

TEST_F(ConnectionTest, AssigningOptionsKeepsTheDefaultSortType) {
    TestConnection other(nullptr);
    other.Options().SetDefaultSortType(stBinary);
    Conn.Options().SetLocalFailover(true);
    // Assign copies the fail-over flag but leaves the sort type of the target alone: stBinary is
    // set only on the target and must survive.
    other.Options().Assign(&Conn.Options());
    EXPECT_TRUE(other.Options().LocalFailover());
    EXPECT_EQ(other.Options().DefaultSortType(), stBinary);
    // Option objects of another class cannot be a source, even when they come from the same
    // connection.
    EXPECT_THROW(other.Options().Assign(&other.PoolingOptions()), EConvertError);
}

TEST_F(ConnectionTest, DataAccessErrorsAreNeitherFatalNorKeyViolationsByDefault) {
    EDAError e(0, "any");
    EXPECT_FALSE(e.IsFatalError());
    EXPECT_FALSE(e.IsKeyViolation());
    EXPECT_EQ(e.ErrorCode(), 0);
    // Handlers written for EDatabaseError must catch these errors as well.
    EXPECT_NE(dynamic_cast<EDatabaseError*>(&e), nullptr);
    // The two constructors take the code and the text in opposite order; both must land in
    // ErrorCode().
    EDAError f("text", 42);
    EXPECT_EQ(f.ErrorCode(), 42);
}

TEST_F(ConnectionTest, ConnectStringCarriesLoginPromptAndPooling) {
    Conn.SetConnectString("Login Prompt=False;Max Pool Size=10;Validate Connection=True");
    EXPECT_FALSE(Conn.LoginPrompt());
    EXPECT_EQ(Conn.PoolingOptions().MaxPoolSize, 10);
    EXPECT_TRUE(Conn.PoolingOptions().Validate);
    // Reading the string back gives exactly the three settings assigned, in the same order and
    // spelling.
    EXPECT_EQ(Conn.ConnectString(), "Login Prompt=False;Max Pool Size=10;Validate Connection=True");
    // A parameter this class does not handle raises an exception instead of giving an empty value.
    EXPECT_THROW(Conn.GetConnectionStringParam(prServer), Exception);
}

// ---- stored password ------------------------------------------------------------------------

TEST_F(ConnectionTest, StoredPasswordIsComplementedUtf16InHex) {
    // Each UTF-16 unit is complemented and written low byte first: "a" is 0061, its complement
    // FF9E, stored as 9EFF.
    EXPECT_EQ(Conn.EncryptToHex("abc"), "9EFF9DFF9CFF");
    struct Case {
        std::string Stored;
        std::string Password;
    } cases[] = {
        {"9EFF9DFF9CFF", "abc"},
        {"9eff9dff9cff", "abc"},
        {"9EFF9DFF9CFFA", "abc"},       // an odd last character is ignored
        {"9EFF9DFF~~FF", "ab"},         // decoding stops at a pair outside "0".."f"
        {"9EFF9DFFZZFF", "ab\xC3\xBF"}, // inside that range a non-digit counts 0
        {"", ""},
    };
    // In the row with ZZ the pair counts as 00, so the unit 00FF is read as FF00, low byte first,
    // and complemented back to 00FF, the character whose UTF-8 form is C3 BF.
    for (const auto& c : cases)
        EXPECT_EQ(Conn.DecryptFromHex(c.Stored), c.Password) << c.Stored;
    // The text mixes characters of one to four UTF-8 bytes. The last one needs two UTF-16 units,
    // so the round trip also covers surrogate pairs.
    const std::string text = "pão€\xF0\x9F\x98\x80";
    EXPECT_EQ(Conn.DecryptFromHex(Conn.EncryptToHex(text)), text);
    // The euro sign is three bytes in UTF-8 but one UTF-16 unit, two bytes, and so four hex
    // digits.
    EXPECT_EQ(Conn.EncryptToHex("€").size(), 4u);
}

TEST_F(ConnectionTest, StoredPasswordPropertiesAreReadIntoPassword) {
    EXPECT_FALSE(Conn.HasEncryptedPassword());
    // The return value tells whether the name was recognised. This property is decoded on the way
    // in, while "Password" below is taken as it stands.
    EXPECT_TRUE(Conn.ReadStoredProperty("EncryptedPassword", "9EFF9DFF9CFF"));
    EXPECT_EQ(Conn.Password(), "abc");
    EXPECT_TRUE(Conn.HasEncryptedPassword());
    EXPECT_EQ(Conn.WriteEncryptedPassword(), "9EFF9DFF9CFF");
    EXPECT_TRUE(Conn.ReadStoredProperty("Password", "plain"));
    EXPECT_EQ(Conn.Password(), "plain");
    EXPECT_FALSE(Conn.ReadStoredProperty("Other", "x"));
}

// ---- transactions -----------------------------------------------------------------------------

TEST_F(ConnectionTest, ExplicitTransactionCommitsAndRollsBackThroughTheProvider) {
    Conn.Connect();
    // Drops the line written by the connect, so the log holds only what the transaction calls
    // send.
    Log().clear();
    Conn.StartTransaction();
    EXPECT_TRUE(Conn.GetInTransaction());
    EXPECT_FALSE(Conn.IConnection()->AutoCommit());
    // The refused second start does not reach the provider: the log below has one "start" for each
    // transaction that really ran.
    EXPECT_EQ(ErrorOf([&] { Conn.StartTransaction(); }), "Can't perform operation on active transaction");
    Conn.Commit();
    EXPECT_FALSE(Conn.GetInTransaction());
    // Auto-commit is off only while the explicit transaction is open and comes back when it ends.
    EXPECT_TRUE(Conn.IConnection()->AutoCommit());
    Conn.StartTransaction();
    Conn.Rollback();
    EXPECT_EQ(Log(), (std::vector<std::string>{"start", "commit", "start", "rollback"}));
}

// The first Gain starts the transaction, and the second only raises the count to 2. With two users
// an auto-commit keeps the transaction open ("commit retaining"); after one release the count is
// 1, and the next auto-commit ends it with a plain "commit".
TEST_F(ConnectionTest, ImplicitTransactionsCountTheirUsers) {
    Conn.Connect();
    TDATransaction* t = Conn.DefaultTransaction();
    Log().clear();
    t->GainTransaction();
    EXPECT_EQ(t->TrStartCount(), 1);
    t->GainTransaction();
    EXPECT_EQ(t->TrStartCount(), 2);
    t->AutoCommitTransaction(true);
    t->ReleaseTransaction();
    EXPECT_EQ(t->TrStartCount(), 1);
    EXPECT_TRUE(t->GetActive());
    t->AutoCommitTransaction(true);
    EXPECT_FALSE(t->GetActive());
    EXPECT_EQ(Log(), (std::vector<std::string>{"start", "commit retaining", "commit"}));
}

TEST_F(ConnectionTest, ExplicitTransactionRefusingAutoCommitCountsTheStatement) {
    // Stands for a provider on which an explicit transaction cannot be committed after each
    // statement.
    struct Strict : TestTransaction {
        using TestTransaction::TestTransaction;
        bool CanAutoCommitExplicitTransaction() override { return false; }
    } t(nullptr);
    Conn.Connect();
    t.SetDefaultConnection(&Conn);
    t.StartTransaction();
    t.GainTransaction();
    t.AutoCommitTransaction(true);
    t.ReleaseTransaction();
    // The commit asked for was not made, so the statement is counted as uncommitted and the
    // explicit transaction stays open.
    EXPECT_EQ(t.UnCommitedStatementCount(), 1);
    EXPECT_TRUE(t.GetActive());
    t.Rollback();
}

TEST_F(ConnectionTest, SecondTransactionOnASingleTransactionProviderIsRefused) {
    Conn.Connect();
    Conn.StartTransaction();
    TestTransaction second(nullptr);
    // Both transactions work on the same connection, whose own one is already active.
    // MultipleTransactions is false, so the second start is refused.
    second.SetDefaultConnection(&Conn);
    EXPECT_EQ(ErrorOf([&] { second.StartTransaction(); }),
              "Multiple transactions are not supported by the database");
    Conn.Rollback();
}

TEST_F(ConnectionTest, TransactionNeedsConnectedConnections) {
    TestTransaction t(nullptr);
    // The connection is assigned but was never opened. Savepoint and start both check for that
    // first, and the failed start leaves the transaction inactive.
    t.SetDefaultConnection(&Conn);
    EXPECT_EQ(ErrorOf([&] { t.DoSavepoint("s"); }),
              "One of the connections in the transaction is not active");
    EXPECT_EQ(ErrorOf([&] { t.StartTransaction(); }),
              "One of the connections in the transaction is not active");
    EXPECT_FALSE(t.GetActive());
}

TEST_F(ConnectionTest, DestroyingAnActiveTransactionRollsItBack) {
    Conn.Connect();
    {
        TestTransaction t(nullptr);
        t.SetDefaultConnection(&Conn);
        t.StartTransaction();
        // Clears the connect and start lines, so that what remains can come only from the
        // destructor at the end of this block.
        Log().clear();
    }
    EXPECT_EQ(Log(), (std::vector<std::string>{"rollback"}));
    // The destroyed transaction has also left the connection's list, where one remains.
    EXPECT_EQ(Conn.GetTransactionsCount(), 1);
}

TEST_F(ConnectionTest, DisconnectClosesTheOpenTransaction) {
    Conn.Connect();
    Conn.StartTransaction();
    Log().clear();
    Conn.Disconnect();
    // The rollback must come before the disconnect, while there is still a link to send it over.
    EXPECT_EQ(Log(), (std::vector<std::string>{"rollback", "disconnect"}));
}

// ---- fail-over -----------------------------------------------------------------------------------

TEST_F(ConnectionTest, WithoutLocalFailoverOneReconnectThenTheErrorIsRaised) {
    Conn.Connect();
    Log().clear();
    // The second argument marks the error as fatal, meaning that the link is gone.
    fake::EFakeError lost("connection lost", true);
    bool fail = true;
    // The link is replaced, but the failed call is not repeated: fail stays true, so the caller
    // still has to raise the error. The "connect @" in the log is a connect with empty user and
    // server names.
    Conn.IConnection()->DoError(lost, fail);
    EXPECT_TRUE(fail);
    EXPECT_TRUE(Conn.GetConnected());
    EXPECT_EQ(Log(), (std::vector<std::string>{"disconnect", "connect @"}));
    EXPECT_EQ(Conn.OperationsStackLen(), 0);
}

TEST_F(ConnectionTest, LocalFailoverRepeatsAnOpenWithoutReportingTheError) {
    Conn.Options().SetLocalFailover(true);
    Conn.Connect();
    int errors = 0;
    TConnLostCause seen = clUnknown;
    Conn.OnError = [&](TObject*, EDAError&, bool&) { ++errors; };
    Conn.OnConnectionLost = [&](TObject*, TComponent*, TConnLostCause cause, TRetryMode& mode) {
        seen = cause;
        // For an open, the mode offered to the handler is already "reconnect and execute again".
        // The handler may change it; here it is left alone.
        EXPECT_EQ(mode, rmReconnectExecute);
    };
    // The operation on the stack tells the error handling what was running when the link broke,
    // and it arrives in the event as the cause. Each push needs its pop, also when the call in
    // between throws.
    Conn.PushOperation(clOpen);
    fake::EFakeError lost("connection lost", true);
    bool fail = true;
    // EFailOver tells the caller to repeat the operation on the new link. The original error goes
    // unreported, so OnError must not have run.
    EXPECT_THROW(Conn.IConnection()->DoError(lost, fail), EFailOver);
    Conn.PopOperation();
    EXPECT_EQ(seen, clOpen);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(Conn.GetConnected());
}

TEST_F(ConnectionTest, LocalFailoverDuringExecuteRaisesTheError) {
    Conn.Options().SetLocalFailover(true);
    Conn.Connect();
    int errors = 0;
    Conn.OnError = [&](TObject*, EDAError&, bool&) { ++errors; };
    // The only difference from the open above is this cause. An execute is not repeated: the error
    // reaches OnError and fail stays true.
    Conn.PushOperation(clExecute);
    fake::EFakeError lost("connection lost", true);
    bool fail = true;
    Conn.IConnection()->DoError(lost, fail);
    Conn.PopOperation();
    EXPECT_TRUE(fail);
    EXPECT_EQ(errors, 1);
    // No reconnect was planned, so the component disconnected.
    EXPECT_FALSE(Conn.GetConnected());
}

// With the server down, fail-over must neither spin on the dead server nor
// swallow the error: a bounded number of reconnects, each waiting longer,
// then the original error; a server that comes back in time is taken.
TEST_F(ConnectionTest, LocalFailoverWithTheServerDownRetriesWithGrowingDelaysThenRaises) {
    using clock = std::chrono::steady_clock;
    struct Case {
        int upAfterCalls; // the server answers again from this call on; 0: never
        bool failOver;
        int calls;
    };
    // In the first case the server stays down and the attempts end at MaxReconnectAttempts. In the
    // second it comes back during the third call, so the third attempt succeeds and the operation
    // is to be repeated.
    for (const Case& c : {Case{0, false, TCRConnection::MaxReconnectAttempts}, Case{3, true, 3}}) {
        SCOPED_TRACE(c.upAfterCalls);
        fake::Server::Get().Down = false;
        Conn.Options().SetLocalFailover(true);
        Conn.Connect();
        std::vector<clock::time_point> calls;
        int reconnectErrors = 0;
        Conn.OnConnectionLost = [&](TObject*, TComponent*, TConnLostCause, TRetryMode&) {
            calls.push_back(clock::now());
            // The event runs before the reconnect it announces, so a server brought up here is
            // already there for that same attempt.
            if (static_cast<int>(calls.size()) == c.upAfterCalls) fake::Server::Get().Down = false;
        };
        // The handler already installed is kept and called from the counting one, so that counting
        // does not replace the component's own reaction to a failed reconnect.
        auto dropLink = Conn.IConnection()->OnReconnectError;
        Conn.IConnection()->OnReconnectError = [&, dropLink] {
            ++reconnectErrors;
            dropLink();
        };
        // Taken down only after the connect above, so that the link exists before it is lost.
        fake::Server::Get().Down = true;
        Conn.PushOperation(clOpen);
        fake::EFakeError lost("connection lost", true);
        // Starts as false, so finding it true afterwards shows that the error handling itself
        // decided to raise the error.
        bool fail = false;
        bool failedOver = false;
        try {
            Conn.IConnection()->DoError(lost, fail);
        } catch (const EFailOver&) {
            failedOver = true;
        }
        Conn.PopOperation();
        EXPECT_EQ(failedOver, c.failOver);
        EXPECT_EQ(static_cast<int>(calls.size()), c.calls);
        EXPECT_EQ(fail, !c.failOver);
        // The reconnect error is reported once, when all attempts are used up, and not for each
        // failed attempt.
        EXPECT_EQ(reconnectErrors, c.failOver ? 0 : 1);
        EXPECT_EQ(Conn.GetConnected(), c.failOver);
        // The first reconnect is at once; each further one waits at least
        // its planned delay, which grows.
        for (size_t i = 2; i < calls.size(); ++i)
            EXPECT_GE(calls[i] - calls[i - 1], TCRConnection::ReconnectDelay(static_cast<int>(i - 1)));
        EXPECT_LT(TCRConnection::ReconnectDelay(1), TCRConnection::ReconnectDelay(2));
        // The handler refers to variables of this round, so it is removed before they go out of
        // scope.
        Conn.OnConnectionLost = nullptr;
        fake::Server::Get().Down = false;
        if (Conn.GetConnected()) Conn.Disconnect();
    }
}

TEST_F(ConnectionTest, FatalErrorInsideATransactionDisconnectsWithoutRecursion) {
    FakeDataSet ds(&Conn, "D");
    Conn.Connect();
    Conn.StartTransaction();
    // The first close of the data set raises another fatal error, in the middle of the disconnect
    // that the first error set off. That second error must not start the handling all over again.
    ds.FailFatalOnClose = 1;
    fake::EFakeError lost("connection lost", true);
    bool fail = true;
    Conn.IConnection()->DoError(lost, fail);
    EXPECT_TRUE(fail);
    EXPECT_FALSE(Conn.GetConnected());
    // The provider object is marked invalid, and the open transaction is gone along with the link.
    EXPECT_FALSE(Conn.IConnection()->IsValid());
    EXPECT_FALSE(Conn.GetInTransaction());
}

TEST_F(ConnectionTest, DataSetsInTheMiddleOfAResultPreventReconnecting) {
    FakeDataSet ds(&Conn, "D");
    // Rows are still to be read from the old link, and a new link could not deliver them. The
    // error then ends in a disconnect.
    ds.AllFetched = false;
    Conn.Connect();
    Log().clear();
    bool fail = true, reconnect = false, reexecute = false;
    TConnLostCause cause;
    fake::EFakeError lost("connection lost", true);
    // Called on the component rather than through the provider object, so that the decision,
    // returned in the reconnect argument, can be read directly.
    Conn.DoError(lost, fail, reconnect, reexecute, 0, cause);
    EXPECT_FALSE(reconnect);
    EXPECT_FALSE(Conn.GetConnected());
}

TEST_F(ConnectionTest, NonFatalErrorsOnlyReachTheErrorEvent) {
    Conn.Connect();
    bool told = false;
    Conn.OnError = [&](TObject*, EDAError& e, bool& fail) {
        told = e.Message() == "syntax";
        // The handler's choice travels back through the reference: the caller finds fail false and
        // need not raise the error.
        fail = false;
    };
    fake::EFakeError e("syntax", false);
    bool fail = true;
    Conn.IConnection()->DoError(e, fail);
    EXPECT_TRUE(told);
    EXPECT_FALSE(fail);
    EXPECT_TRUE(Conn.GetConnected());
    EXPECT_TRUE(Conn.IConnection()->IsValid());
}

// ---- SQL execution -----------------------------------------------------------------------------------

TEST_F(ConnectionTest, ExecSQLAssignsValuesByPosition) {
    Conn.Connect();
    // One value is given for two parameters. It goes to the first by position; the second stays
    // null and unbound, which is no error.
    EXPECT_TRUE(Conn.ExecSQL("UPDATE t SET x = :a WHERE y = :b", {5}).IsNull());
    TParams& params = Conn.LastSQL->GetParams();
    EXPECT_EQ(params[0]->Value().AsInteger(), 5);
    // The parameter was parsed as ptUnknown and has been given this direction by the call.
    EXPECT_EQ(params[0]->ParamType(), ptInputOutput);
    EXPECT_TRUE(params[1]->IsNull());
    EXPECT_FALSE(params[1]->Bound());
    // The connection looks names up in the SQL object it used last, so this is the same parameter
    // object.
    EXPECT_EQ(Conn.ParamByName("a"), params[0]);
    EXPECT_TRUE(Conn.ExecSQLEx("UPDATE t SET x = 1", {}).IsEmpty());
}

TEST_F(ConnectionTest, ExecSQLExChecksItsPairs) {
    const std::string invalid =
        "Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]";
    // A name without a value is refused, and so is the next call, where a number stands in the
    // place of a name.
    EXPECT_EQ(ErrorOf([&] { Conn.ExecSQLEx("SELECT :a", {"a"}); }), invalid);
    EXPECT_EQ(ErrorOf([&] { Conn.ExecSQLEx("SELECT :a", {1, 2}); }), invalid);
    // A single null is accepted as "no parameters", although one element does not make a pair.
    Conn.ExecSQLEx("UPDATE t SET a = 1", {Null()});
    // Names are matched without regard to case: "A" finds the parameter a.
    Conn.ExecSQLEx("UPDATE t SET a = :a", {"A", 7});
    EXPECT_EQ(Conn.ParamByName("a")->Value().AsInteger(), 7);
}

TEST_F(ConnectionTest, ExecProcFillsInputsAndReturnsTheResult) {
    // The value 1 goes to a, the first input, although the result parameter stands before it in
    // the list. The text "done" is what FakeSQL::Execute puts in the result.
    EXPECT_EQ(Conn.ExecProc("p", {1}).AsString(), "done");
    TParams& params = Conn.LastSQL->GetParams();
    EXPECT_EQ(params.ParamByName("a")->Value().AsInteger(), 1);
    EXPECT_FALSE(params.ParamByName("b")->Bound());
    Conn.ExecProcEx("p", {"b", 2});
    // The parameters are made anew for each call, so the value that a received from ExecProc is
    // gone.
    EXPECT_FALSE(Conn.ParamByName("a")->Bound());
    EXPECT_EQ(Conn.ParamByName("b")->Value().AsInteger(), 2);
}

// ---- cached updates of several data sets ----------------------------------------------------------------

TEST_F(ConnectionTest, ApplyUpdatesOfDataSetsOfAnotherConnectionIsRefused) {
    // Both names appear in the message, so the connection needs one as well. The data set is
    // registered with the other connection, which is why it is refused.
    Conn.SetName("C");
    TestConnection other(nullptr);
    FakeDataSet ds(&other, "D");
    EXPECT_EQ(ErrorOf([&] { Conn.ApplyUpdates({&ds}); }), "Cannot update, D is not owned by C");
}

TEST_F(ConnectionTest, ApplyUpdatesCommitsOnceThenCommitsTheCaches) {
    FakeDataSet a(&Conn, "A"), b(&Conn, "B");
    Conn.Connect();
    Log().clear();
    Conn.ApplyUpdates();
    // One transaction spans both data sets. The caches are marked as committed only after the
    // server has committed, so a failure before that point would still leave the changes in them.
    EXPECT_EQ(Log(), (std::vector<std::string>{"start", "A apply", "B apply", "commit", "A committed",
                                               "B committed"}));
    EXPECT_TRUE(a.AutoCommit);
}

TEST_F(ConnectionTest, FailedApplyRollsBackAndKeepsTheCaches) {
    FakeDataSet a(&Conn, "A"), b(&Conn, "B");
    // The second set fails after the first has been applied, so the rollback has to undo the work
    // of both. No "committed" line may follow.
    b.FailApply = true;
    Conn.Connect();
    Log().clear();
    EXPECT_THROW(Conn.ApplyUpdates(), fake::EFakeError);
    EXPECT_EQ(Log(), (std::vector<std::string>{"start", "A apply", "B apply", "rollback"}));
    // Auto-commit must be on again after a failure too, as it is after a successful apply.
    EXPECT_TRUE(b.AutoCommit);
}

// ---- name lists ------------------------------------------------------------------------------------------

TEST_F(ConnectionTest, TableNamesCarryForeignSchemasAndQuotesWhereNeeded) {
    // Tables in the default schema are listed by name alone and those of other schemas with a
    // prefix. That keeps the two tables called orders apart. A name with a space is quoted.
    Conn.Schema = "public";
    fake::Server::Get().Tables = {{"public", "orders"}, {"sales", "orders"}, {"public", "Odd Name"}};
    TStringList names;
    Conn.GetTableNames(names);
    EXPECT_EQ(names.Text(), "orders\r\nsales.orders\r\n\"Odd Name\"\r\n");
    // The request connected implicitly; outside disconnected mode the link
    // stays open, but nobody holds it.
    EXPECT_TRUE(Conn.GetConnected());
    EXPECT_EQ(Conn.ConnectCount(), 0);
    // With the flag set the default schema is written out too, and the quotes go around the table
    // name only, not around the whole.
    Conn.GetTableNames(names, true);
    EXPECT_EQ(names.Text(), "public.orders\r\nsales.orders\r\npublic.\"Odd Name\"\r\n");
}

} // namespace
