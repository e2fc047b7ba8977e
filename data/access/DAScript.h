// SQL scripts: a text of many statements cut at a delimiter by a script
// processor over the dialect's lexer, run one by one, with events to see,
// change or skip each statement and to decide what an error does.
#pragma once

#include "data/access/DAMacros.h"
#include "data/access/DASQL.h"
#include "data/storage/CRParser.h"
#include "platform/Threads.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDAScript;
class TDAParams;
class TCustomDADataSet;
class TStream;
class TDATransaction;

// Statement kinds.
inline constexpr int ST_UNKNOWN = 0;
inline constexpr int ST_DELIMETER = 1;
inline constexpr int ST_COMMENT = 2;
inline constexpr int ST_STATEMENT = 3;
inline constexpr int ST_SPECIFIC_SQL = 0x8000;

enum TDelimiterState { dsNone, dsDelimiter, dsBlank, dsValue, dsSet };
// What a failed statement does: stop quietly, raise, raise unless the
// application handles it, or go on with the next statement.
enum TErrorAction { eaAbort, eaFail, eaException, eaContinue };

using TBeforeStatementExecuteEvent = std::function<void(TObject* Sender, std::string& SQL, bool& Omit)>;
using TAfterStatementExecuteEvent = std::function<void(TObject* Sender, const std::string& SQL)>;
using TOnErrorEvent = std::function<void(TObject* Sender, const std::exception& E, const std::string& SQL,
                                         TErrorAction& Action)>;

// One statement of a script, as recorded by TDAScript::Statements.
struct TDAStatement {
    std::string SQL;
    int StatementType = ST_UNKNOWN;
    bool Omit = false;
    std::int64_t StartPos = 0, EndPos = 0, StartLine = 0, EndLine = 0, StartOffset = 0, EndOffset = 0;
    TDAScript* Script = nullptr;

    // The statement's own parameters, parsed from its text on first use
    // (shared by copies of this record).
    TDAParams& Params();
    // Runs this statement alone, as the script would (macros, events, error
    // action), with its Omit flag and its parameters' values.
    void Execute();

    std::shared_ptr<TDAParams> FParams;
};

// Cuts the script's text into statements and hands each to the script. A
// provider names its lexer with GetParserClass.
class TDAScriptProcessor {
public:
    explicit TDAScriptProcessor(TDAScript* Owner) : FOwner(Owner) {}
    virtual ~TDAScriptProcessor();

    // Runs (or, while statements are collected, records) the next
    // statement; false at the end of the text or after a break.
    virtual bool ExecuteNext();
    virtual void BreakExec();
    void SetCurrentDelimiter(const std::string& Value);

protected:
    friend class TDAScript;
    friend struct TDAStatement;
    virtual TSQLParserClass GetParserClass();
    virtual void ExecuteStatement(std::string SQL, int StatementType, bool& Omit, bool& Break,
                                  TDAParams* Params = nullptr);
    virtual void Reset() {}
    virtual void CheckLexem(int Code, int& StatementType, bool& Omit);
    virtual bool GetReady(int /*Code*/) { return false; }
    virtual bool IsSpecificSQL(int StatementType) { return StatementType == ST_SPECIFIC_SQL; }
    virtual bool CanOptimize(const std::string& SQL, int StatementType);
    virtual bool IsBlankEndsDelimeter() { return false; }
    virtual bool SlashIsDelimiter() { return false; }
    virtual void DoBeforeStatementExecute(std::string& SQL, int StatementType, bool& Omit);
    virtual void DoAfterStatementExecute(const std::string& /*SQL*/, int /*StatementType*/) {}

    void CreateParser();
    TCustomDASQL& OwnerCommand();
    bool CheckDelimeter(const std::string& PrevSt) const;

    TDAScript* FOwner;
    std::unique_ptr<TSQLParser> FParser;
    std::string FCurrDelimiter = ";";
    TDelimiterState FDelimiterState = dsNone;
    std::string FSt;
    bool FStatementsPopulating = false;
    std::string FSQL;
};

// Runs a text of SQL statements on a connection through an internal SQL
// command. Used from one thread; BreakExec may come from another and stops
// the script before its next statement.
class TDAScript : public TComponent {
public:
    explicit TDAScript(TComponent* Owner);
    ~TDAScript() override;
    const char* ClassName() const noexcept override { return "TDAScript"; }

    // ---- the text and how it is cut
    const std::string& SQL() const { return FSQL; }
    void SetSQL(const std::string& Value);
    const std::string& Delimiter() const { return FDelimiter; }
    void SetDelimiter(const std::string& Value);
    TMacros& Macros() { return *FMacros; }
    TMacro* FindMacro(const std::string& Name) { return FMacros->FindMacro(Name); }
    TMacro* MacroByName(const std::string& Name) { return FMacros->MacroByName(Name); }

