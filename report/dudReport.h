// The report object: its four option objects, its script and expression
// evaluation, its data sets, variables and styles, preparing and printing,
// and loading, saving and inheriting templates.
//
// Where the classes of this folder live:
//   dudAggregate.h       TdudAggregateItem, TdudAggregateList
//   dudBands.h           TdudBand, TdudReportTitle, TdudReportSummary, TdudPageHeader, TdudPageFooter, ...
//   dudComponents.h      TdudObjectsNotifyList, TdudExtraValue, TdudInteractiveEventsParams, TdudEventObject,
//                        TdudSelectedObjectsList, ...
//   dudDBSet.h           TdudDBDataset
//   dudDMP.h             TdudDMPPage, TdudDMPMemoView, TdudDMPLineView, TdudDMPCommand
//   dudDataSets.h        TdudDialogComponent, TdudDataSet, TdudUserDataSet, TdudCustomDBDataSet,
//                        TdudDBComponents, ...
//   dudDialogPage.h      TdudDialogForm, TdudDialogPage, TdudDialogControl
//   dudDrawText.h        TdudDrawText
//   dudEngine.h          TdudShiftEngine, TdudHeaderListItem, TdudHeaderList, TdudEngine
//   dudFrames.h          TdudFrameLine, TdudFrame, TdudCustomFill, TdudBrushFill, TdudGradientFill, ...
//   dudHTMLTags.h        TdudHTMLTag, TdudHTMLTags, TdudHTMLTagsList
//   dudIOTransports.h    TdudNode, TdudCustomIOTransport, TdudIOTransportFile, TdudFileDialogRequest,
//                        TdudFileDialogAnswer, ...
//   dudInPlaceEditors.h  TdudInPlaceEditorClass, TdudInPlaceEditor, TdudComponentEditorsManager,
//                        TdudComponentEditorsList, TdudComponentEditorsRegItem, ...
//   dudPlugins.h         TdudCustomExportFilter, TdudSaveToCompressedFilter, TdudCustomCompressor,
//                        TdudCustomCrypter
//   dudPostProcessor.h   TdudMacrosItem, TdudPostProcessor
//   dudReport.h          TdudEngineOptions, TdudPreviewOptions, TdudPrintOptions, TdudReportOptions,
//                        TdudCustomOutline, ...
//   dudRes.h             TdudResources
//   dudStorage.h         TdudCollectionItem, TdudCollection, TdudArray, TdudBaseArray, TdudExtArrayBase, ...
//   dudThreadSync.h      TdudThreadSynchronizer
//   dudTypInfo.h         TdudEnumInfo, TdudPropInfo, TdudClassInfo
//   dudUtils.h           TdudRect, TdudRectArea
//   dudVariables.h       TdudDataSetItem, TdudReportDataSets, TdudVariable, TdudVariables, TdudStyleItem,
//                        ...
//   dudVectorCanvas.h    TVector_ExtTextOut, TVector_ExtTextOutW, TVector_ExtTextOutA, TVectorCanvas
//   dudViews.h           TdudHyperlink, TdudObjectProcessing, TdudHighlight, TdudHighlightCollection,
//                        TdudFormat, ...
//   dudWideStrings.h     TdudWideStrings
//   dudXML.h             TdudXMLItem, TdudXMLReader, TdudXMLWriter, TdudXMLDocument
//   dudXMLSerializer.h   TdudFixupItem, TdudXMLSerializer
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/DateTime.h"
#include "framework/Filer.h"
#include "framework/Strings.h"
#include "report/dudBands.h"

class TPicture;
class TdudPictureView;
namespace framework {
class ClassInfo;
}
class TsxScript;
class TsxMethodHelper;
class TsxCustomVariable;
class TdudReport;
class TdudReportDataSets;
class TdudVariables;
class TdudStyles;
class TdudXMLSerializer;
class TCustomIniFile;
class TThread;
class TdudCustomIOTransport;
class TWinControl;
struct TdudInteractiveEventsParams;

enum TdudSilentMode { simMessageBoxes, simSilent, simReThrow };
enum TdudZoomMode { zmDefault, zmWholePage, zmPageWidth, zmManyPages };
enum TdudPreviewButton {
    pbPrint,
    pbLoad,
    pbSave,
    pbExport,
    pbZoom,
    pbFind,
    pbOutline,
    pbPageSetup,
    pbTools,
    pbEdit,
    pbNavigator,
    pbExportQuick,
    pbNoClose,
    pbNoFullScreen,
    pbNoEmail,
    pbCopy,
    pbPaste,
    pbSelection,
    pbInplaceEdit
};
using TdudPreviewButtons = TdudSet;
enum TdudPrintMode { pmDefault, pmSplit, pmJoin, pmScale };
enum TdudPrintPages { ppAll, ppOdd, ppEven };
enum TdudProgressType { ptRunning, ptExporting, ptPrinting };
enum TdudInheriteMode { imDefault, imDelete, imRename };
enum TdudFileAccess { faRead, faWrite };

inline constexpr TdudPreviewButtons dudDefaultPreviewButtons = 0x28FFF;

// ---- Options -------------------------------------------------------------------------

// How a run behaves.
class TdudEngineOptions : public TPersistent {
public:
    TdudEngineOptions();
    const char* ClassName() const noexcept override { return "TdudEngineOptions"; }
    static const TdudClassInfo* StaticClassInfo();

    bool ConvertNulls = true;
    bool DoublePass = false;
    int MaxMemSize = 10;
    bool PrintIfEmpty = true;
    TdudSilentMode NewSilentMode = simMessageBoxes;
    std::string TempDir;
    bool UseFileCache = false;
    bool IgnoreDevByZero = false;
    bool IgnoreExprError = false;
    bool DestroyForms = true;
    bool EnableThreadSafe = false;
    bool UseGlobalDataSetList = true;
    TThread* ReportThread = nullptr;
    // Milliseconds a script of the report may run at a time (its main
    // block, one event handler, one expression): past it the script stops
    // with an error of the run. 0: no limit; -1: as the user's report
    // settings say (see dudScriptTimeLimitSetting). A host's setting, never
    // a template's: not stored, kept by every load.
    int ScriptTimeLimit = -1;
    // Megabytes the values of the report's script may hold in all during
    // one run (see TsxMemoryBudget): past it the script stops with an
    // error of the run. 0: as the user's report settings say (see
    // dudScriptMemoryLimitSetting). A host's setting, as ScriptTimeLimit.
    int ScriptMemoryLimit = 0;

