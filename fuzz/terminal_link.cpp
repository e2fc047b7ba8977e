// The decisions of a terminal address's links, as the server carries them
// out: random sequences of commands sent, replies of every kind, bytes,
// timer looks, newcomers speaking and links ending, on a monotonic clock.
// Each link's plain object and the address's are checked for what they
// promise: a key is delivered at most once (the first key and the first
// reply of a link are told once, an expired wait delivers none, and the
// model's own on-line answer is never a key, whenever it comes), a wait
// due is never lost (the next look is never in the past, and never absent
// while a reply is awaited, bytes settle, candidates wait out a hold-off or
// the address checks its serving link), a shut link asks for nothing, a
// link that never spoke never serves, a link whose bytes arrived is never
// closed as silent (settled or not) unless they were found to be no
// terminal's, any reply of the serving link refuses
// every link that spoke before it or at the same instant, and the first
// link that spoke after the serving link's last reply wins.
//
// Input: the answer time-out, whether the model has an on-line check,
// whether its terminals answer the welcome, then events of three bytes
// each: what happens, how long after the last event (in 5 ms steps) and an
// argument.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "terminals/server/detail/PoliticaEndereco.h"
#include "terminals/server/detail/PoliticaVinculo.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace {

using terminal_detail::PoliticaEndereco;
using terminal_detail::PoliticaVinculo;
using Tempo = PoliticaVinculo::Tempo;
using std::chrono::milliseconds;

constexpr std::size_t kMaxLinks = 8;

struct Link {
    PoliticaVinculo politica;
    bool fechado = false; // shut down: nothing more happens on it
    int teclou = 0;
    int identificou = 0;
    Tempo bufferDesde{};
    // An on-line check is queued: the pump sends it once no reply is
    // awaited (behind a weight, say).
    bool onLineNaFila = false;
};

class Endereco {
public:
    Endereco(fuzz::Input& in, int aEspera, bool aVerifica, bool aSauda)
        : FIn(in), FEspera(aEspera), FEndereco(milliseconds(aEspera), aVerifica), FVerifica(aVerifica),
          FSauda(aSauda) {}

    void Conecta() {
        if (Abertos() >= kMaxLinks) return;
        // The older links are told a newer one connected, as the server
        // tells them.
        for (auto& [id, l] : FLinks)
            if (!l->fechado) l->politica.CobraFala(FAgora);
        // It serves nobody until it speaks, even with nobody serving.
        auto& l = FLinks[++FUltimo];
        l = std::make_unique<Link>();
        l->politica.Conectou(FEspera, FSauda, FAgora);
    }

    // The clock moves on: every look due meanwhile is carried out at its
    // time, earliest first.
    void Avanca(milliseconds aPasso) {
        const Tempo ate = FAgora + aPasso;
        for (;;) {
            std::optional<Tempo> proxima;
            PoliticaEndereco::Link quem = 0;
            for (const auto& [id, l] : FLinks) {
                const auto em = l->politica.OlharEm();
                if (em && (!proxima || *em < *proxima)) proxima = em, quem = id;
            }
            const auto doEndereco = FEndereco.OlharEm();
            const bool endereco = doEndereco && (!proxima || *doEndereco < *proxima);
            if (endereco) proxima = doEndereco;
            if (!proxima || *proxima > ate) break;
            FAgora = std::max(FAgora, *proxima);
            if (endereco)
                Executa(FEndereco.Olha(FAgora));
            else
                Olha(quem);
            Confere();
        }
        FAgora = ate;
        Confere();
    }

