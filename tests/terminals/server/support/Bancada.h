// The terminal component's links without sockets, in milliseconds: a clock
// the test moves, timers that fire when it reaches their wait, links of no
// socket with the terminal of the model at their other end, and a bench
// that drives them through the component's own events and waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerRelogio.h"
#include "terminals/server/RUDuSocket.h"

namespace bancada {

// What the application and the links showed, in order.
using Registro = std::vector<std::string>;

// The test's clock, and timers that fire when it reaches the wait they were
// armed for: a wait the component does not arm never ends, and one armed
// late ends late.
class Relogio : public TRUDuMTerRelogio {
public:
    explicit Relogio(std::chrono::steady_clock::time_point aInicio) : FAgora(aInicio) {}
    std::chrono::steady_clock::time_point Agora() const override { return FAgora; }
    std::unique_ptr<TRUDuMTerTimer> NovoTimer(std::function<void()> aTick) override;
    // The earliest wait armed, if any.
    std::optional<std::chrono::steady_clock::time_point> Proximo() const;
    // Moves the clock to the earliest wait armed and fires it.
    void Dispara();
    void Avanca(std::chrono::steady_clock::time_point aAte) { FAgora = std::max(FAgora, aAte); }

private:
    struct Timer;
    Timer* Primeiro() const;
    std::chrono::steady_clock::time_point FAgora;
    std::set<Timer*> FTimers;
    uint64_t FArmados = 0;
};

// A link of no socket from aIP, and the terminal of model aModelo at its
// other end (one that answers what it is sent at once, until it falls
// silent): what the component sends waits here for the terminal, and the
// component closing it is written down as "fecha:<name>".
class Enlace : public TRUDuTCPServerLink {
public:
    Enlace(uint64_t aNumero, const std::string& aIP, std::string aNome, TRUDuMTerModelo aModelo,
           Registro& aRegistro)
        : TRUDuTCPServerLink(aNumero, aIP), nome(std::move(aNome)), FModelo(aModelo), FRegistro(aRegistro) {}

    bool Enviar(const std::string& aDados, int& aErro) override;
    bool Terminar() override;
    // The terminal's answers to the whole frames it got.
    std::string Respostas();
    // What the terminal sends for a key, its scale's bytes, its on-line
    // answer unasked, an acknowledgement, and a frame of no terminal.
    std::string Tecla(const std::string& t) const;
    std::string Serial(const std::string& t) const;
    // Its scale's bytes as the terminal forwards them: in a serial-data
    // frame where the model has them (Serial), else as they come.
    std::string Balanca(const std::string& t) const;
    std::string OnLine() const;
    std::string Confirmacao() const;
    std::string Lixo() const;
    // The reply named (see Respostas()).
    std::string Resposta(const std::string& aQue) const;

