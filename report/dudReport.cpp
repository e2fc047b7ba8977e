// The report object: construction and clearing, preparing, printing and
// progress, script events, data set lookup, and the engine-wide start-up.
#include "report/dudReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "framework/IniFiles.h"
#include "framework/NumberFormat.h"
#include "framework/Reflection.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "gui/Cursors.h"
#include "gui/Images.h"
#include "platform/Dispatcher.h"
#include "platform/Paths.h"
#include "platform/ScopeExit.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"
#include "report/dudDMP.h"
#include "report/dudDataSets.h"
#include "report/dudDialogPage.h"
#include "report/dudRes.h"
#include "report/dudVariables.h"
#include "report/dudXML.h"
#include "report/dudXMLSerializer.h"
#include "script/sx_budget.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_istatements.h"
#include "script/sx_timelimit.h"

using report_detail::ClassBuilder;

// Expands to two lambdas with a comma between them, a getter and a setter, so one macro fills two
// arguments of a ClassBuilder call. The setter's parameter takes its type from the field itself,
// so a field whose type changes needs no edit here.
#define DUD_FIELD(Type, Field)                                                                               \
    [](const Type* o) { return o->Field; }, [](Type* o, decltype(Type::Field) v) { o->Field = v; }

namespace {

// The factory is a static inside the function, so it is constructed by the time another source
// file's start-up code assigns to it. It stays empty until dudSetEngineFactory is called, and the
// report's constructor tests for that.
TdudEngineFactory& EngineFactory() {
    static TdudEngineFactory factory;
    return factory;
}

TdudPreviewPagesFactory& PreviewPagesFactory() {
    static TdudPreviewPagesFactory factory;
    return factory;
}

const char* const kSysVariables[] = {"Date", "Time",  "Page",      "Page#",    "TotalPages", "TotalPages#",
                                     "Line", "Line#", "CopyName#", "TableRow", "TableColumn"};

// Takes off one line break at most: "a\r\n\r\n" becomes "a\r\n", and a lone "\n" at the end stays.
// ReportErrors needs it because the text of a string list ends its last line with a break too.
std::string WithoutFinalBreak(std::string s) {
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
    return s;
}

// The report's default settings location (a path below "\Software\").
const char* const kSettingsKey = "\\Software\\MicroTerminal\\Reports";

// ---- Texts of a run's refusals and of the script time limit's setting
const char* const kNotWhilePreparing = " is not allowed while the report is being prepared";
const char* const kOnlyOnThePage = " is only allowed while the report's pages are being made";
const char* const kLimitSection = "Scripts";
const char* const kLimitKey = "TimeLimit";
// The error text in dudScriptTimeLimitSetting spells out "10 s" and "3600" as plain words, so a
// change to this value or to kMaxLimitSeconds has to be made there as well.
constexpr int kDefaultLimitMs = 10000;
constexpr double kMaxLimitSeconds = 3600;
const char* const kMemoryKey = "MemoryLimit";
// Shifting by 20 turns bytes into megabytes; ReadScriptTimeLimit shifts back by the same amount
// when it starts the budget.
constexpr int kDefaultMemoryMB = static_cast<int>(TsxMemoryBudget::kDefaultBytes >> 20);
constexpr int kMaxMemoryMB = 65536;
// How often a report being prepared into a window lets the window take its input.
constexpr long long kInputIntervalMs = 50;

// Read from the steady clock, so a change of the system time neither stalls nor hurries the
// window's input. The number has no meaning by itself; use differences between two calls.
long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reports being prepared on this thread: a report's timer waits until none
// is, so that no preparation starts inside another's window input.
thread_local int tPreparingReports = 0;
// Reports held on this thread (see TdudReport::Held), once per frame.
thread_local std::vector<TdudReport*> tHeldReports;

void Hold(TdudReport* R) {
    tHeldReports.push_back(R);
}

// Searches from the back, so the newest entry of R goes first and those of outer frames stay. A
// reverse iterator's base() points one element further on, hence the std::next: with [A, B, A],
// Unhold(A) erases index 2 and leaves [A, B]. A report that is not in the list changes nothing.
void Unhold(TdudReport* R) {
    if (auto at = std::find(tHeldReports.rbegin(), tHeldReports.rend(), R); at != tHeldReports.rend())
        tHeldReports.erase(std::next(at).base());
}

} // namespace

// While a report prepares: its flag, the preview told, the count of the
// thread, and the poll through which a long script lets the window answer.
class TdudPreparingScope {
public:
    // Raises the report's count and the thread's count before the preview is told, so whatever the
    // preview asks in answer already sees a run in progress. The scope nests: both counts are
    // numbers, not flags.
    explicit TdudPreparingScope(TdudReport& R) : FReport(R) {
        ++R.FPreparing;
        ++tPreparingReports;
        Hold(&R);
        if (R.Preview) R.Preview->SetPreparing(true);
        // The poll handles window input from inside a running script. With EnableThreadSafe set
        // there is none, which matches ProcessPendingInput, which returns at once in that case.
        if (!R.FEngineOptions->EnableThreadSafe)
            FPoll.emplace(
                [this] {
                    // KeepResponsive returns early while a script runs, and here one does run; the
                    // flag lets this one call through. The scope exit clears it even when handling
                    // the input throws.
                    FReport.FPolling = true;
                    platform::ScopeExit done([this] { FReport.FPolling = false; });
                    FReport.KeepResponsive();
                },
                std::chrono::milliseconds(kInputIntervalMs));
    }
    // The poll ends first, so no window input is handled while the counts are half lowered. The
    // preview hears of the end only from the outermost scope. ReleaseWhenFree comes last because
    // it does nothing while the report is still held.
    ~TdudPreparingScope() {
        FPoll.reset();
        --tPreparingReports;
        --FReport.FPreparing;
        Unhold(&FReport);
        if (FReport.Preview && FReport.FPreparing == 0) FReport.Preview->SetPreparing(false);
        FReport.ReleaseWhenFree();
    }
    TdudPreparingScope(const TdudPreparingScope&) = delete;
    TdudPreparingScope& operator=(const TdudPreparingScope&) = delete;

private:
    TdudReport& FReport;
    std::optional<TsxScriptPoll> FPoll;
};

// Counts the calling thread alone: a report being prepared on another thread does not show up
// here.
int dudReportsPreparing() {
    return tPreparingReports;
}

std::string dudReportSettingsFileName() {
    return platform::UserConfigDir() + "/microterminal/relatorios.ini";
}

