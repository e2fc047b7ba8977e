// The terminal component's links end to end in milliseconds: each model's
// bytes fed through its protocol, the connections and the link's and
// address's rules, with links of no socket and a clock and timers the test
// moves and fires (the component's own waits, armed as in the program; see
// support/Bancada.h for the actions and answers of a case).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "terminals/server/support/Bancada.h"
#include "terminals/server/support/Casos.h"

namespace {

using bancada::kAguarda;
using bancada::kAmbigua;
using bancada::kEntreTeclas;
using bancada::kLixo;
using bancada::kSaudacao;
using bancada::kSemSaudacao;
using bancada::kSerial;
using bancada::kVerificacao;
using casos::Linha;

// A case runs on every model whose terminals do all that it needs
// (bancada::Requisito; none: every model).
struct CasoConexao {
    // Names the rule that the case checks. PrintTo puts it into the test's output, so it should
    // read as a whole sentence and be told apart from its neighbours.
    const char* nome;
    // Played in order on one bench, with the milliseconds counted from the start of the case, not
    // from the previous line. An empty expected answer is a check as well: nothing may have
    // happened by then.
    std::vector<Linha> linhas;
    // Bits of bancada::Requisito joined with "|"; a model must have every one of them. With 0 no
    // bit is asked for, so the case runs on all models.
    unsigned requisitos = 0;
};

// One test to run: a case paired with a model able to play it. Rodadas() builds these.
struct Rodada {
    // A copy, so the round does not depend on how long the list that Modelos() gave lives.
    bancada::Modelo modelo;
    // Points into kCasosConexao, which lives as long as the program; the round never owns it.
    const CasoConexao* caso;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Rodada. Without it a failing round would be shown as raw bytes instead of as model and case.
void PrintTo(const Rodada& r, std::ostream* os) {
    *os << r.modelo.nome << ": " << r.caso->nome;
}

// Holds no state: whatever a case needs is in its Rodada and in the bench that the test body
// makes.
class ConexaoCasos : public ::testing::TestWithParam<Rodada> {};

// The answer time-out is 1000 ms and the receive wait 20 ms in every case;
// a terminal answers a frame at once, so its answer is handled 20 ms later.
TEST_P(ConexaoCasos, TheLinksDoAsTheRulesSay) {
    // A new bench for every round, so no link, timer or clock reading passes from one case to the
    // next.
    bancada::Bancada b(GetParam().modelo.modelo);
    // EXPECT_EQ lets the remaining lines run after a mismatch. The bench and its clock go on from
    // there, so one late event can fail two lines, the one that misses it and the one where it
    // turns up; read the first failure first.
    for (const Linha& l : GetParam().caso->linhas)
        EXPECT_EQ(b.Faz(l.ms, l.acao), l.espera) << "at " << l.ms << " ms: " << l.acao;
}

// An answer is compared as a whole, so the events must match in number and order, and a line
// gathers what happened since the line before it. In the silent scale case the weighing is asked
// for at 100 ms, so it fails at 1100; the key sent at 300 settles at 320; both show up on the line
// at 1200, as "teclou tecla:5 peso:-9". Where the exact moment matters, two lines one millisecond
// apart enclose it: a silent client is still open at 999 and closed at 1000.
const CasoConexao kCasosConexao[] = {
    // ---- a terminal's first link
    {"the application hears of a terminal once it speaks",
     {{0, "conecta A", ""},
      {19, "-", ""},
      {30, "-", "conecta:A identifica"},
      {100, "A tecla 5", ""},
      {200, "-", "teclou tecla:5"}}},
    {"a client that connects and says nothing is never told it connected, and is closed once the answer "
     "time-out passes without its answer to the welcome",
     {{0, "conecta S calado", ""}, {999, "-", ""}, {1000, "-", "fecha:S desconecta"}, {5000, "-", ""}},
     kSaudacao},
    {"a first link that says nothing is passed over by a later link of its address that speaks first",
     {{0, "conecta S calado", ""},
      {100, "conecta A", ""},
      {200, "S tecla 5", "fecha:S conecta:A identifica"},
      {300, "A tecla 2", ""},
      {400, "-", "teclou tecla:2"}}},

    // ---- weighing
    {"a key typed while the scale is awaited is a key, and the scale's frame after it is the weight",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {300, "A tecla 5", ""},
      {400, "A serial 2.345", "teclou tecla:5"},
      {500, "-", "peso:2.345"}},
     kSerial},
    {"a silent scale is a failed weighing after the time-out, and a key typed meanwhile is still a key",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {300, "A tecla 5", ""},
      {1200, "-", "teclou tecla:5 peso:-9"}},
     kSerial},

