// Windows, controls, menus and timers of the desktop framework, on Qt
// Widgets: what a form is built from. Offers TControl (bounds, alignment,
// font, visibility, mouse and focus events), TWinControl (a control that
// holds others), TForm (top-level window, Show/ShowModal/Close, the
// ModalResult of a dialog), TPanel, TGroupBox, TLabel, TButton,
// TSpeedButton (with an OnPaint hook for owner-drawn glyphs), TEdit,
// TComboBox, TMemo, TListBox, TRadioButton, TScrollBox, TCheckBox,
// TRadioGroup, TImage, TMainMenu, TPopupMenu,
// TMenuItem and TTimer (ticks on the main thread's loop).
//
// Nothing here includes Qt: the widget behind a control is reachable
// through Widget() for the layer's own sources and for widget tests.
//
// Ownership: a control is a TComponent owned by its owner (usually the
// form) and shows inside its Parent. Freeing a control frees its widget;
// a widget already freed with its parent is not freed again.
// Threads: main thread only, like every window.
//
// Where the classes of this folder live:
//   Application.h      ApplicationHandlers
//   Controls.h         TControl, TWinControl, TForm, TPanel, TGroupBox, ...
//   DBCtrls.h          TColumn, TDBGrid, TDBCheckBox, TDBEdit, TDBComboBox, ...
//   Dialogs.h          TCommonDialog, TOpenDialog, TSaveDialog, TColorDialog, TFontDialog, ...
//   Documents.h        TPdfDocument
//   FileDialogs.h      FileDialogOptions
//   Graphics.h         TPoint, TSize, TRect, TFont, TPen, ...
//   ImageList.h        TImageList
//   Images.h           TGraphic, TRasterGraphic, TBitmap, TPngImage, TIcon, ...
//   Printers.h         PrinterSettings, PrinterPaper, PrinterSource, PrinterCapabilities, PrinterMetrics,
//                      ...
//   RecordingCanvas.h  TRecordingCanvas
//   TrayIcon.h         SystemTrayIcon
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/Strings.h"
#include "gui/Graphics.h"
#include "gui/Images.h"

class QWidget;
class QAction;
class QMenu;
class TWinControl;
class TPopupMenu;
class WidgetStrings;
class TMenuItem;

// ---- Shared event types -----------------------------------------------------
enum TMouseButton { mbLeft, mbRight, mbMiddle };
// A set of keys and buttons held: bit values below.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1u << 0;
inline constexpr TShiftState ssAlt = 1u << 1;
inline constexpr TShiftState ssCtrl = 1u << 2;
inline constexpr TShiftState ssLeft = 1u << 3;
inline constexpr TShiftState ssRight = 1u << 4;
inline constexpr TShiftState ssMiddle = 1u << 5;
inline constexpr TShiftState ssDouble = 1u << 6;

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// Key is one character (UTF-8); set it to empty to discard the key.
using TKeyPressEvent = std::function<void(TObject* Sender, std::string& Key)>;
// Key is a virtual key code (VK_RETURN 13, 'A' 65 ...); a key-down handler
// that sets it to 0 keeps the key from the control.
using TKeyEvent = std::function<void(TObject* Sender, int& Key, TShiftState Shift)>;
// Asked before a control takes a new size: the handler may change the size
// or refuse it by clearing Resize.
using TCanResizeEvent = std::function<void(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize)>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

// ---- Controls ---------------------------------------------------------------

// Base of every visible control.
class TControl : public TComponent {
public:
    ~TControl() override;
    const char* ClassName() const noexcept override { return "TControl"; }

