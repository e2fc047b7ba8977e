// The prepared pages of a report run: the store the engine writes pages
// and objects into (as XML differences against copies of the template
// objects), its outline, dictionary and picture cache, page rebuilding and
// drawing, the prepared-report file, printing, and the list of a report's
// prepared reports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/Strings.h"
#include "gui/Graphics.h"
#include "report/dudReport.h"

class TStream;
class TdudXMLDocument;
class TdudXMLItem;
class TdudPictureCache;
class TdudPictureView;
class TdudPreviewPages;
class TdudCustomIOTransport;
class TdudHyperlink;
class TdudCustomExportFilter;
class TdudComponent;

// Raised by an export the report's Terminated stops; Export ends quietly.
MT_DECLARE_EXCEPTION(EExportTerminated, Exception);
struct TdudPreviewIntEventParams;

// ---- Outline --------------------------------------------------------------------

// The outline kept as "item" elements (text, page, top) nested under the
// store's "outline" section. The engine adds entries while pages are
// produced; the preview walks the tree.
class TdudOutline : public TdudCustomOutline {
public:
    using TdudCustomOutline::TdudCustomOutline;
    const char* ClassName() const noexcept override { return "TdudOutline"; }

    int GetCount() override;
    // Appends an entry on the store's current page under the current entry
    // (the root when there is none yet) and makes it current.
    void AddItem(const std::string& Text, int Top) override;
    void DeleteItems(TdudXMLItem* From) override;
    void LevelDown(int Index) override;
    void LevelRoot() override;
    void LevelUp() override;
    void GetItem(int Index, std::string& Text, int& Page, int& Top) override;
    // Moves the entry after From, with its descendants, to the next page
    // at NewTop.
    void ShiftItems(TdudXMLItem* From, int NewTop) override;
    TdudXMLItem* GetCurPosition() override;

private:
    friend class TdudPreviewPages;
    TdudPreviewPages* Store() const;
    TdudXMLItem* Root();
};

// ---- Dictionary -----------------------------------------------------------------

// Short names ("m1", "b3") of the source copies of template objects, under
// which prepared pages refer to them. Names compare without case; each
// maps to a source name ("Page" + source index + "." + object name) and
// the source-copy object.
class TdudDictionary : public TObject {
public:
    TdudDictionary();
    ~TdudDictionary() override;
    const char* ClassName() const noexcept override { return "TdudDictionary"; }

    void Clear();
    // A short name that exists already keeps its entry.
    void Add(const std::string& Name, const std::string& SourceName, TdudComponent* Obj);
    // Adds under a new short name and returns it.
    std::string AddUnique(const std::string& Base, const std::string& SourceName, TdudComponent* Obj);
    // Base followed by the lowest number not in use after the highest one
    // seen (with 4 or more names, the probe names Base + "0" and Base + "A"
    // are added to find it).
    std::string CreateUniqueName(const std::string& Base);
    TdudComponent* GetObject(const std::string& Name) const;
    std::string GetSourceName(const std::string& Name) const;
    // The short names, sorted.
    const TStringList& Names() const { return *FNames; }
    const TStringList& SourceNames() const { return *FSourceNames; }

private:
    // Index of the name's entry in FSourceNames, or -1.
    int EntryOf(const std::string& Name) const;
    std::unique_ptr<TStringList> FNames;
    std::unique_ptr<TStringList> FSourceNames;
};

// ---- Prepared pages store ----------------------------------------------------------

// Everything one run of a report produced. The whole prepared report is
// one XML tree (root "preparedreport"); a page is an element whose children
// describe its objects as attribute differences against source copies of
// the template objects. GetPage rebuilds a page as objects and keeps the
// most recently used ones in a small cache; DrawPage draws one on any
// canvas; Print sends them to the selected printer.
//
// Life cycle: created for a report (which it does not own); Clear empties
// it; the engine fills it between Initialize and Finish; the file format
// replaces it with LoadFromStream. A page from GetPage stays valid until
// the next call that may clear or push out the cache, unless locked.
//
// Errors: an element naming an unregistered class raises EClassNotFound
// from GetPage; file errors propagate; a job the printer refuses raises
// EPrinter from Print. Used by one thread at a time.
class TdudPreviewPages : public TdudCustomPreviewPages {
public:
    explicit TdudPreviewPages(TdudReport* AReport);
    ~TdudPreviewPages() override;
    const char* ClassName() const noexcept override { return "TdudPreviewPages"; }

