// Published properties of the report classes: each class lists its
// properties (name, kind, accessors, stored-condition, default) in
// declaration order, base classes first. The template serializer, the
// collection writers and the script bindings all read these lists; classes
// registered here are the ones a template can create by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Variant.h"

class TObject;
class TComponent;

namespace framework {
class ClassInfo;
}

enum class TdudPropKind {
    Integer,
    Char,
    WChar,
    Enumeration,
    Set,
    Float,
    String,
    Variant,
    Class,
    Method,
    Int64
};

// Names of an enumeration's values (in order from 0), also the element
// names of a set over it. Booleans are the enumeration False, True.
struct TdudEnumInfo {
    std::string TypeName;
    std::vector<std::string> Names;
    // The value of a name (ignoring case), or -1.
    int ValueOf(const std::string& Name) const;
    std::string NameOf(int64_t Value) const;
};

const TdudEnumInfo& dudBooleanInfo();

class TdudClassInfo;

// One published property. Ordinal kinds (integers, characters,
// enumerations, sets) travel as 64-bit integers in the Variant, floats as
// doubles, texts as UTF-8 strings. Class properties use GetObject and, for
// references, SetObject.
struct TdudPropInfo {
    std::string Name;
    TdudPropKind Kind = TdudPropKind::Integer;
    const TdudEnumInfo* Enum = nullptr;
    // The declared class of a class property.
    const TdudClassInfo* PropClass = nullptr;
    // The class of a class property that is not a report class (a
    // picture view's TPicture), by the name scripts know it under.
    std::string HostClassName;
    // A class property that refers to a component (written by name) rather
    // than holding a sub-object.
    bool IsReference = false;
    // A sub-object its owner writes itself (a text view's lines).
    bool WrittenByOwner = false;
    std::function<Variant(const TObject*)> Get;
    // An ordinal's value without a Variant on the way (the class builder
    // gives one; empty: through Get).
    std::function<int64_t(const TObject*)> GetOrdinal;
    std::function<void(TObject*, const Variant&)> Set; // empty: read-only
    // A float's or a text's value copied from one object of the class to
    // another as a template carries it (an empty text is not carried), set
    // only where the target holds another value, without a Variant on the
    // way; returns whether it set anything. The class builder gives one
    // (empty: through Get and Set).
    std::function<bool(const TObject* From, TObject* To)> CopyValue;
    std::function<TObject*(const TObject*)> GetObject;
    std::function<void(TObject*, TObject*)> SetObject;
    // Empty: always stored.
    std::function<bool(const TObject*)> Stored;
    bool HasDefault = false;
    int64_t Default = 0;

    bool IsStored(const TObject* Obj) const { return !Stored || Stored(Obj); }
    int64_t OrdinalOf(const TObject* Obj) const { return GetOrdinal ? GetOrdinal(Obj) : Get(Obj).AsInt64(); }
    bool ReadOnly() const { return !Set && !SetObject; }
};

// Creates an object of the class with the given owner.
using TdudCreateFunc = std::function<TObject*(TComponent* Owner)>;

// A class with its published properties. Instances are made once and live
// for the process.
class TdudClassInfo {
public:
    TdudClassInfo(std::string Name, const TdudClassInfo* Parent, TdudCreateFunc Create = nullptr);
    ~TdudClassInfo();

    const std::string& Name() const { return FName; }
    const TdudClassInfo* Parent() const { return FParent; }
    bool InheritsFrom(const TdudClassInfo* Other) const;
    bool InheritsFrom(const std::string& ClassName) const;

    // Adds (or, for a name an ancestor already publishes, redeclares in
    // place) a property.
    TdudPropInfo& AddProperty(TdudPropInfo Info);
    // All properties, base classes first, in declaration order.
    const std::vector<const TdudPropInfo*>& Properties() const;
    // By name, ignoring case.
    const TdudPropInfo* FindProperty(const std::string& Name) const;
    // The properties through which an object of the class refers to
    // another component it does not hold (IsReference, with a setter): what
    // is cleared when that component goes (TdudComponent::Notification).
    const std::vector<const TdudPropInfo*>& References() const;
    // Hides an inherited property (a class that does not publish it).
    void Unpublish(const std::string& Name);

    bool CanCreate() const;
    TObject* Create(TComponent* Owner) const;

    // The class as the script interpreter knows it (made on first use and
    // registered by name). A class without a parent here descends from the
    // script's own host class it is registered under (TComponent,
    // TPersistent, ...; TObject when none is named), so scripts take report
    // objects wherever they take objects (a TList's Add, say). A script that
    // constructs one gets an object of this very class, or EInvalidOperation
    // "Class <name> cannot be created" for a class that cannot be made.
    const framework::ClassInfo* ScriptClass() const;

private:
    std::string FName;
    const TdudClassInfo* FParent;
    TdudCreateFunc FCreate;
    std::vector<std::unique_ptr<TdudPropInfo>> FOwn;
    std::vector<std::string> FHidden;
    mutable std::vector<const TdudPropInfo*> FAll;
    mutable bool FAllValid = false;
    mutable std::vector<const TdudPropInfo*> FReferences;
    mutable bool FReferencesValid = false;
    mutable std::unique_ptr<framework::ClassInfo> FScriptClass;
};

// The script's host class that a report class without a parent here is
// registered under (TObject when the scripts know it under no other).
const framework::ClassInfo* dudScriptAncestor(const std::string& ClassName);
// The script class of a host class the report describes only to store it
// (the font, which scripts know from the graphics module), or nullptr for a
// report class: one class of a name serves scripts, so that the members of
// the class scripts declare their variables with take its objects.
const framework::ClassInfo* dudHostScriptClass(const std::string& ClassName);

// ---- Registries ------------------------------------------------------------------
// Every declared class, found by the name an object reports (ClassName()).
void dudDeclareClass(const TdudClassInfo* Info);
const TdudClassInfo* dudClassInfoOf(const TObject* Obj);
const TdudClassInfo* dudFindClassInfo(const std::string& Name);
// Classes a template may create by name (the streaming registry).
void dudRegisterClass(const TdudClassInfo* Info);
void dudUnregisterClass(const std::string& Name);
const TdudClassInfo* dudGetRegisteredClass(const std::string& Name);
// Every class registered for streaming by name (a host's own ones too).
std::vector<const TdudClassInfo*> dudRegisteredClasses();
