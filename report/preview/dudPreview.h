// The preview control: the prepared pages of a report in a scrolling
// workspace, with a thumbnails pane, the report's outline, a search pane
// and tabs for detail reports opened from hyperlinks.
//
// Where the classes of this folder live:
//   dudBaseForm.h           TdudBaseForm
//   dudInPlaceCopyPaste.h   TdudInPlaceBaseCopyPasteEditor, TdudInPlaceMemoCopyPasteEditor,
//                           TdudInPlacePictureCopyPasteEditor
//   dudInPlaceDataField.h   TdudDataTreeSource, TdudInPlaceDataFiledEditor, TdudInPlaceBandEditor
//   dudInPlaceMemoEditor.h  TdudInPlaceMemoEditorBase, TdudInPlaceTextEditorBase, TdudInPlaceMemoEditor
//   dudPageSettingsForm.h   TdudPageSettingsForm
//   dudPasswordForm.h       TdudPasswordForm
//   dudPictureCache.h       TdudMemoryStream, TdudFileStream, TdudCacheItem, TdudCacheList, TdudPictureCache
//   dudPopupForm.h          TdudPopupForm
//   dudPreview.h            TdudScrollWin, TdudComboBox, TdudPageItem, TdudPageList,
//                           TdudPreviewIntEventParams, ...
//   dudPreviewForm.h        TdudToolButton, TdudTBPanel, TdudPreviewForm, TdudProgress
//   dudPreviewPages.h       TdudOutline, TdudDictionary, TdudPreviewPages, TdudPreviewPagesList
//   dudPrintDialog.h        TdudPrintDialog
//   dudPrinter.h            TPaperInfo, TdudDeviceMode, TdudPrinterCanvas, TdudCustomPrinter, TdudPrinter,
//                           ...
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/Controls.h"
#include "gui/Images.h"
#include "report/dudInPlaceEditors.h"
#include "report/dudReport.h"

class QTreeWidgetItem;
class TdudPreview;
class TdudPreviewForm;
class TdudPreviewPages;

enum TdudScrollerOrientation { frsHorizontal, frsVertical };

// A window with its own scroll-bar model: ranges (content extent), pages
// (visible extent) and positions (the view's offset, 0 .. range - page).
// Descendants paint in Paint and scroll their content in the two hooks.
class TdudScrollWin : public TWinControl {
public:
    explicit TdudScrollWin(TComponent* AOwner);
    ~TdudScrollWin() override;
    const char* ClassName() const noexcept override { return "TdudScrollWin"; }

    int HorzRange() const { return FRange[0]; }
    int VertRange() const { return FRange[1]; }
    int HorzPage() const { return FPage[0]; }
    int VertPage() const { return FPage[1]; }
    int HorzPosition() const { return FPos[0]; }
    int VertPosition() const { return FPos[1]; }
    void SetHorzRange(int Value) { SetRange(frsHorizontal, Value); }
    void SetVertRange(int Value) { SetRange(frsVertical, Value); }
    void SetHorzPage(int Value) { SetPage(frsHorizontal, Value); }
    void SetVertPage(int Value) { SetPage(frsVertical, Value); }
    void SetHorzPosition(int Value) { SetPosition(frsHorizontal, Value); }
    void SetVertPosition(int Value) { SetPosition(frsVertical, Value); }
    bool HideScrolls() const { return FHideScrolls; }
    void SetHideScrolls(bool Value);
    int SmallChange = 1;
    int LargeChange = 10;

    // The visible area (without the scroll bars).
    int ClientWidth() const;
    int ClientHeight() const;
    // The width of a vertical scroll bar.
    static int ScrollBarWidth();
    void Invalidate();

    std::function<void(TObject* Sender, TdudScrollerOrientation Orientation, int Value)> OnScrollMaxChange;
    std::function<void(TObject* Sender, TdudScrollerOrientation Orientation, int& Value)> OnScrollPosChange;

