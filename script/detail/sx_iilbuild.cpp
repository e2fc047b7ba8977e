// Second half of the compiler: builds variables, procedures, statements,
// designators and expressions from the intermediate program.
#include <sstream>
#include <stdexcept>

#include "framework/Classes.h"
#include "framework/Reflection.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "script/detail/sx_sizes.h"
#include "script/sx_budget.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iconst.h"
#include "script/sx_idisp.h"
#include "script/sx_iexpression.h"
#include "script/sx_iilparser.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_istatements.h"
#include "script/sx_itools.h"

namespace {

// Element names go through this before they are compared, so "IfStmt" and "ifstmt" reach the same
// branch of the dispatch.
std::string Lower(const std::string& s) {
    return LowerCase(s);
}
std::string Quoted(const std::string& name) {
    return "'" + name + "'";
}

// The component named `name` that the object held in `value` owns, if the
// value is a live component.
TComponent* OwnedComponent(const Variant& value, const std::string& name) {
    // The checks run from cheap to specific: the value must be a number, not null, and a handle
    // that is still valid before its class is asked for. A failed check gives nullptr, which
    // DoDesignator reports as an undeclared name.
    if (!VarIsOrdinal(value) || value.IsNull() || !framework::handles::IsValid(framework::handles::Of(value)))
        return nullptr;
    // The class test comes before the cast to TObject, because a handle may stand for something
    // that is not a component. FindComponent is reached with a real TComponent or not at all.
    TsxClassRef cls = sxHandleClass(value);
    if (!cls || !cls->InheritsFrom(sxTComponentClass())) return nullptr;
    auto* component = dynamic_cast<TComponent*>(static_cast<TObject*>(sxHandleToObject(value)));
    return component ? component->FindComponent(name) : nullptr;
}

} // namespace

// ---- Whole build ----------------------------------------------------------------

void TsxILParser::ParseILScript() {
    // State left by an earlier compile is dropped first. FUsesList must be empty or DoUses would
    // take a unit for one already read, and FUnitName must be empty so that statements of the main
    // script carry no unit name.
    FWithList.clear();
    FProgram->SetErrorUnit(std::string());
    FUnitName.clear();
    FUsesList.clear();
    try {
        DoProgram(FILScript->Root(), FProgram);
        FProgram->SetErrorPos(std::string());
    } catch (const EsxLimit&) {
        throw; // the host's limit stops the compile as it stops a run
    } catch (const Exception& e) {
        // A compile error does not leave this method; it is stored in the program. The position is
        // the last one ErrorPos noted, and the unit is the one DoUses was reading when the error
        // was thrown.
        FProgram->SetErrorMsg(e.Message());
        FProgram->SetErrorPos(FErrorPos);
        FProgram->SetErrorUnit(FUnitName);
    } catch (const std::out_of_range&) {
        // A loaded intermediate program that lacks an element a construct needs.
        FProgram->SetErrorMsg("Invalid file format");
        FProgram->SetErrorPos(FErrorPos);
        FProgram->SetErrorUnit(FUnitName);
    }
}

std::string TsxILParser::PropPos(TsxXMLItem* e) const {
    return e->GetProp("pos");
}

void TsxILParser::ErrorPos(TsxXMLItem* e) {
    // An element without a position keeps the previous one, so an error inside it is reported at
    // the nearest positioned element met before it and not at an empty place.
    std::string p = PropPos(e);
    if (!p.empty()) FErrorPos = p;
}

void TsxILParser::CheckIdent(TsxScript* scope, const std::string& name) {
    // FindLocal limits the test to this scope: a local variable may reuse the name of a global one
    // and hides it, while the same name twice in one scope is refused.
    if (scope->FindLocal(name)) throw Exception(SIdRedeclared + Quoted(name));
}

TsxClassVariable* TsxILParser::FindClass(const std::string& name) {
    return FProgram->FindClass(name);
}

TsxCustomVariable* TsxILParser::FindVar(TsxScript* scope, const std::string& name) {
    // Find also sees what the scope can reach outside itself. A name found nowhere is an error
    // when the language requires declarations; otherwise it becomes a Variant made on the spot.
    if (TsxCustomVariable* v = scope->Find(name)) return v;
    if (FNeedDeclareVars) throw Exception(SIdUndeclared + Quoted(name));
    auto v = std::make_unique<TsxVariable>(name, fvtVariant, "");
    TsxCustomVariable* raw = v.get();
    // The new variable goes into FProgram and not into the scope passed in, so a name first used
    // undeclared inside a procedure is shared by the whole script. The program owns it, and the
    // returned pointer is borrowed.
    FProgram->AddItem(name, std::move(v));
    return raw;
}

int TsxILParser::FindType(const std::string& typeName) {
    // Resolves aliases declared in a "types" element: a matching entry replaces the name by its
    // "type" property. A name with no entry goes on unchanged, so built-in types and classes need
    // none.
    std::string name = typeName;
    auto lookIn = [&](TsxXMLItem* root) -> bool {
        if (!root) return false;
        int ti = root->Find("types");
        if (ti < 0) return false;
        int k = root->Items(ti)->Find(typeName);
        if (k < 0) return false;
        name = root->Items(ti)->Items(k)->GetProp("type");
        return true;
    };
    // The root of the program being built is searched before FRoot, so its own alias wins. Inside
    // a procedure that root is the procedure's element, because DoProc2 runs its body through
    // DoProgram.
    if (!lookIn(FProgRoot)) lookIn(FRoot);
    TsxVarType t = StrToVarType(name, FProgram);
    // A result of fvtClass is not enough to accept the name: the class must also be found in the
    // program, or a misspelt type would pass as a class.
    if (t == fvtClass && !FindClass(name)) throw Exception(SUnknownType + Quoted(typeName));
    return t;
}

void TsxILParser::CheckTypeCompatibility(TsxCustomVariable* target, TsxCustomVariable* source) {
    if (!AssignCompatible(target, source, FProgram))
        throw Exception(SIncompatibleTypes + ": '" + target->GetFullTypeName() + "', '" +
                        source->GetFullTypeName() + "'");
}

void TsxILParser::AddStatement(TsxStatement* list, std::unique_ptr<TsxStatement> stmt, TsxXMLItem* e) {
    // The list takes ownership of the statement; e serves for its position. The code line is
    // recorded under the current FUnitName, so a statement must be added while its own unit is
    // still the current one.
    list->Add(std::move(stmt));
    FProgram->AddCodeLine(FUnitName, PropPos(e));
}

// ---- Programs and dispatch ------------------------------------------------------

void TsxILParser::DoFirstPass(TsxXMLItem* e, TsxScript* scope) {
    // Declares the headers of procedures and functions before any statement is built, so a call
    // may stand above the procedure it names. Compound statements are entered because declarations
    // may be nested in them; other elements are left for DoStmt.
    for (int i = 0; i < e->Count(); ++i) {
        TsxXMLItem* c = e->Items(i);
        std::string n = Lower(c->Name());
        if (n == "procedure")
            DoProc1(c, scope, false);
        else if (n == "function")
            DoProc1(c, scope, true);
        else if (n == "compoundstmt")
            DoFirstPass(c, scope);
    }
}

