// What one terminal link does with each reply and each expired wait.
#include "terminals/server/detail/PoliticaVinculo.h"

#include <algorithm>

namespace terminal_detail {

// ------------------------------------------------------------ FalaDoVinculo

bool FalaDoVinculo::Falou(Tempo aAgora, std::optional<Tempo> aACaminho) const {
    if (FRespondeu.load()) return true;
    // The oldest bytes that may still be a reply: those held, else those on
    // their way (which came after them).
    const std::optional<Tempo> desde = Desde() ? Desde() : aACaminho;
    if (!desde) return false;
    const int ms = FTempoMs.load();
    return ms <= 0 || aAgora < *desde + std::chrono::milliseconds(ms);
}

std::optional<FalaDoVinculo::Tempo> FalaDoVinculo::Desde() const {
    const std::int64_t d = FDesde.load();
    if (d == kNenhum) return std::nullopt;
    return Tempo(Tempo::duration(d));
}

void FalaDoVinculo::SetDesde(std::optional<Tempo> aDesde) {
    FDesde = aDesde ? aDesde->time_since_epoch().count() : kNenhum;
}

// ------------------------------------------------------------ PoliticaVinculo

int PoliticaVinculo::Enviou(Aguarda aAguarda, std::int32_t aTimeOut, Tempo aAgora) {
    Visto(aAgora);
    Registro(aAguarda);
    // The on-line check went out: its answer or its silence ends it.
    if (FAguarda == Pendente::OnLine) FOnLinePedido = false;
    FTimeOut = aTimeOut;
    FEnviadoEm = aAgora;
    FPausando = false;
    FEsperando = aTimeOut != 0;
    if (FEsperando) FPrazos[Indice(Prazo::Resposta)] = aAgora + std::chrono::milliseconds(Abs(aTimeOut));
    return Abs(aTimeOut);
}

void PoliticaVinculo::Conectou(int aTempoMs, bool aCobra, Tempo aAgora) {
    Visto(aAgora);
    FConectouEm = aAgora;
    FFalaMs = aTempoMs;
    FFala->SetTempoMs(aTempoMs);
    FFalaDevida.reset();
    FPrazos[Indice(Prazo::Fala)].reset();
    if (aCobra) CobraFala(aAgora);
}

void PoliticaVinculo::CobraFala(Tempo aAgora) {
    Visto(aAgora);
    FCobrada = true;
    ArmaFala(aAgora);
}

void PoliticaVinculo::ArmaFala(Tempo aAgora) {
    auto& prazo = FPrazos[Indice(Prazo::Fala)];
    // Told once: a second telling (another newer link) changes nothing.
    if (!FCobrada || FFalaDevida || FFalaMs <= 0 || Identificada()) return;
    FFalaDevida = std::max(FConectouEm + std::chrono::milliseconds(FFalaMs), aAgora);
    prazo = FFalaDevida;
}

bool PoliticaVinculo::SemFala(Tempo aAgora, std::optional<Tempo> aACaminho) {
    Visto(aAgora);
    if (Identificada()) return false;
    const std::optional<Tempo> desde = FFala->Desde() ? FFala->Desde() : aACaminho;
    // Bytes sent in time that may still be a reply: the close waits for
    // them, up to the answer time-out from their arrival. Once: when that is
    // over they are nothing, whatever came meanwhile (a client that keeps
    // sending bytes of no terminal is closed then).
    if (desde && FFalaDevida && *desde <= *FFalaDevida && FFala->Falou(aAgora, aACaminho)) {
        // Never armed again for now or earlier: it would come back at once.
        const Tempo fim = *desde + std::chrono::milliseconds(FFalaMs);
        if (fim > aAgora) {
            FPrazos[Indice(Prazo::Fala)] = fim;
            return false;
        }
    }
    // Bytes that arrived in time and were not cut yet: whether they are a
    // reply is known when they are. Only those that arrived by the time the
    // link was due wait so, and they are as many as they were then: a client
    // that keeps sending cannot hold the close.
    if (FFalaDevida &&
        ((FAssentando && FAssentandoDesde <= *FFalaDevida) || (aACaminho && *aACaminho <= *FFalaDevida))) {
        FFalaAoCortar = true;
        return false;
    }
    return true;
}

void PoliticaVinculo::Restam(std::optional<Tempo> aDesde) {
    FFala->SetDesde(aDesde);
    if (!FFalaAoCortar) return;
    FFalaAoCortar = false;
    // Cut: due again at once (as overdue as it was), now judged by what they were.
    if (!Identificada()) FPrazos[Indice(Prazo::Fala)] = FFalaDevida;
}

PoliticaVinculo::Assentar PoliticaVinculo::Chegaram(int aEsperaMs, Tempo aChegada, Tempo aAgora) {
    Visto(aAgora);
    // They may be a reply until they are cut: held from the oldest of them.
    const std::optional<Tempo> desde = FFala->Desde();
    FFala->SetDesde(desde ? std::min(*desde, aChegada) : aChegada);
    if (aEsperaMs <= 0) {
        Assentou();
        return {Assento::Trata, 0};
    }
    // Bytes within the wait join those it settles: it is not extended.
    if (FAssentando) return {Assento::Segue, 0};
    FAssentando = true;
    FAssentandoDesde = aChegada;
    FPrazos[Indice(Prazo::Assento)] = aAgora + std::chrono::milliseconds(aEsperaMs);
    return {Assento::Arma, aEsperaMs};
}

PoliticaVinculo::Fila PoliticaVinculo::Proxima(bool aFilaVazia, Tempo aAgora) {
    Visto(aAgora);
    auto& prazo = FPrazos[Indice(Prazo::Fila)];
    // A command awaiting its reply (or a pause) holds the queue.
    if (FEsperando || aFilaVazia) {
        prazo.reset();
        if (FEsperando || !FFechar) return Fila::Para;
        FFechar = false;
        return Fila::Fecha;
    }
    if (!prazo) prazo = aAgora + std::chrono::milliseconds(kPausaFilaMs);
    return Fila::Bombeia;
}

int PoliticaVinculo::LigaKeepAlive(int aKeepAliveS, bool aCandidata, Tempo aAgora) {
    Visto(aAgora);
    FKeepAliveS = aKeepAliveS;
    FCandidata = aCandidata;
    // The link's first keep-alive counts from now: nothing was heard before.
    if (!FOuvidoEm) FOuvidoEm = aAgora;
    ArmaKeepAlive();
    const auto& prazo = FPrazos[Indice(Prazo::KeepAlive)];
    if (!prazo) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*prazo - aAgora).count());
}

