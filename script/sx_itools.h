// Shared services of the script engine: the language registry, type
// compatibility, token values and the parser of host method headings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/NumberFormat.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_iparser.h"

// Language registry: name -> grammar text, names compared ignoring case.
void sxRegisterLanguage(const std::string& Name, const std::string& Grammar);
// Raises "Language '%s' not found" for an unknown name.
std::string sxGetLanguage(const std::string& Name);
// The names of every registered language, in the order they were registered.
std::vector<std::string> sxLanguageNames();

struct TsxTypeRec {
    TsxVarType Typ;
    std::string TypeName;
};

// The type code of the item a script finds under a type name; fvtClass when none.
TsxVarType StrToVarType(const std::string& TypeName, const TsxScript* Script);
bool ClassesCompatible(const std::string& Target, const std::string& Source, const TsxScript* Script);
bool TypesCompatible(const TsxTypeRec& Target, const TsxTypeRec& Source, const TsxScript* Script);
bool AssignCompatible(const TsxCustomVariable* Target, const TsxCustomVariable* Source,
                      const TsxScript* Script);

// Formatted-output arguments and variants. The argument array of
// VariantToVarRec refers to texts kept in `Storage`, which must outlive it;
// ClearVarRec releases both.
Variant VarRecToVariant(const TVarRec& Value);
void VariantToVarRec(const Variant& Values, std::vector<TVarRec>& Args, std::vector<std::string>& Storage);
void ClearVarRec(std::vector<TVarRec>& Args, std::vector<std::string>& Storage);

// A number or string token (as the lexer returns it) as a value.
Variant ParserStringToVariant(const std::string& Token);
// A routine heading such as "function Get(Name: String): Variant".
std::unique_ptr<TsxCustomVariable> ParseMethodSyntax(const std::string& Syntax, const TsxScript* Script);
TsxPoint sxPosToPoint(const std::string& Pos);

// Format-style replacement of %s (in order) used for the engine's messages.
std::string sxFormatMessage(const std::string& Fmt, const std::string& Arg);
