// Copying a report object property by property (as the cross-tab copies its
// cells): the copy equals the one reading the object's template text back
// gives, whatever the fresh copy held before (its band's font, a brush fill,
// default values).
#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "report/dudClass.h"
#include "report/dudPropertyCopy.h"
#include "report/dudXMLSerializer.h"

namespace {

struct PropertyCopy : ::testing::Test {
    std::unique_ptr<TdudReport> Report = std::make_unique<TdudReport>(nullptr);
    TdudBand* Band = nullptr;

    void SetUp() override {
        auto* page = new TdudReportPage(Report.get());
        page->SetName("Page1");
        Band = new TdudMasterData(page);
        Band->SetName("MasterData1");
        Band->SetBounds(0, 20, 700, 40);
        // Copies under this band start with its font, not the default one.
        Band->Font().SetName("Arial");
        Band->Font().SetSize(14);
        Band->Font().SetColor(255);
    }

    std::string Text(TdudComponent* C) {
        TdudXMLSerializer writer(nullptr);
        writer.Owner = Report.get();
        return writer.WriteComponentStr(C);
    }
    // A fresh object of the source's class in the band, as the engine
    // makes one for each cell.
    TdudMemoView* Fresh() {
        auto* m = new TdudMemoView(nullptr);
        m->SetParent(Band);
        return m;
    }
};

} // namespace

TEST_F(PropertyCopy, CopiesEqualThoseReadBackFromTemplateText) {
    const char* cases[] = {
        "",
        // The band's own font, but the object's own (not following it).
        "ParentFont=\"False\" Font.Name=\"Arial\" Font.Size=\"14\" Font.Color=\"255\"",
        "ParentFont=\"False\" Font.Name=\"Courier New\" Font.Style=\"3\"",
        "ParentFont=\"False\" Font.Color=\"0\" Font.Size=\"10\"",
        "FillType=\"ftGradient\" Fill.StartColor=\"255\" Fill.EndColor=\"65280\"",
        "FillType=\"ftBrush\" Fill.BackColor=\"65280\"",
        "Frame.Typ=\"15\" Frame.Width=\"1\" Frame.Color=\"0\"",
        "Visible=\"False\" Tag=\"0\" HAlign=\"haLeft\" TagStr=\"[Line]\"",
        "Rotation=\"90\" WordWrap=\"False\" GapX=\"0\" GapY=\"-0\" AutoWidth=\"True\"",
        "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" HideZeros=\"True\"",
        "Highlight.Condition=\"Value &#62; 0\" Highlight.FillType=\"ftGlass\" Highlight.Font.Color=\"65535\"",
        "Left=\"10\" Top=\"0\" Width=\"0\" Height=\"17.5\" StretchMode=\"smMaxHeight\"",
    };
    TdudXMLSerializer reader(nullptr);
    reader.Owner = Report.get();
    for (const char* properties : cases) {
        SCOPED_TRACE(properties);
        auto* source = new TdudMemoView(Band);
        source->SetName("Source");
        source->SetBounds(5, 0, 60, 18);
        source->SetText("[R.\"nome\"]");
        reader.ReadPersistentStr(Report.get(), source, properties);

        TdudMemoView* copied = Fresh();
        ASSERT_TRUE(dudCopyStoredProperties(copied, source));
        TdudMemoView* read = Fresh();
        TMemoryStream stream;
        source->SaveToStream(stream, false, true);
        stream.SetPosition(0);
        read->LoadFromStream(stream);

        EXPECT_EQ(Text(copied), Text(read));
        EXPECT_EQ(copied->Diff(source), read->Diff(source));
        EXPECT_EQ(copied->ParentFont(), read->ParentFont());
        EXPECT_EQ(copied->Font().Name(), read->Font().Name());
        EXPECT_EQ(copied->Font().Size(), read->Font().Size());
        EXPECT_EQ(copied->Font().Color(), read->Font().Color());
        EXPECT_EQ(copied->FillType(), read->FillType());
        delete copied;
        delete read;
        delete source;
    }
    EXPECT_EQ(Report->Errors().Count(), 0) << Report->Errors().Text();
}
