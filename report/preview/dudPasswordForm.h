// The password window: asks for a report template's password while the
// template loads.
#pragma once

#include <string>

#include "gui/Controls.h"

// Life cycle: the constructor builds the controls; the caller shows it
// with ShowModal and reads PasswordE's text after OK. The form checks
// nothing itself. Main thread only.
class TdudPasswordForm : public TForm {
public:
    explicit TdudPasswordForm(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudPasswordForm"; }

    TImage* Image1;
    TLabel* PasswordL;
    // Typed characters show as masks.
    TEdit* PasswordE;
    TButton* OkB;
    TButton* CancelB;

    void UpdateResouces();

    // The window on screen now, nullptr for none: what a test answering it
    // reaches it by.
    static TdudPasswordForm* Current();
};

// Asks for a template's password in the password window; false when the
// user cancels, or when no window can be shown here (no display, or not
// the main thread): a report then stays closed instead of waiting for an
// answer nobody can give.
bool dudAskPassword(std::string& Password);