void TsxILParser::DoProgram(TsxXMLItem* e, TsxScript* scope) {
    // Serves the main script, a used unit and a procedure body alike. The previous root is
    // restored on the way out, after an exception too, so FindType looks for aliases in the right
    // element again once a nested program is done.
    TsxXMLItem* savedRoot = FProgRoot;
    FProgRoot = e;
    platform::ScopeExit cleanup([&] { FProgRoot = savedRoot; });
    DoFirstPass(e, scope);
    // Children such as the "name", "type" and "parameters" of a function also pass through here;
    // DoStmt has no branch for them and adds nothing.
    for (int i = 0; i < e->Count(); ++i)
        DoStmt(e->Items(i), scope, scope->Statement());
}

void TsxILParser::DoStmt(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    // Limits are tested for each statement and again in DoExpression, so the host can stop a long
    // compile and not just a long run.
    script_detail::CheckLimits();
    std::string n = Lower(e->Name());
    // Noted before the branch is chosen, so an error in a part that has no position of its own is
    // reported at this statement.
    ErrorPos(e);
    if (n == "assignstmt")
        DoAssign(e, scope, list);
    else if (n == "callstmt")
        DoCall(e, scope, list);
    else if (n == "ifstmt")
        DoIf(e, scope, list);
    else if (n == "casestmt")
        DoCase(e, scope, list);
    else if (n == "forstmt")
        DoFor(e, scope, list);
    else if (n == "vbforstmt")
        DoVbFor(e, scope, list);
    else if (n == "cppforstmt")
        DoCppFor(e, scope, list);
    else if (n == "whilestmt")
        DoWhile(e, scope, list);
    else if (n == "repeatstmt")
        DoRepeat(e, scope, list);
    else if (n == "trystmt")
        DoTry(e, scope, list);
    else if (n == "break")
        AddStatement(list, std::make_unique<TsxBreakStmt>(scope, FUnitName, PropPos(e)), e);
    else if (n == "continue")
        AddStatement(list, std::make_unique<TsxContinueStmt>(scope, FUnitName, PropPos(e)), e);
    else if (n == "exit")
        AddStatement(list, std::make_unique<TsxExitStmt>(scope, FUnitName, PropPos(e)), e);
    else if (n == "return")
        DoReturn(e, scope, list);
    else if (n == "with")
        DoWith(e, scope, list);
    else if (n == "delete")
        DoDelete(e, scope, list);
    else if (n == "compoundstmt") {
        // A compound statement has no object of its own: its children are added straight to the
        // surrounding list, and names declared in it belong to the surrounding scope.
        for (int i = 0; i < e->Count(); ++i)
            DoStmt(e->Items(i), scope, list);
    } else if (n == "uses")
        DoUses(e, scope, list);
    else if (n == "var")
        DoVar(e, scope, list);
    else if (n == "const")
        DoConst(e, scope);
    else if (n == "procedure")
        DoProc2(e, scope, false);
    else if (n == "function")
        DoProc2(e, scope, true);
}

void TsxILParser::DoUses(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    (void)list;
    std::string saved = FUnitName;
    FUnitName = e->GetProp("unit");
    // On a failure FUnitName keeps the failing unit's name for the report;
    // only a unit read whole restores the outer one.
    bool seen = false;
    // Unit names are compared without regard to case, and a unit already listed is not built
    // again; its declarations are in the scope from the first time.
    for (const auto& u : FUsesList)
        if (SameText(u, FUnitName)) seen = true;
    if (!seen) {
        // The name is listed before the unit is read. Two units that use each other would
        // otherwise send DoUses round without end.
        FUsesList.push_back(FUnitName);
        std::string il;
        // The host is asked first. Non-empty text from it takes the place of the unit's children
        // in this element; an empty answer falls back to those children.
        if (FProgram->OnGetILUnit) FProgram->OnGetILUnit(FProgram, FUnitName, il);
        if (!il.empty()) {
            // This document is gone when the branch ends, so nothing built from it may keep a
            // pointer into its elements. Designators resolved later hold their own copy of the
            // element for this reason.
            TsxXMLDocument doc;
            doc.LoadFromString(il);
            DoProgram(doc.Root(), scope);
        } else {
            for (int i = 0; i < e->Count(); ++i)
                DoProgram(e->Items(i), scope);
        }
    }
    FUnitName = saved;
}

// ---- Declarations ---------------------------------------------------------------