    // Called by the widget (and tests) as the window system would.
    virtual void Paint(TCanvas& Canvas);
    virtual bool MouseWheel(int Delta, TShiftState Shift, TPoint MousePos, bool Horizontal);
    virtual void Resized();
    // A scroll bar moved by the user to Value.
    void ScrollBarMoved(TdudScrollerOrientation Orientation, int Value);

protected:
    virtual void OnHScrollChange(int OldPosition) { (void)OldPosition; }
    virtual void OnVScrollChange(int OldPosition) { (void)OldPosition; }

private:
    void SetRange(TdudScrollerOrientation O, int Value);
    void SetPage(TdudScrollerOrientation O, int Value);
    void SetPosition(TdudScrollerOrientation O, int Value);
    void UpdateScrollBar(TdudScrollerOrientation O);
    int FRange[2] = {0, 0};
    int FPage[2] = {0, 0};
    int FPos[2] = {0, 0};
    bool FHideScrolls = false;
    bool FUpdatingBars = false;
};

// Color1 and Color2 mixed: Alpha is the share of Color1 in percent below
// 100 and in per mille from 100 on (system colours are resolved first).
TColor dudBlend(TColor Color1, TColor Color2, int Alpha);
// The text height (ascent plus descent) of Font on the screen.
int GetFontHeight(const TFont& Font);

// The preview window's zoom box: a flat-drawn combo box whose drop-down
// list may be wider than itself. It is drawn flat (a button-face border, a
// plain button) until it is "hot": the mouse over it, its edit field
// focused or its list open draw a highlight border and a tinted button.
// The edit field sits inside the border at (EditOffset + 3, 3).
class TdudComboBox : public TComboBox {
public:
    explicit TdudComboBox(TComponent* AOwner);
    ~TdudComboBox() override;
    const char* ClassName() const noexcept override { return "TdudComboBox"; }
    // Width of the drop-down list at 96 pixels per inch; 0: the box's own.
    int ListWidth() const { return FListWidth; }
    void SetListWidth(int Value);
    int DropDownCount = 8;
    // Item height x min(DropDownCount, items) + 2 (one item's + 2 without
    // items or a count).
    int GetListHeight() const;
    int ItemHeight() const;
    // Density of the monitor the box is on; rescales the list and button
    // widths.
    void SetPPI(int Value);
    // The edit field refuses typing (the list still chooses).
    bool ReadOnly() const;
    void SetReadOnly(bool Value);
    // Left indent of the edit field, kept in the window colour (room for a
    // picture); 0 by default.
    int EditOffset() const { return FEditOffset; }
    void SetEditOffset(int Value);
    // Width of the drop-down button (11 at 96 pixels per inch).
    int ButtonWidth() const { return FButtonWidth; }

    // ---- Drawing
    enum TButtonState { cbNormal, cbHot, cbDropped };
    // Where the edit field belongs in a box of this size.
    TRect EditRect() const;
    // Whether the mouse is over the box (its edit field included).
    bool MouseInControl() const { return FMouseInControl; }
    // The highlight look: mouse inside, edit field focused or list open.
    bool SolidLook() const;
    TButtonState ButtonState() const;
    // Draws the border and button over the whole box (called by the box's
    // own paint event; the edit field paints itself on top).
    void Paint(TCanvas& Canvas);
    // The mouse entered or left the box (called by the widget and tests).
    void MouseEnter();
    void MouseLeave();

private:
    struct Look;
    void ApplyListWidth();
    void PlaceEdit();
    void Changed();
    std::unique_ptr<Look> FLook;
    int FListWidth = 0;
    int FPPI = 96;
    int FEditOffset = 0;
    int FButtonWidth = 11;
    bool FMouseInControl = false;
};

// ---- Page layout ----------------------------------------------------------------------

struct TdudPageItem {
    int Height = 0;
    int Width = 0;
    int OffsetX = 0;
    int OffsetY = 0;
};

