// The ordered, owning list of icons (animation frames of the tray icon),
// its stored form, and the small window utilities of the component family:
// bringing a window to the front and the family's private message numbers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/Images.h"
#include "gui/Resources.h"

class TStream;
class TForm;

// An ordered list of icons; an entry may be empty (nullptr). Every change
// raises OnChange unless an update is in progress (BeginUpdate/EndUpdate,
// nested); editing an icon held by the list counts as a change.
//
// Stored form (SaveToStream/LoadFromStream, the binary property "Icons"):
// a 32-bit little-endian count, then per entry a 32-bit length (0 for an
// empty entry or an empty icon) and that many bytes of the icon in icon
// file format. Main thread only.
class TIconList : public TPersistent {
public:
    TIconList();
    ~TIconList() override;
    TIconList(const TIconList&) = delete;
    TIconList& operator=(const TIconList&) = delete;
    const char* ClassName() const noexcept override { return "TIconList"; }

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    // nullptr for an empty entry; EListError for a bad index.
    TIcon* Get(int Index) const;
    int GetCount() const { return static_cast<int>(FList.size()); }
    int Count() const { return GetCount(); }
    // The position of that very object, -1 when absent.
    int IndexOf(const TIcon* Icon) const;

    // Appends a copy of Icon (an empty icon for nullptr); returns its index.
    int Add(const TIcon* Icon);
    // Appends Icon itself (or an empty entry) and takes ownership.
    int AddIcon(std::unique_ptr<TIcon> Icon);
    void Insert(int Index, const TIcon* Icon);
    // Appends (inserts at Index) the icon resource Name of Instance;
    // EResNotFound when Instance does not carry it, EInvalidGraphic when it
    // is not an icon. Returns the new index.
    int AddResource(const gui::TResourceModule& Instance, const std::string& Name);
    void InsertResource(int Index, const gui::TResourceModule& Instance, const std::string& Name);
    // Appends one icon per name, inside one update.
    void LoadResource(const gui::TResourceModule& Instance, const std::vector<std::string>& Names);
    // Makes entry Index a copy of Icon; Index == Count appends.
    void Put(int Index, const TIcon* Icon);
    void Delete(int Index);
    void Exchange(int Index1, int Index2);
    void Move(int CurIndex, int NewIndex);
    void Clear();

    // nullptr clears; another list is copied entry by entry; a single icon
    // makes the list that icon; other sources raise EConvertError.
    void Assign(const TPersistent* Source) override;
    void SaveToStream(TStream& Stream) const;
    // Replaces the list; an icon that cannot be decoded raises
    // EInvalidGraphic (the entries read before it stay).
    void LoadFromStream(TStream& Stream);
    // Whether the "Icons" property is stored against an ancestor list
    // (nullptr: none).
    bool ShouldStore(const TIconList* Ancestor) const;

    TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    void Watch(TIcon* Icon);
    void CheckIndex(int Index) const;
    std::vector<std::unique_ptr<TIcon>> FList;
    int FUpdateCount = 0;
};

// Private window-message numbers of the component family.
inline constexpr unsigned CM_SPEEDBARCHANGED = 0xB050;
inline constexpr unsigned CM_RXBUTTONPRESSED = 0xB051;
inline constexpr unsigned CM_RECREATEWINDOW = 0xB052;
inline constexpr unsigned CM_DESTROYHOOK = 0xB053;
inline constexpr unsigned CM_TRAYICON = 0xB054;
// Cursor numbers of the hand and drag-hand cursors, registered with the
// screen's cursors (gui/Cursors.h) at program start.
inline constexpr int crHand = 14000;
inline constexpr int crDragHand = 14001;

// Brings Window to the foreground: false when it is disabled. With Restore
// a hidden window gives false, a minimized one is restored, and the result
// is whether it got the keyboard focus.
bool SwitchToWindow(TForm* Window, bool Restore);
