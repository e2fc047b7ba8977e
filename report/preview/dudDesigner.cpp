// The designer base window, how a report opens a registered designer,
// and the duplicate-names prompt of template inheritance.
#include "report/preview/dudDesigner.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "framework/IniFiles.h"
#include "gui/Application.h"
#include "gui/GuiApplication.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"
#include "report/dudComponents.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/preview/detail/dudPreviewHelpers.h"
#include "report/preview/detail/dudPreviewTexts.h"

// ---- TdudCustomDesigner ------------------------------------------------------------------------

TdudCustomDesigner::TdudCustomDesigner(TComponent* AOwner, TdudReport* AReport, bool APreviewDesigner)
    : TdudBaseForm(AOwner), FReport(AReport), FIsPreviewDesigner(APreviewDesigner),
      FSelectedObjects(std::make_unique<TdudSelectedObjectsList>()) {
    if (FReport) FReport->FreeNotification(this);
}

TdudCustomDesigner::~TdudCustomDesigner() {
    if (FReport) FReport->RemoveFreeNotification(this);
}

void TdudCustomDesigner::Notification(TComponent* AComponent, TOperation Operation) {
    TdudBaseForm::Notification(AComponent, Operation);
    if (Operation != opRemove || AComponent != FReport) return;
    FReport = nullptr;
    Hide();
}

void TdudCustomDesigner::SetModified(bool Value) {
    FModified = Value;
    if (Value && FReport) FReport->Modified = true;
}

std::unique_ptr<TCustomIniFile> TdudCustomDesigner::GetDefaultPreferences() {
    return nullptr;
}

std::unique_ptr<TCustomIniFile> TdudCustomDesigner::GetPreferencesStorage(bool aDefault) {
    if (!FReport) return TdudBaseForm::GetPreferencesStorage(aDefault);
    if (aDefault) return GetDefaultPreferences();
    return FReport->GetIniFile();
}

// ---- TdudInheritErrorForm ----------------------------------------------------------------------

namespace {

TdudInheritErrorForm* CurrentInheritForm = nullptr;

// The table's text for a numeric key, or Default when the table has none
// (it then answers with the key itself, which would read as a number).
std::string ResOr(int ID, const char* Default) {
    const std::string key = std::to_string(ID);
    std::string s = dudResources().Get(key);
    if (!s.empty() && s[0] == '!') s.erase(0, 1);
    return s.empty() || s == key ? std::string(Default) : s;
}

// The warning sign of the prompt: a yellow triangle with a black mark.
void DrawWarningSign(TBitmap& Image) {
    Image.SetSize(32, 32);
    TCanvas& c = Image.Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clFuchsia);
    c.FillRect(Rect(0, 0, 32, 32));
    c.Brush().SetColor(clYellow);
    c.Pen().SetColor(clBlack);
    const TPoint triangle[] = {{16, 2}, {30, 29}, {2, 29}};
    c.Polygon(triangle);
    c.Brush().SetColor(clBlack);
    c.FillRect(Rect(15, 11, 18, 22));
    c.FillRect(Rect(15, 24, 18, 27));
}

} // namespace

