// The login dialog's model: captions and field options of the dialog a
// connection shows when it connects with its login prompt on, the last login
// and the recently used servers kept in a settings file of the user, and the
// server list offered for the server field. The window itself is a form
// procedure installed by a program that wants one (ShowConnectFormProc).
//
// Settings file: $XDG_CONFIG_HOME/MicroTerminal/connect.ini (or
// ~/.config/...). Section KeyPath + "Connect\" + the application title holds
// "Username", "Server" and "Password" (only when SavePassword is on, in the
// connection's encrypted hexadecimal form); section KeyPath + "Connect"
// holds the server history, "Server 1" the most recent.
#pragma once

#include "data/access/CRServerEnumerator.h"
#include "data/access/UniProvider.h"
#include "framework/Classes.h"
#include "framework/Filer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCustomDAConnection;
class TCustomConnectDialog;
class TCustomIniFile;
class TStrings;

enum TConnectDialogOptionKind : std::uint8_t {
    okServer = 0,
    okUserName = 1,
    okPassword = 2,
    okDatabase = 3,
    okPort = 4,
    okDirect = 5,
    okAuthentication = 6,
    okRole = 7,
    okClientLibrary = 8,
    okProtocol = 9,
    okSchema = 10,
    okHome = 11
};

enum TLabelSet : std::uint8_t {
    lsCustom = 0,
    lsEnglish = 1,
    lsFrench = 2,
    lsGerman = 3,
    lsItalian = 4,
    lsPolish = 5,
    lsPortuguese = 6,
    lsRussian = 7,
    lsSpanish = 8
};

// One field of the dialog: its caption, whether it is shown, and its place.
class TConnectDialogOption : public TPersistent, public IStreamedProperties {
public:
    TConnectDialogOption(TCustomConnectDialog* Owner, TConnectDialogOptionKind Kind, int Order)
        : FOwner(Owner), FKind(Kind), FOrder(Order) {}
    const char* ClassName() const noexcept override { return "TConnectDialogOption"; }

    TConnectDialogOptionKind Kind() const { return FKind; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    int Order() const { return FOrder; }
    // Negative orders are refused.
    void SetOrder(int Value);
    // Copies Caption and Visible (not Order) into another option.
    void AssignTo(TPersistent* Dest) const override;
    // Form data: Caption, Visible and Order.
    void DefinePublished(TFiler& Filer) override;

private:
    TCustomConnectDialog* FOwner;
    TConnectDialogOptionKind FKind;
    std::string FCaption;
    bool FVisible = true;
    int FOrder;
};

// Shows a login form for the dialog; true when the user confirmed (and,
// with NeedConnect, the connection is open).
using TShowConnectFormProc = std::function<bool(TCustomConnectDialog* Dialog)>;
extern TShowConnectFormProc ShowConnectFormProc;

// The built-in caption Index (0 caption, 1 user name, 2 password, 3 server,
// 4 connect button, 5 cancel button, 6..13 for providers' fields) of a
// label set; lsCustom reads the English ones.
std::string ConnectDialogString(TLabelSet Set, int Index);

// Life cycle: created with the three options, Retries 3, StoreLogInfo,
// UseServerHistory and NeedConnect on, SavePassword off, lsCustom. A
// connection sets itself as Connection and calls Execute; the connection
// clears it when it goes. Main thread only.
class TCustomConnectDialog : public TComponent, public IStreamedProperties {
public:
    explicit TCustomConnectDialog(TComponent* Owner);
    ~TCustomConnectDialog() override;
    const char* ClassName() const noexcept override { return "TCustomConnectDialog"; }

