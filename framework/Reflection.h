// Run-time reflection of host classes: classes publish their properties by
// name and are created by class name; objects reach scripts only as checked
// handles, so a made-up number can never be taken for an object.
#pragma once

#include <cstddef>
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

// The table of objects that scripts may name. A script never holds an
// address: it holds a handle, a positive number below 2^53 (so it survives
// a trip through a floating-point value) made of a slot index and the
// slot's generation. Freeing an object retires its handle for good: a slot
// is given again only under a new generation, and one that has used up its
// generations is never given again, so a handle, once retired, never names
// anything again within the process's life. 0 always means "no object".
//
// Domains. Each script (with its procedures and expression wrappers) holds
// its handles in a domain of its own: a handle answers only while its
// domain is the one entered on the thread (DomainScope), so a script that
// makes up numbers reaches no object it was not given or did not make. Code
// that has entered no domain is the host's: it reaches every handle, and
// the handles it makes belong to no script. A domain bounds how many
// handles it holds ("Too many script objects" for the script that asks for
// one more) and, when it closes, retires every handle it holds and destroys
// what its script made and did not free.
//
// Every call takes the table's lock, except Forget while no object has a
// handle; the current domain is per thread.
namespace handles {

enum class Handle : int64_t { None = 0 };

// The handle a script value carries (0 for Null or Empty); a value that is
// not a number raises the conversion error.
Handle Of(const Variant& value);
// A handle as a script value: a 32-bit integer when it fits, else 64-bit.
Variant ToVariant(Handle handle);

// What a handle does with its object when it is freed or its domain closes.
enum class Hold {
    Borrowed, // someone else's: Free only retires the handle
    Made,     // the script made it and an owner frees it too: Free destroys it, a closing domain leaves it
    Owned,    // the handle is the only owner: Free and a closing domain destroy it
};

// The handle of `object` in the current domain (the same one each time while
// it lives); a stronger hold than the one it has is taken.
Handle Add(void* object, const ClassInfo* cls, Hold hold = Hold::Borrowed);
// A slot for an object of `cls` that a constructor will bind.
Handle Reserve(const ClassInfo* cls);
void Bind(Handle handle, void* object, Hold hold);
// The live object of a handle; nullptr for 0; raises EInvalidHandle for a
// handle that names nothing in the current domain. A reserved, unbound slot
// gives nullptr.
void* Resolve(Handle handle);
const ClassInfo* ClassOf(Handle handle);
bool IsValid(Handle handle);
// Whether a handle names a live object in any domain: what a cache kept
// across scripts may drop is only what no domain reaches any more.
bool IsLive(Handle handle);
// The handle `object` lives under in the current domain, or 0 when it has none.
Handle Find(const void* object);
// The handle under which the current domain reaches an object a host list
// keeps, given what the list kept with it: the handle the object was
// stored under (`stored`), or 0 when host code stored it. An object freed
// since it was stored raises EInvalidHandle, even when another object now
// lives at its address; with no stored handle, an address the table knows
// no live object at raises too. An object stored under another domain's
// handle is handed to this one. 0 for nullptr.
Handle Recall(const void* object, Handle stored);
// The handle under which the current domain reaches the object of a handle
// that host code made (outside every domain) to pass to a script, such as
// the sender of a control's event; any other value is returned as it is.
Handle Adopt(Handle handle);
// Destroys a made or owned object (or only forgets a borrowed one) and
// retires the handle.
void Free(Handle handle);
// Retires every handle of an object that is being destroyed elsewhere;
// every TObject calls it from its destructor.
void Forget(void* object);
// Handles live in the whole table, reserved ones included.
size_t LiveCount();

// The handles of one script. Created open; the destructor releases them.
// Not copyable; used by the thread that runs the script.
class Domain {
public:
    // Handles one domain may hold unless told otherwise.
    static constexpr size_t kDefaultLimit = 1000000;

    Domain();
    ~Domain();
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;

    uint64_t Id() const { return FId; }
    // Live handles of the domain, reserved ones included.
    size_t Count() const;
    size_t Limit() const;
    // Applies to handles asked for later; those held are kept.
    void SetLimit(size_t value);
    // Retires every handle of the domain and destroys the objects it owns
    // (objects an owned one owns go with it); the domain stays open.
    void Release();
    // Destroys the objects whose only owner is a handle of the domain and
    // retires those handles, for a script run that is over while its
    // domain lives on; handles to objects someone else owns (borrowed,
    // made for an owner, or owned ones that `ownedElsewhere` claims, such
    // as a view now held in a tree) stay valid. What the domain holds
    // afterwards is bounded by what lives elsewhere, not by earlier runs.
    void ReleaseOwned(const std::function<bool(void* object, const ClassInfo* cls)>& ownedElsewhere = {});
    // Whether a DomainScope of this domain is open on the calling thread,
    // current or under scopes of other domains: the domain's script (or a
    // host call it made) is somewhere on this thread's stack.
    bool Entered() const;

private:
    uint64_t FId;
};

// Makes `domain` the current one of this thread until the scope ends.
class DomainScope {
public:
    explicit DomainScope(const Domain& domain);
    ~DomainScope();
    DomainScope(const DomainScope&) = delete;
    DomainScope& operator=(const DomainScope&) = delete;

private:
    uint64_t FSaved;
    uint64_t FEntered;
    const DomainScope* FOuter;
    friend class Domain;
};

// Whether a domain is entered on this thread (false in host code).
bool InDomain();

} // namespace handles

} // namespace framework