    {"the scale's frame that no weighing awaits is never a key: it goes on as a weight nobody asked for",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {200, "A serial 2.000", ""},
      {300, "A serial 1.500", "peso:2"},
      {400, "A tecla 5", "peso:1.5"},
      {500, "-", "teclou tecla:5"}},
     kSerial},
    {"the scale's frame in pieces is weighed once whole, never from a piece",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {200, "A balanca 2.", ""},
      {220, "A balanca 345", ""},
      {240, "-", "peso:2.345"}}},
    {"the scale's serial data of no frame is dropped, and the weight waits on for a frame",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {200, "A balanca *", ""},
      {220, "-", ""},
      {300, "A balanca 1.500", ""},
      {320, "-", "peso:1.5"}},
     kSerial},
    {"while the scale is awaited, a reply that can start no frame of it is a key at once",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {200, "A tecla *", ""},
      {220, "-", "teclou tecla:*"},
      {300, "A balanca 2.345", ""},
      {320, "-", "peso:2.345"}},
     kEntreTeclas},
    {"bytes held as the start of the scale's frame that the next reply makes none are what was typed, in "
     "order",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {200, "A balanca 2.", ""},
      {220, "A tecla *", ""},
      {240, "-", "teclou tecla:2. tecla:*"}},
     kEntreTeclas},
    {"bytes held as the start of the scale's frame are keys once the weighing times out",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {200, "A balanca 2.", ""},
      {1200, "-", "teclou tecla:2. peso:-9"}},
     kEntreTeclas},
    {"a frame's bytes come one right behind the other: digits keyed apart never join into a weight",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {200, "A balanca 12", ""},
      {300, "A balanca 345", ""},
      {320, "-", "teclou tecla:12"},
      {1200, "-", "tecla:345 peso:-9"}},
     kEntreTeclas},
    {"the line end of the scale's frame, come right behind it, is the frame's, not an Enter; an Enter keyed "
     "later is one",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {200, "A balanca 2.345", ""},
      {220, "A balanca \\r", "peso:2.345"},
      {240, "-", ""},
      {500, "A balanca \\r", ""},
      {520, "-", "teclou tecla:\r"}},
     kEntreTeclas},
    {"a new link does not take over a terminal whose scale is silent: its check goes out behind the weighing "
     "and the terminal answers it",
     {{0, "conecta V", ""},
      {100, "app peso", "conecta:V identifica"},
      {200, "conecta I", ""},
      {1000, "-", ""},
      {1300, "-", "peso:-9 fecha:I online:sim"}},
     kSerial | kVerificacao},

    // ---- answers and time-outs
    {"an answer that came before its time-out but settles after it is read, not timed out",
     {{0, "conecta A", ""},
      {100, "A calado", "conecta:A identifica"},
      {100, "app tela X", ""},
      {1090, "A tecla 7", ""},
      {1200, "-", "teclou tecla:7"}},
     kAguarda},
    {"a late on-line answer reports the terminal back on line and is no key",
     {{0, "conecta A", ""},
      {100, "A calado", "conecta:A identifica"},
      {100, "app online", ""},
      {1200, "A online", "online:nao"},
      {1300, "-", "online:sim"}},
     kVerificacao},

    {"a terminal silent mid-dialog is reported off line within the keep-alive and one time-out of its last "
     "reply, however many screens wait",
     {{0, "app keepalive 2", ""},
      {0, "conecta A", ""},
      {100, "A calado", "conecta:A identifica"},
      {100, "app tela 1", ""},
      {100, "app tela 2", ""},
      {100, "app tela 3", ""},
      {100, "app tela 4", ""},
      {2000, "-", ""},
      {2200, "-", "online:nao"}},
     kVerificacao | kAguarda},

    // ---- the takeover
    {"the check of the serving link rides on its awaited answer; a frame of no terminal ends that wait, "
     "and the on-line check is asked: its silence lets the new link in",
     {{0, "conecta A", ""},
      {100, "A calado", "conecta:A identifica"},
      {100, "app tela X", ""},
      {150, "conecta B", ""},
      {200, "A lixo", ""},
      {1300, "-", "online:nao fecha:A conecta:B identifica"},
      {1400, "B tecla 3", ""},
      {1500, "-", "teclou tecla:3"}},
     kVerificacao | kAguarda | kLixo},
    {"power cut with the old link silent: a client that spoke before the terminal's last reply is refused by "
     "that reply; the terminal back is served once the old link stays silent",
     {{0, "conecta V", ""},
      {100, "conecta I1", "conecta:V identifica"},
      {200, "-", "fecha:I1 online:sim"},
      {600, "conecta I2", ""},
      {700, "V tecla 1", ""},
      {800, "V calado", "fecha:I2 teclou tecla:1"},
      {900, "conecta V2", ""},
      {4000, "-", "online:nao fecha:V conecta:V2 identifica"},
      {4100, "V2 tecla 2", ""},
      {4200, "-", "teclou tecla:2"}},
     kVerificacao},
    {"power cut with the old link closed: a client that spoke before the terminal's last reply is refused by "
     "that reply; the terminal back is served at once",
     {{0, "conecta V", ""},
      {100, "conecta I1", "conecta:V identifica"},
      {200, "-", "fecha:I1 online:sim"},
      {600, "conecta I2", ""},
      {700, "V tecla 1", ""},
      {800, "V fecha", "fecha:I2 teclou tecla:1 desconecta"},
      {900, "conecta V2", ""},
      {1000, "-", "conecta:V2 identifica"}},
     kVerificacao},
    {"after the terminal's link ends with a FIN, a client that connects and says nothing does not serve: the "
     "terminal back, first to speak, is served and the silent client closed",
     {{0, "conecta V", ""},
      {100, "V tecla 1", "conecta:V identifica"},
      {200, "V fecha", "teclou tecla:1 desconecta"},
      {300, "conecta S calado", ""},
      {400, "conecta V2", ""},
      {500, "S tecla 5", "fecha:S conecta:V2 identifica"},
      {600, "V2 tecla 2", ""},
      {700, "-", "teclou tecla:2"}}},
    // ---- each link keys as it connects
    {"a waiting link that keys and is then refused has nothing delivered, nor told keyed; the terminal keeps "
     "its link, and the screens and no end are its own",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "-", "conecta:V identifica teclou tecla:1"},
      {200, "conecta I", ""},
      {200, "I tecla 9", ""},
      {300, "-", "fecha:I online:sim"},
      {400, "V tecla 2", ""},
      {500, "app tela MESA", "tecla:2"},
      {600, "V viu MESA", "viu:V"},
      {600, "I viu MESA", "naoviu:I"}},
     kVerificacao},
    {"a waiting link that keys and is then promoted has its keys delivered at once, as the old link's "
     "check times out",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "V calado", "conecta:V identifica teclou tecla:1"},
      {200, "conecta W", ""},
      {200, "W tecla 2", ""},
      {1229, "-", ""},
      {1230, "-", "online:nao fecha:V conecta:W identifica teclou tecla:2"},
      {1300, "app tela novo", ""},
      {1400, "W viu novo", "viu:W"},
      {1400, "V viu novo", "naoviu:V"}},
     kVerificacao},
    {"a client that spoke first after the terminal's last reply takes the terminal over once the old link "
     "stays silent, and keeps it while it answers: the terminal's new link that spoke before the client's "
     "next reply is closed as another client's",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "V calado", "conecta:V identifica teclou tecla:1"},
      {200, "conecta I", ""},
      {200, "I tecla 9", ""},
      {1230, "-", "online:nao fecha:V conecta:I identifica teclou tecla:9"},
      {1300, "conecta V2", ""},
      {1300, "V2 tecla 2", ""},
      {1310, "I tecla 8", ""},
      {1400, "-", "fecha:V2 tecla:8 online:sim"},
      {1500, "app tela Mesa", ""},
      {1600, "I viu Mesa", "viu:I"}},
     kVerificacao},
    {"the serving link's FIN while a link waits lets that link serve at once",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "V calado", "conecta:V identifica teclou tecla:1"},
      {200, "conecta W", ""},
      {200, "W tecla 2", ""},
      {500, "V fecha", "desconecta conecta:W identifica teclou tecla:2"}},
     kVerificacao},
    {"a key that came right before the serving link's FIN is delivered, and refuses a link whose bytes "
     "came before it though they settle after the FIN; the terminal's new link serves",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "-", "conecta:V identifica teclou tecla:1"},
      {200, "conecta I", ""},
      {200, "I tecla 9", ""},
      {210, "V tecla 3", ""},
      {215, "V fecha", "tecla:3 desconecta"},
      {216, "conecta V2", ""},
      {216, "V2 tecla 4", ""},
      {300, "-", "fecha:I conecta:V2 identifica teclou tecla:4"}},
     kVerificacao},
    {"links that speak within the hold-off wait for its end, when the address's timer has the serving link "
     "checked; its silence then lets the first of them in",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "-", "conecta:V identifica teclou tecla:1"},
      {200, "conecta I1", ""},
      {200, "I1 tecla 9", ""},
      {300, "-", "fecha:I1 online:sim"},
      {400, "conecta I2", ""},
      {400, "I2 tecla 8", ""},
      {500, "V calado", ""},
      {2259, "-", ""},
      {2260, "-", "online:nao fecha:V conecta:I2 identifica teclou tecla:8"}},
     kVerificacao},
    {"new links that never speak are closed after the answer time-out; the terminal keeps serving",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "-", "conecta:V identifica teclou tecla:1"},
      {200, "conecta S1 calado", ""},
      {300, "conecta S2 calado", ""},
      {1199, "-", ""},
      {1200, "-", "fecha:S1"},
      {1300, "-", "fecha:S2"},
      {1400, "V tecla 2", ""},
      {1500, "-", "tecla:2"}},
     kSaudacao},
    {"a new link that says nothing takes nothing from the terminal, while it waits nor when it leaves: no "
     "event of its coming or going, screens and keys stay the terminal's, told keyed once",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "-", "conecta:V identifica teclou tecla:1"},
      {200, "conecta S calado", ""},
      {500, "app tela MESA", ""},
      {600, "V tecla 5", ""},
      {700, "S fecha", "tecla:5"},
      {800, "V tecla 6", ""},
      {900, "V viu MESA", "tecla:6 viu:V"},
      {900, "S viu MESA", "naoviu:S"}}},
    {"where the on-line answer cannot be told from a key, a key typed while the check waits is a key and "
     "says the terminal is there; the answer that follows is no key",
     {{0, "conecta A", ""},
      {100, "A calado", "conecta:A identifica"},
      {100, "app online", ""},
      {115, "A tecla 7", ""},
      {200, "-", "online:sim teclou tecla:7"},
      {300, "A online", ""},
      {2000, "-", ""}},
     kVerificacao | kAmbigua},
    {"a link whose terminal speaks only when keyed may stay silent; once a newer link of its address "
     "connects it is closed if it has not spoken in its time, and the newer one serves when it keys",
     {{0, "conecta S calado", ""},
      {4000, "-", ""},
      {4000, "conecta T calado", ""},
      {4001, "-", "fecha:S desconecta"},
      {4100, "T tecla 1", ""},
      {4200, "-", "conecta:T identifica teclou tecla:1"},
      {9000, "-", ""}},
     kSemSaudacao},
    {"a client that keeps connecting while the terminal answers is refused each time",
     {{0, "conecta V", ""},
      {100, "conecta I1", "conecta:V identifica"},
      {200, "conecta I2", "fecha:I1 online:sim"},
      {300, "V tecla 1", ""},
      {400, "conecta I3", "fecha:I2 teclou tecla:1"},
      {1300, "-", "fecha:I3 online:sim"},
      {1400, "V tecla 2", ""},
      {1500, "-", "tecla:2"}},
     kVerificacao},

    // ---- arrival, not handling, ranks the links
    {"a client's key that arrived with the terminal's last key, though handed over after it, came while the "
     "terminal was there: at the terminal's FIN the client is refused, and the terminal's new link serves",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "-", "conecta:V identifica teclou tecla:1"},
      {200, "conecta I calado", ""},
      {300, "V tecla 3 @290", ""},
      {302, "I tecla 9 @290", ""},
      {305, "V fecha", "tecla:3 desconecta"},
      {400, "conecta N", "fecha:I"},
      {500, "N tecla 7", "conecta:N identifica"},
      {600, "-", "teclou tecla:7"}}},
    {"a new link whose reply arrived before that of the address's first link, though handed over after it, "
     "spoke first and serves: the first link's key goes nowhere",
     {{0, "conecta S calado", ""},
      {100, "conecta N calado", ""},
      {200, "S tecla 5 @180", ""},
      {210, "N tecla 7 @170", ""},
      {211, "N tecla 8 @190", ""},
      {300, "-", "fecha:S conecta:N identifica teclou tecla:7 tecla:8"}},
     kVerificacao},

    // ---- a link has spoken from the moment its bytes arrive
    {"a terminal whose first key is still settling when its time to speak is up keeps its link, also when a "
     "newer link of its address connects then",
     {{0, "conecta A calado", ""},
      {990, "A tecla 1", ""},
      {1000, "conecta T calado", ""},
      {1009, "-", ""},
      {1010, "-", "conecta:A identifica teclou tecla:1"}}},
    {"a terminal's first key that arrived in time is a key however late a busy server hands it in: past the "
     "answer time-out from its arrival, it keeps the link",
     {{0, "conecta A calado", ""},
      {999, "A tecla 1 @0", ""},
      {1000, "conecta T calado", ""},
      {1100, "-", "conecta:A identifica teclou tecla:1"}}},
    {"the start of a reply that arrived in time, handed in past the answer time-out from its arrival, is "
     "nothing once cut: the link is closed as silent",
     {{0, "conecta A calado", ""},
      {999, "A parte 1 tecla @0", ""},
      {1000, "conecta T calado", ""},
      {1018, "-", ""},
      {1019, "-", "fecha:A desconecta"},
      {3000, "-", "fecha:T"}},
     kSaudacao},
    {"a terminal's new link that answered is never closed to make room: silent clients filling the address "
     "right behind its answer make room among themselves",
     {{0, "conecta V", ""},
      {100, "V calado", "conecta:V identifica"},
      {200, "conecta N", ""},
      {212, "conecta S1 calado", ""},
      {213, "conecta S2 calado", ""},
      {214, "conecta S3 calado", ""},
      {215, "conecta S4 calado", ""},
      {216, "conecta S5 calado", ""},
      {217, "conecta S6 calado", ""},
      {218, "conecta S7 calado", "fecha:S1"},
      {219, "conecta S8 calado", "fecha:S2"},
      {400, "-", ""}},
     kVerificacao},
    {"a client that sends only bytes of no terminal has not spoken: it is closed as a silent one",
     {{0, "conecta J calado", ""}, {10, "J lixo", ""}, {999, "-", ""}, {1000, "-", "fecha:J desconecta"}},
     kSaudacao | kLixo},
    {"a newer link's connect makes the silent links of the address that wait aside due too",
     {{0, "conecta V", ""},
      {100, "-", "conecta:V identifica"},
      {200, "conecta S calado", ""},
      {3000, "-", ""},
      {3000, "conecta T calado", ""},
      {3001, "-", "fecha:S"},
      {3100, "V tecla 1", ""},
      {3200, "-", "teclou tecla:1"}},
     kSemSaudacao},
    {"a client that connects at the terminal's FIN and says nothing is drawn no screen sent to the address; "
     "once it speaks it serves, and the screen goes out",
     {{0, "conecta V", ""},
      {100, "V tecla 1", "conecta:V identifica"},
      {200, "V fecha", "teclou tecla:1 desconecta"},
      {200, "conecta S calado", ""},
      {300, "app tela Mesa", ""},
      {400, "S viu Mesa", "naoviu:S"},
      {500, "S tecla 2", ""},
      {600, "S viu Mesa", "conecta:S identifica teclou tecla:2 viu:S"}}},
};

