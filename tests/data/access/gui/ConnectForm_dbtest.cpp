// A connection with its login prompt on and the login window installed,
// against the test cluster: the window connects with what was typed, shows
// a refused login and lets the user try again, Retries times in all.
#include "data/access/Uni.h"
#include "data/access/gui/ConnectForm.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "gui/Application.h"
#include "support/TestDb.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <cstdlib>

using testsupport::TestDb;

namespace {

// Types one password per tick into the shown window and presses Connect.
class PasswordTyper {
public:
    explicit PasswordTyper(std::vector<std::string> Passwords) : FPasswords(std::move(Passwords)) {
        gui::EnsureWidgetApplication();
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            TConnectForm* f = TConnectForm::Current();
            // A form that has its answer is closing: typing into it again
            // would be a click the user could not have made in time.
            if (!f || !f->Showing() || f->ModalResult() != mrNone || FNext >= FPasswords.size()) return;
            if (FNext > 0) Errors.push_back(f->ErrorL->Caption());
            f->PasswordE->SetText(FPasswords[FNext++]);
            f->ConnectBtn->Click();
        });
        FTimer.start(20);
    }
    std::vector<std::string> Errors; // shown before each retry

private:
    QTimer FTimer;
    std::vector<std::string> FPasswords;
    size_t FNext = 0;
};

struct ConnectFormDb : ::testing::Test {
    testsupport::TempDir home;
    TUniConnection conn{nullptr};

    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
        InitPostgreSQLUniProvider();
        InstallConnectForm();
        const auto& db = TestDb();
        conn.SetProviderName("PostgreSQL");
        conn.SetServer(db.Host);
        conn.SetPort(db.Port);
        conn.SetDatabase(db.Database);
        conn.SetUsername(db.ScramUser);
        conn.SetLoginPrompt(true);
    }
    void TearDown() override {
        ShowConnectFormProc = nullptr;
        ::unsetenv("XDG_CONFIG_HOME");
    }
};

} // namespace

TEST_F(ConnectFormDb, ARefusedLoginIsShownAndTheNextTryConnects) {
    PasswordTyper typer({"wrong", TestDb().ScramPassword});
    conn.Connect();
    EXPECT_TRUE(conn.GetConnected());
    ASSERT_EQ(typer.Errors.size(), 1u);
    EXPECT_NE(typer.Errors[0], "");
    TUniQuery q(nullptr);
    q.SetConnection(&conn);
    q.SetSQLText("select current_user");
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsString(), TestDb().ScramUser);
}

TEST_F(ConnectFormDb, AfterTheLastRetryTheConnectIsAbortedAndTheSettingsStay) {
    TUniConnectDialog dialog(nullptr);
    dialog.SetRetries(2);
    conn.SetConnectDialog(&dialog);
    conn.SetPassword("before");
    PasswordTyper typer({"wrong", "still wrong", TestDb().ScramPassword});
    EXPECT_THROW(conn.Connect(), EAbort);
    EXPECT_FALSE(conn.GetConnected());
    EXPECT_EQ(typer.Errors.size(), 1u);
    EXPECT_EQ(conn.Password(), "before");
    EXPECT_EQ(conn.Username(), TestDb().ScramUser);
    conn.SetConnectDialog(nullptr);
}
