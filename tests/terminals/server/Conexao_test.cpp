// The terminal component's links end to end in milliseconds: each model's
// bytes fed through its protocol, the connections and the link's and
// address's rules, with links of no socket and a clock and timers the test
// moves and fires (the component's own waits, armed as in the program).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Dispatcher.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerPMTG.h"
#include "terminals/server/RUDuMTerRelogio.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/server/support/Casos.h"

namespace {

using casos::kInicio;
using casos::Linha;
using casos::milliseconds;

const std::string kIP = "10.0.0.7";

// What the application and the links showed, in order.
using Registro = std::vector<std::string>;

// The test's clock, and timers that fire when it reaches the wait they were
// armed for: a wait the component does not arm never ends, and one armed
// late ends late.
class Relogio : public TRUDuMTerRelogio {
public:
    std::chrono::steady_clock::time_point Agora() const override { return FAgora; }
    std::unique_ptr<TRUDuMTerTimer> NovoTimer(std::function<void()> aTick) override {
        return std::make_unique<Timer>(*this, std::move(aTick));
    }
    // The earliest wait armed, if any.
    std::optional<std::chrono::steady_clock::time_point> Proximo() const {
        const Timer* t = Primeiro();
        return t ? t->em : std::nullopt;
    }
    // Moves the clock to the earliest wait armed and fires it.
    void Dispara() {
        Timer* t = Primeiro();
        if (!t) return;
        FAgora = std::max(FAgora, *t->em);
        t->em.reset();
        const auto tick = t->tick; // the tick may free its timer
        tick();
    }
    void Avanca(std::chrono::steady_clock::time_point aAte) { FAgora = std::max(FAgora, aAte); }

private:
    struct Timer : TRUDuMTerTimer {
        Timer(Relogio& r, std::function<void()> t) : relogio(r), tick(std::move(t)) {
            relogio.FTimers.insert(this);
        }
        ~Timer() override { relogio.FTimers.erase(this); }
        void Armar(int aMs) override {
            em = relogio.FAgora + milliseconds(aMs < 1 ? 1 : aMs);
            ordem = ++relogio.FArmados;
        }
        void Parar() override { em.reset(); }
        void SetSequencia(std::shared_ptr<platform::CallSequence>, bool) override {}
        Relogio& relogio;
        std::function<void()> tick;
        std::optional<std::chrono::steady_clock::time_point> em;
        uint64_t ordem = 0;
    };
    Timer* Primeiro() const {
        Timer* primeiro = nullptr;
        for (Timer* t : FTimers)
            if (t->em && (!primeiro || *t->em < *primeiro->em ||
                          (*t->em == *primeiro->em && t->ordem < primeiro->ordem)))
                primeiro = t;
        return primeiro;
    }
    std::chrono::steady_clock::time_point FAgora = kInicio;
    std::set<Timer*> FTimers;
    uint64_t FArmados = 0;
};

// A link of no socket, and the terminal of model aModelo at its other end
// (one that answers what it is sent at once, until it falls silent): what
// the component sends waits here for the terminal, and the component
// closing it is written down.
class Enlace : public TRUDuTCPServerLink {
public:
    Enlace(uint64_t aNumero, std::string aNome, TRUDuMTerModelo aModelo, Registro& aRegistro)
        : TRUDuTCPServerLink(aNumero, kIP), nome(std::move(aNome)), FModelo(aModelo), FRegistro(aRegistro) {}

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
        if (FModelo == mtrPMTG) {
            while (pendente.size() >= 4) {
                const auto codigo = static_cast<uint16_t>(static_cast<unsigned char>(pendente[0]) |
                                                          static_cast<unsigned char>(pendente[1]) << 8);
                const size_t n =
                    static_cast<unsigned char>(pendente[2]) | static_cast<unsigned char>(pendente[3]) << 8;
                if (pendente.size() < n + 4) break;
                pendente.erase(0, n + 4);
                r += TRUDuMTerPMTG::PrepararCmd(codigo == pmtg::kOnline ? pmtg::kOnlineResposta : codigo + 1,
                                                std::string());
            }
            return r;
        }
        if (FModelo == mtrVT100) {
            pendente.clear(); // a VT100 terminal answers nothing
            return r;
        }
        // STX-ETX answers its on-line check only; SB100 acknowledges every
        // other frame too.
        for (size_t fim; (fim = pendente.find('\x03')) != std::string::npos;) {
            const std::string frame = pendente.substr(0, fim + 1);
            pendente.erase(0, fim + 1);
            const char letra = frame.size() > 1 ? frame[1] : 0;
            if (letra == (FModelo == mtrSB100 ? 'V' : 'T'))
                r += "\x02ON\x03";
            else if (FModelo == mtrSB100)
                r += "\x06";
        }
        return r;
    }
    // What the terminal sends for a key, its on-line answer unasked, and a
    // frame of no terminal.
    std::string Tecla(const std::string& t) const {
        if (FModelo == mtrPMTG) return TRUDuMTerPMTG::PrepararCmd(pmtg::kTecla, t);
        if (FModelo == mtrVT100) return t;
        return "\x02" + t + "\x03";
    }
    std::string OnLine() const {
        return FModelo == mtrPMTG ? TRUDuMTerPMTG::PrepararCmd(pmtg::kOnlineResposta, std::string())
                                  : "\x02ON\x03";
    }
    std::string Lixo() const {
        return FModelo == mtrPMTG ? std::string("\x77\x77\x00\x00", 4) : std::string("\xff\xfe\x03");
    }

