// Expressions (operator trees placed by priority), designators (name paths
// walked part by part) and set constructors of the script run time.
#pragma once

#include <memory>
#include <string>

#include "script/sx_iinterpreter.h"

class TsxXMLItem;
class TsxExpressionNode;

enum TsxOperatorType {
    opNone = 0,
    opGreat,
    opLess,
    opLessEq,
    opGreatEq,
    opNonEq,
    opEq,
    opPlus,
    opMinus,
    opOr,
    opXor,
    opMul,
    opDivFloat,
    opDivInt,
    opMod,
    opAnd,
    opShl,
    opShr,
    opLeftBracket,
    opRightBracket,
    opNot,
    opUnMinus,
    opIn,
    opIs
};

// A set or case-label list; an empty entry between two expressions marks a range.
class TsxSetExpression : public TsxCustomVariable {
public:
    TsxSetExpression();
    Variant GetValue() override;
    bool Check(const Variant& Value);
    void AddEntry(std::unique_ptr<TsxCustomVariable> e) { FEntries.push_back(std::move(e)); }
    void AddRange() { FEntries.push_back(nullptr); }
    size_t EntryCount() const { return FEntries.size(); }

private:
    std::vector<std::unique_ptr<TsxCustomVariable>> FEntries;
};

// One part of a designator: the item it names and its argument expressions.
class TsxDesignatorItem : public TsxItemList {
public:
    TsxCustomVariable* Ref = nullptr;
    std::string SourcePos;
    bool Flag = false;
    // Owned item created for this part only (a component value, an address-of text).
    std::unique_ptr<TsxCustomVariable> OwnedRef;
    TsxCustomExpression* Arg(int i) const { return static_cast<TsxCustomExpression*>(Items(i)); }
};

enum TsxDesignatorKind { dkOther = 0, dkVariable = 1, dkStringArray = 2, dkArray = 3 };

// A name path (variable, call, members, indexes) read or assigned at run time.
class TsxDesignator : public TsxCustomVariable {
public:
    explicit TsxDesignator(TsxScript* AProgram);
    ~TsxDesignator() override;
    void Finalize();
    void Borrow(TsxDesignator* ADesignator);
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
    bool TryInt(int32_t& out) override;
    bool ReadValue(int32_t& out, Variant& value) override;
    bool IsPureRead() const override;
    TsxDesignatorItem* Part(int i) const { return static_cast<TsxDesignatorItem*>(Items(i)); }
    TsxDesignatorItem* AddPart() { return AddNew(std::make_unique<TsxDesignatorItem>()); }
    // The value of the parts built so far (used while resolving late-bound members).
    Variant EvaluateParts() { return Walk(Variant(), false); }

    TsxDesignatorKind Kind = dkOther;
    TsxScript* MainProg;
    TsxScript* Program;
    TsxCustomVariable* Ref1 = nullptr;
    TsxDesignatorItem* Ref2 = nullptr;
    std::unique_ptr<TsxXMLItem> LateBindingXmlSource;

    // The item of a path that is one plain name (no arguments, nothing that
    // runs or acts on a part before it), which reading and assigning reach
    // without the walk; nullptr for any other path. Known once Finalize or
    // Borrow has made the parts complete, worked out on each use before.
    TsxCustomVariable* PlainItem() const { return FPlainKnown ? FPlain : FindPlainItem(); }
    TsxCustomVariable* FindPlainItem() const;

    // How a call of a script procedure passes its arguments, worked out on
    // the first call (everything is compiled by then): kaUnknown not yet;
    // kaGeneral through the general assignment; kaIntNode and kaIntItem one
    // argument that, when it reads as an integer (through the root node's
    // ReadInt, or TryInt of the argument), goes straight into a plain first
    // parameter.
    enum TArgPass : uint8_t { kaUnknown, kaGeneral, kaIntNode, kaIntItem };

protected:
    Variant Walk(const Variant& value, bool assign);
    Variant WalkPart(TsxDesignatorItem* part, TsxCustomVariable* prev, const Variant& prevValue, bool last,
                     const Variant& value, bool assign);
    Variant CallPart(TsxDesignatorItem* part, TsxCustomVariable* prev, const Variant& prevValue, bool last,
                     const Variant& value, bool assign);
    void LateBind();

private:
    void SettlePlainItem();
    // A call of a script procedure that is the whole path: the walk's work
    // for it without the walk.
    bool CallProc(int32_t& out, Variant& value);
    void SettleArgPass();
    TArgPass FArgPass = kaUnknown;
    TsxExpressionNode* FIntArg = nullptr;
    TsxCustomVariable* FPlain = nullptr;
    TsxProcVariable* FProc = nullptr; // the procedure of such a path, once known
    bool FPlainKnown = false;
};

