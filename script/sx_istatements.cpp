// Execution of statements: flags on the script carry break, continue,
// exit and terminate instead of unwinding the native stack.
#include "script/sx_istatements.h"
#include "script/detail/sx_sizes.h"
#include "script/sx_budget.h"
#include "script/sx_timelimit.h"

#include <typeinfo>

#include "framework/Text.h"
#include "platform/ScopeExit.h"

void TsxStatement::ExecuteChildren() {
    script_detail::RunChildren(this);
}

void TsxStatement::Execute() {
    script_detail::RunList(this);
}

// ---- Assignments ------------------------------------------------------------------

void TsxAssignmentStmt::Optimize() {
    FMode = mUnsettled;
    Var = Designator->Kind == dkVariable ? Designator->RefItem : Designator.get();
    TsxCustomVariable* single = Expression->SingleItem();
    // A name that is a plain variable or parameter reads as that item.
    if (single && typeid(*single) == typeid(TsxDesignator)) {
        auto* d = static_cast<TsxDesignator*>(single);
        TsxCustomVariable* r = d->LateBindingXmlSource ? nullptr : d->PlainItem();
        if (r && (r->ItemKind & (TsxCustomVariable::ikVariable | TsxCustomVariable::ikParam))) single = r;
    }
    // The expression reads as its root node does: read the root directly.
    Expr = single ? single : Expression->Node();
}

Variant TsxAssignmentStmt::Combine(const Variant& a, const Variant& b) {
    switch (FOp) {
    case 1:
        if (StrCat) return script_detail::JoinTexts(VarToStr(a), VarToStr(b));
        script_detail::CheckJoin(a, b);
        return VarAdd(a, b);
    case 2:
        return VarSub(a, b);
    case 3:
        return VarMul(a, b);
    default:
        return VarDiv(a, b);
    }
}

// The variable behind `v` when assigning it a 32-bit integer stores that
// integer unchanged (no conversion to another kind, not read-only).
static TsxVariable* IntTarget(TsxCustomVariable* v) {
    if (!(v->ItemKind & TsxCustomVariable::ikVariable) ||
        (v->ItemKind & TsxCustomVariable::ikStringVariable) || v->IsReadOnly ||
        (v->Typ != fvtInt && v->Typ != fvtVariant))
        return nullptr;
    return static_cast<TsxVariable*>(v);
}

void TsxAssignmentStmt::Settle() {
    // Var and Expr are complete once Optimize has run.
    FIntTarget = IntTarget(Var);
    auto* op = dynamic_cast<TsxOperatorNode*>(Expr);
    const bool tryInt = !op || op->IntCandidate; // an operator that is no candidate never gives one
    FIntOp = op && op->IntLeaf == TsxExpressionNode::ilOperator ? op : nullptr;
    FBinary = op && op->PlainBinary ? op : nullptr;
    FIntParam = typeid(*Expr) == typeid(TsxParamItem) ? static_cast<TsxParamItem*>(Expr) : nullptr;
    if (FOp == 0)
        FMode = FIntTarget && tryInt ? mIntAssign : mAssign;
    else if (FIntTarget && FOp >= 1 && FOp <= 3 && !StrCat && tryInt)
        FMode = FOp == 1 ? mIntAdd : FOp == 2 ? mIntSub : mIntMul;
    else
        FMode = mCompound;
}

void TsxAssignmentStmt::Execute() {
    Run();
}

void TsxAssignmentStmt::AssignCompound() {
    // Text appended to a String variable in place instead of copying the
    // text out, joining and copying it back. Only when reading the
    // expression runs nothing, which could otherwise change the variable
    // after the moment it is read.
    if ((Var->ItemKind & TsxCustomVariable::ikStringVariable) && FOp == 1 && !Var->OnGetVarValue &&
        Var->Typ == fvtString && Expr->IsPureRead()) {
        Variant b = Expr->GetValue();
        if (b.VType() == varUString || b.VType() == varOleStr) {
            std::string& text = static_cast<TsxStringVariable*>(Var)->Str;
            script_detail::CheckTextSize(text.size() + b.TextRef().size());
            text += b.TextRef();
            return;
        }
        Var->SetValue(Combine(Var->GetValue(), b));
        return;
    }
    // The same for text held by a Variant variable (undeclared names in
    // BasicScript and JScript are Variants).
    if (FOp == 1 && typeid(*Var) == typeid(TsxVariable) && Var->Typ == fvtVariant && Expr->IsPureRead()) {
        Variant b = Expr->GetValue();
        auto* v = static_cast<TsxVariable*>(Var);
        if (b.VType() == varUString || b.VType() == varOleStr) {
            script_detail::CheckTextSize(v->HeldTextSize() + b.TextRef().size());
            if (v->AppendText(b.TextRef())) return;
        }
        Var->SetValue(Combine(Var->GetValue(), b));
        return;
    }
    Variant a = Var->GetValue();
    Var->SetValue(Combine(a, Expr->GetValue()));
}

