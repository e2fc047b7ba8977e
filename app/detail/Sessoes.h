// The workers that run the terminals' dialog steps, each on a database
// session of its own; one terminal's steps run one at a time, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/detail/PoliticaSessoes.h"
#include "data/postgresql/PgSQLLinkCut.h"

class TDMComanda;
class TMicroTerminal;
class TTErminal;

namespace app_detail {

// A pool of workers, each with a data module of its own (TDMComanda's
// session constructor: its own connection and queries) made and freed on its
// thread. Work is queued under a key (a terminal's dialog): the work of one
// key runs in the order it was queued and never two at once; work of
// different keys runs side by side on as many workers as are free.
//
// What the pool does when is decided by its policy (PoliticaSessoes.h:
// logins ahead of need and a few at a time, which worker takes which work,
// groups and their turns, deadlines); the threads here only carry out its
// answers and tell it what came of them. Whatever thread changes the state
// (a caller queuing work, a worker whose login or work ended) carries out
// the logins and hand-outs the policy answers then; the watchdog thread
// wakes when the policy says to look again, gives up the work it names and
// starts the logins that waiting has made due.
//
// A new worker connects its session before taking work (a failure is
// logged and told to the policy as a failed login: the dialog's step
// connects again, and shows the error screen while the database is away),
// and warms it (AqueceSessao). A worker the policy closes ends its thread
// and its session while the pool goes on.
//
// Deadlines: each piece of work has until its deadline (the time it was
// queued, or its chegada when earlier, plus the pool's time limit, the
// command time-out) to be carried out. Work still waiting then, still
// running without having started its commit (PodeConfirmar), or still
// waiting for its commit's outcome (until Confirmou), is given up, and so
// is the work of its key queued behind it (which would wait for that
// piece's session, still held by a database that does not answer): its
// desisteNoVigia runs at once on the watchdog thread (it tells the
// terminal), and it never runs, or its result is dropped (Conclui says
// so). Work given up while it waits for its commit's outcome also has its
// worker's links cut (under the pool's lock, so the cut never reaches the
// worker's next work): its wait, and any reconnect or question after it,
// fails at once; the worker lifts the cut when the work ends. A database
// that does not answer thus never leaves a terminal without a screen
// longer than the time limit, however many terminals wait for the
// sessions, and nothing the given-up work hears later is shown.
//
// Groups: work may name a group (an order). What must be one at a time on
// the order (a line's transaction) takes the group's turn inside the work
// (Vez), in the order asked, and holds it only that long (from its lock to
// its commit going out): the step's other statements, its screen and its
// ticket run beside the next line's transaction. Waiting for the turn holds
// a session, so no more than kGrupoJuntas pieces of a group are handed to
// workers at once; the others wait without a worker. Waiting in the
// program, not in the database's lock, keeps the wait off the statements'
// time-out; each turn let go with the database answering gives the group's
// waiting work a full time limit from then: waiting one's turn while the
// database answers is no outage.
//
// Life cycle: made and freed on the main thread. The destructor stops the
// policy (Encerra: no work starts from then), drops the work that has not
// started, waits for the work that runs and frees every session; while it
// waits it runs the calls the workers hand to the main thread, so a worker
// waiting for one is never left hanging. A worker still waiting for the
// database after kEsperaFim (a server that does not answer: the stop must
// not wait for the command time-out) has its links cut: its statement
// fails at once, the server rolls back what it had not committed, and the
// worker ends. Every thread is joined before the destructor returns.
class Sessoes {
public:
    // What work is queued under: a terminal's dialog (its steps), or the
    // terminal manager (its reads of the terminal list). A default key is
    // none.
    class Chave {
    public:
        Chave() = default;
        Chave(const TTErminal& aDialogo) : FDono(&aDialogo) {}
        Chave(const TMicroTerminal& aGerente) : FDono(&aGerente) {}
        explicit operator bool() const { return FDono.index() != 0; }
        bool operator==(const Chave&) const = default;
        // The key as the policy knows it (0: none).
        PoliticaSessoes::Chave Id() const {
            return std::visit(
                [](auto d) -> PoliticaSessoes::Chave {
                    if constexpr (std::is_pointer_v<decltype(d)>)
                        return reinterpret_cast<PoliticaSessoes::Chave>(d);
                    else
                        return 0;
                },
                FDono);
        }
        struct Hash {
            size_t operator()(const Chave& c) const { return std::hash<Dono>()(c.FDono); }
        };

