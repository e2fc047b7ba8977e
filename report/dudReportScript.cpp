// The report's script and expressions: preparing the script with the
// report's objects and functions, resolving names without compiling,
// evaluating expressions through compiled wrapper functions, and the macro
// functions IIF, SUM, AVG, MIN, MAX and COUNT.
#include <algorithm>
#include <chrono>
#include <optional>

#include "framework/DateTime.h"
#include "framework/MathErrors.h"
#include "framework/NumberFormat.h"
#include "framework/Reflection.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_timelimit.h"

namespace {

// Items the host declares with AddFunction carry this owner marker, so
// that preparing the script again keeps them.
void* const kHostFunctionOwner = reinterpret_cast<void*>(2);

int SysVariableIndex(const std::string& Name) {
    static const char* const names[] = {"Date", "Time",  "Page",      "Page#",    "TotalPages", "TotalPages#",
                                        "Line", "Line#", "CopyName#", "TableRow", "TableColumn"};
    for (int i = 0; i < 11; ++i)
        if (SameText(names[i], Name)) return i;
    return -1;
}

std::vector<std::string> LinesOf(const TStrings& List) {
    std::vector<std::string> lines;
    for (int i = 0; i < List.Count(); ++i)
        lines.push_back(List[i]);
    return lines;
}

TsxClassRef ScriptClassOf(TObject* Obj) {
    const TdudClassInfo* ci = dudClassInfoOf(Obj);
    return ci ? ci->ScriptClass() : nullptr;
}

} // namespace

// ---- TdudExpressionCache --------------------------------------------------------------------

struct TdudExpressionCacheEntry {
    std::string Key;
    TsxCustomVariable* Function;
};

TdudExpressionCache::TdudExpressionCache(TsxScript* AMainScript)
    : FExpressions(std::make_unique<TStringList>()), FScript(std::make_unique<TsxScript>()),
      FMainScript(AMainScript) {
    FExpressions->SetSorted(true);
    FExpressions->SetCaseSensitive(true);
    FExpressions->SetDuplicates(dupIgnore);
    FScript->SetExtendedCharset(true);
    // The wrappers reach the report's objects, and what they make is the
    // report's script's.
    if (FMainScript) FScript->ShareHandleDomain(*FMainScript);
}

TdudExpressionCache::~TdudExpressionCache() = default;

void TdudExpressionCache::Clear() {
    FExpressions->Clear();
    FScript->Clear();
}

bool TdudExpressionCache::CaseSensitive() const {
    return FExpressions->CaseSensitive();
}

void TdudExpressionCache::SetCaseSensitive(bool Value) {
    FExpressions->SetCaseSensitive(Value);
}

int TdudExpressionCache::Count() const {
    return FExpressions->Count();
}

