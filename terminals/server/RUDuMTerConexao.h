// One terminal's connection state: its command queue, the last command sent,
// the receive buffer, its timer and the private scale of weight requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Lifetime.h"
#include "terminals/server/RUDuMTerComandos.h"

namespace platform {
class CallSequence;
}
namespace terminal_detail {
class ColetaBalanca;
class PoliticaVinculo;
} // namespace terminal_detail

class TRUDuMTer;
class TRUDuMTerConexoes;
class TRUDuMTerTimer;
class TRUDuTCPServerLink;
class TRUDuBAL;
enum TRUDuBALModelo : uint8_t;

// The command most recently sent on a connection and what came back for it.
// Dates are day counts from 1899-12-30 (TDateTime). What the link still
// awaits is not here: the link's policy keeps it.
class TRUDuMTerComandoEnviado {
public:
    void Clear();

    std::string Comando;
    double EnviadoEm = 0;
    int32_t TimeOut = 0;
    std::string Resposta;
    double RespostaEm = 0;
    std::string RespostaTratada;
    double PesoLido = 0;
};

// One connected terminal.
//
// Commands go out one after another through the queue pump; a command with a
// positive time-out holds the queue until the terminal answers or the time
// passes, a negative one pauses the queue. Received bytes settle for the
// component's WaitInterval, are cut into replies by the protocol and handed
// to the component as keys, weights or on-line answers.
//
// Life cycle: created when the terminal connects and freed when it leaves;
// the destructor shuts the connection down (Desativar) and stops its timer
// (made by the component's clock, TRUDuMTerRelogio). Every method and every timer
// tick runs on the main thread.
//
// Its waits (the pump, the settle wait, the reply wait and the keep-alive)
// are the link policy's deadlines: the one timer is armed for the earliest,
// and its tick carries out whatever is due.
//
// With a sequence (SetSequencia: the one of the socket's worker), the ticks
// join the socket's events in one order on the main thread; they are all
// brief. Each reply is cut and interpreted once, when it has settled:
// acknowledgements are handled at once, and what goes to the application
// (a key, a weight, an on-line answer) is queued and delivered in order.
// While the application holds a key (Reter, see TRUDuMTer::AdiaResposta)
// the later deliveries wait, and acknowledgements go on being handled.
class TRUDuMTerConexao {
public:
    // aVinculo: the server's link it serves (null: none, as in tests
    // without sockets).
    TRUDuMTerConexao(TRUDuMTerConexoes* aOwner, const std::string& AIP,
                     std::shared_ptr<TRUDuTCPServerLink> aVinculo = nullptr);
    ~TRUDuMTerConexao();
    TRUDuMTerConexao(const TRUDuMTerConexao&) = delete;
    TRUDuMTerConexao& operator=(const TRUDuMTerConexao&) = delete;

    void Clear();
    // The order this connection's ticks keep with its socket's events.
    void SetSequencia(std::shared_ptr<platform::CallSequence> aSequencia);
    // Stops every timer for good; later ticks and calls do nothing.
    void Desativar();
    // Starts the pump when commands wait and no answer is awaited.
    void LigarFilaDeComandos();
    void LigarKeepAlive();
    // Bytes that arrived at aChegada (where the server read them; none: now).
    void
    AdicionarBufferResposta(const std::string& ABuffer,
                            std::optional<std::chrono::steady_clock::time_point> aChegada = std::nullopt);
    // The request of a scale of model aModelo; its reply is read as that
    // model's until the next request, and that model's driver tells the
    // scale's frames from keys (before any request, the component's
    // scale does).
    void SolicitarPeso(int aSerial, TRUDuBALModelo aModelo);
    void VerificarOnLine();
    // A new link of this terminal's address spoke: is this link still
    // answered? Any reply of its terminal from now on says yes
    // (TRUDuMTer::DoOuvido); a reply the terminal owes that times out (an
    // ordinary command's, or the on-line check's, queued when nothing else
    // tells: a weight's silence is the scale's) says no (TRUDuMTer::DoCalou).
    // Once.
    void VerificarSubstituicao();
    // Delivers what waited while this was a candidate (see Candidata).
    void RetomarEntregas();
    // Closes the terminal's socket once every queued command has gone out
    // (and its answer came or timed out), instead of dropping them.
    void FecharAposEnvio();
    // The application takes the key being delivered and answers it later:
    // the next deliveries wait for Liberar.
    void Reter() { fRetida = true; }
    // The held key is answered: its echo (when aEcoar) is queued behind
    // what the application sent, and the deliveries that waited go on.
    void Liberar(bool aEcoar, const std::string& aEco);
    // The keys waiting for their delivery (a candidate's, say), as keyed.
    std::vector<std::string> TeclasRetidas() const;
    // A key is held, or replies wait for their delivery.
    bool AguardandoAplicacao() const { return fRetida || !fEntregas.empty(); }
    // When the reply being delivered was cut from what the terminal sent
    // (it may have waited behind a held key since).
    std::chrono::steady_clock::time_point ChegadaEntrega() const { return fChegadaEntrega; }
    // Replies cut and interpreted so far (each one once).
    uint64_t RespostasInterpretadas() const { return fInterpretadas; }

