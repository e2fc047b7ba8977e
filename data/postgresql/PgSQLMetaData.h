// The catalogue reader of the PostgreSQL provider: tables, columns, routines
// and their parameters, indexes, constraints, data types, sequences,
// schemas, databases and users, read from the system catalogues.
#pragma once

#include "data/access/CRMetaData.h"

class TPgSQLConnection;

// Answers metadata requests with one catalogue SELECT per kind, run through
// an internal record set in the simple query protocol (oid columns arrive as
// integers); the kinds list, the restrictions list and the parameters of a
// routine are built in memory. Restriction values are names as the user
// writes them: unquoted they are folded to lower case, in double quotes they
// keep their case. Throws "Unsupported metadata kind" for a kind it does not
// serve and the server's errors as EPgError. One thread at a time.
class TPgSQLMetaData : public TCRMetaData {
public:
    TPgSQLMetaData() = default;

    // The sequences and schemas kinds have no slot in the base.
    TData* GetSequences(TStrings& Restrictions);
    TData* GetSchemas(TStrings& Restrictions);

protected:
    std::unique_ptr<TCRRecordSet> CreateRecordSet() override;
    TData* InternalGetMetaData(const std::string& MetaDataKind, TStrings& Restrictions) override;
    void InternalGetMetaDataKindsList(TStrings& List) override;
    void InternalGetRestrictionsList(TStrings& List, const std::string& MetaDataKind) override;
    TData* GetTables(TStrings& Restrictions) override;
    TData* GetColumns(TStrings& Restrictions) override;
    TData* GetProcedures(TStrings& Restrictions) override;
    void CreateProcedureParametersFields() override;
    TData* GetProcedureParameters(TStrings& Restrictions) override;
    TData* GetIndexes(TStrings& Restrictions) override;
    TData* GetIndexColumns(TStrings& Restrictions) override;
    TData* GetConstraints(TStrings& Restrictions) override;
    TData* GetConstraintColumns(TStrings& Restrictions) override;
    TData* GetDatabases(TStrings& Restrictions) override;
    TData* GetDataTypes(TStrings& Restrictions) override;
    TData* GetUsers(TStrings& Restrictions) override;

private:
    TPgSQLConnection* GetConnection();
    // The schema condition that starts the kinds with a SCOPE restriction.
    void AddScopeWhere(std::string& Where, TStrings& Restrictions, const std::string& SchemaRestriction);
    TData* OpenSQL(const std::string& SQL);
};
