// A terminal's own scale end to end, with the program, a simulated terminal
// of each protocol that forwards its scale's bytes as they come, and the
// test database: the product sold by weight gets the scale's weight, for
// scales whose frames hold control bytes and blanks where their layout
// counts from.
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/detail/ModelosBalanca.h"
#include "app/detail/Telas.h"
#include "support/AppFixture.h"
#include "support/ScaleFrames.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTerPMTG.h"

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

// ---------------------------------------------------------------- every model by its row's name

// A terminal with a scale of the model its row names, on PMTG, at table 1:
// product 456 (sold by the kilogram) weighed and stored, once a frame.
class Pesagens {
public:
    Pesagens(Programa& p, const std::string& ip, const std::string& modelo) : FP(p), FIP(ip) {
        Sql("insert into microterminal (ip, usabalanca, modelobalanca, portabalanca) values ('" + ip +
            "', true, '" + modelo + "', 1)");
        FT = std::make_unique<apptest::Terminal>(p, ip);
        FT->Conecta();
        FT->Envia("1");
    }
    // The scale answers with aResposta, or (aEnvia) is silent and the
    // terminal sends aEnvia once the scale is asked (or, aPedida false, once
    // the dialog waits for the weight of a scale that sends on its own);
    // gives the quantity stored.
    std::string Pesa(const std::string& aResposta, const std::string& aEnvia = "", bool aPedida = true) {
        FT->Sim().SetWeightReply(aResposta);
        const int pedidos = FT->Sim().ScaleRequests();
        const int linhas = std::stoi(Sql("select count(*) from produtopedido"));
        FT->Envia("456");
        if (aPedida) {
            EXPECT_TRUE(FP.Espera([&] { return FT->Sim().ScaleRequests() > pedidos; }))
                << "the scale is asked";
        }
        if (!aEnvia.empty()) FT->Sim().SendRaw(aEnvia);
        if (!FP.Espera([&] { return FT->TelaAtual().l2.rfind("Q: ", 0) == 0; }))
            return "[" + FT->TelaAtual().l1 + "|" + FT->TelaAtual().l2 + "]";
        FT->Enter();
        EXPECT_TRUE(FP.Espera([&] { return std::stoi(Sql("select count(*) from produtopedido")) > linhas; }));
        return Sql("select quantidade from produtopedido order by codprodutopedido desc limit 1");
    }

private:
    Programa& FP;
    std::string FIP;
    std::unique_ptr<apptest::Terminal> FT;
};

// Bytes of the scale as a PMTG terminal sends them, in a serial-data frame.
std::string DadosSerial(const std::string& aBytes) {
    return TRUDuMTerPMTG::PrepararCmd(pmtg::kDadosSerial,
                                      std::string(1, '\x00') + aBytes +
                                          std::string(1, static_cast<char>(aBytes.size())));
}

// Whether the model's driver asks its scale (or the scale sends on its own).
bool PedeAoPesar(TRUDuBALModelo aModelo) {
    TRUDuBAL bal;
    bal.SetPorta("DLL");
    bal.SetModelo(aModelo);
    bool pediu = false;
    bal.Device().SetHookEnviaString([&](const std::string&) { pediu = true; });
    bal.SolicitarPeso();
    return pediu;
}

std::string Quilos(double kg) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%g", kg);
    return texto;
}

// The models of the frame table, each with the frames of a weight a line
// can store.
struct ModeloNaLinha {
    TRUDuBALModelo modelo;
    std::vector<scale_frames::Frame> frames;
};
void PrintTo(const ModeloNaLinha& m, std::ostream* os) {
    *os << RUDuBALModeloStr(m.modelo) << " (" << static_cast<int>(m.modelo) << ")";
}
std::vector<ModeloNaLinha> ModelosNaLinha() {
    std::map<int, ModeloNaLinha> porNumero;
    for (const scale_frames::Frame& f : scale_frames::EveryModelsFrames()) {
        ModeloNaLinha& m = porNumero.emplace(f.modelo, ModeloNaLinha{f.modelo, {}}).first->second;
        if (f.weight > 0 && f.weight <= mttela::mesa::PesoMaximo) m.frames.push_back(f);
    }
    std::vector<ModeloNaLinha> modelos;
    for (const auto& [numero, m] : porNumero)
        modelos.push_back(m);
    return modelos;
}

class ScaleModelsByName : public ::testing::TestWithParam<ModeloNaLinha> {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    void TearDown() override { apptest::RecarregaDadosDemo(); }
};

// A row names its model as `modelobalanca` holds it, and every frame of the
// model's scales is weighed and stored as the model's driver reads it, on a
// program set to "," for its decimals. No row could choose UranoPOP (its
// model text is Urano's: " 2,500kg" left "Aguardando Peso" for ever) or
// Toledo 9091 8530 8540 (its name has 21 characters; a shortened one chose
// Toledo, which read "\x02AB 001250" as 0 kg), and Saturno's "01.250" was
// read with the program's ",".
TEST_P(ScaleModelsByName, EveryModelIsChosenByItsRowsNameAndItsFramesAreStored) {
    const ModeloNaLinha& m = GetParam();
    const std::string nome = app_detail::NomeDaBalanca(m.modelo);
    ASSERT_LE(nome.size(), app_detail::kLarguraModeloBalanca);
    const bool pedida = PedeAoPesar(m.modelo);
    Programa p;
    Pesagens pesagens(p, "127.0.0.98", nome);
    for (const scale_frames::Frame& f : m.frames)
        EXPECT_EQ(pedida ? pesagens.Pesa(f.reply) : pesagens.Pesa("", DadosSerial(f.reply), false),
                  Quilos(f.weight))
            << f.what;
}

INSTANTIATE_TEST_SUITE_P(Modelos, ScaleModelsByName, ::testing::ValuesIn(ModelosNaLinha()),
                         [](const ::testing::TestParamInfo<ModeloNaLinha>& i) {
                             std::string nome = RUDuBALModeloStr(i.param.modelo) + std::string("_") +
                                                std::to_string(static_cast<int>(i.param.modelo));
                             for (char& c : nome)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return nome;
                         });

class ScaleFramesInPieces : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    void TearDown() override { apptest::RecarregaDadosDemo(); }
};

// A PMTG terminal forwards the Toledo's "\x02001250\x03" (1.25 kg) in two
// serial-data frames, in one write, cut after each of its bytes: 1.25 kg is
// stored every time. Cut after byte 4, 5 or 6 it stored 0.001, 0.012 or
// 0.125 kg; with the ETX alone in the second, "Aguardando Peso" stayed.
TEST_F(ScaleFramesInPieces, AToledoFrameInTwoSerialDataFramesIsStoredWhole) {
    const std::string quadro = "\x02"
                               "001250\x03";
    Programa p;
    Pesagens pesagens(p, "127.0.0.97", "Toledo");
    for (size_t k = 1; k < quadro.size(); ++k)
        EXPECT_EQ(pesagens.Pesa("", DadosSerial(quadro.substr(0, k)) + DadosSerial(quadro.substr(k))), "1.25")
            << "cut after byte " << k;
}

} // namespace
