// The dialog of one micro terminal: collects the keys typed on it, acts on
// Enter according to its mode and option, and answers with two-line screens.
#pragma once

#include <memory>
#include <string>

#include "app/MicroTerminal.Entrega.h"
#include "app/MicroTerminal.Entregador.h"
#include "app/MicroTerminal.Mesa.h"
#include "app/MicroTerminal.Pedido.Produto.h"
#include "app/MicroTerminal.PedidoVenda.h"
#include "app/MicroTerminal.Produto.h"
#include "app/MicroTerminal.Vendedor.h"

// Sub-states of the release and alert modes.
enum TEstado {
    teLivre = 0,
    teLiberaEntrega = 1,
    teLiberaMesa = 2,
    teLiberaProdutoMesa = 3,
    teVisualizaEntrega = 4,
    teVisualizaMesa = 5,
    teAlerta_Mesa = 6,
    teAlerta_Entrega = 7
};

// One terminal's dialog, keyed by the terminal's IP.
//
// Life cycle: Inicia (called by the constructor unless told otherwise)
// finds or adds the terminal's row, reads its mode and scale from the
// database and draws the first screen; the dialog then lives as long as its
// manager, across disconnections. Its mode never changes.
//
// Failures: drawing never raises. Before Enter or Escape act, a database
// link that was lost (or never made) is made again (ReconectaBanco). A
// database failure while the dialog handles a key is logged and shown on
// the terminal as an error screen; the connection stays up, and Enter or
// Escape there starts the dialog again at its first screen. When the
// terminal's row could not be read at creation, the next Enter tries again.
//
// Threads: one thread at a time, the terminal's steps in order (the
// manager runs them on the session workers, app/detail/Sessoes.h); the
// database is the calling thread's data module, and what goes to the
// terminal is sent through app_detail::EnviaTerminal (app/detail/Saida.h).
class TTErminal {
public:
    explicit TTErminal(const std::string& aIP, bool aInicia = true);
    ~TTErminal();
    TTErminal(const TTErminal&) = delete;
    TTErminal& operator=(const TTErminal&) = delete;

    // Reads the terminal's row and draws the first screen (the error
    // screen when the database fails). With aRegistra a terminal without a
    // row gets its row now; without it the dialog starts in the mode of a
    // new terminal and the row is added at its first Enter or Escape.
    void Inicia(bool aRegistra = true);
    // Handles one received key text (8-bit, code page 1252), key by key.
    void AvaliarResposta(const std::string& aResposta);
    // Moves to option vopcao and draws its screen.
    void AlteraStatusTerminal(int vopcao);
    // Clears the display and draws two lines (UTF-8 texts), each cut to the
    // display's width.
    void EnviaMensagemTerminal(const std::string& aLinha1, const std::string& aLinha2);
    // Asks the terminal's scale for a weight (nothing without a scale).
    void LerPeso();
    // The terminal has a scale on a serial port.
    bool PedePeso() const { return FUsaBalanca && FPortaBalanca > 0; }

    // ---- state
    const std::string& IP() const { return FIP; }
    const std::string& Resposta() const { return FResposta; }
    void SetResposta(const std::string& Value) { FResposta = Value; }
    int Opcao() const { return FOpcao; }
    void SetOpcao(int Value) { FOpcao = Value; }
    TEstado Estado() const { return FEstado; }
    void SetEstado(TEstado Value) { FEstado = Value; }
    double Peso() const { return FPeso; }
    void SetPeso(double Value) { FPeso = Value; }
    const std::string& TipoMesaComanda() const { return FTipoMesaComanda; }
    bool Entrega() const { return FEntrega; }
    bool LiberaEntrega() const { return FLiberaEntrega; }
    bool SomenteAlerta() const { return FSomenteAlerta; }
    bool EntregaPedidoVenda() const { return FEntregaPedidoVenda; }
    bool UsaBalanca() const { return FUsaBalanca; }
    int PortaBalanca() const { return FPortaBalanca; }
    const std::string& ModeloBalanca() const { return FModeloBalanca; }
    // The error screen is showing (the next Enter or Escape starts again).
    bool Falha() const { return FFalha; }
    // The terminal was shown the error screen from outside the dialog (its
    // step was given up): the dialog waits for Enter or Escape as after a
    // failure of its own. Sends nothing.
    void MarcaFalha();
    // The order an Enter would store a line on or cancel one of, as a text
    // (empty when the dialog's next Enter touches no order).
    std::string PedidoDoEnter() const;
    // The terminal has its row in microterminal.
    bool Registrado() const { return FRegistrado; }
    // What is keyed next is secret: the courier's password at a hand-over
    // terminal.
    bool Sigiloso() const;
    int IndexItens() const { return FIndexItens; }
    const TMesaRef& Mesa() const { return FMesa; }
    const TVendedorRef& Vendedor() const { return FVendedor; }
    const TProdutoPedidoRef& ProdutoPedido() const { return FProdutoPedido; }

private:
    // Reads the terminal's row and mode (adding the row with aRegistra);
    // raises on database failures.
    void Configura(bool aRegistra);
    // Adds the terminal's row when it has none.
    void Registra();
    // One key: Enter acts, Escape restarts, Backspace deletes, other
    // printable characters are typed.
    void Tecla(char aTecla);
    void Enter();
    // Draws the screen of FOpcao in the dialog's mode.
    void DesenhaTela();
    // Back to the first screen with no sub-state and no handled object.
    void Reinicia();
    // A database or other failure while handling a key.
    void MostraFalha(const std::exception& e);

    // ---- table service
    void MenuMesa();
    void MenuItens();
    // ---- release, alert, dispatch and hand-over
    void MenuLibera();
    void MenuLibera_Mesa();
    void MenuLibera_Produto_Mesa();
    void MenuLibera_Entrega();
    void MenuLibera_Visualiza_Mesa();
    void MenuLibera_Visualiza_Entrega();
    void MenuAlerta();
    void MenuAlerta_Mesa();
    void MenuAlerta_Entrega();
    void MenuEntrega();
    void MenuEntregaPedidoVenda();
    // At a release or alert question: empty resets, "2" resets on option 1,
    // anything else but the expected key redraws the question. True when
    // the expected key was typed.
    bool Pergunta(const char* aTecla);
    // Writes the alert row that another program speaks.
    void AlertaSonoro(const std::string& aPrefixo, const std::string& aNumero);

    std::string FIP;
    std::string FResposta;
    TMesaRef FMesa;
    std::unique_ptr<TProduto> FProduto;
    int FOpcao = 0;
    TVendedorRef FVendedor;
    int FIndexItens = 0;
    std::string FTipoMesaComanda;
    TProdutoPedidoRef FProdutoPedido;
    bool FEntrega = false;
    TEntregaRef FGuiaEntrega;
    bool FLiberaEntrega = false;
    TProdutoPedidoRef FGuiaProdutoPedido;
    TEstado FEstado = teLivre;
    TMesaRef FGuiaMesa;
    bool FSomenteAlerta = false;
    bool FEntregaPedidoVenda = false;
    TPedidoVendaRef FPedidoVenda;
    TEntregadorRef FEntregador;
    std::string FModeloBalanca;
    int FPortaBalanca = 0;
    bool FUsaBalanca = false;
    double FPeso = 0;

    // The terminal's row and mode have been read.
    bool FConfigurado = false;
    // Its row exists (added or found).
    bool FRegistrado = false;
    // The error screen is showing; the next Enter or Escape restarts.
    bool FFalha = false;
};
