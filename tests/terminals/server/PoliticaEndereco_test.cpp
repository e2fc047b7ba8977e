// Which link of an address serves its terminal, case by case in
// milliseconds: the check of the serving link, the hold-off after its
// reply, and the takeover by the first link that came back, with no
// sockets, timers or waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "terminals/server/detail/PoliticaEndereco.h"
#include "terminals/server/support/Casos.h"

using terminal_detail::PoliticaEndereco;

namespace {

using casos::Caso;
using casos::kInicio;
using casos::Linha;
using casos::milliseconds;

// Actions (links are numbers): serve <l>, fala <l> (a link that does not
// serve spoke), ouvido (the serving link replied, checked or not), calou (it stayed silent through its
// check), termina <l>, olha (the server looks again); "fala" and "ouvido"
// take "@N" when the reply's bytes arrived at N ms, before it was handled. Answers: V<l> (check
// link l), P<l> (l serves), R<l>:<why> (close candidate l: r the terminal
// answers, a an earlier link takes over), then, when the server is to look
// again, ->N (N ms from the start).
class RoteiroEndereco {
public:
    // Both settings stay fixed for the life of the script. With aEspera at 1000, a reply handled
    // at 130 ms gives a hold-off that ends at 1130. With aVerifica false, a newcomer that speaks
    // is promoted straight away and no V step comes before it.
    RoteiroEndereco(int aEspera, bool aVerifica) : FPolitica(milliseconds(aEspera), aVerifica) {}

