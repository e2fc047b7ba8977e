// The script object and the run-time items: variables, parameters,
// procedures, helpers and host class members.
#include "script/sx_iinterpreter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <typeinfo>

#include "framework/Classes.h"
#include "framework/Reflection.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "script/detail/sx_hostobjects.h"
#include "script/detail/sx_procrun.h"
#include "script/detail/sx_stack.h"
#include "script/detail/sx_text.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iconst.h"
#include "script/sx_ievents.h"
#include "script/sx_iexpression.h"
#include "script/sx_iilparser.h"
#include "script/sx_istatements.h"
#include "script/sx_itools.h"
#include "script/sx_timelimit.h"

using framework::ClassInfo;

// ---- Objects as handles -------------------------------------------------------

namespace handles = framework::handles;

Variant sxObjectToHandle(void* object, TsxClassRef cls) {
    return handles::ToVariant(handles::Add(object, cls));
}

void* sxHandleToObject(const Variant& value) {
    return handles::Resolve(handles::Of(value));
}

TsxClassRef sxHandleClass(const Variant& value) {
    return handles::ClassOf(handles::Of(value));
}

bool sxHandleIs(const Variant& value, TsxClassRef Class) {
    if (value.IsNull() || value.IsEmpty()) return false;
    TsxClassRef cls = sxHandleClass(value);
    return cls && Class && cls->InheritsFrom(Class);
}

namespace {

// The handles scripts stored objects in host lists under: by the list's
// handle and the address stored, the object's handle then. Entries whose
// handles no domain reaches any more are dropped now and then as the map
// grows.
struct StoredObjects {
    std::mutex Lock;
    std::map<std::pair<handles::Handle, const void*>, handles::Handle> ByEntry;
    size_t PruneAt = 256;
};

StoredObjects& Stored() {
    static auto* s = new StoredObjects(); // lives as long as the process
    return *s;
}

} // namespace

bool sxNoteStoredObject(const Variant& List, const Variant& Object) {
    const handles::Handle list = handles::Of(List);
    const handles::Handle object = handles::Of(Object);
    void* address = handles::Resolve(object);
    if (list == handles::Handle::None || !address) return false;
    StoredObjects& s = Stored();
    std::lock_guard<std::mutex> g(s.Lock);
    if (s.ByEntry.size() >= s.PruneAt) {
        // Another script's notes stay while its handles live, though this
        // script cannot reach them.
        std::erase_if(s.ByEntry, [](const auto& e) {
            return !handles::IsLive(e.first.first) || !handles::IsLive(e.second);
        });
        s.PruneAt = std::max<size_t>(256, s.ByEntry.size() * 2);
    }
    // The list's handle is of this domain, and so are the handles noted
    // under it: one that no longer answers is of an object freed since.
    handles::Handle& noted = s.ByEntry[{list, address}];
    const bool stale = noted != handles::Handle::None && noted != object && !handles::IsValid(noted);
    noted = object;
    return stale;
}

Variant sxStoredObjectHandle(const Variant& List, const void* Object) {
    if (!Object) return Variant(0);
    handles::Handle stored{};
    {
        StoredObjects& s = Stored();
        std::lock_guard<std::mutex> g(s.Lock);
        auto it = s.ByEntry.find({handles::Of(List), Object});
        if (it != s.ByEntry.end()) stored = it->second;
    }
    return handles::ToVariant(handles::Recall(Object, stored));
}

int64_t sxHandleOf(const Variant& value) {
    return static_cast<int64_t>(handles::Of(value));
}

TsxClassRef sxConstructedClass(TsxMethodHelper* Caller) {
    return sxHandleClass(Caller->ParentValue);
}

Variant sxConstructed(TsxMethodHelper* Caller, void* Object, bool Owned) {
    const handles::Handle h = handles::Of(Caller->ParentValue);
    handles::Bind(h, Object, Owned ? handles::Hold::Owned : handles::Hold::Borrowed);
    return handles::ToVariant(h);
}

// ---- Item lists -----------------------------------------------------------------

TsxItemList::~TsxItemList() {
    TsxItemList::Clear();
}

void TsxItemList::Add(std::unique_ptr<TsxItemList> item) {
    FItems.push_back(std::move(item));
}

std::unique_ptr<TsxItemList> TsxItemList::Remove(TsxItemList* item) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == item) {
            std::unique_ptr<TsxItemList> owned = std::move(*it);
            FItems.erase(it);
            return owned;
        }
    return nullptr;
}

void TsxItemList::Clear() {
    // Free from the first; a child's destructor may look at its siblings.
    while (!FItems.empty()) {
        std::unique_ptr<TsxItemList> first = std::move(FItems.front());
        FItems.erase(FItems.begin());
    }
}

// ---- Custom variable --------------------------------------------------------------

TsxCustomVariable::TsxCustomVariable(const std::string& AName, TsxVarType ATyp, const std::string& ATypeName)
    : Name(AName), Typ(ATyp), TypeName(ATypeName), UppercaseName(AnsiUpperCase(AName)), FValue(Null()) {}