    bool SilentMode() const { return NewSilentMode == simSilent; }
    void SetSilentMode(bool Value) { NewSilentMode = Value ? simSilent : simMessageBoxes; }
    void Clear();
    void Assign(const TPersistent* Source) override;
    // The host's side of the options: NewSilentMode, UseFileCache,
    // DestroyForms, EnableThreadSafe, UseGlobalDataSetList,
    // ScriptTimeLimit and ScriptMemoryLimit.
    void AssignThreadProps(const TdudEngineOptions& Source);
};

// How the preview window looks and behaves.
class TdudPreviewOptions : public TPersistent {
public:
    TdudPreviewOptions();
    const char* ClassName() const noexcept override { return "TdudPreviewOptions"; }
    static const TdudClassInfo* StaticClassInfo();

    bool AllowEdit = true;
    bool AllowPreviewEdit = true;
    TdudPreviewButtons Buttons = dudDefaultPreviewButtons;
    bool DoubleBuffered = true;
    bool Maximized = true;
    bool MDIChild = false;
    bool Modal = true;
    bool OutlineExpand = true;
    bool OutlineVisible = false;
    int OutlineWidth = 120;
    int PagesInCache = 50;
    bool ThumbnailVisible = false;
    bool ShowCaptions = false;
    double Zoom = 1;
    TdudZoomMode ZoomMode = zmDefault;
    bool PictureCacheInFile = false;
    bool RTLPreview = false;

    void Clear();
    void Assign(const TPersistent* Source) override;
};

// What and where to print.
// The most copies of a report one print makes, as the print dialog offers
// them: each copy prints every page again.
inline constexpr int dudMaxCopies = 1000;

class TdudPrintOptions : public TPersistent {
public:
    TdudPrintOptions();
    const char* ClassName() const noexcept override { return "TdudPrintOptions"; }
    static const TdudClassInfo* StaticClassInfo();

    int Copies = 1;
    bool Collate = true;
    std::string PageNumbers;
    std::string Printer;
    TdudPrintMode PrintMode = pmDefault;
    int PrintOnSheet = 0;
    TdudPrintPages PrintPages = ppAll;
    bool Reverse = false;
    bool ShowDialog = true;
    bool SwapPageSize = false;
    TdudDuplexMode Duplex = dmNone;
    int SplicingLine = 3;
    int PagesOnSheet = 0;
    std::string PrintToFileName;

    void Clear();
    void Assign(const TPersistent* Source) override;
};

// Descriptive data of a template, its password and connection name.
class TdudReportOptions : public TPersistent {
public:
    explicit TdudReportOptions(TdudReport* AReport = nullptr);
    ~TdudReportOptions() override;
    const char* ClassName() const noexcept override { return "TdudReportOptions"; }
    static const TdudClassInfo* StaticClassInfo();

    std::string Author;
    bool Compressed = false;
    TDateTime CreateDate = 0;
    std::string InitString;
    std::string Name;
    TDateTime LastChange = 0;
    std::string Password;
    std::string VersionBuild, VersionMajor, VersionMinor, VersionRelease;
    std::string PrevPassword;
    std::string HiddenPassword;
    bool Info = false;
    TdudReport* Report() const { return FReport; }

    const std::string& ConnectionName() const { return FConnectionName; }
    void SetConnectionName(const std::string& Value);
    TStringList& Description() { return *FDescription; }
    TPicture& Picture() { return *FPicture; }

    void Clear();
    void Assign(const TPersistent* Source) override;
    // Passes for no password, the previous or the hidden one; otherwise asks
    // through the password prompt (none here) and reports "Invalid password".
    bool CheckPassword();

private:
    TdudReport* FReport;
    std::string FConnectionName;
    std::unique_ptr<TStringList> FDescription;
    std::unique_ptr<TPicture> FPicture;
};

// Asks the user for a template password (no prompt by default: the check
// then fails).
using TdudPasswordPrompt = std::function<bool(std::string& Password)>;
void dudSetPasswordPrompt(TdudPasswordPrompt Prompt);

// What inheriting a template does with objects whose names the template
// already has: asked of the user when the mode is imDefault.
enum TdudDuplicatesAnswer { daCancel, daDelete, daRename };
// May raise an error where nobody can be asked; the inheritance is then
// not carried out. Without a prompt (no windows linked) duplicates are
// renamed, so nothing is lost.
using TdudInheritPrompt = std::function<TdudDuplicatesAnswer()>;
void dudSetInheritPrompt(TdudInheritPrompt Prompt);

// ---- Engine and prepared pages as the report sees them ---------------------------------

class TdudPostProcessor;
class TdudCustomPreviewPages;

// Whether AddPage moves on to the next existing page (apWriteOver, as
// vertical bands do when they revisit their pages) or starts a new one.
enum TdudAddPageAction { apWriteOver, apAdd };
class TdudCustomEngine;
class TdudXMLItem;

// The report's table of contents as the engine and scripts build it: a
// tree of entries (text, page, top) with a current entry. AddItem appends
// under the current entry and descends into the new one; LevelUp and
// LevelRoot climb back. Implemented by the prepared pages.
class TdudCustomOutline : public TPersistent {
public:
    explicit TdudCustomOutline(TdudCustomPreviewPages* APreviewPages) : FPreviewPages(APreviewPages) {}
    const char* ClassName() const noexcept override { return "TdudCustomOutline"; }

    virtual int GetCount() = 0;
    virtual void AddItem(const std::string& Text, int Top) = 0;
    virtual void DeleteItems(TdudXMLItem* From) = 0;
    virtual void LevelDown(int Index) = 0;
    virtual void LevelRoot() = 0;
    virtual void LevelUp() = 0;
    // Page and Top are written only when the entry carries them.
    virtual void GetItem(int Index, std::string& Text, int& Page, int& Top) = 0;
    virtual void ShiftItems(TdudXMLItem* From, int NewTop) = 0;
    virtual TdudXMLItem* GetCurPosition() = 0;

