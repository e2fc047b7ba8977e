// One dataset through a working day: ten thousand rows appended, edited,
// deleted, filtered, sorted and located, cached updates applied and
// cancelled through an updater, then exported and read back from the XML
// rowset.
#include "MemDSTestSupport.h"

#include "framework/DateTime.h"
#include "framework/Streams.h"

#include <gtest/gtest.h>

#include <map>

using namespace memdstest;

namespace {

// Each hook returns true, so the dataset takes the change as carried out, and the counter is the
// only trace it leaves. The comma operator raises the count first and then yields true.
class CountingUpdater : public TDataSetUpdater {
public:
    using TDataSetUpdater::TDataSetUpdater;
    bool PerformAppend() override { return ++appends, true; }
    bool PerformUpdate() override { return ++updates, true; }
    bool PerformDelete() override { return ++deletes, true; }
    int appends = 0, updates = 0, deletes = 0;
};

// The attributes of every <z:row .../> of an exported rowset.
std::vector<std::map<std::string, std::string>> ParseRows(const std::string& xml) {
    std::vector<std::map<std::string, std::string>> rows;
    size_t pos = 0;
    while ((pos = xml.find("<z:row", pos)) != std::string::npos) {
        // The export writes a greater-than sign inside a value as a character reference, so the
        // first "/>" after the tag name ends the row and cannot lie inside an attribute.
        const size_t end = xml.find("/>", pos);
        std::map<std::string, std::string> row;
        size_t p = pos + 6;
        while (p < end) {
            const size_t eq = xml.find("='", p);
            // After the last attribute the search runs on into the next row or to the end of the
            // text, and this check stops it from taking that row's attributes for this one.
            if (eq == std::string::npos || eq > end) break;
            const size_t close = xml.find('\'', eq + 2);
            // The name starts after the nearest space to the left, so attribute names must hold no
            // spaces. Values are kept as written, with character references left undecoded.
            const size_t nameStart = xml.rfind(' ', eq) + 1;
            row[xml.substr(nameStart, eq - nameStart)] = xml.substr(eq + 2, close - eq - 2);
            p = close + 1;
        }
        rows.push_back(std::move(row));
        pos = end;
    }
    return rows;
}

} // namespace

