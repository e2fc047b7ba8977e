// The band-building engine: turns a report's template pages and their data
// into prepared pages (the run, page flow, columns, keeps, band tree and
// walk, band output with stretching and splitting, aggregates, deferred
// values and object shifting).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "report/dudAggregate.h"
#include "report/dudBands.h"
#include "report/dudPostProcessor.h"
#include "report/dudReport.h"

class TStrings;
class TStringList;
class TdudDataBand;
class TdudGroupHeader;

namespace dudEngine {

class TdudShiftItem;

// Moves the objects below a grown or shrunk object (Part of every band
// output). Keeps one structure per container, built on first use from the
// template positions and kept until Clear at the end of a run.
class TdudShiftEngine {
public:
    TdudShiftEngine();
    ~TdudShiftEngine();
    TdudShiftEngine(const TdudShiftEngine&) = delete;
    TdudShiftEngine& operator=(const TdudShiftEngine&) = delete;

    void PrepareShiftTree(TdudComponent* Container);
    // Resets the object's record for a new stretch.
    void InitShiftAmount(TdudComponent* Object, double Amount);
    void ShiftObjects(TdudComponent* Container);
    void Clear();
    void ClearContainer(TdudComponent* Container);
    void ClearDestroyQueue();
    // An object that goes away leaves its structures.
    void ObjectDestroyed(TdudComponent* Object);

private:
    struct Structure;
    Structure* Find(TdudComponent* Container) const;
    std::vector<std::unique_ptr<Structure>> FContainers;
    std::vector<std::unique_ptr<Structure>> FDestroyQueue;
};

} // namespace dudEngine

// A band repeated at the top of every new page or column.
class TdudHeaderListItem {
public:
    TdudBand* Band = nullptr;
    double Left = 0;
    bool IsInKeepList = false;
};

class TdudHeaderList {
public:
    void AddItem(TdudBand* ABand, double ALeft, bool AInKeepList);
    void RemoveItem(TdudBand* ABand);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TdudHeaderListItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }

private:
    std::vector<std::unique_ptr<TdudHeaderListItem>> FItems;
};

// The engine. Created by the report (dudRegisterEngine makes it the
// engine of every new report) and living as long as the report.
//
// Run builds the prepared report into the report's prepared pages; it
// answers False when initialisation found errors (then in the report's
// Errors) or a dialog was cancelled. Exceptions of bands, scripts or data
// sets propagate after the stop event and Finalize. Runs on the caller's
// thread; not re-entrant.
class TdudEngine : public TdudCustomEngine {
public:
    explicit TdudEngine(TdudReport* AReport);
    ~TdudEngine() override;
    const char* ClassName() const noexcept override { return "TdudEngine"; }

    bool Run(bool ARunDialogs, bool AClearLast = false, TdudPage* APage = nullptr) override;
    Variant GetAggregateValue(const std::string& Name, const std::string& Expression, TdudBand* Band,
                              int Flags) override;
    void ClearNotifyList() override { NotifyList.clear(); }
    // Shows a dialog page in place of its own modal window (a host that
    // answers dialogs itself); the page's ModalResult tells the answer.
    std::function<void(TdudPage* Page)> OnRunDialog;

    // ---- Position and page
    double CurX() const { return FCurX; }
    void SetCurX(double Value) { FCurX = Value; }
    double CurY() const { return FCurY; }
    void SetCurY(double Value) { FCurY = Value; }
    int CurColumn() const { return FCurColumn; }
    void SetCurColumn(int Value) { FCurColumn = Value; }
    int CurVColumn() const { return FCurVColumn; }
    double PageWidth() const { return FPageWidth; }
    virtual double GetPageHeight();
    double PageHeight() { return GetPageHeight(); }
    bool DoublePass() const;
    bool SecondScriptCall = false;

    // ---- Operations the script reaches
    virtual void NewPage();
    virtual void NewColumn();
    virtual void EndPage();
    virtual TdudBand* ShowBand(TdudBand* Band);
    virtual void ShowBand(const TdudClassInfo* BandClass);
    void ShowBandByName(const std::string& Name);
    virtual void Stretch(TdudComponent* Container);
    virtual void UnStretch(TdudComponent* Container);
    virtual double HeaderHeight(bool AddReprintOnNewPage = false);
    virtual double FooterHeight();
    virtual double FreeSpace();
    virtual void ProcessObject(TdudView* View);
    virtual void PrepareShiftTree(TdudComponent* Container);
    void StopReport();

