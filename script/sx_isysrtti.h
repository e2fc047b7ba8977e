// The system library every script receives first: types, constants, the
// exception variables and the built-in conversion, format, date, string,
// math and other functions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "script/sx_iinterpreter.h"

class TsxSysFunctions : public TsxRTTIModule {
public:
    explicit TsxSysFunctions(TsxScript* AScript);
};

// Where ShowMessage sends its text; by default the standard error stream
// (this system has no message box). Returns the previous handler.
using TsxShowMessageHandler = std::function<void(const std::string& Text)>;
TsxShowMessageHandler sxSetShowMessageHandler(TsxShowMessageHandler handler);

// Unit routines of the library.
std::string NameCase(const std::string& s);
bool ValidInt(const std::string& s);
bool ValidFloat(const std::string& s);
bool ValidDate(const std::string& s);
std::string FormatV(const std::string& Fmt, const Variant& Args);
Variant VArrayCreate(const Variant& Bounds, int Typ);
