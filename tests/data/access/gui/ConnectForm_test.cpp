// The login window, offscreen: the dialog's fields in their order with its
// captions, the server list from the history, the password hidden, and what
// the buttons leave in the connection and the settings file.
#include "data/access/Uni.h"
#include "data/access/gui/ConnectForm.h"
#include "framework/Strings.h"
#include "gui/Application.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace {

// Waits for the login window, lets Fill act on it, then presses a button.
class ConnectFormAnswer {
public:
    // Must be created before dialog.Execute(), which returns only once the window has its answer;
    // the timer looks for the window every 20 ms meanwhile. The callback holds this object's
    // address, so the object must stay in place until then.
    ConnectFormAnswer(std::function<void(TConnectForm&)> Fill, bool Connect) {
        gui::EnsureWidgetApplication();
        QObject::connect(&FTimer, &QTimer::timeout, [this, Fill, Connect] {
            TConnectForm* f = TConnectForm::Current();
            if (!f || !f->Showing()) return;
            // Stopped before Fill runs, because Fill may process events and a further tick would
            // fill in and press a second time.
            FTimer.stop();
            Shown = true;
            // Fill may be empty when a test only wants the button pressed.
            if (Fill) Fill(*f);
            (Connect ? f->ConnectBtn : f->CancelBtn)->Click();
        });
        FTimer.start(20);
    }
    // Lets a test tell a cancelled window from one that never appeared, as Execute could return
    // false for both.
    bool Shown = false;

private:
    QTimer FTimer;
};

// The settings folder is a fresh temporary directory for each test, so the server history starts
// empty and the user's own settings stay untouched. It is declared first and therefore removed
// last.
struct ConnectFormTest : ::testing::Test {
    testsupport::TempDir home;
    TUniConnection conn{nullptr};
    TUniConnectDialog dialog{nullptr};

    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
        InstallConnectForm();
        dialog.ApplicationTitle = "Comandas";
        // Connect then only confirms the fields: no server has to exist under the names used here.
        dialog.SetNeedConnect(false);
        conn.SetConnectDialog(&dialog);
        conn.SetServer("caixa");
        conn.SetUsername("joao");
    }
    // Detaches the dialog before the members are destroyed, and clears the global hook so that the
    // login window does not stay installed for later tests.
    void TearDown() override {
        conn.SetConnectDialog(nullptr);
        ShowConnectFormProc = nullptr;
        ::unsetenv("XDG_CONFIG_HOME");
    }
};

} // namespace

TEST_F(ConnectFormTest, ShowsTheFieldsInOrderWithTheDialogsCaptionsAndTheHistory) {
    dialog.SetLabelSet(lsPortuguese);
    // Only two positions are set; the user name keeps its own, which falls between 0 and 2.
    dialog.Password().SetOrder(0);
    dialog.Server().SetOrder(2);
    std::string seen;
    ConnectFormAnswer answer(
        [&](TConnectForm& f) {
            seen = f.Caption() + "|" + f.ConnectBtn->Caption() + "|" + f.CancelBtn->Caption() + "|" +
                   f.ServerL->Caption() + "|" + f.ServerE->Text() + "|" + f.UsernameE->Text();
            // The password field is above the user name, which is above the server.
            EXPECT_LT(f.PasswordE->Top(), f.UsernameE->Top());
            EXPECT_LT(f.UsernameE->Top(), f.ServerE->Top());
            auto* line = qobject_cast<QLineEdit*>(f.PasswordE->Widget());
            // Leaves only this callback, not the test; the button is still pressed, so Execute can
            // return.
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->echoMode(), QLineEdit::Password);
        },
        false);
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(answer.Shown);
    EXPECT_EQ(seen, "Iniciar Sessão|Ok|Cancelar|Servidor|caixa|joao");
}

TEST_F(ConnectFormTest, ConnectWritesTheFieldsIntoTheConnectionAndTheHistoryCancelChangesNothing) {
    struct Step {
        const char* server;
        bool connect;
        std::vector<std::string> offered; // the server list the window showed
        std::string serverAfter;
    };
    // The steps build on one another. A confirmed server goes to the front of the list and a
    // cancelled one is not added. BALCAO equals balcao apart from case, so it replaces that entry
    // and moves it to the front, leaving two names instead of three.
    const Step steps[] = {
        {"balcao", true, {}, "balcao"},
        {"cozinha", true, {"balcao"}, "cozinha"},
        {"nada", false, {"cozinha", "balcao"}, "cozinha"},
        {"BALCAO", true, {"cozinha", "balcao"}, "BALCAO"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.server);
        std::vector<std::string> offered;
        ConnectFormAnswer answer(
            [&](TConnectForm& f) {
                // Read before the text is changed, to get the list as the window offered it.
                offered = f.ServerE->Items();
                f.ServerE->SetText(s.server);
                // Sends real key events, so the letter joins the existing name instead of
                // replacing it. The cancelled step's letter is lost, which leaves three.
                QTest::keyClicks(f.UsernameE->Widget(), "x");
                f.PasswordE->SetText("pw");
            },
            s.connect);
        EXPECT_EQ(dialog.Execute(), s.connect);
        EXPECT_EQ(offered, s.offered);
        EXPECT_EQ(conn.Server(), s.serverAfter);
    }
    TStringList history;
    dialog.LoadServerListFromRegistry(history);
    ASSERT_EQ(history.Count(), 2);
    EXPECT_EQ(history.Strings(0), "BALCAO");
    EXPECT_EQ(history.Strings(1), "cozinha");
    // Typed at the end of the offered user name each time it was confirmed.
    EXPECT_EQ(conn.Username(), "joaoxxx");
}

TEST_F(ConnectFormTest, ADialogAskingForAnotherFormClassIsRefusedAndChangesNothing) {
    dialog.SetDialogClass("TMyLoginForm");
    // Nothing is waiting to press a button here, so the refusal has to come before a window opens.
    EXPECT_EQ(testsupport::ErrorOf([&] { dialog.Execute(); }),
              "No login form of class TMyLoginForm is installed");
    EXPECT_EQ(conn.Server(), "caixa");
    EXPECT_EQ(conn.Username(), "joao");
    dialog.SetDialogClass("TConnectForm");
    // With the installed class named again the window does appear, and it is simply cancelled.
    ConnectFormAnswer answer(nullptr, false);
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(answer.Shown);
}
