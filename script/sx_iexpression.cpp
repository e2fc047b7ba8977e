// Expression trees, designator walks and set constructors.
#include "script/sx_iexpression.h"

#include <type_traits>
#include <typeinfo>

#include "framework/Reflection.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "script/detail/sx_procrun.h"
#include "script/detail/sx_sizes.h"
#include "script/detail/sx_text.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iilparser.h"
#include "script/sx_itools.h"
#include "script/sx_xml.h"

// ---- Sets -------------------------------------------------------------------------

TsxSetExpression::TsxSetExpression() : TsxCustomVariable("", fvtVariant, "") {}

// Evaluates compiled script expressions: set constructors, designator paths and operator trees.
// While compiling, TsxExpression hangs nodes under a placeholder root by operator priority;
// Finalize then drops the placeholder, types the tree and marks the nodes that can work on 32-bit
// integers. When run, ReadValue returns true with an integer in its first argument, or false with
// a Variant in its second, and the integer evaluators leave the work to Variant operations when an
// operand or result does not fit. A designator reads one plain item, calls one script routine, or
// walks its parts, each acting on the value before it.
Variant TsxSetExpression::GetValue() {
    if (FEntries.empty()) return VarArrayCreate({0, -1}, varVariant);
    Variant arr = VarArrayCreate({0, static_cast<int>(FEntries.size()) - 1}, varVariant);
    // Each entry may copy a long text: the limits are checked after each,
    // not only once the statement is over.
    for (size_t i = 0; i < FEntries.size(); ++i) {
        // A missing entry becomes Null and marks a range between its neighbours: [1..5, 8] gives
        // 1, Null, 5, 8, the layout InArray expects.
        VarArrayPut(arr, FEntries[i] ? FEntries[i]->GetValue() : Null(), {static_cast<int>(i)});
        script_detail::CheckLimits();
    }
    return arr;
}

// Tests membership without building the array, and evaluates entries only until one matches. A
// null entry between two others marks an inclusive range: with entries 1, null, 5, 8, the value 3
// matches the first three together, and 8 matches the last one after they have been passed over.
bool TsxSetExpression::Check(const Variant& Value) {
    for (size_t i = 0; i < FEntries.size(); ++i) {
        if (!FEntries[i]) continue;
        if (i + 2 < FEntries.size() + 1 && i + 1 < FEntries.size() && !FEntries[i + 1] &&
            i + 2 < FEntries.size()) {
            Variant lo = FEntries[i]->GetValue();
            Variant hi = FEntries[i + 2]->GetValue();
            if (Value >= lo && Value <= hi) return true;
            // Two here and one from the loop pass the low end, the marker and the high end.
            i += 2;
            continue;
        }
        if (Value == FEntries[i]->GetValue()) return true;
    }
    return false;
}

// ---- Designators ----------------------------------------------------------------------

static TsxScript* FindMainProg(TsxScript* s) {
    // Climbs from the script through its parents to the one marked as main program. When none is
    // marked, the script it started from is used.
    for (TsxScript* p = s; p; p = p->Parent())
        if (p->MainProg) return p;
    return s;
}

TsxDesignator::TsxDesignator(TsxScript* AProgram)
    : TsxCustomVariable("", fvtVariant, ""), MainProg(FindMainProg(AProgram)), Program(AProgram) {
    ItemKind |= ikDesignator;
    // AProgram may be a nested script, so it takes over the main program's setting and both treat
    // late binding alike.
    AProgram->UseClassLateBinding = MainProg->UseClassLateBinding;
}

TsxDesignator::~TsxDesignator() = default;

// To be called once the parts are in place. The path takes its type and read-only state from the
// last part, and Kind records whether it has one of three simple shapes: a lone variable, one
// character of a string variable, or an element of an array variable. Other paths stay dkOther.
void TsxDesignator::Finalize() {
    SettlePlainItem();
    if (Count() == 0) return;
    TsxCustomVariable* last = Part(Count() - 1)->Ref;
    Typ = last->Typ;
    TypeName = last->TypeName;
    IsReadOnly = last->IsReadOnly;
    // A constructor yields an object of the class named just before it, so for a path like
    // TFont.Create the type name comes from the first of the two parts.
    if (last->Typ == fvtConstructor && Count() >= 2) {
        Typ = fvtClass;
        TypeName = Part(Count() - 2)->Ref->TypeName;
    }
    Kind = dkOther;
    TsxCustomVariable* first = Part(0)->Ref;
    if (Count() == 1 && dynamic_cast<TsxVariable*>(first)) {
        Kind = dkVariable;
        RefItem = first;
    } else if (Count() == 2 && dynamic_cast<TsxStringVariable*>(first) && Part(1)->Count() == 1 &&
               dynamic_cast<TsxStringHelper*>(Part(1)->Ref)) {
        // Keeps the string variable in RefItem and the single index expression in Ref1, where
        // TsxStringDesignator picks them up with static casts.
        Kind = dkStringArray;
        RefItem = first;
        Ref1 = Part(1)->Arg(0);
    } else if (Count() == 2 && dynamic_cast<TsxVariable*>(first) && first->Typ == fvtArray &&
               dynamic_cast<TsxArrayHelper*>(Part(1)->Ref) && Part(1)->Ref == first->RefItem) {
        // Ref1 is the array's own helper and Ref2 the part that holds the index expressions;
        // TsxArrayDesignator::Prepare brings the two together.
        Kind = dkArray;
        RefItem = first;
        Ref1 = first->RefItem;
        Ref2 = Part(1);
    }
}

// Takes over the parts of a newly built designator while this object keeps its address, so nodes
// that point here remain valid. The part lists are swapped, so ADesignator leaves with the old
// parts, and its shortcuts are cleared because they described the parts it gave away.
void TsxDesignator::Borrow(TsxDesignator* ADesignator) {
    List().swap(ADesignator->List());
    Kind = ADesignator->Kind;
    Ref1 = ADesignator->Ref1;
    Ref2 = ADesignator->Ref2;
    Typ = ADesignator->Typ;
    TypeName = ADesignator->TypeName;
    IsReadOnly = ADesignator->IsReadOnly;
    RefItem = ADesignator->RefItem;
    // The shortcuts point into the part list, so they have to be worked out again after the swap.
    SettlePlainItem();
    ADesignator->FPlainKnown = false;
    ADesignator->FProc = nullptr;
}

// Builds the path from its stored XML on the first run, when the objects it names can be looked
// at, and then takes over the result. The XML is moved out before parsing, so later runs find none
// and go straight on.
void TsxDesignator::LateBind() {
    if (!LateBindingXmlSource) return;
    std::unique_ptr<TsxXMLItem> source = std::move(LateBindingXmlSource);
    // A site that could not be bound (its object freed, say) tries again on
    // its next run instead of reading what the parts before it left.
    platform::ScopeFail retry([&] { LateBindingXmlSource = std::move(source); });
    TsxILParser parser(MainProg);
    std::unique_ptr<TsxDesignator> fresh = parser.RebuildDesignator(source.get(), Program);
    Borrow(fresh.get());
}

// Works out once which shortcut the path allows, so that reads need not test its parts each time.
// How the argument is passed goes back to unknown and is settled at the next call.
void TsxDesignator::SettlePlainItem() {
    FPlain = FindPlainItem();
    FPlainKnown = true;
    FProc = nullptr;
    FArgPass = kaUnknown;
    FIntArg = nullptr;
    if (Count() == 1 && Part(0)->Ref && (Part(0)->Ref->ItemKind & ikProc))
        FProc = static_cast<TsxProcVariable*>(Part(0)->Ref);
}

// A plain item is a single part without arguments that can be read directly. Helpers are left out
// because they need the object before them, which CallPart hands over, and routines because a call
// may have to save locals first.
TsxCustomVariable* TsxDesignator::FindPlainItem() const {
    if (Count() != 1) return nullptr;
    TsxDesignatorItem* part = Part(0);
    if (part->Count() != 0) return nullptr;
    TsxCustomVariable* r = part->Ref;
    // An item with parameters may still receive default arguments.
    if (!r || r->ParamCount() != 0 || (r->ItemKind & (ikDesignator | ikProc | ikHelper))) return nullptr;
    return r;
}

