// Update statements generated over a record set of the scripted provider.
#include "data/access/DASQLGenerator.h"

#include "data/storage/CLRClasses.h"
#include "support/DataSetFake.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The generator's view of the dataset, kept in one place for each test.
struct Scene {
    // OldBuf holds the row as it was read and NewBuf the row as edited. Both start with the same
    // record, so any difference between them was made by the test. The fixture allocates and frees
    // them; the scene only points to them.
    void* OldBuf = nullptr;
    void* NewBuf = nullptr;
    // Base is the text that counting and the full refresh build on; the quick refresh and the
    // check for deleted rows start from Final.
    std::string Base;
    std::string Final;
    // Names already taken by the dataset's own parameters, which a refresh must not use again.
    std::vector<std::string> DataSetParams;
    // The generator creates its service through a factory without arguments, so the scene cannot
    // be handed over; the service finds it through this pointer.
    static Scene* Current;
};
Scene* Scene::Current = nullptr;

// Each answer is read from the current scene at the moment of the call. A test can therefore
// change a buffer or a text and see the effect in the next statement without building a new
// generator, as long as Current is set.
class TestService : public TSQLGeneratorService {
public:
    void* GetOldRecBuf() override { return Scene::Current->OldBuf; }
    void* GetNewRecBuf() override { return Scene::Current->NewBuf; }
    std::string BaseSQL() override { return Scene::Current->Base; }
    std::string FinalSQL() override { return Scene::Current->Final; }
    std::string FilterSQL() override { return std::string(); }
    // The comparison is exact, case included.
    bool ParamExists(const std::string& Name) override {
        for (const std::string& p : Scene::Current->DataSetParams)
            if (p == Name) return true;
        return false;
    }
    static std::unique_ptr<TSQLGeneratorService> Create() { return std::make_unique<TestService>(); }
};

// Open scripts an answer, reads one row into both buffers and builds a generator over the record
// set. A test then alters a buffer with SetNew or SetOld and calls Gen1, which returns the
// statement and fills Info with its parameters. Names and ExpectParamsAtPlaceholders read Info, so
// they speak of the latest statement only.
struct Generator : ::testing::Test {
    dsfake::Connection Connection;
    std::unique_ptr<TCRRecordSet> RecordSet;
    Scene TheScene;
    std::unique_ptr<TDASQLGenerator> Gen;
    TDAParamsInfo Info;

    void SetUp() override {
        dsfake::Server::Get().Reset();
        Scene::Current = &TheScene;
        // The starting row is k1 = 1, k2 = 2, a = 10, b = "x", with k1 and k2 as the key. Setting
        // a to 11 is thus a change, and setting it to 10 is none.
        Open({dsfake::Column("k1").InTable("t").Key(), dsfake::Column("k2").InTable("t").Key(),
              dsfake::Column("a").InTable("t"), dsfake::Column("b", dtString, 10).InTable("t")},
             {{1, 2, 10, "x"}});
    }
    void TearDown() override {
        FreeBuffers();
        Scene::Current = nullptr;
    }
    void FreeBuffers() {
        // The complex fields are released first, because their references lie inside the buffer
        // being freed. Clearing the pointers afterwards makes a second call harmless, which
        // matters as both Open and TearDown come here.
        for (void* b : {TheScene.OldBuf, TheScene.NewBuf})
            if (b) {
                RecordSet->FreeComplexFields(b, true);
                TData::FreeRecBuf(b);
            }
        TheScene.OldBuf = TheScene.NewBuf = nullptr;
    }

