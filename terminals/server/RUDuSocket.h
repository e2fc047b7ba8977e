// The multi-client TCP server of the terminal network: one listening thread,
// one reading thread for all clients, events handed to the main thread.
//
// The road of a key, from a terminal to its display and back; each hop
// with the thread it runs on:
//  1. Reading thread (TRUDuTCPServerLeitor::Execute, Ler): one poll over
//     every client; the bytes that came (one event per line with a
//     terminator) go to the client's worker, TRUDuTCPServerThread::DataStep,
//     which queues its data event in the client's platform::CallSequence
//     (HandToMainThread). The client is not read again until that event ran.
//  2. Main thread, the data event (DataEvent): OnRecebeDados, the terminal
//     component's TRUDuMTer::MTErOnRecebeDados, finds the link's connection
//     (TRUDuMTerConexao) and adds the bytes to its buffer; the worker goes
//     back to the reading thread's wait (AfterEvent).
//  3. Timer thread, then main thread: the connection's buffer timer
//     (TRUDuThreadTimer, the process's one timer thread) queues its tick in
//     the same sequence once the bytes settled (WaitInterval); the tick cuts
//     the replies (EntregarRespostas): the first reply of the protocol raises
//     OnIdentifica, the first key OnTeclou, and each key goes to
//     TRUDuMTer::DoRecebeDados and OnRecebeDados, in order.
//  4. Main thread, the application's handler (TDMComanda's, app/): it takes
//     the key to be answered later (TRUDuMTer::AdiaResposta: the terminal's
//     next keys wait) and hands it to TMicroTerminal::AvaliarRespostaTerminal,
//     which makes it a dialog step (TMicroTerminal::Passo).
//  5. Session worker (app_detail::Sessoes): the step runs on the dialog
//     (TTErminal), on a database session of its own, before a deadline the
//     pool's watchdog thread enforces; what it draws is collected
//     (app_detail::CapturaSaida), not sent. Typing with nothing of the
//     terminal pending runs at once on the main thread instead.
//  6. Main thread, the step's conclusion (queued by the worker through the
//     manager's platform::LiveRef; dropped if the manager is gone):
//     TMicroTerminal::ConcluiPasso sends what was drawn through the
//     component (TRUDuMTer::EnviarTexto, ...), which puts the protocol's
//     commands in the connection's queue; then the key is concluded
//     (TRUDuMTerRecebimento::Concluir: its echo is queued behind, the
//     terminal's next keys go on). A step past its deadline is given up
//     from the watchdog thread instead: the error screen, queued the same way.
//  7. Timer thread, then main thread, the queue pump: the connection's
//     command timer queues its tick in the sequence
//     (TRUDuMTerConexao::OnProcessarComandoDaFila), which sends the queued
//     commands one after another (a command that awaits an answer holds the
//     rest until it comes or times out).
//  8. Main thread, the socket write: TRUDuMTer::DoEnviarComando writes on
//     the connection's own link, TRUDuTCPServerLink::Enviar, under the
//     link's lock (the worker may end meanwhile on the reading thread).
// A call handed back to an object of the main thread (a server, a
// connection, the component, the manager) is bound to that object's
// platform::Lifetime, so it runs only while the object lives.
#pragma once

#include "platform/Lifetime.h"
#include "platform/Threads.h"
#include "terminals/components/RUDuComponent.h"
#include "terminals/sockets/blocksock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {
class CallSequence;
}

class TRUDuTCPServer;
class TRUDuTCPServerDaemon;
class TRUDuTCPServerThread;
class TRUDuTCPServerLeitor;
class TRUDuTCPServerFechador;

// One accepted TCP link, shared by the worker that serves it and by what
// the server's owner serves it with (a terminal's connection keeps it to
// send and to close). It may outlive its worker: once the worker has given
// up its socket, sending finds the link closed and ending it does nothing.
// Its socket is reached only under the link's lock and is never handed out.
// A link of no socket (a test's, that keeps what is sent and notes its
// closing) derives from it and overrides Enviar and Terminar.
class TRUDuTCPServerLink {
public:
    explicit TRUDuTCPServerLink(uint64_t aNumero) : fsNumero(aNumero) {}
    virtual ~TRUDuTCPServerLink() = default;
    TRUDuTCPServerLink(const TRUDuTCPServerLink&) = delete;
    TRUDuTCPServerLink& operator=(const TRUDuTCPServerLink&) = delete;