// The arguments of `part` assigned to the parameters of `r`, every argument
// read before the first is assigned; arguments past the parameters are read
// only. A parameter stores a 32-bit integer as it is.
static void AssignArguments(TsxDesignatorItem* part, TsxCustomVariable* r) {
    const int argc = part->Count();
    const int paramc = r->ParamCount();
    // With no parameters to fill, the arguments are not evaluated here at all.
    if (paramc <= 0 || argc <= 0) return;
    if (r->IsMacro) {
        // A macro takes the source texts of its arguments.
        std::vector<Variant> args;
        args.reserve(static_cast<size_t>(argc));
        for (int i = 0; i < argc; ++i) {
            auto* ex = dynamic_cast<TsxExpression*>(part->Arg(i));
            args.push_back(Variant(ex ? ex->Source : std::string()));
        }
        // More arguments than parameters are possible, and the reverse, so the loop stops at the
        // shorter of the two.
        for (int i = 0; i < argc && i < paramc; ++i)
            r->Params(i)->SetValue(args[static_cast<size_t>(i)]);
        return;
    }
    // SetInt is used only on an item that is exactly a TsxParamItem. A derived class may do more
    // in SetValue than store the number, so it gets a Variant.
    const auto put = [r](int i, bool isInt, int32_t n, const Variant& v) {
        TsxParamItem* param = r->Params(i);
        if (!isInt)
            param->SetValue(v);
        else if (typeid(*param) == typeid(TsxParamItem))
            param->SetInt(n);
        else
            param->SetValue(Variant(n));
    };
    // A single argument can be read and assigned at once, because there is no other parameter that
    // reading it could disturb.
    if (argc == 1) {
        TsxParamItem* param = r->Params(0);
        const bool plain = typeid(*param) == typeid(TsxParamItem);
        int32_t n;
        if (plain && part->Arg(0)->TryInt(n)) { // no variant to build for integer arithmetic
            param->SetInt(n);
            return;
        }
        // TryInt may have failed just before, and the argument is then read afresh here. A failing
        // TryInt must therefore have no effect of its own.
        Variant v;
        const bool isInt = part->Arg(0)->ReadValue(n, v);
        put(0, isInt, n, v);
        return;
    }
    // Most calls pass a few arguments: those are held here, not on the heap.
    constexpr int kInline = 4;
    struct Arg {
        int32_t N = 0;
        bool IsInt = false;
        Variant V;
    };
    // Up to four arguments stay in this array; from the fifth on the vector holds them all, and
    // args points to whichever is in use.
    Arg inlineArgs[kInline];
    std::vector<Arg> heapArgs;
    Arg* args = inlineArgs;
    if (argc > kInline) {
        heapArgs.resize(static_cast<size_t>(argc));
        args = heapArgs.data();
    }
    // As a set's entries: each argument may copy a long text.
    for (int i = 0; i < argc; ++i) {
        args[i].IsInt = part->Arg(i)->ReadValue(args[i].N, args[i].V);
        script_detail::CheckLimits();
    }
    // Parameters belong to the routine, not to one call. In f(1, f(2, 3)) the inner call stores 2
    // and 3 in the same items, so a 1 stored before it ran would be lost.
    for (int i = 0; i < argc && i < paramc; ++i)
        put(i, args[i].IsInt, args[i].N, args[i].V);
}

// Decides once how CallProc passes the argument. The direct integer forms need exactly one
// argument, a routine that is no macro, and a first parameter that is exactly a TsxParamItem;
// everything else goes through AssignArguments. FIntArg borrows a node of the argument's tree and
// is cleared when the parts change.
void TsxDesignator::SettleArgPass() {
    TsxProcVariable* proc = FProc;
    TsxDesignatorItem* part = Part(0);
    FIntArg = nullptr;
    FArgPass = kaGeneral;
    if (part->Count() != 1 || proc->ParamCount() == 0 || proc->IsMacro) return;
    if (const auto* first = proc->Params(0); typeid(*first) != typeid(TsxParamItem)) return;
    // An expression reads as its root node.
    TsxCustomExpression* arg = part->Arg(0);
    if (typeid(*arg) == typeid(TsxExpression)) {
        FIntArg = static_cast<TsxExpression*>(arg)->Node();
        FArgPass = kaIntNode;
    } else {
        FArgPass = kaIntItem;
    }
}

// The call of a script routine with its arguments in, and var parameters
// back into the arguments. `Nested`: the call runs inline, for a call made
// while the routine runs (a recursion, within the outermost call's stack guard).
template <bool Nested>
static inline __attribute__((always_inline)) bool
Invoke(TsxProcVariable* proc, TsxDesignatorItem* part, TsxDesignator::TArgPass pass,
       TsxExpressionNode* intArg, bool needResult, bool noVarParams, int32_t& out, Variant& value) {
    // One argument of integer arithmetic, the most common call, inline.
    int32_t n;
    // An argument of arithmetic (n - 1) computes through its IntEval directly.
    if ((pass == TsxDesignator::kaIntNode &&
         (intArg->IntLeaf == TsxExpressionNode::ilOperator ? intArg->IntEval(intArg, n)
                                                           : intArg->ReadInt(n))) ||
        (pass == TsxDesignator::kaIntItem && part->Arg(0)->TryInt(n)))
        proc->Params(0)->SetInt(n);
    else
        AssignArguments(part, proc);
    // Set after the arguments are in, because evaluating them may call this same routine and leave
    // its own NeedResult behind.
    proc->NeedResult = needResult;
    const bool isInt = Nested ? proc->RunNested<true>(out, value) : proc->Call(out, value);
    // Var parameters work by copying: during the call the routine changes its parameter item, and
    // only here does the new value reach the caller's variable.
    if (!noVarParams && proc->HasVarParams()) {
        const int argc = part->Count();
        for (int i = 0; i < argc && i < proc->ParamCount(); ++i)
            if (proc->Params(i)->IsVarParam) part->Arg(i)->SetValue(proc->Params(i)->GetValue());
    }
    return isInt;
}

// Calls the single routine of this path. A routine keeps parameters and locals in its own items,
// so when it is already executing their values are saved first and put back afterwards. In a
// recursive fact(3), the inner call stores 2 in n, and the saved 3 must return before the outer
// call multiplies.
inline __attribute__((always_inline)) bool TsxDesignator::CallProc(int32_t& out, Variant& value) {
    TsxProcVariable* proc = FProc;
    TsxDesignatorItem* part = Part(0);
    if (FArgPass == kaUnknown) SettleArgPass();
    const TArgPass pass = FArgPass;
    TsxExpressionNode* intArg = FIntArg;
    if (!proc->Executing) return Invoke<false>(proc, part, pass, intArg, NeedResult, false, out, value);
    // A recursion: the running activation's locals are saved around the call.
    constexpr size_t kIntLocals = 8;
    TsxProcVariable::TIntLocal ints[kIntLocals];
    bool isInt;
    // A negative count means that this quick way does not apply, and the general save below is
    // used.
    if (const int n = proc->SaveIntLocals(ints, kIntLocals); n >= 0) {
        // Putting integers back cannot fail: a plain guard, inline, rather
        // than a scope guard whose failure handling the compiler keeps out
        // of line on every call.
        struct Restore {
            TsxProcVariable* Proc;
            const TsxProcVariable::TIntLocal* Saved;
            int Count;
            __attribute__((always_inline)) ~Restore() {
                if (Proc->Executing) TsxProcVariable::RestoreIntLocals(Saved, Count);
            }
        } restore{proc, ints, n};
        // Saved this way only without var parameters.
        return Invoke<true>(proc, part, pass, intArg, NeedResult, true, out, value);
    }
    const int frame = proc->SaveLocalVariables();
    {
        // Runs on an exception too, so the outer activation has its locals back before the error
        // passes through it.
        platform::ScopeExit cleanup([&] {
            if (proc->Executing) proc->RestoreLocalVariables(frame, false, part);
        });
        // This way also serves routines with var parameters, so they must not be skipped: hence
        // false, where the integer way passes true.
        isInt = Invoke<false>(proc, part, pass, intArg, NeedResult, false, out, value);
    }
    return isInt;
}

