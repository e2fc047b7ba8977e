// The script engine's message texts: module-level texts with English
// defaults that a host (the report engine) may replace before compiling.
#pragma once

#include <string>

extern std::string SLangNotFound;
extern std::string SInvalidLanguage;
extern std::string SIdRedeclared;
extern std::string SUnknownType;
extern std::string SIncompatibleTypes;
extern std::string SIdUndeclared;
extern std::string SClassRequired;
extern std::string SIndexRequired;
extern std::string SStringError;
extern std::string SClassError;
extern std::string SArrayRequired;
extern std::string SVarRequired;
extern std::string SNotEnoughParams;
extern std::string STooManyParams;
extern std::string SLeftCantAssigned;
extern std::string SForError;
extern std::string SEventError;
