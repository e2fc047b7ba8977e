// Statements of the script run time: every statement is also a list of
// statements; control flow travels as flags on the statement's script.
#pragma once

#include <memory>
#include <string>

#include "script/sx_budget.h"
#include "script/sx_iexpression.h"

// A statement list (a block); base of every statement.
class TsxStatement : public TsxItemList {
public:
    TsxStatement(TsxScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos)
        : Program(AProgram), SourcePos(ASourcePos), UnitName(AUnitName) {}
    virtual void Execute();
    void RunLine() { Program->RunLine(UnitName, SourcePos); }
    TsxStatement* Stmt(int i) const { return static_cast<TsxStatement*>(Items(i)); }

    TsxScript* Program;
    std::string SourcePos;
    std::string UnitName;
    // Assignments (of any operator) and exits, which statement lists run
    // through their inline Run instead of the virtual Execute: one native
    // frame less per statement, which a deep recursion pays on every level
    // (returns deeper than the processor's return predictor reaches are
    // mispredicted), and one indirect call less.
    // Routine bodies and loop bodies run an if statement inline too (with
    // the statements of its branches inline, an if among them through its
    // Execute).
    enum TInlineKind : uint8_t { ikOther, ikAssignment, ikExit, ikIf };
    TInlineKind InlineKind = ikOther;

protected:
    void ExecuteChildren();
};

class TsxAssignmentStmt : public TsxStatement {
public:
    TsxAssignmentStmt(TsxScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos)
        : TsxStatement(AProgram, AUnitName, ASourcePos) {
        InlineKind = ikAssignment;
    }
    void Execute() final;
    // Execute's work, inline.
    void Run();
    void Optimize();
    std::unique_ptr<TsxDesignator> Designator;
    std::unique_ptr<TsxExpression> Expression;
    TsxCustomVariable* Var = nullptr;
    TsxCustomVariable* Expr = nullptr;
    // x = x & e made compound: the + joins texts, as the & it replaces
    // does, instead of adding "1" and 2 up to 3.
    bool StrCat = false;

protected:
    Variant Combine(const Variant& a, const Variant& b);
    int FOp = 0; // 0 plain, 1 +, 2 -, 3 *, 4 /

private:
    void Assign();
    __attribute__((noinline)) void AssignCompound();
    __attribute__((noinline)) void Settle();
    // How Run goes about it, worked out on the first run (mUnsettled until
    // then): a plain or compound assignment through the general path, or
    // on 32-bit integers first: the target an Integer or Variant variable
    // taking the integer as it is, an expression that may give one, and for
    // x op= e the + (no text joining), - or * of two integers.
    enum TMode : uint8_t { mUnsettled, mAssign, mCompound, mIntAssign, mIntAdd, mIntSub, mIntMul };
    TMode FMode = mUnsettled;
    TsxVariable* FIntTarget = nullptr;
    // Expr when it is an operator computing an integer, read through its
    // IntEval without the virtual TryInt; nullptr otherwise.
    TsxExpressionNode* FIntOp = nullptr;
    // Expr when it is an operator over two values (arithmetic over calls),
    // read through its Binary inline: no virtual call and no frame of its
    // own between a recursion's levels.
    TsxOperatorNode* FBinary = nullptr;
    // Expr when it is exactly a parameter (a routine returning its
    // argument), read without the virtual TryInt.
    TsxParamItem* FIntParam = nullptr;
    __attribute__((always_inline)) bool ExprInt(int32_t& y) {
        return FIntOp ? FIntOp->IntEval(FIntOp, y) : FIntParam ? FIntParam->PeekInt(y) : Expr->TryInt(y);
    }
    friend class TsxILParser;
};

class TsxAssignPlusStmt : public TsxAssignmentStmt {
public:
    TsxAssignPlusStmt(TsxScript* p, const std::string& u, const std::string& s) : TsxAssignmentStmt(p, u, s) {
        FOp = 1;
    }
};
class TsxAssignMinusStmt : public TsxAssignmentStmt {
public:
    TsxAssignMinusStmt(TsxScript* p, const std::string& u, const std::string& s)
        : TsxAssignmentStmt(p, u, s) {
        FOp = 2;
    }
};
class TsxAssignMulStmt : public TsxAssignmentStmt {
public:
    TsxAssignMulStmt(TsxScript* p, const std::string& u, const std::string& s) : TsxAssignmentStmt(p, u, s) {
        FOp = 3;
    }
};
class TsxAssignDivStmt : public TsxAssignmentStmt {
public:
    TsxAssignDivStmt(TsxScript* p, const std::string& u, const std::string& s) : TsxAssignmentStmt(p, u, s) {
        FOp = 4;
    }
};