    // ---- placement
    TWinControl* Parent() const { return FParent; }
    // Refused with EInvalidOperation, nothing changed, when Value is this
    // control or one of the controls inside it.
    void SetParent(TWinControl* Value);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetWidth(int Value);
    void SetHeight(int Value);
    TRect BoundsRect() const;
    TRect ClientRect() const;
    // A point of the control's client area in screen pixels.
    TPoint ClientToScreen(TPoint P) const;
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);

    // ---- appearance and state
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool Value);
    // Whether the control is really on screen (its parents shown too).
    bool Showing() const;
    bool Enabled() const;
    void SetEnabled(bool Value);
    virtual std::string Caption() const { return FCaption; }
    virtual void SetCaption(const std::string& Value);
    std::string Hint() const { return FHint; }
    void SetHint(const std::string& Value);
    // The control's font; changes apply at once.
    TFont& Font() { return FFont; }
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    void Repaint();
    void BringToFront();
    // Renders the control as it would show, shown or not, into Target
    // (which takes the control's size).
    void PaintTo(TBitmap& Target) const;

    // ---- events
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    // Raised as the mouse moves over the control, buttons held or not.
    TMouseMoveEvent OnMouseMove;
    // Before and after the control changes size (by the program or the user).
    TCanResizeEvent OnCanResize;
    TNotifyEvent OnResize;

    // The widget behind the control (for the layer's sources and tests).
    QWidget* Widget() const;

protected:
    // Takes ownership of the widget (freed with the control).
    TControl(TComponent* AOwner, QWidget* AWidget);
    virtual void FontChanged();
    virtual void ColorChanged();
    // Runs a user event, sending its failure to the application's
    // exception display instead of letting it leave a Qt slot.
    void Safe(const std::function<void()>& fn) const;

    friend class TWinControl;
    friend struct ControlEventFilter;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    TWinControl* FParent = nullptr;
    TAlign FAlign = alNone;
    bool FVisible = true;
    std::string FCaption;
    std::string FHint;
    TFont FFont;
    TColor FColor = clDefault;
    // The size OnCanResize last agreed to; -1 before the first one.
    int FApprovedWidth = -1;
    int FApprovedHeight = -1;
};

// A control that holds others and lays out the aligned ones.
class TWinControl : public TControl {
public:
    ~TWinControl() override;
    const char* ClassName() const noexcept override { return "TWinControl"; }
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(Index); }
    // Space kept free inside the edges for aligned children.
    int Padding() const { return FPadding; }
    void SetPadding(int Value);
    // Places the aligned children again (after a resize; called by the layer).
    void Realign();
    bool Focused() const;
    void SetFocus();

    // Keys pressed and released while the control has the focus; key down
    // runs first, then OnKeyPress for a key that types a character (a memo
    // or an edit types a changed character in its place).
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;

protected:
    TWinControl(TComponent* AOwner, QWidget* AWidget);
    // The widget children go into (the widget itself unless overridden).
    virtual QWidget* ClientWidget() const;
    // Where the client area starts inside the widget (a group's caption).
    virtual TRect ClientArea() const;

private:
    friend class TControl;
    std::vector<TControl*> FControls;
    int FPadding = 0;
};

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poScreenCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
// Asked before OnClose; clearing CanClose keeps the form open.
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// A top-level window. Shown with Show (modeless) or ShowModal (returns its
// ModalResult once set, or mrCancel when closed otherwise).
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    const char* ClassName() const noexcept override { return "TForm"; }

    void SetCaption(const std::string& Value) override;
    void SetClientSize(int AWidth, int AHeight);
    int ClientWidth() const;
    int ClientHeight() const;
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    // Whether the title bar offers minimize and maximize.
    void SetBorderIcons(bool Minimize, bool Maximize);
    // A window kept above the others (a drop-down list, a dialog that must
    // stay in view).
    bool StayOnTop() const { return FStayOnTop; }
    void SetStayOnTop(bool Value);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition Value) { FPosition = Value; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState Value);
    void SetMenu(class TMainMenu* Value);
    // The button whose click Enter runs.
    void SetDefaultButton(class TButton* Value);

    void Show();
    void Hide();
    // Closes the window: OnClose decides (caHide by default); closing the
    // main form (the first one shown with Show) ends the application's loop.
    void Close();
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    // Setting a result other than mrNone ends ShowModal.
    void SetModalResult(int Value);
    // Brings the window to the front and gives it the keyboard focus.
    void BringToFrontAndActivate();

    // The form's own drawing surface, as large as its client area: what is
    // drawn stays until drawn over, and shows under the controls. Made on
    // first use; a repaint is asked for on every call.
    TCanvas& Canvas();
    // The pixels behind Canvas (nullptr before its first use).
    TBitmap* Surface() const { return FSurface.get(); }

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;
    TNotifyEvent OnCreate;
    // Runs first in the destructor, while the form is whole.
    TNotifyEvent OnDestroy;
    // The window became or stopped being the active one.
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    // Runs each time the client area is painted, before the surface shows;
    // draw with Canvas().
    TNotifyEvent OnPaint;

    // With key preview the form's OnKeyDown, OnKeyPress and OnKeyUp see a
    // key before the focused control does, and may take it (Key 0) or
    // change it.
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool Value) { FKeyPreview = Value; }

    // Whether the form's window ends the loop when closed.
    bool IsMainForm() const;
    void SetMainForm(bool Value);

