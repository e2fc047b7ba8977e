// What Enter does on a table-service terminal: attendant, table or tab,
// items with quantities and weights, the summary, the item list with its
// cancellation, and the bill request.
#include "app/MicroTerminal.Base.h"

#include "app/MicroTerminal.Utils.h"
#include "app/uDMComanda.h"
#include "framework/NumberFormat.h"

void TTErminal::MenuMesa() {
    const std::string& r = FResposta;
    switch (FOpcao) {
    case 0:
        if (!DMComanda->Configuracao("informavendedormesa"))
            AlteraStatusTerminal(1);
        else if (r == "999")
            AlteraStatusTerminal(6);
        else if (r == "998")
            AlteraStatusTerminal(7);
        else if (r == "997")
            AlteraStatusTerminal(9);
        else {
            FVendedor.reset();
            FVendedor = TVendedor::LocalizaVendedor(r);
            AlteraStatusTerminal(FVendedor ? 1 : 0);
        }
        break;
    case 1:
        if (!DMComanda->Configuracao("informavendedormesa") && (r == "999" || r == "998" || r == "997")) {
            AlteraStatusTerminal(r == "999" ? 6 : r == "998" ? 7 : 9);
        } else {
            FMesa = TMesa::LocalizaeAbreMesa(r, FVendedor);
            AlteraStatusTerminal(FMesa && FMesa->Pedido() ? 2 : 0);
        }
        break;
    case 2:
        FProduto.reset();
        FProduto = TProduto::LocalizaProduto(r);
        if (!FProduto) {
            AlteraStatusTerminal(0);
        } else if (FProduto->Unidade() == "KG" && PedePeso()) {
            FPeso = 0;
            AlteraStatusTerminal(10);
        } else {
            AlteraStatusTerminal(3);
        }
        break;
    case 3:
        FProdutoPedido.reset();
        if (!FMesa || !FMesa->Pedido() || !FProduto) {
            AlteraStatusTerminal(0);
            break;
        }
        FProdutoPedido = FMesa->Pedido()->AdicionaProduto(*FProduto, FVendedor);
        AlteraStatusTerminal(2);
        break;
    case 6:
        if (r.empty()) {
            AlteraStatusTerminal(0);
            break;
        }
        FMesa = TMesa::LocalizaMesa(r, FVendedor, false);
        FResposta.clear();
        if (FMesa && FMesa->Pedido())
            EnviaMensagemTerminal(FTipoMesaComanda + ": " + FMesa->Nome(),
                                  "R$ " + mtdetail::ValorTela(FMesa->Pedido()->ValorTotalNf()));
        else
            AlteraStatusTerminal(0);
        break;
    case 7:
        FMesa = TMesa::LocalizaMesa(r, FVendedor, true);
        if (FMesa && FMesa->Pedido()) {
            FIndexItens = static_cast<int>(FMesa->Pedido()->ListaProdutoPedido().size()) - 1;
            AlteraStatusTerminal(8);
        } else {
            AlteraStatusTerminal(0);
        }
        break;
    case 8:
        MenuItens();
        break;
    case 9:
        FMesa = TMesa::LocalizaMesa(r, FVendedor, false);
        if (FMesa && FMesa->Pedido()) FMesa->SolicitaConta();
        AlteraStatusTerminal(0);
        break;
    case 10:
        AlteraStatusTerminal(10);
        break;
    default:
        break;
    }
}

void TTErminal::MenuItens() {
    if (!FMesa || !FMesa->Pedido()) {
        AlteraStatusTerminal(0);
        return;
    }
    const auto& linhas = FMesa->Pedido()->ListaProdutoPedido();
    if (FIndexItens < 0 && FResposta != "-") {
        AlteraStatusTerminal(0);
        return;
    }
    if (DMComanda->Configuracao("cancelamentotablet") && FResposta == "-") {
        FResposta.clear();
        // The line shown last; before the first item there is none.
        const int mostrada = FIndexItens + 1;
        if (mostrada >= 0 && mostrada < static_cast<int>(linhas.size())) {
            linhas[static_cast<size_t>(mostrada)]->CancelaProdutoPedido();
            FMesa->Pedido()->AtualizaTotalPedido();
        }
    }
    if (FIndexItens < 0 || FIndexItens >= static_cast<int>(linhas.size())) {
        AlteraStatusTerminal(0);
        return;
    }
    const TProdutoPedido& linha = *linhas[static_cast<size_t>(FIndexItens)];
    EnviaMensagemTerminal(IntToStr(linha.CodProdutoPedido()) + ": " + linha.Descricao(),
                          "Q: " + mtdetail::QuantidadeTela(linha.Quantidade()) + " R$ " +
                              mtdetail::ValorTela(linha.ValorTotal()));
    --FIndexItens;
}
