// The session pool's decisions, case by case in milliseconds: logins,
// hand-outs and deadlines, with no threads, no database and no waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <ostream>
#include <queue>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/detail/PoliticaSessoes.h"

using app_detail::PoliticaSessoes;

namespace {

using std::chrono::milliseconds;
const PoliticaSessoes::Tempo kInicio{std::chrono::hours(1)};

// One line of a case: at `ms` from the start, `acao` happens, and the
// policy's answers are `espera`, in order, space apart:
//   I<w>            a login starts, worker w
//   E<w>:<t>        work t goes to worker w (E<w>:<t>x: to be dropped)
//   F<w>            worker w is closed
//   D<t>            work t is given up (its terminal told)
//   C<w>            worker w's links are cut (after the D's of that look)
//   sim / nao       PodeConfirmar's, Confirmou's or Conclui's answer
//   tem / espera / perdeu   the turn's
// Actions (keys and groups are words; work is numbered from 1 as queued):
//   inicio                  the pool starts
//   chega <key> [<group>] [@<ms>]   work queued (@: what it answers arrived
//                           at <ms>, a key held at its terminal's link)
//   entrou <w> [<ms>]       worker w logged in (taking 20 ms by default)
//   naoentrou <w>           worker w's login failed
//   termina <w> [<ms>]      worker w's work ended, the database answering
//                           (taking 1 ms by default)
//   falha <w>               worker w's work ended on a database failure
//   saudou <key>...         terminals answered the welcome
//   teclou <key>...         terminals keyed
//   olha                    the watchdog looks (Desistencias, then Proximo)
//   confirma <t> / confirmou <t> / conclui <t>
//   vez <t> <group> / olhavez <t> <group>
//   larga <t> <group> [falha]   the turn let go, the database answering
//                               (with falha: failing)
//   encerra
// After every action but the questions, Proximo is asked until it has
// nothing more (as the pool's threads do).
struct Linha {
    int ms;
    const char* acao;
    const char* espera;
};

struct Caso {
    const char* nome;
    int maximo;
    std::vector<Linha> linhas;
    int prazo = 5000;
};

void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.nome;
}

class Roteiro {
public:
    Roteiro(int aMaximo, int aPrazo) : FPolitica(aMaximo, milliseconds(aPrazo)) {}

    std::string Faz(int aMs, const std::string& aAcao) {
        const PoliticaSessoes::Tempo agora = kInicio + milliseconds(aMs);
        std::istringstream in(aAcao);
        std::string verbo, a, b, c;
        in >> verbo >> a >> b >> c;
        std::vector<std::string> saida;
        const auto numero = [](const std::string& s, int padrao) {
            return s.empty() ? padrao : std::stoi(s);
        };
        if (verbo == "chega") {
            auto chegada = PoliticaSessoes::Tempo::max();
            for (std::string* s : {&b, &c})
                if (!s->empty() && s->front() == '@') {
                    chegada = kInicio + milliseconds(std::stoi(s->substr(1)));
                    s->clear();
                }
            FPolitica.Chega(Chave(a), b, agora, chegada);
        } else if (verbo == "entrou") {
            FPolitica.Entrou(std::stoi(a), milliseconds(numero(b, 20)));
        } else if (verbo == "naoentrou") {
            FPolitica.NaoEntrou(std::stoi(a));
        } else if (verbo == "termina" || verbo == "falha") {
            FPolitica.Terminou(std::stoi(a), verbo == "termina", milliseconds(numero(b, 1)), agora);
        } else if (verbo == "saudou" || verbo == "teclou") {
            std::istringstream terminais(aAcao.substr(verbo.size()));
            for (std::string nome; terminais >> nome;)
                if (verbo == "saudou")
                    FPolitica.Saudou(Chave(nome), agora);
                else
                    FPolitica.Teclou(Chave(nome));
        } else if (verbo == "olha") {
            for (auto t : FPolitica.Desistencias(agora))
                saida.push_back("D" + std::to_string(t));
            for (auto w : FPolitica.Cortes())
                saida.push_back("C" + std::to_string(w));
        } else if (verbo == "confirma") {
            return FPolitica.PodeConfirmar(std::stoull(a)) ? "sim" : "nao";
        } else if (verbo == "confirmou") {
            return FPolitica.Confirmou(std::stoull(a)) ? "sim" : "nao";
        } else if (verbo == "conclui") {
            return FPolitica.Conclui(std::stoull(a)) ? "sim" : "nao";
        } else if (verbo == "vez" || verbo == "olhavez") {
            const auto v =
                verbo == "vez" ? FPolitica.PedeVez(std::stoull(a), b) : FPolitica.OlhaVez(std::stoull(a), b);
            return v == PoliticaSessoes::Vez::Tem      ? "tem"
                   : v == PoliticaSessoes::Vez::Espera ? "espera"
                                                       : "perdeu";
        } else if (verbo == "larga") {
            FPolitica.LargaVez(std::stoull(a), b, c != "falha", agora);
        } else if (verbo == "encerra") {
            FPolitica.Encerra();
        } else if (verbo != "inicio") {
            ADD_FAILURE() << "unknown action " << aAcao;
        }
        for (;;) {
            const auto p = FPolitica.Proximo(agora);
            if (p.tipo == PoliticaSessoes::Passo::Nada) break;
            if (p.tipo == PoliticaSessoes::Passo::Inicia)
                saida.push_back("I" + std::to_string(p.trabalhador));
            else if (p.tipo == PoliticaSessoes::Passo::Fecha)
                saida.push_back("F" + std::to_string(p.trabalhador));
            else
                saida.push_back("E" + std::to_string(p.trabalhador) + ":" + std::to_string(p.trabalho) +
                                (p.descarta ? "x" : ""));
        }
        std::string texto;
        for (const auto& s : saida)
            texto += (texto.empty() ? "" : " ") + s;
        return texto;
    }
    PoliticaSessoes& Politica() { return FPolitica; }

private:
    PoliticaSessoes::Chave Chave(const std::string& aNome) {
        const auto it = FChaves.emplace(aNome, FChaves.size() + 1).first;
        return it->second;
    }
    PoliticaSessoes FPolitica;
    std::map<std::string, PoliticaSessoes::Chave> FChaves;
};

