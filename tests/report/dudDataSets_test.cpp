// Report data sets: counted and current ranges, user data sets fed by
// callbacks, and the database adapter over a memory dataset.
#include <gtest/gtest.h>

#include "data/storage/MemDSTestSupport.h"
#include "framework/DBFields.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"

using namespace memdstest;

namespace {

// Runs report data sets from First to Eof and compares the values they deliver, first for sets fed
// by callbacks and then for the adapter over an in-memory query. Range settings decide which
// records a walk sees. In the adapter tests the set gets its query and ranges first, then
// Initialize, then the walk, and Finalize where the state left behind matters. The query belongs
// to the test and is moved by the adapter, so several tests also check which row it stands on
// afterwards.
std::vector<std::string> Walk(TdudDataSet& ds, const std::string& field, int limit = 20) {
    std::vector<std::string> out;
    ds.First();
    // The limit keeps a set that never reports its end from hanging the test.
    while (!ds.Eof() && limit-- > 0) {
        out.push_back(VarToStr(ds.GetValue(field)));
        ds.Next();
    }
    return out;
}

// Gives an open query of three rows standing on the first, so one Next puts it on Pastel. The
// first and third rows have a null obs.
std::unique_ptr<TMemDataSet> TicketQuery(TComponent* owner = nullptr) {
    auto q = MakeDataSet(
        {{"nome", dtString, 30}, {"quantidade", dtInt32}, {"valortotal", dtFloat}, {"obs", dtString, 10}},
        owner);
    q->SetName("qryGuia");
    q->Open();
    AddRow(*q, {"Coca-Cola", 2, 10.5, Null()});
    AddRow(*q, {"Pastel", 1, 6.0, "sem sal"});
    AddRow(*q, {"Suco", 3, 18.0, Null()});
    q->First();
    return q;
}

} // namespace

TEST(ReportDataSets, CountedRangesEndByThemselves) {
    TdudUserDataSet ds(nullptr);
    ds.RangeEnd = reCount;
    ds.RangeEndCount = 3;
    int n = 0;
    // The handler ignores the field name, so "x" need not be declared. RecNo counts from 0, which
    // makes three records 0, 1 and 2.
    ds.OnGetValue = [&](const std::string&, Variant& v) { v = Variant(ds.RecNo()); };
    EXPECT_EQ(Walk(ds, "x"), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.RangeBegin = rbCurrent;
    // Once the range begins at the current record the count is 0, even though RangeEndCount is
    // still 3.
    EXPECT_EQ(ds.RecordCount(), 0);
    TdudUserDataSet endless(nullptr);
    endless.First();
    // With neither a range end nor a handler the set never ends, so the loop has to stop itself at
    // 100.
    for (n = 0; n < 100 && !endless.Eof(); ++n)
        endless.Next();
    EXPECT_EQ(n, 100);
    bool stop = false;
    endless.OnCheckEOF = [&](TObject*, bool& eof) { eof = stop; };
    stop = true;
    // Eof turns true without another Next, because the handler is asked and reads stop by
    // reference.
    EXPECT_TRUE(endless.Eof());
}

TEST(ReportDataSets, UserNamesMustNotBeBlankAndFollowTheComponentName) {
    TdudUserDataSet ds(nullptr);
    ds.SetName("Itens");
    EXPECT_EQ(ds.UserName(), "Itens");
    try {
        // Three spaces count as blank, so a name must hold more than white space.
        ds.SetUserName("   ");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "prInvProp");
    }
    ds.Fields().Add("A");
    EXPECT_TRUE(ds.HasField("a"));
    EXPECT_EQ(ds.FieldsCount(), 1);
    ds.OnGetValue = [](const std::string&, Variant& v) { v = Variant("first"); };
    ds.OnNewGetValue = [](TObject*, const std::string&, Variant& v) { v = Variant(VarToStr(v) + "+second"); };
    // Both handlers work on the same variant, OnGetValue first, so the second one appends to
    // "first".
    EXPECT_EQ(ds.GetValue("A").AsString(), "first+second");
    // The display text comes from OnNewGetValue alone, which here starts from an empty value.
    EXPECT_EQ(ds.GetDisplayText("A"), "+second");
}

