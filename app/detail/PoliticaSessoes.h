// What the terminal sessions' pool does next: its logins, hand-outs,
// groups' turns and deadlines, decided apart from its threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace app_detail {

// What a step's requests to the database waited for their answers.
struct VoltasPasso {
    std::uint64_t quantas = 0;
    std::chrono::steady_clock::duration espera{};
};

// The decisions of the session pool (Sessoes.h), as a plain object: no
// threads, no clock, no database. It is told what happens (work queued, a
// worker logged in, a piece of work ended, a turn asked for or let go, the
// pool stopped), each time with the time it happened, and answers what to
// do next: start a login, hand a piece of work to a worker, give up the
// work past its deadline, and when to look again. The pool's threads carry
// out its answers and tell it what came of them.
//
// Work of one key (a terminal's dialog) runs one piece at a time, in the
// order queued; work of different keys side by side. A group (an order)
// has no more than kGrupoJuntas of its pieces on workers at once, the
// others waiting without a worker in the order they became ready, and one
// turn that its pieces take, in the order asked, around what must be one at
// a time. A piece has until its deadline (queued, or when what it answers
// arrived if that was earlier, plus the time limit) to be carried out; past
// it, waiting, running without having started its commit, or waiting for
// its commit's outcome (the commit's answer, or the look over a new link
// that tells whether a commit whose answer was lost was carried out), it is
// given up, and so is the work of its key queued behind it. Work given up
// while it waits for its commit's outcome has its worker's links cut: what
// it waits for would answer too late to be shown, and its session holds its
// key's next work. Once the outcome is known (Confirmou) the piece is no
// longer given up: what it stored is shown. A turn let go with
// the database answering (or a piece of the group that ended so) gives the
// group's waiting work a full time limit from then. A key's piece never has
// an earlier deadline than the key's piece before it (it waited behind it),
// and one whose deadline has passed as it is queued is given up at once.
//
// Logins: min(maximum, kAdiantadas) at once at the start; then, no more
// than kEntradasMaximas at once and never past the maximum, one while fewer
// than kEntradasJuntas log in and either the terminals foreseen have no
// session each yet, or no session is free (one ahead of need when none
// logs in, one for work waiting); beyond kEntradasJuntas only for work
// waiting that no login under way will take, when it would wait longer
// than a login takes (by the running means of a step and of a login), or
// past kEsperaMaxima (or a login's mean, when shorter). A login that fails
// is no login for the mean, and from then on none starts until the
// database answers again (a login or a step): while it is away every login
// would fail too, and the work goes to the sessions there are, whose steps
// connect again themselves. Work goes to the worker freed last; a worker
// that has run no step comes after every other.
//
// Steps at once: no more than a bound run at once, whatever the sessions
// logged in. Once the database has more to do than it can do at once (its
// processors, its disk), each request is answered later the more run
// beside it, and more at once only make every step slower without getting
// more done: a crowd that keys together waits longer for its screens. The
// bound follows TCP Vegas's rule for a congestion window (Brakmo and
// Peterson), with steps for packets and the database for the path: the
// requests queued at the database are estimated as the steps that ran at
// once times the share of a round trip spent beyond the least one
// (expected against actual rate), and the bound moves to keep that queue
// between two thresholds, doubling at first as Vegas's slow start does.
// The choices, each with its number:
//   - a window is as many steps as the bound, kJanela (8) at least; its
//     round trip is the median of its steps' (each step's mean), so that
//     neither one held up by a lock nor one that met an idle database is
//     taken for what the database does;
//   - the least round trip is the least window median of this period of
//     kMemoriaVolta (30 s) and of the one before: a database that has come
//     to answer later for good (another network path, a busier server) is
//     forgotten as a crowd of the program's own after 30 to 60 s;
//   - queued = the mean of the steps running as each step of the window
//     ended × (1 − least / median);
//   - above kFilaMaxima (6) queued, the bound comes down to one fewer than
//     ran (rounded up), not than it allowed: it comes down only while more
//     than six steps run, so never below five (and not at all under a
//     maximum of six or less), which is why it has no floor of its own;
//   - below kFilaMinima (3) queued, and only when work waited for the bound
//     in that window, it goes up: doubling until it has first come down,
//     then by one; never above the maximum;
//   - it starts at kJuntosInicio (8), where the least round trip is
//     learned. A database far away answers late however many run: the
//     bound then grows to the maximum;
//   - a step that has run four mean steps (kEsperaMaxima at least) no
//     longer counts toward the bound: it waits for something other than
//     the database's processors (a lock, its order's turn, the main
//     thread), and the work behind it does not wait for it;
//   - a window whose median round trip is nothing, a step with no round
//     trip and a step ended on a database failure say nothing.
//
// Terminals foreseen: those that have keyed (Teclou), and those that
// answered the welcome (Saudou) for kEsperaTecla after it, so that the
// sessions of a crowd that has just connected are logged in before its
// first keys, not in front of them. A terminal that has not keyed by then
// no longer counts, and a free session it leaves beyond the terminals
// foreseen (and beyond kAdiantadas) is closed: a client that only answers
// the welcome keeps no session of its own.
//
// Not thread-safe: the pool calls it under its lock.
class PoliticaSessoes {
public:
    using Tempo = std::chrono::steady_clock::time_point;
    using Duracao = std::chrono::steady_clock::duration;
    // Whose work: one key's work runs one piece at a time.
    using Chave = std::uintptr_t;
    // A piece of work, numbered from 1 (0: none).
    using Trabalho = std::uint64_t;
    // A worker, numbered from 0 in the order its login was started.
    using Trabalhador = int;

