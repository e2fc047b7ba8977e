// The login dialog's model: captions of the label sets, field order, and the
// last login and server history kept in the user's settings file (a
// temporary folder stands for the user's configuration folder).
#include "data/access/DAConnectDialog.h"
#include "data/access/Uni.h"
#include "framework/IniFiles.h"
#include "framework/Strings.h"
#include "support/FormData.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

struct ConnectDialogTest : ::testing::Test {
    testsupport::TempDir home;
    std::string savedConfig;
    // Declared before the dialog, so it is destroyed after it and the dialog's pointer to it stays
    // good to the end.
    TUniConnection conn{nullptr};
    TCustomConnectDialog dialog{nullptr};
    // What the installed form does: enters Server, User and Password and
    // confirms (or cancels).
    std::string formServer = "B", formUser = "maria", formPassword = "segredo";
    bool formConfirms = true;
    int shown = 0;

    void SetUp() override {
        // The variable belongs to the whole process, so its old value is kept before it is
        // replaced and TearDown can put it back.
        if (const char* c = std::getenv("XDG_CONFIG_HOME")) savedConfig = c;
        ::setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
        // The title becomes part of the section name in the settings file, Connect\Comandas, which
        // Stored reads.
        dialog.ApplicationTitle = "Comandas";
        dialog.SetConnection(&conn);
        // The hook is global and holds a pointer to this fixture, which is why TearDown must clear
        // it before the fixture goes away.
        ShowConnectFormProc = [this](TCustomConnectDialog* d) {
            ++shown;
            if (!formConfirms) {
                // The form changes the connection before it is cancelled, so the dialog has
                // something to undo.
                d->Connection()->SetServer("typed but cancelled");
                return false;
            }
            d->Connection()->SetServer(formServer);
            d->Connection()->SetUsername(formUser);
            d->Connection()->SetPassword(formPassword);
            return true;
        };
    }
    void TearDown() override {
        ShowConnectFormProc = nullptr;
        // An empty string stands for a variable that was not set, so it is removed rather than set
        // to nothing.
        if (savedConfig.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    }
    std::vector<std::string> History() {
        TStringList list;
        dialog.LoadServerListFromRegistry(list);
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i)
            out.push_back(list.Strings(i));
        return out;
    }
    std::string Stored(const std::string& name) {
        TIniFile ini(TCustomConnectDialog::SettingsFileName());
        return ini.ValueExists("Connect\\Comandas", name) ? ini.ReadString("Connect\\Comandas", name, "")
                                                          : "<none>";
    }
};

} // namespace

