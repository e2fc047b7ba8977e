// SQL dialect information: quoting, casing and splitting of identifiers,
// string constants, and the tables and select-list columns of a query text.
#pragma once

#include "data/access/ClassRef.h"
#include "data/storage/CRParser.h"

#include <memory>
#include <string>
#include <vector>

class TStrings;

enum TIdentCase : std::uint8_t { icUpper = 0, icLower = 1, icMixed = 2, icMixedCaseSensitive = 3 };

// The parts of a qualified object name; quotes stay on the parts.
struct TSQLObjectInfo {
    std::string Name;
    std::string Schema;
    std::string Catalog;
    std::string DBLink;
    std::string Synonym;
    std::uint8_t Flag = 0;
};
using TSQLObjectsInfo = std::vector<TSQLObjectInfo>;

class TCRTablesInfo;

// One table of a query's FROM clause.
class TCRTableInfo {
public:
    explicit TCRTableInfo(TCRTablesInfo* Owner) : FOwner(Owner) {}
    virtual ~TCRTableInfo() = default;

    virtual std::string GetTableNameFull() const { return FTableName; }
    virtual void SetTableNameFull(const std::string&) {}

    TCRTablesInfo* Owner() const { return FOwner; }
    int Index() const { return FIndex; }
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value);
    const std::string& TableAlias() const { return FTableAlias; }
    void SetTableAlias(const std::string& Value);
    bool IsView() const { return FIsView; }
    void SetIsView(bool Value) { FIsView = Value; }

private:
    friend class TCRTablesInfo;
    TCRTablesInfo* FOwner;
    int FIndex = -1;
    std::string FTableName;
    std::string FTableAlias;
    bool FIsView = false;
};

using TCRTableInfoClass = TClassRef<TCRTableInfo, TCRTablesInfo*>;

// The tables of a query, owned, with lookups by name and alias (ignoring
// case unless CaseSensitive). Index errors raise EListError
// "List index out of bounds (%d)".
class TCRTablesInfo {
public:
    explicit TCRTablesInfo(TCRTableInfoClass TableInfoClass);
    virtual ~TCRTablesInfo();
    TCRTablesInfo(const TCRTablesInfo&) = delete;
    TCRTablesInfo& operator=(const TCRTablesInfo&) = delete;

    virtual void BeginUpdate() { ++FUpdateCount; }
    virtual void EndUpdate();

    TCRTableInfo* Add();
    void Clear();
    int GetCount() const { return static_cast<int>(FList.size()); }
    int Count() const { return GetCount(); }
    TCRTableInfo* GetItem(int Index) const;
    TCRTableInfo* operator[](int Index) const { return GetItem(Index); }
    // Puts Value at Index in place of the entry there; the old entry is
    // handed back to the caller (the list no longer owns it).
    std::unique_ptr<TCRTableInfo> SetItem(int Index, std::unique_ptr<TCRTableInfo> Value);
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value) { FCaseSensitive = Value; }
    TCRTableInfoClass TableInfoClass() const { return FTableInfoClass; }

    TCRTableInfo* FindByName(const std::string& Name) const;
    int IndexOf(const TCRTableInfo* TableInfo) const;
    int IndexByName(const std::string& Name) const;
    int IndexByAlias(const std::string& Alias) const;
    TCRTableInfo* FindByNameAndAlias(const std::string& Name, const std::string& Alias,
                                     bool StrictCheckTableAlias = false) const;

private:
    bool SameName(const std::string& A, const std::string& B) const;
    bool FCaseSensitive = false;
    std::vector<std::unique_ptr<TCRTableInfo>> FList;
    int FUpdateCount = 0;
    TCRTableInfoClass FTableInfoClass;
};

// One item of a query's select list.
struct TCRColumnInfo {
    std::string Name;
    std::string Table;
    int TableIndex = -1;
    std::string Expr;
    std::string Alias;
    bool Used = false;
    bool Described = false;
    bool Required = false;
};

// The select list of a query, owned.
class TCRColumnsInfo {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TCRColumnInfo* GetItem(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TCRColumnInfo* operator[](int Index) const { return GetItem(Index); }
    TCRColumnInfo* Add();
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TCRColumnInfo>> FItems;
};

// The answers a dialect gives about SQL text. The base speaks generic SQL
// with double-quoted identifiers of mixed case; a provider derives its own.
// Read-only after construction, so one object may serve many commands.
class TSQLInfo {
public:
    // ParserClass may be null (the process-wide default has none); parsing
    // the tables or columns of a text then fails an assertion.
    explicit TSQLInfo(TSQLParserClass ParserClass);
    virtual ~TSQLInfo() = default;

    // ---- dialect answers
    virtual void ParseExtColumnName(TSQLParser& Parser, int& Code, std::string& Str) const;
    virtual bool FirstCharQuotesNeed(char Ch, TIdentCase IdentCase) const;
    virtual bool NextCharQuotesNeed(char Ch, TIdentCase IdentCase) const;
    virtual bool HasAsLexem() const { return true; }
    virtual bool HasOnlyLexem() const { return false; }
    virtual void ParseExtTableInfo(TSQLParser& Parser, int& Code, std::string& Name,
                                   std::string& Alias) const;
    virtual char LeftQuote() const { return '"'; }
    virtual char RightQuote() const { return '"'; }
    virtual TIdentCase IdentCase() const { return icMixed; }
    virtual bool ParamQuoteAllowed() const { return true; }
    virtual char ProcedureOverloadSeparator() const { return ':'; }
    virtual bool IsCursorSQLType(int /*Code*/) const { return false; }
    virtual bool DetectReturningSQLType() const { return false; }

    // ---- quoting and names
    virtual std::string Quote(const std::string& Value, char LeftQ, char RightQ) const;
    std::string Quote(const std::string& Value) const { return Quote(Value, LeftQuote(), RightQuote()); }
    std::string QuoteIfNeed(const std::string& Value) const;
    virtual std::string UnQuote(const std::string& Value) const;
    virtual bool IsQuoted(const std::string& Value) const;
    virtual bool QuotesNeeded(const std::string& Value) const;
    virtual std::string NormalizeName(const std::string& Value, bool QuoteNames = false,
                                      bool UnQuoteNames = false) const;
    virtual std::string NormalizeName(const std::string& Value, char LeftQ, char RightQ, bool QuoteNames,
                                      bool UnQuoteNames) const;
    virtual void SplitObjectName(const std::string& Name, TSQLObjectInfo& Info) const;
    // The value as one SQL string literal: in single quotes, inner ones doubled.
    std::string ToStringConst(const std::string& Value) const;

    // ---- texts and lists
    virtual void ParseTablesInfo(const std::string& SQL, TCRTablesInfo& TablesInfo) const;
    virtual void ParseColumnsInfo(const std::string& SQL, TCRColumnsInfo& ColumnsInfo) const;
    virtual std::string NamesFromList(const TStrings& List, bool NormalizedName = true,
                                      const std::string& Delimiter = ";") const;
    virtual void NamesToList(const std::string& Value, TStrings& List, bool NormalizedName = true) const;

    TSQLParserClass ParserClass() const { return FParserClass; }

protected:
    std::unique_ptr<TSQLParser> CreateParser(const std::string& SQL) const;

private:
    void ParseTableList(TSQLParser& Parser, TCRTablesInfo& TablesInfo, bool Nested) const;
    TSQLParserClass FParserClass;
};

using TSQLInfoClass = TClassRef<TSQLInfo, TSQLParserClass>;

// The process-wide dialect answers of generic SQL (no lexer).
TSQLInfo& DefaultSQLInfo();