    // Unique for the server's life (from 1): two links of one address are
    // told apart by it.
    uint64_t Numero() const { return fsNumero; }
    // The client's address, and its digits alone; set before anyone but its
    // worker sees the link, never changed.
    const std::string& RemoteIP() const { return fsRemoteIP; }
    const std::string& RemoteDigits() const { return fsRemoteDigits; }
    // Sends under the link's lock; false when the link is closed. aErro
    // receives the socket's error after the send (0: sent).
    virtual bool Enviar(const std::string& aDados, int& aErro);
    // Ends the link: its worker closes the socket and reports the
    // disconnection. False when it is already closed.
    virtual bool Terminar();
    using Tempo = std::chrono::steady_clock::time_point;
    // Whether the client has spoken at aAgora is its owner's to say, by
    // one rule asked from any thread (the listening thread too), told when
    // the oldest of the client's bytes still on their way to the owner
    // arrived (ChegadaACaminho). The owner sets it before the link's first
    // data event; without it no client has spoken.
    using Fala = std::function<bool(std::optional<Tempo> aACaminho, Tempo aAgora)>;
    void SetFala(Fala aFala);
    bool Falou(Tempo aAgora) const;
    // Marks a link whose client did real work on it (a terminal that
    // keyed). When the process runs out of descriptors, a client is closed
    // to make room for the one waiting: the oldest that has not spoken,
    // else the oldest that did no work (one that only answers a greeting);
    // those that did work are kept. A full address makes room by closing
    // its oldest link that has not spoken (DaLugar).
    void MarcarEmUso() { fsEmUso = true; }
    bool EmUso() const { return fsEmUso; }
    // When the oldest of the client's bytes not yet handed to the owner
    // arrived: read and on their way to the main thread (stamped by the
    // reading thread as it read them), or still in the socket (arrived by
    // aAgora); none when none wait. A server late at reading or handing
    // over (a busy machine) has them there while the client's time runs;
    // they arrived in it all the same. Any thread.
    std::optional<Tempo> ChegadaACaminho(Tempo aAgora) const;
    // Inside the data event (main thread): when the bytes it hands over
    // arrived, as the reading thread stamped them.
    Tempo ChegadaRecebida() const { return fsChegadaRecebida; }
    // Of an address's open links in the order they connected, the one
    // closed to make room for a new link of it: the oldest that has not
    // spoken at aAgora; none (every one has) refuses the new link.
    static const TRUDuTCPServerLink* DaLugar(const std::vector<const TRUDuTCPServerLink*>& aLinks,
                                             Tempo aAgora);

protected:
    // A link of no socket, from aRemoteIP.
    TRUDuTCPServerLink(uint64_t aNumero, std::string aRemoteIP);

private:
    friend class TRUDuTCPServerThread;
    friend class TRUDuTCPServerLeitor;
    const uint64_t fsNumero;
    std::string fsRemoteIP;
    std::string fsRemoteDigits;
    // Guards the two below for every thread but the worker's, which sets
    // them and clears them under it when it lets go of its socket, and the
    // owner's rule.
    mutable std::mutex fsLock;
    TTCPBlockSocket* fsSock = nullptr;
    TRUDuTCPServerThread* fsWorker = nullptr;
    Fala fsFala;
    // Reads under way and data events queued and not yet run, and when the
    // oldest bytes of them arrived (steady clock ticks; kNenhum: not
    // stamped yet).
    static constexpr int64_t kNenhum = INT64_MIN;
    std::atomic<int> fsEmCaminho{0};
    std::atomic<int64_t> fsACaminhoDesde{kNenhum};
    Tempo fsChegadaRecebida{};
    std::atomic<bool> fsEmUso{false};
};

// A locked view of a server's workers: the list's lock is held from
// construction to destruction, so the workers seen (and their sockets) stay
// alive meanwhile. Get one from TRUDuTCPServer::Workers(). Do not pump the
// main loop while holding it: a worker's marshalled step takes the lock.
class TRUDuTCPServerWorkers {
public:
    explicit TRUDuTCPServerWorkers(TThreadList<TRUDuTCPServerThread*>& aLista)
        : FLista(aLista), FItens(aLista.LockList()) {}
    ~TRUDuTCPServerWorkers() { FLista.UnlockList(); }
    TRUDuTCPServerWorkers(const TRUDuTCPServerWorkers&) = delete;
    TRUDuTCPServerWorkers& operator=(const TRUDuTCPServerWorkers&) = delete;