void TsxCustomVariable::SetValue(const Variant& value) {
    if (IsReadOnly) return;
    if (value.VType() == varInteger) {
        FIntValue = *static_cast<const int32_t*>(value.DataPtr());
        FIntLive = true;
        return;
    }
    FValue = value;
    FIntLive = false;
}

Variant TsxCustomVariable::GetValue() {
    if (FIntLive) return Variant(FIntValue);
    return FValue;
}

std::string TsxCustomVariable::GetFullTypeName() const {
    switch (Typ) {
    case fvtInt:
        return "Integer";
    case fvtBool:
        return "Boolean";
    case fvtFloat:
        return "Extended";
    case fvtChar:
        return "Char";
    case fvtString:
        return "String";
    case fvtClass:
        return TypeName;
    case fvtArray:
        return "Array";
    case fvtVariant:
        return "Variant";
    case fvtEnum:
        return TypeName;
    case fvtConstructor:
        return "Variant";
    case fvtInt64:
        return "Int64";
    }
    return TypeName;
}

int TsxCustomVariable::GetNumberOfRequiredParams() const {
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        if (!Params(i)->IsOptional) ++n;
    return n;
}

TsxParamItem::TsxParamItem(const std::string& AName, TsxVarType ATyp, const std::string& ATypeName,
                           bool AIsOptional, bool AIsVarParam)
    : TsxCustomVariable(AName, ATyp, ATypeName), DefValue(Null()), IsOptional(AIsOptional),
      IsVarParam(AIsVarParam) {
    ItemKind |= ikParam;
}

// ---- Variables ------------------------------------------------------------------

static Variant ConvertForType(TsxVarType typ, const Variant& value) {
    switch (typ) {
    case fvtInt:
        return Variant(value.AsInteger());
    case fvtBool:
        return Variant(value.AsBoolean());
    case fvtFloat:
        if (VarType(value) == varDate) return value;
        return Variant(value.AsDouble());
    case fvtString:
        return Variant(value.AsString());
    case fvtInt64:
        return Variant(static_cast<long long>(value.AsInt64()));
    default:
        return value;
    }
}

void TsxVariable::SetValue(const Variant& value) {
    if (IsReadOnly) return;
    if (value.VType() == varInteger && (Typ == fvtInt || Typ == fvtVariant)) {
        StoreInt(*static_cast<const int32_t*>(value.DataPtr()));
        return;
    }
    if (value.IsEmpty() && Typ == fvtInt) { // empty converts to 0
        StoreInt(0);
        return;
    }
    // Converted first: a value that does not convert leaves the old one.
    Variant converted = ConvertForType(Typ, value);
    FValue = std::move(converted);
    FIntLive = false;
}

Variant TsxVariable::GetValue() {
    if (FIntLive) {
        if (!OnGetVarValue) return Variant(FIntValue);
        SettleInt();
    }
    if (OnGetVarValue) {
        Variant v = OnGetVarValue(Name, Typ, FValue);
        if (!v.IsNull()) return v;
    }
    return FValue;
}

void TsxStringVariable::SetValue(const Variant& value) {
    Str = value.AsString();
}

Variant TsxStringVariable::GetValue() {
    if (OnGetVarValue) {
        Variant v = OnGetVarValue(Name, Typ, Variant(Str));
        if (!v.IsNull()) return v;
    }
    return Variant(Str);
}

// ---- Helpers --------------------------------------------------------------------

TsxArrayHelper::TsxArrayHelper(const std::string& AName, int DimCount, TsxVarType ATyp,
                               const std::string& ATypeName)
    : TsxCustomHelper(AName, ATyp, ATypeName) {
    if (DimCount == -1) {
        Add(std::make_unique<TsxParamItem>("", fvtInt, "", false, false));
        Add(std::make_unique<TsxParamItem>("", fvtInt, "", true, false));
        Add(std::make_unique<TsxParamItem>("", fvtInt, "", true, false));
    } else {
        for (int i = 0; i < DimCount; ++i)
            Add(std::make_unique<TsxParamItem>("", fvtInt, "", false, false));
    }
}

bool TsxArrayHelper::Select(int& dims, int idx[3]) {
    // Named on its own in a script, the helper has nothing to index.
    if (!ParentRef) throw Exception(SArrayRequired);
    Variant* arr = ParentRef->PValue();
    if (!arr->IsArray()) throw EVariantNotAnArrayError("Variant is not an array");
    dims = VarArrayDimCount(*arr);
    if (dims < 1 || dims > 3) return false;
    for (int i = 0; i < dims; ++i)
        idx[i] = Params(i)->GetValue().AsInteger();
    return true;
}

Variant TsxArrayHelper::GetValue() {
    int dims = 0, idx[3] = {0, 0, 0};
    if (!Select(dims, idx)) return Null();
    return VarArrayGet(*ParentRef->PValue(), std::span<const int>(idx, static_cast<size_t>(dims)));
}

void TsxArrayHelper::SetValue(const Variant& value) {
    int dims = 0, idx[3] = {0, 0, 0};
    if (!Select(dims, idx)) return;
    VarArrayPut(*ParentRef->PValue(), value, std::span<const int>(idx, static_cast<size_t>(dims)));
}

