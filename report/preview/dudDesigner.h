// The designer interface: what the engine, the report objects and the
// property editors call on an interactive report designer, which a host
// plugs in; and the prompt that template inheritance asks about duplicate
// object names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/ImageList.h"
#include "report/dudReport.h"
#include "report/preview/dudBaseForm.h"

class TdudReport;
class TdudPage;
class TdudSelectedObjectsList;

// The operations a host may forbid a designer.
enum TdudDesignerRestriction {
    drDontInsertObject,
    drDontDeletePage,
    drDontCreatePage,
    drDontChangePageOptions,
    drDontCreateReport,
    drDontLoadReport,
    drDontSaveReport,
    drDontPreviewReport,
    drDontEditVariables,
    drDontChangeReportOptions,
    drDontEditReportData,
    drDontShowRecentFiles,
    drDontEditReportScript,
    drDontEditInternalDatasets
};

// The window every designer derives from. It does not own its report;
// it owns its object list and selection. A concrete designer supplies
// every pure operation. Main thread only.
class TdudCustomDesigner : public TdudBaseForm {
public:
    TdudCustomDesigner(TComponent* AOwner, TdudReport* AReport, bool APreviewDesigner = false);
    ~TdudCustomDesigner() override;
    const char* ClassName() const noexcept override { return "TdudCustomDesigner"; }

    TdudReport* Report() const { return FReport; }
    bool IsPreviewDesigner() const { return FIsPreviewDesigner; }
    std::string MemoFontName;
    int MemoFontSize = 0;
    bool UseObjectFont = false;
    TForm* ParentForm = nullptr;
    bool Modified() const { return FModified; }
    std::vector<TObject*>& Objects() { return FObjects; }
    TdudPage* Page() const { return FPage; }
    TdudSelectedObjectsList& SelectedObjects() { return *FSelectedObjects; }

    // Setting true marks the report modified too.
    virtual void SetModified(bool Value);
    virtual void SetPage(TdudPage* Value) { FPage = Value; }
    virtual std::unique_ptr<TCustomIniFile> GetDefaultPreferences();
    // Everything is allowed unless a designer says otherwise.
    virtual bool CheckOp(TdudDesignerRestriction Op) {
        (void)Op;
        return true;
    }
    virtual std::string InsertExpression(const std::string& Expr) = 0;
    virtual bool IsChangedExpression(const std::string& InExpr, std::string& OutExpr) = 0;
    virtual void Lock() = 0;
    virtual void ReloadPages(int Index) = 0;
    virtual void ReloadReport() = 0;
    virtual void ReloadObjects(bool ResetSelection = true) = 0;
    virtual void UpdateDataTree() = 0;
    virtual void UpdatePage() = 0;
    virtual void UpdateInspector() = 0;
    virtual void DisableInspectorUpdate() = 0;
    virtual void EnableInspectorUpdate() = 0;
    virtual void InternalCopy() = 0;
    virtual void InternalPaste() = 0;
    virtual bool InternalIsPasteAvailable() = 0;
    virtual void ReportDataEdit() = 0;
    virtual void ReportEditVariable() = 0;
    virtual bool IsDataTree(TObject* aObject) = 0;
    virtual std::string GetDataSelectedAsExp() = 0;
    // What the report's message 1025 asks of a designer it has just made:
    // runs from the event loop once the designer is up (nothing here).
    virtual void StartDesign() {}

    // With a report: the default store or the report's own settings;
    // without one, the base form's rule.
    std::unique_ptr<TCustomIniFile> GetPreferencesStorage(bool aDefault) override;

protected:
    // A report freed while its designer is open leaves the designer without
    // a report (Report() is nullptr), and its window is hidden.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TdudReport* FReport;
    bool FIsPreviewDesigner;
    bool FModified = false;
    std::vector<TObject*> FObjects;
    TdudPage* FPage = nullptr;
    std::unique_ptr<TdudSelectedObjectsList> FSelectedObjects;
};

// The designer class a designer unit registers: makes a designer for a
// report, in its prepared-page mode when APreviewDesigner. Empty in this
// program, so no designer is ever made here; the report's DesignReport,
// DesignReportInPanel and DesignPreviewPage and the preview's Edit and
// EditTemplate open one through it when a host sets it.
using TdudDesignerClass = std::function<std::unique_ptr<TdudCustomDesigner>(
    TComponent* AOwner, TdudReport* AReport, bool APreviewDesigner)>;
extern TdudDesignerClass dudDesignerClass;
// The designer opened on a report and still open (nullptr: none). A
// designer shown modally is freed when it closes; one shown as a window of
// its own or inside a panel is freed once it is closed or hidden.
TdudCustomDesigner* dudOpenDesigner();

// Asks what to do when a base template and the report inheriting it have
// objects of the same name. OK with DeleteRB checked (the default) deletes
// the duplicates, with RenameRB renames them; Cancel stops the
// inheritance. Shown modally and freed within one inheritance. Main
// thread only.
class TdudInheritErrorForm : public TdudBaseForm {
public:
    explicit TdudInheritErrorForm(TComponent* AOwner);
    ~TdudInheritErrorForm() override;
    const char* ClassName() const noexcept override { return "TdudInheritErrorForm"; }

    TButton* OkB;
    TButton* CancelB;
    TLabel* MessageL;
    TRadioButton* DeleteRB;
    TRadioButton* RenameRB;
    // The 32 x 32 area the warning image is drawn in.
    TImage* PaintBox1;
    TImageList ImageList1{32, 32};

    void UpdateResouces() override;
    // Fills the image area and draws image 0 of ImageList1 in its middle.
    void PaintBox1Paint();

    // The window on screen now, nullptr for none: what a test answering it
    // reaches it by.
    static TdudInheritErrorForm* Current();
};

// The prompt that inheritance asks through (installed by
// dudRegisterPreviewPages). Where no window can be shown (no display, or
// not the main thread) it raises an error saying so instead of waiting for
// an answer nobody can give; the inheritance is then not carried out.
TdudDuplicatesAnswer dudAskInheritDuplicates();

// Installs the report's way to a designer (done by dudRegisterPreviewPages).
void dudRegisterDesignerHooks();
