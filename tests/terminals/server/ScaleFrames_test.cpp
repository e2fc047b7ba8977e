// The scale's frames through a terminal: only a terminal with a scale has
// them, its own model's driver tells which replies they are, and it reads
// them from the bytes as the terminal forwards them (STX-ETX, SB100 and
// VT100 as they come, PMTG in serial-data frames), as from its own port,
// gathered across replies until the frame is whole.
#include <cctype>
#include <map>
#include <memory>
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
#include "terminals/server/detail/PoliticaVinculo.h"
#include "terminals/server/support/Bancada.h"
#include "terminals/server/support/Casos.h"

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
// application's scale (positions 1 and 5, no model), as the program sets it,
// on a link of no socket and the test's clock: bytes received at one moment
// are handled at once with no receive wait, or once the clock passes it
// (Passa).
class Terminal {
public:
    Terminal(TRUDuMTerModelo aModelo, std::optional<TRUDuBALModelo> aBalanca, int aEsperaMs = 0)
        : FModelo(aModelo), FEsperaMs(aEsperaMs),
          FRelogio(std::make_shared<bancada::Relogio>(casos::kInicio)),
          FEnlace(std::make_shared<bancada::Enlace>(1, kIP, "T", aModelo, FRegistro)) {
        FMter.SetRelogio(FRelogio);
        FMter.OnGravarLog = [](TObject*, const std::string&, bool& tratado) { tratado = true; };
        FMter.OnRecebeDados = [this](TObject*, const std::string&, const std::string& r, TRUDuMTerEchoMode&) {
            dados.push_back(r);
        };
        FMter.OnRecebePeso = [this](TObject*, const std::string&, double p) { pesos.push_back(p); };
        FMter.SetWaitInterval(aEsperaMs);
        // No weighing here ends by the scale's silence.
        FMter.SetTimeOut(600000);
        FMter.SetModelo(aModelo);
        FAplicacao.SetPosIni(1);
        FAplicacao.SetPosFim(5);
        FMter.SetBalanca(&FAplicacao);
        FConexao = FMter.Conexoes()->New(kIP, FEnlace);
        FMter.SetBalancaTerminal(kIP, aBalanca);
        // Its first word makes it a terminal: what the program sends goes out.
        Recebe(FEnlace->Confirmacao());
        Passa();
    }
    // The dialog asks the terminal's scale: the request goes out, and the
    // terminal answers its frames (a PMTG terminal each of them, an SB100
    // terminal with an ACK).
    void Pesa(TRUDuBALModelo aBalanca) {
        FMter.SolicitarPeso(kIP, 1, aBalanca);
        for (int i = 0; i < 3; ++i) {
            Espera(terminal_detail::PoliticaVinculo::kPausaFilaMs);
            if (const std::string r = FEnlace->Respostas(); !r.empty()) {
                Recebe(r);
                Passa();
            }
        }
    }
    // Bytes that arrived together.
    void Recebe(const std::string& aBytes) { FConexao->AdicionarBufferResposta(aBytes); }
    // The receive wait passes: what arrived is handled, and the next bytes
    // come right behind.
    void Passa() { Espera(FEsperaMs); }
    // Time passes (what is due meanwhile is carried out).
    void Espera(int aMs) {
        const auto ate = FRelogio->Agora() + std::chrono::milliseconds(aMs);
        while (const auto p = FRelogio->Proximo()) {
            if (*p > ate) break;
            FRelogio->Dispara();
        }
        FRelogio->Avanca(ate);
    }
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
    int FEsperaMs;
    std::shared_ptr<bancada::Relogio> FRelogio;
    bancada::Registro FRegistro;
    std::shared_ptr<bancada::Enlace> FEnlace;
    TRUDuBAL FAplicacao;
    bancada::Componente FMter;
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
// never the scale's. During a weighing a text that can be the start of a
// frame of the scale waits for its rest; the next key, typed apart, finds it
// none, and both are keys in the order typed (here an Escape after each).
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
            const std::string escape = "\x1b";
            for (const bool pesando : {false, true}) {
                if (pesando && balanca) t.Pesa(*balanca);
                for (const std::string& texto : sf::TextosDeTecla()) {
                    t.Recebe(t.Tecla(texto));
                    t.Espera(1);
                    t.Recebe(t.Tecla(escape));
                    t.Espera(1);
                    if (quadros.count(texto))
                        ++pesos;
                    else
                        teclas.push_back(texto);
                    teclas.push_back(escape);
                }
            }
            EXPECT_EQ(t.dados, teclas) << p.nome << ", " << Nome(balanca);
            EXPECT_EQ(t.pesos.size(), pesos)
                << p.nome << ", " << Nome(balanca) << ": " << ::testing::PrintToString(t.pesos);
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

// ---------------------------------------------------------------- a frame in pieces

// How a frame's pieces come: on PMTG in serial-data frames that settle
// together (two, or one a byte), or on any protocol apart, each piece
// settling on its own (a frame that takes longer than the receive wait to
// arrive), the next right behind.
enum class Vinda { EmDoisJuntos, UmPorByte, Apartados };
struct Corte {
    Protocolo protocolo;
    Vinda vinda;
    size_t indice; // in the table
    sf::Frame frame;
};
void PrintTo(const Corte& c, std::ostream* os) {
    *os << c.protocolo.nome << " " << RUDuBALModeloStr(c.frame.modelo) << " [" << c.frame.what << "]";
}
std::vector<Corte> Cortes() {
    std::vector<Corte> cortes;
    const std::vector<sf::Frame> frames = sf::EveryModelsFrames();
    for (size_t i = 0; i < frames.size(); ++i) {
        cortes.push_back({kProtocolos[3], Vinda::EmDoisJuntos, i, frames[i]});
        cortes.push_back({kProtocolos[3], Vinda::UmPorByte, i, frames[i]});
        for (const Protocolo& p : kProtocolos)
            cortes.push_back({p, Vinda::Apartados, i, frames[i]});
    }
    return cortes;
}
std::string NomeDoCorte(const ::testing::TestParamInfo<Corte>& i) {
    const char* vinda = i.param.vinda == Vinda::EmDoisJuntos ? "TwoTogether"
                        : i.param.vinda == Vinda::UmPorByte  ? "ByteByByte"
                                                             : "Apart";
    std::string nome = std::string(i.param.protocolo.nome) + "_" + vinda + "_" +
                       RUDuBALModeloStr(i.param.frame.modelo) + "_" + std::to_string(i.param.indice);
    for (char& c : nome)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return nome;
}

// What the model's driver makes of a frame's first piece on its own: a
// whole frame of the model (or, come as a device's bytes, one that ends with
// the scale terminator) is read as soon as it came; else the whole frame is.
double PesoEsperado(const sf::Frame& f, const std::string& aPrimeira, bool aSerial) {
    TRUDuBAL bal;
    bal.SetPosIni(1);
    bal.SetPosFim(5);
    bal.SetModelo(f.modelo);
    const bool terminada = aSerial && aPrimeira.back() == '\x03' &&
                           aPrimeira.find_first_not_of(std::string("\0\x03 \r\n", 5)) != std::string::npos;
    return bal.QuadroProprio(aPrimeira) || terminada ? bal.InterpretarRepostaPeso(aPrimeira) : f.weight;
}

class ScaleFramesInPieces : public ::testing::TestWithParam<Corte> {};

// A frame is weighed once, when whole, whatever byte it is cut after and
// however its pieces come: a Toledo's "\x02001250\x03" in two serial-data
// frames was weighed from its first (0.001, 0.012, 0.125 kg), or not at all
// with the ETX alone behind; on STX-ETX, SB100 and VT100 the first piece of
// a frame that settled apart was typed into the dialog as keys. No piece is
// a key, and the line end come apart behind a frame is no Enter.
TEST_P(ScaleFramesInPieces, AreWeighedOnceWhole) {
    const Corte& c = GetParam();
    const sf::Frame& f = c.frame;
    if (c.vinda == Vinda::UmPorByte) {
        Terminal t(mtrPMTG, f.modelo);
        t.Pesa(f.modelo);
        std::string bytes;
        for (const char b : f.reply)
            bytes += t.DaBalanca(std::string(1, b));
        t.Recebe(bytes);
        EXPECT_EQ(t.pesos, std::vector<double>{f.weight});
        EXPECT_EQ(t.dados, std::vector<std::string>{});
        return;
    }
    for (size_t k = 1; k < f.reply.size(); ++k) {
        SCOPED_TRACE("cut after byte " + std::to_string(k));
        const std::string primeira = f.reply.substr(0, k), resto = f.reply.substr(k);
        if (c.vinda == Vinda::EmDoisJuntos) {
            Terminal t(mtrPMTG, f.modelo);
            t.Pesa(f.modelo);
            t.Recebe(t.DaBalanca(primeira) + t.DaBalanca(resto));
            EXPECT_EQ(t.pesos, std::vector<double>{f.weight});
            EXPECT_EQ(t.dados, std::vector<std::string>{});
            continue;
        }
        Terminal t(c.protocolo.modelo, f.modelo, 20);
        t.Pesa(f.modelo);
        t.Recebe(t.DaBalanca(primeira));
        t.Passa();
        t.Recebe(t.DaBalanca(resto));
        t.Passa();
        EXPECT_EQ(t.pesos, std::vector<double>{PesoEsperado(f, primeira, c.protocolo.modelo == mtrPMTG)});
        EXPECT_EQ(t.dados, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Cortes, ScaleFramesInPieces, ::testing::ValuesIn(Cortes()), NomeDoCorte);

} // namespace