    void Open(std::vector<dsfake::Column> columns, std::vector<std::vector<Variant>> rows,
              const std::string& sql = "SELECT k1, k2, a, b FROM t") {
        // The buffers were allocated by the record set that is about to be replaced, and it must
        // still exist to release their fields.
        if (RecordSet) FreeBuffers();
        dsfake::Result& r = dsfake::Server::Get().On(sql);
        r.Columns = std::move(columns);
        r.Rows = std::move(rows);
        RecordSet = Connection.CreateRecordSet();
        RecordSet->SetConnection(&Connection);
        RecordSet->SetSQL(sql);
        RecordSet->GetDBKeyList = [](const std::string&, const std::string&) { return std::string(); };
        RecordSet->Open();
        // GetNextRecord moves on, so the record set is put back to its beginning before each of
        // the two reads. Otherwise the buffers would hold different records and untouched fields
        // would look modified.
        RecordSet->SetToBegin();
        TheScene.OldBuf = RecordSet->AllocRecBuf();
        RecordSet->GetNextRecord(TheScene.OldBuf);
        // Each buffer holds its own references to complex values, to be given back by
        // FreeComplexFields.
        RecordSet->AddRefComplexFields(TheScene.OldBuf);
        TheScene.NewBuf = RecordSet->AllocRecBuf();
        RecordSet->SetToBegin();
        RecordSet->GetNextRecord(TheScene.NewBuf);
        RecordSet->AddRefComplexFields(TheScene.NewBuf);
        TheScene.Final = sql;
        TheScene.Base = sql;
        Gen = std::make_unique<TDASQLGenerator>(&TestService::Create);
        Gen->SetIRecordSet(RecordSet.get());
        // With substitution off the text shows names such as :a, which the expectations can check;
        // with it on there are only question marks.
        Gen->SetSubstituteParamName(false);
    }
    // The value goes straight into the buffer, with no editing state or notification in between.
    void SetNew(const char* field, const Variant& v) {
        RecordSet->PutFieldAsVariant(RecordSet->FieldByName(field), TheScene.NewBuf, v);
    }
    void SetOld(const char* field, const Variant& v) {
        RecordSet->PutFieldAsVariant(RecordSet->FieldByName(field), TheScene.OldBuf, v);
    }
    // An index of -1 stands for a statement outside a batch, whose parameter names get no number.
    std::string Gen1(TStatementType t, bool modifiedOnly = true, int index = -1) {
        return Gen->GenerateSQL(Info, t, modifiedOnly, index);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (int i = 0; i < Info.Count(); ++i)
            n.push_back(Info[i]->ParamName);
        return n;
    }
    // Each of the last statement's parameters (Info) points at its
    // placeholder in SQL.
    void ExpectParamsAtPlaceholders(const std::string& SQL) const {
        for (int i = 0; i < Info.Count(); ++i) {
            const TDAParamInfo& p = *Info[i];
            // StartPosition counts from 1 within the piece of text the parameter was written to,
            // and GetParamOffset says where that piece begins in the statement. EndPosition is one
            // past the last character. With offset 0, start 8 and end 11, the placeholder is the
            // three characters from index 7, such as ":k1".
            const int start = Gen->GetParamOffset(p) + p.StartPosition - 1;
            EXPECT_EQ(SQL.substr(size_t(start), size_t(p.EndPosition - p.StartPosition)), ":" + p.ParamName);
        }
    }
};

TEST_F(Generator, StatementFormsOfTheWorkedExample) {
    SetNew("a", 11);
    // With modifiedOnly false the insert lists every field, changed or not.
    EXPECT_EQ(Gen1(stInsert, false), "INSERT INTO t\r\n  (k1, k2, a, b)\r\nVALUES\r\n  (:k1, :k2, :a, :b)");
    EXPECT_EQ(Names(), (std::vector<std::string>{"k1", "k2", "a", "b"}));
    // SET takes the new value and WHERE the old ones, so the row is still found when the edit
    // changes a key. The Old_ prefix keeps the two apart when a field appears in both places.
    EXPECT_EQ(Gen1(stUpdate), "UPDATE t\r\nSET\r\n  a = :a\r\nWHERE\r\n  k1 = :Old_k1 AND k2 = :Old_k2");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "Old_k1", "Old_k2"}));
    EXPECT_TRUE(Info[1]->Old);
    EXPECT_FALSE(Info[0]->Old);
    EXPECT_EQ(Gen1(stDelete), "DELETE FROM t\r\nWHERE\r\n  k1 = :Old_k1 AND k2 = :Old_k2");
    // Refresh looks for the new key values, since the row may have been stored under them. The
    // columns are renamed by position, so the result can be matched to fields through the number.
    EXPECT_EQ(Gen1(stRefresh),
              "SELECT k1 AS _0, k2 AS _1, a AS _2, b AS _3 FROM t\r\nWHERE\r\n  k1 = :k1 AND k2 = :k2");
    EXPECT_TRUE(Gen->IsUsedIndexNameForFields());
    TheScene.Final = "SELECT k1, k2, a, b FROM t WHERE a > 0";
    // The check for deleted rows needs only the keys, in key order, and keeps the condition of the
    // final text.
    EXPECT_EQ(Gen1(stRefreshCheckDeleted), "SELECT k1, k2 FROM t WHERE a > 0 ORDER BY k1, k2");
    // The existing condition goes into parentheses: AND binds tighter than OR, so an OR inside it
    // would otherwise let rows past the key condition.
    EXPECT_EQ(Gen1(stRefreshQuick),
              "SELECT k1, k2, a, b FROM t WHERE (a > 0) AND k1 = :Old_k1 AND k2 = :Old_k2 ");
    // No lock statement is built here, and the result is empty text, not an exception.
    EXPECT_EQ(Gen1(stLock), "");
}