    // ---- What the report sees
    void Clear() override;
    int Count() override { return GetCount(); }
    int CurPage() override { return FCurPage; }
    int GetLogicalPageNo() override;
    int GetLogicalTotalPages() override;
    // Prints the pages on the selected printer under the report's print
    // options; true when at least one page went out. Nothing to print (no
    // page, page numbers selecting none, no usable printer) is said in an
    // error box and answered false, as a cancelled dialog is.
    bool Print() override;
    // The pages of a dot-matrix report as the printer's characters, rows
    // (CR LF) and pages (form feed), with the commands' bytes in place.
    std::string DotMatrixText();
    TdudCustomOutline* Outline() override { return FOutline.get(); }

    // ---- Reading
    int GetCount() override;
    TdudReportPage* GetPage(int Index) override;
    virtual TPoint GetPageSize(int Index);
    virtual void DrawPage(int Index, TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                          double OffsetY, bool bHighlightEditable = false);

    // ---- Writing (the engine)
    void Initialize() override;
    void AddObject(TdudComponent* Obj) override;
    void AddPage(TdudReportPage* Page) override;
    void AddSourcePage(TdudReportPage* Page) override;
    void AddToSourcePage(TdudComponent* Obj) override;
    void BeginPass() override;
    void ClearFirstPassPages() override;
    void CutObjects(int APosition) override;
    void DeleteObjects(int APosition) override;
    void DeleteAnchors(int From) override;
    void Finish() override;
    // ---- Interaction (the preview's mouse over a page)
    // Routes one mouse event at window point (X, Y) over page Index, whose
    // origin in the window is (OffsetX, OffsetY) at zoom Scale, to the
    // report object under it: enter and leave, clicks, hyperlinks,
    // drill-down headers, hints. Button is a TMouseButton, Shift a
    // TShiftState.
    virtual void ObjectOver(int Index, int X, int Y, int Button, unsigned Shift, double Scale, double OffsetX,
                            double OffsetY, TdudPreviewIntEventParams& aEventParams);
    // Ends the current mouse-over.
    virtual void FireMouseLeave();
    // Follows a hyperlink of a clicked object; always true.
    bool ProcessHyperlink(const TdudHyperlink& Hyperlink);
    TdudView* LastObjectOver() const { return FLastObjectOver; }
    void IncLogicalPageNumber() override;
    void ResetLogicalPageNumber() override;
    void PasteObjects(double X, double Y) override;
    void ShiftAnchors(int From, int NewTop) override;
    void AddPicture(TdudPictureView* Picture) override;
    bool BandExists(TdudBand* Band) override;
    int GetCurPosition() override;
    int GetAnchorCurPosition() override;
    double GetLastY(double ColumnPosition = 0) override;

    // ---- Editing prepared pages
    virtual void AddEmptyPage(int Index);
    virtual void DeletePage(int Index);
    virtual void ModifyPage(int Index, TdudReportPage* Page);
    // A page of its own, rebuilt as GetPage rebuilds page Index, for a
    // caller to change and keep (the cache is not touched).
    std::unique_ptr<TdudReportPage> CopyOfPage(int Index);
    void ModifyObject(TdudComponent* Component) override;
    virtual void AddFrom(TdudReport* Report);