void TsxCallStmt::Execute() {
    Run();
}

// Execute's work; inline where a C-style loop runs its ++ or -- step.
inline __attribute__((always_inline)) void TsxCallStmt::Run() {
    RunLine();
    if (Program->Terminated) return;
    if (!FSettled) Settle();
    if (FStep == 0) {
        Designator->NeedResult = false;
        Call();
        return;
    }
    int32_t x;
    if (FIntTarget && FIntTarget->PeekInt(x)) {
        const int64_t r = int64_t(x) + FStep;
        if (r >= INT32_MIN && r <= INT32_MAX) {
            FIntTarget->StoreInt(static_cast<int32_t>(r));
            return;
        }
    }
    Step();
}

void TsxCallStmt::Settle() {
    FStep = Modificator.empty() ? 0 : Modificator == "+" ? 1 : -1;
    // A name resolved late is another designator once resolved: known only then.
    if (Designator->LateBindingXmlSource) {
        FIntTarget = nullptr;
        return;
    }
    FIntTarget = Designator->Kind == dkVariable ? IntTarget(Designator->RefItem) : nullptr;
    FSettled = true;
}

void TsxCallStmt::Call() {
    int32_t x;
    Variant v;
    Designator->ReadValue(x, v); // the result is dropped
}

void TsxCallStmt::Step() {
    if (Modificator == "+") {
        Designator->SetValue(VarAdd(Designator->GetValue(), Variant(1)));
    } else {
        Designator->SetValue(VarSub(Designator->GetValue(), Variant(1)));
    }
}

// ---- Conditionals --------------------------------------------------------------------

void TsxIfStmt::Execute() {
    Run();
}

void TsxCaseStmt::Execute() {
    Variant value = Condition->GetValue();
    RunLine();
    if (Program->Terminated) return;
    for (int i = 0; i < Count(); ++i) {
        auto* sel = static_cast<TsxCaseSelector*>(Items(i));
        if (sel->Check(value)) {
            sel->Execute();
            return;
        }
    }
    ElseStmt->Execute();
}

// ---- Loops -------------------------------------------------------------------------

void TsxRepeatStmt::Execute() {
    RunLine();
    TsxScript* s = Program;
    if (s->Terminated) return;
    for (;;) {
        script_detail::CheckLimits();
        script_detail::RunChildren(this);
        if (script_detail::LoopEnds(s)) break;
        bool cond = Condition->IsTrue();
        if (cond == !InverseCondition) break;
    }
    s->RunFlags &= ~TsxScript::kBreakFlag;
}

void TsxWhileStmt::Execute() {
    RunLine();
    TsxScript* s = Program;
    if (s->Terminated) return;
    for (;;) {
        script_detail::CheckLimits();
        if (!Condition->IsTrue()) break;
        script_detail::RunChildren(this);
        if (script_detail::LoopEnds(s)) break;
    }
    s->RunFlags &= ~TsxScript::kBreakFlag;
}

void TsxForStmt::Execute() {
    int32_t b, e;
    {
        platform::ScopeExit cleanup([&] { RunLine(); });
        b = BeginValue->GetValue().AsInteger();
        e = EndValue->GetValue().AsInteger();
    }
    TsxScript* s = Program;
    if (s->Terminated) return;
    if ((!Down && b <= e) || (Down && b >= e)) {
        const int64_t count = Down ? static_cast<int64_t>(b) - e + 1 : static_cast<int64_t>(e) - b + 1;
        // Counted in 64 bits: one step past the last value stays defined.
        const int64_t by = Down ? -1 : 1;
        int64_t i = b;
        for (int64_t k = 0; k < count; ++k, i += by) {
            script_detail::CheckLimits();
            Variable->StoreInt(static_cast<int32_t>(i));
            script_detail::RunChildren(this);
            if (script_detail::LoopEnds(s)) break;
        }
    }
    s->RunFlags &= ~TsxScript::kBreakFlag;
}

