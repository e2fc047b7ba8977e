// The script interpreter: the script object (a scope, a program and the
// host's entry point) with the run-time items, host class bindings,
// designators and statements that a compiled script is made of.
//
// Where the classes of this folder live:
//   sx_budget.h         TsxMemoryBudget, TsxBudgetScope
//   sx_iclassesrtti.h   TsxClassesRTTI
//   sx_idialogsrtti.h   TsxDialogsRTTI
//   sx_idisp.h          TsxOLEHelper
//   sx_iexpression.h    TsxSetExpression, TsxDesignatorItem, TsxDesignator, TsxVariableDesignator,
//                       TsxStringDesignator, ...
//   sx_iformsrtti.h     TsxFormsRTTI
//   sx_igraphicsrtti.h  TsxGraphicsRTTI
//   sx_iilparser.h      TsxILParser
//   sx_iinirtti.h       TsxIniRTTI
//   sx_iinterpreter.h   TsxObject, TsxItemList, TsxCustomVariable, TsxVariable, TsxStringVariable, ...
//   sx_iparser.h        TsxPoint, TsxParser
//   sx_istatements.h    TsxStatement, TsxAssignmentStmt, TsxAssignPlusStmt, TsxAssignMinusStmt,
//                       TsxAssignMulStmt, ...
//   sx_isysrtti.h       TsxSysFunctions
//   sx_itools.h         TsxTypeRec
//   sx_timelimit.h      TsxTimeLimit, TimeLimitState
//   sx_xml.h            TsxXMLItem, TsxXMLDocument
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Reflection.h"
#include "framework/Variant.h"
#include "platform/Exception.h"

namespace framework {
class ClassInfo;
}
class TObject;
class TStrings;
class TsxMemoryBudget;
class TComponent;

class TsxScript;
class TsxParamItem;
class TsxPropertyHelper;
class TsxMethodHelper;
class TsxCustomVariable;
class TsxProcVariable;
class TsxRTTIModule;
class TsxCustomEvent;

// The value kinds a script item is declared with.
enum TsxVarType {
    fvtInt = 0,
    fvtBool = 1,
    fvtFloat = 2,
    fvtChar = 3,
    fvtString = 4,
    fvtClass = 5,
    fvtArray = 6,
    fvtVariant = 7,
    fvtEnum = 8,
    fvtConstructor = 9,
    fvtInt64 = 10
};

// A class reference as the script engine sees it.
using TsxClassRef = const framework::ClassInfo*;

// The owner tag of items that library modules register.
inline void* const sxLibraryOwner = reinterpret_cast<void*>(1);

// ---- Host callbacks ---------------------------------------------------------
// `Instance` is the live object the member is used on (nullptr for none),
// which the handle table knows as an object of `ClassType` or of a class
// under it (the member refuses any other before its callback runs);
// `ClassType` is the class under which the member was registered.
using TsxGetValueEvent =
    std::function<Variant(void* Instance, TsxClassRef ClassType, const std::string& PropName)>;
using TsxSetValueEvent = std::function<void(void* Instance, TsxClassRef ClassType,
                                            const std::string& PropName, const Variant& Value)>;
using TsxGetValueNewEvent = std::function<Variant(void* Instance, TsxClassRef ClassType,
                                                  const std::string& PropName, TsxPropertyHelper* Caller)>;
using TsxSetValueNewEvent =
    std::function<void(void* Instance, TsxClassRef ClassType, const std::string& PropName,
                       const Variant& Value, TsxPropertyHelper* Caller)>;
using TsxCallMethodEvent = std::function<Variant(
    void* Instance, TsxClassRef ClassType, const std::string& MethodName, std::vector<Variant>& Params)>;
using TsxCallMethodNewEvent = std::function<Variant(void* Instance, TsxClassRef ClassType,
                                                    const std::string& MethodName, TsxMethodHelper* Caller)>;
using TsxRunLineEvent =
    std::function<void(TsxScript* Sender, const std::string& UnitName, const std::string& SourcePos)>;
using TsxGetUnitEvent =
    std::function<void(TsxScript* Sender, const std::string& UnitName, std::string& UnitText)>;
// An event adapter class: makes the adapter that binds Handler to an event
// of Instance (sx_ievents.h has the eight).
using TsxEventClass =
    std::function<std::unique_ptr<TsxCustomEvent>(void* Instance, TsxProcVariable* Handler)>;
using TsxGetVariableValueEvent =
    std::function<Variant(const std::string& VarName, TsxVarType VarTyp, const Variant& OldValue)>;

// Raised when an object is taken for one of a class it is not of: a member
// run on an object of another class (whatever the variable, typecast or
// late-bound site that holds it), an object handed to a host method that
// wants another kind.
MT_DECLARE_EXCEPTION(EInvalidCast, Exception);
inline const char* const SInvalidCast = "Invalid class typecast";

// Raised when script procedures nest deeper than the stack the engine
// allows itself: the script's own error instead of a crashed process.
MT_DECLARE_EXCEPTION(EStackOverflow, Exception);