// Answers milliseconds, with 0 standing for no limit. A missing file or an empty entry gives the
// default with Error left empty; Error is filled only when a text is there and cannot be used, and
// the default is answered then too.
int dudScriptTimeLimitSetting(std::string& Error) {
    Error.clear();
    const std::string file = dudReportSettingsFileName();
    std::string text;
    {
        // The form of exists that takes an error code does not throw; a path that cannot be
        // examined counts as absent and gives the default.
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) return kDefaultLimitMs;
        TMemIniFile ini(file);
        text = Trim(ini.ReadString(kLimitSection, kLimitKey, ""));
    }
    if (text.empty()) return kDefaultLimitMs;
    double seconds = -1;
    try {
        seconds = dudStrToFloat(text);
    } catch (const std::exception&) {
        seconds = -1; // no number: refused below
    }
    // The isfinite test is needed for NaN, which compares false with both bounds and would
    // otherwise pass as a valid number of seconds.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxLimitSeconds) {
        Error = "Invalid setting " + std::string(kLimitKey) + "=" + text + " in [" + kLimitSection + "] of " +
                file + ": seconds from 0 (no limit) to 3600 are expected; the limit stays 10 s";
        return kDefaultLimitMs;
    }
    // Rounded rather than cut off, since decimal fractions are seldom exact in a double: 1.005 *
    // 1000 comes out just below 1005, and truncation would give 1004. The upper bound of 3600 s
    // keeps the result at 3,600,000 or less, well within an int.
    return static_cast<int>(std::lround(seconds * 1000));
}

// Works like the time limit's reader but takes whole megabytes, and 0 is refused here instead of
// meaning "no limit".
int dudScriptMemoryLimitSetting(std::string& Error) {
    Error.clear();
    const std::string file = dudReportSettingsFileName();
    std::string text;
    {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) return kDefaultMemoryMB;
        TMemIniFile ini(file);
        text = Trim(ini.ReadString(kLimitSection, kMemoryKey, ""));
    }
    if (text.empty()) return kDefaultMemoryMB;
    int megabytes = 0;
    if (!TryStrToInt(text, megabytes) || megabytes < 1 || megabytes > kMaxMemoryMB) {
        Error = "Invalid setting " + std::string(kMemoryKey) + "=" + text + " in [" + kLimitSection +
                "] of " + file + ": megabytes from 1 to " + std::to_string(kMaxMemoryMB) +
                " are expected; the budget stays " + std::to_string(kDefaultMemoryMB) + " MB";
        return kDefaultMemoryMB;
    }
    return megabytes;
}

namespace {

// Builds the name shown in a refusal. The report itself goes by "Report" whatever its Name is, and
// an object without a name goes by its class, as in "TdudMemoView.Free".
std::string MemberName(const TdudComponent& Obj, const TdudReport& R, const std::string& Member) {
    const std::string name = &Obj == &R ? std::string("Report") : Obj.Name();
    return (name.empty() ? std::string(Obj.ClassName()) : name) + "." + Member;
}

// Whether Obj is reached from the report: one of its objects, an object a
// reference of one of them names (a data set, FlowTo, Child, a subreport's
// page: every reference the classes publish) or its data set list names,
// or an object under one reached. What the script made without an owner
// belongs to no report, yet the engine prints it once a band's Child or a
// memo's FlowTo names it. Walked without AllObjects, whose list a caller
// may be reading.
bool RefersTo(TdudReport& R, const TdudComponent* Obj) {
    // Objects are marked as seen when they are put on the open list, not when they are taken off,
    // so each is visited once and references that form a circle still come to an end.
    std::unordered_set<const TdudComponent*> seen{&R};
    std::vector<TdudComponent*> open{&R};
    // The cast drops null references and objects that are no report components, so callers may
    // pass whatever a property or a data set item holds.
    auto reach = [&](TObject* o) {
        auto* c = dynamic_cast<TdudComponent*>(o);
        if (c && seen.insert(c).second) open.push_back(c);
    };
    for (TdudReportDataSets* list : {&R.DataSets(), &R.EnabledDataSets()})
        for (int i = 0; i < list->Count(); ++i)
            reach(list->Items(i)->DataSet());
    while (!open.empty()) {
        TdudComponent* c = open.back();
        open.pop_back();
        if (c == Obj) return true;
        if (const TdudClassInfo* info = dudClassInfoOf(c))
            for (const TdudPropInfo* p : info->References())
                reach(p->GetObject(c));
        for (TdudComponent* child : c->Objects().List())
            reach(child);
    }
    return false;
}

// The report Obj belongs to, or a held one that reaches it.
TdudReport* HoldingReport(TdudComponent* Obj) {
    // An object that knows its report is answered at once. The search through the held reports
    // walks whole object trees, so it is left for objects without one, such as those a script made
    // with no owner.
    if (TdudReport* r = Obj->GetGlobalReport()) return r;
    for (TdudReport* r : tHeldReports)
        if (RefersTo(*r, Obj)) return r;
    return nullptr;
}

} // namespace

// True tells the caller to leave its change undone; the refusal has then been noted as an error.
// It asks only the object's own report, whereas dudDeferFreeWhileHeld also finds a held report
// that merely refers to the object.
bool dudRefuseWhileHeld(const TdudComponent* Obj, const std::string& Member) {
    TdudReport* report = Obj ? Obj->GetGlobalReport() : nullptr;
    if (!report || !report->Held()) return false;
    return report->RefuseWhileHeld(MemberName(*Obj, *report, Member));
}

// True means the caller must not delete Obj: the report has taken it over and deletes it in
// ReleaseWhenFree. On false the caller goes on and frees it itself.
bool dudDeferFreeWhileHeld(TdudComponent* Obj) {
    TdudReport* report = Obj ? HoldingReport(Obj) : nullptr;
    if (!report || !report->Held()) return false;
    return report->DeferFree(Obj, MemberName(*Obj, *report, "Free"));
}

TdudReportFrame::TdudReportFrame(TdudReport& R) : FReport(R) {
    // Only the outermost frame outside a run starts with a clean flag. NoteError reads it to
    // decide whether old errors are to be cleared, so an inner frame that reset it would wipe out
    // the refusals its outer frame has collected.
    if (R.FFrames++ == 0 && R.FPreparing == 0) R.FFrameRefused = false;
    Hold(&R);
}

TdudReportFrame::~TdudReportFrame() {
    Unhold(&FReport);
    // The last frame to end tries the release. If a run is still preparing the report,
    // ReleaseWhenFree leaves the waiting objects to the end of that run.
    if (--FReport.FFrames == 0) FReport.ReleaseWhenFree();
}

bool TdudReportFrame::Refused() const {
    return FReport.FFrameRefused;
}

// Marks whether the code about to run is the author's (true) or the program's own (false). R may
// be null, and then neither constructor nor destructor does anything.
TdudReportCallout::TdudReportCallout(TdudReport* R, bool Author) : FReport(R) {
    if (!R) return;
    FSaved = R->FCallout;
    R->FCallout = Author;
}