void TsxVbForStmt::Execute() {
    Variant b = BeginValue->GetValue();
    Variant e = EndValue->GetValue();
    Variant step = Step ? Step->GetValue() : Variant(1);
    bool negative = step < Variant(0);
    RunLine();
    TsxScript* s = Program;
    if (s->Terminated) return;
    if (b.VType() == varInteger && e.VType() == varInteger && step.VType() == varInteger) {
        // Whole numbers, the usual case: counted without variants.
        const int64_t last = e.AsInteger(), by = step.AsInteger();
        for (int64_t i = b.AsInteger(); negative ? i >= last : i <= last; i += by) {
            script_detail::CheckLimits();
            if (i >= INT32_MIN && i <= INT32_MAX)
                Variable->StoreInt(static_cast<int32_t>(i));
            else
                Variable->StoreRaw(Variant(static_cast<long long>(i)));
            script_detail::RunChildren(this);
            if (script_detail::LoopEnds(s)) break;
        }
        s->RunFlags &= ~TsxScript::kBreakFlag;
        return;
    }
    Variant i = b;
    while (negative ? i >= e : i <= e) {
        script_detail::CheckLimits();
        Variable->StoreRaw(i);
        script_detail::RunChildren(this);
        if (script_detail::LoopEnds(s)) break;
        i = VarAdd(i, step);
    }
    s->RunFlags &= ~TsxScript::kBreakFlag;
}

// The usual C-style loop counts an integer variable against an integer
// constant (i < 10, i >= 0): its condition as a bound the variable must stay
// below (Up) or above, or nothing (Counter null) for any other condition.
struct TsxCppForStmt::TBound {
    TsxOperatorNode* Cmp = nullptr;
    TsxVariable* Counter = nullptr;
    TsxExpressionNode::TCompareEval Eval = nullptr;
    int64_t Limit = 0;
    bool Up = true;
};

TsxCppForStmt::TBound TsxCppForStmt::CountedBound() const {
    TBound b;
    TsxOperatorNode* cmp = Expression->CompareRoot();
    if (!cmp || !cmp->Left || !cmp->Right || cmp->Left->IntLeaf != TsxExpressionNode::ilVariable ||
        cmp->Right->IntLeaf != TsxExpressionNode::ilConst)
        return b;
    const int64_t c = cmp->Right->IntLeafConst;
    switch (cmp->Op) {
    case opLess:
        b.Limit = c;
        break;
    case opLessEq:
        b.Limit = c + 1;
        break;
    case opGreat:
        b.Up = false;
        b.Limit = c;
        break;
    case opGreatEq:
        b.Up = false;
        b.Limit = c - 1;
        break;
    default:
        return b;
    }
    b.Cmp = cmp;
    b.Counter = static_cast<TsxVariable*>(cmp->Left->IntLeafItem);
    // The evaluator the operator has now: a constant that changes makes the
    // operator drop it, and the bound with it.
    b.Eval = cmp->CompareEval;
    return b;
}

// The loop of Execute for a counter that the condition bounds and a lone ++
// or -- steps (for (i = 0; i < n; i++)), with nothing else to decide on each
// turn: the same steps in the same order.
template <bool Up> void TsxCppForStmt::RunCounted(const TBound& bound, TsxCallStmt* step) {
    TsxScript* s = Program;
    TsxVariable* const counter = bound.Counter;
    TsxOperatorNode* const cmp = bound.Cmp;
    const TsxExpressionNode::TCompareEval eval = bound.Eval;
    const int64_t limit = bound.Limit;
    const int32_t by = step->FStep;
    // x holds the value the step just stored in the counter, which the
    // condition reads as it is: nothing runs between the two.
    bool stepped = false;
    int32_t x = 0;
    for (;;) {
        script_detail::CheckLimits();
        if (cmp->CompareEval == eval && (stepped || counter->PeekInt(x))) {
            if (Up ? x >= limit : x <= limit) break;
        } else if (!Expression->IsTrue()) {
            break;
        }
        stepped = false;
        script_detail::RunChildren(this);
        // LoopEnds, with the flags read once for the step's test too.
        const uint32_t flags = s->RunFlags;
        if (flags & (TsxScript::kBreakFlag | TsxScript::kExitFlag)) break;
        if (flags & TsxScript::kContinueFlag) s->RunFlags = flags & ~TsxScript::kContinueFlag;
        // The increment list's Execute, and what step->Run does for an
        // integer, past the report.
        if (!s->ErrorPos().empty()) s->SetErrorPos(std::string());
        if (flags & TsxScript::kTerminatedFlag) continue;
        s->NoteSourcePos(step->SourcePos);
        step->RunLine();
        if (s->Terminated) continue;
        int32_t v;
        if (counter->PeekInt(v)) {
            const int64_t r = int64_t(v) + by;
            if (r >= INT32_MIN && r <= INT32_MAX) {
                x = static_cast<int32_t>(r);
                counter->StoreInt(x);
                stepped = true;
                continue;
            }
        }
        script_detail::RunNoted(s, step, [step] { step->Step(); });
    }
}

