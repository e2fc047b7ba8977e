// The terminal component's links end to end in milliseconds: PMTG bytes fed
// through the protocol, the connections and the link's and address's rules,
// with links of no socket and a clock the test moves (no timer runs).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Dispatcher.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerPMTG.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/server/support/Casos.h"

namespace {

using casos::Caso;
using casos::kInicio;
using casos::Linha;
using casos::milliseconds;

const std::string kIP = "10.0.0.7";

// What the application and the links showed, in order.
using Registro = std::vector<std::string>;

// A link of no socket, and the terminal at its other end (a PMTG terminal
// that answers every frame at once, until it falls silent): what the
// component sends waits here for the terminal, and the component closing
// it is written down.
class Enlace : public TRUDuTCPServerLink {
public:
    Enlace(uint64_t aNumero, std::string aNome, Registro& aRegistro)
        : TRUDuTCPServerLink(aNumero, kIP), nome(std::move(aNome)), FRegistro(aRegistro) {}

    bool Enviar(const std::string& aDados, int& aErro) override {
        if (fechado) return false;
        aErro = 0;
        if (responde) pendente += aDados;
        return true;
    }
    bool Terminar() override {
        if (fechado) return false;
        fechado = true;
        FRegistro.push_back("fecha:" + nome);
        return true;
    }
    // The terminal's answers to the whole frames it got.
    std::string Respostas() {
        std::string r;
        while (pendente.size() >= 4) {
            const auto codigo = static_cast<uint16_t>(static_cast<unsigned char>(pendente[0]) |
                                                      static_cast<unsigned char>(pendente[1]) << 8);
            const size_t n = static_cast<unsigned char>(pendente[2]) | static_cast<unsigned char>(pendente[3])
                                                                           << 8;
            if (pendente.size() < n + 4) break;
            pendente.erase(0, n + 4);
            r += TRUDuMTerPMTG::PrepararCmd(codigo == pmtg::kOnline ? pmtg::kOnlineResposta : codigo + 1,
                                            std::string());
        }
        return r;
    }

    const std::string nome;
    bool responde = true; // false: silent, as after a power cut with the link left open
    bool fechado = false; // by the component, or by the terminal (a FIN)
    bool fimRelatado = false;
    std::string pendente; // frames the terminal has not answered yet

private:
    Registro& FRegistro;
};

// The component with its links' events and its clock in the test's hands.
class Componente : public TRUDuMTer {
public:
    using TRUDuMTer::ProximoPrazo;
    using TRUDuMTer::SetRelogio;
    using TRUDuMTer::VencerPrazos;
    using TRUDuMTer::VinculoConectou;
    using TRUDuMTer::VinculoRecebeu;
    using TRUDuMTer::VinculoTerminou;
};

// A scale whose replies are plain decimal numbers (the generic driver reading
// the first 20 characters).
class BalancaDecimal : public TRUDuBAL {
public:
    BalancaDecimal() {
        SetPosIni(1);
        SetPosFim(20);
    }
};

// Actions, all from one address (links are named by a word):
//   conecta X [calado]   link X connects (calado: its terminal says nothing)
//   X tecla <t>          X's terminal sends a key frame
//   X serial <t>         X's terminal sends its scale's bytes (serial port 1)
//   X online             X's terminal sends the on-line answer unasked
//   X lixo               X sends a whole frame of no terminal
//   X calado             X's terminal falls silent (its link stays open)
//   X fecha              X's terminal closes its link (a FIN)
//   app peso|online      the application asks the terminal's scale, or checks it
//   app tela <t>         the application writes a text
//   app keepalive <s>    the keep-alive (none before) is set to <s> seconds
//   -                    nothing: the clock moves
// Before each action the clock moves to its moment, everything due on the
// way carried out and the terminals answering as they go. Answers: what
// happened since the last line, in order: the application's events conecta:X
// (the link that serves), identifica, teclou, tecla:<t>, peso:<kg>,
// online:sim|nao (a check's answer, the takeover's too), desconecta; and
// fecha:X (the component closed link X).
class Bancada {
public:
    explicit Bancada(int aTimeOut = 1000) {
        FMter.SetModelo(mtrPMTG);
        FMter.SetKeepAlive(0);
        FMter.SetTimeOut(aTimeOut);
        FMter.SetWaitInterval(20);
        FMter.SetBalanca(&FBalanca);
        FMter.SetRelogio([this] { return FAgora; });
        FMter.OnConecta = [this](TObject*, const std::string&) {
            FRegistro.push_back("conecta:" + Nome(FMter.Conexoes()->GetConexao(kIP)->Link()));
        };
        FMter.OnIdentifica = [this](TObject*, const std::string&) { FRegistro.push_back("identifica"); };
        FMter.OnTeclou = [this](TObject*, const std::string&) { FRegistro.push_back("teclou"); };
        FMter.OnRecebeDados = [this](TObject*, const std::string&, const std::string& r, TRUDuMTerEchoMode&) {
            FRegistro.push_back("tecla:" + r);
        };
        FMter.OnRecebePeso = [this](TObject*, const std::string&, double p) {
            std::ostringstream s;
            s << "peso:" << p;
            FRegistro.push_back(s.str());
        };
        FMter.OnRecebeOnLine = [this](TObject*, const std::string&, bool c, const std::string&) {
            FRegistro.push_back(c ? "online:sim" : "online:nao");
        };
        FMter.OnDesconecta = [this](TObject*, const std::string&, int, const std::string&) {
            FRegistro.push_back("desconecta");
        };
        FMter.OnGravarLog = [](TObject*, const std::string&, bool& tratado) { tratado = true; };
    }

