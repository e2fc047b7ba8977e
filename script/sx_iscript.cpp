// TsxScript: the name table, registration calls, compile and run entry
// points, and the process-wide list of library modules.
#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include "framework/Classes.h"
#include "framework/Reflection.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "script/sx_budget.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iconst.h"
#include "script/sx_iexpression.h"
#include "script/sx_iilparser.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_istatements.h"
#include "script/sx_itools.h"

namespace script_detail {
// AddRTTI calls each listed factory with the script being filled and stores the returned module in
// that script's name table, which then owns it.
std::unique_ptr<TsxRTTIModule> CreateSysFunctions(TsxScript* script);
std::unique_ptr<TsxRTTIModule> CreateClassesModule(TsxScript* script);
std::unique_ptr<TsxRTTIModule> CreateGraphicsModule(TsxScript* script);
std::unique_ptr<TsxRTTIModule> CreateFormsModule(TsxScript* script);
std::unique_ptr<TsxRTTIModule> CreateDialogsModule(TsxScript* script);
std::unique_ptr<TsxRTTIModule> CreateIniModule(TsxScript* script);
} // namespace script_detail

// ---- Library modules ---------------------------------------------------------

std::vector<TsxRTTIModuleEntry>& sxRTTIModules() {
    // Created on first use: the system library, classes, graphics and
    // forms; a host's module (the report engine's) joins before the
    // dialogs and INI-file modules, which stay last.
    static std::vector<TsxRTTIModuleEntry> list{{"TsxSysFunctions", script_detail::CreateSysFunctions},
                                                {"TsxClassesRTTI", script_detail::CreateClassesModule},
                                                {"TsxGraphicsRTTI", script_detail::CreateGraphicsModule},
                                                {"TsxFormsRTTI", script_detail::CreateFormsModule},
                                                {"TsxDialogsRTTI", script_detail::CreateDialogsModule},
                                                {"TsxIniRTTI", script_detail::CreateIniModule}};
    // Callers get the live list, not a copy: a change affects later AddRTTI calls, while scripts
    // that already hold their modules keep them.
    return list;
}

// The modules that close the list; a host's module goes before them.
static bool IsClosingModule(const std::string& name) {
    return name == "TsxDialogsRTTI" || name == "TsxIniRTTI";
}

// Inserts in front of the first closing module, so host modules keep the order in which they were
// added. With no closing module left in the list, the new one goes to the end.
void sxAddRTTIModule(const std::string& name, TsxRTTIModuleClass create) {
    auto& list = sxRTTIModules();
    auto at = list.begin();
    while (at != list.end() && !IsClosingModule(at->Name))
        ++at;
    list.insert(at, {name, std::move(create)});
}

// Erases the first entry whose name matches exactly, case included, and stops there. An unknown
// name changes nothing, and a module added twice needs two calls.
void sxRemoveRTTIModule(const std::string& name) {
    auto& list = sxRTTIModules();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->Name == name) {
            list.erase(it);
            return;
        }
}

// ---- Construction -------------------------------------------------------------

std::atomic<int> script_detail::gRunLineHooks{0};

// The root statement exists from construction on, so ClearStatement and Execute use it without a
// null test.
TsxScript::TsxScript()
    : FStatement(std::make_unique<TsxStatement>(this, "", "")), FIncludePath{std::string()} {}

// The order matters: Clear drops the script's own items and statements while the library entries
// are still in the table, ClearRTTI then drops those, and the reference to the domain goes only
// when the items and statements are gone.
TsxScript::~TsxScript() {
    Clear();
    ClearRTTI();
    FItems.clear();
    FStatement.reset();
    // The last script of the domain closes it: what the script made and did
    // not free goes with it.
    FDomain.reset();
}

// ---- Objects --------------------------------------------------------------------

framework::handles::Domain& TsxScript::HandleDomain() {
    TsxScript* s = this;
    // Climbs to the nearest script that holds a domain, or else to the topmost parent, which then
    // gets a new one. A child created under a parent without a domain therefore shares the
    // parent's instead of making its own.
    for (; !s->FDomain && s->FParent; s = s->FParent) {
    }
    if (!s->FDomain) s->FDomain = std::make_shared<framework::handles::Domain>();
    return *s->FDomain;
}

