// The component tree every report object is part of: rectangle, parent and
// ordered children, report-wide unique names, inherited fonts, editing
// restrictions, anchors and alignment of children, streaming entry points
// and the attribute diff texts that prepared pages store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/Filer.h"
#include "framework/Variant.h"
#include "gui/Graphics.h"
#include "report/dudUtils.h"

class TStream;
class TCanvas;
class TdudComponent;
class TdudComponentEditorsManager;
class TdudPage;
class TdudReport;
class TdudDataSet;
class TdudXMLItem;
class TdudXMLSerializer;
class TdudClassInfo;
class TList;
class TCriticalSection;

// Raised when a name is already taken in the report.
MT_DECLARE_EXCEPTION(EDuplicateName, Exception);

// A set of enumeration values held as bits (1 << value).
using TdudSet = uint32_t;
constexpr TdudSet dudBit(int Value) {
    return TdudSet(1) << Value;
}
constexpr bool dudIn(TdudSet Set, int Value) {
    return (Set & dudBit(Value)) != 0;
}

// The engine's default charset and density.
inline constexpr TFontCharset dudCharset = DEFAULT_CHARSET;
inline constexpr int dud_DefaultPPI = 96;
// Pixels at 96 per inch in a millimetre, a centimetre and an inch.
inline constexpr double fr01cm = 3.77953;
inline constexpr double fr1cm = 37.7953;
inline constexpr double fr1in = 96;
// The character grid of dot-matrix pages.
inline constexpr double fr1CharX = 9.6;
inline constexpr double fr1CharY = 17;
// "No colour".
inline constexpr TColor clTransparent = clNone;

enum TdudComponentStyleKind {
    csContainer,
    csPreviewVisible,
    csDefaultDiff,
    csHandlesNestedProperties,
    csContained,
    csAcceptsDudComponents,
    csObjectsContainer
};
using TdudComponentStyle = TdudSet;

enum TdudRestriction {
    rfDontModify,
    rfDontSize,
    rfDontMove,
    rfDontDelete,
    rfDontEdit,
    rfDontEditInPreview,
    rfDontCopy
};
using TdudRestrictions = TdudSet;

enum TdudAnchorsKind { fraLeft, fraTop, fraRight, fraBottom };
using TdudAnchors = TdudSet;

enum TdudAlign { baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient, baHidden };

enum TdudMirrorControlMode {
    mcmRTLBands,
    mcmRTLObjects,
    mcmRTLAppearance,
    mcmRTLContent,
    mcmRTLSpecial,
    mcmBTTBands,
    mcmBTTObjects,
    mcmBTTAppearance,
    mcmBTTContent,
    mcmBTTSpecial,
    mcmOnlyAllowed
};
using TdudMirrorControlModes = TdudSet;

enum TdudListNotification { lnAdded, lnExtracted, lnDeleted };

// The ordered children of a component; every insertion, extraction and
// deletion is passed to OnNotify. Children are borrowed: the tree owns them
// through TdudComponent's destruction rules.
class TdudObjectsNotifyList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TdudComponent* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    TdudComponent* operator[](int Index) const { return Items(Index); }
    int IndexOf(const TdudComponent* Item) const;
    int Add(TdudComponent* Item);
    void Insert(int Index, TdudComponent* Item);
    // Takes the item out (notified as extracted); returns its old index.
    int Remove(TdudComponent* Item);
    void Move(int CurIndex, int NewIndex);
    void Exchange(int Index1, int Index2);
    const std::vector<TdudComponent*>& List() const { return FItems; }

    std::function<void(TdudComponent* Item, TdudListNotification Action)> OnNotify;

private:
    std::vector<TdudComponent*> FItems;
};

// Extra (unpublished) values an object streams as "PropData".
struct TdudExtraValue {
    std::string Name;
    Variant Value;
};

// ---- Interactive events ---------------------------------------------------------------

enum TdudEventSender { esDesigner, esPreview };

// What the designer or the preview passes with every interactive event.
struct TdudInteractiveEventsParams {
    TObject* Sender = nullptr;
    bool Refresh = false;
    bool Modified = false;
    // Down, up, move and wheel go on to the parent while this is set.
    bool FireParentEvent = false;
    TdudEventSender EventSender = esDesigner;
    // The host's callback for the end of an in-place edit (Sender, Refresh, Modified).
    std::function<void(TObject* Sender, bool Refresh, bool Modified)> OnFinish;
    int EditMode = 0;
    bool PopupVisible = false;
    bool EditRestricted = false;
    TObject* EditorsList = nullptr;
    TList* SelectionList = nullptr;
    double OffsetX = 0, OffsetY = 0, Scale = 1;
    int DevicePPI = 96;
    bool GridAlign = false;
    int GridType = 0;
    double GridX = 0, GridY = 0;
};