// Every case on every model it applies to.
std::vector<Rodada> Rodadas() {
    // Pairs every case with every model that meets its requirements, so a new row in the table
    // needs no registration of its own. A case whose requirements no model meets gives no round at
    // all.
    std::vector<Rodada> rodadas;
    // The mask test keeps a case only if none of its bits is missing from the model. If the model
    // has bits 011, a case asking 001 stays, while one asking 101 is left out, since 011 & 101
    // gives 001. The case is taken by reference because its address is stored: a copy made by the
    // loop would leave the pointer dangling.
    for (const bancada::Modelo& m : bancada::Modelos())
        for (const CasoConexao& c : kCasosConexao)
            if ((m.requisitos & c.requisitos) == c.requisitos) rodadas.push_back({m, &c});
    return rodadas;
}

// The rounds hold pointers into kCasosConexao, so the table has to be defined above this line, in
// the same source file, to be built before Rodadas() walks it.
INSTANTIATE_TEST_SUITE_P(Casos, ConexaoCasos, ::testing::ValuesIn(Rodadas()));

// ---- the start of a reply that never became one, on every rule that asks whether a link has spoken
//
// Every start of every reply a model's terminals send that its protocol leaves waiting for the rest
// (a byte, an STX alone, a header without its data, a frame without its last byte), with and without a
// terminator set, is sent by a client of a terminal's address, and each rule that asks whether a link has
// spoken is checked: it holds the link as speaking for the answer time-out (1000 ms) from its arrival, no
// longer, and it never serves. The takeover also with the whole reply.