    private:
        using Dono = std::variant<std::monostate, const TTErminal*, const TMicroTerminal*>;
        Dono FDono;
    };

    // A piece of work; each callable's name says the thread it runs on.
    struct Trabalho {
        // Runs the step on a worker; returns whether the database answered
        // it (false: it met a database failure). Calls Conclui at its end.
        std::function<bool()> executaNoTrabalhador;
        // On a worker, with the key held, instead of executaNoTrabalhador
        // for work that was given up before it started. Must not use the
        // database.
        std::function<void()> descartaNoTrabalhador;
        // Tells that the work was given up; on the watchdog thread, quick
        // (it hands what it does to the main thread).
        std::function<void()> desisteNoVigia;
        // The group (empty: none): no more than kGrupoJuntas of its pieces
        // run at once, and they take its turn (Vez) inside.
        std::string grupo;
        // When what it answers arrived, when that was before it is queued
        // (a key held at its terminal's link): its deadline counts from then.
        std::chrono::steady_clock::time_point chegada = std::chrono::steady_clock::time_point::max();
    };

    Sessoes(const TDMComanda& aPrincipal, int aMaximo,
            std::chrono::milliseconds aPrazo = std::chrono::milliseconds(5000));
    ~Sessoes();
    Sessoes(const Sessoes&) = delete;
    Sessoes& operator=(const Sessoes&) = delete;

    // Queues aTrabalho under aChave. From any thread.
    void Executa(Chave aChave, Trabalho aTrabalho);
    // The stop: from now on no work starts (what waits, and what is queued
    // later, is dropped through its descarta, without its desiste), and work
    // that runs but has not started its commit may no longer commit
    // (PodeConfirmar answers false, Conclui false); work that started its
    // commit goes on and is shown. From any thread.
    void Encerra();
    // Workers started and not closed.
    int Trabalhadores() const;
    // Workers logged in (or whose login failed) and taking work.
    int Prontos() const;
    // Workers still logging in.
    int Entrando() const;
    // The terminal of aChave answered the welcome (Saudou), or keyed
    // (Teclou): the pool grows ahead of its work until it has a worker per
    // terminal (up to the maximum; never fewer than kAdiantadas),
    // kEntradasJuntas logins at a time. One that answered the welcome and
    // has not keyed within kEsperaTecla no longer counts: a free worker it
    // leaves beyond need is closed. From any thread.
    void Saudou(Chave aChave);
    void Teclou(Chave aChave);
    int Maximo() const { return FPolitica.Maximo(); }
    // How long the destructor lets the workers end on their own before it
    // cuts their links.
    static constexpr std::chrono::milliseconds kEsperaFim{100};
    // Workers started with the pool (fewer when the maximum is lower).
    static constexpr int kAdiantadas = PoliticaSessoes::kAdiantadas;
    // Workers that may log in at once whatever the work waiting (more when
    // it would wait longer than a login takes).
    static constexpr int kEntradasJuntas = PoliticaSessoes::kEntradasJuntas;
    // Workers that may log in at once, for whatever reason.
    static constexpr int kEntradasMaximas = PoliticaSessoes::kEntradasMaximas;
    // Work ready for a session that has waited this long gets a login of
    // its own (up to the maximum), whatever the running means say.
    static constexpr std::chrono::milliseconds kEsperaMaxima = PoliticaSessoes::kEsperaMaxima;
    // How long a terminal that answered the welcome counts without keying.
    static constexpr std::chrono::seconds kEsperaTecla = PoliticaSessoes::kEsperaTecla;