TsxStringHelper::TsxStringHelper() : TsxCustomHelper("__StringHelper", fvtChar, "") {
    Add(std::make_unique<TsxParamItem>("", fvtInt, "", false, false));
}

Variant TsxStringHelper::GetValue() {
    return Variant(script_detail::CharAt(ParentValue.AsString(), Params(0)->GetValue().AsInteger()));
}

void TsxStringHelper::SetValue(const Variant& value) {
    if (!ParentRef) throw Exception(SLeftCantAssigned);
    std::string s = ParentValue.AsString();
    script_detail::ReplaceChar(s, Params(0)->GetValue().AsInteger(), value.AsString());
    ParentRef->SetValue(Variant(s));
}

// ---- Procedures -----------------------------------------------------------------

TsxProcVariable::TsxProcVariable(const std::string& AName, TsxVarType ATyp, const std::string& ATypeName,
                                 TsxScript* AParent, bool AIsFunc)
    : TsxCustomVariable(AName, ATyp, ATypeName), IsFunc(AIsFunc), Prog(std::make_unique<TsxScript>()) {
    ItemKind |= ikProc;
    IsReadOnly = true;
    Prog->SetParent(AParent);
    Prog->UseClassLateBinding = AParent ? AParent->UseClassLateBinding : false;
    if (AIsFunc) {
        std::unique_ptr<TsxCustomVariable> result;
        if (ATyp == fvtString || ATyp == fvtChar)
            result = std::make_unique<TsxStringVariable>("Result", ATyp, ATypeName);
        else
            result = std::make_unique<TsxVariable>("Result", ATyp, ATypeName);
        RefItem = result.get();
        // A function's "Result" is the plain variable made here: a
        // TsxStringVariable for text, else a TsxVariable, whose kind and
        // type no one changes later.
        if (!(result->ItemKind & ikStringVariable)) {
            FPlainResult = static_cast<TsxVariable*>(result.get());
            // What assigning empty stores in an Integer "Result", without the
            // variant; a Variant keeps the empty value as it is.
            FResultReset = ATyp == fvtInt ? rrInt : ATyp == fvtVariant ? rrEmpty : rrGeneral;
        } else {
            FResultReset = rrGeneral;
        }
        Prog->AddItem("Result", std::move(result));
    }
}

TsxProcVariable::~TsxProcVariable() {
    // The parameters belong to the procedure, not to the local script.
    for (int i = 0; i < Count(); ++i)
        (void)Prog->Remove(Items(i));
    Prog.reset();
}

Variant TsxProcVariable::GetValue() {
    int32_t i;
    Variant value;
    if (Run(i, value)) return Variant(i);
    return value;
}

bool TsxProcVariable::ReadValue(int32_t& out, Variant& value) {
    return Run(out, value);
}

bool TsxProcVariable::Run(int32_t& out, Variant& value) {
    // A call nested in another measures its depth from the outermost one,
    // which entered the guard that records where the stack starts.
    if (!script_detail::tStack.Base) {
        script_detail::StackGuard outermost;
        // Whoever calls in, the procedure reaches the handles of its own script.
        handles::DomainScope domain(Prog->HandleDomain());
        return RunNested<false>(out, value);
    }
    return RunNested<false>(out, value);
}

void TsxProcVariable::ClearLocals() {
    for (int i = 0; i < Prog->Count(); ++i) {
        auto* v = dynamic_cast<TsxVariable*>(Prog->GetItem(i));
        if (!v || SameText(v->Name, "Result")) continue;
        Variant cur = v->GetValue();
        if (cur.IsEmpty()) continue;
        if (auto* sv = dynamic_cast<TsxStringVariable*>(v)) {
            if (sv->Str.empty()) continue;
        }
        if (v->Typ == fvtInt || v->Typ == fvtFloat || v->Typ == fvtChar)
            v->SetValue(Variant(0));
        else if (v->Typ == fvtString)
            v->SetValue(Variant(std::string()));
        else if (v->Typ == fvtVariant)
            v->SetValue(Null());
    }
}

void TsxProcVariable::SettleLocals() {
    FLocals.clear();
    for (const TsxScript::Entry& e : Prog->FItems) {
        TsxCustomVariable* item = e.Var;
        if (!item || !(item->ItemKind & (ikVariable | ikParam))) continue;
        // Exactly the two classes whose PeekInt is their TryInt.
        const TLocalKind kind = typeid(*item) == typeid(TsxVariable)    ? lkVariable
                                : typeid(*item) == typeid(TsxParamItem) ? lkParam
                                                                        : lkOther;
        FLocals.push_back({item, kind});
    }
    // The parameters are entered in the table too, so they are settled with it.
    FAnyVarParam = false;
    for (int i = 0; i < Count(); ++i)
        FAnyVarParam = FAnyVarParam || Params(i)->IsVarParam;
    FLocalsVersion = Prog->FTableVersion;
    FSettledParams = Count();
}

