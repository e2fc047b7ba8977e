// The workers that run the terminals' dialog steps, each on a database
// session of its own; one terminal's steps run one at a time, in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class TDMComanda;

namespace app_detail {

// A pool of workers, each with a data module of its own (TDMComanda's
// session constructor: its own connection and queries) made and freed on its
// thread. Work is queued under a key (a terminal's dialog): the work of one
// key runs in the order it was queued and never two at once; work of
// different keys runs side by side on as many workers as are free.
//
// A few workers (kAdiantadas) start with the pool; one more is started
// whenever work waits and none is free, and ahead of need when the last free
// one takes work, up to the maximum, so a few terminals hold few database
// sessions and a step seldom waits for a login. A new worker connects its
// session before taking work (a failure is only logged: the dialog's step
// connects again, and shows the error screen while the database is away).
// Work goes to the worker freed last (a worker that has run no step yet
// comes after every other): its session has the statements of the last
// steps prepared and the catalogue's answers kept, so a terminal keying
// alone stays on one session, and the sessions that are not needed stay
// idle.
//
// Life cycle: made and freed on the main thread. The destructor drops the
// work that has not started, waits for the work that runs and frees every
// session; while it waits it runs the calls the workers hand to the main
// thread, so a worker waiting for one is never left hanging.
class Sessoes {
public:
    Sessoes(const TDMComanda& aPrincipal, int aMaximo);
    ~Sessoes();
    Sessoes(const Sessoes&) = delete;
    Sessoes& operator=(const Sessoes&) = delete;

    // Queues aTrabalho under aChave. From any thread.
    void Executa(const void* aChave, std::function<void()> aTrabalho);
    // Workers started so far.
    int Trabalhadores() const;
    int Maximo() const { return FMaximo; }
    // Workers started with the pool (fewer when the maximum is lower).
    static constexpr int kAdiantadas = 4;

private:
    struct Fila {
        std::deque<std::function<void()>> trabalhos;
        bool emExecucao = false;
    };
    // A free worker waiting for a key handed to it.
    struct Livre {
        std::condition_variable aviso;
        const void* chave = nullptr;
    };
    void Trabalhador();
    // Starts one more worker; FTrava held.
    void Inicia();

    const TDMComanda& FPrincipal;
    const int FMaximo;
    mutable std::mutex FTrava;
    std::condition_variable FAviso;
    std::unordered_map<const void*, Fila> FFilas;
    // Keys whose next work may start while no worker is free, in the order
    // they became ready.
    std::deque<const void*> FProntas;
    std::vector<std::thread> FThreads;
    // The free workers, the one freed last at the back.
    std::vector<Livre*> FLivres;
    int FVivos = 0;
    bool FParar = false;
};

} // namespace app_detail
