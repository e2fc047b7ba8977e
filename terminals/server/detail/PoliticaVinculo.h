// What one terminal link does with each reply and each expired wait,
// decided apart from its socket and timers.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace terminal_detail {

// Whether a link has spoken: what came on it, and the one rule every layer
// asks (the link's policy on the main thread; the server's listening thread
// when it picks a link to close to make room).
//
// A link has spoken once a reply its model's terminals send has arrived on
// it (counted from the arrival of that reply's first byte; it stays spoken).
// Before that, bytes that arrived and may still become such a reply (the
// start of a frame waiting for its rest, or bytes not judged yet) hold it as
// speaking, but only until the answer time-out from the arrival of the
// oldest of them: by then they are nothing, and the link is as silent as one
// that sent nothing.
//
// Written by the link's policy (main thread) only; read from any thread,
// hence its atomic fields.
class FalaDoVinculo {
public:
    using Tempo = std::chrono::steady_clock::time_point;

    // Whether the link has spoken at aAgora. aACaminho: when the oldest of
    // its bytes still on their way to the policy (read by the server and
    // not handed over yet, or waiting in the socket) arrived; they are
    // younger than those it holds already.
    bool Falou(Tempo aAgora, std::optional<Tempo> aACaminho = std::nullopt) const;
    // A reply its model's terminals send was read on it.
    bool Respondeu() const { return FRespondeu.load(); }
    // When the oldest of the bytes it holds that may still become a reply
    // arrived (none: it holds none).
    std::optional<Tempo> Desde() const;
    int TempoMs() const { return FTempoMs.load(); }

    // ---- the link's policy only
    void SetTempoMs(int aMs) { FTempoMs = aMs; }
    void Responde() { FRespondeu = true; }
    void SetDesde(std::optional<Tempo> aDesde);

private:
    static constexpr std::int64_t kNenhum = INT64_MIN;
    std::atomic<bool> FRespondeu{false};
    std::atomic<std::int64_t> FDesde{kNenhum};
    std::atomic<int> FTempoMs{0};
};

