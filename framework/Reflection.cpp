// Class descriptions, the class registry and the object handle table.
#include "framework/Reflection.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace framework {

ClassInfo::ClassInfo(std::string name, const ClassInfo* parent, std::function<void*()> create,
                     std::function<void(void*)> destroy)
    : FName(std::move(name)), FParent(parent), FCreate(std::move(create)), FDestroy(std::move(destroy)) {}

bool ClassInfo::InheritsFrom(const ClassInfo* other) const {
    for (const ClassInfo* c = this; c; c = c->FParent)
        if (c == other) return true;
    return false;
}

void ClassInfo::AddProperty(PropertyInfo info) {
    FProperties.push_back(std::move(info));
}

const PropertyInfo* ClassInfo::FindProperty(const std::string& name) const {
    for (const ClassInfo* c = this; c; c = c->FParent)
        for (const auto& p : c->FProperties)
            if (SameText(p.Name, name)) return &p;
    return nullptr;
}

std::vector<const PropertyInfo*> ClassInfo::Properties() const {
    std::vector<const PropertyInfo*> result;
    for (const ClassInfo* c = this; c; c = c->FParent)
        for (const auto& p : c->FProperties) {
            bool hidden = false;
            for (const auto* r : result)
                if (SameText(r->Name, p.Name)) hidden = true;
            if (!hidden) result.push_back(&p);
        }
    return result;
}

void* ClassInfo::CreateInstance() const {
    for (const ClassInfo* c = this; c; c = c->FParent)
        if (c->FCreate) return c->FCreate();
    throw EInvalidOperation("Class " + FName + " cannot be created");
}

void ClassInfo::DestroyInstance(void* instance) const {
    for (const ClassInfo* c = this; c; c = c->FParent)
        if (c->FDestroy) {
            c->FDestroy(instance);
            return;
        }
}