TEST_F(Generator, ParameterPositionsPointAtThePlaceholders) {
    const std::string sql = Gen1(stInsert, false);
    ASSERT_EQ(Info.Count(), 4);
    ExpectParamsAtPlaceholders(sql);
}

TEST_F(Generator, SubstitutionAndBatchIndexes) {
    SetNew("a", 11);
    Gen->SetSubstituteParamName(true);
    // The text shows only question marks, so a parameter is tied to its mark by its order in Info.
    // The batch index 3 goes into the names, which keeps the rows of a batch apart.
    EXPECT_EQ(Gen1(stUpdate, true, 3), "UPDATE t\r\nSET\r\n  a = ?\r\nWHERE\r\n  k1 = ? AND k2 = ?");
    EXPECT_EQ(Names(), (std::vector<std::string>{"P_3_a", "P_3_Old_k1", "P_3_Old_k2"}));
}

TEST_F(Generator, UpdateWithNothingChangedIsEmpty) {
    EXPECT_EQ(Gen1(stUpdate), "");
    EXPECT_EQ(Info.Count(), 0);
    // Modified means different from the old value, not merely written to.
    SetNew("b", "x"); // the same value again
    EXPECT_EQ(Gen1(stUpdate), "");
    SetNew("b", Null());
    EXPECT_NE(Gen1(stUpdate), "");
}

TEST_F(Generator, InsertOfModifiedFieldsLeavesNullsOut) {
    SetNew("a", Null());
    SetNew("b", Null());
    // Modified has another sense for an insert: fields that are not null. The keys equal their old
    // values and are still listed, while a and b are left out, so the database can apply its
    // defaults.
    EXPECT_EQ(Gen1(stInsert, true), "INSERT INTO t\r\n  (k1, k2)\r\nVALUES\r\n  (:k1, :k2)");
}

TEST_F(Generator, NullKeysAreMatchedWithIsNull) {
    SetOld("k2", Null());
    // In SQL a comparison with null is not true, so "k2 = :Old_k2" would match no row. The null
    // key is written as IS NULL and gets no parameter.
    EXPECT_EQ(Gen1(stDelete), "DELETE FROM t\r\nWHERE\r\n  k1 = :Old_k1 AND k2 IS NULL");
    // In design mode the values of the current row do not shape the text: both keys get parameters
    // even though one is null.
    Gen->SetDesignMode(true);
    EXPECT_EQ(Gen1(stDelete), "DELETE FROM t\r\nWHERE\r\n  k1 = :Old_k1 AND k2 = :Old_k2");
    Gen->SetDesignMode(false);
    // Refresh takes its key from the new buffer, so this is where a null matters to it.
    SetNew("k1", Null());
    EXPECT_EQ(Gen1(stRefresh),
              "SELECT k1 AS _0, k2 AS _1, a AS _2, b AS _3 FROM t\r\nWHERE\r\n  k1 IS NULL AND k2 = :k2");
}

TEST_F(Generator, WithoutKeysAllNonBlobDataFieldsIdentifyTheRow) {
    // No column is marked as a key, so the condition falls back to a and b. The memo is left out,
    // being a blob.
    Open({dsfake::Column("a").InTable("t"), dsfake::Column("m", dtMemo).InTable("t"),
          dsfake::Column("b", dtString, 5).InTable("t")},
         {{1, "memo", "x"}}, "SELECT a, m, b FROM t");
    EXPECT_EQ(Gen1(stDelete), "DELETE FROM t\r\nWHERE\r\n  a = :Old_a AND b = :Old_b");
    // A table with no data fields at all cannot be addressed.
    Open({dsfake::Column("c").InTable("other")}, {{1}}, "SELECT c FROM t");
    // The only column belongs to another table than the one in the statement, which leaves nothing
    // to build a condition from.
    try {
        Gen1(stDelete);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Key fields not found");
    }
}