    TCustomDAConnection* Connection() const { return FConnection; }
    void SetConnection(TCustomDAConnection* Value) { FConnection = Value; }
    int Retries() const { return FRetries; }
    void SetRetries(int Value) { FRetries = Value; }
    bool SavePassword() const { return FSavePassword; }
    void SetSavePassword(bool Value) { FSavePassword = Value; }
    bool StoreLogInfo() const { return FStoreLogInfo; }
    void SetStoreLogInfo(bool Value) { FStoreLogInfo = Value; }
    bool UseServerHistory() const { return FUseServerHistory; }
    void SetUseServerHistory(bool Value) { FUseServerHistory = Value; }
    bool NeedConnect() const { return FNeedConnect; }
    void SetNeedConnect(bool Value) { FNeedConnect = Value; }
    const std::string& DialogClass() const { return FDialogClass; }
    void SetDialogClass(const std::string& Value) { FDialogClass = Value; }

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    const std::string& ConnectButton() const { return FConnectButton; }
    void SetConnectButton(const std::string& Value);
    const std::string& CancelButton() const { return FCancelButton; }
    void SetCancelButton(const std::string& Value);
    const std::string& ServerLabel() const { return FServerOption->Caption(); }
    void SetServerLabel(const std::string& Value) { FServerOption->SetCaption(Value); }
    const std::string& UsernameLabel() const { return FUserNameOption->Caption(); }
    void SetUsernameLabel(const std::string& Value) { FUserNameOption->SetCaption(Value); }
    const std::string& PasswordLabel() const { return FPasswordOption->Caption(); }
    void SetPasswordLabel(const std::string& Value) { FPasswordOption->SetCaption(Value); }
    TConnectDialogOption& Server() { return *FServerOption; }
    TConnectDialogOption& UserName() { return *FUserNameOption; }
    TConnectDialogOption& Password() { return *FPasswordOption; }
    TLabelSet LabelSet() const { return FLabelSet; }
    virtual void SetLabelSet(TLabelSet Value);

    // The title the settings of this program are kept under (default: the
    // program's file name).
    std::string ApplicationTitle;

    // Loads the last login, shows the form, keeps the login and the server
    // history when confirmed; a refused or failed form puts the connection's
    // user name, password and server back. "Connection is not defined"
    // without a connection.
    virtual bool Execute();
    // The history with UseServerHistory; otherwise the enumerator's
    // servers, or the history when it finds none.
    virtual void GetServerList(TStrings& List);
    // Sorts by Order when Ordered.
    static void GetOptions(std::vector<TConnectDialogOption*>& Options, bool Ordered);
    // The options of this dialog, in Order.
    virtual std::vector<TConnectDialogOption*> GetOptions();

    virtual TCRServerEnumeratorClass GetServerEnumeratorClass();
    TCRServerEnumerator* ServerEnumerator();

    virtual std::string GetKeyPath() const { return std::string(); }
    virtual std::string GetServerStoreName() const { return "Server"; }
    std::string GetServerListKeyPath() const { return GetKeyPath() + "Connect"; }
    std::string GetApplicationKeyPath() const;
    virtual void SaveServerListToRegistry();
    virtual void LoadServerListFromRegistry(TStrings& List);
    virtual void SaveInfoToRegistry(TCustomIniFile& Registry);
    virtual void LoadInfoFromRegistry(TCustomIniFile& Registry);
    // The user's settings file (its folder is created when written).
    static std::string SettingsFileName();

    // Called by an option whose caption changed.
    void OptionChanged();

    // Form data: DialogClass, Retries, StoreLogInfo, LabelSet, then the
    // captions and the three fields (Server, UserName, Password), so that
    // captions of a label set read back as they were. Older forms kept the
    // field captions as "ServerLabel", "UsernameLabel" and "PasswordLabel"
    // and a "SavePassword" switch: those are read (the switch is ignored:
    // whether a password is kept is the program's choice, not the form's)
    // and never written.
    void DefinePublished(TFiler& Filer) override;
    void DefineProperties(TFiler& Filer) override;

private:
    void ToCustom();

    TCustomDAConnection* FConnection = nullptr;
    int FRetries = 3;
    std::string FDialogClass;
    bool FSavePassword = false;
    bool FStoreLogInfo = true;
    bool FUseServerHistory = true;
    bool FNeedConnect = true;
    std::string FCaption, FConnectButton, FCancelButton;
    std::unique_ptr<TConnectDialogOption> FServerOption, FUserNameOption, FPasswordOption;
    TLabelSet FLabelSet = lsCustom;
    bool InSetLabelSet = false;
    std::unique_ptr<TCRServerEnumerator> FServerEnumerator;
};

// The dialog of the universal connection: its provider's server enumerator.
class TUniConnectDialog : public TCustomConnectDialog {
public:
    using TCustomConnectDialog::TCustomConnectDialog;
    const char* ClassName() const noexcept override { return "TUniConnectDialog"; }
    TCRServerEnumeratorClass GetServerEnumeratorClass() override;
};
