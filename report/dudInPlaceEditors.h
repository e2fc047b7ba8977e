// In-place editors: editing report objects where they stand, in a preview
// or a designer. Editor classes are registered per report-object class in
// one process-wide registry; a host window asks it for the live editors of
// its context, and an object under the pointer offers its mouse, drag,
// drawing and clipboard events to the editors of its exact class first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/Controls.h"
#include "report/dudComponents.h"

class TCustomIniFile;
class TStream;
class TdudComponentEditorsList;

// The form of clipboard content asked for (cptDefault: the editor's own).
enum TdudCopyPasteType { cptDefault, cptText, cptImage, cptNative };

// Where an editor works: bit 0 the preview, bit 1 a designer.
enum TdudComponentEditorVisibilityState { evPreview, evDesigner };
using TdudComponentEditorVisibility = std::uint8_t;
inline constexpr TdudComponentEditorVisibility dudEditorInPreview = 1;
inline constexpr TdudComponentEditorVisibility dudEditorInDesigner = 2;
inline constexpr TdudComponentEditorVisibility dudEditorEverywhere = 3;

enum TdudDragState { dsDragEnter, dsDragLeave, dsDragMove };

// The host's current tool (TdudInteractiveEventsParams::EditMode).
enum TdudDesignTool { dtSelect, dtHand, dtZoom, dtText, dtFormat, dtEditor };

// The host's callback for the end of an in-place edit.
using TdudOnFinishInPlaceEdit = std::function<void(TObject* Sender, bool Refresh, bool Modified)>;

class TdudInPlaceEditor;
// An editor class: its name (the key of stored visibilities) and how to
// make one for a report-object class inside a host control.
struct TdudInPlaceEditorClass {
    std::string Name;
    std::function<std::unique_ptr<TdudInPlaceEditor>(const TdudClassInfo* aClassRef, TWinControl* aOwner)>
        Create;
};

// One editor serving report objects of one class inside one host. Every
// handler answers whether it handled the event; the base handles nothing.
// Coordinates are report pixels (96 per inch) on the page; the host's
// offset and zoom are pushed in by the manager before each call.
// Life cycle: made and owned by a TdudComponentEditorsList; destruction
// detaches the object being edited (running EditInPlaceDone).
// GUI thread only.
class TdudInPlaceEditor : public TObject {
public:
    TdudInPlaceEditor(const TdudClassInfo* aClassRef, TWinControl* aOwner);
    ~TdudInPlaceEditor() override;
    const char* ClassName() const noexcept override { return "TdudInPlaceEditor"; }

    // ---- What is edited
    TdudComponent* Component() const { return FComponent; }
    // Attaches Value (running EditInPlaceDone on the one it leaves); a
    // locked editor keeps its object and unlinks Value instead.
    void SetComponent(TdudComponent* Value);
    TdudComponent* ParentComponent = nullptr;
    TdudOnFinishInPlaceEdit OnFinishInPlace;
    bool Locked = false;
    TdudComponentEditorsList* Editors() const { return FEditors; }
    TPersistent* ClipboardObject = nullptr;
    TWinControl* Owner() const { return FOwner; }
    const TdudClassInfo* ClassRef() const { return FClassRef; }
    void SetOffset(double aOffsetX, double aOffsetY, double aScale);
    double OffsetX() const { return FOffsetX; }
    double OffsetY() const { return FOffsetY; }
    double Scale() const { return FScale; }
    int DevicePPI() const { return FDevicePPI; }
    // The host's selection (not owned; nullptr outside an interaction).
    TList* Components() const { return FComponents; }

