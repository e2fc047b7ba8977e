// The workers that run the terminals' dialog steps, each on a database
// session of its own; one terminal's steps run one at a time, in order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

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
// A few workers (kAdiantadas) start with the pool; one more is started
// whenever work waits and none is free, and ahead of need when the last free
// one takes work, up to the maximum, so a few terminals hold few database
// sessions and a step seldom waits for a login. Logins are costly for the
// database while they run: beyond kEntradasJuntas at once, one more starts
// only when the work waiting would wait longer than a login takes (by the
// pool's running means of both), so a burst of quick steps is served by the
// sessions that are ready instead of setting off a login per step. The
// means only know the steps that ended: work that has waited for a session
// longer than kEsperaMaxima (or than a login takes, when that is shorter)
// gets a login of its own whatever they say (the watchdog looks), so a step
// behind sessions held by slow steps waits little more than it would for a
// login of its own. Whatever the reason, no more than kEntradasMaximas log
// in at once: past that, logins only slow each other (the database starts
// a process for each), and a pool allowed many sessions would otherwise
// answer a burst of waiting work with a login per piece, all of them late.
// The terminal manager tells the pool how many terminals have keyed
// (Preve): the pool logs in, kEntradasJuntas at a time and with no work
// waiting, until it holds a session per terminal (up to the maximum), so
// the sessions are ready by the time those terminals open tables rather
// than logging in behind the steps that need them. A new worker connects
// its session before taking work (a failure is only logged: the dialog's
// step connects again, and shows the error screen while the database is
// away).
// Work goes to the worker freed last (a worker that has run no step yet
// comes after every other): its session has the statements of the last
// steps prepared and the catalogue's answers kept, so a terminal keying
// alone stays on one session, and the sessions that are not needed stay
// idle.
//
// Deadlines: each piece of work has until its deadline (the time it was
// queued plus the pool's time limit, the command time-out) to be carried
// out. Work still waiting then, or still running without having started
// its commit (PodeConfirmar), is given up: its Desiste runs at once (on the
// pool's watchdog thread: it tells the terminal), and it never runs, or its
// result is dropped (Conclui says so). A database that does not answer
// thus never leaves a terminal without a screen longer than the time limit,
// however many terminals wait for the sessions. The work queued under a key
// behind a piece that was given up is given up with it (or as it is queued):
// it would wait for that piece's session, still held by a database that does
// not answer, until a deadline of its own, one key after the other.
//
// Groups: work may name a group (an order). What must be one at a time
// on the order (a line's transaction) takes the group's turn inside the
// work (Vez), in the order asked, and holds it only that long (from its
// lock to its commit going out): the step's other statements, its screen
// and its ticket run beside the next line's transaction. Waiting for the turn holds a session, so no more
// than kGrupoJuntas pieces of a group are handed to workers at once (one in its turn, the next ready to take
// it); the others wait without a worker, in the order they became ready. Waiting in the program, not in the
// database's lock, keeps the wait off the statements' time-out. Each turn
// let go with the database answering (and each piece of the group that
// ends with the database answering) moves the deadlines of the group's
// waiting work on to a full time limit from then: waiting one's turn while
// the database answers is no outage; a group whose turn stops getting
// answers lets its waiting work reach its deadlines.
//
// Life cycle: made and freed on the main thread. The destructor drops the
// work that has not started, waits for the work that runs and frees every
// session; while it waits it runs the calls the workers hand to the main
// thread, so a worker waiting for one is never left hanging.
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
    // Workers started so far.
    int Trabalhadores() const;
    // Workers logged in (or whose login failed) and taking work.
    int Prontos() const;
    // Workers still logging in.
    int Entrando() const;
    // aTerminais terminals have keyed: the pool grows ahead of their
    // work until it has as many workers (up to the maximum; never fewer
    // than kAdiantadas), kEntradasJuntas logins at a time. From any thread.
    void Preve(int aTerminais);
    int Maximo() const { return FMaximo; }
    // Workers started with the pool (fewer when the maximum is lower).
    static constexpr int kAdiantadas = 4;
    // Workers that may log in at once whatever the work waiting (more when
    // it would wait longer than a login takes).
    static constexpr int kEntradasJuntas = 2;
    // Workers that may log in at once, for whatever reason.
    static constexpr int kEntradasMaximas = 8;
    // Work ready for a session that has waited this long gets a login of
    // its own (up to the maximum), whatever the running means say.
    static constexpr std::chrono::milliseconds kEsperaMaxima{80};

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
        std::string FGrupo;
    };
    // Pieces of one group handed to workers at once.
    static constexpr int kGrupoJuntas = 2;

    // From inside running work, before it commits: false when the work was
    // given up (its terminal was told so), and then nothing may be
    // committed; true from then on, and the work is no longer given up.
    // True outside pool work.
    static bool PodeConfirmar();
    // From inside running work, at its end: whether its result may be
    // shown (false: it was given up and its terminal told).
    static bool Conclui();

