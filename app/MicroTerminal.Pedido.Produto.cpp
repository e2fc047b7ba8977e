// Order lines: numbering, storing, fiscal data, cancelling, releasing and
// the order ticket.
#include "app/MicroTerminal.Pedido.Produto.h"

#include "app/GuiaComanda.h"
#include "app/MicroTerminal.Produto.h"
#include "app/MicroTerminal.Utils.h"
#include "app/UFuncoes.h"
#include "app/detail/Campos.h"
#include "app/detail/Sessoes.h"
#include "app/detail/Transacao.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "platform/Dispatcher.h"

#include <chrono>

namespace {

// Between two looks over a new link at whether a line was stored: a refused
// login fails at once, and must not be tried again as fast as it fails.
constexpr std::chrono::milliseconds kPausaPergunta{100};

TImprimeGuiaComanda& RotinaGuia() {
    static TImprimeGuiaComanda rotina;
    return rotina;
}

} // namespace

void SetImprimeGuiaComanda(TImprimeGuiaComanda aRotina) {
    RotinaGuia() = std::move(aRotina);
}

const TImprimeGuiaComanda& ImprimeGuiaComanda() {
    return RotinaGuia();
}

double CalculaAcrescimo(double aValorTotal) {
    return CalculaAcrescimo(aValorTotal, DMComanda->Configuracao("calculacomissao"),
                            DMComanda->ConfiguracaoValor("comissaopedido"));
}

TProdutoPedido::TProdutoPedido(int vCodProduto, int vCodpedido, double vQuantidade, double vValorUnitario,
                               double vValorTotal, const std::string& vSituacao,
                               const std::string& vDescricao, int vCodProdutoPedido, TVendedorRef vVendedor,
                               const TOpcoes& vOpcoes)
    : FCodPedido(vCodpedido), FValorUnitario(vValorUnitario), FTotalProduto(vValorTotal),
      FValorTotal(vValorTotal), FSituacao(vSituacao), FQuantidade(vQuantidade), FCodProduto(vCodProduto),
      FCodProdutoPedido(vCodProdutoPedido), FDescricao(vDescricao), FVendedor(std::move(vVendedor)),
      FLiberado(vOpcoes.Liberado) {
    FComissao = CalculaAcrescimo(vValorTotal);
    if (vOpcoes.Sequencia > 0) FSequencia = vOpcoes.Sequencia;
    if (vOpcoes.CarregaInformacoesProduto) CarregaInformacoesProduto();
}

TProdutoPedidoRef TProdutoPedido::IncluiProdutoPedido(const TProduto& vProduto, int vCodpedido,
                                                      const TVendedorRef& vVendedor) {
    auto linha = std::make_shared<TProdutoPedido>(vProduto.CodProduto(), vCodpedido, vProduto.Quantidade(),
                                                  vProduto.ValorUnitario(), vProduto.ValorTotal(), "Válido",
                                                  vProduto.Descricao(), 0, vVendedor, TOpcoes{});
    TUniQuery& q = *DMComanda->IncluiProdutoPedido;
    q.Close();
    q.ParamByName("codproduto")->SetAsInteger(linha->FCodProduto);
    q.ParamByName("codpedido")->SetAsInteger(vCodpedido);
    q.ParamByName("quantidade")->SetAsFloat(linha->FQuantidade);
    q.ParamByName("valorunitario")->SetAsFloat(linha->FValorUnitario);
    q.ParamByName("valortotal")->SetAsFloat(linha->FValorTotal);
    q.ParamByName("totalproduto")->SetAsFloat(linha->FTotalProduto);
    q.ParamByName("acrescimo")->SetAsFloat(linha->FComissao);
    TDAParam& vendedor = *q.ParamByName("codvendedor");
    vendedor.SetAsInteger(vVendedor ? vVendedor->CodVendedor() : 0);
    if (!vVendedor) vendedor.Clear();
    // Printed by the counter's automatic printing ("0") or never printed
    // here ("1", which wins); otherwise left empty.
    TDAParam& impressao = *q.ParamByName("impressao");
    impressao.SetAsString(DMComanda->Configuracao2("naoimprimirprodutomicroterminal") ? "1" : "0");
    if (!DMComanda->Configuracao("impressaoautomaticabalcao") &&
        !DMComanda->Configuracao2("naoimprimirprodutomicroterminal"))
        impressao.Clear();
    q.Open();
    linha->FCodProdutoPedido = app_detail::CampoInteiro(q, "codprodutopedido");
    linha->FSequencia = app_detail::CampoInteiro(q, "sequencia");
    q.Close();
    return linha;
}

void TProdutoPedido::ConfirmaGravacao(app_detail::Transacao& aTransacao) {
    const std::string linha =
        "Item " + std::to_string(FCodProdutoPedido) + " do pedido " + std::to_string(FCodPedido);
    try {
        aTransacao.Confirma();
        return;
    } catch (const app_detail::ConfirmadaTarde&) {
        // Stored, but the waiter was told it failed and may key it again:
        // the operator is told which line.
        app_detail::MostraMensagem(linha + " gravado depois do prazo do passo: o terminal mostra o erro");
        throw;
    } catch (const EDAError& e) {
        // The link broke while the commit went out: the server may have
        // carried it out before its answer was lost. Only a look over a new
        // link tells; a line found stored counts as stored, or the waiter,
        // told it failed, would key it a second time.
        if (!e.IsFatalError() || !GravadaAntesDaQueda()) throw;
        if (!app_detail::Sessoes::Confirmou()) {
            app_detail::MostraMensagem(linha +
                                       " gravado antes da queda da conexão, achado depois do prazo do passo: "
                                       "o terminal mostra o erro");
            throw;
        }
    }
    app_detail::MostraMensagem(linha + " gravado antes da queda da conexão");
}