void TsxScript::ShareHandleDomain(TsxScript& Other) {
    // Called for its side effect: it makes sure that some script on Other's parent chain holds a
    // domain, so the loop below finds one.
    Other.HandleDomain();
    for (TsxScript* s = &Other; s; s = s->FParent)
        if (s->FDomain) {
            FDomain = s->FDomain;
            // Domain and budget come from the same script, so both scripts count against one
            // budget. From here on this script holds the domain itself, and its own lookups stop
            // here instead of climbing to a parent.
            FBudget = s->MemoryBudget();
            return;
        }
}

const std::shared_ptr<TsxMemoryBudget>& TsxScript::MemoryBudget() {
    // Creates the domain if there is none yet, so that the walk ends at its holder. The budget is
    // kept in that same script, which gives scripts sharing a domain through their parents one
    // common budget.
    HandleDomain();
    TsxScript* s = this;
    for (; !s->FDomain && s->FParent; s = s->FParent) {
    }
    if (!s->FBudget) s->FBudget = std::make_shared<TsxMemoryBudget>();
    return s->FBudget;
}

void TsxScript::ReleaseObjects() {
    // The domain may belong to a parent or be shared through ShareHandleDomain; the call then
    // reaches the objects of those scripts too.
    HandleDomain().Release();
}

// ---- Name table ----------------------------------------------------------------

size_t TsxScript::LowerBound(const std::string& key) const {
    // FItems is kept sorted by upper-case key, and each insertion has to go through this index to
    // keep it so. The result equals FItems.size() when no key is as large, so test it before
    // reading an entry.
    auto it = std::lower_bound(FItems.begin(), FItems.end(), key,
                               [](const Entry& e, const std::string& k) { return e.Key < k; });
    return static_cast<size_t>(it - FItems.begin());
}

// Takes ownership of Item and does not test for duplicates. A second item with the same key is
// inserted before the first, because LowerBound returns the first equal position, so FindLocal
// then returns the newer one.
void TsxScript::Add(const std::string& Name, std::unique_ptr<TsxObject> Item) {
    auto* v = dynamic_cast<TsxCustomVariable*>(Item.get());
    // Marks who added the item; Clear, ClearRTTI and RemoveItems pick their items by this mark.
    if (v) v->AddedBy = AddedBy;
    std::string key = AnsiUpperCase(Name);
    size_t at = LowerBound(key);
    // The entry keeps the variable pointer found above, so lookups need no cast. It is null for an
    // object that is not a variable, such as a library module that is only a TsxRTTIModule.
    Entry e{Name, key, std::unique_ptr<TsxObject, MaybeDelete>(Item.release(), MaybeDelete{true}), v};
    FItems.insert(FItems.begin() + static_cast<long>(at), std::move(e));
    ++FTableVersion;
}

// Enters a variable that the caller goes on owning. It must outlive its entry, since the clearing
// methods read its type and its AddedBy mark. Unlike Add, this leaves that mark as the caller set
// it.
void TsxScript::AddBorrowed(const std::string& Name, TsxCustomVariable* Item) {
    std::string key = AnsiUpperCase(Name);
    size_t at = LowerBound(key);
    Entry e{Name, key, std::unique_ptr<TsxObject, MaybeDelete>(Item, MaybeDelete{false}), Item};
    FItems.insert(FItems.begin() + static_cast<long>(at), std::move(e));
    ++FTableVersion;
}

TsxObject* TsxScript::AddItem(const std::string& Name, std::unique_ptr<TsxCustomVariable> Item) {
    TsxObject* raw = Item.get();
    Add(Name, std::move(Item));
    return raw;
}

// Searches by address, so it finds the right entry among equal names. An owned item is handed back
// to the caller; null means either that the item was not found or that it was borrowed and has
// only left the table.
std::unique_ptr<TsxObject> TsxScript::Remove(TsxObject* Item) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->Item.get() == Item) {
            bool owned = it->Item.get_deleter().Owned;
            // Released before the entry is erased, otherwise the erase would free an owned item
            // that is about to be returned.
            TsxObject* raw = it->Item.release();
            FItems.erase(it);
            ++FTableVersion;
            return owned ? std::unique_ptr<TsxObject>(raw) : nullptr;
        }
    return nullptr;
}

TsxCustomVariable* TsxScript::FindLocal(const std::string& Name) const {
    std::string key = AnsiUpperCase(Name);
    size_t at = LowerBound(key);
    if (at < FItems.size() && FItems[at].Key == key) return FItems[at].Var;
    return nullptr;
}

