// Catalogue answers kept by a connection between opens of its queries.
#include "data/postgresql/detail/PgMetaDataCache.h"

#include <algorithm>
#include <cctype>
#include <string_view>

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

// The next word of Text from Pos on (blanks before it skipped); empty when
// no word comes first (a quote, a comment).
std::string_view NextWord(std::string_view Text, size_t& Pos) {
    while (Pos < Text.size() && std::isspace(static_cast<unsigned char>(Text[Pos])))
        ++Pos;
    const size_t start = Pos;
    while (Pos < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[Pos])) || Text[Pos] == '_'))
        ++Pos;
    return Text.substr(start, Pos - start);
}

bool SameWord(std::string_view Word, std::string_view Upper) {
    if (Word.size() != Upper.size()) return false;
    for (size_t i = 0; i < Word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(Word[i])) != Upper[i]) return false;
    return true;
}

// Transaction control and reading statements leave the catalogue as it is
// (so does a transaction's own isolation level or access mode); a rollback
// may undo DDL run since the answers were kept.
bool LeavesCatalogue(std::string_view Statement) {
    size_t pos = 0;
    const std::string_view word = NextWord(Statement, pos);
    static constexpr std::string_view harmless[] = {
        "BEGIN", "START",  "COMMIT",   "END",    "SAVEPOINT", "RELEASE", "SHOW",  "FETCH",
        "CLOSE", "LISTEN", "UNLISTEN", "NOTIFY", "MOVE",      "VALUES",  "TABLE", "WITH"};
    for (std::string_view h : harmless)
        if (SameWord(word, h)) return true;
    return SameWord(word, "SET") && SameWord(NextWord(Statement, pos), "TRANSACTION");
}

} // namespace

bool PgMetaDataCache::MayChangeCatalogue(TParsedSQLType Kind, const std::string& SQL) {
    size_t end = SQL.size();
    while (end > 0 && (std::isspace(static_cast<unsigned char>(SQL[end - 1])) || SQL[end - 1] == ';'))
        --end;
    const std::string_view text(SQL.data(), end);
    if (text.find(';') != std::string_view::npos) {
        // Several statements: each must leave the catalogue as it is, whatever
        // the first one was parsed as. A ';' inside a literal or a comment
        // only adds pieces to judge, since every statement's own start still
        // begins a piece: the cache may be emptied once more than needed,
        // never less.
        for (size_t from = 0; from <= text.size();) {
            const size_t semicolon = std::min(text.find(';', from), text.size());
            if (!LeavesCatalogue(text.substr(from, semicolon - from))) return true;
            from = semicolon + 1;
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
    return !LeavesCatalogue(text);
}

} // namespace postgresql_detail
