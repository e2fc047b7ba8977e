// The micro-terminal server component: terminals connect over TCP, their key
// presses arrive as events keyed by the terminal's IP, and display operations
// go back in the selected terminal protocol.
//
// Where the classes of this folder live:
//   RUDuExtenso.h       TRUDuExtensoIdiomaClass, TRUDuExtensoIdiomaPTBr, TRUDuExtensoIdiomaES,
//                       TRUDuExtensoIdiomaEN, TRUDuExtensoIdiomaCustom, ...
//   RUDuFala.h          TRUDuFala
//   RUDuMTer.h          TRUDuMTer
//   RUDuMTerClass.h     TRUDuMTerClass
//   RUDuMTerComandos.h  TRUDuMTerComando, TRUDuMTerComandos
//   RUDuMTerConexao.h   TRUDuMTerComandoEnviado, TRUDuMTerConexao, TRUDuMTerConexoes
//   RUDuMTerPMTG.h      TRUDuMTerPMTG
//   RUDuMTerStxEtx.h    TRUDuMTerStxEtx, TRUDuMTerSB100
//   RUDuMTerVT100.h     TRUDuMTerVT100
//   RUDuSocket.h        TRUDuTCPServerWorkers, TRUDuTCPServer, TRUDuTCPServerDaemon, TRUDuTCPServerThread
//   RUDuTEFPayGo.h      TRUDuTEFPayGoRede, TRUDuTEFPayGoTabelaRedes
// The blocking sockets are in sockets/, the component base and helpers in components/,
// the scale drivers in devices/.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/Lifetime.h"
#include "terminals/components/RUDuComponent.h"
#include "terminals/components/RUDuLog.h"
#include "terminals/server/RUDuMTerConexao.h"
#include "terminals/server/RUDuMTerRelogio.h"

class TRUDuMTerClass;
class TRUDuTCPServer;
class TRUDuTCPServerLink;
class TTCPBlockSocket;
class TRUDuBAL;
enum TRUDuBALModelo : uint8_t;
namespace terminal_detail {
class PoliticaEndereco;
}

// Terminal protocol selector.
enum TRUDuMTerModelo { mtrNenhum = 0, mtrVT100 = 1, mtrStxEtx = 2, mtrPMTG = 3, mtrSB100 = 4 };
// How received keys are echoed on the terminal's display.
enum TRUDuMTerEchoMode { mdeNormal = 0, mdeNone = 1, mdePassword = 2 };

const char* TRUDuMTerEchoModeName(TRUDuMTerEchoMode aMode);

// A key the application answers later (TRUDuMTer::AdiaResposta): until
// Concluir, the terminal's later keys, weights and on-line answers wait, in
// their order; acknowledgements of frames go on.
class TRUDuMTerRecebimento {
public:
    ~TRUDuMTerRecebimento();
    TRUDuMTerRecebimento(const TRUDuMTerRecebimento&) = delete;
    TRUDuMTerRecebimento& operator=(const TRUDuMTerRecebimento&) = delete;

    // Main thread only, after what the application sent for the key:
    // echoes the key as aModo says (a key of a secret input masked, as the
    // component does itself) and lets the terminal's next replies through.
    // Only the first call counts; nothing happens once the component or the
    // connection is gone. One never called is concluded with the
    // component's mode when the last reference goes (from any thread: the
    // conclusion is queued to the main thread).
    void Concluir(TRUDuMTerEchoMode aModo);
    const std::string& IP() const { return FIP; }
    // When the key arrived at the link: one that waited there behind the
    // terminal's earlier key is delivered later than it was typed.
    std::chrono::steady_clock::time_point Chegada() const { return FChegada; }

private:
    friend class TRUDuMTer;
    TRUDuMTerRecebimento() = default;
    platform::LiveRef<TRUDuMTer> FComponente;
    platform::LiveRef<TRUDuMTerConexao> FConexao;
    std::string FIP;
    std::string FEco;
    std::chrono::steady_clock::time_point FChegada{};
    TRUDuMTerEchoMode FModoPadrao = mdeNormal;
    bool FSigilosa = false;
    bool FConcluido = false;
};
using TRUDuMTerRecebimentoRef = std::shared_ptr<TRUDuMTerRecebimento>;