    // ---- connection and options
    TCustomDAConnection* Connection() const;
    void SetConnection(TCustomDAConnection* Value);
    // A dataset the statements run through instead of the internal command
    // (its connection is then the one used); a SELECT leaves its rows there.
    TCustomDADataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TCustomDADataSet* Value);
    // The dataset's connection when a dataset with one is attached, else
    // the command's.
    TCustomDAConnection* UsedConnection() const;
    // The parameters of the dataset when one is attached, else the
    // command's: values set here reach every statement that names them.
    TDAParams& Params();
    // Traces the statements (the command's Debug; an attached dataset
    // takes it while the script runs).
    bool Debug() const;
    void SetDebug(bool Value);
    bool NoPreconnect() const { return FNoPreconnect; }
    void SetNoPreconnect(bool Value) { FNoPreconnect = Value; }
    bool UseOptimization() const { return FUseOptimization; }
    void SetUseOptimization(bool Value) { FUseOptimization = Value; }
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool Value);
    bool ScanParams() const { return FScanParams; }
    void SetScanParams(bool Value) { FScanParams = Value; }

    // ---- running
    virtual void Execute();
    virtual bool ExecuteNext();
    // Runs the script read from the file or from the stream's position on,
    // piece by piece as the statements are cut: the first statement runs
    // before the rest is read, and a read failure stops the script there.
    void ExecuteFile(const std::string& FileName);
    void ExecuteStream(TStream& Stream);
    virtual void BreakExec();
    // Every statement of the text, recorded without running any.
    std::vector<TDAStatement>& Statements();

    int RowsAffected() const { return FRowsAffected; }
    std::int64_t ErrorOffset() const { return FErrorOffset; }
    std::int64_t StartPos() const { return FStartPos; }
    std::int64_t EndPos() const { return FEndPos; }
    std::int64_t StartLine() const { return FStartLine; }
    std::int64_t EndLine() const { return FEndLine; }
    std::int64_t StartOffset() const { return FStartOffset; }
    std::int64_t EndOffset() const { return FEndOffset; }

    TBeforeStatementExecuteEvent BeforeExecute;
    TAfterStatementExecuteEvent AfterExecute;
    TOnErrorEvent OnError;

    void Notification(TComponent* AComponent, TOperation Operation) override;

    // The parameters the command's rules find in SQL.
    std::unique_ptr<TDAParams> ParseParams(const std::string& SQL);

protected:
    friend class TDAScriptProcessor;
    friend struct TDAStatement;
    friend class TDAScriptUtils;
    virtual std::unique_ptr<TDAScriptProcessor> CreateProcessor();
    virtual std::unique_ptr<TCustomDASQL> CreateCommand();
    TCustomDASQL& Command();
    void CheckProcessor();
    void InternalExecute(const std::string& SQL, bool& Break, TDAParams* Params = nullptr);
    void Flush(bool& Break);

    std::unique_ptr<TDAScriptProcessor> FProcessor;
    std::string FSQL;
    // The stream being run (not owned) and where its script starts; the
    // processor reads it piece by piece as it cuts the statements.
    TStream* FStream = nullptr;
    std::int64_t FStreamStart = 0;
    std::unique_ptr<TCustomDASQL> FCommand;
    std::unique_ptr<TMacros> FMacros;
    std::int64_t FErrorOffset = 0, FStartPos = 0, FEndPos = 0, FStartLine = 0, FEndLine = 0, FStartOffset = 0,
                 FEndOffset = 0, FStmtOffset = 0;
    std::string FDelimiter = ";";
    std::unique_ptr<std::vector<TDAStatement>> FStatements;
    bool FScanParams = true;
    bool FUseOptimization = false;
    bool FAllowOptimization = false;
    std::string FBuffer;
    bool FAutoCommit = false;
    bool FBreakExecution = false;
    TCriticalSection FcsBreakMultiThread;
    bool FNoPreconnect = false;
    int FRowsAffected = 0;
    TCustomDADataSet* FDataSet = nullptr;
    bool FDesignCreate = false;
    std::unique_ptr<TDAParams> FParamValues; // taken when Execute starts
};

// The door through which other units reach a script's inner parts.
class TDAScriptUtils {
public:
    static void SetDesignCreate(TDAScript& Script, bool Value) { Script.FDesignCreate = Value; }
    static bool GetDesignCreate(const TDAScript& Script) { return Script.FDesignCreate; }
    // Installs the internal command (the script owns it from then on).
    static void SetCommand(TDAScript& Script, std::unique_ptr<TCustomDASQL> Value);
    static TCustomDASQL& GetCommand(TDAScript& Script) { return Script.Command(); }
    // Runs over the text of Stream instead of SQL until Close.
    static void Open(TDAScript& Script, TStream& Stream);
    static void Close(TDAScript& Script);
    static TCustomDAConnection* UsedConnection(const TDAScript& Script) { return Script.UsedConnection(); }
    static TDATransaction* UsedTransaction(TDAScript& Script);
    static TDATransaction* GetTransaction(TDAScript& Script);
    static void SetTransaction(TDAScript& Script, TDATransaction* Value);
};

// The script of the universal components: its command is a universal SQL
// command and its lexer the dialect of the connection's provider.
class TUniScript : public TDAScript {
public:
    explicit TUniScript(TComponent* Owner) : TDAScript(Owner) {}
    const char* ClassName() const noexcept override { return "TUniScript"; }

protected:
    std::unique_ptr<TDAScriptProcessor> CreateProcessor() override;
    std::unique_ptr<TCustomDASQL> CreateCommand() override;
};
