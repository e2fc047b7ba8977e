// The order ticket as the program prints it: its stored template over a
// memory dataset standing in for the ticket query, with Lines order lines
// of one table.
#pragma once

#include <memory>
#include <string>

#include "app/detail/GuiaComandaModelo.h"
#include "data/storage/MemDSTestSupport.h"
#include "framework/Streams.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"
#include "report/dudEngine.h"
#include "report/preview/dudPreviewPages.h"

namespace reporttest {

struct OrderTicket {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    std::unique_ptr<TMemDataSet> Query;
    TdudReport* Report = nullptr;

    explicit OrderTicket(int Lines = 3) {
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
        TStringStream model(app_detail::GuiaComandaModelo);
        Report->LoadFromStream(model);
        Report->ReportOptions().Name = "Guia de comanda";
    }

    TdudPreviewPages& Store() { return *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages()); }
};

} // namespace reporttest