TEST_F(ConnectDialogTest, AConfirmedLoginPutsItsServerFirstInTheHistoryAndKeepsTheLogin) {
    EXPECT_EQ(TCustomConnectDialog::SettingsFileName(), home.Path() + "/MicroTerminal/connect.ini");
    // Each confirmed server goes to the front, so logging in to C, b and A leaves the history in
    // the opposite order.
    for (const char* s : {"C", "b", "A"}) { // history A, b, C
        conn.SetServer(s);
        formServer = s;
        ASSERT_TRUE(dialog.Execute());
    }
    EXPECT_EQ(History(), (std::vector<std::string>{"A", "b", "C"}));
    formServer = "B"; // the same server as "b", in another case
    ASSERT_TRUE(dialog.Execute());
    // The old entry b is taken out and the new spelling B goes to the front, so a server appears
    // once whatever its case.
    EXPECT_EQ(History(), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(Stored("Server"), "B");
    EXPECT_EQ(Stored("Username"), "maria");
    // Without SavePassword no password is kept, and none is offered next time.
    EXPECT_EQ(Stored("Password"), "<none>");
    // This value must not reach the form: the stored login replaces what the connection held, and
    // as no password was stored the field is offered empty.
    conn.SetPassword("typed before");
    std::string offered;
    // From here on the form only records what it is offered and confirms it unchanged, so whatever
    // gets stored comes from the connection as the dialog filled it.
    ShowConnectFormProc = [&](TCustomConnectDialog* d) {
        offered =
            d->Connection()->Username() + "/" + d->Connection()->Password() + "@" + d->Connection()->Server();
        return true;
    };
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(offered, "maria/@B");

    // With SavePassword the password is kept encrypted and offered back.
    dialog.SetSavePassword(true);
    // The form types nothing and the file holds no password yet, so the one to be stored has to be
    // set on the connection.
    conn.SetPassword("segredo");
    ASSERT_TRUE(dialog.Execute());
    EXPECT_NE(Stored("Password"), "<none>");
    // The stored value must not contain the password as plain text.
    EXPECT_EQ(Stored("Password").find("segredo"), std::string::npos);
    // With the connection's password emptied, the one offered next can only have come from the
    // settings file.
    conn.SetPassword("");
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(offered, "maria/segredo@B");

    // A hidden field is neither offered nor kept.
    dialog.UserName().SetVisible(false);
    // The user name is hidden, so the connection's own value stays in place while server and
    // password still come from the file. Confirming also removes the user name stored earlier.
    conn.SetUsername("someone");
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(offered, "someone/segredo@B");
    EXPECT_EQ(Stored("Username"), "<none>");
}

// A saved password can be turned back into the password by anyone who reads
// the file: the file is its owner's alone (0600) in a folder of the owner's
// alone (0700), whether the dialog makes them or finds them open to others.
TEST_F(ConnectDialogTest, TheSettingsFileWithASavedPasswordIsReadableByItsOwnerOnly) {
    namespace fs = std::filesystem;
    const fs::path file = TCustomConnectDialog::SettingsFileName();
    // Keeps just the read, write and execute bits, so special bits such as set-group-ID on a
    // folder do not disturb the comparison.
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    dialog.SetSavePassword(true);
    // The order matters: the first pass makes the file and its folder, and the second opens those
    // same two to others before logging in again.
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing, open file" : "a new file");
        if (existing) {
            // The replace option sets exactly these bits, so folder and file really are readable
            // by others before the dialog runs.
            fs::permissions(file.parent_path(), fs::perms(0755), fs::perm_options::replace);
            fs::permissions(file, fs::perms(0644), fs::perm_options::replace);
        }
        ASSERT_TRUE(dialog.Execute());
        EXPECT_NE(Stored("Password"), "<none>");
        EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(mode(file.parent_path()), fs::perms::owner_all);
    }
}

TEST_F(ConnectDialogTest, ACancelledOrFailingFormLeavesTheConnectionAsItWas) {
    conn.SetServer("A");
    conn.SetUsername("joao");
    conn.SetPassword("senha");
    struct Case {
        const char* what;
        std::function<bool(TCustomConnectDialog*)> form;
        bool raises;
    };
    const Case cases[] = {
        {"cancelled", [](TCustomConnectDialog* d) { return d->Connection()->SetServer("X"), false; }, false},
        {"no form installed", nullptr, false},
        {"a form that raises",
         [](TCustomConnectDialog* d) -> bool {
             // The user name is changed before the exception, so it has to be put back while the
             // exception is on its way out.
             d->Connection()->SetUsername("Y");
             throw Exception("the window failed");
         },
         true},
    };
    // The three ways to fail share one connection and one settings file, so a case that left a
    // trace would also upset those after it.
    for (const Case& c : cases) {
        ShowConnectFormProc = c.form;
        // Stays false when Execute raises, so the checks below hold for every case.
        bool result = false;
        if (c.raises)
            EXPECT_THROW(dialog.Execute(), Exception) << c.what;
        else
            result = dialog.Execute();
        EXPECT_FALSE(result) << c.what;
        EXPECT_EQ(conn.Server() + "/" + conn.Username() + "/" + conn.Password(), "A/joao/senha") << c.what;
        // A login that was not confirmed must not enter its server in the history either.
        EXPECT_TRUE(History().empty()) << c.what;
    }
    // A dialog without a connection has nowhere to put a login, so Execute raises instead of
    // returning false.
    TCustomConnectDialog orphan(nullptr);
    EXPECT_EQ(testsupport::ErrorOf([&] { orphan.Execute(); }), "Connection is not defined");
}