TdudReportCallout::~TdudReportCallout() {
    // Puts back the earlier value instead of false, because callouts nest: author code that calls
    // into the engine and returns must be treated as author code again.
    if (FReport) FReport->FCallout = FSaved;
}

// Takes effect for reports constructed afterwards. The constructor calls the factory once and
// keeps what it made.
void dudSetEngineFactory(TdudEngineFactory Factory) {
    EngineFactory() = std::move(Factory);
}

TdudPreviewPagesListFactory& PreviewPagesListFactory() {
    static TdudPreviewPagesListFactory factory;
    return factory;
}

// This factory is used only when no factory is set through dudSetPreviewPagesFactory; with both
// set, the constructor takes the other one.
void dudSetPreviewPagesListFactory(TdudPreviewPagesListFactory Factory) {
    PreviewPagesListFactory() = std::move(Factory);
}

void dudSetPreviewPagesFactory(TdudPreviewPagesFactory Factory) {
    PreviewPagesFactory() = std::move(Factory);
}

TdudFR2Events& dudFR2Events() {
    static TdudFR2Events events;
    return events;
}

// ---- Construction -------------------------------------------------------------------------

TdudReport::TdudReport(TComponent* AOwner) : TdudComponent(AOwner) {
    // The classes must be registered before the report uses them. Each constructor calls this, but
    // the work is done once and later calls return quickly.
    dudInitializeReportEngine();
    FComponentStyle |= dudBit(csHandlesNestedProperties);
    FDataSets = std::make_unique<TdudReportDataSets>(this);
    FVariables = std::make_unique<TdudVariables>();
    FScript = std::make_unique<TsxScript>();
    FScript->SetExtendedCharset(true);
    FScript->AddRTTI();
    // The events of the windows and controls the script makes come in here.
    FScript->Door = [this](const std::function<void()>& Call) {
        // Outside makes CallAuthor turn an exception into a report error instead of letting it
        // leave through the window's event handling. The answer is true when a script that was
        // waiting for this call has been stopped.
        return CallAuthor(Call, TdudAuthorCall::Outside);
    };
    FEngineOptions = std::make_unique<TdudEngineOptions>();
    FPreviewOptions = std::make_unique<TdudPreviewOptions>();
    FPrintOptions = std::make_unique<TdudPrintOptions>();
    FReportOptions = std::make_unique<TdudReportOptions>(this);
    IniFile = kSettingsKey;
    FScriptText = std::make_unique<TStringList>();
    FFakeScriptText = std::make_unique<TStringList>();
    // The cache gets a plain pointer to the script, so the script has to exist before this line.
    FExpressionCache = std::make_unique<TdudExpressionCache>(FScript.get());
    FErrors = std::make_unique<TStringList>();
    // Sorted with duplicates ignored, the list keeps one copy of each message: an expression that
    // fails in the same way on a hundred rows is reported once. The price is that errors stand in
    // alphabetical order, not in order of arrival. Texts that differ in case stay apart.
    FErrors->SetSorted(true);
    FErrors->SetDuplicates(dupIgnore);
    FErrors->SetCaseSensitive(true);
    // Holds what is noted while a run is on. PrepareReport moves it to the main list after the
    // template has been reloaded.
    FLateErrors = std::make_unique<TStringList>();
    FLateErrors->SetSorted(true);
    FLateErrors->SetDuplicates(dupIgnore);
    FLateErrors->SetCaseSensitive(true);
    FStyles = std::make_unique<TdudStyles>(this);
    FSysVariables = std::make_unique<TStringList>();
    FEnabledDataSets = std::make_unique<TdudReportDataSets>(this);
    // Without a registered factory FEngine stays null. The report can still be built and edited;
    // PrepareReport fails with a message and PreparePage answers false.
    if (EngineFactory()) FEngine = EngineFactory()(this);
    if (PreviewPagesFactory())
        FPreviewPages = PreviewPagesFactory()(this);
    else if (PreviewPagesListFactory())
        FPreviewPagesList = PreviewPagesListFactory()(this);
    if (FEngine) FEngine->SetPreviewPages(PreviewPages());
    FDrillState = std::make_unique<TStringList>();
    // Comes last because it resets the options, lists and script text made above, and so needs all
    // of them to exist. It also gives the script and the system variables their starting contents.
    Clear();
}

TdudReport::~TdudReport() {
    // Set before anything is torn down: Notification reads it and then no longer asks an open
    // designer to refresh its data tree.
    FDestroying = true;
    SetTimerEnabled(false);
    if (Preview) Preview->UnInit();
    Preview = nullptr;
    // What the script made and did not free goes while everything it may
    // refer to is still there (a view it put in a band leaves the band).
    FScript->ReleaseObjects();
    // The tree goes first: its objects still reach the report's lists.
    TdudComponent::Clear();
    DestroyComponents();
    FParentReportObject.reset();
    FPreviewPagesList.reset();
    FPreviewPages.reset();
    FEngine.reset();
}

// Index counts all direct objects of the report, not just its pages, so the answer is null where
// the object at that place is no page.
TdudPage* TdudReport::Pages(int Index) const {
    return dynamic_cast<TdudPage*>(FObjects[Index]);
}

std::string TdudReport::GetDescription() const {
    return dudResources().Get("obReport");
}

// Refused during a run, since the engine still works with the objects this would free. The
// destructor calls the base class's Clear directly and so is not subject to the refusal.
void TdudReport::Clear() {
    if (RefuseWhilePreparing("Report.Clear")) return;
    TdudComponent::Clear();
    FFormReferences.clear();
    // The script's variables pointed at objects that are now gone; with the flag down, PreparePage
    // enters the new ones.
    FScriptObjectsAdded = false;
    FDataSets->Clear();
    FVariables->Clear();
    FEngineOptions->Clear();
    FPreviewOptions->Clear();
    FPrintOptions->Clear();
    FReportOptions->Clear();
    FStyles->Clear();
    SetDataSet(nullptr);
    DotMatrixReport = false;
    // The script looked names up in the parent's script: it goes back to
    // the scope it had before.
    if (FParentReportObject) {
        FParentReportObject.reset();
        FScript->SetParent(FSaveParentScript);
    }
    FParentReport.clear();
    FScriptLanguage = "PascalScript";
    FScriptText->Clear();
    // An empty main program in the language set above. PrepareReport runs the main block only if
    // it holds statements.
    FScriptText->Add("begin");
    FScriptText->Add("");
    FScriptText->Add("end.");
    FSysVariables->Clear();
    for (const char* name : kSysVariables)
        FSysVariables->Add(name);
    OnRunDialogs.clear();
    OnStartReport.clear();
    OnStopReport.clear();
}

