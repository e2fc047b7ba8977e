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
// each time with "now" and, for a reply, when its bytes arrived (a reply
// is handled once its bytes settled, and links are ranked by arrival, not
// by settling); it carries out the answers. The rules it follows are
// written out once, in README.md ("Terminal links"); the names below say
// which event each rule hangs on.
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
    // aLink serves the address (a link that spoke, its first reply's bytes
    // having arrived at aPrimeira; 0: nobody).
    void Serve(Link aLink, Tempo aPrimeira);
    // A link that does not serve the address spoke as a terminal does, in
    // bytes that arrived at aChegada. Who serves is decided by when each
    // link's first reply arrived, not by which was handled first: one whose
    // reply came before the serving link's first serves in its place.
    Passos Falou(Link aCandidata, Tempo aChegada, Tempo aAgora);
    // The serving link sent a reply of its terminal (any, checked or not),
    // whose bytes arrived at aChegada.
    Passos Ouvido(Tempo aChegada, Tempo aAgora);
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
    // Bytes that arrived at aChegada came after the terminal's last reply
    // on the serving link. A tie is no "after": bytes that arrived at the
    // same instant as the terminal's reply came while it was still there.
    bool DepoisDoOuvido(Tempo aChegada) const { return !FOuvidoEm || aChegada > *FOuvidoEm; }
    // The first candidate that spoke serves; the others are refused.
    Passos Escolhe();

    const Duracao FEspera;
    const bool FVerifica;
    Link FServindo = 0;
    // When the serving link's first reply arrived, and the last reply of
    // the links that served before it (none: no such reply).
    Tempo FPrimeira{};
    std::optional<Tempo> FOuvidoAntes;
    bool FVerificando = false;
    // Until when no check starts (the hold-off after the last reply).
    Tempo FAguardaAte{};
    // When the bytes of the serving link's last reply arrived (kept when
    // that link ends: a candidate whose earlier bytes settle later is no
    // terminal that came back).
    std::optional<Tempo> FOuvidoEm;
    // Candidates that spoke since the serving link's last reply, in the
    // order their bytes arrived.
    struct Falante {
        Link link;
        Tempo chegada;
    };
    std::deque<Falante> FFalaram;
};

} // namespace terminal_detail
