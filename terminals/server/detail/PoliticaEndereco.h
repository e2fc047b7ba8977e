// Which link of an address serves its terminal: the takeover by a new link,
// decided apart from the sockets.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace terminal_detail {

// The takeover rules of one address, as a plain object: no socket, thread,
// timer or clock. The server tells it what happens on the address's links,
// each time with "now", and carries out its answers. This is the one place
// the rules are written out; the component, the connections and the README
// point here.
//
// - A link serves its address only once it has spoken as a terminal does: a
//   link that connects and says nothing serves nobody, and while nobody
//   serves, the first link that speaks serves at once.
// - The terminal keeps its serving link while it answers on it. A new link
//   (a candidate) that speaks starts a check of the serving link;
//   candidates that speak while the check waits join it, in the order they
//   spoke.
// - Any reply of the serving link's terminal (a key, an acknowledgement,
//   the check's answer), whether or not a check runs, says the terminal was
//   on that link after every candidate waiting spoke: they are all refused.
// - The reply that ends a check starts the hold-off (the model's answer
//   time-out): no new check starts before its end (OlharEm, Olha), and a
//   candidate that speaks meanwhile waits in its order, so a client that
//   keeps connecting costs the terminal at most one check per hold-off, and
//   the terminal coming back inside one is not turned away.
// - A check that ends without a reply (Calou), or the end of the serving
//   link (a FIN, Terminou), gives the address to the first candidate still
//   open that spoke after the serving link's last reply, not to the newest:
//   a client that keeps connecting cannot overtake a terminal that came
//   back first. The candidates not chosen are refused. The end of the
//   serving link also lifts the hold-off.
// - Without an on-line check (aVerifica false) a candidate that speaks
//   serves at once.
class PoliticaEndereco {
public:
    using Tempo = std::chrono::steady_clock::time_point;
    using Duracao = std::chrono::milliseconds;
    using Link = std::uint64_t;

    PoliticaEndereco(Duracao aEspera, bool aVerifica) : FEspera(aEspera), FVerifica(aVerifica) {}

    struct Passo {
        enum Tipo {
            Verifica, // ask the serving link whether its terminal answers
            Promove,  // the link serves the address; the old one is closed
            Recusa,   // close the candidate; nothing it keyed is delivered
        };
        Tipo tipo;
        Link link = 0;
        enum Motivo { Nenhum, Respondeu, OutraAssume } motivo = Nenhum;
        bool operator==(const Passo&) const = default;
    };
    using Passos = std::vector<Passo>;

    // ---- what happens
    // aLink serves the address (a link that spoke; 0: nobody).
    void Serve(Link aLink, Tempo aAgora);
    // A link that does not serve the address spoke as a terminal does.
    Passos Falou(Link aCandidata, Tempo aAgora);
    // The serving link sent a reply of its terminal (any, checked or not).
    Passos Ouvido(Tempo aAgora);
    // The serving link, asked, stayed silent for its answer time-out.
    Passos Calou(Tempo aAgora);
    // A link of the address ended (the serving one or a candidate).
    Passos Terminou(Link aLink, Tempo aAgora);
    // The server looks again (at OlharEm or later): the check of candidates
    // kept through a hold-off starts once it is over.
    Passos Olha(Tempo aAgora);

    // ---- state
    Link Servindo() const { return FServindo; }
    bool Verificando() const { return FVerificando; }
    // Nothing to remember once this is true: no candidate waits and no
    // hold-off runs.
    bool Ociosa(Tempo aAgora) const { return FFalaram.empty() && !FVerificando && aAgora >= FAguardaAte; }
    // When the server is to look again (Olha): the end of the hold-off
    // while candidates wait for it; none otherwise (a running check ends
    // with the serving link's reply or silence).
    std::optional<Tempo> OlharEm() const;
    Duracao Espera() const { return FEspera; }

private:
    // The first candidate that spoke serves; the others are refused.
    Passos Escolhe();

    const Duracao FEspera;
    const bool FVerifica;
    Link FServindo = 0;
    bool FVerificando = false;
    // Until when no check starts (the hold-off after the last reply).
    Tempo FAguardaAte{};
    // Candidates that spoke since the serving link's last reply, in the
    // order they spoke.
    std::deque<Link> FFalaram;
};

} // namespace terminal_detail