// The description is built once, at the first call, and the language makes other threads wait for
// it. It sits in a static because the pointer is handed out and kept.
const TdudClassInfo* TdudReport::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudReport", TdudComponent::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudReport(o); });
        dudDeclareClass(&self);
        ClassBuilder<TdudReport> b(self);
        b.Str("Version", &TdudReport::Version, &TdudReport::SetVersion);
        b.Str("ParentReport", &TdudReport::ParentReport, &TdudReport::SetParentReport);
        b.Ref<TdudDataSet* (TdudReport::*)() const, void (TdudReport::*)(TdudDataSet*), TdudDataSet>(
            "DataSet", TdudDataSet::StaticClassInfo(), &TdudReport::DataSet, &TdudReport::SetDataSet);
        b.Str("DataSetName", &TdudReport::DataSetName, &TdudReport::SetDataSetName);
        b.Bool("DotMatrixReport", DUD_FIELD(TdudReport, DotMatrixReport), false);
        b.Obj("EngineOptions", TdudEngineOptions::StaticClassInfo(),
              [](const TdudReport* r) { return &const_cast<TdudReport*>(r)->EngineOptions(); });
        b.Str("IniFile", DUD_FIELD(TdudReport, IniFile));
        b.Bool("OldStyleProgress", DUD_FIELD(TdudReport, OldStyleProgress), false);
        b.Method("Preview");
        b.Obj("PreviewOptions", TdudPreviewOptions::StaticClassInfo(),
              [](const TdudReport* r) { return &const_cast<TdudReport*>(r)->PreviewOptions(); });
        b.Obj("PrintOptions", TdudPrintOptions::StaticClassInfo(),
              [](const TdudReport* r) { return &const_cast<TdudReport*>(r)->PrintOptions(); });
        b.Obj("ReportOptions", TdudReportOptions::StaticClassInfo(),
              [](const TdudReport* r) { return &const_cast<TdudReport*>(r)->ReportOptions(); });
        b.Str("ScriptLanguage", &TdudReport::ScriptLanguage, &TdudReport::SetScriptLanguage);
        // A report kept out of the host's form data writes an empty script.
        b.Obj("ScriptText", nullptr, [](const TdudReport* r) -> TObject* {
            auto* self = const_cast<TdudReport*>(r);
            // The empty list stands in only while the report is being written, so reading a
            // template fills the real script whatever StoreInDFM says.
            return self->IsWriting() && !self->StoreInDFM ? self->FFakeScriptText.get()
                                                          : self->FScriptText.get();
        });
        b.Bool("ShowProgress", DUD_FIELD(TdudReport, ShowProgress), true);
        b.Bool("StoreInDFM", DUD_FIELD(TdudReport, StoreInDFM), true);
        // These are handlers of the host program and are declared by name alone, without getter or
        // setter. Events that name a script procedure, such as OnStartReport, are strings and are
        // declared with their values.
        for (const char* e :
             {"OnAfterPrint",  "OnBeforeConnect",   "OnAfterDisconnect",  "OnBeforePrint",   "OnBeginDoc",
              "OnClickObject", "OnDblClickObject",  "OnEndDoc",           "OnGetValue",      "OnNewGetValue",
              "OnManualBuild", "OnMouseOverObject", "OnMouseEnter",       "OnMouseLeave",    "OnPreview",
              "OnPrintPage",   "OnPrintReport",     "OnAfterPrintReport", "OnProgressStart", "OnProgress",
              "OnProgressStop"})
            b.Method(e);
        b.Str("OnRunDialogs", DUD_FIELD(TdudReport, OnRunDialogs));
        b.Str("OnStartReport", DUD_FIELD(TdudReport, OnStartReport));
        b.Str("OnStopReport", DUD_FIELD(TdudReport, OnStopReport));
        b.Method("OnUserFunction");
        b.Method("OnLoadTemplate");
        b.Method("OnLoadDetailTemplate");
        b.Method("OnClosePreview");
        b.Str("OnReportPrint", DUD_FIELD(TdudReport, OnReportPrint));
        b.Method("OnAfterScriptCompile");
        b.Method("OnGetCustomData");
        b.Method("OnSaveCustomData");
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// ---- Data set binding ------------------------------------------------------------------------

void TdudReport::SetDataSet(TdudDataSet* Value) {
    BindDataSet(FDataSet, FDataSetName, Value);
}