class TsxCallStmt : public TsxStatement {
public:
    using TsxStatement::TsxStatement;
    void Execute() override;
    std::unique_ptr<TsxDesignator> Designator;
    std::string Modificator;

private:
    friend class TsxCppForStmt;
    void Run();
    __attribute__((noinline)) void Call();
    __attribute__((noinline)) void Step();
    // What Execute needs of Modificator and Designator, worked out on the
    // first run (both are complete by then).
    void Settle();
    bool FSettled = false;
    int8_t FStep = 0; // +1 for ++, -1 for --, 0 for a call
    TsxVariable* FIntTarget = nullptr;
};

class TsxIfStmt : public TsxStatement {
public:
    TsxIfStmt(TsxScript* p, const std::string& u, const std::string& s)
        : TsxStatement(p, u, s), ElseStmt(std::make_unique<TsxStatement>(p, u, s)) {
        InlineKind = ikIf;
    }
    void Execute() final;
    // Execute's work, inline.
    void Run();
    std::unique_ptr<TsxExpression> Condition;
    std::unique_ptr<TsxStatement> ElseStmt;
};

class TsxCaseSelector : public TsxStatement {
public:
    using TsxStatement::TsxStatement;
    bool Check(const Variant& Value) { return SetExpression->Check(Value); }
    std::unique_ptr<TsxSetExpression> SetExpression;
};

class TsxCaseStmt : public TsxStatement {
public:
    TsxCaseStmt(TsxScript* p, const std::string& u, const std::string& s)
        : TsxStatement(p, u, s), ElseStmt(std::make_unique<TsxStatement>(p, u, s)) {}
    void Execute() override;
    std::unique_ptr<TsxExpression> Condition;
    std::unique_ptr<TsxStatement> ElseStmt;
};

class TsxRepeatStmt : public TsxStatement {
public:
    using TsxStatement::TsxStatement;
    void Execute() override;
    std::unique_ptr<TsxExpression> Condition;
    bool InverseCondition = false;
};

class TsxWhileStmt : public TsxStatement {
public:
    using TsxStatement::TsxStatement;
    void Execute() override;
    std::unique_ptr<TsxExpression> Condition;
};

class TsxForStmt : public TsxStatement {
public:
    using TsxStatement::TsxStatement;
    void Execute() override;
    std::unique_ptr<TsxExpression> BeginValue, EndValue;
    bool Down = false;
    TsxVariable* Variable = nullptr;
};

class TsxVbForStmt : public TsxStatement {
public:
    using TsxStatement::TsxStatement;
    void Execute() override;
    std::unique_ptr<TsxExpression> BeginValue, EndValue, Step;
    TsxVariable* Variable = nullptr;
};

class TsxCppForStmt : public TsxStatement {
public:
    TsxCppForStmt(TsxScript* p, const std::string& u, const std::string& s)
        : TsxStatement(p, u, s), FirstStmt(std::make_unique<TsxStatement>(p, u, s)),
          SecondStmt(std::make_unique<TsxStatement>(p, u, s)) {}
    void Execute() override;
    std::unique_ptr<TsxStatement> FirstStmt, SecondStmt;
    std::unique_ptr<TsxExpression> Expression;

private:
    struct TBound;
    TBound CountedBound() const;
    template <bool Up> void RunCounted(const TBound& bound, TsxCallStmt* step);
};

class TsxTryStmt : public TsxStatement {
public:
    TsxTryStmt(TsxScript* p, const std::string& u, const std::string& s)
        : TsxStatement(p, u, s), ExceptStmt(std::make_unique<TsxStatement>(p, u, s)) {}
    void Execute() override;
    bool IsExcept = false;
    std::unique_ptr<TsxStatement> ExceptStmt;
};

class TsxBreakStmt : public TsxStatement {
public:
    using TsxStatement::TsxStatement;
    void Execute() override { Program->BreakCalled = true; }
};

class TsxContinueStmt : public TsxStatement {
public:
    using TsxStatement::TsxStatement;
    void Execute() override { Program->ContinueCalled = true; }
};

// Leaves the routine; a return with a value first runs the assignment of
// Result it was written as (Value), so a routine's last statement costs one
// step of its list instead of two. Both still report their line.
class TsxExitStmt : public TsxStatement {
public:
    TsxExitStmt(TsxScript* AProgram, const std::string& AUnitName, const std::string& ASourcePos)
        : TsxStatement(AProgram, AUnitName, ASourcePos) {
        InlineKind = ikExit;
    }
    void Execute() final { Run(); }
    __attribute__((always_inline)) void Run() {
        if (Value) {
            Value->Run();
            // An assignment sets no flag of its own script; stopping the
            // script sets Terminated.
            if (Program->Terminated) return;
        }
        RunLine();
        Program->SetExitFlag();
    }
    std::unique_ptr<TsxAssignmentStmt> Value;
};

class TsxWithStmt : public TsxStatement {
public:
    using TsxStatement::TsxStatement;
    void Execute() override;
    std::unique_ptr<TsxDesignator> Designator;
    TsxCustomVariable* Variable = nullptr;
};