    static constexpr int kAdiantadas = 4;
    static constexpr int kEntradasJuntas = 2;
    static constexpr int kEntradasMaximas = 8;
    static constexpr int kGrupoJuntas = 2;
    static constexpr std::chrono::milliseconds kEsperaMaxima{80};
    // How long a terminal that answered the welcome counts as foreseen
    // without keying.
    static constexpr std::chrono::seconds kEsperaTecla{5};
    // Deadlines are looked at no sooner than this after the last look.
    static constexpr std::chrono::milliseconds kFolgaVigia{50};
    // The bound on steps at once (see above).
    static constexpr int kJuntosInicio = 8;
    static constexpr int kJanela = 8;
    static constexpr double kFilaMinima = 3;
    static constexpr double kFilaMaxima = 6;
    static constexpr std::chrono::seconds kMemoriaVolta{30};
    using Voltas = VoltasPasso;

    PoliticaSessoes(int aMaximo, Duracao aPrazo);

    // ---- what happens
    // Work queued under aChave (of group aGrupo, empty: none); once the
    // pool is stopped it is only handed out to be dropped. aChegada: when
    // what it answers arrived (a key that waited at the terminal's link
    // behind the key before it), if before aAgora.
    Trabalho Chega(Chave aChave, std::string aGrupo, Tempo aAgora, Tempo aChegada = Tempo::max());
    // A worker logged in, taking aLogin, and takes work.
    void Entrou(Trabalhador aTrabalhador, Duracao aLogin);
    // A worker's login failed; it takes work all the same (its steps
    // connect again).
    void NaoEntrou(Trabalhador aTrabalhador);
    // The work handed to the worker ended, aRespondeu: with the database
    // answering; the worker takes work again.
    // aVoltas: its round trips to the database.
    void Terminou(Trabalhador aTrabalhador, bool aRespondeu, Duracao aPasso, Tempo aAgora,
                  Voltas aVoltas = {});
    // The terminal aTerminal answered the welcome: foreseen until
    // kEsperaTecla from aAgora unless it keys meanwhile.
    void Saudou(Chave aTerminal, Tempo aAgora);
    // The terminal aTerminal keyed: foreseen from now on.
    void Teclou(Chave aTerminal);
    // The pool stops: no login starts and no work runs from now (what waits
    // or comes is handed out only to be dropped, its terminal not told),
    // work that has not started its commit may not commit, and work
    // waiting for a turn stops waiting. Work that started its commit goes
    // on, no longer given up.
    void Encerra();
    // Running work is about to commit: false when it was given up (or the
    // pool stopped first); true otherwise, and it waits for its commit's
    // outcome until its deadline (again, for a step's second commit).
    bool PodeConfirmar(Trabalho aTrabalho);
    // The outcome of the commit of running work is known: false when it was
    // given up first (its terminal shows the error screen, though the
    // commit was carried out); true otherwise, and it is no longer given up.
    bool Confirmou(Trabalho aTrabalho);
    // Running work ended: whether its result may be shown.
    bool Conclui(Trabalho aTrabalho);
    // Whether the work was given up (its terminal told, or it is dropped).
    bool Desistiu(Trabalho aTrabalho) const;

    // ---- a group's turn, asked for by running work
    enum class Vez { Tem, Espera, Perdeu };
    Vez PedeVez(Trabalho aTrabalho, const std::string& aGrupo);
    // While it waits: Perdeu once it was given up (it leaves the turn).
    Vez OlhaVez(Trabalho aTrabalho, const std::string& aGrupo);
    void LargaVez(Trabalho aTrabalho, const std::string& aGrupo, bool aRespondeu, Tempo aAgora);

    // ---- what to do
    struct Passo {
        enum Tipo { Nada, Inicia, Entrega, Fecha };
        Tipo tipo = Nada;
        Trabalhador trabalhador = -1; // the worker to start, hand to, or close
        Trabalho trabalho = 0;
        bool descarta = false; // the work was given up: the worker drops it
    };
    // The next login or hand-out at aAgora (asked again until Nada).
    Passo Proximo(Tempo aAgora);
    // The work to give up at aAgora, whose terminals are to be told, in the
    // order it was queued.
    std::vector<Trabalho> Desistencias(Tempo aAgora);
    // The workers whose links are to be cut now (their work was given up
    // while it waited for its commit's outcome), each once.
    std::vector<Trabalhador> Cortes();
    // When Desistencias or Proximo may have something more to do without
    // anything happening (time_point::max(): not before something does).
    Tempo ProximaOlhada(Tempo aAgora) const;