    auto begin() const { return FItens.cbegin(); }
    auto end() const { return FItens.cend(); }
    size_t size() const { return FItens.size(); }
    TRUDuTCPServerThread* operator[](size_t i) const { return FItens.at(i); }
    // The worker whose client is at aIP: its remote address, or the digits of
    // that address (how terminals have always been named too); the newest
    // such link when there are several (see the .cpp); null when none.
    TRUDuTCPServerThread* PorIP(const std::string& aIP) const;

private:
    friend class TRUDuTCPServer;
    friend class TRUDuTCPServerThread;
    TThreadList<TRUDuTCPServerThread*>& FLista;
    std::vector<TRUDuTCPServerThread*>& FItens;
};

// A client connected; bytes left in Enviar are sent to it.
using TRUDuTCPServerConecta = std::function<void(TTCPBlockSocket* Socket, std::string& Enviar)>;
// A client left (or the server stopped: Socket may be null, see Desativar).
using TRUDuTCPServerDesConecta =
    std::function<void(TTCPBlockSocket* Socket, int Erro, const std::string& ErroDesc)>;
// Bytes arrived; bytes left in Enviar are sent back on the same connection.
using TRUDuTCPServerRecebeDados =
    std::function<void(TTCPBlockSocket* Socket, const std::string& Recebido, std::string& Enviar)>;

// Worker exit codes reported as Erro besides socket error codes.
constexpr int RUDU_ERRO_TERMINADO = -1;       // the worker was told to terminate
constexpr int RUDU_ERRO_SOCKET_FECHADO = -2;  // its socket has no handle
constexpr int RUDU_ERRO_SERVIDOR_PARADO = -3; // the server stopped accepting
constexpr int RUDU_ERRO_DAEMON_TERMINADO = -4;
constexpr int RUDU_ERRO_SEM_DAEMON = -5; // also what Desativar reports per worker
constexpr int RUDU_ERRO_DESATIVADO = -6; // Desativar's final notice

// Multi-client TCP server.
//
// Serving: a client costs no thread of its own. One reading thread waits
// for data on every client at once; a client's bytes are read there and
// its events (connect, data, disconnect) go to the main thread in its own
// order (each client's events form one platform::CallSequence), one at a
// time: a client is not read again before its last event has run, so a
// worker's "wait for the event" holds as it always did, without a thread
// waiting. A client's socket is closed by a thread of its own (the linger
// time may hold a close). "Worker" below means a client's serving state
// (TRUDuTCPServerThread), whose name is kept.
//
// Accepting: when the process has no descriptor left, the listening thread
// says so once through OnAviso, closes the oldest client that has not
// spoken (as its owner's rule says, SetFala), else the oldest never marked
// as in use
// (MarcarEmUso), to make room, or else waits longer each
// time (up to a second) instead of failing at once again; each accepted
// link gets a number of its own (TRUDuTCPServerThread::Link), and an
// address past MaxConexoesPorIP makes room as MaxConexoesPorIP says.
//
// Life cycle: the constructor starts the listening, reading and closing
// threads (idle); Ativar binds and listens, Desativar stops listening and
// tells every worker to end. The destructor drops OnDesConecta, stops
// everything and waits for every worker to end (so no worker outlives the
// server).
//
// Errors: Ativar raises Exception "Erro: <code> - <text>\r\nNão foi possível
// criar serviço na porta: <port>" when it cannot listen; property setters
// raise while active; EnviarString/Terminar raise for a bad index.
//
// Threads: create, configure and drive it from the main thread. With
// UsaSynchronize (the default) the three events run on the main thread;
// without it they run on the reading thread (the listening thread for a
// connect), so a handler that takes long holds every client.
//
// The workers. The list of connected workers is the one structure the
// threads share. A worker joins it in its connect step and leaves it in its
// disconnect step (on the main thread with UsaSynchronize); a worker whose
// handler failed leaves it in its disconnect step in any case. Desativar
// takes every worker out on the main thread. A worker gives up its socket
// under the list's lock and its link's, once it has left the list, and only
// then is the socket closed.
//
// A client's socket is reached from another thread only under one of those
// locks: through Workers(), which holds the list's for as long as the
// accessor lives (a worker's socket must not be kept past it), through
// EnviarParaIP and TerminarIP, which find the worker of an IP and act on it
// under that lock, or through the worker's link (TRUDuTCPServerLink, handed
// to the owner from the connect event on), which sends and ends under its
// own.
class TRUDuTCPServer : public TRUDuComponent {
public:
    explicit TRUDuTCPServer(TComponent* AOwner = nullptr);
    ~TRUDuTCPServer() override;
    const char* ClassName() const noexcept override { return "TRUDuTCPServer"; }
    TRUDuTCPServer(const TRUDuTCPServer&) = delete;
    TRUDuTCPServer& operator=(const TRUDuTCPServer&) = delete;