class TsxVariableDesignator : public TsxDesignator {
public:
    using TsxDesignator::TsxDesignator;
    Variant GetValue() override { return RefItem->GetValue(); }
    void SetValue(const Variant& value) override { RefItem->SetValue(value); }
    bool TryInt(int32_t& out) override { return RefItem->TryInt(out); }
    bool ReadValue(int32_t& out, Variant& value) override { return RefItem->ReadValue(out, value); }
    bool IsPureRead() const override { return RefItem->IsPureRead(); }
};

class TsxStringDesignator : public TsxDesignator {
public:
    using TsxDesignator::TsxDesignator;
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
    bool TryInt(int32_t&) override { return false; }
    bool ReadValue(int32_t&, Variant& value) override {
        value = GetValue();
        return false;
    }
};

class TsxArrayDesignator : public TsxDesignator {
public:
    using TsxDesignator::TsxDesignator;
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
    bool TryInt(int32_t&) override { return false; }
    bool ReadValue(int32_t&, Variant& value) override {
        value = GetValue();
        return false;
    }

private:
    void Prepare();
};

// ---- Expression nodes -----------------------------------------------------------

class TsxExpressionNode : public TsxCustomVariable {
public:
    TsxExpressionNode() : TsxCustomVariable("", fvtVariant, "") {}
    virtual int Priority() const = 0;
    void AddNode(std::unique_ptr<TsxExpressionNode> Node);
    std::unique_ptr<TsxExpressionNode> RemoveNode(TsxExpressionNode* Node);
    std::unique_ptr<TsxExpressionNode> Left, Right;
    TsxExpressionNode* Parent = nullptr;
    // Set when the expression is finished: the node may compute a 32-bit
    // integer through TryInt (it is integer arithmetic over integer
    // constants and plain variables), which is then tried before the
    // variant operations.
    bool IntCandidate = false;
    // Where an integer candidate takes its value, so that operators read it
    // without virtual calls; set with IntCandidate. A leaf reads a variable,
    // a parameter or a constant; an operator (ilOperator) computes it
    // through IntEval.
    enum TIntLeaf : uint8_t { ilNone, ilVariable, ilParam, ilConst, ilOperator };
    TIntLeaf IntLeaf = ilNone;
    TsxCustomVariable* IntLeafItem = nullptr;
    int32_t IntLeafConst = 0;
    bool ReadInt(int32_t& out);
    // An operator's TryInt and TryCompare, made for the kinds of its two
    // operands when the expression is finished (a function per operator and
    // pair of operand kinds), so the common arithmetic runs with neither a
    // virtual call nor a switch per operand.
    using TIntEval = bool (*)(TsxExpressionNode* node, int32_t& out);
    using TCompareEval = bool (*)(TsxExpressionNode* node, bool& out);
    TIntEval IntEval = nullptr;
    TCompareEval CompareEval = nullptr;
    // The item whose ReadValue is this node's: the node itself, or for a
    // name the item it reads, one virtual call fewer for operators.
    TsxCustomVariable* ReadFrom = this;
};

// TryInt of a node, reading a leaf directly.
inline bool TsxExpressionNode::ReadInt(int32_t& out) {
    switch (IntLeaf) {
    case ilVariable:
        return static_cast<TsxVariable*>(IntLeafItem)->PeekInt(out);
    case ilParam:
        return static_cast<TsxParamItem*>(IntLeafItem)->PeekInt(out);
    case ilConst:
        out = IntLeafConst;
        return true;
    case ilOperator:
        return IntEval(this, out);
    default:
        return TryInt(out);
    }
}

class TsxOperandNode : public TsxExpressionNode {
public:
    explicit TsxOperandNode(const Variant& AValue);
    TsxOperandNode() = default;
    int Priority() const override { return 0; }
    Variant GetValue() override { return FValue; }
    void SetValue(const Variant& value) override {
        if (IsReadOnly) return;
        FValue = value;
        if (IntLeaf == ilConst) { // no longer the constant it was
            IntLeaf = ilNone;
            IntCandidate = false;
            ForgetIntEvals();
        }
    }
    bool IsPureRead() const override { return true; }
    // The operators above a constant that changed read it through the
    // general path from then on.
    void ForgetIntEvals();
    bool TryInt(int32_t& out) override {
        if (FValue.VType() != varInteger) return false;
        out = *static_cast<const int32_t*>(FValue.DataPtr());
        return true;
    }
    bool ReadValue(int32_t& out, Variant& value) override {
        if (TryInt(out)) return true;
        value = FValue;
        return false;
    }
};