class Politica : public ::testing::TestWithParam<Caso> {};

TEST_P(Politica, AnswersAsTheCaseSays) {
    const Caso& c = GetParam();
    Roteiro r(c.maximo, c.prazo);
    for (const Linha& l : c.linhas)
        EXPECT_EQ(r.Faz(l.ms, l.acao), l.espera) << "at " << l.ms << " ms: " << l.acao;
}

std::string Nome(const ::testing::TestParamInfo<Caso>& i) {
    return i.param.nome;
}

// Four sessions started and logged in, none used yet.
std::vector<Linha> Prontas(std::vector<Linha> aDepois) {
    std::vector<Linha> l = {{0, "inicio", "I0 I1 I2 I3"},
                            {0, "entrou 0", ""},
                            {0, "entrou 1", ""},
                            {0, "entrou 2", ""},
                            {0, "entrou 3", ""}};
    l.insert(l.end(), aDepois.begin(), aDepois.end());
    return l;
}

// ---- logins
const Caso kEntradas[] = {
    {"FourStartWithThePool", 32, {{0, "inicio", "I0 I1 I2 I3"}}},
    {"NoMoreThanTheMaximumAtStart", 2, {{0, "inicio", "I0 I1"}, {0, "entrou 0", ""}, {0, "entrou 1", ""}}},
    {"TerminalsThatKeyedGetTheirsTwoAtATime", 32,
     Prontas({{0, "teclou a b c d e f g", "I4 I5"},
              {30, "entrou 4", "I6"},
              {35, "entrou 5", ""},
              {60, "entrou 6", ""},
              // The same terminals again: nothing more.
              {70, "teclou a b c", ""}})},
    {"TerminalsForeseenNoMoreThanTheMaximum", 5,
     Prontas({{0, "teclou a b c d e f g h i j k l", "I4"}, {30, "entrou 4", ""}})},
    {"TheLastFreeSessionTakingWorkHasTheNextLogInAhead", 32,
     Prontas({{0, "chega a", "E0:1"},
              {0, "chega b", "E1:2"},
              {0, "chega c", "E2:3"},
              {0, "chega d", "E3:4 I4"},
              {30, "entrou 4", ""}})},
    {"AQuickBurstIsLeftToTheSessionsThatAreReady", 32,
     Prontas({{0, "chega a", "E0:1"},
              {0, "chega b", "E1:2"},
              {0, "chega c", "E2:3"},
              {0, "chega d", "E3:4 I4"},
              {0, "chega e", "I5"},
              {0, "chega f", ""},
              {0, "chega g", ""},
              {1, "termina 0", "E0:5"},
              {1, "termina 1", "E1:6"},
              {1, "termina 2", "E2:7"}})},
    {"SlowStepsWaitingLongerThanALoginGetMoreAtOnce", 32,
     Prontas({// Steps of 400 ms, logins of 20 ms.
              {0, "chega a", "E0:1"},
              {400, "termina 0 400", ""},
              {400, "chega a", "E0:2"},
              {400, "chega b", "E1:3"},
              {400, "chega c", "E2:4"},
              {400, "chega d", "E3:5 I4"},
              {400, "chega e", "I5"},
              // The two logins under way take e and f when they end.
              {400, "chega f", ""},
              {400, "chega g", "I6"},
              {400, "chega h", "I7"}})},
    {"WorkPastTheBoundGetsALoginOfItsOwnAndNoMoreThanEightLogInAtOnce", 64,
     Prontas({{0, "chega a", "E0:1"},
              {0, "chega b", "E1:2"},
              {0, "chega c", "E2:3"},
              {0, "chega d", "E3:4 I4"},
              {0, "chega e", "I5"},
              {0, "chega f", ""},
              {0, "chega g", ""},
              {0, "chega h", ""},
              {0, "chega i", ""},
              {0, "chega j", ""},
              {0, "chega k", ""},
              {0, "chega l", ""},
              {0, "chega m", ""},
              {0, "chega n", ""},
              // Ten waiting; the logins' mean (20 ms) is the bound.
              {19, "olha", ""},
              {20, "olha", "I6 I7 I8 I9 I10 I11"},
              // A login ends: the oldest waiting work takes its session,
              // and one more may log in.
              {40, "entrou 4", "E4:5 I12"},
              {40, "olha", ""}})},
    {"TerminalsThatAnsweredTheWelcomeGetTheirsTwoAtATimeBeforeTheyKey", 32,
     Prontas({{0, "saudou a b c d e f", "I4 I5"},
              {30, "entrou 4", ""},
              {35, "entrou 5", ""},
              // Keying adds nothing for a terminal already counted.
              {40, "teclou a b", ""}})},
    {"ATerminalThatAnsweredTheWelcomeAndNeverKeyedKeepsNoSession", 32,
     Prontas({{0, "saudou a b c d e f g h", "I4 I5"},
              {30, "entrou 4", "I6"},
              {35, "entrou 5", "I7"},
              {60, "entrou 6", ""},
              {65, "entrou 7", ""},
              {1000, "teclou a b c d e", ""},
              // f, g and h have not keyed: their sessions close, the ones
              // never used first; the terminals that keyed keep theirs.
              {4999, "olha", ""},
              {5000, "olha", "F7 F6 F5"},
              {6000, "chega a", "E0:1"},
              {6000, "chega b", "E1:2"},
              {6000, "chega c", "E2:3"},
              {6000, "chega d", "E3:4"},
              {6000, "chega e", "E4:5 I8"}})},
    {"ASessionLeftBeyondNeedClosesOnlyOnceFreeWithNoWorkWaiting", 5,
     Prontas({{0, "saudou a b c d e", "I4"},
              {20, "entrou 4", ""},
              {100, "chega p", "E0:1"},
              {100, "chega q", "E1:2"},
              {100, "chega r", "E2:3"},
              {100, "chega s", "E3:4"},
              {100, "chega t", "E4:5"},
              {100, "chega u", ""},
              {5000, "olha", ""},
              {5001, "termina 0", "E0:6"},
              // One free session is kept (with none free the next logs in).
              {5002, "termina 1", ""},
              {5003, "termina 2", "F1"},
              {5004, "termina 3", ""}})},
    // A login that fails (here after 3 s) is no login for the mean: the
    // bound on waiting stays the logins' 20 ms, not the 80 ms the failure
    // would have made it.
    {"AFailedLoginLeavesTheLoginMeanAsItWas", 32,
     Prontas({{0, "teclou a b c d e", "I4"},
              {3000, "naoentrou 4", ""},
              {3000, "chega a", "E0:1"},
              {3001, "termina 0", ""},
              {3010, "chega b", "E0:2"},
              {3010, "chega c", "E1:3"},
              {3010, "chega d", "E2:4"},
              {3010, "chega e", "E3:5"},
              {3010, "chega f", "E4:6 I5"},
              {3010, "chega g", "I6"},
              {3010, "chega h", ""},
              {3010, "chega i", ""},
              {3010, "chega j", ""},
              {3010, "chega k", ""},
              {3029, "olha", ""},
              {3030, "olha", "I7 I8 I9"}})},
    // While logins fail the database is away: no login is tried again
    // (each would only fail, and hold up the database as it comes back),
    // the work goes to the sessions there are and is given up at its
    // deadline, and the first step the database answers lets logins start
    // again.
    {"AfterAFailedLoginNoneStartsUntilTheDatabaseAnswers", 32,
     Prontas({{0, "teclou a b c d e f g", "I4 I5"},
              {1000, "naoentrou 4", ""},
              {1000, "naoentrou 5", ""},
              {1000, "chega a", "E0:1"},
              {1000, "chega b", "E1:2"},
              {1000, "chega c", "E2:3"},
              {1000, "chega d", "E3:4"},
              {1000, "chega e", "E4:5"},
              {1000, "chega f", "E5:6"},
              {1000, "chega g", ""},
              {1200, "olha", ""},
              {6000, "olha", "D1 D2 D3 D4 D5 D6 D7"},
              {6001, "falha 1", "E1:7x"},
              {6002, "falha 1", ""},
              {6003, "termina 0", "I6"}})},
    {"NoLoginOnceStopped", 32,
     Prontas({{0, "encerra", ""}, {0, "teclou a b c d e f", ""}, {0, "chega a", "E0:1x"}})},
};
INSTANTIATE_TEST_SUITE_P(Logins, Politica, ::testing::ValuesIn(kEntradas), Nome);