// The nearest script wins: a name in a child hides the same name in its parents.
TsxCustomVariable* TsxScript::Find(const std::string& Name) const {
    for (const TsxScript* s = this; s; s = s->FParent)
        if (TsxCustomVariable* v = s->FindLocal(Name)) return v;
    return nullptr;
}

TsxClassVariable* TsxScript::FindClass(const std::string& Name) const {
    return dynamic_cast<TsxClassVariable*>(Find(Name));
}

Variant TsxScript::GetVariables(const std::string& Name) const {
    TsxCustomVariable* v = Find(Name);
    return v ? v->GetValue() : Null();
}

// Find climbs the parents, so a name known there is changed in the parent. Only a name unknown on
// the whole chain becomes a new Variant variable of this script.
void TsxScript::SetVariables(const std::string& Name, const Variant& Value) {
    if (TsxCustomVariable* v = Find(Name))
        v->SetValue(Value);
    else
        AddVariable(Name, "Variant", Value);
}

// ---- Registration ----------------------------------------------------------------

void TsxScript::AddType(const std::string& TypeName, TsxVarType ParentType) {
    // A name already taken here or in a parent makes the call do nothing. AddConst and AddVariable
    // follow the same rule, so the first registration stands.
    if (Find(TypeName)) return;
    AddItem(TypeName, std::make_unique<TsxTypeVariable>(TypeName, ParentType, ""));
}

// Returns null for a null class and for a name already taken here or in a parent, so callers have
// to test the result.
TsxClassVariable* TsxScript::AddClass(TsxClassRef AClass, const std::string& Ancestor) {
    if (!AClass || Find(AClass->Name())) return nullptr;
    auto cls = std::make_unique<TsxClassVariable>(AClass, Ancestor);
    cls->Program = this;
    TsxClassVariable* raw = cls.get();
    AddItem(AClass->Name(), std::move(cls));
    // The ancestor must be registered first to pass on its default property; one added later
    // passes on nothing. The test against raw covers a class that names itself as its ancestor.
    if (TsxClassVariable* anc = FindClass(Ancestor); anc && anc != raw) raw->DefProperty = anc->DefProperty;
    return raw;
}

std::unique_ptr<TsxCustomVariable> TsxScript::MakeVariable(const std::string& Name, const std::string& Typ,
                                                           const Variant& Value) {
    TsxVarType t = StrToVarType(Typ, this);
    std::unique_ptr<TsxVariable> v;
    // Text gets its own variable class because AssignCompound appends directly to the Str member
    // of a TsxStringVariable.
    if (t == fvtString || t == fvtChar)
        v = std::make_unique<TsxStringVariable>(Name, t, Typ);
    else
        v = std::make_unique<TsxVariable>(Name, t, Typ);
    v->SetValue(Value);
    return v;
}

void TsxScript::AddConst(const std::string& Name, const std::string& Typ, const Variant& Value) {
    if (Find(Name)) return;
    auto v = MakeVariable(Name, Typ, Value);
    // Set only after MakeVariable has stored the value. IntTarget refuses read-only variables, so
    // the integer shortcuts of the statements never write to a constant.
    v->IsReadOnly = true;
    AddItem(Name, std::move(v));
}

void TsxScript::AddVariable(const std::string& Name, const std::string& Typ, const Variant& Value) {
    if (Find(Name)) return;
    auto v = MakeVariable(Name, Typ, Value);
    // Attached after the initial value is stored. AssignCompound does not append in place to a
    // String variable that has this hook, but reads it through GetValue.
    v->OnGetVarValue = OnGetVarValue;
    AddItem(Name, std::move(v));
}

// Enters the type name itself, then one read-only item for each name in the comma-separated list.
// Names are not checked against existing ones, unlike in AddConst.
static void AddEnumValues(TsxScript* s, const std::string& Typ, const std::string& Names, bool bits) {
    s->AddItem(Typ, std::make_unique<TsxVariable>(Typ, fvtEnum, Typ));
    std::stringstream ss(Names);
    std::string part;
    // For the list "a, b, c" a plain enumeration gets 0, 1, 2 and a set gets 1, 2, 4, so set
    // members can be combined as bits. Values are stored as 32-bit integers, which leaves a set
    // room for 31 positive ones.
    long long value = bits ? 1 : 0;
    while (std::getline(ss, part, ',')) {
        std::string n = Trim(part);
        auto v = std::make_unique<TsxVariable>(n, fvtEnum, Typ);
        v->SetValue(Variant(static_cast<int32_t>(value)));
        v->IsReadOnly = true;
        s->AddItem(n, std::move(v));
        value = bits ? value * 2 : value + 1;
    }
}