void TdudExpressionCache::Calc(const std::string& Expression, std::string& ErrorMsg, Variant& Result,
                               TsxScript* Parent) {
    ErrorMsg.clear();
    FScript->SetParent(Parent);
    std::string key = Expression;
    if (FMainScript && (FMainScript->IsRunning() || FMainScript->ProgRunning())) {
        std::string prog = FMainScript->GetProgName();
        if (!prog.empty()) key = prog + "." + Expression;
    }
    // Each key carries the number of its wrapper function in place of an
    // object.
    int index;
    std::string funcName;
    if (FExpressions->Find(key, index)) {
        funcName = "dud3f" +
                   IntToStr(static_cast<int64_t>(reinterpret_cast<intptr_t>(FExpressions->Objects(index))));
    } else {
        const int n = FExpressions->Count();
        funcName = "dud3f" + IntToStr(n);
        std::string text;
        if (SameText(ScriptLanguage, "PascalScript"))
            text = "function " + funcName + ": Variant; begin Result := " + Expression + " end; begin end.";
        else if (SameText(ScriptLanguage, "C++Script"))
            text = "Variant " + funcName + "() { return " + Expression + "; } {}";
        else if (SameText(ScriptLanguage, "BasicScript"))
            text = "function " + funcName + "\r\nreturn " + Expression + "\r\nend function";
        else if (SameText(ScriptLanguage, "JScript"))
            text = "function " + funcName + "() { return " + Expression + "; }";
        FLastWrapper = text;
        FScript->SetSyntaxType(ScriptLanguage);
        FScript->SetText(text);
        // The wrapper is compiled under the limit it runs under.
        std::optional<TsxTimeLimit> limit;
        if (TimeLimitMs > 0) limit.emplace(std::chrono::milliseconds(TimeLimitMs));
        bool compiled = !text.empty() && FScript->Compile();
        if (!compiled) {
            if (TsxCustomVariable* f = FScript->FindLocal(funcName)) FScript->Remove(f);
            ErrorMsg = dudResources().Get("clExprError") + " '" + Expression + "': " + FScript->ErrorMsg();
            Result = Null();
            return;
        }
        FExpressions->AddObject(key, reinterpret_cast<TObject*>(static_cast<intptr_t>(n)));
    }
    TsxCustomVariable* func = FScript->FindLocal(funcName);
    FScript->MainProg = true;
    platform::ScopeExit notMain([this] { FScript->MainProg = false; });
    std::optional<TsxTimeLimit> limit;
    if (TimeLimitMs > 0) limit.emplace(std::chrono::milliseconds(TimeLimitMs));
    try {
        if (func) Result = FScript->CallFunction2(func, Null());
    } catch (const EsxLimit&) {
        throw; // the run stops: no option turns this into the expression's value
    } catch (const std::exception& e) {
        ErrorMsg = e.what();
    }
}

// ---- Preparing the script --------------------------------------------------------------------

void TdudReport::ReleaseEarlierRunObjects() {
    // Objects of a run live on after it: the preview's handlers, run by
    // the same compiled script, may use what its main block made. They go
    // when the next run compiles the script anew and nothing can reach
    // them any more, so a report kept and prepared again holds at most one
    // run's leftovers, and the bound on script objects counts per run.
    // Not while the script is on this thread's stack (a preview handler
    // that prepares its report): what it runs would be freed under it.
    framework::handles::Domain& domain = FScript->HandleDomain();
    if (domain.Entered()) return;
    // A view the script made and put in a band is the tree's now: it goes
    // with the template (a reload, a Clear), not under it. What a band or
    // the report only names (a data set) is let go of when it is freed.
    // Only a report object can lie in a tree: what else a script made (an
    // XML document, a list) is no TObject of ours even when its class is
    // registered under TObject, and is never cast to one.
    const framework::ClassInfo* reportObject = TdudComponent::StaticClassInfo()->ScriptClass();
    domain.ReleaseOwned([reportObject](void* object, const framework::ClassInfo* cls) {
        if (!cls || !cls->InheritsFrom(reportObject)) return false;
        auto* c = dynamic_cast<TdudComponent*>(static_cast<TObject*>(object));
        return c && c->Parent();
    });
}

void TdudReport::SetScriptVar(const std::string& Name, TObject* Obj) {
    framework::handles::DomainScope domain(FScript->HandleDomain());
    TsxCustomVariable* v = FScript->Find(Name);
    if (v)
        v->SetValue(ScriptObject(Obj));
    else
        FScript->AddObject(Name, static_cast<void*>(Obj), ScriptClassOf(Obj));
}

Variant TdudReport::ScriptObject(TObject* Obj, const framework::ClassInfo* Class) {
    // Whatever script runs when the host asks, the object goes to this
    // report's, which the host is about to call.
    framework::handles::DomainScope domain(FScript->HandleDomain());
    const TsxClassRef cls = ScriptClassOf(Obj);
    return sxObjectToHandle(Obj, cls ? cls : Class);
}