// The pages' sizes at the pane's zoom, laid out in centred rows.
class TdudPageList {
public:
    void Clear() {
        FItems.clear();
        MaxWidth = 0;
    }
    void AddPage(int Width, int Height) { FItems.push_back({Height, Width, 0, 0}); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const TdudPageItem& Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    void CalcBounds(int ClientWidth);
    TRect GetPageBounds(int Index, int ClientWidth, bool RTL, double Scale) const;
    TPoint GetMaxBounds() const;
    // The page under the workspace point: with OffsetX 0 the last page whose
    // top lies above OffsetY plus a fifth of its height; with OffsetX the
    // page whose rectangle holds the point (near that one), or that page.
    int FindPage(int OffsetY, int OffsetX = 0) const;
    int MaxWidth = 0;

private:
    std::vector<TdudPageItem> FItems;
};

// ---- Workspace -------------------------------------------------------------------------------

// Mouse events a workspace passes to the objects of a page.
enum TdudMouseEventType {
    meClick,
    meDbClick,
    meMouseMove,
    meMouseUp,
    meMouseDown,
    meDragOver,
    meDragDrop,
    meMouseWheel
};
struct TdudPreviewIntEventParams {
    TdudMouseEventType MouseEventType = meMouseMove;
    int Cursor = 0;
    bool RetResult = false;
    int WheelDelta = 0;
    TPoint MousePos;
    bool EditMode = false;
};

// One of the preview's two scrolling panes: the pages, or the thumbnails.
class TdudPreviewWorkspace : public TdudScrollWin {
public:
    TdudPreviewWorkspace(TComponent* AOwner, TdudPreview* APreview, bool Thumbnail);
    ~TdudPreviewWorkspace() override;
    const char* ClassName() const noexcept override { return "TdudPreviewWorkspace"; }

    TColor BackColor = 0x808080;
    TColor FrameColor = 0x606060;
    TColor ActiveFrameColor = 0x3CC7FF;
    double Zoom = 1;
    bool IsThumbnail() const { return FThumbnail; }
    bool RTL = false;
    bool HighlightEditable = false;
    TdudPageList& PageList() { return FPageList; }
    TPoint Offset() const { return {HorzPosition(), VertPosition()}; }
    int PageNo() const { return FPageNo; }
    void SetPageNo(int Value);
    bool Locked() const { return FLocked; }
    void SetLocked(bool Value);
    bool DisableUpdate = false;
    // The width pages are laid out in.
    int LayoutWidth() const;
    // The rectangle of page Index (0-based) in workspace coordinates.
    TRect PageBounds(int Index) const;
    void SetScrollRanges();
    // The page under a point of the pane (-1 for none).
    int PageAt(int X, int Y) const;

    void DrawPages(TCanvas& Canvas, bool FrameOnly);
    void Paint(TCanvas& Canvas) override;
    bool MouseWheel(int Delta, TShiftState Shift, TPoint MousePos, bool Horizontal) override;
    void Resized() override;

    // ---- Search in the pages' text
    int LastFoundPage = 0;
    void FindText();
    void ForgetSearchPage();
    void HighlightText();