namespace {

std::mutex& RegistryLock() {
    static std::mutex m;
    return m;
}
std::vector<const ClassInfo*>& Registry() {
    static std::vector<const ClassInfo*> r;
    return r;
}

using handles::Handle;
using handles::Hold;

constexpr uint32_t kNone = 0xFFFFFFFFu;
// A handle is the generation above kIndexBits bits of slot index + 1, and
// stays below 2^53.
constexpr int kIndexBits = 24;
constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
constexpr size_t kMaxSlots = kIndexMask - 1;
constexpr uint32_t kGenerationLimit = uint32_t{1} << (53 - kIndexBits);
// The domain of handles made by code that entered none.
constexpr uint64_t kHostDomain = 0;

struct Slot {
    void* Object = nullptr;
    const ClassInfo* Class = nullptr;
    uint64_t Domain = kHostDomain;
    uint32_t Generation = 1;
    uint32_t NextSame = kNone; // the next slot naming the same object
    uint32_t PrevInDomain = kNone;
    uint32_t NextInDomain = kNone;
    bool InUse = false;
    Hold Holds = Hold::Borrowed;
};

struct DomainRec {
    uint32_t Head = kNone; // its slots, linked through Slot::NextInDomain
    size_t Count = 0;
    size_t Limit = SIZE_MAX;
    bool Releasing = false;
};

struct Table {
    std::mutex Lock;
    std::vector<Slot> Slots;
    std::vector<uint32_t> FreeList;
    // The first slot naming each object; the others follow through NextSame
    // (one per domain the object was handed to).
    std::unordered_map<void*, uint32_t> ByObject;
    std::unordered_map<uint64_t, DomainRec> Domains{{kHostDomain, DomainRec{}}};
    uint64_t NextDomain = kHostDomain + 1;
    size_t Live = 0;
    // ByObject's size, read without the lock: every destructor asks
    // (Forget), and while no object has a handle none needs the lock.
    std::atomic<std::size_t> Named{0};
    void Counted() { Named.store(ByObject.size(), std::memory_order_relaxed); }
};

// Never destroyed: every object's destructor reports here, statics freed at
// exit included, whatever the order in which statics go.
Table& TheTable() {
    static Table* const t = new Table; // lives as long as the process
    return *t;
}

// The domain entered on this thread; kHostDomain when none is.
thread_local uint64_t tDomain = kHostDomain;
// The innermost open scope of this thread; each links to the one it replaced.
thread_local const handles::DomainScope* tInnermostScope = nullptr;

Handle MakeHandle(uint32_t index, uint32_t generation) {
    return Handle(static_cast<int64_t>((uint64_t{generation} << kIndexBits) | (uint64_t{index} + 1)));
}

uint32_t IndexOf(Handle handle) {
    return static_cast<uint32_t>((static_cast<uint64_t>(handle) & kIndexMask) - 1);
}

// Host code reaches every handle; a script only those of its domain.
bool Visible(const Slot& s) {
    return tDomain == kHostDomain || s.Domain == tDomain;
}

// The live slot a handle names, whatever its domain, or nullptr. Caller
// holds the lock.
Slot* LookupAny(Table& t, Handle handle) {
    const int64_t raw = static_cast<int64_t>(handle);
    if (raw <= 0) return nullptr;
    const uint64_t index = static_cast<uint64_t>(raw) & kIndexMask;
    const uint64_t generation = static_cast<uint64_t>(raw) >> kIndexBits;
    if (index == 0 || index > t.Slots.size()) return nullptr;
    Slot& s = t.Slots[index - 1];
    if (!s.InUse || s.Generation != generation) return nullptr;
    return &s;
}

// The live slot a handle names in the current domain, or nullptr.
Slot* Lookup(Table& t, Handle handle) {
    Slot* s = LookupAny(t, handle);
    return s && Visible(*s) ? s : nullptr;
}

Slot& Checked(Table& t, Handle handle) {
    Slot* s = Lookup(t, handle);
    if (!s) throw EInvalidHandle("Invalid object reference");
    return *s;
}

void LinkObject(Table& t, uint32_t index) {
    Slot& s = t.Slots[index];
    auto [it, fresh] = t.ByObject.try_emplace(s.Object, index);
    s.NextSame = fresh ? kNone : it->second;
    it->second = index;
    t.Counted();
}

void UnlinkObject(Table& t, uint32_t index) {
    Slot& s = t.Slots[index];
    auto it = t.ByObject.find(s.Object);
    if (it == t.ByObject.end()) return;
    if (it->second == index) {
        if (s.NextSame == kNone)
            t.ByObject.erase(it);
        else
            it->second = s.NextSame;
    } else {
        for (uint32_t i = it->second; i != kNone; i = t.Slots[i].NextSame)
            if (t.Slots[i].NextSame == index) {
                t.Slots[i].NextSame = s.NextSame;
                break;
            }
    }
    s.NextSame = kNone;
    t.Counted();
}

// The slot naming `object` in `domain`, or kNone.
uint32_t SlotIn(const Table& t, const void* object, uint64_t domain) {
    auto it = t.ByObject.find(const_cast<void*>(object));
    if (it == t.ByObject.end()) return kNone;
    for (uint32_t i = it->second; i != kNone; i = t.Slots[i].NextSame)
        if (t.Slots[i].Domain == domain) return i;
    return kNone;
}

Handle NewSlot(Table& t, uint64_t domain, void* object, const ClassInfo* cls, Hold hold) {
    auto d = t.Domains.find(domain);
    if (d == t.Domains.end() || d->second.Releasing) throw EInvalidHandle("Invalid object reference");
    DomainRec& rec = d->second;
    if (rec.Count >= rec.Limit) throw EInvalidOperation("Too many script objects");
    uint32_t index;
    if (!t.FreeList.empty()) {
        index = t.FreeList.back();
        t.FreeList.pop_back();
    } else {
        if (t.Slots.size() >= kMaxSlots) throw EInvalidOperation("Too many script objects");
        t.Slots.emplace_back();
        index = static_cast<uint32_t>(t.Slots.size() - 1);
    }
    Slot& s = t.Slots[index];
    s.Object = object;
    s.Class = cls;
    s.Domain = domain;
    s.InUse = true;
    s.Holds = hold;
    s.PrevInDomain = kNone;
    s.NextInDomain = rec.Head;
    if (rec.Head != kNone) t.Slots[rec.Head].PrevInDomain = index;
    rec.Head = index;
    ++rec.Count;
    ++t.Live;
    if (object) LinkObject(t, index);
    return MakeHandle(index, s.Generation);
}

// Takes the slot out of its object's chain and its domain and retires its
// handle. A slot whose generations are used up is never given again.
void Retire(Table& t, uint32_t index) {
    Slot& s = t.Slots[index];
    if (s.Object) UnlinkObject(t, index);
    auto d = t.Domains.find(s.Domain);
    if (d != t.Domains.end()) {
        DomainRec& rec = d->second;
        if (s.PrevInDomain != kNone)
            t.Slots[s.PrevInDomain].NextInDomain = s.NextInDomain;
        else
            rec.Head = s.NextInDomain;
        if (s.NextInDomain != kNone) t.Slots[s.NextInDomain].PrevInDomain = s.PrevInDomain;
        --rec.Count;
    }
    s.PrevInDomain = s.NextInDomain = kNone;
    s.Object = nullptr;
    s.Class = nullptr;
    s.Domain = kHostDomain;
    s.InUse = false;
    s.Holds = Hold::Borrowed;
    --t.Live;
    if (++s.Generation < kGenerationLimit) t.FreeList.push_back(index);
}

// Objects of unrelated classes cannot be the same object: the address was
// freed behind the table's back and taken by another.
bool Related(const ClassInfo* a, const ClassInfo* b) {
    return !a || !b || a->InheritsFrom(b) || b->InheritsFrom(a);
}

Handle AddLocked(Table& t, void* object, const ClassInfo* cls, Hold hold) {
    const uint32_t index = SlotIn(t, object, tDomain);
    if (index != kNone) {
        Slot& s = t.Slots[index];
        if (Related(cls, s.Class)) {
            if (hold > s.Holds) s.Holds = hold;
            if (cls && (!s.Class || cls->InheritsFrom(s.Class))) s.Class = cls;
            return MakeHandle(index, s.Generation);
        }
        Retire(t, index);
    }
    return NewSlot(t, tDomain, object, cls, hold);
}

} // namespace

