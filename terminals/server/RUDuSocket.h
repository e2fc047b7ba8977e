// The multi-client TCP server of the terminal network: one listening thread,
// one reading thread for all clients, events handed to the main thread.
#pragma once

#include "platform/Threads.h"
#include "terminals/components/RUDuComponent.h"
#include "terminals/sockets/blocksock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
class TRUDuTCPServerLink {
public:
    explicit TRUDuTCPServerLink(uint64_t aNumero) : fsNumero(aNumero) {}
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
    bool Enviar(const std::string& aDados, int& aErro);
    // Ends the link: its worker closes the socket and reports the
    // disconnection. False when it is already closed.
    bool Terminar();
    // Marks a link whose client spoke the owner's protocol, and one whose
    // client did real work on it (a terminal that keyed). When the process
    // runs out of descriptors, a client is closed to make room for the one
    // waiting: the oldest that never spoke, else the oldest that spoke but
    // did no work (one that only answers a greeting); those that did work
    // are kept.
    void MarcarIdentificado() { fsIdentificado = true; }
    bool Identificado() const { return fsIdentificado; }
    void MarcarEmUso() { fsEmUso = true; }
    bool EmUso() const { return fsEmUso; }
    // What the owner serves this link with. Set and read only where the
    // server's events run (the main thread with UsaSynchronize).
    const std::shared_ptr<void>& Dados() const { return fsDados; }
    void SetDados(std::shared_ptr<void> aDados) { fsDados = std::move(aDados); }

private:
    friend class TRUDuTCPServerThread;
    const uint64_t fsNumero;
    std::string fsRemoteIP;
    std::string fsRemoteDigits;
    // Guards the two below for every thread but the worker's, which sets
    // them and clears them under it when it lets go of its socket.
    std::mutex fsLock;
    TTCPBlockSocket* fsSock = nullptr;
    TRUDuTCPServerThread* fsWorker = nullptr;
    std::atomic<bool> fsIdentificado{false};
    std::atomic<bool> fsEmUso{false};
    std::shared_ptr<void> fsDados;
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
    // such link when there are several; null when none.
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
// says so once through OnAviso, closes the oldest client never marked as
// identified (MarcarIdentificado), else the oldest never marked as in use
// (MarcarEmUso), to make room, or else waits longer each
// time (up to a second) instead of failing at once again; each accepted
// link gets a number of its own (TRUDuTCPServerThread::Link), and an
// address past MaxConexoesPorIP has its new link closed at once.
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

    // How many links one address may have at once (0: no bound). A client
    // past it is closed as soon as it is accepted; a terminal needs one, two
    // while it comes back.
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
    // Runs fn on the main thread (queued, in the worker's sequence) when
    // UsaSynchronize, else right here. When the main loop drops the call
    // (it is shutting down), aSemLaco runs instead, on whatever thread
    // drops it.
    void Marshal(std::function<void()> fn, TRUDuTCPServerThread* Worker, bool Brief,
                 std::function<void()> aSemLaco);
    void WorkerStarted();
    void WaitForWorkers();
    // aFeito, when given, is set once the handler has run (or at once when
    // there is none) and the listening thread's event is signalled.
    void Avisar(const std::string& aTexto, std::shared_ptr<std::atomic<bool>> aFeito = nullptr);
    // Counts a new link of the address; false (not counted) past the bound.
    bool EntraEndereco(const std::string& aIP);
    void SaiEndereco(const std::string& aIP);
    // Closes the oldest link never marked as identified, else the oldest
    // never marked as in use; false when none.
    bool LiberarDescritor();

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
    std::shared_ptr<TRUDuTCPServer*> fsVivo = std::make_shared<TRUDuTCPServer*>(this);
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
    // Takes the accepted handle into its socket (on the listening thread).
    void Iniciar();
    // The connect step: joins the list, raises OnConecta, then waits for
    // data (or ends).
    void ConnectStep();
    // Bytes were read (one packet, or one line with a terminator): raises
    // OnRecebeDados, then waits for data again (or ends).
    void DataStep(std::string aDados);
    // After an event: sends what the handler left, then the next line
    // already read, or back to waiting for data.
    void AfterEvent(bool aFailed);
    // Ends the connection with aErro: the disconnect step (unless the
    // listening thread is gone), then the socket is given up and closed and
    // the worker freed.
    void End(int aErro, bool aFailed);
    void DisconnectStep(bool aFailed);
    void Release(bool aFailed);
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
    std::string fsStrToSend;
    TSocket fsClientSocket;
    std::atomic<int> fsErro{0};
    std::shared_ptr<void> fsWorkerCount; // the server's count of live workers
    std::shared_ptr<platform::CallSequence> fsSequencia;
    std::shared_ptr<TRUDuTCPServerLink> fsVinculo;
    std::string fsEndereco; // the address counted for it at the accept
    // With a terminator: bytes read after the last whole line (since the
    // tick of the first of them), and whole lines not yet raised.
    std::string fsPendente;
    uint64_t fsPendenteDesde = 0;
    std::deque<std::string> fsLinhas;
};