Variant TsxDesignator::GetValue() {
    // Binding comes first, because it may replace the parts that the tests below look at.
    if (LateBindingXmlSource) LateBind();
    // What the walk does for a plain name, without its bookkeeping.
    if (TsxCustomVariable* r = PlainItem()) {
        r->NeedResult = NeedResult;
        return r->GetValue();
    }
    if (FProc) {
        int32_t i;
        Variant v;
        // True means that the result is the integer i and that v was not used.
        if (CallProc(i, v)) return Variant(i);
        return v;
    }
    return Walk(Variant(), false);
}

// Makes the same choices as GetValue, but passes an integer on without wrapping it in a Variant.
// After false, only value may be read.
bool TsxDesignator::ReadValue(int32_t& out, Variant& value) {
    if (LateBindingXmlSource) LateBind();
    // A routine call is never a plain item.
    if (FProc) return CallProc(out, value);
    if (TsxCustomVariable* r = PlainItem()) {
        r->NeedResult = NeedResult;
        return r->ReadValue(out, value);
    }
    value = Walk(Variant(), false);
    return false;
}

void TsxDesignator::SetValue(const Variant& value) {
    if (LateBindingXmlSource) LateBind();
    if (TsxCustomVariable* r = PlainItem()) {
        r->SetValue(value);
        return;
    }
    Walk(value, true);
}

// A path still to be bound answers no, since reading it would rebuild it. So does one that calls a
// routine or needs a walk.
bool TsxDesignator::IsPureRead() const {
    if (LateBindingXmlSource) return false;
    TsxCustomVariable* r = PlainItem();
    return r && r->IsPureRead();
}

bool TsxDesignator::TryInt(int32_t& out) {
    // Refuses instead of binding: callers take false to mean that nothing happened and follow it
    // with a full read.
    if (LateBindingXmlSource) return false;
    TsxCustomVariable* r = PlainItem();
    return r && r->TryInt(out);
}

// Goes through the parts from left to right, giving each the item and the value before it: in
// a.b.c, c acts on the value of a.b. For an assignment the earlier parts are read as usual and
// only the last one receives the value.
Variant TsxDesignator::Walk(const Variant& value, bool assign) {
    // A path of one part (a call f(...) most often) gives the value of that part.
    if (Count() == 1 && !(Part(0)->Ref->ItemKind & ikDesignator)) {
        static const Variant nothing = Null(); // the value before the first part
        return WalkPart(Part(0), nullptr, nothing, true, value, assign);
    }
    Variant val = Null();
    TsxCustomVariable* prev = nullptr;
    const int n = Count();
    for (int p = 0; p < n; ++p) {
        TsxDesignatorItem* part = Part(p);
        TsxCustomVariable* r = part->Ref;
        // A designator among the parts evaluates itself completely, and its value becomes what the
        // next part acts on.
        if (r->ItemKind & ikDesignator) {
            prev = r;
            val = r->GetValue();
            continue;
        }
        Variant v = WalkPart(part, prev, val, p == n - 1, value, assign);
        prev = r;
        if (!(assign && p == n - 1)) val = std::move(v);
    }
    return val;
}

// One step of the walk over an item that is not a designator. Returns the
// item's value, or Null when it is the last part and is assigned.
Variant TsxDesignator::WalkPart(TsxDesignatorItem* part, TsxCustomVariable* prev, const Variant& prevValue,
                                bool last, const Variant& value, bool assign) {
    TsxCustomVariable* r = part->Ref;
    auto* proc = (r->ItemKind & ikProc) ? static_cast<TsxProcVariable*>(r) : nullptr;
    int frame = -1;
    // Saved before CallPart, whose first work is to overwrite the parameters that the running
    // activation still needs.
    if (proc && proc->Executing) frame = proc->SaveLocalVariables();
    // The step returns its value straight to the caller (no copy); the saved
    // locals come back after it, also when it raises.
    platform::ScopeExit restore([&] {
        if (proc && proc->Executing) proc->RestoreLocalVariables(frame, false, part);
    });
    return CallPart(part, prev, prevValue, last, value, assign);
}

// The class a host member (property, method, event) belongs to; nullptr for
// any other item.
static TsxClassRef MemberClassOf(TsxCustomVariable* r) {
    if (auto* p = dynamic_cast<TsxPropertyHelper*>(r)) return p->ClassRef;
    if (auto* m = dynamic_cast<TsxMethodHelper*>(r)) return m->ClassRef;
    if (auto* e = dynamic_cast<TsxEventHelper*>(r)) return e->ClassRef;
    return nullptr;
}

// A member acting on a Variant is found in the class of the object the
// Variant held when the path was bound; the Variant may hold an object of
// another class on a later run. When the member is not one of that object's
// class, the member of the same name (or the default property) of the
// object's own class takes its place, provided it takes as many arguments:
// the path is bound anew to the object it now acts on. With no such member
// the first one stays, and refuses the object ("Invalid class typecast")
// before it runs. A member reached through a variable declared of a class
// is never exchanged: the object is taken as of the class declared or
// refused.
static TsxCustomVariable* RebindToObjectsClass(TsxDesignatorItem* part, TsxCustomVariable* prev,
                                               const Variant& prevValue, TsxScript* Program) {
    TsxCustomVariable* r = part->Ref;
    if (!prev || prev->Typ != fvtVariant || !(r->ItemKind & TsxCustomVariable::ikHelper) ||
        !VarIsOrdinal(prevValue))
        return r;
    const framework::handles::Handle handle = framework::handles::Of(prevValue);
    if (handle == framework::handles::Handle::None || !framework::handles::IsValid(handle)) return r;
    TsxClassRef memberClass = MemberClassOf(r);
    TsxClassRef cls = framework::handles::ClassOf(handle);
    // The member already fits when it belongs to TObject or when the object's class inherits from
    // the member's class.
    if (!memberClass || !cls || memberClass == sxTObjectClass() || cls->InheritsFrom(memberClass)) return r;
    // Starts at the object's own class and moves up only past classes this script does not know.
    // The first known one decides, giving either a replacement or r unchanged.
    for (TsxClassRef c = cls; c; c = c->Parent()) {
        TsxClassVariable* owner = Program->FindClass(c->Name());
        if (!owner) continue;
        TsxCustomVariable* found = part->Flag ? owner->DefProperty : owner->Find(r->Name);
        // The arguments were compiled for r, so a replacement must be the same kind of member with
        // the same number of parameters.
        if (!found || found == r || typeid(*found) != typeid(*r) || found->ParamCount() != r->ParamCount())
            return r;
        TsxClassRef foundClass = MemberClassOf(found);
        if (!foundClass || !cls->InheritsFrom(foundClass)) return r;
        // Kept in the part, so the next run with an object of this class finds the fitting member
        // at once.
        part->Ref = found;
        return found;
    }
    return r;
}