void TsxCppForStmt::Execute() {
    RunLine();
    TsxScript* s = Program;
    if (s->Terminated) return;
    FirstStmt->Execute();
    TsxCallStmt* step = nullptr;
    if (auto* only = SecondStmt->Count() == 1 ? SecondStmt->Stmt(0) : nullptr;
        only && typeid(*only) == typeid(TsxCallStmt) && !static_cast<TsxCallStmt*>(only)->Modificator.empty())
        step = static_cast<TsxCallStmt*>(only);
    const TBound bound = CountedBound();
    // A ++ or -- of an Integer or Variant variable: settled here once, and
    // run below without the statement's own checks.
    if (step && !step->FSettled) step->Settle();
    TsxVariable* const counter = step && step->FSettled ? step->FIntTarget : nullptr;
    const int32_t by = step ? step->FStep : 0;
    // The value the step just stored in the bound's counter, which the
    // condition reads as it is: nothing runs between the two.
    const bool stepIsBound = counter && counter == bound.Counter;
    if (stepIsBound && !s->Terminated) {
        if (bound.Up)
            RunCounted<true>(bound, step);
        else
            RunCounted<false>(bound, step);
        s->RunFlags &= ~TsxScript::kBreakFlag;
        return;
    }
    bool stepped = false;
    int32_t next = 0;
    if (!s->Terminated) {
        for (;;) {
            script_detail::CheckLimits();
            int32_t x;
            if (bound.Counter && bound.Cmp->CompareEval == bound.Eval &&
                (stepped ? (x = next, true) : bound.Counter->PeekInt(x))) {
                if (bound.Up ? x >= bound.Limit : x <= bound.Limit) break;
            } else if (!Expression->IsTrue()) {
                break;
            }
            stepped = false;
            script_detail::RunChildren(this);
            if (script_detail::LoopEnds(s)) break;
            // The increment is a plain statement list; a lone ++ or -- runs
            // without the list walk.
            if (!step) {
                script_detail::RunList(SecondStmt.get());
            } else {
                if (!s->ErrorPos().empty()) s->SetErrorPos(std::string());
                if (s->Terminated) continue;
                if (counter) {
                    // What step->Run does for an integer, past the report.
                    s->NoteSourcePos(step->SourcePos);
                    step->RunLine();
                    if (s->Terminated) continue;
                    int32_t x;
                    if (counter->PeekInt(x)) {
                        const int64_t r = int64_t(x) + by;
                        if (r >= INT32_MIN && r <= INT32_MAX) {
                            next = static_cast<int32_t>(r);
                            counter->StoreInt(next);
                            stepped = stepIsBound;
                            continue;
                        }
                    }
                    script_detail::RunNoted(s, step, [step] { step->Step(); });
                } else {
                    script_detail::RunNoted(s, step, [step] { step->Run(); });
                }
            }
        }
    }
    s->RunFlags &= ~TsxScript::kBreakFlag;
}

// ---- Try --------------------------------------------------------------------------

void TsxTryStmt::Execute() {
    RunLine();
    TsxScript* s = Program;
    if (s->Terminated) return;
    if (IsExcept) {
        std::string className, message;
        bool caught = false;
        try {
            ExecuteChildren();
        } catch (const EsxLimit&) {
            throw; // the host stopped the script: not the script's to handle
        } catch (const Exception& e) {
            caught = true;
            className = e.ClassName();
            message = e.Message();
        }
        if (caught) {
            s->SetVariables("ExceptionClassName", Variant(className));
            s->SetVariables("ExceptionMessage", Variant(message));
            s->SetErrorPos(s->LastSourcePos());
            ExceptStmt->Execute();
        }
        return;
    }
    // The finally block is script code: an error it raises replaces the one
    // already unwinding, as the language has it, so this is deliberately not
    // a scope guard (a guard keeps the first error).
    auto runFinally = [&] {
        const bool exitCalled = s->ExitCalled;
        s->ExitCalled = false;
        ExceptStmt->Execute();
        s->ExitCalled = exitCalled;
    };
    try {
        ExecuteChildren();
    } catch (...) {
        runFinally();
        throw;
    }
    runFinally();
}

void TsxWithStmt::Execute() {
    ExecuteChildren();
    Variable->SetValue(Designator->GetValue());
}
