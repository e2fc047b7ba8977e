// The scale's frames through a terminal: only a terminal with a scale has
// them, its own model's driver tells which replies they are, and it reads
// them from the bytes as the terminal forwards them (STX-ETX, SB100 and
// VT100 as they come, PMTG in serial-data frames), as from its own port.
#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScaleFrames.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerComandos.h"
#include "terminals/server/RUDuMTerPMTG.h"

namespace {

namespace sf = scale_frames;

const std::string kIP = "10.0.0.5";

struct Protocolo {
    TRUDuMTerModelo modelo;
    const char* nome;
};
const Protocolo kProtocolos[] = {
    {mtrStxEtx, "StxEtx"}, {mtrSB100, "SB100"}, {mtrVT100, "VT100"}, {mtrPMTG, "PMTG"}};

// One terminal on the component, its scale row as given, beside the
// application's scale (positions 1 and 5, no model), as the program sets it.
class Terminal {
public:
    Terminal(TRUDuMTerModelo aModelo, std::optional<TRUDuBALModelo> aBalanca) : FModelo(aModelo) {
        FMter.OnGravarLog = [](TObject*, const std::string&, bool& tratado) { tratado = true; };
        FMter.OnRecebeDados = [this](TObject*, const std::string&, const std::string& r, TRUDuMTerEchoMode&) {
            dados.push_back(r);
        };
        FMter.OnRecebePeso = [this](TObject*, const std::string&, double p) { pesos.push_back(p); };
        FMter.SetWaitInterval(0);
        FMter.SetModelo(aModelo);
        FAplicacao.SetPosIni(1);
        FAplicacao.SetPosFim(5);
        FMter.SetBalanca(&FAplicacao);
        FConexao = FMter.Conexoes()->New(kIP);
        FMter.SetBalancaTerminal(kIP, aBalanca);
    }
    // The dialog asks the terminal's scale, and the request went out.
    void Pesa(TRUDuBALModelo aBalanca) {
        FMter.SolicitarPeso(kIP, 1, aBalanca);
        FConexao->Registrar(mtcomando::kTagPeso);
    }
    // Bytes that arrived together.
    void Recebe(const std::string& aBytes) { FConexao->AdicionarBufferResposta(aBytes); }
    // What the scale sent, as the terminal forwards it.
    std::string DaBalanca(const std::string& aBytes) const {
        if (FModelo != mtrPMTG) return aBytes;
        return TRUDuMTerPMTG::PrepararCmd(pmtg::kDadosSerial,
                                          std::string(1, '\0') + aBytes +
                                              std::string(1, static_cast<char>(aBytes.size())));
    }
    // A text keyed (or read by a bar-code reader) as one reply, as the
    // terminal sends it.
    std::string Tecla(const std::string& aTexto) const {
        switch (FModelo) {
        case mtrPMTG:
            return TRUDuMTerPMTG::PrepararCmd(pmtg::kTecla, aTexto);
        case mtrVT100:
            return aTexto;
        default:
            return sf::Enquadrada(aTexto);
        }
    }