void PoliticaVinculo::ArmaKeepAlive() {
    auto& prazo = FPrazos[Indice(Prazo::KeepAlive)];
    prazo.reset();
    // A check under way looks at the terminal already; its end counts as
    // heard and arms the wait again.
    if (FCandidata || FKeepAliveS <= 0 || !FOuvidoEm || ChecaOnLine()) return;
    // Overdue already (armed again after a long check, say): due at once,
    // never in the past.
    prazo = std::max(*FOuvidoEm + std::chrono::seconds(FKeepAliveS), FVisto);
}

void PoliticaVinculo::Ouvido(Tempo aAgora) {
    Visto(aAgora);
    FOuvidoEm = aAgora;
    ArmaKeepAlive();
}

void PoliticaVinculo::PedeOnLine() {
    FConectado = false;
    FOnLinePedido = true;
    ArmaKeepAlive();
}

void PoliticaVinculo::SemOnLine() {
    FConectado = true;
    FOnLinePedido = false;
    ArmaKeepAlive();
}

bool PoliticaVinculo::SondaNaEspera() {
    if (!EsperaDoTerminal() || FAguarda == Pendente::OnLine) return false;
    FSondando = true;
    ArmaKeepAlive();
    return true;
}

std::optional<PoliticaVinculo::Prazo> PoliticaVinculo::Primeiro() const {
    std::optional<Prazo> primeiro;
    for (const Prazo p : {Prazo::Assento, Prazo::Resposta, Prazo::Fala, Prazo::Fila, Prazo::KeepAlive}) {
        const auto& prazo = FPrazos[Indice(p)];
        if (prazo && (!primeiro || *prazo < *FPrazos[Indice(*primeiro)])) primeiro = p;
    }
    return primeiro;
}

std::optional<PoliticaVinculo::Tempo> PoliticaVinculo::OlharEm() const {
    const auto p = Primeiro();
    return p ? FPrazos[Indice(*p)] : std::nullopt;
}

bool PoliticaVinculo::OlharBreve() const {
    const auto p = Primeiro();
    return p == Prazo::Assento || p == Prazo::Fila;
}

std::optional<PoliticaVinculo::Prazo> PoliticaVinculo::Vence(Tempo aAgora) {
    Visto(aAgora);
    const auto p = Primeiro();
    if (!p || aAgora < *FPrazos[Indice(*p)]) return std::nullopt;
    FPrazos[Indice(*p)].reset();
    return p;
}

