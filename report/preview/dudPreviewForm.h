// The preview window: a toolbar over the preview control, a status bar,
// the save/export menu, a right-click menu and full-screen mode; and the
// progress window of long report operations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/preview/dudBaseForm.h"
#include "report/preview/dudPreview.h"

class TdudPreviewForm;

// A toolbar button drawn with an image of the preview button strip.
class TdudToolButton : public TSpeedButton {
public:
    TdudToolButton(TComponent* AOwner, int ImageIndex, bool Check);
    const char* ClassName() const noexcept override { return "TdudToolButton"; }
    int ImageIndex;
    bool CheckButton;
    // The menu that drops down from the button.
    TPopupMenu* DropDownMenu = nullptr;
};

// A borderless panel that holds controls inside the toolbar.
class TdudTBPanel : public TPanel {
public:
    explicit TdudTBPanel(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudTBPanel"; }
};

// Life cycle: made by the report (ShowPreparedReport through the window
// factory) or a host; the report attaches Preview, then Init configures
// the window for it; shown modal (freed by whoever showed it) or modeless
// (FreeOnClose: it frees itself after closing). Closing is refused while
// the report runs or an export from the window runs. Main thread only.
class TdudPreviewForm : public TdudBaseForm {
public:
    explicit TdudPreviewForm(TComponent* AOwner);
    ~TdudPreviewForm() override;
    const char* ClassName() const noexcept override { return "TdudPreviewForm"; }

    TdudPreview* Preview;
    bool FreeOnClose = false;
    // The report the window was opened for, while the preview still shows
    // it (nullptr once the report has gone).
    TdudReport* Report() const;

    // ---- Controls
    TPanel* ToolBar;
    TdudToolButton *PrintB, *OpenB, *SaveB, *PdfB, *EmailB, *FindB, *ZoomPlusB, *ZoomMinusB, *FullScreenBtn;
    TdudToolButton *OutlineB, *ThumbB, *PageSettingsB, *DesignerB, *FirstB, *PriorB, *NextB, *LastB;
    TdudToolButton* HighlightEditableTB;
    TdudTBPanel *Sep1, *Sep2, *Sep3, *Sep4, *Sep5, *frTBPanel1;
    TdudComboBox* ZoomCB;
    TEdit* PageE;
    TLabel* OfNL;
    TButton* CancelB;
    TPanel* StatusBar;
    TLabel* StatusPanels[3];
    TPopupMenu* ExportPopup;
    TPopupMenu* RightMenu;
    TMenuItem *CopyCmd1, *PasteCmd1, *CollapseMI, *ExpandMI, *N1;
    // Opened by a right-button release on DesignerB: "Show template".
    TPopupMenu* HiddenMenu;
    TMenuItem* ShowTemplateMI;

    void Init(TdudReport* AReport);
    void UpdateResouces() override;
    void UpdateControls();
    void UpdateZoom();
    void PageChanged();
    void PanesChanged();
    void SetRunning(bool Value);
    void SetMessageText(const std::string& Value, bool IsHint);
    std::string StatusText(int Panel) const;
    void ZoomCBClick();
    void PageEApply();
    void SwitchToFullScreen();
    bool FullScreen() const { return FFullScreen; }
    void CancelBClick();
    void CollapseAll(bool Expand);
    // Saves the prepared report through the Index-th transport the save
    // menu offers (of those registered for the preview).
    void SaveToTransport(int Index);
    // Shows the copy and paste items as the preview options and the
    // selection allow.
    void UpdateCopyPasteItems();
    // Opens the right-click menu at a screen point.
    void ShowRightMenu(int X, int Y);
    // The toolbar's buttons that are shown, in order (for tests).
    std::vector<TControl*> ToolbarControls() const;
    void UpdateFormPPI(int NewPPI) override;
    TdudPreferencesTypes GetAvailablePreferences() const override {
        return dudPref(frPtFormPos) | dudPref(frPtFormSize);
    }
    std::unique_ptr<TCustomIniFile> GetPreferencesStorage(bool aDefault) override;

private:
    void ArrangeToolbar();
    void BuildExportMenu();
    void BuildRightMenu();
    bool FRightMenuBuilt = false;
    TdudToolButton* Button(int Image, const char* Caption, const char* Hint, bool Check = false);
    TdudReport* FReport = nullptr;
    bool FFullScreen = false;
    TWindowState FSavedState = wsNormal;
    TBorderStyle FSavedBorder = bsSizeable;
    bool FRunning = false;
    bool FClosing = false;
    std::vector<TControl*> FToolbarOrder;
    std::vector<std::pair<TdudToolButton*, const char*>> FTexts;
    // The transports offered for saving (description and transport, not
    // owned), as the registry held them when the window was first set up.
    TStringList FFilterList;
};

// The small window of a long operation: a message, a bar and Cancel.
class TdudProgress : public TdudBaseForm {
public:
    explicit TdudProgress(TComponent* AOwner);
    ~TdudProgress() override;
    const char* ClassName() const noexcept override { return "TdudProgress"; }
    TLabel* LMessage;
    TPanel* Bar;
    TPanel* BarFill;
    TButton* CancelB;
    void Execute(int MaxValue, const std::string& Msg, bool Canceled, bool Progress);
    std::string Message() const { return LMessage->Caption(); }
    void SetMessage(const std::string& Value);
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    int Max() const { return FMax; }
    void Reset() { SetPosition(0); }
    void Tick();
    bool ShowProgress() const { return FShowProgress; }
    void SetShowProgress(bool Value);
    bool Terminated() const { return FTerminated; }
    void SetTerminated(bool Value);
    void UpdateResouces() override;

private:
    int FPosition = 0, FMax = 100;
    bool FShowProgress = true;
    bool FTerminated = false;
    // The window that was active when the progress window came (disabled
    // meanwhile); tracked so that its going is noticed.
    struct Active;
    std::unique_ptr<Active> FActive;
    void Place();
    void EnableActive();
};

// Makes reports show their preview in a TdudPreviewForm and their progress
// in a TdudProgress, where a window can be shown (main thread, a display or
// the offscreen platform chosen on purpose); elsewhere ShowReport prepares
// the report and shows nothing.
void dudRegisterPreviewWindows();
