// The SQL command component: one statement (or stored-procedure call) with
// its text, parameters and macros over one provider command; also the
// internal command of every dataset and of the connection.
#pragma once

#include "data/access/DAMacros.h"
#include "data/access/DAParams.h"
#include "data/access/DBAccess.h"
#include "framework/Filer.h"
#include "framework/Strings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TCustomDADataSet;

using TAfterExecuteEvent = std::function<void(TObject* Sender, bool Result)>;

// Process-wide switch: assigning the SQL text directly keeps a dataset's
// saved base text (False: the text before the first automatic change is
// forgotten).
extern bool BaseSQLOldBehavior;

// ---------------------------------------------------------------------------
// TCustomDASQL: the statement component. It owns its SQL text, parameter
// list and macro list and one provider command made from its connection's
// command class (a dataset's command is the dataset record set's and is not
// owned). Before each prepare and execution it writes the parameters into
// the provider command's descriptors, and reads output values back after.
//
// Life cycle: unprepared -> Prepare (holds a connection use) -> UnPrepare;
// Execute takes a connection use that the command's after-execute callback
// gives back. Changing the SQL unprepares, rescans macros and rebuilds the
// parameters. Failures: "Connection is not defined", "Transaction not
// assigned", "StoredProcName must be defined", and the provider's errors.
// Used from one thread.
// ---------------------------------------------------------------------------
class TCustomDASQL : public TComponent,
                     public TDAConnectionClient,
                     public TDAInternalSQL,
                     public TProviderOptionsUser,
                     public IStreamedProperties {
public:
    explicit TCustomDASQL(TComponent* Owner);
    ~TCustomDASQL() override;
    const char* ClassName() const noexcept override { return "TCustomDASQL"; }
    TOptionsKind ProviderOptionsKind() const override { return TOptionsKind::SQL; }

    // ---- form data: SQL, ParamCheck and Debug; "ParamData" and "MacroData"
    // when there are parameters or macros, "CommandStoredProcName" and
    // "StoredProcIsQuery" when set; the Connection and Transaction
    // references by component name, the events by method name
    void DefinePublished(TFiler& Filer) override;
    void DefineProperties(TFiler& Filer) override;

    // ---- connection and transaction
    TCustomDAConnection* Connection() const { return FConnection; }
    virtual void SetConnection(TCustomDAConnection* Value);
    TDATransaction* Transaction() { return GetTransaction(); }
    void SetTransaction(TDATransaction* Value);
    virtual TCustomDAConnection* UsedConnection() const;
    virtual TDATransaction* UsedTransaction();
    virtual TDATransaction* GetTransaction();

    // ---- text, parameters, macros
    TStringList& SQL() { return *FSQL; }
    void SetSQL(const TStrings& Value);
    void SetSQLText(const std::string& Text) override;
    std::string FinalSQL() { return GetFinalSQL(); }
    TDAParams& Params() { return *FParams; }
    TParams& GetParams() override { return *FParams; }
    int ParamCount() const { return FParams->Count(); }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool Value);
    TMacros& Macros() { return *FMacros; }
    int MacroCount() const { return FMacros->Count(); }
    virtual TDAParam* FindParam(const std::string& Name);
    virtual TDAParam* ParamByName(const std::string& Name);
    TMacro* FindMacro(const std::string& Name) { return FMacros->FindMacro(Name); }
    TMacro* MacroByName(const std::string& Name) { return FMacros->MacroByName(Name); }

    // ---- execution
    virtual void Prepare();
    virtual void UnPrepare();
    bool Prepared() const;
    void SetPrepared(bool Value);
    void Execute() override { Execute(1, 0); }
    virtual void Execute(int Iters, int Offset);
    bool Executing() const;
    void BreakExec();
    int RowsAffected() const;
    int ParamsProcessed() const;
    std::int64_t LastInsertId() const { return FLastInsertId; }

    // ---- settings
    bool Debug() const { return FDebug; }
    void SetDebug(bool Value) override { FDebug = Value; }
    bool ChangeCursor() const { return FChangeCursor; }
    void SetChangeCursor(bool Value) { FChangeCursor = Value; }
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool Value);
    bool NonBlocking() const { return GetNonBlocking(); }
    void SetNonBlocking(bool Value);

    // ---- stored procedures
    const std::string& StoredProcName() const { return FStoredProcName; }
    void SetStoredProcName(const std::string& Value);
    bool StoredProcIsQuery() const { return FStoredProcIsQuery; }
    void SetStoredProcIsQuery(bool Value) { FStoredProcIsQuery = Value; }
    void CreateProcCall(const std::string& Name, bool NeedDescribe, bool IsQuery) override;

    // ---- internal use by the connection
    bool IsInOutParamSupported() override { return true; }
    TParam* FindResultParam() override;

    // ---- events
    TNotifyEvent BeforeExecute;
    TAfterExecuteEvent AfterExecute;

    // ---- the connection's view of this component
    TDAClientKind DAClientKind() const override { return TDAClientKind::SQL; }
    TComponent* DAClientComponent() override { return this; }
    void ConnectionChanged(TCustomDAConnection* Connection, bool Connecting) override;
    void ClearConnection() override;
    TCRCommand* DAClientCommand() override { return FDataSet ? nullptr : FICommand; }
    bool DAClientPrepared() const override { return Prepared(); }
    bool DAClientExecuting() const override { return Executing(); }
    TDATransaction* DAClientUsedTransaction() override { return UsedTransaction(); }
    void DAClientDisconnect() override { Disconnect(true); }

    // ---- used by the dataset and the universal layer
    TCRCommand* ICommand() const { return FICommand; }
    virtual void SetICommand(TCRCommand* Value);
    void CheckICommand();
    void FreeICommand();
    virtual void BeginConnection(bool NoConnectCheck = true);
    virtual void EndConnection();
    void CheckConnection() { BeginConnection(false); }
    virtual void Disconnect(bool NeedClose);
    virtual std::string GetFinalSQL();
    virtual void AssembleSQL();
    virtual std::string ParseSQL(const std::string& SQL, TDAParams* Params);
    virtual void CheckSQL(int Iters = 1);
    virtual void WriteParams(bool WriteValue = true);
    virtual void ReadParams();
    virtual void CreateParams();
    void CreateParams(TDAParams& Params, TParamDescs& Descs);
    void UpdateParams();
    void ProcessSQLChanged(bool LockMacros, bool KeepBaseSQL);
    void SetICommandSQL();
    void SetBatchIters(int Value);
    void SetBatchOffset(int Value);
    void SetSQLModified(bool Value) { FSQLModified = Value; }
    // Counts the changes of the text: a holder of the text as it was can
    // tell that it still is by the count.
    std::uint64_t SQLChanges() const { return FSQLChanges; }
    TCustomDADataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TCustomDADataSet* Value);
    bool LockDebug() const { return FLockDebug; }
    void SetLockDebug(bool Value) { FLockDebug = Value; }
    bool LockScanParams() const { return FLockScanParams; }
    void SetLockScanParams(bool Value) { FLockScanParams = Value; }
    // The parameters were just read from the form being loaded (the
    // command's own, or its dataset's): until the loading ends, changes of
    // the SQL text or of its macros keep them instead of making the list
    // again from the text, so a form reads to the same parameters whatever
    // the order of its properties.
    void KeepFormParams() { FFormParams = true; }
    // True when the text, read back, would make parameters of itself: an
    // emptied list of a text with parameters is kept only when written.
    bool TextMakesParams();
    // Likewise for macros: an emptied list beside a text that names macros
    // is kept only when written.
    bool TextMakesMacros();
    bool LockMacros() const { return FLockMacros; }
    void SetLockMacros(bool Value) { FLockMacros = Value; }
    bool LockAssembleSQL() const { return FLockAssembleSQL; }
    bool IsSPInit() const { return FIsSPInit; }
    void SetIsSPInit(bool Value) { FIsSPInit = Value; }
    int BatchIters() const { return FBatchIters; }
    int BatchOffset() const { return FBatchOffset; }
    virtual void DoAfterExecute(bool Result);
    // The field type of a provider data type and back.
    virtual TFieldType FieldTypeOf(TDataType DataType);
    virtual TDataType DataTypeOf(TFieldType FieldType, TDataType SubDataType);
    // Its dataset's field type map, or the neutral one.
    const TFieldTypeMap& GetFieldTypeMapClass() override;

