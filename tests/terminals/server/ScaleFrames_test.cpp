// The scale's frames on terminals that forward their scale's bytes as they
// come (STX-ETX, SB100, VT100): only a terminal with a scale has them, and
// only its own model's driver tells which replies they are.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScaleFrames.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerComandos.h"

namespace {

namespace sf = scale_frames;

const std::string kIP = "10.0.0.5";
const TRUDuMTerModelo kModelos[] = {mtrStxEtx, mtrSB100, mtrVT100};

// One terminal on the component, its scale row as given, beside the
// application's scale (positions 1 and 5, no model), as the program sets it.
class Terminal {
public:
    Terminal(TRUDuMTerModelo aModelo, std::optional<TRUDuBALModelo> aBalanca) {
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
    void Recebe(const std::string& aBytes) { FConexao->AdicionarBufferResposta(aBytes); }

    std::vector<std::string> dados;
    std::vector<double> pesos;

private:
    TRUDuBAL FAplicacao;
    TRUDuMTer FMter;
    TRUDuMTerConexao* FConexao = nullptr;
};

// A text keyed (or read by a bar-code reader) as one reply, as each model
// sends it.
std::string ComoTecla(TRUDuMTerModelo aModelo, const std::string& aTexto) {
    return aModelo == mtrVT100 ? aTexto : sf::STX + aTexto + sf::ETX;
}

const char* Nome(std::optional<TRUDuBALModelo> aBalanca) {
    return aBalanca ? RUDuBALModeloStr(*aBalanca) : "no scale";
}

} // namespace

// A bar code or a number sent as one reply is a key on every terminal, with
// no scale row and with a scale of any model, weighing or not: it was taken
// for a scale frame (the application's scale, positions 1 to 5, read its
// first five digits) and dropped, or, during a Toledo weighing, "12345"
// became 12.345 kg. Only a text that is exactly a frame of the terminal's
// own scale is its weight.
TEST(ScaleFramesOnTheTerminal, KeyTextsAreKeysWithAndWithoutAScale) {
    std::vector<std::optional<TRUDuBALModelo>> balancas = {std::nullopt};
    for (int m = 0; m <= balSiciliano; ++m)
        balancas.push_back(static_cast<TRUDuBALModelo>(m));
    for (const TRUDuMTerModelo modelo : kModelos) {
        for (const auto& balanca : balancas) {
            Terminal t(modelo, balanca);
            std::vector<std::string> teclas;
            size_t quadros = 0;
            for (const bool pesando : {false, true}) {
                if (pesando && balanca) t.Pesa(*balanca);
                for (const std::string& texto : sf::kTextosDeTecla) {
                    t.Recebe(ComoTecla(modelo, texto));
                    if (balanca && sf::QuadroDoModelo(*balanca, texto))
                        ++quadros;
                    else
                        teclas.push_back(texto);
                }
            }
            EXPECT_EQ(t.dados, teclas)
                << t.dados.size() << " keys on " << static_cast<int>(modelo) << ", " << Nome(balanca);
            EXPECT_EQ(t.pesos.size(), quadros) << static_cast<int>(modelo) << ", " << Nome(balanca);
        }
    }
}

// Every frame of the terminal's scale that reaches its driver whole is that
// scale's weight, read by the same code that told it was a frame (a
// Filizola's "\x021250\x03" was read as 1.250 kg but arrived as the key
// "1250"). A frame whose layout needs the bytes a terminal takes off (the
// STX it counts from, a leading TAB or blank) is its driver's own table's.
TEST(ScaleFramesOnTheTerminal, EveryFrameOfTheTerminalsScaleIsItsWeight) {
    std::set<int> lidos;
    for (const TRUDuMTerModelo modelo : kModelos) {
        for (const sf::Frame& f : sf::EveryModelsFrames()) {
            // What the terminal hands over: the frame without its STX, ETX
            // and the control bytes and blanks around it.
            std::string entregue = f.reply;
            if (!entregue.empty() && entregue.front() == '\x02') entregue.erase(0, 1);
            while (!entregue.empty() && static_cast<unsigned char>(entregue.back()) <= 32)
                entregue.pop_back();
            const bool inteiro = !entregue.empty() && entregue.front() != ' ' &&
                                 std::all_of(entregue.begin(), entregue.end(), [](char c) {
                                     const auto b = static_cast<unsigned char>(c);
                                     return b >= 32 && b <= 126;
                                 });
            if (!inteiro) continue;
            TRUDuBAL driver;
            driver.SetPosIni(1);
            driver.SetPosFim(5);
            driver.SetModelo(f.modelo);
            const TRUDuBALLeitura l = driver.BAL().LerQuadro(entregue);
            if (!l.quadro || l.peso != f.weight) continue;
            lidos.insert(f.modelo);
            Terminal t(modelo, f.modelo);
            t.Pesa(f.modelo);
            t.Recebe(f.reply);
            EXPECT_EQ(t.pesos, std::vector<double>{f.weight})
                << static_cast<int>(modelo) << " " << RUDuBALModeloStr(f.modelo) << ": " << f.what;
            EXPECT_TRUE(t.dados.empty()) << static_cast<int>(modelo) << " " << RUDuBALModeloStr(f.modelo);
        }
    }
    // The models whose every frame needs what a terminal takes off.
    const std::set<int> soNoDriver = {balMagna,
                                      balToledo9091_8530_8540,
                                      balWeightechWT1000,
                                      balMarelCG62XL,
                                      balWeightechWT3000_ABS,
                                      balLucasTec,
                                      balToledo2090,
                                      balLider};
    for (int m = 0; m <= balSiciliano; ++m)
        EXPECT_NE(lidos.count(m) + soNoDriver.count(m), 0u) << "no frame of " << m << " on a terminal";
}