    const std::string nome;
    bool responde = true; // false: silent, as after a power cut with the link left open
    bool fechado = false; // by the component, or by the terminal (a FIN)
    bool fimRelatado = false;
    std::string pendente; // frames the terminal has not answered yet
    std::string recebido; // every byte the component sent on the link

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

// What a model's terminals do that a case may need (told by the model's own
// protocol, not by its name).
enum Requisito : unsigned {
    kSaudacao = 1,      // they answer the welcome as they connect
    kSemSaudacao = 2,   // they speak only when keyed
    kVerificacao = 4,   // the model has an on-line check
    kAguarda = 8,       // a screen sent awaits the terminal's answer
    kSerial = 16,       // a device's bytes come in frames of their own
    kLixo = 32,         // a frame of no terminal is told apart, and delivers nothing
    kAmbigua = 64,      // a key may be the on-line answer too (the model cannot tell)
    kEntreTeclas = 128, // a device's bytes come as they come, among the keys
};
// Every model the component can be set to, and what its terminals do.
struct Modelo {
    TRUDuMTerModelo modelo;
    std::string nome;
    unsigned requisitos;
};
std::vector<Modelo> Modelos();
// What a model's terminals send, by name: a key ("tecla", the key 5), the
// scale's bytes ("serial", 1.250), the on-line answer ("online") and the
// acknowledgement ("ack"; a PMTG terminal's answer to the welcome).
std::vector<std::string> Respostas();
// Whether aBytes are the start of a reply that the protocol of aModelo
// (with the terminator aTerminador set) leaves waiting for its rest.
bool Incompleta(TRUDuMTerModelo aModelo, const std::string& aTerminador, const std::string& aBytes);

// One address's links driven by name (a word), all from one IP:
//   conecta X [calado]   link X connects; its terminal speaks at once as its
//                        model's do (a PMTG terminal answers the welcome,
//                        another sends an acknowledgement), unless calado.
//                        Past the address's bound, the link the server
//                        closes to make room is closed (fecha:X), or the new
//                        one is refused (recusa:X)
//   X tecla <t>          X's terminal sends a key
//   X serial <t>         X's terminal sends its scale's bytes (serial port 1)
//   X balanca <t>        the same as the terminal forwards a piece of them:
//                        PMTG in a serial-data frame, the others as they
//                        come ("\r" is a CR)
//   X online             X's terminal sends the on-line answer unasked
//   X lixo               X sends a whole frame of no terminal
//   X parte <k> <r>      X sends the first k bytes of its terminal's reply
//                        <r> (see Respostas), X resto <k> <r> the rest
//   X calado             X's terminal falls silent (its link stays open)
//   X fecha              X's terminal closes its link (a FIN)
//   X viu <t>            whether the text <t> was sent on X: viu:X or naoviu:X
//   app peso|online      the application asks the terminal's scale, or checks it
//   app tela <t>         the application writes a text
//   app keepalive <s>    the keep-alive (none before) is set to <s> seconds
//   app terminador <t>   the reply terminator is set to <t> ("#3")
//   -                    nothing: the clock moves
// A link's action may end in "@N": its bytes arrived at N ms, earlier than
// they are handed in (a busy server), and are ranked by that.
// Before each action the clock moves to its moment, everything due on the
// way carried out and the terminals answering as they go. Answers: what
// happened since the last action, in order: the application's events
// conecta:X (the link that serves), identifica, teclou, tecla:<t>,
// peso:<kg>, online:sim|nao (a check's answer, the takeover's too),
// desconecta; and fecha:X (the component closed link X).
// The answer time-out is aTimeOut ms and the receive wait 20 ms; the clock
// starts at casos::kInicio.
class Bancada {
public:
    explicit Bancada(TRUDuMTerModelo aModelo, int aTimeOut = 1000);
    Bancada(const Bancada&) = delete;
    Bancada& operator=(const Bancada&) = delete;

    std::string Faz(int aMs, const std::string& aAcao);

    static constexpr const char* kIP = "10.0.0.7";

private:
    std::string Nome(uint64_t aLink) const;
    void Conecta(const std::string& aNome, bool aCalado);
    void Recebe(Enlace& e, const std::string& aBytes);
    void Relata(Enlace& e, int aErro, const std::string& aTexto);
    // The terminals answer what they got, and the links the component
    // closed are reported ended, as their workers would; then the calls the
    // component queued for later run.
    void Entrega();
    void Avanca(std::chrono::steady_clock::time_point aAte);

    const TRUDuMTerModelo FModelo;
    Registro FRegistro;
    std::shared_ptr<Relogio> FRelogio;
    std::map<std::string, std::shared_ptr<Enlace>> FEnlaces;
    // Open links in the order they connected, as the server lists them.
    std::vector<std::shared_ptr<Enlace>> FOrdem;
    uint64_t FNumero = 0;
    std::optional<std::chrono::steady_clock::time_point> FChegada; // of the bytes of the action under way
    BalancaDecimal FBalanca;
    // Last: its handlers write into the members above.
    Componente FMter;
};

} // namespace bancada