// ---- Objects in scripts ---------------------------------------------------
// Objects travel through scripts as handles (integers, 0 for none) from the
// table of framework/Reflection.h, never as addresses: a freed or made-up
// object raises "Invalid object reference". A script reaches only handles
// of its own domain (TsxScript::HandleDomain): the objects it made and
// those it was handed. Objects a script creates are owned by the table
// until the script frees them, or until its domain closes with the script.
// Every TObject retires its handles when it is destroyed, whoever frees it;
// a host object of another kind calls framework::handles::Forget from its
// destructor.
//
// The handle of an object in the current domain, as a script value.
Variant sxObjectToHandle(void* object, TsxClassRef cls);
// The object a value names; nullptr for 0 or Null; raises for a stale handle.
void* sxHandleToObject(const Variant& value);
TsxClassRef sxHandleClass(const Variant& value);
// Whether a value names an object of Class or of a class under it, as the
// handle table knows its class (0 and Null name none); raises for a stale
// handle.
bool sxHandleIs(const Variant& value, TsxClassRef Class);
// Objects a script stores in a host list (a string list's Objects, a
// list's Items): the list keeps the address only, so the script's store
// notes the handle it stored under, by the list's handle (the list's
// value in the script); sxStoredObjectHandle then answers an entry whose
// object was freed since with "Invalid object reference", also once
// another object lives at its address. Neither reads through the address.
// Called before the store: true when the list's entries at that address
// are of an object freed since, which the caller then empties (set to
// nil), since the note now speaks for the new object.
bool sxNoteStoredObject(const Variant& List, const Variant& Object);
// The handle of the object at Object that List keeps: under the handle
// noted when a script stored it, else the one the object lives under (an
// address the table knows no live object at raises). 0 for nullptr.
Variant sxStoredObjectHandle(const Variant& List, const void* Object);
// The handle a script value names, as a number (0 for Null or nil).
int64_t sxHandleOf(const Variant& value);
// For constructor callbacks: the class being constructed (the script-side
// class, which may descend from the registering one) and the binding of the
// new object to the handle the script reserved for it. Returns that handle.
TsxClassRef sxConstructedClass(TsxMethodHelper* Caller);
Variant sxConstructed(TsxMethodHelper* Caller, void* Object, bool Owned = true);

// ---- Base classes -------------------------------------------------------------

// Root of everything a script's name table holds.
class TsxObject {
public:
    virtual ~TsxObject() = default;
};

// An ordered list of owned children.
class TsxItemList : public TsxObject {
public:
    TsxItemList() = default;
    TsxItemList(const TsxItemList&) = delete;
    TsxItemList& operator=(const TsxItemList&) = delete;
    ~TsxItemList() override;

    void Add(std::unique_ptr<TsxItemList> item);
    template <class T> T* AddNew(std::unique_ptr<T> item) {
        T* raw = item.get();
        Add(std::move(item));
        return raw;
    }
    // Takes the first occurrence out without freeing it.
    std::unique_ptr<TsxItemList> Remove(TsxItemList* item);
    virtual void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    TsxItemList* Items(int index) const { return FItems[static_cast<size_t>(index)].get(); }
    std::vector<std::unique_ptr<TsxItemList>>& List() { return FItems; }
    const std::vector<std::unique_ptr<TsxItemList>>& List() const { return FItems; }

private:
    std::vector<std::unique_ptr<TsxItemList>> FItems;
};

// Base of every run-time item: a value, a type, a name and parameters.
class TsxCustomVariable : public TsxItemList {
public:
    TsxCustomVariable(const std::string& AName, TsxVarType ATyp, const std::string& ATypeName);

    virtual void SetValue(const Variant& value);
    virtual Variant GetValue();
    // Reads the item as a 32-bit integer when GetValue would give exactly
    // that integer and reading has no effect the script or the host could
    // see; otherwise answers false having done nothing. The run time tries
    // it first on integer arithmetic to skip the variant operations. A class
    // that overrides GetValue overrides this too or keeps the false.
    virtual bool TryInt(int32_t& out) {
        (void)out;
        return false;
    }
    // Reads the item once, as GetValue does: answers true with the value in
    // `out` when it is a 32-bit integer that was never put in a variant
    // (`value` may then hold anything), else false with the value in
    // `value`. Integer arithmetic over calls and assignments of their
    // results go through it to skip building variants; a class overrides it
    // where it can tell cheaply, and a class that overrides GetValue
    // overrides this too (or inherits one that calls GetValue).
    virtual bool ReadValue(int32_t& out, Variant& value) {
        (void)out;
        value = GetValue();
        return false;
    }
    // Whether reading the item runs nothing: no script code, no host code,
    // so nothing else can change while it is read. False unless known.
    virtual bool IsPureRead() const { return false; }
    std::string GetFullTypeName() const;
    int GetNumberOfRequiredParams() const;
    TsxParamItem* Params(int index) const;
    int ParamCount() const { return Count(); }
    Variant* PValue() {
        if (FIntLive) SettleInt();
        return &FValue;
    }

    void* AddedBy = nullptr;
    bool IsMacro = false;
    bool IsReadOnly = false;
    std::string Name;
    bool NeedResult = true;
    TsxCustomVariable* RefItem = nullptr;
    std::string SourcePos;
    std::string SourceUnit;
    TsxVarType Typ;
    std::string TypeName;
    std::string UppercaseName;
    TsxGetVariableValueEvent OnGetVarValue;