// ---- hand-outs
const Caso kEntregas[] = {
    {"WorkGoesToTheSessionFreedLast", 32,
     Prontas({{0, "chega a", "E0:1"},
              {0, "chega b", "E1:2"},
              {5, "termina 1", ""},
              {6, "termina 0", ""},
              {7, "chega c", "E0:3"},
              {8, "termina 0", ""},
              {9, "chega d", "E0:4"}})},
    {"ASessionThatRanNoStepComesAfterEveryOther", 32,
     Prontas({{0, "chega a", "E0:1"}, {1, "termina 0", ""}, {2, "chega b", "E0:2"}, {2, "chega c", "E1:3"}})},
    {"OneKeysWorkRunsOneAtATimeInOrder", 32,
     Prontas({{0, "chega a", "E0:1"},
              {0, "chega a", ""},
              {0, "chega a", ""},
              {0, "chega b", "E1:4"},
              {5, "termina 0", "E0:2"},
              {6, "termina 0", "E0:3"}})},
    {"AGroupHasTwoPiecesOnSessionsTheOthersWaitInOrder", 32,
     Prontas({{0, "chega a pedido1", "E0:1"},
              {0, "chega b pedido1", "E1:2"},
              {0, "chega c pedido1", ""},
              {0, "chega d pedido1", ""},
              {0, "chega e pedido2", "E2:5"},
              {5, "termina 1", "E1:3"},
              {6, "termina 0", "E0:4"}})},
    {"AGroupsTurnGoesInTheOrderAskedAndIsLetGoAtTheCommit", 32,
     Prontas({{0, "chega a pedido1", "E0:1"},
              {0, "chega b pedido1", "E1:2"},
              {1, "vez 2 pedido1", "tem"},
              {1, "vez 1 pedido1", "espera"},
              {2, "olhavez 1 pedido1", "espera"},
              {3, "larga 2 pedido1", ""},
              {3, "olhavez 1 pedido1", "tem"},
              {3, "confirma 2", "sim"},
              {4, "termina 1", ""}})},
    {"WorkGivenUpWhileItWaitedIsHandedOnlyToBeDropped",
     1,
     {{0, "inicio", "I0"},
      {0, "entrou 0", ""},
      {0, "chega a", "E0:1"},
      {0, "chega b", ""},
      {5000, "olha", "D1 D2"},
      {5001, "termina 0", "E0:2x"}}},
    {"NothingIsHandedOutOnceStopped", 32,
     Prontas({{0, "chega a", "E0:1"}, {0, "chega b", "E1:2"}, {1, "encerra", ""}, {2, "termina 0", ""}})},
    // Dropped through the workers, so each step's terminal is let go; no
    // terminal is told (the program stops).
    {"WorkWaitingOrQueuedOnceStoppedIsHandedOnlyToBeDropped",
     1,
     {{0, "inicio", "I0"},
      {0, "entrou 0", ""},
      {0, "chega a", "E0:1"},
      {0, "chega b", ""},
      {1, "encerra", ""},
      {1, "confirma 1", "nao"},
      {1, "conclui 1", "nao"},
      {2, "chega c", ""},
      {3, "termina 0", "E0:2x"},
      {4, "termina 0", "E0:3x"},
      {5, "olha", ""}}},
    // Ten sessions logged in: eight steps at once at the start, and the
    // ninth waits beside the free ones for the bound, not for a login,
    // until the steps have run long.
    {"NoMoreStepsAtOnceThanTheBoundAndNoLoginForWorkBesideAFreeSession", 32,
     Prontas({{0, "teclou a b c d e f g h i j", "I4 I5"},
              {20, "entrou 4", "I6"},
              {20, "entrou 5", "I7"},
              {40, "entrou 6", "I8"},
              {40, "entrou 7", "I9"},
              {60, "entrou 8", ""},
              {60, "entrou 9", ""},
              {100, "chega a", "E0:1"},
              {100, "chega b", "E1:2"},
              {100, "chega c", "E2:3"},
              {100, "chega d", "E3:4"},
              {100, "chega e", "E4:5"},
              {100, "chega f", "E5:6"},
              {100, "chega g", "E6:7"},
              {100, "chega h", "E7:8"},
              {100, "chega i", ""},
              {150, "olha", ""},
              // A step that has run long (80 ms here) no longer counts.
              {180, "olha", "E8:9"},
              {181, "termina 3", ""}})},
    // Steps of 100 ms: one counts toward the bound for four of them.
    {"AStepCountsTowardTheBoundForFourMeanSteps", 32,
     Prontas({{0, "teclou a b c d e f g h i j", "I4 I5"},
              {20, "entrou 4", "I6"},
              {20, "entrou 5", "I7"},
              {40, "entrou 6", "I8"},
              {40, "entrou 7", "I9"},
              {60, "entrou 8", ""},
              {60, "entrou 9", ""},
              {100, "chega z", "E0:1"},
              {200, "termina 0 100", ""},
              {300, "chega a", "E0:2"},
              {300, "chega b", "E1:3"},
              {300, "chega c", "E2:4"},
              {300, "chega d", "E3:5"},
              {300, "chega e", "E4:6"},
              {300, "chega f", "E5:7"},
              {300, "chega g", "E6:8"},
              {300, "chega h", "E7:9"},
              {300, "chega i", ""},
              {600, "olha", ""},
              {699, "olha", ""},
              {700, "olha", "E8:10"}})},
};
INSTANTIATE_TEST_SUITE_P(HandOuts, Politica, ::testing::ValuesIn(kEntregas), Nome);