void TsxScript::AddEnum(const std::string& Typ, const std::string& Names) {
    AddEnumValues(this, Typ, Names, false);
}
void TsxScript::AddEnumSet(const std::string& Typ, const std::string& Names) {
    AddEnumValues(this, Typ, Names, true);
}

TsxMethodHelper* TsxScript::AddMethod(const std::string& Syntax, TsxCallMethodNewEvent CallEvent,
                                      const std::string& Category, const std::string& Description) {
    auto m = std::make_unique<TsxMethodHelper>(Syntax, this);
    m->OnCallNew = std::move(CallEvent);
    m->Category = Category;
    m->Description = Description.empty() ? m->Name : Description;
    TsxMethodHelper* raw = m.get();
    // The name is read through raw because m is moved from in the same call, and the order in
    // which arguments are evaluated is not fixed.
    AddItem(raw->Name, std::move(m));
    return raw;
}

TsxMethodHelper* TsxScript::AddMethod(const std::string& Syntax, TsxCallMethodEvent CallEvent,
                                      const std::string& Category, const std::string& Description) {
    auto m = std::make_unique<TsxMethodHelper>(Syntax, this);
    m->OnCall = std::move(CallEvent);
    m->Category = Category;
    m->Description = Description.empty() ? m->Name : Description;
    TsxMethodHelper* raw = m.get();
    AddItem(raw->Name, std::move(m));
    return raw;
}

void TsxScript::AddObject(const std::string& Name, void* Obj, TsxClassRef ObjClass) {
    // Handed to this script, unless the caller entered the domain it hands
    // objects in (a report preparing a parent template's script for itself).
    std::optional<framework::handles::DomainScope> domain;
    // The optional is declared outside the test so that an entered domain stays current until the
    // function returns, past the creation of the handle below.
    if (!framework::handles::InDomain()) domain.emplace(HandleDomain());
    // The handle is made before AddVariable looks at the name. If the name is already taken, the
    // existing variable keeps its value.
    AddVariable(Name, ObjClass ? ObjClass->Name() : std::string("Variant"), sxObjectToHandle(Obj, ObjClass));
}

void TsxScript::AddObject(const std::string& Name, TObject* Obj) {
    sxRegisterClasses();
    TsxClassRef cls = Obj ? framework::FindClassInfo(Obj->ClassName()) : nullptr;
    // A null object, or one whose class is not registered, is entered as a plain TObject.
    if (!cls) cls = sxTObjectClass();
    AddObject(Name, static_cast<void*>(Obj), cls);
}

// Does nothing for a null form, an unregistered class, or a class that descends from none of the
// three bases below.
void TsxScript::AddComponent(TComponent* Form) {
    if (!Form) return;
    sxRegisterClasses();
    TsxClassRef cls = framework::FindClassInfo(Form->ClassName());
    if (!cls) return;
    std::string ancestor;
    for (const char* base : {"TForm", "TDataModule", "TFrame"}) {
        TsxClassRef b = framework::FindClassInfo(base);
        if (b && cls->InheritsFrom(b)) {
            ancestor = base;
            break;
        }
    }
    if (ancestor.empty()) return;
    // The class and its components are registered once; a second form of the same class only adds
    // its own object variable.
    if (!FindClass(cls->Name())) {
        if (TsxClassVariable* item = AddClass(cls, ancestor))
            for (int i = 0; i < Form->ComponentCount(); ++i)
                item->AddComponent(Form->Components(i));
    }
    AddObject(Form->Name(), static_cast<TObject*>(Form));
}

void TsxScript::AddRTTI() {
    if (FRTTIAdded) return;
    void* saved = AddedBy;
    // Items that the modules register while being created get this mark, by which Clear spares
    // them and ClearRTTI finds them.
    AddedBy = sxLibraryOwner;
    {
        // The objects the modules hand (Application, ...) are this script's,
        // whoever adds the modules.
        framework::handles::DomainScope domain(HandleDomain());
        platform::ScopeFail undo([&] { AddedBy = saved; });
        for (auto& entry : sxRTTIModules())
            Add("", entry.Create(this));
    }
    AddedBy = nullptr;
    (void)saved;
    // Set only when every module was created; if one throws, the flag stays false.
    FRTTIAdded = true;
}