    // ---- What an editor offers
    virtual TdudRect GetActiveRect();
    virtual bool HasInPlaceEditor() { return false; }
    virtual bool HasCustomEditor() { return false; }
    virtual void DrawCustomEditor(TCanvas& aCanvas, const TRect& aRect) { (void)aCanvas, (void)aRect; }
    virtual bool FillData() { return false; }
    virtual void EditInPlace(TComponent* aParent, const TRect& aRect) { (void)aParent, (void)aRect; }
    virtual bool EditInPlaceDone() { return false; }
    // Tells the host once that the edit ended, then forgets the callback.
    virtual void DoFinishInPlace(TObject* Sender, bool Refresh, bool Modified);
    virtual bool DoCustomDragOver(TObject* Source, int X, int Y, TdudDragState State, bool& Accept,
                                  TdudInteractiveEventsParams& EventParams);
    virtual bool DoCustomDragDrop(TObject* Source, int X, int Y, TdudInteractiveEventsParams& EventParams);
    virtual bool DoMouseMove(int X, int Y, TShiftState Shift, TdudInteractiveEventsParams& EventParams);
    virtual bool DoMouseUp(int X, int Y, TMouseButton Button, TShiftState Shift,
                           TdudInteractiveEventsParams& EventParams);
    virtual bool DoMouseDown(int X, int Y, TMouseButton Button, TShiftState Shift,
                             TdudInteractiveEventsParams& EventParams);
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos,
                              TdudInteractiveEventsParams& EventParams);
    virtual void InitializeUI(TdudInteractiveEventsParams& EventParams);
    virtual void FinalizeUI(TdudInteractiveEventsParams& EventParams) { (void)EventParams; }
    // Group copy and paste (several objects selected) fall back to the
    // single-object ones.
    virtual void CopyGoupContent(TObject* CopyFrom, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                                 TdudCopyPasteType CopyAs);
    virtual void PasteGoupContent(TObject* PasteTo, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                                  TdudCopyPasteType PasteAs);
    virtual void CopyContent(TObject* CopyFrom, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                             TdudCopyPasteType CopyAs);
    virtual void PasteContent(TObject* PasteTo, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                              TdudCopyPasteType PasteAs);
    virtual bool IsPasteAvailable(TObject* PasteTo, TdudInteractiveEventsParams& EventParams,
                                  TdudCopyPasteType PasteAs);
    virtual TdudCopyPasteType DefaultContentType() { return cptDefault; }

protected:
    TdudComponent* FComponent = nullptr;
    TWinControl* FOwner;
    const TdudClassInfo* FClassRef;
    double FOffsetX = 0, FOffsetY = 0, FScale = 0;
    int FDevicePPI = 96;
    TdudComponentEditorsList* FEditors = nullptr;
    TList* FComponents = nullptr;

private:
    friend class TdudComponentEditorsList;
    friend class TdudComponentEditorsManager;
    const TdudInPlaceEditorClass* FEditorClass = nullptr;
};

// The editors of one report-object class inside one host, asked in their
// registration order. Does not own its editors; destruction detaches their
// object.
class TdudComponentEditorsManager : public TObject {
public:
    explicit TdudComponentEditorsManager(const TdudClassInfo* aComponentClass);
    ~TdudComponentEditorsManager() override;
    const char* ClassName() const noexcept override { return "TdudComponentEditorsManager"; }

    const std::vector<TdudInPlaceEditor*>& EditorsGlasses() const { return FEditorsGlasses; }
    const TdudClassInfo* ComponentClass() const { return FComponentClass; }
    // The first editor's object (nullptr without editors).
    TdudComponent* Component() const;

    void SetOffset(double aOffsetX, double aOffsetY, double aScale);
    void SetComponent(TdudComponent* Value);
    // The object is going away: every editor still on it lets it go.
    void Forget(TdudComponent* Value);
    void SetClipboardObject(TPersistent* aObject);
    void InitializeUI(TdudInteractiveEventsParams& EventParams);
    void FinalizeUI(TdudInteractiveEventsParams& EventParams);
    // The first editor that handles the event ends the walk.
    bool DoMouseDown(int X, int Y, TMouseButton Button, TShiftState Shift,
                     TdudInteractiveEventsParams& EventParams);
    bool DoMouseMove(int X, int Y, TShiftState Shift, TdudInteractiveEventsParams& EventParams);
    bool DoMouseUp(int X, int Y, TMouseButton Button, TShiftState Shift,
                   TdudInteractiveEventsParams& EventParams);
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos,
                      TdudInteractiveEventsParams& EventParams);
    bool DoCustomDragOver(TObject* Source, int X, int Y, TdudDragState State, bool& Accept,
                          TdudInteractiveEventsParams& EventParams);
    bool DoCustomDragDrop(TObject* Source, int X, int Y, TdudInteractiveEventsParams& EventParams);
    // Every editor draws.
    void DrawCustomEditor(TCanvas& aCanvas, const TRect& aRect);
    // Each editor's active rectangle on the page, in whole pixels.
    std::vector<TRect> EditorsActiveRects(TdudComponent* aComponent);
    // Whether the point lies in an editor's active rectangle (edges in).
    bool IsContain(const TdudRect& ObjectRect, double X, double Y);
    bool IsPasteAvailable(TObject* PasteTo, TdudInteractiveEventsParams& EventParams,
                          TdudCopyPasteType PasteAs);
    void CopyContent(TObject* CopyFrom, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                     TdudCopyPasteType CopyAs);
    void PasteContent(TObject* PasteTo, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                      TdudCopyPasteType PasteAs);