struct Inicio {
    // Decides the protocol that cuts the bytes and, through its requirement bits, how
    // Roteiro::Entra makes a terminal speak.
    bancada::Modelo modelo;
    // Given to the application's "terminador" action as it stands; empty means that no terminator
    // is set.
    std::string terminador;
    // The name of the kind of reply, such as "tecla", not its bytes: the bench turns it into the
    // bytes that the model sends.
    std::string resposta;
    // At least 1 and less than inteira, so something was sent and something is still owed.
    size_t bytes; // sent of its whole
    // The length of the whole reply in this model's bytes, from which Parte sends all of it when a
    // rule asks for that.
    size_t inteira;
};

// What happened from a moment on, as the bench answered it.
class Roteiro {
public:
    // Sets the terminator at 0 ms, before any link connects, so that every link of the rule is cut
    // by the same protocol settings. This step goes straight to the bench and leaves nothing in
    // FVisto. The Inicio is kept by reference and must outlive the Roteiro.
    Roteiro(const Inicio& aInicio) : FBancada(aInicio.modelo.modelo), FInicio(aInicio) {
        if (!aInicio.terminador.empty()) FBancada.Faz(0, "app terminador " + aInicio.terminador);
    }
    // Does one step on the bench and also keeps its answer for the next Visto(). Rules mostly
    // ignore the returned text and look at the collected one, because what matters to them is
    // whether an event came within a span, not on which step.
    std::string Faz(int aMs, const std::string& aAcao) {
        const std::string r = FBancada.Faz(aMs, aAcao);
        // The space in front of each answer, with the one that Visto() adds at the end, puts every
        // event between two spaces, which Tem() relies on.
        FVisto += " " + r;
        return r;
    }
    // X sends the start of the reply (the whole of it: "inteira").
    std::string Parte(int aMs, const std::string& aQuem, bool aInteira = false) {
        // With 1 byte of a "tecla" reply, link S gets the action "S parte 1 tecla"; for the whole
        // reply only the count changes, to FInicio.inteira.
        return Faz(aMs, aQuem + " parte " + std::to_string(aInteira ? FInicio.inteira : FInicio.bytes) + " " +
                            FInicio.resposta);
    }
    // The terminal connects on link X and speaks at once: it answers the
    // welcome, or keys.
    std::string Entra(int aMs, const std::string& aQuem) {
        // Models with kSaudacao answer the welcome by themselves, so connecting is enough to make
        // them speak.
        if (FInicio.modelo.requisitos & kSaudacao) return Faz(aMs, "conecta " + aQuem);
        // The others connect silent and then key a 1, so on those models a "tecla:1" may show up;
        // the rules therefore look for a 7, keyed later. The connect is kept in a variable because
        // C++ does not fix the order in which the operands of "+" are evaluated, and the key must
        // not go before the connect.
        const std::string conecta = Faz(aMs, "conecta " + aQuem + " calado");
        return conecta + " " + Faz(aMs, aQuem + " tecla 1");
    }
    // What was answered since the last look, then forgotten.
    std::string Visto() { return std::exchange(FVisto, std::string()) + " "; }
    // Matches a whole event only: the spaces on both sides keep "fecha:S" from being found in "
    // fecha:S1 ". The text has to come from Visto(), whose first and last events have their spaces
    // too; two such texts may be joined and searched as one.
    static bool Tem(const std::string& aVisto, const std::string& aQue) {
        return aVisto.find(" " + aQue + " ") != std::string::npos;
    }

private:
    // One bench per Roteiro, so a rule that needs a fresh start makes another Roteiro.
    bancada::Bancada FBancada;
    // Not a copy: it refers to the test's own parameter, which stays alive while the rule runs.
    const Inicio& FInicio;
    // The answers since the last Visto(), which empties it; each look thus covers only the span
    // since the look before.
    std::string FVisto;
};