    const std::string nome;
    bool responde = true; // false: silent, as after a power cut with the link left open
    bool fechado = false; // by the component, or by the terminal (a FIN)
    bool fimRelatado = false;
    std::string pendente; // frames the terminal has not answered yet

private:
    const TRUDuMTerModelo FModelo;
    Registro& FRegistro;
};

// The component with its links' events and its clock in the test's hands.
class Componente : public TRUDuMTer {
public:
    using TRUDuMTer::SetRelogio;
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
    explicit Bancada(TRUDuMTerModelo aModelo, int aTimeOut = 1000) : FModelo(aModelo) {
        FMter.SetRelogio(FRelogio);
        FMter.SetModelo(aModelo);
        FMter.SetKeepAlive(0);
        FMter.SetTimeOut(aTimeOut);
        FMter.SetWaitInterval(20);
        FMter.SetBalanca(&FBalanca);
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
            auto e = std::make_shared<Enlace>(++FNumero, verbo, FModelo, FRegistro);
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
            if (verbo == "tecla") Recebe(e, e.Tecla(arg));
            if (verbo == "serial")
                Recebe(e, TRUDuMTerPMTG::PrepararCmd(pmtg::kDadosSerial,
                                                     "\x01" + arg + static_cast<char>(arg.size())));
            if (verbo == "online") Recebe(e, e.OnLine());
            if (verbo == "lixo") Recebe(e, e.Lixo());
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
            const auto prazo = FRelogio->Proximo();
            if (!prazo || *prazo > aAte) break;
            FRelogio->Dispara();
        }
        FRelogio->Avanca(aAte);
    }

    const TRUDuMTerModelo FModelo;
    Registro FRegistro;
    std::shared_ptr<Relogio> FRelogio = std::make_shared<Relogio>();
    std::map<std::string, std::shared_ptr<Enlace>> FEnlaces;
    uint64_t FNumero = 0;
    BalancaDecimal FBalanca;
    // Last: its handlers write into the members above.
    Componente FMter;
};

// The models a case runs on: the rules are the same on every model, but
// some cases need what only some have (the welcome PMTG answers, an on-line
// check, a serial port frame of their own).
enum Modelos : unsigned {
    kPMTG = 1,
    kStxEtx = 2,
    kSB100 = 4,
    kVT100 = 8,
    kComVerificacao = kPMTG | kStxEtx | kSB100,
    kTodos = kComVerificacao | kVT100,
};

struct CasoConexao {
    const char* nome;
    std::vector<Linha> linhas;
    unsigned modelos = kPMTG;
};

