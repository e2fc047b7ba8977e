// A terminal's scale bytes gathered until a whole frame: what becomes of
// each piece, and which reading is due, case by case. The scale here sends
// "<" three digits ">", with or without a line end after it.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminals/devices/detail/Molde.h"
#include "terminals/server/detail/ColetaBalanca.h"
#include "terminals/server/support/Casos.h"

namespace {

using terminal_detail::ColetaBalanca;

// A step: a piece as a PMTG terminal's serial data ("serial"), as another
// terminal's reply during a weighing ("peso") or outside one ("tecla");
// "leitura": the pieces that settled together are over; "esgota": the
// weighing timed out (PMTG: "esgota-serial"); "pesagem": the scale is asked
// again; "pausa": the scale's bytes stopped coming. The answer: for a piece
// "balanca" or "nao", then what it released ("antes:" a reading,
// "soltos:", "descartados:"); for the others the reading ("-": none) and,
// for esgota, the bytes released.
struct Passo {
    const char* acao;
    std::string bytes;
    const char* espera;
};
struct Caso {
    const char* nome;
    std::vector<Passo> passos;
};
void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.nome;
}

const Caso kCasos[] = {
    {"a frame in pieces is read once whole, and not before",
     {{"peso", "<1", "balanca"}, {"leitura", "", "-"}, {"peso", "23>", "balanca"}, {"leitura", "", "<123>"}}},
    {"a reply that can be no frame during a weighing is what it is",
     {{"peso", "7", "nao"}, {"leitura", "", "-"}}},
    {"outside a weighing a start waits for nothing: only a whole frame is the scale's",
     {{"tecla", "<1", "nao"}, {"tecla", "<123>", "balanca"}, {"leitura", "", "<123>"}}},
    {"a piece that makes the bytes held no frame releases them, after the frame they followed",
     {{"peso", "<123>", "balanca"},
      {"peso", "<4", "balanca"},
      {"leitura", "", "-"},
      {"peso", "x", "nao antes:<123> soltos:<4"},
      {"leitura", "", "-"}}},
    {"frames that came together are one reading, the newest",
     {{"peso", "<123>", "balanca"}, {"peso", "<456>", "balanca"}, {"leitura", "", "<456>"}}},
    {"the line end of a frame read is that frame's, no new reading",
     {{"peso", "<123>", "balanca"},
      {"leitura", "", "<123>"},
      {"tecla", "\r\n", "balanca"},
      {"leitura", "", "-"}}},
    {"once its bytes stopped coming, a frame read takes in nothing more",
     {{"peso", "<123>", "balanca"}, {"leitura", "", "<123>"}, {"pausa", "", ""}, {"tecla", "\r", "nao"}}},
    {"bytes held when the scale's bytes stopped coming are released",
     {{"peso", "<12", "balanca"}, {"pausa", "", "soltos:<12"}, {"peso", "3>", "nao"}}},
    {"a PMTG terminal's serial data of no frame is dropped up to the start of one",
     {{"serial", "ab<1", "balanca descartados:ab"},
      {"serial", "x>", "balanca descartados:<1x>"},
      {"serial", "<1", "balanca"},
      {"serial", "23>", "balanca"},
      {"leitura", "", "<123>"}}},
    {"the weighing's time-out reads the newest frame and releases what waited for a rest",
     {{"peso", "<123>", "balanca"}, {"peso", "<4", "balanca"}, {"esgota", "", "<123> soltos:<4"}}},
    {"on PMTG, bytes held at the time-out wait on: a frame come late is the scale's",
     {{"serial", "<1", "balanca"},
      {"esgota-serial", "", "-"},
      {"serial", "23>", "balanca"},
      {"leitura", "", "<123>"}}},
    {"asked again, the scale's earlier bytes are no part of its answer",
     {{"serial", "<123>", "balanca"},
      {"pesagem", "", ""},
      {"leitura", "", "-"},
      {"serial", "23>", "balanca descartados:23>"}}},
    {"no frame is longer than the longest a scale sends",
     {{"peso", "<" + std::string(ColetaBalanca::kMaximo, '1'), "nao"}}},
};

class ColetaBalancaCasos : public ::testing::TestWithParam<Caso> {};

std::string Descreve(const ColetaBalanca::Resultado& r, bool comDaBalanca) {
    std::ostringstream s;
    if (comDaBalanca) s << (r.daBalanca ? "balanca" : "nao");
    if (r.leituraAntes) s << " antes:" << *r.leituraAntes;
    if (!r.soltos.empty()) s << " soltos:" << r.soltos;
    if (!r.descartados.empty()) s << " descartados:" << r.descartados;
    std::string t = s.str();
    return t.rfind(' ', 0) == 0 ? t.substr(1) : t;
}

TEST_P(ColetaBalancaCasos, EachPieceIsWhatTheRulesSay) {
    const devices_detail::Molde quadro(R"(<[0-9]{3}>\r?\n?)");
    const ColetaBalanca::Juiz juiz{[&](const std::string& b) { return quadro.Inteiro(b); },
                                   [&](const std::string& b) { return quadro.Inicio(b); }};
    ColetaBalanca coleta;
    const auto agora = casos::kInicio;
    for (const Passo& p : GetParam().passos) {
        const std::string acao = p.acao;
        std::string r;
        if (acao == "serial") r = Descreve(coleta.Junta(p.bytes, juiz, {true, true}, agora), true);
        if (acao == "peso") r = Descreve(coleta.Junta(p.bytes, juiz, {true, false}, agora), true);
        if (acao == "tecla") r = Descreve(coleta.Junta(p.bytes, juiz, {false, false}, agora), true);
        if (acao == "leitura") r = coleta.Leitura(agora).value_or("-");
        if (acao == "esgota" || acao == "esgota-serial") {
            const ColetaBalanca::Fim f = coleta.Esgota(acao == "esgota", agora);
            r = f.leitura.value_or("-") + (f.soltos.empty() ? "" : " soltos:" + f.soltos);
        }
        if (acao == "pesagem") coleta.NovaPesagem(true);
        if (acao == "pausa") r = Descreve(coleta.Interrompe(agora), false);
        EXPECT_EQ(r, p.espera) << acao << " [" << p.bytes << "]";
    }
}

INSTANTIATE_TEST_SUITE_P(Regras, ColetaBalancaCasos, ::testing::ValuesIn(kCasos));

} // namespace
