// The database dump: tables (or one query's rows) written as an SQL script
// of INSERT statements to its SQL lines, a stream or a file, and restored by
// running such a script.
#pragma once

#include "data/access/ClassRef.h"
#include "data/access/DAScript.h"
#include "framework/Classes.h"
#include "framework/Strings.h"
#include "framework/Variant.h"

#include <functional>
#include <memory>
#include <string>

class TCustomDAConnection;
class TCustomDADataSet;
class TDADump;
class TField;
class TSQLInfo;
class TStream;

struct TDADumpOptions {
    bool GenerateHeader = true;
    bool AddDrop = true;
    bool QuoteNames = false;
    bool CompleteInsert = false;
};

using TDABackupProgressEvent = std::function<void(TObject* Sender, const std::string& ObjectName,
                                                  int ObjectNum, int ObjectCount, int Percent)>;
using TDARestoreProgressEvent = std::function<void(TObject* Sender, int Percent)>;

// Does the work of a dump; a provider derives its own. Lives with its dump
// (SetOwner) and writes through it.
class TDADumpProcessor {
public:
    TDADumpProcessor() = default;
    virtual ~TDADumpProcessor();
    TDADumpProcessor(const TDADumpProcessor&) = delete;
    TDADumpProcessor& operator=(const TDADumpProcessor&) = delete;

    void SetOwner(TDADump* Owner) { FOwner = Owner; }

    // One line of output: to the stream (with CR LF) or to the dump's SQL.
    virtual void Add(const std::string& Line);
    // A text of several lines, one Add each.
    void AddLineToSQL(const std::string& Text);
    virtual void Backup(const std::string& Query);
    virtual void CheckTables(const std::string& Query);
    virtual std::unique_ptr<TCustomDADataSet> CreateQuery();
    virtual std::unique_ptr<TCustomDADataSet> CreateDataQuery() { return CreateQuery(); }
    virtual void AddSettings() {}
    virtual void RestoreSettings() {}
    virtual void BackupObjects(const std::string& Query);
    virtual void BackupData(const std::string& TableName, const std::string& Query, int TableNum,
                            int TableCount);
    virtual std::string GetFieldValueForDump(TField& Field);
    virtual TSQLInfo* SQLInfo();
    virtual std::string QuoteName(const std::string& Name);
    // No properties: every id is an assertion.
    virtual bool SetProp(int Prop, const Variant& Value);
    virtual bool GetProp(int Prop, Variant& Value);

protected:
    void AddHeader();
    void CheckQuery();
    void DoBackupProgress(const std::string& ObjectName, int ObjectNum, int ObjectCount, int Percent);
    TCustomDAConnection* GetConnection() const;
    TStringList& GetSQL() const;
    TStringList& GetTables() const;
    TStream* GetStream() const;

    TDADump* FOwner = nullptr;
    std::unique_ptr<TCustomDADataSet> FQuery;
};

using TDADumpProcessorClass = TClassRef<TDADumpProcessor>;

// The dump component. A subclass names the processor class, the header text
// and how table names are read and written.
//
// Life cycle: options and lists made by the constructor; the processor on
// the first backup, kept until the dump goes. The connection is borrowed.
// Errors: "Connection is not defined" without a connection; the
// processor's and the server's errors pass through after the connection
// was released. One thread at a time.
class TDADump : public TComponent {
public:
    explicit TDADump(TComponent* Owner);
    ~TDADump() override;
    const char* ClassName() const noexcept override { return "TDADump"; }

    TCustomDAConnection* Connection() const { return FConnection; }
    void SetConnection(TCustomDAConnection* Value) { FConnection = Value; }
    TDADumpOptions& Options() { return FOptions; }
    TStringList& SQL() { return *FSQL; }
    void SetSQL(const std::string& Text);
    virtual std::string GetTableNames() const;
    virtual void SetTableNames(const std::string& Value);
    bool Debug() const { return FDebug; }
    void SetDebug(bool Value) { FDebug = Value; }

    void Backup();
    void BackupToStream(TStream& Stream, const std::string& Query = std::string());
    void BackupToFile(const std::string& FileName, const std::string& Query = std::string());
    void BackupQuery(const std::string& Query);
    void Restore();
    void RestoreFromStream(TStream& Stream);
    void RestoreFromFile(const std::string& FileName);

    TDABackupProgressEvent OnBackupProgress;
    TDARestoreProgressEvent OnRestoreProgress;
    TOnErrorEvent OnError;

    TDADumpProcessor* Processor() const { return FProcessor.get(); }
    virtual std::string GenerateHeaderText() = 0;

protected:
    virtual TDADumpProcessorClass GetProcessorClass() = 0;
    // A read-only dataset on the dump's connection without extended field
    // information, for the processor's queries.
    virtual std::unique_ptr<TCustomDADataSet> CreateDataSet() = 0;
    // Passes the provider's options to a processor before each backup.
    virtual void SetProcessorProps(TDADumpProcessor&) {}
    // The script component a restore runs, with the dump's Debug setting.
    virtual std::unique_ptr<TDAScript> CreateScript() = 0;

private:
    friend class TDADumpProcessor;
    void InternalBackup(const std::string& Query);
    void RunScript(const std::string& Text);

    std::unique_ptr<TDADumpProcessor> FProcessor;
    TCustomDAConnection* FConnection = nullptr;
    std::unique_ptr<TStringList> FSQL;
    TStream* FStream = nullptr;
    TDADumpOptions FOptions;
    bool FDebug = false;
    std::unique_ptr<TStringList> FTables;
};