std::string TdudReport::DataSetName() const {
    // A bound data set answers with its present name, so renaming it is followed; the stored name
    // counts only while no data set is bound.
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

void TdudReport::SetDataSetName(const std::string& Value) {
    BindDataSetByName(FDataSet, FDataSetName, Value);
}

void TdudReport::Notification(TComponent* AComponent, TOperation Operation) {
    // The base clears DataSet (a published reference) on the way.
    const bool wasDataSet =
        Operation == opRemove && AComponent && static_cast<TComponent*>(FDataSet) == AComponent;
    TdudComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    // An object waiting to be freed may be destroyed by some other way first. Without this line
    // ReleaseWhenFree would delete it a second time.
    std::erase(FDeferredFrees, AComponent);
    // Compared by address: a component being destroyed is no longer of its
    // own class when its owner's notification comes.
    bool dataSetGone = false;
    // Each list is walked backwards because a deletion moves the later items down by one. All
    // items that name the component go, not just the first.
    for (TdudReportDataSets* list : {FDataSets.get(), FEnabledDataSets.get()})
        if (list)
            for (int i = list->Count() - 1; i >= 0; --i)
                if (static_cast<TComponent*>(list->Items(i)->DataSet()) == AComponent) {
                    list->TCollection::Delete(i);
                    dataSetGone = true;
                }
    if (wasDataSet) dataSetGone = true;
    if (AComponent == static_cast<TComponent*>(Preview)) Preview = nullptr;
    // A designer open on this report shows its data sets.
    if (dataSetGone && !FDestroying) dudDesignerUpdateDataTree(this);
}

// A data set the report does not list gets a fixed text from the resources in place of its name;
// null gives an empty string.
std::string TdudReport::GetAlias(TdudDataSet* DataSet) {
    if (!DataSet) return std::string();
    if (FDataSets->Find(DataSet)) return DataSet->UserName();
    return dudResources().Get("clDSNotIncl");
}

// Null means either that no item has this name or that its item is not connected to a data set.
TdudDataSet* TdudReport::GetDataset(const std::string& Name) {
    TdudDataSetItem* item = FDataSets->Find(Name);
    return item ? item->DataSet() : nullptr;
}

// Splits at the first dot followed by a quote: Customers."Name" has it at index 9, which leaves
// Customers as the data set and "Name" in quotes, whose first and last characters are cut off.
// Without such a dot both results are empty. With an unknown data set Ds is null but Fld is still
// filled.
void TdudReport::GetDatasetAndField(const std::string& ComplexName, TdudDataSet*& Ds, std::string& Fld) {
    Ds = nullptr;
    Fld.clear();
    size_t p = ComplexName.find(".\"");
    if (p == std::string::npos) return;
    Ds = GetDataset(ComplexName.substr(0, p));
    std::string rest = ComplexName.substr(p + 1);
    if (rest.size() >= 2) Fld = rest.substr(1, rest.size() - 2);
}

// Replaces the contents of List and attaches each data set to its name as a plain pointer. Items
// without a data set are left out, and with OnlyDB so are user data sets and classes derived from
// them.
void TdudReport::GetDataSetList(TStrings& List, bool OnlyDB) {
    List.Clear();
    for (int i = 0; i < FDataSets->Count(); ++i) {
        TdudDataSet* ds = FDataSets->Items(i)->DataSet();
        if (!ds) continue;
        if (OnlyDB && dynamic_cast<TdudUserDataSet*>(ds)) continue;
        List.AddObject(ds->UserName(), ds);
    }
}

void TdudReport::GetActiveDataSetList(TStrings& List) {
    if (FEngineOptions->UseGlobalDataSetList) {
        dudGetDataSetList(List);
        return;
    }
    for (int i = 0; i < FEnabledDataSets->Count(); ++i)
        if (TdudDataSet* ds = FEnabledDataSets->Items(i)->DataSet()) List.AddObject(ds->UserName(), ds);
}

// ---- Running ----------------------------------------------------------------------------------

void TdudReport::SetTerminated(bool Value) {
    FTerminated = Value;
    // Raising the flag also stops the script that is running now. Lowering it has no effect on the
    // script.
    if (Value) FScript->Terminate();
}

void TdudReport::ReportErrors() {
    if (FErrors->Count() == 0) return;
    dudCommonErrorHandler(this, dudResources().Get("clErrors") + "\r\n" + WithoutFinalBreak(FErrors->Text()));
}

// With a list of pages this is the set currently chosen, while MainPreviewPages gives the main
// one; without a list both answer the same single object.
TdudCustomPreviewPages* TdudReport::PreviewPages() const {
    return FPreviewPagesList ? FPreviewPagesList->Current() : FPreviewPages.get();
}

TdudCustomPreviewPages* TdudReport::MainPreviewPages() const {
    return FPreviewPagesList ? FPreviewPagesList->Main() : FPreviewPages.get();
}

void TdudReport::SetPreviewPages(TdudCustomPreviewPages* Value) {
    // With a single pages object there is nothing to choose from, and the call has no effect.
    if (FPreviewPagesList) FPreviewPagesList->SetCurrent(Value);
}

void TdudReport::SetMainPreviewPages(TdudCustomPreviewPages* Value) {
    if (FPreviewPagesList) FPreviewPagesList->SetMain(Value);
}

// True tells the caller to return without doing its work, the refusal being noted already.
// PrepareReport, Clear and others begin with this test.
bool TdudReport::RefuseWhilePreparing(const std::string& What) {
    // A run holds the template for the host's callbacks too; another frame
    // only for the author's code it calls.
    if (!Preparing() && !(FFrames > 0 && FCallout)) return false;
    return NoteRefusal(What);
}

// Needs both conditions: while the report is held the program's own code, which runs with FCallout
// false, may still make its changes, and author code may not.
bool TdudReport::RefuseWhileHeld(const std::string& What) {
    if (!Held() || !FCallout) return false;
    return NoteRefusal(What);
}

bool TdudReport::DeferFree(TdudComponent* Obj, const std::string& What) {
    // In the main block, before the engine runs, nothing holds the object yet.
    if (!FCallout || !(FFrames > 0 || (FEngine && FEngine->Running))) return false;
    NoteRefusal(What);
    // A script may free the same object twice. A second entry would lead to a second delete, so
    // the object is listed once, though each attempt is noted.
    if (std::find(FDeferredFrees.begin(), FDeferredFrees.end(), Obj) == FDeferredFrees.end()) {
        FDeferredFrees.push_back(Obj);
        // Asks the object to tell the report when it is destroyed, so that Notification can strike
        // it from the waiting list.
        FreeNotification(Obj);
    }
    return true;
}

// The answer is true in every case, which lets the refusing methods return the call directly.
bool TdudReport::NoteRefusal(const std::string& What) {
    NoteError(What + kNotWhilePreparing);
    return true;
}

void TdudReport::NoteError(const std::string& Line) {
    // During a run, lines go to the late list, because the reload at the end of PrepareReport puts
    // back the main list as it stood before.
    if (Preparing()) {
        FLateErrors->Add(Line);
        return;
    }
    // The first note of a frame throws out errors left from earlier work, and later ones are added
    // to it: two refusals in one frame leave exactly two lines if their texts differ. The flag
    // also tells CallAuthor that there is something to report.
    if (!FFrameRefused) FErrors->Clear();
    FFrameRefused = true;
    FErrors->Add(Line);
}

bool TdudReport::RefuseOutsideThePage(const std::string& What) {
    NoteError(What + kOnlyOnThePage);
    return true;
}

// The gate through which author code runs: it marks the callout, applies the time limit and the
// memory budget, and decides where errors end up. For MainBlock and Run an exception passes on to
// the caller and the answer is false. For Outside it is caught and noted here, and true means a
// waiting script was stopped.
bool TdudReport::CallAuthor(const std::function<void()>& Call, TdudAuthorCall Kind) {
    // Read before the frame below is made, since the frame raises FFrames itself.
    const bool outermost = FFrames == 0;
    bool stopped = false;
    {
        // Before the engine runs nothing holds the template's objects: a
        // Free there frees at once.
        std::optional<TdudReportFrame> frame;
        if (Kind != TdudAuthorCall::MainBlock) frame.emplace(*this);
        TdudReportCallout author(this, true);
        // Left empty when the limit is 0, so the call then runs without a time limit.
        std::optional<TsxTimeLimit> limit;
        if (const int ms = ScriptTimeLimitMs(); ms > 0) limit.emplace(std::chrono::milliseconds(ms));
        // The run's memory budget counts here too, beside the time limit,
        // so that no call escapes either.
        TsxBudgetScope budget(FScript->MemoryBudget());
        if (Kind != TdudAuthorCall::Outside) {
            Call();
            return false;
        }
        try {
            Call();
        } catch (const std::exception& e) {
            // The text is taken at once, together with the script position if there is one, before
            // the scopes around this call end.
            std::string line = e.what();
            if (!FScript->ErrorPos().empty()) line += " " + FScript->ErrorPos();
            NoteError(line);
            // A run or a handler of the script that waits for this call (a
            // window it shows modally) goes no further.
            if (Preparing()) SetTerminated(true);
            // The failed call is over by now, so a script that still counts as running is an outer
            // one waiting for it.
            stopped = FScript->IsRunning() || FScript->ProgRunning() != nullptr;
            if (stopped) FScript->Terminate();
        }
    }
    // Stands after the inner block so that the frame has ended and deferred objects are gone
    // before the message is shown. During a run nothing is shown here; PrepareReport reports at
    // its end.
    if (outermost && !Preparing() && FFrameRefused) ReportErrors();
    return stopped;
}

void TdudReport::ReleaseWhenFree() {
    if (Held()) return;
    // Each one leaves the list as it goes (Notification), and so do the
    // objects under it.
    while (!FDeferredFrees.empty()) {
        TComponent* c = FDeferredFrees.front();
        // Taken off the list before the delete, so that a release started by the object's own
        // destruction cannot pick it again. The loop asks for the front anew each time because a
        // delete may remove further entries.
        FDeferredFrees.erase(FDeferredFrees.begin());
        // The link stays up to the end: the report may refer to it
        // otherwise (its DataSet, its data set list), which the delete
        // clears through Notification.
        delete c;
    }
}

void TdudReport::ReadScriptTimeLimit() {
    // A new run: its script's values count against a budget of their own.
    int megabytes = FEngineOptions->ScriptMemoryLimit;
    if (megabytes <= 0) {
        std::string error;
        megabytes = dudScriptMemoryLimitSetting(error);
        // Goes to the late list on purpose: in the main list it would keep PrepareReport from
        // starting the run. This way the run goes on with the default, the message appears at the
        // end, and PrepareReport answers false.
        if (!error.empty()) FLateErrors->Add(error);
    }
    // The cast must come before the shift: 4096 MB is 2^32 bytes, more than an int can hold.
    FScript->MemoryBudget()->Start(static_cast<std::size_t>(megabytes) << 20);
    // A limit set in the report itself, 0 included, overrides the user's setting, which is then
    // not read at all.
    if (FEngineOptions->ScriptTimeLimit >= 0) return;
    std::string error;
    FScriptLimitMs = dudScriptTimeLimitSetting(error);
    if (!error.empty()) FLateErrors->Add(error);
}

int TdudReport::ScriptTimeLimitMs() {
    if (FEngineOptions->ScriptTimeLimit >= 0) return FEngineOptions->ScriptTimeLimit;
    // A negative value stands for "not read yet". Once read, the setting is kept until the next
    // run reads the file again.
    if (FScriptLimitMs < 0) {
        std::string error; // reported by the next run, which reads it again
        FScriptLimitMs = dudScriptTimeLimitSetting(error);
    }
    return FScriptLimitMs;
}

void TdudReport::KeepResponsive() {
    // A script running now lets the window answer through its poll, whose
    // time does not count against the script's limit.
    if (!FPolling && (FScript->IsRunning() || FScript->ProgRunning())) return;
    ProcessPendingInput();
}

void TdudReport::ProcessPendingInput() {
    if (!Preparing() || FEngineOptions->EnableThreadSafe || (!Preview && !FProgress)) return;
    const long long now = SteadyMs();
    // Callers may ask as often as they like; input is handled at most once in 50 ms, and other
    // calls cost little more than a look at the clock.
    if (now - FLastInputMs < kInputIntervalMs) return;
    // Windows take their input on the main thread alone, so a report prepared on another thread
    // leaves them be.
    if (!platform::Dispatcher::Instance().IsMainThread()) return;
    if (Preview)
        Preview->ProcessPendingInput();
    else
        FProgress->ProcessPendingInput();
    if (FProgress && FProgress->Terminated()) SetTerminated(true);
    // The clock is read again because handling input can take long. If it starts at 1000 and lasts
    // 200 ms, the next turn comes at 1250 at the earliest; counted from the start, it would be due
    // again at once and the report would hardly advance.
    FLastInputMs = SteadyMs();
}

bool TdudReport::PrepareReport(bool ClearLastReport) {
    // A run inside a run (a host's callback, the report's own script) would
    // free the template the outer one holds.
    if (RefuseWhilePreparing("Report.PrepareReport")) return false;
    ReleaseEarlierRunObjects();
    if (ClearLastReport && PreviewPages()) PreviewPages()->Clear();
    if (Preview) Preview->Init(this, PreviewPages());
    FErrors->Clear();
    FLateErrors->Clear();
    FTerminated = false;
    bool result = false;
    ReadScriptTimeLimit();
    // Must follow ReadScriptTimeLimit, which may just have taken a new value from the settings
    // file.
    FExpressionCache->TimeLimitMs = ScriptTimeLimitMs();

    // Checked before anything starts: one unconnected data set keeps the run from beginning, and
    // all of them are listed in a single report of errors.
    for (int i = 0; i < FDataSets->Count(); ++i) {
        TdudDataSetItem* item = FDataSets->Items(i);
        if (!item->DataSet()) FErrors->Add(Format(dudResources().Get("clDSNotExist"), {item->DataSetName()}));
    }

    if (FErrors->Count() == 0) {
        const std::string password = FReportOptions->Password;
        std::unique_ptr<TStream> keeping;
        std::string tempFile;
        int splicingLine = FPrintOptions->SplicingLine;
        const bool destroyForms = FEngineOptions->DestroyForms;
        // The run works on the template's own objects and may change them. With DestroyForms the
        // whole template is stored first, in a file or in memory, and loaded again afterwards.
        if (destroyForms) {
            if (FEngineOptions->UseFileCache) {
                tempFile = dudCreateTempFile(FEngineOptions->TempDir);
                keeping = std::make_unique<TFileStream>(tempFile, fmOpenReadWrite);
            } else {
                keeping = std::make_unique<TMemoryStream>();
            }
            // The copy is written without the password. The real one is put back right after the
            // save, and again after the reload, which knows nothing of it.
            FReportOptions->Password.clear();
            SaveToStream(*keeping, true, false, true);
            FReportOptions->Password = password;
        }

        bool closeWindow = false;
        try {
            // Made inside the try block, so it has ended by the time a handler below adds the
            // error: the report no longer counts as preparing, and the preview has been told.
            TdudPreparingScope preparing(*this);
            if (OnBeginDoc) CallAuthor([this] { OnBeginDoc(this); }, TdudAuthorCall::MainBlock);
            if (PrepareScript()) {
                if (OnAfterScriptCompile)
                    CallAuthor([this] { OnAfterScriptCompile(this); }, TdudAuthorCall::MainBlock);
                if (FScript->Statement() && FScript->Statement()->Count() > 0)
                    CallAuthor([this] { FScript->Execute(); }, TdudAuthorCall::MainBlock);
                if (!FTerminated) {
                    if (!FEngine) throw Exception("No report engine is available");
                    if (FEngine->Run(true, false, nullptr)) {
                        if (OnEndDoc) CallAuthor([this] { OnEndDoc(this); }, TdudAuthorCall::Run);
                        result = true;
                    } else {
                        // A run that the engine gave up closes its window, but only after the
                        // preparing scope has ended. A run that fails with an exception does not
                        // come here, so its window stays open.
                        closeWindow = Preview != nullptr;
                    }
                }
            }
        } catch (const std::exception& e) {
            std::string line = e.what();
            if (!FScript->ErrorPos().empty()) line += " " + FScript->ErrorPos();
            FErrors->Add(line);
        }
        // Once the run is over: the window it was prepared into closes
        // only when it no longer waits for the run.
        if (closeWindow && Preview) Preview->ClosePreviewWindow();

        if (destroyForms) {
            // Loading the template may change the error list, so the run's errors are kept as text
            // and put back afterwards.
            std::string errors = FErrors->Text();
            // Duplex is read after the run, so a value set during the run outlives the reload.
            // SplicingLine was read before the run and goes back to that earlier value.
            TdudDuplexMode duplex = FPrintOptions->Duplex;
            keeping->SetPosition(0);
            Reloading = true;
            try {
                LoadFromStream(*keeping);
            } catch (...) {
                // The reload reports its own problems; the run's stay below.
            }
            Reloading = false;
            FReportOptions->Password = password;
            FPrintOptions->SplicingLine = splicingLine;
            FPrintOptions->Duplex = duplex;
            // Closes the stream before its file is removed. A file that cannot be removed is not
            // reported.
            keeping.reset();
            if (!tempFile.empty()) {
                std::error_code ec;
                std::filesystem::remove(tempFile, ec);
            }
            FErrors->SetText(errors);
        }
    }

    for (int i = 0; i < FLateErrors->Count(); ++i)
        FErrors->Add((*FLateErrors)[i]);
    FLateErrors->Clear();
    // Any error makes the result false, even if the engine finished all the pages; those pages are
    // not taken away here.
    if (FErrors->Count() > 0) {
        result = false;
        ReportErrors();
    }
    return result;
}

// Runs the engine for one page without compiling or executing the script's main block. Errors stay
// in the list for the caller, since ReportErrors is not called here.
bool TdudReport::PreparePage(TdudPage* APage) {
    if (RefuseWhilePreparing("Report.PreparePage")) return false;
    FErrors->Clear();
    FLateErrors->Clear();
    ReadScriptTimeLimit();
    FExpressionCache->TimeLimitMs = ScriptTimeLimitMs();
    // Declared ahead of the preparing scope and therefore run after it, on each way out, so lines
    // noted while that scope closes are moved over as well.
    platform::ScopeExit late([this] {
        for (int i = 0; i < FLateErrors->Count(); ++i)
            FErrors->Add((*FLateErrors)[i]);
        FLateErrors->Clear();
    });
    TdudPreparingScope preparing(*this);
    if (FEngine) FEngine->ClearNotifyList();
    std::optional<framework::handles::DomainScope> domain(FScript->HandleDomain());
    // Walks a copy of the list, because the calls in the loop may make the report build its list
    // anew.
    for (TdudComponent* c : std::vector<TdudComponent*>(AllObjects())) {
        if (auto* pic = dynamic_cast<TdudPictureView*>(c)) pic->PictureChanged = true;
        c->BeforeStartReport();
        if (!FScriptObjectsAdded && !c->IsAncestor()) {
            // A name the script already knows is pointed at the present object; adding it again
            // would declare it twice.
            TsxCustomVariable* v = FScript->FindLocal(c->Name());
            if (v)
                SetScriptVar(c->Name(), c);
            else
                FScript->AddObject(c->Name(), c);
        }
    }
    if (!FScriptObjectsAdded) UpdateGlobalScritVars();
    domain.reset();
    return FEngine ? FEngine->Run(false, false, APage) : false;
}

namespace {
std::function<void(TdudReport*, const std::string&)>& SelectPrinterHook() {
    static std::function<void(TdudReport*, const std::string&)> hook;
    return hook;
}
} // namespace

void dudSetSelectPrinterHook(std::function<void(TdudReport*, const std::string&)> Hook) {
    SelectPrinterHook() = std::move(Hook);
}

void TdudReport::SelectPrinter() {
    // Without a hook nothing happens, so a program that has no printer selection needs no special
    // case.
    if (SelectPrinterHook()) SelectPrinterHook()(this, FPrintOptions->Printer);
}

bool TdudReport::Print() {
    // The pages being made are no pages to print yet; the preview's own
    // pages print from its handlers.
    if (Preparing() && RefuseWhilePreparing("Report.Print")) return false;
    // Keeps the report held for as long as printing lasts: author code called meanwhile can
    // neither change nor free the objects in use, and frees it asked for are carried out when the
    // frame ends.
    TdudReportFrame printing(*this);
    return PreviewPages() ? PreviewPages()->Print() : false;
}

bool TdudReport::Export(TObject* Filter) {
    if (Preparing() && RefuseWhilePreparing("Report.Export")) return false;
    TdudReportFrame exporting(*this);
    return PreviewPages() ? PreviewPages()->Export(Filter) : false;
}

// Calls the script procedure EventName with Obj as its one argument. An empty name does nothing,
// and so does a call while the engine is not running, unless RunAlways is set. With
// CallerTakesFailure an exception reaches the caller.
void TdudReport::DoNotifyEvent(TObject* Obj, const std::string& EventName, bool RunAlways,
                               bool CallerTakesFailure) {
    if (EventName.empty()) return;
    if (!RunAlways && !(FEngine && FEngine->Running)) return;
    Variant args = VarArrayOf({ScriptObject(Obj)});
    CallAuthor([&] { FScript->CallFunction(EventName, args, true); },
               CallerTakesFailure ? TdudAuthorCall::Run : RunOrOutside());
}

void TdudReport::DoParamEvent(const std::string& EventName, Variant& Params, bool RunAlways) {
    if (EventName.empty()) return;
    if (!RunAlways && !(FEngine && FEngine->Running)) return;
    CallAuthor([&] { FScript->CallFunction1(EventName, Params, true); }, RunOrOutside());
}

bool TdudReport::DoWindowEvent(const std::string& EventName, Variant& Params) {
    if (EventName.empty()) return false;
    // Remembered so that the answer covers this event alone: if the run had been stopped before,
    // the flag is up after the call too, yet the event did not cause it.
    const bool runStopped = Preparing() && FTerminated;
    const bool scriptStopped =
        CallAuthor([&] { FScript->CallFunction1(EventName, Params, true); }, TdudAuthorCall::Outside);
    return scriptStopped || (!runStopped && Preparing() && FTerminated);
}

// The host's handler comes first and the script's event second, so the script sees what the host
// has set. An object that is neither a view nor a band gets the host's handler only.
void TdudReport::DoBeforePrint(TdudReportComponent* c) {
    if (OnBeforePrint) CallAuthor([&] { OnBeforePrint(c); }, RunOrOutside());
    if (auto* v = dynamic_cast<TdudView*>(c))
        DoNotifyEvent(c, v->OnBeforePrint);
    else if (auto* b = dynamic_cast<TdudBand*>(c))
        DoNotifyEvent(c, b->OnBeforePrint);
}

void TdudReport::DoAfterPrint(TdudReportComponent* c) {
    if (OnAfterPrint) CallAuthor([&] { OnAfterPrint(c); }, RunOrOutside());
    if (auto* v = dynamic_cast<TdudView*>(c))
        DoNotifyEvent(c, v->OnAfterPrint);
    else if (auto* b = dynamic_cast<TdudBand*>(c))
        DoNotifyEvent(c, b->OnAfterPrint);
}

// Does the same as the version above for a caller that already has a view, without the casts.
void TdudReport::DoAfterPrint(TdudView* v) {
    if (OnAfterPrint) CallAuthor([&] { OnAfterPrint(v); }, RunOrOutside());
    DoNotifyEvent(v, v->OnAfterPrint);
}

// ---- Settings ----------------------------------------------------------------------------------

std::string TdudReport::GetApplicationFolder() {
    if (IsDesigning()) {
        std::error_code ec;
        // If the current folder cannot be determined the error is swallowed and the path is empty.
        return IncludeTrailingPathDelimiter(std::filesystem::current_path(ec).string());
    }
    return GetAppPath();
}

std::unique_ptr<TCustomIniFile> TdudReport::GetIniFile() {
    // The prefix is ten characters long. "\Software\App\Reports" becomes
    // .config/Software/App/Reports.ini below the home folder; any other value is used as a file
    // name just as it stands.
    if (IniFile.compare(0, 10, "\\Software\\") == 0) {
        // A settings key becomes a file in the user's settings folder.
        std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
        std::string path = home + "/.config" + ChangeChars(IniFile, '\\', '/') + ".ini";
        std::error_code ec;
        std::filesystem::create_directories(ExtractFilePath(path), ec);
        return std::make_unique<TIniFile>(path);
    }
    return std::make_unique<TIniFile>(IniFile);
}

// ---- Engine start-up ------------------------------------------------------------------------------

void dudInitializeReportEngine() {
    // Declaring the classes looks classes up again: a nested call while the
    // first one runs on this thread returns at once.
    static thread_local bool running = false;
    // Without this test the nested call would enter the initialisation of the static below while
    // it is still running on the same thread, which the language leaves undefined. The flag is
    // kept per thread, so other threads go on to the static and wait there until it is complete.
    if (running) return;
    running = true;
    // Also runs when a step throws. The static then counts as not yet initialised, and the next
    // call tries again from the start.
    platform::ScopeExit reset([] { running = false; });
    static bool done = [] {
        TPicture::RegisterFileFormat("PNG_OLD", "Portable Network Graphics",
                                     [] { return std::make_unique<TPngImage>(); });
        gui::RegisterCursor(dudCrHand, gui::TCursorShape::OpenHand);
        gui::RegisterCursor(dudCrZoom, gui::TCursorShape::Magnifier);
        gui::RegisterCursor(dudCrFormat, gui::TCursorShape::FormatBrush);
        // Declaring each class registers it for streaming by name.
        const TdudClassInfo* classes[] = {
            TdudChild::StaticClassInfo(),         TdudColumnFooter::StaticClassInfo(),
            TdudColumnHeader::StaticClassInfo(),  TdudCustomMemoView::StaticClassInfo(),
            TdudMasterData::StaticClassInfo(),    TdudDetailData::StaticClassInfo(),
            TdudSubdetailData::StaticClassInfo(), TdudDataBand4::StaticClassInfo(),
            TdudDataBand5::StaticClassInfo(),     TdudDataBand6::StaticClassInfo(),
            TdudFooter::StaticClassInfo(),        TdudFrame::StaticClassInfo(),
            TdudGroupFooter::StaticClassInfo(),   TdudGroupHeader::StaticClassInfo(),
            TdudHeader::StaticClassInfo(),        TdudHighlight::StaticClassInfo(),
            TdudLineView::StaticClassInfo(),      TdudMemoView::StaticClassInfo(),
            TdudOverlay::StaticClassInfo(),       TdudPageFooter::StaticClassInfo(),
            TdudPageHeader::StaticClassInfo(),    TdudPictureView::StaticClassInfo(),
            TdudReport::StaticClassInfo(),        TdudReportPage::StaticClassInfo(),
            TdudReportSummary::StaticClassInfo(), TdudReportTitle::StaticClassInfo(),
            TdudShapeView::StaticClassInfo(),     TdudSubreport::StaticClassInfo(),
            TdudSysMemoView::StaticClassInfo(),   TdudStyleItem::StaticClassInfo(),
            TdudNullBand::StaticClassInfo(),      TdudCustomLineView::StaticClassInfo(),
            TdudDataPage::StaticClassInfo(),      TdudUserDataSet::StaticClassInfo(),
            TdudDataSetItem::StaticClassInfo(),   TdudVariable::StaticClassInfo(),
            TdudFormat::StaticClassInfo(),        TdudBrushFill::StaticClassInfo(),
            TdudGradientFill::StaticClassInfo(),  TdudGlassFill::StaticClassInfo(),
            TdudDBDataset::StaticClassInfo(),     TdudDMPPage::StaticClassInfo(),
            TdudDMPMemoView::StaticClassInfo(),   TdudDMPLineView::StaticClassInfo(),
            TdudDMPCommand::StaticClassInfo(),    TdudDialogPage::StaticClassInfo(),
            TdudDialogControl::StaticClassInfo(),
        };
        (void)classes;
        dudBands();
        dudResources().UpdateFSResources();
        // Called for its effect alone: the first call creates the shared object, so it exists once
        // start-up is done.
        dudFR2Events();
        dudGlobalVariables();
        dudDataSetList();
        return true;
    }();
    (void)done;
}