    std::string Faz(int aMs, const std::string& aAcao) {
        Avanca(kInicio + milliseconds(aMs));
        std::istringstream in(aAcao);
        std::string quem, verbo, arg;
        in >> quem >> verbo >> arg;
        if (quem == "conecta") {
            auto e = std::make_shared<Enlace>(++FNumero, verbo, FRegistro);
            e->responde = arg != "calado";
            FEnlaces[verbo] = e;
            FMter.VinculoConectou(kIP, e, nullptr);
        } else if (quem == "app") {
            if (verbo == "peso") FMter.SolicitarPeso(kIP, 1);
            if (verbo == "online") FMter.VerificarOnline(kIP);
            if (verbo == "tela") FMter.EnviarTexto(kIP, arg);
            if (verbo == "keepalive") FMter.SetKeepAlive(std::stoi(arg));
        } else if (quem != "-") {
            Enlace& e = *FEnlaces.at(quem);
            if (verbo == "tecla") Recebe(e, TRUDuMTerPMTG::PrepararCmd(pmtg::kTecla, arg));
            if (verbo == "serial")
                Recebe(e, TRUDuMTerPMTG::PrepararCmd(pmtg::kDadosSerial,
                                                     "\x01" + arg + static_cast<char>(arg.size())));
            if (verbo == "online")
                Recebe(e, TRUDuMTerPMTG::PrepararCmd(pmtg::kOnlineResposta, std::string()));
            if (verbo == "lixo") Recebe(e, std::string("\x77\x77\x00\x00", 4));
            if (verbo == "calado") e.responde = false;
            if (verbo == "fecha" && !e.fechado) {
                e.fechado = true;
                Relata(e, 10054, "Connection reset by peer");
            }
        }
        Entrega();
        std::string r = casos::Junta(FRegistro);
        FRegistro.clear();
        return r;
    }

private:
    std::string Nome(uint64_t aLink) const {
        for (const auto& [nome, e] : FEnlaces)
            if (e->Numero() == aLink) return nome;
        return "?";
    }
    void Recebe(Enlace& e, const std::string& aBytes) {
        if (!e.fechado) FMter.VinculoRecebeu(FEnlaces.at(e.nome), aBytes);
    }
    void Relata(Enlace& e, int aErro, const std::string& aTexto) {
        e.fimRelatado = true;
        FMter.VinculoTerminou(kIP, FEnlaces.at(e.nome), aErro, aTexto);
    }
    // The terminals answer what they got, and the links the component
    // closed are reported ended, as their workers would; then the calls the
    // component queued for later run.
    void Entrega() {
        for (bool mais = true; mais;) {
            mais = false;
            for (const auto& [nome, e] : FEnlaces) {
                if (e->fechado && !e->fimRelatado) {
                    Relata(*e, -1, "Terminated");
                    mais = true;
                } else if (!e->fechado && !e->pendente.empty()) {
                    const std::string r = e->Respostas();
                    if (!r.empty()) {
                        FMter.VinculoRecebeu(e, r);
                        mais = true;
                    }
                }
                if (mais) break; // the map may have changed meanwhile
            }
            while (platform::Dispatcher::Instance().ProcessQueuedCalls())
                mais = true;
        }
    }
    void Avanca(std::chrono::steady_clock::time_point aAte) {
        for (int vezes = 0;; ++vezes) {
            ASSERT_LT(vezes, 100000) << "the component's waits never end";
            Entrega();
            const auto prazo = FMter.ProximoPrazo();
            if (!prazo || *prazo > aAte) break;
            FAgora = std::max(FAgora, *prazo);
            FMter.VencerPrazos();
        }
        FAgora = std::max(FAgora, aAte);
    }

