// Dialog pages: modal windows inside a report whose controls are report
// objects and whose window events run procedures of the report's script,
// so that a user can enter the values a report is then built with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/Controls.h"
#include "report/dudBands.h"
#include "report/dudViews.h"

class TdudDialogPage;

// The Tag a dialog page wears while its window is made for a report that
// runs thread-safe: the window then skips its stored layout.
inline constexpr long long dudThreadSafeDialogTag = 318;

// The shift-state set as the one byte scripts receive: bit 0 shift, 1 alt,
// 2 control, 3 left, 4 right, 5 middle button, 6 double click.
int ShiftToByte(TShiftState Shift);

// Whether a dialog page can be shown from here: with a display or on the
// off-screen platform chosen on purpose (a test answers it), on the main
// thread or from a worker while the main thread runs its loop (the window
// is then shown there). Elsewhere nobody could answer, and a modal window
// would stop the program for good.
bool dudDialogPagesAvailable();

// The window of one dialog page. Made by its page, never by a user of the
// engine; freed with the page. FOnModify runs when the user has moved or
// resized the window. Main thread only.
class TdudDialogForm : public TForm {
public:
    // AOwner is the page the window belongs to (it does not own the form):
    // a page whose Tag is dudThreadSafeDialogTag makes a thread-safe window.
    explicit TdudDialogForm(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudDialogForm"; }

    bool ThreadSafe() const { return FThreadSafe; }
    TdudDialogPage* DialogPageControl() const { return FDialogPageControl; }
    // The window's density changed: its page and controls follow.
    void UpdateFormPPI(int aNewPPI);
    TNotifyEvent FOnModify;

private:
    bool FThreadSafe = false;
    TdudDialogPage* FDialogPageControl = nullptr;
};

// A report page that is a modal window. Its geometry is kept in pixels at
// 96 per inch on the report object and in device pixels on the window.
//
// Life cycle: the window is made on first need (showing the page, or
// DialogForm()) on the main thread and lives until the page is freed, hidden
// between showings; until then the page keeps every window property itself,
// so a report holding dialog pages loads and prints where no window can be
// made. ShowModal throws Exception where no dialog can be shown (see
// dudDialogPagesAvailable) rather than waiting for an answer that never
// comes. Script procedures named in the On... properties run with the
// report's script; a failing one reports through the report's script.
class TdudDialogPage : public TdudPage {
public:
    explicit TdudDialogPage(TComponent* AOwner);
    ~TdudDialogPage() override;
    const char* ClassName() const noexcept override { return "TdudDialogPage"; }
    static const TdudClassInfo* StaticClassInfo();

    // ---- Window properties
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value) { FBorderStyle = Value; }
    std::string Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // The window's placement, as the names of dudWindowPositions: the
    // centred ones centre it on the screen, the others keep Left and Top.
    int Position() const { return FPosition; }
    void SetPosition(int Value) { FPosition = Value; }
    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState Value) { FWindowState = Value; }
    double ClientWidth() const;
    void SetClientWidth(double Value);
    double ClientHeight() const;
    void SetClientHeight(double Value);
    void SetLeft(double Value) override;
    void SetTop(double Value) override;
    void SetWidth(double Value) override;
    void SetHeight(double Value) override;
    int CurrentPPI() const { return FCurrentPPI; }

    // ---- Script events (procedure names; empty: none)
    std::string OnActivate, OnClick, OnDeactivate, OnHide, OnKeyDown, OnKeyPress, OnKeyUp, OnResize, OnShow,
        OnCloseQuery;

    // ---- Showing
    // The page's window, made on first use (main thread only).
    TdudDialogForm* DialogForm();
    // Whether the window was made.
    bool HasForm() const { return FForm != nullptr; }
    int ModalResult() const;
    void SetModalResult(int Value);
    // Whether the window holds at least one control (a page without any
    // is skipped by the engine).
    bool HasControls() const;
    // Hides the window, applies the position and state and binds the
    // window's events to the script procedures.
    void Initialize();
    // Shows the window modally and answers its modal result.
    int ShowModal();

    // ---- Density and design
    void UpdateDialogPPI(int aNewPPI);
    std::string GetDescription() const override;
    bool IsContain(double X, double Y) override;

protected:
    void FontChanged(TObject* Sender) override;

