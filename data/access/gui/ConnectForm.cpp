// The login window of the connect dialog: its fields built from the
// dialog's settings, and connect or cancel.

#include "data/access/gui/ConnectForm.h"

#include "data/access/DBAccess.h"
#include "framework/Strings.h"

#include <QLineEdit>

namespace {
TConnectForm* gCurrent = nullptr;

std::string Or(const std::string& Value, TLabelSet Set, int Index) {
    return Value.empty() ? ConnectDialogString(Set, Index) : Value;
}
} // namespace

TConnectForm::TConnectForm(TComponent* AOwner, TCustomConnectDialog& Dialog)
    : TForm(AOwner), FDialog(Dialog) {
    TCustomDAConnection* conn = Dialog.Connection();
    const TLabelSet set = Dialog.LabelSet();
    SetCaption(Or(Dialog.Caption(), set, 0));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    int top = 12;
    for (TConnectDialogOption* option : Dialog.GetOptions()) {
        if (!option->Visible()) continue;
        auto* label = new TLabel(this);
        label->SetParent(this);
        label->SetBounds(12, top + 4, 110, 20);
        switch (option->Kind()) {
        case okServer: {
            ServerL = label;
            label->SetCaption(Or(option->Caption(), set, 3));
            ServerE = new TComboBox(this);
            ServerE->SetParent(this);
            ServerE->SetBounds(126, top, 200, 24);
            TStringList servers;
            try {
                Dialog.GetServerList(servers);
            } catch (const std::exception&) {
                // A list that cannot be had leaves the field to typing.
            }
            for (int i = 0; i < servers.Count(); ++i)
                ServerE->AddItem(servers.Strings(i));
            ServerE->SetText(conn->Server());
            break;
        }
        case okUserName:
            UsernameL = label;
            label->SetCaption(Or(option->Caption(), set, 1));
            UsernameE = new TEdit(this);
            UsernameE->SetParent(this);
            UsernameE->SetBounds(126, top, 200, 24);
            UsernameE->SetText(conn->Username());
            break;
        case okPassword:
            PasswordL = label;
            label->SetCaption(Or(option->Caption(), set, 2));
            PasswordE = new TEdit(this);
            PasswordE->SetParent(this);
            PasswordE->SetBounds(126, top, 200, 24);
            if (auto* line = qobject_cast<QLineEdit*>(PasswordE->Widget()))
                line->setEchoMode(QLineEdit::Password);
            PasswordE->SetText(conn->Password());
            break;
        default:
            break;
        }
        top += 32;
    }
    ErrorL = new TLabel(this);
    ErrorL->SetParent(this);
    ErrorL->SetBounds(12, top, 314, 20);
    top += 28;
    ConnectBtn = new TButton(this);
    ConnectBtn->SetParent(this);
    ConnectBtn->SetCaption(Or(Dialog.ConnectButton(), set, 4));
    ConnectBtn->SetBounds(126, top, 96, 28);
    ConnectBtn->OnClick = [this](TObject*) { ConnectClick(); };
    CancelBtn = new TButton(this);
    CancelBtn->SetParent(this);
    CancelBtn->SetCaption(Or(Dialog.CancelButton(), set, 5));
    CancelBtn->SetBounds(230, top, 96, 28);
    CancelBtn->SetModalResult(mrCancel);
    SetDefaultButton(ConnectBtn);
    SetClientSize(338, top + 40);
    gCurrent = this;
}

TConnectForm::~TConnectForm() {
    if (gCurrent == this) gCurrent = nullptr;
}

TConnectForm* TConnectForm::Current() {
    return gCurrent;
}

void TConnectForm::ConnectClick() {
    // Once the form's result is set the window is only waiting for its
    // loop to close it: a click in that moment must not try again (after
    // the last retry it would connect although the user was told no).
    if (ModalResult() != mrNone) return;
    TCustomDAConnection* conn = FDialog.Connection();
    if (ServerE) conn->SetServer(ServerE->Text());
    if (UsernameE) conn->SetUsername(UsernameE->Text());
    if (PasswordE) conn->SetPassword(PasswordE->Text());
    if (!FDialog.NeedConnect()) {
        SetModalResult(mrOk);
        return;
    }
    ++FAttempts;
    try {
        conn->PerformConnect(false);
        SetModalResult(mrOk);
    } catch (const std::exception& e) {
        const auto* ex = dynamic_cast<const Exception*>(&e);
        FLastError = ex ? ex->Message() : e.what();
        ErrorL->SetCaption(FLastError);
        if (FAttempts >= FDialog.Retries()) SetModalResult(mrCancel);
    }
}

void InstallConnectForm() {
    ShowConnectFormProc = [](TCustomConnectDialog* Dialog) {
        // A dialog that asks for a form of another class is not shown one
        // it did not ask for.
        if (!Dialog->DialogClass().empty() && Dialog->DialogClass() != "TConnectForm")
            throw Exception("No login form of class " + Dialog->DialogClass() + " is installed");
        TConnectForm form(nullptr, *Dialog);
        return form.ShowModal() == mrOk;
    };
}
