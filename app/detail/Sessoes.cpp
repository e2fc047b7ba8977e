// The dialog steps' workers and their database sessions (see Sessoes.h).
#include "app/detail/Sessoes.h"

#include <algorithm>

#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "platform/Dispatcher.h"

namespace app_detail {

Sessoes::Sessoes(const TDMComanda& aPrincipal, int aMaximo)
    : FPrincipal(aPrincipal), FMaximo(aMaximo < 1 ? 1 : aMaximo) {
    // A burst of terminals at start (the server started with the terminals
    // waiting) finds sessions logged in, not a login in front of each step.
    std::lock_guard<std::mutex> trava(FTrava);
    while (static_cast<int>(FThreads.size()) < std::min(FMaximo, kAdiantadas))
        Inicia();
}

void Sessoes::Inicia() {
    ++FVivos;
    FThreads.emplace_back([this] { Trabalhador(); });
}

Sessoes::~Sessoes() {
    {
        std::lock_guard<std::mutex> trava(FTrava);
        FParar = true;
        FProntas.clear();
        for (auto& [chave, fila] : FFilas)
            fila.trabalhos.clear();
        for (Livre* l : FLivres)
            l->aviso.notify_one();
    }
    FAviso.notify_all();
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

void Sessoes::Executa(const void* aChave, std::function<void()> aTrabalho) {
    std::lock_guard<std::mutex> trava(FTrava);
    if (FParar) return;
    Fila& fila = FFilas[aChave];
    fila.trabalhos.push_back(std::move(aTrabalho));
    if (fila.emExecucao || fila.trabalhos.size() > 1) return;
    if (!FLivres.empty()) {
        Livre* livre = FLivres.back();
        FLivres.pop_back();
        livre->chave = aChave;
        livre->aviso.notify_one();
        return;
    }
    FProntas.push_back(aChave);
    if (static_cast<int>(FThreads.size()) < FMaximo) Inicia();
}

void Sessoes::Trabalhador() {
    {
        // The session is this thread's from here on: every dialog statement
        // run here goes through its own connection.
        TDMComanda sessao(TDMComanda::Sessao{}, FPrincipal);
        TDMPedidoVenda pedidoVenda(sessao);
        try {
            ReconectaBanco();
        } catch (const std::exception& e) {
            GravaLog(std::string("Sessão do banco de dados não conectada: ") + e.what());
        }
        Livre livre;
        bool fria = true; // no step has run on this session yet
        std::unique_lock<std::mutex> trava(FTrava);
        for (;;) {
            const void* chave = nullptr;
            if (!FProntas.empty()) {
                chave = FProntas.front();
                FProntas.pop_front();
            } else {
                livre.chave = nullptr;
                // A session that has run steps before has their statements
                // prepared: it is the first to take work, a new one the last.
                FLivres.insert(fria ? FLivres.begin() : FLivres.end(), &livre);
                livre.aviso.wait(trava, [&] { return FParar || livre.chave != nullptr; });
                if (livre.chave == nullptr) std::erase(FLivres, &livre);
                chave = livre.chave;
            }
            if (FParar) break;
            Fila& fila = FFilas[chave];
            if (fila.trabalhos.empty()) continue;
            std::function<void()> trabalho = std::move(fila.trabalhos.front());
            fila.trabalhos.pop_front();
            fila.emExecucao = true;
            fria = false;
            // The last free session took work: the next one logs in now,
            // while this step runs, not when the next step waits for it.
            if (FLivres.empty() && static_cast<int>(FThreads.size()) < FMaximo) Inicia();
            trava.unlock();
            try {
                trabalho();
            } catch (const std::exception& e) {
                GravaLog(std::string("Falha num passo de terminal: ") + e.what());
            } catch (...) {
                GravaLog("Falha num passo de terminal");
            }
            trabalho = nullptr;
            trava.lock();
            Fila& depois = FFilas[chave];
            depois.emExecucao = false;
            if (!depois.trabalhos.empty())
                FProntas.push_back(chave);
            else
                FFilas.erase(chave);
        }
    }
    std::lock_guard<std::mutex> trava(FTrava);
    --FVivos;
    FAviso.notify_all();
}

} // namespace app_detail