// The work of one step: arguments, the hand-over to a member acting on the
// part before it, the read or assignment, and var parameters back.
Variant TsxDesignator::CallPart(TsxDesignatorItem* part, TsxCustomVariable* prev, const Variant& prevValue,
                                bool last, const Variant& value, bool assign) {
    // Comes before the arguments, which must land in the parameters of the member that will really
    // run.
    TsxCustomVariable* r = RebindToObjectsClass(part, prev, prevValue, Program);
    const int argc = part->Count();
    const int paramc = r->ParamCount();
    AssignArguments(part, r);
    if (r->ItemKind & ikHelper) {
        auto* h = static_cast<TsxCustomHelper*>(r);
        // A helper learns its object only from these fields. They are set after the arguments,
        // because an argument may run the same helper for another object, as in
        // a.Items[b.Items[0]].
        h->ParentRef = prev;
        h->ParentValue = prevValue;
        h->Prog = Program;
    }
    // Only the last part may go without a result, and only if the whole path does; an earlier part
    // must deliver the value that the next one acts on.
    if (!(assign && last)) r->NeedResult = !(last && !NeedResult);
    Variant result = assign && last ? (r->SetValue(value), Null()) : r->GetValue();
    for (int i = 0; i < argc && i < paramc; ++i)
        if (r->Params(i)->IsVarParam) part->Arg(i)->SetValue(r->Params(i)->GetValue());
    return result;
}

Variant TsxStringDesignator::GetValue() {
    // The static cast rests on Finalize, which chooses dkStringArray only for a TsxStringVariable.
    // The text is read in place, so getting one character does not copy the whole string.
    auto* sv = static_cast<TsxStringVariable*>(RefItem);
    return Variant(script_detail::CharAt(sv->Str, Ref1->GetValue().AsInteger()));
}

void TsxStringDesignator::SetValue(const Variant& value) {
    auto* sv = static_cast<TsxStringVariable*>(RefItem);
    script_detail::ReplaceChar(sv->Str, Ref1->GetValue().AsInteger(), value.AsString());
}

// Must run right before each access. The helper belongs to the array variable and is shared by the
// paths that index it, so in a[1] + a[2] the same parameter holds first 1 and then 2.
void TsxArrayDesignator::Prepare() {
    auto* helper = static_cast<TsxArrayHelper*>(Ref1);
    helper->ParentRef = RefItem;
    for (int i = 0; i < Ref2->Count() && i < helper->ParamCount(); ++i)
        helper->Params(i)->SetValue(Ref2->Arg(i)->GetValue());
}

Variant TsxArrayDesignator::GetValue() {
    Prepare();
    return Ref1->GetValue();
}

void TsxArrayDesignator::SetValue(const Variant& value) {
    Prepare();
    Ref1->SetValue(value);
}

// ---- Expression nodes -----------------------------------------------------------------

void TsxExpressionNode::AddNode(std::unique_ptr<TsxExpressionNode> Node) {
    // Ownership runs downwards through Left and Right, while Parent is only a back pointer. The
    // left slot is filled first, so operands added in source order become left and right.
    Node->Parent = this;
    if (!Left)
        Left = std::move(Node);
    else if (!Right)
        Right = std::move(Node);
}

// Hands ownership to the caller and leaves the slot empty, so that AddOperator can put a new node
// in its place. The result is nullptr when Node is not a child of this one.
std::unique_ptr<TsxExpressionNode> TsxExpressionNode::RemoveNode(TsxExpressionNode* Node) {
    if (Left.get() == Node) return std::move(Left);
    if (Right.get() == Node) return std::move(Right);
    return nullptr;
}

// Takes the type from the kind of value. Kinds not listed, Null among them, count as fvtInt, which
// is why Finalize sets fvtVariant itself for an empty expression.
TsxOperandNode::TsxOperandNode(const Variant& AValue) {
    FValue = AValue;
    switch (VarType(AValue)) {
    case varBoolean:
        Typ = fvtBool;
        break;
    case varSingle:
    case varDouble:
    case varCurrency:
        Typ = fvtFloat;
        break;
    case varInt64:
        Typ = fvtInt64;
        break;
    case varOleStr:
    case varString:
    case varUString:
        Typ = fvtString;
        break;
    default:
        Typ = fvtInt;
        break;
    }
}

// A path that is just one variable is read from the variable itself, which spares the designator's
// work; other paths are read through the designator. Var and ReadFrom are borrowed pointers.
TsxDesignatorNode::TsxDesignatorNode(std::unique_ptr<TsxDesignator> ADesignator)
    : Designator(std::move(ADesignator)) {
    Typ = Designator->Typ;
    TypeName = Designator->TypeName;
    Var = Designator->Kind == dkVariable ? Designator->RefItem : Designator.get();
    ReadFrom = Var;
}

TsxSetNode::TsxSetNode(std::unique_ptr<TsxSetExpression> ASet) : SetExpression(std::move(ASet)) {
    Typ = fvtVariant;
}

// A lower number binds tighter. Brackets and the placeholder root rank above the other operators,
// so AddOperator's climb for a binary operator stops at them. As in Pascal, "and" ranks with
// multiplication and "or" with addition, so a = b and c groups as a = (b and c).
int TsxOperatorNode::Priority() const {
    switch (Op) {
    case opNone:
        return 7;
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
    case opIn:
    case opIs:
        return 4;
    case opPlus:
    case opMinus:
    case opOr:
    case opXor:
        return 3;
    case opMul:
    case opDivFloat:
    case opDivInt:
    case opMod:
    case opAnd:
    case opShl:
    case opShr:
        return 2;
    case opLeftBracket:
        return 6;
    case opRightBracket:
        return 5;
    case opNot:
    case opUnMinus:
        return 1;
    }
    return 7;
}

// Does for an already evaluated array what TsxSetExpression::Check does for a constructor. For 1,
// Null, 5 the value 4 is unequal to the first element, then the Null makes the test 1 to 5 and it
// matches. Something that is no array contains nothing.
static bool InArray(const Variant& v, const Variant& arr) {
    if (!arr.IsArray()) return false;
    int lo = VarArrayLowBound(arr, 1), hi = VarArrayHighBound(arr, 1);
    for (int i = lo; i <= hi; ++i) {
        bool result = v == VarArrayGet(arr, {i});
        if (!result && i < hi - 1 && VarArrayGet(arr, {i + 1}).IsNull()) {
            result = v >= VarArrayGet(arr, {i}) && v <= VarArrayGet(arr, {i + 2});
            i += 2;
        }
        if (result) return true;
    }
    return false;
}

bool TsxOperatorNode::TryInt(int32_t& out) {
    return IntCandidate && IntEval(this, out);
}

// The return value tells whether out was set, not how the comparison came out: 3 > 5 returns true
// with out false. When an operand is no 32-bit integer, the Variant comparison has to decide.
bool TsxOperatorNode::GeneralCompare(TsxExpressionNode* node, bool& out) {
    int32_t x, y;
    if (!node->Left->ReadInt(x) || !node->Right->ReadInt(y)) return false;
    out = script_detail::IntCompare(static_cast<TsxOperatorNode*>(node)->Op, x, y);
    return true;
}

bool TsxOperatorNode::GeneralInt(TsxExpressionNode* node, int32_t& out) {
    auto* self = static_cast<TsxOperatorNode*>(node);
    const TsxOperatorType Op = self->Op;
    TsxExpressionNode* Left = self->Left.get();
    TsxExpressionNode* Right = self->Right.get();
    int32_t x, y;
    // Wide enough to hold a result before it is tested: 2147483647 + 1 gives 2147483648 here,
    // which is past the limit, so the function returns false.
    int64_t r;
    if (Op == opUnMinus) {
        // INT32_MIN has no positive counterpart in 32 bits, and negating it would overflow, so it
        // is left to the Variant operation.
        if (!Left->ReadInt(x) || x == INT32_MIN) return false;
        out = -x;
        return true;
    }
    if (!Left->ReadInt(x) || !Right->ReadInt(y) || !script_detail::IntOp(Op, x, y, r)) return false;
    // Past 32 bits the variant operations change kind: leave it to them.
    if (r < INT32_MIN || r > INT32_MAX) return false;
    out = static_cast<int32_t>(r);
    return true;
}

