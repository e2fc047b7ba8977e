// A script routine's call once its arguments are in: inline where the
// interpreter runs recursions, out of line (TsxProcVariable::Run) elsewhere.
#pragma once

#include "platform/ScopeExit.h"
#include "script/detail/sx_stack.h"
#include "script/sx_budget.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_istatements.h"
#include "script/sx_timelimit.h"

template <bool Recursive>
inline __attribute__((always_inline)) bool TsxProcVariable::RunNested(int32_t& out, Variant& value) {
    // The outermost call has entered the guard that records where the stack starts.
    const char* base = script_detail::tStack.Base;
    if (script_detail::DeeperThanLimit(base, static_cast<const char*>(__builtin_frame_address(0))))
        throw EStackOverflow("Stack overflow");
    script_detail::CheckLimits();
    // A recursive call runs inside an activation of the routine: Executing
    // is set already and stays so until that activation ends, and the main
    // script that activation found is this call's too.
    const bool wasExecuting = Recursive || Executing;
    Executing = true;
    TsxVariable* plainResult = FPlainResult;
    // An Integer function first: the common case, one test.
    if (FResultReset == rrInt)
        plainResult->StoreInt(0);
    else
        switch (FResultReset) {
        case rrNone:
        case rrInt:
            break;
        case rrEmpty:
            plainResult->StoreEmpty();
            break;
        case rrGeneral:
            RefItem->SetValue(Unassigned());
            break;
        }
    TsxScript* main = nullptr;
    if (Recursive) {
        main = FRunMain;
    } else {
        for (TsxScript* s = Prog.get(); s; s = s->Parent())
            if (s->MainProg) {
                main = s;
                break;
            }
        FRunMain = main;
    }
    TsxScript* savedRunning = main ? main->FProgRunning : nullptr;
    if (main) main->FProgRunning = Prog.get();

    bool isInt = false;
    {
        // The end of the call, also when the body raised: first the running
        // state is put back (which cannot fail, so a plain inline guard:
        // ScopeFail asks the run time for the exceptions in flight on entry
        // and exit of every call, which costs more than a small routine's
        // own work), then the locals are cleared when the host asks for it.
        platform::ScopeExit clear([this, main] {
            if (main && main->ClearLocalVars) ClearLocals();
        });
        struct Restore {
            TsxProcVariable* Proc;
            TsxScript* Main;
            TsxScript* SavedRunning;
            bool WasExecuting;
            __attribute__((always_inline)) ~Restore() {
                if (Main) Main->FProgRunning = SavedRunning;
                if (!Recursive) Proc->Executing = WasExecuting;
            }
        } restore{this, main, savedRunning, wasExecuting};
        TsxScript* local = Prog.get();
        local->ClearExitFlags();
        local->FIsRunning = true;
        local->FRunningName = &Name; // the procedure's name while it runs
        {
            // Resetting the local script's flags cannot fail: an inline
            // guard, run on the normal path too.
            struct EndGuard {
                TsxProcVariable* Proc;
                __attribute__((always_inline)) ~EndGuard() { Proc->EndRun(); }
            } endRun{this};
            // The root is a plain statement list: its Execute, inline.
            if (!local->ErrorPos().empty()) local->SetErrorPos(std::string());
            script_detail::RunChildren<true>(local->Statement());
        }
        // The result is read before the locals are reset.
        if (plainResult)
            isInt = plainResult->TsxVariable::ReadValue(out, value); // exactly a TsxVariable
        else
            value = IsFunc ? RefItem->GetValue() : Null();
    }
    return isInt;
}