void RegisterClass(const ClassInfo* info) {
    std::lock_guard<std::mutex> g(RegistryLock());
    for (auto& c : Registry())
        if (SameText(c->Name(), info->Name())) {
            c = info;
            return;
        }
    Registry().push_back(info);
}

const ClassInfo* FindClassInfo(const std::string& name) {
    std::lock_guard<std::mutex> g(RegistryLock());
    for (auto* c : Registry())
        if (SameText(c->Name(), name)) return c;
    return nullptr;
}

namespace handles {

Handle Of(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return Handle::None;
    return Handle(value.AsInt64());
}

Variant ToVariant(Handle handle) {
    const int64_t raw = static_cast<int64_t>(handle);
    if (raw >= INT32_MIN && raw <= INT32_MAX) return Variant(static_cast<int32_t>(raw));
    return Variant(static_cast<long long>(raw));
}

Handle Add(void* object, const ClassInfo* cls, Hold hold) {
    if (!object) return Handle::None;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return AddLocked(t, object, cls, hold);
}

Handle Reserve(const ClassInfo* cls) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return NewSlot(t, tDomain, nullptr, cls, Hold::Borrowed);
}

void Bind(Handle handle, void* object, Hold hold) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    Slot& s = Checked(t, handle);
    const uint32_t index = IndexOf(handle);
    if (s.Object) UnlinkObject(t, index);
    s.Object = object;
    s.Holds = hold;
    if (object) LinkObject(t, index);
}