using TRUDuMTerOnConecta = std::function<void(TObject* Sender, const std::string& IP)>;
using TRUDuMTerOnDesconecta =
    std::function<void(TObject* Sender, const std::string& IP, int Erro, const std::string& ErroDesc)>;
using TRUDuMTerOnRecebeDados = std::function<void(TObject* Sender, const std::string& IP,
                                                  const std::string& Recebido, TRUDuMTerEchoMode& EchoMode)>;
using TRUDuMTerOnRecebePeso =
    std::function<void(TObject* Sender, const std::string& IP, double PesoRecebido)>;
using TRUDuMTerOnRecebeOnLine = std::function<void(TObject* Sender, const std::string& IP, bool Conectado,
                                                   const std::string& RepostaOnLine)>;
using TRUDuMTerOnIdentifica = std::function<void(TObject* Sender, const std::string& IP)>;
using TRUDuMTerOnTeclou = std::function<void(TObject* Sender, const std::string& IP)>;
using TRUDuMTerOnGravarLog = std::function<void(TObject* Sender, const std::string& ALogLine, bool& Tratado)>;

// The terminal server component.
//
// Owns a multi-client TCP server, one connection object per connected
// terminal and the protocol object of `Modelo`. The application addresses a
// terminal by the remote IP of its connection (a string) and hears from it
// through the On... events. Every event runs on the main thread: the server's
// workers and the connections' timers marshal to it through the dispatcher,
// so the main thread must be pumping the dispatcher loop.
//
// Which link serves a terminal's address (the takeover rules, written out
// in README.md, "Terminal links") is decided by
// terminal_detail::PoliticaEndereco; this component carries them out. A
// link that has not spoken waits aside (it gets the welcome, nothing of it
// reaches the application); the address's first link is its connection
// already (the component's operations reach it, but what they queue goes
// out only once it speaks its protocol), and the application hears of it
// (OnConecta, then OnIdentifica) only then; a link of the address that
// speaks before it takes its place. A link promoted over an old one raises OnConecta and OnIdentifica,
// and what it keyed while it waited is delivered; the old link is closed,
// and its end is no end of the terminal (no OnDesconecta). A refused link
// is closed, its keys named in the log and never delivered. Every command
// goes to the connection's own link. One address may hold at most a few
// links at once.
//
// Keyed links: OnTeclou says when the first key of a link's terminal is
// delivered (through OnRecebeDados), right before that key's OnRecebeDados
// (a key of a refused link never is); TRUDuMTerConexao::Teclou() tells the
// same at any time. A client that only answers the welcome frame is
// identified but never keys: what the application keeps of a terminal for
// good (its row) belongs to a link that has keyed. When the process runs
// out of descriptors, links that never keyed are closed to make room (never
// spoke first, oldest first); links that keyed are kept.
//
// Log: received bytes are logged by size, replies in full once cut
// (a reply of no terminal as a sample; keys of a secret input, see
// TRUDuMTerConexao::Sigilosa, not at all).
//
// Life cycle: the constructor creates the (stopped) server, the connection
// list and the base protocol; Ativar starts listening, Desativar stops it and
// reports every connected terminal through OnDesconecta; the destructor
// deactivates. Failures raise Exception with the component's Portuguese
// texts. Every method must be called on the main thread, but for those
// said to be safe from any thread (Ref, DisplayLinhas and DisplayColunas).
class TRUDuMTer : public TRUDuComponent {
public:
    explicit TRUDuMTer(TComponent* AOwner = nullptr);
    ~TRUDuMTer() override;
    const char* ClassName() const noexcept override { return "TRUDuMTer"; }
    TRUDuMTer(const TRUDuMTer&) = delete;
    TRUDuMTer& operator=(const TRUDuMTer&) = delete;