    std::vector<std::string> dados;
    std::vector<double> pesos;

private:
    TRUDuMTerModelo FModelo;
    TRUDuBAL FAplicacao;
    TRUDuMTer FMter;
    TRUDuMTerConexao* FConexao = nullptr;
};

// Every frame of the table on every protocol, one row each.
struct Linha {
    Protocolo protocolo;
    size_t indice; // in the table
    sf::Frame frame;
};
void PrintTo(const Linha& l, std::ostream* os) {
    *os << l.protocolo.nome << " " << RUDuBALModeloStr(l.frame.modelo) << " [" << l.frame.what << "]";
}
std::vector<Linha> Linhas() {
    std::vector<Linha> linhas;
    for (const Protocolo& p : kProtocolos) {
        const std::vector<sf::Frame> frames = sf::EveryModelsFrames();
        for (size_t i = 0; i < frames.size(); ++i)
            linhas.push_back({p, i, frames[i]});
    }
    return linhas;
}
std::string NomeDaLinha(const ::testing::TestParamInfo<Linha>& i) {
    std::string nome = std::string(i.param.protocolo.nome) + "_" + RUDuBALModeloStr(i.param.frame.modelo) +
                       "_" + std::to_string(i.param.indice);
    for (char& c : nome)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return nome;
}

class ScaleFramesOnTheTerminal : public ::testing::TestWithParam<Linha> {};

// The frame is its weight, on every protocol: the driver saw a reply with
// its STX, ETX, CR, TAB and leading blanks trimmed, which Toledo's layouts A
// and P03, Magna, Marel, LucasTec, Capital, Siciliano and more need, and the
// frame was typed into the dialog as keys while "Aguardando Peso" stayed.
// Two frames that came together are one reading: the newest.
TEST_P(ScaleFramesOnTheTerminal, EveryFrameOfTheTerminalsScaleIsItsWeight) {
    const Linha& l = GetParam();
    Terminal t(l.protocolo.modelo, l.frame.modelo);
    t.Pesa(l.frame.modelo);
    t.Recebe(t.DaBalanca(l.frame.reply));
    EXPECT_EQ(t.pesos, std::vector<double>{l.frame.weight});
    EXPECT_EQ(t.dados, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Quadros, ScaleFramesOnTheTerminal, ::testing::ValuesIn(Linhas()), NomeDaLinha);

const char* Nome(std::optional<TRUDuBALModelo> aBalanca) {
    return aBalanca ? RUDuBALModeloStr(*aBalanca) : "no scale";
}

// A bar code or a number sent as one reply is a key on every terminal, with
// no scale row and with a scale of any model, weighing or not, unless it is
// exactly a frame of the terminal's scale as the terminal delivers it: those
// are the README's list, and they are the scale's (its weight during a
// weighing, set aside as one outside it). PMTG keys come in key frames,
// never the scale's.
TEST(KeyTextsOnTheTerminal, AreKeysUnlessExactlyAFrameOfItsScaleAsTheReadmeLists) {
    const std::map<int, sf::TeclasQueSaoQuadros> readme = sf::QuadrosDoReadme();
    ASSERT_FALSE(readme.empty());
    std::vector<std::optional<TRUDuBALModelo>> balancas = {std::nullopt};
    for (int m = 0; m <= balSiciliano; ++m)
        balancas.push_back(static_cast<TRUDuBALModelo>(m));
    for (const Protocolo& p : kProtocolos) {
        for (const auto& balanca : balancas) {
            std::set<std::string> quadros;
            if (const auto r = balanca ? readme.find(*balanca) : readme.end(); r != readme.end()) {
                if (p.modelo == mtrVT100) quadros = r->second.nuas;
                if (p.modelo == mtrStxEtx || p.modelo == mtrSB100) quadros = r->second.enquadradas;
            }
            Terminal t(p.modelo, balanca);
            std::vector<std::string> teclas;
            size_t pesos = 0;
            for (const bool pesando : {false, true}) {
                if (pesando && balanca) t.Pesa(*balanca);
                for (const std::string& texto : sf::kTextosDeTecla) {
                    t.Recebe(t.Tecla(texto));
                    if (quadros.count(texto))
                        ++pesos;
                    else
                        teclas.push_back(texto);
                }
            }
            EXPECT_EQ(t.dados, teclas) << p.nome << ", " << Nome(balanca);
            EXPECT_EQ(t.pesos.size(), pesos) << p.nome << ", " << Nome(balanca);
        }
    }
}

// A key and the scale's frame that arrive glued together are each what they
// are, in either order, where the terminal frames its keys (a VT100
// terminal's bytes that settle together are one reply): frames that come
// together are one reading, keys never join them.
TEST(KeyTextsOnTheTerminal, AKeyGluedToTheScalesFrameStaysAKey) {
    const std::string frame = sf::STX + "000500" + sf::ETX; // Toledo, 0.5 kg
    for (const Protocolo& p : {kProtocolos[0], kProtocolos[1], kProtocolos[3]}) {
        for (const bool antes : {true, false}) {
            Terminal t(p.modelo, balToledo);
            t.Pesa(balToledo);
            const std::string tecla = t.Tecla("1"), quadro = t.DaBalanca(frame);
            t.Recebe(antes ? tecla + quadro : quadro + tecla);
            EXPECT_EQ(t.dados, std::vector<std::string>{"1"})
                << p.nome << (antes ? " key first" : " frame first");
            EXPECT_EQ(t.pesos, std::vector<double>{0.5}) << p.nome << (antes ? " key first" : " frame first");
        }
    }
}

} // namespace