protected:
    QWidget* ClientWidget() const override;

private:
    friend struct FormWidget;
    friend struct FormClientWidget;
    void HandleClose(bool& Accept);
    std::unique_ptr<TBitmap> FSurface;
    TBorderStyle FBorderStyle = bsSizeable;
    TPosition FPosition = poDesigned;
    bool FMinimizeButton = true;
    bool FMaximizeButton = true;
    bool FStayOnTop = false;
    bool FPlaced = false;
    int FModalResult = mrNone;
    bool FInModal = false;
    bool FKeyPreview = false;
    void ApplyFlags();
};

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TPanel"; }
    // Raised frame on or off.
    void SetBevel(bool Value);
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TGroupBox"; }
    void SetCaption(const std::string& Value) override;

protected:
    TRect ClientArea() const override;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TLabel"; }
    void SetCaption(const std::string& Value) override;
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TButton"; }
    void SetCaption(const std::string& Value) override;
    // The form's ModalResult becomes this value on a click (mrNone: none).
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int Value) { FModalResult = Value; }
    // Presses the button as a user would (OnClick, then the modal result).
    void Click();

private:
    int FModalResult = mrNone;
};

namespace gui {
// Frees a control as a script's Free does: at once, or, while an event of
// its window (or of a window inside it or owned by it) runs or such a
// window is shown modally, once the event loop is back with none of them
// busy: the Qt handler that raised the event, or the modal loop, goes on
// with the window after the script's code returns. Main thread only.
void FreeControl(TControl* Control);
} // namespace gui

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// Where a button's glyph and caption go inside Client, given their sizes
// (X width, Y height). The glyph is centred across the layout's axis and the
// caption across it too; along it the glyph sits Margin from its edge and
// the caption Spacing beyond the glyph. Margin -1 centres the two together;
// Margin and Spacing -1 split the free room in equal thirds. Spacing is 0
// when either has no width. Shifted (pressed or down) moves both one pixel
// right and down.
void ButtonGlyphLayout(const TRect& Client, TPoint GlyphSize, TPoint TextSize, bool Shifted,
                       TButtonLayout Layout, int Margin, int Spacing, TPoint& GlyphPos, TPoint& TextPos);

// A flat button that may stay down and whose face the owner may draw on
// after the default painting (OnPaint, with the button's canvas).
class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TComponent* AOwner);
    ~TSpeedButton() override;
    const char* ClassName() const noexcept override { return "TSpeedButton"; }
    void SetCaption(const std::string& Value) override;
    bool Down() const { return FDown; }
    void SetDown(bool Value);
    // Pressed right now by the mouse.
    bool Pressed() const;
    // Where the caption goes beside the glyph room (ButtonGlyphLayout).
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout Value);
    int Margin() const { return FMargin; }
    void SetMargin(int Value);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int Value);
    // The room the face keeps for a glyph that OnPaint draws (X width, Y
    // height; 0 x 0, the default: none, and the caption is centred).
    TPoint GlyphSize() const { return FGlyphSize; }
    void SetGlyphSize(TPoint Value);
    void Click();
    // Drawn after the default face (frame and caption), with the button's
    // font on the canvas.
    std::function<void(TSpeedButton* Sender, TCanvas& Canvas)> OnPaint;

