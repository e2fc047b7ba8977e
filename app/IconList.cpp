// The icon list and the window utilities (see IconList.h).
#include "app/IconList.h"

#include <algorithm>
#include <cstdint>

#include "framework/Streams.h"
#include "gui/Controls.h"
#include "gui/Cursors.h"
#include "platform/Exception.h"
#include "platform/ScopeExit.h"

namespace {

// At program start the family's hand and drag-hand cursors join the
// screen's, drawn by the window system's own hand shapes.
[[maybe_unused]] const bool kHandCursors = [] {
    gui::RegisterCursor(crHand, gui::TCursorShape::PointingHand);
    gui::RegisterCursor(crDragHand, gui::TCursorShape::ClosedHand);
    // The value itself carries nothing; initialising the constant is what makes the two
    // registrations run.
    return true;
}();

// Writes the lowest byte first whatever the machine's own order, so 300 becomes 44, 1, 0, 0.
// ReadInt relies on this layout.
void WriteInt(TStream& S, std::int32_t V) {
    unsigned char b[4] = {static_cast<unsigned char>(V), static_cast<unsigned char>(V >> 8),
                          static_cast<unsigned char>(V >> 16), static_cast<unsigned char>(V >> 24)};
    S.WriteBuffer(b, 4);
}

std::int32_t ReadInt(TStream& S) {
    unsigned char b[4];
    S.ReadBuffer(b, 4);
    // The top byte is shifted as unsigned because a value of 128 or more would not fit a signed
    // int; four bytes of 255 come back as -1.
    return static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                     (static_cast<std::uint32_t>(b[3]) << 24));
}

// A null source gives an empty icon, not a null pointer.
std::unique_ptr<TIcon> CopyOf(const TIcon* Icon) {
    auto copy = std::make_unique<TIcon>();
    if (Icon) copy->Assign(Icon);
    return copy;
}

} // namespace

TIconList::TIconList() = default;

TIconList::~TIconList() {
    // Dropped before Clear so that emptying the list does not call the owner's handler during
    // destruction.
    OnChange = nullptr;
    Clear();
}

