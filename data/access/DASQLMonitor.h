// The SQL monitor: a component an application puts beside its connection to
// watch what the data-access components do (statements with their
// parameters, connects, transactions, errors, pool activity, destroyed
// objects, free-form messages). Components hold no monitor: a connection
// names a monitor class, and the class-level entry points below find that
// class's one active instance and let it report to its outputs: a debug
// dialog hook, the external monitor over TCP (DBMonitorClient) and OnSQL.
#pragma once

#include "data/access/DBMonitorClient.h"
#include "framework/Classes.h"

#include <cstdint>
#include <functional>
#include <string>

class TDAParam;
class TDAParams;
class TCustomDASQLMonitor;
class TCustomDAConnection;
class EDAError;

enum TDATraceFlag : std::uint8_t {
    tfQPrepare = 0,
    tfQExecute = 1,
    tfQFetch = 2,
    tfError = 3,
    tfStmt = 4,
    tfConnect = 5,
    tfTransact = 6,
    tfBlob = 7,
    tfService = 8,
    tfMisc = 9,
    tfParams = 10,
    tfObjDestroy = 11,
    tfPool = 12
};
using TDATraceFlags = std::uint16_t; // bit (1 << flag) per traced kind
constexpr TDATraceFlags TraceBit(TDATraceFlag F) {
    return static_cast<TDATraceFlags>(1u << F);
}
constexpr TDATraceFlags DefaultTraceFlags = 0x066B;

enum TMonitorOption : std::uint8_t {
    moDialog = 0,
    moSQLMonitor = 1,
    moDBMonitor = 2,
    moCustom = 3,
    moHandled = 4
};
using TMonitorOptions = std::uint8_t;
constexpr TMonitorOptions MonitorBit(TMonitorOption O) {
    return static_cast<TMonitorOptions>(1u << O);
}
constexpr TMonitorOptions DefaultMonitorOptions = 0x0F;

// Sender is the traced object; an error has none (its text is the message).
using TOnSQLEvent = std::function<void(TObject* Sender, const std::string& Text, TDATraceFlag Flag)>;

// Where the external monitor listens: Host (empty: this machine), Port,
// the interval between connection attempts after a failure and the send
// time-out, both in milliseconds.
struct TDBMonitorOptions {
    std::string Host;
    int Port = dbmonitor::DBMonitorPort;
    int ReconnectTimeout = dbmonitor::DefaultReconnectTimeout;
    int SendTimeout = dbmonitor::DefaultSendTimeout;
    void Assign(const TDBMonitorOptions& Source) { *this = Source; }
};

// The class of monitor a connection's components report to: its active
// instance, or none.
using TDASQLMonitorClass = TCustomDASQLMonitor* (*)();

// Shows a statement in a debug dialog; empty unless a dialog is installed.
using TShowDebugFormProc = std::function<void(TObject* Obj, const std::string& SQL,
                                              const std::string& Caption, const std::string& Params)>;
extern TShowDebugFormProc ShowDebugFormProc;
// Fills a call stack for the external monitor; empty unless installed.
extern std::function<void(std::vector<std::string>& CallStack)> GetCallStackProc;

// Life cycle: created inactive with Active pending; it becomes active when
// Loaded runs or when the first event reaches it (unless Active was set to
// False); with moDBMonitor on, activating it starts the process-wide
// monitor client and deactivating finishes it. The class's first instance
// is its active one (see TUniSQLMonitor). Entry points run on the thread of
// the traced component; nothing a monitor output does reaches that
// component (network failures stay inside the client).
class TCustomDASQLMonitor : public TComponent {
public:
    explicit TCustomDASQLMonitor(TComponent* Owner);
    ~TCustomDASQLMonitor() override;
    const char* ClassName() const noexcept override { return "TCustomDASQLMonitor"; }

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    TMonitorOptions Options() const { return FOptions; }
    void SetOptions(TMonitorOptions Value);
    TDATraceFlags TraceFlags() const { return FTraceFlags; }
    void SetTraceFlags(TDATraceFlags Value) { FTraceFlags = Value; }
    const TDBMonitorOptions& DBMonitorOptions() const { return FDBMonitorOptions; }
    void SetDBMonitorOptions(const TDBMonitorOptions& Value) { FDBMonitorOptions.Assign(Value); }
    TOnSQLEvent OnSQL;

    void Loaded() override;

