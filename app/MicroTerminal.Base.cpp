// The terminal dialog: creation and mode, key handling, screens and the
// scale request. What Enter does per mode is in MicroTerminal.Base.Mesa.cpp
// (table service) and MicroTerminal.Base.Menus.cpp (the other four modes).
#include "app/MicroTerminal.Base.h"

#include <optional>

#include "app/MicroTerminal.Utils.h"
#include "app/UFuncoes.h"
#include "app/detail/Campos.h"
#include "app/detail/ModelosBalanca.h"
#include "app/detail/Saida.h"
#include "app/detail/Telas.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/Text.h"
#include "platform/Exception.h"

namespace {

// Typed text beyond this many characters is not kept: no code, name or
// number the dialogs look up is anywhere near as long.
constexpr size_t kMaxResposta = 64;

} // namespace

TTErminal::TTErminal(const std::string& aIP, bool aInicia) : FIP(aIP) {
    if (aInicia) Inicia();
}

void TTErminal::Inicia(bool aRegistra) {
    try {
        Configura(aRegistra);
    } catch (const std::exception& e) {
        MostraFalha(e);
    }
}

bool TTErminal::Sigiloso() const {
    namespace pv = mttela::pedidovenda;
    return FEntregaPedidoVenda && !FFalha && (FOpcao == pv::Senha || FOpcao == pv::SenhaEntrega);
}

TTErminal::~TTErminal() = default;

void TTErminal::Configura(bool aRegistra) {
    ReconectaBanco();
    // The terminal's own row, read from the table (the main window's list
    // may be older than another program's change); a new address gets its
    // row in the same statement (when it is to have one now). The main
    // window's list reads it at its next refresh.
    TUniQuery& tipo = aRegistra ? *DMComanda->QVerificaTipoTerminal : *DMComanda->QLeTipoTerminal;
    tipo.Close();
    tipo.ParamByName("ip")->SetAsString(FIP);
    tipo.Open();
    // Without a row (not added yet) the columns read as a new row's.
    if (aRegistra && tipo.IsEmpty()) throw Exception("Terminal " + FIP + " sem registro em microterminal");
    FRegistrado = !tipo.IsEmpty();

    FEntrega = false;
    FLiberaEntrega = false;
    FTipoMesaComanda.clear();
    if (app_detail::CampoBool(tipo, "liberaentrega")) {
        FLiberaEntrega = true;
    } else if (app_detail::CampoBool(tipo, "entrega")) {
        FEntrega = true;
    } else {
        FTipoMesaComanda = DMComanda->Configuracao("tipomesa") ? "Mesa" : "Comanda";
    }
    FSomenteAlerta = app_detail::CampoBool(tipo, "somentealerta");
    FEntregaPedidoVenda = DMComanda->Configuracao("microterminalentregapedidovenda");
    FUsaBalanca = app_detail::CampoBool(tipo, "usabalanca");
    TField* modelo = tipo.FieldByName("modelobalanca");
    FModeloBalanca = modelo->IsNull() ? std::string() : AnsiUpperCase(modelo->AsString());
    FPortaBalanca = app_detail::CampoInteiro(tipo, "portabalanca");
    // The terminal's scale, or none, before its first screen: only a
    // terminal with a scale has scale frames, told by its own model's driver.
    app_detail::EnviaTerminal(
        [ip = FIP, modelo = PedePeso()
                                ? std::optional(app_detail::ModeloDaBalanca(FModeloBalanca))
                                : std::nullopt](TRUDuMTer& mter) { mter.SetBalancaTerminal(ip, modelo); });

    FConfigurado = true;
    FFalha = false;
    FPeso = 0;
    FEstado = teLivre;
    FOpcao = mttela::Inicial;
    AlteraStatusTerminal(mttela::Inicial);
}

void TTErminal::Registra() {
    TUniQuery& tipo = *DMComanda->QVerificaTipoTerminal;
    tipo.Close();
    tipo.ParamByName("ip")->SetAsString(FIP);
    tipo.Open();
    tipo.Close();
    FRegistrado = true;
}

void TTErminal::MarcaFalha() {
    FFalha = true;
    FResposta.clear();
}