// Leaves the statements alone, so a compiled program that refers to library items has to be
// cleared first, as the destructor does.
void TsxScript::ClearRTTI() {
    if (!FRTTIAdded) return;
    // Runs from the back so that an erase does not shift the entries still to be visited.
    for (size_t i = FItems.size(); i-- > 0;) {
        TsxObject* o = FItems[i].Item.get();
        auto* v = dynamic_cast<TsxCustomVariable*>(o);
        if (dynamic_cast<TsxRTTIModule*>(o) || (v && v->AddedBy == sxLibraryOwner))
            FItems.erase(FItems.begin() + static_cast<long>(i));
    }
    ++FTableVersion;
    FRTTIAdded = false;
}

// ---- Clearing --------------------------------------------------------------------

void TsxScript::ClearStatement() {
    // The noted position comes from a statement's SourcePos, so it is dropped before the
    // statements go.
    FLastSourcePos = nullptr;
    FStatement->Clear();
}

void TsxScript::ClearUnitLines() {
    FUnitLines.clear();
}

// Empties the script for a new program but keeps the library modules and the items they
// registered, so AddRTTI need not run again.
void TsxScript::Clear() {
    for (size_t i = FItems.size(); i-- > 0;) {
        TsxObject* o = FItems[i].Item.get();
        auto* v = dynamic_cast<TsxCustomVariable*>(o);
        if (dynamic_cast<TsxRTTIModule*>(o) || (v && v->AddedBy == sxLibraryOwner)) continue;
        // Statements may refer to the item: take it out first, free it after.
        auto owned = std::move(FItems[i].Item);
        FItems.erase(FItems.begin() + static_cast<long>(i));
        ++FTableVersion;
        ClearStatement();
        owned.reset();
    }
    // Needed as well as the call in the loop, which is never reached when the table holds only
    // library items.
    ClearStatement();
    ClearUnitLines();
    FErrorPos.clear();
    FErrorMsg.clear();
    FErrorUnit.clear();
}

// A null Owner matches the variables added while AddedBy was null. Statements are not touched
// here, which is why ClearItems clears them before calling this.
void TsxScript::RemoveItems(void* Owner) {
    for (size_t i = FItems.size(); i-- > 0;) {
        auto* v = dynamic_cast<TsxCustomVariable*>(FItems[i].Item.get());
        if (v && v->AddedBy == Owner) FItems.erase(FItems.begin() + static_cast<long>(i));
    }
    ++FTableVersion;
}

void TsxScript::ClearItems(void* Owner) {
    ClearStatement();
    RemoveItems(Owner);
    ClearUnitLines();
}

// ---- Compiling -------------------------------------------------------------------

void TsxScript::SetLines(const TStrings& lines) {
    FLines.clear();
    for (int i = 0; i < lines.Count(); ++i)
        FLines.push_back(lines.Strings(i));
}

// Splits at line feeds and drops one carriage return before each. Blank lines inside the text are
// kept, but a final line break adds no empty line: "a\r\n\r\nb\n" gives "a", "" and "b".
void TsxScript::SetText(const std::string& text) {
    FLines.clear();
    std::string line;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (i < text.size() || !line.empty()) FLines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
}

static std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

bool TsxScript::Compile() {
    // The compiler reads objects to learn their classes: those of this script.
    framework::handles::DomainScope domain(HandleDomain());
    FErrorMsg.clear();
    TsxILParser parser(this);
    parser.SelectLanguage(FSyntaxType);
    // What the compile takes (the units it reads, the program it builds)
    // counts against the script's budget as its run does; the language's
    // grammar, loaded once for the whole process, does not.
    TsxBudgetScope budget(MemoryBudget());
    // Two phases: MakeILScript turns the source into the intermediate script, and ParseILScript
    // builds the program from it. The second runs only if the first succeeds.
    if (parser.MakeILScript(JoinLines(FLines))) parser.ParseILScript();
    // Success is judged by the message, cleared at the start, and not by a return value. FErrorPos
    // is cleared only on success, so it can still be read after a failure.
    if (!FErrorMsg.empty()) return false;
    FErrorPos.clear();
    return true;
}