private:
    friend class TdudDialogForm;
    double Scale() const;
    // Puts every property kept on the page onto a new window.
    void ApplyToForm();
    // Takes Left, Top, Width and Height back from the window as the user left it.
    void TakeBoundsFromForm();
    // Moves and sizes the anchored controls as the window's client area grew.
    void FollowAnchors();
    int FLastClientWidth = -1;
    int FLastClientHeight = -1;

    TBorderStyle FBorderStyle = bsSizeable;
    std::string FCaption;
    TColor FColor = clBtnFace;
    int FPosition = 4; // poScreenCenter
    TWindowState FWindowState = wsNormal;
    double FClientWidth = 0;
    double FClientHeight = 0;
    int FCurrentPPI = 96;
    int FModalResult = mrNone;
    std::unique_ptr<TdudDialogForm> FForm;
};

// A report object that wraps one live window control. Concrete controls
// derive from it, make their platform control in CreateControl and publish
// the script events they raise (dudPublishDialogEvents).
//
// Life cycle: the platform control is made on first need on the main
// thread (Control()) and placed on its page's window; until then the
// object keeps the control's properties. Freed with the object.
class TdudDialogControl : public TdudReportComponent {
public:
    explicit TdudDialogControl(TComponent* AOwner);
    ~TdudDialogControl() override;
    const char* ClassName() const noexcept override { return "TdudDialogControl"; }
    static const TdudClassInfo* StaticClassInfo();

    // ---- Script events (procedure names; empty: none)
    std::string OnClick, OnDblClick, OnEnter, OnExit, OnKeyDown, OnKeyPress, OnKeyUp, OnMouseDown,
        OnMouseMove, OnMouseUp;
    // A native callback run when the control's page is activated.
    TNotifyEvent OnActivate;

    // ---- Control properties
    // The platform control, made on first use.
    TControl* Control();
    bool HasControl() const { return FControl != nullptr; }
    std::string Caption() const;
    void SetCaption(const std::string& Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    std::string Hint() const { return FHint; }
    void SetHint(const std::string& Value);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool Value) { FShowHint = Value; }
    // A control that takes no focus (a label) always answers true.
    bool TabStop() const;
    void SetTabStop(bool Value);
    void SetVisible(bool Value) override;
    void SetLeft(double Value) override;
    void SetTop(double Value) override;
    void SetWidth(double Value) override;
    void SetHeight(double Value) override;
    void SetParent(TdudComponent* Value) override;
    void SetName(const std::string& NewName) override;
    int CurrentPPI() const { return FCurrentPPI; }

    bool IsAcceptAsChild(TdudComponent* aParent) override;
    bool IsAcceptControls() const override;
    bool IsOwnerDraw() const override;
    virtual void CorrectControlCoordinates() {}
    virtual TPoint GetCoordinateOffset() const { return TPoint{0, 0}; }
    virtual void UpdateControlPPI(int aNewPPI);
    // Paints the live control at its place (the designer's view of it).
    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;

protected:
    // Makes the platform control (owned by this object).
    virtual std::unique_ptr<TControl> CreateControl() = 0;
    // Whether the control takes its caption from its name when renamed.
    virtual bool CaptionFollowsName() const { return false; }
    // Whether the control can take the focus (a windowed control).
    virtual bool IsWindowed() const;
    void FontChanged(TObject* Sender) override;

private:
    // Places the control in its parent window and applies what is kept.
    void AttachControl();
    void BindEvents();
    int ToDevice(double Value) const;

    std::unique_ptr<TControl> FControl;
    std::string FCaption;
    TColor FColor = clDefault;
    bool FEnabled = true;
    std::string FHint;
    bool FShowHint = false;
    bool FTabStop = true;
    int FCurrentPPI = 96;
};

// Publishes on a concrete control's class the script events it raises
// (any of "OnClick", "OnDblClick", "OnEnter", "OnExit", "OnKeyDown",
// "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp").
void dudPublishDialogEvents(TdudClassInfo& Info, std::initializer_list<const char*> Events);
void dudPublishDialogEvents(TdudClassInfo& Info, const std::vector<std::string>& Events);
// The names dudPublishDialogEvents takes, in that order.
const std::vector<std::string>& dudDialogControlEvents();

// The invisible window that holds dialog controls not placed on a page
// (one per process, made on first use on the main thread).
TForm* dudParentForm();
// Takes every control off the parent window (the report unit shuts down).
void EmptyParentForm();
