// The terminal manager: reads the terminal driver settings, configures and
// runs the terminal server component, and keeps one dialog per terminal IP.
//
// Where the classes of this folder live:
//   AppEvents.h                     TAppEvents, TAppEventList
//   DBGridC.h                       TDBGridC
//   DBLookupComboBoxC.h             TDBLookupComboBoxC
//   IconList.h                      TIconList
//   MicroTerminal.Base.h            TTErminal
//   MicroTerminal.Entrega.h         TEntrega
//   MicroTerminal.Entregador.h      TEntregador
//   MicroTerminal.Mesa.h            TMesa
//   MicroTerminal.Pedido.Produto.h  TProdutoPedido
//   MicroTerminal.Pedido.h          TPedido
//   MicroTerminal.PedidoVenda.h     TPedidoVenda
//   MicroTerminal.Produto.h         TProduto
//   MicroTerminal.Vendedor.h        TVendedor
//   MicroTerminal.h                 TMicroTerminal
//   Paginacao.h                     Campo, TPaginacao
//   PngFunctions.h                  TPngSpeedButton
//   RxTrayIcon.h                    TRxTrayIcon
//   uConfiguracao.h                 TFConfiguracao
//   uDMComanda.GuiaComanda.h        TGuiaComanda
//   uDMComanda.h                    TDMComanda, TDMPedidoVenda
//   uPrincipal.h                    TFPrincipal
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/MicroTerminal.Base.h"
#include "framework/Variant.h"
#include "platform/Lifetime.h"
#include "terminals/server/RUDuMTer.h"

namespace app_detail {
class Sessoes;
struct ListaLida;
struct Saida;
} // namespace app_detail

// Between the terminal component (DMComanda->RUDUMicroTerminal) and the
// per-terminal dialogs.
//
// Life cycle: the constructor reads "MicroTerminal.ini" and configures the
// component (a failure is reported as "Erro ao Configurar Terminal!" and the
// manager is still made); Inicializar activates the component and starts
// the session workers, Desativar stops both. The manager owns its dialogs; a
// dialog is never removed while the manager lives, so a terminal that
// reconnects finds its dialog where it left it.
//
// Threads: the manager's methods run on the main thread. While the server
// is active, each dialog step (a key, a weight, a terminal that came back,
// a new dialog's start) runs on a session worker, the steps of one terminal
// in order and those of different terminals side by side, each worker on a
// database session of its own; what a step sends to its terminal goes out
// on the main thread when the step is over, followed by the key's echo, and
// the terminal's next key waits until then. Without the workers (the server
// not active) a step runs at once on the main thread.
class TMicroTerminal {
public:
    TMicroTerminal();
    ~TMicroTerminal();
    TMicroTerminal(const TMicroTerminal&) = delete;
    TMicroTerminal& operator=(const TMicroTerminal&) = delete;

    // ---- settings of "MicroTerminal.ini", section "Terminal"
    void LeriniMicroterminal();
    void SalvaConfiguracao();
    void ConfiguraComponente();
    // The configuration window (uConfiguracao.cpp).
    void ChamaConfiguracao();

    // ---- the server
    // Activates the component; returns whether it is active. The
    // component's exception reaches the caller.
    bool Inicializar();
    // The start's database work, once the server is active: the settings
    // read, the terminals left 'Livre' marked 'Inativo' and the main
    // window's terminal list read, all on a session (ConectarBanco's work,
    // which on the main thread kept every terminal out while a database
    // away or hanging made it wait, and held a stop that came meanwhile).
    // Its failure is shown as ConectarBanco shows it, in a box that waits
    // for nobody; the terminals get the error screen until the database
    // answers. A stop ends it as it ends a step. Without the sessions (the
    // server not active) it is ConectarBanco itself.
    void IniciaBanco();
    // Stops the server: steps that have not started their commit are given
    // up, the screens of those that committed are sent (a second at most),
    // then every link is closed and the sessions end.
    bool Desativar();

    // ---- events routed from the component
    // A link of aIP serves its terminal (it spoke, or took the address
    // over): the terminal list of the main window is read again shortly.
    // Its dialog comes with the identification raised right after it
    // (TerminalIdentificado): started here too, a new terminal's first
    // screen was drawn twice.
    void TerminalConectou(const std::string& aIP);
    // Creates a dialog for every connected terminal IP that has none yet,
    // and has the terminal list of the main window read again shortly after
    // (once for all the connections and disconnections of that moment; on
    // a session, so not at all once the server has stopped).
    void AtualizarConexoes();
    // Hands a received key text to the dialog of that IP (dropped when there
    // is none). aRecebimento, when given, is concluded with aEco once the
    // step's screen is sent.
    void AvaliarRespostaTerminal(const std::string& aIP, const std::string& aString,
                                 TRUDuMTerRecebimentoRef aRecebimento = nullptr,
                                 TRUDuMTerEchoMode aEco = mdeNormal);
    // Hands a positive weight to the dialog of that IP while it waits for one.
    void RecebePeso(const std::string& aIP, double Peso);

    // The dialog of an IP, or null.
    TTErminal* Terminal(const std::string& aIP) const;
    // Steps of the terminal at that IP that are queued or running, or whose
    // screen has not been sent yet.
    bool Ocupado(const std::string& aIP) const;
    // Session workers started so far (0 while the server is not active).
    int Sessoes() const;
    // Session workers still logging in (the start logs some in ahead of
    // need).
    int SessoesEntrando() const;
    const std::vector<std::unique_ptr<TTErminal>>& ListaTerminais() const { return FListaTerminais; }