// Runs only the first phase of Compile and saves its result; nothing is written to the stream if
// that phase fails. SetILCode takes such a stream back.
bool TsxScript::GetILCode(std::ostream& Stream) {
    framework::handles::DomainScope domain(HandleDomain());
    FErrorMsg.clear();
    TsxILParser parser(this);
    parser.SelectLanguage(FSyntaxType);
    TsxBudgetScope budget(MemoryBudget());
    if (parser.MakeILScript(JoinLines(FLines))) parser.ILScript().SaveToStream(Stream);
    if (!FErrorMsg.empty()) return false;
    FErrorPos.clear();
    return true;
}

// The second half of Compile: the intermediate script comes from the stream, and the source lines
// in FLines are not used.
bool TsxScript::SetILCode(std::istream& Stream) {
    framework::handles::DomainScope domain(HandleDomain());
    FErrorMsg.clear();
    TsxILParser parser(this);
    parser.SelectLanguage(FSyntaxType);
    TsxBudgetScope budget(MemoryBudget());
    parser.ILScript().LoadFromStream(Stream);
    parser.ParseILScript();
    if (!FErrorMsg.empty()) return false;
    FErrorPos.clear();
    return true;
}

// True means that the script compiled and was started, not that it ran to its end, since Execute
// returns nothing.
bool TsxScript::Run() {
    bool ok = Compile();
    if (ok) Execute();
    return ok;
}

// ---- Running -----------------------------------------------------------------------

void TsxScript::Execute() {
    framework::handles::DomainScope domain(HandleDomain());
    TsxBudgetScope budget(MemoryBudget());
    // Statements test these flags as they run, so one left over from an earlier Terminate would
    // stop this run at once.
    ExitCalled = false;
    Terminated = false;
    FIsRunning = true;
    MainProg = true;
    platform::ScopeExit cleanup([&] {
        ExitCalled = false;
        Terminated = false;
        FIsRunning = false;
    });
    FStatement->Execute();
}

// Anything but an array leaves the parameters as they are, as does an array shorter than the
// parameter list for those it does not reach. Positions count from the array's lower bound: bounds
// 1 to 3 fill parameters 0 to 2. One value too many throws, after the earlier ones have been set.
void TsxScript::AssignParams(TsxProcVariable* proc, const Variant& Params) {
    if (!Params.IsArray()) return;
    int lo = VarArrayLowBound(Params, 1), hi = VarArrayHighBound(Params, 1);
    for (int i = lo; i <= hi; ++i) {
        int k = i - lo;
        if (k >= proc->Count()) throw EListError("List index out of bounds (" + std::to_string(k) + ")");
        proc->Params(k)->SetValue(VarArrayGet(Params, {i}));
    }
}

// With sGlobal false, parents are not searched. An unknown name, or one that is not a procedure,
// gives Null and no error.
Variant TsxScript::CallFunction(const std::string& Name, const Variant& Params, bool sGlobal) {
    TsxCustomVariable* item = sGlobal ? Find(Name) : FindLocal(Name);
    return CallFunction2(item, Params);
}

Variant TsxScript::CallFunction1(const std::string& Name, Variant& Params, bool sGlobal) {
    TsxCustomVariable* item = sGlobal ? Find(Name) : FindLocal(Name);
    auto* proc = dynamic_cast<TsxProcVariable*>(item);
    if (!proc) return Null();
    Variant result = CallFunction2(proc, Params);
    // Copies the parameters' values after the call back into the caller's array, which is how
    // changes made by the function reach the caller. This covers every passed position, not just
    // reference parameters.
    if (Params.IsArray()) {
        int lo = VarArrayLowBound(Params, 1), hi = VarArrayHighBound(Params, 1);
        for (int i = lo; i <= hi && i - lo < proc->Count(); ++i)
            VarArrayPut(Params, proc->Params(i - lo)->GetValue(), {i});
    }
    return result;
}

Variant TsxScript::CallFunction2(TsxCustomVariable* Func, const Variant& Params) {
    auto* proc = dynamic_cast<TsxProcVariable*>(Func);
    if (!proc) return Null();
    // Domain and budget are those of the script that the function belongs to, which need not be
    // this one. Both are entered before the parameters are assigned.
    framework::handles::DomainScope domain(proc->Prog->HandleDomain());
    TsxBudgetScope budget(proc->Prog->MemoryBudget());
    AssignParams(proc, Params);
    return proc->GetValue();
}