namespace {

using TIntLeaf = TsxExpressionNode::TIntLeaf;

// An operand of a known kind read as a 32-bit integer.
template <TIntLeaf K>
inline __attribute__((always_inline)) bool ReadOperand(TsxExpressionNode* n, int32_t& out) {
    // The kind is fixed at compile time, so no test of it remains at run time. The static casts
    // rely on MarkIntCandidates, which sets these kinds only for items of exactly these classes.
    if constexpr (K == TsxExpressionNode::ilVariable)
        return static_cast<TsxVariable*>(n->IntLeafItem)->PeekInt(out);
    else if constexpr (K == TsxExpressionNode::ilParam)
        return static_cast<TsxParamItem*>(n->IntLeafItem)->PeekInt(out);
    else if constexpr (K == TsxExpressionNode::ilConst) {
        out = n->IntLeafConst;
        return true;
    } else
        return n->IntEval(n, out);
}

// Does GeneralInt's binary work for one operator and two known operand kinds. It gives up in the
// same cases, so a caller can use either and fall back in the same way.
template <TsxOperatorType Op, TIntLeaf L, TIntLeaf R> bool IntEvalOf(TsxExpressionNode* node, int32_t& out) {
    int32_t x, y;
    int64_t r;
    if (!ReadOperand<L>(node->Left.get(), x) || !ReadOperand<R>(node->Right.get(), y) ||
        !script_detail::IntOp(Op, x, y, r))
        return false;
    if (r < INT32_MIN || r > INT32_MAX) return false;
    out = static_cast<int32_t>(r);
    return true;
}

// x div c and x mod c by a constant c that is neither 0 nor -1, as IntEvalOf
// computes them without its checks: the quotient and the remainder always
// fit 32 bits then. A constant that changes makes the operator drop this.
template <TsxOperatorType Op, TIntLeaf L> bool IntEvalByConst(TsxExpressionNode* node, int32_t& out) {
    int32_t x;
    if (!ReadOperand<L>(node->Left.get(), x)) return false;
    const int32_t c = node->Right->IntLeafConst;
    // C++ division cuts towards zero and the remainder takes the sign of x: -7 div 2 is -3 and -7
    // mod 2 is -1.
    out = Op == opDivInt ? x / c : x % c;
    return true;
}

template <TsxOperatorType Op> TsxExpressionNode::TIntEval PickByConst(TIntLeaf l) {
    switch (l) {
    case TsxExpressionNode::ilVariable:
        return &IntEvalByConst<Op, TsxExpressionNode::ilVariable>;
    case TsxExpressionNode::ilParam:
        return &IntEvalByConst<Op, TsxExpressionNode::ilParam>;
    case TsxExpressionNode::ilConst:
        return &IntEvalByConst<Op, TsxExpressionNode::ilConst>;
    case TsxExpressionNode::ilOperator:
        return &IntEvalByConst<Op, TsxExpressionNode::ilOperator>;
    default:
        return nullptr;
    }
}

template <TsxOperatorType Op, TIntLeaf L, TIntLeaf R> bool CompareEvalOf(TsxExpressionNode* node, bool& out) {
    int32_t x, y;
    if (!ReadOperand<L>(node->Left.get(), x) || !ReadOperand<R>(node->Right.get(), y)) return false;
    out = script_detail::IntCompare(Op, x, y);
    return true;
}

// The evaluator for Op over operands of kinds l and r; nullptr for a kind
// without its own reading (ilNone), which the general evaluator serves.
template <TsxOperatorType Op, TIntLeaf L, class Eval> Eval PickRight(TIntLeaf r) {
    // Relies on the comparison operators standing together in the enumeration from opGreat to
    // opEq. Eval must be the matching pointer type, as a comparison gives a bool and arithmetic an
    // int32_t.
    constexpr bool compare = Op >= opGreat && Op <= opEq;
    auto of = [](auto R) -> Eval {
        if constexpr (compare)
            return &CompareEvalOf<Op, L, decltype(R)::value>;
        else
            return &IntEvalOf<Op, L, decltype(R)::value>;
    };
    switch (r) {
    case TsxExpressionNode::ilVariable:
        return of(std::integral_constant<TIntLeaf, TsxExpressionNode::ilVariable>());
    case TsxExpressionNode::ilParam:
        return of(std::integral_constant<TIntLeaf, TsxExpressionNode::ilParam>());
    case TsxExpressionNode::ilConst:
        return of(std::integral_constant<TIntLeaf, TsxExpressionNode::ilConst>());
    case TsxExpressionNode::ilOperator:
        return of(std::integral_constant<TIntLeaf, TsxExpressionNode::ilOperator>());
    default:
        return nullptr;
    }
}

// Fixes the left kind and leaves the right one to PickRight, so four kinds on each side make
// sixteen functions for one operator.
template <TsxOperatorType Op, class Eval> Eval PickLeft(TIntLeaf l, TIntLeaf r) {
    switch (l) {
    case TsxExpressionNode::ilVariable:
        return PickRight<Op, TsxExpressionNode::ilVariable, Eval>(r);
    case TsxExpressionNode::ilParam:
        return PickRight<Op, TsxExpressionNode::ilParam, Eval>(r);
    case TsxExpressionNode::ilConst:
        return PickRight<Op, TsxExpressionNode::ilConst, Eval>(r);
    case TsxExpressionNode::ilOperator:
        return PickRight<Op, TsxExpressionNode::ilOperator, Eval>(r);
    default:
        return nullptr;
    }
}

TsxExpressionNode::TIntEval PickIntEval(TsxOperatorType op, TIntLeaf l, TIntLeaf r) {
    using E = TsxExpressionNode::TIntEval;
    switch (op) {
    case opPlus:
        return PickLeft<opPlus, E>(l, r);
    case opMinus:
        return PickLeft<opMinus, E>(l, r);
    case opMul:
        return PickLeft<opMul, E>(l, r);
    case opDivInt:
        return PickLeft<opDivInt, E>(l, r);
    case opMod:
        return PickLeft<opMod, E>(l, r);
    case opAnd:
        return PickLeft<opAnd, E>(l, r);
    case opOr:
        return PickLeft<opOr, E>(l, r);
    case opXor:
        return PickLeft<opXor, E>(l, r);
    default:
        return nullptr;
    }
}

TsxExpressionNode::TCompareEval PickCompareEval(TsxOperatorType op, TIntLeaf l, TIntLeaf r) {
    using E = TsxExpressionNode::TCompareEval;
    switch (op) {
    case opGreat:
        return PickLeft<opGreat, E>(l, r);
    case opLess:
        return PickLeft<opLess, E>(l, r);
    case opLessEq:
        return PickLeft<opLessEq, E>(l, r);
    case opGreatEq:
        return PickLeft<opGreatEq, E>(l, r);
    case opNonEq:
        return PickLeft<opNonEq, E>(l, r);
    case opEq:
        return PickLeft<opEq, E>(l, r);
    default:
        return nullptr;
    }
}

} // namespace

// Starts from the general evaluators, so an operand kind without a function of its own is still
// served and a second run does not keep an old choice. The operands' IntLeaf must be settled
// before this runs.
void TsxOperatorNode::SettleEvals() {
    IntEval = &GeneralInt;
    CompareEval = &GeneralCompare;
    PlainBinary = false;
    if (!Left || !Right) return; // unary minus and brackets keep the general path
    switch (Op) {
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
    case opPlus:
    case opMinus:
    case opXor:
    case opMul:
    case opDivFloat:
    case opDivInt:
    case opMod:
    case opShl:
    case opShr:
        // Basic's & shares + with addition, but two integers joined give text:
        // Binary's integer shortcut would add them.
        PlainBinary = !IntCandidate && !CompareCandidate && !StrCat;
        break;
    default: // and, or, in, is and the unary ones read their operands their own way
        break;
    }
    if (IntCandidate)
        if (TIntEval e = PickIntEval(Op, Left->IntLeaf, Right->IntLeaf)) IntEval = e;
    // Comes after the general choice and replaces it. A divisor of 0 must keep the checked way,
    // and so must -1, since INT32_MIN div -1 does not fit 32 bits. For x mod 10 the short
    // evaluator is taken.
    if (IntCandidate && (Op == opDivInt || Op == opMod) && Right->IntLeaf == ilConst &&
        Right->IntLeafConst != 0 && Right->IntLeafConst != -1)
        if (TIntEval e =
                Op == opMod ? PickByConst<opMod>(Left->IntLeaf) : PickByConst<opDivInt>(Left->IntLeaf))
            IntEval = e;
    if (CompareCandidate)
        if (TCompareEval e = PickCompareEval(Op, Left->IntLeaf, Right->IntLeaf)) CompareEval = e;
}