// One item of a multi-item drag source handed to a child's DragDrop.
class TdudEventObject : public TObject {
public:
    const char* ClassName() const noexcept override { return "TdudEventObject"; }
    TObject* Sender = nullptr;
    intptr_t Index = 0;
};

// The objects selected in a designer or a preview, and the persistent
// objects shown to a property inspector. Adding a component marks it
// selected; removing it clears the mark. Items are not owned.
class TdudSelectedObjectsList : public TList {
public:
    TdudSelectedObjectsList() = default;
    // The objects still selected are no longer marked as selected.
    ~TdudSelectedObjectsList() override { Clear(); }
    TdudSelectedObjectsList(const TdudSelectedObjectsList&) = delete;
    TdudSelectedObjectsList& operator=(const TdudSelectedObjectsList&) = delete;
    const char* ClassName() const noexcept override { return "TdudSelectedObjectsList"; }
    // A non-component goes to the inspector list only.
    int Add(TObject* Item);
    int Remove(TObject* Item);
    void Delete(int Index);
    void Clear();
    void ClearInspectorList() { FInspSelectedObjects.clear(); }
    const std::vector<TObject*>& InspSelectedObjects() const { return FInspSelectedObjects; }
    bool Updated = false;

private:
    void Removed(TObject* Item);
    std::vector<TObject*> FInspSelectedObjects;
};

// Base of every report object.
//
// Life cycle: created with an owner. When the owner is a report component
// the new object becomes its child, and the platform owner is the owner's
// report (which frees it at the latest); otherwise the owner owns it. The
// tree is held by Parent/Objects: deleting a component detaches it from its
// parent and deletes its children.
//
// Errors: renaming to a name another component of the same report holds
// raises EDuplicateName ("prDupl"); renaming an object introduced by an
// ancestor report raises "Could not rename %s, ...".
//
// One thread at a time uses a component tree.
class TdudComponent : public TComponent, public IStreamedProperties {
public:
    explicit TdudComponent(TComponent* AOwner);
    ~TdudComponent() override;
    const char* ClassName() const noexcept override { return "TdudComponent"; }
    static const TdudClassInfo* StaticClassInfo();

    // Creates with IsDesigning set first; descendants read Flags.
    virtual void DesignCreate(TComponent* AOwner, int Flags);

    // ---- Tree
    const TdudObjectsNotifyList& Objects() const { return FObjects; }
    TdudObjectsNotifyList& Objects() { return FObjects; }
    // The whole subtree, depth first, pre-order (not the object itself).
    const std::vector<TdudComponent*>& AllObjects();
    // The children (All: the whole subtree) as a list a script can read,
    // filled anew on each call; the object keeps it.
    TList& ObjectsList(bool All);
    virtual const TdudObjectsNotifyList& ContainerObjects() const { return FObjects; }
    TdudComponent* Parent() const { return FParent; }
    // Leaves the old parent's Objects and joins the end of Value's. Refused
    // with EInvalidOperation, nothing changed, when Value is this object or
    // lies in its subtree.
    virtual void SetParent(TdudComponent* Value);
    // Raises where Value may not hold this object (the object itself, one
    // of its own objects, or a page a subreport among them prints).
    void CheckParent(const TdudComponent* Value) const;
    TdudPage* Page() const;
    TdudReport* Report() const;
    // This very object as a page or a report (nullptr when it is not one):
    // what Page() and Report() ask at each level on their way up.
    virtual TdudPage* AsPage() const { return nullptr; }
    virtual TdudReport* AsReport() const { return nullptr; }
    TdudComponent* TopParent();
    // Report, or else the report a page outside a report knows.
    TdudReport* GetGlobalReport() const;
    // The first object of the subtree with that name (ignoring case).
    virtual TdudComponent* FindObject(const std::string& AName);
    TdudDataSet* FindDataSet(TdudDataSet* DataSet, const std::string& DSName);
    // The data set binding of pages, bands, views and reports: Slot points at
    // Value (named Name after it), or at the data set found by the name
    // Value, and the free notification follows the one it points at.
    void BindDataSet(TdudDataSet*& Slot, std::string& Name, TdudDataSet* Value);
    void BindDataSetByName(TdudDataSet*& Slot, std::string& Name, const std::string& Value);
    // Deletes own children (children with csAncestor are only cleared).
    virtual void Clear();