    void Ativar();
    void Desativar();
    void EnviarString(const std::string& AString, int NumConexao = -1);
    void Terminar(int NumConexao = -1);

    bool Ativo() const;
    void SetAtivo(bool Value);

    const std::string& IP() const { return fsIP; }
    void SetIP(const std::string& Value);
    const std::string& Port() const { return fsPort; }
    void SetPort(const std::string& Value);
    int TimeOut() const { return fsTimeOut; }
    void SetTimeOut(int Value) { fsTimeOut = Value; }
    int WaitInterval() const { return fsWaitsInterval; }
    void SetWaitInterval(int Value); // clamped to 10..5000
    const std::string& Terminador() const { return fsTerminador; }
    void SetTerminador(const std::string& Value);
    const std::string& StrTerminador() const { return fs_Terminador; }
    bool UsaSynchronize() const { return fsUsaSynchronize; }
    void SetUsaSynchronize(bool Value) { fsUsaSynchronize = Value; }
    // Whether OnRecebeDados only takes the bytes in (no long work): then a
    // client's data reaches the main thread ahead of other clients' long
    // work, though never ahead of its own connection's earlier events
    // (each worker's events form one platform::CallSequence).
    bool RecebimentoBreve() const { return fsRecebimentoBreve; }
    void SetRecebimentoBreve(bool Value) { fsRecebimentoBreve = Value; }
    // The same for OnConecta: a handler that only takes the client in lets a
    // burst of clients connecting be taken in ahead of other clients' long
    // work (a connect is always its connection's first event).
    bool ConexaoBreve() const { return fsConexaoBreve; }
    void SetConexaoBreve(bool Value) { fsConexaoBreve = Value; }

    // The workers, locked while the accessor lives (see above).
    TRUDuTCPServerWorkers Workers();
    // Sends to the worker connected from aIP (see TRUDuTCPServerWorkers::PorIP)
    // under the list's lock; false when there is none. aErro receives the
    // socket's error after the send (0: sent).
    bool EnviarParaIP(const std::string& aIP, const std::string& aDados, int& aErro);
    // Ends the worker connected from aIP: it closes its socket and reports
    // the disconnection. False when there is none.
    bool TerminarIP(const std::string& aIP);
    TRUDuTCPServerDaemon* RUDuTCPServerDaemon() const { return fsRUDuTCPServerDaemon.get(); }
    TTCPBlockSocket* TCPBlockSocket() const;

    // How many links one address may have at once (0: no bound). A new
    // link past it closes the address's oldest link that has not spoken
    // (said in OnAviso each time), or, when every link has, is
    // closed as soon as it is accepted; a terminal needs one, two while it
    // comes back.
    int MaxConexoesPorIP() const { return fsMaxConexoesPorIP; }
    void SetMaxConexoesPorIP(int Value) { fsMaxConexoesPorIP = Value < 0 ? 0 : Value; }

    TRUDuTCPServerConecta OnConecta;
    TRUDuTCPServerRecebeDados OnRecebeDados;
    TRUDuTCPServerDesConecta OnDesConecta;
    // What the server has to say of itself (no descriptors left, clients
    // refused): on the main thread with UsaSynchronize, queued. The notice
    // that no descriptor is left is said while one is kept free for it (the
    // server holds one in reserve while it listens), and the listening
    // thread waits a moment for the handler: a handler that writes the line
    // to a file should have it written before it returns.
    std::function<void(const std::string& Texto)> OnAviso;

private:
    friend class TRUDuTCPServerDaemon;
    friend class TRUDuTCPServerThread;

