// Published-property lists of the report classes and the registries that
// find a class by name.
#include "report/dudTypInfo.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

#include "framework/Classes.h"
#include "framework/Filer.h"
#include "framework/Reflection.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "report/dudReport.h"
#include "script/sx_iclassesrtti.h"

int TdudEnumInfo::ValueOf(const std::string& Name) const {
    for (size_t i = 0; i < Names.size(); ++i)
        if (SameText(Names[i], Name)) return static_cast<int>(i);
    return -1;
}

std::string TdudEnumInfo::NameOf(int64_t Value) const {
    if (Value < 0 || Value >= static_cast<int64_t>(Names.size())) return std::to_string(Value);
    return Names[static_cast<size_t>(Value)];
}

const TdudEnumInfo& dudBooleanInfo() {
    static const TdudEnumInfo info{"Boolean", {"False", "True"}};
    return info;
}

TdudClassInfo::TdudClassInfo(std::string Name, const TdudClassInfo* Parent, TdudCreateFunc Create)
    : FName(std::move(Name)), FParent(Parent), FCreate(std::move(Create)) {}

TdudClassInfo::~TdudClassInfo() = default;

bool TdudClassInfo::InheritsFrom(const TdudClassInfo* Other) const {
    for (const TdudClassInfo* c = this; c; c = c->FParent)
        if (c == Other) return true;
    return false;
}

bool TdudClassInfo::InheritsFrom(const std::string& ClassName) const {
    for (const TdudClassInfo* c = this; c; c = c->FParent)
        if (SameText(c->FName, ClassName)) return true;
    return false;
}

TdudPropInfo& TdudClassInfo::AddProperty(TdudPropInfo Info) {
    FOwn.push_back(std::make_unique<TdudPropInfo>(std::move(Info)));
    FAllValid = false;
    FReferencesValid = false;
    return *FOwn.back();
}

void TdudClassInfo::Unpublish(const std::string& Name) {
    FHidden.push_back(Name);
    FAllValid = false;
    FReferencesValid = false;
}

const std::vector<const TdudPropInfo*>& TdudClassInfo::Properties() const {
    if (!FAllValid) {
        FAll.clear();
        if (FParent) FAll = FParent->Properties();
        for (const std::string& hidden : FHidden)
            FAll.erase(std::remove_if(FAll.begin(), FAll.end(),
                                      [&](const TdudPropInfo* p) { return SameText(p->Name, hidden); }),
                       FAll.end());
        for (const auto& own : FOwn) {
            auto it = std::find_if(FAll.begin(), FAll.end(),
                                   [&](const TdudPropInfo* p) { return SameText(p->Name, own->Name); });
            if (it != FAll.end())
                *it = own.get();
            else
                FAll.push_back(own.get());
        }
        FAllValid = true;
    }
    return FAll;
}

const std::vector<const TdudPropInfo*>& TdudClassInfo::References() const {
    if (!FReferencesValid || !FAllValid) {
        FReferences.clear();
        for (const TdudPropInfo* p : Properties())
            if (p->Kind == TdudPropKind::Class && p->IsReference && p->GetObject && p->SetObject)
                FReferences.push_back(p);
        FReferencesValid = true;
    }
    return FReferences;
}

const TdudPropInfo* TdudClassInfo::FindProperty(const std::string& Name) const {
    for (const TdudPropInfo* p : Properties())
        if (SameText(p->Name, Name)) return p;
    return nullptr;
}

bool TdudClassInfo::CanCreate() const {
    return static_cast<bool>(FCreate);
}

TObject* TdudClassInfo::Create(TComponent* Owner) const {
    if (!FCreate) return nullptr;
    return FCreate(Owner);
}

