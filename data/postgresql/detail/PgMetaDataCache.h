// Catalogue answers a connection keeps between opens of its queries: the
// extended field information of a table list and the key columns of a table,
// so that reopening the same query does not ask the catalogue again.
#pragma once

#include "data/access/ParsedSQLType.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace postgresql_detail {

// One row of the extended field information query.
struct PgExtFieldRow {
    std::string AttName;
    int Idx = -1;
    bool NotNull = false;
    std::string Default;
    bool InIndex = false; // part of the primary key or of a unique index
    std::int64_t TableOID = 0;
    std::int64_t AttNum = 0;
    std::string Ident;
    // The row's table is the one the table's name, as written in the query,
    // stands for where it is looked up (search path, temporary tables
    // first); and the column's place in that table's key (1-based; 0 when
    // not in it): the key of the table comes with its field information.
    bool Resolved = false;
    int KeyPos = 0;
};

using PgExtFieldRows = std::vector<PgExtFieldRow>;

// Owned by one connection and used on the thread that uses the connection.
// Emptied when the connection connects or disconnects, rolls back, or runs
// a statement that may change the catalogue or the name lookup (anything but
// plain queries, data changes and transaction control), so an answer never
// outlives a change made through the same connection. Answers are shared:
// emptying the cache leaves an answer in use intact.
class PgMetaDataCache {
public:
    std::shared_ptr<const PgExtFieldRows> FindExtFields(const std::string& SQL) const;
    void StoreExtFields(const std::string& SQL, PgExtFieldRows Rows);
    bool FindKeyList(const std::string& Table, std::string& Keys) const;
    void StoreKeyList(const std::string& Table, const std::string& Keys);
    void Clear();

    // True when running SQL (of the parsed kind) may leave the kept answers
    // wrong: DDL, SET (but for a transaction's own isolation level or access
    // mode), procedure calls, a rollback, several statements in one text
    // unless each of them is transaction control.
    static bool MayChangeCatalogue(TParsedSQLType Kind, const std::string& SQL);

private:
    std::map<std::string, std::shared_ptr<const PgExtFieldRows>> FExtFields;
    std::map<std::string, std::string> FKeyLists;
};

} // namespace postgresql_detail