    // What the item is, stamped by the constructors of the classes below:
    // the run time asks this on every call and step of a name path, where a
    // dynamic_cast would cost more than the work itself.
    enum : uint8_t {
        ikVariable = 1,       // TsxVariable and descendants
        ikStringVariable = 2, // TsxStringVariable
        ikParam = 4,          // TsxParamItem
        ikProc = 8,           // TsxProcVariable
        ikHelper = 16,        // TsxCustomHelper and descendants
        ikDesignator = 32     // TsxDesignator and descendants
    };
    uint8_t ItemKind = 0;

protected:
    // A stored 32-bit integer may live in FIntValue instead of FValue
    // (FIntLive), so integer arithmetic and argument passing store without
    // building a variant; SettleInt moves it into FValue before FValue is
    // used directly. Only the base class, TsxVariable and PValue look at
    // FIntLive: a class that reads FValue itself never sets it.
    void SettleInt() {
        FValue = Variant(FIntValue);
        FIntLive = false;
    }
    // The stored value as a 32-bit integer, when it is one.
    __attribute__((always_inline)) bool StoredInt(int32_t& out) const {
        if (FIntLive) {
            out = FIntValue;
            return true;
        }
        if (FValue.VType() != varInteger) return false;
        out = *static_cast<const int32_t*>(FValue.DataPtr());
        return true;
    }
    Variant FValue;
    int32_t FIntValue = 0;
    bool FIntLive = false;
};

// A variable or constant: converts on assignment, consults the host hook.
class TsxVariable : public TsxCustomVariable {
public:
    TsxVariable(const std::string& AName, TsxVarType ATyp, const std::string& ATypeName)
        : TsxCustomVariable(AName, ATyp, ATypeName) {
        ItemKind |= ikVariable;
    }
    void SetValue(const Variant& value) override;
    Variant GetValue() override;
    // Stores without conversion or checks (loop counters).
    void StoreRaw(const Variant& value) {
        FValue = value;
        FIntLive = false;
    }
    void StoreRaw(Variant&& value) {
        if (value.VType() == varInteger) {
            StoreInt(*static_cast<const int32_t*>(value.DataPtr()));
            return;
        }
        FValue = std::move(value);
        FIntLive = false;
    }
    // StoreRaw of a 32-bit integer.
    void StoreInt(int32_t value) {
        FIntValue = value;
        FIntLive = true;
    }
    // StoreRaw of Unassigned.
    void StoreEmpty() {
        if (!FValue.IsEmpty()) FValue.Clear();
        FIntLive = false;
    }
    // Holds Unassigned and no host read hook is set.
    bool PeekEmpty() const { return !OnGetVarValue && !FIntLive && FValue.IsEmpty(); }
    bool IsPureRead() const override { return !OnGetVarValue; }
    // An integer is stored and no host read hook is set.
    bool TryInt(int32_t& out) override { return PeekInt(out); }
    bool ReadValue(int32_t& out, Variant& value) override {
        if (PeekInt(out)) return true;
        value = GetValue();
        return false;
    }
    // TryInt without the virtual call, for callers that know the class.
    __attribute__((always_inline)) bool PeekInt(int32_t& out) const {
        return !OnGetVarValue && StoredInt(out);
    }
    // Appends More to held Unicode text in place (a Variant variable built
    // up piece by piece); false, and nothing changed, when the variable
    // holds anything else or a host hook reads it.
    bool AppendText(const std::string& More) {
        if (OnGetVarValue || FIntLive || (FValue.VType() != varUString && FValue.VType() != varOleStr))
            return false;
        // The variant's own text storage: FValue is this variable's, not shared.
        const_cast<std::string&>(FValue.TextRef()) += More;
        return true;
    }
    // The bytes of the text the variable holds (none for other values).
    std::size_t HeldTextSize() const { return FIntLive ? 0 : FValue.TextRef().size(); }
};

// A String or Char variable whose text is kept as text, so one character
// can be read or written in place.
class TsxStringVariable : public TsxVariable {
public:
    TsxStringVariable(const std::string& AName, TsxVarType ATyp, const std::string& ATypeName)
        : TsxVariable(AName, ATyp, ATypeName) {
        ItemKind |= ikStringVariable;
    }
    void SetValue(const Variant& value) override;
    Variant GetValue() override;
    bool TryInt(int32_t&) override { return false; }
    bool ReadValue(int32_t&, Variant& value) override {
        value = GetValue();
        return false;
    }
    std::string Str;
};

// A registered type name.
class TsxTypeVariable : public TsxCustomVariable {
public:
    using TsxCustomVariable::TsxCustomVariable;
};

// A formal parameter.
class TsxParamItem : public TsxCustomVariable {
public:
    TsxParamItem(const std::string& AName, TsxVarType ATyp, const std::string& ATypeName, bool AIsOptional,
                 bool AIsVarParam);
    bool TryInt(int32_t& out) override { return PeekInt(out); }
    __attribute__((always_inline)) bool PeekInt(int32_t& out) const { return StoredInt(out); }
    bool ReadValue(int32_t& out, Variant& value) override {
        if (StoredInt(out)) return true;
        value = GetValue();
        return false;
    }
    bool IsPureRead() const override { return true; }
    // SetValue of a 32-bit integer.
    void SetInt(int32_t value) {
        if (IsReadOnly) return;
        FIntValue = value;
        FIntLive = true;
    }
    Variant DefValue;
    bool IsOptional;
    bool IsVarParam;
};

inline TsxParamItem* TsxCustomVariable::Params(int index) const {
    return static_cast<TsxParamItem*>(Items(index));
}

// Base of expressions.
class TsxCustomExpression : public TsxCustomVariable {
public:
    using TsxCustomVariable::TsxCustomVariable;
};