int TsxProcVariable::SaveLocalVariables() {
    if (!LocalsSettled()) SettleLocals();
    const std::vector<TLocal>& locals = FLocals;
    const size_t start = FSavedTop;
    if (VarsStack.size() < start + locals.size()) VarsStack.resize(start + locals.size());
    FFrameStarts.push_back(static_cast<uint32_t>(start));
    // Spare entries hold empty values: an integer goes into IntValue, anything
    // else is assigned over the empty value.
    FSavedTop = start + locals.size();
    TsxLocalVariablesHelper* saved = VarsStack.data() + start;
    {
        platform::ScopeFail undo([&] {
            // Nobody will restore a frame that was never handed out.
            DropFrame(static_cast<int>(FFrameStarts.size()) - 1);
        });
        for (const TLocal& local : locals) {
            TsxCustomVariable* item = local.Item;
            int32_t i;
            const bool isInt = local.Kind == lkVariable ? static_cast<TsxVariable*>(item)->PeekInt(i)
                               : local.Kind == lkParam  ? static_cast<TsxParamItem*>(item)->PeekInt(i)
                                                        : item->TryInt(i);
            saved->VariableLink = item;
            saved->IsInt = isInt;
            if (isInt)
                saved->IntValue = i;
            else
                saved->Value = item->GetValue(); // a host read hook may raise
            ++saved;
        }
    }
    return static_cast<int>(FFrameStarts.size()) - 1;
}

void TsxProcVariable::DropFrame(int StackIndex) {
    const size_t k = static_cast<size_t>(StackIndex);
    const size_t start = FFrameStarts[k];
    const size_t end = k + 1 < FFrameStarts.size() ? FFrameStarts[k + 1] : FSavedTop;
    for (size_t i = start; i < end; ++i)
        if (!VarsStack[i].Value.IsEmpty()) VarsStack[i].Value.Clear();
    if (end == FSavedTop) { // the newest frame, as always in a recursion
        FSavedTop = start;
        FFrameStarts.pop_back();
        return;
    }
    // An older frame: the later ones move down over it.
    std::move(VarsStack.begin() + static_cast<long>(end), VarsStack.begin() + static_cast<long>(FSavedTop),
              VarsStack.begin() + static_cast<long>(start));
    for (size_t j = k + 1; j < FFrameStarts.size(); ++j)
        FFrameStarts[j] -= static_cast<uint32_t>(end - start);
    FSavedTop -= end - start;
    FFrameStarts.erase(FFrameStarts.begin() + StackIndex);
}

void TsxProcVariable::RestoreLocalVariables(int StackIndex, bool bSkipVarParams, TsxDesignatorItem* dItem) {
    if (StackIndex < 0 || StackIndex >= static_cast<int>(FFrameStarts.size())) return;
    struct Drop {
        TsxProcVariable* p;
        int i;
        ~Drop() { p->DropFrame(i); }
    } drop{this, StackIndex};
    if (!LocalsSettled()) SettleLocals();
    const bool anyVarParam = FAnyVarParam;
    std::vector<Variant> varValues;
    if (dItem && anyVarParam) {
        varValues.resize(static_cast<size_t>(Count()));
        for (int i = 0; i < Count(); ++i)
            if (Params(i)->IsVarParam) varValues[static_cast<size_t>(i)] = Params(i)->GetValue();
    }
    const size_t k = static_cast<size_t>(StackIndex);
    const size_t start = FFrameStarts[k];
    const size_t end = k + 1 < FFrameStarts.size() ? FFrameStarts[k + 1] : FSavedTop;
    // By index: an assignment below could in principle save another frame
    // and move the storage.
    for (size_t at = start; at < end; ++at) {
        TsxLocalVariablesHelper& saved = VarsStack[at];
        TsxCustomVariable* link = saved.VariableLink;
        if (bSkipVarParams && (link->ItemKind & ikParam) && static_cast<TsxParamItem*>(link)->IsVarParam) {
            saved.Value.Clear(); // the entry's storage is kept for reuse, its value is not
            continue;
        }
        if (saved.IsInt) {
            // TryInt gave it, so the item is a plain variable or a parameter.
            if (link->ItemKind & ikVariable)
                static_cast<TsxVariable*>(link)->StoreInt(saved.IntValue);
            else
                static_cast<TsxParamItem*>(link)->SetInt(saved.IntValue);
        } else if (link->ItemKind & ikStringVariable) {
            static_cast<TsxStringVariable*>(link)->Str = VarsStack[at].Value.AsString();
        } else if (link->ItemKind & ikVariable) {
            static_cast<TsxVariable*>(link)->StoreRaw(std::move(VarsStack[at].Value));
        } else {
            Variant v = std::move(VarsStack[at].Value);
            link->SetValue(v);
        }
        if (!VarsStack[at].Value.IsEmpty()) VarsStack[at].Value.Clear();
    }
    if (dItem && anyVarParam)
        for (int i = 0; i < Count() && i < dItem->Count(); ++i)
            if (Params(i)->IsVarParam) dItem->Arg(i)->SetValue(varValues[static_cast<size_t>(i)]);
}

// ---- Host classes -----------------------------------------------------------------