void TProdutoPedido::ImprimeGuia() {
    // The line is stored: a ticket that does not print must not make it
    // look like a failed line (the waiter would key it again).
    FImpressaoFalhou = false;
    if (DMComanda->Configuracao2("mtimprimirprodutopedido")) {
        try {
            Imprimir(FSequencia);
        } catch (const std::exception& e) {
            FImpressaoFalhou = true;
            app_detail::MostraMensagem("Guia do item " + std::to_string(FSequencia) +
                                       " não impressa: " + e.what());
        }
    }
}

void TProdutoPedido::Imprimir(int Sequencia) {
    platform::Dispatcher& d = platform::Dispatcher::Instance();
    if (!d.IsMainThread()) {
        // The ticket's report and its query are the main thread's; the
        // step waits for the ticket, as the waiter's screen always has.
        d.Synchronize([this, Sequencia] {
            ReconectaBanco();
            Imprimir(Sequencia);
        });
        return;
    }
    const TImprimeGuiaComanda& rotina = ImprimeGuiaComanda();
    if (!rotina) {
        app_detail::GravaLog("Guia do item " + std::to_string(Sequencia) +
                             " não impressa: impressão de guias não disponível");
        return;
    }
    rotina(Sequencia, DMComanda->Configuracao2Texto("mtimpressoraproduto"));
}

void TProdutoPedido::CarregaInformacoesProduto() {
    TUniQuery& q = *DMComanda->QCarregaInformacoesProdutoPedido;
    q.Close();
    q.ParamByName("codproduto")->SetAsInteger(FCodProduto);
    q.Open();
    Fcst = q.FieldByName("cst")->AsString();
    Faliquotaicms = app_detail::CampoValor(q, "aliquotaicms");
    FCODCFOPSAIDA = app_detail::CampoInteiro(q, "codcfopsaida");
    Fncm = q.FieldByName("ncm")->AsString();
    Fcest = q.FieldByName("cest")->AsString();
    Fcstpis = q.FieldByName("cstpis")->AsString();
    Fcstcofins = q.FieldByName("cstcofins")->AsString();
    Funidademedida = q.FieldByName("unidademedida")->AsString();
    Foperador = q.FieldByName("operador")->AsString();
    Fcti = q.FieldByName("cti")->AsString();
    FDescricao = q.FieldByName("descricao")->AsString();
}

void TProdutoPedido::CancelaProdutoPedido() {
    TUniQuery& q = *DMComanda->QCancelaProdutoPedido;
    q.ParamByName("codproduto")->SetAsInteger(FCodProduto);
    q.ParamByName("codpedido")->SetAsInteger(FCodPedido);
    q.ParamByName("codprodutopedido")->SetAsInteger(FCodProdutoPedido);
    q.ExecSQL();
}

bool TProdutoPedido::GravadaAntesDaQueda() {
    // The new link may meet what broke the old one: a server starting again
    // refuses it, a route that was silent drops a link made meanwhile. It is
    // asked again while the step's time lasts; at the step's deadline the
    // pool gives the step up and cuts what it waits for, so the terminal has
    // its screen within the time-out however far the question had come.
    for (;;) {
        try {
            ReconectaBanco();
            return !AbreLinha().IsEmpty();
        } catch (const std::exception&) {
            // Still no database when the time is over: the line counts as
            // not stored, as reported.
            if (!app_detail::Sessoes::EsperaNovaTentativa(kPausaPergunta)) return false;
        }
    }
}

TUniQuery& TProdutoPedido::AbreLinha() {
    TUniQuery& q = *DMComanda->TabProdutoPedido;
    q.Close();
    q.ParamByName("codproduto")->SetAsInteger(FCodProduto);
    q.ParamByName("codpedido")->SetAsInteger(FCodPedido);
    q.ParamByName("codprodutopedido")->SetAsInteger(FCodProdutoPedido);
    q.Open();
    return q;
}

void TProdutoPedido::GravaLiberado(bool Value) {
    TUniQuery& q = AbreLinha();
    q.Edit();
    q.FieldByName("liberado")->SetAsBoolean(Value);
    q.ApplyUpdates();
    FLiberado = Value;
}

void TProdutoPedido::Libera() {
    GravaLiberado(true);
}

void TProdutoPedido::Recupera() {
    GravaLiberado(false);
}

TProdutoPedidoRef TProdutoPedido::Localiza(const std::string& Mesa, const std::string& Item) {
    TUniQuery& q = *DMComanda->QLocalizaItemPedido;
    q.Close();
    q.ParamByName("mesa")->SetAsString(Mesa);
    q.ParamByName("item")->SetAsInteger(app_detail::InteiroOuZero(Item));
    q.Open();
    if (q.RecordCount() == 0) return nullptr;
    return std::make_shared<TProdutoPedido>(
        app_detail::CampoInteiro(q, "codproduto"), app_detail::CampoInteiro(q, "codpedido"),
        app_detail::CampoValor(q, "quantidade"), app_detail::CampoValor(q, "valorunitario"),
        app_detail::CampoValor(q, "valortotal"), q.FieldByName("situacao")->AsString(), std::string(),
        app_detail::CampoInteiro(q, "codprodutopedido"), nullptr,
        TOpcoes{.Sequencia = app_detail::CampoInteiro(q, "sequencia"),
                .Liberado = app_detail::CampoBool(q, "liberado")});
}