TdudInheritErrorForm::TdudInheritErrorForm(TComponent* AOwner) : TdudBaseForm(AOwner) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientSize(256, 152);
    SetColor(clBtnFace);
    Font().SetName("Tahoma");
    Font().SetHeight(-11);

    PaintBox1 = new TImage(this);
    PaintBox1->SetParent(this);
    PaintBox1->SetBounds(12, 16, 32, 32);
    MessageL = new TLabel(this);
    MessageL->SetParent(this);
    MessageL->SetBounds(60, 16, 185, 41);
    // The question is longer than a line: it wraps within its width.
    static_cast<QLabel*>(MessageL->Widget())->setWordWrap(true);
    static_cast<QLabel*>(MessageL->Widget())->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DeleteRB = new TRadioButton(this);
    DeleteRB->SetParent(this);
    DeleteRB->SetBounds(12, 68, 229, 17);
    RenameRB = new TRadioButton(this);
    RenameRB->SetParent(this);
    RenameRB->SetBounds(12, 88, 229, 17);
    DeleteRB->SetChecked(true);
    OkB = new TButton(this);
    OkB->SetParent(this);
    OkB->SetBounds(48, 120, 75, 25);
    OkB->SetModalResult(mrOk);
    CancelB = new TButton(this);
    CancelB->SetParent(this);
    CancelB->SetBounds(128, 120, 75, 25);
    CancelB->SetModalResult(mrCancel);
    SetDefaultButton(OkB);

    TBitmap sign;
    DrawWarningSign(sign);
    ImageList1.AddMasked(sign, clFuchsia);
    PaintBox1Paint();
    if (preview_detail::RightToLeft()) preview_detail::MirrorChildren(*this);

    OnShow = [this](TObject*) { CurrentInheritForm = this; };
    OnHide = [this](TObject*) {
        if (CurrentInheritForm == this) CurrentInheritForm = nullptr;
    };
    // Escape answers as Cancel does.
    OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == 27) {
            Key = 0;
            SetModalResult(mrCancel);
        }
    };
    AfterConstruction();
}

TdudInheritErrorForm::~TdudInheritErrorForm() {
    if (CurrentInheritForm == this) CurrentInheritForm = nullptr;
    BeforeDestruction();
}

void TdudInheritErrorForm::UpdateResouces() {
    SetCaption(ResOr(6000, "Error"));
    OkB->SetCaption(ResOr(1, "OK"));
    CancelB->SetCaption(ResOr(2, "Cancel"));
    // A caption sizes its label to the text: the message keeps its width
    // and place and grows downwards only when its lines need more room.
    const int left = MessageL->Left(), width = MessageL->Width(), height = MessageL->Height();
    MessageL->SetCaption(
        ResOr(6001, "Base and inherited reports have duplicate objects. What should we do?"));
    MessageL->SetBounds(left, MessageL->Top(), width,
                        std::max(height, MessageL->Widget()->heightForWidth(width)));
    DeleteRB->SetCaption(ResOr(6002, "Delete duplicates"));
    RenameRB->SetCaption(ResOr(6003, "Rename duplicates"));
}

void TdudInheritErrorForm::PaintBox1Paint() {
    TBitmap& area = PaintBox1->Picture().Bitmap();
    area.SetSize(PaintBox1->Width(), PaintBox1->Height());
    TCanvas& c = area.Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clBtnFace);
    c.FillRect(Rect(0, 0, area.Width(), area.Height()));
    ImageList1.Draw(c, (area.Width() - ImageList1.Width()) / 2, (area.Height() - ImageList1.Height()) / 2, 0);
    PaintBox1->PictureChanged();
}

TdudInheritErrorForm* TdudInheritErrorForm::Current() {
    return CurrentInheritForm;
}

TdudDuplicatesAnswer dudAskInheritDuplicates() {
    if (!platform::Dispatcher::Instance().IsMainThread() ||
        (!gui::OffscreenChosenAtStart() && !gui::DisplayAvailable()))
        throw Exception(preview_detail::SInheritNoWindow);
    gui::EnsureWidgetApplication();
    TdudInheritErrorForm form(nullptr);
    if (form.ShowModal() != mrOk) return daCancel;
    return form.DeleteRB->Checked() ? daDelete : daRename;
}

// ---- Opening a designer ------------------------------------------------------------------------

TdudDesignerClass dudDesignerClass;