    // Runs one action at aMs and returns its steps as text, followed by the next look. The policy
    // keeps its state between calls, so an answer depends on the actions before it and the calls
    // must follow the order of the script. An unknown verb fails the test but still returns text.
    std::string Faz(int aMs, const std::string& aAcao) {
        const auto agora = kInicio + milliseconds(aMs);
        std::istringstream in(aAcao);
        std::string verbo;
        // Stays 0 for "calou" and "olha", which name no link and never pass this value on.
        PoliticaEndereco::Link link = 0;
        in >> verbo;
        // "ouvido" names no link, so its next word may already be "@N". Reading a number there
        // would put the stream in a failed state, and the arrival time after it would be lost.
        if (verbo != "ouvido") in >> link;
        // "@N": the reply's bytes arrived at N ms (else now).
        auto chegada = agora;
        // Arrival and handling are kept apart because they decide different things. Arrival ranks
        // a newcomer against the reply, while the hold-off runs from handling: "ouvido @50" at 120
        // ms refuses link 2, which arrived at 10, spares link 3, which arrived at 90, and sets the
        // next look to 1120, not 1050.
        if (std::string em; in >> em && em.starts_with("@"))
            chegada = kInicio + milliseconds(std::stoi(em.substr(1)));
        // Stays empty for "serve", which yields no steps, so its answer can hold only the next
        // look.
        PoliticaEndereco::Passos passos;
        if (verbo == "serve")
            FPolitica.Serve(link, agora);
        else if (verbo == "fala")
            passos = FPolitica.Falou(link, chegada, agora);
        else if (verbo == "ouvido")
            passos = FPolitica.Ouvido(chegada, agora);
        else if (verbo == "calou")
            passos = FPolitica.Calou(agora);
        else if (verbo == "termina")
            passos = FPolitica.Terminou(link, agora);
        else if (verbo == "olha")
            passos = FPolitica.Olha(agora);
        else
            ADD_FAILURE() << "unknown action " << aAcao;
        std::vector<std::string> s;
        // The steps are written in the order the policy gave them, so the expected texts also fix
        // that order: in "P3 R2:a" the promotion comes before the refusal.
        for (const auto& p : passos) {
            using P = PoliticaEndereco::Passo;
            const std::string l = std::to_string(p.link);
            if (p.tipo == P::Verifica) s.push_back("V" + l);
            if (p.tipo == P::Promove) s.push_back("P" + l);
            // A reason other than the two known ones becomes "?", which no expected text contains,
            // so it shows up as a mismatch instead of passing unnoticed.
            if (p.tipo == P::Recusa)
                s.push_back("R" + l + ":" +
                            (p.motivo == P::Respondeu     ? "r"
                             : p.motivo == P::OutraAssume ? "a"
                                                          : "?"));
        }
        // Asked after the action, so it shows the state the action left behind. While a check is
        // under way nothing is added: "fala 2" answers a bare "V1", because the policy sets no
        // look for the end of the check and the script reports the silence itself with "calou".
        if (const auto em = FPolitica.OlharEm())
            s.push_back("->" +
                        std::to_string(std::chrono::duration_cast<milliseconds>(*em - kInicio).count()));
        return casos::Junta(s);
    }
    // Lets a test question the policy directly, between actions, on the same object the script
    // drives.
    PoliticaEndereco& Politica() { return FPolitica; }

private:
    PoliticaEndereco FPolitica;
};

class PoliticaEnderecoCasos : public ::testing::TestWithParam<Caso> {};

// The answer time-out is 1000 ms in every case.
TEST_P(PoliticaEnderecoCasos, AnswersAsTheRulesSay) {
    RoteiroEndereco r(1000, GetParam().verifica);
    // A mismatch does not stop the case. Later lines build on the same state, so one wrong
    // decision can make several of them fail; start from the earliest.
    for (const Linha& l : GetParam().linhas)
        EXPECT_EQ(r.Faz(l.ms, l.acao), l.espera) << "at " << l.ms << " ms: " << l.acao;
}

// A line holds the time, the action and the exact answer, where "" means no step and no look to
// come. In the first case the reply at 130 ms holds off until 1130, so the look at 1129 only
// repeats "->1130" and the one at 1130 checks link 1; the reply at 1140 then moves the end to
// 2140. Ties go to the reply: bytes that arrived at 150 with it are refused, those at 151 serve. A
// closing false turns the on-line check off.
const Caso kCasosEndereco[] = {
    {"the old link answers: the newcomer is refused; newcomers within the hold-off wait in their order and "
     "have it checked when it ends",
     {{0, "serve 1", ""},
      {100, "fala 2", "V1"},
      {130, "ouvido", "R2:r"},
      {600, "fala 3", "->1130"},
      {1129, "fala 4", "->1130"},
      {1129, "olha", "->1130"},
      {1130, "olha", "V1"},
      {1140, "ouvido", "R3:r R4:r"},
      {1150, "fala 5", "->2140"}}},
    {"power cut inside a hold-off: the terminal's return waits in its order and serves once the old link "
     "stays silent",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {10, "ouvido", "R2:r"},
      {500, "fala 3", "->1010"},
      {700, "fala 4", "->1010"},
      {1010, "olha", "V1"},
      {2010, "calou", "P3 R4:a"}}},
    {"a look late past the hold-off's end still starts the check",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {10, "ouvido", "R2:r"},
      {20, "fala 3", "->1010"},
      {1500, "olha", "V1"},
      {1510, "fala 4", ""},
      {2500, "calou", "P3 R4:a"}}},
    {"any reply of the serving link, checked or not, refuses the newcomers that spoke before it: after a "
     "power "
     "cut only one that spoke after the terminal's last reply serves",
     {{0, "serve 1", ""},
      {100, "fala 2", "V1"},
      {130, "ouvido", "R2:r"},
      {600, "fala 3", "->1130"},
      {800, "ouvido", "R3:r"},
      {900, "fala 4", "->1130"},
      {1130, "olha", "V1"},
      {2130, "calou", "P4"}}},
    {"the old link ends with a FIN after its last reply: the newcomer that spoke after that reply serves at "
     "once, not one refused by it",
     {{0, "serve 1", ""},
      {100, "fala 2", "V1"},
      {130, "ouvido", "R2:r"},
      {600, "fala 3", "->1130"},
      {800, "ouvido", "R3:r"},
      {900, "fala 4", "->1130"},
      {950, "termina 1", "P4"}}},
    {"a link serves only once it speaks: with nobody serving the first link that speaks serves, and the next "
     "has it checked",
     {{0, "fala 2", "P2"}, {10, "fala 1", "V2"}, {20, "ouvido", "R1:r"}}},
    {"newcomers that speak while the check waits are refused together when the terminal answers",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {10, "fala 3", ""},
      {20, "fala 4", ""},
      {50, "ouvido", "R2:r R3:r R4:r"}}},
    {"power cut: the first newcomer that spoke after the old link's last reply serves, not the newest",
     {{0, "serve 1", ""},
      {100, "fala 2", "V1"},
      {300, "fala 3", ""},
      {900, "fala 4", ""},
      {1100, "calou", "P2 R3:a R4:a"}}},
    {"a newcomer that left before the verdict is passed over for the next that spoke",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {50, "fala 3", ""},
      {60, "termina 2", ""},
      {1000, "calou", "P3"}}},
    {"a newcomer kept through a hold-off that leaves leaves nothing to look at",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {10, "ouvido", "R2:r"},
      {20, "fala 3", "->1010"},
      {30, "termina 3", ""},
      {1010, "olha", ""}}},
    {"the old link ends while checked: the first newcomer serves at once",
     {{0, "serve 1", ""}, {0, "fala 2", "V1"}, {10, "fala 3", ""}, {20, "termina 1", "P2 R3:a"}}},
    {"the old link ends during a hold-off: the newcomer kept through it serves at once",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {10, "ouvido", "R2:r"},
      {20, "fala 3", "->1010"},
      {30, "fala 4", "->1010"},
      {40, "termina 1", "P3 R4:a"}}},
    {"the chosen link is checked as any terminal: later newcomers are refused while it answers",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {1000, "calou", "P2"},
      {1100, "fala 5", "V2"},
      {1110, "ouvido", "R5:r"},
      {1500, "fala 6", "->2110"}}},
    {"with nobody serving the newcomer serves at once",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {10, "ouvido", "R2:r"},
      {20, "termina 1", ""},
      {30, "fala 3", "P3"}}},
    {"the end of the serving link lifts the hold-off: the next link that serves is checked at once",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {10, "ouvido", "R2:r"},
      {20, "termina 1", ""},
      {30, "serve 3", ""},
      {40, "fala 4", "V3"}}},
    {"silence with no newcomer left keeps the old link; the next newcomer checks it again",
     {{0, "serve 1", ""},
      {0, "fala 2", "V1"},
      {10, "termina 2", ""},
      {1000, "calou", ""},
      {1200, "fala 3", "V1"}}},
    {"links are ranked by when their bytes arrived: a newcomer whose bytes came before the terminal's last "
     "reply is refused when it settles, also after the old link ended; one that came after that reply waits "
     "on",
     {{0, "serve 1", ""},
      {100, "ouvido @40", ""},
      {110, "termina 1", ""},
      {120, "fala 2 @20", "R2:r"},
      {130, "fala 3 @60", "P3"}}},
    {"a newcomer that arrived after a reply handled late is not refused by it, and is checked after the "
     "hold-off; those that arrived before it are",
     {{0, "serve 1", ""},
      {100, "fala 2 @10", "V1"},
      {110, "fala 3 @90", ""},
      {120, "ouvido @50", "R2:r ->1120"},
      {1120, "olha", "V1"},
      {2120, "calou", "P3"}}},
    {"newcomers wait in the order their bytes arrived, not the order they settled",
     {{0, "serve 1", ""}, {100, "fala 2 @60", "V1"}, {105, "fala 3 @30", ""}, {1100, "calou", "P3 R2:a"}}},
    {"bytes that arrived at the same instant as the terminal's reply came before it: that newcomer is "
     "refused, "
     "waiting or settling later, also once the old link ended",
     {{0, "serve 1", ""},
      {100, "fala 2", "V1"},
      {130, "ouvido @100", "R2:r"},
      {140, "ouvido @150", ""},
      {150, "termina 1", ""},
      {160, "fala 3 @150", "R3:r"},
      {170, "fala 4 @151", "P4"}}},
    {"without an on-line check too, a newcomer whose bytes arrived with the terminal's reply is refused",
     {{0, "serve 1", ""}, {10, "ouvido @10", ""}, {20, "fala 2 @10", "R2:r"}, {30, "fala 3 @11", "P3"}},
     false},
    {"a reply, a silence or a look when nothing is checked decides nothing",
     {{0, "serve 1", ""}, {0, "ouvido", ""}, {10, "calou", ""}, {15, "olha", ""}, {20, "fala 2", "V1"}}},
    {"without an on-line check a newcomer serves as soon as it speaks",
     {{0, "serve 1", ""}, {10, "fala 2", "P2"}, {20, "fala 3", "P3"}},
     false},
};