std::unique_ptr<TsxCustomVariable> TsxILParser::CreateVar(TsxXMLItem* e, TsxScript* scope, bool isVarParam,
                                                          bool isParam, TsxStatement* list,
                                                          const std::string& name) {
    // Saved now because the type, the array bounds and the initial value are compiled below and
    // move FErrorPos, while SourcePos must name the place of the variable itself.
    std::string pos = FErrorPos;
    int typeIndex = e->Find("type");
    std::string typeName = typeIndex >= 0 ? e->Items(typeIndex)->GetProp("text") : std::string("Variant");
    TsxVarType typ = static_cast<TsxVarType>(FindType(typeName));
    // Tells the two orders of a declaration apart. With the names first, as in "a, b: Integer",
    // the type index is above 0 and what follows belongs to all names; with the type first or
    // missing, each name has its own array and init elements.
    bool namesFirst = typeIndex > 0;

    Variant initial;
    // The start value matters to DoDesignator: 0 in a class variable means no object yet and Null
    // in a Variant means type unknown, and both can postpone the lookup of a member until the
    // script runs.
    switch (typ) {
    case fvtInt:
    case fvtFloat:
    case fvtClass:
    case fvtInt64:
        initial = Variant(0);
        break;
    case fvtBool:
        initial = Variant(false);
        break;
    case fvtChar:
    case fvtString:
        initial = Variant(std::string());
        break;
    default:
        initial = Null();
        break;
    }

    TsxXMLItem* arrayElem = nullptr;
    TsxXMLItem* initElem = nullptr;
    int at = -1;
    // Finds the name this call is for. If it is absent, "at" stays -1 and the next loop does not
    // run, so the variable gets neither array nor initial value.
    for (int i = 0; i < e->Count(); ++i)
        if (Lower(e->Items(i)->Name()) == "ident" && SameText(e->Items(i)->GetProp("text"), name)) {
            at = i;
            break;
        }
    // Collects the array and init that apply to this name. For the children type, a, array, b,
    // init the scan for a takes the array and stops at b, and the scan for b takes the init.
    for (int i = at + 1; at >= 0 && i < e->Count(); ++i) {
        TsxXMLItem* c = e->Items(i);
        std::string n = Lower(c->Name());
        if (!namesFirst && n == "ident") break;
        if (n == "array")
            arrayElem = c;
        else if (n == "init")
            initElem = c;
    }

    TsxArrayHelper* helper = nullptr;
    // Keeps the element type, since typ becomes fvtArray below; the array helper and the check of
    // a default value still need the declared one.
    TsxVarType declaredTyp = typ;
    if (arrayElem) {
        std::vector<int> bounds;
        for (int i = 0; i < arrayElem->Count(); ++i) {
            TsxXMLItem* dim = arrayElem->Items(i);
            if (Lower(dim->Name()) != "dim") continue;
            ErrorPos(dim);
            // Bounds are evaluated here, at compile time. Two expressions are the low and high
            // index, so 1 and 5 give 1..5; a single one is a count from zero, so 10 gives 0..9. A
            // dimension with no expression is left out.
            std::vector<int> values;
            for (int k = 0; k < dim->Count(); ++k)
                if (Lower(dim->Items(k)->Name()) == "expr")
                    values.push_back(DoExpression(dim->Items(k), scope)->GetValue().AsInteger());
            if (values.size() >= 2) {
                bounds.push_back(values[0]);
                bounds.push_back(values[1]);
            } else if (values.size() == 1) {
                bounds.push_back(0);
                bounds.push_back(values[0] - 1);
            }
        }
        // An array without usable dimensions gets one element, index 0. The bounds are checked
        // before the array is allocated, so an oversized declaration is stopped before it takes
        // memory.
        if (bounds.empty()) bounds = {0, 0};
        script_detail::CheckArrayBounds(bounds);
        // The bounds are a flat list of low and high pairs: {0, 9, 1, 5} makes two dimensions,
        // which is why the helper is given half the size of the list.
        initial = VarArrayCreate(std::span<const int>(bounds), varVariant);
        auto h =
            std::make_unique<TsxArrayHelper>("", static_cast<int>(bounds.size() / 2), declaredTyp, typeName);
        helper = h.get();
        // The scope owns the helper under an empty name. The variable refers to it through
        // RefItem, and DoDesignator uses that reference when an index follows the variable.
        scope->AddItem("", std::move(h));
        typ = fvtArray;
    }

    std::unique_ptr<TsxCustomVariable> v;
    // A parameter is a TsxParamItem whatever its type, strings included, because DoParameters
    // casts the result to that class without a test.
    if (isParam) {
        auto p = std::make_unique<TsxParamItem>(name, typ, typeName, initElem != nullptr, isVarParam);
        v = std::move(p);
    } else if (typ == fvtChar || typ == fvtString) {
        v = std::make_unique<TsxStringVariable>(name, typ, typeName);
    } else {
        v = std::make_unique<TsxVariable>(name, typ, typeName);
    }
    v->SetValue(initial);
    v->RefItem = helper;
    v->SourcePos = pos;
    v->SourceUnit = FUnitName;
    v->OnGetVarValue = FProgram->OnGetVarValue;

    if (initElem) {
        TsxXMLItem* exprElem = initElem->Count() > 0 ? initElem->Items(0) : nullptr;
        if (exprElem) {
            // A parameter's default, or a value with no statement list to go to, is worked out
            // once during the compile. The check uses a temporary of the declared type, since the
            // variable's own type may be fvtArray by now.
            if (isParam || !list) {
                auto expr = DoExpression(exprElem, scope);
                TsxVariable temp("", declaredTyp, typeName);
                CheckTypeCompatibility(&temp, expr.get());
                v->SetValue(expr->GetValue());
            } else {
                // In a statement list the initial value becomes an assignment that runs when
                // control reaches the declaration. The expression is built before DoVar adds the
                // name, so the variable itself cannot yet be found in this scope.
                auto expr = DoExpression(exprElem, scope);
                CheckTypeCompatibility(v.get(), expr.get());
                auto d = std::make_unique<TsxVariableDesignator>(scope);
                // The designator keeps a plain pointer to the variable before any scope owns it.
                // The object stays at the same address when the unique_ptr is moved to the caller,
                // so the pointer remains good.
                d->AddPart()->Ref = v.get();
                d->Finalize();
                auto stmt = std::make_unique<TsxAssignmentStmt>(scope, FUnitName, PropPos(initElem));
                stmt->Designator = std::move(d);
                stmt->Expression = std::move(expr);
                stmt->Optimize();
                AddStatement(list, std::move(stmt), initElem);
            }
        }
    }
    return v;
}

void TsxILParser::DoVar(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    for (int i = 0; i < e->Count(); ++i) {
        TsxXMLItem* c = e->Items(i);
        // Each name in the declaration gets its own variable from the whole element, so for "a, b:
        // Integer" CreateVar runs twice and array bounds are evaluated once per name.
        if (Lower(c->Name()) != "ident") continue;
        ErrorPos(c);
        std::string name = c->GetProp("text");
        CheckIdent(scope, name);
        scope->AddItem(name, CreateVar(e, scope, false, false, list, name));
    }
}

void TsxILParser::DoConst(TsxXMLItem* e, TsxScript* scope) {
    if (e->Count() < 2) return;
    ErrorPos(e->Items(0));
    std::string name = e->Items(0)->GetProp("text");
    CheckIdent(scope, name);
    // The constant's value and type are taken from the expression during the compile and not
    // recalculated when the script runs. The name is added last, so the expression cannot refer to
    // the constant itself.
    auto expr = DoExpression(e->Items(1), scope);
    auto v = std::make_unique<TsxVariable>(name, expr->Typ, expr->TypeName);
    v->SetValue(expr->GetValue());
    v->IsReadOnly = true;
    v->SourcePos = PropPos(e);
    v->SourceUnit = FUnitName;
    scope->AddItem(name, std::move(v));
}

void TsxILParser::DoParameters(TsxXMLItem* e, TsxProcVariable* proc) {
    bool groupByRef = false;
    for (int i = 0; i < e->Count(); ++i) {
        TsxXMLItem* g = e->Items(i);
        std::string n = Lower(g->Name());
        // "varparams" makes the whole next "var" group pass by reference, while "varparam" inside
        // a group covers only the next name. Both flags are cleared after use, so later parameters
        // go back to passing by value.
        if (n == "varparams") {
            groupByRef = true;
            continue;
        }
        if (n != "var") continue;
        bool nextByRef = false;
        for (int k = 0; k < g->Count(); ++k) {
            TsxXMLItem* c = g->Items(k);
            std::string cn = Lower(c->Name());
            if (cn == "varparam") {
                nextByRef = true;
                continue;
            }
            if (cn != "ident") continue;
            ErrorPos(c);
            std::string name = c->GetProp("text");
            CheckIdent(proc->Prog.get(), name);
            auto v = CreateVar(g, proc->Prog.get(), groupByRef || nextByRef, true, nullptr, name);
            nextByRef = false;
            auto* p = static_cast<TsxParamItem*>(v.get());
            // The value CreateVar left, whether a written default or the type's start value, is
            // kept as the default. CheckArguments builds the missing arguments of a call from it.
            p->DefValue = p->GetValue();
            // The procedure owns the parameter, and its inner program only borrows it under the
            // same name. The body finds it by name, and it is freed once.
            proc->Add(std::move(v));
            proc->Prog->AddBorrowed(name, p);
        }
        groupByRef = false;
    }
}