    TdudCustomEngine* Engine() const;
    TdudCustomPreviewPages* PreviewPages() const { return FPreviewPages; }
    TdudXMLItem* CurItem() const { return FCurItem; }

protected:
    TdudXMLItem* FCurItem = nullptr;
    TdudCustomPreviewPages* FPreviewPages;
};

// The prepared pages of one run (implemented by the preview module). The
// engine writes through the operations below; the page-attribute hooks do
// nothing unless the store keeps such attributes. Owns the dictionary of
// deferred values (PostProcessor).
class TdudCustomPreviewPages : public TObject {
public:
    TdudCustomPreviewPages();
    ~TdudCustomPreviewPages() override;
    const char* ClassName() const noexcept override { return "TdudCustomPreviewPages"; }
    virtual void Clear() = 0;
    virtual int Count() = 0;
    virtual int CurPage() = 0;
    virtual int GetLogicalPageNo() = 0;
    virtual int GetLogicalTotalPages() = 0;
    virtual bool Print() = 0;
    virtual bool Export(TObject* Filter) {
        (void)Filter;
        return false;
    }
    virtual TdudCustomOutline* Outline() { return nullptr; }
    // Writes an object changed on a prepared page back to its page.
    virtual void ModifyObject(TdudComponent* Component) { (void)Component; }
    // The report whose pages these are.
    virtual TdudReport* Report() const { return nullptr; }
    // The engine whose runs fill these pages.
    virtual TdudCustomEngine* Engine() const { return nullptr; }
    // The page of the anchor of that text (1-based), or 0.
    virtual int GetAnchorPage(const std::string& Text) {
        (void)Text;
        return 0;
    }

    // ---- What the engine writes and reads back while it builds pages
    virtual int GetCount() = 0;
    virtual TdudReportPage* GetPage(int Index) = 0;
    virtual void Initialize() = 0;
    virtual void AddObject(TdudComponent* Obj) = 0;
    virtual void AddPage(TdudReportPage* Page) = 0;
    virtual void AddSourcePage(TdudReportPage* Page) = 0;
    virtual void AddToSourcePage(TdudComponent* Obj) = 0;
    virtual void BeginPass() = 0;
    virtual void ClearFirstPassPages() = 0;
    virtual void CutObjects(int APosition) = 0;
    virtual void DeleteObjects(int APosition) = 0;
    virtual void DeleteAnchors(int From) = 0;
    virtual void Finish() = 0;
    virtual void IncLogicalPageNumber() = 0;
    virtual void ResetLogicalPageNumber() = 0;
    virtual void PasteObjects(double X, double Y) = 0;
    virtual void ShiftAnchors(int From, int NewTop) = 0;
    virtual void AddPicture(TdudPictureView* Picture) = 0;
    virtual bool BandExists(TdudBand* Band) = 0;
    virtual int GetCurPosition() = 0;
    virtual int GetAnchorCurPosition() = 0;
    virtual double GetLastY(double ColumnPosition = 0) = 0;
    // Top is the engine's current position (pixels).
    virtual void AddAnchor(const std::string& Text, double CurY) = 0;

    // ---- Page attributes, the current page and the dictionary
    virtual void SetCurPage(int Value) { (void)Value; }
    virtual void SetAddPageAction(TdudAddPageAction Value) { (void)Value; }
    virtual void UpdatePageDimensions(TdudReportPage* Page, double Width, double Height) {
        (void)Page, (void)Width, (void)Height;
    }
    virtual void UpdatePageDimension(int Index, double Width, double Height,
                                     TPrinterOrientation AOrientation) {
        (void)Index, (void)Width, (void)Height, (void)AOrientation;
    }
    virtual void UpdatePageLastColumn(int aColumn, double aColumnPos, bool aReset = false) {
        (void)aColumn, (void)aColumnPos, (void)aReset;
    }
    virtual void GetLastColumnPos(int& aColumn, double& ColumnPos) { aColumn = 0, ColumnPos = 0; }
    // The dictionary of deferred and duplicate-handled values.
    TdudPostProcessor* PostProcessor();

private:
    std::unique_ptr<TdudPostProcessor> FPostProcessor;
};

// The prepared reports of one report as the report sees them: the main
// one and further ones opened from it, exactly one current (implemented by
// the preview module's TdudPreviewPagesList). Owns its stores.
class TdudCustomPreviewPagesList : public TObject {
public:
    const char* ClassName() const noexcept override { return "TdudCustomPreviewPagesList"; }
    virtual TdudCustomPreviewPages* Current() const = 0;
    virtual TdudCustomPreviewPages* Main() const = 0;
    // A store not in the list is taken over first.
    virtual void SetCurrent(TdudCustomPreviewPages* Item) = 0;
    virtual void SetMain(TdudCustomPreviewPages* Item) = 0;
};

// The band-building engine as the report sees it (implemented by the
// engine unit).
class TdudCustomEngine : public TObject {
public:
    explicit TdudCustomEngine(TdudReport* AReport) : FReport(AReport) {}
    const char* ClassName() const noexcept override { return "TdudCustomEngine"; }
    TdudReport* Report() const { return FReport; }

    virtual bool Run(bool RunDialogs, bool ClearLastReport = false, TdudPage* APage = nullptr) = 0;
    virtual void SetPreviewPages(TdudCustomPreviewPages* Value) { FPreviewPages = Value; }
    TdudCustomPreviewPages* PreviewPages() const { return FPreviewPages; }
    virtual Variant GetAggregateValue(const std::string& Name, const std::string& Expression, TdudBand* Band,
                                      int Flags) {
        (void)Name, (void)Expression, (void)Band, (void)Flags;
        return Null();
    }
    virtual void ClearNotifyList() {}

    bool Running = false;
    bool FinalPass = true;
    TDateTime StartDate = 0;
    TDateTime StartTime = 0;
    int TotalPages = 0;
    int CurLine = 0;
    int CurLineThrough = 0;
    int CurTableRow = 0;
    int CurTableColumn = 0;

protected:
    TdudReport* FReport;
    TdudCustomPreviewPages* FPreviewPages = nullptr;
};