TEST_F(Generator, RefreshRenamesParametersThatClashWithTheDataSets) {
    // The dataset already has a parameter k1, so the refresh writes its own as P_1_k1; k2 does not
    // clash and keeps its name.
    TheScene.DataSetParams = {"k1"};
    Gen1(stRefresh);
    EXPECT_EQ(Names(), (std::vector<std::string>{"P_1_k1", "k2"}));
}

TEST_F(Generator, FullRefreshRerunsTheBaseSQLWithTheKeyCondition) {
    // With this property the refresh runs the whole base text again, narrowed to one row, so it
    // does not need the numbered column names.
    RecordSet->SetProp(prFullRefresh, true);
    TheScene.Base = "SELECT k1, k2, a, b FROM t WHERE a > 0";
    EXPECT_EQ(Gen1(stRefresh), "SELECT k1, k2, a, b FROM t WHERE (a > 0) AND \r\n  k1 = :k1 AND k2 = :k2 ");
}

TEST_F(Generator, OtherForms) {
    TheScene.Base = "SELECT * FROM t";
    EXPECT_EQ(Gen->GenerateRecCountSQL(true), "SELECT COUNT(*) FROM (SELECT * FROM t)");
    // Text made up of blanks counts as no statement.
    TheScene.Base = " ";
    try {
        Gen->GenerateRecCountSQL(true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "No SQL statement provided");
    }
    EXPECT_EQ(Gen->GenerateTableSQL("t", " "), "SELECT * FROM t\r\n");
    EXPECT_EQ(Gen->GenerateTableSQL("t", "a"), "SELECT * FROM t\r\nORDER BY a\r\n");
    EXPECT_EQ(Gen->GenerateEmptyTableSQL("t"), "DELETE FROM t");
    EXPECT_EQ(Gen->GenerateSelectValues("now(), 1"), "SELECT now(), 1");
    // The condition 1=0 matches no row, so the server describes the columns without sending any
    // data.
    EXPECT_EQ(Gen->GenerateSmartFetchMetaInfoSQL(), "SELECT k1, k2, a, b FROM t\r\nWHERE 1=0 ");
    EXPECT_EQ(Gen->GenerateSmartFetchKeyOnlySQL("b"), "SELECT k1, k2, b FROM t");
    // These kinds have no generated form and are refused with an exception, unlike stLock, which
    // gives an empty text.
    for (TStatementType t : {stQuery, stCustom, stBatchUpdate}) {
        try {
            Gen1(t);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Bad statement type");
        }
    }
}

