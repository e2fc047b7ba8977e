// Application-wide events as component events: several TAppEvents may
// exist; one process-wide list hooks the application once and hands each
// event to them, newest first, along a chain that ends at the handler the
// application had before. The component also carries the application's
// hint, layout and mouse settings.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "framework/Classes.h"
#include "gui/Application.h"

using TExceptionEvent = std::function<void(TObject* Sender, std::exception_ptr E)>;
using gui::TActionEvent;
using gui::TBiDiMode;
using gui::THelpEvent;
using gui::TMessageEvent;
using gui::TShortCutEvent;
using gui::TShowHintEvent;

// Life cycle: registers itself with the process list on creation (the
// first one saves the application's handlers and installs the list's) and
// hooks the main window for itself (settings changes and the minimized
// icon); it leaves both on destruction (the last one clears the
// application's handlers; the saved ones are not put back). Main thread
// only.
//
// Chained events walk the components from the newest; a component that is
// not Chained ends the walk, and so does a handler that sets Handled
// (messages, shortcuts, actions). Past the oldest the application's saved
// handler runs. OnSettingsChanged and OnPaintIcon are each component's
// own: every component gets them.
//
// The settings properties read the application's values and write them at
// once (a value this platform cannot honour raises Exception naming the
// setting); while designing they only keep the stored value. Loaded
// copies every stored setting to the application.
class TAppEvents : public TComponent {
public:
    explicit TAppEvents(TComponent* AOwner);
    ~TAppEvents() override;
    const char* ClassName() const noexcept override { return "TAppEvents"; }
    void Loaded() override;

    // After this component's handler, the event goes on to older ones and
    // finally to the application's own handler (default true).
    bool Chained() const { return FChained; }
    void SetChained(bool Value) { FChained = Value; }

    // ---- settings
    TColor HintColor() const;
    void SetHintColor(TColor Value);
    int HintPause() const;
    void SetHintPause(int Value);
    int HintShortPause() const;
    void SetHintShortPause(int Value);
    int HintHidePause() const;
    void SetHintHidePause(int Value);
    bool ShowHint() const;
    void SetShowHint(bool Value);
    bool ShowMainForm() const;
    void SetShowMainForm(bool Value);
    bool UpdateFormatSettings() const;
    void SetUpdateFormatSettings(bool Value);
    bool UpdateMetricSettings() const;
    void SetUpdateMetricSettings(bool Value);
    bool HintShortCuts() const;
    void SetHintShortCuts(bool Value);
    TBiDiMode BiDiMode() const;
    void SetBiDiMode(TBiDiMode Value);
    bool MouseDragImmediate() const;
    void SetMouseDragImmediate(bool Value);
    int MouseDragThreshold() const;
    void SetMouseDragThreshold(int Value);
    std::string BiDiKeyboard() const;
    void SetBiDiKeyboard(std::string Value);
    std::string NonBiDiKeyboard() const;
    void SetNonBiDiKeyboard(std::string Value);

    // The canvas over the minimized icon while OnPaintIcon runs; nullptr
    // otherwise.
    TCanvas* Canvas() const { return FCanvas; }

    // ---- events
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnIdle;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TExceptionEvent OnException;
    TNotifyEvent OnHint;
    TShowHintEvent OnShowHint;
    THelpEvent OnHelp;
    TMessageEvent OnMessage;
    TShortCutEvent OnShortCut;
    TActionEvent OnActionExecute;
    TActionEvent OnActionUpdate;
    TNotifyEvent OnActiveControlChange;
    TNotifyEvent OnActiveFormChange;
    TNotifyEvent OnSettingsChanged;
    TNotifyEvent OnPaintIcon;

protected:
    // Paints the minimized icon through OnPaintIcon on Canvas.
    virtual void PaintIcon(TCanvas& Canvas);
    // The desktop's settings changed: OnSettingsChanged.
    virtual void SettingsChanged();

private:
    bool Designing() const { return ComponentState() & csDesigning; }
    bool FChained = true;
    TColor FHintColor = clInfoBk;
    int FHintPause = 500;
    bool FShowHint = true;
    bool FUpdateFormatSettings = true;
    int FHintShortPause = 50;
    int FHintHidePause = 2500;
    bool FShowMainForm = true;
    bool FUpdateMetricSettings = true;
    bool FHintShortCuts = true;
    TBiDiMode FBiDiMode = gui::bdLeftToRight;
    bool FMouseDragImmediate = true;
    int FMouseDragThreshold = 5;
    std::string FBiDiKeyboard;
    std::string FNonBiDiKeyboard;
    TCanvas* FCanvas = nullptr;
    int FHook = 0;
};

namespace app_detail {
// The process list (tests look at it).
struct TAppEventList {
    std::vector<TAppEvents*> FAppEvents;
    bool FHooked = false;
    // The application's handlers as they were when the first component came.
    gui::ApplicationHandlers FSaved;
};
TAppEventList& AppEventList();
} // namespace app_detail