    // ---- Files
    virtual void LoadFromStream(TStream& Stream, bool AllowPartialLoading = false);
    // Takes the stream over: with partial loading the document keeps it to
    // read pages back later.
    void LoadFromStream(std::unique_ptr<TStream> Stream, bool AllowPartialLoading);
    virtual void SaveToStream(TStream& Stream);
    virtual bool LoadFromFile(const std::string& FileName, bool ExceptionIfNotFound = false);
    virtual void SaveToFile(const std::string& FileName);
    // Saves through a transport; CloseFilter follows OpenFilter always.
    bool SaveToFilter(TdudCustomIOTransport* Filter, const std::string& FileName);
    // Drives an export filter over the pages (those of its PageNumbers, or
    // all): start, each page's background, bands and their objects, finish.
    // Walks the pages through an export filter and its transport (opened
    // before, closed after). False when there is no filter, its dialog is
    // cancelled, the transport does not open or the export fails; a
    // failure's message joins the report's errors, which the common error
    // handler reports. A run the report's Terminated ends is no failure.
    bool Export(TObject* Filter) override;

    // ---- Page cache
    void ClearPageCache();
    void LockPage();
    void UnlockPage();
    void ClearSourcePages();

    // ---- Anchors
    // Top is the engine's current position (pixels).
    void AddAnchor(const std::string& Text, double CurY) override;
    TdudXMLItem* FindAnchor(const std::string& Text);
    TdudXMLItem* FindAnchorRoot();
    int GetAnchorPage(const std::string& Text) override;

    // ---- Page attributes of endless pages and columns
    void UpdatePageDimension(int Index, double Width, double Height,
                             TPrinterOrientation AOrientation) override;
    void UpdatePageDimensions(TdudReportPage* Page, double Width, double Height) override;
    void UpdatePageLastColumn(int aColumn, double aColumnPos, bool aReset = false) override;
    void GetLastColumnPos(int& aColumn, double& ColumnPos) override;

    // ---- Parts
    TdudXMLItem* CurXMLPage();
    TdudComponent* GetObject(const std::string& Name);
    TdudReport* Report() const override { return FReport; }
    TdudCustomEngine* Engine() const override;
    TdudOutline& OutlineTree() { return *FOutline; }
    TdudDictionary& Dictionary() { return *FDictionary; }
    TdudPictureCache& PictureCache() { return *FPictureCache; }
    TdudXMLDocument& XMLDoc() { return *FXMLDoc; }
    // A section of the tree, made empty when first asked for.
    TdudXMLItem* Section(const std::string& Name);
    int SourcePageCount() const { return static_cast<int>(FSourcePages.size()); }
    TdudReportPage* SourcePages(int Index) const;
    TdudReportPage* LockedPage() const { return FLockedPage; }
    int PageCacheCount() const { return FPageCache->Count(); }
    // The key (page index) of cache entry Position.
    int PageCacheIndex(int Position) const;

    // ---- State
    TdudAddPageAction AddPageAction = apWriteOver;
    void SetAddPageAction(TdudAddPageAction Value) override { AddPageAction = Value; }
    int CurPreviewPage = 1;
    int FirstPage = 0;
    int CopyNo = 0;
    double PrintScale = 1;
    bool AllowPartialLoading = false;
    int CurPageIndex() const { return FCurPage; }
    void SetCurPage(int Value) override { FCurPage = Value; }
    int LogicalPageN() const { return FLogicalPageN; }

protected:
    // A dot-matrix report printed as raw bytes on the selected queue.
    bool PrintDotMatrix();
    bool SelectsAPage(const TStrings& PageList);
    std::string DotMatrixPage(int Index);
    // Drops one cache entry (unloading its element when allowed).
    void ReleaseCacheEntry(int Position);
    TdudReportPage* RebuildPage(int Index);
    void DoObjects(TdudXMLItem* Item, TdudComponent* Owner);
    void DoAddObject(TdudComponent* Obj, TdudXMLItem* Parent, bool WholePage);
    void DoSaveToStream(TStream& Stream);
    void DoLoadFromStream(TStream& Stream);
    void BeforeSave();
    void AfterLoad();
    static bool ViewVisible(TdudView* View, const TRect& Clip, double ScaleX, double ScaleY, double OffsetX,
                            double OffsetY);
    // The source copy of a page element ("page" + n), or nullptr.
    TdudReportPage* SourcePageOf(TdudXMLItem* PageItem);
    // Export's steps: the filter's start, pages and finish; one page; one
    // object (skipped for data only or without vsExport; memos get their
    // page count and copy number first).
    void ExportPages(TdudCustomExportFilter& Filter, const TStringList& Pages);
    void ExportPage(TdudCustomExportFilter& Filter, const TStringList& Pages, int Index);
    void ExportObject(TdudCustomExportFilter& Filter, TdudComponent* Component);