    TRUDuMTerComandos& Comandos() { return *fComandos; }
    TRUDuMTerComandoEnviado& UltimoComando() { return *fUltimoComando; }
    // What the last command sent awaits (mtcomando::kTag...), told by hand
    // when its record is filled in without the pump; its wait is left as
    // it is.
    void Registrar(int32_t aTag);
    const std::string& Buffer() const { return fBuffer; }
    bool Conectado() const;
    bool Desativado() const { return fDesativado; }
    bool EsperandoResposta() const;
    bool FechamentoPendente() const;
    // The link has spoken now: a reply its model's terminals send arrived on
    // it, or bytes that may still become one arrived less than the answer
    // time-out ago (held here or still on their way from the server). Every
    // rule on silent links asks this (terminal_detail::FalaDoVinculo, which
    // the server's own choices ask too).
    bool Falou() const;
    // When the oldest bytes that may still become its first reply arrived,
    // held here or on their way (none: none, or it replied already).
    std::optional<std::chrono::steady_clock::time_point> FalandoDesde() const;
    // When the bytes of its first reply arrived (none: no reply yet).
    std::optional<std::chrono::steady_clock::time_point> PrimeiraResposta() const {
        return fPrimeiraResposta;
    }
    // The terminal has sent a reply its model's terminals send (see
    // TRUDuMTerClass::RespostaReconhecida): it is a terminal, not just any
    // client of the port. Until then what the application sends to its
    // address waits in the queue (the welcome and the on-line check go).
    bool Identificada() const;
    // Commands that may go out now wait, or one sent awaits its answer.
    bool EnvioPendente() const;
    // A key of this link's terminal was delivered (a reply that reached the
    // application through OnRecebeDados); see TRUDuMTer::OnTeclou.
    bool Teclou() const;
    // The link connected: it is closed if it has not spoken within the
    // answer time-out (TimeOut) of now once told to speak: at once when
    // aCobrar (its terminal owes the answer to a greeting), else when a
    // newer link of its address connects (CobrarFala).
    void Conectou(bool aCobrar);
    void CobrarFala();
    // The link ended: the bytes it received that are still settling are
    // handled now, before its end is.
    void AssentarAgora();
    // When the first byte of the reply last cut arrived (no later than that).
    std::chrono::steady_clock::time_point ChegadaResposta() const { return fChegadaResposta; }
    // A new link's connection that waits to speak before it serves its
    // address (TRUDuMTer keeps it aside): no keep-alive checks meanwhile,
    // and its replies wait, undelivered, until it serves (RetomarEntregas).
    bool Candidata() const { return fCandidata; }
    void SetCandidata(bool Value);
    // While set, what the terminal keys is secret (a password): its keys
    // are echoed masked and not written to the log.
    bool Sigilosa() const { return fSigilosa; }
    void SetSigilosa(bool Value) { fSigilosa = Value; }
    const std::string& IP() const { return fIP; }
    // The terminal's own scale, once it was asked or answered (else null).
    const TRUDuBAL* BalancaConexao() const { return fRUDuBAL.get(); }
    // The link it serves, and that link's number (0: none).
    const std::shared_ptr<TRUDuTCPServerLink>& Vinculo() const { return fVinculo; }
    uint64_t Link() const;