TEST_F(ConnectDialogTest, LabelSetsGiveTheirCaptionsUntilOneIsChanged) {
    struct Case {
        TLabelSet set;
        std::string caption, connect, cancel, server;
    };
    for (const Case& c : {Case{lsPortuguese, "Iniciar Sessão", "Ok", "Cancelar", "Servidor"},
                          Case{lsEnglish, "Connect", "Connect", "Cancel", "Server"},
                          Case{lsRussian, "Соединение", "Соединить", "Отмена", "Сервер"},
                          Case{lsGerman, "Anmeldung", "Ok", "Abbrechen", "Host-Zeichenfolge"}}) {
        // Choosing a set replaces all the captions at once, including those left by the set of the
        // round before.
        dialog.SetLabelSet(c.set);
        EXPECT_EQ(dialog.LabelSet(), c.set);
        EXPECT_EQ(dialog.Caption(), c.caption);
        EXPECT_EQ(dialog.ConnectButton(), c.connect);
        EXPECT_EQ(dialog.CancelButton(), c.cancel);
        EXPECT_EQ(dialog.ServerLabel(), c.server);
    }
    // Changing a single caption makes the set lsCustom, since the captions no longer match any of
    // the built-in ones.
    dialog.SetConnectButton("Entrar");
    EXPECT_EQ(dialog.LabelSet(), lsCustom);
    // Choosing a built-in set leaves the custom state again, so the next line shows that a field's
    // label ends it just as a button's caption does.
    dialog.SetLabelSet(lsSpanish);
    dialog.SetPasswordLabel("Senha");
    EXPECT_EQ(dialog.LabelSet(), lsCustom);
    // The texts can also be had by set and number, without a dialog.
    EXPECT_EQ(ConnectDialogString(lsItalian, 12), "Modalità di connessione");
}

TEST_F(ConnectDialogTest, FieldsComeInTheirOrder) {
    // The places are given in another order than the fields are declared, so the result shows that
    // GetOptions sorts by Order: 0 is the user name, 1 the password and 2 the server.
    dialog.Server().SetOrder(2);
    dialog.UserName().SetOrder(0);
    dialog.Password().SetOrder(1);
    std::vector<TConnectDialogOptionKind> kinds;
    for (TConnectDialogOption* o : dialog.GetOptions())
        kinds.push_back(o->Kind());
    EXPECT_EQ(kinds, (std::vector<TConnectDialogOptionKind>{okUserName, okPassword, okServer}));
    // A negative place is refused with an exception.
    EXPECT_THROW(dialog.Server().SetOrder(-1), Exception);
    // A copied option takes caption and visibility, not its place.
    dialog.Server().SetCaption("Host");
    dialog.Server().SetVisible(false);
    dialog.Password().Assign(&dialog.Server());
    EXPECT_EQ(dialog.Password().Caption(), "Host");
    EXPECT_FALSE(dialog.Password().Visible());
    // The password field keeps place 1 although the server it was copied from has place 2.
    EXPECT_EQ(dialog.Password().Order(), 1);
}

