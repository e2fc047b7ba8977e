// The order ticket: the stored template restored into its report, the
// ticket query opened for one line, and the prepared ticket sent to the
// printer named in the settings.
#include "app/uDMComanda.GuiaComanda.h"

#include "app/GuiaComanda.h"
#include "app/detail/GuiaComandaModelo.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/Streams.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"
#include "report/dudEngine.h"
#include "report/dudUtils.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"

namespace {

// The report's collected error lines as one text.
std::string Linhas(TStrings& aLista) {
    std::string texto;
    for (int i = 0; i < aLista.Count(); ++i) {
        if (!texto.empty()) texto += "; ";
        texto += aLista[i];
    }
    return texto;
}

const char* const kCampos[] = {"razaosocial", "telefone",      "nome",
                               "quantidade",  "valorunitario", "valortotal"};

} // namespace

namespace app_detail {

bool ImpressoraExiste(const std::string& aNome) {
    if (dudPrinters()->HasPhysicalPrinters() && dudPrinters()->IndexOf(aNome) != -1) return true;
    // The list is read once; a queue added since then (or a print service
    // that was not up yet) is seen only by reading it again.
    dudSetPrinters(nullptr);
    return dudPrinters()->HasPhysicalPrinters() && dudPrinters()->IndexOf(aNome) != -1;
}

} // namespace app_detail

TGuiaComanda::TGuiaComanda(TUniQuery& AQuery)
    : FQuery(AQuery), FModulo(std::make_unique<TComponent>(nullptr)) {
    dudRegisterEngine();
    dudRegisterPreviewPages();
    FModulo->SetName("DMComanda");

    FAdapter = new TdudDBDataset(FModulo.get());
    FAdapter->SetName("dudDBGuiaComanda");
    FAdapter->SetUserName("GuiaComanda");
    FAdapter->SetDataSet(&FQuery);
    // The dialogs read the query again after the ticket.
    FAdapter->CloseDataSource = false;
    FAdapter->BCDToCurrency = false;
    TStringList aliases;
    for (const char* campo : kCampos)
        aliases.Add(std::string(campo) + "=" + campo);
    FAdapter->SetFieldAliases(aliases);

    FReport = new TdudReport(FModulo.get());
    FReport->SetName("dudGuiaComanda");
    // An unattended server: no progress window, no message box; errors are
    // collected and raised to the caller, who logs them.
    FReport->ShowProgress = false;
    FReport->EngineOptions().NewSilentMode = simSilent;
    // The program's own template: its scripts run under the default limit,
    // whatever the user's report settings file says (a mistake there must
    // not stop the tickets).
    FReport->EngineOptions().ScriptTimeLimit = 10000;
    TStringStream modelo(app_detail::GuiaComandaModelo);
    FReport->LoadFromStream(modelo);
    if (FReport->Errors().Count() > 0)
        throw EGuiaComanda("Modelo da guia de comanda inválido: " + Linhas(FReport->Errors()));
}

TGuiaComanda::~TGuiaComanda() {
    if (FLigada) {
        SetImprimeGuiaComanda(nullptr);
        dudSetMessageHandler(std::move(FMensagens));
    }
    // The adapter gives the query back its handlers before the report goes.
    FModulo.reset();
}

std::unique_ptr<TGuiaComanda> TGuiaComanda::Instala(TDMComanda& ADM) {
    auto guia = std::make_unique<TGuiaComanda>(*ADM.QGuiaComanda);
    TGuiaComanda* g = guia.get();
    SetImprimeGuiaComanda(
        [g](int Sequencia, const std::string& Impressora) { g->Imprimir(Sequencia, Impressora); });
    // What the printing library would show in a window goes to the log.
    guia->FMensagens = dudSetMessageHandler([](const std::string& Titulo, const std::string& Texto) {
        app_detail::MostraMensagem(Titulo + ": " + Texto);
    });
    guia->FLigada = true;
    return guia;
}

void TGuiaComanda::AbreConsulta(int Sequencia) {
    FQuery.Close();
    FQuery.ParamByName("sequencia")->SetAsInteger(Sequencia);
    FQuery.Open();
}

void TGuiaComanda::PreparaRelatorio() {
    if (!FReport->PrepareReport(true))
        throw EGuiaComanda("Erro ao preparar a guia de comanda: " + Linhas(FReport->Errors()));
    // A run that ends without errors yet without a page has nothing to
    // print; it must not pass for a printed ticket.
    if (!FReport->PreviewPages() || FReport->PreviewPages()->Count() == 0)
        throw EGuiaComanda("Erro ao preparar a guia de comanda: nenhuma página gerada");
}

void TGuiaComanda::Preparar(int Sequencia) {
    AbreConsulta(Sequencia);
    PreparaRelatorio();
}

void TGuiaComanda::Envia(const std::string& Impressora) {
    if (!Impressora.empty() && !app_detail::ImpressoraExiste(Impressora))
        throw EGuiaComanda("Impressora \"" + Impressora + "\" não encontrada");
    FReport->PrintOptions().Printer = Impressora;
    FReport->PrintOptions().ShowDialog = false;
    if (!FReport->Print())
        throw EGuiaComanda("Erro ao imprimir a guia de comanda na impressora \"" +
                           (Impressora.empty() ? dudPrinters()->GetDefaultPrinter() : Impressora) + "\"");
}

void TGuiaComanda::Imprimir(int Sequencia, const std::string& Impressora) {
    Preparar(Sequencia);
    try {
        Envia(Impressora);
    } catch (const EGuiaComanda&) {
        throw;
    } catch (const std::exception& e) {
        throw EGuiaComanda("Erro ao imprimir a guia de comanda: " + std::string(e.what()));
    }
}