// Base of members that act on the value of the part before them.
class TsxCustomHelper : public TsxCustomVariable {
public:
    TsxCustomHelper(const std::string& AName, TsxVarType ATyp, const std::string& ATypeName)
        : TsxCustomVariable(AName, ATyp, ATypeName) {
        ItemKind |= ikHelper;
    }
    TsxCustomVariable* ParentRef = nullptr;
    Variant ParentValue;
    TsxScript* Prog = nullptr;
};

// Indexes the variant array stored in the item before it.
class TsxArrayHelper : public TsxCustomHelper {
public:
    TsxArrayHelper(const std::string& AName, int DimCount, TsxVarType ATyp, const std::string& ATypeName);
    Variant GetValue() override;
    void SetValue(const Variant& value) override;

private:
    bool Select(int& dims, int idx[3]);
};

// One character (1-based) of the text before it.
class TsxStringHelper : public TsxCustomHelper {
public:
    TsxStringHelper();
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
};

struct TsxLocalVariablesHelper {
    Variant Value;
    TsxCustomVariable* VariableLink = nullptr;
    // A 32-bit integer is saved here instead of in Value (then empty).
    int32_t IntValue = 0;
    bool IsInt = false;
};

class TsxDesignatorItem;

// A script procedure or function with its own local script.
class TsxProcVariable : public TsxCustomVariable {
public:
    TsxProcVariable(const std::string& AName, TsxVarType ATyp, const std::string& ATypeName,
                    TsxScript* AParent, bool AIsFunc);
    ~TsxProcVariable() override;
    Variant GetValue() override;
    bool ReadValue(int32_t& out, Variant& value) override;
    int SaveLocalVariables();
    void RestoreLocalVariables(int StackIndex, bool bSkipVarParams, TsxDesignatorItem* dItem);
    // The common recursion, saved by the caller in place of a frame: when
    // there are no var parameters and at most `capacity` locals, each of
    // them a plain variable or parameter holding a 32-bit integer, puts
    // them in `saved` and gives their count; otherwise saves nothing and
    // gives -1.
    // An untyped local or Result that holds nothing yet (Unassigned) is
    // saved as such too (IsEmpty).
    struct TIntLocal {
        TsxCustomVariable* Item;
        int32_t Value;
        bool IsParam;
        bool IsEmpty;
    };
    int SaveIntLocals(TIntLocal* saved, size_t capacity);
    // Puts back what SaveIntLocals saved, as RestoreLocalVariables would.
    __attribute__((always_inline)) static void RestoreIntLocals(const TIntLocal* saved, int count) {
        for (const TIntLocal* end = saved + count; saved != end; ++saved)
            if (saved->IsParam)
                static_cast<TsxParamItem*>(saved->Item)->SetInt(saved->Value);
            else if (saved->IsEmpty)
                static_cast<TsxVariable*>(saved->Item)->StoreEmpty();
            else
                static_cast<TsxVariable*>(saved->Item)->StoreInt(saved->Value);
    }
    // Whether any parameter is a var parameter.
    bool HasVarParams() {
        if (!LocalsSettled()) SettleLocals();
        return FAnyVarParam;
    }
    // The call itself, once the arguments are in the parameters: GetValue
    // as ReadValue gives it.
    bool Call(int32_t& out, Variant& value) { return Run(out, value); }
    // Call's work inline (detail/sx_procrun.h), for a call nested in
    // another script call, where the outermost one has entered the stack
    // guard; Recursive: made while an activation of this routine runs.
    template <bool Recursive> bool RunNested(int32_t& out, Variant& value);

    bool Executing = false;
    bool IsFunc;
    std::unique_ptr<TsxScript> Prog;
    // The saved frames one after another, frame k from FFrameStarts[k] up to
    // the next start (or FSavedTop). Entries from FSavedTop on are spare:
    // they keep their storage, with empty values, for the next save, so a
    // recursion allocates nothing once it has been as deep before.
    std::vector<TsxLocalVariablesHelper> VarsStack;

private:
    // The body run; the result as ReadValue gives it.
    bool Run(int32_t& out, Variant& value);
    // The local script's flags after the body, also when it raised.
    void EndRun() noexcept;
    void ClearLocals();
    // How a local is saved and restored, worked out with the list of locals.
    enum TLocalKind : uint8_t { lkVariable, lkParam, lkOther };
    struct TLocal {
        TsxCustomVariable* Item;
        TLocalKind Kind;
    };
    // Builds FLocals: the variables and parameters of the local script's
    // table, in table order; done again when the table has changed since.
    void SettleLocals();
    bool LocalsSettled() const;
    void DropFrame(int StackIndex);
    std::vector<TLocal> FLocals;
    // How a call starts "Result" off: nothing (a procedure), an Integer 0 or
    // an empty Variant stored directly, or an assignment of empty.
    enum TResultReset : uint8_t { rrNone, rrInt, rrEmpty, rrGeneral };
    TResultReset FResultReset = rrNone;
    // "Result" when it is exactly a TsxVariable, read back without a virtual call.
    TsxVariable* FPlainResult = nullptr;
    // The main script the running activation found (valid while Executing),
    // reused by its recursive calls instead of a walk up the parents.
    TsxScript* FRunMain = nullptr;
    bool FAnyVarParam = false;
    int FSettledParams = -1; // the parameter count FAnyVarParam was worked out for
    uint64_t FLocalsVersion = ~uint64_t(0);
    size_t FSavedTop = 0;
    std::vector<uint32_t> FFrameStarts;
};