TsxClassVariable::TsxClassVariable(TsxClassRef AClass, const std::string& AAncestor)
    : TsxCustomVariable(AClass->Name(), fvtClass, AClass->Name()), Ancestor(AAncestor), ClassRef(AClass),
      FMembers(std::make_unique<TsxItemList>()) {
    Add(std::make_unique<TsxParamItem>("", fvtVariant, "", true, false));
    AddPublishedProperties(AClass);
}

void TsxClassVariable::AddPublishedProperties(TsxClassRef AClass) {
    auto props = AClass->Properties();
    std::sort(props.begin(), props.end(),
              [](const framework::PropertyInfo* a, const framework::PropertyInfo* b) {
                  return CompareText(a->Name, b->Name) < 0;
              });
    for (const auto* p : props) {
        if (p->Kind == framework::PropertyKind::Event) {
            auto ev = std::make_unique<TsxEventHelper>(p->Name, fvtVariant, "");
            ev->ClassRef = AClass;
            FMembers->Add(std::move(ev));
            continue;
        }
        TsxVarType t = fvtInt;
        std::string tn;
        switch (p->Kind) {
        case framework::PropertyKind::Integer:
            t = fvtInt;
            break;
        case framework::PropertyKind::Enumeration:
            tn = p->TypeName;
            t = (SameText(tn, "Boolean") || SameText(tn, "bool")) ? fvtBool : fvtEnum;
            break;
        case framework::PropertyKind::Set:
            t = fvtEnum;
            tn = p->TypeName;
            break;
        case framework::PropertyKind::Float:
            t = fvtFloat;
            break;
        case framework::PropertyKind::Char:
            t = fvtChar;
            break;
        case framework::PropertyKind::String:
            t = fvtString;
            break;
        case framework::PropertyKind::Class:
            t = fvtClass;
            tn = p->TypeName;
            break;
        case framework::PropertyKind::Variant:
            t = fvtVariant;
            break;
        case framework::PropertyKind::Int64:
            t = fvtInt64;
            break;
        default:
            t = fvtInt;
            break;
        }
        auto ph = std::make_unique<TsxPropertyHelper>(p->Name, t, tn);
        ph->IsPublished = true;
        ph->ClassRef = AClass;
        ph->IsReadOnly = !p->Set;
        FMembers->Add(std::move(ph));
    }
}

Variant TsxClassVariable::GetValue() {
    TsxParamItem* cast = Params(0);
    Variant v = cast->GetValue();
    cast->SetValue(Null());
    if (!v.IsNull()) return v;
    // A reservation nobody built an object in is handed out again rather than
    // growing the handle table each time the class name is read.
    if (!(FPending != handles::Handle::None && handles::IsValid(FPending) && !handles::Resolve(FPending)))
        FPending = handles::Reserve(ClassRef);
    return handles::ToVariant(FPending);
}

TsxMethodHelper* TsxClassVariable::AddMethod(const std::string& Syntax, TsxCallMethodEvent CallEvent) {
    auto m = std::make_unique<TsxMethodHelper>(Syntax, Program);
    m->ClassRef = ClassRef;
    m->OnCall = std::move(CallEvent);
    return FMembers->AddNew(std::move(m));
}

TsxMethodHelper* TsxClassVariable::AddMethod(const std::string& Syntax, TsxCallMethodNewEvent CallEvent) {
    auto m = std::make_unique<TsxMethodHelper>(Syntax, Program);
    m->ClassRef = ClassRef;
    m->OnCallNew = std::move(CallEvent);
    return FMembers->AddNew(std::move(m));
}

static std::string ConstructorSyntax(const std::string& Syntax) {
    size_t blank = Syntax.find(' ');
    std::string rest = blank == std::string::npos ? std::string() : Syntax.substr(blank);
    return "function" + rest + ": Constructor";
}

TsxMethodHelper* TsxClassVariable::AddConstructor(const std::string& Syntax,
                                                  TsxCallMethodNewEvent CallEvent) {
    return AddMethod(ConstructorSyntax(Syntax), std::move(CallEvent));
}

TsxMethodHelper* TsxClassVariable::AddConstructor(const std::string& Syntax, TsxCallMethodEvent CallEvent) {
    return AddMethod(ConstructorSyntax(Syntax), std::move(CallEvent));
}

TsxPropertyHelper* TsxClassVariable::AddProperty(const std::string& Name, const std::string& Typ,
                                                 TsxGetValueEvent GetEvent, TsxSetValueEvent SetEvent) {
    auto p = std::make_unique<TsxPropertyHelper>(Name, StrToVarType(Typ, Program), Typ);
    p->ClassRef = ClassRef;
    p->IsReadOnly = !SetEvent;
    p->OnGetValue = std::move(GetEvent);
    p->OnSetValue = std::move(SetEvent);
    return FMembers->AddNew(std::move(p));
}

