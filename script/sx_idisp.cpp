// Late-bound automation members: the packing of arguments and the one call
// path, which on this platform reports that automation is not available.
#include "script/sx_idisp.h"

// Packs the arguments of a late-bound member step into a variant array and hands them to
// DispatchInvoke, which ends each call with an EOleError. Reading and assigning differ in the
// flags passed and in the extra last element that carries the assigned value.
std::string sxOleUnavailable(const std::string& What) {
    return "OLE automation is not available on this platform: " + What;
}

TsxOLEHelper::TsxOLEHelper(const std::string& AName) : TsxCustomHelper(AName, fvtVariant, "") {}

Variant TsxOLEHelper::GetValue() {
    const int n = Count();
    Variant args = VarArrayCreate({0, n - 1}, varVariant);
    for (int i = 0; i < n; ++i)
        VarArrayPut(args, Params(i)->GetValue(), {i});
    Variant result = DispatchInvoke(args, n, DISPATCH_METHOD);
    ParentValue = Null();
    return result;
}

void TsxOLEHelper::SetValue(const Variant& value) {
    const int n = Count();
    // One slot more than there are arguments: with two arguments the assigned value lies at index
    // 2 and the count passed on is 3.
    Variant args = VarArrayCreate({0, n}, varVariant);
    for (int i = 0; i < n; ++i)
        VarArrayPut(args, Params(i)->GetValue(), {i});
    VarArrayPut(args, value, {n});
    DispatchInvoke(args, n + 1,
                   value.VType() == varDispatch ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT);
    ParentValue = Null();
}

Variant TsxOLEHelper::DispatchInvoke(const Variant& Args, int Count, int Flags) {
    (void)Args;
    (void)Flags;
    // Tested before the platform error so that too long a call reports its own cause. An assigned
    // value counts too: 64 arguments and a value make 65 and are refused.
    if (Count > sxMaxDispatchArgs)
        throw EOleError("Too many arguments for the automation member " + Name + ": " +
                        std::to_string(Count) + ", at most " + std::to_string(sxMaxDispatchArgs));
    throw EOleError(sxOleUnavailable("cannot call " + Name));
}
