// Class descriptions, the class registry and the object handle table.
#include "framework/Reflection.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "framework/Text.h"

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

struct Slot {
    void* Object = nullptr;
    const ClassInfo* Class = nullptr;
    uint32_t Generation = 1;
    bool InUse = false;
    bool Owned = false;
};

struct Table {
    std::mutex Lock;
    std::vector<Slot> Slots;
    std::vector<uint32_t> FreeList;
    std::unordered_map<void*, int32_t> ByObject;
    // ByObject's size, read without the lock: every destructor asks
    // (Forget), and while no script holds a handle none needs the lock.
    std::atomic<std::size_t> Named{0};
    void Counted() { Named.store(ByObject.size(), std::memory_order_relaxed); }
};

// Never destroyed: every object's destructor reports here, statics freed at
// exit included, whatever the order in which statics go.
Table& TheTable() {
    static Table* const t = new Table; // lives as long as the process
    return *t;
}

constexpr int kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = 0x7FF; // keeps handles positive

int32_t MakeHandle(uint32_t index, uint32_t generation) {
    return static_cast<int32_t>(((generation & kGenerationMask) << kIndexBits) | (index + 1));
}

// The slot a handle names, or nullptr. Caller holds the lock.
Slot* Lookup(Table& t, int32_t handle) {
    if (handle <= 0) return nullptr;
    uint32_t raw = static_cast<uint32_t>(handle);
    uint32_t index = (raw & kIndexMask);
    if (index == 0 || index > t.Slots.size()) return nullptr;
    Slot& s = t.Slots[index - 1];
    if (!s.InUse || (s.Generation & kGenerationMask) != (raw >> kIndexBits)) return nullptr;
    return &s;
}

int32_t NewSlot(Table& t, void* object, const ClassInfo* cls, bool owned) {
    uint32_t index;
    if (!t.FreeList.empty()) {
        index = t.FreeList.back();
        t.FreeList.pop_back();
    } else {
        if (t.Slots.size() >= kIndexMask - 1) throw EInvalidOperation("Too many script objects");
        t.Slots.emplace_back();
        index = static_cast<uint32_t>(t.Slots.size() - 1);
    }
    Slot& s = t.Slots[index];
    s.Object = object;
    s.Class = cls;
    s.InUse = true;
    s.Owned = owned;
    int32_t h = MakeHandle(index, s.Generation);
    if (object) {
        t.ByObject[object] = h;
        t.Counted();
    }
    return h;
}

void Retire(Table& t, int32_t handle, Slot& s) {
    if (s.Object) {
        auto it = t.ByObject.find(s.Object);
        if (it != t.ByObject.end() && it->second == handle) t.ByObject.erase(it);
        t.Counted();
    }
    s.Object = nullptr;
    s.Class = nullptr;
    s.InUse = false;
    s.Owned = false;
    ++s.Generation;
    t.FreeList.push_back(static_cast<uint32_t>((static_cast<uint32_t>(handle) & kIndexMask) - 1));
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

int32_t Add(void* object, const ClassInfo* cls, bool owned) {
    if (!object) return 0;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    auto it = t.ByObject.find(object);
    if (it != t.ByObject.end()) {
        int32_t h = it->second;
        Slot* s = Lookup(t, h);
        bool related = s && (!cls || !s->Class || cls->InheritsFrom(s->Class) || s->Class->InheritsFrom(cls));
        if (related) {
            if (owned) s->Owned = true;
            if (cls && (!s->Class || cls->InheritsFrom(s->Class))) s->Class = cls;
            return h;
        }
        // The address now holds an object of an unrelated class (the old one
        // was freed without telling us): old handles must not reach it.
        if (s)
            Retire(t, h, *s);
        else
            t.ByObject.erase(it);
        t.Counted();
    }
    return NewSlot(t, object, cls, owned);
}

int32_t Reserve(const ClassInfo* cls) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return NewSlot(t, nullptr, cls, false);
}

void Bind(int32_t handle, void* object, bool owned) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    Slot* s = Lookup(t, handle);
    if (!s) throw EInvalidHandle("Invalid object reference");
    s->Object = object;
    s->Owned = owned;
    if (object) t.ByObject[object] = handle;
    t.Counted();
}

void* Resolve(int32_t handle) {
    if (handle == 0) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    Slot* s = Lookup(t, handle);
    if (!s) throw EInvalidHandle("Invalid object reference");
    return s->Object;
}

const ClassInfo* ClassOf(int32_t handle) {
    if (handle == 0) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    Slot* s = Lookup(t, handle);
    if (!s) throw EInvalidHandle("Invalid object reference");
    return s->Class;
}

bool IsValid(int32_t handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    return Lookup(t, handle) != nullptr;
}

int32_t Find(const void* object) {
    if (!object) return 0;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.Lock);
    auto it = t.ByObject.find(const_cast<void*>(object));
    if (it == t.ByObject.end() || !Lookup(t, it->second)) return 0;
    return it->second;
}

void Free(int32_t handle) {
    if (handle == 0) return;
    void* object = nullptr;
    const ClassInfo* cls = nullptr;
    bool owned = false;
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> g(t.Lock);
        Slot* s = Lookup(t, handle);
        if (!s) throw EInvalidHandle("Invalid object reference");
        object = s->Object;
        cls = s->Class;
        owned = s->Owned;
        Retire(t, handle, *s);
    }
    // Destroyed outside the lock: a destructor may free other objects.
    if (owned && object && cls) cls->DestroyInstance(object);
}

void Forget(void* object) {
    if (!object) return;
    Table& t = TheTable();
    // An object handed to this thread after it got its handle was handed
    // with the count already raised, so an empty count means no handle.
    if (t.Named.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> g(t.Lock);
    auto it = t.ByObject.find(object);
    if (it == t.ByObject.end()) return;
    int32_t h = it->second;
    Slot* s = Lookup(t, h);
    if (s)
        Retire(t, h, *s);
    else
        t.ByObject.erase(it);
    t.Counted();
}

} // namespace handles

} // namespace framework