void PoliticaVinculo::Desliga() {
    // No keep-alive wait is armed again either.
    FKeepAliveS = 0;
    for (auto& prazo : FPrazos)
        prazo.reset();
}

bool PoliticaVinculo::KeepAliveVence(int aKeepAliveS, Tempo aAgora) const {
    if (ChecaOnLine()) return false;
    if (!FOuvidoEm) return true;
    return aAgora - *FOuvidoEm >= std::chrono::seconds(aKeepAliveS);
}

void PoliticaVinculo::Registro(Aguarda aAguarda) {
    FAguarda = aAguarda == Aguarda::Peso     ? Pendente::Peso
               : aAguarda == Aguarda::OnLine ? Pendente::OnLine
                                             : Pendente::Nada;
    ArmaKeepAlive();
}

void PoliticaVinculo::FimDaEspera(Decisao& d, Tempo aAgora) {
    d.espera = Espera::Para;
    FEsperando = false;
    FPausando = false;
    // A pause still runs after its reply: the queue holds for the rest of
    // it (the other terminals are served meanwhile).
    if (FTimeOut < 0) {
        const Tempo fim = *FEnviadoEm + std::chrono::milliseconds(-static_cast<std::int64_t>(FTimeOut));
        if (aAgora < fim) {
            const auto resto = std::chrono::ceil<std::chrono::milliseconds>(fim - aAgora).count();
            d.espera = Espera::Arma;
            d.esperaMs = static_cast<int>(resto);
            FEsperando = true;
            FPausando = true;
        }
    }
}

PoliticaVinculo::Decisao PoliticaVinculo::ComPrazo(Decisao d, Tempo aAgora) {
    auto& prazo = FPrazos[Indice(Prazo::Resposta)];
    switch (d.espera) {
    case Espera::Para:
        prazo.reset();
        break;
    case Espera::Segue:
        // The wait under way keeps its deadline.
        if (!prazo) prazo = aAgora + std::chrono::milliseconds(Abs(FTimeOut));
        break;
    case Espera::Arma:
        prazo = aAgora + std::chrono::milliseconds(d.esperaMs);
        break;
    }
    return d;
}

PoliticaVinculo::Decisao PoliticaVinculo::Conclui(Decisao d, Tempo aAgora) {
    d = ComPrazo(d, aAgora);
    // A takeover or keep-alive check that rode on a wait now over (ended by
    // bytes of no terminal, say) would otherwise wait for ever: the on-line
    // check's answer or silence settles it.
    if ((FVerificando || FSondando) && !FOnLinePedido &&
        !(EsperaDoTerminal() && FPrazos[Indice(Prazo::Resposta)])) {
        FSondando = false;
        d.pedeOnLine = true;
        PedeOnLine();
    }
    return d;
}

