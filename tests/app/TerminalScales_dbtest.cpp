// A terminal's own scale end to end, with the program, a simulated terminal
// of each protocol that forwards its scale's bytes as they come, and the
// test database: the product sold by weight gets the scale's weight, for
// scales whose frames hold control bytes and blanks where their layout
// counts from.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/AppFixture.h"

using apptest::Linha0;
using apptest::Programa;
using apptest::Sql;
using termsim::TerminalSimulator;

namespace {

struct Protocolo {
    const char* nome; // as the settings name it
    termsim::Protocol protocolo;
};
const Protocolo kProtocolos[] = {{"mtrStxEtx", termsim::Protocol::StxEtx},
                                 {"mtrSB100", termsim::Protocol::SB100},
                                 {"mtrVT100", termsim::Protocol::VT100}};

// A scale model as `modelobalanca` names it, and its frame of 1.25 kg.
struct Balanca {
    const char* modelo;
    const char* leiaute;
    std::string quadro;
};
const std::string STX = "\x02", CR = "\r";
const Balanca kBalancas[] = {
    {"Magna", "", "\t 1,250 kg" + CR},
    {"Marel", "", STX + std::string(13, ' ') + "   1.250 "},
    {"LucasTec", "", STX + "Liq 1.250 kg L 0.000 kg T 1.250 kg B "},
    {"Capital", "", "E 1.250X" + CR},
    {"Toledo", "A", STX + "\x20" + "001250" + "\x20" + std::string(12, '0') + CR},
};

struct Caso {
    Protocolo protocolo;
    Balanca balanca;
};
void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.balanca.modelo << c.balanca.leiaute << " on " << c.protocolo.nome;
}
std::vector<Caso> Casos() {
    std::vector<Caso> casos;
    for (const Balanca& b : kBalancas)
        for (const Protocolo& p : kProtocolos)
            casos.push_back({p, b});
    return casos;
}

class TerminalScales : public ::testing::TestWithParam<Caso> {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    void TearDown() override { apptest::RecarregaDadosDemo(); }
};

// The scale answers every request with its 1.25 kg frame. The frame was
// typed into the dialog as keys: "Aguardando Peso" stayed after every
// Enter, and nothing was stored.
TEST_P(TerminalScales, TheProductSoldByWeightGetsTheScalesWeight) {
    const Caso& c = GetParam();
    const std::string ip = "127.0.0.99";
    Sql("insert into microterminal (ip, usabalanca, modelobalanca, portabalanca) values ('" + ip +
        "', true, '" + c.balanca.modelo + "', 1)");
    Programa::Opcoes o;
    o.modelo = c.protocolo.nome;
    Programa p(o);
    termsim::Options s;
    s.port = p.Porta();
    s.localAddress = ip;
    s.protocol = c.protocolo.protocolo;
    s.weightReply = c.balanca.quadro;
    TerminalSimulator t(s);
    ASSERT_TRUE(t.Connect(2000));
    // Each step keys a text, then Enter, and waits for the screen it leads to.
    const auto passo = [&](const std::string& texto, const std::string& tela) {
        for (const char k : texto)
            ASSERT_TRUE(t.SendKeys(std::string(1, k)));
        if (!texto.empty()) {
            ASSERT_TRUE(p.Espera([&] { return t.Line(1) == texto; }, 10000)) << t.Line(1);
        }
        ASSERT_TRUE(t.SendKeys("\r"));
        ASSERT_TRUE(p.Espera([&] { return Linha0(t).rfind(tela, 0) == 0; }, 10000))
            << tela << ": " << Linha0(t) << " / " << t.Line(1);
    };
    passo("", "Mesa:");
    passo("2", "Mesa: 2 Item:");
    passo("456", "Buffet por Quilo"); // sold by the kilogram: the scale is asked
    EXPECT_TRUE(p.Espera([&] { return t.Line(1).rfind("Q: 1,25 ", 0) == 0; }, 10000)) << t.Line(1);
    EXPECT_EQ(t.ScaleRequests(), 1);
    ASSERT_TRUE(t.SendKeys("\r"));
    EXPECT_TRUE(p.Espera([&] { return Sql("select count(*) from produtopedido") == "1"; }));
    EXPECT_EQ(Sql("select codproduto, quantidade from produtopedido"), "456|1.25");
}

INSTANTIATE_TEST_SUITE_P(Balancas, TerminalScales, ::testing::ValuesIn(Casos()),
                         [](const ::testing::TestParamInfo<Caso>& i) {
                             return std::string(i.param.balanca.modelo) + i.param.balanca.leiaute + "_" +
                                    (i.param.protocolo.nome + 3);
                         });

} // namespace