void TsxILParser::DoProc1(TsxXMLItem* e, TsxScript* scope, bool isFunction) {
    std::string name, typeName;
    TsxVarType typ = fvtInt;
    bool isFunc = false;
    if (!isFunction) {
        if (e->Count() == 0) return;
        ErrorPos(e->Items(0));
        name = e->Items(0)->GetProp("text");
    } else {
        // A function's name and type are looked up as elements, because the type may stand before
        // or after the name; a procedure's name is simply its first child.
        int ti = e->Find("type");
        int ni = e->Find("name");
        if (ni < 0) return;
        if (ti >= 0) {
            ErrorPos(e->Items(ti));
            typeName = e->Items(ti)->GetProp("text");
            typ = static_cast<TsxVarType>(FindType(typeName));
        } else {
            typ = fvtVariant;
        }
        // A function declared "void" is registered as a procedure that returns nothing. One
        // without any type still counts as a function, and its result is a Variant.
        isFunc = !SameText(typeName, "void");
        ErrorPos(e->Items(ni));
        name = e->Items(ni)->GetProp("text");
    }
    CheckIdent(scope, name);
    auto proc = std::make_unique<TsxProcVariable>(name, typ, typeName, scope, isFunc);
    proc->SourcePos = PropPos(e);
    proc->SourceUnit = FUnitName;
    TsxProcVariable* raw = proc.get();
    // The procedure enters the scope before its parameters are read, so raw is used from here on:
    // the unique_ptr has been given away.
    scope->AddItem(name, std::move(proc));
    for (int i = 0; i < e->Count(); ++i)
        if (Lower(e->Items(i)->Name()) == "parameters") DoParameters(e->Items(i), raw);
}

void TsxILParser::DoProc2(TsxXMLItem* e, TsxScript* scope, bool isFunction) {
    // Builds the body of what DoProc1 declared, in the procedure's own inner program. Nested
    // procedures work the same way, since DoProgram makes its first pass over this element too. A
    // name that leads to something other than a procedure is passed over.
    int ni = isFunction ? e->Find("name") : 0;
    if (ni < 0 || e->Count() == 0) return;
    auto* proc = dynamic_cast<TsxProcVariable*>(FindVar(scope, e->Items(ni)->GetProp("text")));
    if (!proc) return;
    DoProgram(e, proc->Prog.get());
}

// ---- Statements --------------------------------------------------------------------

void TsxILParser::DoAssign(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    if (e->Count() < 2) return;
    // The children are the target, an optional "modificator" and the expression. The target is
    // built first, so assigning to something read-only is refused before the right side is looked
    // at.
    auto d = DoDesignator(e->Items(0), scope, emNone);
    if (d->IsReadOnly) throw Exception(SLeftCantAssigned);
    std::string mod;
    int k = 1;
    if (Lower(e->Items(1)->Name()) == "modificator") {
        mod = e->Items(1)->GetProp("text");
        k = 2;
    }
    if (k >= e->Count()) return;
    auto expr = DoExpression(e->Items(k), scope);
    // Building the expression moved FErrorPos into it; this brings it back, so a type mismatch is
    // reported at the assignment.
    ErrorPos(e);
    CheckTypeCompatibility(d.get(), expr.get());
    bool strcat = false;
    // Without a written modificator the expression may be shortened against its target: x := x + 1
    // can become the statement for x += 1. Optimize returns the operator, or a single space when
    // there is none to use. StrCat is read first, as Optimize may change the tree.
    if (mod.empty()) {
        auto* root = dynamic_cast<TsxOperatorNode*>(expr->Node());
        strcat = root && root->StrCat;
        std::string op = expr->Optimize(d.get());
        if (op != " ") mod = op;
    }
    std::unique_ptr<TsxAssignmentStmt> stmt;
    std::string pos = PropPos(e);
    if (mod == "+")
        stmt = std::make_unique<TsxAssignPlusStmt>(scope, FUnitName, pos);
    else if (mod == "-")
        stmt = std::make_unique<TsxAssignMinusStmt>(scope, FUnitName, pos);
    else if (mod == "*")
        stmt = std::make_unique<TsxAssignMulStmt>(scope, FUnitName, pos);
    else if (mod == "/")
        stmt = std::make_unique<TsxAssignDivStmt>(scope, FUnitName, pos);
    else
        stmt = std::make_unique<TsxAssignmentStmt>(scope, FUnitName, pos);
    stmt->StrCat = strcat;
    stmt->Designator = std::move(d);
    stmt->Expression = std::move(expr);
    stmt->Optimize();
    AddStatement(list, std::move(stmt), e);
}

void TsxILParser::DoCall(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    if (e->Count() < 1) return;
    auto stmt = std::make_unique<TsxCallStmt>(scope, FUnitName, PropPos(e));
    stmt->Designator = DoDesignator(e->Items(0), scope, emNone);
    // A second child carries a modificator, which changes what the designator names; a read-only
    // target is therefore refused here as it is in DoAssign.
    if (e->Count() > 1) {
        stmt->Modificator = e->Items(1)->GetProp("text");
        if (stmt->Designator->IsReadOnly) {
            ErrorPos(e);
            throw Exception(SLeftCantAssigned);
        }
    }
    AddStatement(list, std::move(stmt), e);
}

void TsxILParser::DoIf(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    auto stmt = std::make_unique<TsxIfStmt>(scope, FUnitName, PropPos(e));
    stmt->Condition = DoExpression(e->Items(0), scope);
    for (int i = 1; i < e->Count(); ++i) {
        TsxXMLItem* c = e->Items(i);
        std::string n = Lower(c->Name());
        // The statement is itself the list of its "then" branch, while the "else" branch goes to
        // the separate ElseStmt. DoCase uses the same arrangement for its else part.
        if (n == "thenstmt")
            for (int k = 0; k < c->Count(); ++k)
                DoStmt(c->Items(k), scope, stmt.get());
        else if (n == "elsestmt")
            for (int k = 0; k < c->Count(); ++k)
                DoStmt(c->Items(k), scope, stmt->ElseStmt.get());
    }
    AddStatement(list, std::move(stmt), e);
}

void TsxILParser::DoCase(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    auto stmt = std::make_unique<TsxCaseStmt>(scope, FUnitName, PropPos(e));
    stmt->Condition = DoExpression(e->Items(0), scope);
    for (int i = 1; i < e->Count(); ++i) {
        TsxXMLItem* c = e->Items(i);
        // A selector holds a set and one statement, and any other number of children makes it
        // skipped. An element that is not a selector counts as the else part only when it is the
        // last child.
        if (Lower(c->Name()) == "caseselector") {
            if (c->Count() != 2) continue;
            auto sel = std::make_unique<TsxCaseSelector>(scope, FUnitName, PropPos(c));
            sel->SetExpression = DoSet(c->Items(0), scope);
            DoStmt(c->Items(1), scope, sel.get());
            stmt->Add(std::move(sel));
        } else if (i == e->Count() - 1) {
            DoStmt(c, scope, stmt->ElseStmt.get());
        }
    }
    AddStatement(list, std::move(stmt), e);
}

TsxCustomVariable* TsxILParser::FindLoopVariable(TsxXMLItem* e, TsxScript* scope) {
    ErrorPos(e);
    TsxCustomVariable* v = FindVar(scope, e->GetProp("text"));
    // The loop methods cast the result to TsxVariable without a test and rely on this check. A
    // parameter, property or string cannot drive a loop; an integer, a float or a Variant can.
    auto* var = dynamic_cast<TsxVariable*>(v);
    if (!var || !(v->Typ == fvtInt || v->Typ == fvtFloat || v->Typ == fvtVariant || v->Typ == fvtInt64))
        throw Exception(SForError);
    return v;
}