    // ---- Mouse (called by the widget's events; public for tests)
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    void MouseMove(TShiftState Shift, int X, int Y);
    // Shows a screen cursor by number over the pages (an unknown number:
    // the pane's own hand).
    void ShowCursor(int Id);
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void DblClick();
    TRect SelectionRect() const { return FSelectionRect; }

protected:
    void OnHScrollChange(int OldPosition) override;
    void OnVScrollChange(int OldPosition) override;

private:
    struct SearchPage;
    void SendEvent(TdudMouseEventType Type, int X, int Y, TMouseButton Button, TShiftState Shift,
                   TdudPreviewIntEventParams& Params);
    // Rectangles select objects when the report's preview offers it.
    bool SelectionAllowed() const;
    // The views of the page under the rectangle that lie wholly inside it
    // become the preview's selection.
    void SelectInRectangle();
    TdudPreview* FPreview;
    bool FThumbnail;
    TdudPageList FPageList;
    int FPageNo = 1;
    bool FLocked = false;
    std::unique_ptr<TBitmap> FCachedView;
    bool FDown = false;
    TPoint FLastPoint;
    // The selection rectangle being dragged (pane coordinates; empty when
    // none).
    TRect FSelectionRect{};
    long long FLastClick = 0;
    std::unique_ptr<SearchPage> FSearch;
};

// ---- Search state (one for the whole program) -----------------------------------------

struct TdudSearchState {
    std::string TextToFind;
    bool TextFound = false;
    TRect TextBounds;
    int RecordNo = 0;
    int LastFoundRecord = -1;
    bool CaseSensitive = false;
    bool FindAll = false;
    bool SearchFB = false;
};
TdudSearchState& dudSearchState();

// A hit of a list search: the page (0-based) and the text's rectangle.
struct TdudSearchHit {
    int Page = 0;
    TRect Bounds;
    std::string Caption;
};

// The text of S around a hit at FromPos (1-based) of Len characters: up to
// ten characters before and after it.
std::string dudClipText(const std::string& S, int FromPos, int Len);

// The search pane docked at the right of the preview.
class TdudSearchForm : public TPanel {
public:
    explicit TdudSearchForm(TComponent* AOwner);
    ~TdudSearchForm() override;
    const char* ClassName() const noexcept override { return "TdudSearchForm"; }
    TLabel* lblFind;
    TEdit* edtFind;
    TGroupBox* gbSearch;
    TCheckBox* chkBeg;
    TCheckBox* chkCase;
    TCheckBox* chkFindAll;
    TButton* btnFind;
    // The list of hits, grouped by page.
    class TdudTreeView* trvFind;
    TdudPreview* Preview = nullptr;
    void UpdateResouces();
    void btnFindClick();
    // Clears the result tree (and its hits).
    void ClearResults();
    void AddHit(int Page, const TRect& Bounds, const std::string& Caption);
    std::vector<TdudSearchHit>& Hits() { return FHits; }
    // Selects result node Index of the tree (pages and hits in order).
    void SelectNode(int Index);

private:
    std::vector<TdudSearchHit> FHits;
    std::string FLastText;
    bool FLastCase = false, FLastAll = false;
};

// A tree whose nodes carry a page and a position.
class TdudTreeView : public TWinControl {
public:
    explicit TdudTreeView(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudTreeView"; }
    void Clear();
    // Adds a node under Parent (nullptr: at the top) and returns it.
    QTreeWidgetItem* AddNode(QTreeWidgetItem* Parent, const std::string& Text, int Data1, int Data2);
    QTreeWidgetItem* FindTopNode(const std::string& Text) const;
    void ExpandAll();
    void CollapseAll();
    int NodeCount() const;
    // Node Index in display order (every node, expanded or not).
    QTreeWidgetItem* Node(int Index) const;
    static std::string NodeText(QTreeWidgetItem* Node);
    static int NodeData1(QTreeWidgetItem* Node);
    static int NodeData2(QTreeWidgetItem* Node);
    // Makes the node current as a click would.
    void SelectNode(QTreeWidgetItem* Node);
    std::function<void(QTreeWidgetItem* Node)> OnNodeClick;
};

// ---- Tabs ----------------------------------------------------------------------------------

struct TdudPreviewTabItem {
    std::string Name;
    std::string Caption;
    int Top = 0, Left = 0, PageNo = 1, ThumbTop = 0;
    TdudReport* Report = nullptr;
    TdudCustomPreviewPages* PreviewPages = nullptr;
    std::string DetailPage;
    double Zoom = 1;
    TdudZoomMode ZoomMode = zmDefault;
    bool FreeObjects = false;
};

// ---- The preview control ----------------------------------------------------------------

// Life cycle: created with an owner (a window or a test's module) and a
// parent; a report attaches it through TdudReport::SetPreview (which calls
// Init), and detaches it before either goes. The control never owns the
// report it was given; a detail report opened from a hyperlink is owned by
// its tab. Main thread only.
//
// Errors: file operations raise the store's errors after unlocking and
// going to page 1; operations that need a report do nothing without one.
class TdudPreview : public TdudCustomPreviewHost {
public:
    explicit TdudPreview(TComponent* AOwner);
    ~TdudPreview() override;
    const char* ClassName() const noexcept override { return "TdudPreview"; }

    // The control on screen: give it a parent and an alignment.
    TPanel* Control() const { return FControl; }
    void SetParent(TWinControl* Parent);