const framework::ClassInfo* TdudClassInfo::ScriptClass() const {
    if (FScriptClass) return FScriptClass.get();
    if (const framework::ClassInfo* host = dudHostScriptClass(FName)) return host;
    const framework::ClassInfo* parent = FParent ? FParent->ScriptClass() : dudScriptAncestor(FName);
    // Construction must give an object of this class: the script's own
    // ancestors would make a bare TObject or TComponent behind a handle that
    // claims to be a report object.
    auto cannot = [Name = FName] { return EInvalidOperation("Class " + Name + " cannot be created"); };
    auto create = [this, cannot]() -> void* {
        if (!CanCreate()) throw cannot();
        return static_cast<void*>(Create(nullptr));
    };
    // A report object a script frees while its report's engine or preview
    // holds it (or a data set a report's band refers to) goes once they
    // have returned; before, in the script's main block, it goes as freed.
    // Every report class frees through this one.
    std::function<void(void*)> destroy;
    if (FName == "TdudComponent")
        destroy = [](void* Instance) {
            auto* o = static_cast<TObject*>(Instance);
            if (dudDeferFreeWhileHeld(dynamic_cast<TdudComponent*>(o))) return;
            delete o;
        };
    auto cls = std::make_unique<framework::ClassInfo>(FName, parent, create, std::move(destroy));
    if (cls->InheritsFrom(sxTComponentClass()))
        sxRegisterComponentFactory(cls.get(), [this, cannot](TComponent* AOwner) -> TComponent* {
            TObject* made = CanCreate() ? Create(AOwner) : nullptr;
            if (auto* c = dynamic_cast<TComponent*>(made)) return c;
            delete made;
            throw cannot();
        });
    for (const auto& own : FOwn) {
        const TdudPropInfo* p = own.get();
        if (p->Kind == TdudPropKind::Method) continue;
        framework::PropertyInfo info;
        info.Name = p->Name;
        switch (p->Kind) {
        case TdudPropKind::Enumeration:
            info.Kind = framework::PropertyKind::Enumeration;
            info.TypeName = p->Enum ? p->Enum->TypeName : std::string();
            break;
        case TdudPropKind::Set:
            info.Kind = framework::PropertyKind::Set;
            break;
        case TdudPropKind::Float:
            info.Kind = framework::PropertyKind::Float;
            break;
        case TdudPropKind::String:
            info.Kind = framework::PropertyKind::String;
            break;
        case TdudPropKind::Variant:
            info.Kind = framework::PropertyKind::Variant;
            break;
        case TdudPropKind::Int64:
            info.Kind = framework::PropertyKind::Int64;
            break;
        case TdudPropKind::Char:
        case TdudPropKind::WChar:
            info.Kind = framework::PropertyKind::Char;
            break;
        case TdudPropKind::Class:
            info.Kind = framework::PropertyKind::Class;
            break;
        default:
            info.Kind = framework::PropertyKind::Integer;
            break;
        }
        if (p->Kind == TdudPropKind::Class) {
            info.TypeName = p->PropClass                ? p->PropClass->Name()
                            : !p->HostClassName.empty() ? p->HostClassName
                                                        : std::string("TObject");
            const TdudClassInfo* propClass = p->PropClass;
            info.Get = [p, propClass](void* instance) -> Variant {
                TObject* o = p->GetObject(static_cast<TObject*>(instance));
                if (!o) return Variant(0);
                const TdudClassInfo* ci = dudClassInfoOf(o);
                // A list published without a class of its own goes by the
                // class scripts know under its name (a string list).
                const framework::ClassInfo* sc = ci          ? ci->ScriptClass()
                                                 : propClass ? propClass->ScriptClass()
                                                 : !p->HostClassName.empty()
                                                     ? framework::FindClassInfo(p->HostClassName)
                                                     : framework::FindClassInfo(o->ClassName());
                if (!sc) sc = sxTObjectClass();
                // The sub-object goes with its owner (cleared, loaded anew,
                // freed) and retires this handle as it goes, as every TObject does.
                return framework::handles::ToVariant(framework::handles::Add(static_cast<void*>(o), sc));
            };
            if (p->SetObject)
                info.Set = [p, propClass](void* instance, const Variant& v) {
                    // A reference takes an object of its class only (a
                    // setter would take any other as none).
                    TObject* o = sxObjectArg(v);
                    if (o && propClass) {
                        const TdudClassInfo* ci = dudClassInfoOf(o);
                        if (!ci || !ci->InheritsFrom(propClass)) throw EInvalidCast(SInvalidCast);
                    }
                    p->SetObject(static_cast<TObject*>(instance), o);
                };
        } else {
            info.Get = [p](void* instance) { return p->Get(static_cast<TObject*>(instance)); };
            if (p->Set)
                info.Set = [p](void* instance, const Variant& v) {
                    p->Set(static_cast<TObject*>(instance), v);
                };
        }
        cls->AddProperty(std::move(info));
    }
    FScriptClass = std::move(cls);
    framework::RegisterClass(FScriptClass.get());
    return FScriptClass.get();
}