void TsxILParser::DoFor(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    auto stmt = std::make_unique<TsxForStmt>(scope, FUnitName, PropPos(e));
    stmt->Variable = static_cast<TsxVariable*>(FindLoopVariable(e->Items(0), scope));
    // The optional "downto" shifts what follows: the end value is child 2 in an upward loop and
    // child 3 in a downward one. The body, if there is one, comes right after it.
    int k = 1;
    stmt->BeginValue = DoExpression(e->Items(k++), scope);
    CheckTypeCompatibility(stmt->Variable, stmt->BeginValue.get());
    if (k < e->Count() && Lower(e->Items(k)->Name()) == "downto") {
        stmt->Down = true;
        ++k;
    }
    stmt->EndValue = DoExpression(e->Items(k++), scope);
    CheckTypeCompatibility(stmt->Variable, stmt->EndValue.get());
    if (k < e->Count()) DoStmt(e->Items(k), scope, stmt.get());
    AddStatement(list, std::move(stmt), e);
}

void TsxILParser::DoVbFor(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    auto stmt = std::make_unique<TsxVbForStmt>(scope, FUnitName, PropPos(e));
    stmt->Variable = static_cast<TsxVariable*>(FindLoopVariable(e->Items(0), scope));
    stmt->BeginValue = DoExpression(e->Items(1), scope);
    CheckTypeCompatibility(stmt->Variable, stmt->BeginValue.get());
    stmt->EndValue = DoExpression(e->Items(2), scope);
    CheckTypeCompatibility(stmt->Variable, stmt->EndValue.get());
    int k = 3;
    // The step is recognised by its element name. With children i, 1, 10, expr, body it is child
    // 3; without a step child 3 is already the body, and Step stays unset.
    if (k < e->Count() && Lower(e->Items(k)->Name()) == "expr") {
        stmt->Step = DoExpression(e->Items(k++), scope);
        CheckTypeCompatibility(stmt->Variable, stmt->Step.get());
    }
    if (k < e->Count()) DoStmt(e->Items(k), scope, stmt.get());
    AddStatement(list, std::move(stmt), e);
}

void TsxILParser::DoCppFor(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    auto stmt = std::make_unique<TsxCppForStmt>(scope, FUnitName, PropPos(e));
    // The children have fixed places: first statement, condition, step statement, body. Missing
    // trailing ones are left out; the body goes into the statement itself and the other two
    // statements into lists of their own.
    if (e->Count() > 0) DoStmt(e->Items(0), scope, stmt->FirstStmt.get());
    if (e->Count() > 1) stmt->Expression = DoExpression(e->Items(1), scope);
    if (e->Count() > 2) DoStmt(e->Items(2), scope, stmt->SecondStmt.get());
    if (e->Count() > 3) DoStmt(e->Items(3), scope, stmt.get());
    AddStatement(list, std::move(stmt), e);
}

void TsxILParser::DoWhile(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    auto stmt = std::make_unique<TsxWhileStmt>(scope, FUnitName, PropPos(e));
    stmt->Condition = DoExpression(e->Items(0), scope);
    if (e->Count() > 1) DoStmt(e->Items(1), scope, stmt.get());
    AddStatement(list, std::move(stmt), e);
}

void TsxILParser::DoRepeat(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    auto stmt = std::make_unique<TsxRepeatStmt>(scope, FUnitName, PropPos(e));
    int last = e->Count() - 1;
    if (last < 0) return;
    // The condition is the last child unless "inverse" follows it. For s1, s2, expr, inverse, last
    // drops from 3 to 2, so the body is children 0 and 1 and the condition is child 2.
    if (Lower(e->Items(last)->Name()) == "inverse") {
        stmt->InverseCondition = true;
        --last;
    }
    for (int i = 0; i < last; ++i)
        DoStmt(e->Items(i), scope, stmt.get());
    // Built after the body, though it is stored in the same statement, so names declared in the
    // body are known to the condition.
    stmt->Condition = DoExpression(e->Items(last), scope);
    AddStatement(list, std::move(stmt), e);
}

void TsxILParser::DoTry(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    auto stmt = std::make_unique<TsxTryStmt>(scope, FUnitName, PropPos(e));
    for (int i = 0; i < e->Count(); ++i) {
        TsxXMLItem* c = e->Items(i);
        std::string n = Lower(c->Name());
        // Handlers of both kinds share ExceptStmt; IsExcept alone tells an except part from a
        // finally part. Other children form the guarded body.
        if (n == "exceptstmt" || n == "finallystmt") {
            if (n == "exceptstmt") stmt->IsExcept = true;
            for (int k = 0; k < c->Count(); ++k)
                DoStmt(c->Items(k), scope, stmt->ExceptStmt.get());
        } else {
            DoStmt(c, scope, stmt.get());
        }
    }
    AddStatement(list, std::move(stmt), e);
}

void TsxILParser::DoReturn(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    if (e->Count() == 1) {
        std::string pos = e->Items(0)->GetProp("pos");
        // "return x" is compiled as "Result := x": a small element tree is made up and handed to
        // DoAssign, so the type check and the optimising are those of an ordinary assignment. The
        // positions are copied so that errors still point at the script.
        TsxXMLItem assign;
        assign.SetName("assignstmt");
        assign.SetProp("pos", PropPos(e));
        TsxXMLItem* d = assign.Add();
        d->SetName("dsgn");
        d->SetProp("pos", pos);
        TsxXMLItem* node = d->Add();
        node->SetName("node");
        node->SetProp("text", "Result");
        node->SetProp("pos", pos);
        // The expression is copied, since the made-up tree owns its children and is freed at the
        // end of this branch while the original element stays where it is.
        assign.Add()->Assign(*e->Items(0));
        // The assignment runs inside the exit statement rather than as a
        // statement of the list before it.
        TsxStatement held(scope, FUnitName, PropPos(e));
        DoAssign(&assign, scope, &held);
        auto stmt = std::make_unique<TsxExitStmt>(scope, FUnitName, PropPos(e));
        // Ownership of the assignment passes from the temporary list to the exit statement, so it
        // is not freed along with held.
        if (held.Count() == 1 && dynamic_cast<TsxAssignmentStmt*>(held.Items(0)))
            stmt->Value.reset(static_cast<TsxAssignmentStmt*>(held.Remove(held.Items(0)).release()));
        else // an assignment that compiled to nothing runs as before
            while (held.Count() > 0)
                list->Add(held.Remove(held.Items(0)));
        AddStatement(list, std::move(stmt), e);
        return;
    }
    AddStatement(list, std::make_unique<TsxExitStmt>(scope, FUnitName, PropPos(e)), e);
}

void TsxILParser::DoWith(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    size_t entriesBefore = FWithList.size();
    // The last child is the body and those before it are the objects. Each is entered in FWithList
    // before the next is built, so in "with A, B do" the name B may already be a member of A.
    for (int i = 0; i + 1 < e->Count(); ++i) {
        auto d = DoDesignator(e->Items(i), scope, emNone);
        if (d->Typ != fvtClass && d->Typ != fvtVariant) throw Exception(SClassRequired);
        std::string name;
        // Each object is evaluated once into a hidden variable. Its number is the first one free
        // both in this scope and among the open entries, so a nested "with" gets _WithList_1 while
        // _WithList_0 is in use.
        for (int n = 0;; ++n) {
            name = "_WithList_" + std::to_string(n);
            bool used = scope->FindLocal(name) != nullptr;
            for (const auto& w : FWithList)
                if (SameText(w.Name, name)) used = true;
            if (!used) break;
        }
        auto var = std::make_unique<TsxVariable>(name, d->Typ, d->TypeName);
        TsxVariable* raw = var.get();
        scope->AddItem(name, std::move(var));
        auto stmt = std::make_unique<TsxWithStmt>(scope, FUnitName, PropPos(e));
        stmt->Designator = std::move(d);
        stmt->Variable = raw;
        AddStatement(list, std::move(stmt), e);
        FWithList.push_back({name, raw});
    }
    // The entries end with the body, also when the body throws. The hidden variables stay in the
    // scope, because the statements just built refer to them.
    platform::ScopeExit cleanup([&] { FWithList.resize(entriesBefore); });
    if (e->Count() > 0) DoStmt(e->Items(e->Count() - 1), scope, list);
}