    const std::string& EchoMode() const { return FEchoMode; }
    void SetEchoMode(const std::string& Value) { FEchoMode = Value; }
    const std::string& Modelo() const { return FModelo; }
    void SetModelo(const std::string& Value) { FModelo = Value; }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int Value) { FTimeOut = Value; }
    const std::string& Porta() const { return FPorta; }
    void SetPorta(const std::string& Value) { FPorta = Value; }
    // The address the server listens on ("IP", read only; empty: all).
    const std::string& IP() const { return FIP; }
    const std::string& Terminador() const { return FTerminador; }
    void SetTerminador(const std::string& Value) { FTerminador = Value; }

private:
    std::string ArquivoIni() const;
    // Reads the main window's terminal list on a session; with aInicio, as
    // the start's database work (IniciaBanco).
    void AtualizarListaTerminais(bool aInicio = false);
    // A link's terminal spoke its protocol: a new terminal gets its dialog,
    // one that came back gets its screen drawn again.
    void TerminalIdentificado(const std::string& aIP);
    // The terminal at aIP keyed: the session pool is told, the first time,
    // to keep a session ahead for it.
    void Teclou(const std::string& aIP);
    // Marks the terminal's input secret while its dialog asks for a
    // password (masked echo, keys kept out of the log).
    void AtualizaSigilo(const std::string& aIP, bool aSigiloso);

    // ---- dialog steps
    // A step's work on the dialog: runs where the step runs (a session
    // worker, or the main thread, see Passo), one step of a terminal at a
    // time.
    using PassoDialogo = std::function<void(TTErminal&)>;
    // What follows a step: runs on the main thread, with the manager, once
    // the step's screen is sent (or the step was given up).
    using ConclusaoPrincipal = std::function<void(TMicroTerminal&)>;
    // Runs aPasso on the dialog (on a session worker while the server is
    // active); then, on the main thread, sends what it sent, marks the
    // terminal's input secret or not and calls aConclusao.
    // With aAqui the step runs at once on the main thread: for one that
    // touches no database while none of the terminal's steps is pending.
    // aPedido (not empty): the step stores on or cancels from that order;
    // the steps of one order take turns for their transaction in the
    // program, not in the database (app/detail/Sessoes.h). A step that has not been carried
    // out within the command time-out of its start (of aChegada, the key's
    // arrival at the link, when earlier) is given up: the terminal gets the
    // error screen (Desiste) and aConclusao.
    // What a worker hands back goes to the main thread through the
    // manager's Lifetime: nothing of it runs once the manager is gone.
    void Passo(TTErminal& aTerminal, PassoDialogo aPasso, ConclusaoPrincipal aConclusao = nullptr,
               bool aAqui = false, std::string aPedido = {},
               std::chrono::steady_clock::time_point aChegada = std::chrono::steady_clock::time_point::max());
    // Main thread: sends what a step drew, then its conclusion.
    void ConcluiPasso(const std::string& aIP, app_detail::Saida& aSaida, bool aSigiloso,
                      const ConclusaoPrincipal& aConclusao);
    // Main thread: a step given up: the error screen and its conclusion, now.
    void Desiste(TTErminal& aTerminal, const ConclusaoPrincipal& aConclusao);
    // Main thread: a step's worker is done with the dialog.
    void FimPasso(const std::string& aIP);
    // Whether a link's terminal gets its row in microterminal as its dialog
    // starts (otherwise at its first Enter or Escape).
    static bool RegistraAoIniciar(const TRUDuMTerConexao& aConexao);
    // How long after a connection the terminal list is read again, and
    // after a read that failed (ms).
    static constexpr int kEsperaLista = 300;
    static constexpr int kEsperaNovaLista = 5000;
    // Has the terminal list of the main window read again in aEsperaMs (on
    // a session, AtualizarListaTerminais); a read already due keeps its time.
    void AgendaListaTerminais(int aEsperaMs = kEsperaLista);
    // Puts a read of the list made on a session into the main window's list
    // (main thread).
    void AplicaListaTerminais(const app_detail::ListaLida& aLida);
    // A read of the list ended, aLeu: with its rows shown; one that was not
    // is tried again a while later.
    void FimListaTerminais(bool aLeu);

    std::string FEchoMode;
    std::string FModelo;
    int FTimeOut = 5000;
    std::string FPorta;
    std::string FTerminador;
    std::string FIP;
    std::vector<std::unique_ptr<TTErminal>> FListaTerminais;
    // The same dialogs by IP: every key and weight looks its dialog up.
    std::unordered_map<std::string, TTErminal*> FPorIP;
    int FTimerLista = 0;        // a pending read of the terminal list (loop timer id)
    bool FListaEmCurso = false; // a session reads the list
    bool FListaDeNovo = false;  // asked for again while it was read
    // The start's marking of the terminals left 'Livre' has not reached the
    // database yet: the next read of the list carries it out first.
    bool FInativaPendente = false;
    // Steps per terminal IP not yet concluded on the main thread.
    std::unordered_map<std::string, int> FPendentes;
    // Dialogs started before their terminal keyed: their row is added by a
    // later step, after which the main window's list is read again.
    std::unordered_set<std::string> FSemLinha;
    // Terminal IPs that have keyed since the manager was made.
    std::unordered_set<std::string> FTeclaram;
    std::unique_ptr<app_detail::Sessoes> FSessoes;
    // The command time-out of "arquivo.ini" (ms): how long a step may wait.
    int FPrazoPasso = 5000;
    // Ended by the destructor: the component's handler and what the workers
    // hand back find no manager from then on.
    platform::Lifetime<TMicroTerminal> FLifetime{*this};
};