    void Evento(unsigned aQue, unsigned aArg) {
        Link* l = Qual(aArg);
        const PoliticaEndereco::Link id = l ? Id(l) : 0;
        switch (aQue % 11) {
        case 0:
            Conecta();
            break;
        case 1: // a reply of any kind
            if (l) Responde(id, aArg);
            break;
        case 2: // a command goes out
            if (l) Envia(*l, aArg);
            break;
        case 3: // bytes come in
            if (l) {
                if (!l->politica.Assentando()) l->bufferDesde = FAgora;
                const auto a = l->politica.Chegaram(static_cast<int>(aArg % 4) * 15, FAgora, FAgora);
                if (a.acao == PoliticaVinculo::Assento::Trata) Responde(id, FIn.Byte());
            }
            break;
        case 4: // the queue is looked at
            if (l) l->politica.Proxima(aArg & 1, FAgora);
            if (l && aArg & 2) l->politica.FechaAposEnvio();
            break;
        case 5: // the keep-alive starts
            if (l) l->politica.LigaKeepAlive(static_cast<int>(aArg % 2), id != FEndereco.Servindo(), FAgora);
            break;
        case 6: // a link ends
            if (l) Termina(id);
            break;
        case 7: // a refused or replaced link's end is reported
            for (auto& [outro, link] : FLinks)
                if (link->fechado && (aArg & 1)) {
                    Executa(FEndereco.Terminou(outro, FAgora));
                    break;
                }
            break;
        // The connection calls these two inside one of the link's events,
        // so the link has been told the time: its timer looks first.
        case 8:
            if (l) {
                Olha(id);
                if (!l->fechado) l->politica.Registro(static_cast<PoliticaVinculo::Aguarda>(aArg % 3));
            }
            break;
        case 9:
            if (l) {
                Olha(id);
                if (l->fechado) break;
                if (aArg & 1)
                    PedeOnLine(*l);
                else
                    l->politica.SemOnLine();
            }
            break;
        case 10: // a candidate speaks as a terminal does
            if (l && id != FEndereco.Servindo()) Responde(id, 0x01);
            break;
        }
        Confere();
    }

private:
    std::size_t Abertos() const {
        return static_cast<std::size_t>(
            std::count_if(FLinks.begin(), FLinks.end(), [](const auto& e) { return !e.second->fechado; }));
    }
    // One of the links still open, or none.
    Link* Qual(unsigned aArg) {
        const std::size_t abertos = Abertos();
        if (abertos == 0) return nullptr;
        std::size_t n = (aArg >> 4) % abertos;
        for (auto& [id, l] : FLinks)
            if (!l->fechado && n-- == 0) return l.get();
        return nullptr;
    }
    PoliticaEndereco::Link Id(const Link* aLink) const {
        for (const auto& [id, l] : FLinks)
            if (l.get() == aLink) return id;
        return 0;
    }

    void Envia(Link& l, unsigned aArg) {
        static const std::int32_t timeOuts[] = {0, 1, 1, -1};
        const std::int32_t t = timeOuts[aArg % 4] * FEspera;
        l.politica.Enviou(static_cast<PoliticaVinculo::Aguarda>((aArg >> 2) % 3), t, FAgora);
    }

    // A reply cut from the link's buffer; the bits of aTipo say what the
    // protocol read in it.
    void Responde(PoliticaEndereco::Link aId, unsigned aTipo) {
        Link& l = *FLinks.at(aId);
        PoliticaVinculo::Leitura r;
        r.reconhecida = aTipo & 1;
        r.vazia = aTipo & 2;
        r.peso = aTipo & 4;
        r.respostaOnLine = aTipo & 8;
        r.podeSerTecla = aTipo & 16;
        const PoliticaVinculo::Decisao d = l.politica.Resposta(r, FAgora);
        fuzz::Check(!(!r.vazia && r.respostaOnLine && !r.podeSerTecla && d.tecla),
                    "the model's own on-line answer is never a key");
        Decide(aId, d, r.reconhecida);
    }

    // aOuvido: the decision is on a reply of the link's terminal.
    void Decide(PoliticaEndereco::Link aId, const PoliticaVinculo::Decisao& d, bool aOuvido = false) {
        Link& l = *FLinks.at(aId);
        fuzz::Check(!d.teclou || d.tecla, "the first key comes with a key");
        fuzz::Check(!(d.onLine && d.offLine), "a check is either answered or failed");
        fuzz::Check(!(d.peso && d.pesoFalhou), "a weight is either read or failed");
        l.teclou += d.teclou;
        l.identificou += d.identifica;
        fuzz::Check(l.teclou <= 1, "a link's first key is told once");
        fuzz::Check(l.identificou <= 1, "a link's first reply is told once");
        const bool servindo = aId == FEndereco.Servindo();
        // Any reply of the serving link's terminal, checked or not.
        if (aOuvido && servindo) {
            FOuvidoEm = FAgora;
            Executa(FEndereco.Ouvido(FAgora, FAgora), true);
        }
        if (d.calou && servindo) Executa(FEndereco.Calou(FAgora));
        if (d.identifica && !servindo) Fala(aId);
        if (d.pedeOnLine) PedeOnLine(l);
        if (d.reler) Responde(aId, FIn.Byte());
        Bombeia(l);
    }