// ---- steps at once
// Terminals in a closed loop, each keying its next step the moment its
// last one ended, on a database whose round trip depends on the steps that
// run at once; every step makes four round trips.
struct Banco {
    const char* nome;
    int maximo;
    int terminais;
    // A round trip in microseconds, with `juntos` steps running, `s`
    // seconds into the run, for the `n`-th step (0: a step with none; -1:
    // round trips the clock timed at nothing; -1000 and below: the step
    // failed, its round trips that long).
    double (*volta)(int juntos, double s, long n);
    int segundos;
    // Where the bound ends.
    int menor, maior;
    // Every value the bound takes, from its start (null: not looked at).
    const char* historia = nullptr;
};

void PrintTo(const Banco& b, std::ostream* os) {
    *os << b.nome;
}

struct Rodada {
    int juntos = 0;       // the bound at the end
    int alem = 0;         // steps handed out beyond the bound (while none had
                          // run long enough to stop counting toward it)
    std::string historia; // the bound from the start, each value it took
};

Rodada Roda(const Banco& b) {
    using std::chrono::microseconds;
    PoliticaSessoes p(b.maximo, std::chrono::hours(1));
    struct Fim {
        PoliticaSessoes::Tempo inicio, quando;
        int trabalhador;
        PoliticaSessoes::Chave chave;
        PoliticaSessoes::Voltas voltas;
        bool falhou;
        bool operator>(const Fim& o) const { return quando > o.quando; }
    };
    std::priority_queue<Fim, std::vector<Fim>, std::greater<>> fins;
    std::map<PoliticaSessoes::Trabalho, PoliticaSessoes::Chave> chaves;
    PoliticaSessoes::Tempo agora = kInicio;
    const PoliticaSessoes::Tempo fim = kInicio + std::chrono::seconds(b.segundos);
    int juntos = 0;
    std::multiset<PoliticaSessoes::Tempo> inicios;
    long n = 0;
    Rodada r;
    r.historia = std::to_string(p.Juntos());
    int anterior = p.Juntos();
    const auto cumpre = [&] {
        if (p.Juntos() != anterior) {
            anterior = p.Juntos();
            r.historia += " " + std::to_string(anterior);
        }
        for (;;) {
            const auto passo = p.Proximo(agora);
            if (passo.tipo == PoliticaSessoes::Passo::Nada) return;
            if (passo.tipo == PoliticaSessoes::Passo::Inicia) {
                p.Entrou(passo.trabalhador, milliseconds(20));
                continue;
            }
            ++juntos;
            inicios.insert(agora);
            const auto novos =
                std::distance(inicios.upper_bound(agora - PoliticaSessoes::kEsperaMaxima), inicios.end());
            if (novos > p.Juntos()) ++r.alem;
            double us = b.volta(juntos, std::chrono::duration<double>(agora - kInicio).count(), ++n);
            const bool falhou = us <= -1000;
            if (falhou) us = -us;
            const auto volta = std::chrono::duration_cast<PoliticaSessoes::Duracao>(
                std::chrono::duration<double, std::micro>(std::max(us, 0.0)));
            const PoliticaSessoes::Voltas voltas{us != 0 ? 4u : 0u, 4 * volta};
            fins.push(Fim{agora, agora + (us > 0 ? 4 * volta : microseconds(100)), passo.trabalhador,
                          chaves.at(passo.trabalho), voltas, falhou});
            chaves.erase(passo.trabalho);
        }
    };
    cumpre();
    for (PoliticaSessoes::Chave c = 1; c <= static_cast<PoliticaSessoes::Chave>(b.terminais); ++c)
        chaves[p.Chega(c, "", agora)] = c;
    cumpre();
    while (!fins.empty() && fins.top().quando < fim) {
        const Fim f = fins.top();
        fins.pop();
        agora = f.quando;
        --juntos;
        inicios.erase(inicios.find(f.inicio));
        p.Terminou(f.trabalhador, !f.falhou, agora - f.inicio, agora, f.voltas);
        chaves[p.Chega(f.chave, "", agora)] = f.chave;
        cumpre();
    }
    r.juntos = p.Juntos();
    return r;
}