TsxPropertyHelper* TsxClassVariable::AddPropertyEx(const std::string& Name, const std::string& Typ,
                                                   TsxGetValueNewEvent GetEvent,
                                                   TsxSetValueNewEvent SetEvent) {
    auto p = std::make_unique<TsxPropertyHelper>(Name, StrToVarType(Typ, Program), Typ);
    p->ClassRef = ClassRef;
    p->IsReadOnly = !SetEvent;
    p->OnGetValueNew = std::move(GetEvent);
    p->OnSetValueNew = std::move(SetEvent);
    return FMembers->AddNew(std::move(p));
}

TsxMethodHelper* TsxClassVariable::AddIndexProperty(const std::string& Name, const std::string& Params,
                                                    const std::string& Typ, TsxCallMethodNewEvent CallEvent,
                                                    bool AReadOnly) {
    std::string list;
    int n = 0;
    std::stringstream ss(Params);
    std::string part;
    while (std::getline(ss, part, ',')) {
        if (n) list += "; ";
        list += "p" + std::to_string(n) + ": " + Trim(part);
        ++n;
    }
    TsxMethodHelper* m = AddMethod("function " + Name + "(" + list + "): " + Typ, std::move(CallEvent));
    m->IsReadOnly = AReadOnly;
    m->IndexMethod = true;
    return m;
}

TsxMethodHelper* TsxClassVariable::AddDefaultProperty(const std::string& Name, const std::string& Params,
                                                      const std::string& Typ, TsxCallMethodNewEvent CallEvent,
                                                      bool AReadOnly) {
    TsxMethodHelper* m = AddIndexProperty(Name, Params, Typ, std::move(CallEvent), AReadOnly);
    DefProperty = m;
    return m;
}

void TsxClassVariable::AddEvent(const std::string& Name, TsxEventClass EventClass) {
    // A published event of the class takes the adapter class in place.
    for (int i = 0; i < MembersCount(); ++i)
        if (auto* ev = dynamic_cast<TsxEventHelper*>(Members(i)); ev && SameText(ev->Name, Name)) {
            ev->EventClass = std::move(EventClass);
            return;
        }
    auto ev = std::make_unique<TsxEventHelper>(Name, fvtVariant, "");
    ev->ClassRef = ClassRef;
    ev->EventClass = std::move(EventClass);
    FMembers->Add(std::move(ev));
}

// The registered class of a framework object (TObject's when none matches).
static TsxClassRef ClassOfObject(TObject* object) {
    sxRegisterClasses();
    TsxClassRef cls = object ? framework::FindClassInfo(object->ClassName()) : nullptr;
    return cls ? cls : sxTObjectClass();
}

void TsxClassVariable::AddComponent(TComponent* Component) {
    FMembers->Add(std::make_unique<TsxComponentHelper>(Component, Component->Name(), Component->ClassName()));
}

Variant TsxComponentHelper::GetValue() {
    return Variant(sxObjectToHandle(static_cast<TObject*>(Component), ClassOfObject(Component)));
}

TsxCustomVariable* TsxClassVariable::Members(int index) const {
    return static_cast<TsxCustomVariable*>(FMembers->Items(index));
}

int TsxClassVariable::MembersCount() const {
    return FMembers->Count();
}

TsxCustomVariable* TsxClassVariable::Find(const std::string& Name) {
    TsxClassVariable* c = this;
    for (int guard = 0; c && guard < 64; ++guard) {
        for (int i = 0; i < c->MembersCount(); ++i) {
            TsxCustomVariable* m = c->Members(i);
            if (SameText(m->Name, Name)) return m;
        }
        if (c->Ancestor.empty() || !c->Program) break;
        c = c->Program->FindClass(c->Ancestor);
    }
    return nullptr;
}

// ---- Property and method members ----------------------------------------------------

// The object a member of MemberClass acts on: ParentValue's object, which
// must be of the member's class or of one under it. A variable declared of
// one class takes any Variant, a typecast passes its value on unchanged and
// a late-bound site keeps the members it was bound to on its first run, so
// the value may name an object of any class; the member's host code takes
// its instance as one of its own class. Checked before every run. No object
// (0, Null) passes as it is. TObject's own members (Create, Free,
// ClassName) serve every object, whatever class it was registered under:
// they act through the class the handle table holds, never through a cast.
static void* MemberInstance(const Variant& parentValue, TsxClassRef memberClass) {
    void* instance = sxHandleToObject(parentValue);
    if (memberClass && memberClass != sxTObjectClass() && handles::Of(parentValue) != handles::Handle::None &&
        !sxHandleIs(parentValue, memberClass))
        throw EInvalidCast(SInvalidCast);
    return instance;
}

Variant TsxPropertyHelper::GetValue() {
    Variant result = Null();
    void* instance = MemberInstance(ParentValue, ClassRef);
    if (IsPublished) {
        if (instance) {
            TsxClassRef cls = sxHandleClass(ParentValue);
            const framework::PropertyInfo* p = cls ? cls->FindProperty(Name) : nullptr;
            if (p && p->Get) result = p->Get(instance);
        }
    } else if (OnGetValue) {
        result = OnGetValue(instance, ClassRef, UppercaseName);
    } else if (OnGetValueNew) {
        result = OnGetValueNew(instance, ClassRef, UppercaseName, this);
    }
    if (Typ == fvtBool && !result.IsNull()) {
        if (VarType(result) != varBoolean) result = Variant(result.AsInt64() != 0);
    }
    return result;
}