// The conversation of one link, as a plain object: no socket, thread, timer
// or clock. The connection tells it each command that went out, each reply
// (already cut and read by the protocol) and each expired wait, with "now",
// and carries out its answer: what reaches the application (a key, a weight,
// an on-line answer), whether the link proved alive to a takeover check,
// and how long the reply wait runs.
//
// A command awaits its reply for its time-out (a negative one is a pause:
// the queue holds for its length whatever comes). What a reply is depends
// on what is awaited and on what the model tells of it:
// - the model's own on-line answer is never a key nor a weight: it answers
//   the check that waits, or, come late, reports a terminal whose check
//   failed back on line (else it is nothing);
// - a reply the model knows for a key is a key, whatever waits (a weight
//   or an on-line check waits on);
// - the scale's bytes (what the model knows for a device's bytes on the
//   terminal's serial port, or a frame the terminal's scale driver reads as
//   its own) are never a key: while a weight waits, a whole frame is the
//   weight, and bytes that are none (a piece held for the rest of its
//   frame, or bytes of no frame) leave it waiting; with none waiting
//   (unasked, or after the weighing timed out) they are set aside and
//   logged, a frame of the scale's own delivered as a weight nobody asked
//   for (the dialog takes it only while it waits for one), and what waits,
//   waits on;
// - while a weight waits, any other reply is a key (a terminal that
//   forwards its scale's bytes as they come sends them alike) and the
//   weight waits on;
// - while an on-line check waits, a reply that may be either is a key and
//   the answer (the terminal is on line); anything else is a key.
// An acknowledgement keeps a weight or an on-line check waiting.
//
// Received bytes settle for the receive wait before the replies in them are
// cut and handled: the wait starts with the first bytes and is not extended
// by those that follow within it (a receive wait of 0: handled at once).
//
// A takeover check (Verifica: a new link of the address spoke) is answered
// by any reply the model's terminals send from then on (acknowledgements
// included), or by the silence of a reply the terminal owes: the on-line
// check's, or an ordinary command's already awaited. A weight's time-out is
// the scale's silence, not the terminal's: the on-line check is asked
// behind it. Whatever ends the wait a check rides on settles it or asks the
// on-line check that will.
//
// The keep-alive looks at a terminal that was not heard for its interval
// (from its last reply, or the end of its last check; commands sent do not
// count, a silent terminal answers none of them): the on-line check is
// asked then, or rides on a reply the terminal owes already, so a terminal
// that falls silent is reported off line within the interval and one
// time-out. No keep-alive wait runs while a check is asked or awaited.
//
// Whether the link has spoken is kept here, once, for every rule that asks
// (Fala, FalaDoVinculo: closing a silent link, making room in a full
// address, serving the address). A link that has not spoken within the
// answer time-out of its connect is closed, once it is told to speak: a
// greeted link at once, a link of a model whose terminal speaks only when
// keyed when a newer link of its address connects (Conectou, CobraFala);
// bytes that arrived by then and may still become a reply put the close
// off until the answer time-out from their arrival, once (SemFala). The
// application hears of it only once a reply its model's terminals send is
// read (Identificada).
//
// Its waits (the queue pump's, the settle wait, the reply wait, the wait to
// speak and the keep-alive) are deadlines it keeps: the connection's one timer looks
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
        bool peso = false;        // a frame of the terminal's scale: its driver reads it as its own
        bool serial = false;      // the model knows it for a device's bytes: never a key
        bool tecla = false;       // the model knows it for a key: never the scale's bytes
        // The scale's bytes joined to what came of it before: the start of
        // its frame, its rest to come, or the line end of one read. Nothing
        // to deliver yet, and no key.
        bool pedaco = false;
        // The reply may be the on-line answer, and whether it can be a key
        // too (the model's own answer: respostaOnLine and not podeSerTecla).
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
        bool avulsa = false;     // the scale's bytes with no weight awaited: set aside, logged
        bool tecla = false;      // deliver the reply as a key
        bool reler = false;      // the awaited reply is already in the buffer: read it
        bool fimDaPausa = false; // a pause ended: the queue goes on
        bool limpaBuffer = false;
        // Ask the on-line check: a takeover or keep-alive check has nothing
        // else to settle it.
        bool pedeOnLine = false;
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

    // The waits the connection's timer serves. Fala: the link has not
    // spoken as a terminal does within its time (Conectou, CobraFala).
    enum class Prazo : std::uint8_t { Assento, Resposta, Fala, Fila, KeepAlive };

    // ---- what happens
    // The link connected. A link that has not spoken as a terminal does
    // within aTempoMs of it is closed (the connection asks, Prazo::Fala)
    // once it is told to speak: at once when aCobra (its terminal owes an
    // answer to a greeting), else by CobraFala. A client that connects and
    // says nothing, or a link left dead by a power cut, must not hold its
    // address's room for good.
    void Conectou(int aTempoMs, bool aCobra, Tempo aAgora);
    // A newer link of the address connected: a terminal that speaks only
    // when keyed is on that one, if it came back; this link, silent, is to
    // speak within its time from its connect (overdue: due at once).
    void CobraFala(Tempo aAgora);
    // Bytes that arrived at aChegada (where the server read them) are handed
    // in at aAgora; aEsperaMs: the receive wait. Until they are cut they may
    // be a reply: they hold the link as speaking (FalaDoVinculo).
    Assentar Chegaram(int aEsperaMs, Tempo aChegada, Tempo aAgora);
    // The buffer was cut into replies: what is left (the start of a reply
    // waiting for its rest) arrived from aDesde; none: nothing is left.
    // Bytes that were no reply at all leave a link that never replied as
    // silent as before they came. A close that waited for them to be cut is
    // due again at once.
    void Restam(std::optional<Tempo> aDesde);
    // The wait to speak is over (Prazo::Fala): true when the link is to be
    // closed as silent. A link that replied never is; bytes that arrived by
    // the time it was due and may still become a reply (aACaminho: the
    // oldest of those still on their way, see FalaDoVinculo::Falou) put the
    // close off until the answer time-out from their arrival, when it is due
    // again; bytes that came later do not. Whether bytes that arrived by
    // then are a reply is known only once they are cut: those the server
    // has not cut yet (settling, or still on their way from a server too
    // busy to hand them in) hold the close until they are (Restam), however
    // late that is, so that a reply sent in time is a reply under any load.
    bool SemFala(Tempo aAgora, std::optional<Tempo> aACaminho);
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
    // Sets the keep-alive to aKeepAliveS seconds and arms its wait for when
    // the terminal will not have been heard for that long; answers the
    // wait's length from aAgora (0: none). A link that has not spoken yet
    // (aCandidata) is no terminal to check on, its answers would be its
    // address's terminal's. Called again with the same settings it changes
    // nothing: the wait runs from the terminal's last reply, however often
    // the queue stops.
    int LigaKeepAlive(int aKeepAliveS, bool aCandidata, Tempo aAgora);
    // The keep-alive wait expired at aAgora: true when the on-line check is
    // due, false when the terminal was heard less than aKeepAliveS seconds
    // ago (or a check is under way) and the wait is armed again.
    bool KeepAliveVence(int aKeepAliveS, Tempo aAgora) const;
    // The keep-alive check is due: true when it rides on a reply the
    // terminal owes already (its silence then reports the terminal off
    // line, Decisao::offLine), false when the on-line check is to be asked.
    bool SondaNaEspera();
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
    // What the last command awaits, when it is to change without a command
    // going out; its wait is left as it is.
    void Registro(Aguarda aAguarda);
    // A new link of the address spoke: is this one answered? True when the
    // on-line check is to be asked (no reply the terminal owes is awaited
    // to tell it: nothing, a pause or a weight waits); the link is off line
    // until its answer, as PedeOnLine says.
    bool Verifica();
    // An on-line check is asked (its command queued): off line until its
    // answer.
    void PedeOnLine();
    // The model has no on-line check: on line at once.
    void SemOnLine();

    // ---- state
    bool Esperando() const { return FEsperando; }
    bool Pausando() const { return FPausando; }
    bool Verificando() const { return FVerificando; }
    bool Conectado() const { return FConectado; }
    // Whether the link has spoken, and what it is told from: the record is
    // shared with whoever asks from another thread (the server's listening
    // thread).
    bool Falou(Tempo aAgora, std::optional<Tempo> aACaminho = std::nullopt) const {
        return FFala->Falou(aAgora, aACaminho);
    }
    std::shared_ptr<const FalaDoVinculo> Fala() const { return FFala; }
    // A reply its model's terminals send was read on it: the application
    // hears of it, and what it sends by address goes out.
    bool Identificada() const { return FFala->Respondeu(); }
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
    // The terminal answered, or its check ended: the keep-alive counts from
    // aAgora.
    void Ouvido(Tempo aAgora);
    void Visto(Tempo aAgora) { FVisto = std::max(FVisto, aAgora); }
    // Arms the keep-alive wait as the settings and the last reply say.
    void ArmaKeepAlive();
    // Arms the wait to speak of a link told to speak that has not spoken.
    void ArmaFala(Tempo aAgora);
    // An on-line check is asked, awaited, or rides on a reply awaited.
    bool ChecaOnLine() const { return FOnLinePedido || FAguarda == Pendente::OnLine || FSondando; }
    // A reply the terminal owes is awaited: its silence is the terminal's.
    bool EsperaDoTerminal() const { return FEsperando && !FPausando && FAguarda != Pendente::Peso; }
    // Ends the handling of a reply or an expired wait: a takeover check left
    // with nothing to settle it asks the on-line check; sets the reply wait.
    Decisao Conclui(Decisao d, Tempo aAgora);

    std::optional<Tempo> FPrazos[5];
    // When the link connected, how long it has to speak (0: no bound), and
    // when it was due to (none: not yet told to).
    Tempo FConectouEm{};
    int FFalaMs = 0;
    bool FCobrada = false; // told to speak (Conectou, CobraFala)
    std::optional<Tempo> FFalaDevida;

    Pendente FAguarda = Pendente::Nada;
    std::int32_t FTimeOut = 0;
    std::optional<Tempo> FEnviadoEm; // none: nothing went out yet
    bool FFechar = false;
    bool FEsperando = false;
    bool FPausando = false;
    bool FVerificando = false;
    bool FConectado = true;
    // What the link's client said so far (see FalaDoVinculo).
    std::shared_ptr<FalaDoVinculo> FFala = std::make_shared<FalaDoVinculo>();
    bool FTeclou = false;
    bool FAssentando = false;
    // When the oldest of the bytes settling arrived.
    Tempo FAssentandoDesde{};
    // The close waits for bytes that arrived in time to be cut (SemFala).
    bool FFalaAoCortar = false;
    // An on-line check is queued and not sent yet.
    bool FOnLinePedido = false;
    // The keep-alive check rides on the reply awaited.
    bool FSondando = false;
    // The keep-alive: its seconds, whether the link is a candidate, and
    // when the terminal was last heard (none: the keep-alive never ran).
    int FKeepAliveS = 0;
    bool FCandidata = false;
    std::optional<Tempo> FOuvidoEm;
    // The latest "now" it was told: a deadline armed between two events
    // (SemOnLine, Registro) is never earlier.
    Tempo FVisto{};
};

} // namespace terminal_detail