std::string TTErminal::PedidoDoEnter() const {
    if (FFalha || FEntregaPedidoVenda || FSomenteAlerta || FLiberaEntrega || FEntrega) return {};
    if (FOpcao != mttela::mesa::Confirma && FOpcao != mttela::mesa::ListaItens) return {};
    if (!FMesa || !FMesa->Pedido()) return {};
    return TPedido::Turno(FMesa->Pedido()->CodPedido());
}

void TTErminal::AvaliarResposta(const std::string& aResposta) {
    // Keys that reach us together (a fast typist, a terminal that sends a
    // whole line) are still keys one after the other: an Enter behind typed
    // digits must act, not vanish into the typed text.
    for (char c : aResposta)
        Tecla(c);
}

void TTErminal::Tecla(char aTecla) {
    try {
        if (aTecla == 13 || aTecla == 27) {
            // Enter and Escape act on the database: a link lost since the
            // last step (or never made) is made again first, with what
            // start-up opened, so the step runs as if nothing had happened.
            ReconectaBanco();
            // A terminal keyed for the first time gets its row.
            if (!FRegistrado && FConfigurado) Registra();
        }
        if (FFalha) {
            // The error screen waits for Enter or Escape; then the dialog
            // starts again (reading the terminal's row first if that failed).
            if (aTecla != 13 && aTecla != 27) return;
            FFalha = false;
            if (!FConfigurado)
                Configura(true);
            else
                Reinicia();
            return;
        }
        const auto b = static_cast<unsigned char>(aTecla);
        switch (b) {
        case 13:
            Enter();
            break;
        case 27:
            // Escape starts the mode again: a release or alert question left
            // behind would otherwise take the next number typed as its answer.
            Reinicia();
            break;
        case 8:
            FResposta = BackSpace(FResposta);
            break;
        default:
            // Other control bytes are no part of anything typed; nor is
            // anything beyond the longest text a lookup could need.
            if (b < 32 || b == 127 || FResposta.size() >= kMaxResposta) break;
            FResposta += Cp1252ToUtf8(std::string_view(&aTecla, 1));
            break;
        }
    } catch (const std::exception& e) {
        MostraFalha(e);
    }
}

void TTErminal::MostraFalha(const std::exception& e) {
    app_detail::GravaLog("Falha no terminal " + FIP + ": " + e.what());
    FFalha = true;
    FResposta.clear();
    EnviaMensagemTerminal(mttela::FalhaLinha1, mttela::FalhaLinha2);
}

void TTErminal::Reinicia() {
    FEstado = teLivre;
    FGuiaMesa.reset();
    FGuiaEntrega.reset();
    FGuiaProdutoPedido.reset();
    AlteraStatusTerminal(mttela::Inicial);
}

void TTErminal::Enter() {
    if (FEntregaPedidoVenda)
        MenuEntregaPedidoVenda();
    else if (FSomenteAlerta)
        MenuAlerta();
    else if (FLiberaEntrega)
        MenuLibera();
    else if (FEntrega)
        MenuEntrega();
    else
        MenuMesa();
}

void TTErminal::AlteraStatusTerminal(int vopcao) {
    try {
        FOpcao = vopcao;
        FResposta.clear();
        DesenhaTela();
    } catch (const std::exception& e) {
        // Whatever was sent before the failure stays on the display.
        app_detail::GravaLog("Tela " + std::to_string(vopcao) + " de " + FIP + ": " + e.what());
    }
}

