// Grammar-driven compiler: translates script text through a language's
// grammar into the intermediate program (an XML document) and builds the
// run-time tree of a script from that program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/sx_iparser.h"
#include "script/sx_xml.h"

class TsxScript;
class TsxStatement;
class TsxCustomVariable;
class TsxVariable;
class TsxProcVariable;
class TsxDesignator;
class TsxExpression;
class TsxSetExpression;
class TsxClassVariable;
class TsxWithStmt;

namespace script_detail {
struct CompiledGrammar;
struct GrammarElement;
} // namespace script_detail

// How a designator is used: plain use or call, the operand of new (run the
// class's constructor) or of delete (free the object).
enum TsxEmitOp { emNone = 0, emCreate = 1, emFree = 2 };

// Lives for one compile call. Syntax errors never raise: they end up in the
// script's ErrorMsg/ErrorPos. An unknown language or a broken grammar raises.
class TsxILParser {
public:
    explicit TsxILParser(TsxScript* script);
    ~TsxILParser();

    void SelectLanguage(const std::string& langName);
    bool MakeILScript(const std::string& text);
    void ParseILScript();

    TsxXMLDocument& ILScript() { return *FILScript; }
    const std::string& LangName() const { return FLangName; }
    bool NeedDeclareVars() const { return FNeedDeclareVars; }
    void SetUnitName(const std::string& name) { FUnitName = name; }
    std::vector<std::string>& UsesList() { return FUsesList; }

    // Late binding: rebuilds a designator from its saved element for the
    // script it is used in.
    std::unique_ptr<TsxDesignator> RebuildDesignator(TsxXMLItem* element, TsxScript* scope);

private:
    struct Translation;
    bool Run(TsxXMLItem* element);
    bool RunLoop(TsxXMLItem* element, const script_detail::GrammarElement& info, int startPos);
    void CheckPropNode(const std::string& node, bool add, int startPos, size_t startMark);
    void AddError(const script_detail::GrammarElement& info, int startPos);
    const script_detail::GrammarElement& Info(TsxXMLItem* element) const;
    // Includes a unit named by the uses construct that starts at usesPos.
    void DoInclude(const std::string& unitName, size_t& startMark, int usesPos);
    void UnitFailed(const std::string& message, const std::string& pos);

    // Second half: intermediate program to run-time tree.
    std::string PropPos(TsxXMLItem* e) const;
    void ErrorPos(TsxXMLItem* e);
    void CheckIdent(TsxScript* scope, const std::string& name);
    TsxClassVariable* FindClass(const std::string& name);
    TsxCustomVariable* FindVar(TsxScript* scope, const std::string& name);
    int FindType(const std::string& typeName);
    void CheckTypeCompatibility(TsxCustomVariable* target, TsxCustomVariable* source);
    std::unique_ptr<TsxCustomVariable> CreateVar(TsxXMLItem* e, TsxScript* scope, bool isVarParam,
                                                 bool isParam, TsxStatement* list, const std::string& name);
    void DoProgram(TsxXMLItem* e, TsxScript* scope);
    void DoFirstPass(TsxXMLItem* e, TsxScript* scope);
    void DoStmt(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoUses(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoVar(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoConst(TsxXMLItem* e, TsxScript* scope);
    void DoParameters(TsxXMLItem* e, TsxProcVariable* proc);
    void DoProc1(TsxXMLItem* e, TsxScript* scope, bool isFunction);
    void DoProc2(TsxXMLItem* e, TsxScript* scope, bool isFunction);
    void DoAssign(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoCall(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoIf(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoCase(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoFor(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoVbFor(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoCppFor(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoWhile(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoRepeat(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoTry(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoReturn(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoWith(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void DoDelete(TsxXMLItem* e, TsxScript* scope, TsxStatement* list);
    void AddStatement(TsxStatement* list, std::unique_ptr<TsxStatement> stmt, TsxXMLItem* e);
    TsxCustomVariable* FindLoopVariable(TsxXMLItem* e, TsxScript* scope);

    std::unique_ptr<TsxDesignator> DoDesignator(TsxXMLItem* e, TsxScript* scope, TsxEmitOp emit);
    std::unique_ptr<TsxExpression> DoExpression(TsxXMLItem* e, TsxScript* scope);
    std::unique_ptr<TsxSetExpression> DoSet(TsxXMLItem* e, TsxScript* scope);
    void DoExpressionItems(TsxExpression* expr, TsxXMLItem* e, TsxScript* scope);
    void CheckArguments(TsxDesignator* d);
    bool FindInWithList(TsxDesignator* d, const std::string& name, TsxScript* scope, TsxXMLItem* e,
                        bool& deferred);

    std::string FErrorPos;
    std::shared_ptr<const script_detail::CompiledGrammar> FGrammar;
    std::unique_ptr<TsxXMLDocument> FILScript;
    std::string FLangName;
    bool FNeedDeclareVars = true;
    // The error (its name under parser/errors) for text left after the
    // program rule, in languages whose program is a list of statements;
    // empty where trailing text is not read at all.
    std::string FWholeTextError;
    std::unique_ptr<TsxParser> FParser;
    TsxScript* FProgram;
    TsxXMLItem* FProgRoot = nullptr;
    TsxXMLItem* FRoot = nullptr;
    std::string FUnitName;
    std::vector<std::string> FUsesList;
    struct WithEntry {
        std::string Name;
        TsxVariable* Variable;
    };
    std::vector<WithEntry> FWithList;
    Translation* FTr = nullptr; // the translation in progress
    bool FLateRebuild = false;  // resolving a late-bound designator at run time
};
