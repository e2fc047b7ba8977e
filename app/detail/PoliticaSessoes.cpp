// The session pool's decisions (see PoliticaSessoes.h).
#include "app/detail/PoliticaSessoes.h"

#include <algorithm>
#include <cmath>

namespace app_detail {

namespace {

PoliticaSessoes::Duracao EmSegundos(double aSegundos) {
    return std::chrono::duration_cast<PoliticaSessoes::Duracao>(std::chrono::duration<double>(aSegundos));
}

} // namespace

PoliticaSessoes::PoliticaSessoes(int aMaximo, Duracao aPrazo)
    : FMaximo(aMaximo < 1 ? 1 : aMaximo), FPrazo(aPrazo), FJuntos(std::min(FMaximo, kJuntosInicio)) {}

PoliticaSessoes::Trabalho PoliticaSessoes::Chega(Chave aChave, std::string aGrupo, Tempo aAgora,
                                                 Tempo aChegada) {
    const Trabalho t = ++FUltimo;
    Fila& fila = FFilas[aChave];
    // A key held at its terminal's link behind the key before it (until that
    // one's step ended) has its time counted from its arrival: from its
    // queuing it got the error screen up to two time-outs after it was
    // typed. But it waited behind that step, whose deadline the database's
    // answers may have put off (its group's turn): no sooner than that one.
    Tempo prazo = std::min(aChegada, aAgora) + FPrazo;
    if (const auto u = FUltimoPrazo.find(aChave); u != FUltimoPrazo.end()) {
        prazo = std::max(prazo, u->second);
        FUltimoPrazo.erase(u);
    }
    // Behind a piece of its key that was given up (its session may still
    // wait for a database that does not answer) it would wait for that
    // session until a deadline of its own, one key after another: it is
    // given up at once.
    bool atras = false;
    const auto olha = [&](Trabalho antes) {
        const Peca& p = FPecas.at(antes);
        atras = atras || p.fase == Fase::Desistida;
        if (p.fase != Fase::Desistida) prazo = std::max(prazo, p.prazo);
    };
    if (fila.corrente) olha(fila.corrente);
    for (Trabalho antes : fila.trabalhos)
        olha(antes);
    atras = atras || prazo <= aAgora;
    Peca& peca = FPecas[t] = Peca{aChave, std::move(aGrupo), prazo};
    if (FEncerrada) {
        // Only to be dropped, in its key's order; its terminal is not told
        // (the program stops).
        peca.fase = Fase::Desistida;
    } else if (atras) {
        peca.fase = Fase::Desistida;
        FAvisar.push_back(t);
    }
    fila.trabalhos.push_back(t);
    if (!fila.corrente && fila.trabalhos.size() == 1) Libera(aChave, aAgora);
    return t;
}

void PoliticaSessoes::Libera(Chave aChave, Tempo aAgora) {
    const std::string& grupo = FPecas.at(FFilas.at(aChave).trabalhos.front()).grupo;
    if (!grupo.empty()) {
        Grupo& g = FGrupos[grupo];
        if (g.executando >= kGrupoJuntas) {
            // Its turn for a worker comes when one of the group's ends.
            g.espera.push_back(aChave);
            return;
        }
        ++g.executando;
    }
    FProntas.push_back(Pronta{aChave, aAgora});
}

void PoliticaSessoes::Entrou(Trabalhador aTrabalhador, Duracao aLogin) {
    --FEntrando;
    FSemBanco = false;
    Media(FMediaEntrada, aLogin);
    // A session that has run no step comes after every other.
    FLivres.insert(FLivres.begin(), aTrabalhador);
}

void PoliticaSessoes::NaoEntrou(Trabalhador aTrabalhador) {
    --FEntrando;
    // How long a failed login took says nothing of a login: refused at
    // once it made logins look cheap (and every wait worth one of its own),
    // given up at the time-out it made them look dear.
    FSemBanco = true;
    FLivres.insert(FLivres.begin(), aTrabalhador);
}

void PoliticaSessoes::Terminou(Trabalhador aTrabalhador, bool aRespondeu, Duracao aPasso, Tempo aAgora,
                               Voltas aVoltas) {
    const auto w = static_cast<size_t>(aTrabalhador);
    if (aRespondeu) FSemBanco = false;
    const Trabalho t = FEmMaos[w];
    // Those running as it ended, itself among them unless it ran long.
    const int juntos = Executando(aAgora);
    FEmMaos[w] = 0;
    const auto it = FPecas.find(t);
    if (it != FPecas.end()) {
        const Peca peca = std::move(it->second);
        FPecas.erase(it);
        if (peca.iniciada) {
            Media(FMediaPasso, aPasso);
            FUsado[w] = true;
            if (aRespondeu && aVoltas.quantas > 0) {
                FJanelaVoltas.push_back(std::chrono::duration<double>(aVoltas.espera).count() /
                                        static_cast<double>(aVoltas.quantas));
                FJanelaJuntos += juntos;
            }
        }
        if (peca.fase != Fase::Desistida && peca.prazo > aAgora) FUltimoPrazo[peca.chave] = peca.prazo;
        Fila& fila = FFilas.at(peca.chave);
        fila.corrente = 0;
        if (!peca.grupo.empty()) LiberaGrupo(peca.grupo, aRespondeu && peca.fase != Fase::Desistida, aAgora);
        if (!fila.trabalhos.empty())
            Libera(peca.chave, aAgora);
        else
            FFilas.erase(peca.chave);
    }
    if (static_cast<int>(FJanelaVoltas.size()) >= std::max(kJanela, FJuntos)) Ajusta(aAgora);
    // A session that has run steps has their statements prepared: the
    // first to take work.
    if (FUsado[w])
        FLivres.push_back(aTrabalhador);
    else
        FLivres.insert(FLivres.begin(), aTrabalhador);
}

void PoliticaSessoes::LiberaGrupo(const std::string& aGrupo, bool aRespondeu, Tempo aAgora) {
    const auto it = FGrupos.find(aGrupo);
    if (it == FGrupos.end()) return;
    Grupo& g = it->second;
    --g.executando;
    if (aRespondeu) Adia(aGrupo, aAgora);
    if (g.espera.empty()) {
        if (g.executando <= 0) FGrupos.erase(it);
        return;
    }
    const Chave proxima = g.espera.front();
    g.espera.pop_front();
    ++g.executando;
    FProntas.push_back(Pronta{proxima, aAgora});
}

void PoliticaSessoes::Adia(const std::string& aGrupo, Tempo aAgora) {
    // The database answers the group's work: the work waiting behind it
    // waits its turn, not for an outage.
    const Tempo prazo = aAgora + FPrazo;
    const auto adia = [&](Trabalho t) {
        Tempo& p = FPecas.at(t).prazo;
        p = std::max(p, prazo);
    };
    if (const auto g = FGrupos.find(aGrupo); g != FGrupos.end())
        for (Chave chave : g->second.espera)
            adia(FFilas.at(chave).trabalhos.front());
    if (const auto v = FTurnos.find(aGrupo); v != FTurnos.end())
        for (Trabalho t : v->second.espera)
            adia(t);
}

void PoliticaSessoes::Saudou(Chave aTerminal, Tempo aAgora) {
    if (!FTeclaram.count(aTerminal)) FSaudaram[aTerminal] = aAgora;
}

void PoliticaSessoes::Teclou(Chave aTerminal) {
    FSaudaram.erase(aTerminal);
    FTeclaram.insert(aTerminal);
}

int PoliticaSessoes::Previstas() const {
    return static_cast<int>(std::min(FTeclaram.size() + FSaudaram.size(), static_cast<size_t>(FMaximo)));
}

void PoliticaSessoes::Esquece(Tempo aAgora) {
    for (auto it = FSaudaram.begin(); it != FSaudaram.end();) {
        if (it->second + kEsperaTecla > aAgora) {
            ++it;
            continue;
        }
        it = FSaudaram.erase(it);
        FReduz = true;
    }
}

void PoliticaSessoes::Encerra() {
    FEncerrada = true;
    // Whatever has not started its commit is given up without telling its
    // terminal: what waits is handed out only to be dropped, what runs may
    // no longer commit.
    for (auto& [t, peca] : FPecas)
        if (peca.fase == Fase::Esperando || peca.fase == Fase::Executando) peca.fase = Fase::Desistida;
}

bool PoliticaSessoes::PodeConfirmar(Trabalho aTrabalho) {
    const auto it = FPecas.find(aTrabalho);
    if (it == FPecas.end()) return true;
    Fase& fase = it->second.fase;
    // A step's second commit waits for its outcome as the first did.
    if ((fase == Fase::Executando && !FEncerrada) || fase == Fase::Confirmada) fase = Fase::Confirmando;
    return fase == Fase::Confirmando;
}

bool PoliticaSessoes::Confirmou(Trabalho aTrabalho) {
    const auto it = FPecas.find(aTrabalho);
    if (it == FPecas.end()) return true;
    Fase& fase = it->second.fase;
    if (fase == Fase::Desistida) return false;
    if (fase == Fase::Confirmando) fase = Fase::Confirmada;
    return true;
}

bool PoliticaSessoes::Desistiu(Trabalho aTrabalho) const {
    const auto it = FPecas.find(aTrabalho);
    return it != FPecas.end() && it->second.fase == Fase::Desistida;
}

bool PoliticaSessoes::Conclui(Trabalho aTrabalho) {
    const auto it = FPecas.find(aTrabalho);
    if (it == FPecas.end()) return true;
    if (it->second.fase == Fase::Desistida) return false;
    it->second.fase = Fase::Feita;
    return true;
}

PoliticaSessoes::Vez PoliticaSessoes::PedeVez(Trabalho aTrabalho, const std::string& aGrupo) {
    const auto it = FPecas.find(aTrabalho);
    if (FEncerrada || (it != FPecas.end() && it->second.fase == Fase::Desistida)) return Vez::Perdeu;
    Turno& turno = FTurnos[aGrupo];
    if (!turno.dono) {
        turno.dono = aTrabalho;
        return Vez::Tem;
    }
    turno.espera.push_back(aTrabalho);
    return Vez::Espera;
}

PoliticaSessoes::Vez PoliticaSessoes::OlhaVez(Trabalho aTrabalho, const std::string& aGrupo) {
    const auto turno = FTurnos.find(aGrupo);
    if (turno != FTurnos.end() && turno->second.dono == aTrabalho) return Vez::Tem;
    const auto it = FPecas.find(aTrabalho);
    const bool perdeu = FEncerrada || it == FPecas.end() || it->second.fase == Fase::Desistida;
    if (!perdeu) return Vez::Espera;
    if (turno != FTurnos.end()) {
        std::erase(turno->second.espera, aTrabalho);
        if (!turno->second.dono && turno->second.espera.empty()) FTurnos.erase(turno);
    }
    return Vez::Perdeu;
}

void PoliticaSessoes::LargaVez(Trabalho aTrabalho, const std::string& aGrupo, bool aRespondeu, Tempo aAgora) {
    const auto it = FTurnos.find(aGrupo);
    if (it == FTurnos.end() || it->second.dono != aTrabalho) return;
    if (aRespondeu) Adia(aGrupo, aAgora);
    Turno& turno = it->second;
    turno.dono = 0;
    // Work given up while it waited leaves by itself (OlhaVez).
    while (!turno.espera.empty() && !turno.dono) {
        const Trabalho proxima = turno.espera.front();
        turno.espera.pop_front();
        const auto p = FPecas.find(proxima);
        if (p != FPecas.end() && p->second.fase != Fase::Desistida) turno.dono = proxima;
    }
    if (!turno.dono) FTurnos.erase(it);
}

void PoliticaSessoes::Ajusta(Tempo aAgora) {
    const auto n = FJanelaVoltas.size();
    auto meio = FJanelaVoltas.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(FJanelaVoltas.begin(), meio, FJanelaVoltas.end());
    // The median: one step held up by a lock, or one that met an idle
    // database, is not what the database does.
    const double volta = *meio;
    const double juntos = FJanelaJuntos / static_cast<double>(n);
    const bool cheia = FJanelaCheia;
    FJanelaVoltas.clear();
    FJanelaJuntos = 0;
    FJanelaCheia = false;
    // A window whose steps waited no time at all tells nothing of the
    // database, nor may it stand as the least.
    if (volta <= 0) return;
    // The least round trip over the last kMemoriaVolta or two: a database
    // that has come to answer later for good (another network path, a
    // busier server) is no crowd of the program's own.
    if (FMenorVolta < 0 || aAgora - FMenorDesde >= kMemoriaVolta) {
        FMenorVoltaAntes = FMenorVolta;
        FMenorVolta = volta;
        FMenorDesde = aAgora;
    }
    FMenorVolta = std::min(FMenorVolta, volta);
    const double menor = FMenorVoltaAntes < 0 ? FMenorVolta : std::min(FMenorVolta, FMenorVoltaAntes);
    const double fila = juntos * (1 - menor / volta);
    if (fila > kFilaMaxima) {
        FReduziu = true;
        const int rodaram = static_cast<int>(std::ceil(juntos));
        FJuntos = std::max(1, std::min(FJuntos, rodaram) - 1);
    } else if (fila < kFilaMinima && cheia) {
        FJuntos = std::min(FMaximo, FReduziu ? FJuntos + 1 : FJuntos * 2);
    }
}

PoliticaSessoes::Passo PoliticaSessoes::Proximo(Tempo aAgora) {
    Esquece(aAgora);
    const bool limitada = !FProntas.empty() && Executando(aAgora) >= FJuntos;
    FJanelaCheia = FJanelaCheia || limitada;
    if (!FProntas.empty() && !FLivres.empty() && !limitada) {
        const Chave chave = FProntas.front().chave;
        FProntas.pop_front();
        const Trabalhador w = FLivres.back();
        FLivres.pop_back();
        Fila& fila = FFilas.at(chave);
        const Trabalho t = fila.trabalhos.front();
        fila.trabalhos.pop_front();
        fila.corrente = t;
        Peca& peca = FPecas.at(t);
        // Work given up while it waited is only dropped, in its key's order.
        const bool descarta = peca.fase == Fase::Desistida;
        if (!descarta) {
            peca.fase = Fase::Executando;
            peca.iniciada = true;
        }
        FEmMaos[static_cast<size_t>(w)] = t;
        FDesde[static_cast<size_t>(w)] = aAgora;
        return Passo{Passo::Entrega, w, t, descarta};
    }
    if (FReduz && !FEncerrada) {
        // Sessions logged in for terminals that never keyed: closed once
        // free and beyond need, the one freed first (or never used) first;
        // the last free one stays (with none free the next would log in).
        if (Trabalhadores() <= std::max(kAdiantadas, Previstas())) {
            FReduz = false;
        } else if (FProntas.empty() && FLivres.size() > 1) {
            const Trabalhador w = FLivres.front();
            FLivres.erase(FLivres.begin());
            ++FFechados;
            return Passo{Passo::Fecha, w, 0, false};
        }
    }
    if (!PodeIniciar(aAgora)) return {};
    ++FEntrando;
    FEmMaos.push_back(0);
    FDesde.push_back(Tempo{});
    FUsado.push_back(false);
    return Passo{Passo::Inicia, FIniciados++, 0, false};
}

bool PoliticaSessoes::PodeIniciar(Tempo aAgora) const {
    // Past kEntradasMaximas logins only slow each other (the database
    // starts a process for each), and a pool allowed many sessions would
    // otherwise answer a burst of waiting work with a login per piece.
    if (FEncerrada || Trabalhadores() >= FMaximo || FEntrando >= kEntradasMaximas) return false;
    // A burst of terminals at start (the server started with the terminals
    // waiting) finds sessions logged in, not a login in front of each step.
    if (FIniciados < kAdiantadas) return true;
    // With the database away a login only fails again; the work goes to
    // the sessions there are (their steps connect again and say so).
    if (FSemBanco) return false;
    if (FEntrando < kEntradasJuntas) {
        // The terminals foreseen get their sessions before they open
        // tables, and with every session busy the next one logs in now,
        // while the steps run, not when the next step waits for it.
        if (Trabalhadores() < Previstas()) return true;
        if (FLivres.empty() && (!FProntas.empty() || FEntrando == 0)) return true;
    }
    // Work waiting beside a free session waits for the bound on steps at
    // once, not for a session.
    if (FProntas.empty() || !FLivres.empty()) return false;
    // Work that has waited past the bound gets a login of its own (each
    // login under way takes the oldest ready work when it ends): the means
    // below know only the steps that ended, and sessions held by steps that
    // run long now would otherwise leave the work behind them waiting a
    // login per two pieces queued.
    if (Atrasadas(aAgora) > FEntrando) return true;
    // More go together only for work that no login under way will take,
    // and only when the work waiting, shared out over the sessions, would
    // wait longer than a login takes: a burst of quick steps is over on the
    // sessions that are ready before a new one could take any of it, and
    // logins in its midst only hold up the database.
    const auto prontas = static_cast<int>(FProntas.size());
    return prontas > FEntrando && prontas * FMediaPasso / Trabalhadores() > FMediaEntrada;
}

PoliticaSessoes::Duracao PoliticaSessoes::Demorado() const {
    return std::max<Duracao>(kEsperaMaxima, EmSegundos(4 * FMediaPasso));
}

int PoliticaSessoes::Executando(Tempo aAgora, Tempo* aProxima) const {
    const Duracao demorado = Demorado();
    int juntos = 0;
    for (size_t w = 0; w < FEmMaos.size(); ++w) {
        if (!FEmMaos[w] || FDesde[w] + demorado <= aAgora) continue;
        ++juntos;
        if (aProxima) *aProxima = std::min(*aProxima, FDesde[w] + demorado);
    }
    return juntos;
}

PoliticaSessoes::Duracao PoliticaSessoes::EsperaMaxima() const {
    const Duracao limite = kEsperaMaxima;
    if (FMediaEntrada < 0) return limite;
    return std::min(limite, EmSegundos(FMediaEntrada));
}

int PoliticaSessoes::Atrasadas(Tempo aAgora, Tempo* aProxima) const {
    // In the order they became ready: the oldest first.
    const Duracao espera = EsperaMaxima();
    int atrasadas = 0;
    for (const Pronta& p : FProntas) {
        if (p.desde + espera > aAgora) {
            if (aProxima) *aProxima = p.desde + espera;
            return atrasadas;
        }
        ++atrasadas;
    }
    if (aProxima) *aProxima = Tempo::max();
    return atrasadas;
}

void PoliticaSessoes::Media(double& aMedia, Duracao aTempo) {
    const double segundos = std::chrono::duration<double>(aTempo).count();
    aMedia = aMedia < 0 ? segundos : aMedia + (segundos - aMedia) / 4;
}

std::vector<PoliticaSessoes::Trabalho> PoliticaSessoes::Desistencias(Tempo aAgora) {
    FUltimaOlhada = aAgora;
    std::vector<Trabalho> desistidas;
    desistidas.swap(FAvisar);
    if (FEncerrada) return desistidas;
    for (const auto& [chave, fila] : FFilas) {
        // With atras a piece of the key before it was given up: it goes
        // with it, whatever its deadline.
        bool atras = false;
        const auto olha = [&](Trabalho t) {
            Peca& peca = FPecas.at(t);
            if (peca.fase == Fase::Desistida) return true;
            if (!Vigiada(peca.fase)) return false;
            if (peca.prazo > aAgora && !atras) return false;
            // Its commit's answer, or the look that tells whether it was
            // carried out, would come too late to be shown: its worker
            // stops waiting for it.
            if (peca.fase == Fase::Confirmando)
                for (size_t w = 0; w < FEmMaos.size(); ++w)
                    if (FEmMaos[w] == t) FCortar.push_back(static_cast<Trabalhador>(w));
            peca.fase = Fase::Desistida;
            desistidas.push_back(t);
            return true;
        };
        if (fila.corrente) atras = olha(fila.corrente);
        for (Trabalho t : fila.trabalhos)
            atras = olha(t) || atras;
    }
    // In the order the work was queued.
    std::sort(desistidas.begin(), desistidas.end());
    return desistidas;
}

std::vector<PoliticaSessoes::Trabalhador> PoliticaSessoes::Cortes() {
    std::vector<Trabalhador> cortes;
    cortes.swap(FCortar);
    return cortes;
}

bool PoliticaSessoes::Vigiada(Fase aFase) {
    return aFase == Fase::Esperando || aFase == Fase::Executando || aFase == Fase::Confirmando;
}

PoliticaSessoes::Tempo PoliticaSessoes::ProximaOlhada(Tempo aAgora) const {
    if (!FAvisar.empty()) return aAgora;
    if (FEncerrada) return Tempo::max();
    Tempo prazo = Tempo::max();
    for (const auto& [t, peca] : FPecas)
        if (Vigiada(peca.fase)) prazo = std::min(prazo, peca.prazo);
    if (prazo != Tempo::max()) prazo = std::max(prazo, FUltimaOlhada + kFolgaVigia);
    // Ready work passing the bound may get a login of its own.
    Tempo pronta = Tempo::max();
    if (Trabalhadores() < FMaximo && FLivres.empty()) Atrasadas(aAgora, &pronta);
    // Work held back by the bound goes when a step has run long.
    Tempo demorado = Tempo::max();
    if (!FProntas.empty() && !FLivres.empty()) Executando(aAgora, &demorado);
    // A terminal that answered the welcome stops counting.
    Tempo saudou = Tempo::max();
    for (const auto& [chave, desde] : FSaudaram)
        saudou = std::min(saudou, desde + kEsperaTecla);
    return std::min({prazo, pronta, saudou, demorado});
}

} // namespace app_detail