private:
    enum Fase : int { Esperando, Executando, Confirmando, Desistida, Feita };
    struct Estado {
        std::atomic<int> fase{Esperando};
        std::chrono::steady_clock::time_point prazo; // guarded by FTrava
        std::function<void()> desisteNoVigia;
    };
    struct Item {
        Trabalho trabalho;
        std::shared_ptr<Estado> estado;
    };
    // A key whose next work waits for a free worker, since when.
    struct Espera {
        Chave chave;
        std::chrono::steady_clock::time_point desde;
    };
    struct Fila {
        std::deque<Item> trabalhos;
        bool emExecucao = false;
        std::shared_ptr<Estado> corrente; // the running work's
    };
    struct Grupo {
        int executando = 0;       // its pieces handed to workers
        std::deque<Chave> espera; // keys whose next work waits for a worker of the group
    };
    // A group's turn inside the work (Vez).
    struct Turno {
        Estado* dono = nullptr;     // the work that holds it
        std::deque<Estado*> espera; // the work waiting for it, in the order asked
    };
    // A free worker waiting for a key handed to it.
    struct Livre {
        std::condition_variable aviso;
        Chave chave;
    };
    void Trabalhador();
    // The watchdog: gives up the work whose deadline passed.
    void Vigia();
    // Whether one more worker may start now (see the .cpp). FTrava held.
    bool PodeIniciar(std::chrono::steady_clock::time_point aAgora) const;
    // How long ready work may wait for a session before a login of its
    // own starts. FTrava held.
    std::chrono::steady_clock::duration EsperaMaxima() const;
    // Ready work that has waited past EsperaMaxima at aAgora; with aProxima,
    // when the next one will have (time_point::max(): none). FTrava held.
    int Atrasadas(std::chrono::steady_clock::time_point aAgora,
                  std::chrono::steady_clock::time_point* aProxima = nullptr) const;
    // Adds aTempo to a running mean of seconds (negative: none yet).
    static void Media(double& aMedia, std::chrono::steady_clock::duration aTempo);
    // Starts one more worker; FTrava held.
    void Inicia();
    // Starts the logins Preve asked for that may start now. FTrava held.
    void Adianta();
    // The key's next work may start (unless its group's turn is another's):
    // hands it to a free worker (with aEntrega) or queues it as ready.
    // FTrava held.
    void Pronta(Chave aChave, bool aEntrega);
    void Entrega(Chave aChave, bool aEntrega);
    // The key's work of group aGrupo ended; aRespondeu: with the database
    // answering. FTrava held.
    void LiberaGrupo(const std::string& aGrupo, bool aRespondeu);
    // The database answers the group's work: its waiting work gets a full
    // time limit from now. FTrava held.
    void AdiaGrupo(const std::string& aGrupo);

    const TDMComanda& FPrincipal;
    const int FMaximo;
    const std::chrono::milliseconds FPrazo;
    mutable std::mutex FTrava;
    std::condition_variable FAviso;
    std::condition_variable FAvisoVigia;
    std::unordered_map<Chave, Fila, Chave::Hash> FFilas;
    std::unordered_map<std::string, Grupo> FGrupos;
    std::unordered_map<std::string, Turno> FTurnos;
    // Wakes the work waiting for a turn.
    std::condition_variable FAvisoTurno;
    // Keys whose next work may start while no worker is free, in the order
    // they became ready.
    std::deque<Espera> FProntas;
    // Work given up as it was queued, whose terminal the watchdog tells.
    std::vector<std::shared_ptr<Estado>> FAvisos;
    std::vector<std::thread> FThreads;
    std::thread FVigia;
    // The free workers, the one freed last at the back.
    std::vector<Livre*> FLivres;
    int FVivos = 0;
    int FEntrando = 0;  // workers started that are still logging in
    int FPrevistas = 0; // the workers Preve asked for
    // Running means, in seconds, of a step's time on its worker and of a
    // worker's login (negative: none yet).
    double FMediaPasso = -1;
    double FMediaEntrada = -1;
    bool FParar = false;
    bool FEncerrada = false;     // Encerra was called
    bool FVigiaSemPrazo = false; // the watchdog waits with no deadline to watch
    // When the watchdog looks next (time_point::max(): when told).
    std::chrono::steady_clock::time_point FVigiaAte = std::chrono::steady_clock::time_point::max();
    // The state of the work the calling worker runs (null elsewhere).
    static thread_local Estado* FEstadoCorrente;
    static thread_local Sessoes* FSessoesCorrente;
};

} // namespace app_detail