using TdudEngineFactory = std::function<std::unique_ptr<TdudCustomEngine>(TdudReport*)>;
using TdudPreviewPagesFactory = std::function<std::unique_ptr<TdudCustomPreviewPages>(TdudReport*)>;
using TdudPreviewPagesListFactory = std::function<std::unique_ptr<TdudCustomPreviewPagesList>(TdudReport*)>;
// The engine and prepared-pages classes every new report uses. A report
// keeps one store made by the pages factory when one is set, else a list of
// prepared reports made by the list factory.
void dudSetEngineFactory(TdudEngineFactory Factory);
void dudSetPreviewPagesFactory(TdudPreviewPagesFactory Factory);
void dudSetPreviewPagesListFactory(TdudPreviewPagesListFactory Factory);

// ---- Expression cache -----------------------------------------------------------------------

// Compiles one wrapper function per distinct expression text ("dud3f" N)
// in a script of its own and calls it.
class TdudExpressionCache {
public:
    explicit TdudExpressionCache(TsxScript* AMainScript);
    ~TdudExpressionCache();
    void Clear();
    // Evaluates Expression with Parent as the enclosing scope; ErrorMsg is
    // set instead of raising.
    void Calc(const std::string& Expression, std::string& ErrorMsg, Variant& Result, TsxScript* Parent);
    std::string ScriptLanguage = "PascalScript";
    // Milliseconds one evaluation's script may run (0: no limit); its
    // expiry is never taken for an error of the expression's own.
    int TimeLimitMs = 0;
    bool CaseSensitive() const;
    void SetCaseSensitive(bool Value);
    int Count() const;
    // The wrapper text compiled for the last new expression.
    const std::string& LastWrapper() const { return FLastWrapper; }

private:
    std::unique_ptr<TStringList> FExpressions;
    std::unique_ptr<TsxScript> FScript;
    TsxScript* FMainScript;
    std::string FLastWrapper;
};

// ---- Preview hooks -----------------------------------------------------------------------

// A preview control attached to a report (the preview module's): it is
// initialised with the report's current prepared report, follows the
// progress of a run and shows status texts.
class TdudCustomPreviewHost : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const noexcept override { return "TdudCustomPreviewHost"; }
    virtual void Init(TdudReport* Report, TdudCustomPreviewPages* Pages) = 0;
    virtual void UnInit() = 0;
    virtual void InternalOnProgressStart() {}
    // Progress is the number of the page being made, from 0.
    virtual void InternalOnProgress(int Progress) { (void)Progress; }
    virtual void InternalOnProgressStop() {}
    virtual void PreviewPagesChanged() {}
    virtual void SetStatusText(const std::string& Text, bool IsHint) { (void)Text, (void)IsHint; }
    // The report is being prepared into the control (from its script's main
    // block to the end of its run): the control's window refuses to close
    // and its Cancel stops the run meanwhile.
    virtual void SetPreparing(bool Value) { (void)Value; }
    // Lets the control's window take the input that waits (a Cancel click,
    // a repaint) while the report is prepared on the window's own thread;
    // the pages being made are not read meanwhile.
    virtual void ProcessPendingInput() {}
    // Closes the window the control sits in, when it has one (a run that
    // failed leaves nothing to show).
    virtual void ClosePreviewWindow() {}
};

// The progress window of a run, an export or a print job.
class TdudCustomProgressWindow {
public:
    virtual ~TdudCustomProgressWindow() = default;
    virtual void Show() = 0;
    virtual void SetMessage(const std::string& Text) = 0;
    // The user pressed Cancel.
    virtual bool Terminated() const = 0;
    // Lets the window take the input that waits (a Cancel click).
    virtual void ProcessPendingInput() {}
};
using TdudProgressWindowFactory = std::function<std::unique_ptr<TdudCustomProgressWindow>(TdudReport*)>;
// Set by the preview module: how progress windows and the preview window
// are made. Without them a report shows neither.
void dudSetProgressWindowFactory(TdudProgressWindowFactory Factory);
// Available tells whether a window can be shown from here now (a server
// without a display cannot); without it the factory is always used.
void dudSetPreviewWindowFactory(std::function<void(TdudReport*)> Factory,
                                std::function<bool()> Available = nullptr);

// ---- Designer plug point ------------------------------------------------------------------

// How a report reaches an interactive designer. The preview module installs
// these; they open a designer only while a designer class is registered
// (dudDesignerClass), and none is in this program: without one
// DesignReport and DesignReportInPanel do nothing and DesignPreviewPage
// answers false.
struct TdudDesignerHooks {
    // A designer class is registered.
    std::function<bool()> Available;
    // A designer is open now.
    std::function<bool()> IsOpen;
    // Makes the designer for the report and shows it: inside Panel when one
    // is given, else modally (freed before the call returns) or as a window
    // of its own.
    std::function<void(TdudReport* Report, bool Modal, bool MDIChild, TWinControl* Panel)> Design;
    // Makes the designer in its prepared-page mode, shows it modally and
    // answers whether the page was changed.
    std::function<bool(TdudReport* Report)> DesignPreviewPage;
    // Tell the designer open on Report, when there is one, that a data set
    // it shows went away, or that an object's fill was replaced (the
    // inspector shows the old one).
    std::function<void(TdudReport* Report)> UpdateDataTree;
    std::function<void(TdudReport* Report)> UpdateInspector;
};
void dudSetDesignerHooks(TdudDesignerHooks Hooks);
// What the report and its objects tell the designer open on Report; they
// do nothing without one (or without a report).
void dudDesignerUpdateDataTree(TdudReport* Report);
void dudDesignerUpdateInspector(TdudReport* Report);

// Compatibility callbacks a host layer may set; nothing here sets them.
struct TdudFR2Events {
    std::function<void(const std::string& Name, Variant& Value, bool& Assigned)> OnGetValue;
    std::function<void(TdudReport* Report)> OnPrepareScript;
    std::function<bool(TdudReport* Report, TStream& Stream)> OnLoad;
    std::function<Variant(const std::string& Name)> OnGetScriptValue;
};
TdudFR2Events& dudFR2Events();

// ---- Host callbacks ----------------------------------------------------------------------

using TdudGetValueEvent = std::function<void(const std::string& VarName, Variant& Value)>;
using TdudNewGetValueEvent = std::function<void(TObject* Sender, const std::string& VarName, Variant& Value)>;
using TdudUserFunctionEvent =
    std::function<Variant(const std::string& MethodName, std::vector<Variant>& Params)>;
using TdudProgressEvent =
    std::function<void(TdudReport* Sender, TdudProgressType ProgressType, int Progress)>;
