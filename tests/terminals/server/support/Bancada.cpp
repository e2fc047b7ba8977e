// The terminal component's links without sockets, in milliseconds.
#include "terminals/server/support/Bancada.h"

#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

#include "platform/Dispatcher.h"
#include "terminals/server/RUDuMTerClass.h"
#include "terminals/server/RUDuMTerComandos.h"
#include "terminals/server/RUDuMTerPMTG.h"
#include "terminals/server/support/Casos.h"

namespace bancada {

using std::chrono::milliseconds;

// ------------------------------------------------------------ Relogio

struct Relogio::Timer : TRUDuMTerTimer {
    // The clock keeps a bare pointer to each living timer. The destructor takes it out again, so
    // the clock must outlive its timers.
    Timer(Relogio& r, std::function<void()> t) : relogio(r), tick(std::move(t)) {
        relogio.FTimers.insert(this);
    }
    ~Timer() override { relogio.FTimers.erase(this); }
    void Armar(int aMs) override {
        // At least 1 ms ahead: armed with 0 at moment 100, a timer is due at 101. A tick that arms
        // its own timer again therefore cannot fire forever at one moment.
        em = relogio.FAgora + milliseconds(aMs < 1 ? 1 : aMs);
        // Arming again also takes a new number, so the timer goes behind others already due at the
        // same moment.
        ordem = ++relogio.FArmados;
    }
    void Parar() override { em.reset(); }
    // The sequence is ignored: ticks run directly inside Dispara, on the caller's thread.
    void SetSequencia(std::shared_ptr<platform::CallSequence>, bool) override {}
    Relogio& relogio;
    std::function<void()> tick;
    // Empty while the timer is stopped or has fired; Primeiro skips it then.
    std::optional<std::chrono::steady_clock::time_point> em;
    uint64_t ordem = 0;
};

std::unique_ptr<TRUDuMTerTimer> Relogio::NovoTimer(std::function<void()> aTick) {
    return std::make_unique<Timer>(*this, std::move(aTick));
}

// The earliest due timer, or null if none is armed. Of two due at the same moment the one armed
// first wins, so the firing order doesn't depend on how the set happens to hold the pointers.
Relogio::Timer* Relogio::Primeiro() const {
    Timer* primeiro = nullptr;
    for (Timer* t : FTimers)
        if (t->em &&
            (!primeiro || *t->em < *primeiro->em || (*t->em == *primeiro->em && t->ordem < primeiro->ordem)))
            primeiro = t;
    return primeiro;
}

std::optional<std::chrono::steady_clock::time_point> Relogio::Proximo() const {
    const Timer* t = Primeiro();
    return t ? t->em : std::nullopt;
}

// Fires one timer at most and moves the clock to its moment, so the tick sees the time it was due
// at.
void Relogio::Dispara() {
    Timer* t = Primeiro();
    if (!t) return;
    // An overdue timer fires at the present moment; time never goes back.
    FAgora = std::max(FAgora, *t->em);
    // Disarmed before the tick runs: cleared afterwards, it would undo a new Armar made by the
    // tick itself.
    t->em.reset();
    const auto tick = t->tick; // the tick may free its timer
    tick();
}

// ------------------------------------------------------------ Enlace

bool Enlace::Enviar(const std::string& aDados, int& aErro) {
    // A closed link refuses the bytes and leaves aErro as the caller had it.
    if (fechado) return false;
    aErro = 0;
    recebido += aDados;
    // A silent link still records what it was sent in recebido, where "viu" looks, but has nothing
    // pending to answer.
    if (responde) pendente += aDados;
    return true;
}

// Only marks and logs the end. The component hears of it later, from Entrega, and not in the
// middle of its own call. A second call logs nothing and returns false.
bool Enlace::Terminar() {
    if (fechado) return false;
    fechado = true;
    FRegistro.push_back("fecha:" + nome);
    return true;
}

// Takes the whole frames out of pendente and returns the terminal's answers to them, joined. A
// frame still incomplete stays there for the next call.
std::string Enlace::Respostas() {
    std::string r;
    if (FModelo == mtrPMTG) {
        while (pendente.size() >= 4) {
            // A PMTG frame is a two-byte code and a two-byte data length, both low byte first,
            // then the data. A length of 02 00 gives n = 2, so six bytes are taken off.
            const auto codigo = static_cast<uint16_t>(static_cast<unsigned char>(pendente[0]) |
                                                      static_cast<unsigned char>(pendente[1]) << 8);
            const size_t n = static_cast<unsigned char>(pendente[2]) | static_cast<unsigned char>(pendente[3])
                                                                           << 8;
            if (pendente.size() < n + 4) break;
            pendente.erase(0, n + 4);
            // The answer carries the command's code plus one and no data, except for the on-line
            // check, which has a reply code of its own.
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
        // The letter follows the STX; a frame that is a lone ETX has none and counts as 0.
        const char letra = frame.size() > 1 ? frame[1] : 0;
        if (letra == (FModelo == mtrSB100 ? 'V' : 'T'))
            r += "\x02ON\x03";
        else if (FModelo == mtrSB100)
            r += "\x06";
    }
    return r;
}

std::string Enlace::Tecla(const std::string& t) const {
    if (FModelo == mtrPMTG) return TRUDuMTerPMTG::PrepararCmd(pmtg::kTecla, t);
    if (FModelo == mtrVT100) return t;
    return "\x02" + t + "\x03";
}

std::string Enlace::Serial(const std::string& t) const {
    // The data goes between a leading byte and a length byte: "1.250" becomes 01, its five
    // characters, 05. One byte holds the length, so texts must stay within 255 bytes.
    if (FModelo == mtrPMTG)
        return TRUDuMTerPMTG::PrepararCmd(pmtg::kDadosSerial, "\x01" + t + static_cast<char>(t.size()));
    return Tecla(t); // forwarded as it comes
}

// Outside PMTG nothing is added, unlike Serial: the caller gives the scale's own framing.
std::string Enlace::Balanca(const std::string& t) const {
    return FModelo == mtrPMTG ? Serial(t) : t;
}

std::string Enlace::OnLine() const {
    return FModelo == mtrPMTG ? TRUDuMTerPMTG::PrepararCmd(pmtg::kOnlineResposta, std::string())
                              : "\x02ON\x03";
}

std::string Enlace::Confirmacao() const {
    return FModelo == mtrPMTG ? TRUDuMTerPMTG::PrepararCmd(pmtg::kBoasVindas + 1, std::string()) : "\x06";
}

std::string Enlace::Lixo() const {
    return FModelo == mtrPMTG ? std::string("\x77\x77\x00\x00", 4) : std::string("\xff\xfe\x03");
}

// The same name gives the same bytes at each call, which lets "parte" and "resto" cut one reply in
// two actions. An unknown name fails the test and yields no bytes.
std::string Enlace::Resposta(const std::string& aQue) const {
    if (aQue == "tecla") return Tecla("5");
    if (aQue == "serial") return Serial("1.250");
    if (aQue == "online") return OnLine();
    if (aQue == "ack") return Confirmacao();
    ADD_FAILURE() << "unknown reply " << aQue;
    return std::string();
}

std::vector<std::string> Respostas() {
    return {"tecla", "serial", "online", "ack"};
}

// True when the protocol extracts no reply yet keeps the bytes to wait for more. Bytes it throws
// away leave the buffer empty and count as not incomplete.
bool Incompleta(TRUDuMTerModelo aModelo, const std::string& aTerminador, const std::string& aBytes) {
    TRUDuMTer mter;
    mter.SetModelo(aModelo);
    mter.SetTerminador(aTerminador);
    std::string buffer = aBytes;
    return mter.MTer()->ExtrairResposta(buffer, false).empty() && !buffer.empty();
}

// ------------------------------------------------------------ Modelos

std::vector<Modelo> Modelos() {
    std::vector<Modelo> modelos;
    // Every model past "none" that the component has a protocol of.
    for (int m = mtrNenhum + 1;; ++m) {
        TRUDuMTer mter;
        mter.SetModelo(static_cast<TRUDuMTerModelo>(m));
        TRUDuMTerClass& mt = *mter.MTer();
        // The plain base class marks a value without a protocol and ends the list, so the models'
        // values must follow one another without a gap.
        if (typeid(mt) == typeid(TRUDuMTerClass)) break;
        // The traits are asked of the protocol object itself, so a model's change of behaviour
        // shows here without a table to update.
        unsigned r = mt.RespondeBoasVindas() ? kSaudacao : kSemSaudacao;
        TRUDuMTerComandos online;
        mt.ComandoOnline(online);
        if (!online.Empty()) r |= kVerificacao;
        TRUDuMTerComandos tela;
        mt.ComandoEnviarTexto(tela, "X");
        if (!tela.Empty() && tela.Last()->TimeOut() > 0) r |= kAguarda;
        Registro nada;
        const Enlace enlace(1, Bancada::kIP, "", static_cast<TRUDuMTerModelo>(m), nada);
        if (mt.RespostaSerial(enlace.Serial("1"))) r |= kSerial;
        if (mt.SerialEntreTeclas()) r |= kEntreTeclas;
        if (!mt.RespostaReconhecida(enlace.Lixo()) && mt.InterpretarResposta(enlace.Lixo()).empty())
            r |= kLixo;
        if (mt.RespostaOnLine(enlace.Tecla("7")) == TRUDuMTerRespostaOnLine::RespostaOuTecla) r |= kAmbigua;
        modelos.push_back({static_cast<TRUDuMTerModelo>(m), mt.ModeloStr(), r});
    }
    return modelos;
}

// ------------------------------------------------------------ Bancada

Bancada::Bancada(TRUDuMTerModelo aModelo, int aTimeOut)
    : FModelo(aModelo), FRelogio(std::make_shared<Relogio>(casos::kInicio)) {
    FMter.SetRelogio(FRelogio);
    FMter.SetModelo(aModelo);
    FMter.SetKeepAlive(0);
    FMter.SetTimeOut(aTimeOut);
    FMter.SetWaitInterval(20);
    FMter.SetBalanca(&FBalanca);
    FMter.OnConecta = [this](TObject*, const std::string&) {
        // The name comes from the link the component holds now for the address, which shows which
        // of several links took over.
        FRegistro.push_back("conecta:" + Nome(FMter.Conexoes()->GetConexao(kIP)->Link()));
    };
    FMter.OnIdentifica = [this](TObject*, const std::string&) { FRegistro.push_back("identifica"); };
    FMter.OnTeclou = [this](TObject*, const std::string&) { FRegistro.push_back("teclou"); };
    FMter.OnRecebeDados = [this](TObject*, const std::string&, const std::string& r, TRUDuMTerEchoMode&) {
        FRegistro.push_back("tecla:" + r);
    };
    FMter.OnRecebePeso = [this](TObject*, const std::string&, double p) {
        std::ostringstream s;
        // The stream drops trailing zeros: 1.250 is logged as "peso:1.25".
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

// Carries out one action, "who verb argument", at aMs counted from the start and not from the last
// action. What fell due on the way is logged too, ahead of the action's own events, and the log is
// emptied for the next call.
std::string Bancada::Faz(int aMs, const std::string& aAcao) {
    Avanca(casos::kInicio + milliseconds(aMs));
    std::istringstream in(aAcao);
    std::string quem, verbo, arg;
    in >> quem >> verbo >> arg;
    if (quem == "conecta") {
        Conecta(verbo, arg == "calado");
    } else if (quem == "app") {
        if (verbo == "peso") FMter.SolicitarPeso(kIP, 1);
        if (verbo == "online") FMter.VerificarOnline(kIP);
        if (verbo == "tela") FMter.EnviarTexto(kIP, arg);
        if (verbo == "keepalive") FMter.SetKeepAlive(std::stoi(arg));
        if (verbo == "terminador") FMter.SetTerminador(arg);
    } else if (quem != "-") {
        // The link must have been connected under this name; at() throws for another.
        Enlace& e = *FEnlaces.at(quem);
        // The bytes sent below arrived at "@N" ms, before they are handed in
        // now (a busy server); the last word of the action.
        FChegada.reset();
        if (const auto p = aAcao.rfind(" @"); p != std::string::npos) {
            FChegada = casos::kInicio + milliseconds(std::stoi(aAcao.substr(p + 2)));
            // In "a online @30" the moment was read as the argument, so it is dropped.
            if (arg.starts_with("@")) arg.clear();
        }
        if (verbo == "tecla") Recebe(e, e.Tecla(arg));
        if (verbo == "serial") Recebe(e, e.Serial(arg));
        if (verbo == "balanca") {
            std::string bytes;
            // The action is split at blanks, so a carriage return is written as a backslash and an
            // r, and made one byte here.
            for (size_t i = 0; i < arg.size(); ++i)
                if (arg.compare(i, 2, "\\r") == 0) {
                    bytes += '\r';
                    ++i;
                } else {
                    bytes += arg[i];
                }
            Recebe(e, e.Balanca(bytes));
        }
        if (verbo == "online") Recebe(e, e.OnLine());
        if (verbo == "lixo") Recebe(e, e.Lixo());
        if (verbo == "parte" || verbo == "resto") {
            std::string que;
            in >> que;
            const std::string r = e.Resposta(que);
            // With an STX-ETX on-line reply, "parte 2 online" hands in the STX and the O, "resto 2
            // online" the N and the ETX.
            const size_t k = std::stoul(arg);
            Recebe(e, verbo == "parte" ? r.substr(0, k) : r.substr(k));
        }
        if (verbo == "calado") e.responde = false;
        if (verbo == "viu")
            FRegistro.push_back((e.recebido.find(arg) != std::string::npos ? "viu:" : "naoviu:") + quem);
        if (verbo == "fecha" && !e.fechado) {
            // The far side closes: no "fecha:" entry, which is Terminar's, and the end is reported
            // at once with its error, so Entrega doesn't report it again.
            e.fechado = true;
            Relata(e, 10054, "Connection reset by peer");
        }
    }
    // Answers and queued calls set off by the action belong to its result, so they are delivered
    // before the log is read.
    Entrega();
    std::string r = casos::Junta(FRegistro);
    FRegistro.clear();
    return r;
}

void Bancada::Conecta(const std::string& aNome, bool aCalado) {
    auto e = std::make_shared<Enlace>(++FNumero, kIP, aNome, FModelo, FRegistro);
    e->responde = !aCalado;
    // Only open links count towards the bound; FEnlaces still finds the closed ones by name.
    std::erase_if(FOrdem, [](const auto& o) { return o->fechado; });
    // The address's bound, as the server keeps it: past it, the link it
    // chooses makes room, or the new link is refused.
    const int limite = FMter.TCPServer()->MaxConexoesPorIP();
    if (limite > 0 && static_cast<int>(FOrdem.size()) >= limite) {
        std::vector<const TRUDuTCPServerLink*> abertos;
        for (const auto& o : FOrdem)
            abertos.push_back(o.get());
        const TRUDuTCPServerLink* sai = TRUDuTCPServerLink::DaLugar(abertos, FRelogio->Agora());
        // No link gives way: the new one is refused before it is stored, and the component never
        // hears of it.
        if (!sai) {
            FRegistro.push_back("recusa:" + aNome);
            return;
        }
        for (const auto& o : FOrdem)
            if (o.get() == sai) o->Terminar();
        // The end of the link that left reaches the component before the new link connects.
        Entrega();
    }
    // Stored before the component is told, since OnConecta looks the link's name up in this map.
    FEnlaces[aNome] = e;
    FOrdem.push_back(e);
    FMter.VinculoConectou(kIP, e, nullptr);
    // A terminal of a model without a welcome says its first word at once
    // too, as if keyed: an acknowledgement, which delivers nothing.
    if (!aCalado && !FMter.MTer()->RespondeBoasVindas()) Recebe(*e, e->Confirmacao());
}

std::string Bancada::Nome(uint64_t aLink) const {
    for (const auto& [nome, e] : FEnlaces)
        if (e->Numero() == aLink) return nome;
    return "?";
}

void Bancada::Recebe(Enlace& e, const std::string& aBytes) {
    // Bytes for a link already closed are dropped.
    if (!e.fechado) FMter.VinculoRecebeu(FEnlaces.at(e.nome), aBytes, FChegada);
}

void Bancada::Relata(Enlace& e, int aErro, const std::string& aTexto) {
    // Set before the call, so an Entrega that runs meanwhile doesn't report the same end twice.
    e.fimRelatado = true;
    FMter.VinculoTerminou(kIP, FEnlaces.at(e.nome), aErro, aTexto);
}

// Repeats until a pass finds nothing to do: ends not yet reported, answers to what was sent, then
// the dispatcher's queued calls. Each may cause more of the others. An incomplete frame yields no
// answer and so doesn't keep the loop going.
void Bancada::Entrega() {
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

// Goes from deadline to deadline up to aAte, a timer due exactly then included. Delivery comes
// before each look at the clock because it may arm or stop timers.
void Bancada::Avanca(std::chrono::steady_clock::time_point aAte) {
    for (int vezes = 0;; ++vezes) {
        // On failure this leaves the function, so a timer that keeps arming itself fails the test
        // where it would otherwise hang it.
        ASSERT_LT(vezes, 100000) << "the component's waits never end";
        Entrega();
        const auto prazo = FRelogio->Proximo();
        if (!prazo || *prazo > aAte) break;
        FRelogio->Dispara();
    }
    // The last timer may have fired earlier, or none at all; the clock still ends at aAte.
    FRelogio->Avanca(aAte);
}

} // namespace bancada
