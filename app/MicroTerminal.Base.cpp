// The terminal dialog: creation and mode, key handling, screens and the
// scale request. What Enter does per mode is in MicroTerminal.Base.Mesa.cpp
// (table service) and MicroTerminal.Base.Menus.cpp (the other four modes).
#include "app/MicroTerminal.Base.h"

#include "app/MicroTerminal.Utils.h"
#include "app/UFuncoes.h"
#include "app/detail/Campos.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/Text.h"
#include "platform/Exception.h"

namespace {

// ---- screens of the delivery-order hand-over mode, by option
const char* const kTelasPedidoVenda[13][2] = {
    {"PEDIDO     : ", ""},
    {"ENTREGADOR : ", ""},
    {"SENHA      : ", ""},
    {"   SENHA INCORRETA  ", ""},
    {"ENTREGADOR VINCULADO", "     COM SUCESSO    "},
    {"  NAO FOI POSSIVEL  ", " VINCULAR ENTREGADOR"},
    {"     ENTREGADOR     ", "   NAO LOCALIZADO   "},
    {"       PEDIDO       ", "   NAO LOCALIZADO   "},
    {"       PEDIDO       ", "     JA ENTREGUE    "},
    {"SENHA      :        ", ""},
    {"   PEDIDO ENTREGUE  ", "     COM SUCESSO    "},
    {"  NAO FOI POSSIVEL  ", "  CONFIRMAR ENTREGA "},
    {"       PEDIDO       ", "      CANCELADO     "},
};

// ---- screens of the alert-only, release and dispatch modes
constexpr const char* kAlertaPedido = "ALERTA PEDIDO : ";
constexpr const char* kRecuperarVoltar = "1 RECUPERAR 2 VOLTAR";
constexpr const char* kLiberaPedido = "PEDIDO : ";
constexpr const char* kParaFechar = " / PARA FECHAR";
constexpr const char* kEntregador = "Entregador:";
constexpr const char* kEntrega = "Entrega: ";

// ---- the error screen: a failure while handling a key
constexpr const char* kFalhaLinha1 = "ERRO BANCO DE DADOS";
constexpr const char* kFalhaLinha2 = "ENTER PARA VOLTAR";

// Typed text beyond this many characters is not kept: no code, name or
// number the dialogs look up is anywhere near as long.
constexpr size_t kMaxResposta = 64;

// The scale model a terminal's stored model name selects: the driver's own
// model text, in any letter case. Unknown or empty names keep the Toledo
// driver, which the terminals have always been asked through.
TRUDuBALModelo ModeloDaBalanca(const std::string& aNome) {
    if (!aNome.empty()) {
        for (int m = 1; m <= balSiciliano; ++m) {
            const auto modelo = static_cast<TRUDuBALModelo>(m);
            if (AnsiSameText(RUDuBALModeloStr(modelo), aNome)) return modelo;
        }
    }
    return balToledo;
}

} // namespace

TTErminal::TTErminal(const std::string& aIP) : FIP(aIP) {
    try {
        Configura();
    } catch (const std::exception& e) {
        MostraFalha(e);
    }
}

TTErminal::~TTErminal() = default;

void TTErminal::Configura() {
    ReconectaBanco();
    // The terminal's own row, read from the table (the main window's list
    // may be older than another program's change).
    TUniQuery& tipo = *DMComanda->QVerificaTipoTerminal;
    tipo.Close();
    tipo.ParamByName("ip")->SetAsString(FIP);
    tipo.Open();
    if (tipo.IsEmpty()) {
        // A new IP gets its row: its key from the table's sequence and every
        // mode flag false.
        TUniQuery& terminais = *DMComanda->QMicroTerminal;
        terminais.Append();
        terminais.FieldByName("ip")->SetAsString(FIP);
        terminais.ApplyUpdates();
        tipo.Close();
        tipo.Open();
    }

    FEntrega = false;
    FLiberaEntrega = false;
    FTipoMesaComanda.clear();
    if (mtdetail::CampoBool(tipo, "liberaentrega")) {
        FLiberaEntrega = true;
    } else if (mtdetail::CampoBool(tipo, "entrega")) {
        FEntrega = true;
    } else {
        FTipoMesaComanda = DMComanda->Configuracao("tipomesa") ? "Mesa" : "Comanda";
    }
    FSomenteAlerta = mtdetail::CampoBool(tipo, "somentealerta");
    FEntregaPedidoVenda = DMComanda->Configuracao("microterminalentregapedidovenda");
    FUsaBalanca = mtdetail::CampoBool(tipo, "usabalanca");
    TField* modelo = tipo.FieldByName("modelobalanca");
    FModeloBalanca = modelo->IsNull() ? std::string() : AnsiUpperCase(modelo->AsString());
    FPortaBalanca = mtdetail::CampoInteiro(tipo, "portabalanca");

    FConfigurado = true;
    FFalha = false;
    FPeso = 0;
    FEstado = teLivre;
    FOpcao = 0;
    AlteraStatusTerminal(0);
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
            TPedido::AtualizaTotaisPendentes();
        }
        if (FFalha) {
            // The error screen waits for Enter or Escape; then the dialog
            // starts again (reading the terminal's row first if that failed).
            if (aTecla != 13 && aTecla != 27) return;
            FFalha = false;
            if (!FConfigurado)
                Configura();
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
    if (DMComanda)
        DMComanda->RUDUMicroTerminal->GravaLog("Falha no terminal " + FIP + ": " + e.what(), false);
    FFalha = true;
    FResposta.clear();
    EnviaMensagemTerminal(kFalhaLinha1, kFalhaLinha2);
}