using TdudBeforePrintEvent = std::function<void(TdudReportComponent* Sender)>;
using TdudLoadTemplateEvent = std::function<void(TdudReport* Report, const std::string& TemplateName)>;
using TdudGetCustomDataEvent = std::function<void(TdudXMLItem* XMLItem)>;
using TdudSetConnectionEvent = std::function<void(const std::string& ConnString)>;

// The report component: a tree of pages and bands, its options, data sets,
// variables, styles, script and error list.
//
// Life cycle: the constructor creates the owned objects and clears the
// report ("begin", "", "end." as script, the eleven system variables);
// the destructor frees the tree first, then the owned objects.
//
// Errors of a run are collected in Errors (sorted, each once) and reported
// once at the end through dudCommonErrorHandler as EngineOptions say;
// PrepareReport then answers false.
//
// One thread at a time uses a report.
class TdudReport : public TdudComponent {
public:
    explicit TdudReport(TComponent* AOwner);
    ~TdudReport() override;
    const char* ClassName() const noexcept override { return "TdudReport"; }
    static const TdudClassInfo* StaticClassInfo();
    TdudReport* AsReport() const override { return const_cast<TdudReport*>(this); }

    // ---- Owned objects
    TdudEngineOptions& EngineOptions() { return *FEngineOptions; }
    TdudPreviewOptions& PreviewOptions() { return *FPreviewOptions; }
    TdudPrintOptions& PrintOptions() { return *FPrintOptions; }
    TdudReportOptions& ReportOptions() { return *FReportOptions; }
    void SetEngineOptions(const TdudEngineOptions& Value) { FEngineOptions->Assign(&Value); }
    void SetPreviewOptions(const TdudPreviewOptions& Value) { FPreviewOptions->Assign(&Value); }
    void SetPrintOptions(const TdudPrintOptions& Value) { FPrintOptions->Assign(&Value); }
    void SetReportOptions(const TdudReportOptions& Value) { FReportOptions->Assign(&Value); }
    TdudReportDataSets& DataSets() { return *FDataSets; }
    TdudReportDataSets& EnabledDataSets() { return *FEnabledDataSets; }
    TdudVariables& Variables() { return *FVariables; }
    TdudStyles& Styles() { return *FStyles; }
    void SetStyles(const TdudStyles* Value);
    TsxScript& Script() { return *FScript; }
    TdudExpressionCache& ExpressionCache() { return *FExpressionCache; }
    TStringList& ScriptText() { return *FScriptText; }
    void SetScriptText(const TStrings& Value) { FScriptText->Assign(&Value); }
    TStringList& Errors() { return *FErrors; }
    TStringList& DrillState() { return *FDrillState; }
    TStringList& SysVariables() { return *FSysVariables; }
    TdudCustomEngine* Engine() const { return FEngine.get(); }
    // The current prepared report.
    TdudCustomPreviewPages* PreviewPages() const;
    TdudCustomPreviewPages* MainPreviewPages() const;
    // Make a prepared report the current or the main one of the list (a
    // store not in it is taken over); without a list they do nothing.
    void SetPreviewPages(TdudCustomPreviewPages* Value);
    void SetMainPreviewPages(TdudCustomPreviewPages* Value);
    TdudCustomPreviewPagesList* PreviewPagesList() const { return FPreviewPagesList.get(); }
    int PagesCount() const { return FObjects.Count(); }
    TdudPage* Pages(int Index) const;

