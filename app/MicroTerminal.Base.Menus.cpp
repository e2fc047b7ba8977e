// What Enter does on release, alert-only, delivery-dispatch and
// delivery-order terminals, and the alert text that another program speaks.
#include "app/MicroTerminal.Base.h"

#include <cmath>

#include "app/MicroTerminal.Utils.h"
#include "app/detail/Telas.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"

namespace {

bool Contem(const std::string& aTexto, char aSeparador) {
    return aTexto.find(aSeparador) != std::string::npos;
}

// An empty text counts as blank, as do spaces and control characters. The cast keeps the bytes of
// accented UTF-8 letters above 127; as signed chars they could be negative and pass for blanks.
bool EmBranco(const std::string& aTexto) {
    for (char c : aTexto)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

std::string Antes(const char* aSeparador, const std::string& aTexto) {
    std::string depois;
    return SeparaAte(aSeparador, aTexto, depois);
}

// Only the remainder that SeparaAte leaves in its last argument is wanted here; Antes uses its
// return value instead. The menus thus read "12-3" as "12" and "3".
std::string Depois(const char* aSeparador, const std::string& aTexto) {
    std::string depois;
    SeparaAte(aSeparador, aTexto, depois);
    return depois;
}

// The alert column holds at most this many characters.
constexpr size_t kMaxTextoAlerta = 255;

// The first aMax characters of a UTF-8 text.
std::string CortaCaracteres(const std::string& aTexto, size_t aMax) {
    // Counts characters, not bytes: a UTF-8 continuation byte (10xxxxxx) is skipped, so the cut
    // falls on the first byte of a character and never inside one. With aMax 2, "aéb" is cut at
    // byte 3, where the third character starts, giving "aé".
    size_t caracteres = 0;
    for (size_t i = 0; i < aTexto.size(); ++i) {
        if ((static_cast<unsigned char>(aTexto[i]) & 0xC0) == 0x80) continue;
        if (caracteres++ == aMax) return aTexto.substr(0, i);
    }
    return aTexto;
}

namespace libera = mttela::libera;
namespace entrega = mttela::entrega;
namespace pv = mttela::pedidovenda;

} // namespace

// Tells whether the answer is the expected key. On false the screen has already been handled: an
// empty answer, or "2" at the recover question, starts the mode again, and anything else repeats
// the question. The caller must then return at once, because Reinicia has dropped the FGuia
// objects.
bool TTErminal::Pergunta(const char* aTecla) {
    if (FResposta == aTecla) return true;
    if (FResposta.empty() || (FOpcao == libera::Recuperar && FResposta == "2"))
        Reinicia();
    else
        AlteraStatusTerminal(FOpcao);
    return false;
}

// ---------------------------------------------------------------- release

void TTErminal::MenuLibera() {
    // FEstado remembers the chosen action between two Enters, so the answer to a question reaches
    // the handler that asked it instead of being read as a new number. Reinicia sets it back to
    // teLivre.
    switch (FEstado) {
    case teLivre:
        // The separator picks the action: "12-" releases a table, "12-3" one product of it, "12+"
        // views a table, "12*" views a delivery and plain "12" releases a delivery. The minus is
        // tested first, so it wins in a text holding several separators.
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
            // Without this return the call below would find teLivre and an empty answer again and
            // recurse without end.
            return;
        }
        // The second pass runs the chosen handler on the same Enter. FResposta is left untouched
        // so that the handler can split it itself.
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
    if (FOpcao == libera::Pergunta) {
        if (FResposta.empty()) return Reinicia();
        // The typed text still carries its separator, so only the part before it is looked up.
        FGuiaMesa = TMesa::LocalizaMesa(Antes("-", FResposta), nullptr, true);
        if (!FGuiaMesa) return Reinicia();
        FResposta.clear();
        // A table already released is not changed yet. FGuiaMesa and FEstado are kept for the next
        // Enter, where "1" takes the release back.
        if (FGuiaMesa->Liberada()) return AlteraStatusTerminal(libera::Recuperar);
        FGuiaMesa->Libera();
        // Releasing a table also ends an alert raised for it.
        FGuiaMesa->Alerta_Remove();
        Reinicia();
    } else if (FOpcao == libera::Recuperar) {
        if (!Pergunta("1")) return;
        if (FGuiaMesa) FGuiaMesa->Recupera();
        Reinicia();
    }
}

void TTErminal::MenuLibera_Produto_Mesa() {
    if (FOpcao == libera::Pergunta) {
        if (FResposta.empty()) return Reinicia();
        // Both halves are needed to find the product: "12-3" is looked up with "12" and "3".
        FGuiaProdutoPedido = TProdutoPedido::Localiza(Antes("-", FResposta), Depois("-", FResposta));
        if (!FGuiaProdutoPedido) return Reinicia();
        FResposta.clear();
        if (FGuiaProdutoPedido->Liberado()) return AlteraStatusTerminal(libera::Recuperar);
        FGuiaProdutoPedido->Libera();
        Reinicia();
    } else if (FOpcao == libera::Recuperar) {
        if (!Pergunta("1")) return;
        if (FGuiaProdutoPedido) FGuiaProdutoPedido->Recupera();
        Reinicia();
    }
}

void TTErminal::MenuLibera_Entrega() {
    if (FOpcao == libera::Pergunta) {
        if (FResposta.empty()) return Reinicia();
        // This action has no separator, so the whole answer is the number. The second argument is
        // 0 here, while the dispatch mode passes the courier's code.
        FGuiaEntrega = TEntrega::LocalizaEntrega(FResposta, 0);
        if (!FGuiaEntrega) return Reinicia();
        FResposta.clear();
        if (FGuiaEntrega->Liberada()) return AlteraStatusTerminal(libera::Recuperar);
        FGuiaEntrega->Libera();
        Reinicia();
    } else if (FOpcao == libera::Recuperar) {
        if (!Pergunta("1")) return;
        if (FGuiaEntrega) FGuiaEntrega->Recupera();
        Reinicia();
    }
}

void TTErminal::MenuLibera_Visualiza_Mesa() {
    if (FOpcao == libera::Pergunta) {
        if (FResposta.empty()) return Reinicia();
        FGuiaMesa = TMesa::LocalizaMesa(Antes("+", FResposta), nullptr, false);
        // A table is viewed only when it has an order with a code of at least 1. The tests run
        // left to right, so neither the table nor its order is dereferenced when null.
        if (!FGuiaMesa || !FGuiaMesa->Pedido() || FGuiaMesa->Pedido()->CodPedido() < 1) return Reinicia();
        FResposta.clear();
        FGuiaMesa->Ver();
        // The table stays held in FGuiaMesa while the screen waits for "/", which is what lets the
        // next step call Desver on the same object.
        AlteraStatusTerminal(libera::ParaFechar);
    } else if (FOpcao == libera::ParaFechar) {
        if (!Pergunta("/")) return;
        if (FGuiaMesa) FGuiaMesa->Desver();
        Reinicia();
    }
}

void TTErminal::MenuLibera_Visualiza_Entrega() {
    if (FOpcao == libera::Pergunta) {
        if (FResposta.empty()) return Reinicia();
        FGuiaEntrega = TEntrega::LocalizaEntrega(Antes("*", FResposta), 0);
        if (!FGuiaEntrega) return Reinicia();
        FResposta.clear();
        // A delivery already marked as viewed is not marked a second time, but its closing screen
        // is still shown.
        if (!FGuiaEntrega->Vista()) FGuiaEntrega->Ver();
        AlteraStatusTerminal(libera::ParaFechar);
    } else if (FOpcao == libera::ParaFechar) {
        if (!Pergunta("/")) return;
        if (FGuiaEntrega) FGuiaEntrega->Desver();
        Reinicia();
    }
}

// ---------------------------------------------------------------- alert only

void TTErminal::MenuAlerta() {
    switch (FEstado) {
    case teLivre:
        // The signs differ from release mode: here "12-" means a table and "12+" a delivery. A
        // sign with nothing before it, or a number without a sign, starts again.
        if (Contem(FResposta, '-')) {
            if (EmBranco(Antes("-", FResposta))) return Reinicia();
            FEstado = teAlerta_Mesa;
        } else if (Contem(FResposta, '+')) {
            if (EmBranco(Antes("+", FResposta))) return Reinicia();
            FEstado = teAlerta_Entrega;
        } else {
            return Reinicia();
        }
        // FEstado has left teLivre by now, so this call goes straight to the handler and recurses
        // only once.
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
    if (FOpcao == libera::Pergunta) {
        if (FResposta.empty()) return Reinicia();
        // Copied before FResposta is cleared, because the spoken text needs the name after the
        // lookup.
        const std::string nome = Antes("-", FResposta);
        FGuiaMesa = TMesa::LocalizaMesa(nome, nullptr, true);
        if (!FGuiaMesa) return Reinicia();
        FResposta.clear();
        // An alert already active is not raised or spoken again; the terminal asks first, and "1"
        // removes it.
        if (FGuiaMesa->Alertar()) return AlteraStatusTerminal(libera::Recuperar);
        FGuiaMesa->Alerta();
        AlertaSonoro("MESA", nome);
        Reinicia();
    } else if (FOpcao == libera::Recuperar) {
        if (!Pergunta("1")) return;
        if (FGuiaMesa) FGuiaMesa->Alerta_Remove();
        Reinicia();
    }
}

void TTErminal::MenuAlerta_Entrega() {
    if (FOpcao == libera::Pergunta) {
        if (FResposta.empty()) return Reinicia();
        const std::string numero = Antes("+", FResposta);
        FGuiaEntrega = TEntrega::LocalizaEntrega(numero, 0);
        if (!FGuiaEntrega) return Reinicia();
        FResposta.clear();
        if (FGuiaEntrega->Alertar()) return AlteraStatusTerminal(libera::Recuperar);
        FGuiaEntrega->Alerta();
        // The delivery's own type is the spoken prefix, where a table uses the fixed word "MESA".
        AlertaSonoro(FGuiaEntrega->Tipo(), numero);
        Reinicia();
    } else if (FOpcao == libera::Recuperar) {
        if (!Pergunta("1")) return;
        if (FGuiaEntrega) FGuiaEntrega->Alerta_Remover();
        Reinicia();
    }
}

void TTErminal::AlertaSonoro(const std::string& aPrefixo, const std::string& aNumero) {
    double numero = 0;
    // Zero stands for "no number to speak". A name that does not parse, such as "A1", and an
    // infinite or NaN value all end up here, and so does a negative number at the test below.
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
    // When no words were produced the text is the prefix followed by a space.
    std::string texto = aPrefixo + " " + palavras;
    texto = CortaCaracteres(texto, kMaxTextoAlerta);

    TUniQuery& q = *DMComanda->QTabAlertaSonoro;
    // Reopened for each alert, so the new row is appended to a freshly read result. Append and the
    // field assignment only fill the dataset; ApplyUpdates sends the row on.
    q.Close();
    q.Open();
    q.Append();
    q.FieldByName("texto")->SetAsString(texto);
    q.ApplyUpdates();
}

// ---------------------------------------------------------------- delivery dispatch

void TTErminal::MenuEntrega() {
    if (FOpcao == entrega::Entregador) {
        // Dropped first so that an empty answer cannot leave the previous courier selected; the
        // null then keeps the terminal on the courier question.
        FVendedor.reset();
        if (!FResposta.empty()) FVendedor = TVendedor::LocalizaVendedor(FResposta);
        AlteraStatusTerminal(FVendedor ? entrega::Entrega : entrega::Entregador);
    } else if (FOpcao == entrega::Entrega) {
        // An empty Enter ends this courier's run and asks for the next one.
        if (FResposta.empty() || !FVendedor) return AlteraStatusTerminal(entrega::Entregador);
        FGuiaEntrega = TEntrega::LocalizaEntrega(FResposta, FVendedor->CodFuncionario());
        if (!FGuiaEntrega) return AlteraStatusTerminal(entrega::Entregador);
        FResposta.clear();
        // One dispatched first from another terminal is no longer open:
        // as for a delivery not found, the courier is asked again.
        if (!FGuiaEntrega->AlteraStatusEntrega()) return AlteraStatusTerminal(entrega::Entregador);
        // FVendedor is kept, so one courier can take several deliveries: "7", then "101", then
        // "102", each followed by Enter.
        AlteraStatusTerminal(entrega::Entrega);
    }
}

// ---------------------------------------------------------------- delivery-order hand-over

void TTErminal::MenuEntregaPedidoVenda() {
    switch (FOpcao) {
    case pv::Pedido:
        // The previous order goes before the lookup, so none is left over if the lookup throws.
        FPedidoVenda.reset();
        FPedidoVenda = TPedidoVenda::Localiza(app_detail::InteiroOuZero(FResposta));
        FResposta.clear();
        // The null test must come first, as the others read the order. An order without a courier
        // goes on to be linked to one; an order that has one goes to the delivery password, or to
        // the notice that it was already delivered.
        if (!FPedidoVenda)
            AlteraStatusTerminal(pv::PedidoNaoLocalizado);
        else if (FPedidoVenda->Cancelado())
            AlteraStatusTerminal(pv::Cancelado);
        else if (FPedidoVenda->Entregador())
            AlteraStatusTerminal(FPedidoVenda->Entregue() ? pv::JaEntregue : pv::SenhaEntrega);
        else
            AlteraStatusTerminal(pv::Entregador);
        break;
    case pv::Entregador:
        FEntregador.reset();
        if (!FPedidoVenda) return AlteraStatusTerminal(pv::Pedido);
        FEntregador = TEntregador::Localiza_Usuario(app_detail::InteiroOuZero(FResposta));
        if (!FEntregador) return AlteraStatusTerminal(pv::EntregadorNaoLocalizado);
        // Set before the password is asked, because the next step reads the password through the
        // order's Entregador(). AtualizaSaidaEntrega is called only after it matches.
        FPedidoVenda->SetEntregador(FEntregador);
        FEntregador.reset();
        AlteraStatusTerminal(pv::Senha);
        break;
    case pv::Senha:
    case pv::SenhaEntrega: {
        if (!FPedidoVenda || !FPedidoVenda->Entregador()) return AlteraStatusTerminal(pv::Pedido);
        // Compared as text: leading zeros make a different password.
        if (FResposta != IntToStr(FPedidoVenda->Entregador()->Senha()))
            return AlteraStatusTerminal(pv::SenhaIncorreta);
        // Both password screens share the check above, and FOpcao still tells which one asked:
        // Senha records the departure, SenhaEntrega the delivery.
        if (FOpcao == pv::Senha)
            AlteraStatusTerminal(FPedidoVenda->AtualizaSaidaEntrega() ? pv::Vinculado : pv::NaoVinculado);
        else
            AlteraStatusTerminal(FPedidoVenda->AtualizaPedidoEntregue() ? pv::Entregue : pv::NaoEntregue);
        break;
    }
    // These screens only report a result. Whatever was typed is ignored and Enter asks for an
    // order again, so a wrong password also means entering the order number anew.
    case pv::SenhaIncorreta:
    case pv::Vinculado:
    case pv::NaoVinculado:
    case pv::EntregadorNaoLocalizado:
    case pv::PedidoNaoLocalizado:
    case pv::JaEntregue:
    case pv::Entregue:
    case pv::NaoEntregue:
    case pv::Cancelado:
        AlteraStatusTerminal(pv::Pedido);
        break;
    default:
        break;
    }
}