// ---- Host classes -------------------------------------------------------------

// A host class as scripts see it: its members and its ancestor's name.
class TsxClassVariable : public TsxCustomVariable {
public:
    TsxClassVariable(TsxClassRef AClass, const std::string& AAncestor);
    Variant GetValue() override;

    TsxMethodHelper* AddMethod(const std::string& Syntax, TsxCallMethodEvent CallEvent);
    TsxMethodHelper* AddMethod(const std::string& Syntax, TsxCallMethodNewEvent CallEvent);
    TsxMethodHelper* AddConstructor(const std::string& Syntax, TsxCallMethodNewEvent CallEvent);
    TsxMethodHelper* AddConstructor(const std::string& Syntax, TsxCallMethodEvent CallEvent);
    TsxPropertyHelper* AddProperty(const std::string& Name, const std::string& Typ, TsxGetValueEvent GetEvent,
                                   TsxSetValueEvent SetEvent = nullptr);
    TsxPropertyHelper* AddPropertyEx(const std::string& Name, const std::string& Typ,
                                     TsxGetValueNewEvent GetEvent, TsxSetValueNewEvent SetEvent = nullptr);
    TsxMethodHelper* AddIndexProperty(const std::string& Name, const std::string& Params,
                                      const std::string& Typ, TsxCallMethodNewEvent CallEvent,
                                      bool AReadOnly = false);
    TsxMethodHelper* AddDefaultProperty(const std::string& Name, const std::string& Params,
                                        const std::string& Typ, TsxCallMethodNewEvent CallEvent,
                                        bool AReadOnly = false);
    // An event and the adapter class that binds script procedures to it
    // (sx_ievents.h); a published event without one binds as TsxNotifyEvent.
    void AddEvent(const std::string& Name, TsxEventClass EventClass);
    void AddComponent(TComponent* Component);
    TsxCustomVariable* Find(const std::string& Name);
    TsxCustomVariable* Members(int index) const;
    int MembersCount() const;

    std::string Ancestor;
    TsxClassRef ClassRef;
    TsxCustomVariable* DefProperty = nullptr;
    TsxScript* Program = nullptr;

private:
    void AddPublishedProperties(TsxClassRef AClass);
    std::unique_ptr<TsxItemList> FMembers;
    framework::handles::Handle FPending{}; // the last handle reserved for an object not built yet
};

// A property of a host class: published (through reflection) or served by
// host callbacks.
class TsxPropertyHelper : public TsxCustomHelper {
public:
    using TsxCustomHelper::TsxCustomHelper;
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
    TsxClassRef ClassRef = nullptr;
    bool IsPublished = false;
    TsxGetValueEvent OnGetValue;
    TsxSetValueEvent OnSetValue;
    TsxGetValueNewEvent OnGetValueNew;
    TsxSetValueNewEvent OnSetValueNew;
};

// A host method, global host function or indexed property.
class TsxMethodHelper : public TsxCustomHelper {
public:
    TsxMethodHelper(const std::string& Syntax, TsxScript* Script);
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
    // Arguments of the call in progress; index = parameter count reads the
    // value being assigned to an indexed property.
    Variant GetVParam(int index);
    void SetVParam(int index, const Variant& value);
    int ParamsCount() const { return ParamCount(); }

    std::string Category;
    TsxClassRef ClassRef = nullptr;
    std::string Description;
    bool IndexMethod = false;
    TsxCallMethodEvent OnCall;
    TsxCallMethodNewEvent OnCallNew;
    Variant FSetValue;
    std::string Syntax;
    std::vector<Variant> VarArray;
};

// A component owned by a form (or data module, frame) as a member of the
// form's class item: reading it gives the component.
class TsxComponentHelper : public TsxCustomHelper {
public:
    TsxComponentHelper(TComponent* AComponent, const std::string& AName, const std::string& ATypeName)
        : TsxCustomHelper(AName, fvtClass, ATypeName), Component(AComponent) {}
    Variant GetValue() override;
    TComponent* Component;
};

// An event property of a host class: assigning a procedure name binds it
// through a new adapter of EventClass; assigning "0" unbinds.
class TsxEventHelper : public TsxCustomHelper {
public:
    using TsxCustomHelper::TsxCustomHelper;
    Variant GetValue() override { return Variant(std::string()); }
    void SetValue(const Variant& value) override;
    TsxClassRef ClassRef = nullptr;
    TsxEventClass EventClass;
};

// One binding of a script procedure to a host event: the base of the event
// adapters (sx_ievents.h), one class per event signature.
// Owned by the script that bound it; a host event that fires after the
// script was cleared finds the binding gone and does nothing. Errors of the
// procedure go to the host's event call; nothing is written back then.
class TsxCustomEvent : public TsxObject {
public:
    TsxCustomEvent(void* AObject, TsxProcVariable* AHandler)
        : Instance(AObject), Handler(AHandler), Alive(std::make_shared<bool>(true)) {}
    ~TsxCustomEvent() override { *Alive = false; }
    // The host-side entry point: the host's arguments, in its signature's
    // order, with its by-reference ones written back.
    framework::EventHandler GetMethod();
    // Turns the host's arguments into the procedure's, runs it and writes
    // back the by-reference ones.
    virtual void DoEvent(std::vector<Variant>& Args) = 0;
    // How many arguments the host passes (the procedure may take fewer).
    virtual int ArgumentCount() const = 0;
    // Assigns Params to the procedure's parameters in order (as many as it
    // has), runs it, and leaves the parameters' values in Params.
    void CallHandler(std::vector<Variant>& Params);
    void* Instance;
    TsxProcVariable* Handler;
    std::shared_ptr<bool> Alive;
};