TEST(MemDataSetScenario, TenThousandRowsThroughEditsCachedUpdatesAndExport) {
    constexpr int Rows = 10000;
    auto ds = MakeDataSet({{"ID", dtInt32},
                           {"NAME", dtString, 30},
                           {"PRICE", dtFloat},
                           {"DAY", dtDate},
                           {"NOTE", dtExtString, 40}});
    ds->SetCachedUpdates(true);
    ds->Open();
    ds->CheckDataSetService();
    // The service takes ownership below. Moving the unique_ptr does not move the object, so the
    // reference taken here still reads the live counters afterwards.
    auto owned = std::make_unique<CountingUpdater>(ds->DataSetService());
    CountingUpdater& updater = *owned;
    ds->DataSetService()->SetDataSetUpdater(std::move(owned));
    const TDateTime base = EncodeDate(2024, 1, 1);

    ds->DisableControls();
    for (int i = 1; i <= Rows; ++i) {
        ds->Append();
        ds->Fields()[0]->SetAsInteger(i);
        ds->Fields()[1]->SetAsString("item" + std::to_string(i));
        ds->Fields()[2]->SetAsFloat(i * 0.25);
        // Row 1 falls on the base date plus one day, 2024-01-02, which the export check reads
        // back.
        ds->Fields()[3]->SetAsDateTime(base + i % 365);
        if (i % 7 == 0) ds->Fields()[4]->SetAsString("note " + std::to_string(i));
        ds->Post();
    }
    ds->EnableControls();
    ASSERT_EQ(ds->RecordCount(), Rows);
    // Applying and committing turns the new rows into the unchanged starting state, so the edits
    // below count as updates and not as part of the appends.
    ds->ApplyUpdates();
    ds->CommitUpdates();
    EXPECT_EQ(updater.appends, Rows);
    EXPECT_FALSE(ds->UpdatesPending());

    // Every tenth row gets dearer; every hundredth goes.
    ds->First();
    while (!ds->Eof()) {
        const int id = ds->FieldByName("ID")->AsInteger();
        if (id % 100 == 0) {
            ds->Delete();
            // Delete already leaves another row current, so calling Next here would pass over a
            // row unseen.
            continue;
        }
        // Multiples of 100 never get this far: of the 1000 multiples of ten, 100 are deleted and
        // 900 edited.
        if (id % 10 == 0) {
            ds->Edit();
            ds->FieldByName("PRICE")->SetAsFloat(ds->FieldByName("PRICE")->AsFloat() + 1000);
            ds->FieldByName("NOTE")->SetAsString("edited");
            ds->Post();
        }
        ds->Next();
    }
    EXPECT_EQ(ds->RecordCount(), Rows - 100);

    ds->SetFilter("NOTE = 'edited'");
    ds->SetFiltered(true);
    EXPECT_EQ(ds->RecordCount(), 900);
    ds->SetFiltered(false);

    ds->SetIndexFieldNames("PRICE DESC");
    ds->First();
    // Row 10000 is gone, so 9990 leads with 9990 * 0.25 + 1000 = 3497.5, while the dearest
    // unedited row, 9999, costs 2499.75.
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 9990);
    // The price sought is 2247.5. Row 8990 started at that price but was itself raised to 3247.5,
    // so 4990 is the only match.
    EXPECT_TRUE(ds->Locate("PRICE", 1000 + 4990 * 0.25, 0)) << "bisection on the sorted field";
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4990);
    EXPECT_TRUE(ds->Locate("NAME", "item1234", 0)) << "scan on an unsorted field";
    EXPECT_EQ(ds->FieldByName("PRICE")->AsFloat(), 1234 * 0.25);
    EXPECT_FALSE(ds->Locate("ID", 500, 0)) << "deleted rows are not found";

    ds->ApplyUpdates();
    EXPECT_EQ(updater.updates, 900);
    EXPECT_EQ(updater.deletes, 100);
    ds->CommitUpdates();

    // Changes that are thrown away leave the applied state untouched.
    ds->SetIndexFieldNames("ID");
    ASSERT_TRUE(ds->Locate("ID", 42, 0));
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("discarded");
    ds->Post();
    ds->Delete();
    // The count cannot show that the cancel worked: one delete and one append leave it at 9900
    // both before and after. The name of row 42 and the missing extra row prove it.
    AddRow(*ds, {Rows + 1, "extra"});
    EXPECT_EQ(ds->RecordCount(), Rows - 100);
    ds->CancelUpdates();
    EXPECT_EQ(ds->RecordCount(), Rows - 100);
    ASSERT_TRUE(ds->Locate("ID", 42, 0));
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "item42");
    EXPECT_FALSE(ds->Locate("ID", Rows + 1, 0));

    TMemoryStream out;
    ds->SaveToXML(out);
    // ReadRemaining starts at the current position, which is at the end after writing.
    out.Seek(0, soBeginning);
    const auto rows = ParseRows(out.ReadRemaining());
    ASSERT_EQ(int(rows.size()), Rows - 100);
    EXPECT_EQ(rows.front().at("ID"), "1");
    EXPECT_EQ(rows.front().at("DAY"), "2024-01-02");
    EXPECT_EQ(rows.front().count("NOTE"), 0u) << "nulls are left out";
    // No row below 100 was deleted, so ID n sits at index n - 1. Row 70 had "note 70" as a
    // multiple of seven, then became "edited" at 70 * 0.25 + 1000 = 1017.5.
    const auto& row70 = rows[69 - 0];
    EXPECT_EQ(row70.at("ID"), "70");
    EXPECT_EQ(row70.at("PRICE"), "1017.5");
    EXPECT_EQ(row70.at("NOTE"), "edited");
    EXPECT_EQ(rows[6].at("NOTE"), "note 7");
}
