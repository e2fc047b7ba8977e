// The dialog steps' workers and their database sessions (see Sessoes.h).
#include "app/detail/Sessoes.h"

#include <algorithm>

#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"

namespace app_detail {

namespace {

using Relogio = std::chrono::steady_clock;

// The watchdog looks again no sooner than this after its last look: the
// deadlines of work that ended meanwhile need no look of their own.
constexpr auto kFolgaVigia = std::chrono::milliseconds(50);

} // namespace

thread_local Sessoes::Estado* Sessoes::FEstadoCorrente = nullptr;
thread_local Sessoes* Sessoes::FSessoesCorrente = nullptr;

Sessoes::Sessoes(const TDMComanda& aPrincipal, int aMaximo, std::chrono::milliseconds aPrazo)
    : FPrincipal(aPrincipal), FMaximo(aMaximo < 1 ? 1 : aMaximo), FPrazo(aPrazo) {
    // A burst of terminals at start (the server started with the terminals
    // waiting) finds sessions logged in, not a login in front of each step.
    std::lock_guard<std::mutex> trava(FTrava);
    while (static_cast<int>(FThreads.size()) < std::min(FMaximo, kAdiantadas))
        Inicia();
    FVigia = std::thread([this] { Vigia(); });
}

bool Sessoes::PodeIniciar(Relogio::time_point aAgora) const {
    if (static_cast<int>(FThreads.size()) >= FMaximo || FEntrando >= kEntradasMaximas) return false;
    // A login or two at a time are always worth it: the next sessions are
    // ready when the work grows.
    if (FEntrando < kEntradasJuntas) return true;
    // Work that has waited past the bound gets a login of its own (each
    // login under way takes the oldest ready work when it ends): the means
    // below know only the steps that ended, and sessions held by steps that
    // run long now (the database slowed by the load) would otherwise leave
    // the work behind them waiting a login per two steps queued.
    if (Atrasadas(aAgora) > FEntrando) return true;
    // More go together only when the work waiting for a session, shared
    // out over the sessions there are and the ones logging in, would wait
    // longer than a login takes: a burst of quick steps (a database close
    // by) is over on the sessions that are ready before a new one could
    // take any of it, and logins in its midst only hold up the database and
    // the steps it answers; slow steps (a database far away) still get the
    // sessions they need at once.
    const double sessoes = static_cast<double>(FThreads.size());
    return static_cast<double>(FProntas.size()) * FMediaPasso / sessoes > FMediaEntrada;
}

Relogio::duration Sessoes::EsperaMaxima() const {
    const Relogio::duration limite = kEsperaMaxima;
    if (FMediaEntrada < 0) return limite;
    return std::min(
        limite, std::chrono::duration_cast<Relogio::duration>(std::chrono::duration<double>(FMediaEntrada)));
}

int Sessoes::Atrasadas(Relogio::time_point aAgora, Relogio::time_point* aProxima) const {
    // In the order they became ready: the oldest first.
    const Relogio::duration espera = EsperaMaxima();
    int atrasadas = 0;
    for (const Espera& e : FProntas) {
        if (e.desde + espera > aAgora) {
            if (aProxima) *aProxima = e.desde + espera;
            return atrasadas;
        }
        ++atrasadas;
    }
    if (aProxima) *aProxima = Relogio::time_point::max();
    return atrasadas;
}

void Sessoes::Media(double& aMedia, std::chrono::steady_clock::duration aTempo) {
    const double segundos = std::chrono::duration<double>(aTempo).count();
    aMedia = aMedia < 0 ? segundos : aMedia + (segundos - aMedia) / 4;
}

void Sessoes::Inicia() {
    ++FVivos;
    ++FEntrando;
    FThreads.emplace_back([this] { Trabalhador(); });
}

Sessoes::~Sessoes() {
    {
        std::lock_guard<std::mutex> trava(FTrava);
        FParar = true;
        FProntas.clear();
        FGrupos.clear();
        for (auto& [chave, fila] : FFilas)
            fila.trabalhos.clear();
        for (Livre* l : FLivres)
            l->aviso.notify_one();
    }
    FAviso.notify_all();
    FAvisoVigia.notify_all();
    FAvisoTurno.notify_all();
    FVigia.join();
    // A worker may wait for the main thread (a ticket printed there): it
    // is served while the workers end.
    platform::Dispatcher& d = platform::Dispatcher::Instance();
    for (;;) {
        {
            std::unique_lock<std::mutex> trava(FTrava);
            if (FVivos == 0) break;
            FAviso.wait_for(trava, std::chrono::milliseconds(5));
        }
        if (d.IsMainThread()) d.ProcessQueuedCalls();
    }
    for (std::thread& t : FThreads)
        t.join();
}

int Sessoes::Trabalhadores() const {
    std::lock_guard<std::mutex> trava(FTrava);
    return static_cast<int>(FThreads.size());
}

int Sessoes::Prontos() const {
    std::lock_guard<std::mutex> trava(FTrava);
    return static_cast<int>(FThreads.size()) - FEntrando;
}

int Sessoes::Entrando() const {
    std::lock_guard<std::mutex> trava(FTrava);
    return FEntrando;
}

void Sessoes::Preve(int aTerminais) {
    std::lock_guard<std::mutex> trava(FTrava);
    FPrevistas = std::max(FPrevistas, std::min(FMaximo, aTerminais));
    Adianta();
}

void Sessoes::Adianta() {
    // The logins the work started count against the same kEntradasJuntas:
    // the ones asked for here never add to a storm of them.
    while (!FParar && static_cast<int>(FThreads.size()) < FPrevistas && FEntrando < kEntradasJuntas)
        Inicia();
}

void Sessoes::Executa(Chave aChave, Trabalho aTrabalho) {
    std::lock_guard<std::mutex> trava(FTrava);
    if (FParar) return;
    auto estado = std::make_shared<Estado>();
    if (FEncerrada) estado->fase = Desistida;
    estado->prazo = Relogio::now() + FPrazo;
    estado->desisteNoVigia = std::move(aTrabalho.desisteNoVigia);
    Fila& fila = FFilas[aChave];
    fila.trabalhos.push_back(Item{std::move(aTrabalho), std::move(estado)});
    if (FVigiaSemPrazo) {
        FVigiaSemPrazo = false;
        FAvisoVigia.notify_one();
    }
    // Behind a piece of its key that was given up (its session still
    // waits for the database), it is given up at once: its terminal is
    // told now, not a time-out later.
    const auto desistida = [](const std::shared_ptr<Estado>& e) { return e && e->fase.load() == Desistida; };
    if (desistida(fila.corrente) || std::any_of(fila.trabalhos.begin(), fila.trabalhos.end() - 1,
                                                [&](const Item& i) { return desistida(i.estado); })) {
        Estado& e = *fila.trabalhos.back().estado;
        e.fase = Desistida;
        FAvisos.push_back(fila.trabalhos.back().estado);
        FAvisoVigia.notify_one();
    }
    if (fila.emExecucao || fila.trabalhos.size() > 1) return;
    Pronta(aChave, true);
}

void Sessoes::Encerra() {
    std::lock_guard<std::mutex> trava(FTrava);
    FEncerrada = true;
    // Only the states change: the workers drop what was given up as they
    // take it, as for work past its deadline.
    for (auto& [chave, fila] : FFilas) {
        for (Item& item : fila.trabalhos) {
            int fase = Esperando;
            item.estado->fase.compare_exchange_strong(fase, Desistida);
        }
        if (fila.corrente) {
            int fase = Executando;
            fila.corrente->fase.compare_exchange_strong(fase, Desistida);
        }
    }
}

void Sessoes::Pronta(Chave aChave, bool aEntrega) {
    const std::string& grupo = FFilas[aChave].trabalhos.front().trabalho.grupo;
    if (!grupo.empty()) {
        Grupo& g = FGrupos[grupo];
        if (g.executando >= kGrupoJuntas) {
            // A worker of the group's comes free when its work ends.
            g.espera.push_back(aChave);
            return;
        }
        ++g.executando;
    }
    Entrega(aChave, aEntrega);
}

void Sessoes::Entrega(Chave aChave, bool aEntrega) {
    if (aEntrega && !FLivres.empty()) {
        Livre* livre = FLivres.back();
        FLivres.pop_back();
        livre->chave = aChave;
        livre->aviso.notify_one();
        return;
    }
    const auto agora = Relogio::now();
    FProntas.push_back(Espera{aChave, agora});
    if (aEntrega && PodeIniciar(agora)) Inicia();
    // The watchdog looks when this work has waited past the bound.
    if (FProntas.size() == 1 && agora + EsperaMaxima() < FVigiaAte) {
        FVigiaAte = agora + EsperaMaxima();
        FAvisoVigia.notify_one();
    }
}

void Sessoes::LiberaGrupo(const std::string& aGrupo, bool aRespondeu) {
    const auto it = FGrupos.find(aGrupo);
    if (it == FGrupos.end()) return;
    Grupo& g = it->second;
    --g.executando;
    if (aRespondeu) AdiaGrupo(aGrupo);
    if (g.espera.empty()) {
        if (g.executando <= 0) FGrupos.erase(it);
        return;
    }
    const Chave proxima = g.espera.front();
    g.espera.pop_front();
    ++g.executando;
    Entrega(proxima, true);
}

void Sessoes::AdiaGrupo(const std::string& aGrupo) {
    const auto prazo = Relogio::now() + FPrazo;
    if (const auto g = FGrupos.find(aGrupo); g != FGrupos.end())
        for (const Chave& chave : g->second.espera) {
            Estado& e = *FFilas[chave].trabalhos.front().estado;
            e.prazo = std::max(e.prazo, prazo);
        }
    if (const auto t = FTurnos.find(aGrupo); t != FTurnos.end())
        for (Estado* e : t->second.espera)
            e->prazo = std::max(e->prazo, prazo);
}

Sessoes::Vez::Vez(std::string aGrupo) : FSessoes(FSessoesCorrente), FGrupo(std::move(aGrupo)) {
    Estado* e = FEstadoCorrente;
    if (!FSessoes || !e) {
        FSessoes = nullptr;
        return;
    }
    Sessoes& s = *FSessoes;
    std::unique_lock<std::mutex> trava(s.FTrava);
    Turno& t = s.FTurnos[FGrupo];
    if (!t.dono) {
        t.dono = e;
        return;
    }
    t.espera.push_back(e);
    // Looked up again at each wake: a turn let go with nobody left in it
    // (this work given up meanwhile) is gone.
    const auto turno = [&]() -> Turno* {
        const auto it = s.FTurnos.find(FGrupo);
        return it == s.FTurnos.end() ? nullptr : &it->second;
    };
    const auto tem = [&] {
        const Turno* agora = turno();
        return agora && agora->dono == e;
    };
    s.FAvisoTurno.wait(trava, [&] { return tem() || e->fase.load() == Desistida || s.FParar; });
    if (tem()) return;
    if (Turno* agora = turno()) {
        std::erase(agora->espera, e);
        if (!agora->dono && agora->espera.empty()) s.FTurnos.erase(FGrupo);
    }
    FSessoes = nullptr;
    throw Exception("passo abandonado por falta de resposta: o terminal já mostra o erro");
}

Sessoes::Vez::~Vez() {
    Solta(false);
}

void Sessoes::Vez::Larga() {
    Solta(true);
}

void Sessoes::Vez::Solta(bool aRespondeu) {
    if (!FSessoes) return;
    Sessoes& s = *FSessoes;
    FSessoes = nullptr;
    std::lock_guard<std::mutex> trava(s.FTrava);
    const auto it = s.FTurnos.find(FGrupo);
    if (it == s.FTurnos.end()) return;
    Turno& t = it->second;
    // The database answers the turn's work: the work behind it is waiting
    // its turn, not waiting for an outage.
    if (aRespondeu) s.AdiaGrupo(FGrupo);
    t.dono = nullptr;
    // Work given up while it waited leaves by itself (it is woken below).
    while (!t.espera.empty() && !t.dono) {
        Estado* proxima = t.espera.front();
        t.espera.pop_front();
        if (proxima->fase.load() != Desistida) t.dono = proxima;
    }
    if (!t.dono) s.FTurnos.erase(it);
    s.FAvisoTurno.notify_all();
}

bool Sessoes::PodeConfirmar() {
    Estado* e = FEstadoCorrente;
    if (!e) return true;
    int fase = Executando;
    return e->fase.compare_exchange_strong(fase, Confirmando) || fase == Confirmando;
}

bool Sessoes::Conclui() {
    Estado* e = FEstadoCorrente;
    if (!e) return true;
    int fase = e->fase.load();
    while (fase != Desistida)
        if (e->fase.compare_exchange_weak(fase, Feita)) return true;
    return false;
}

void Sessoes::Vigia() {
    std::unique_lock<std::mutex> trava(FTrava);
    while (!FParar) {
        const auto agora = Relogio::now();
        auto proximo = Relogio::time_point::max();
        std::vector<std::shared_ptr<Estado>> desistidas;
        desistidas.swap(FAvisos);
        // Whether e is given up now or was before; with aAtras (a piece of
        // its key before it was given up) whatever its deadline.
        const auto olha = [&](const std::shared_ptr<Estado>& e, bool aAtras) {
            const int fase = e->fase.load();
            if (fase == Desistida) return true;
            if (fase != Esperando && fase != Executando) return false;
            if (e->prazo > agora && !aAtras) {
                proximo = std::min(proximo, e->prazo);
                return false;
            }
            int esperada = fase;
            if (!e->fase.compare_exchange_strong(esperada, Desistida)) return esperada == Desistida;
            desistidas.push_back(e);
            return true;
        };
        for (auto& [chave, fila] : FFilas) {
            // The keys a terminal sent behind a piece given up would each
            // wait for the session it holds (the database still silent)
            // until their own deadline, one after the other: they are given
            // up with it.
            bool atras = fila.corrente && olha(fila.corrente, false);
            for (const Item& item : fila.trabalhos)
                atras = olha(item.estado, atras) || atras;
        }
        if (!desistidas.empty()) {
            // Work given up while it waits for its group's turn stops waiting.
            FAvisoTurno.notify_all();
            trava.unlock();
            for (const auto& e : desistidas)
                if (e->desisteNoVigia) e->desisteNoVigia();
            trava.lock();
            continue;
        }
        // Ready work that has waited past the bound behind busy sessions:
        // a login for each such piece that no login under way will take.
        while (!FParar && Atrasadas(agora) > FEntrando && PodeIniciar(agora))
            Inicia();
        auto proximaPronta = Relogio::time_point::max();
        Atrasadas(agora, &proximaPronta);
        FVigiaSemPrazo = proximo == Relogio::time_point::max();
        // Deadlines are looked at no sooner than kFolgaVigia after the last
        // look; ready work when it has waited past the bound.
        if (!FVigiaSemPrazo) proximo = std::max(proximo, agora + kFolgaVigia);
        FVigiaAte = std::min(proximo, proximaPronta);
        if (FVigiaAte == Relogio::time_point::max())
            FAvisoVigia.wait(trava);
        else
            FAvisoVigia.wait_until(trava, FVigiaAte);
        FVigiaAte = Relogio::time_point::max();
    }
}

void Sessoes::Trabalhador() {
    {
        // The session is this thread's from here on: every dialog statement
        // run here goes through its own connection.
        const auto inicio = Relogio::now();
        TDMComanda sessao(TDMComanda::Sessao{}, FPrincipal);
        TDMPedidoVenda pedidoVenda(sessao);
        try {
            ReconectaBanco();
            // What a session's first table costs is paid here, not in a
            // terminal's step.
            try {
                sessao.AqueceSessao();
            } catch (const std::exception& e) {
                GravaLog(std::string("Sessão do banco de dados não preparada: ") + e.what());
            }
        } catch (const std::exception& e) {
            GravaLog(std::string("Sessão do banco de dados não conectada: ") + e.what());
        }
        Livre livre;
        bool fria = true; // no step has run on this session yet
        std::unique_lock<std::mutex> trava(FTrava);
        --FEntrando;
        Adianta();
        Media(FMediaEntrada, Relogio::now() - inicio);
        for (;;) {
            Chave chave;
            if (!FProntas.empty()) {
                chave = FProntas.front().chave;
                FProntas.pop_front();
            } else {
                livre.chave = {};
                // A session that has run steps before has their statements
                // prepared: it is the first to take work, a new one the last.
                FLivres.insert(fria ? FLivres.begin() : FLivres.end(), &livre);
                livre.aviso.wait(trava, [&] { return FParar || static_cast<bool>(livre.chave); });
                if (!livre.chave) std::erase(FLivres, &livre);
                chave = livre.chave;
            }
            if (FParar) break;
            Fila& fila = FFilas[chave];
            if (fila.trabalhos.empty()) continue;
            Item item = std::move(fila.trabalhos.front());
            fila.trabalhos.pop_front();
            fila.emExecucao = true;
            fila.corrente = item.estado;
            int fase = Esperando;
            // Work given up while it waited is only dropped.
            const bool desistida = !item.estado->fase.compare_exchange_strong(fase, Executando);
            if (!desistida) fria = false;
            // The last free session took work: the next one logs in now,
            // while this step runs, not when the next step waits for it.
            if (!desistida && FLivres.empty() && PodeIniciar(Relogio::now())) Inicia();
            trava.unlock();
            const auto comeco = Relogio::now();
            bool respondeu = false;
            FEstadoCorrente = item.estado.get();
            FSessoesCorrente = this;
            try {
                if (desistida) {
                    if (item.trabalho.descartaNoTrabalhador) item.trabalho.descartaNoTrabalhador();
                } else {
                    respondeu = item.trabalho.executaNoTrabalhador();
                }
            } catch (const std::exception& e) {
                GravaLog(std::string("Falha num passo de terminal: ") + e.what());
            } catch (...) {
                GravaLog("Falha num passo de terminal");
            }
            FEstadoCorrente = nullptr;
            FSessoesCorrente = nullptr;
            const std::string grupo = std::move(item.trabalho.grupo);
            item.trabalho = Trabalho{};
            const auto duracao = Relogio::now() - comeco;
            trava.lock();
            if (!desistida) Media(FMediaPasso, duracao);
            respondeu = respondeu && item.estado->fase.load() != Desistida;
            item.estado.reset();
            Fila& depois = FFilas[chave];
            depois.emExecucao = false;
            depois.corrente.reset();
            if (!grupo.empty()) LiberaGrupo(grupo, respondeu);
            if (!depois.trabalhos.empty())
                Pronta(chave, false);
            else
                FFilas.erase(chave);
        }
    }
    std::lock_guard<std::mutex> trava(FTrava);
    --FVivos;
    FAviso.notify_all();
}

} // namespace app_detail