    // The turn of a group inside running work: the constructor waits until
    // the pieces of the group that asked before have let it go, and raises
    // when the work is given up meanwhile (its terminal was told) or the
    // pool stops; Larga or the destructor lets it go. Outside pool work it
    // does nothing. The worker's thread only.
    class Vez {
    public:
        explicit Vez(std::string aGrupo);
        ~Vez();
        Vez(const Vez&) = delete;
        Vez& operator=(const Vez&) = delete;
        // Lets the turn go with the database answering: the group's waiting
        // work gets a full time limit from now. (Let go by the destructor,
        // it keeps its deadlines.)
        void Larga();

    private:
        void Solta(bool aRespondeu);
        Sessoes* FSessoes;
        PoliticaSessoes::Trabalho FTrabalho;
        std::string FGrupo;
    };
    // Pieces of one group handed to workers at once.
    static constexpr int kGrupoJuntas = PoliticaSessoes::kGrupoJuntas;

    // From inside running work, before it commits: false when the work was
    // given up (its terminal was told so) or the pool stopped first, and
    // then nothing may be committed; true otherwise, and the work waits for
    // its commit's outcome (Confirmou), given up at its deadline until then.
    // True outside pool work.
    static bool PodeConfirmar();
    // From inside running work, once its commit's outcome is known (the
    // commit answered, or a commit whose answer was lost found carried out):
    // false when the work was given up first (its terminal already shows
    // the error screen, though the commit was carried out); true otherwise,
    // and the work is no longer given up. True outside pool work.
    static bool Confirmou();
    // From inside running work, before it tries again what failed: waits
    // aPausa, less when the work is given up meanwhile, and says whether it
    // may try again (false once it was given up or the pool stops). False
    // outside pool work: only the pool's deadline bounds the tries.
    static bool EsperaNovaTentativa(std::chrono::milliseconds aPausa);
    // From inside running work, at its end: whether its result may be
    // shown (false: it was given up and its terminal told).
    static bool Conclui();

private:
    // A worker's place: the work handed to it (0: none), or its close.
    struct Vaga {
        std::condition_variable aviso;
        PoliticaSessoes::Trabalho trabalho = 0;
        bool descarta = false;
        bool fecha = false;
        // The worker's database links, cut by the destructor when the
        // worker still waits on them.
        TPgSQLLinkCut corte;
    };
    void Trabalhador(PoliticaSessoes::Trabalhador aTrabalhador);
    // The watchdog: gives up the work the policy names when it says to look.
    void Vigia();
    // Carries out the logins and hand-outs the policy answers at aAgora,
    // and wakes the watchdog when it is to look sooner. FTrava held.
    void Cumpre(std::chrono::steady_clock::time_point aAgora);

    const TDMComanda& FPrincipal;
    mutable std::mutex FTrava;
    PoliticaSessoes FPolitica; // guarded by FTrava
    std::condition_variable FAviso;
    std::condition_variable FAvisoVigia;
    // Wakes the work waiting for a turn, or for its next try, when work is
    // given up or the pool stops.
    std::condition_variable FAvisoTurno;
    // The callables of the work queued or running, by the policy's number.
    std::unordered_map<PoliticaSessoes::Trabalho, Trabalho> FTrabalhos;
    // One per worker started, by the policy's number.
    std::vector<std::unique_ptr<Vaga>> FVagas;
    std::vector<std::thread> FThreads;
    std::thread FVigia;
    int FVivos = 0;
    bool FFim = false; // the destructor runs: the threads end
    // When the watchdog looks next (time_point::max(): when told).
    std::chrono::steady_clock::time_point FVigiaAte = std::chrono::steady_clock::time_point::max();
    // The pool and the work the calling worker runs (null and 0 elsewhere).
    static thread_local Sessoes* FSessoesCorrente;
    static thread_local PoliticaSessoes::Trabalho FTrabalhoCorrente;
};

} // namespace app_detail