    // When its timer looks again (none: nothing waits).
    std::optional<std::chrono::steady_clock::time_point> OlharEm() const { return fOlharEm; }

private:
    TRUDuMTer& Componente() const;
    // The component's clock.
    std::chrono::steady_clock::time_point Agora() const;
    TRUDuBAL& GetRUDuBALConexao();
    // The connection's scale set to the terminal's model aModelo (with
    // Balanca's positions, unless the model's driver has its own).
    TRUDuBAL& BalancaDoModelo(TRUDuBALModelo aModelo);
    // Whether bytes of the terminal's serial device, as they came, are a
    // whole frame of the terminal's scale: the data of serial-data frames
    // (aSerial, PMTG), or replies themselves, uncut and untrimmed, where
    // the terminal forwards its scale's bytes as they come (STX-ETX, SB100,
    // VT100). The terminal has a scale (TRUDuMTer::BalancaTerminal), and
    // its model's driver reads the bytes as one whole frame of its own,
    // or, being a device's bytes (aSerial), they end with the scale
    // terminator. Sets the connection's scale to that model, which then
    // reads the weight from the same bytes.
    bool QuadroDaBalanca(const std::string& aBytes, bool aSerial);
    // A reply joined to the scale's bytes gathered so far (fColeta) where
    // it may be the scale's: a PMTG terminal's serial data always, another
    // terminal's replies that are no acknowledgement nor its on-line answer
    // (held for their rest only during a weighing, and after a frame read
    // only for the receive wait: its line end). What it releases is
    // delivered in order, and a reading due before it too when the reply
    // is none of the scale's. True: the scale's (nothing to deliver).
    bool JuntarDaBalanca(const std::string& aResposta, const std::string& aTratada, bool aSerial, bool aTecla,
                         bool aOnLineProprio);
    // The reading due from the scale's gathered bytes, if any, or aQuadro:
    // the weight (or a frame nobody asked for), through the link's policy.
    void EntregarLeitura();
    void EntregarLeitura(const std::string& aQuadro);
    // Bytes held for a frame's rest that made none: a reply as typed.
    void EntregarSoltos(const std::string& aSoltos);
    void DoHookEnviaStringSerial(const std::string& aDados);
    // The index of the next command that may go out now (-1: none): the
    // first, once the terminal is identified; before, the first welcome or
    // on-line check (what the application sent waits).
    int ProximoEnviavel() const;
    // Arms the timer for the policy's next look (or stops it).
    void Reprogramar();
    void OnTimer();
    void OnProcessarComandoDaFila();
    void OnTimeOutResposta(std::chrono::steady_clock::time_point agora);
    void OnBufferWaitDone();
    // Cuts the next reply from the front of the buffer (empty: none whole),
    // noting when its first byte arrived (fChegadaResposta).
    std::string CortarResposta();
    // Whether the buffer holds a whole reply.
    bool TemRespostaInteira() const;
    // The next whole reply as the protocol cuts it from the buffer (empty:
    // none yet); CortarResposta notes its arrival around it.
    std::string ProximaResposta();
    // Delivers the settled replies; a failure closes the terminal.
    void Entregar();
    // Cuts and interprets every whole reply in the buffer once, handles the
    // acknowledgements and queues what goes to the application.
    void EntregarRespostas();
    // Delivers the queued replies in order while no key is held.
    void EntregarPendentes();
    // Runs a delivery; a failure closes the terminal.
    template <typename Fn> void Protegido(Fn&& fn);
    void OnKeepAlive(std::chrono::steady_clock::time_point agora);
    // The link did not speak in its time: it is closed.
    void OnSemFala();

