// What the report offers its preview: the attached preview control, the
// preview and progress windows the preview module makes, progress texts,
// the timer that prepares a report while its preview already shows, and
// the interactive events of prepared objects.
#include "framework/NumberFormat.h"
#include "framework/Reflection.h"
#include "framework/Text.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iinterpreter.h"

namespace {

TdudProgressWindowFactory& ProgressWindowFactory() {
    static TdudProgressWindowFactory factory;
    return factory;
}

std::function<void(TdudReport*)>& PreviewWindowFactory() {
    static std::function<void(TdudReport*)> factory;
    return factory;
}

std::function<bool()>& PreviewWindowAvailable() {
    static std::function<bool()> available;
    return available;
}

// A preview window can be shown from here now.
bool CanShowPreviewWindow() {
    return PreviewWindowFactory() && (!PreviewWindowAvailable() || PreviewWindowAvailable()());
}

} // namespace

void dudSetProgressWindowFactory(TdudProgressWindowFactory Factory) {
    ProgressWindowFactory() = std::move(Factory);
}

void dudSetPreviewWindowFactory(std::function<void(TdudReport*)> Factory, std::function<bool()> Available) {
    PreviewWindowFactory() = std::move(Factory);
    PreviewWindowAvailable() = std::move(Available);
}

// ---- Preview control -----------------------------------------------------------------------------

void TdudReport::SetPreview(TdudCustomPreviewHost* Value) {
    if (Value == Preview) return;
    if (Preview) Preview->UnInit();
    Preview = Value;
    if (Preview) Preview->Init(this, PreviewPages());
}

void TdudReport::PreviewPagesChanged() {
    if (Preview) Preview->PreviewPagesChanged();
}

// ---- Showing ------------------------------------------------------------------------------------------

void TdudReport::ShowReport(bool ClearLastReport) {
    // From the report's own script while it is being prepared it would
    // prepare it again inside the run (or, with no window, recurse).
    if (RefuseWhilePreparing("Report.ShowReport")) return;
    if (FEngine && FEngine->Running) return;
    if (OldStyleProgress && (FScript->IsRunning() || FScript->ProgRunning()))
        throw Exception("Rebuild itself from the script is not allowed!");
    if (ClearLastReport && PreviewPages()) PreviewPages()->Clear();
    // With a preview to show, the report is prepared on the timer's next
    // tick while the preview already shows; with none it is prepared now.
    const bool preview = Preview || CanShowPreviewWindow();
    if (!OldStyleProgress && preview) {
        SetTimerEnabled(true);
    } else if (!PrepareReport(false)) {
        return;
    }
    ShowPreparedReport();
}

void TdudReport::ShowPreparedReport() {
    if (Preview) {
        Preview->Init(this, PreviewPages());
        return;
    }
    if (CanShowPreviewWindow()) PreviewWindowFactory()(this);
    if (OnPreview) OnPreview(this);
}

void TdudReport::SetTimerEnabled(bool Value) {
    auto& loop = platform::Dispatcher::Instance();
    if (Value && FTimerId == 0) FTimerId = loop.SetTimer(50, [this] { OnTimer(); });
    if (!Value && FTimerId != 0) {
        loop.KillTimer(FTimerId);
        FTimerId = 0;
    }
}

void TdudReport::OnTimer() {
    // A script program still running keeps the timer for another try, as
    // does a report being prepared on this thread (this one, or another
    // whose window lets its input in meanwhile).
    if (FScript->ProgRunning() || dudReportsPreparing() > 0) return;
    SetTimerEnabled(false);
    PrepareReport(false);
}

// ---- Progress ---------------------------------------------------------------------------------------
//
// Progress never runs the event loop itself: an order ticket prints inside
// a terminal's event, and pumping the loop there would run the terminal's
// next key before the first one is done. A progress window keeps itself
// painted.

void TdudReport::SetProgressMessage(const std::string& Value, bool IsHint, bool bHandleMessage) {
    if (FEngineOptions->EnableThreadSafe) return;
    if (FProgress && OldStyleProgress && FEngine && FEngine->Running && ShowProgress)
        FProgress->SetMessage(Value);
    if (Preview) Preview->SetStatusText(Value, IsHint);
    if (bHandleMessage) platform::Dispatcher::Instance().ProcessMessages();
}

void TdudReport::InternalOnProgressStart(TdudProgressType ProgressType) {
    if (FEngineOptions->EnableThreadSafe) return;
    if (OnProgressStart) OnProgressStart(this, ProgressType, 0);
    if ((OldStyleProgress || ProgressType != ptRunning) && ShowProgress && ProgressWindowFactory()) {
        FProgress = ProgressWindowFactory()(this);
        if (FProgress) FProgress->Show();
    }
    if (ProgressType == ptRunning && Preview) Preview->InternalOnProgressStart();
}