    // ---- Geometry (pixels at 96 per inch, relative to the parent)
    double Left() const { return FLeft; }
    double Top() const { return FTop; }
    double Width() const { return FWidth; }
    double Height() const { return FHeight; }
    virtual void SetLeft(double Value);
    virtual void SetTop(double Value);
    virtual void SetWidth(double Value);
    virtual void SetHeight(double Value);
    void SetBounds(double ALeft, double ATop, double AWidth, double AHeight);
    double AbsLeft() const;
    double AbsTop() const;
    virtual TdudRect GetClientArea() const;
    virtual bool IsLeftStored() const { return true; }
    virtual bool IsTopStored() const { return true; }
    virtual bool IsWidthStored() const { return true; }
    virtual bool IsHeightStored() const { return true; }

    // ---- Font
    TFont& Font() { return *FFont; }
    const TFont& Font() const { return *FFont; }
    virtual void SetFont(const TFont& Value);
    bool ParentFont() const { return FParentFont; }
    virtual void SetParentFont(bool Value);
    bool IsFontStored() const { return !FParentFont; }

    // ---- Properties
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool Value);
    const std::string& Description() const { return FDescription; }
    void SetDescription(const std::string& Value) { FDescription = Value; }
    virtual TdudRestrictions Restrictions() const { return FRestrictions; }
    void SetRestrictions(TdudRestrictions Value) { FRestrictions = Value; }
    TdudComponentStyle frComponentStyle() const { return FComponentStyle; }
    void SetfrComponentStyle(TdudComponentStyle Value) { FComponentStyle = Value; }
    TdudAnchors Anchors() const { return FAnchors; }
    virtual void SetAnchors(TdudAnchors Value) { FAnchors = Value; }
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int Value) { FGroupIndex = Value; }
    intptr_t IndexTag() const { return FIndexTag; }
    void SetIndexTag(intptr_t Value) { FIndexTag = Value; }
    bool IsIndexTagStored() const { return FIndexTag > 0; }
    bool AllowMirrorMode() const { return FAllowMirrorMode; }
    void SetAllowMirrorMode(bool Value) { FAllowMirrorMode = Value; }
    bool AncestorOnlyStream() const { return FAncestorOnlyStream; }
    void SetAncestorOnlyStream(bool Value) { FAncestorOnlyStream = Value; }
    // The class name without "Tdud" and "View" ("Control" for dialog
    // controls) unless set.
    std::string BaseName() const;
    void SetBaseName(const std::string& Value) { FBaseName = Value; }
    const std::string& AliasName() const { return FAliasName; }
    void SetAliasName(const std::string& Value) { FAliasName = Value; }
    TdudComponent* OriginalComponent() const { return FOriginalComponent; }
    void SetOriginalComponent(TdudComponent* Value) { FOriginalComponent = Value; }
    TdudComponent* OriginalBand() const { return FOriginalBand; }
    void SetOriginalBand(TdudComponent* Value) { FOriginalBand = Value; }
    TdudRect OriginalRect() const { return FOriginalRect; }
    void SetOriginalRect(const TdudRect& Value) { FOriginalRect = Value; }
    TdudXMLItem* SerializedItem() const { return FSerializedItem; }
    void SetSerializedItem(TdudXMLItem* Value) { FSerializedItem = Value; }
    bool Highlighted() const { return FHighlighted; }
    void SetHighlighted(bool Value) { FHighlighted = Value; }
    // The in-place editors of the host that touched the object last
    // (nullptr: none).
    TdudComponentEditorsManager* ComponentEditors() const { return FComponentEditors; }
    void SetComponentEditors(TdudComponentEditorsManager* Value) { FComponentEditors = Value; }
    bool MouseInView() const { return FMouseInView; }
    void SetMouseInView(bool Value) { FMouseInView = Value; }

    // ---- Modes
    bool IsAncestor() const { return (ComponentState() & csAncestor) != 0 || FAncestor; }
    void SetAncestor(bool Value) { FAncestor = Value; }
    bool IsDesigning() const { return FIsDesigning; }
    void SetIsDesigning(bool Value) { FIsDesigning = Value; }
    bool IsLoading() const { return FIsLoading || (ComponentState() & csLoading) != 0; }
    void SetIsLoading(bool Value) { FIsLoading = Value; }
    bool IsPrinting() const { return FIsPrinting; }
    void SetIsPrinting(bool Value) { FIsPrinting = Value; }
    bool IsWriting() const { return FIsWriting; }
    void SetIsWriting(bool Value) { FIsWriting = Value; }
    bool IsSelected() const { return FSelectList != nullptr; }
    virtual void SetIsSelected(TList* Value) { FSelectList = Value; }
    TList* SelectList() const { return FSelectList; }

    // ---- Interactive routing (designer and preview)
    // Preview events skip objects restricted from editing in the preview;
    // down, up, move and wheel go on to a parent under the point while
    // FireParentEvent stays set. Each answers whether it was handled.
    bool MouseDown(double X, double Y, int Button, int Shift, TdudInteractiveEventsParams& EventParams);
    bool MouseUp(double X, double Y, int Button, int Shift, TdudInteractiveEventsParams& EventParams);
    bool MouseMove(double X, double Y, int Shift, TdudInteractiveEventsParams& EventParams);
    bool MouseWheel(int Shift, int WheelDelta, double X, double Y, TdudInteractiveEventsParams& EventParams);
    void MouseClick(bool DblClick, TdudInteractiveEventsParams& EventParams);
    void MouseEnter(TdudComponent* PrevObject, TdudInteractiveEventsParams& EventParams);
    void MouseLeave(double X, double Y, TdudComponent* NextObject, TdudInteractiveEventsParams& EventParams);
    bool DragOver(TObject* Source, double X, double Y, bool& Accept,
                  TdudInteractiveEventsParams& EventParams);
    bool DragDrop(TObject* Source, double X, double Y, TdudInteractiveEventsParams& EventParams);
    // The object's own handlers (nothing here).
    virtual bool DoMouseMove(double X, double Y, int Shift, TdudInteractiveEventsParams& EventParams);
    virtual bool DoMouseUp(double X, double Y, int Button, int Shift,
                           TdudInteractiveEventsParams& EventParams);
    virtual bool DoMouseDown(double X, double Y, int Button, int Shift,
                             TdudInteractiveEventsParams& EventParams);
    virtual void DoMouseEnter(TdudComponent* PrevObject, TdudInteractiveEventsParams& EventParams);
    virtual void DoMouseLeave(double X, double Y, TdudComponent* NextObject,
                              TdudInteractiveEventsParams& EventParams);
    virtual bool DoMouseClick(bool DblClick, TdudInteractiveEventsParams& EventParams);
    virtual bool DoMouseWheel(int Shift, int WheelDelta, double X, double Y,
                              TdudInteractiveEventsParams& EventParams);
    virtual bool DoDragOver(TObject* Source, double X, double Y, bool& Accept,
                            TdudInteractiveEventsParams& EventParams);
    virtual bool DoDragDrop(TObject* Source, double X, double Y, TdudInteractiveEventsParams& EventParams);
    // Called once the serializer has set every stored value.
    void DoLoaded() { Loaded(); }

    // ---- Names
    void SetName(const std::string& NewName) override;
    // Gives the object BaseName + the lowest free number; against the names
    // of DefaultReport when given.
    void CreateUniqueName(TdudReport* DefaultReport = nullptr);
    virtual std::string GetDescription() const { return ClassName(); }

    // ---- Layout
    virtual void UpdateAnchors(double ddx, double ddy);
    void LockAnchorsUpdate() { FAnchorsUpdating = true; }
    void UnlockAnchorsUpdate() { FAnchorsUpdating = false; }
    virtual void AlignChildren(bool IgnoreInvisible = false, TdudMirrorControlModes MirrorModes = 0);
    virtual void MirrorContent(TdudMirrorControlModes Modes) { (void)Modes; }
    virtual void DoMirror(TdudMirrorControlModes Modes);

    // ---- Streaming
    virtual void LoadFromStream(TStream& Stream);
    virtual void SaveToStream(TStream& Stream, bool SaveChildren = true, bool SaveDefaultValues = false,
                              bool Streaming = false);
    void Assign(const TPersistent* Source) override;
    void AssignAll(TdudComponent* Source, bool Streaming = false);
    void AssignAllWithOriginals(TdudComponent* Source, bool Streaming = false);
    // Child elements the object writes and reads itself (with
    // csHandlesNestedProperties).
    virtual void WriteNestedProperties(TdudXMLItem* Item, TdudComponent* Ancestor) {
        (void)Item, (void)Ancestor;
    }
    virtual bool ReadNestedProperty(TdudXMLItem* Item) {
        (void)Item;
        return false;
    }
    // Extra values streamed as "PropData".
    virtual void WriteExtraProperties(std::vector<TdudExtraValue>& Values) const { (void)Values; }
    virtual void ReadExtraProperty(const std::string& Name, const Variant& Value) { (void)Name, (void)Value; }
    virtual void BeforeStartReport() {}
    virtual void AddSourceObjects() {}
    virtual void OnNotify(TObject* Sender) { (void)Sender; }
    virtual void OnPaste() {}
    // ---- Form data: the object inside a host's form (the report with its
    // pages, bands and views): its stored properties, as the template has
    // them, and its children in order. A report whose StoreInDFM is False
    // keeps no children there. A stored child is read into the object of
    // its name in the report when there is one.
    void DefinePublished(TFiler& Filer) override;
    void DefineProperties(TFiler& Filer) override;
    void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
    TComponent* FindChild(const std::string& AName) const override;

    // ---- Prepared-page attribute texts
    // The attributes in which this object differs from AComponent.
    virtual std::string Diff(TdudComponent* AComponent);
    std::string InternalDiff(TdudComponent* AComponent);
    std::string AllDiff(TdudComponent* AComponent);

    // ---- Hit tests and acceptance of children
    // Within the object; a zero-width (or else zero-height) object is hit
    // 4 pixels to either side.
    virtual bool IsContain(double X, double Y);
    // Overlaps R (touching counts).
    virtual bool IsInRect(const TdudRect& R);
    // The deepest object under the point, topmost first.
    virtual TdudComponent* GetContainedComponent(double X, double Y, TdudComponent* IsCanContain = nullptr);
    // Objects of class InheriteFrom (nullptr: any) in or overlapping R.
    virtual void GetContainedComponents(const TdudRect& R, const TdudClassInfo* InheriteFrom,
                                        std::vector<TdudComponent*>& List, int IsContainer = -1);
    virtual bool IsAcceptControl(TdudComponent* aControl);
    virtual bool IsAcceptAsChild(TdudComponent* aParent) {
        (void)aParent;
        return false;
    }
    virtual bool IsAcceptControls() const { return dudIn(FComponentStyle, csAcceptsDudComponents); }
    virtual void UpdateBounds() {}
    virtual bool ContainerAdd(TdudComponent* Obj) {
        (void)Obj;
        return false;
    }
    virtual bool ExportInternal(TObject* Filter) {
        (void)Filter;
        return false;
    }

    // Runs a notification on the main thread when the report is prepared
    // on another one.
    void ThreadSynchronize(const std::function<void()>& Method);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void FontChanged(TObject* Sender);
    virtual void ObjectListNotify(TdudComponent* Ptr, TdudListNotification Action);
    // The report-wide name index of the top parent (built on first use).
    std::map<std::string, TdudComponent*>& GetSortedObjects();
    void DropSortedObjects() { FSortedObjects.reset(); }

    std::unique_ptr<TFont> FFont;
    TdudObjectsNotifyList FObjects;
    std::vector<TdudComponent*> FAllObjects;
    std::unique_ptr<TList> FObjectsLists[2];
    std::unique_ptr<std::map<std::string, TdudComponent*>> FSortedObjects;
    double FLeft = 0;
    double FTop = 0;
    double FWidth = 0;
    double FHeight = 0;
    bool FParentFont = true;
    int FGroupIndex = 0;
    bool FIsDesigning = false;
    bool FIsLoading = false;
    bool FIsPrinting = false;
    bool FIsWriting = false;
    bool FMouseInView = false;
    TList* FSelectList = nullptr;
    TdudRestrictions FRestrictions = 0;
    bool FVisible = true;
    std::string FDescription;
    TdudComponentStyle FComponentStyle = dudBit(csPreviewVisible);
    bool FAncestorOnlyStream = false;
    intptr_t FIndexTag = 0;
    TdudAnchors FAnchors = dudBit(fraLeft) | dudBit(fraTop);
    bool FAnchorsUpdating = false;
    bool FAllowMirrorMode = false;
    TdudComponent* FParent = nullptr;
    std::string FAliasName;
    std::string FBaseName;
    // The part of the class name that BaseName drops besides "Tdud".
    const char* FBaseNameTail = "View";
    bool FAncestor = false;
    TdudComponent* FOriginalComponent = nullptr;
    TdudRect FOriginalRect;
    TdudComponent* FOriginalBand = nullptr;
    TdudXMLItem* FSerializedItem = nullptr;
    bool FHighlighted = false;
    TdudComponentEditorsManager* FComponentEditors = nullptr;

private:
    void AddToIndex(TdudComponent* C, std::map<std::string, TdudComponent*>& Index);
    void RemoveFromIndex(TdudComponent* C, std::map<std::string, TdudComponent*>& Index);
    void AlignChild(int Pos, int Direction, const std::vector<TdudComponent*>& Sorted,
                    const TdudRect& Client);
    bool FDestroyingTree = false;
};

// The process-wide lock that template reading takes in thread-safe mode.
TCriticalSection& dudCS();

// The key of a name in the name index (case-insensitive).
std::string dudNameKey(const std::string& Name);