void TsxPropertyHelper::SetValue(const Variant& value) {
    if (IsReadOnly) return;
    void* instance = MemberInstance(ParentValue, ClassRef);
    if (IsPublished) {
        if (!instance) throw EInvalidPointer("Cannot assign property " + Name + " of nil");
        TsxClassRef cls = sxHandleClass(ParentValue);
        const framework::PropertyInfo* p = cls ? cls->FindProperty(Name) : nullptr;
        if (!p || !p->Set) return;
        // A set written as a list ([fsBold, fsItalic]) is the union of
        // its members' bits.
        if (p->Kind == framework::PropertyKind::Set && VarIsArray(value)) {
            int32_t bits = 0;
            for (int i = VarArrayLowBound(value, 1); i <= VarArrayHighBound(value, 1); ++i) {
                Variant e = VarArrayGet(value, {i});
                if (!e.IsNull()) bits |= e.AsInteger();
            }
            p->Set(instance, Variant(bits));
            return;
        }
        switch (p->Kind) {
        case framework::PropertyKind::Class:
            // A handle needs more than 32 bits once its slot has been
            // given out often enough.
            p->Set(instance, handles::ToVariant(handles::Of(value)));
            break;
        case framework::PropertyKind::Integer:
        case framework::PropertyKind::Enumeration:
        case framework::PropertyKind::Set:
            if (Typ == fvtBool)
                p->Set(instance, Variant(value.AsBoolean() ? 1 : 0));
            else
                p->Set(instance, Variant(value.AsInteger()));
            break;
        case framework::PropertyKind::Char:
            p->Set(instance, Variant(script_detail::FirstChar(value.AsString())));
            break;
        case framework::PropertyKind::Float:
            p->Set(instance, Variant(value.AsDouble()));
            break;
        case framework::PropertyKind::String:
            p->Set(instance, Variant(value.AsString()));
            break;
        case framework::PropertyKind::Int64:
            p->Set(instance, Variant(static_cast<long long>(value.AsInt64())));
            break;
        case framework::PropertyKind::Variant:
            p->Set(instance, value);
            break;
        default:
            break;
        }
    } else if (OnSetValue) {
        OnSetValue(instance, ClassRef, UppercaseName, value);
    } else if (OnSetValueNew) {
        OnSetValueNew(instance, ClassRef, UppercaseName, value, this);
    }
}

TsxMethodHelper::TsxMethodHelper(const std::string& ASyntax, TsxScript* Script)
    : TsxCustomHelper("", fvtInt, ""), FSetValue(Null()), Syntax(ASyntax) {
    std::unique_ptr<TsxCustomVariable> parsed = ParseMethodSyntax(ASyntax, Script);
    Name = parsed->Name;
    UppercaseName = AnsiUpperCase(Name);
    Typ = parsed->Typ;
    TypeName = parsed->TypeName;
    IsMacro = parsed->IsMacro;
    while (parsed->Count() > 0)
        Add(parsed->Remove(parsed->Items(0)));
    IsReadOnly = true;
    VarArray.assign(static_cast<size_t>(Count()), Null());
}

Variant TsxMethodHelper::GetVParam(int index) {
    if (index == Count()) return FSetValue;
    return Params(index)->GetValue();
}

void TsxMethodHelper::SetVParam(int index, const Variant& value) {
    Params(index)->SetValue(value);
}

Variant TsxMethodHelper::GetValue() {
    void* instance = nullptr;
    handles::Handle pending{};
    if (Typ == fvtConstructor) {
        // The class item reserved a handle for the object being built, of
        // the class being constructed; a typecast in front of the
        // constructor may hand it another object instead.
        (void)MemberInstance(ParentValue, ClassRef);
        pending = handles::Of(ParentValue);
    } else if (!ParentValue.IsNull()) {
        instance = MemberInstance(ParentValue, ClassRef);
    }
    // A reserved handle that the constructor did not bind names nothing: retire it.
    auto releasePending = [pending] {
        if (pending != handles::Handle::None && handles::IsValid(pending) && !handles::Resolve(pending))
            handles::Free(pending);
    };
    std::string name = IndexMethod ? UppercaseName + ".GET" : UppercaseName;
    Variant result;
    {
        platform::ScopeFail undo([&] {
            for (auto& v : VarArray)
                v = Null();
            releasePending();
        });
        if (OnCall) {
            for (int i = 0; i < Count(); ++i)
                VarArray[static_cast<size_t>(i)] = Params(i)->GetValue();
            result = OnCall(instance, ClassRef, name, VarArray);
            for (int i = 0; i < Count(); ++i) {
                if (Params(i)->IsVarParam) Params(i)->SetValue(VarArray[static_cast<size_t>(i)]);
                VarArray[static_cast<size_t>(i)] = Null();
            }
        } else if (OnCallNew) {
            result = OnCallNew(instance, ClassRef, name, this);
        } else {
            result = Variant(0);
        }
    }
    releasePending();
    return result;
}

