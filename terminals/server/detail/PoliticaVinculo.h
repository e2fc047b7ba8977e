// What one terminal link does with each reply and each expired wait,
// decided apart from its socket and timers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace terminal_detail {

// The conversation of one link, as a plain object: no socket, thread, timer
// or clock. The connection tells it each command that went out, each reply
// (already cut and read by the protocol) and each expired wait, with "now",
// and carries out its answer: what reaches the application (a key, a weight,
// an on-line answer), whether the link proved alive to a takeover check,
// and how long the reply wait runs.
//
// A command awaits its reply for its time-out (a negative one is a pause:
// the queue holds for its length whatever comes). What a reply is depends
// on what is awaited: a weight request's reply is the weight (so is any
// reply ending with the scale terminator when there is a scale), an on-line
// check's is its answer, anything else is a key. While an on-line check
// waits, a reply the model tells from its answer is a key (and the check
// waits on, afresh); one that may be either is a key and the answer (the
// terminal is on line), and the answer that may still come within the
// time-out is not taken for a key: a key typed meanwhile is never lost. An
// acknowledgement keeps a weight or an on-line check waiting.
//
// Received bytes settle for the receive wait before the replies in them are
// cut and handled: the wait starts with the first bytes and is not extended
// by those that follow within it (a receive wait of 0: handled at once).
//
// A takeover check (Verifica: a new link of the address spoke) is answered
// by the next reply the model's terminals send, or by silence when the wait
// it rides on (the on-line check, or the reply already awaited) expires.
//
// Its waits (the queue pump's, the settle wait, the reply wait and the
// keep-alive) are deadlines it keeps: the connection's one timer looks
// again at the earliest (OlharEm) and then carries out what is due
// (Vence), one wait at a time.
class PoliticaVinculo {
public:
    using Tempo = std::chrono::steady_clock::time_point;

    // What a command sent awaits.
    enum class Aguarda : std::uint8_t { Resposta, Peso, OnLine };

    // A reply as the protocol read it.
    struct Leitura {
        bool reconhecida = false; // one the model's terminals send
        bool vazia = false;       // an acknowledgement: nothing to deliver
        bool peso = false;        // ends with the scale terminator, and a scale reads it
        // While an on-line check waits: the reply is the check's answer, and
        // whether it can be a key too.
        bool respostaOnLine = false;
        bool podeSerTecla = false;
    };

    // What the connection does next. The reply wait: Para stops it, Segue
    // keeps it running (started afresh for the command's time-out when it
    // was not), Arma starts it afresh for esperaMs (a pause: for its rest).
    enum class Espera : std::uint8_t { Para, Segue, Arma };
    struct Decisao {
        bool identifica = false; // the first reply its model's terminals send
        bool teclou = false;     // the first key on this link (before it)
        bool prova = false;      // the terminal answers a takeover check
        bool calou = false;      // it stayed silent through one
        bool onLine = false;     // deliver the on-line answer (true)
        bool offLine = false;    // report the on-line check failed
        bool peso = false;       // deliver the weight read from the reply
        bool pesoFalhou = false; // no reply: the weight of what came, or none
        bool tecla = false;      // deliver the reply as a key
        bool reler = false;      // the awaited reply is already in the buffer: read it
        bool fimDaPausa = false; // a pause ended: the queue goes on
        bool limpaBuffer = false;
        Espera espera = Espera::Para;
        int esperaMs = 0;
        bool operator==(const Decisao&) const = default;
    };

    // What the connection does with bytes just received: handle the buffer
    // now, start the settle wait (its timer looks again in ms), or leave the
    // one running as it is.
    enum class Assento : std::uint8_t { Trata, Arma, Segue };
    struct Assentar {
        Assento acao = Assento::Trata;
        int ms = 0;
        bool operator==(const Assentar&) const = default;
    };

    // The waits the connection's timer serves.
    enum class Prazo : std::uint8_t { Assento, Resposta, Fila, KeepAlive };