// For use when this operand's constant changes. IntEvalByConst no longer checks its divisor, so a
// 10 that became 0 would be divided by; the operators above therefore go back to the evaluators
// that check.
void TsxOperandNode::ForgetIntEvals() {
    for (TsxExpressionNode* p = Parent; p; p = p->Parent)
        if (auto* op = dynamic_cast<TsxOperatorNode*>(p)) {
            op->IntEval = &TsxOperatorNode::GeneralInt;
            op->CompareEval = &TsxOperatorNode::GeneralCompare;
        }
}

Variant TsxOperatorNode::GetValue() {
    int32_t i;
    Variant v;
    if (ReadValue(i, v)) return Variant(i);
    return v;
}

// Tries the cheap ways first, then the operators that read their operands in their own way, and
// ends in Binary. An integer attempt that fails is followed by a fresh read of the operands, so
// only operands that can be read twice without effect may be candidates.
bool TsxOperatorNode::ReadValue(int32_t& out, Variant& value) {
    if (PlainBinary) return Binary(out, value);
    if (IntCandidate) {
        if (IntEval(this, out)) return true;
    } else if (CompareCandidate) {
        bool b;
        if (TryCompare(b)) {
            // A Boolean is not the integer form of a result, so it goes out in value with false
            // even though the shortcut worked.
            value = Variant(b);
            return false;
        }
    }
    switch (Op) {
    case opNone:
    case opLeftBracket:
    case opRightBracket:
        if (Left) return Left->ReadValue(out, value);
        value = Null();
        return false;
    case opNot:
        value = VarNot(Left->GetValue());
        return false;
    case opUnMinus:
        value = VarNeg(Left->GetValue());
        return false;
    case opOr:
        // With two Boolean sides, a true left side settles the answer and the right one is not
        // evaluated. Otherwise both are read and combined by VarOr.
        if (OptimizeBool) {
            Variant l = Left->GetValue();
            if (!l.AsBoolean()) return Right->ReadValue(out, value);
            value = std::move(l);
            return false;
        }
        break;
    case opAnd:
        // A false left side ends the evaluation, so in (n <> 0) and (10 div n > 1) nothing is
        // divided when n is 0.
        if (OptimizeBool) {
            Variant l = Left->GetValue();
            if (l.AsBoolean()) return Right->ReadValue(out, value);
            value = std::move(l);
            return false;
        }
        break;
    case opPlus:
        if (StrCat) {
            Variant l = Left->GetValue(); // left to right: either may call a function
            value = Combine(l, Right->GetValue());
            return false;
        }
        break;
    case opIn:
        // A set written in place is tested entry by entry without building its array. Any other
        // right side is evaluated and reaches InArray through Combine.
        if (auto* s = dynamic_cast<TsxSetNode*>(Right.get())) {
            value = Variant(s->SetExpression->Check(Left->GetValue()));
            return false;
        }
        break;
    case opIs: {
        Variant l = Left->GetValue();
        // Null, an empty value and a zero handle stand for no object, which is an instance of no
        // class.
        if (l.IsNull() || l.IsEmpty() || l.AsInt64() == 0) {
            value = Variant(false);
            return false;
        }
        // The right side is not evaluated: the first part of its path is looked at for the class
        // it names. The answer is False when that is no class or when the object's class is
        // unknown.
        auto* dn = dynamic_cast<TsxDesignatorNode*>(Right.get());
        auto* cls = dn && dn->Designator->Count() > 0
                        ? dynamic_cast<TsxClassVariable*>(dn->Designator->Part(0)->Ref)
                        : nullptr;
        TsxClassRef objClass = sxHandleClass(l);
        value = Variant(cls && objClass && objClass->InheritsFrom(cls->ClassRef));
        return false;
    }
    default:
        break;
    }
    return Binary(out, value);
}

Variant TsxOperatorNode::Combine(const Variant& l, const Variant& r) const {
    switch (Op) {
    case opGreat:
        return Variant(l > r);
    case opLess:
        return Variant(l < r);
    case opLessEq:
        return Variant(l <= r);
    case opGreatEq:
        return Variant(l >= r);
    case opNonEq:
        return Variant(l != r);
    case opEq:
        return Variant(l == r);
    case opPlus:
        // Basic's & joins the texts of any two values: 1 & 2 is "12", not 3.
        if (StrCat) return script_detail::JoinTexts(VarToStr(l), VarToStr(r));
        script_detail::CheckJoin(l, r);
        return VarAdd(l, r);
    case opMinus:
        return VarSub(l, r);
    case opOr:
        return VarOr(l, r);
    case opXor:
        return VarXor(l, r);
    case opMul:
        return VarMul(l, r);
    case opDivFloat:
        return VarDiv(l, r);
    case opDivInt:
        return VarIntDiv(l, r);
    case opMod:
        return VarMod(l, r);
    case opAnd:
        return VarAnd(l, r);
    case opShl:
        return VarShl(l, r);
    case opShr:
        return VarShr(l, r);
    case opIn:
        return Variant(InArray(l, r));
    default:
        return Null();
    }
}

// ---- Expression ----------------------------------------------------------------------

TsxExpression::TsxExpression(TsxScript* AScript)
    : TsxCustomExpression("", fvtVariant, ""), Script(AScript),
      FRoot(std::make_unique<TsxOperatorNode>(opNone)) {
    // The root is a placeholder with the highest priority number, where each climb ends. The first
    // operand hangs under it until Finalize removes it.
    FCurNode = FRoot.get();
}

// The new node goes under the current one and becomes current itself, so a following operator can
// see what it comes after. The raw pointer is taken before ownership moves away.
void TsxExpression::AddOperand(std::unique_ptr<TsxExpressionNode> Node) {
    Node->SourcePos = SourcePos;
    TsxExpressionNode* raw = Node.get();
    FCurNode->AddNode(std::move(Node));
    FCurNode = raw;
}

void TsxExpression::AddConst(const Variant& AValue) {
    AddOperand(std::make_unique<TsxOperandNode>(AValue));
}

void TsxExpression::AddConstWithType(const Variant& AValue, TsxVarType aTyp) {
    auto node = std::make_unique<TsxOperandNode>(AValue);
    // A constant declared of a class type is checked as a Variant. Other declared types are not
    // used here, and the node keeps the type of its value.
    if (aTyp == fvtClass) node->Typ = fvtVariant;
    AddOperand(std::move(node));
}

void TsxExpression::AddDesignator(std::unique_ptr<TsxDesignator> ADesignator) {
    AddOperand(std::make_unique<TsxDesignatorNode>(std::move(ADesignator)));
}

void TsxExpression::AddSet(std::unique_ptr<TsxSetExpression> ASet) {
    AddOperand(std::make_unique<TsxSetNode>(std::move(ASet)));
}

static bool OperatorFromText(const std::string& text, TsxOperatorType& op, bool& strcat) {
    static const struct {
        const char* Text;
        TsxOperatorType Op;
    } table[] = {{" ", opNone},    {">", opGreat},         {"<", opLess},
                 {"<=", opLessEq}, {">=", opGreatEq},      {"<>", opNonEq},
                 {"=", opEq},      {"+", opPlus},          {"STRCAT", opPlus},
                 {"-", opMinus},   {"OR", opOr},           {"XOR", opXor},
                 {"*", opMul},     {"/", opDivFloat},      {"DIV", opDivInt},
                 {"MOD", opMod},   {"AND", opAnd},         {"SHL", opShl},
                 {"SHR", opShr},   {"(", opLeftBracket},   {")", opRightBracket},
                 {"NOT", opNot},   {"UNMINUS", opUnMinus}, {"IN", opIn},
                 {"IS", opIs}};
    // The table is in upper case, so the text is converted before the search. STRCAT shares opPlus
    // with "+", and only the strcat flag keeps the two apart afterwards.
    std::string u = UpperCase(text);
    for (const auto& row : table)
        if (u == row.Text) {
            op = row.Op;
            strcat = u == "STRCAT";
            return true;
        }
    return false;
}

