// A report wired to the engine and a recording store, with a user data set
// "DS" whose rows the test sets, and shortcuts for bands and memos.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/dudClass.h"
#include "report/dudEngine.h"
#include "report/support/RecordingPages.h"

namespace enginetest {

using Row = std::map<std::string, Variant>;

struct EngineFixture : ::testing::Test {
    std::unique_ptr<TComponent> Module;
    TdudReport* Report = nullptr;
    TdudReportPage* Page = nullptr;
    TdudUserDataSet* Items = nullptr;
    RecordingPages* Store = nullptr;
    std::vector<Row> Rows;

    void SetUp() override {
        dudRegisterEngine();
        Store = nullptr; // a test may set up again
        dudSetPreviewPagesFactory([this](TdudReport* R) {
            auto s = std::make_unique<RecordingPages>();
            s->Report = R;
            // The fixture's report's store: reports made on the way (the
            // writers make one to compare with) keep theirs to themselves.
            if (!Store || R == Report) Store = s.get();
            return s;
        });
        Module = std::make_unique<TComponent>(nullptr);
        Report = new TdudReport(Module.get());
        Report->SetName("Ticket");
        Report->EngineOptions().NewSilentMode = simSilent;
        Report->EngineOptions().DestroyForms = false;
        Items = new TdudUserDataSet(Module.get());
        Items->SetName("ItemsDS");
        Items->SetUserName("DS");
        for (const char* f : {"descricao", "quantidade", "valortotal", "grupo"})
            Items->Fields().Add(f);
        Items->RangeEnd = reCount;
        Items->OnGetValue = [this](const std::string& Name, Variant& V) {
            const int n = Items->RecNo();
            if (n < 0 || n >= static_cast<int>(Rows.size())) {
                V = Null();
                return;
            }
            auto it = Rows[static_cast<size_t>(n)].find(Name);
            V = it == Rows[static_cast<size_t>(n)].end() ? Null() : it->second;
        };
        Report->DataSets().Add(Items);
        Page = new TdudReportPage(Report);
        Page->SetName("Page1");
    }

    void TearDown() override {
        Module.reset();
        dudSetEngineFactory(nullptr);
        dudSetPreviewPagesFactory(nullptr);
    }

    // A page of Width x Height millimetres without margins.
    void Paper(double Width, double Height, bool Endless = false) {
        Page->SetSizeAndDimensions(256, Width, Height);
        Page->LeftMargin = Page->RightMargin = Page->TopMargin = Page->BottomMargin = 0;
        Page->EndlessHeight = Endless;
    }

    template <class T> T* Band(const std::string& Name, double Top, double Height) {
        auto* b = new T(Page);
        b->SetName(Name);
        b->SetBounds(0, Top, Page->Width(), Height);
        return b;
    }

    TdudMasterData* Master(const std::string& Name, double Top, double Height) {
        auto* b = Band<TdudMasterData>(Name, Top, Height);
        b->SetDataSet(Items);
        return b;
    }

    TdudMemoView* Memo(TdudComponent* Parent, const std::string& Name, const std::string& Text, double Left,
                       double Top, double Width, double Height) {
        auto* m = new TdudMemoView(Parent);
        m->SetName(Name);
        m->SetBounds(Left, Top, Width, Height);
        m->Font().SetName("Arial");
        m->Font().SetSize(10);
        m->SetText(Text);
        return m;
    }

    bool Prepare() {
        Items->RangeEndCount = static_cast<int>(Rows.size());
        const bool ok = Report->PrepareReport();
        EXPECT_TRUE(ok) << Report->Errors().Text();
        return ok;
    }

    // "Name@Top:Text" of every memo of the page, band by band, for a quick
    // look at a whole page.
    std::vector<std::string> Texts(int PageIndex, const std::string& MemoName) {
        std::vector<std::string> out;
        for (const BandShot& b : Store->Page(PageIndex).Bands)
            if (const MemoShot* m = b.Memo(MemoName)) out.push_back(m->Text);
        return out;
    }
};

} // namespace enginetest