// A rule plays its own script and does its own checks, so the same rule can be run for every start
// of a reply.
struct Regra {
    const char* nome;
    // A plain function pointer, which a lambda converts to only if it captures nothing: all that a
    // rule knows of its round must come through the Inicio.
    void (*confere)(const Inicio&);
};

// The scripts share one pattern: play up to the last millisecond at which something must not have
// happened yet, take Visto() as "antes", step over the limit, and take it again as "depois".
// Events are looked up one by one with Tem() rather than compared as a whole line, as in the first
// table, because models differ in what else they answer. The addresses of these entries are stored
// in the rounds, so the table must outlive them.
const Regra kRegras[] = {
    {"a silent link that sent it is closed once the answer time-out from its arrival has passed, not before",
     [](const Inicio& i) {
         // The link connects at 0 but sends its start at 500. Counted from that arrival its time
         // is over at 1500; counted from the connect it would be over at 1000, and the check at
         // 1499 would fail.
         Roteiro r(i);
         r.Faz(0, "conecta S calado");
         r.Parte(500, "S");
         // On models whose terminals speak only when keyed, a silent link may stay until a newer
         // link of its address connects. T is that newer link, so that the rule holds on every
         // model.
         r.Faz(600, "conecta T calado");
         r.Faz(1499, "-");
         const std::string antes = r.Visto();
         EXPECT_FALSE(Roteiro::Tem(antes, "fecha:S")) << antes;
         r.Faz(1500, "-");
         const std::string depois = r.Visto();
         EXPECT_TRUE(Roteiro::Tem(depois, "fecha:S")) << depois;
         // Both spans are searched, since each look forgets the one before: S must not have been
         // served at any moment of the script.
         EXPECT_FALSE(Roteiro::Tem(antes + depois, "conecta:S")) << antes + depois;
     }},
    {"a full address keeps links that sent it while they may still speak, and makes room with them once "
     "that is over: the terminal is served",
     [](const Inicio& i) {
         // Eight links fill the address. They send their starts at 11, 21 and so on up to 81 ms,
         // so the first may speak until 1011 and the last until 1081.
         Roteiro r(i);
         for (int s = 1; s <= 8; ++s) {
             r.Faz(s * 10, "conecta S" + std::to_string(s) + " calado");
             r.Parte(s * 10 + 1, "S" + std::to_string(s));
         }
         // At 900 all eight are still within their time, so none may be closed to make room and
         // the newcomer is refused as it connects.
         r.Faz(900, "conecta V calado");
         const std::string cheio = r.Visto();
         EXPECT_TRUE(Roteiro::Tem(cheio, "recusa:V")) << cheio;
         // At 1100 even the last start, of 81 ms, has run out, so W must find room. Moving this
         // step before 1081 would test a mix of live and expired links.
         r.Entra(1100, "W");
         // Being connected is not enough: a key that W sends must reach the application too, which
         // shows that it really serves.
         r.Faz(1300, "W tecla 7");
         r.Faz(1400, "-");
         const std::string depois = r.Visto();
         EXPECT_TRUE(Roteiro::Tem(depois, "fecha:S1")) << depois;
         EXPECT_FALSE(Roteiro::Tem(depois, "recusa:W")) << depois;
         EXPECT_TRUE(Roteiro::Tem(depois, "conecta:W")) << depois;
         EXPECT_TRUE(Roteiro::Tem(depois, "tecla:7")) << depois;
     }},
    {"a link that sent it before a new link's reply arrived serves nobody: the new link waits only until it "
     "is nothing, and is served then",
     [](const Inicio& i) {
         // S sends its start at 100 and V speaks at 200, so S came first and V has to wait for it,
         // until 1100 and not a millisecond longer.
         Roteiro r(i);
         r.Faz(0, "conecta S calado");
         r.Parte(100, "S");
         r.Entra(200, "V");
         // One millisecond before S runs out. V has spoken long ago and must still be waiting.
         r.Faz(1099, "-");
         const std::string antes = r.Visto();
         EXPECT_FALSE(Roteiro::Tem(antes, "conecta:V")) << antes;
         r.Faz(1100, "-");
         // Keyed only after the limit, so it must travel the normal way of a serving link; it
         // settles at 1220 and is seen by the step at 1300.
         r.Faz(1200, "V tecla 7");
         r.Faz(1300, "-");
         const std::string depois = r.Visto();
         EXPECT_TRUE(Roteiro::Tem(depois, "fecha:S")) << depois;
         EXPECT_TRUE(Roteiro::Tem(depois, "conecta:V")) << depois;
         EXPECT_TRUE(Roteiro::Tem(depois, "tecla:7")) << depois;
         EXPECT_FALSE(Roteiro::Tem(antes + depois, "conecta:S")) << antes + depois;
     }},
    {"after the terminal's FIN, a silent client of its address that sends it (or the whole reply) right "
     "after "
     "the terminal's new link spoke, before that link's reply settled, takes nothing: the new link serves",
     [](const Inicio& i) {
         // The new link speaks as it connects (a PMTG terminal once the welcome went out, 10 ms later); the
         // client within the receive wait (20 ms) after that.
         for (const int atraso : {12, 18})
             for (const bool inteira : {false, true}) {
                 // Each of the four rounds, two delays by start or whole reply, needs its own
                 // bench, because the clock has run to 2600 by the end of one.
                 Roteiro r(i);
                 r.Entra(0, "V");
                 r.Faz(100, "V tecla 1");
                 r.Faz(200, "V fecha");
                 // The silent client connects after the FIN and long enough before N for its own
                 // connect to be done with, yet at 1000 its first 1000 ms are not over, so it is
                 // still open when N comes.
                 r.Faz(300, "conecta S calado");
                 // The result is dropped on purpose: this only empties what was collected, so that
                 // the checks below see nothing of V's time.
                 r.Visto();
                 r.Entra(1000, "N");
                 // N speaks at 1000, or at 1010 on PMTG, and its reply settles 20 ms later, at
                 // 1020 or 1030. S sends at 1012 or 1018, which on every model is after N spoke
                 // and before N's reply is handled. A delay under 10 would put S ahead of a PMTG
                 // terminal, and one of 20 or more would miss the gap on the others.
                 r.Parte(1000 + atraso, "S", inteira);
                 // Completes the reply one millisecond after its start, at 1013 or 1019, still
                 // before 1020. The reply is thus whole in the end but arrived in two pieces, and
                 // even so it must not win over N, which spoke earlier.
                 if (!inteira) r.Faz(1001 + atraso, "S resto " + std::to_string(i.bytes) + " " + i.resposta);
                 r.Faz(1500, "N tecla 7");
                 // Far enough for S to have run out: its last bytes came at 1019 at the latest, so
                 // the answer time-out from them ends by 2019.
                 r.Faz(2600, "-");
                 const std::string visto = r.Visto();
                 // The test's name tells the start and the rule but not which of the four rounds
                 // failed, so the messages carry the delay and whether the reply was whole.
                 const std::string rodada = std::to_string(atraso) + " ms" + (inteira ? ", whole: " : ": ");
                 EXPECT_TRUE(Roteiro::Tem(visto, "conecta:N")) << rodada << visto;
                 EXPECT_TRUE(Roteiro::Tem(visto, "fecha:S")) << rodada << visto;
                 EXPECT_TRUE(Roteiro::Tem(visto, "tecla:7")) << rodada << visto;
                 EXPECT_FALSE(Roteiro::Tem(visto, "conecta:S")) << rodada << visto;
                 // The script itself keys only 1 and 7, so a 5 could have come from nobody but S.
                 EXPECT_FALSE(Roteiro::Tem(visto, "tecla:5")) << rodada << visto;
             }
     }},
    {"a waiting link that sent it is not let in at the serving link's FIN and is closed as silent; the "
     "terminal's new link, whose reply came after it, serves once it is nothing, with what it keyed",
     [](const Inicio& i) {
         // C connects while V still serves and sends its start at 250, so its time ends at 1250,
         // whatever happens to V in between.
         Roteiro r(i);
         r.Entra(0, "V");
         r.Faz(100, "V tecla 1");
         r.Faz(200, "conecta C calado");
         r.Parte(250, "C");
         r.Faz(300, "V fecha");
         r.Visto();
         r.Entra(400, "N");
         // Keyed while N still waits behind C. The key must be kept and not lost, as it is looked
         // for only after N is let in.
         r.Faz(500, "N tecla 7");
         // C still has one millisecond: neither may it be closed yet nor N be served.
         r.Faz(1249, "-");
         const std::string antes = r.Visto();
         EXPECT_FALSE(Roteiro::Tem(antes, "conecta:N")) << antes;
         EXPECT_FALSE(Roteiro::Tem(antes, "fecha:C")) << antes;
         // All of it is due on this very step: C closed, N connected and the key of 500 ms
         // delivered. No later step follows that could hide a delay.
         r.Faz(1250, "-");
         const std::string depois = r.Visto();
         EXPECT_TRUE(Roteiro::Tem(depois, "fecha:C")) << depois;
         EXPECT_TRUE(Roteiro::Tem(depois, "conecta:N")) << depois;
         EXPECT_TRUE(Roteiro::Tem(depois, "tecla:7")) << depois;
         EXPECT_FALSE(Roteiro::Tem(antes + depois, "conecta:C")) << antes + depois;
     }},
};