    TdudReport* FReport;
    int FCurPage = -1;
    std::unique_ptr<TdudOutline> FOutline;
    std::unique_ptr<TdudDictionary> FDictionary;
    std::unique_ptr<TdudPictureCache> FPictureCache;
    std::unique_ptr<TdudXMLDocument> FXMLDoc;
    std::unique_ptr<TStringList> FPageCache; // objects: owned TdudReportPage
    std::vector<std::unique_ptr<TdudReportPage>> FSourcePages;
    int FFirstObjectIndex = 0;
    int FFirstPageIndex = -1;
    int FFirstOutlineIndex = 0;
    int FLogicalPageN = 0;
    TdudXMLItem* FPagesItem = nullptr;
    int64_t FXMLSize = 0;
    double FLastY = 0;
    TdudView* FLastObjectOver = nullptr;
    TdudComponent* FLastDrill = nullptr;
    TdudReportPage* FLockedPage = nullptr;
    // What the store keeps between calls and a script may free meanwhile
    // (a cached page, the object last under the mouse, its drill header):
    // Watch links it to FWatch, which hears when it goes and has the store
    // forget it (Forget), whoever freed it. Destroyed first.
    void Watch(TComponent* Obj);
    void Forget(TComponent* Obj);
    std::unique_ptr<TComponent> FWatch;
};

// ---- The prepared reports of a report -------------------------------------------------

// The main prepared report of a report and the further ones opened from it
// (detail reports); exactly one is current, and the report's engine is
// bound to it. Owns its stores; the main one (entry 0) always exists.
class TdudPreviewPagesList : public TdudCustomPreviewPagesList {
public:
    explicit TdudPreviewPagesList(TdudReport* aReport);
    ~TdudPreviewPagesList() override;
    const char* ClassName() const noexcept override { return "TdudPreviewPagesList"; }

    TdudCustomPreviewPages* Add();
    TdudCustomPreviewPages* AddAsCurrent();
    // Frees every store but the main one, which becomes current.
    void Clear();
    int Count() const { return static_cast<int>(FList.size()); }
    TdudCustomPreviewPages* Items(int Index) const;
    // Neither removes the last remaining store.
    void Delete(TdudCustomPreviewPages* Item);
    void Delete(int Index);
    TdudCustomPreviewPages* Current() const override { return Items(FCurrentIndex); }
    // A store not in the list is appended first.
    void SetCurrent(TdudCustomPreviewPages* Item) override;
    int CurrentIndex() const { return FCurrentIndex; }
    TdudCustomPreviewPages* Main() const override { return Items(0); }
    // Moves (or inserts) Item to the front; the current store stays current.
    void SetMain(TdudCustomPreviewPages* Item) override;
    void CurPagesChanged();
    // Told whenever the current store changes (the report's preview).
    std::function<void()> OnPreviewPagesChanged;

private:
    void SetCurrentIndex(int Value);
    TdudReport* FReport;
    std::vector<std::unique_ptr<TdudCustomPreviewPages>> FList;
    int FCurrentIndex = 0;
};

// Makes every new report keep its prepared reports in a
// TdudPreviewPagesList of TdudPreviewPages (replacing a pages factory) and
// select its printer by name from the printer list.
void dudRegisterPreviewPages();

namespace preview_detail {

// Pieces of length a on length c (x) and of b on d (y): whole sheets, or
// one more when more than 11 mm is left over.
void TrySplit(double a, double b, double c, double d, int& x, int& y);
// TrySplit, and again with the sheet turned; NeedRotate when the turned
// sheet needs fewer pieces (whose counts are then given).
void SplitPage(double a, double b, double c, double d, int& x, int& y, bool& NeedRotate);
// Selects the printer of that name when one is installed; otherwise the
// current printer stays.
void SelectReportPrinter(TdudReport* Report, const std::string& PrinterName);
} // namespace preview_detail