// Without this line the table would not run. Cases are numbered by their position in it, so
// inserting one shifts the test names of those after it.
INSTANTIATE_TEST_SUITE_P(Casos, PoliticaEnderecoCasos, ::testing::ValuesIn(kCasosEndereco));

// Ociosa is given its own time, which may lie ahead of the last action, so one state can be
// questioned at several moments. The answers of Faz are ignored here.
TEST(PoliticaEndereco, IsForgottenOnlyWithNothingToRemember) {
    RoteiroEndereco r(1000, true);
    r.Faz(0, "serve 1");
    // A serving link alone, with no newcomer and no hold-off, is nothing to remember.
    EXPECT_TRUE(r.Politica().Ociosa(kInicio));
    r.Faz(0, "fala 2");
    // Link 2 waits for the verdict on link 1, and forgetting the policy now would lose it.
    EXPECT_FALSE(r.Politica().Ociosa(kInicio));
    r.Faz(10, "ouvido");
    EXPECT_FALSE(r.Politica().Ociosa(kInicio + milliseconds(500))); // held off
    // The reply at 10 ms holds off until 1010, and that instant already counts as over. Link 2 was
    // refused, so nobody waits either.
    EXPECT_TRUE(r.Politica().Ociosa(kInicio + milliseconds(1010)));
    r.Faz(1100, "fala 3");
    // Starts a second hold-off, until 2110, so that link 4 at 1200 falls inside it and is kept
    // instead of checked at once.
    r.Faz(1110, "ouvido");
    r.Faz(1200, "fala 4"); // kept through the hold-off: still to be checked after it
    // By 5000 ms the hold-off is long past, but no look has run since, so link 4 still waits. Time
    // alone does not make the policy idle while a newcomer is kept.
    EXPECT_FALSE(r.Politica().Ociosa(kInicio + milliseconds(5000)));
}

} // namespace