void TsxMethodHelper::SetValue(const Variant& value) {
    if (!IndexMethod) return;
    void* instance = MemberInstance(ParentValue, ClassRef);
    std::string name = UppercaseName + ".SET";
    if (OnCall) {
        std::vector<Variant> args;
        for (int i = 0; i < Count(); ++i)
            args.push_back(Params(i)->GetValue());
        args.push_back(value);
        OnCall(instance, ClassRef, name, args);
    } else if (OnCallNew) {
        FSetValue = value;
        platform::ScopeExit cleanup([&] { FSetValue = Null(); });
        OnCallNew(instance, ClassRef, name, this);
    }
}

void TsxEventHelper::SetValue(const Variant& value) {
    void* instance = MemberInstance(ParentValue, ClassRef);
    if (!instance) throw EInvalidPointer("Cannot bind an event of nil");
    TsxClassRef cls = sxHandleClass(ParentValue);
    const framework::PropertyInfo* p = cls ? cls->FindProperty(Name) : nullptr;
    if (value.AsString() == "0") {
        if (p && p->SetEvent) p->SetEvent(instance, nullptr);
        return;
    }
    TsxProcVariable* proc = Prog ? dynamic_cast<TsxProcVariable*>(Prog->Find(value.AsString())) : nullptr;
    if (!proc) throw Exception(SEventError);
    // An event the host object never raises would take the procedure and
    // never run it.
    if (!p || !p->SetEvent)
        throw Exception("The event " + Name + " of " + (cls ? cls->Name() : std::string("this object")) +
                        " is not available on this platform");
    // A published event repeats in every descendant's members; the adapter
    // class is named where a module added the event.
    TsxEventClass eventClass = EventClass;
    for (TsxClassVariable* c = ClassRef ? Prog->FindClass(ClassRef->Name()) : nullptr; c && !eventClass;
         c = c->Ancestor.empty() ? nullptr : Prog->FindClass(c->Ancestor))
        for (int i = 0; i < c->MembersCount(); ++i)
            if (auto* ev = dynamic_cast<TsxEventHelper*>(c->Members(i)); ev && SameText(ev->Name, Name)) {
                if (ev->EventClass) eventClass = ev->EventClass;
                break;
            }
    std::unique_ptr<TsxCustomEvent> adapter =
        eventClass ? eventClass(instance, proc) : std::make_unique<TsxNotifyEvent>(instance, proc);
    // The procedure gets what the event passes and no more: a parameter
    // the event has no value for would run with whatever it last held.
    if (proc->ParamCount() > adapter->ArgumentCount())
        throw Exception("Event handler " + proc->Name + " takes " + std::to_string(proc->ParamCount()) +
                        " parameters; the event " + Name + " passes " +
                        std::to_string(adapter->ArgumentCount()));
    TsxCustomEvent* raw = adapter.get();
    Prog->Add("", std::move(adapter));
    if (p && p->SetEvent) p->SetEvent(instance, raw->GetMethod());
}

TsxScript* TsxScript::DoorScript() {
    for (TsxScript* s = this; s; s = s->FParent)
        if (s->Door) return s;
    return nullptr;
}

framework::EventHandler TsxCustomEvent::GetMethod() {
    std::shared_ptr<bool> alive = Alive;
    // The only way from a host's event into the procedure: through the
    // door of the procedure's script, whatever the event.
    return [this, alive](std::vector<Variant>& args) {
        if (!*alive) return;
        TsxScript* doorScript = Handler->Prog->DoorScript();
        auto call = [&] {
            // The handler's script may have been recompiled by an outer
            // handler meanwhile, this adapter with it.
            if (!*alive) return;
            // The host names the sender (every adapter's first argument)
            // outside any script; the procedure reaches it in its own
            // script's domain.
            handles::DomainScope domain(Handler->Prog->HandleDomain());
            if (!args.empty() && VarIsOrdinal(args[0]))
                args[0] = handles::ToVariant(handles::Adopt(handles::Of(args[0])));
            DoEvent(args);
        };
        if (!doorScript) {
            call();
            return;
        }
        // A door that stopped the script leaves no modal window of it
        // waiting for a user: the run it belongs to is over.
        if (doorScript->Door(call)) script_detail::EndScriptModalWindows();
    };
}

void TsxCustomEvent::CallHandler(std::vector<Variant>& Params) {
    handles::DomainScope domain(Handler->Prog->HandleDomain());
    TsxBudgetScope budget(Handler->Prog->MemoryBudget());
    int frame = Handler->Executing ? Handler->SaveLocalVariables() : -1;
    const int n = std::min(Handler->Count(), static_cast<int>(Params.size()));
    platform::ScopeExit cleanup([&] { Handler->RestoreLocalVariables(frame, true, nullptr); });
    for (int i = 0; i < n; ++i)
        Handler->Params(i)->SetValue(Params[static_cast<size_t>(i)]);
    Handler->GetValue();
    for (int i = 0; i < n; ++i)
        Params[static_cast<size_t>(i)] = Handler->Params(i)->GetValue();
}