class PassosJuntos : public ::testing::TestWithParam<Banco> {};

TEST_P(PassosJuntos, FollowTheDatabasesAnswers) {
    const Banco& b = GetParam();
    const Rodada r = Roda(b);
    if (b.historia) {
        EXPECT_EQ(r.historia, b.historia);
    }
    EXPECT_GE(r.juntos, b.menor);
    EXPECT_LE(r.juntos, b.maior);
    EXPECT_EQ(r.alem, 0) << "steps handed out beyond the bound";
}

std::string NomeBanco(const ::testing::TestParamInfo<Banco>& i) {
    return i.param.nome;
}

// Four processors: a request waits behind the others beyond four.
double Processadores(int aJuntos, double, long) {
    return 200.0 * std::max(1.0, aJuntos / 4.0);
}
double Longe(int, double, long) {
    return 20000;
}
// One step in five held up two seconds by a lock.
double LongeComTravas(int, double, long aPasso) {
    return aPasso % 5 == 0 ? 2e6 / 4 : 20000;
}
// The first ten seconds on four processors nearby, then a database five
// times slower for good, however many run.
double Mudou(int aJuntos, double aSegundos, long aPasso) {
    return aSegundos < 10 ? Processadores(aJuntos, aSegundos, aPasso) : 5000;
}
double SemVoltas(int, double, long) {
    return 0;
}
// Its first second's round trips timed at nothing, then far away.
double CedoSemTempo(int, double aSegundos, long) {
    return aSegundos < 1 ? -1 : 20000;
}

// Far away; after its first second two steps in three fail after waiting
// long for their answers (statements that time out).
double LongeEFalhando(int, double aSegundos, long aPasso) {
    return aSegundos < 1 || aPasso % 3 == 0 ? 20000 : -50000;
}
// Idle for its first second, then one processor: a round trip as long as
// the steps that run at once make it.
double UmProcessador(int aJuntos, double aSegundos, long) {
    return aSegundos < 1 ? 100 : 100.0 * aJuntos + 30;
}
// Two steps in three queue behind four processors; the third is answered
// at once whatever runs (a cached read).
double UmEmTresLigeiro(int aJuntos, double aSegundos, long aPasso) {
    return aPasso % 3 == 0 ? 50 : Processadores(aJuntos, aSegundos, aPasso);
}
// Idle for its first second, then slower for good, however many run.
double MaisLento(int, double aSegundos, long) {
    return aSegundos < 1 ? 100 : 165;
}
// Idle for its first second, then four times slower for three seconds (as
// if another program had its turn), then a third slower than idle.
double Folga(int, double aSegundos, long) {
    return aSegundos < 1 ? 100 : aSegundos < 4 ? 390 : 135;
}