// The common integer case stays short and everything else goes to an
// out-of-line step, so the common case carries none of the variants' set-up.
inline __attribute__((always_inline)) void TsxAssignmentStmt::Run() {
    RunLine();
    if (Program->Terminated) return;
    if (FMode == mUnsettled) Settle();
    const TMode mode = FMode;
    int32_t x, y;
    if (mode == mIntAssign) {
        if (ExprInt(y)) {
            FIntTarget->StoreInt(y);
            return;
        }
        Assign();
        return;
    }
    if (mode >= mIntAdd) {
        // x op= e on integers that stay within 32 bits, without variants.
        TsxVariable* target = FIntTarget;
        if (target->PeekInt(x) && ExprInt(y)) {
            const int64_t r = mode == mIntAdd   ? int64_t(x) + y
                              : mode == mIntSub ? int64_t(x) - y
                                                : int64_t(x) * y;
            if (r >= INT32_MIN && r <= INT32_MAX) {
                target->StoreInt(static_cast<int32_t>(r));
                return;
            }
        }
        AssignCompound();
        return;
    }
    if (mode == mAssign)
        Assign();
    else
        AssignCompound();
}

// The general assignment: the value read once, an integer stored as it is
// where the target takes it so.
inline __attribute__((always_inline)) void TsxAssignmentStmt::Assign() {
    int32_t y;
    Variant v;
    if (FBinary && FBinary->PlainBinary ? FBinary->Binary(y, v) : Expr->ReadValue(y, v)) {
        if (TsxVariable* target = FIntTarget) { // settled by Run, the only caller
            target->StoreInt(y);
            return;
        }
        v = Variant(y);
    }
    Var->SetValue(v);
}

namespace script_detail {

// A statement of a list run: an assignment or exit inline, with InlineIf an
// if statement too, any other through Execute.
template <bool InlineIf> inline __attribute__((always_inline)) void RunStatement(TsxStatement* stmt) {
    const TsxStatement::TInlineKind kind = stmt->InlineKind;
    if (kind == TsxStatement::ikAssignment) {
        static_cast<TsxAssignmentStmt*>(stmt)->Run();
        return;
    }
    if constexpr (InlineIf) {
        if (kind == TsxStatement::ikIf) {
            static_cast<TsxIfStmt*>(stmt)->Run();
            return;
        }
    }
    if (kind == TsxStatement::ikExit) {
        static_cast<TsxExitStmt*>(stmt)->Run();
        return;
    }
    stmt->Execute();
}

// One statement as a list runs it: its position noted first, and a failure
// in it named at the last position reached. `run` runs the statement.
template <class Run>
inline __attribute__((always_inline)) void RunNoted(TsxScript* s, const TsxStatement* stmt, Run&& run) {
    s->NoteSourcePos(stmt->SourcePos);
    try {
        run();
    } catch (const Exception&) {
        if (s->ErrorPos().empty()) s->SetErrorPos(s->LastSourcePos());
        throw;
    }
}

// The children of `list` in order, as ExecuteChildren runs them. Loops run
// their body through this once per iteration and every routine call runs
// its body through it, so it is inlined there. The flags are not looked at
// after the last child: the list ends then anyway. InlineIf: as RunStatement.
// The limits are checked after every statement, named at it: a run of
// straight-line statements, each a long call or a large copy, stops at the
// first one to end past its time limit or its budget, and a run whose last
// statement took it past either fails with that error.
template <bool InlineIf = false>
inline __attribute__((always_inline)) void RunChildren(const TsxStatement* list) {
    TsxScript* s = list->Program;
    const auto& children = list->List();
    const auto* at = children.data();
    const auto* const end = at + children.size();
    if (at == end || s->Terminated) return;
    for (;;) {
        TsxStatement* child = static_cast<TsxStatement*>(at->get());
        RunNoted(
            s, child, [child]() __attribute__((always_inline)) {
                RunStatement<InlineIf>(child);
                CheckLimits();
            });
        if (++at == end) return;
        // Break, continue, exit, or the script stopped (which also sets exit).
        if (s->RunFlags != 0) return;
    }
}

// After a loop's body: whether break or exit (or the script stopping) ends
// the loop; a continue is spent. One read of the flags and no write in the
// usual case.
inline __attribute__((always_inline)) bool LoopEnds(TsxScript* s) {
    const uint32_t flags = s->RunFlags;
    if (flags & (TsxScript::kBreakFlag | TsxScript::kExitFlag)) return true;
    if (flags & TsxScript::kContinueFlag) s->RunFlags = flags & ~TsxScript::kContinueFlag;
    return false;
}

// A plain statement list's Execute (an else branch, a loop's step), inline.
inline __attribute__((always_inline)) void RunList(const TsxStatement* list) {
    TsxScript* s = list->Program;
    if (!s->ErrorPos().empty()) s->SetErrorPos(std::string());
    RunChildren(list);
}

} // namespace script_detail

inline __attribute__((always_inline)) void TsxIfStmt::Run() {
    RunLine();
    if (Program->Terminated) return;
    if (Condition->IsTrue()) {
        script_detail::RunChildren(this);
    } else {
        script_detail::RunList(ElseStmt.get()); // a plain statement list
    }
}
