// The login window of the connect dialog: the dialog's visible fields in
// their order, the server field offering the dialog's server list, and the
// connect and cancel buttons. InstallConnectForm makes connections with
// their login prompt on show it.
//
// Where the classes of this folder live:
//   ConnectForm.h  TConnectForm
#pragma once

#include "data/access/DAConnectDialog.h"
#include "gui/Controls.h"

#include <string>

// Life cycle: made for one dialog with a connection, filled from it on
// construction; ShowModal returns mrOk only when the user confirmed and,
// with NeedConnect, the connection opened. A failed connect shows its
// message in the window and the user may try again, Retries times in
// all; then the window closes as cancelled. Main thread only.
class TConnectForm : public TForm {
public:
    TConnectForm(TComponent* AOwner, TCustomConnectDialog& Dialog);
    ~TConnectForm() override;
    const char* ClassName() const noexcept override { return "TConnectForm"; }

    TLabel* ServerL = nullptr;
    TComboBox* ServerE = nullptr;
    TLabel* UsernameL = nullptr;
    TEdit* UsernameE = nullptr;
    TLabel* PasswordL = nullptr;
    TEdit* PasswordE = nullptr;
    TLabel* ErrorL = nullptr;
    TButton* ConnectBtn = nullptr;
    TButton* CancelBtn = nullptr;

    // The message of the last failed connect (empty: none).
    const std::string& LastError() const { return FLastError; }
    int Attempts() const { return FAttempts; }

    // The form being shown, for tests that answer it.
    static TConnectForm* Current();

private:
    void ConnectClick();

    TCustomConnectDialog& FDialog;
    std::string FLastError;
    int FAttempts = 0;
};

// Installs the form as the login window of every connect dialog whose
// DialogClass is empty or "TConnectForm" (another class name raises).
void InstallConnectForm();