void TTErminal::DesenhaTela() {
    if (FEntregaPedidoVenda) {
        namespace pv = mttela::pedidovenda;
        if (FOpcao >= pv::Pedido && FOpcao <= pv::Cancelado)
            EnviaMensagemTerminal(pv::Textos[FOpcao][0], pv::Textos[FOpcao][1]);
        return;
    }
    namespace libera = mttela::libera;
    if (FSomenteAlerta) {
        if (FOpcao == libera::Pergunta)
            EnviaMensagemTerminal(libera::TextoAlertaPedido, "");
        else if (FOpcao == libera::Recuperar)
            EnviaMensagemTerminal(libera::TextoRecuperarVoltar, "");
        return;
    }
    if (FLiberaEntrega) {
        if (FOpcao == libera::Pergunta)
            EnviaMensagemTerminal(libera::TextoLiberaPedido, "");
        else if (FOpcao == libera::Recuperar)
            EnviaMensagemTerminal(libera::TextoRecuperarVoltar, "");
        else if (FOpcao == libera::ParaFechar)
            EnviaMensagemTerminal(libera::TextoParaFechar, "");
        return;
    }
    if (FEntrega) {
        namespace entrega = mttela::entrega;
        if (FOpcao == entrega::Entregador)
            EnviaMensagemTerminal(entrega::TextoEntregador, "");
        else if (FOpcao == entrega::Entrega)
            EnviaMensagemTerminal(entrega::TextoEntrega, "");
        return;
    }

    namespace mesa = mttela::mesa;
    const std::string& t = FTipoMesaComanda;
    switch (FOpcao) {
    case mesa::Atendente:
        if (!DMComanda->Configuracao("informavendedormesa"))
            AlteraStatusTerminal(mesa::Mesa);
        else
            EnviaMensagemTerminal(mesa::TextoAtendente, "");
        break;
    case mesa::Mesa:
        EnviaMensagemTerminal(t + ": ", "");
        break;
    case mesa::Item:
        FPeso = 0;
        EnviaMensagemTerminal(t + ": " + FMesa->Nome() + mesa::TextoItem, "");
        break;
    case mesa::Confirma:
        if (FProduto->Unidade() == "KG" && PedePeso() && FPeso > 0) {
            FProduto->SetOperador("*");
            FProduto->SetQuantidade(FPeso);
            FProduto->CalculaTotal();
        }
        EnviaMensagemTerminal(FProduto->Descricao(),
                              mesa::TextoQuantidade + app_detail::QuantidadeTela(FProduto->Quantidade()) +
                                  mesa::TextoValor + app_detail::ValorTela(FProduto->ValorTotal()));
        break;
    case mesa::Resumo:
        EnviaMensagemTerminal(mesa::TextoResumo + t + ":", "");
        break;
    case mesa::Itens:
        EnviaMensagemTerminal(mesa::TextoItens + t + ":", "");
        break;
    case mesa::ListaItens:
        EnviaMensagemTerminal(mesa::TextoListaItens1, mesa::TextoListaItens2);
        break;
    case mesa::Conta:
        EnviaMensagemTerminal(mesa::TextoConta + t + ":", "");
        break;
    case mesa::Peso:
        EnviaMensagemTerminal(mesa::TextoPeso, "");
        LerPeso();
        break;
    default:
        break;
    }
}

void TTErminal::EnviaMensagemTerminal(const std::string& aLinha1, const std::string& aLinha2) {
    if (!DMComanda) return;
    // A line longer than the display would run into the next line (or off
    // the display) on the terminal: cut it to the display's columns (read on
    // the step's thread, a session worker too: the component keeps the
    // display's size safe to read from any thread).
    const size_t colunas = static_cast<size_t>(std::max(DMComanda->RUDUMicroTerminal->DisplayColunas(), 1));
    auto linha = [colunas](const std::string& texto) {
        std::string bytes = Utf8ToCp1252(texto);
        if (bytes.size() > colunas) bytes.resize(colunas);
        return bytes;
    };
    app_detail::EnviaTerminal([ip = FIP, l1 = linha(aLinha1), l2 = linha(aLinha2)](TRUDuMTer& mter) {
        mter.LimparDisplay(ip);
        mter.PosicionarCursor(ip, 1, 1);
        mter.EnviarTexto(ip, l1);
        mter.PosicionarCursor(ip, 2, 1);
        mter.EnviarTexto(ip, l2);
    });
}

void TTErminal::LerPeso() {
    FPeso = 0;
    if (!PedePeso()) return;
    // The terminal's own model goes with the request: the shared scale
    // component is left alone, so one terminal's model never changes how
    // another terminal's reply is read.
    app_detail::EnviaTerminal([ip = FIP, porta = FPortaBalanca,
                               modelo = app_detail::ModeloDaBalanca(FModeloBalanca)](TRUDuMTer& mter) {
        try {
            mter.SolicitarPeso(ip, porta, modelo);
        } catch (const std::exception& e) {
            // The dialog stays on "Aguardando Peso"; Enter asks again.
            mter.GravaLog("SolicitarPeso " + ip + ": " + e.what(), false);
        }
    });
}
