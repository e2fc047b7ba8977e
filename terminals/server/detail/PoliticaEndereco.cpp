// The takeover rules of one address.
#include "terminals/server/detail/PoliticaEndereco.h"

#include <algorithm>

namespace terminal_detail {

void PoliticaEndereco::Serve(Link aLink, Tempo) {
    FServindo = aLink;
    FVerificando = false;
}

PoliticaEndereco::Passos PoliticaEndereco::Falou(Link aCandidata, Tempo aAgora) {
    if (FServindo == 0 || !FVerifica) {
        // Nobody to ask: the address is the candidate's.
        Serve(aCandidata, aAgora);
        return {{Passo::Promove, aCandidata}};
    }
    // Kept in its order even inside the hold-off: the terminal coming back
    // may be any of the links that speak there, and turning one away let
    // the next client that spoke after the hold-off take the address.
    FFalaram.push_back(aCandidata);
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

PoliticaEndereco::Passos PoliticaEndereco::Ouvido(Tempo aAgora) {
    if (FVerificando) {
        FVerificando = false;
        FAguardaAte = aAgora + FEspera;
    }
    // Every candidate waiting spoke before this reply, while the terminal
    // was still on the serving link: none of them is the terminal coming
    // back. Left waiting, one would be served at the next silence.
    Passos passos;
    for (Link c : FFalaram)
        passos.push_back({Passo::Recusa, c, Passo::Respondeu});
    FFalaram.clear();
    return passos;
}

PoliticaEndereco::Passos PoliticaEndereco::Calou(Tempo) {
    if (!FVerificando) return {};
    FVerificando = false;
    return Escolhe();
}

PoliticaEndereco::Passos PoliticaEndereco::Terminou(Link aLink, Tempo) {
    if (aLink != FServindo) {
        FFalaram.erase(std::remove(FFalaram.begin(), FFalaram.end(), aLink), FFalaram.end());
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
    Passos passos{{Passo::Promove, FFalaram.front()}};
    FServindo = FFalaram.front();
    FFalaram.pop_front();
    for (Link c : FFalaram)
        passos.push_back({Passo::Recusa, c, Passo::OutraAssume});
    FFalaram.clear();
    return passos;
}

} // namespace terminal_detail
