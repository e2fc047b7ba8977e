// The takeover rules of one address.
#include "terminals/server/detail/PoliticaEndereco.h"

#include <algorithm>

namespace terminal_detail {

void PoliticaEndereco::Serve(Link aLink, Tempo aPrimeira) {
    if (aLink != FServindo) FOuvidoAntes = FOuvidoEm;
    FServindo = aLink;
    FPrimeira = aPrimeira;
    FVerificando = false;
}

PoliticaEndereco::Passos PoliticaEndereco::Falou(Link aCandidata, Tempo aChegada, Tempo aAgora) {
    if (FServindo != 0 && aChegada < FPrimeira) {
        // Its reply came before the serving link's first one, though it was
        // handled after it (a busy server): it spoke first, and serves,
        // unless a link that served before was still answering then. A tie
        // is the serving link's.
        if (FOuvidoAntes && aChegada <= *FOuvidoAntes) return {{Passo::Recusa, aCandidata, Passo::Respondeu}};
        Serve(aCandidata, aChegada);
        return {{Passo::Promove, aCandidata}};
    }
    // Its bytes came before the terminal's last reply on the serving link,
    // or at the same instant (they only settled later): the terminal was
    // still there, so this is another client, also once that link is gone.
    if (!DepoisDoOuvido(aChegada)) return {{Passo::Recusa, aCandidata, Passo::Respondeu}};
    if (FServindo == 0 || !FVerifica) {
        // Nobody to ask: the address is the candidate's.
        Serve(aCandidata, aChegada);
        return {{Passo::Promove, aCandidata}};
    }
    // Kept in its order even inside the hold-off: the terminal coming back
    // may be any of the links that speak there, and turning one away let
    // the next client that spoke after the hold-off take the address.
    const auto depois = std::find_if(FFalaram.begin(), FFalaram.end(),
                                     [&](const Falante& f) { return f.chegada > aChegada; });
    FFalaram.insert(depois, {aCandidata, aChegada});
    return Olha(aAgora);
}

PoliticaEndereco::Passos PoliticaEndereco::Olha(Tempo aAgora) {
    if (FVerificando || FFalaram.empty() || FServindo == 0 || aAgora < FAguardaAte) return {};
    FVerificando = true;
    return {{Passo::Verifica, FServindo}};
}

std::optional<PoliticaEndereco::Tempo> PoliticaEndereco::OlharEm() const {
    if (FVerificando || FFalaram.empty() || FServindo == 0) return std::nullopt;
    return FAguardaAte;
}

PoliticaEndereco::Passos PoliticaEndereco::Ouvido(Tempo aChegada, Tempo aAgora) {
    if (FVerificando) {
        FVerificando = false;
        FAguardaAte = aAgora + FEspera;
    }
    if (!FOuvidoEm || aChegada > *FOuvidoEm) FOuvidoEm = aChegada;
    // Every candidate waiting whose bytes came before this reply (or at the
    // same instant) spoke while the terminal was still on the serving link:
    // none of them is the terminal coming back. Left waiting, one would be
    // served at the next silence. One whose bytes came after it (settled
    // first) waits on.
    Passos passos;
    while (!FFalaram.empty() && !DepoisDoOuvido(FFalaram.front().chegada)) {
        passos.push_back({Passo::Recusa, FFalaram.front().link, Passo::Respondeu});
        FFalaram.pop_front();
    }
    return passos;
}

PoliticaEndereco::Passos PoliticaEndereco::Calou(Tempo) {
    if (!FVerificando) return {};
    FVerificando = false;
    return Escolhe();
}

PoliticaEndereco::Passos PoliticaEndereco::Terminou(Link aLink, Tempo) {
    if (aLink != FServindo) {
        std::erase_if(FFalaram, [&](const Falante& f) { return f.link == aLink; });
        return {};
    }
    // Nobody answers on the address any more: no hold-off keeps its
    // terminal's return waiting.
    FServindo = 0;
    FVerificando = false;
    FAguardaAte = {};
    return Escolhe();
}

PoliticaEndereco::Passos PoliticaEndereco::Escolhe() {
    if (FFalaram.empty()) return {};
    Passos passos{{Passo::Promove, FFalaram.front().link}};
    Serve(FFalaram.front().link, FFalaram.front().chegada);
    FFalaram.pop_front();
    for (const Falante& c : FFalaram)
        passos.push_back({Passo::Recusa, c.link, Passo::OutraAssume});
    FFalaram.clear();
    return passos;
}

} // namespace terminal_detail
