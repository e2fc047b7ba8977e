// The password window and the prompt that loading templates asks through.
#include "report/preview/dudPasswordForm.h"

#include "gui/Application.h"
#include "gui/GuiApplication.h"
#include "platform/Dispatcher.h"
#include "report/dudRes.h"
#include "report/preview/detail/dudPreviewHelpers.h"
#include "report/preview/detail/dudPreviewTexts.h"

namespace {

// Shows a modal password window and hands the typed text back to the caller. dudAskPassword first
// makes sure that a window can be shown, then builds a form, runs it and copies the text out only
// after OK. CurrentForm points to the form between its OnShow and OnHide, which is how Current
// finds it.
TdudPasswordForm* CurrentForm = nullptr;

std::string Res(int ID) {
    std::string s = dudResources().Get(std::to_string(ID));
    // Drops one leading exclamation mark, so "!Close" becomes "Close"; an empty text is left
    // alone.
    if (!s.empty() && s[0] == '!') s.erase(0, 1);
    return s;
}

} // namespace

TdudPasswordForm::TdudPasswordForm(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientSize(252, 92);

    Image1 = new TImage(this);
    Image1->SetParent(this);
    Image1->SetBounds(8, 8, 32, 32);
    PasswordL = new TLabel(this);
    PasswordL->SetParent(this);
    PasswordL->SetBounds(48, 8, 196, 16);
    PasswordE = new TEdit(this);
    PasswordE->SetParent(this);
    PasswordE->SetBounds(48, 26, 196, 22);
    PasswordE->SetPasswordMode(true);
    OkB = new TButton(this);
    OkB->SetParent(this);
    OkB->SetBounds(88, 58, 75, 26);
    OkB->SetModalResult(mrOk);
    CancelB = new TButton(this);
    CancelB->SetParent(this);
    CancelB->SetBounds(169, 58, 75, 26);
    CancelB->SetModalResult(mrCancel);
    SetDefaultButton(OkB);
    UpdateResouces();
    // Mirrors the finished layout, so it has to come after the last SetBounds. The constructor
    // runs once, so the layout cannot be flipped back by a second showing.
    if (preview_detail::RightToLeft()) preview_detail::MirrorChildren(*this);
    OnShow = [this](TObject*) {
        CurrentForm = this;
        // Done at showing, when the window can take the focus; the user can type at once.
        PasswordE->SetFocus();
    };
    OnHide = [this](TObject*) {
        if (CurrentForm == this) CurrentForm = nullptr;
    };
    // Escape cancels, as the Cancel button would.
    OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == 27) {
            Key = 0;
            SetModalResult(mrCancel);
        }
    };
}

void TdudPasswordForm::UpdateResouces() {
    SetCaption(preview_detail::SPasswordCaption);
    PasswordL->SetCaption(preview_detail::SPasswordPrompt);
    OkB->SetCaption(Res(1));
    CancelB->SetCaption(Res(2));
}

TdudPasswordForm* TdudPasswordForm::Current() {
    return CurrentForm;
}

bool dudAskPassword(std::string& Password) {
    // The thread is checked before any call into the GUI, since the window may only be used from
    // the main thread.
    if (!platform::Dispatcher::Instance().IsMainThread()) return false;
    // A run that chose offscreen mode at its start needs no display.
    if (!gui::OffscreenChosenAtStart() && !gui::DisplayAvailable()) return false;
    // The widget application has to exist before the first form is constructed.
    gui::EnsureWidgetApplication();
    TdudPasswordForm form(nullptr);
    // On any result but OK, Password keeps what the caller had in it.
    if (form.ShowModal() != mrOk) return false;
    // The form is a local and goes away on return, so its text is copied out here.
    Password = form.PasswordE->Text();
    return true;
}