TEST(ReportDataSets, GlobalListFindsByUserNameAndSkipsOtherReports) {
    TdudReport r1(nullptr), r2(nullptr);
    auto* page1 = new TdudDataPage(&r1);
    auto* mine = new TdudUserDataSet(page1);
    mine->SetUserName("Shared");
    auto* page2 = new TdudDataPage(&r2);
    auto* theirs = new TdudUserDataSet(page2);
    theirs->SetUserName("Other");
    // The lookup ignores case. A set belongs to the report whose data page it was created on, and
    // passing a report hides the sets of others; passing nullptr lifts that limit.
    EXPECT_EQ(dudFindDataSet(nullptr, "shared", &r1), mine);
    EXPECT_EQ(dudFindDataSet(nullptr, "Other", &r1), nullptr);
    EXPECT_EQ(dudFindDataSet(nullptr, "Other", nullptr), theirs);
    TStringList list;
    dudGetDataSetList(list);
    EXPECT_GE(list.IndexOf("Shared"), 0);
}

TEST(DBDataSetAdapter, ReadsTheQueryByAliasAndLeavesItWhereItWas) {
    auto q = TicketQuery();
    q->Next(); // the host left the query on the second row
    TdudReport report(nullptr);
    report.EngineOptions().NewSilentMode = simSilent;
    TdudDBDataset ds(nullptr);
    ds.SetName("GuiaDS");
    ds.SetUserName("GuiaComanda");
    ds.SetDataSet(q.get());
    // Each line maps a field to the alias that expressions use, and a leading minus hides the
    // field. That leaves nome, qtd and valortotal, the three names counted below.
    ds.FieldAliases().SetText("nome=nome\r\nquantidade=qtd\r\n-obs=obs\r\nvalortotal=valortotal");
    report.DataSets().Add(&ds);
    report.DataSets().Initialize();
    // The walk begins with First, so it delivers all three rows although the host stood on Pastel.
    EXPECT_EQ(Walk(ds, "nome"), (std::vector<std::string>{"Coca-Cola", "Pastel", "Suco"}));
    EXPECT_EQ(Walk(ds, "qtd"), (std::vector<std::string>{"2", "1", "3"}));
    TStringList fields;
    ds.GetFieldList(fields);
    EXPECT_EQ(fields.Count(), 3);
    EXPECT_EQ(fields.IndexOf("obs"), -1);
    EXPECT_EQ(ds.GetFieldType("qtd"), fftNumeric);
    EXPECT_EQ(ds.GetFieldType("nome"), fftString);
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.First();
    report.CurObject = "Memo1";
    // An unknown field gives null and does not throw. The message goes to the report's Errors,
    // headed by CurObject, which is why that is set just before.
    EXPECT_TRUE(ds.GetValue("preco").IsNull());
    ASSERT_EQ(report.Errors().Count(), 1);
    EXPECT_EQ(report.Errors()[0], "Memo1: Field not found: GuiaComanda.\"preco\"");
    EXPECT_EQ(ds.GetDisplayText("nome"), "Coca-Cola");
    // The query was open before Initialize and stays open. It stands on the first row because of
    // the ds.First() above.
    report.DataSets().Finalize();
    EXPECT_TRUE(q->Active());
    EXPECT_EQ(q->FieldByName("nome")->AsString(), "Coca-Cola")
        << "without a saved bookmark the query stays where the run left it";
}

TEST(DBDataSetAdapter, CurrentRangeReadsOnlyTheRecordTheHostIsOn) {
    auto q = TicketQuery();
    q->Next();
    TdudDBDataset ds(nullptr);
    ds.SetUserName("G");
    ds.SetDataSet(q.get());
    // With both ends on the current record, First does not rewind the query, and the walk ends
    // after Pastel.
    ds.RangeBegin = rbCurrent;
    ds.RangeEnd = reCurrent;
    ds.Initialize();
    EXPECT_EQ(Walk(ds, "nome"), (std::vector<std::string>{"Pastel"}));
    ds.Finalize();
    EXPECT_EQ(q->FieldByName("nome")->AsString(), "Pastel");
}