void TsxExpression::AddOperator(const std::string& Op) {
    TsxOperatorType code;
    bool strcat = false;
    if (!OperatorFromText(Op, code, strcat)) return;
    auto node = std::make_unique<TsxOperatorNode>(code);
    node->StrCat = strcat;
    node->SourcePos = SourcePos;
    TsxOperatorNode* raw = node.get();

    // These have no left operand, so they are inserted as an operand would be, and what follows
    // them hangs below.
    if (Op == "(" || Op == "unminus" || Op == "not") {
        AddOperand(std::move(node));
        return;
    }
    if (Op == ")") {
        // Climbs to the nearest node ranking above 5, which is an opening bracket or, when there
        // is none, the root.
        TsxExpressionNode* n = FCurNode;
        while (n->Priority() <= 5 && n->Parent)
            n = n->Parent;
        if (n == FRoot.get()) return; // no opening bracket: nothing to close
        TsxExpressionNode* parent = n->Parent;
        // The bracket is taken out and its content put in the same place, so it survives only as
        // grouping: in 2 * (3 + 4) the plus becomes the right operand of the multiplication.
        std::unique_ptr<TsxExpressionNode> bracket = parent->RemoveNode(n);
        std::unique_ptr<TsxExpressionNode> inner = std::move(bracket->Left);
        TsxExpressionNode* innerRaw = inner.get();
        if (inner) {
            inner->Parent = parent;
            if (!parent->Left)
                parent->Left = std::move(inner);
            else
                parent->Right = std::move(inner);
        }
        // A following binary operator starts its climb at the parent of the current node, so the
        // bracket's content is taken as one operand. In (a + b) * c the multiplication gets the
        // whole sum on its left.
        FCurNode = innerRaw ? innerRaw : parent;
        return;
    }
    if (FCurNode == FRoot.get()) {
        FRoot->AddNode(std::move(node));
        FCurNode = raw;
        return;
    }
    TsxExpressionNode* N;
    TsxExpressionNode* C;
    auto* curOp = dynamic_cast<TsxOperatorNode*>(FCurNode);
    if (curOp && curOp->Op == opLeftBracket) {
        N = FCurNode;
        C = nullptr;
    } else {
        N = FCurNode->Parent;
        C = FCurNode;
    }
    // Climbs past ancestors that bind at least as tightly. Equal priority climbs too, so 10 - 3 -
    // 2 becomes (10 - 3) - 2. In 2 + 3 * 4 the plus ranks 3 against 2, the climb stops at once,
    // and the multiplication takes over only the 3.
    while (N->Priority() <= raw->Priority() && N->Parent) {
        C = N;
        N = N->Parent;
    }
    std::unique_ptr<TsxExpressionNode> child = C ? N->RemoveNode(C) : nullptr;
    N->AddNode(std::move(node));
    if (child) raw->AddNode(std::move(child));
    FCurNode = raw;
}

namespace {

struct TypeInfoPair {
    TsxVarType Typ;
    std::string Name;
};

// Types the tree from the operands up, storing each operator's type and returning it. A mismatch
// does not stop the pass, so the nodes above still get a type, but only the first position found
// is kept in errorPos, and operands are visited before their operator.
TypeInfoPair TypeNode(TsxExpressionNode* node, TsxScript* script, std::string& errorPos) {
    if (!node) return {fvtVariant, ""};
    auto* op = dynamic_cast<TsxOperatorNode*>(node);
    if (!op) return {node->Typ, node->TypeName};
    TypeInfoPair l = TypeNode(op->Left.get(), script, errorPos);
    TypeInfoPair r = TypeNode(op->Right.get(), script, errorPos);
    if (op->Op == opNone || op->Op == opLeftBracket) {
        op->Typ = l.Typ;
        op->TypeName = l.Name;
        return l;
    }
    // Only two operands known to be Boolean while compiling may be cut short. With integers, "and"
    // and "or" need both values.
    if (l.Typ == fvtBool && r.Typ == fvtBool) op->OptimizeBool = true;
    if (op->StrCat) {
        // Joining takes any two values and gives text, so "Total: " & n
        // compiles for an Integer n.
        TypeInfoPair joined{fvtString, ""};
        op->Typ = joined.Typ;
        op->TypeName = joined.Name;
        return joined;
    }
    bool fits;
    if (op->Op == opIs && l.Typ == fvtClass && r.Typ == fvtClass) {
        fits = true;
    } else {
        fits = TypesCompatible({l.Typ, l.Name}, {r.Typ, r.Name}, script);
        if (fits) {
            switch (l.Typ) {
            case fvtBool:
                fits = op->Op == opNonEq || op->Op == opEq || op->Op == opOr || op->Op == opXor ||
                       op->Op == opAnd || op->Op == opNot;
                break;
            case fvtChar:
            case fvtString:
                fits = (op->Op >= opGreat && op->Op <= opEq) || op->Op == opPlus || op->Op == opIn;
                break;
            case fvtClass:
            case fvtArray:
                fits = op->Op == opNonEq || op->Op == opEq;
                break;
            default:
                break;
            }
        }
    }
    TypeInfoPair result = l;
    if (fits) {
        // An integer mixed with a float gives a float, and so does "/" between two integers: 7 / 2
        // is typed fvtFloat, while 7 div 2 keeps the integer type of its left side.
        bool intL = l.Typ == fvtInt || l.Typ == fvtInt64, intR = r.Typ == fvtInt || r.Typ == fvtInt64;
        if ((l.Typ == fvtInt && r.Typ == fvtFloat) || (l.Typ == fvtFloat && r.Typ == fvtInt) ||
            (l.Typ == fvtFloat && r.Typ == fvtInt64) || (l.Typ == fvtInt64 && r.Typ == fvtFloat) ||
            (intL && intR && op->Op == opDivFloat))
            result = {fvtFloat, ""};
        // Comes last because these operators give a Boolean whatever their operands are: 1 < 2.5
        // is first typed as a float and then corrected here.
        if ((op->Op >= opGreat && op->Op <= opEq) || op->Op == opIn || op->Op == opIs) result = {fvtBool, ""};
    } else if (errorPos.empty()) {
        // An empty position means no error, so an operator without one reports "1:1".
        errorPos = op->SourcePos.empty() ? "1:1" : op->SourcePos;
    }
    op->Typ = result.Typ;
    op->TypeName = result.Name;
    return result;
}

// Tells whether the item might hold an integer. What it holds is known only at run time, so a
// candidate's TryInt can still refuse.
bool IsIntItem(const TsxCustomVariable* v) {
    return v && (v->ItemKind & (TsxCustomVariable::ikVariable | TsxCustomVariable::ikParam)) &&
           !(v->ItemKind & TsxCustomVariable::ikStringVariable);
}

// Finds, bottom-up, the nodes whose TryInt or TryCompare can succeed, so
// that other nodes never spend time trying.
bool MarkIntCandidates(TsxExpressionNode* node) {
    if (!node) return false;
    if (auto* op = dynamic_cast<TsxOperatorNode*>(node)) {
        const bool l = MarkIntCandidates(op->Left.get());
        const bool r = MarkIntCandidates(op->Right.get());
        switch (op->Op) {
        case opUnMinus:
            op->IntCandidate = l;
            break;
        case opAnd:
        case opOr:
            // The integer evaluators read both operands, which would undo the early end of a
            // Boolean "and" or "or".
            op->IntCandidate = l && r && !op->OptimizeBool;
            break;
        case opPlus:
            op->IntCandidate = l && r && !op->StrCat;
            break;
        case opMinus:
        case opMul:
        case opDivInt:
        case opMod:
        case opXor:
            op->IntCandidate = l && r;
            break;
        case opGreat:
        case opLess:
        case opLessEq:
        case opGreatEq:
        case opNonEq:
        case opEq:
            // Only CompareCandidate is set: the result is a Boolean, so the operator above does
            // not treat this node as an integer operand.
            op->CompareCandidate = l && r;
            break;
        default:
            break;
        }
        op->IntLeaf = op->IntCandidate ? TsxExpressionNode::ilOperator : TsxExpressionNode::ilNone;
        // Needs the operands' IntLeaf, which the two recursive calls above have already set.
        op->SettleEvals();
        return op->IntCandidate;
    }
    if (auto* dn = dynamic_cast<TsxDesignatorNode*>(node)) {
        TsxCustomVariable* v = dn->Var;
        if (v && (v->ItemKind & TsxCustomVariable::ikDesignator)) {
            auto* d = static_cast<TsxDesignator*>(v);
            TsxCustomVariable* single = nullptr;
            if (d->Kind == dkVariable)
                single = d->RefItem;
            else if (!d->LateBindingXmlSource)
                single = d->PlainItem();
            // Only the designator classes that read their item as it is.
            if (typeid(*d) != typeid(TsxDesignator) && typeid(*d) != typeid(TsxVariableDesignator))
                single = nullptr;
            v = single;
        }
        node->IntCandidate = IsIntItem(v);
        // Exactly the two classes whose PeekInt is their TryInt.
        if (node->IntCandidate && typeid(*v) == typeid(TsxVariable))
            node->IntLeaf = TsxExpressionNode::ilVariable;
        else if (node->IntCandidate && typeid(*v) == typeid(TsxParamItem))
            node->IntLeaf = TsxExpressionNode::ilParam;
        if (node->IntLeaf != TsxExpressionNode::ilNone) node->IntLeafItem = v;
        return node->IntCandidate;
    }
    if (dynamic_cast<TsxSetNode*>(node)) return false;
    Variant value = node->GetValue();
    // Only a 32-bit integer constant qualifies. An Int64 or a floating constant leaves its
    // operator to the Variant operations.
    node->IntCandidate = value.VType() == varInteger;
    if (node->IntCandidate) {
        node->IntLeaf = TsxExpressionNode::ilConst;
        node->IntLeafConst = value.AsInteger();
    }
    return node->IntCandidate;
}

// Whether every operator has the operands it reads when run. Source text
// always gives them; intermediate code read back from a stream may not.
bool HasAllOperands(const TsxExpressionNode* node) {
    // Holds each operator to what ReadValue will dereference. Brackets and the placeholder may be
    // empty, as they then give Null; a unary operator needs its left operand and a binary one
    // both.
    const auto* op = dynamic_cast<const TsxOperatorNode*>(node);
    if (!op) return true;
    switch (op->Op) {
    case opNone:
    case opLeftBracket:
    case opRightBracket:
        return HasAllOperands(op->Left.get());
    case opNot:
    case opUnMinus:
        return op->Left && HasAllOperands(op->Left.get());
    default:
        return op->Left && op->Right && HasAllOperands(op->Left.get()) && HasAllOperands(op->Right.get());
    }
}

} // namespace

