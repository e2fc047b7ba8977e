// Catalogue answers kept by a connection between opens of its queries.
#include "data/postgresql/detail/PgMetaDataCache.h"

#include <algorithm>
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

namespace {

// The statement's first word, upper-cased, and where the text after it
// starts.
std::string FirstWord(const std::string& SQL, size_t& aFrom, size_t aEnd) {
    while (aFrom < aEnd && std::isspace(static_cast<unsigned char>(SQL[aFrom])))
        ++aFrom;
    std::string word;
    while (aFrom < aEnd && std::isalpha(static_cast<unsigned char>(SQL[aFrom])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(SQL[aFrom++])));
    return word;
}

// Transaction control and reading statements leave the catalogue as it
// is; a rollback may undo DDL run since the answers were kept.
bool HarmlessByWord(const std::string& SQL, size_t aFrom, size_t aEnd) {
    const std::string word = FirstWord(SQL, aFrom, aEnd);
    static const char* const harmless[] = {"BEGIN", "START",  "COMMIT", "END",    "SAVEPOINT", "RELEASE",
                                           "SHOW",  "FETCH",  "CLOSE",  "LISTEN", "UNLISTEN",  "NOTIFY",
                                           "MOVE",  "VALUES", "TABLE",  "WITH"};
    for (const char* h : harmless)
        if (word == h) return true;
    // A transaction's isolation level or access mode, as a transaction's
    // start sends it behind its BEGIN.
    return word == "SET" && FirstWord(SQL, aFrom, aEnd) == "TRANSACTION";
}

} // namespace

bool PgMetaDataCache::MayChangeCatalogue(TParsedSQLType Kind, const std::string& SQL) {
    size_t end = SQL.size();
    while (end > 0 && (std::isspace(static_cast<unsigned char>(SQL[end - 1])) || SQL[end - 1] == ';'))
        --end;
    if (SQL.find(';') < end) {
        // A ';' with more text behind it starts another statement, whatever
        // the first one was. Only a text of plain words (no literal, quoted
        // name or comment that could hide a ';') whose every statement is
        // harmless, as a transaction's "BEGIN; SET TRANSACTION ...", keeps
        // the answers.
        if (SQL.find_first_of("'\"$-/") != std::string::npos) return true;
        for (size_t from = 0; from < end;) {
            const size_t next = std::min(SQL.find(';', from), end);
            if (!HarmlessByWord(SQL, from, next)) return true;
            from = next + 1;
        }
        return false;
    }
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
    return !HarmlessByWord(SQL, 0, end);
}

} // namespace postgresql_detail
