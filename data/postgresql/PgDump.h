// The dump processor of the PostgreSQL provider: a database, or the chosen
// part of it, written as an SQL script that recreates its objects and
// refills its tables.
#pragma once

#include "data/access/DADump.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include <cstdint>
#include <memory>
#include <string>

class TPgSQLConnection;

// Reads the system catalogues kind by kind (database, schemas, languages,
// domains, types, tables with their data, views, sequences, routines,
// defaults, constraints, triggers, indexes) and writes the statements that
// recreate each object. Table data is written before defaults, constraints,
// triggers and indexes, so a restore does not pay for them row by row.
// Server errors propagate as EPgError with the lines written so far left in
// the output. One thread runs a backup.
class TCustomPgDumpProcessor : public TDADumpProcessor {
public:
    TCustomPgDumpProcessor();
    ~TCustomPgDumpProcessor() override;

    void Add(const std::string& Line) override;
    void Backup(const std::string& Query) override;
    void CheckTables(const std::string& Query) override;
    void AddSettings() override;
    void BackupObjects(const std::string& Query) override;
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;
    TSQLInfo* SQLInfo() override;

    // The modifier text of a column type: "(10)", "(12,2)", or "".
    std::string TypeModToStr(std::uint32_t TypeOID, std::int32_t TypeModifier);
    static std::string ConvertType(const std::string& TypeName);

private:
    TPgSQLConnection* GetIConnection();
    std::string GetListForSQL(TStrings& List);
    void SwitchSchema(const std::string& QuotedSchema);
    std::string Filter(const char* Column, const std::string& List);
    void AddStatement(const std::string& Text);
    void AddDrop(const std::string& Text);
    bool Identities();

    void BackupDatabase();
    void BackupSchemas();
    void BackupLanguages();
    void BackupDomains();
    void BackupTypes();
    void BackupTables(const std::string& Query);
    void BackupViews();
    void BackupSequences();
    void BackupProcedures();
    void BackupDefaults();
    void BackupConstraints();
    void BackupTriggers();
    void BackupIndexes();
    // One table's rows, by schema and name; the base's form is not hidden.
    using TDADumpProcessor::BackupData;
    void BackupData(const std::string& Schema, const std::string& Table, const std::string& Query,
                    int TableNum, int TableCount);

    std::string FCurSchema;
    std::string FSchemaList, FTableList, FObjectList;
    bool FCreateConstraints = false, FUseIdentity = false, FAddDelete = false;
    _TPgDumpMode FMode = _dmAll;
    bool FDumpDatabase = false, FDumpSchemas = false, FDumpLanguages = false, FDumpDomains = false,
         FDumpTypes = false, FDumpTables = false, FDumpViews = false, FDumpSequences = false,
         FDumpProcs = false, FDumpTriggers = false, FDumpIndexes = false;
    std::unique_ptr<TStringList> FSchemas, FObjects;
};