    // ---- Published values
    const std::string& Version() const { return FVersion; }
    // Ignores the value: the version is always "6.7.6".
    void SetVersion(const std::string&) { FVersion = "6.7.6"; }
    const std::string& ParentReport() const { return FParentReport; }
    void SetParentReport(const std::string& Value);
    TdudDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TdudDataSet* Value);
    std::string DataSetName() const;
    void SetDataSetName(const std::string& Value);
    bool DotMatrixReport = false;
    std::string IniFile;
    bool OldStyleProgress = false;
    // The attached preview control (not owned); SetPreview detaches the old
    // one and initialises the new one with the current prepared report.
    TdudCustomPreviewHost* Preview = nullptr;
    void SetPreview(TdudCustomPreviewHost* Value);
    void PreviewPagesChanged();
    const std::string& ScriptLanguage() const { return FScriptLanguage; }
    void SetScriptLanguage(const std::string& Value) { FScriptLanguage = Value; }
    bool ShowProgress = true;
    bool StoreInDFM = true;
    // Script procedures run at these moments.
    std::string OnRunDialogs, OnStartReport, OnStopReport, OnReportPrint;

    // ---- State
    std::string CurObject;
    std::string FileName;
    bool Modified = false;
    bool Reloading = false;
    bool Terminated() const { return FTerminated; }
    void SetTerminated(bool Value);
    TdudXMLSerializer* XMLSerializer() const { return FXMLSerializer; }
    void SetXMLSerializer(TdudXMLSerializer* Value) { FXMLSerializer = Value; }
    TdudReport* ParentReportObject() const { return FParentReportObject.get(); }
    bool ScriptObjectsAdded() const { return FScriptObjectsAdded; }
    Variant GetLocalValue() const;
    void SetLocalValue(const Variant& Value);
    TdudView* GetSelfValue() const;
    void SetSelfValue(TdudView* Value);
    bool GetCaseSensitive() const;
    void SetCaseSensitive(bool Value);

    // ---- Host callbacks
    TdudBeforePrintEvent OnBeforePrint, OnAfterPrint;
    TNotifyEvent OnBeginDoc, OnEndDoc, OnAfterScriptCompile, OnPreview, OnAfterPrintReport, OnPrintReport;
    TNotifyEvent OnBeforeConnect, OnAfterDisconnect, OnClosePreview;
    TdudGetValueEvent OnGetValue;
    TdudNewGetValueEvent OnNewGetValue;
    TdudUserFunctionEvent OnUserFunction;
    TdudProgressEvent OnProgressStart, OnProgress, OnProgressStop;
    TdudLoadTemplateEvent OnLoadTemplate, OnLoadDetailTemplate;
    TdudGetCustomDataEvent OnGetCustomData, OnSaveCustomData;
    TdudSetConnectionEvent OnSetConnection, OnEditConnection;
    // Clicks and the pointer on prepared objects in the preview.
    std::function<void(TdudView*View, int Button, int Shift, bool&Modified)> OnClickObject, OnDblClickObject;
    std::function<void(TdudView*View)> OnMouseEnter, OnMouseLeave;
    // The pointer is over a prepared object (every preview event but a
    // click, and clicks on drill-down groups).
    std::function<void(TdudView* View)> OnMouseOverObject;
    // Builds a page's bands in place of the band tree (the page's own
    // OnManualBuild script event is then not run).
    std::function<void(TdudPage* Page)> OnManualBuild;
    // A prepared page is about to be printed, as copy CopyNo (1 when the
    // printer makes the copies itself).
    std::function<void(TdudReportPage* Page, int CopyNo)> OnPrintPage;

    // ---- Running
    bool PrepareReport(bool ClearLastReport = true);
    bool PreparePage(TdudPage* APage);
    bool Print();
    void ShowReport(bool ClearLastReport = true);
    void ShowPreparedReport();
    bool Export(TObject* Filter);
    // Open the registered designer (see TdudDesignerHooks) on this report:
    // the report's own script items are removed, its database data sets
    // readied for design and Modified cleared first. Nothing happens
    // without a designer class or while a designer is open.
    void DesignReport(bool Modal = true, bool MDIChild = false);
    void DesignReportInPanel(TWinControl* Panel);
    // The designer on a prepared page held by this report: whether it
    // changed the page (false without a designer class).
    bool DesignPreviewPage();
    void SelectPrinter();
    void SetProgressMessage(const std::string& Value, bool IsHint = false, bool bHandleMessage = true);
    virtual void InternalOnProgressStart(TdudProgressType ProgressType);
    virtual void InternalOnProgress(TdudProgressType ProgressType, int Progress);
    virtual void InternalOnProgressStop(TdudProgressType ProgressType);

    // ---- The one door into the author's code
    // Every call from the program into code the report's author wrote (a
    // handler of its script fired by the engine, the preview, a hyperlink,
    // an in-place edit, a print or an export; an event of a window the
    // script made or of a dialog page; a host's callback) runs through
    // here. While Call runs the report is held (TdudReportFrame, so what
    // would free or remake its objects is refused or deferred), the author's
    // code is marked as running (TdudReportCallout), and the script time
    // limit applies to it, each call having the whole limit to itself.
    // A failure of a run's own call goes on to the run, which lists it and
    // stops. Any other failure, where nobody above could take an exception
    // (a window's event, a preview's mouse), is listed among the errors: of
    // the run when one is in progress, which it stops (answering true when
    // it stopped the script), otherwise of this call, reported as refusals
    // are once the outermost frame returns.
    enum class TdudAuthorCall {
        Run,       // the engine's call or a host's callback in a run, or an
                   // event whose caller takes its failure
        MainBlock, // the script's main block, or a host's callback before
                   // the engine runs: nothing of the template is held yet
        Outside,   // anything else: a window's event, the preview's mouse
    };
    bool CallAuthor(const std::function<void()>& Call, TdudAuthorCall Kind);
    // The engine's members that work on the page being made
    // (Engine.NewPage, NewColumn, ShowBand ...) called while it has none:
    // "<What> is only allowed while the report's pages are being made"
    // is listed as a refusal is, and true answered; the caller leaves the
    // member undone.
    bool RefuseOutsideThePage(const std::string& What);
    // CallerTakesFailure: the caller goes on only if the handler did (a
    // print's own event): its failure goes on to the caller, as a run's does.
    void DoNotifyEvent(TObject* Obj, const std::string& EventName, bool RunAlways = false,
                       bool CallerTakesFailure = false);
    void DoParamEvent(const std::string& EventName, Variant& Params, bool RunAlways = false);
    // An event of a window the report holds (a dialog page's, its
    // controls'), raised by the window's event loop, which takes no
    // failure: a failing handler is listed and stops the run in progress
    // (see CallAuthor) also while the run shows the window. Params: the
    // handler's arguments (a variant array), given back as it left them.
    // Answers whether the handler's failure stopped the run, or the script,
    // that waits for the window.
    bool DoWindowEvent(const std::string& EventName, Variant& Params);
    void DoBeforePrint(TdudReportComponent* c);
    void DoAfterPrint(TdudReportComponent* c);
    // The same for an object known to be a view.
    void DoAfterPrint(TdudView* v);

    // ---- Interactive events of prepared objects (the preview)
    void DoPreviewClick(TdudView* v, int Button, int Shift, bool DblClick, bool& Modified);
    // Runs the object's OnContentChanged handler after its contents were
    // changed in a preview (object, a list for further changed objects,
    // whether the selection changed: *SelectionChanged going in and read
    // back after, true when not given); answers the views the handler put
    // into the list.
    std::vector<TdudView*> DoContentChanged(TdudView* v, bool* SelectionChanged = nullptr);
    // The report's own handlers as a component stay reachable beside these.
    using TdudComponent::DoMouseEnter, TdudComponent::DoMouseLeave, TdudComponent::DoMouseUp;
    void DoMouseEnter(TdudView* v, TdudComponent* PrevObject, TdudInteractiveEventsParams& EventParams);
    void DoMouseLeave(TdudView* v, double X, double Y, TdudComponent* NextObject,
                      TdudInteractiveEventsParams& EventParams);
    void DoMouseUp(TdudView* v, double X, double Y, int Button, int Shift,
                   TdudInteractiveEventsParams& EventParams);
    // ---- The 50 ms timer that prepares a report shown in the preview
    bool TimerEnabled() const { return FTimerId != 0; }
    void SetTimerEnabled(bool Value);
    void OnTimer();

    // ---- While a run holds the template
    // True from the start of PrepareReport (its script's main block too) to
    // the end of its engine run, and while PreparePage runs: the engine
    // holds the template's objects across every script call, so what would
    // free or move them, load the report anew or prepare it again is
    // refused meanwhile.
    bool Preparing() const { return FPreparing > 0; }
    // While the report is preparing: notes "<What> is not allowed while the
    // report is being prepared" among the errors of the run (listed at its
    // end; the run goes on as if the action had not been asked for) and
    // answers true, and the caller leaves the action undone. False
    // otherwise.
    bool RefuseWhilePreparing(const std::string& What);
    // True while the engine or the preview works on the report (a run, a
    // print or an export, a mouse handler of the preview): each holds a
    // TdudReportFrame, and keeps pointers into the report's objects across
    // the handlers it calls.
    bool Held() const { return FPreparing > 0 || FFrames > 0; }
    // The one check of everything that frees or remakes the report's
    // objects or recompiles its script (a component's Clear, LoadFromStream,
    // Assign through template text, a change of parent, the script's
    // recompile): refused, as RefuseWhilePreparing notes it, while the
    // report is held and its author's code (its script, a host's handler)
    // runs inside that frame. The engine and the preview do the same
    // operations on their own copies; they are not refused.
    bool RefuseWhileHeld(const std::string& What);
    // A Free of Obj asked for while the report is held: the object goes
    // once the last frame has returned, the refusal is noted meanwhile.
    // False (Obj to be freed now) when the report is not held by a run's
    // engine or a frame, or no author's code asks.
    bool DeferFree(TdudComponent* Obj, const std::string& What);
    // Passes Errors on to the error handler the engine options name.
    void ReportErrors();
    // Lets the window the report is being prepared into (its preview, or
    // its progress window) take pending input, a Cancel click above all,
    // about every 50 ms: the engine calls it between bands and a running
    // script through its poll. Nothing happens outside a preparation, in
    // thread-safe mode, off the main thread or without such a window.
    void KeepResponsive();
    // The limit a script of this report runs under now, in milliseconds
    // (0: none): EngineOptions.ScriptTimeLimit, or the user's setting.
    int ScriptTimeLimitMs();

    // ---- Script and expressions
    bool PrepareScript(TdudReport* ActiveReport = nullptr);
    // Evaluates a name or an expression. AScript: nullptr for the report's
    // script; dudCalledFromScript for a call of the script's Report.Calc.
    Variant Calc(const std::string& Expr, TsxScript* AScript = nullptr);
    bool DoGetValue(const std::string& Expr, Variant& Value);
    void AddFunction(const std::string& FuncName, const std::string& Category = "",
                     const std::string& Description = "");
    void SetScriptVar(const std::string& Name, TObject* Obj);
    void UpdateGlobalScritVars();
    // The handle under which the report's script reaches Obj (of its own
    // registered class, else Class): what the host passes to script events.
    Variant ScriptObject(TObject* Obj, const framework::ClassInfo* Class = nullptr);

    // ---- Data sets
    std::string GetAlias(TdudDataSet* DataSet);
    TdudDataSet* GetDataset(const std::string& Name);
    void GetDatasetAndField(const std::string& ComplexName, TdudDataSet*& Ds, std::string& Fld);
    void GetDataSetList(TStrings& List, bool OnlyDB = false);
    void GetActiveDataSetList(TStrings& List);

    // ---- Templates and files
    void Clear() override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream, bool SaveChildren = true, bool SaveDefaultValues = false,
                      bool UseGetAncestor = false) override;
    bool LoadFromFile(const std::string& AFileName, bool ExceptionIfNotFound = false);
    void SaveToFile(const std::string& AFileName);
    // Load or save through a transport (a file, a file dialog ...): true
    // when the transport opened and, for a load, the template was read.
    bool LoadFromFilter(TdudCustomIOTransport* Filter, const std::string& AFileName);
    bool SaveToFilter(TdudCustomIOTransport* Filter, const std::string& AFileName);
    bool ProcessIOTransport(TdudCustomIOTransport* Filter, const std::string& AFileName,
                            TdudFileAccess Access);
    TdudComponent* FindObject(const std::string& AName) override;
    void WriteNestedProperties(TdudXMLItem* Item, TdudComponent* Ancestor) override;
    bool ReadNestedProperty(TdudXMLItem* Item) override;
    TdudComponent* DoGetAncestor(const std::string& Name);
    bool InheritFromTemplate(const std::string& TemplName, TdudInheriteMode InheriteMode = imDefault);
    std::string GetApplicationFolder();
    std::unique_ptr<TCustomIniFile> GetIniFile();
    std::string GetDescription() const override;
    // Makes sure a data page exists (first in the page list).
    void EnsureDataPage();
    // Keeps a relative ParentReport pointing at the parent template when
    // the report is saved into another folder.
    void FixUpParentReport();

    // ---- Form data: the data sets, variables and styles as the
    // collections "Datasets", "Variables" and "Style", in the platform's
    // standard form, or one template text per item while the engine itself
    // writes the report (IsWriting); read in either form. Its pages and
    // their objects follow as its children (see TdudComponent).
    void DefinePublished(TFiler& Filer) override;
    void DefineProperties(TFiler& Filer) override;
    void Loaded() override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TdudReportScriptHost;
    Variant GetScriptValue(TsxMethodHelper* Caller);
    Variant SetScriptValue(TsxMethodHelper* Caller);
    Variant CallMethod(const std::string& MethodName, TsxMethodHelper* Caller);
    Variant DoUserFunction(const std::string& MethodName, TsxMethodHelper* Caller);
    // Frees what the script's earlier runs made and did not free, as a new
    // run starts; see the definition for what stays.
    void ReleaseEarlierRunObjects();
    void RebindDataSets();
    void WriteFormCollection(TWriter& Writer, TCollection& Collection);
    void ReadFormCollection(TReader& Reader, TCollection& Collection, const std::string& Property);
    // A component reference of a collection item read from form data,
    // resolved once the whole form is in.
    struct TdudFormReference {
        TCollection* Collection;
        int Index;
        std::string Property;
        std::string Target;
    };
    std::vector<TdudFormReference> FFormReferences;
    // A component reference of a report object read from form data, by
    // the name the template gives it, resolved once the whole form is in.
    struct TdudFormFixup {
        TdudComponent* Holder; // the report object the property is of
        TObject* Obj;
        const TdudPropInfo* Prop;
        std::string Target;
        std::string Context; // "<object>.<property>", for messages
    };
    std::vector<TdudFormFixup> FFormFixups;
    friend class TdudComponent;

    std::string FVersion = "6.7.6";
    std::unique_ptr<TdudReportDataSets> FDataSets;
    std::unique_ptr<TdudVariables> FVariables;
    std::unique_ptr<TsxScript> FScript;
    std::unique_ptr<TdudEngineOptions> FEngineOptions;
    std::unique_ptr<TdudPreviewOptions> FPreviewOptions;
    std::unique_ptr<TdudPrintOptions> FPrintOptions;
    std::unique_ptr<TdudReportOptions> FReportOptions;
    std::unique_ptr<TStringList> FScriptText;
    std::unique_ptr<TStringList> FFakeScriptText;
    std::unique_ptr<TdudExpressionCache> FExpressionCache;
    std::unique_ptr<TStringList> FErrors;
    std::unique_ptr<TdudStyles> FStyles;
    std::unique_ptr<TStringList> FSysVariables;
    std::unique_ptr<TdudReportDataSets> FEnabledDataSets;
    std::unique_ptr<TdudCustomEngine> FEngine;
    std::unique_ptr<TdudCustomPreviewPages> FPreviewPages;
    std::unique_ptr<TdudCustomPreviewPagesList> FPreviewPagesList;
    std::unique_ptr<TStringList> FDrillState;
    std::unique_ptr<TdudReport> FParentReportObject;
    std::string FParentReport;
    TdudDataSet* FDataSet = nullptr;
    std::string FDataSetName;
    std::string FScriptLanguage = "PascalScript";
    bool FTerminated = false;
    // Set first thing in the destructor: the objects going with the report
    // tell no designer about it.
    bool FDestroying = false;
    bool FScriptObjectsAdded = false;
    bool FStreamLoaded = false;
    TdudXMLSerializer* FXMLSerializer = nullptr;
    TsxScript* FSaveParentScript = nullptr;
    bool FParentScriptSaved = false;
    TdudReport* FActiveReport = nullptr;
    TsxCustomVariable* FLocalValueVar = nullptr;
    TsxCustomVariable* FSelfValueVar = nullptr;
    std::vector<std::string> FEvaluating; // report variables being evaluated
    int FTimerId = 0;
    std::unique_ptr<TdudCustomProgressWindow> FProgress;
    // See Preparing. Errors of a run that do not stop it (refusals, a bad
    // setting), added to Errors at its end: an error found before the
    // engine starts would keep it from running.
    int FPreparing = 0;
    std::unique_ptr<TStringList> FLateErrors;
    int FScriptLimitMs = -1; // the setting as read last (-1: not read yet)
    long long FLastInputMs = 0;
    bool FPolling = false;
    // See Held and RefuseWhileHeld: the frames of the engine and the
    // preview, whether the author's code runs now (TdudReportCallout), the
    // objects a refused Free leaves until the last frame returns, and
    // whether the frame running now noted a refusal.
    int FFrames = 0;
    bool FCallout = false;
    std::vector<TComponent*> FDeferredFrees;
    bool FFrameRefused = false;
    // How the engine's and the preview's calls enter the door: a run's own
    // call, or one from outside any run.
    TdudAuthorCall RunOrOutside() const {
        return Preparing() ? TdudAuthorCall::Run : TdudAuthorCall::Outside;
    }
    bool NoteRefusal(const std::string& What);
    // Lists Line as a refusal is listed (see NoteRefusal).
    void NoteError(const std::string& Line);
    // Once nothing holds the report: frees what a refused Free left.
    void ReleaseWhenFree();
    friend class TdudReportFrame;
    friend class TdudReportCallout;
    // Reads the limit and the memory budget for this run (the user's
    // settings unless the host set its own) and starts the script's budget
    // anew; a setting that cannot be read is an error of the run.
    void ReadScriptTimeLimit();
    void ProcessPendingInput();
    friend class TdudPreparingScope;
};

