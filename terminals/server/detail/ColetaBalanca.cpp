// A terminal's scale bytes, gathered until its driver reads a whole frame.
#include "terminals/server/detail/ColetaBalanca.h"

namespace terminal_detail {

ColetaBalanca::Resultado ColetaBalanca::Junta(const std::string& aPeca, const Juiz& aJuiz, Modo aModo,
                                              Tempo aAgora) {
    Resultado r;
    r.daBalanca = true;
    FUltimaPeca = aAgora;
    if (FQuadro) {
        // More of the frame read last: its line end come apart from it, or
        // more than its driver needed to read it whole. No new reading.
        const std::string x = *FQuadro + FResto + aPeca;
        if (Cabe(x) && aJuiz.inteiro(x)) {
            FQuadro = x;
            FResto.clear();
            return r;
        }
        if (aModo.guarda && Cabe(x) && aJuiz.inicio(x)) {
            FResto += aPeca;
            return r;
        }
    }
    if (!FResto.empty()) {
        // The rest of a frame that began in a piece before.
        const std::string y = FResto + aPeca;
        if (Cabe(y) && aJuiz.inteiro(y)) {
            FQuadro = y;
            FLida = false;
            FResto.clear();
            return r;
        }
        if (aModo.guarda && Cabe(y) && aJuiz.inicio(y)) {
            FResto = y;
            return r;
        }
        // What was held makes no frame: it is what it is, after the frame
        // it followed.
        if (aModo.descarta) {
            r.descartados = FResto;
        } else {
            r.soltos = FResto;
            if (FQuadro && !FLida) {
                r.leituraAntes = FQuadro;
                FLida = true;
                FPesando = false;
                FUltimaPeca = aAgora;
            }
        }
        FResto.clear();
    }
    Novo(aPeca, aJuiz, aModo, r);
    return r;
}

void ColetaBalanca::Novo(const std::string& aPeca, const Juiz& aJuiz, Modo aModo, Resultado& r) {
    // From its first byte; the scale's own bytes (descarta) from the first
    // byte a frame may begin with, what comes before dropped.
    const size_t ultimo = aModo.descarta ? aPeca.size() : 1;
    for (size_t p = 0; p < ultimo && p < aPeca.size(); ++p) {
        const std::string resto = aPeca.substr(p);
        if (!Cabe(resto)) continue;
        if (aJuiz.inteiro(resto)) {
            // The newest frame: one read before and not delivered yet is
            // older (frames that arrive together are one reading).
            r.descartados += aPeca.substr(0, p);
            FQuadro = resto;
            FLida = false;
            return;
        }
        if (aModo.guarda && aJuiz.inicio(resto)) {
            r.descartados += aPeca.substr(0, p);
            FResto = resto;
            return;
        }
    }
    if (aModo.descarta)
        r.descartados += aPeca;
    else
        r.daBalanca = false;
}

std::optional<std::string> ColetaBalanca::Leitura(Tempo aAgora) {
    // A newer frame's start after it: the newest is still coming.
    if (!FQuadro || FLida || !FResto.empty()) return std::nullopt;
    FLida = true;
    FPesando = false;
    FUltimaPeca = aAgora;
    return FQuadro;
}

ColetaBalanca::Fim ColetaBalanca::Esgota(bool aSolta, Tempo aAgora) {
    Fim f;
    FPesando = false;
    if (FQuadro && !FLida) {
        f.leitura = FQuadro;
        FLida = true;
        FUltimaPeca = aAgora;
    }
    if (aSolta) {
        f.soltos = std::move(FResto);
        FResto.clear();
    }
    return f;
}

void ColetaBalanca::NovaPesagem(bool aPedacos) {
    FQuadro.reset();
    FLida = false;
    FPesando = true;
    if (aPedacos) FResto.clear();
}

ColetaBalanca::Resultado ColetaBalanca::Interrompe(Tempo aAgora) {
    Resultado r;
    r.soltos = std::move(FResto);
    FResto.clear();
    if (!r.soltos.empty() && FQuadro && !FLida) {
        r.leituraAntes = FQuadro;
        FPesando = false;
        FUltimaPeca = aAgora;
    }
    FQuadro.reset();
    FLida = false;
    return r;
}

std::optional<ColetaBalanca::Tempo> ColetaBalanca::UltimaPeca() const {
    if (!FQuadro && FResto.empty()) return std::nullopt;
    return FUltimaPeca;
}

} // namespace terminal_detail