void TsxILParser::DoDelete(TsxXMLItem* e, TsxScript* scope, TsxStatement* list) {
    auto stmt = std::make_unique<TsxCallStmt>(scope, FUnitName, PropPos(e));
    // Deletion is an ordinary call: emFree makes DoDesignator add the method Free of TObject as
    // the last part.
    stmt->Designator = DoDesignator(e->Items(0), scope, emFree);
    AddStatement(list, std::move(stmt), e);
}

// ---- Designators, expressions and sets --------------------------------------------

bool TsxILParser::FindInWithList(TsxDesignator* d, const std::string& name, TsxScript* scope, TsxXMLItem* e,
                                 bool& deferred) {
    deferred = false;
    // The newest entry is tried first, so the innermost "with" wins when several objects have a
    // member of this name.
    for (size_t k = FWithList.size(); k-- > 0;) {
        const WithEntry& w = FWithList[k];
        // An entry counts only if its hidden variable is the one of that name in the current
        // scope; an entry opened in another scope is passed over.
        if (scope->FindLocal(w.Name) != w.Variable) continue;
        if (w.Variable->Typ == fvtVariant) {
            // The class behind a Variant is unknown here, so a name the scope already knows takes
            // precedence. This ends the search altogether, and outer entries are not tried either.
            if (scope->Find(name)) return false;
            d->Part(0)->Ref = w.Variable;
            d->Finalize();
            // The lookup is put off by storing a copy with the hidden variable in front: "Caption"
            // becomes "_WithList_0.Caption". When it is resolved later, the open "with" is no
            // longer needed.
            auto copy = std::make_unique<TsxXMLItem>();
            copy->Assign(*e);
            auto node = std::make_unique<TsxXMLItem>();
            node->SetName("node");
            node->SetProp("text", w.Name);
            node->SetProp("pos", d->Part(0)->SourcePos);
            copy->InsertItem(0, node.release());
            d->Kind = dkOther;
            d->LateBindingXmlSource = std::move(copy);
            deferred = true;
            return true;
        }
        // With a known class the name must be a member of it. The designator then starts with two
        // parts, the hidden variable and the member; otherwise the search goes on to the next
        // entry outwards.
        TsxClassVariable* cls = FindClass(w.Variable->TypeName);
        TsxCustomVariable* m = cls ? cls->Find(name) : nullptr;
        if (m) {
            d->Part(0)->Ref = w.Variable;
            TsxDesignatorItem* part = d->AddPart();
            part->Ref = m;
            part->SourcePos = d->Part(0)->SourcePos;
            return true;
        }
    }
    return false;
}