// The dialog's settings come back from its form data: a label set with its
// captions, or captions and fields of its own; the password switch is the
// program's and stays out of the form.
TEST(ConnectDialogForm, SettingsAndFieldsComeBack) {
    struct Case {
        const char* what;
        std::function<void(TUniConnectDialog&)> set;
    };
    const Case cases[] = {
        {"label set",
         [](TUniConnectDialog& d) {
             d.SetLabelSet(lsPortuguese);
             d.SetRetries(5);
             d.SetStoreLogInfo(false);
             d.SetDialogClass("TMyConnectForm");
         }},
        {"own captions and fields",
         [](TUniConnectDialog& d) {
             d.SetLabelSet(lsGerman);
             // Changing one caption after choosing the German set makes the set lsCustom. The form
             // then has to carry the captions itself, including the untouched Cancel button's
             // Abbrechen, or they would be lost on loading.
             d.SetConnectButton("Entrar");
             d.SetCaption("Login");
             d.Server().SetCaption("Host");
             d.Server().SetVisible(false);
             d.Server().SetOrder(2);
             d.Password().SetOrder(0);
             // Switched on only to show that it is left out: the form text must not mention it,
             // and the loaded dialog must have it off.
             d.SetSavePassword(true);
         }},
    };
    for (const Case& c : cases) {
        TUniConnectDialog source(nullptr);
        c.set(source);
        const std::string form = testsupport::FormOf(source);
        EXPECT_EQ(form.find("SavePassword"), std::string::npos) << c.what;
        // A fresh dialog starts from the defaults, so each setting that agrees with the source
        // below has come through the form text or was a default there too.
        TUniConnectDialog back(nullptr);
        testsupport::LoadForm(form, back);
        EXPECT_EQ(back.LabelSet(), source.LabelSet()) << c.what;
        EXPECT_EQ(back.Caption(), source.Caption()) << c.what;
        EXPECT_EQ(back.ConnectButton(), source.ConnectButton()) << c.what;
        EXPECT_EQ(back.CancelButton(), source.CancelButton()) << c.what;
        EXPECT_EQ(back.Retries(), source.Retries()) << c.what;
        EXPECT_EQ(back.StoreLogInfo(), source.StoreLogInfo()) << c.what;
        EXPECT_EQ(back.DialogClass(), source.DialogClass()) << c.what;
        EXPECT_FALSE(back.SavePassword()) << c.what;
        // Goes through pointers to the three accessor methods, so the same checks run on each
        // field of both dialogs.
        for (auto field : {&TCustomConnectDialog::Server, &TCustomConnectDialog::UserName,
                           &TCustomConnectDialog::Password}) {
            EXPECT_EQ((back.*field)().Caption(), (source.*field)().Caption()) << c.what;
            EXPECT_EQ((back.*field)().Visible(), (source.*field)().Visible()) << c.what;
            EXPECT_EQ((back.*field)().Order(), (source.*field)().Order()) << c.what;
        }
    }
}

// Older forms kept the field captions under names of their own and a
// password switch; the captions are read, the switch is not taken, and
// neither is written again.
TEST(ConnectDialogForm, OlderFormsGiveTheirFieldCaptions) {
    // The form is written by hand because the dialog no longer writes these names itself.
    TStringStream s;
    {
        TWriter w(s);
        // The signature that opens a binary form. It goes straight to the stream and has to be
        // there before the writer adds the class name and the empty component name.
        s.WriteString("TPF0");
        w.WriteStr("TUniConnectDialog");
        w.WriteStr("");
        const std::pair<const char*, const char*> labels[] = {
            {"ServerLabel", "Servidor"}, {"UsernameLabel", "Usuário"}, {"PasswordLabel", "Senha"}};
        // Each property is its name followed by its value; WriteStr writes the bare name and
        // WriteString a value with its type in front.
        for (const auto& [name, text] : labels) {
            w.WriteStr(name);
            w.WriteString(text);
        }
        w.WriteStr("SavePassword");
        w.WriteBoolean(true);
        // The first end mark closes the properties and the second the list of child components,
        // which is empty.
        w.WriteListEnd();
        w.WriteListEnd();
    }
    TUniConnectDialog d(nullptr);
    // The old password switch is true in this data, so the check below shows that it is read past
    // and not applied.
    testsupport::LoadForm(s.DataString(), d);
    EXPECT_EQ(d.ServerLabel(), "Servidor");
    EXPECT_EQ(d.UsernameLabel(), "Usuário");
    EXPECT_EQ(d.PasswordLabel(), "Senha");
    EXPECT_FALSE(d.SavePassword());
    // Writing the dialog again must give none of the old names, not even for the captions that
    // were just read from them.
    const std::string form = testsupport::FormOf(d);
    for (const char* name : {"ServerLabel", "UsernameLabel", "PasswordLabel", "SavePassword"})
        EXPECT_EQ(form.find(name), std::string::npos) << name;
    // The captions are written under the fields instead.
    TUniConnectDialog back(nullptr);
    testsupport::LoadForm(form, back);
    EXPECT_EQ(back.UsernameLabel(), "Usuário");
}