const Banco kBancos[] = {
    // Between one and the band's top beyond the four it serves at once:
    // eight at the start, doubled while nothing queues, then one fewer
    // each window while more than six wait.
    {"ADatabaseThatQueuesBeyondFourProcessors", 32, 200, &Processadores, 5, 10, 10, "8 16 15 14 13 12 11 10"},
    {"ADatabaseFarAwayGetsTheMaximum", 32, 200, &Longe, 5, 32, 32, "8 16 32"},
    // Doubled: by one a window it would take some three seconds.
    {"ADatabaseFarAwayGetsTheMaximumWithinASecond", 32, 200, &Longe, 1, 32, 32, "8 16 32"},
    {"StepsHeldByALockDoNotBringTheBoundDown", 32, 200, &LongeComTravas, 10, 32, 32, "8 16 32"},
    {"NoMoreThanTheMaximum", 2, 200, &Longe, 2, 2, 2, "2"},
    // The least round trip of the first ten seconds is remembered for
    // thirty to sixty seconds, then forgotten: the bound goes up by one a
    // window (it has come down before) to the maximum.
    {"ADatabaseThatCameToAnswerLaterForGoodGetsTheMaximumBack", 32, 200, &Mudou, 75, 32, 32,
     "8 16 15 14 13 12 11 10 9 8 7 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 "
     "31 32"},
    {"ADatabaseThatCameToAnswerLaterIsStillHeldToItsLeastAfterThirtySeconds", 32, 200, &Mudou, 45, 6, 6,
     "8 16 15 14 13 12 11 10 9 8 7 6"},
    {"StepsWithoutRoundTripsLeaveTheBoundWhereItStarts", 32, 200, &SemVoltas, 2, 8, 8, "8"},
    {"RoundTripsTimedAtNothingAreNoLeastRoundTrip", 32, 200, &CedoSemTempo, 5, 32, 32, "8 16 32"},
    // Twelve terminals under a bound of sixteen: it comes down to one fewer
    // than ran, not than it allowed.
    {"ItComesDownToOneFewerThanTheStepsThatRan", 32, 12, &UmProcessador, 5, 6, 6, "8 16 11 10 9 8 7 6"},
    // The median of a window is a queued step's: the third answered at
    // once is no measure of the database.
    {"TheMedianLeavesOutTheStepsAnsweredAtOnce", 32, 200, &UmEmTresLigeiro, 5, 9, 9,
     "8 16 15 14 13 12 11 10 9"},
    // 0.39 requests queued per step running: down to where six or fewer queue.
    {"ADatabaseSlowerForGoodKeepsSixQueuedAtMost", 32, 200, &MaisLento, 5, 15, 15,
     "8 16 32 31 30 29 28 27 26 25 24 23 22 21 20 19 18 17 16 15"},
    // 0.26 queued per step: up by one a window while fewer than three queue.
    {"AfterComingDownItGoesUpByOneWhileFewerThanThreeQueue", 32, 200, &Folga, 8, 12, 12,
     "8 16 32 31 30 29 28 27 26 25 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 9 10 11 12"},
    // A step that ended on a database failure says nothing of its round
    // trips.
    {"StepsThatFailedSayNothing", 32, 200, &LongeEFalhando, 5, 32, 32, "8 16 32"},
    // Six terminals never wait for the bound: it has no reason to grow.
    {"WithoutWorkWaitingForItTheBoundStays", 32, 6, &Longe, 3, 8, 8, "8"},
};
INSTANTIATE_TEST_SUITE_P(Bound, PassosJuntos, ::testing::ValuesIn(kBancos), NomeBanco);