class TsxDesignatorNode : public TsxOperandNode {
public:
    explicit TsxDesignatorNode(std::unique_ptr<TsxDesignator> ADesignator);
    Variant GetValue() override { return Var->GetValue(); }
    void SetValue(const Variant& value) override { Designator->SetValue(value); }
    bool TryInt(int32_t& out) override { return Var->TryInt(out); }
    bool ReadValue(int32_t& out, Variant& value) override { return Var->ReadValue(out, value); }
    bool IsPureRead() const override { return Var->IsPureRead(); }
    std::unique_ptr<TsxDesignator> Designator;
    TsxCustomVariable* Var;
};

class TsxSetNode : public TsxOperandNode {
public:
    explicit TsxSetNode(std::unique_ptr<TsxSetExpression> ASet);
    Variant GetValue() override { return SetExpression->GetValue(); }
    bool TryInt(int32_t&) override { return false; }
    bool ReadValue(int32_t&, Variant& value) override {
        value = GetValue();
        return false;
    }
    bool IsPureRead() const override { return false; }
    std::unique_ptr<TsxSetExpression> SetExpression;
};

class TsxOperatorNode : public TsxExpressionNode {
public:
    explicit TsxOperatorNode(TsxOperatorType AOp) : Op(AOp) {
        IntEval = &GeneralInt;
        CompareEval = &GeneralCompare;
    }
    // IntEval and CompareEval that read the operands through ReadInt, for
    // any kinds of operand.
    static bool GeneralInt(TsxExpressionNode* node, int32_t& out);
    static bool GeneralCompare(TsxExpressionNode* node, bool& out);
    // Chooses IntEval and CompareEval for the operands' kinds.
    void SettleEvals();
    int Priority() const override;
    Variant GetValue() override;
    bool TryInt(int32_t& out) override;
    bool ReadValue(int32_t& out, Variant& value) override;
    // Operators only combine their operands' values.
    bool IsPureRead() const override { return Left && Left->IsPureRead() && (!Right || Right->IsPureRead()); }
    // A comparison of two integer candidates: the result without variants
    // when both read as integers.
    bool TryCompare(bool& out);
    TsxOperatorType Op;
    bool OptimizeBool = false;
    bool StrCat = false;
    bool CompareCandidate = false;
    // Set with the evaluators: no integer or comparison shortcut applies
    // and the operator reads both operands as values (arithmetic over
    // calls, say), so ReadValue goes straight to the general operation.
    bool PlainBinary = false;

    // The operators that combine two operand values: both read (left
    // first), then combined; as ReadValue for PlainBinary.
    bool Binary(int32_t& out, Variant& value);

private:
    Variant Combine(const Variant& l, const Variant& r) const;
};

namespace script_detail {
// x op y for the six comparison operators.
inline bool IntCompare(TsxOperatorType op, int32_t x, int32_t y) {
    switch (op) {
    case opGreat:
        return x > y;
    case opLess:
        return x < y;
    case opLessEq:
        return x <= y;
    case opGreatEq:
        return x >= y;
    case opNonEq:
        return x != y;
    default:
        return x == y;
    }
}
// r = x op y for two 32-bit integers, as the variant operation computes it;
// false for the operators it does not cover and for a zero divisor, which
// the variant operation reports.
inline __attribute__((always_inline)) bool IntOp(TsxOperatorType op, int64_t x, int64_t y, int64_t& r) {
    switch (op) {
    case opPlus:
        r = x + y;
        return true;
    case opMinus:
        r = x - y;
        return true;
    case opMul:
        r = x * y;
        return true;
    // Both operands are 32-bit: a 32-bit division is exact and much faster
    // than a 64-bit one, except for -1, whose quotient can leave 32 bits.
    case opDivInt:
        if (y == 0) return false;
        r = y == -1 ? -x : static_cast<int32_t>(x) / static_cast<int32_t>(y);
        return true;
    case opMod:
        if (y == 0) return false;
        r = y == -1 ? 0 : static_cast<int32_t>(x) % static_cast<int32_t>(y);
        return true;
    case opAnd:
        r = x & y;
        return true;
    case opOr:
        r = x | y;
        return true;
    case opXor:
        r = x ^ y;
        return true;
    default:
        return false;
    }
}

// Both operands integers: a comparison's Boolean, or an arithmetic result in
// out (bare) when it fits 32 bits and otherwise a 64-bit integer in value (past
// 32 bits the variant operations give one too). False when the operation has
// no integer form and the general one must run.
inline __attribute__((always_inline)) bool IntBinary(TsxOperatorType Op, int32_t x, int32_t y, int32_t& out,
                                                     Variant& value, bool& bare) {
    bare = false;
    if (Op >= opGreat && Op <= opEq) {
        value = Variant(script_detail::IntCompare(Op, x, y));
        return true;
    }
    int64_t v;
    if (!IntOp(Op, x, y, v)) return false;
    if (v >= INT32_MIN && v <= INT32_MAX) {
        out = static_cast<int32_t>(v);
        bare = true;
    } else {
        value = Variant(static_cast<long long>(v));
    }
    return true;
}

} // namespace script_detail