// A library module: registers classes, functions and constants into a script.
class TsxRTTIModule : public TsxObject {
public:
    explicit TsxRTTIModule(TsxScript* AScript) : Script(AScript) {}
    TsxScript* Script;
};

using TsxRTTIModuleClass = std::function<std::unique_ptr<TsxRTTIModule>(TsxScript*)>;
struct TsxRTTIModuleEntry {
    std::string Name;
    TsxRTTIModuleClass Create;
};

// The process-wide list of library module classes; the system library is first.
std::vector<TsxRTTIModuleEntry>& sxRTTIModules();
void sxAddRTTIModule(const std::string& name, TsxRTTIModuleClass create);
void sxRemoveRTTIModule(const std::string& name);

class TsxStatement;

namespace script_detail {
// How many scripts of the process have a statement hook set.
extern std::atomic<int> gRunLineHooks __attribute__((visibility("hidden")));
} // namespace script_detail

// A script's statement hook (OnRunLine): holds the host's TsxRunLineEvent
// and keeps the process-wide count of hooks that are set, so a statement
// of a program nobody traces pays one test for its report instead of a
// walk up the chain of scripts. Assigned like the event itself.
class TsxRunLineHook {
public:
    TsxRunLineHook() = default;
    ~TsxRunLineHook() {
        if (FSet) script_detail::gRunLineHooks.fetch_sub(1, std::memory_order_relaxed);
    }
    TsxRunLineHook(const TsxRunLineHook&) = delete;
    TsxRunLineHook& operator=(const TsxRunLineHook&) = delete;
    template <class F> TsxRunLineHook& operator=(F&& Event) {
        FEvent = std::forward<F>(Event);
        Track();
        return *this;
    }
    explicit operator bool() const noexcept { return FSet; }
    void operator()(TsxScript* Sender, const std::string& UnitName, const std::string& SourcePos) const {
        FEvent(Sender, UnitName, SourcePos);
    }
    // Takes the event out, leaving no hook.
    TsxRunLineEvent Take() {
        TsxRunLineEvent event = std::move(FEvent);
        FEvent = nullptr;
        Track();
        return event;
    }
    // Whether any script of the process has a hook set.
    static bool AnySet() noexcept {
        return script_detail::gRunLineHooks.load(std::memory_order_relaxed) != 0;
    }

private:
    void Track() noexcept {
        const bool set = static_cast<bool>(FEvent);
        if (set != FSet) script_detail::gRunLineHooks.fetch_add(set ? 1 : -1, std::memory_order_relaxed);
        FSet = set;
    }
    TsxRunLineEvent FEvent;
    bool FSet = false;
};

// ---- The script ---------------------------------------------------------------

// A scope (name table owning every item), a program (lines, language, root
// statement list, run flags) and the host's entry point. Created empty;
// compile errors are reported through ErrorMsg/ErrorPos, run-time errors are
// raised. Used from one thread at a time.
class TsxScript : public TsxObject {
public:
    TsxScript();
    ~TsxScript() override;
    TsxScript(const TsxScript&) = delete;
    TsxScript& operator=(const TsxScript&) = delete;

