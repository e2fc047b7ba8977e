// Which statements empty the catalogue answers a connection keeps.
#include "data/postgresql/detail/PgMetaDataCache.h"

#include <gtest/gtest.h>

using postgresql_detail::PgMetaDataCache;

// The expected answers lean towards true: a text not recognised as harmless, such as a commit
// behind a comment, empties the cache. That costs another catalogue query, while a stale answer
// would be wrong.
TEST(PgMetaDataCache, StatementsThatMayChangeTheCatalogueEmptyIt) {
    struct Case {
        TParsedSQLType Kind;
        const char* SQL;
        bool Changes;
    };
    // One closing semicolon with blanks after it is still a single statement, but a second
    // statement gives true even when both are selects. ROLLBACK counts because it can undo
    // catalogue changes, and search_path because it changes which table a bare name means. The
    // last row checks that "settransaction" is not read as SET TRANSACTION.
    const Case cases[] = {
        {qtSelect, "select * from t", false},
        {qtSelectProc, "SELECT now(), nextval('s')", false},
        {qtInsert, "insert into t values (1);", false},
        {qtUpdate, "update t set a = 1 ;  \r\n", false},
        {qtDelete, "delete from t", false},
        {qtInsertReturning, "insert into t default values returning id", false},
        {qtUnknown, "COMMIT", false},
        {qtUnknown, "  begin isolation level serializable", false},
        {qtUnknown, "SAVEPOINT a", false},
        {qtUnknown, "ROLLBACK", true},
        {qtUnknown, "ROLLBACK TO SAVEPOINT a", true},
        {qtUnknown, "set search_path to other", true},
        {qtUnknown, "alter table t alter column a set default 2", true},
        {qtCreate, "create table t (a int)", true},
        {qtDrop, "drop table t", true},
        {qtCallProc, "call p()", true},
        {qtSelect, "select 1; alter table t add b int", true},
        {qtUnknown, "/* comment */ commit", true},
        // A transaction's start with its isolation level and access mode.
        {qtUnknown, "BEGIN; SET TRANSACTION ISOLATION LEVEL READ COMMITTED", false},
        {qtUnknown, "BEGIN; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE READ ONLY DEFERRABLE;", false},
        {qtUnknown, "set transaction isolation level repeatable read", false},
        {qtUnknown, "set transaction_read_only = on", true},
        {qtUnknown, "BEGIN; SET search_path TO other", true},
        {qtUnknown, "BEGIN; SET TRANSACTION READ ONLY; drop table t", true},
        {qtUnknown, "BEGIN; NOTIFY c, 'x; drop table t'", true},
        {qtUnknown, "BEGIN;; COMMIT", true},
        {qtSelect, "select 1; select 2", true},
        {qtUnknown, "BEGIN; SET TRANSACTION ISOLATION LEVEL READ COMMITTED; drop table t", true},
        {qtUnknown, "BEGIN; SET TRANSACTION ISOLATION LEVEL READ COMMITTED; select 'x'", true},
        {qtUnknown, "begin; settransaction", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PgMetaDataCache::MayChangeCatalogue(c.Kind, c.SQL), c.Changes) << c.SQL;
}

// A caller may still be reading an answer when another statement empties the cache, so what
// FindExtFields returns has to keep its rows alive by itself.
TEST(PgMetaDataCache, AnAnswerInUseOutlivesEmptying) {
    PgMetaDataCache cache;
    postgresql_detail::PgExtFieldRow row;
    row.AttName = "id";
    cache.StoreExtFields("q", {row});
    cache.StoreKeyList("t", "id");
    auto held = cache.FindExtFields("q");
    cache.Clear();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->front().AttName, "id");
    EXPECT_EQ(cache.FindExtFields("q"), nullptr);
    std::string keys = "unchanged";
    // A miss returns false and leaves the output string as it was, so callers must test the result
    // and not the string.
    EXPECT_FALSE(cache.FindKeyList("t", keys));
    EXPECT_EQ(keys, "unchanged");
}
