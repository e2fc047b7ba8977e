// The terminal component's links end to end in milliseconds: each model's
// bytes fed through its protocol, the connections and the link's and
// address's rules, with links of no socket and a clock and timers the test
// moves and fires (the component's own waits, armed as in the program; see
// support/Bancada.h for the actions and answers of a case).
#include <gtest/gtest.h>

#include <string>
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
    const char* nome;
    std::vector<Linha> linhas;
    unsigned requisitos = 0;
};

struct Rodada {
    bancada::Modelo modelo;
    const CasoConexao* caso;
};

void PrintTo(const Rodada& r, std::ostream* os) {
    *os << r.modelo.nome << ": " << r.caso->nome;
}

class ConexaoCasos : public ::testing::TestWithParam<Rodada> {};

// The answer time-out is 1000 ms and the receive wait 20 ms in every case;
// a terminal answers a frame at once, so its answer is handled 20 ms later.
TEST_P(ConexaoCasos, TheLinksDoAsTheRulesSay) {
    bancada::Bancada b(GetParam().modelo.modelo);
    for (const Linha& l : GetParam().caso->linhas)
        EXPECT_EQ(b.Faz(l.ms, l.acao), l.espera) << "at " << l.ms << " ms: " << l.acao;
}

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

    // ---- a link has spoken from the moment its bytes arrive
    {"a terminal whose first key is still settling when its time to speak is up keeps its link, also when a "
     "newer link of its address connects then",
     {{0, "conecta A calado", ""},
      {990, "A tecla 1", ""},
      {1000, "conecta T calado", ""},
      {1009, "-", ""},
      {1010, "-", "conecta:A identifica teclou tecla:1"}}},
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
    std::vector<Rodada> rodadas;
    for (const bancada::Modelo& m : bancada::Modelos())
        for (const CasoConexao& c : kCasosConexao)
            if ((m.requisitos & c.requisitos) == c.requisitos) rodadas.push_back({m, &c});
    return rodadas;
}

INSTANTIATE_TEST_SUITE_P(Casos, ConexaoCasos, ::testing::ValuesIn(Rodadas()));

} // namespace