private:
    friend class TdudComponentEditorsList;
    void Push(TdudInPlaceEditor* Editor);
    double FOffsetX = 0, FOffsetY = 0, FScale = 0;
    std::vector<TdudInPlaceEditor*> FEditorsGlasses;
    const TdudClassInfo* FComponentClass;
};

class TdudComponentEditorsRegItem;

// The live editors of one host: one manager per registered report-object
// class, in registry order, and every editor instance (one per editor
// class, shared by the classes it serves). Made by the registry's
// CreateEditorsInstances and owned by the host; freeing it frees the
// managers, then the editors.
class TdudComponentEditorsList : public TObject {
public:
    TdudComponentEditorsList() = default;
    ~TdudComponentEditorsList() override;
    const char* ClassName() const noexcept override { return "TdudComponentEditorsList"; }

    int Count() const { return static_cast<int>(FEntries.size()); }
    const std::string& Names(int Index) const { return FEntries.at(static_cast<size_t>(Index)).first; }
    TdudComponentEditorsManager* Editors(int Index) const {
        return FEntries.at(static_cast<size_t>(Index)).second.get();
    }
    int IndexOf(const std::string& ClassName) const;
    const std::vector<std::unique_ptr<TdudInPlaceEditor>>& EditorsInstances() const {
        return FEditorsInstances;
    }
    void CreateInstanceFromItem(const TdudComponentEditorsRegItem* aItem, TWinControl* aOwner,
                                TdudComponentEditorVisibilityState aVisibility);

private:
    std::vector<std::pair<std::string, std::unique_ptr<TdudComponentEditorsManager>>> FEntries;
    std::vector<std::unique_ptr<TdudInPlaceEditor>> FEditorsInstances;
};

// The editor classes registered for one report-object class, each with
// its visibility.
class TdudComponentEditorsRegItem {
public:
    explicit TdudComponentEditorsRegItem(const TdudClassInfo* aComponentClass)
        : FComponentClass(aComponentClass) {}
    int Count() const { return static_cast<int>(FEditorsClasses.size()); }
    std::string GetComponentClassName() const;
    const TdudClassInfo* ComponentClass() const { return FComponentClass; }
    const TdudInPlaceEditorClass* EditorClass(int Index) const {
        return FEditorsClasses.at(static_cast<size_t>(Index));
    }
    void SetEditorClass(int Index, const TdudInPlaceEditorClass* Value) {
        FEditorsClasses.at(static_cast<size_t>(Index)) = Value;
    }
    TdudComponentEditorVisibility EditorVisibility(int Index) const {
        return FEditorsVisibility.at(static_cast<size_t>(Index));
    }
    void SetEditorVisibility(int Index, TdudComponentEditorVisibility Value) {
        FEditorsVisibility.at(static_cast<size_t>(Index)) = Value;
    }

private:
    friend class TdudComponentEditorsClasses;
    std::vector<const TdudInPlaceEditorClass*> FEditorsClasses;
    std::vector<TdudComponentEditorVisibility> FEditorsVisibility;
    const TdudClassInfo* FComponentClass;
};

// The process-wide registry of editor classes per report-object class.
class TdudComponentEditorsClasses {
public:
    int Count() const { return static_cast<int>(FList.size()); }
    TdudComponentEditorsRegItem* Editors(int Index) const {
        return FList.at(static_cast<size_t>(Index)).get();
    }
    // Index of the class's item, ignoring case; -1 for none.
    int IndexOf(const std::string& ClassName) const;
    // Appends the editors (a visibility missing at an index: everywhere).
    void Register(const TdudClassInfo* ComponentClass,
                  const std::vector<const TdudInPlaceEditorClass*>& ComponentEditors,
                  const std::vector<TdudComponentEditorVisibility>& EditorsVisibility);
    void UnRegister(const TdudClassInfo* ComponentClass);
    void UnRegisterEditor(const TdudInPlaceEditorClass* EditorClass);
    std::unique_ptr<TdudComponentEditorsList>
    CreateEditorsInstances(TdudComponentEditorVisibilityState aVisibility, TWinControl* aOwner) const;
    // Visibilities per (object class, editor class): section, key, 1..3.
    void SaveToIni(TCustomIniFile& IniFile) const;
    void LoadFromIni(TCustomIniFile& IniFile);

private:
    std::vector<std::unique_ptr<TdudComponentEditorsRegItem>> FList;
};

// The registry, made on first use.
TdudComponentEditorsClasses& dudRegEditorsClasses();
// The manager of the component's exact class in the list; nullptr when the
// class has none or its manager has no editors.
TdudComponentEditorsManager* dudGetInPlaceEditor(const TdudComponentEditorsList* List,
                                                 const TdudComponent* Component);