void* Resolve(Handle handle) {
    if (handle == Handle::None) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return Checked(t, handle).Object;
}

const ClassInfo* ClassOf(Handle handle) {
    if (handle == Handle::None) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return Checked(t, handle).Class;
}

bool IsValid(Handle handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return Lookup(t, handle) != nullptr;
}

bool IsLive(Handle handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return LookupAny(t, handle) != nullptr;
}

Handle Find(const void* object) {
    if (!object) return Handle::None;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    auto it = t.ByObject.find(const_cast<void*>(object));
    if (it == t.ByObject.end()) return Handle::None;
    for (uint32_t i = it->second; i != kNone; i = t.Slots[i].NextSame)
        if (Visible(t.Slots[i])) return MakeHandle(i, t.Slots[i].Generation);
    return Handle::None;
}

Handle Recall(const void* object, Handle stored) {
    if (!object) return Handle::None;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    const Slot* known = nullptr;
    if (stored != Handle::None) {
        const Slot* s = LookupAny(t, stored);
        if (!s || s->Object != object) throw EInvalidHandle("Invalid object reference");
        if (Visible(*s)) return stored;
        known = s;
    } else {
        auto it = t.ByObject.find(const_cast<void*>(object));
        if (it == t.ByObject.end()) throw EInvalidHandle("Invalid object reference");
        for (uint32_t i = it->second; i != kNone; i = t.Slots[i].NextSame)
            if (Visible(t.Slots[i])) return MakeHandle(i, t.Slots[i].Generation);
        known = &t.Slots[it->second];
    }
    // Alive, and known to another domain only: the list hands it to this one.
    return AddLocked(t, const_cast<void*>(object), known->Class, Hold::Borrowed);
}

Handle Adopt(Handle handle) {
    if (handle == Handle::None || tDomain == kHostDomain) return handle;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    const Slot* s = LookupAny(t, handle);
    if (!s || s->Domain != kHostDomain || !s->Object) return handle;
    return AddLocked(t, s->Object, s->Class, Hold::Borrowed);
}

void Free(Handle handle) {
    if (handle == Handle::None) return;
    void* object = nullptr;
    const ClassInfo* cls = nullptr;
    Hold hold = Hold::Borrowed;
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> g(t.Lock);
        Slot& s = Checked(t, handle);
        object = s.Object;
        cls = s.Class;
        hold = s.Holds;
        Retire(t, IndexOf(handle));
    }
    // Destroyed outside the lock: a destructor may free other objects.
    if (hold != Hold::Borrowed && object && cls) cls->DestroyInstance(object);
}

// Out of line, so that the check before it is all a destructor of an
// object no script named runs.
[[gnu::noinline]] static void ForgetNamed(Table& t, void* object) {
    std::lock_guard<std::mutex> g(t.Lock);
    for (auto it = t.ByObject.find(object); it != t.ByObject.end(); it = t.ByObject.find(object))
        Retire(t, it->second);
}

void Forget(void* object) {
    if (!object) return;
    Table& t = TheTable();
    // An object handed to this thread after it got its handle was handed
    // with the count already raised, so an empty count means no handle.
    if (t.Named.load(std::memory_order_relaxed) == 0) return;
    ForgetNamed(t, object);
}

size_t LiveCount() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return t.Live;
}

// ---- Domains

Domain::Domain() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    FId = t.NextDomain++;
    DomainRec rec;
    rec.Limit = kDefaultLimit;
    t.Domains.emplace(FId, rec);
}

Domain::~Domain() {
    Release();
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    t.Domains.erase(FId);
}

size_t Domain::Count() const {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return t.Domains.at(FId).Count;
}

size_t Domain::Limit() const {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return t.Domains.at(FId).Limit;
}