std::unique_ptr<TsxDesignator> TsxILParser::DoDesignator(TsxXMLItem* e, TsxScript* scope, TsxEmitOp emit) {
    // Each element is resolved against the type of the part before it. If that type cannot be
    // known yet, the method returns early with a copy of the element in LateBindingXmlSource, from
    // which RebuildDesignator can build it again.
    auto d = std::make_unique<TsxDesignator>(scope);
    // During a rebuild the values are live, so what is still unresolved then is an error and is
    // not postponed a second time.
    const bool running = FLateRebuild;
    for (int i = 0; i < e->Count(); ++i) {
        TsxXMLItem* c = e->Items(i);
        ErrorPos(c);
        std::string kind = Lower(c->Name());
        if (kind == "expr") {
            // An expression is an argument or index of the part before it; with no part yet it has
            // nothing to belong to.
            if (d->Count() == 0) continue;
            d->Part(d->Count() - 1)->Add(DoExpression(c, scope));
            continue;
        }
        if (kind == "addr") {
            if (e->Count() != 2) throw Exception(SVarRequired);
            TsxDesignatorItem* part = d->AddPart();
            part->SourcePos = PropPos(c);
            // An address is passed as the plain text of the name, held in a string variable that
            // the part owns. Exactly one name must follow, so members and indexes are refused.
            auto sv = std::make_unique<TsxStringVariable>("", fvtString, "");
            sv->Str = e->Items(1)->GetProp("text");
            part->Ref = sv.get();
            part->OwnedRef = std::move(sv);
            break;
        }
        if (kind != "node") continue;
        std::string text = c->GetProp("text");
        if (d->Count() == 0) {
            TsxDesignatorItem* part = d->AddPart();
            part->SourcePos = PropPos(c);
            bool deferred = false;
            // The objects of open "with" statements are asked before the scope, so their members
            // hide variables of the same name. A deferred result is complete as it stands and is
            // returned at once.
            if (FindInWithList(d.get(), text, scope, e, deferred)) {
                if (deferred) return d;
                continue;
            }
            part->Ref = FindVar(scope, text);
            // For "new", the first name must be a class, and its Create is added as a second part.
            // Argument expressions that follow then attach to the constructor and not to the
            // class.
            if (emit == emCreate) {
                auto* cls = dynamic_cast<TsxClassVariable*>(part->Ref);
                if (!cls) throw Exception(SClassRequired);
                TsxCustomVariable* ctor = cls->Find("Create");
                if (!ctor) throw Exception(SIdUndeclared + Quoted("Create"));
                TsxDesignatorItem* cp = d->AddPart();
                cp->Ref = ctor;
                cp->SourcePos = part->SourcePos;
            }
            continue;
        }
        TsxDesignatorItem* prevPart = d->Part(d->Count() - 1);
        TsxCustomVariable* prev = prevPart->Ref;
        // An indexed member must be followed by "[". That node adds no part; Flag records that it
        // was seen, so a later node is resolved as a member of the result. Any other node is an
        // error at the member's own position.
        if (auto* mh = dynamic_cast<TsxMethodHelper*>(prev); mh && mh->IndexMethod && !prevPart->Flag) {
            prevPart->Flag = true;
            if (text != "[") {
                FErrorPos = prevPart->SourcePos;
                throw Exception(SIndexRequired);
            }
            continue;
        }
        TsxVarType typ = prev->Typ;
        std::string typeName = prev->TypeName;
        if (typ == fvtConstructor && d->Count() >= 2) {
            // A member of what a constructor returns: an object of the class before it.
            typ = fvtClass;
            // For T.Create the constructor part is the last one, so the class name is taken from
            // the part before it.
            typeName = d->Part(d->Count() - 2)->Ref->TypeName;
        }
        // The value of what came before, when it can be known now.
        // Read once, before this part is added: a walk must not meet an unresolved part.
        bool valueRead = false;
        Variant prevValue;
        const int partsBefore = d->Count();
        auto currentValue = [&]() -> Variant {
            if (!valueRead) {
                valueRead = true;
                // A rebuild evaluates the parts so far. During the compile only a single plain
                // variable is read, since evaluating more could call script or host methods;
                // otherwise Null stands for "not known".
                if (running)
                    prevValue = d->EvaluateParts();
                else if (partsBefore == 1 && dynamic_cast<TsxVariable*>(prev))
                    prevValue = prev->GetValue();
                else
                    prevValue = Null();
            }
            return prevValue;
        };
        if (typ == fvtVariant) {
            Variant value = currentValue();
            // A Variant with no value yet gives no class to search. During the compile the whole
            // designator is stored and resolved when used; in a rebuild there is nothing left to
            // wait for.
            if (value.IsNull() || value.IsEmpty()) {
                if (running) throw Exception(SClassRequired);
                d->Finalize();
                d->Kind = dkOther; // the walk must run so that the member is resolved
                d->LateBindingXmlSource = std::make_unique<TsxXMLItem>();
                d->LateBindingXmlSource->Assign(*e);
                return d;
            }
            if (value.VType() == varDispatch) {
                // An automation object: every further step is a member that
                // its dispatch interface resolves by name when it runs.
                for (int k = i; k < e->Count(); ++k) {
                    TsxXMLItem* step = e->Items(k);
                    ErrorPos(step);
                    std::string kind = Lower(step->Name());
                    if (kind == "node" && step->GetProp("text") != "[") {
                        auto h = std::make_unique<TsxOLEHelper>(step->GetProp("text"));
                        TsxDesignatorItem* part = d->AddPart();
                        part->SourcePos = PropPos(step);
                        part->Ref = h.get();
                        scope->AddItem("", std::move(h));
                    } else if (kind == "expr" && d->Count() > 0) {
                        TsxDesignatorItem* last = d->Part(d->Count() - 1);
                        last->Add(DoExpression(step, scope));
                        last->Ref->Add(std::make_unique<TsxParamItem>("", fvtVariant, "", false, false));
                    }
                }
                d->Finalize();
                return d;
            }
            if (VarIsStr(value)) {
                // A string in a Variant is handled below like a declared string, so an index works
                // and a member name is refused.
                typ = fvtString;
            } else if (value.IsArray()) {
                if (text != "[") throw Exception(SIndexRequired);
                TsxDesignatorItem* part = d->AddPart();
                part->SourcePos = PropPos(c);
                part->Ref = scope->Find("__ArrayHelper");
                if (!part->Ref) throw Exception(SIdUndeclared + Quoted("__ArrayHelper"));
                continue;
            } else {
                TsxClassRef cls = nullptr;
                // The handle is tested before its class is read, because a Variant may hold any
                // number. During the compile such a number is postponed; a value that is no
                // number, or a failed rebuild, is an error.
                if (VarIsOrdinal(value) && framework::handles::IsValid(framework::handles::Of(value)))
                    cls = sxHandleClass(value);
                if (!cls) {
                    if (running || !VarIsOrdinal(value)) throw Exception(SClassRequired);
                    // A number that names no object yet: resolve when it is used.
                    d->Finalize();
                    d->Kind = dkOther; // the walk must run so that the member is resolved
                    d->LateBindingXmlSource = std::make_unique<TsxXMLItem>();
                    d->LateBindingXmlSource->Assign(*e);
                    return d;
                }
                typeName = cls->Name();
                // The class found during the compile is noted on the variable. A rebuild leaves it
                // alone, because the Variant may hold an object of another class next time.
                if (!running) prev->TypeName = typeName;
                typ = fvtClass;
            }
        }
        TsxDesignatorItem* part = d->AddPart();
        part->SourcePos = PropPos(c);
        if (typ == fvtString || typ == fvtChar) {
            if (text != "[") throw Exception(SStringError);
            part->Ref = scope->Find("__StringHelper");
            if (!part->Ref) throw Exception(SIdUndeclared + Quoted("__StringHelper"));
        } else if (typ == fvtClass) {
            TsxClassVariable* cls = FindClass(typeName);
            if (!cls) throw Exception(SUnknownType + Quoted(typeName));
            if (text == "[") {
                // An index directly on an object means its default property. The "[" is consumed
                // by this very node, so Flag is set here to keep the next node from being taken
                // for a missing index.
                part->Flag = true;
                part->Ref = cls->DefProperty;
                if (!part->Ref) throw Exception(sxFormatMessage(SClassError, cls->Name));
            } else {
                part->Ref = cls->Find(text);
                if (!part->Ref) {
                    // The value of the parts before this one (which is not resolved yet).
                    std::unique_ptr<TsxItemList> unresolved = d->Remove(part);
                    Variant value = currentValue();
                    d->Add(std::move(unresolved));
                    // No value or 0 means the object does not exist yet, as with a class variable
                    // that has just been declared, so its owned components cannot be searched now.
                    bool unassigned =
                        value.IsNull() || value.IsEmpty() || (VarIsOrdinal(value) && value.AsInt64() == 0);
                    // Postponing needs all of these: not running, not a rebuild, and a scope that
                    // allows late binding. Otherwise an unknown member falls through to the
                    // undeclared error, so spelling mistakes are reported early.
                    if (unassigned && !scope->IsRunning() && !running && scope->UseClassLateBinding) {
                        // Only the first part is kept, because the rebuild starts again from the
                        // stored element. The designator is typed Variant, as the member's real
                        // type is not known.
                        while (d->Count() > 1)
                            (void)d->Remove(d->Items(d->Count() - 1));
                        d->Finalize();
                        d->Typ = fvtVariant;
                        d->Kind = dkOther; // the walk must run so that the member is resolved
                        d->LateBindingXmlSource = std::make_unique<TsxXMLItem>();
                        d->LateBindingXmlSource->Assign(*e);
                        return d;
                    }
                    // A component found by name among those the object owns.
                    if (TComponent* owned = OwnedComponent(value, text)) {
                        sxRegisterClasses();
                        // The component's own class is used so that its members can be resolved
                        // next; if that class is not registered, TComponent is used and only its
                        // members are found.
                        TsxClassRef ownedClass = framework::FindClassInfo(owned->ClassName());
                        if (!ownedClass) ownedClass = sxTComponentClass();
                        auto holder = std::make_unique<TsxVariable>(text, fvtClass, ownedClass->Name());
                        // The handle is read now and kept in a read-only variable that the part
                        // owns, so this designator stays bound to the component found at this
                        // moment.
                        holder->SetValue(sxObjectToHandle(static_cast<TObject*>(owned), ownedClass));
                        holder->IsReadOnly = true;
                        part->Ref = holder.get();
                        part->OwnedRef = std::move(holder);
                        continue;
                    }
                    throw Exception(SIdUndeclared + Quoted(text));
                }
            }
        } else if (typ == fvtArray) {
            // The reference leads to the helper CreateVar made, which knows the number of
            // dimensions. The index expressions that follow attach to this part.
            part->Ref = prev->RefItem;
            if (!part->Ref) throw Exception(SArrayRequired);
        } else {
            throw Exception(SArrayRequired);
        }
    }
    if (emit == emFree) {
        if (d->Count() == 0) throw Exception(SClassRequired);
        TsxCustomVariable* last = d->Part(d->Count() - 1)->Ref;
        // Only an object, or a Variant that may hold one, can be freed. For "delete a.b" the parts
        // become a, b and Free, and Free takes its position from b.
        if (last->Typ != fvtClass && last->Typ != fvtVariant) throw Exception(SClassRequired);
        TsxClassVariable* obj = FindClass("TObject");
        TsxCustomVariable* freeMember = obj ? obj->Find("Free") : nullptr;
        if (!freeMember) throw Exception(SIdUndeclared + Quoted("Free"));
        TsxDesignatorItem* part = d->AddPart();
        part->Ref = freeMember;
        part->SourcePos = d->Part(d->Count() - 2)->SourcePos;
    }
    d->Finalize();
    // Finalize sorts the designator into a kind. A plain variable, string index or array access is
    // moved into its specialised class through Borrow; dkOther keeps the general form.
    if (d->Kind != dkOther) {
        std::unique_ptr<TsxDesignator> special;
        if (d->Kind == dkVariable)
            special = std::make_unique<TsxVariableDesignator>(scope);
        else if (d->Kind == dkStringArray)
            special = std::make_unique<TsxStringDesignator>(scope);
        else
            special = std::make_unique<TsxArrayDesignator>(scope);
        special->Borrow(d.get());
        special->NeedResult = d->NeedResult;
        d = std::move(special);
    }
    // Runs once all parts and arguments are in place. Designators that returned early skip it, and
    // their arguments are checked when the rebuild comes through here.
    CheckArguments(d.get());
    return d;
}

