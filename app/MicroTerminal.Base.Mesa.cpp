// What Enter does on a table-service terminal: attendant, table or tab,
// items with quantities and weights, the summary, the item list with its
// cancellation, and the bill request.
#include "app/MicroTerminal.Base.h"

#include "app/MicroTerminal.Utils.h"
#include "app/detail/Telas.h"
#include "app/uDMComanda.h"
#include "framework/NumberFormat.h"

namespace mesa = mttela::mesa;

void TTErminal::MenuMesa() {
    // A reference, not a copy: AlteraStatusTerminal clears FResposta, and r with it. Each case
    // must therefore use r before it changes the screen.
    const std::string& r = FResposta;
    // The screen a code typed at the first prompt leads to, or -1.
    auto porCodigo = [&r]() -> int {
        if (r == mesa::CodigoResumo) return mesa::Resumo;
        if (r == mesa::CodigoItens) return mesa::Itens;
        if (r == mesa::CodigoConta) return mesa::Conta;
        return -1;
    };
    switch (FOpcao) {
    case mesa::Atendente:
        // Without the attendant setting this prompt is passed over. Other cases can still return
        // to Atendente as the common starting point, since drawing it leads on to the table
        // prompt.
        if (!DMComanda->Configuracao("informavendedormesa")) {
            AlteraStatusTerminal(mesa::Mesa);
        } else if (const int tela = porCodigo(); tela >= 0) {
            AlteraStatusTerminal(tela);
        } else {
            FVendedor.reset();
            FVendedor = TVendedor::LocalizaVendedor(r);
            AlteraStatusTerminal(FVendedor ? mesa::Mesa : mesa::Atendente);
        }
        break;
    case mesa::Mesa:
        // The shortcut codes work only at the first prompt the user sees: the attendant's when
        // that setting is on, this one when it is off.
        if (const int tela = porCodigo(); !DMComanda->Configuracao("informavendedormesa") && tela >= 0) {
            AlteraStatusTerminal(tela);
        } else {
            FMesa = TMesa::LocalizaeAbreMesa(r, FVendedor);
            AlteraStatusTerminal(FMesa && FMesa->Pedido() ? mesa::Item : mesa::Atendente);
        }
        break;
    case mesa::Item:
        FProduto.reset();
        FProduto = TProduto::LocalizaProduto(r);
        if (!FProduto) {
            AlteraStatusTerminal(mesa::Atendente);
        } else if (FProduto->Unidade() == "KG" && PedePeso()) {
            // The old weight is cleared before the Peso screen is drawn, since drawing it is what
            // sends the request to the scale.
            FPeso = 0;
            AlteraStatusTerminal(mesa::Peso);
        } else {
            AlteraStatusTerminal(mesa::Confirma);
        }
        break;
    case mesa::Confirma:
        FProdutoPedido.reset();
        if (!FMesa || !FMesa->Pedido() || !FProduto) {
            AlteraStatusTerminal(mesa::Atendente);
            break;
        }
        // The quantity is already on FProduto: drawing the Confirma screen put the weight there
        // for a KG product with a weight above zero. The typed text is not read in this step.
        FProdutoPedido = FMesa->Pedido()->AdicionaProduto(*FProduto, FVendedor);
        // The table stays selected, so the next product can follow directly.
        AlteraStatusTerminal(mesa::Item);
        break;
    case mesa::Resumo:
        if (r.empty()) {
            AlteraStatusTerminal(mesa::Atendente);
            break;
        }
        FMesa = TMesa::LocalizaMesa(r, FVendedor, false);
        // The total is sent without AlteraStatusTerminal, so FOpcao stays on Resumo for another
        // number and the answer must be cleared here. Otherwise "5" followed by "7" would look up
        // "57".
        FResposta.clear();
        if (FMesa && FMesa->Pedido())
            EnviaMensagemTerminal(FTipoMesaComanda + ": " + FMesa->Nome(),
                                  mesa::TextoTotal + app_detail::ValorTela(FMesa->Pedido()->ValorTotalNf()));
        else
            AlteraStatusTerminal(mesa::Atendente);
        break;
    case mesa::Itens:
        FMesa = TMesa::LocalizaMesa(r, FVendedor, true);
        if (FMesa && FMesa->Pedido()) {
            // The list runs from the last line to the first. Three lines start at 2; an empty
            // order gives -1, and the next Enter leaves the list.
            FIndexItens = static_cast<int>(FMesa->Pedido()->ListaProdutoPedido().size()) - 1;
            AlteraStatusTerminal(mesa::ListaItens);
        } else {
            AlteraStatusTerminal(mesa::Atendente);
        }
        break;
    case mesa::ListaItens:
        MenuItens();
        break;
    case mesa::Conta:
        FMesa = TMesa::LocalizaMesa(r, FVendedor, false);
        if (FMesa && FMesa->Pedido()) FMesa->SolicitaConta();
        AlteraStatusTerminal(mesa::Atendente);
        break;
    case mesa::Peso:
        // Enter while waiting asks the scale again, because redrawing this screen calls LerPeso.
        AlteraStatusTerminal(mesa::Peso);
        break;
    default:
        break;
    }
}

void TTErminal::MenuItens() {
    if (!FMesa || !FMesa->Pedido()) {
        AlteraStatusTerminal(mesa::Atendente);
        return;
    }
    const auto& linhas = FMesa->Pedido()->ListaProdutoPedido();
    if (FIndexItens < 0 && FResposta != "-") {
        AlteraStatusTerminal(mesa::Atendente);
        return;
    }
    if (DMComanda->Configuracao("cancelamentotablet") && FResposta == "-") {
        FResposta.clear();
        // The line shown last; before the first item there is none.
        const int mostrada = FIndexItens + 1;
        if (mostrada >= 0 && mostrada < static_cast<int>(linhas.size())) {
            FMesa->Pedido()->CancelaProduto(*linhas[static_cast<size_t>(mostrada)]);
        }
    }
    if (FIndexItens < 0 || FIndexItens >= static_cast<int>(linhas.size())) {
        AlteraStatusTerminal(mesa::Atendente);
        return;
    }
    const TProdutoPedido& linha = *linhas[static_cast<size_t>(FIndexItens)];
    EnviaMensagemTerminal(IntToStr(linha.CodProdutoPedido()) + ": " + linha.Descricao(),
                          mesa::TextoQuantidade + app_detail::QuantidadeTela(linha.Quantidade()) +
                              mesa::TextoValor + app_detail::ValorTela(linha.ValorTotal()));
    // Moves to the line before for the next Enter. FOpcao stays on ListaItens, which brings that
    // Enter back here.
    --FIndexItens;
}