    TThreadList<TRUDuTCPServerThread*>& ThreadList() { return fsThreadList; }
    void CheckInactive();
    void ForEachWorker(int NumConexao, const std::function<void(TRUDuTCPServerThread*)>& Action);
    void WorkerStarted();
    void WaitForWorkers();
    // aFeito, when given, is set once the handler has run (or at once when
    // there is none) and the listening thread's event is signalled.
    void Avisar(const std::string& aTexto, std::shared_ptr<std::atomic<bool>> aFeito = nullptr);
    // Counts a new link of the address; false (not counted) past the bound.
    bool EntraEndereco(const std::string& aIP);
    void SaiEndereco(const std::string& aIP);
    // Closes the oldest link that has not spoken, else the oldest never
    // marked as in use; false when none.
    bool LiberarDescritor();
    // Closes the oldest link of aIP that has not spoken; false when none.
    bool LiberarDoEndereco(const std::string& aIP);

    std::unique_ptr<TRUDuTCPServerFechador> fsFechador;
    std::unique_ptr<TRUDuTCPServerLeitor> fsLeitor;
    std::unique_ptr<TRUDuTCPServerDaemon> fsRUDuTCPServerDaemon;
    std::atomic<int> fsTimeOut{5000};
    std::string fsIP = "0.0.0.0";
    std::string fsPort = "0";
    TThreadList<TRUDuTCPServerThread*> fsThreadList;
    std::string fsTerminador;
    std::atomic<bool> fsUsaSynchronize{true};
    std::atomic<bool> fsRecebimentoBreve{false};
    std::atomic<bool> fsConexaoBreve{false};
    std::atomic<int> fsWaitsInterval{200};
    std::string fs_Terminador;

    // Workers alive (started and not yet ended), for the destructor's wait;
    // shared with the workers so the last one may still signal it while the
    // server goes away.
    struct WorkerCount {
        std::mutex Lock;
        std::condition_variable Done;
        int Count = 0;
    };
    std::shared_ptr<WorkerCount> fsWorkers = std::make_shared<WorkerCount>();

    std::atomic<int> fsMaxConexoesPorIP{0};
    // Live links per address, counted from the accept to the worker's end
    // (a worker joins the list only once the main thread has seen it).
    std::mutex fsEnderecosLock;
    std::unordered_map<std::string, int> fsEnderecos;
    std::unordered_set<std::string> fsEnderecosRecusados; // said once until one leaves
    // Notices queued by the listening thread run only while the server lives.
    platform::Lifetime<TRUDuTCPServer> fsLifetime{*this};
};

// The listening thread: accepts clients while enabled, sleeps otherwise.
class TRUDuTCPServerDaemon : public TThread {
public:
    explicit TRUDuTCPServerDaemon(TRUDuTCPServer* AOwner);
    ~TRUDuTCPServerDaemon() override;

    bool Enabled() const { return fsEnabled; }
    // Enabling wakes the thread; disabling also closes the listening socket.
    void SetEnabled(bool Value);
    TTCPBlockSocket* TCPBlockSocket() const { return fsSock.get(); }
    TRUDuTCPServer* Server() const { return fsRUDuTCPServer; }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    friend class TRUDuTCPServer;
    void CloseListeningSocket();
    // Accepting failed for want of descriptors: says so once, makes room
    // or waits.
    void SemDescritores(int aErro);

    std::atomic<bool> fsEnabled{false};
    TSimpleEvent fsEvent;
    std::unique_ptr<TTCPBlockSocket> fsSock;
    TRUDuTCPServer* fsRUDuTCPServer;
    // Held while the thread waits on or accepts from the listening socket,
    // so the socket is never closed under it.
    std::mutex fsSockLock;
    uint64_t fsUltimoLink = 0;           // the listening thread's own count
    int fsEsperaDescritor = 0;           // ms; 0 while accepting works
    uint64_t fsUltimaFaltaDescritor = 0; // tick of the last accept that lacked one; 0: none lately
    // A descriptor held in reserve while listening (a spare socket), given
    // up so the notice that none is left can be written.
    TSocket fsReserva = INVALID_SOCKET;
    void ReservarDescritor();
    void LiberarReserva();
};

// One connected client's serving state (no thread of its own: the server's
// reading thread reads it, its events run on the main thread); freed when
// the connection's end has been reported.
class TRUDuTCPServerThread {
public:
    TRUDuTCPServerThread(TRUDuTCPServerDaemon* ADaemon, TSocket AClientSocket, uint64_t aLink);
    ~TRUDuTCPServerThread();
    TRUDuTCPServerThread(const TRUDuTCPServerThread&) = delete;
    TRUDuTCPServerThread& operator=(const TRUDuTCPServerThread&) = delete;