void TsxILParser::CheckArguments(TsxDesignator* d) {
    for (int p = 0; p < d->Count(); ++p) {
        TsxDesignatorItem* part = d->Part(p);
        TsxCustomVariable* r = part->Ref;
        if (!r || dynamic_cast<TsxDesignator*>(r)) continue;
        if (!part->SourcePos.empty()) FErrorPos = part->SourcePos;
        // Taken before defaults are added below: the last loop checks the types of written
        // arguments only, and the counts compare what the script passed.
        int argc = part->Count();
        if (argc < r->GetNumberOfRequiredParams()) throw Exception(SNotEnoughParams);
        if (argc > r->ParamCount()) throw Exception(STooManyParams);
        // Omitted arguments become constants made from the defaults. With three parameters, one of
        // them required, a call with one argument gets two added, so at run time the part has one
        // argument for each parameter.
        for (int i = argc; i < r->ParamCount(); ++i) {
            auto expr = std::make_unique<TsxExpression>(FProgram);
            expr->AddConstWithType(r->Params(i)->DefValue, r->Params(i)->Typ);
            expr->Finalize();
            part->Add(std::move(expr));
        }
        for (int i = 0; i < argc; ++i) {
            auto* arg = part->Arg(i);
            // Each argument's own position is noted first, so a mismatch points at that argument
            // and not at the call.
            if (!arg->SourcePos.empty()) FErrorPos = arg->SourcePos;
            CheckTypeCompatibility(r->Params(i), arg);
        }
    }
}

namespace {
// An expression tree is read recursively; longer expressions than this are
// refused at compile time instead of exhausting the stack when they run.
constexpr int kMaxExpressionPieces = 10000;
const char* const kTooComplex = "Expression too complex";
} // namespace

void TsxILParser::DoExpressionItems(TsxExpression* expr, TsxXMLItem* e, TsxScript* scope) {
    // The count is kept in the expression and shared by nested "expr" elements, so splitting does
    // not avoid the limit: 6000 pieces and 4001 nested ones make 10001 and are refused. Arguments
    // inside a designator are expressions with their own count.
    if ((expr->PieceCount += e->Count()) > kMaxExpressionPieces) throw Exception(kTooComplex);
    for (int i = 0; i < e->Count(); ++i) {
        TsxXMLItem* c = e->Items(i);
        ErrorPos(c);
        expr->SourcePos = FErrorPos;
        std::string kind = Lower(c->Name());
        if (kind == "op") {
            std::string t = Lower(c->GetProp("text"));
            // A closing bracket may be the last piece. Any other operator in that place has no
            // right operand and is left out.
            if (t == ")" || i != e->Count() - 1) expr->AddOperator(t);
        } else if (kind == "number" || kind == "string") {
            expr->AddConst(ParserStringToVariant(c->GetProp("text")));
        } else if (kind == "dsgn") {
            expr->AddDesignator(DoDesignator(c, scope, emNone));
        } else if (kind == "set") {
            expr->AddSet(DoSet(c, scope));
        } else if (kind == "new") {
            // Only the first child is built; emCreate makes it the class with its constructor,
            // whose result enters the expression as a value.
            if (c->Count() > 0) expr->AddDesignator(DoDesignator(c->Items(0), scope, emCreate));
        } else if (kind == "expr") {
            // A nested element makes no expression of its own: its pieces are added to the same
            // one, in order.
            DoExpressionItems(expr, c, scope);
        }
    }
}

std::unique_ptr<TsxExpression> TsxILParser::DoExpression(TsxXMLItem* e, TsxScript* scope) {
    script_detail::CheckLimits();
    auto expr = std::make_unique<TsxExpression>(FProgram);
    ErrorPos(e);
    // Saved because the pieces move both FErrorPos and expr->SourcePos; the finished expression
    // must carry its beginning.
    std::string startPos = FErrorPos;
    DoExpressionItems(expr.get(), e, scope);
    TsxPoint p0 = sxPosToPoint(e->GetProp("pos"));
    TsxPoint p1 = sxPosToPoint(e->GetProp("pos1"));
    // The script text is copied for display only when the parser still holds it. Without text, or
    // without both ends of the range, Source stays empty and the expression works all the same.
    int a = FParser->Size() > 0 ? FParser->GetPlainPosition(p0) : -1;
    int b = FParser->Size() > 0 ? FParser->GetPlainPosition(p1) : -1;
    if (a > 0 && b > 0) expr->Source = FParser->Copy(a, b);
    // Finalize returns an empty string on success and otherwise the position of the operands that
    // do not fit, which is more exact than the start of the expression.
    std::string err = expr->Finalize();
    expr->SourcePos = startPos;
    if (!err.empty()) {
        FErrorPos = err;
        throw Exception(SIncompatibleTypes);
    }
    return expr;
}

std::unique_ptr<TsxSetExpression> TsxILParser::DoSet(TsxXMLItem* e, TsxScript* scope) {
    auto set = std::make_unique<TsxSetExpression>();
    // Order carries the meaning: for [1, 3..5] the children are expr, expr, range, expr, and the
    // range marker joins the entries on either side of it.
    for (int i = 0; i < e->Count(); ++i) {
        TsxXMLItem* c = e->Items(i);
        ErrorPos(c);
        std::string kind = Lower(c->Name());
        if (kind == "expr")
            set->AddEntry(DoExpression(c, scope));
        else if (kind == "range")
            set->AddRange();
    }
    return set;
}

std::unique_ptr<TsxDesignator> TsxILParser::RebuildDesignator(TsxXMLItem* element, TsxScript* scope) {
    // The language of the program is selected again before its names are resolved. FLateRebuild
    // then makes DoDesignator read live values and throw where the first compile would have
    // postponed.
    SelectLanguage(FProgram->SyntaxType());
    FLateRebuild = true;
    return DoDesignator(element, scope, emNone);
}