void TIconList::EndUpdate() {
    // Only the outermost EndUpdate notifies, and it does so even if nothing changed. A surplus
    // call at count zero is ignored.
    if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TIconList::Changed() {
    // Changes made inside an update are not counted; the closing EndUpdate reports them as one.
    if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TIconList::Watch(TIcon* Icon) {
    // The closure points at the list and not at a position, so icons can change places without
    // being watched again.
    if (Icon) Icon->OnChange = [this](TObject*) { Changed(); };
}

void TIconList::CheckIndex(int Index) const {
    if (Index < 0 || Index >= GetCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// The list keeps ownership. The result can be null for a slot that LoadFromStream read as empty.
TIcon* TIconList::Get(int Index) const {
    CheckIndex(Index);
    return FList[Index].get();
}

// Compares addresses, not images: an icon passed to Add is not found afterwards, because the list
// holds a copy. Null finds the first empty slot.
int TIconList::IndexOf(const TIcon* Icon) const {
    for (int i = 0; i < GetCount(); ++i)
        if (FList[i].get() == Icon) return i;
    return -1;
}

int TIconList::Add(const TIcon* Icon) {
    return AddIcon(CopyOf(Icon));
}

int TIconList::AddIcon(std::unique_ptr<TIcon> Icon) {
    Watch(Icon.get());
    FList.push_back(std::move(Icon));
    Changed();
    return GetCount() - 1;
}

void TIconList::Insert(int Index, const TIcon* Icon) {
    // Unlike CheckIndex this allows Index equal to the count, which appends.
    if (Index < 0 || Index > GetCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    auto copy = CopyOf(Icon);
    Watch(copy.get());
    FList.insert(FList.begin() + Index, std::move(copy));
    Changed();
}

namespace {

std::unique_ptr<TIcon> IconResource(const gui::TResourceModule& Instance, const std::string& Name) {
    TStringStream bytes(gui::LoadResourceBytes(Instance, "ICON", Name));
    auto icon = std::make_unique<TIcon>();
    icon->LoadFromStream(bytes);
    return icon;
}

} // namespace

int TIconList::AddResource(const gui::TResourceModule& Instance, const std::string& Name) {
    return AddIcon(IconResource(Instance, Name));
}

void TIconList::InsertResource(int Index, const gui::TResourceModule& Instance, const std::string& Name) {
    if (Index < 0 || Index > GetCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    // The resource is loaded before the list is touched, so a failed load leaves the list as it
    // was.
    auto icon = IconResource(Instance, Name);
    Watch(icon.get());
    FList.insert(FList.begin() + Index, std::move(icon));
    Changed();
}

void TIconList::LoadResource(const gui::TResourceModule& Instance, const std::vector<std::string>& Names) {
    BeginUpdate();
    // Runs also when a name fails to load: the icons added before it stay and the change is still
    // reported.
    platform::ScopeExit end([this] { EndUpdate(); });
    for (const std::string& name : Names)
        AddResource(Instance, name);
}

void TIconList::Put(int Index, const TIcon* Icon) {
    BeginUpdate();
    // Putting at the count appends: the empty slot made here passes the check below and is filled
    // at once.
    if (Index == GetCount()) FList.emplace_back();
    CheckIndex(Index);
    if (!FList[Index]) {
        FList[Index] = std::make_unique<TIcon>();
        Watch(FList[Index].get());
    }
    if (Icon) {
        FList[Index]->Assign(Icon);
    } else {
        FList[Index] = std::make_unique<TIcon>();
        // The change handler belonged to the replaced icon, so the new one must be watched as
        // well.
        Watch(FList[Index].get());
    }
    Changed();
    EndUpdate();
}

void TIconList::Delete(int Index) {
    CheckIndex(Index);
    // Detached first, so nothing the icon does while being destroyed can call Changed in the
    // middle of the erase. The slot may be null.
    if (FList[Index]) FList[Index]->OnChange = nullptr;
    FList.erase(FList.begin() + Index);
    Changed();
}

void TIconList::Exchange(int Index1, int Index2) {
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(FList[Index1], FList[Index2]);
    Changed();
}

void TIconList::Move(int CurIndex, int NewIndex) {
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    if (CurIndex == NewIndex) return;
    auto item = std::move(FList[CurIndex]);
    FList.erase(FList.begin() + CurIndex);
    // NewIndex is the final position, counted after the removal: moving 0 to 2 in A B C D gives B
    // C A D.
    FList.insert(FList.begin() + NewIndex, std::move(item));
    Changed();
}

void TIconList::Clear() {
    BeginUpdate();
    // Goes from the end so that no remaining icon has to shift and the indexes still to come stay
    // valid.
    for (int i = GetCount() - 1; i >= 0; --i)
        Delete(i);
    EndUpdate();
}

void TIconList::Assign(const TPersistent* Source) {
    if (!Source) {
        Clear();
        return;
    }
    if (auto* other = dynamic_cast<const TIconList*>(Source)) {
        BeginUpdate();
        Clear();
        for (int i = 0; i < other->GetCount(); ++i)
            Add(other->Get(i));
        EndUpdate();
        return;
    }
    if (auto* icon = dynamic_cast<const TIcon*>(Source)) {
        BeginUpdate();
        Clear();
        Add(icon);
        EndUpdate();
        return;
    }
    TPersistent::Assign(Source);
}

void TIconList::SaveToStream(TStream& Stream) const {
    // The layout is the count, then for each icon its length and bytes. Null and empty icons write
    // length 0 and no bytes, so one icon of 766 bytes and one empty one take 4 + 4 + 766 + 4 = 778
    // bytes.
    WriteInt(Stream, GetCount());
    for (const auto& icon : FList) {
        TMemoryStream bytes;
        if (icon && !icon->Empty()) icon->SaveToStream(bytes);
        WriteInt(Stream, static_cast<std::int32_t>(bytes.Size()));
        if (bytes.Size() > 0) {
            // Saving left the position at the end; without the rewind nothing would be read back.
            bytes.SetPosition(0);
            std::string data = bytes.ReadRemaining();
            Stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        }
    }
}

void TIconList::LoadFromStream(TStream& Stream) {
    BeginUpdate();
    // Changed runs once at the end, however the reading ends.
    platform::ScopeExit end([this] { EndUpdate(); });
    // The old icons go before anything is read, so a failed load leaves only the icons read up to
    // that point.
    Clear();
    int count = ReadInt(Stream);
    for (int i = 0; i < count; ++i) {
        int length = ReadInt(Stream);
        if (length <= 0) {
            // Keeps a null slot, so the later icons keep their indexes; Put creates the icon when
            // the slot is first filled.
            FList.emplace_back();
            Changed();
            continue;
        }
        // The stored length is only a claim: read in pieces, so that a
        // damaged stream announcing two gigabytes fails on its missing bytes
        // (EReadError) instead of having all of it allocated first.
        std::string data;
        for (int64_t falta = length; falta > 0;) {
            // A length of 150000 is read as 65536, 65536 and 18928 bytes.
            const int64_t n = std::min<int64_t>(falta, 64 * 1024);
            const size_t em = data.size();
            data.resize(em + static_cast<size_t>(n));
            Stream.ReadBuffer(data.data() + em, n);
            falta -= n;
        }
        TMemoryStream bytes;
        bytes.WriteBuffer(data.data(), length);
        bytes.SetPosition(0);
        auto icon = std::make_unique<TIcon>();
        icon->LoadFromStream(bytes);
        AddIcon(std::move(icon));
    }
}

bool TIconList::ShouldStore(const TIconList* Ancestor) const {
    if (!Ancestor) return GetCount() > 0;
    if (Ancestor->GetCount() != GetCount()) return true;
    for (int i = 0; i < GetCount(); ++i)
        if (Ancestor->FList[i].get() != FList[i].get()) return true;
    return false;
}

bool SwitchToWindow(TForm* Window, bool Restore) {
    if (!Window || !Window->Enabled()) return false;
    if (!Restore) {
        // Without Restore, a window that is not showing is still activated, and the answer tells
        // whether it shows afterwards.
        Window->BringToFrontAndActivate();
        return Window->Showing();
    }
    if (!Window->Showing()) return false;
    // A maximized window keeps its size; any other state becomes normal, which brings back a
    // minimized one.
    if (Window->WindowState() != wsMaximized) Window->SetWindowState(wsNormal);
    Window->BringToFrontAndActivate();
    Window->SetFocus();
    return Window->Showing();
}