    // ---- Keeps
    void StartKeep(TdudBand* Band, int Position = 0);
    void EndKeep(TdudBand* Band);
    virtual void BreakAllKeep();

    // ---- Parts
    TdudAggregateList& Aggregates() { return *FAggregates; }
    dudEngine::TdudShiftEngine& ShiftEngine() { return *FShiftEngine; }
    TdudHeaderList& HeaderList() { return *FHeaderList; }
    TdudReportPage* Page() const { return FPage; }
    TdudBand* CurBand() const { return FCurBand; }
    // Objects told of every data row shown (their OnNotify).
    std::vector<TdudComponent*> NotifyList;
    // The band tree of the current page for one direction; errors appended.
    void PreparePage(TStrings& ErrorList, bool Vertical);
    // Deferred values of that moment (paDefault: derived from the band).
    void DoProcessState(TdudBand* Band, TdudProcessAtMode Mode);

private:
    // ---- Run and pages (dudEngine.cpp)
    bool Initialize();
    void Finalize();
    void ClearRunLists();
    bool RunDialogs();
    void RunReportPages(TdudPage* APage);
    void DoPages(TdudPage* APage);
    void RunPage(TdudReportPage* Page);
    void ShowPage();
    void InitPage();
    void AddPage();
    void AddColumn();
    void EndColumn();
    void ShowFooter(TdudBand* Band);
    // Puts the band's deferred and duplicate-handled memo values into the
    // dictionary; the page keeps their entry index.
    void SaveDeferredValues(TdudBand* Band);
    void AddToHeaderList(TdudBand* Band);
    void RemoveFromHeaderList(TdudBand* Band);
    void AddPageOutline();
    void AddBandOutline(TdudBand* Band);
    void OutlineUp(TdudBand* Band);
    TdudCustomOutline* Outline();
    void UpdatePageDimensions(double Width, double Height);
    TdudPostProcessor* PostProcessor();
    void ReportPendingValues();

    // ---- Band tree and walk (dudEngineBands.cpp)
    void ShowBandTree(TdudComponent* Obj);
    bool CanShow(TdudComponent* Obj, bool PrintIfDetailEmpty);
    void DoToNRowsBand(bool Flag);
    void InitGroups(TdudDataBand* Master, TdudBand* Group, int Index, bool ResetLineN);
    void CheckGroups(TdudDataBand* Master, TdudBand* Group, int ColumnKeepPos, double SaveCurY);
    void ShowGroupFooters(TdudBand* Group, int Index, TdudDataBand* Master);
    void CheckDrill(TdudDataBand* Master, TdudBand* Group);
    void CheckBandColumns(TdudDataBand* Band, int ColumnKeepPos, int& KeepHeaderPos, double SaveCurY,
                          double KeepHeaderY);
    void ResetSuppressValues(TdudBand* Band);
    void NotifyObjects(TdudBand* Band);

    // ---- Vertical bands (dudEngineVBands.cpp)
    void AttachVBandCells();
    void RestoreVBandsObjects();
    void ShowVBands(TdudBand* HBand);
    void VShowBandTree(const std::vector<TdudBand*>& Bands);
    void AddVBand(TdudBand* VBand);
    // What a produced cell is, as the band's printing asks it of each of
    // its objects.
    struct TVCellKind {
        bool Component = false;
        bool View = false;
        bool Stretcheable = false;
        bool Subreport = false;
    };
    // A cell of a vertical band as the columns copy it: what it is and the
    // class its copies are made of.
    struct TVCellTemplate {
        TdudComponent* Cell = nullptr;
        TdudReportComponent* Component = nullptr;
        TdudView* View = nullptr;
        const TdudClassInfo* Class = nullptr;
    };
    const TVCellTemplate& VCellTemplate(TdudComponent* Cell);
    // A class's copies: the type of its first and that one's kind (a class
    // makes objects of one type, so later copies of that type need no
    // casts).
    struct TVCopyType {
        const TdudClassInfo* Class = nullptr;
        const std::type_info* Type = nullptr;
        TVCellKind Kind;
    };
    // A new object of the template's class; Kind is its kind when known
    // (null otherwise).
    TdudComponent* MakeVCell(const TVCellTemplate& Template, const TVCellKind*& Kind);
    // A produced cell of the master band (the Index-th after the band's
    // own objects) whose kind the engine knows; null for any other object.
    const TVCellKind* ProducedVCell(const TdudComponent* Container, int Index,
                                    const TdudComponent* Obj) const;
    // A vertical band: a data band (null if not) and whether it is a footer.
    struct TVBandKind {
        TdudBand* Band = nullptr;
        TdudDataBand* Data = nullptr;
        bool Footer = false;
    };
    const TVBandKind& VBandKind(TdudBand* Band);
    void RenderVBand(TdudBand* Band, const std::vector<int>& PageList, double SavedX);