// One test to run: a start of a reply under one rule.
struct RodadaInicio {
    // Held by value, so that the reference a Roteiro keeps stays good for as long as the test's
    // parameter does.
    Inicio inicio;
    // Points into kRegras; the round does not own it.
    const Regra* regra;
};

// Prints model, terminator if one is set, reply, bytes sent out of the whole, and rule. A start of
// 1 byte of a reply of 3 reads "1/3", which is enough to find the round again.
void PrintTo(const RodadaInicio& r, std::ostream* os) {
    *os << r.inicio.modelo.nome << (r.inicio.terminador.empty() ? "" : " " + r.inicio.terminador) << " "
        << r.inicio.resposta << " " << r.inicio.bytes << "/" << r.inicio.inteira << ": " << r.regra->nome;
}

// An empty fixture. The plain TEST at the end has the same suite name without clashing, because
// GoogleTest registers this one with its instantiation's prefix, as "Inicios/InicioDeResposta".
class InicioDeResposta : public ::testing::TestWithParam<RodadaInicio> {};

// The body only hands the start to the rule; every expectation is in kRegras, so a new rule is
// added there and runs on all starts.
TEST_P(InicioDeResposta, HoldsTheLinkAsSpeakingForTheAnswerTimeOutOnlyAndNeverServes) {
    GetParam().regra->confere(GetParam().inicio);
}