    std::unique_ptr<TRUDuMTerComandos> fComandos;
    std::unique_ptr<TRUDuMTerComandoEnviado> fUltimoComando;
    // What the link does with each reply and expired wait is decided there;
    // this object carries it out.
    std::unique_ptr<terminal_detail::PoliticaVinculo> fPolitica;
    std::string fBuffer;
    // The scale's bytes gathered across replies until its frame is whole.
    std::unique_ptr<terminal_detail::ColetaBalanca> fColeta;
    // When the oldest byte in fBuffer was handed in; when the oldest byte
    // left in it arrived, and when each stretch of it did (its size),
    // oldest first: a reply cut from the front arrived with its first byte.
    std::chrono::steady_clock::time_point fBufferDesde{};
    std::chrono::steady_clock::time_point fBufferChegada{};
    struct Chegada {
        size_t bytes;
        std::chrono::steady_clock::time_point em;
    };
    std::deque<Chegada> fChegadas;
    // The stretches follow the buffer once bytes left its front (cut, or
    // dropped), and fBufferChegada with them.
    void AcertarChegadas();
    // Bytes in the way from the server: when the oldest of them arrived.
    std::optional<std::chrono::steady_clock::time_point> ACaminho() const;
    std::unique_ptr<TRUDuMTerTimer> fTimer;
    // When the armed timer looks again (none: it is stopped), and whether
    // its ticks are brief calls of the sequence.
    std::optional<std::chrono::steady_clock::time_point> fOlharEm;
    bool fBreve = false;
    std::unique_ptr<TRUDuBAL> fRUDuBAL;
    bool fDesativado = false;
    std::string fIP;
    std::shared_ptr<TRUDuTCPServerLink> fVinculo;
    int32_t fSerialBalanca = 0;
    TRUDuMTerConexoes* fConexoes;
    bool fCandidata = false;
    bool fSigilosa = false;
    std::shared_ptr<platform::CallSequence> fSequencia;
    // What goes to the application, cut and interpreted, in arrival order.
    struct Entrega {
        enum Tipo { Dados, Peso, OnLine } tipo;
        std::string texto;
        double peso = 0;
        std::chrono::steady_clock::time_point chegada = std::chrono::steady_clock::now();
    };
    std::deque<Entrega> fEntregas;
    std::chrono::steady_clock::time_point fChegadaEntrega{};
    bool fRetida = false;
    bool fTeclou = false;
    std::chrono::steady_clock::time_point fChegadaResposta{};
    std::optional<std::chrono::steady_clock::time_point> fPrimeiraResposta;
    uint64_t fInterpretadas = 0;
    platform::Lifetime<TRUDuMTerConexao> fLifetime{*this};

public:
    // This connection while it lives: for a key the application answers
    // later, and for a handler that may end the connection.
    platform::LiveRef<TRUDuMTerConexao> Ref() const { return fLifetime.Ref(); }
};

// The component's connections, one per terminal IP (exact, case-sensitive
// match): the one of the link that serves the IP's terminal, or of the IP's
// first link while it has not spoken. Which link that is, the takeover rules
// say (terminal_detail::PoliticaEndereco); other links of the IP wait aside
// in TRUDuMTer. Owns its connections. Main thread only.
class TRUDuMTerConexoes {
public:
    explicit TRUDuMTerConexoes(TRUDuMTer* aRUDuMTer) : fRUDuMTer(aRUDuMTer) {}
    ~TRUDuMTerConexoes();

    // Raises "Conexão com: <ip> já existe" when the IP already has one.
    TRUDuMTerConexao* New(const std::string& AIP, std::shared_ptr<TRUDuTCPServerLink> aVinculo = nullptr);
    // A connection made aside (owned by this list) that now serves its IP;
    // raises like New when the IP already has one.
    TRUDuMTerConexao* Adicionar(std::unique_ptr<TRUDuMTerConexao> aConexao);
    // Shuts down and frees the connection of that IP, when there is one.
    void Remove(const std::string& AIP);
    TRUDuMTerConexao* GetConexao(const std::string& aIP) const;
    void Clear();

    int Count() const { return static_cast<int>(fItems.size()); }
    TRUDuMTerConexao* Items(int i) const { return fItems.at(static_cast<size_t>(i)).get(); }
    TRUDuMTer* RUDuMTer() const { return fRUDuMTer; }

private:
    TRUDuMTer* fRUDuMTer;
    std::vector<std::unique_ptr<TRUDuMTerConexao>> fItems;
    // The same connections by IP: every key, frame and tick looks one up.
    std::unordered_map<std::string, TRUDuMTerConexao*> fPorIP;
};