void TTErminal::Reinicia() {
    FEstado = teLivre;
    FGuiaMesa.reset();
    FGuiaEntrega.reset();
    FGuiaProdutoPedido.reset();
    AlteraStatusTerminal(0);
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
        if (DMComanda)
            DMComanda->RUDUMicroTerminal->GravaLog(
                "Tela " + std::to_string(vopcao) + " de " + FIP + ": " + e.what(), false);
    }
}

void TTErminal::DesenhaTela() {
    if (FEntregaPedidoVenda) {
        if (FOpcao >= 0 && FOpcao <= 12)
            EnviaMensagemTerminal(kTelasPedidoVenda[FOpcao][0], kTelasPedidoVenda[FOpcao][1]);
        return;
    }
    if (FSomenteAlerta) {
        if (FOpcao == 0)
            EnviaMensagemTerminal(kAlertaPedido, "");
        else if (FOpcao == 1)
            EnviaMensagemTerminal(kRecuperarVoltar, "");
        return;
    }
    if (FLiberaEntrega) {
        if (FOpcao == 0)
            EnviaMensagemTerminal(kLiberaPedido, "");
        else if (FOpcao == 1)
            EnviaMensagemTerminal(kRecuperarVoltar, "");
        else if (FOpcao == 2)
            EnviaMensagemTerminal(kParaFechar, "");
        return;
    }
    if (FEntrega) {
        if (FOpcao == 0)
            EnviaMensagemTerminal(kEntregador, "");
        else if (FOpcao == 1)
            EnviaMensagemTerminal(kEntrega, "");
        return;
    }

    const std::string& t = FTipoMesaComanda;
    switch (FOpcao) {
    case 0:
        if (!DMComanda->Configuracao("informavendedormesa"))
            AlteraStatusTerminal(1);
        else
            EnviaMensagemTerminal("Atendente:", "");
        break;
    case 1:
        EnviaMensagemTerminal(t + ": ", "");
        break;
    case 2:
        FPeso = 0;
        EnviaMensagemTerminal(t + ": " + FMesa->Nome() + " Item: ", "");
        break;
    case 3:
        if (FProduto->Unidade() == "KG" && PedePeso() && FPeso > 0) {
            FProduto->SetOperador("*");
            FProduto->SetQuantidade(FPeso);
            FProduto->CalculaTotal();
        }
        EnviaMensagemTerminal(FProduto->Descricao(),
                              "Q: " + mtdetail::QuantidadeTela(FProduto->Quantidade()) + " R$ " +
                                  mtdetail::ValorTela(FProduto->ValorTotal()));
        break;
    case 6:
        EnviaMensagemTerminal("Resumo " + t + ":", "");
        break;
    case 7:
        EnviaMensagemTerminal("Itens Da " + t + ":", "");
        break;
    case 8:
        EnviaMensagemTerminal("Aperte Enter Para", "Ver os Itens");
        break;
    case 9:
        EnviaMensagemTerminal("Imp Conta " + t + ":", "");
        break;
    case 10:
        EnviaMensagemTerminal("Aguardando Peso", "");
        LerPeso();
        break;
    default:
        break;
    }
}

void TTErminal::EnviaMensagemTerminal(const std::string& aLinha1, const std::string& aLinha2) {
    if (!DMComanda) return;
    TRUDuMTer& mter = *DMComanda->RUDUMicroTerminal;
    // A line longer than the display would run into the next line (or off
    // the display) on the terminal: cut it to the display's columns.
    const size_t colunas = static_cast<size_t>(std::max(mter.DisplayColunas(), 1));
    auto linha = [colunas](const std::string& texto) {
        std::string bytes = Utf8ToCp1252(texto);
        if (bytes.size() > colunas) bytes.resize(colunas);
        return bytes;
    };
    mter.LimparDisplay(FIP);
    mter.PosicionarCursor(FIP, 1, 1);
    mter.EnviarTexto(FIP, linha(aLinha1));
    mter.PosicionarCursor(FIP, 2, 1);
    mter.EnviarTexto(FIP, linha(aLinha2));
}

void TTErminal::LerPeso() {
    FPeso = 0;
    if (!PedePeso()) return;
    try {
        DMComanda->RUDuBAL1->SetModelo(ModeloDaBalanca(FModeloBalanca));
        DMComanda->RUDUMicroTerminal->SolicitarPeso(FIP, FPortaBalanca);
    } catch (const std::exception& e) {
        // The dialog stays on "Aguardando Peso"; Enter asks again.
        DMComanda->RUDUMicroTerminal->GravaLog("SolicitarPeso " + FIP + ": " + e.what(), false);
    }
}
