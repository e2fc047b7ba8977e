// Opening and closing a record store the way a provider's record set does:
// fields described on open, rows fetched straight into items.
#include "data/storage/MemData.h"
#include "data/storage/MemFilter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A record set that describes two fields and fetches `rows` rows on open.
class FetchingSet : public TMemData {
public:
    // Read at each open, so a test can change it beforehand. With 0 the loop is skipped and
    // InitFetchedItems gets a null first item.
    int rows = 3;
    int closes = 0;

protected:
    void CreateFieldDescs() override {
        AddField("ID", dtInt32);
        AddField("NAME", dtExtString, 10);
    }
    // The order matters: InitFields has to lay out the fields before they are looked up and
    // written. The rows are then linked one by one at the tail, and InitFetchedItems runs once
    // over the finished chain.
    void InternalOpen() override {
        InitFields();
        TFieldDesc& id = FieldByName("ID");
        TFieldDesc& name = FieldByName("NAME");
        TItemHeader* first = nullptr;
        for (int i = 1; i <= rows; ++i) {
            // Rows go into items directly, as a fetch does.
            TItemHeader* item = BlockManager().AllocItem();
            InitItem(item);
            void* rec = ItemRecBuf(item);
            // InitRecord sets the fields to null, so it has to come before the PutField calls or
            // it would wipe out their indicators.
            InitRecord(rec);
            CreateComplexFields(rec, true);
            PutField(id, rec, &i, 4);
            const std::string text = "row" + std::to_string(i);
            PutField(name, rec, text.c_str(), int(text.size()));
            // The back link needs the old LastItem, so it is set before LastItem moves on to this
            // item.
            item->Prev = LastItem;
            item->Next = nullptr;
            if (LastItem)
                LastItem->Next = item;
            else
                FirstItem = item;
            LastItem = item;
            if (!first) first = item;
        }
        InitFetchedItems(first, false, false);
    }
    void InternalClose() override { ++closes; }
};

// Reads the stored bytes directly and ignores the null indicator, so the row must have an ID. The
// copy avoids relying on the alignment of the buffer.
int IdOf(TMemData& d, void* rec) {
    std::int32_t v;
    std::memcpy(&v, static_cast<std::uint8_t*>(rec) + d.FieldByName("ID").DataOffset(), 4);
    return v;
}

} // namespace

TEST(Lifecycle, OpenFetchesAndCloseFreesRowsAndFields) {
    FetchingSet s;
    s.Open();
    EXPECT_TRUE(s.Active());
    EXPECT_EQ(s.GetRecordCount(), 3);
    EXPECT_EQ(s.Fields().Count(), 2);
    void* rec = s.AllocRecBuf();
    // SetRecordNo only positions; GetRecord then copies the current row into rec.
    s.SetRecordNo(2);
    s.GetRecord(rec);
    EXPECT_EQ(IdOf(s, rec), 2);
    EXPECT_EQ(s.GetFieldString(s.FieldByName("NAME"), rec), "row2");
    TData::FreeRecBuf(rec);

    s.Close();
    EXPECT_FALSE(s.Active());
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(s.GetFirstItem(), nullptr);
    EXPECT_EQ(s.Fields().Count(), 0); // built automatically, dropped on close

    // Preparing first changes who drops the fields: they outlast Close and go with UnPrepare.
    s.Prepare();
    s.Open();
    s.Close();
    EXPECT_EQ(s.Fields().Count(), 2); // a prepared store keeps its fields
    s.UnPrepare();
    EXPECT_EQ(s.Fields().Count(), 0);

    s.Close(); // closing again is harmless
    // Two opens were matched by two closes. The third Close finds the store inactive and does not
    // reach InternalClose.
    EXPECT_EQ(s.closes, 2);
}

TEST(Lifecycle, ABadFilterTextFailsTheOpenAndLeavesTheStoreClosed) {
    FetchingSet s;
    s.SetFilterText("ID = "); // not parsed while closed
    try {
        s.Open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Illegal filter expression");
    }
    EXPECT_FALSE(s.Active());
    // The rows were already fetched when the filter failed, so the failed open still has to run
    // InternalClose and free them. The text stays for the caller to correct, but no expression is
    // kept.
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(s.GetFirstItem(), nullptr);
    EXPECT_EQ(s.GetFilterExpression(), nullptr);
    EXPECT_EQ(s.GetFilterText(), "ID = ");

    s.SetFilterText("ID > 1");
    s.Open();
    s.FilterUpdated();
    // IDs 2 and 3 of the three rows pass.
    EXPECT_EQ(s.GetRecordCount(), 2);
}

TEST(Lifecycle, ReopenKeepsFilterAndSortAndStartsANewGeneration) {
    FetchingSet s;
    s.Open();
    const int generation = s.GetRefreshIteration();
    s.SetIndexFieldNames("ID DESC");
    s.SetFilterText("ID < 3");
    s.FilterUpdated();
    s.Reopen();
    EXPECT_NE(s.GetRefreshIteration(), generation);
    // The filter leaves IDs 1 and 2 of the newly fetched rows, and the descending sort puts 2
    // first.
    EXPECT_EQ(s.GetRecordCount(), 2);
    void* rec = s.AllocRecBuf();
    s.SetToBegin();
    s.GetNextRecord(rec);
    EXPECT_EQ(IdOf(s, rec), 2);
    TData::FreeRecBuf(rec);
}