    // --- activation
    void Ativar();
    void Desativar();
    bool Ativo() const;
    void SetAtivo(bool Value);
    // Raises "Não é possível modificar as propriedades com RUDuMTer Ativo".
    void VerificarAtivo() const;

    // --- operations addressed by terminal IP
    void BackSpace(const std::string& aIP);
    void Beep(const std::string& aIP, int aTempo);
    void DeslocarCursor(const std::string& aIP, int aValue);
    void DeslocarLinha(const std::string& aIP, int aValue);
    void EnviarParaParalela(const std::string& aIP, const std::string& aDados);
    void EnviarParaSerial(const std::string& aIP, const std::string& aDados, int aSerial);
    void EnviarTexto(const std::string& aIP, const std::string& aTexto);
    void LimparDisplay(const std::string& aIP);
    void LimparLinha(const std::string& aIP, int aLinha);
    void PosicionarCursor(const std::string& aIP, int aLinha, int aColuna);
    void EnviarComando(const std::string& aIP, const std::string& ACmd);
    // Asks the scale behind the terminal's serial port aSerial for a weight,
    // read as a scale of model aModelo (without one: Balanca's model). Each
    // terminal keeps its own model until its next request; where the weight
    // stands in a reply is Balanca's PosIni and PosFim, unless the model's
    // driver has positions of its own. Balanca itself is left as it is.
    // A request also tells that the terminal has a scale of that model
    // (BalancaTerminal).
    void SolicitarPeso(const std::string& aIP, int aSerial);
    void SolicitarPeso(const std::string& aIP, int aSerial, TRUDuBALModelo aModelo);
    // The scale on the serial port of the terminal at aIP, as its settings
    // say: its model, or none. Only a terminal with a scale has scale
    // frames, and only its model's driver tells which replies they are
    // (whole frames of that model): everything else it sends is a key,
    // whatever Balanca's positions say. Kept for the address across its
    // links until set again.
    void SetBalancaTerminal(const std::string& aIP, std::optional<TRUDuBALModelo> aModelo);
    std::optional<TRUDuBALModelo> BalancaTerminal(const std::string& aIP) const;
    void VerificarOnline(const std::string& aIP);
    // Closes the terminal's connection once the commands already queued for
    // it have gone out; the disconnection is reported through OnDesconecta.
    void Desconectar(const std::string& aIP);
    void GravaLog(const std::string& aString, bool Traduz);
    // Some terminal has commands waiting to go out, or one sent that waits
    // for its answer (a screen not yet on its display). What waits for a
    // link that has not spoken its protocol yet does not count.
    bool EnvioPendente() const;
    // Waits until every line logged so far is in the file (the log is
    // written by a thread of its own, see TRUDuArquivoLog).
    void DescarregarLog();
    // Called by an OnRecebeDados handler that answers the key later (on
    // another thread, say): the key is not echoed now, and the terminal's
    // next replies wait until the returned object's Concluir. Null outside
    // a handler of OnRecebeDados.
    TRUDuMTerRecebimentoRef AdiaResposta();