bool TsxExpression::ValueIsTrue() {
    return FRoot->GetValue().AsBoolean();
}

// To be called after the last node is added and before the expression is evaluated. Returns an
// empty text when all is well, otherwise the position of an error. An expression without nodes
// becomes a Null operand, so there is a root to evaluate in either case.
std::string TsxExpression::Finalize() {
    std::unique_ptr<TsxExpressionNode> root = std::move(FRoot->Left);
    if (root) {
        root->Parent = nullptr;
        FRoot = std::move(root);
    } else {
        FRoot = std::make_unique<TsxOperandNode>(Null());
        FRoot->Typ = fvtVariant;
    }
    FCurNode = FRoot.get();
    // An operator without its operands has no type either.
    if (!HasAllOperands(FRoot.get())) return SourcePos.empty() ? std::string("0:0") : SourcePos;
    std::string errorPos;
    TypeInfoPair t = TypeNode(FRoot.get(), Script, errorPos);
    // Must follow TypeNode, because marking looks at the OptimizeBool flag which that pass sets.
    MarkIntCandidates(FRoot.get());
    auto* rootOp = dynamic_cast<TsxOperatorNode*>(FRoot.get());
    FCompareRoot = rootOp && rootOp->CompareCandidate ? rootOp : nullptr;
    Typ = t.Typ;
    TypeName = t.Name;
    auto* dn = dynamic_cast<TsxDesignatorNode*>(FRoot.get());
    // Only an expression that is a single writable designator can be assigned: x can, x + 1
    // cannot.
    IsReadOnly = !(dn && !dn->Designator->IsReadOnly);
    return errorPos;
}

// Recognises an assignment such as x := x - 2, cuts the tree down to the 2 and returns "-", so
// that the caller can apply the operator to x directly. A single space means that the tree is
// unchanged. After any other result the expression no longer gives the full right side, and the
// returned operator must be used with it.
std::string TsxExpression::Optimize(TsxDesignator* Designator) {
    if (Designator->Kind != dkVariable) return " ";
    auto* op = dynamic_cast<TsxOperatorNode*>(FRoot.get());
    if (!op || !(op->Op == opPlus || op->Op == opMinus || op->Op == opMul || op->Op == opDivFloat))
        return " ";
    auto sameVar = [&](TsxExpressionNode* n) {
        auto* dn = dynamic_cast<TsxDesignatorNode*>(n);
        return dn && dn->Designator->Kind == dkVariable && dn->Designator->RefItem == Designator->RefItem;
    };
    const char* text = op->Op == opPlus ? "+" : op->Op == opMinus ? "-" : op->Op == opMul ? "*" : "/";
    if (sameVar(op->Left.get())) {
        // The operand is taken out before FRoot is replaced, because that assignment destroys the
        // old operator and everything still under it.
        std::unique_ptr<TsxExpressionNode> right = std::move(op->Right);
        right->Parent = nullptr;
        FRoot = std::move(right);
        FCurNode = FRoot.get();
        FCompareRoot = nullptr;
        return text;
    }
    // With the variable on the right, only + and * allow the sides to change places: x := 2 - x
    // stays as it is. A Variant is excluded with the strings because it may hold text when the
    // script runs.
    TsxVarType vt = Designator->RefItem->Typ;
    // Joining text is not commutative: x = "1" & x must not become x + "1".
    if (sameVar(op->Right.get()) && (op->Op == opPlus || op->Op == opMul) && !op->StrCat && vt != fvtString &&
        vt != fvtVariant) {
        std::unique_ptr<TsxExpressionNode> left = std::move(op->Left);
        left->Parent = nullptr;
        FRoot = std::move(left);
        FCurNode = FRoot.get();
        FCompareRoot = nullptr;
        return text;
    }
    return " ";
}

// Gives the item behind an expression that is one designator or one constant, and nullptr for
// anything computed. The pointer is borrowed and is not valid once the tree is replaced.
TsxCustomVariable* TsxExpression::SingleItem() {
    if (auto* dn = dynamic_cast<TsxDesignatorNode*>(FRoot.get())) return dn->Var;
    if (dynamic_cast<TsxOperandNode*>(FRoot.get())) return FRoot.get();
    return nullptr;
}

// Var parameters are copied back through here. An argument that cannot be assigned, such as x + 1,
// ignores the value without an error; one that can passes it to its designator.
void TsxExpression::SetValue(const Variant& value) {
    if (IsReadOnly) return;
    if (auto* dn = dynamic_cast<TsxDesignatorNode*>(FRoot.get())) dn->Designator->SetValue(value);
}