// Every model, with and without a terminator, every reply its terminals send that the protocol cuts whole,
// every start of it that the protocol leaves waiting for the rest, every rule.
std::vector<RodadaInicio> RodadasInicio() {
    // The starts are worked out by asking the protocol itself rather than listed by hand, so they
    // follow the protocols when those change. A model and terminator under which even a whole key
    // is left waiting are skipped, since the rules wait for "tecla:7" to be delivered.
    std::vector<RodadaInicio> rodadas;
    for (const bancada::Modelo& m : bancada::Modelos())
        for (const std::string terminador : {"", "#3"})
            for (const std::string& resposta : bancada::Respostas()) {
                // Only there because a link needs one; no bench runs here. It is declared before
                // the link so that it outlives it.
                bancada::Registro nada;
                // Used for nothing but to learn the bytes that this model sends for a kind of
                // reply; it takes part in no script.
                const bancada::Enlace enlace(1, bancada::Bancada::kIP, "", m.modelo, nada);
                // The terminal of the rules keys whole replies.
                if (bancada::Incompleta(m.modelo, terminador, enlace.Resposta("tecla"))) continue;
                // From here on the reply is its bytes, so that it can be cut at each length.
                const std::string r = enlace.Resposta(resposta);
                // A reply that still waits for more when complete has no whole to compare its
                // starts with, so it gives no rounds.
                if (bancada::Incompleta(m.modelo, terminador, r)) continue;
                // From 1 to one less than the size: 0 bytes would be a silent link, and all of
                // them the reply itself. Of these, only the lengths that the protocol leaves
                // waiting are kept, and each gives one round per rule: if two starts of a reply of
                // 3 bytes wait, the five rules make 10 rounds of them. An empty reply gives none.
                for (size_t k = 1; k < r.size(); ++k)
                    if (bancada::Incompleta(m.modelo, terminador, r.substr(0, k)))
                        for (const Regra& regra : kRegras)
                            rodadas.push_back({{m, terminador, resposta, k, r.size()}, &regra});
            }
    return rodadas;
}

