// Late-bound members of automation objects: each member step after a value
// that holds an automation object's dispatch interface is one TsxOLEHelper,
// resolved by name when it runs.
//
// This platform has no automation runtime: no value ever holds a dispatch
// interface, CreateOleObject raises, and a helper that runs anyway raises
// EOleError saying that automation is not available here.
#pragma once

#include "script/sx_iinterpreter.h"

MT_DECLARE_EXCEPTION(EOleError, Exception);

// The dispatch flags of one late-bound call.
inline constexpr int DISPATCH_METHOD = 1;
inline constexpr int DISPATCH_PROPERTYGET = 2;
inline constexpr int DISPATCH_PROPERTYPUT = 4;
inline constexpr int DISPATCH_PROPERTYPUTREF = 8;
// The most arguments one member step passes.
inline constexpr int sxMaxDispatchArgs = 64;

// One member step (property or method) of an automation object; its
// parameter items hold the step's arguments, ParentValue the object.
class TsxOLEHelper : public TsxCustomHelper {
public:
    explicit TsxOLEHelper(const std::string& AName);
    // Reads the member, or calls it as a method.
    Variant GetValue() override;
    // Assigns the member, the value after the arguments.
    void SetValue(const Variant& value) override;
    // One late-bound call with Args (Count of them) and Flags.
    Variant DispatchInvoke(const Variant& Args, int Count, int Flags);
};

// The text of the error for automation on this platform, for a member or
// a programmatic identifier.
std::string sxOleUnavailable(const std::string& What);