    // ---- What a report calls
    void Init(TdudReport* Report, TdudCustomPreviewPages* Pages) override;
    void UnInit() override;
    void InternalOnProgressStart() override;
    void InternalOnProgress(int Progress) override;
    void InternalOnProgressStop() override;
    void PreviewPagesChanged() override;
    void SetStatusText(const std::string& Text, bool IsHint) override;
    void ClosePreviewWindow() override;
    // From the start of the report's script to the end of its run the panes
    // show what they showed when it began (no page is read while the engine
    // writes them), the window refuses to close, its commands wait and
    // Cancel stops the run; meanwhile the window takes its input from
    // ProcessPendingInput.
    void SetPreparing(bool Value) override;
    void ProcessPendingInput() override;

    TdudReport* GetReport() const;
    TdudPreviewPages* GetPreviewPages() const;
    int PageCount() const;
    TdudPreviewForm* PreviewForm = nullptr;
    bool UseReportHints = true;
    bool EachReportInTab = false;

    // ---- Navigation and zoom
    int PageNo() const { return FPageNo; }
    void SetPageNo(int Value);
    void First() { SetPageNo(1); }
    void Prior() { SetPageNo(FPageNo - 1); }
    void Next() { SetPageNo(FPageNo + 1); }
    void Last() { SetPageNo(PageCount()); }
    void SetPosition(int PageN, int Top);
    int GetTopPosition() const;
    double Zoom() const { return FZoom; }
    void SetZoom(double Value);
    TdudZoomMode ZoomMode() const { return FZoomMode; }
    void SetZoomMode(TdudZoomMode Value);
    int SavedPageNo = -1;

    // ---- Panes
    TdudPreviewWorkspace* Workspace() const { return FWorkspace; }
    TdudPreviewWorkspace* Thumbnails() const { return FThumbnail; }
    TdudTreeView* OutlineTree() const { return FOutline; }
    TdudSearchForm* SearchPane() const { return FSearch; }
    TPanel* Splitter() const { return FSplitter; }
    bool OutlineVisible() const;
    void SetOutlineVisible(bool Value);
    bool ThumbnailVisible() const;
    void SetThumbnailVisible(bool Value);
    void SetOutlineWidth(int Value);
    bool HighlightEditable() const { return FWorkspace->HighlightEditable; }
    void SetHighlightEditable(bool Value);
    void UpdatePages();
    void UpdateOutline();
    void OutlineNodeClick(QTreeWidgetItem* Node);

    // ---- State
    bool Locked() const { return FLocked; }
    bool Running() const { return FRunning; }
    // The report is being prepared into the control (its script or its run):
    // the commands that read or replace the pages wait until it is over.
    bool Busy() const { return FRunning || FPreparing; }
    // An export started here is running (messages run between its pages).
    bool Exporting() const { return FExports > 0; }
    bool Refreshing() const { return FRefreshing; }
    bool Initialized() const { return FInitialized; }
    bool Lock();
    void Unlock(bool DoUpdate = true);
    void RefreshReport();
    void Cancel();

    // ---- Commands
    void Print();
    // Through the file-dialog transport ("*.dup3" and the other file types
    // registered for the preview).
    void SaveToFile();
    // Through a transport, as a prepared-report file ("*.dup3"): false when
    // it did not open (a dialog cancelled). Not while the report runs.
    bool SaveToTransport(TdudCustomIOTransport& Transport);
    void SaveToFile(const std::string& FileName);
    void LoadFromFile();
    void LoadFromFile(const std::string& FileName);
    bool Export(TObject* Filter);
    void Clear();
    void AddPage();
    void DeletePage();
    void ShowMessage(const std::string& Text);
    void HideMessage();
    bool MouseWheelScroll(int Delta, TShiftState Shift, TPoint MousePos, bool Horizontal);
    // Keys of the control (virtual key codes).
    void KeyDown(int& Key, TShiftState Shift);

