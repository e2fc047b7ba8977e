// The order ticket as the program prints it: its stored template over a
// memory dataset standing in for the ticket query, with Lines order lines
// of one table; the module as its host's form data keeps it; and a clock
// fixed for the ticket's date and time.
#pragma once

#include <memory>
#include <string>

#include "app/detail/GuiaComandaModelo.h"
#include "data/storage/MemDSTestSupport.h"
#include "framework/DateTime.h"
#include "framework/Filer.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"
#include "report/dudEngine.h"
#include "report/preview/dudPreviewPages.h"

namespace reporttest {

struct OrderTicket {
    // What the report starts with: the ticket's template, or nothing, as in
    // a module whose report is then read from its host's form data.
    enum class Start { Template, Empty };

    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    std::unique_ptr<TMemDataSet> Query;
    TdudReport* Report = nullptr;

    explicit OrderTicket(int Lines = 3, Start From = Start::Template) {
        dudRegisterEngine();
        dudRegisterPreviewPages();
        Module->SetName("DMComanda");
        Query = memdstest::MakeDataSet({{"razaosocial", dtString, 60},
                                        {"telefone", dtString, 20},
                                        {"nome", dtString, 60},
                                        {"quantidade", dtFloat},
                                        {"valorunitario", dtFloat},
                                        {"valortotal", dtFloat}});
        Query->SetName("QGuiaComanda");
        Query->Open();
        const char* products[] = {"PICANHA NA CHAPA", "CERVEJA LONG NECK", "SUCO DE LARANJA 500ML",
                                  "BATATA FRITA PORCAO", "AGUA MINERAL"};
        for (int i = 0; i < Lines; ++i) {
            const double q = 1 + i % 3, price = 9.5 + 7 * i;
            memdstest::AddRow(*Query, {Variant("Restaurante Sabor da Casa"), Variant("(11) 3333-4444"),
                                       Variant(std::string(products[i % 5])), Variant(q), Variant(price),
                                       Variant(q * price)});
        }
        Query->First();
        auto* adapter = new TdudDBDataset(Module.get());
        adapter->SetName("dudDBGuiaComanda");
        adapter->SetUserName("GuiaComanda");
        adapter->SetDataSet(Query.get());
        Report = new TdudReport(Module.get());
        Report->SetName("dudGuiaComanda");
        Report->EngineOptions().NewSilentMode = simSilent;
        if (From == Start::Empty) return;
        TStringStream model(app_detail::GuiaComandaModelo);
        Report->LoadFromStream(model);
        Report->ReportOptions().Name = "Guia de comanda";
    }

    // The module written as its host's form data.
    std::string FormData() const {
        TStringStream out("");
        TWriter writer(out);
        writer.WriteRootComponent(*Module);
        return out.DataString();
    }
    // Reads Form into the module, as its host does when it is created;
    // throws what the reader throws.
    void ReadFormData(const std::string& Form) {
        TStringStream in(Form);
        TReader reader(in);
        reader.ReadRootComponent(*Module);
    }

    TdudPreviewPages& Store() { return *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages()); }
};

// "Date" and "Time" fixed while it lives, so that two runs print the same
// instant: 15 March 2024, 12:34:56.
class FixedClock {
public:
    FixedClock() : FSaved(dudFR2Events().OnGetValue) {
        dudFR2Events().OnGetValue = [](const std::string& Name, Variant& Value, bool& Assigned) {
            if (SameText(Name, "Date")) {
                Value = VarFromDateTime(EncodeDate(2024, 3, 15));
                Assigned = true;
            } else if (SameText(Name, "Time")) {
                Value = VarFromDateTime(EncodeTime(12, 34, 56, 0));
                Assigned = true;
            }
        };
    }
    ~FixedClock() { dudFR2Events().OnGetValue = FSaved; }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

private:
    decltype(TdudFR2Events::OnGetValue) FSaved;
};

} // namespace reporttest