PoliticaVinculo::Decisao PoliticaVinculo::Resposta(const Leitura& aLeitura, Tempo aAgora) {
    Visto(aAgora);
    Decisao d;
    if (aLeitura.reconhecida) {
        // The terminal answers on this link: a newer one is not it, and it
        // is not silent.
        d.prova = FVerificando;
        FVerificando = false;
        d.identifica = !FFala->Respondeu();
        FFala->Responde();
        FPrazos[Indice(Prazo::Fala)].reset();
        FSondando = false;
        Ouvido(aAgora);
    }
    if (aLeitura.pedaco) {
        // A piece of the scale's frame, or the line end of one read: what
        // waits, waits on (a weight only a whole frame gives).
        if (FEsperando) d.espera = Espera::Segue;
        return Conclui(d, aAgora);
    }
    if (aLeitura.vazia) {
        // An acknowledgement: a weight or an on-line answer waits on.
        if (FAguarda != Pendente::Nada) {
            d.espera = Espera::Segue;
            FEsperando = true;
            FPausando = false;
        } else {
            FimDaEspera(d, aAgora);
        }
        return Conclui(d, aAgora);
    }
    if (aLeitura.respostaOnLine && !aLeitura.podeSerTecla && FAguarda != Pendente::OnLine) {
        // The model's own on-line answer with no check waiting for it: the
        // answer of one that timed out (the terminal is back) or that a key
        // already proved. Never a key, nor a weight: what waits, waits on.
        if (!FConectado) {
            FConectado = true;
            d.onLine = true;
        }
        if (FEsperando) d.espera = Espera::Segue;
        return Conclui(d, aAgora);
    }
    const bool balanca = !aLeitura.tecla && (aLeitura.peso || aLeitura.serial);
    if (FAguarda == Pendente::Peso && !balanca) {
        // A key typed while the scale is awaited (or bytes its driver cannot
        // read as a frame of its own): a key, and the weight waits on.
        d.tecla = true;
        d.espera = Espera::Segue;
        FEsperando = true;
        FPausando = false;
    } else if (FAguarda == Pendente::Peso && aLeitura.peso) {
        FAguarda = Pendente::Nada;
        d.peso = true;
        FimDaEspera(d, aAgora);
        return Conclui(d, aAgora);
    } else if (FAguarda == Pendente::Peso) {
        // The device's bytes that are no frame of the scale: no weight (a
        // piece of a frame read as the weight stored a wrong one), and the
        // weight waits on.
        d.espera = Espera::Segue;
        FEsperando = true;
        FPausando = false;
        return Conclui(d, aAgora);
    } else if (balanca) {
        // The scale's bytes that no weighing awaits: unasked, or late for a
        // weighing that timed out. No key, and no answer to what waits.
        d.avulsa = true;
        d.peso = aLeitura.peso;
        if (FEsperando) d.espera = Espera::Segue;
        return Conclui(d, aAgora);
    } else if (FAguarda == Pendente::OnLine && aLeitura.respostaOnLine) {
        FAguarda = Pendente::Nada;
        FConectado = true;
        d.onLine = true;
        // The answer, or a key typed meanwhile: a key either way, and the
        // terminal is there. The queue goes on; the answer, should it come
        // after, is no key (see above).
        d.tecla = aLeitura.podeSerTecla;
        FimDaEspera(d, aAgora);
        ArmaKeepAlive();
    } else if (FAguarda == Pendente::OnLine) {
        // A key that came before the on-line answer: the check waits for
        // its own, afresh.
        d.tecla = true;
        d.espera = Espera::Arma;
        d.esperaMs = Abs(FTimeOut);
        FEsperando = true;
        FPausando = false;
    } else {
        d.tecla = true;
        FimDaEspera(d, aAgora);
    }
    if (d.tecla) {
        d.teclou = !FTeclou;
        FTeclou = true;
    }
    return Conclui(d, aAgora);
}

PoliticaVinculo::Decisao PoliticaVinculo::Esgotou(bool aRespostaInteira, Tempo aBufferDesde, Tempo aAgora) {
    Visto(aAgora);
    Decisao d;
    const bool doTerminal = EsperaDoTerminal();
    FEsperando = false;
    FPrazos[Indice(Prazo::Resposta)].reset();
    if (FPausando) {
        // The end of a pause whose reply was handled: nothing timed out, and
        // bytes of the next reply may already be in the buffer.
        FPausando = false;
        d.fimDaPausa = true;
        return Conclui(d, aAgora);
    }
    if (aRespostaInteira) {
        // The main thread was held up past the time-out and the answer is
        // already here: nothing timed out, every reply is read as it would
        // have been on time (the settle wait ends with it). A check that
        // rode on the wait is settled by what is read.
        d.reler = true;
        Assentou();
        return d;
    }
    // A reply the terminal owes did not come: it is silent. A weight's
    // silence is the scale's.
    d.calou = FVerificando && doTerminal;
    if (d.calou) FVerificando = false;
    // The wait is over: whatever comes next answers nothing.
    const Pendente aguardava = FAguarda;
    FAguarda = Pendente::Nada;
    d.pesoFalhou = aguardava == Pendente::Peso;
    if (aguardava == Pendente::OnLine || (FSondando && doTerminal)) {
        FConectado = false;
        d.offLine = true;
    }
    if (aguardava == Pendente::OnLine || FSondando) {
        // The check is over: the next one is an interval away.
        FSondando = false;
        Ouvido(aAgora);
    }
    // The start of a reply that came in only now stays; bytes that waited as
    // long as the answer would have are no reply of anything.
    d.limpaBuffer =
        aguardava != Pendente::Nada || aAgora - aBufferDesde >= std::chrono::milliseconds(Abs(FTimeOut));
    return Conclui(d, aAgora);
}

bool PoliticaVinculo::Verifica() {
    if (FVerificando) return false;
    FVerificando = true;
    // A reply the terminal owes (an ordinary command's or the on-line
    // check's) ends with a reply or a time-out: either tells. Nothing, a
    // pause or a weight to wait on: the on-line check is asked, unless it
    // is already.
    if (EsperaDoTerminal() || FOnLinePedido) return false;
    PedeOnLine();
    return true;
}

} // namespace terminal_detail