    // --- settings (IP, Port, TimeOut and Modelo refuse changes while active)
    const std::string& ArqLog() const { return FArqLog; }
    void SetArqLog(const std::string& Value) { FArqLog = Value; }
    TRUDuBAL* Balanca() const { return FBalanca; }
    // Borrowed; a scale that is destroyed while set here is dropped.
    void SetBalanca(TRUDuBAL* Value);
    TRUDuMTerEchoMode EchoMode() const { return FEchoMode; }
    void SetEchoMode(TRUDuMTerEchoMode Value) { FEchoMode = Value; }
    const std::string& IP() const { return FIP; }
    void SetIP(const std::string& Value);
    char PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(char Value) { FPasswordChar = Value; }
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& Value);
    const std::string& Terminador() const { return FTerminador; }
    void SetTerminador(const std::string& Value);
    const std::string& TerminadorBalanca() const { return FTerminadorBalanca; }
    void SetTerminadorBalanca(const std::string& Value);
    const std::string& TerminadorAsc() const { return FTerminadorAsc; }
    const std::string& TerminadorBalancaAsc() const { return FTerminadorBalancaAsc; }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int Value);
    int WaitInterval() const { return FWaitInterval; }
    void SetWaitInterval(int Value);
    TRUDuMTerModelo Modelo() const { return FModelo; }
    void SetModelo(TRUDuMTerModelo Value);
    // The display's size. Read from any thread (a dialog step on a session
    // worker cuts its lines to the columns); set on the main thread.
    int DisplayLinhas() const { return FDisplayLinhas; }
    void SetDisplayLinhas(int Value) { FDisplayLinhas = Value; }
    int DisplayColunas() const { return FDisplayColunas; }
    void SetDisplayColunas(int Value) { FDisplayColunas = Value; }
    // The keep-alive in force (s; 0: off): the one set, or when none is set
    // (0) the model's own (PMTG's pmtg::kKeepAliveS, no other model has one),
    // resolved for the model selected now: choosing a model never changes
    // the setting.
    int KeepAlive() const;
    void SetKeepAlive(int Value) { FKeepAlive = Value; }

    // --- state
    // The clock and the timers of the links' waits and of the takeover
    // rules: the program's, or a test's (SetRelogio).
    std::chrono::steady_clock::time_point Agora() const { return FRelogio->Agora(); }
    TRUDuMTerRelogio& Relogio() const { return *FRelogio; }
    // This component while it lives, for calls other threads hand it (any
    // thread; the calls run on the main thread).
    platform::LiveRef<TRUDuMTer> Ref() const { return FLifetime.Ref(); }
    const std::string& CmdEnviado() const { return FCmdEnviado; }
    TRUDuMTerConexoes* Conexoes() const { return FConexoes.get(); }
    TRUDuMTerClass* MTer() const { return FMTer.get(); }
    const std::string& ModeloStr() const;
    TRUDuTCPServer* TCPServer() const { return FTCPServer.get(); }

    // --- events
    // A terminal connected: a link of the IP serves it, now that it spoke
    // its protocol (right before OnIdentifica) or took the address over. A
    // client that connects and says nothing is never told. Its handler
    // runs ahead of other terminals' long work on the main thread (a burst
    // of terminals answering their welcome is taken in at once), so it must
    // be short: long work belongs to a later step.
    TRUDuMTerOnConecta OnConecta;
    // The IP's connection ended (also one that never spoke), or, with an
    // empty IP, the server stopped.
    TRUDuMTerOnDesconecta OnDesconecta;
    TRUDuMTerOnRecebeDados OnRecebeDados;
    TRUDuMTerOnRecebePeso OnRecebePeso;
    TRUDuMTerOnRecebeOnLine OnRecebeOnLine;
    TRUDuMTerOnGravarLog OnGravarLog;
    // The terminal of a link spoke its protocol for the first time (after
    // OnConecta, before the reply that showed it is handled): a client of
    // the port that never does is no terminal.
    TRUDuMTerOnIdentifica OnIdentifica;
    // The terminal of the IP's connection keyed for the first time on its
    // link (see above); a terminal that comes back on a new link keys anew.
    TRUDuMTerOnTeclou OnTeclou;

    // --- called back by the connections
    // Sends on the connection's own link (without one, on the IP's newest).
    void DoEnviarComando(TRUDuMTerConexao& aConexao, const std::string& aCmd);
    void DoRecebeDados(TRUDuMTerConexao& aConexao, const std::string& aResposta);
    void DoRecebePeso(TRUDuMTerConexao& aConexao, double aPeso);
    void DoRecebeOnLine(const std::string& IP, bool aConectado, const std::string& aResposta);
    void DoIdentifica(TRUDuMTerConexao& aConexao);
    // DoOuvido: aConexao's terminal sent a reply (told of every reply of a
    // connection, checked or not; acted on at once). DoCalou: the check of
    // its link that a new link of its address started
    // (TRUDuMTerConexao::VerificarSubstituicao) ended in silence (acted on
    // later, on the main thread: the old connection may go).
    void DoOuvido(TRUDuMTerConexao& aConexao);
    void DoCalou(TRUDuMTerConexao& aConexao);
    void DoTeclou(TRUDuMTerConexao& aConexao);
    // Closes the terminal's socket now (queued commands are not waited for).
    void FecharSocket(const std::string& IP);
    void FecharSocket(TRUDuMTerConexao& aConexao);

    // The connection of a (trimmed) IP; raises "Conexão [...] não encontrado".
    TRUDuMTerConexao* EncontrarConexao(const std::string& aIP) const;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Server glue. Handlers run on the main thread.
    void CriarServidor();
    void AtivarServidor();
    void DesativarServidor();
    bool ServidorAtivo() const;
    void ConfigurarServidor();
    void MTErOnConecta(TTCPBlockSocket* Socket, std::string& Enviar);
    void MTErOnDesconecta(TTCPBlockSocket* Socket, int Erro, const std::string& ErroDesc);
    void MTErOnRecebeDados(TTCPBlockSocket* Socket, const std::string& Recebido, std::string& Enviar);
    // The connection a link serves: its candidate, or the connection of its
    // address while that one is on this link; null once it is gone, or when
    // a newer link of the address took the terminal over.
    TRUDuMTerConexao* ConexaoDe(const std::shared_ptr<TRUDuTCPServerLink>& aVinculo) const;
    // The three events of a link (the handlers above, once the link and its
    // address are known): aSequencia orders the connection's timer ticks
    // with the link's events (none: no order).
    void VinculoConectou(const std::string& aIP, const std::shared_ptr<TRUDuTCPServerLink>& aVinculo,
                         std::shared_ptr<platform::CallSequence> aSequencia);
    // aChegada: when the bytes arrived (none: now).
    void VinculoRecebeu(const std::shared_ptr<TRUDuTCPServerLink>& aVinculo, const std::string& aRecebido,
                        std::optional<std::chrono::steady_clock::time_point> aChegada = std::nullopt);
    void VinculoTerminou(const std::string& aIP, const std::shared_ptr<TRUDuTCPServerLink>& aVinculo,
                         int Erro, const std::string& ErroDesc);

    // A test's clock and timers (it drives the links through the events
    // above, with links of no socket, and fires each timer when its clock
    // reaches the wait armed). Set before any link connects.
    void SetRelogio(std::shared_ptr<TRUDuMTerRelogio> aRelogio) { FRelogio = std::move(aRelogio); }