struct Rodada {
    TRUDuMTerModelo modelo;
    const char* nomeModelo;
    const CasoConexao* caso;
};

void PrintTo(const Rodada& r, std::ostream* os) {
    *os << r.nomeModelo << ": " << r.caso->nome;
}

class ConexaoCasos : public ::testing::TestWithParam<Rodada> {};

// The answer time-out is 1000 ms and the receive wait 20 ms in every case;
// a terminal answers a frame at once, so its answer is handled 20 ms later.
TEST_P(ConexaoCasos, TheLinksDoAsTheRulesSay) {
    Bancada b(GetParam().modelo);
    for (const Linha& l : GetParam().caso->linhas)
        EXPECT_EQ(b.Faz(l.ms, l.acao), l.espera) << "at " << l.ms << " ms: " << l.acao;
}

const CasoConexao kCasosConexao[] = {
    // ---- a terminal's first link
    {"the application hears of a terminal once it answers the welcome",
     {{0, "conecta A", ""},
      {29, "-", ""},
      {30, "-", "conecta:A identifica"},
      {100, "A tecla 5", ""},
      {200, "-", "teclou tecla:5"}}},
    {"a client that connects and says nothing is never told it connected, and is closed once the answer "
     "time-out passes without its answer to the welcome",
     {{0, "conecta S calado", ""}, {999, "-", ""}, {1000, "-", "fecha:S desconecta"}, {5000, "-", ""}}},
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
    // ---- on every model with an on-line check: each link keys as it connects
    {"a waiting link that keys and is then refused has nothing delivered, nor told keyed",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "-", "conecta:V identifica teclou tecla:1"},
      {200, "conecta I", ""},
      {200, "I tecla 9", ""},
      {300, "-", "fecha:I online:sim"},
      {400, "V tecla 2", ""},
      {500, "-", "tecla:2"}},
     kComVerificacao},
    {"a waiting link that keys and is then promoted has its keys delivered at once, as the old link's "
     "check times out",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "V calado", "conecta:V identifica teclou tecla:1"},
      {200, "conecta W", ""},
      {200, "W tecla 2", ""},
      {1229, "-", ""},
      {1230, "-", "online:nao fecha:V conecta:W identifica teclou tecla:2"}},
     kComVerificacao},
    {"the serving link's FIN while a link waits lets that link serve at once",
     {{0, "conecta V", ""},
      {0, "V tecla 1", ""},
      {100, "V calado", "conecta:V identifica teclou tecla:1"},
      {200, "conecta W", ""},
      {200, "W tecla 2", ""},
      {500, "V fecha", "desconecta conecta:W identifica teclou tecla:2"}},
     kComVerificacao},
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
     kComVerificacao},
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
     kComVerificacao},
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
     kPMTG},
    {"a link whose terminal speaks only when keyed may stay silent; once a newer link of its address "
     "connects it is closed if it has not spoken in its time, and the newer one serves when it keys",
     {{0, "conecta S", ""},
      {4000, "-", ""},
      {4000, "conecta T", ""},
      {4001, "-", "fecha:S desconecta"},
      {4100, "T tecla 1", ""},
      {4200, "-", "conecta:T identifica teclou tecla:1"},
      {9000, "-", ""}},
     kStxEtx | kSB100 | kVT100},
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

std::vector<Rodada> Rodadas() {
    const Rodada modelos[] = {{mtrPMTG, "PMTG", nullptr},
                              {mtrStxEtx, "STX-ETX", nullptr},
                              {mtrSB100, "SB100", nullptr},
                              {mtrVT100, "VT100", nullptr}};
    std::vector<Rodada> rodadas;
    for (const CasoConexao& c : kCasosConexao)
        for (size_t i = 0; i < std::size(modelos); ++i)
            if (c.modelos & (1u << i)) rodadas.push_back({modelos[i].modelo, modelos[i].nomeModelo, &c});
    return rodadas;
}

INSTANTIATE_TEST_SUITE_P(Casos, ConexaoCasos, ::testing::ValuesIn(Rodadas()));

} // namespace