    // The on-line check is asked: queued, and sent as the pump would.
    void PedeOnLine(Link& l) {
        l.politica.PedeOnLine();
        l.onLineNaFila = true;
        Bombeia(l);
    }
    void Bombeia(Link& l) {
        if (!l.onLineNaFila || l.fechado || l.politica.Esperando()) return;
        l.onLineNaFila = false;
        l.politica.Enviou(PoliticaVinculo::Aguarda::OnLine, FEspera, FAgora);
    }

    // The candidate spoke: it joins the order of those that spoke since the
    // serving link's last reply, unless it serves at once, or is refused at
    // once (its bytes came no later than the terminal's last reply, a tie
    // included: the terminal was still there).
    void Fala(PoliticaEndereco::Link aId) {
        const PoliticaEndereco::Link antes = FEndereco.Servindo();
        const bool depois = !FOuvidoEm || FAgora > *FOuvidoEm;
        FFalaram.push_back(aId);
        Executa(FEndereco.Falou(aId, FAgora, FAgora));
        if (!depois)
            fuzz::Check(FLinks.at(aId)->fechado,
                        "a link that spoke no later than the terminal's reply is refused");
        else if (!FVerifica || antes == 0)
            fuzz::Check(FEndereco.Servindo() == aId, "without a check the link that speaks serves");
    }

    void Termina(PoliticaEndereco::Link aId) {
        Link& l = *FLinks.at(aId);
        l.fechado = true;
        l.politica.Desliga();
        FFalaram.erase(std::remove(FFalaram.begin(), FFalaram.end(), aId), FFalaram.end());
        const bool servia = aId == FEndereco.Servindo();
        Executa(FEndereco.Terminou(aId, FAgora));
        if (servia && FEndereco.Servindo() == 0) FFalaram.clear();
    }

    // The link's timer looks: every wait due is carried out.
    void Olha(PoliticaEndereco::Link aId) {
        Link& l = *FLinks.at(aId);
        using Prazo = PoliticaVinculo::Prazo;
        while (const auto p = l.politica.Vence(FAgora)) {
            fuzz::Check(!l.fechado, "a shut link asks for nothing");
            switch (*p) {
            case Prazo::Assento: {
                l.politica.Assentou();
                const unsigned tipo = FIn.Byte();
                Responde(aId, tipo);
                // Bytes of no terminal, and nothing left of a reply; or the
                // start of one left waiting for its rest.
                if (!l.fechado && !(tipo & 1))
                    l.politica.Restam(FIn.Flag() ? std::nullopt : std::optional(l.bufferDesde));
                break;
            }
            case Prazo::Resposta: {
                const PoliticaVinculo::Decisao d = l.politica.Esgotou(FIn.Flag(), l.bufferDesde, FAgora);
                fuzz::Check(!d.tecla && !d.peso && !d.onLine, "an expired wait delivers nothing read");
                Decide(aId, d);
                break;
            }
            case Prazo::Fala:
                // Silent past its time: closed, as the server closes it,
                // unless bytes that may still be a reply hold it.
                if (!l.politica.SemFala(FAgora, std::nullopt)) break;
                fuzz::Check(!l.politica.Falou(FAgora), "a link that has spoken is never closed as silent");
                Termina(aId);
                return;
            case Prazo::Fila:
                if (l.politica.Proxima(FIn.Flag(), FAgora) == PoliticaVinculo::Fila::Bombeia)
                    Envia(l, FIn.Byte());
                break;
            case Prazo::KeepAlive:
                if (!l.politica.KeepAliveVence(1, FAgora))
                    l.politica.LigaKeepAlive(1, aId != FEndereco.Servindo(), FAgora);
                else if (!l.politica.SondaNaEspera())
                    PedeOnLine(l);
                break;
            }
            Bombeia(l);
        }
    }

