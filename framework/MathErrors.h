// Arithmetic failures of the run-time library: integer division by zero,
// floating-point faults and overflow, with the framework's class names.
#pragma once

#include "platform/Exception.h"

MT_DECLARE_EXCEPTION(EExternal, Exception);
MT_DECLARE_EXCEPTION(EIntError, EExternal);
MT_DECLARE_EXCEPTION(EDivByZero, EIntError);
MT_DECLARE_EXCEPTION(EIntOverflow, EIntError);
MT_DECLARE_EXCEPTION(EMathError, EExternal);
MT_DECLARE_EXCEPTION(EInvalidOp, EMathError);
MT_DECLARE_EXCEPTION(EZeroDivide, EMathError);
MT_DECLARE_EXCEPTION(EOverflow, EMathError);

namespace framework {
// The texts these errors carry.
inline constexpr const char* kDivByZeroText = "Division by zero";
inline constexpr const char* kIntOverflowText = "Integer overflow";
inline constexpr const char* kInvalidOpText = "Invalid floating point operation";
inline constexpr const char* kZeroDivideText = "Floating point division by zero";
inline constexpr const char* kOverflowText = "Floating point overflow";
} // namespace framework
