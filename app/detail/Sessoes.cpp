// The dialog steps' workers and their database sessions (see Sessoes.h).
#include "app/detail/Sessoes.h"

#include <algorithm>

#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "data/postgresql/PgSQLServerWaits.h"
#include "framework/Cleanup.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"

namespace app_detail {

namespace {

using Relogio = std::chrono::steady_clock;

} // namespace

thread_local Sessoes* Sessoes::FSessoesCorrente = nullptr;
thread_local PoliticaSessoes::Trabalho Sessoes::FTrabalhoCorrente = 0;

Sessoes::Sessoes(const TDMComanda& aPrincipal, int aMaximo, std::chrono::milliseconds aPrazo)
    : FPrincipal(aPrincipal), FPolitica(aMaximo, aPrazo) {
    std::lock_guard<std::mutex> trava(FTrava);
    Cumpre(Relogio::now());
    FVigia = std::thread([this] { Vigia(); });
}

Sessoes::~Sessoes() {
    {
        std::lock_guard<std::mutex> trava(FTrava);
        FPolitica.Encerra();
        FFim = true;
        for (const auto& vaga : FVagas)
            vaga->aviso.notify_one();
    }
    FAviso.notify_all();
    FAvisoVigia.notify_all();
    FAvisoTurno.notify_all();
    FVigia.join();
    // A worker may wait for the main thread (a ticket printed there): it
    // is served while the workers end.
    platform::Dispatcher& d = platform::Dispatcher::Instance();
    const auto esperaTrabalhadores = [&](Relogio::time_point aAte) {
        for (;;) {
            {
                std::unique_lock<std::mutex> trava(FTrava);
                if (FVivos == 0 || Relogio::now() >= aAte) return FVivos == 0;
                FAviso.wait_for(trava, std::chrono::milliseconds(5));
            }
            if (d.IsMainThread()) d.ProcessQueuedCalls();
        }
    };
    // Idle workers end at once, and close their sessions as usual. One
    // still busy now waits for a database that does not answer (the steps
    // had their time before the stop came here): its statement would hold
    // the stop up to the command time-out. Its links are cut instead; what
    // it had not committed the server rolls back, and no link it opens
    // after the cut reaches the server.
    if (!esperaTrabalhadores(Relogio::now() + kEsperaFim)) {
        std::vector<Vaga*> vagas;
        {
            std::lock_guard<std::mutex> trava(FTrava);
            for (const auto& vaga : FVagas)
                vagas.push_back(vaga.get());
        }
        for (Vaga* vaga : vagas)
            vaga->corte.Cut();
        esperaTrabalhadores(Relogio::time_point::max());
    }
    for (std::thread& t : FThreads)
        t.join();
}

void Sessoes::Cumpre(Relogio::time_point aAgora) {
    for (;;) {
        const PoliticaSessoes::Passo passo = FPolitica.Proximo(aAgora);
        if (passo.tipo == PoliticaSessoes::Passo::Nada) break;
        if (passo.tipo == PoliticaSessoes::Passo::Inicia) {
            // The policy numbers its workers in the order it starts them.
            FVagas.push_back(std::make_unique<Vaga>());
            ++FVivos;
            FThreads.emplace_back([this, w = passo.trabalhador] { Trabalhador(w); });
            continue;
        }
        Vaga& vaga = *FVagas[static_cast<size_t>(passo.trabalhador)];
        if (passo.tipo == PoliticaSessoes::Passo::Fecha) {
            vaga.fecha = true;
            vaga.aviso.notify_one();
            continue;
        }
        vaga.trabalho = passo.trabalho;
        vaga.descarta = passo.descarta;
        vaga.aviso.notify_one();
    }
    const auto ate = FPolitica.ProximaOlhada(aAgora);
    if (ate < FVigiaAte) {
        FVigiaAte = ate;
        FAvisoVigia.notify_one();
    }
}

int Sessoes::Trabalhadores() const {
    std::lock_guard<std::mutex> trava(FTrava);
    return FPolitica.Trabalhadores();
}

int Sessoes::Prontos() const {
    std::lock_guard<std::mutex> trava(FTrava);
    return FPolitica.Trabalhadores() - FPolitica.Entrando();
}

int Sessoes::Entrando() const {
    std::lock_guard<std::mutex> trava(FTrava);
    return FPolitica.Entrando();
}

void Sessoes::Saudou(Chave aChave) {
    std::lock_guard<std::mutex> trava(FTrava);
    const auto agora = Relogio::now();
    FPolitica.Saudou(aChave.Id(), agora);
    Cumpre(agora);
}

void Sessoes::Teclou(Chave aChave) {
    std::lock_guard<std::mutex> trava(FTrava);
    FPolitica.Teclou(aChave.Id());
    Cumpre(Relogio::now());
}

void Sessoes::Executa(Chave aChave, Trabalho aTrabalho) {
    std::lock_guard<std::mutex> trava(FTrava);
    const auto agora = Relogio::now();
    const PoliticaSessoes::Trabalho t =
        FPolitica.Chega(aChave.Id(), aTrabalho.grupo, agora, aTrabalho.chegada);
    FTrabalhos.emplace(t, std::move(aTrabalho));
    Cumpre(agora);
}

void Sessoes::Encerra() {
    std::lock_guard<std::mutex> trava(FTrava);
    FPolitica.Encerra();
    // What waited is handed out only to be dropped, and work waiting for
    // its group's turn stops waiting.
    Cumpre(Relogio::now());
    FAvisoTurno.notify_all();
}

Sessoes::Vez::Vez(std::string aGrupo)
    : FSessoes(FSessoesCorrente), FTrabalho(FTrabalhoCorrente), FGrupo(std::move(aGrupo)) {
    if (!FSessoes || !FTrabalho) {
        FSessoes = nullptr;
        return;
    }
    Sessoes& s = *FSessoes;
    std::unique_lock<std::mutex> trava(s.FTrava);
    PoliticaSessoes::Vez vez = s.FPolitica.PedeVez(FTrabalho, FGrupo);
    while (vez == PoliticaSessoes::Vez::Espera) {
        s.FAvisoTurno.wait(trava);
        vez = s.FPolitica.OlhaVez(FTrabalho, FGrupo);
    }
    if (vez == PoliticaSessoes::Vez::Tem) return;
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
    s.FPolitica.LargaVez(FTrabalho, FGrupo, aRespondeu, Relogio::now());
    s.FAvisoTurno.notify_all();
}

bool Sessoes::PodeConfirmar() {
    Sessoes* s = FSessoesCorrente;
    if (!s || !FTrabalhoCorrente) return true;
    std::lock_guard<std::mutex> trava(s->FTrava);
    return s->FPolitica.PodeConfirmar(FTrabalhoCorrente);
}

bool Sessoes::Confirmou() {
    Sessoes* s = FSessoesCorrente;
    if (!s || !FTrabalhoCorrente) return true;
    std::lock_guard<std::mutex> trava(s->FTrava);
    return s->FPolitica.Confirmou(FTrabalhoCorrente);
}

bool Sessoes::EsperaNovaTentativa(std::chrono::milliseconds aPausa) {
    Sessoes* s = FSessoesCorrente;
    if (!s || !FTrabalhoCorrente) return false;
    std::unique_lock<std::mutex> trava(s->FTrava);
    const auto segue = [&] { return !s->FFim && !s->FPolitica.Desistiu(FTrabalhoCorrente); };
    s->FAvisoTurno.wait_for(trava, aPausa, [&] { return !segue(); });
    return segue();
}

bool Sessoes::Conclui() {
    Sessoes* s = FSessoesCorrente;
    if (!s || !FTrabalhoCorrente) return true;
    std::lock_guard<std::mutex> trava(s->FTrava);
    return s->FPolitica.Conclui(FTrabalhoCorrente);
}

void Sessoes::Vigia() {
    std::unique_lock<std::mutex> trava(FTrava);
    while (!FFim) {
        const auto agora = Relogio::now();
        FVigiaAte = Relogio::time_point::max();
        const std::vector<PoliticaSessoes::Trabalho> desistidas = FPolitica.Desistencias(agora);
        // Under the lock: the worker cannot end this work and take its next
        // (whose links the cut must not reach) before the cut is made.
        for (PoliticaSessoes::Trabalhador w : FPolitica.Cortes())
            FVagas[static_cast<size_t>(w)]->corte.Cut();
        if (!desistidas.empty()) {
            std::vector<std::function<void()>> avisos;
            for (PoliticaSessoes::Trabalho t : desistidas)
                if (const auto it = FTrabalhos.find(t); it != FTrabalhos.end() && it->second.desisteNoVigia)
                    avisos.push_back(it->second.desisteNoVigia);
            // Work given up while it waits for its group's turn stops waiting.
            FAvisoTurno.notify_all();
            trava.unlock();
            // A notice that cannot be handed on (no memory left) is reported;
            // the watchdog goes on for the others and for what comes next.
            for (const auto& avisa : avisos)
                RunInDestructor([&] { avisa(); });
            trava.lock();
            continue;
        }
        // Logins that waiting has made due.
        Cumpre(agora);
        FVigiaAte = FPolitica.ProximaOlhada(agora);
        if (FVigiaAte == Relogio::time_point::max())
            FAvisoVigia.wait(trava);
        else
            FAvisoVigia.wait_until(trava, FVigiaAte);
    }
}

void Sessoes::Trabalhador(PoliticaSessoes::Trabalhador aTrabalhador) {
    TPgSQLLinkCut* corte = nullptr;
    {
        std::lock_guard<std::mutex> trava(FTrava);
        corte = &FVagas[static_cast<size_t>(aTrabalhador)]->corte;
    }
    // Every link the session opens, its login's included, is one the
    // destructor can cut.
    const TPgSQLLinkCut::Scope cortavel(*corte);
    {
        // The session is this thread's from here on: every dialog statement
        // run here goes through its own connection.
        const auto inicio = Relogio::now();
        TDMComanda sessao(TDMComanda::Sessao{}, FPrincipal);
        TDMPedidoVenda pedidoVenda(sessao);
        bool conectou = false;
        try {
            ReconectaBanco();
            conectou = true;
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
        std::unique_lock<std::mutex> trava(FTrava);
        Vaga& vaga = *FVagas[static_cast<size_t>(aTrabalhador)];
        if (!FFim) {
            const auto agora = Relogio::now();
            if (conectou)
                FPolitica.Entrou(aTrabalhador, agora - inicio);
            else
                FPolitica.NaoEntrou(aTrabalhador);
            Cumpre(agora);
        }
        for (;;) {
            vaga.aviso.wait(trava, [&] { return FFim || vaga.fecha || vaga.trabalho != 0; });
            // Closed by the policy: nothing is in its hands, and the session
            // goes with the thread.
            if (FFim || vaga.fecha) break;
            const PoliticaSessoes::Trabalho t = vaga.trabalho;
            const bool descarta = vaga.descarta;
            vaga.trabalho = 0;
            Trabalho& trabalho = FTrabalhos.at(t);
            // The watchdog may still need desisteNoVigia while this runs.
            auto executa = std::move(trabalho.executaNoTrabalhador);
            auto descartaNoTrabalhador = std::move(trabalho.descartaNoTrabalhador);
            trava.unlock();
            const auto comeco = Relogio::now();
            const TPgSQLServerWaits antes = PgSQLServerWaits();
            bool respondeu = false;
            FSessoesCorrente = this;
            FTrabalhoCorrente = t;
            try {
                if (descarta) {
                    if (descartaNoTrabalhador) descartaNoTrabalhador();
                } else {
                    respondeu = executa();
                }
            } catch (const std::exception& e) {
                GravaLog(std::string("Falha num passo de terminal: ") + e.what());
            } catch (...) {
                GravaLog("Falha num passo de terminal");
            }
            FSessoesCorrente = nullptr;
            FTrabalhoCorrente = 0;
            // What the work holds goes before the lock is taken.
            executa = nullptr;
            descartaNoTrabalhador = nullptr;
            const auto fim = Relogio::now();
            const TPgSQLServerWaits depois = PgSQLServerWaits();
            const PoliticaSessoes::Voltas voltas{depois.Requests - antes.Requests,
                                                 depois.Waited - antes.Waited};
            trava.lock();
            // Cut because the work was given up while it waited for its
            // commit's outcome (never once the pool ends: then the cut is the
            // destructor's, for good): the next work connects again.
            if (!FFim && vaga.corte.IsCut()) vaga.corte.Restore();
            FTrabalhos.erase(t);
            const int juntos = FPolitica.Juntos();
            FPolitica.Terminou(aTrabalhador, respondeu, fim - comeco, fim, voltas);
            Cumpre(fim);
            if (FPolitica.Juntos() != juntos) {
                // How many steps may run at once follows the database's
                // answers: the log says where it went, and from where.
                const std::string texto = "Sessões: até " + std::to_string(FPolitica.Juntos()) +
                                          " passos juntos (eram " + std::to_string(juntos) + ")";
                trava.unlock();
                GravaLog(texto);
                trava.lock();
            }
        }
    }
    std::lock_guard<std::mutex> trava(FTrava);
    --FVivos;
    FAviso.notify_all();
}

} // namespace app_detail