private:
    friend struct SpeedButtonWidget;
    bool FDown = false;
    TButtonLayout FLayout = blGlyphLeft;
    int FMargin = -1;
    int FSpacing = 4;
    TPoint FGlyphSize{0, 0};
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TEdit"; }
    std::string Text() const;
    void SetText(const std::string& Value);
    // Grey text shown while the box is empty (also while it has the focus).
    void SetTextHint(const std::string& Value);
    std::string TextHint() const;
    bool ReadOnly() const;
    void SetReadOnly(bool Value);
    // Typed characters show as masks (a password box); Text stays readable.
    bool PasswordMode() const;
    void SetPasswordMode(bool Value);
    TNotifyEvent OnChange;
};

enum TComboStyle { csDropDown, csDropDownList };

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* AOwner, TComboStyle AStyle = csDropDown);
    ~TComboBox() override;
    const char* ClassName() const noexcept override { return "TComboBox"; }
    TComboStyle Style() const { return FStyle; }
    std::vector<std::string> Items() const;
    void SetItems(const std::vector<std::string>& Values);
    void AddItem(const std::string& Value);
    void ClearItems();
    int ItemCount() const;
    int ItemIndex() const;
    // -1 leaves nothing selected (and an empty text).
    void SetItemIndex(int Value);
    std::string Text() const;
    // In a drop-down list a text that is no item selects nothing.
    void SetText(const std::string& Value);
    int IndexOf(const std::string& Value) const;
    // The items as a string list that reads and writes the box itself.
    TStrings& ItemStrings();
    // Whether the list is open; setting it opens or closes the list.
    bool DroppedDown() const;
    void SetDroppedDown(bool Value);
    TNotifyEvent OnChange;
    // The list opens and closes (by the user or SetDroppedDown).
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;

private:
    friend struct ComboWidget;
    TComboStyle FStyle;
    std::unique_ptr<WidgetStrings> FItemStrings;
};

// A box of several lines of text.
class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;
    const char* ClassName() const noexcept override { return "TMemo"; }
    // The lines joined by line breaks.
    std::string Text() const;
    void SetText(const std::string& Value);
    // The lines as a string list that reads and writes the box itself.
    TStrings& Lines();
    void SetLines(const std::vector<std::string>& Values);
    bool ReadOnly() const;
    void SetReadOnly(bool Value);
    bool WordWrap() const;
    void SetWordWrap(bool Value);
    TNotifyEvent OnChange;

private:
    std::unique_ptr<WidgetStrings> FLines;
};

// A list of texts to choose one (or, with MultiSelect, several) from.
// A bad index raises EListError "List index out of bounds (%d)".
class TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* AOwner);
    ~TListBox() override;
    const char* ClassName() const noexcept override { return "TListBox"; }
    // The items as a string list that reads and writes the box itself.
    TStrings& Items();
    void SetItems(const std::vector<std::string>& Values);
    void AddItem(const std::string& Value);
    void ClearItems();
    int ItemCount() const;
    // The focused item (the selected one without MultiSelect); -1 for none.
    int ItemIndex() const;
    void SetItemIndex(int Value);
    bool MultiSelect() const;
    void SetMultiSelect(bool Value);
    bool Selected(int Index) const;
    void SetSelected(int Index, bool Value);
    // The number of selected items with MultiSelect, else -1.
    int SelCount() const;
    TNotifyEvent OnChange;

private:
    void CheckIndex(int Index) const;
    std::unique_ptr<WidgetStrings> FItems;
};

