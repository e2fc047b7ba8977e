// Run-time reflection of host classes: classes publish their properties by
// name and are created by class name; objects reach scripts only as checked
// handles, so a made-up number can never be taken for an object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Variant.h"
#include "platform/Exception.h"

namespace framework {

// The kind of a published property, which decides how it is read and written.
enum class PropertyKind { Integer, Enumeration, Set, Float, Char, String, Class, Variant, Int64, Event };

// A script-side handler bound to a host event: receives the event's
// arguments and may change those passed by reference.
using EventHandler = std::function<void(std::vector<Variant>& args)>;

// One published property. `Get` and `Set` receive the live instance; a
// property without `Set` is read-only. Event properties use `SetEvent`.
struct PropertyInfo {
    std::string Name;
    PropertyKind Kind = PropertyKind::Integer;
    std::string TypeName; // enumeration, set or class name; "Boolean" for Booleans
    std::function<Variant(void* instance)> Get;
    std::function<void(void* instance, const Variant& value)> Set;
    std::function<void(void* instance, EventHandler handler)> SetEvent;
};

// Describes one host class: its name, ancestor, published properties and how
// an instance is created and destroyed. Registered once, lives for the process.
class ClassInfo {
public:
    ClassInfo(std::string name, const ClassInfo* parent, std::function<void*()> create = nullptr,
              std::function<void(void*)> destroy = nullptr);

    const std::string& Name() const { return FName; }
    const ClassInfo* Parent() const { return FParent; }
    bool InheritsFrom(const ClassInfo* other) const;

    void AddProperty(PropertyInfo info);
    // This class's own properties and those of its ancestors, by name
    // (case-insensitive); a descendant's property hides an ancestor's.
    const PropertyInfo* FindProperty(const std::string& name) const;
    // All published properties of the class and its ancestors.
    std::vector<const PropertyInfo*> Properties() const;

    bool CanCreate() const { return static_cast<bool>(FCreate); }
    // Creates an instance of this class (the nearest ancestor that knows how).
    void* CreateInstance() const;
    void DestroyInstance(void* instance) const;

private:
    std::string FName;
    const ClassInfo* FParent;
    std::function<void*()> FCreate;
    std::function<void(void*)> FDestroy;
    std::vector<PropertyInfo> FProperties;
};

// Process-wide list of classes that can be found (and so created) by name.
void RegisterClass(const ClassInfo* info);
const ClassInfo* FindClassInfo(const std::string& name);

// Raised when a handle names no live object.
MT_DECLARE_EXCEPTION(EInvalidHandle, Exception);

// The table of objects that scripts may name. A handle is a positive 32-bit
// number made of a slot index and the slot's generation; freeing an object
// bumps the generation, so old handles are refused instead of reaching a
// dangling pointer. 0 always means "no object". Guarded by a lock.
namespace handles {

// The handle of `object` (the same handle each time while it lives);
// `owned` makes the table destroy it on Free.
int32_t Add(void* object, const ClassInfo* cls, bool owned = false);
// A slot for an object of `cls` that a constructor will bind.
int32_t Reserve(const ClassInfo* cls);
void Bind(int32_t handle, void* object, bool owned);
// The live object of a handle; nullptr for 0; raises EInvalidHandle for a
// handle that names nothing. A reserved, unbound slot gives nullptr.
void* Resolve(int32_t handle);
const ClassInfo* ClassOf(int32_t handle);
bool IsValid(int32_t handle);
// The handle `object` lives under, or 0 when it has none: an address a host
// list keeps is asked here before anything is read through it, since the
// object may have been freed (and its handle retired) behind the list's back.
int32_t Find(const void* object);
// Destroys an owned object (or only forgets a borrowed one) and retires the handle.
void Free(int32_t handle);
// Retires the handle of an object that is being destroyed elsewhere; every
// TObject calls it from its destructor.
void Forget(void* object);

} // namespace handles

} // namespace framework