// The operations that free or remake Obj's objects ask this (see
// TdudReport::RefuseWhileHeld) with Member named as "<name>.<Member>": true
// when the report Obj belongs to refused it.
bool dudRefuseWhileHeld(const TdudComponent* Obj, const std::string& Member);
// A Free of Obj (see TdudReport::DeferFree): true when it waits for the
// report Obj belongs to, or a band, page or data set of a report refers
// to, to be no longer held.
bool dudDeferFreeWhileHeld(TdudComponent* Obj);

// Held while the engine or the preview works on a report (see
// TdudReport::Held). Refused actions of a frame that is no run are listed in
// the report's Errors (cleared for the first of them).
class TdudReportFrame {
public:
    explicit TdudReportFrame(TdudReport& R);
    ~TdudReportFrame();
    TdudReportFrame(const TdudReportFrame&) = delete;
    TdudReportFrame& operator=(const TdudReportFrame&) = delete;
    // Whether an action was refused while this frame was the outermost.
    bool Refused() const;

private:
    TdudReport& FReport;
};

// Marks what runs meanwhile: the author's code (Author, a script's handler,
// the main block, a host's event) or the engine's own work asked for by a
// script (Engine.ShowBand, a preview page rebuilt). Nests; R may be null.
class TdudReportCallout {
public:
    TdudReportCallout(TdudReport* R, bool Author);
    ~TdudReportCallout();
    TdudReportCallout(const TdudReportCallout&) = delete;
    TdudReportCallout& operator=(const TdudReportCallout&) = delete;

private:
    TdudReport* FReport;
    bool FSaved = false;
};

// How many reports are being prepared on the calling thread now.
int dudReportsPreparing();

// The user's settings file of the report engine: "relatorios.ini" in
// "microterminal" below $XDG_CONFIG_HOME (else ~/.config).
std::string dudReportSettingsFileName();
// The user's limit on a report script's running time: "TimeLimit" in
// section "Scripts" of that file, in seconds (a decimal number from 0,
// no limit, to 3600; 10 when absent), as milliseconds. A value that is no
// such number gives 10 s and a message in Error.
int dudScriptTimeLimitSetting(std::string& Error);
// The user's budget for the values a report script holds during one run:
// "MemoryLimit" in section "Scripts" of that file, in megabytes (a whole
// number from 1 to 65536; 512 when absent). A value that is no such number
// gives 512 and a message in Error.
int dudScriptMemoryLimitSetting(std::string& Error);

// Selects the printer of that name when one is installed (set by the
// printing module; SelectPrinter does nothing without it).
void dudSetSelectPrinterHook(std::function<void(TdudReport* Report, const std::string& PrinterName)> Hook);

// The marker script of a call from the script's Report.Calc.
TsxScript* const dudCalledFromScript = reinterpret_cast<TsxScript*>(1);