    // Carries out the address's steps as the server does.
    void Executa(const PoliticaEndereco::Passos& aPassos, bool aOuvido = false) {
        using Passo = PoliticaEndereco::Passo;
        for (const Passo& p : aPassos) {
            switch (p.tipo) {
            case Passo::Verifica: {
                fuzz::Check(p.link == FEndereco.Servindo(), "the serving link is the one checked");
                Link& l = *FLinks.at(p.link);
                fuzz::Check(!l.fechado, "a link that ended is not checked");
                if (l.politica.Verifica()) PedeOnLine(l);
                break;
            }
            case Passo::Promove: {
                fuzz::Check(!FLinks.at(p.link)->fechado, "the link that takes over is open");
                fuzz::Check(FLinks.at(p.link)->identificou == 1, "a link that never spoke never serves");
                if (!FFalaram.empty()) {
                    fuzz::Check(p.link == FFalaram.front(), "the first link that spoke takes over");
                    FFalaram.pop_front();
                }
                for (auto& [id, l] : FLinks)
                    if (id != p.link && !l->fechado && id == FServia) {
                        // The old link is closed; its end is no event of the address.
                        l->fechado = true;
                        l->politica.Desliga();
                    }
                break;
            }
            case Passo::Recusa: {
                fuzz::Check(p.link != FEndereco.Servindo(), "the serving link is never refused");
                const auto it = std::find(FFalaram.begin(), FFalaram.end(), p.link);
                fuzz::Check(it != FFalaram.end(), "only a link that spoke is refused");
                FFalaram.erase(it);
                Link& l = *FLinks.at(p.link);
                l.fechado = true;
                l.politica.Desliga();
                break;
            }
            }
        }
        if (aOuvido)
            fuzz::Check(FFalaram.empty(), "a reply of the serving link refuses every link that spoke");
        FServia = FEndereco.Servindo();
    }

    void Confere() {
        for (const auto& [id, l] : FLinks) {
            const auto em = l->politica.OlharEm();
            if (l->fechado) {
                fuzz::Check(!em, "a shut link asks for nothing");
                continue;
            }
            fuzz::Check(!em || *em >= FAgora, "a link's next look is never in the past");
            fuzz::Check(em || (!l->politica.Esperando() && !l->politica.Assentando()),
                        "a link that awaits a reply or settles bytes looks again");
        }
        const auto em = FEndereco.OlharEm();
        fuzz::Check(!em || *em >= FAgora, "the address's next look is never in the past");
        if (FEndereco.Verificando()) {
            const auto it = FLinks.find(FEndereco.Servindo());
            fuzz::Check(it != FLinks.end() && !it->second->fechado, "the link checked is open");
            fuzz::Check(it->second->politica.OlharEm().has_value(), "a check of the serving link ends");
        } else if (!FFalaram.empty()) {
            fuzz::Check(em.has_value(), "links that spoke have the serving link checked");
        }
    }

    fuzz::Input& FIn;
    const int FEspera;
    PoliticaEndereco FEndereco;
    const bool FVerifica;
    const bool FSauda;
    Tempo FAgora{std::chrono::hours(1)};
    // When the serving link's terminal last replied (its bytes' arrival).
    std::optional<Tempo> FOuvidoEm;
    std::map<PoliticaEndereco::Link, std::unique_ptr<Link>> FLinks;
    PoliticaEndereco::Link FUltimo = 0;
    PoliticaEndereco::Link FServia = 0;
    // The candidates that spoke since the serving link's last reply, in
    // their order, as the harness saw them.
    std::deque<PoliticaEndereco::Link> FFalaram;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int esperas[] = {50, 300, 1000, 3000};
    fuzz::Input in(data, size);
    const int espera = esperas[in.Pick(4)];
    const bool verifica = in.Flag();
    Endereco e(in, espera, verifica, in.Flag());
    e.Conecta();
    while (!in.Empty()) {
        const unsigned que = in.Byte();
        const unsigned passo = in.Byte();
        const unsigned arg = in.Byte();
        e.Avanca(milliseconds(passo * 5));
        e.Evento(que, arg);
    }
    // What was due by the end still comes, and the promises hold after it.
    e.Avanca(milliseconds(espera * 4));
    return 0;
}
