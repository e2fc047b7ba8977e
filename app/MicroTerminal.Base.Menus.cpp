// What Enter does on release, alert-only, delivery-dispatch and
// delivery-order terminals, and the alert text that another program speaks.
#include "app/MicroTerminal.Base.h"

#include <cmath>

#include "app/MicroTerminal.Utils.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"

namespace {

bool Contem(const std::string& aTexto, char aSeparador) {
    return aTexto.find(aSeparador) != std::string::npos;
}

bool EmBranco(const std::string& aTexto) {
    for (char c : aTexto)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

std::string Antes(const char* aSeparador, const std::string& aTexto) {
    std::string depois;
    return SeparaAte(aSeparador, aTexto, depois);
}

std::string Depois(const char* aSeparador, const std::string& aTexto) {
    std::string depois;
    SeparaAte(aSeparador, aTexto, depois);
    return depois;
}

// The alert column holds at most this many characters.
constexpr size_t kMaxTextoAlerta = 255;

// The first aMax characters of a UTF-8 text.
std::string CortaCaracteres(const std::string& aTexto, size_t aMax) {
    size_t caracteres = 0;
    for (size_t i = 0; i < aTexto.size(); ++i) {
        if ((static_cast<unsigned char>(aTexto[i]) & 0xC0) == 0x80) continue;
        if (caracteres++ == aMax) return aTexto.substr(0, i);
    }
    return aTexto;
}

} // namespace

bool TTErminal::Pergunta(const char* aTecla) {
    if (FResposta == aTecla) return true;
    if (FResposta.empty() || (FOpcao == 1 && FResposta == "2"))
        Reinicia();
    else
        AlteraStatusTerminal(FOpcao);
    return false;
}

// ---------------------------------------------------------------- release

void TTErminal::MenuLibera() {
    switch (FEstado) {
    case teLivre:
        if (Contem(FResposta, '-'))
            FEstado = EmBranco(Depois("-", FResposta)) ? teLiberaMesa : teLiberaProdutoMesa;
        else if (Contem(FResposta, '+'))
            FEstado = teVisualizaMesa;
        else if (Contem(FResposta, '*'))
            FEstado = teVisualizaEntrega;
        else if (!FResposta.empty())
            FEstado = teLiberaEntrega;
        else {
            Reinicia();
            return;
        }
        MenuLibera();
        break;
    case teLiberaMesa:
        MenuLibera_Mesa();
        break;
    case teLiberaProdutoMesa:
        MenuLibera_Produto_Mesa();
        break;
    case teLiberaEntrega:
        MenuLibera_Entrega();
        break;
    case teVisualizaMesa:
        MenuLibera_Visualiza_Mesa();
        break;
    case teVisualizaEntrega:
        MenuLibera_Visualiza_Entrega();
        break;
    default:
        Reinicia();
        break;
    }
}

void TTErminal::MenuLibera_Mesa() {
    if (FOpcao == 0) {
        if (FResposta.empty()) return Reinicia();
        FGuiaMesa = TMesa::LocalizaMesa(Antes("-", FResposta), nullptr, true);
        if (!FGuiaMesa) return Reinicia();
        FResposta.clear();
        if (FGuiaMesa->Liberada()) return AlteraStatusTerminal(1);
        FGuiaMesa->Libera();
        FGuiaMesa->Alerta_Remove();
        Reinicia();
    } else if (FOpcao == 1) {
        if (!Pergunta("1")) return;
        if (FGuiaMesa) FGuiaMesa->Recupera();
        Reinicia();
    }
}

void TTErminal::MenuLibera_Produto_Mesa() {
    if (FOpcao == 0) {
        if (FResposta.empty()) return Reinicia();
        FGuiaProdutoPedido = TProdutoPedido::Localiza(Antes("-", FResposta), Depois("-", FResposta));
        if (!FGuiaProdutoPedido) return Reinicia();
        FResposta.clear();
        if (FGuiaProdutoPedido->Liberado()) return AlteraStatusTerminal(1);
        FGuiaProdutoPedido->Libera();
        Reinicia();
    } else if (FOpcao == 1) {
        if (!Pergunta("1")) return;
        if (FGuiaProdutoPedido) FGuiaProdutoPedido->Recupera();
        Reinicia();
    }
}

void TTErminal::MenuLibera_Entrega() {
    if (FOpcao == 0) {
        if (FResposta.empty()) return Reinicia();
        FGuiaEntrega = TEntrega::LocalizaEntrega(FResposta, 0);
        if (!FGuiaEntrega) return Reinicia();
        FResposta.clear();
        if (FGuiaEntrega->Liberada()) return AlteraStatusTerminal(1);
        FGuiaEntrega->Libera();
        Reinicia();
    } else if (FOpcao == 1) {
        if (!Pergunta("1")) return;
        if (FGuiaEntrega) FGuiaEntrega->Recupera();
        Reinicia();
    }
}

void TTErminal::MenuLibera_Visualiza_Mesa() {
    if (FOpcao == 0) {
        if (FResposta.empty()) return Reinicia();
        FGuiaMesa = TMesa::LocalizaMesa(Antes("+", FResposta), nullptr, false);
        if (!FGuiaMesa || !FGuiaMesa->Pedido() || FGuiaMesa->Pedido()->CodPedido() < 1) return Reinicia();
        FResposta.clear();
        FGuiaMesa->Ver();
        AlteraStatusTerminal(2);
    } else if (FOpcao == 2) {
        if (!Pergunta("/")) return;
        if (FGuiaMesa) FGuiaMesa->Desver();
        Reinicia();
    }
}

void TTErminal::MenuLibera_Visualiza_Entrega() {
    if (FOpcao == 0) {
        if (FResposta.empty()) return Reinicia();
        FGuiaEntrega = TEntrega::LocalizaEntrega(Antes("*", FResposta), 0);
        if (!FGuiaEntrega) return Reinicia();
        FResposta.clear();
        if (!FGuiaEntrega->Vista()) FGuiaEntrega->Ver();
        AlteraStatusTerminal(2);
    } else if (FOpcao == 2) {
        if (!Pergunta("/")) return;
        if (FGuiaEntrega) FGuiaEntrega->Desver();
        Reinicia();
    }
}

// ---------------------------------------------------------------- alert only

void TTErminal::MenuAlerta() {
    switch (FEstado) {
    case teLivre:
        if (Contem(FResposta, '-')) {
            if (EmBranco(Antes("-", FResposta))) return Reinicia();
            FEstado = teAlerta_Mesa;
        } else if (Contem(FResposta, '+')) {
            if (EmBranco(Antes("+", FResposta))) return Reinicia();
            FEstado = teAlerta_Entrega;
        } else {
            return Reinicia();
        }
        MenuAlerta();
        break;
    case teAlerta_Mesa:
        MenuAlerta_Mesa();
        break;
    case teAlerta_Entrega:
        MenuAlerta_Entrega();
        break;
    default:
        Reinicia();
        break;
    }
}

void TTErminal::MenuAlerta_Mesa() {
    if (FOpcao == 0) {
        if (FResposta.empty()) return Reinicia();
        const std::string nome = Antes("-", FResposta);
        FGuiaMesa = TMesa::LocalizaMesa(nome, nullptr, true);
        if (!FGuiaMesa) return Reinicia();
        FResposta.clear();
        if (FGuiaMesa->Alertar()) return AlteraStatusTerminal(1);
        FGuiaMesa->Alerta();
        AlertaSonoro("MESA", nome);
        Reinicia();
    } else if (FOpcao == 1) {
        if (!Pergunta("1")) return;
        if (FGuiaMesa) FGuiaMesa->Alerta_Remove();
        Reinicia();
    }
}

void TTErminal::MenuAlerta_Entrega() {
    if (FOpcao == 0) {
        if (FResposta.empty()) return Reinicia();
        const std::string numero = Antes("+", FResposta);
        FGuiaEntrega = TEntrega::LocalizaEntrega(numero, 0);
        if (!FGuiaEntrega) return Reinicia();
        FResposta.clear();
        if (FGuiaEntrega->Alertar()) return AlteraStatusTerminal(1);
        FGuiaEntrega->Alerta();
        AlertaSonoro(FGuiaEntrega->Tipo(), numero);
        Reinicia();
    } else if (FOpcao == 1) {
        if (!Pergunta("1")) return;
        if (FGuiaEntrega) FGuiaEntrega->Alerta_Remover();
        Reinicia();
    }
}

void TTErminal::AlertaSonoro(const std::string& aPrefixo, const std::string& aNumero) {
    double numero = 0;
    if (!TryStrToFloat(aNumero, numero, FormatSettings()) || !std::isfinite(numero)) numero = 0;
    TRUDuFala& fala = *DMComanda->RUDuFala1;
    fala.SetValorDinheiro(false);
    std::string palavras;
    if (numero > 0) {
        try {
            fala.SetValorFalar(numero);
            palavras = fala.StrFalar();
        } catch (const std::exception&) {
            // A number too large to speak: the alert goes out with its
            // prefix alone rather than not at all.
        }
    }
    std::string texto = aPrefixo + " " + palavras;
    texto = CortaCaracteres(texto, kMaxTextoAlerta);

    TUniQuery& q = *DMComanda->QTabAlertaSonoro;
    q.Close();
    q.Open();
    q.Append();
    q.FieldByName("texto")->SetAsString(texto);
    q.ApplyUpdates();
}

// ---------------------------------------------------------------- delivery dispatch

void TTErminal::MenuEntrega() {
    if (FOpcao == 0) {
        FVendedor.reset();
        if (!FResposta.empty()) FVendedor = TVendedor::LocalizaVendedor(FResposta);
        AlteraStatusTerminal(FVendedor ? 1 : 0);
    } else if (FOpcao == 1) {
        if (FResposta.empty() || !FVendedor) return AlteraStatusTerminal(0);
        FGuiaEntrega = TEntrega::LocalizaEntrega(FResposta, FVendedor->CodFuncionario());
        if (!FGuiaEntrega) return AlteraStatusTerminal(0);
        FResposta.clear();
        FGuiaEntrega->AlteraStatusEntrega();
        AlteraStatusTerminal(1);
    }
}

// ---------------------------------------------------------------- delivery-order hand-over

void TTErminal::MenuEntregaPedidoVenda() {
    switch (FOpcao) {
    case 0:
        FPedidoVenda.reset();
        FPedidoVenda = TPedidoVenda::Localiza(mtdetail::InteiroOuZero(FResposta));
        FResposta.clear();
        if (!FPedidoVenda)
            AlteraStatusTerminal(7);
        else if (FPedidoVenda->Cancelado())
            AlteraStatusTerminal(12);
        else if (FPedidoVenda->Entregador())
            AlteraStatusTerminal(FPedidoVenda->Entregue() ? 8 : 9);
        else
            AlteraStatusTerminal(1);
        break;
    case 1:
        FEntregador.reset();
        if (!FPedidoVenda) return AlteraStatusTerminal(0);
        FEntregador = TEntregador::Localiza_Usuario(mtdetail::InteiroOuZero(FResposta));
        if (!FEntregador) return AlteraStatusTerminal(6);
        FPedidoVenda->SetEntregador(FEntregador);
        FEntregador.reset();
        AlteraStatusTerminal(2);
        break;
    case 2:
    case 9: {
        if (!FPedidoVenda || !FPedidoVenda->Entregador()) return AlteraStatusTerminal(0);
        // Compared as text: leading zeros make a different password.
        if (FResposta != IntToStr(FPedidoVenda->Entregador()->Senha())) return AlteraStatusTerminal(3);
        if (FOpcao == 2)
            AlteraStatusTerminal(FPedidoVenda->AtualizaSaidaEntrega() ? 4 : 5);
        else
            AlteraStatusTerminal(FPedidoVenda->AtualizaPedidoEntregue() ? 10 : 11);
        break;
    }
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
        AlteraStatusTerminal(0);
        break;
    default:
        break;
    }
}
