// The dialog steps' workers and their database sessions (see Sessoes.h).
#include "app/detail/Sessoes.h"

#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "platform/Dispatcher.h"

namespace app_detail {

Sessoes::Sessoes(const TDMComanda& aPrincipal, int aMaximo)
    : FPrincipal(aPrincipal), FMaximo(aMaximo < 1 ? 1 : aMaximo) {}

Sessoes::~Sessoes() {
    {
        std::lock_guard<std::mutex> trava(FTrava);
        FParar = true;
        FProntas.clear();
        for (auto& [chave, fila] : FFilas)
            fila.trabalhos.clear();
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
    FProntas.push_back(aChave);
    // A worker woken for work taken meanwhile by another counts as free
    // until it runs: more keys ready than free workers starts one more.
    if (static_cast<int>(FProntas.size()) > FLivres && static_cast<int>(FThreads.size()) < FMaximo) {
        ++FVivos;
        FThreads.emplace_back([this] { Trabalhador(); });
    } else {
        FAviso.notify_one();
    }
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
        std::unique_lock<std::mutex> trava(FTrava);
        for (;;) {
            ++FLivres;
            FAviso.wait(trava, [this] { return FParar || !FProntas.empty(); });
            --FLivres;
            if (FParar) break;
            const void* chave = FProntas.front();
            FProntas.pop_front();
            Fila& fila = FFilas[chave];
            if (fila.trabalhos.empty()) continue;
            std::function<void()> trabalho = std::move(fila.trabalhos.front());
            fila.trabalhos.pop_front();
            fila.emExecucao = true;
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