TEST(DBDataSetAdapter, CountedRangeAndEmptyQueries) {
    auto q = TicketQuery();
    TdudDBDataset ds(nullptr);
    ds.SetUserName("G");
    ds.SetDataSet(q.get());
    // The count cuts the walk to two of the three rows.
    ds.RangeEnd = reCount;
    ds.RangeEndCount = 2;
    ds.Initialize();
    EXPECT_EQ(Walk(ds, "nome"), (std::vector<std::string>{"Coca-Cola", "Pastel"}));
    ds.Finalize();
    auto empty = MakeDataSet({{"nome", dtString, 10}});
    empty->Open();
    TdudDBDataset e(nullptr);
    e.SetUserName("E");
    e.SetDataSet(empty.get());
    e.Initialize();
    e.First();
    // With no rows, Eof must hold directly after First, or a band would print once for nothing.
    EXPECT_TRUE(e.Eof());
    e.Finalize();
}

TEST(DBDataSetAdapter, WithoutSourceInitializeRaisesAndClosedSourcesShowTheReference) {
    TdudDBDataset ds(nullptr);
    ds.SetName("GuiaDS");
    try {
        // The message carries the component name, since no user name has been set yet.
        ds.Initialize();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "DataSet GuiaDS is not connected to data");
    }
    auto q = TicketQuery();
    q->Close();
    ds.SetUserName("GuiaComanda");
    ds.SetDataSet(q.get());
    TdudDBDataset closed(nullptr);
    closed.SetUserName("GuiaComanda");
    closed.SetDataSet(q.get());
    closed.Open(); // opened without hooks: it does not hear the close
    q->Close();
    // With the source closed there is no value to show, so the text is the reference itself, built
    // from the user name and the field.
    EXPECT_EQ(closed.GetDisplayText("nome"), "GuiaComanda.\"nome\"");
}

TEST(DBDataSetAdapter, HooksAreUndoneAndAFreedQueryIsForgotten) {
    auto q = TicketQuery();
    int opened = 0;
    q->AfterOpen = [&](TDataSet*) { ++opened; };
    {
        TdudDBDataset ds(nullptr);
        ds.SetUserName("G");
        ds.SetDataSet(q.get());
        // Initialize puts the adapter's own handler on the query and must pass the event on, so
        // one reopening raises the host's count to 1.
        ds.Initialize();
        q->Close();
        q->Open();
        EXPECT_EQ(opened, 1) << "the host's handler still runs";
    }
    // The adapter went out of scope without Finalize, so its destructor has to take the hooks off;
    // otherwise this reopening would call into a destroyed object.
    q->Close();
    q->Open();
    EXPECT_EQ(opened, 2);
    TdudDBDataset ds(nullptr);
    ds.SetDataSet(q.get());
    // The adapter still points at the query here and must drop the pointer when the query is
    // destroyed.
    q.reset();
    EXPECT_EQ(ds.DataSet(), nullptr);
}

TEST(DBDataSetAdapter, ReportExpressionsReadTheQuery) {
    auto q = TicketQuery();
    dudSetEngineFactory(nullptr);
    // Declared after q, so the report and data set it owns are destroyed before the query they
    // read.
    TComponent module(nullptr);
    auto* report = new TdudReport(&module);
    auto* ds = new TdudDBDataset(&module);
    ds->SetName("GuiaDS");
    ds->SetUserName("GuiaComanda");
    ds->SetDataSet(q.get());
    report->DataSets().Add(ds);
    report->DataSets().Initialize();
    ASSERT_TRUE(report->PrepareScript());
    // Calc reads the row the data set stands on, so it is placed on the first: 10.5 / 2 = 5.25,
    // and the null obs reads as an empty string.
    ds->First();
    EXPECT_EQ(report->Calc("GuiaComanda.\"nome\"").AsString(), "Coca-Cola");
    EXPECT_DOUBLE_EQ(report->Calc("<GuiaComanda.\"valortotal\"> / <GuiaComanda.\"quantidade\">").AsDouble(),
                     5.25);
    EXPECT_EQ(report->Calc("GuiaComanda.\"obs\"").AsString(), "");
    report->DataSets().Finalize();
}