Variant TsxScript::Evaluate(const std::string& Expression) {
    FEvaluteRiseError = false;
    Variant result = Null();
    // While a nested program is running, the expression is resolved from there, so its local names
    // are found first.
    TsxScript* context = FProgRunning ? FProgRunning : this;
    TsxScript temp;
    // Must come before AddRTTI, which would otherwise create a separate domain for the temporary
    // script.
    temp.ShareHandleDomain(*context);
    if (!context->FRTTIAdded) temp.AddRTTI();
    temp.SetParent(context);
    temp.OnGetVarValue = context->OnGetVarValue;
    temp.FSyntaxType = FSyntaxType;
    // The line hook is off while the expression is evaluated; Restore puts it back on every way
    // out, exceptions included.
    TsxRunLineEvent savedRunLine = OnRunLine.Take();
    struct Restore {
        TsxScript* s;
        TsxRunLineEvent& saved;
        ~Restore() { s->OnRunLine = std::move(saved); }
    } restore{this, savedRunLine};
    // Wraps the expression in a function, in the syntax of the current language. For a + 1 in
    // PascalScript the body becomes Result := a + 1. The function name must match the one looked
    // up after compiling.
    if (SameText(FSyntaxType, "PascalScript"))
        temp.SetText("function sxEvaluateFUNC: Variant; begin Result := " + Expression + " end; begin end.");
    else if (SameText(FSyntaxType, "C++Script"))
        temp.SetText("Variant sxEvaluateFUNC() { return " + Expression + "; } {}");
    else if (SameText(FSyntaxType, "BasicScript"))
        temp.SetText("function sxEvaluateFUNC\r\nreturn " + Expression + "\r\nend function");
    else if (SameText(FSyntaxType, "JScript"))
        temp.SetText("function sxEvaluateFUNC() { return (" + Expression + "); }");
    if (temp.Compile()) {
        TsxCustomVariable* f = temp.FindLocal("sxEvaluateFUNC");
        result = f ? temp.CallFunction2(f, Null()) : Null();
    } else {
        // A compile error comes back as the result text, and FEvaluteRiseError tells it from an
        // expression whose value is text. An exception raised while the expression runs goes on to
        // the caller, with that flag still false.
        result = Variant(temp.ErrorMsg());
        FEvaluteRiseError = true;
    }
    return result;
}

// Only sets flags; running statements see them and return. It descends into the program of each
// procedure in the table, because every program carries its own flags.
void TsxScript::MarkTerminated() {
    ExitCalled = true;
    Terminated = true;
    for (auto& e : FItems)
        if (auto* p = dynamic_cast<TsxProcVariable*>(e.Item.get())) p->Prog->MarkTerminated();
}

void TsxScript::Terminate() {
    MarkTerminated();
}

// ---- Tracing ------------------------------------------------------------------------

void TsxScript::AddCodeLine(const std::string& UnitName, const std::string& APos) {
    std::vector<int>* lines = nullptr;
    for (auto& u : FUnitLines)
        if (SameText(u.first, UnitName)) lines = &u.second;
    if (!lines) {
        FUnitLines.emplace_back(UnitName, std::vector<int>());
        lines = &FUnitLines.back().second;
    }
    // The line number is the part before the colon: "12:5" gives 12. Without a colon the whole
    // text is read.
    int line = std::atoi(APos.substr(0, APos.find(':')).c_str());
    auto it = std::lower_bound(lines->begin(), lines->end(), line);
    // Keeps the lines sorted and free of duplicates, as the binary search in IsExecutableLine
    // requires.
    if (it == lines->end() || *it != line) lines->insert(it, line);
}

bool TsxScript::IsExecutableLine(int LineN, const std::string& UnitName) const {
    for (const auto& u : FUnitLines)
        if (SameText(u.first, UnitName)) return std::binary_search(u.second.begin(), u.second.end(), LineN);
    return false;
}

std::string TsxScript::GetProgName() const {
    // Follows the chain of running programs to the innermost one; the comparison with this ends
    // the recursion when a script is marked as running itself.
    if (FProgRunning && FProgRunning != this) return FProgRunning->GetProgName();
    return FRunningName ? *FRunningName : FProgName;
}

void TsxScript::SetProgName(const std::string& Value) {
    TsxScript* target = FProgRunning ? FProgRunning : this;
    target->FProgName = Value;
    // GetProgName prefers the running name, so it is reset here to let the new name show.
    target->FRunningName = nullptr;
}
