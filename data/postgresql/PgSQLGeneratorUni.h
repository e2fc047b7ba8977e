// The PostgreSQL dialect of the update-SQL generator: "$n" parameters, keys
// drawn from a sequence inside the INSERT, RETURNING, INSERT ... DEFAULT
// VALUES, row locks that do not wait, counts over a sub-query, LIMIT/OFFSET
// table reads and TRUNCATE.
#pragma once

#include "data/access/DASQLGenerator.h"

#include <cstdint>
#include <string>

// One generator per dataset (made by its dataset service); used on the
// dataset's thread.
class TCustomPgSQLGenerator : public TDASQLGenerator {
public:
    explicit TCustomPgSQLGenerator(TSQLGeneratorServiceFactory ServiceClass);

    std::string GenerateTableSQL(const std::string& TableName, const std::string& OrderFields) override;
    std::string GenerateRecCountSQL(bool UseBaseSQL) override;
    std::string GenerateEmptyTableSQL(const std::string& TableName) override;
    void Clear() override;
    bool FieldIsNull(TCRFieldDesc* FieldDesc, bool OldValue, TData* Data, void* OldRecBuf,
                     void* NewRecBuf) override;
    bool FieldModified(TCRFieldDesc* FieldDesc, TData* Data, void* OldRecBuf, void* NewRecBuf) override;
    // "$" and the number of the parameter in the statement being built.
    std::string SubstitutedParamName(TDAParamInfo* ParamInfo) override;
    TDAParamInfo* AddParam(TDAParamsInfo& ParamsInfo, WideStringBuilder* SB, TCRFieldDesc* FieldDesc,
                           TStatementType StatementType, TParamDirection ParamType, int Index,
                           bool Old = false, bool AllowDuplicates = false) override;
    void AddFieldToInsertSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc* FieldDesc, int Index) override;
    void GenerateInsertSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                           bool ModifiedFieldsOnly, int Index) override;
    void GenerateUpdateSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                           bool ModifiedFieldsOnly, int Index) override;
    void GenerateLockSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                         int Index) override;

    // ---- settings of the dataset service and updater
    int FLimit = -1;
    int FOffset = 0;
    std::uint8_t FSequenceMode = 1; // _smPost
    bool FSequenceRequestUseReturning = false;
    TCRFieldDesc* KeyGeneratorField() const { return FKeyGeneratorField; }

protected:
    // The data fields a RETURNING clause hands back (no blobs or memos).
    std::string ReturningList(const TKeyAndDataFields& KeyAndDataFields, bool WithDataFields);
    std::string FullTableNameQuoted();
    // The field an insert fills from the key sequence in its own text, or null.
    TCRFieldDesc* InsertKeyGeneratorField();
    void AppendStatementKey(std::string& Key, TStatementType StatementType) override;

    TCRFieldDesc* FKeyGeneratorField = nullptr;
    int FParamsBefore = 0;
};