// As with the first table, kRegras has to stay above this line, since the rounds made here point
// into it.
INSTANTIATE_TEST_SUITE_P(Inicios, InicioDeResposta, ::testing::ValuesIn(RodadasInicio()));

// The table covers what the protocols leave waiting: each kind of start the lock-out was seen with.
TEST(InicioDeResposta, TheTableHasEveryKindOfStart) {
    // Guards the generated table: if a protocol no longer left one of these starts waiting, its
    // rounds would just vanish and the tests above would still pass. A set, because each start
    // comes back once per rule and often for several replies, but must count once.
    std::set<std::string> kinds;
    for (const RodadaInicio& r : RodadasInicio()) {
        // These are separate tests, not a chain: one start may stand for several kinds, as 4 bytes
        // of a frame of 5 would be both the header and the frame without its last byte.
        if (r.inicio.modelo.modelo == mtrPMTG && r.inicio.bytes == 1) kinds.insert("PMTG: one byte");
        if (r.inicio.modelo.modelo == mtrPMTG && r.inicio.bytes == 4)
            kinds.insert("PMTG: a header without its data");
        // Written as a sum so that it compares two lengths without subtracting unsigned numbers.
        if (r.inicio.modelo.modelo == mtrPMTG && r.inicio.bytes + 1 == r.inicio.inteira)
            kinds.insert("PMTG: a frame without its last byte");
        // Counted only with the terminator set, so the same start without one does not satisfy
        // this kind.
        if (r.inicio.modelo.modelo == mtrStxEtx && r.inicio.terminador == "#3" && r.inicio.bytes == 1)
            kinds.insert("STX-ETX #3: an STX alone");
        if (r.inicio.modelo.modelo == mtrStxEtx && r.inicio.terminador == "#3" && r.inicio.bytes == 2)
            kinds.insert("STX-ETX #3: an STX and a digit");
    }
    // One for each insert above; a new kind needs this number raised too. The set is printed on
    // failure, so the missing kind is the one not in the list.
    EXPECT_EQ(kinds.size(), 5u) << ::testing::PrintToString(kinds);
}

} // namespace