// ---- deadlines
const Caso kPrazos[] = {
    {"WorkIsGivenUpAtItsDeadlineNotBefore",
     1,
     {{0, "inicio", "I0"},
      {0, "entrou 0", ""},
      {0, "chega a", "E0:1"},
      {100, "chega b", ""},
      {4999, "olha", ""},
      {5000, "olha", "D1"},
      {5099, "olha", ""},
      {5100, "olha", "D2"},
      {5200, "conclui 1", "nao"},
      {5200, "termina 0", "E0:2x"}}},
    // Its time-out counts from its arrival: work that got a session late
    // has only what is left of it.
    {"WorkThatGotASessionLateIsGivenUpAtTheDeadlineOfItsArrival",
     1,
     {{0, "inicio", "I0"},
      {0, "entrou 0", ""},
      {0, "chega a", "E0:1"},
      {3000, "chega b", ""},
      {4000, "termina 0", "E0:2"},
      {7999, "olha", ""},
      {8000, "olha", "D2"}}},
    // A key held at its terminal's link until the key before it was
    // answered has its time-out counted from its arrival there, and one
    // whose time ran out there is given up as it is queued (handed out
    // only to be dropped).
    {"AKeyHeldAtItsLinkIsGivenUpAtTheDeadlineOfItsArrival",
     1,
     {{0, "inicio", "I0"},
      {0, "entrou 0", ""},
      {0, "chega a", "E0:1"},
      {300, "chega b", ""},
      {5000, "olha", "D1"},
      // The given-up work's statement comes back: b's key gets the session
      // and ends; b's next key, typed at 300, was held until then.
      {5100, "termina 0", "E0:2"},
      {5150, "termina 0", ""},
      {5160, "chega b @300", "E0:3"},
      {5299, "olha", ""},
      {5300, "olha", "D3"}}},
    {"AKeyWhoseTimeRanOutAtItsLinkIsGivenUpAsItIsQueued", 32,
     Prontas({{6000, "chega a @500", "E0:1x"}, {6000, "olha", "D1"}})},
    // A key held behind a step that waited for its group's turn while the
    // database answered waited for no outage either: it keeps that step's
    // deadline.
    {"AKeyHeldBehindAStepWhoseTurnWasPutOffKeepsThatStepsDeadline", 32,
     Prontas({{0, "chega a pedido1", "E0:1"},
              {0, "chega b pedido1", "E1:2"},
              {1, "vez 1 pedido1", "tem"},
              {1, "vez 2 pedido1", "espera"},
              {4000, "larga 1 pedido1", ""},
              {4000, "olhavez 2 pedido1", "tem"},
              {4001, "termina 0", ""},
              {4500, "termina 1", ""},
              {4510, "chega b @1000", "E1:3"},
              {8999, "olha", ""},
              {9000, "olha", "D3"}})},
    {"WorkWhoseCommitsOutcomeIsKnownIsNotGivenUp", 32,
     Prontas({{0, "chega a", "E0:1"},
              {10, "confirma 1", "sim"},
              {20, "confirmou 1", "sim"},
              {6000, "olha", ""},
              {6000, "conclui 1", "sim"},
              {6000, "termina 0", ""}})},
    // Its commit's answer, or the look over a new link at whether a commit
    // whose answer was lost was carried out, would come too late: the work
    // is given up as any other, and what it waits for is cut; what it
    // learns then is not shown.
    {"WorkWaitingForItsCommitsOutcomeIsGivenUpAtItsDeadlineAndItsLinksCut", 32,
     Prontas({{0, "chega a", "E0:1"},
              {0, "chega b", "E1:2"},
              {10, "confirma 2", "sim"},
              {4999, "olha", ""},
              {5000, "olha", "D1 D2 C1"},
              {5001, "confirmou 2", "nao"},
              {5001, "conclui 2", "nao"},
              {5002, "termina 1", ""},
              {5003, "olha", ""}})},
    {"KeysQueuedBehindWorkWaitingForItsCommitsOutcomeGoWithIt", 32,
     Prontas({{0, "chega a", "E0:1"},
              {10, "confirma 1", "sim"},
              {3000, "chega a", ""},
              {5000, "olha", "D1 D2 C0"},
              {5100, "termina 0", "E0:2x"}})},
    {"AStepsSecondCommitWaitsForItsOutcomeAsTheFirstDid", 32,
     Prontas({{0, "chega a", "E0:1"},
              {10, "confirma 1", "sim"},
              {20, "confirmou 1", "sim"},
              {30, "confirma 1", "sim"},
              {5000, "olha", "D1 C0"}})},
    // The stop lets work that started its commit end and be shown.
    {"StoppingLeavesWorkWaitingForItsCommitsOutcomeToEnd", 32,
     Prontas({{0, "chega a", "E0:1"},
              {10, "confirma 1", "sim"},
              {20, "encerra", ""},
              {6000, "olha", ""},
              {6000, "confirmou 1", "sim"},
              {6000, "conclui 1", "sim"}})},
    {"WorkGivenUpMayNotCommit", 32,
     Prontas({{0, "chega a", "E0:1"}, {5000, "olha", "D1"}, {5001, "confirma 1", "nao"}})},
    {"KeysQueuedBehindWorkGivenUpGoWithIt", 32,
     Prontas({{0, "chega a", "E0:1"},
              {3000, "chega a", ""},
              {4000, "chega a", ""},
              {5000, "olha", "D1 D2 D3"},
              // Keyed while the given-up work still holds its session.
              {5500, "chega a", ""},
              {5500, "olha", "D4"},
              {9000, "termina 0", "E0:2x"}})},
    {"AGroupsTurnLetGoWithAnAnswerGivesItsWaitingWorkAFullTimeLimit", 32,
     Prontas({{0, "chega a pedido1", "E0:1"},
              {0, "chega b pedido1", "E1:2"},
              {0, "chega c pedido1", ""},
              {1, "vez 1 pedido1", "tem"},
              {1, "vez 2 pedido1", "espera"},
              {4000, "larga 1 pedido1", ""},
              {4000, "olhavez 2 pedido1", "tem"},
              // The turn's work ends with the database answering: again.
              {4001, "termina 0", "E0:3"},
              {5000, "olha", ""},
              {9000, "olha", "D2"},
              {9001, "olha", "D3"}})},
    // Only the database answering makes waiting one's turn no outage: a
    // turn let go, or a piece of the group ended, with the database
    // failing, or by work already given up, leaves the deadlines as they
    // were.
    {"AGroupsTurnLetGoOnAFailureLeavesItsWaitingWorksDeadlines", 32,
     Prontas({{0, "chega a pedido1", "E0:1"},
              {0, "chega b pedido1", "E1:2"},
              {0, "chega c pedido1", ""},
              {1, "vez 1 pedido1", "tem"},
              {1, "vez 2 pedido1", "espera"},
              {4000, "larga 1 pedido1 falha", ""},
              {4000, "olhavez 2 pedido1", "tem"},
              {5000, "olha", "D1 D2 D3"}})},
    {"AGroupsPieceEndedOnAFailureLeavesItsWaitingWorksDeadlines", 32,
     Prontas({{0, "chega a pedido1", "E0:1"},
              {0, "chega b pedido1", "E1:2"},
              {0, "chega c pedido1", ""},
              {4000, "falha 0", "E0:3"},
              {5000, "olha", "D2 D3"}})},
    {"AGroupsPieceGivenUpThatEndsAnsweredLeavesItsWaitingWorksDeadlines", 32,
     Prontas({{0, "chega a pedido1", "E0:1"},
              {100, "chega b pedido1", "E1:2"},
              {200, "chega c pedido1", ""},
              {5000, "olha", "D1"},
              // Its statement came back late: the database answers again,
              // but the work behind it waited for an outage all the same.
              {5050, "termina 0", "E0:3"},
              {5100, "olha", "D2"},
              {5200, "olha", "D3"}})},
    {"WorkWaitingForATurnThatIsGivenUpStopsWaiting", 32,
     Prontas({{0, "chega a pedido1", "E0:1"},
              {0, "chega b pedido1", "E1:2"},
              {1, "vez 1 pedido1", "tem"},
              {1, "vez 2 pedido1", "espera"},
              {5001, "olha", "D1 D2"},
              {5001, "olhavez 2 pedido1", "perdeu"},
              // The turn let go by the work given up goes to nobody.
              {5002, "larga 1 pedido1", ""},
              {5003, "vez 3 pedido1", "tem"}})},
    {"StoppingEndsTheWaitForATurnAndAnyCommitNotStarted", 32,
     Prontas({{0, "chega a pedido1", "E0:1"},
              {0, "chega b pedido1", "E1:2"},
              {1, "vez 1 pedido1", "tem"},
              {1, "vez 2 pedido1", "espera"},
              {2, "encerra", ""},
              {2, "olhavez 2 pedido1", "perdeu"},
              {2, "confirma 1", "nao"}})},
};
INSTANTIATE_TEST_SUITE_P(Deadlines, Politica, ::testing::ValuesIn(kPrazos), Nome);