// ---- Registries ------------------------------------------------------------------

namespace {

struct Registry {
    std::mutex Lock;
    std::map<std::string, const TdudClassInfo*, std::less<>> Declared;
    std::map<std::string, const TdudClassInfo*, std::less<>> Registered;
};

Registry& Classes() {
    static Registry r;
    return r;
}

// Moves on whenever a class is declared, registered or unregistered: the
// per-thread caches of lookups by object drop what they hold.
std::atomic<uint64_t> RegistryGeneration{0};

std::string Key(const std::string& Name) {
    return UpperCase(Name);
}

} // namespace

void dudDeclareClass(const TdudClassInfo* Info) {
    std::lock_guard<std::mutex> guard(Classes().Lock);
    Classes().Declared[Key(Info->Name())] = Info;
    ++RegistryGeneration;
}

void dudInitializeReportEngine();

const TdudClassInfo* dudFindClassInfo(const std::string& Name) {
    // Every class of the engine is declared before the first lookup.
    dudInitializeReportEngine();
    std::lock_guard<std::mutex> guard(Classes().Lock);
    auto it = Classes().Declared.find(Key(Name));
    return it == Classes().Declared.end() ? nullptr : it->second;
}

const TdudClassInfo* dudClassInfoOf(const TObject* Obj) {
    if (!Obj) return nullptr;
    // Objects are asked for their class for every property copied or
    // written: each thread remembers the answers by the class name's text
    // (its address first, its characters to be sure).
    struct Cached {
        std::string Name;
        const TdudClassInfo* Info;
    };
    thread_local uint64_t generation = ~uint64_t(0);
    thread_local std::unordered_map<const char*, Cached> cache;
    const char* name = Obj->ClassName();
    const uint64_t now = RegistryGeneration.load(std::memory_order_acquire);
    if (generation != now) {
        cache.clear();
        generation = now;
    }
    if (auto it = cache.find(name); it != cache.end() && it->second.Name == name) return it->second.Info;
    const TdudClassInfo* info = dudFindClassInfo(name);
    // A lookup that declared classes (the engine's first) leaves nothing
    // behind that could be stale.
    if (RegistryGeneration.load(std::memory_order_acquire) == now) cache[name] = Cached{name, info};
    return info;
}

void dudRegisterClass(const TdudClassInfo* Info) {
    {
        std::lock_guard<std::mutex> guard(Classes().Lock);
        Classes().Registered[Key(Info->Name())] = Info;
        Classes().Declared[Key(Info->Name())] = Info;
        ++RegistryGeneration;
    }
    if (!Info->CanCreate()) return;
    // Report objects stored in a host's form data are made by the form's
    // reader from their class names too; a class unregistered since is not
    // made.
    RegisterComponentClass(Info->Name(),
                           [name = Info->Name()](TComponent* Owner) -> std::unique_ptr<TComponent> {
                               const TdudClassInfo* info = dudGetRegisteredClass(name);
                               std::unique_ptr<TObject> made(info ? info->Create(Owner) : nullptr);
                               auto* component = dynamic_cast<TComponent*>(made.get());
                               if (!component) throw EReadError("Class " + name + " not found");
                               made.release();
                               return std::unique_ptr<TComponent>(component);
                           });
}

void dudUnregisterClass(const std::string& Name) {
    std::lock_guard<std::mutex> guard(Classes().Lock);
    Classes().Registered.erase(Key(Name));
}

const TdudClassInfo* dudGetRegisteredClass(const std::string& Name) {
    dudInitializeReportEngine();
    std::lock_guard<std::mutex> guard(Classes().Lock);
    auto it = Classes().Registered.find(Key(Name));
    return it == Classes().Registered.end() ? nullptr : it->second;
}

std::vector<const TdudClassInfo*> dudRegisteredClasses() {
    dudInitializeReportEngine();
    std::lock_guard<std::mutex> guard(Classes().Lock);
    std::vector<const TdudClassInfo*> result;
    for (const auto& [name, info] : Classes().Registered)
        result.push_back(info);
    return result;
}
