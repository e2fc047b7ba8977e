// The metadata reader: kind names, the kinds and restrictions lists and the
// catalogue condition helper.
#include "data/access/CRMetaData.h"
#include "framework/Strings.h"
#include "support/FakeProvider.h"

#include <gtest/gtest.h>

namespace {

// Dialect that reports lower case for unquoted identifiers. The AddWhere test needs it to see a
// value folded, which the generic dialect does not do.
class LowerInfo : public TSQLInfo {
public:
    LowerInfo() : TSQLInfo(NewSQLParser<TSQLParser>) {}
    TIdentCase IdentCase() const override { return icLower; }
};

// Hands the lower-case dialect to whatever asks the connection for its SQL info; setting this
// connection on the record set is enough to change how AddWhere normalises names.
class LowerConnection : public fake::Connection {
public:
    std::unique_ptr<TSQLInfo> CreateSQLInfo() override { return std::make_unique<LowerInfo>(); }
};

// Reader with a canned tables list. The other catalogue getters return null because the tests here
// ask only for tables, the kinds list and the restrictions list.
class MetaData : public TCRMetaData {
public:
    std::string LastWhere;
    using TCRMetaData::AddWhere;

protected:
    std::unique_ptr<TCRRecordSet> CreateRecordSet() override { return std::make_unique<fake::RecordSet>(); }
    // Builds one row in the reader's own memory data. The fields must exist before Open, and the
    // buffer must be allocated and initialised before values go in. The caller gets a borrowed
    // pointer that the reader still owns.
    TData* GetTables(TStrings& Restrictions) override {
        CreateTablesFields();
        FMemData->Open();
        FMemDataHelper->AllocBuffer();
        FMemDataHelper->InitRecord();
        FMemDataHelper->SetFieldValue(2, "public");
        FMemDataHelper->SetFieldValue(3, Restrictions.Values("TABLE_NAME"));
        FMemDataHelper->AppendRecord();
        // Column reads forward from the current position, so without this step it could miss the
        // appended row.
        FMemData->SetToBegin();
        return FMemData.get();
    }
    TData* GetColumns(TStrings&) override { return nullptr; }
    TData* GetProcedures(TStrings&) override { return nullptr; }
    TData* GetProcedureParameters(TStrings&) override { return nullptr; }
    TData* GetIndexes(TStrings&) override { return nullptr; }
    TData* GetIndexColumns(TStrings&) override { return nullptr; }
    TData* GetConstraints(TStrings&) override { return nullptr; }
};

// Collects one field of the rows from the current position to the end. It moves the data's
// position and does not rewind it, so a second pass needs a new start.
std::vector<std::string> Column(TData* data, int field) {
    std::vector<std::string> out;
    TDataHelper reader(*data);
    while (reader.NextRecord())
        out.push_back(reader.GetFieldValue(field).AsString());
    return out;
}

// Conn is declared before Meta and is therefore destroyed after it, so the reader does not outlive
// the connection it was given.
class MetaDataTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Server::Get().Reset(); }
    fake::Connection Conn;
    MetaData Meta;
    TStringList Restrictions;
};

TEST_F(MetaDataTest, KindNamesIgnoreBlanksAndCase) {
    Restrictions.Add("TABLE_NAME=orders");
    TData* data = Meta.GetMetaData(&Conn, nullptr, " Tables ", Restrictions);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Fields().Count(), 4);
    EXPECT_EQ(Column(data, 3), (std::vector<std::string>{"orders"}));
    // The second request fills the same memory data again. Exactly one "public" shows that the row
    // of the first request is gone.
    EXPECT_EQ(Column(Meta.GetMetaData(&Conn, nullptr, "TABLES", Restrictions), 2),
              (std::vector<std::string>{"public"}));
}

TEST_F(MetaDataTest, KindsListIsSortedAlphabetically) {
    // An empty kind name asks for the list of kinds, which also names itself and Restrictions.
    TData* data = Meta.GetMetaData(&Conn, nullptr, "", Restrictions);
    EXPECT_EQ(Column(data, 1),
              (std::vector<std::string>{"Columns", "ConstraintColumns", "Constraints", "IndexColumns",
                                        "Indexes", "MetaDataKinds", "ProcedureParameters", "Procedures",
                                        "Restrictions", "Tables"}));
}

TEST_F(MetaDataTest, RestrictionsOfOneKindOrOfAll) {
    // The blank before the value is deliberate: the kind given as a restriction is matched without
    // regard to it.
    Restrictions.Add("METAINFO_NAME= Indexes");
    TData* data = Meta.GetMetaData(&Conn, nullptr, "restrictions", Restrictions);
    EXPECT_EQ(Column(data, 2),
              (std::vector<std::string>{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME"}));
    TStringList none;
    data = Meta.GetMetaData(&Conn, nullptr, "Restrictions", none);
    std::vector<std::string> kinds = Column(data, 1);
    // Without METAINFO_NAME the rows of the different kinds follow one another; the terms add up
    // to 35.
    EXPECT_EQ(kinds.size(), 4u + 4u + 4u + 5u + 5u + 4u + 4u + 1u + 4u);
    EXPECT_EQ(kinds.front(), "Columns");
}

// Kinds the reader does not support fail with the same message as a meaningless name, and no null
// result is handed back.
TEST_F(MetaDataTest, UnknownOrUnsupportedKindsRaise) {
    for (const char* kind : {"nonsense", "databases", "users"}) {
        try {
            Meta.GetMetaData(&Conn, nullptr, kind, Restrictions);
            FAIL() << kind;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Unsupported metadata kind");
        }
    }
}

TEST_F(MetaDataTest, AddWhereQuotesNormalisedValues) {
    // The fake connection's dialect is the generic one (mixed case).
    Meta.RecordSet().SetConnection(&Conn);
    std::string where;
    // The double quotes mark an exact name: they are dropped, case and blank stay, and the result
    // becomes a single-quoted literal.
    Meta.AddWhere(where, "c.relname", "\"My Table\"");
    EXPECT_EQ(where, "c.relname = 'My Table'");
    // A text that already holds a condition gets AND in front of the next one. The apostrophe is
    // doubled so that it cannot end the literal.
    Meta.AddWhere(where, "n.nspname", "O'Neil");
    EXPECT_EQ(where, "c.relname = 'My Table' AND n.nspname = 'O''Neil'");
    // An empty value means no restriction and leaves the text alone; only the extra true argument
    // below turns it into an IS NULL condition.
    Meta.AddWhere(where, "x", "");
    EXPECT_EQ(where, "c.relname = 'My Table' AND n.nspname = 'O''Neil'");
    std::string empty;
    Meta.AddWhere(empty, "x", "", true);
    EXPECT_EQ(empty, "x IS NULL");

    LowerConnection lower;
    Meta.RecordSet().SetConnection(&lower);
    std::string folded;
    Meta.AddWhere(folded, "c.relname", "Orders");
    EXPECT_EQ(folded, "c.relname = 'orders'");
}

} // namespace
