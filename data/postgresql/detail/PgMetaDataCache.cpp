// Catalogue answers kept by a connection between opens of its queries.
#include "data/postgresql/detail/PgMetaDataCache.h"

#include <cctype>

namespace postgresql_detail {

std::shared_ptr<const PgExtFieldRows> PgMetaDataCache::FindExtFields(const std::string& SQL) const {
    const auto it = FExtFields.find(SQL);
    return it == FExtFields.end() ? nullptr : it->second;
}

void PgMetaDataCache::StoreExtFields(const std::string& SQL, PgExtFieldRows Rows) {
    FExtFields[SQL] = std::make_shared<const PgExtFieldRows>(std::move(Rows));
}

bool PgMetaDataCache::FindKeyList(const std::string& Table, std::string& Keys) const {
    const auto it = FKeyLists.find(Table);
    if (it == FKeyLists.end()) return false;
    Keys = it->second;
    return true;
}

void PgMetaDataCache::StoreKeyList(const std::string& Table, const std::string& Keys) {
    FKeyLists[Table] = Keys;
}

void PgMetaDataCache::Clear() {
    FExtFields.clear();
    FKeyLists.clear();
}

bool PgMetaDataCache::MayChangeCatalogue(TParsedSQLType Kind, const std::string& SQL) {
    // A ';' with more text behind it starts another statement, whatever the
    // first one was (a ';' inside a literal only empties the cache once more).
    size_t end = SQL.size();
    while (end > 0 && (std::isspace(static_cast<unsigned char>(SQL[end - 1])) || SQL[end - 1] == ';'))
        --end;
    if (SQL.find(';') < end) return true;
    switch (Kind) {
    case qtSelect:
    case qtSelectProc: // a SELECT whose list calls functions, as nextval()
    case qtCursor:
    case qtInsert:
    case qtUpdate:
    case qtDelete:
    case qtInsertReturning:
    case qtUpdateReturning:
    case qtDeleteReturning:
    case qtInsertOnConflict:
    case qtInsertOnConflictReturning:
        return false;
    default:
        break;
    }
    // Transaction control and reading statements leave the catalogue as it
    // is; a rollback may undo DDL run since the answers were kept.
    size_t start = 0;
    while (start < end && std::isspace(static_cast<unsigned char>(SQL[start])))
        ++start;
    std::string word;
    while (start < end && std::isalpha(static_cast<unsigned char>(SQL[start])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(SQL[start++])));
    static const char* const harmless[] = {"BEGIN", "START",  "COMMIT", "END",    "SAVEPOINT", "RELEASE",
                                           "SHOW",  "FETCH",  "CLOSE",  "LISTEN", "UNLISTEN",  "NOTIFY",
                                           "MOVE",  "VALUES", "TABLE",  "WITH"};
    for (const char* h : harmless)
        if (word == h) return false;
    return true;
}

} // namespace postgresql_detail
