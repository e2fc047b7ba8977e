// The bulk loader of the PostgreSQL provider: rows travel in one
// COPY ... FROM STDIN, in its text or its binary form.
#pragma once

#include "data/access/CRLoader.h"

#include <cstdint>
#include <memory>
#include <vector>

class TObjectType;
class TPgSQLCommand;
class TPgSQLConnection;
class TPgSQLNet;

class TPgSQLLoaderColumn : public TCRLoaderColumn {
public:
    TObjectType* FRowType = nullptr; // the composite type of the column, borrowed
    std::string FRowTypeName;
    // Where the column comes from, to find its server type.
    std::uint32_t FTableOID = 0;
    std::int16_t FTableCol = 0;
};

// Loads rows with COPY FROM STDIN. The binary form is used unless TextMode
// (1026) is set or the connection speaks protocol 2.0. Rows accumulate in
// the protocol's write buffer and go out as one data block once BufferSize
// (1025, default 8192) bytes are buffered; a row is never split between
// blocks. The server checks the data as it comes, and reports what it
// refuses when Finish ends the copy (EPgError).
//
// Life cycle: Prepare starts the COPY (the connection is then busy with it
// until Finish); PutColumnData fills rows in order, each written when the
// next one starts; DoLoad writes the last one; Finish sends the end of data
// and reads the server's verdict. A load that does not reach Finish is
// abandoned, so that the connection is free again and the table keeps
// none of its rows: when the loader is destroyed, when Prepare starts
// another load, and when a value cannot be written (its error goes on to
// the caller). Finish after that raises the reason. One thread drives a
// loader and its connection.
class TPgSQLLoader : public TCRLoader {
public:
    TPgSQLLoader();
    ~TPgSQLLoader() override;

    void SetConnection(TCRConnection* Value) override;
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;
    std::unique_ptr<TCRLoaderColumn> CreateColumn() override {
        return std::make_unique<TPgSQLLoaderColumn>();
    }

    void Prepare() override;
    using TCRLoader::Prepare;
    void Reset() override;
    void PutColumnData(int Col, int Row, const Variant& Value) override;
    void DoLoad() override;
    void Finish() override;

    bool IsTextMode() const { return FIsTextMode; }
    // The COPY statement the last Prepare ran.
    std::string CopySQL() const;

protected:
    void FillColumn(TCRLoaderColumn& Column, const TFieldDesc& FieldDesc) override;
    bool IsPutColumnDataAllowed() override { return !FRowValues.empty(); }

private:
    // Gives every composite column its row type (binary form only).
    void FindRowTypes();
    void LoadRow();
    void BeginDataBlock();
    void EndDataBlock();
    void DoAfterLoadRow();
    void WriteHeader();
    // Ends the running COPY without storing anything of it.
    void Abort(const std::string& Reason);
    // Raises the reason once a load was abandoned, until Prepare starts anew.
    void CheckNotAborted() const;

    TPgSQLConnection* FPgConnection = nullptr;
    std::unique_ptr<TPgSQLCommand> FCommand;
    std::vector<Variant> FRowValues;
    bool FPrepared = false;
    std::string FAbortReason; // why the last load was abandoned; empty when it was not
    bool FBlockOpened = false;
    int FBufferSize = 8192;
    bool FTextMode = false;
    bool FIsTextMode = false;
    TPgSQLNet* FNet = nullptr;
};