// When the watchdog is to look: at the next deadline (no sooner than a
// moment after its last look), when ready work passes the bound, at once
// for work given up as it was queued, and not at all with nothing to watch.
TEST(PoliticaSessoesOlhada, IsWhenSomethingMayBeDue) {
    Roteiro r(8, 5000);
    PoliticaSessoes& p = r.Politica();
    const auto em = [](int ms) { return kInicio + milliseconds(ms); };
    r.Faz(0, "inicio");
    EXPECT_EQ(p.ProximaOlhada(em(0)), PoliticaSessoes::Tempo::max());
    r.Faz(0, "entrou 0");
    r.Faz(0, "chega a");
    EXPECT_EQ(p.ProximaOlhada(em(0)), em(5000));
    r.Faz(4990, "olha");
    EXPECT_EQ(p.ProximaOlhada(em(4990)), em(5040));
    r.Faz(5040, "olha");
    r.Faz(5041, "chega a");
    EXPECT_EQ(p.ProximaOlhada(em(5041)), em(5041));
    r.Faz(5041, "termina 0");
    r.Faz(5042, "olha");
    EXPECT_EQ(p.ProximaOlhada(em(5042)), PoliticaSessoes::Tempo::max());
    // Work waiting for a session: when it passes the bound (a login's mean).
    r.Faz(6000, "chega b");
    r.Faz(6000, "chega c");
    EXPECT_EQ(p.ProximaOlhada(em(6000)), em(6020));
    // Work held back by the bound on steps at once: when a step running
    // has run long (80 ms, with no step ended yet).
    Roteiro j(32, 5000);
    j.Faz(0, "inicio");
    for (int w = 0; w < 4; ++w)
        j.Faz(0, "entrou " + std::to_string(w));
    j.Faz(0, "teclou a b c d e f g h i j");
    for (int w = 4; w < 10; ++w)
        j.Faz(10, "entrou " + std::to_string(w));
    for (const char* chave : {"a", "b", "c", "d", "e", "f", "g", "h"})
        j.Faz(100 + (chave[0] - 'a'), std::string("chega ") + chave);
    EXPECT_EQ(j.Faz(110, "chega i"), "");
    EXPECT_EQ(j.Politica().ProximaOlhada(em(110)), em(180));
    // Work waiting for its commit's outcome: at its deadline; once the
    // outcome is known, not for it.
    Roteiro c(8, 5000);
    c.Faz(0, "inicio");
    c.Faz(0, "entrou 0");
    c.Faz(100, "chega a");
    c.Faz(110, "confirma 1");
    EXPECT_EQ(c.Politica().ProximaOlhada(em(110)), em(5100));
    c.Faz(120, "confirmou 1");
    EXPECT_EQ(c.Politica().ProximaOlhada(em(120)), PoliticaSessoes::Tempo::max());
    // A terminal that answered the welcome: when it stops counting.
    Roteiro s(8, 5000);
    s.Faz(0, "inicio");
    s.Faz(100, "saudou a");
    EXPECT_EQ(s.Politica().ProximaOlhada(em(100)), em(5100));
}

} // namespace
