// A dot-matrix order ticket (80 mm, 31 characters a row): printer reset,
// a centred title over a rule, one row per line with its value at the
// right, a total and a paper cut. Run by the engine into the real
// prepared pages store.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/dudClass.h"
#include "report/dudDMP.h"
#include "report/dudEngine.h"
#include "report/preview/dudPreviewPages.h"

namespace enginetest {

// Builds a report in code on a grid of 9.6 by 17 units a character cell, so that its printed bytes
// can be compared with Expected(). SetUp registers the factories, then makes the data set, page
// and bands; Prepare takes the row count from Rows and runs the report; Store gives the resulting
// pages. A test may change Rows between SetUp and Prepare, but Expected() holds for the two
// initial rows. Module is the owner at the top, and resetting it frees what the raw pointers lead
// to.
struct DotMatrixTicket : ::testing::Test {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    TdudReport* Report = nullptr;
    TdudUserDataSet* Lines = nullptr;
    std::vector<std::pair<std::string, double>> Rows = {{"Coca-Cola", 10.5}, {"Pastel", 6}};

    // What the printer receives for Rows.
    static std::string Expected() {
        using namespace std::string_literals;
        // The s suffix keeps the zero byte of the paper cut, where a plain C string would end.
        // COMANDA has 7 of 31 characters, so (31 - 7) / 2 = 12 spaces come before it, and the
        // total is 10.5 + 6 = 16.50.
        return "\x1b@            COMANDA\r\n"
               "-------------------------------\r\n"
               "Coca-Cola                 10.50\r\n"
               "Pastel                     6.00\r\n"
               "TOTAL                     16.50\r\n"
               "\x1dV\x00\r\n"
               "\f"s;
    }

    void SetUp() override {
        dudRegisterEngine();
        dudRegisterPreviewPages();
        dudRegisterDMPClasses();
        Report = new TdudReport(Module.get());
        Report->SetName("rptDMP");
        Report->EngineOptions().NewSilentMode = simSilent;
        Report->DotMatrixReport = true;
        Lines = new TdudUserDataSet(Module.get());
        Lines->SetName("dsLines");
        Lines->SetUserName("DS");
        Lines->Fields().Add("descricao");
        Lines->Fields().Add("valortotal");
        Lines->RangeEnd = reCount;
        // RecNo() counts from 0 here, and at() throws when it is out of range. A name other than
        // "descricao" yields the number.
        Lines->OnGetValue = [this](const std::string& Name, Variant& V) {
            const auto& row = Rows.at(static_cast<size_t>(Lines->RecNo()));
            V = Name == "descricao" ? Variant(row.first) : Variant(row.second);
        };
        Report->DataSets().Add(Lines);

        auto* page = new TdudDMPPage(Report);
        page->SetName("Page1");
        page->SetPaperWidth(80);
        page->SetPaperHeight(100);
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 0;
        auto* title = BandOf<TdudReportTitle>(page, "ReportTitle1", 0, 34);
        // The decimal codes 27 and 64 are the bytes 1B and @ at the head of Expected(); they take
        // no columns from the title on the same row.
        Command(title, "Reset", "#27#64", 0);
        Text(title, "Titulo", "COMANDA", 0, 297.6)->HAlign = haCenter;
        auto* rule = new TdudDMPLineView(title);
        rule->SetName("Regua");
        // 31 cells of 9.6 make 297.6, and a top of 17 puts the rule on the second row.
        rule->SetBounds(0, 17, 297.6, 0);
        auto* data = BandOf<TdudMasterData>(page, "MasterData1", 68, 17);
        data->SetDataSet(Lines);
        Text(data, "Descricao", "[DS.\"descricao\"]", 0, 192);
        // 20 cells for the name (192) and 11 for the value (105.6) fill the 31 of the row.
        Text(data, "Valor", "[FormatFloat('0.00', <DS.\"valortotal\">)]", 192, 105.6)->HAlign = haRight;
        auto* summary = BandOf<TdudReportSummary>(page, "ReportSummary1", 119, 34);
        Text(summary, "Total", "TOTAL", 0, 96);
        Text(summary, "Soma", "[FormatFloat('0.00', SUM(<DS.\"valortotal\">, MasterData1))]", 192, 105.6)
            ->HAlign = haRight;
        // Hexadecimal here, unlike the reset: the bytes 1D, V and 0, on a row of their own below
        // the total.
        Command(summary, "Corte", "1D5600", 17);
    }
    void TearDown() override {
        Module.reset();
        dudSetEngineFactory(nullptr);
        dudSetPreviewPagesFactory(nullptr);
    }

    template <class T> T* BandOf(TdudReportPage* Page, const std::string& Name, double Top, double Height) {
        auto* b = new T(Page);
        b->SetName(Name);
        b->SetBounds(0, Top, 297.6, Height);
        return b;
    }
    TdudDMPMemoView* Text(TdudComponent* Parent, const std::string& Name, const std::string& S, double Left,
                          double Width) {
        auto* m = new TdudDMPMemoView(Parent);
        m->SetName(Name);
        m->SetBounds(Left, 0, Width, 17);
        m->SetText(S);
        return m;
    }
    TdudDMPCommand* Command(TdudComponent* Parent, const std::string& Name, const std::string& Bytes,
                            double Top) {
        auto* c = new TdudDMPCommand(Parent);
        c->SetName(Name);
        c->SetBounds(0, Top, 9.6, 17);
        c->Command = Bytes;
        return c;
    }

    bool Prepare() {
        Lines->RangeEndCount = static_cast<int>(Rows.size());
        const bool ok = Report->PrepareReport();
        EXPECT_TRUE(ok) << Report->Errors().Text();
        return ok;
    }
    TdudPreviewPages& Store() { return *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages()); }
};

} // namespace enginetest