TEST_F(Generator, FetchByKeySelectsRowsByTheirKeyValues) {
    Open({dsfake::Column("k").InTable("t").Key(), dsfake::Column("a").InTable("t")},
         {{1, 10}, {Null(), 20}, {3, 30}}, "SELECT k, a FROM t WHERE a > 0 ORDER BY a");
    TSmartFetchInfo info;
    // The key fields have to be in info before the statement is prepared, since the key condition
    // is made from them.
    RecordSet->GetKeyFieldDescs(info.KeyFieldDescs);
    Gen->PrepareSmartFetchDataByKeySQL("SELECT k, a FROM t WHERE a > 0 ORDER BY a", info);
    // Starting at the first item, three rows are covered. The keys 1, null and 3 give two
    // parameters and an IS NULL between them; the number in a name is the row's place, so P_1_k is
    // skipped.
    const std::string sql = Gen->GenerateSmartFetchDataByKeySQL(info, Info, RecordSet->GetFirstItem(), 3);
    EXPECT_EQ(sql, "SELECT k, a FROM t WHERE (a > 0) AND  ((k=?) OR (k IS NULL) OR (k=?))  ORDER BY a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"P_0_k", "P_2_k"}));
    // Here StartPosition alone leads to the mark, counted from 1 over the whole statement.
    for (int i = 0; i < Info.Count(); ++i)
        EXPECT_EQ(sql[size_t(Info[i]->StartPosition - 1)], '?');
    // The statement uses question marks although substitution was off; the setting must be
    // unchanged afterwards.
    EXPECT_FALSE(Gen->SubstituteParamName());
    try {
        Gen->PrepareSmartFetchDataByKeySQL("UPDATE t SET a = 1", info);
        FAIL();
    } catch (const ESmartFetchError& e) {
        EXPECT_EQ(e.Message(), "Only SELECT statement is allowed");
    }
}

// A generator that builds the same statement row after row keeps its text;
// every change that alters the statement must still show in the next one,
// exactly as a generator that never built one before writes it.
TEST_F(Generator, RepeatedStatementsFollowEveryChangeOfTheRow) {
    struct Case {
        const char* Name;
        TStatementType Kind;
        // Before shapes the row for the first statement, and Change is what the repeated one has
        // to notice.
        std::function<void(Generator&)> Before, Change;
        int Index = -1;
    };
    const auto nothing = [](Generator&) {};
    const std::vector<Case> cases = {
        {"a value set to null leaves the insert", stInsert, nothing,
         [](Generator& g) { g.SetNew("b", Null()); }},
        {"a null value set joins the insert", stInsert, [](Generator& g) { g.SetNew("a", Null()); },
         [](Generator& g) { g.SetNew("a", 5); }},
        {"another modified field joins the update", stUpdate, [](Generator& g) { g.SetNew("a", 11); },
         [](Generator& g) { g.SetNew("b", "y"); }},
        {"a field set back leaves the update", stUpdate,
         [](Generator& g) {
             g.SetNew("a", 11);
             g.SetNew("b", "y");
         },
         [](Generator& g) { g.SetNew("a", 10); }},
        {"a key whose old value is null", stDelete, nothing, [](Generator& g) { g.SetOld("k1", Null()); }},
        {"other key fields", stUpdate, [](Generator& g) { g.SetNew("b", "y"); },
         [](Generator& g) { g.RecordSet->SetProp(prKeyFields, Variant("a")); }},
        {"a renamed table", stDelete, nothing,
         [](Generator& g) { g.RecordSet->TablesInfo()[0]->SetTableName("t2"); }},
        {"placeholders substituted", stInsert, nothing,
         [](Generator& g) { g.Gen->SetSubstituteParamName(true); }},
        {"design mode", stDelete, [](Generator& g) { g.SetOld("k1", Null()); },
         [](Generator& g) { g.Gen->SetDesignMode(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case starts again from the original row and a new generator, so no kept text
        // passes from one case to the next.
        SetUp();
        c.Before(*this);
        const std::string first = Gen1(c.Kind, true, c.Index);
        // The same call twice must give the same text, whether it is built again or taken from
        // what was kept.
        ASSERT_EQ(Gen1(c.Kind, true, c.Index), first);
        c.Change(*this);
        const std::string kept = Gen1(c.Kind, true, c.Index);
        std::vector<std::string> keptNames = Names();
        std::vector<int> keptStarts;
        for (int i = 0; i < Info.Count(); ++i)
            keptStarts.push_back(Gen->GetParamOffset(*Info[i]) + Info[i]->StartPosition);

        // The new generator reads the same record set and, through the scene, the same buffers.
        // The two settings are copied because some cases change them.
        TDASQLGenerator fresh(&TestService::Create);
        fresh.SetIRecordSet(RecordSet.get());
        fresh.SetSubstituteParamName(Gen->SubstituteParamName());
        fresh.SetDesignMode(Gen->DesignMode());
        TDAParamsInfo freshInfo;
        EXPECT_EQ(kept, fresh.GenerateSQL(freshInfo, c.Kind, true, c.Index));
        // A change that left the text as it was would prove nothing, so it must also differ from
        // the first statement.
        EXPECT_NE(kept, first);
        ASSERT_EQ(int(keptNames.size()), freshInfo.Count());
        for (int i = 0; i < freshInfo.Count(); ++i) {
            EXPECT_EQ(keptNames[size_t(i)], freshInfo[i]->ParamName);
            EXPECT_EQ(keptStarts[size_t(i)],
                      fresh.GetParamOffset(*freshInfo[i]) + freshInfo[i]->StartPosition);
        }
        TearDown();
    }
    // The last case tore the scene down; this gives the framework's own TearDown a live one to end
    // with.
    SetUp();
}

// A list filled again for the next statement reuses the storage of the
// items it dropped; an item added then starts empty, as the command's
// parameter positions set only some of its members.
TEST(ParamsInfo, AnItemAddedAfterClearStartsEmpty) {
    TDAParamsInfo info;
    // The variable only lends a non-null address to the two pointers; nothing is read through
    // them.
    int sb = 0;
    for (int i = 0; i < 3; ++i) {
        TDAParamInfo* p = info.Add();
        p->FieldDesc = reinterpret_cast<TCRFieldDesc*>(&sb);
        p->Old = true;
        p->ParamName = "OLD_Name_" + std::to_string(i);
        p->ParamType = pdInputOutput;
        p->SB = reinterpret_cast<WideStringBuilder*>(&sb);
        p->StartPosition = 7;
        p->EndPosition = 9;
    }
    info.Clear();
    EXPECT_EQ(info.Count(), 0);
    // One item more than before the Clear: three can reuse dropped storage and the fourth has none
    // to reuse.
    for (int i = 0; i < 4; ++i) {
        const TDAParamInfo* p = info.Add();
        EXPECT_EQ(p->FieldDesc, nullptr);
        EXPECT_FALSE(p->Old);
        EXPECT_EQ(p->ParamName, "");
        EXPECT_EQ(p->ParamType, pdUnknown);
        EXPECT_EQ(p->SB, nullptr);
        EXPECT_EQ(p->StartPosition, 0);
        EXPECT_EQ(p->EndPosition, 0);
    }
    EXPECT_EQ(info.Count(), 4);
}

// Another statement built in between leaves the builders with its text; the
// kept statement's parameters must still point at their placeholders.
TEST_F(Generator, KeptStatementAfterAnotherKeepsItsParameterPositions) {
    SetNew("a", 11);
    const std::string insert = Gen1(stInsert, false);
    // The refresh and the count write other text into the builders that the insert's positions
    // refer to.
    Gen1(stRefresh);
    EXPECT_EQ(Gen->GenerateRecCountSQL(true), "SELECT COUNT(*) FROM (SELECT k1, k2, a, b FROM t)");
    ASSERT_EQ(Gen1(stInsert, false), insert);
    ASSERT_EQ(Info.Count(), 4);
    ExpectParamsAtPlaceholders(insert);
}

// A query reopened for the next row has new descriptors for the same
// columns: the kept statement's parameters must carry the new ones.
TEST_F(Generator, KeptStatementTakesTheFieldsOfAReopenedRecordSet) {
    const auto columns = [] {
        return std::vector<dsfake::Column>{
            dsfake::Column("k1").InTable("t").Key(), dsfake::Column("k2").InTable("t").Key(),
            dsfake::Column("a").InTable("t"), dsfake::Column("b", dtString, 10).InTable("t")};
    };
    SetNew("a", 11);
    const std::string first = Gen1(stUpdate);
    // Open makes a new generator, so the one with the kept statement is set aside and put back
    // afterwards. It must then be pointed at the new record set, because the old one is gone.
    std::unique_ptr<TDASQLGenerator> kept = std::move(Gen);
    Open(columns(), {{1, 2, 10, "x"}});
    Gen = std::move(kept);
    Gen->SetIRecordSet(RecordSet.get());
    SetNew("a", 11);
    EXPECT_EQ(Gen1(stUpdate), first);
    ASSERT_EQ(Names(), (std::vector<std::string>{"a", "Old_k1", "Old_k2"}));
    for (const char* name : {"a", "k1", "k2"}) {
        bool found = false;
        for (int i = 0; i < Info.Count(); ++i)
            found = found || Info[i]->FieldDesc == &RecordSet->FieldByName(name);
        EXPECT_TRUE(found) << name;
    }
}

TEST(GeneratorNames, DecodeFieldIndex) {
    TDASQLGenerator g(&TestService::Create);
    struct Case {
        const char* Name;
        int Index;
    };
    // An underscore followed by digits gives the number, so "_12" is 12. Everything else,
    // including a lone underscore and empty text, gives -1, which cannot be mistaken for a field
    // index.
    for (const Case& c : {Case{"_12", 12}, Case{"_0", 0}, Case{"_", -1}, Case{"x12", -1}, Case{"_x", -1},
                          Case{"_-1", -1}, Case{"", -1}})
        EXPECT_EQ(g.DecodeFieldIndex(c.Name), c.Index) << c.Name;
}

} // namespace