protected:
    virtual void CreateICommand();
    virtual std::unique_ptr<TDAParams> CreateParamsObject();
    virtual bool GetNonBlocking() const { return FNonBlocking; }
    virtual void InternalPrepare();
    virtual void InternalUnPrepare();
    virtual void InternalExecute(int Iters, int Offset);
    virtual void InternalCreateProcCall(const std::string& Name, bool NeedDescription, bool IsQuery);
    virtual void DoBeforeExecute();
    virtual void ScanMacros();
    virtual bool NeedRecreateProcCall() { return false; }
    virtual bool NeedConvertEOLForBlob() { return false; }
    virtual void AssignParam(TParamDesc& Desc, TDAParam& Param);
    virtual void AssignParamValue(TParamDesc& Desc, TDAParam& Param);
    virtual void AssignParamDesc(TDAParam& Param, TParamDesc& Desc);
    virtual void AssignParamDescValue(TDAParam& Param, TParamDesc& Desc);
    bool GetForceSPInit();
    void SQLChanged();
    void AssignTo(TPersistent* Dest) const override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void Loaded() override;

    TCustomDAConnection* FConnection = nullptr;
    TDATransaction* FTransaction = nullptr;
    std::unique_ptr<TStringList> FSQL;
    std::unique_ptr<TDAParams> FParams;
    // The descriptors the parameter positions were last pointed at, with
    // what that lookup went by (the descriptors and their names in order,
    // the positions' names): the same statement run again skips the lookup.
    struct PositionRefs {
        std::vector<const TParamDesc*> Descs;
        std::vector<std::string> DescNames;
        std::vector<std::string> Names;
        std::vector<TParamDesc*> Refs;
    };
    PositionRefs FPositionRefs;
    void PointPositionsAtDescs();
    bool FParamCheck = true;
    std::unique_ptr<TMacros> FMacros;
    bool FDebug = false;
    bool FChangeCursor = true;
    bool FSQLModified = false;
    std::uint64_t FSQLChanges = 0;
    int FBatchIters = 1;
    int FBatchOffset = 0;
    bool FAutoCommit = false;
    TCRCommand* FICommand = nullptr;
    std::unique_ptr<TCRCommand> FOwnedICommand;
    TCustomDADataSet* FDataSet = nullptr;
    friend class TDBAccessUtils;
    bool FDesignCreate = false;
    bool FNonBlocking = false;
    bool FLockDebug = false;
    bool FLockAssembleSQL = false;
    bool FLockMacros = false;
    bool FLockScanParams = false;
    bool FFormParams = false;
    std::string FStoredProcName;
    bool FStoredProcIsQuery = false;
    bool FIsSPInit = false;
    std::int64_t FLastInsertId = 0;
    // Set by the command's after-execute callback: the connection use of
    // the execution has been given back.
    bool FExecutionEnded = false;
    bool FRegistered = false;
};