// One choice of several: the radio buttons of one parent exclude each other.
class TRadioButton : public TWinControl {
public:
    explicit TRadioButton(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TRadioButton"; }
    void SetCaption(const std::string& Value) override;
    bool Checked() const;
    // Checking clears the other radio buttons of the parent.
    void SetChecked(bool Value);
};

// A control whose children may reach beyond its edges: scroll bars appear
// and its client area grows to hold them all.
class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TScrollBox"; }

protected:
    QWidget* ClientWidget() const override;
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TCheckBox"; }
    void SetCaption(const std::string& Value) override;
    bool Checked() const;
    void SetChecked(bool Value);
    TNotifyEvent OnChange;
};

class TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TComponent* AOwner);
    ~TRadioGroup() override;
    const char* ClassName() const noexcept override { return "TRadioGroup"; }
    void SetCaption(const std::string& Value) override;
    void SetItems(const std::vector<std::string>& Values);
    std::vector<std::string> Items() const { return FItems; }
    void SetColumns(int Value);
    int ItemIndex() const;
    void SetItemIndex(int Value);
    TNotifyEvent OnChange;

private:
    void Rebuild();
    std::vector<std::string> FItems;
    int FColumns = 1;
};

// Shows a picture, optionally stretched over the control.
class TImage : public TControl {
public:
    explicit TImage(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TImage"; }
    TPicture& Picture() { return FPicture; }
    void SetStretch(bool Value);
    void LoadFromFile(const std::string& FileName);
    // Call after changing Picture() in place.
    void PictureChanged();

private:
    TPicture FPicture;
    bool FStretch = false;
};

// ---- Menus ------------------------------------------------------------------

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;
    const char* ClassName() const noexcept override { return "TMenuItem"; }
    std::string Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Default() const { return FDefault; }
    void SetDefault(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    // The keys shown beside the caption ("Ctrl+C").
    std::string ShortCut() const { return FShortCut; }
    void SetShortCut(const std::string& Value);
    // Adds Item (owned by its owner) at the end of this item's submenu.
    void Add(TMenuItem* Item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(Index); }
    // Runs OnClick as a user's choice would.
    void Click();
    // Asks the application (OnActionUpdate, with this item as the command)
    // to bring the item up to date; true when a handler took it. A submenu
    // does it for each of its items just before it shows, a popup menu for
    // its items, and a form's main menu for its visible top-level items
    // whenever the application is idle while the form is on screen.
    bool InitiateAction();
    // InitiateAction for each item of the submenu.
    void InitiateActions();
    TNotifyEvent OnClick;
    QAction* Action() const;

private:
    friend class TMainMenu;
    friend class TPopupMenu;
    friend class TForm;
    void Attach(QMenu* Menu);
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    std::string FCaption;
    bool FEnabled = true;
    bool FDefault = false;
    bool FVisible = true;
    std::string FShortCut;
    std::vector<TMenuItem*> FItems;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner);
    ~TMainMenu() override;
    const char* ClassName() const noexcept override { return "TMainMenu"; }
    void Add(TMenuItem* Item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(Index); }

private:
    friend class TForm;
    std::vector<TMenuItem*> FItems;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    const char* ClassName() const noexcept override { return "TPopupMenu"; }
    void Add(TMenuItem* Item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(Index); }
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool Value) { FAutoPopup = Value; }
    // The component that opened the menu last.
    TComponent* PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(TComponent* Value) { FPopupComponent = Value; }
    // Shows the menu at screen position (X, Y) and returns at once.
    void Popup(int X, int Y);
    QMenu* Menu() const;

private:
    std::unique_ptr<QMenu> FMenu;
    std::vector<TMenuItem*> FItems;
    bool FAutoPopup = true;
    TComponent* FPopupComponent = nullptr;
};

// ---- Timer ------------------------------------------------------------------

// Calls OnTimer every Interval milliseconds on the main thread's loop while
// Enabled (true after construction) and OnTimer is set.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    const char* ClassName() const noexcept override { return "TTimer"; }
    int Interval() const { return FInterval; }
    void SetInterval(int Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    TNotifyEvent OnTimer;

private:
    void Update();
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    int FInterval = 1000;
    bool FEnabled = true;
};