// Integer comparisons are tried on every condition of every loop: inline.
inline __attribute__((always_inline)) bool TsxOperatorNode::TryCompare(bool& out) {
    return CompareCandidate && CompareEval(this, out);
}

inline __attribute__((always_inline)) bool TsxOperatorNode::Binary(int32_t& out, Variant& value) {
    // Operands are read left to right: either may call a function with side effects.
    int32_t x, y;
    Variant& l = value; // the result's variant holds the left operand meanwhile
    const bool lBare = Left->ReadFrom->ReadValue(x, l); // the integer is in x only
    if (lBare) {
        // Integer on the left, the common case: the result's variant is free
        // for the right operand, and no variant of its own is needed.
        Variant& r = value;
        const bool rBare = Right->ReadFrom->ReadValue(y, r);
        if (rBare || (r.VType() == varInteger && (y = *static_cast<const int32_t*>(r.DataPtr()), true))) {
            bool bare;
            if (script_detail::IntBinary(Op, x, y, out, value, bare)) return bare;
        }
        Variant right = rBare ? Variant(y) : std::move(r);
        value = Combine(Variant(x), right);
        return false;
    }
    Variant r;
    const bool rBare = Right->ReadFrom->ReadValue(y, r);
    const bool lInt =
        lBare || (l.VType() == varInteger && (x = *static_cast<const int32_t*>(l.DataPtr()), true));
    const bool rInt =
        rBare || (r.VType() == varInteger && (y = *static_cast<const int32_t*>(r.DataPtr()), true));
    if (lInt && rInt) {
        bool bare;
        if (script_detail::IntBinary(Op, x, y, out, value, bare)) return bare;
    }
    if (lBare) l = Variant(x);
    if (rBare) r = Variant(y);
    value = Combine(l, r);
    return false;
}

// An expression: a tree built one operand or operator at a time.
class TsxExpression : public TsxCustomExpression {
public:
    explicit TsxExpression(TsxScript* AScript);
    void AddConst(const Variant& AValue);
    void AddConstWithType(const Variant& AValue, TsxVarType aTyp);
    void AddDesignator(std::unique_ptr<TsxDesignator> ADesignator);
    void AddSet(std::unique_ptr<TsxSetExpression> ASet);
    void AddOperand(std::unique_ptr<TsxExpressionNode> Node);
    void AddOperator(const std::string& Op);
    std::string Finalize();
    std::string Optimize(TsxDesignator* Designator);
    TsxCustomVariable* SingleItem();
    Variant GetValue() override { return FRoot->GetValue(); }
    void SetValue(const Variant& value) override;
    bool TryInt(int32_t& out) override { return FRoot->ReadInt(out); }
    bool ReadValue(int32_t& out, Variant& value) override { return FRoot->ReadValue(out, value); }
    bool IsPureRead() const override { return FRoot->IsPureRead(); }
    // The value as a condition: the value converted to Boolean.
    __attribute__((always_inline)) bool IsTrue() {
        bool b;
        if (FCompareRoot && FCompareRoot->CompareEval(FCompareRoot, b)) return b;
        return ValueIsTrue();
    }
    TsxExpressionNode* Node() const { return FRoot.get(); }
    // The root when it is an integer comparison, as IsTrue tries it first.
    TsxOperatorNode* CompareRoot() const { return FCompareRoot; }

    TsxScript* Script;
    std::string Source;
    int PieceCount = 0; // operands and operators added while building

private:
    bool ValueIsTrue();
    std::unique_ptr<TsxExpressionNode> FRoot;
    TsxExpressionNode* FCurNode;
    // The root, when it is an integer comparison (a candidate); forgotten
    // when the root is replaced.
    TsxOperatorNode* FCompareRoot = nullptr;
};