namespace {

// The designer open now: a modal one belongs to the call that shows it,
// one in a window of its own or in a panel to ModelessDesigner until it
// is closed or hidden.
TdudCustomDesigner* OpenDesigner = nullptr;

std::unique_ptr<TdudCustomDesigner>& ModelessDesigner() {
    static std::unique_ptr<TdudCustomDesigner> designer;
    return designer;
}

// A modeless designer that is no longer shown (closed, hidden, or its
// panel gone) is freed here, the next time anyone asks.
void ForgetClosedDesigner() {
    std::unique_ptr<TdudCustomDesigner>& d = ModelessDesigner();
    if (!d || d->Showing()) return;
    if (OpenDesigner == d.get()) OpenDesigner = nullptr;
    d.reset();
}

std::unique_ptr<TdudCustomDesigner> MakeDesigner(TdudReport* Report, bool PreviewDesigner) {
    if (!platform::Dispatcher::Instance().IsMainThread() ||
        (!gui::OffscreenChosenAtStart() && !gui::DisplayAvailable()))
        throw Exception(preview_detail::SDesignerNoWindow);
    gui::EnsureWidgetApplication();
    std::unique_ptr<TdudCustomDesigner> d = dudDesignerClass(nullptr, Report, PreviewDesigner);
    if (!d) throw Exception(preview_detail::SDesignerNotMade);
    return d;
}

// The message the report posts a new designer: it arrives once the
// designer's window is up, and not at all when the designer is gone first.
void PostStartDesign(TdudCustomDesigner* Designer) {
    QTimer::singleShot(0, Designer->Widget(), [Designer] {
        try {
            Designer->StartDesign();
        } catch (...) {
            gui::HandleException(Designer, std::current_exception());
        }
    });
}

// Shows the designer modally and frees it; answers its Modified.
bool ShowModalAndFree(std::unique_ptr<TdudCustomDesigner> Designer) {
    OpenDesigner = Designer.get();
    platform::ScopeExit forget([&] {
        Designer.reset();
        OpenDesigner = nullptr;
    });
    PostStartDesign(Designer.get());
    Designer->ShowModal();
    const bool modified = Designer->Modified();
    Designer.reset();
    OpenDesigner = nullptr;
    // What the designer's closing left queued runs before the caller goes on.
    gui::ProcessGuiEvents();
    return modified;
}

void Design(TdudReport* Report, bool Modal, bool MDIChild, TWinControl* Panel) {
    // Report windows are never MDI children here: the designer gets a
    // window of its own.
    (void)MDIChild;
    std::unique_ptr<TdudCustomDesigner> d = MakeDesigner(Report, false);
    if (!Panel && Modal) {
        ShowModalAndFree(std::move(d));
        return;
    }
    ForgetClosedDesigner();
    TdudCustomDesigner* shown = d.get();
    ModelessDesigner() = std::move(d);
    OpenDesigner = shown;
    PostStartDesign(shown);
    if (Panel) {
        for (TWinControl* p = Panel; p && !shown->ParentForm; p = p->Parent())
            shown->ParentForm = dynamic_cast<TForm*>(p);
        shown->SetParent(Panel);
        shown->SetAlign(alClient);
        shown->SetVisible(true);
        Panel->Realign();
    } else {
        shown->Show();
    }
}

// The designer open on Report, or nullptr. Frees nothing: it is asked
// from inside the report's own notifications.
TdudCustomDesigner* DesignerOf(TdudReport* Report) {
    return OpenDesigner && OpenDesigner->Report() == Report ? OpenDesigner : nullptr;
}

} // namespace

TdudCustomDesigner* dudOpenDesigner() {
    ForgetClosedDesigner();
    return OpenDesigner;
}

void dudRegisterDesignerHooks() {
    TdudDesignerHooks hooks;
    hooks.Available = [] { return static_cast<bool>(dudDesignerClass); };
    hooks.IsOpen = [] { return dudOpenDesigner() != nullptr; };
    hooks.Design = Design;
    hooks.DesignPreviewPage = [](TdudReport* Report) { return ShowModalAndFree(MakeDesigner(Report, true)); };
    hooks.UpdateDataTree = [](TdudReport* Report) {
        if (TdudCustomDesigner* d = DesignerOf(Report)) d->UpdateDataTree();
    };
    hooks.UpdateInspector = [](TdudReport* Report) {
        if (TdudCustomDesigner* d = DesignerOf(Report)) d->UpdateInspector();
    };
    dudSetDesignerHooks(std::move(hooks));
}