void TdudReport::UpdateGlobalScritVars() {
    SetScriptVar("Report", this);
    if (PreviewPages()) SetScriptVar("PreviewPages", PreviewPages());
    if (FEngine) SetScriptVar("Engine", FEngine.get());
    if (PreviewPages() && PreviewPages()->Outline()) SetScriptVar("Outline", PreviewPages()->Outline());
}

bool TdudReport::PrepareScript(TdudReport* ActiveReport) {
    // Compiling anew frees the handler that may be running now.
    if (RefuseWhileHeld("Report.PrepareScript")) return false;
    TdudReport* active = ActiveReport ? ActiveReport : this;
    // Every object is handed to the script that will run: the active
    // report's, also while a parent template's script is prepared for it.
    framework::handles::DomainScope domain(active->FScript->HandleDomain());
    TdudReport* parent = FParentReportObject.get();
    if (!FParentScriptSaved || (parent && FScript->Parent() != &parent->Script())) {
        if (!FParentScriptSaved) FSaveParentScript = FScript->Parent();
        FParentScriptSaved = true;
        if (parent) {
            parent->FSaveParentScript = FSaveParentScript;
            parent->FParentScriptSaved = true;
        }
    }
    if (parent) {
        for (int i = 0; i < FScript->Count(); ++i) {
            auto* m = dynamic_cast<TsxMethodHelper*>(FScript->GetItem(i));
            if (!m || m->AddedBy != kHostFunctionOwner) continue;
            void* saved = parent->FScript->AddedBy;
            parent->FScript->AddedBy = kHostFunctionOwner;
            parent->FScript->AddMethod(
                m->Syntax,
                TsxCallMethodNewEvent(
                    [this](void*, TsxClassRef, const std::string& Name, TsxMethodHelper* Caller) {
                        return DoUserFunction(Name, Caller);
                    }),
                m->Category, m->Description);
            parent->FScript->AddedBy = saved;
        }
        if (!parent->PrepareScript(active)) {
            FErrors->Add(Format(dudResources().Get("clScrError"),
                                {"Parent report: " + parent->Name() + " Line: " + parent->FScript->ErrorPos(),
                                 parent->FScript->ErrorMsg()}));
            return false;
        }
    }

    FExpressionCache->Clear();
    FExpressionCache->ScriptLanguage = FScriptLanguage;
    if (FEngine) FEngine->ClearNotifyList();

    FScript->ClearItems(active);
    FScript->AddedBy = active;
    FScript->MainProg = true;
    FScript->SetParent(parent ? &parent->Script() : FSaveParentScript);

    for (TdudComponent* c : std::vector<TdudComponent*>(AllObjects())) {
        TdudComponent* obj = c;
        if (active != this) {
            if (TdudComponent* other = active->FindObject(c->Name())) obj = other;
        }
        obj->SetIsDesigning(false);
        obj->BeforeStartReport();
        if (auto* pic = dynamic_cast<TdudPictureView*>(obj)) pic->PictureChanged = true;
        if (!c->IsAncestor() && !obj->Name().empty())
            FScript->AddObject(obj->Name(), static_cast<void*>(obj), ScriptClassOf(obj));
    }

    FScript->AddObject("Report", static_cast<void*>(active), ScriptClassOf(active));
    if (active->PreviewPages()) FScript->AddObject("PreviewPages", active->PreviewPages());
    if (active->FEngine) FScript->AddObject("Engine", active->FEngine.get());
    if (active->PreviewPages() && active->PreviewPages()->Outline())
        FScript->AddObject("Outline", active->PreviewPages()->Outline());
    FScript->AddVariable("Value", "Variant", Null());
    FScript->AddVariable("Self", "TObject", Null());

    auto method = [active](Variant (TdudReport::*Handler)(TsxMethodHelper*)) {
        return TsxCallMethodNewEvent(
            [active, Handler](void*, TsxClassRef, const std::string&, TsxMethodHelper* Caller) {
                return (active->*Handler)(Caller);
            });
    };
    auto macro =
        TsxCallMethodNewEvent([active](void*, TsxClassRef, const std::string& Name, TsxMethodHelper* Caller) {
            return active->CallMethod(Name, Caller);
        });
    FScript->AddMethod("function Get(Name: String): Variant", method(&TdudReport::GetScriptValue));
    FScript->AddMethod("procedure Set(Name: String; Value: Variant)", method(&TdudReport::SetScriptValue));
    FScript->AddMethod("macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", macro);
    FScript->AddMethod("macrofunction SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                       macro);
    FScript->AddMethod("macrofunction AVG(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                       macro);
    FScript->AddMethod("macrofunction MIN(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                       macro);
    FScript->AddMethod("macrofunction MAX(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                       macro);
    FScript->AddMethod("macrofunction COUNT(Band: Variant = 0; Flags: Integer = 0): Variant", macro);

    if (dudFR2Events().OnPrepareScript) dudFR2Events().OnPrepareScript(active);

    FLocalValueVar = FScript->Find("Value");
    FSelfValueVar = FScript->Find("Self");

    FScript->SetLines(LinesOf(*FScriptText));
    FScript->SetSyntaxType(FScriptLanguage);
    bool result = false;
    {
        platform::ScopeExit done([&] {
            FScriptObjectsAdded = result;
            FScript->AddedBy = nullptr;
        });
        // A template's text is compiled under the limit its run has (and
        // its budget, which the compile counts against): a text that takes
        // too long or too much to translate, or names a unit to match,
        // stops with their error, which the run lists.
        std::optional<TsxTimeLimit> limit;
        if (const int ms = ScriptTimeLimitMs(); ms > 0) limit.emplace(std::chrono::milliseconds(ms));
        result = FScript->Compile();
    }
    if (!result)
        FErrors->Add(Format(dudResources().Get("clScrError"), {FScript->ErrorPos(), FScript->ErrorMsg()}));
    return result;
}

Variant TdudReport::GetLocalValue() const {
    return FLocalValueVar ? FLocalValueVar->GetValue() : Null();
}

void TdudReport::SetLocalValue(const Variant& Value) {
    if (FLocalValueVar) FLocalValueVar->SetValue(Value);
}

TdudView* TdudReport::GetSelfValue() const {
    if (!FSelfValueVar) return nullptr;
    try {
        return dynamic_cast<TdudView*>(sxObjectArg(FSelfValueVar->GetValue()));
    } catch (...) {
        return nullptr;
    }
}

void TdudReport::SetSelfValue(TdudView* Value) {
    if (FSelfValueVar) FSelfValueVar->SetValue(ScriptObject(Value));
}

bool TdudReport::GetCaseSensitive() const {
    return FExpressionCache->CaseSensitive();
}

void TdudReport::SetCaseSensitive(bool Value) {
    FExpressionCache->SetCaseSensitive(Value);
}

void TdudReport::AddFunction(const std::string& FuncName, const std::string& Category,
                             const std::string& Description) {
    void* saved = FScript->AddedBy;
    FScript->AddedBy = kHostFunctionOwner;
    platform::ScopeExit cleanup([&] { FScript->AddedBy = saved; });
    FScript->AddMethod(
        FuncName,
        TsxCallMethodNewEvent([this](void*, TsxClassRef, const std::string& Name, TsxMethodHelper* Caller) {
            return DoUserFunction(Name, Caller);
        }),
        Category, Description);
}

Variant TdudReport::DoUserFunction(const std::string& MethodName, TsxMethodHelper* Caller) {
    if (!OnUserFunction) return Null();
    std::vector<Variant> params;
    for (int i = 0; i < Caller->ParamsCount(); ++i)
        params.push_back(Caller->GetVParam(i));
    return OnUserFunction(MethodName, params);
}

// ---- Evaluating ----------------------------------------------------------------------------------

bool TdudReport::DoGetValue(const std::string& Expr, Variant& Value) {
    Value = Null();
    if (dudFR2Events().OnGetValue) {
        bool assigned = false;
        dudFR2Events().OnGetValue(Expr, Value, assigned);
        if (assigned) return true;
    }

    TdudDataSet* ds = nullptr;
    std::string field;
    GetDatasetAndField(Expr, ds, field);
    if (ds && !field.empty()) {
        Value = ds->GetValue(field);
        if (FEngineOptions->ConvertNulls && Value.IsNull()) {
            switch (ds->GetFieldType(field)) {
            case fftString:
                Value = Variant(std::string());
                break;
            case fftBoolean:
                Value = Variant(false);
                break;
            default:
                Value = Variant(0);
                break;
            }
        }
        return true;
    }

    switch (SysVariableIndex(Expr)) {
    case 0:
        Value = VarFromDateTime(FEngine ? FEngine->StartDate : Date());
        return true;
    case 1:
        Value = VarFromDateTime(FEngine ? FEngine->StartTime : Time());
        return true;
    case 2:
        Value = Variant(PreviewPages() ? PreviewPages()->GetLogicalPageNo() : 0);
        return true;
    case 3:
        Value = Variant(PreviewPages() ? PreviewPages()->CurPage() + 1 : 1);
        return true;
    case 4:
        Value = Variant(PreviewPages() ? PreviewPages()->GetLogicalTotalPages() : 0);
        return true;
    case 5:
        Value = Variant(FEngine ? FEngine->TotalPages : 0);
        return true;
    case 6:
        Value = Variant(FEngine ? FEngine->CurLine : 0);
        return true;
    case 7:
        Value = Variant(FEngine ? FEngine->CurLineThrough : 0);
        return true;
    case 8:
        Value = dudGlobalVariables().GetVariable("CopyName0");
        return true;
    case 9:
        Value = Variant(FEngine ? FEngine->CurTableRow : 0);
        return true;
    case 10:
        Value = Variant(FEngine ? FEngine->CurTableColumn : 0);
        return true;
    default:
        break;
    }

    if (OnGetValue || OnNewGetValue) {
        Variant v = Unassigned();
        if (OnGetValue) OnGetValue(Expr, v);
        if (OnNewGetValue) OnNewGetValue(this, Expr, v);
        if (!v.IsEmpty()) {
            Value = v;
            return true;
        }
    }

    int vi = FVariables->IndexOf(Expr);
    if (vi >= 0) {
        const Variant& v = FVariables->Items(vi)->Value;
        if (VarIsStr(v) && v.AsString().find("\r\n") == std::string::npos) {
            // A text value is itself an expression; one that refers back to
            // a variable being evaluated would recurse without end.
            std::string key = AnsiUpperCase(Expr);
            if (std::find(FEvaluating.begin(), FEvaluating.end(), key) != FEvaluating.end())
                throw Exception(dudResources().Get("clExprError") + " '" + v.AsString() +
                                "': circular reference to the variable " + Expr);
            FEvaluating.push_back(key);
            platform::ScopeExit cleanup([&] { FEvaluating.pop_back(); });
            Value = Calc(v.AsString());
        } else {
            Value = v;
        }
        return true;
    }

    int gi = dudGlobalVariables().IndexOf(Expr);
    if (gi >= 0) {
        Value = dudGlobalVariables().Items(gi)->Value;
        return true;
    }

    if (!dudFR2Events().OnGetScriptValue) {
        TsxCustomVariable* v = FScript->FindLocal(Expr);
        if (v && !dynamic_cast<TsxProcVariable*>(v) && !dynamic_cast<TsxMethodHelper*>(v)) {
            Value = v->GetValue();
            return true;
        }
    }
    return false;
}

Variant TdudReport::Calc(const std::string& Expr, TsxScript* AScript) {
    const bool fromScript = AScript == dudCalledFromScript;
    TsxScript* script = (!AScript || fromScript) ? FScript.get() : AScript;
    Variant result = Null();
    // An expression may call the author's own functions (and DoGetValue a host's handler).
    TdudReportCallout author(this, true);
    if (DoGetValue(Expr, result)) return result;
    std::string error;
    result = Null();
    FExpressionCache->Calc(Expr, error, result, script);
    if (error.empty()) return result;
    if (error == framework::kZeroDivideText && FEngineOptions->IgnoreDevByZero) return Null();
    if (FEngineOptions->IgnoreExprError) return Variant(Expr);
    if (fromScript) throw Exception(dudResources().Get("clErrorInExp") + error);
    std::string message = CurObject.empty() ? error : CurObject + ": " + error;
    FErrors->Add(message);
    throw Exception(message);
}

Variant TdudReport::GetScriptValue(TsxMethodHelper* Caller) {
    std::string name = VarToStr(Caller->GetVParam(0));
    Variant value = Null();
    if (DoGetValue(name, value)) return value;
    size_t paren = name.find('(');
    if (paren != std::string::npos) {
        std::string fn = UpperCase(Trim(name.substr(0, paren)));
        if (fn == "SUM" || fn == "MIN" || fn == "MAX" || fn == "AVG" || fn == "COUNT") return Calc(name);
    }
    if (dudFR2Events().OnGetScriptValue) return dudFR2Events().OnGetScriptValue(name);
    if (FEngineOptions->IgnoreExprError) return Variant(name);
    FErrors->Add(dudResources().Get("clUnknownVar") + " " + name);
    return Null();
}

Variant TdudReport::SetScriptValue(TsxMethodHelper* Caller) {
    FVariables->SetVariable(VarToStr(Caller->GetVParam(0)), Caller->GetVParam(1));
    return Null();
}

Variant TdudReport::CallMethod(const std::string& MethodName, TsxMethodHelper* Caller) {
    TsxScript* running = FScript->ProgRunning() ? FScript->ProgRunning() : FScript.get();
    auto arg = [&](int i) {
        return i < Caller->ParamsCount() ? VarToStr(Caller->GetVParam(i)) : std::string();
    };
    const std::string name = UpperCase(MethodName);
    if (name == "IIF") {
        try {
            Variant cond = Calc(arg(0), running);
            return VarSameValue(cond, Variant(true)) ||
                           (VarIsOrdinal(cond) && cond.AsBoolean() && VarIsType(cond, varBoolean))
                       ? Calc(arg(1), running)
                       : Calc(arg(2), running);
        } catch (const EsxLimit&) {
            throw; // a script its host stopped is no failing condition
        } catch (...) {
            return Unassigned();
        }
    }
    const bool aggregate = name == "SUM" || name == "AVG" || name == "MIN" || name == "MAX";
    if (aggregate || name == "COUNT") {
        if (!FScript->GetProgName().empty() && (FScript->IsRunning() || FScript->ProgRunning()))
            FScript->SetProgName("");
        auto number = [&](const std::string& text) -> Variant {
            std::string t = Trim(text);
            return t.empty() ? Variant(0) : Calc(t, running);
        };
        const int bandArg = aggregate ? 1 : 0;
        Variant band = number(arg(bandArg));
        Variant flags = number(arg(bandArg + 1));
        TdudBand* bandObj = nullptr;
        if (!band.IsNull() && band.AsInt64() != 0) {
            try {
                bandObj = dynamic_cast<TdudBand*>(sxObjectArg(band));
            } catch (...) {
                bandObj = nullptr;
            }
        }
        if (!FEngine) return Null();
        return FEngine->GetAggregateValue(name, aggregate ? arg(0) : std::string(), bandObj,
                                          flags.AsInteger());
    }
    return Null();
}