    // ---- what happens
    // Bytes came in; aEsperaMs: the receive wait.
    Assentar Chegaram(int aEsperaMs, Tempo aAgora);
    // The settle wait is over: the buffer is handled.
    void Assentou() {
        FAssentando = false;
        FPrazos[Indice(Prazo::Assento)].reset();
    }
    // What the queue does when it is looked at again (aFilaVazia: no command
    // waits). The pump sends the next command kPausaFilaMs after it is
    // started (looking again does not put it off); Fecha: the link was to
    // close once everything went out (FechaAposEnvio), the last command went
    // out and its wait is over.
    static constexpr int kPausaFilaMs = 10;
    enum class Fila : std::uint8_t { Bombeia, Para, Fecha };
    Fila Proxima(bool aFilaVazia, Tempo aAgora);
    // The link closes once every queued command went out (and its answer
    // came or timed out), instead of dropping them.
    void FechaAposEnvio() { FFechar = true; }
    bool FechamentoPendente() const { return FFechar; }
    // A command just went out: whether the pump sends the next one at once
    // (none awaits its reply and the terminal is on line).
    bool EnviaMais(bool aFilaVazia) const { return !aFilaVazia && FConectado && !FEsperando; }
    // Starts the keep-alive wait afresh for a keep-alive of aKeepAliveS
    // seconds; answers its length (0: none). A link that has not spoken yet
    // (aCandidata) is no terminal to check on, its answers would be its
    // address's terminal's.
    int LigaKeepAlive(int aKeepAliveS, bool aCandidata, Tempo aAgora);
    // The keep-alive wait expired at aAgora: true when the on-line check is
    // due, false when a command went out less than aKeepAliveS whole seconds
    // ago and the wait starts again.
    bool KeepAliveVence(int aKeepAliveS, Tempo aAgora) const;
    // A command went out awaiting aAguarda for aTimeOut ms (0: nothing; a
    // negative time-out is a pause). Answers how long to wait.
    int Enviou(Aguarda aAguarda, std::int32_t aTimeOut, Tempo aAgora);
    Decisao Resposta(const Leitura& aLeitura, Tempo aAgora);
    // The reply wait expired; aRespostaInteira: the buffer holds a whole
    // reply already (the main thread was held up past the time-out), whose
    // oldest byte came at aBufferDesde.
    Decisao Esgotou(bool aRespostaInteira, Tempo aBufferDesde, Tempo aAgora);
    // The link's timer looks again at aAgora: the first wait due then (the
    // earliest), taken off the schedule; none when nothing is due.
    std::optional<Prazo> Vence(Tempo aAgora);
    // The link is shut down: its timer has nothing more to look at.
    void Desliga();
    // What the last command awaits, as its record says (the record may be
    // set by hand: TRUDuMTerComandoEnviado::Tag); its wait is left as it is.
    void Registro(Aguarda aAguarda);
    // A new link of the address spoke: is this one answered? True when the
    // on-line check is to be asked (no reply is awaited to tell it).
    bool Verifica();
    // An on-line check is asked (its command queued): off line until its
    // answer.
    void PedeOnLine() { FConectado = false; }
    // The model has no on-line check: on line at once.
    void SemOnLine() { FConectado = true; }

    // ---- state
    bool Esperando() const { return FEsperando; }
    bool Pausando() const { return FPausando; }
    bool Verificando() const { return FVerificando; }
    bool Conectado() const { return FConectado; }
    bool Identificada() const { return FIdentificada; }
    bool Teclou() const { return FTeclou; }
    // Received bytes wait for the settle wait to end.
    bool Assentando() const { return FAssentando; }
    // The weight or the on-line answer is awaited.
    bool AguardaPeso() const { return FAguarda == Pendente::Peso; }
    bool AguardaOnLine() const { return FAguarda == Pendente::OnLine; }
    // When the link's timer is to look again (none: nothing waits), and
    // whether that look is brief (the pump and the settle wait go ahead of
    // other terminals' work; a time-out or a keep-alive waits its turn).
    std::optional<Tempo> OlharEm() const;
    bool OlharBreve() const;
    // Whether a reply at aAgora is to be told by the model as the on-line
    // answer or a key (Leitura::respostaOnLine, podeSerTecla).
    bool ClassificaOnLine(Tempo aAgora) const { return AguardaOnLine() || aAgora < FTardiaAte; }

private:
    enum class Pendente : std::uint8_t { Nada, Peso, OnLine };
    static int Abs(std::int32_t t) { return t < 0 ? -t : t; }
    static constexpr std::size_t Indice(Prazo p) { return static_cast<std::size_t>(p); }
    // Stops the wait, or holds the queue for the rest of a pause.
    void FimDaEspera(Decisao& d, Tempo aAgora);
    // Sets the reply wait's deadline as the decision says.
    Decisao ComPrazo(Decisao d, Tempo aAgora);
    // The earliest deadline's wait, if any.
    std::optional<Prazo> Primeiro() const;

    std::optional<Tempo> FPrazos[4];

    Pendente FAguarda = Pendente::Nada;
    std::int32_t FTimeOut = 0;
    std::optional<Tempo> FEnviadoEm; // none: nothing went out yet
    bool FFechar = false;
    bool FEsperando = false;
    bool FPausando = false;
    bool FVerificando = false;
    bool FConectado = true;
    bool FIdentificada = false;
    bool FTeclou = false;
    bool FAssentando = false;
    // Until when the answer of an on-line check that a reply of either kind
    // ended may still come (and is not a key).
    Tempo FTardiaAte{};
};

} // namespace terminal_detail