void Domain::SetLimit(size_t value) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    t.Domains.at(FId).Limit = value;
}

void Domain::Release() {
    Table& t = TheTable();
    {
        // Borrowed and made objects have other owners: only their handles go.
        std::lock_guard<std::mutex> g(t.Lock);
        DomainRec& rec = t.Domains.at(FId);
        rec.Releasing = true;
        for (uint32_t i = rec.Head; i != kNone;) {
            const uint32_t next = t.Slots[i].NextInDomain;
            if (t.Slots[i].Holds != Hold::Owned || !t.Slots[i].Object) Retire(t, i);
            i = next;
        }
    }
    platform::ScopeExit reopen([&] {
        std::lock_guard<std::mutex> g(t.Lock);
        t.Domains.at(FId).Releasing = false;
    });
    // Owned objects one at a time, outside the lock: destroying one may
    // destroy others of the domain (a document its items), which retire
    // their own handles as they go and are then not met here.
    for (;;) {
        void* object = nullptr;
        const ClassInfo* cls = nullptr;
        {
            std::lock_guard<std::mutex> g(t.Lock);
            DomainRec& rec = t.Domains.at(FId);
            if (rec.Head == kNone) return;
            const uint32_t index = rec.Head;
            object = t.Slots[index].Object;
            cls = t.Slots[index].Class;
            Retire(t, index);
        }
        if (object && cls) cls->DestroyInstance(object);
    }
}

void Domain::ReleaseOwned(const std::function<bool(void* object, const ClassInfo* cls)>& ownedElsewhere) {
    Table& t = TheTable();
    struct Candidate {
        Handle Of;
        void* Object;
        const ClassInfo* Class;
    };
    std::vector<Candidate> owned;
    {
        std::lock_guard<std::mutex> g(t.Lock);
        DomainRec& rec = t.Domains.at(FId);
        rec.Releasing = true;
        for (uint32_t i = rec.Head; i != kNone;) {
            Slot& s = t.Slots[i];
            const uint32_t next = s.NextInDomain;
            if (!s.Object)
                Retire(t, i); // reserved for a constructor that never bound it
            else if (s.Holds == Hold::Owned)
                owned.push_back({MakeHandle(i, s.Generation), s.Object, s.Class});
            i = next;
        }
    }
    platform::ScopeExit reopen([&] {
        std::lock_guard<std::mutex> g(t.Lock);
        t.Domains.at(FId).Releasing = false;
    });
    for (const Candidate& c : owned) {
        {
            // Destroying an earlier one may have destroyed this one (a
            // document its items): its handle is retired then.
            std::lock_guard<std::mutex> g(t.Lock);
            const Slot* s = LookupAny(t, c.Of);
            if (!s || s->Object != c.Object || s->Holds != Hold::Owned) continue;
        }
        // Asked outside the lock: the answer may look at the object.
        if (ownedElsewhere && ownedElsewhere(c.Object, c.Class)) continue;
        {
            std::lock_guard<std::mutex> g(t.Lock);
            const Slot* s = LookupAny(t, c.Of);
            if (!s || s->Object != c.Object) continue;
            Retire(t, IndexOf(c.Of));
        }
        if (c.Class) c.Class->DestroyInstance(c.Object);
    }
}

bool Domain::Entered() const {
    for (const DomainScope* s = tInnermostScope; s; s = s->FOuter)
        if (s->FEntered == FId) return true;
    return false;
}

DomainScope::DomainScope(const Domain& domain)
    : FSaved(tDomain), FEntered(domain.Id()), FOuter(tInnermostScope) {
    tDomain = FEntered;
    tInnermostScope = this;
}

DomainScope::~DomainScope() {
    tDomain = FSaved;
    tInnermostScope = FOuter;
}

bool InDomain() {
    return tDomain != kHostDomain;
}

} // namespace handles

} // namespace framework