    // ---- Band output (dudEngineOutput.cpp)
    void DoShow(TdudBand* Band);
    void DrawSplit(TdudBand* Band);
    void CheckSuppress(TdudBand* Band);
    void CheckSubReports(TdudBand* Band);
    void DoSubReports(TdudComponent* Container);
    void ShowNullBand();
    void OutputBandCopy(TdudBand* Band);

    std::unique_ptr<TdudAggregateList> FAggregates;
    bool FCallFromAddPage = false;
    bool FCallFromEndPage = false;
    TdudBand* FCurBand = nullptr;
    TdudBand* FLastBandOnPage = nullptr;
    bool FDontShowHeaders = false;
    std::unique_ptr<TdudHeaderList> FHeaderList;
    bool FFirstReportPage = false;
    double FFirstColumnY = 0;
    bool FIsFirstBand = false;
    bool FIsFirstPage = false;
    bool FIsLastPage = false;
    bool FTitlePrinted = false;
    std::unique_ptr<TStringList> FHBandNamesTree;
    TdudBand* FKeepBand = nullptr;
    bool FKeepFooter = false;
    bool FKeeping = false;
    bool FKeepHeader = false;
    double FKeepCurY = 0;
    double FPrevFooterHeight = 0;
    int FKeepPosition = 0;
    int FKeepAnchor = 0;
    TdudXMLItem* FKeepOutline = nullptr;
    bool FCallFromPHeader = false;
    TdudNullBand* FOutputTo = nullptr;
    TdudReportPage* FPage = nullptr;
    double FPageCurX = 0;
    TdudBand* FStartNewPageBand = nullptr;
    int FSubSavePageN = -1;
    double FSubSaveCurY = -1;
    bool FBreakShowBandTree = false;
    bool FLockResetAggregates = false;
    bool FInEndPageSummary = false;
    // Set while the last page ends: the summary shown then completes the
    // report's totals it prints.
    bool FAtReportEnd = false;
    std::unique_ptr<dudEngine::TdudShiftEngine> FShiftEngine;
    int FCurColumn = 1;
    int FCurVColumn = 0;
    double FCurX = 0;
    double FCurY = 0;
    double FPageHeight = 0;
    double FPageWidth = 0;
    // Row padding after the data of a band (a child with ToNRows).
    TdudBand* FToNRowsBand = nullptr;
    int FToNRowsPageCount = 0;
    int FToNRowsPosition = 0;
    int FToNRowsAnchor = 0;
    // Vertical bands: the horizontal band whose cells are produced, the
    // vertical headers repeated on each further page, and where the cells
    // of each page start in the master band's objects (plus the end).
    TdudBand* FVMasterBand = nullptr;
    std::vector<TdudBand*> FVHeaderList;
    std::vector<int> FVPageList;
    // The cells met in this run of the columns (a handful).
    std::vector<TVCellTemplate> FVCellTemplates;
    std::vector<TVBandKind> FVBandKinds;
    // Kept for the engine's life: classes live for the process.
    std::deque<TVCopyType> FVCopyTypes;
    // The master band's produced cells in their order, each with its kind,
    // until they are deleted.
    struct TVCell {
        const TdudComponent* Cell = nullptr;
        TVCellKind Kind;
    };
    std::vector<TVCell> FVCells;
};

// Makes every new report run on a TdudEngine, and gives scripts the report
// vocabulary (dudRegisterScriptFunctions).
void dudRegisterEngine();
// The library module of report classes, constants and functions for
// scripts; registered once.
void dudRegisterScriptFunctions();