private:
    // Logs "<name>( <ip>[, <args>] )"; text arguments are quoted.
    void LogOperacao(const std::string& aNome, const std::string& aIP, const std::string& aArgs,
                     bool aTraduz);
    // Finds the connection, lets the protocol queue its commands, starts the queue.
    template <typename Fn> void Enfileirar(const std::string& aIP, Fn&& fn);

    // First, so that it goes last: lines logged while the rest is torn
    // down still reach the file.
    std::unique_ptr<TRUDuArquivoLog> FLog = std::make_unique<TRUDuArquivoLog>();
    std::string FArqLog;
    TRUDuBAL* FBalanca = nullptr;
    std::unordered_map<std::string, TRUDuBALModelo> FBalancasTerminais; // by address
    TRUDuMTerEchoMode FEchoMode = mdeNormal;
    char FPasswordChar = '*';
    std::string FTerminador;
    std::string FTerminadorAsc;
    std::string FTerminadorBalanca;
    std::string FTerminadorBalancaAsc;
    int FWaitInterval = 100;
    TRUDuMTerModelo FModelo = mtrNenhum;
    std::atomic<int> FDisplayLinhas{4};
    std::atomic<int> FDisplayColunas{20};
    int FKeepAlive = 0; // as set: 0 takes the model's
    // Listening address, port and read time-out, handed to the server.
    std::string FIP = "0.0.0.0";
    std::string FPort = "0";
    int FTimeOut = 1000;
    std::string FCmdEnviado;
    std::unique_ptr<TRUDuMTerConexoes> FConexoes;
    std::unique_ptr<TRUDuTCPServer> FTCPServer;
    std::unique_ptr<TRUDuMTerClass> FMTer;
    // Links closed because a newer link of their address replaced them,
    // until their end is reported.
    std::unordered_set<uint64_t> FLinksSubstituidos;
    // New links of addresses that have a connection, by link number, until
    // the takeover rules promote or refuse them, or they end.
    std::unordered_map<uint64_t, std::unique_ptr<TRUDuMTerConexao>> FCandidatas;
    // Makes the candidate of link aLink the connection of its address.
    void Promover(uint64_t aLink);
    // A candidate spoke: the takeover rules of its address say what follows
    // (or, while the address's connection holds bytes that came before its
    // reply and may still become one, once they are a reply or nothing).
    void AvaliarCandidata(TRUDuMTerConexao& aConexao);
    // The candidates of aIP kept waiting so are looked at again.
    void ReavaliarCandidatas(const std::string& aIP);
    std::unordered_set<uint64_t> FCandidatasAdiadas;
    // The address's connection replied, but a link of it waiting aside
    // holds bytes that came before that reply and may still become one:
    // whichever reply came first serves, so the connection waits aside too
    // (the application hears of it, and gets its keys, only once those
    // bytes are a reply that came later or nothing; its time-out from their
    // arrival at the latest). True when it waits.
    bool AguardaVez(TRUDuMTerConexao& aConexao);
    // Lets the connection of aIP that waited in, once nothing came before
    // it; else looks again at the earliest moment it may.
    void RetomarVez(const std::string& aIP);
    // The earliest moment a candidate of aIP whose bytes came no later than
    // aAntes stops holding them as speaking (none: no such candidate).
    std::optional<std::chrono::steady_clock::time_point>
    VezDeOutra(const std::string& aIP, std::chrono::steady_clock::time_point aAntes) const;
    std::unordered_map<std::string, std::unique_ptr<TRUDuMTerTimer>> FVez;
    // Queues the model's welcome on a link that just connected, and starts
    // the wait for it to speak.
    void Saudar(TRUDuMTerConexao& aConexao);
    // Links of aIP wait aside.
    bool TemCandidatas(const std::string& aIP) const;
    // Closes a candidate; what it keyed is named in the log, not delivered.
    void RecusarCandidata(TRUDuMTerConexao& aConexao, const char* aMotivo);
    // The check of aIP's link aLink ended in silence.
    void ResolverSilencio(const std::string& aIP, uint64_t aLink);
    // The takeover rules of an address (made with its serving link when
    // missing), and carrying out their steps.
    terminal_detail::PoliticaEndereco& Endereco(const std::string& aIP);
    struct Substituicao;
    // The takeover rules of each address with candidates or a hold-off.
    std::unordered_map<std::string, std::unique_ptr<terminal_detail::PoliticaEndereco>> FEnderecos;
    // The timer of each address whose rules look again later (candidates
    // kept through a hold-off), and its tick.
    std::unordered_map<std::string, std::unique_ptr<TRUDuMTerTimer>> FOlharEndereco;
    void OlharEndereco(const std::string& aIP);
    // The server is being stopped: the ends it reports promote nobody.
    bool FParando = false;
    std::shared_ptr<TRUDuMTerRelogio> FRelogio = TRUDuMTerRelogio::Sistema();
    // The key an OnRecebeDados handler is given, for AdiaResposta.
    TRUDuMTerConexao* FConexaoRecebendo = nullptr;
    TRUDuMTerRecebimentoRef FRecebimento;
    std::string FEcoRecebendo;
    std::chrono::steady_clock::time_point FChegadaRecebendo{};
    bool FSigilosaRecebendo = false;
    // Ended by the destructor: held keys concluded later find no component.
    platform::Lifetime<TRUDuMTer> FLifetime{*this};
};