void TdudReport::InternalOnProgress(TdudProgressType ProgressType, int Progress) {
    if (FEngineOptions->EnableThreadSafe) return;
    if (OnProgress) OnProgress(this, ProgressType, Progress);
    if ((OldStyleProgress || ProgressType != ptRunning) && ShowProgress && FProgress) {
        const char* key = ProgressType == ptExporting      ? "prExporting"
                          : ProgressType == ptPrinting     ? "prPrinting"
                          : FEngine && !FEngine->FinalPass ? "prRunningFirst"
                                                           : "prRunning";
        FProgress->SetMessage(Format(dudResources().Get(key), {Progress}));
        if (FProgress->Terminated()) SetTerminated(true);
    }
    if (ProgressType == ptRunning && Preview) Preview->InternalOnProgress(Progress - 1);
}

void TdudReport::InternalOnProgressStop(TdudProgressType ProgressType) {
    if (FEngineOptions->EnableThreadSafe) return;
    if (OnProgressStop) OnProgressStop(this, ProgressType, 0);
    if ((OldStyleProgress || ProgressType != ptRunning) && ShowProgress) FProgress.reset();
    if (ProgressType == ptRunning && Preview) Preview->InternalOnProgressStop();
}

// ---- Interactive events of prepared objects -----------------------------------------------------------

namespace {

bool BoolAt(const Variant& Params, int Index, bool Default) {
    const Variant v = VarArrayGet(Params, {Index});
    return v.IsNull() || v.IsEmpty() ? Default : v.AsBoolean();
}

} // namespace

void TdudReport::DoPreviewClick(TdudView* v, int Button, int Shift, bool DblClick, bool& Modified) {
    if (!v) return;
    TdudInteractiveEventsParams params;
    params.EventSender = esPreview;
    v->DoMouseClick(DblClick, params);
    const std::string handler = DblClick ? v->OnPreviewDblClick : v->OnPreviewClick;
    if (!handler.empty()) {
        Variant args = VarArrayOf({ScriptObject(v), Variant(Button), Variant(Shift), Variant(Modified)});
        DoParamEvent(handler, args, true);
        Modified = BoolAt(args, 3, Modified);
    }
    if (DblClick) {
        if (OnDblClickObject)
            CallAuthor([&] { OnDblClickObject(v, Button, Shift, Modified); }, RunOrOutside());
    } else if (OnClickObject) {
        CallAuthor([&] { OnClickObject(v, Button, Shift, Modified); }, RunOrOutside());
    }
}

std::vector<TdudView*> TdudReport::DoContentChanged(TdudView* v, bool* SelectionChanged) {
    std::vector<TdudView*> also;
    if (!v || v->OnContentChanged.empty()) return also;
    // The list lives only while the handler runs; the script's handle to it
    // goes with it.
    TList list;
    platform::ScopeExit forget([&] { framework::handles::Forget(static_cast<TObject*>(&list)); });
    Variant args = VarArrayOf({ScriptObject(v), ScriptObject(&list, sxTListClass()),
                               Variant(SelectionChanged ? *SelectionChanged : true)});
    DoParamEvent(v->OnContentChanged, args, true);
    if (SelectionChanged) *SelectionChanged = BoolAt(args, 2, *SelectionChanged);
    for (int i = 0; i < list.Count(); ++i)
        if (auto* c = dynamic_cast<TdudView*>(static_cast<TObject*>(list.Items(i)))) also.push_back(c);
    return also;
}

void TdudReport::DoMouseEnter(TdudView* v, TdudComponent* PrevObject,
                              TdudInteractiveEventsParams& EventParams) {
    if (!v) return;
    v->DoMouseEnter(PrevObject, EventParams);
    if (OnMouseEnter) CallAuthor([&] { OnMouseEnter(v); }, RunOrOutside());
    if (!v->OnMouseEnter.empty()) {
        Variant args = VarArrayOf({ScriptObject(v), Variant(EventParams.Refresh)});
        DoParamEvent(v->OnMouseEnter, args, true);
        EventParams.Refresh = BoolAt(args, 1, EventParams.Refresh);
    }
}

void TdudReport::DoMouseLeave(TdudView* v, double X, double Y, TdudComponent* NextObject,
                              TdudInteractiveEventsParams& EventParams) {
    if (!v) return;
    v->DoMouseLeave(X, Y, NextObject, EventParams);
    if (OnMouseLeave) CallAuthor([&] { OnMouseLeave(v); }, RunOrOutside());
    if (!v->OnMouseLeave.empty()) {
        Variant args = VarArrayOf({ScriptObject(v), Variant(EventParams.Refresh)});
        DoParamEvent(v->OnMouseLeave, args, true);
        EventParams.Refresh = BoolAt(args, 1, EventParams.Refresh);
    }
}

void TdudReport::DoMouseUp(TdudView* v, double X, double Y, int Button, int Shift,
                           TdudInteractiveEventsParams& EventParams) {
    if (!v) return;
    // Through the object's in-place editors first (a memo's edit box opens
    // on an Alt-click in a preview), then its own handler.
    v->MouseUp(X, Y, Button, Shift, EventParams);
    if (!v->OnMouseUp.empty()) {
        // As with a click, the last argument says whether the handler
        // changed the page; it comes back as the event's Modified flag.
        Variant args = VarArrayOf(
            {ScriptObject(v), Variant(X), Variant(Y), Variant(Button), Variant(Shift), Variant(Modified)});
        DoParamEvent(v->OnMouseUp, args, true);
        EventParams.Modified = BoolAt(args, 5, EventParams.Modified);
    }
}