    // ---- Editing in place, object contents and page settings
    // The interaction parameters of this preview: its editors, its
    // selection and its finish callback; editing is restricted unless the
    // report allows editing in the preview.
    void SetDefaultEventParams(TdudInteractiveEventsParams& EventParams);
    // An in-place editor finished: a modified object goes back into its
    // prepared page.
    void DoFinishInPlace(TObject* Sender, bool Refresh, bool Modified);
    // Objects picked with a selection rectangle (shift and drag).
    TdudSelectedObjectsList& SelectionList() { return *FSelectionList; }
    TdudComponentEditorsList* EditorsList() const { return FEditors.get(); }
    // The first selected object's contents to and from the clipboard, with
    // the copy and paste buttons of the report's preview options.
    void InternalCopy();
    void InternalPaste();
    bool InternalIsPasteAvailable();
    // The page settings dialog for the current page; OK replaces that
    // prepared page, or, applied to all pages, sets every page of the
    // report and prepares it again. Not while the report runs.
    void PageSetupDlg();
    // The registered designer on a copy of the current page, its data
    // links, restrictions and bands removed; a change the designer reports
    // replaces the prepared page. A failure is reported, never swallowed.
    void Edit();
    // The registered designer on the prepared report's source pages (lent
    // to a temporary report, given back afterwards).
    void EditTemplate();

    // ---- Search
    bool FindText(const std::string& SearchString, bool FromTop, bool IsCaseSensitive);
    bool FindTextFound() const { return dudSearchState().TextFound; }
    void FindTextClear();
    void Find();
    void FindNext();
    bool FindFmVisible() const;
    void SetFindFmVisible(bool Value);
    bool AllowFindNext = false;
    // What a search without a hit says (a message box on screen).
    std::function<void(const std::string& Text)> OnNotFound;

    // ---- Tabs
    std::vector<TdudPreviewTabItem>& TabItems() { return FTabs; }
    int CurTab() const { return FCurTab; }
    void AddPreviewTab(TdudReport* AReport, const std::string& TabName, const std::string& TabCaption = "",
                       bool FreeObjects = false, const std::string& aDetailPage = "");
    void AddPreviewTabOrSwitch(TdudReport* AReport, const std::string& TabName = "",
                               const std::string& TabCaption = "", bool FreeObjects = false,
                               const std::string& aDetailPage = "");
    void RemoveTab(int TabIndex);
    bool HasTab(const std::string& TabName) const;
    bool HasTab(TdudReport* aReport) const;
    bool HasVisibleTabs() const { return FTabs.size() > 1; }
    void SwitchToTab(const std::string& TabName);
    void SwitchToTab(TdudReport* aReport);
    void SwitchToTabIndex(int Index);
    // The tab row (shown with more than one tab).
    TControl* TabRow() const { return FTabBar; }

    std::function<void(TObject* Sender, int PageNo)> OnPageChanged;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    // What the control tells a window about (status texts, hints).
    std::function<void(const std::string& Text, bool IsHint)> OnStatusText;
    // Opens web links (the desktop's browser by default).
    std::function<void(const std::string& URL)> OnOpenURL;

    void FirePageChanged();
    void Layout();

private:
    friend class TdudPreviewWorkspace;
    void SetCurrentTab(int Index);
    void DeleteTab(int Index);
    void ClearAllTabs();
    void UpdateTabBar();
    TPanel* FControl;
    TdudPreviewWorkspace* FWorkspace;
    TdudPreviewWorkspace* FThumbnail;
    TdudTreeView* FOutline;
    TdudSearchForm* FSearch;
    TPanel* FSplitter;
    int FSplitFrom = -1;
    TPanel* FMessagePanel;
    TLabel* FMessageLabel;
    TButton* FMessageCancel;
    TControl* FTabBar;
    int FPageNo = 1;
    double FZoom = 1;
    TdudZoomMode FZoomMode = zmDefault;
    int FOutlineWidth = 120;
    bool FLocked = false, FRunning = false, FRefreshing = false, FInitialized = false;
    bool FPreparing = false, FPreparingLocked = false;
    // The window's state follows Busy.
    void UpdateFormRunning();
    int FExports = 0;
    bool FCalledFromPreview = false;
    std::vector<TdudPreviewTabItem> FTabs;
    int FCurTab = 0;
    int FProgressInterval = 5;
    long long FProgressClock = 0;
    std::unique_ptr<TdudSelectedObjectsList> FSelectionList;
    std::unique_ptr<TdudComponentEditorsList> FEditors;
};