    // ---- class-level entry points (nothing happens without an active instance)
    static void SQLPrepare(TDASQLMonitorClass Cls, TObject* Obj, const std::string& SQL, TDAParams* Params,
                           unsigned& MessageID, bool BeforeEvent);
    static void SQLUnprepare(TDASQLMonitorClass Cls, TObject* Obj, const std::string& SQL, TDAParams* Params,
                             unsigned& MessageID, bool BeforeEvent);
    static void SQLExecute(TDASQLMonitorClass Cls, TObject* Obj, const std::string& SQL, TDAParams* Params,
                           const std::string& Caption, unsigned& MessageID, bool BeforeEvent);
    static void DBConnect(TDASQLMonitorClass Cls, TCustomDAConnection* Connection, unsigned& MessageID,
                          bool BeforeEvent);
    static void DBDisconnect(TDASQLMonitorClass Cls, TCustomDAConnection* Connection, unsigned& MessageID,
                             bool BeforeEvent);
    static void TRStart(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID, bool BeforeEvent);
    static void TRCommit(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID, bool BeforeEvent);
    static void TRRollback(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID, bool BeforeEvent);
    static void TRSavepoint(TDASQLMonitorClass Cls, TObject* Obj, const std::string& Savepoint,
                            unsigned& MessageID, bool BeforeEvent);
    static void TRRollbackToSavepoint(TDASQLMonitorClass Cls, TObject* Obj, const std::string& Savepoint,
                                      unsigned& MessageID, bool BeforeEvent);
    static void TRReleaseSavepoint(TDASQLMonitorClass Cls, TObject* Obj, const std::string& Savepoint,
                                   unsigned& MessageID, bool BeforeEvent);
    static void TRCommitRetaining(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID,
                                  bool BeforeEvent);
    static void TRRollbackRetaining(TDASQLMonitorClass Cls, TObject* Obj, unsigned& MessageID,
                                    bool BeforeEvent);
    static void DBError(TDASQLMonitorClass Cls, EDAError& E);
    static void CustomMessage(TDASQLMonitorClass Cls, TObject* Obj, const std::string& Msg);
    static void ObjectDestroyed(TDASQLMonitorClass Cls, TObject* Obj);
    // Pool activity: Obj is the pool; Count is the pool's connection count
    // (below 0: not told); ParamsText the pool's connection settings as
    // text (empty: not told).
    static void PoolMessage(TDASQLMonitorClass Cls, TObject* Obj, const std::string& Msg, int Count,
                            const std::string& ParamsText);
    static bool HasMonitor(TDASQLMonitorClass Cls);
    static void ShowDebug(TObject* Obj, const std::string& SQL, const std::string& Caption,
                          const std::string& Params);

    // ---- texts shared by the outputs
    static std::int32_t GetObjectID(const TObject* Obj);
    static std::string GetObjectName(const TObject* Obj);
    static int GetObjectType(const TObject* Obj);
    static TObject* GetParent(const TObject* Obj);
    // ":NAME(Type,IN)=value" for one parameter; the list adds " \r\n" after
    // each line and gives the records the external monitor receives.
    static std::string GetParam(TDAParam& Param, TMsgSQLParam& Record);
    static std::string GetParams(TDAParams* Params, TMsgSQLParams& Records);
    std::string GetObjectHandle(const TObject* Obj) const;

protected:
    virtual std::string GetCaption() const { return "DataAccess"; }
    virtual void SendDBMonitorEvent(bool BeforeEvent, int EventType, unsigned& MessageID,
                                    const std::string& ErrorText, bool Failed, const TMsgSQLParams& Params,
                                    const std::string& SQL, TObject* Obj, const std::string& Description);
    virtual void StartDBMonitor();

private:
    void CheckActive();
    bool Traces(TDATraceFlag Flag);
    bool Outputs(TMonitorOption Option) const { return (FOptions & MonitorBit(Option)) != 0; }
    void Report(TObject* Sender, const std::string& Text, TDATraceFlag Flag);
    void InternalStatement(int Kind, TObject* Obj, const std::string& SQL, TDAParams* Params,
                           const std::string& Caption, unsigned& MessageID, bool BeforeEvent);
    void InternalConnect(bool Connect, TCustomDAConnection* Connection, unsigned& MessageID,
                         bool BeforeEvent);
    void InternalTransaction(int Kind, TObject* Obj, const std::string& Savepoint, unsigned& MessageID,
                             bool BeforeEvent);
    void InternalDBError(EDAError& E);
    void InternalCustomMessage(TObject* Obj, const std::string& Msg);
    void InternalObjectDestroyed(TObject* Obj);
    void InternalPoolMessage(TObject* Obj, const std::string& Msg, int Count, const std::string& ParamsText);
    std::string TransactionIdText(const TObject* Obj) const;
    std::string UserAtServer(const TObject* Obj) const;

    bool FActive = false;
    bool FStreamedActive = true;
    TDATraceFlags FTraceFlags = DefaultTraceFlags;
    TMonitorOptions FOptions = DefaultMonitorOptions;
    TDBMonitor* FDBMonitor = nullptr;
    TDBMonitorOptions FDBMonitorOptions;
};

// Whether a component's statements are reported: a monitor of its class is
// active or its own Debug is set, and its tracing is not locked.
inline bool MonitorTraces(TDASQLMonitorClass Cls, bool Debug, bool LockDebug) {
    return !LockDebug && (Debug || TCustomDASQLMonitor::HasMonitor(Cls));
}