    // ---- state
    // Workers started and not closed.
    int Trabalhadores() const { return FIniciados - FFechados; }
    int Entrando() const { return FEntrando; }
    // Steps that may run at once now.
    int Juntos() const { return FJuntos; }
    int Maximo() const { return FMaximo; }

private:
    // Confirmando: its commit's outcome not known yet (still given up past
    // its deadline); Confirmada: known.
    enum class Fase { Esperando, Executando, Confirmando, Confirmada, Desistida, Feita };
    struct Peca {
        Chave chave;
        std::string grupo;
        Tempo prazo;
        Fase fase = Fase::Esperando;
        bool iniciada = false; // handed to be run, not dropped
    };
    struct Fila {
        std::deque<Trabalho> trabalhos;
        Trabalho corrente = 0;
    };
    struct Grupo {
        int executando = 0;
        std::deque<Chave> espera;
    };
    struct Turno {
        Trabalho dono = 0;
        std::deque<Trabalho> espera;
    };
    struct Pronta {
        Chave chave;
        Tempo desde;
    };

    // Whether a piece in that phase is given up past its deadline.
    static bool Vigiada(Fase aFase);
    // The key's next work may start unless its group has its pieces out.
    void Libera(Chave aChave, Tempo aAgora);
    void LiberaGrupo(const std::string& aGrupo, bool aRespondeu, Tempo aAgora);
    // The group's waiting work gets a full time limit from aAgora.
    void Adia(const std::string& aGrupo, Tempo aAgora);
    bool PodeIniciar(Tempo aAgora) const;
    // The terminals foreseen, no more than the maximum.
    int Previstas() const;
    // Terminals that answered the welcome kEsperaTecla ago without keying
    // no longer count; the sessions they leave beyond need are to close.
    void Esquece(Tempo aAgora);
    Duracao EsperaMaxima() const;
    // A step running this long no longer counts toward the bound.
    Duracao Demorado() const;
    // The steps running at aAgora that count toward the bound; with
    // aProxima, the earliest moment one of them stops counting (left as it
    // was when none does).
    int Executando(Tempo aAgora, Tempo* aProxima = nullptr) const;
    // Ready work waiting past EsperaMaxima at aAgora; with aProxima, when
    // the next one will be (time_point::max(): none).
    int Atrasadas(Tempo aAgora, Tempo* aProxima = nullptr) const;
    static void Media(double& aMedia, Duracao aTempo);
    // A window of steps has ended: the bound follows its round trips.
    void Ajusta(Tempo aAgora);

    const int FMaximo;
    const Duracao FPrazo;
    Trabalho FUltimo = 0;
    std::unordered_map<Trabalho, Peca> FPecas;
    std::unordered_map<Chave, Fila> FFilas;
    std::unordered_map<std::string, Grupo> FGrupos;
    std::unordered_map<std::string, Turno> FTurnos;
    // Keys whose next work waits for a free worker, in the order they
    // became ready.
    std::deque<Pronta> FProntas;
    // The free workers, the one freed last at the back.
    std::vector<Trabalhador> FLivres;
    // Per worker: the work in its hands (0: none) and since when, and
    // whether it has run a step.
    std::vector<Trabalho> FEmMaos;
    std::vector<Tempo> FDesde;
    std::vector<bool> FUsado;
    // Given up, their terminals not told yet.
    std::vector<Trabalho> FAvisar;
    // Workers whose links are to be cut (Cortes).
    std::vector<Trabalhador> FCortar;
    // Per key, the deadline of its last piece that ended without being
    // given up: the floor of the next one's.
    std::unordered_map<Chave, Tempo> FUltimoPrazo;
    int FIniciados = 0;
    int FFechados = 0;
    int FEntrando = 0;
    // Terminals that keyed, and those that answered the welcome (since
    // when) and have not keyed.
    std::unordered_set<Chave> FTeclaram;
    std::unordered_map<Chave, Tempo> FSaudaram;
    // Terminals stopped counting: free sessions beyond need are closed.
    bool FReduz = false;
    // The last login failed, and nothing has answered since.
    bool FSemBanco = false;
    // Running means, in seconds (negative: none yet).
    double FMediaPasso = -1;
    double FMediaEntrada = -1;
    bool FEncerrada = false;
    Tempo FUltimaOlhada{};
    // Steps at once: the bound, and whether it has come down yet.
    int FJuntos;
    bool FReduziu = false;
    // The window: per step, its mean round trip (seconds), and the steps
    // running as it ended, summed; whether work waited for the bound.
    std::vector<double> FJanelaVoltas;
    double FJanelaJuntos = 0;
    bool FJanelaCheia = false;
    // The least window median of this period of kMemoriaVolta and of the
    // one before (negative: none), and when this one began.
    double FMenorVolta = -1;
    double FMenorVoltaAntes = -1;
    Tempo FMenorDesde{};
};

} // namespace app_detail
