// A list report over a user data set: a page header, a group header every
// GroupSize rows (with an outline entry "Grupo N"), three memos a row and
// a page footer "Folha N"; the rows are "codigo" n, "descricao"
// "Produto numero n", "valor" n * 1.25.
#pragma once

#include <memory>
#include <string>

#include "report/dudClass.h"
#include "report/dudEngine.h"
#include "report/preview/dudPreviewPages.h"

namespace reporttest {

// Assembles a whole report in its constructor and computes the data from the record number instead
// of storing rows. The constructor registers the factories first, then wires the data set to the
// report and builds the bands on one page. It does not run the report: the caller prepares it, and
// Store() then gives the pages. The value callback points back to this object, so the object must
// stay where it was built.
struct ListReport {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    TdudReport* Report = nullptr;
    TdudUserDataSet* Rows = nullptr;
    TdudReportPage* Page = nullptr;
    TdudGroupHeader* Group = nullptr;
    TdudMasterData* Data = nullptr;

    explicit ListReport(int RowCount, int GroupSize = 100) {
        dudRegisterEngine();
        dudRegisterPreviewPages();
        Report = new TdudReport(Module.get());
        Report->SetName("rptLista");
        Report->ReportOptions().Name = "Lista de produtos";
        Report->EngineOptions().NewSilentMode = simSilent;
        Report->EngineOptions().DestroyForms = false;
        Rows = new TdudUserDataSet(Module.get());
        Rows->SetName("dsRows");
        Rows->SetUserName("R");
        for (const char* f : {"codigo", "descricao", "valor", "grupo"})
            Rows->Fields().Add(f);
        Rows->RangeEnd = reCount;
        Rows->RangeEndCount = RowCount;
        // GroupSize is copied into the callback, which outlives the constructor, and must not be
        // zero, as it divides. With 100, row 100 gives 99 / 100 + 1 = 1 and row 101 gives 100 /
        // 100 + 1 = 2, since integer division drops the rest. A field not tested by name, such as
        // "valor", gets n * 1.25, so row 4 has 5.
        Rows->OnGetValue = [this, GroupSize](const std::string& Field, Variant& V) {
            const int n = Rows->RecNo() + 1;
            if (Field == "codigo")
                V = Variant(n);
            else if (Field == "descricao")
                V = Variant("Produto numero " + std::to_string(n));
            else if (Field == "grupo")
                V = Variant((n - 1) / GroupSize + 1);
            else
                V = Variant(n * 1.25);
        };
        Report->DataSets().Add(Rows);
        Page = new TdudReportPage(Report);
        Page->SetName("Page1");
        Page->SetSizeAndDimensions(9, 210, 297);
        auto* header = new TdudPageHeader(Page);
        header->SetName("PageHeader1");
        header->SetBounds(0, 0, 700, 20);
        Memo(header, "Cabecalho", "Itens", 0, 300);
        Group = new TdudGroupHeader(Page);
        Group->SetName("GroupHeader1");
        Group->SetBounds(0, 30, 700, 18);
        // Group numbers rise with the rows, so a change of value marks a new group: 250 rows by
        // 100 give three, the last with 50.
        Group->Condition = "R.\"grupo\"";
        // The outline text is one whole expression with its own quotes, while memo text is plain
        // with expressions in brackets.
        Group->OutlineText = "'Grupo ' + IntToStr(<R.\"grupo\">)";
        Memo(Group, "Grupo", "Grupo [R.\"grupo\"]", 0, 200);
        Data = new TdudMasterData(Page);
        Data->SetName("MasterData1");
        Data->SetBounds(0, 60, 700, 18);
        Data->SetDataSet(Rows);
        Memo(Data, "Codigo", "[R.\"codigo\"]", 0, 60);
        Memo(Data, "Descricao", "[R.\"descricao\"]", 60, 180);
        Memo(Data, "Valor", "[FormatFloat('0.00', <R.\"valor\">)]", 240, 60);
        auto* footer = new TdudPageFooter(Page);
        footer->SetName("PageFooter1");
        footer->SetBounds(0, 200, 700, 18);
        Memo(footer, "Pagina", "Folha [Page#]", 0, 100);
    }

    static TdudMemoView* Memo(TdudComponent* Parent, const std::string& Name, const std::string& Text,
                              double Left, double Width) {
        auto* m = new TdudMemoView(Parent);
        m->SetName(Name);
        m->SetBounds(Left, 0, Width, 18);
        m->SetText(Text);
        return m;
    }

    TdudPreviewPages& Store() { return *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages()); }
};

} // namespace reporttest