    // Name table
    void Add(const std::string& Name, std::unique_ptr<TsxObject> Item);
    TsxObject* AddItem(const std::string& Name, std::unique_ptr<TsxCustomVariable> Item);
    // Enters an item that stays owned by someone else (a procedure's parameter).
    void AddBorrowed(const std::string& Name, TsxCustomVariable* Item);
    // Takes the entry out; the caller receives the item when the table owned it.
    std::unique_ptr<TsxObject> Remove(TsxObject* Item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TsxObject* GetItem(int index) const { return FItems[static_cast<size_t>(index)].Item.get(); }
    const std::string& GetItemName(int index) const { return FItems[static_cast<size_t>(index)].Name; }
    TsxCustomVariable* FindLocal(const std::string& Name) const;
    TsxCustomVariable* Find(const std::string& Name) const;
    TsxClassVariable* FindClass(const std::string& Name) const;
    Variant GetVariables(const std::string& Name) const;
    void SetVariables(const std::string& Name, const Variant& Value);

    // Registration
    virtual TsxClassVariable* AddClass(TsxClassRef AClass, const std::string& Ancestor);
    virtual void AddConst(const std::string& Name, const std::string& Typ, const Variant& Value);
    virtual void AddEnum(const std::string& Typ, const std::string& Names);
    virtual void AddEnumSet(const std::string& Typ, const std::string& Names);
    virtual TsxMethodHelper* AddMethod(const std::string& Syntax, TsxCallMethodNewEvent CallEvent,
                                       const std::string& Category = "", const std::string& Description = "");
    virtual TsxMethodHelper* AddMethod(const std::string& Syntax, TsxCallMethodEvent CallEvent,
                                       const std::string& Category = "", const std::string& Description = "");
    virtual void AddObject(const std::string& Name, void* Obj, TsxClassRef ObjClass);
    // The class is found by the object's class name among the registered
    // classes (framework::RegisterClass), TObject's when none matches.
    void AddObject(const std::string& Name, TObject* Obj);
    virtual void AddVariable(const std::string& Name, const std::string& Typ, const Variant& Value);
    virtual void AddType(const std::string& TypeName, TsxVarType ParentType);
    // A form, data module or frame (a component whose class descends from the
    // registered class "TForm", "TDataModule" or "TFrame") with the
    // components it owns as members, and the object itself under its name.
    virtual void AddComponent(TComponent* Form);
    virtual void AddForm(TComponent* Form) { AddComponent(Form); }
    void AddRTTI();
    void ClearRTTI();

    // Clearing
    void Clear();
    void RemoveItems(void* Owner);
    void ClearItems(void* Owner);

    // Compiling and running
    void SetLines(const std::vector<std::string>& lines) { FLines = lines; }
    void SetLines(const TStrings& lines);
    void SetText(const std::string& text);
    const std::vector<std::string>& Lines() const { return FLines; }
    std::vector<std::string>& Lines() { return FLines; }
    // A compile counts against the script's memory budget and checks the
    // limits of its thread as it goes (sxCheckLimits): past its host's time
    // limit or the budget it raises their error, as a run does. A unit is
    // read only from a regular file ("Cannot open file ... Not a regular
    // file" is a compile error at the construct that names it).
    bool Compile();
    bool GetILCode(std::ostream& Stream);
    bool SetILCode(std::istream& Stream);
    bool Run();
    void Execute();
    Variant CallFunction(const std::string& Name, const Variant& Params, bool sGlobal = false);
    Variant CallFunction1(const std::string& Name, Variant& Params, bool sGlobal = false);
    Variant CallFunction2(TsxCustomVariable* Func, const Variant& Params);
    Variant Evaluate(const std::string& Expression);
    void Terminate();

    // Objects
    // The domain of the handles this script holds: its own, the one it was
    // given to share (ShareHandleDomain), or else its parent's; a script
    // with neither makes its own. Compiling and running enter it, and so
    // do AddObject and AddComponent unless the caller entered a domain.
    // Its limit (framework::handles::Domain::SetLimit) bounds what the
    // script may hold; it closes when the last script sharing it goes,
    // freeing what the script made and did not free.
    framework::handles::Domain& HandleDomain();
    // Makes this script hold its handles in Other's domain (an expression
    // wrapper's script in its report's); handles this script held in a
    // domain of its own are released.
    void ShareHandleDomain(TsxScript& Other);
    // Retires every handle of the script's domain and frees what the
    // script made and did not free; the domain stays usable.
    void ReleaseObjects();
    // The memory budget the script counts against while it runs (see
    // sx_budget.h): one for the scripts of a domain, kept as the domain is.
    // A host starts it anew for each run (TsxMemoryBudget::Start).
    const std::shared_ptr<TsxMemoryBudget>& MemoryBudget();

    // Tracing and positions
    // Reports a statement to the first OnRunLine up the parent chain; every
    // statement calls it, so it stays inline.
    void RunLine(const std::string& UnitName, const std::string& SourcePos) {
        if (!TsxRunLineHook::AnySet()) return;
        for (TsxScript* s = this; s; s = s->FParent)
            if (s->OnRunLine) {
                s->OnRunLine(this, UnitName, SourcePos);
                return;
            }
    }
    void AddCodeLine(const std::string& UnitName, const std::string& APos);
    bool IsExecutableLine(int LineN, const std::string& UnitName) const;
    std::string GetProgName() const;
    void SetProgName(const std::string& Value);

    // Properties
    const std::string& SyntaxType() const { return FSyntaxType; }
    void SetSyntaxType(const std::string& v) { FSyntaxType = v; }
    const std::string& ErrorMsg() const { return FErrorMsg; }
    void SetErrorMsg(const std::string& v) { FErrorMsg = v; }
    const std::string& ErrorPos() const { return FErrorPos; }
    void SetErrorPos(const std::string& v) { FErrorPos = v; }
    const std::string& ErrorUnit() const { return FErrorUnit; }
    void SetErrorUnit(const std::string& v) { FErrorUnit = v; }
    bool ExtendedCharset() const { return FExtendedCharset; }
    void SetExtendedCharset(bool v) { FExtendedCharset = v; }
    TsxScript* Parent() const { return FParent; }
    void SetParent(TsxScript* v) { FParent = v; }
    TsxScript* ProgRunning() const { return FProgRunning; }
    TsxStatement* Statement() const { return FStatement.get(); }
    std::vector<std::string>& IncludePath() { return FIncludePath; }
    bool IsRunning() const { return FIsRunning; }
    bool RTTIAdded() const { return FRTTIAdded; }
    bool EvaluteRiseError() const { return FEvaluteRiseError; }

    std::string Name;
    void* AddedBy = nullptr;
    // The run flags, one byte each and also readable as one word
    // (RunFlags), so a statement list tests all four with one comparison
    // after each statement.
    union {
        struct {
            bool BreakCalled;
            bool ContinueCalled;
            bool ExitCalled;
            bool Terminated;
        };
        uint32_t RunFlags = 0;
    };
    // The flags' bits in RunFlags. The hot paths set, clear and test them
    // through the whole word: a word read right after a one-byte write of
    // a flag waits for that write to reach the cache, while a word write
    // passes straight on to the next read of the word or of one flag.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static constexpr uint32_t kBreakFlag = 0xffu, kContinueFlag = 0xff00u, kExitFlag = 0xff0000u,
                              kTerminatedFlag = 0xff000000u;
#else
    static constexpr uint32_t kBreakFlag = 0xff000000u, kContinueFlag = 0xff0000u, kExitFlag = 0xff00u,
                              kTerminatedFlag = 0xffu;
#endif
    // ExitCalled and Terminated cleared, BreakCalled and ContinueCalled kept.
    void ClearExitFlags() {
        RunFlags &= ~(kExitFlag | kTerminatedFlag);
    }
    // ExitCalled set (a bool's byte holds 1).
    void SetExitFlag() {
        RunFlags = (RunFlags & ~kExitFlag) | (kExitFlag & 0x01010101u);
    }
    bool MainProg = false;
    bool UseClassLateBinding = false;
    bool ClearLocalVars = false;
    // The position of the statement that started last.
    std::string LastSourcePos() const {
        return FLastSourcePos ? *FLastSourcePos : std::string();
    }
    // Statements note where they start here (their own position text, which
    // lives as long as the statement tree; ClearStatement forgets it).
    void NoteSourcePos(const std::string& Pos) {
        FLastSourcePos = &Pos;
    }
    TsxGetUnitEvent OnGetUnit;
    TsxGetUnitEvent OnGetILUnit;
    TsxRunLineHook OnRunLine;
    TsxGetVariableValueEvent OnGetVarValue;

    // The host's door into this script's code from outside any call the
    // host made itself: an event of a window or control the script made
    // (TsxCustomEvent) is run as Door(call), so that the host holds what
    // it must while the handler runs, applies its limits and turns a
    // failure into its own error (it may swallow the exception). The door
    // answers true when the failure stopped the script's run: the modal
    // windows the script waits in are then closed, so that the run ends.
    // A script without a door of its own uses its parent's; with none, the
    // call runs as it is and its exception goes to the window's error
    // display.
    std::function<bool(const std::function<void()>& Call)> Door;
    // The script whose door a call into this one passes, or nullptr.
    TsxScript* DoorScript();

private:
    friend class TsxProcVariable;
    // Parameters sit in a procedure's local table without being owned by it.
    struct MaybeDelete {
        bool Owned = true;
        void operator()(TsxObject* p) const {
            if (Owned) delete p;
        }
    };
    struct Entry {
        std::string Name;
        std::string Key;
        std::unique_ptr<TsxObject, MaybeDelete> Item;
        TsxCustomVariable* Var; // Item as a run-time item, nullptr when it is none
    };
    size_t LowerBound(const std::string& key) const;
    void ClearStatement();
    void ClearUnitLines();
    void AssignParams(TsxProcVariable* proc, const Variant& Params);
    void MarkTerminated();
    std::unique_ptr<TsxCustomVariable> MakeVariable(const std::string& Name, const std::string& Typ,
                                                    const Variant& Value);

    std::vector<Entry> FItems;
    // Counts changes of FItems, so lists derived from it know when to rebuild.
    uint64_t FTableVersion = 0;
    std::vector<std::string> FLines;
    std::string FSyntaxType = "PascalScript";
    std::string FErrorMsg, FErrorPos, FErrorUnit;
    bool FExtendedCharset = false;
    bool FIsRunning = false;
    bool FRTTIAdded = false;
    bool FEvaluteRiseError = false;
    TsxScript* FParent = nullptr;
    TsxScript* FProgRunning = nullptr;
    const std::string* FLastSourcePos = nullptr;
    // ProgName (GetProgName, SetProgName): while a procedure runs in this
    // local script and nobody has set another name, its name is read where
    // it lives (FRunningName) rather than copied in at every call;
    // otherwise the name is FProgName.
    std::string FProgName;
    const std::string* FRunningName = nullptr;
    std::unique_ptr<TsxStatement> FStatement;
    std::vector<std::pair<std::string, std::vector<int>>> FUnitLines;
    std::vector<std::string> FIncludePath;
    std::shared_ptr<framework::handles::Domain> FDomain;
    std::shared_ptr<TsxMemoryBudget> FBudget;
};

inline void TsxProcVariable::EndRun() noexcept {
    Prog->ClearExitFlags();
    Prog->FIsRunning = false;
    Prog->FRunningName = nullptr;
    if (!Prog->FProgName.empty()) Prog->FProgName.clear();
}

inline bool TsxProcVariable::LocalsSettled() const {
    return FLocalsVersion == Prog->FTableVersion && FSettledParams == Count();
}

inline int TsxProcVariable::SaveIntLocals(TIntLocal* saved, size_t capacity) {
    if (!LocalsSettled()) SettleLocals();
    if (FAnyVarParam || FLocals.size() > capacity) return -1;
    for (const TLocal& local : FLocals) {
        saved->Item = local.Item;
        switch (local.Kind) {
        case lkVariable: {
            auto* v = static_cast<TsxVariable*>(local.Item);
            saved->IsParam = false;
            saved->IsEmpty = false;
            if (!v->PeekInt(saved->Value)) {
                if (!v->PeekEmpty()) return -1;
                saved->IsEmpty = true;
            }
            break;
        }
        case lkParam:
            if (!static_cast<TsxParamItem*>(local.Item)->PeekInt(saved->Value)) return -1;
            saved->IsParam = true;
            saved->IsEmpty = false;
            break;
        default:
            return -1;
        }
        ++saved;
    }
    return static_cast<int>(FLocals.size());
}