    Registro FRegistro;
    std::chrono::steady_clock::time_point FAgora = kInicio;
    std::map<std::string, std::shared_ptr<Enlace>> FEnlaces;
    uint64_t FNumero = 0;
    BalancaDecimal FBalanca;
    // Last: its handlers write into the members above.
    Componente FMter;
};

class ConexaoCasos : public ::testing::TestWithParam<Caso> {};

// The answer time-out is 1000 ms and the receive wait 20 ms in every case;
// a terminal answers a frame at once, so its answer is handled 20 ms later.
TEST_P(ConexaoCasos, TheLinksDoAsTheRulesSay) {
    Bancada b;
    for (const Linha& l : GetParam().linhas)
        EXPECT_EQ(b.Faz(l.ms, l.acao), l.espera) << "at " << l.ms << " ms: " << l.acao;
}

const Caso kCasosConexao[] = {
    // ---- a terminal's first link
    {"the application hears of a terminal once it answers the welcome",
     {{0, "conecta A", ""},
      {29, "-", ""},
      {30, "-", "conecta:A identifica"},
      {100, "A tecla 5", ""},
      {200, "-", "teclou tecla:5"}}},
    {"a client that connects and says nothing is never told to the application",
     {{0, "conecta S calado", ""}, {5000, "-", ""}}},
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
      {500, "-", "peso:2.345"}}},
    {"a silent scale is a failed weighing after the time-out, and a key typed meanwhile is still a key",
     {{0, "conecta A", ""},
      {100, "app peso", "conecta:A identifica"},
      {300, "A tecla 5", ""},
      {1200, "-", "teclou tecla:5 peso:-9"}}},

    // ---- answers and time-outs
    {"an answer that came before its time-out but settles after it is read, not timed out",
     {{0, "conecta A", ""},
      {100, "A calado", "conecta:A identifica"},
      {100, "app tela X", ""},
      {1090, "A tecla 7", ""},
      {1200, "-", "teclou tecla:7"}}},
    {"a late on-line answer reports the terminal back on line and is no key",
     {{0, "conecta A", ""},
      {100, "A calado", "conecta:A identifica"},
      {100, "app online", ""},
      {1200, "A online", "online:nao"},
      {1300, "-", "online:sim"}}},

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
      {2200, "-", "online:nao"}}},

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
      {1500, "-", "teclou tecla:3"}}},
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
      {4200, "-", "teclou tecla:2"}}},
    {"power cut with the old link closed: a client that spoke before the terminal's last reply is refused by "
     "that reply; the terminal back is served at once",
     {{0, "conecta V", ""},
      {100, "conecta I1", "conecta:V identifica"},
      {200, "-", "fecha:I1 online:sim"},
      {600, "conecta I2", ""},
      {700, "V tecla 1", ""},
      {800, "V fecha", "fecha:I2 teclou tecla:1 desconecta"},
      {900, "conecta V2", ""},
      {1000, "-", "conecta:V2 identifica"}}},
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
    {"a client that keeps connecting while the terminal answers is refused each time",
     {{0, "conecta V", ""},
      {100, "conecta I1", "conecta:V identifica"},
      {200, "conecta I2", "fecha:I1 online:sim"},
      {300, "V tecla 1", ""},
      {400, "conecta I3", "fecha:I2 teclou tecla:1"},
      {1300, "-", "fecha:I3 online:sim"},
      {1400, "V tecla 2", ""},
      {1500, "-", "tecla:2"}}},
};

INSTANTIATE_TEST_SUITE_P(Casos, ConexaoCasos, ::testing::ValuesIn(kCasosConexao));

} // namespace