    // True while the worker is not told to end and its socket has no error.
    bool Active() const;
    bool Enabled() const { return fsEnabled; }
    // A disabled worker's client is not read until it is enabled again.
    void SetEnabled(bool Value);
    // Tells the worker to end: it is reported (-1) and its socket closed.
    void Terminate();
    bool Terminated() const { return fsTerminated; }
    TTCPBlockSocket* TCPBlockSocket() const { return fsSock.get(); }
    // The client's address, and its digits alone; set before the worker
    // joins the list and never changed.
    const std::string& RemoteIP() const { return fsVinculo->RemoteIP(); }
    const std::string& RemoteDigits() const { return fsVinculo->RemoteDigits(); }
    // This connection's number (see TRUDuTCPServerLink::Numero).
    uint64_t Link() const { return fsVinculo->Numero(); }
    // The link this worker serves, from the accept on: what the owner keeps
    // to reach the client, whether or not the worker is still there.
    const std::shared_ptr<TRUDuTCPServerLink>& Vinculo() const { return fsVinculo; }
    // The order of this connection's events on the main thread; timers of
    // what serves the connection join it to keep their ticks in line.
    const std::shared_ptr<platform::CallSequence>& Sequencia() const { return fsSequencia; }

private:
    friend class TRUDuTCPServer;
    friend class TRUDuTCPServerDaemon;
    friend class TRUDuTCPServerWorkers;
    friend class TRUDuTCPServerLink;
    friend class TRUDuTCPServerLeitor;
    // --- the listening and reading threads' side
    // Takes the accepted handle into its socket (on the listening thread).
    void Iniciar();
    // Listening thread: the client was accepted; its connect event follows.
    void ConnectStep();
    // Reading thread: bytes that arrived at aChegada were read (one packet,
    // or one line with a terminator); their data event follows. Also from
    // AfterEvent, for the next line of one read.
    void DataStep(std::string aDados, TRUDuTCPServerLink::Tempo aChegada);
    // Reading thread (or AfterEvent): ends the connection with aErro
    // through its end event; once the listening thread is gone (the server
    // is being destroyed) nothing is reported and the worker is released
    // at once.
    void End(int aErro, bool aFailed);
    // Hands one of the events below to the main thread, queued in this
    // worker's sequence (run here at once without UsaSynchronize). An event
    // the main loop drops unrun (it is shutting down) releases the worker
    // instead, on whatever thread drops it.
    void HandToMainThread(void (TRUDuTCPServerThread::*aEvent)(), bool aBrief);

    // --- the events (main thread with UsaSynchronize)
    // Joins the list and raises OnConecta.
    void ConnectEvent();
    // Raises OnRecebeDados with the bytes DataStep took.
    void DataEvent();
    // Leaves the list, raises OnDesConecta and releases the worker.
    void EndEvent();
    // After the connect or data event: sends what the handler left, then
    // the next line already read, or back to the reading thread's wait.
    void AfterEvent(bool aFailed);
    void DisconnectStep();

    // Leaves the server's workers (locked by aWorkers) and closes the link:
    // sending through it is refused and ending it does nothing from then on
    // (the worker keeps its socket).
    void Sair(TRUDuTCPServerWorkers&& aWorkers);
    // Gives the socket up to the closing thread and frees the worker.
    void Release();
    // Why the worker must end now (one of the RUDU_ERRO_ codes), 0 if not.
    int EndCode() const;
    // Ends the connection from another thread: wakes the reading thread's
    // wait without closing the handle under it.
    void CloseFromOutside();

    TRUDuTCPServerDaemon* fsRUDuTCPServerDaemon;
    TRUDuTCPServer* fsServer;
    std::atomic<bool> fsEnabled{true};
    std::atomic<bool> fsTerminated{false};
    std::unique_ptr<TTCPBlockSocket> fsSock;
    std::string fsStrRcv;
    TRUDuTCPServerLink::Tempo fsChegadaRcv{};
    std::string fsStrToSend;
    TSocket fsClientSocket;
    std::atomic<int> fsErro{0};
    std::shared_ptr<TRUDuTCPServer::WorkerCount> fsWorkerCount; // the server's count of live workers
    std::shared_ptr<platform::CallSequence> fsSequencia;
    std::shared_ptr<TRUDuTCPServerLink> fsVinculo;
    std::string fsEndereco; // the address counted for it at the accept
    // With a terminator: bytes read after the last whole line (since the
    // tick of the first of them), and whole lines not yet raised.
    std::string fsPendente;
    uint64_t fsPendenteDesde = 0;
    std::deque<std::string> fsLinhas;
};
