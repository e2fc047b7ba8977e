// The multi-client TCP server: listening thread, per-client workers and the
// events they hand to the main thread.
#include "terminals/server/RUDuSocket.h"

#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/ScopeExit.h"
#include "platform/Socket.h"
#include "terminals/components/RUDuUtil.Base.h"
#include "terminals/components/RUDuUtil.Strings.h"

#include <algorithm>
#include <chrono>

namespace {

// The server's own texts.
const char* const kMsgAtivo = "Não é possível modificar as propriedades com o componente Ativo";
const char* const kMsgNaoAtivo = "Componente RUDuTCPServer não está ATIVO";
const char* const kMsgConexaoInexistente = "Numero de conexão inexistente: ";
const char* const kMsgErro = "Erro: ";
const char* const kMsgPorta = "Não foi possível criar serviço na porta: ";
const char* const kDesativar = "TRUDuTCPServer.Desativar";
const char* const kMsgSemDescritores = "Sem descritores livres para aceitar conexões: ";
const char* const kMsgDescritoresDeVolta = "Aceitando conexões novamente";
const char* const kMsgLimiteEndereco1 = "Conexões recusadas de ";
const char* const kMsgLimiteEndereco2 = ": limite por endereço ";

// Waits of the listening thread while no descriptor is free (ms): after it
// made room by closing a silent client, then growing from the minimum to
// the maximum while there is none to close.
constexpr int kEsperaLiberado = 10;
constexpr int kEsperaMinima = 50;
constexpr int kEsperaMaxima = 1000;
// A lack of descriptors is over once accepting has not failed for this long
// (ms): making room for each client in turn is still the same lack.
constexpr uint64_t kFimDaFaltaDeDescritores = 10000;
// How long accepting waits for the notice of the lack to be said (ms).
constexpr uint64_t kEsperaAviso = 2000;

// Linger on close: 10 s, given in milliseconds. A graceful close waits for
// queued data to leave (at most that long) instead of resetting the link.
constexpr int kLingerMs = 10000;

} // namespace

// ================================================================== TRUDuTCPServer

TRUDuTCPServer::TRUDuTCPServer(TComponent* AOwner) : TRUDuComponent(AOwner) {
    fsRUDuTCPServerDaemon = std::make_unique<TRUDuTCPServerDaemon>(this);
    fsRUDuTCPServerDaemon->Start();
}

TRUDuTCPServer::~TRUDuTCPServer() {
    *fsVivo = nullptr;
    OnDesConecta = nullptr; // no events while being destroyed
    try {
        Desativar();
    } catch (...) {
        // A failing handler must not stop the teardown.
    }
    auto* daemon = fsRUDuTCPServerDaemon.get();
    daemon->CloseListeningSocket();
    daemon->fsEnabled = false;
    daemon->Terminate();
    daemon->WaitFor();
    // Workers refer to the daemon and to this server: wait for them all.
    // With the daemon terminated they end without marshalling anything.
    WaitForWorkers();
    fsRUDuTCPServerDaemon.reset();
    fsThreadList.Clear();
}

void TRUDuTCPServer::WorkerStarted() {
    std::lock_guard<std::mutex> g(fsWorkers->Lock);
    ++fsWorkers->Count;
}

void TRUDuTCPServer::WaitForWorkers() {
    auto& dispatcher = platform::Dispatcher::Instance();
    bool onMain = dispatcher.IsMainThread();
    std::unique_lock<std::mutex> g(fsWorkers->Lock);
    while (fsWorkers->Count > 0) {
        if (onMain) {
            // A worker may be waiting for the main thread in an event.
            g.unlock();
            dispatcher.ProcessQueuedCalls();
            g.lock();
        }
        fsWorkers->Done.wait_for(g, std::chrono::milliseconds(5));
    }
}

void TRUDuTCPServer::Marshal(const std::function<void()>& fn, TRUDuTCPServerThread* Worker, bool Brief) {
    if (fsUsaSynchronize)
        platform::Dispatcher::Instance().Synchronize(fn, Worker->Sequencia(), Brief);
    else
        fn();
}

bool TRUDuTCPServer::Ativo() const {
    return fsRUDuTCPServerDaemon && fsRUDuTCPServerDaemon->Enabled();
}

void TRUDuTCPServer::SetAtivo(bool Value) {
    if (Value)
        Ativar();
    else
        Desativar();
}

void TRUDuTCPServer::CheckInactive() {
    if (Ativo()) throw Exception(RUDuStr(kMsgAtivo));
}

void TRUDuTCPServer::SetIP(const std::string& Value) {
    CheckInactive();
    fsIP = Value;
}

void TRUDuTCPServer::SetPort(const std::string& Value) {
    if (Value == fsPort) return;
    CheckInactive();
    fsPort = Value;
}

void TRUDuTCPServer::SetWaitInterval(int Value) {
    fsWaitsInterval = std::clamp(Value, 10, 5000);
}

void TRUDuTCPServer::SetTerminador(const std::string& Value) {
    if (Value == fsTerminador) return;
    CheckInactive();
    fsTerminador = Value;
    fs_Terminador = TraduzComando(Value);
    if (fs_Terminador.empty() && !Value.empty()) {
        fs_Terminador = Value;
        fsTerminador = StringToAsc(Value);
    }
}

TTCPBlockSocket* TRUDuTCPServer::TCPBlockSocket() const {
    return fsRUDuTCPServerDaemon->TCPBlockSocket();
}

void TRUDuTCPServer::Ativar() {
    if (Ativo()) return;
    auto* daemon = fsRUDuTCPServerDaemon.get();
    auto* sock = daemon->TCPBlockSocket();
    {
        std::lock_guard<std::mutex> g(daemon->fsSockLock);
        sock->CloseSocket();
        sock->SetLinger(true, kLingerMs);
        // Binding must not fail for connections of an earlier run still
        // closing on this port; an active listener still refuses the bind.
        sock->EnableReuse(true);
        sock->Bind(fsIP, fsPort);
        if (sock->LastError() == 0) sock->Listen();
    }
    if (int code = sock->LastError()) {
        std::string text = sock->LastErrorDesc();
        Desativar();
        sock->CloseSocket();
        throw Exception(
            RUDuStr(kMsgErro + std::to_string(code) + " - " + text + "\r\n" + kMsgPorta + fsPort));
    }
    daemon->ReservarDescritor();
    daemon->SetEnabled(true);
}

void TRUDuTCPServer::Desativar() {
    if (!Ativo()) return;
    {
        TRUDuTCPServerWorkers workers = Workers();
        std::vector<TRUDuTCPServerThread*>& list = workers.FItens;
        // Workers learn they must end before the listening thread stops, so
        // each reports that (-1) rather than the stop of the listener (-3).
        for (auto* worker : list)
            worker->Terminate();
        fsRUDuTCPServerDaemon->SetEnabled(false);
        // The reports walk a copy: a handler may run the main loop (a window
        // refreshing its terminal list does), and the workers' calls waiting
        // there add themselves to the list or take themselves out of it while
        // it is walked. The lock, held throughout, keeps every worker of the
        // copy alive: a worker takes it before it lets go of its socket.
        const std::vector<TRUDuTCPServerThread*> reported(list.begin(), list.end());
        // However the reports end, the reported workers leave the list (the
        // accessor then releases the lock).
        platform::ScopeExit forget([&list, &reported] {
            for (auto* worker : reported)
                std::erase(list, worker);
        });
        for (auto it = reported.rbegin(); it != reported.rend(); ++it)
            if (OnDesConecta) OnDesConecta((*it)->TCPBlockSocket(), RUDU_ERRO_SEM_DAEMON, kDesativar);
    }
    if (OnDesConecta) OnDesConecta(nullptr, RUDU_ERRO_DESATIVADO, kDesativar);
}

void TRUDuTCPServer::Avisar(const std::string& aTexto, std::shared_ptr<std::atomic<bool>> aFeito) {
    // From the listening thread: the handler runs on the main thread, and
    // the listener does not wait for it (unless it asks through aFeito).
    TRUDuTCPServerDaemon* daemon = fsRUDuTCPServerDaemon.get();
    if (!fsUsaSynchronize) {
        if (OnAviso) OnAviso(aTexto);
        if (aFeito) *aFeito = true;
        return;
    }
    platform::Dispatcher::Instance().Queue([this, vivo = fsVivo, aTexto, aFeito, daemon] {
        if (!*vivo) return;
        platform::ScopeExit feito([&] {
            if (!aFeito) return;
            *aFeito = true;
            daemon->fsEvent.SetEvent();
        });
        if (OnAviso) OnAviso(aTexto);
    });
}

bool TRUDuTCPServer::EntraEndereco(const std::string& aIP) {
    const int limite = fsMaxConexoesPorIP;
    bool aviso = false;
    {
        std::lock_guard<std::mutex> g(fsEnderecosLock);
        int& n = fsEnderecos[aIP];
        if (limite > 0 && n >= limite) {
            aviso = fsEnderecosRecusados.insert(aIP).second;
        } else {
            ++n;
            return true;
        }
    }
    if (aviso) Avisar(kMsgLimiteEndereco1 + aIP + kMsgLimiteEndereco2 + std::to_string(limite));
    return false;
}

void TRUDuTCPServer::SaiEndereco(const std::string& aIP) {
    std::lock_guard<std::mutex> g(fsEnderecosLock);
    auto it = fsEnderecos.find(aIP);
    if (it == fsEnderecos.end()) return;
    if (--it->second <= 0) fsEnderecos.erase(it);
    fsEnderecosRecusados.erase(aIP);
}

bool TRUDuTCPServer::LiberarDescritor() {
    TRUDuTCPServerWorkers workers = Workers();
    // The oldest client that has not spoken the protocol, else the oldest
    // that did nothing beyond it (the list is in the order of connection);
    // a client that did real work is never taken.
    for (const bool falou : {false, true}) {
        for (TRUDuTCPServerThread* w : workers) {
            const TRUDuTCPServerLink& v = *w->fsVinculo;
            if (v.Identificado() != falou || v.EmUso() || w->Terminated() || !w->fsSock) continue;
            w->Terminate();
            w->CloseFromOutside();
            return true;
        }
    }
    return false;
}

TRUDuTCPServerWorkers TRUDuTCPServer::Workers() {
    return TRUDuTCPServerWorkers(fsThreadList);
}

TRUDuTCPServerThread* TRUDuTCPServerWorkers::PorIP(const std::string& aIP) const {
    if (aIP.empty()) return nullptr;
    // Workers join the list as they connect: the last match is the newest
    // link, the one a terminal that came back is on (its old link may stay
    // open, silent, for a long time after a power cut).
    for (auto it = FItens.rbegin(); it != FItens.rend(); ++it) {
        TRUDuTCPServerThread* w = *it;
        if (w->fsSock && (aIP == w->RemoteIP() || aIP == w->RemoteDigits())) return w;
    }
    return nullptr;
}

void TRUDuTCPServer::ForEachWorker(int NumConexao, const std::function<void(TRUDuTCPServerThread*)>& Action) {
    TRUDuTCPServerWorkers workers = Workers();
    if (NumConexao < 0) {
        for (auto* worker : workers)
            Action(worker);
    } else {
        if (NumConexao >= static_cast<int>(workers.size()))
            throw Exception(RUDuStr(kMsgConexaoInexistente + std::to_string(NumConexao)));
        Action(workers[static_cast<size_t>(NumConexao)]);
    }
}

void TRUDuTCPServer::EnviarString(const std::string& AString, int NumConexao) {
    if (!Ativo()) throw Exception(RUDuStr(kMsgNaoAtivo));
    ForEachWorker(NumConexao,
                  [&](TRUDuTCPServerThread* worker) { worker->TCPBlockSocket()->SendString(AString); });
}

void TRUDuTCPServer::Terminar(int NumConexao) {
    ForEachWorker(NumConexao, [](TRUDuTCPServerThread* worker) {
        worker->Terminate();
        worker->CloseFromOutside();
    });
}

bool TRUDuTCPServer::EnviarParaIP(const std::string& aIP, const std::string& aDados, int& aErro) {
    TRUDuTCPServerWorkers workers = Workers();
    TRUDuTCPServerThread* worker = workers.PorIP(aIP);
    return worker && worker->fsVinculo->Enviar(aDados, aErro);
}

bool TRUDuTCPServer::TerminarIP(const std::string& aIP) {
    TRUDuTCPServerWorkers workers = Workers();
    TRUDuTCPServerThread* worker = workers.PorIP(aIP);
    return worker && worker->fsVinculo->Terminar();
}

// ================================================================== TRUDuTCPServerLink

bool TRUDuTCPServerLink::Enviar(const std::string& aDados, int& aErro) {
    std::lock_guard<std::mutex> g(fsLock);
    if (!fsSock) return false;
    fsSock->SendString(aDados);
    aErro = fsSock->LastError();
    return true;
}

bool TRUDuTCPServerLink::Terminar() {
    std::lock_guard<std::mutex> g(fsLock);
    if (!fsWorker) return false;
    fsWorker->Terminate();
    fsWorker->CloseFromOutside();
    return true;
}

// ================================================================== TRUDuTCPServerDaemon

TRUDuTCPServerDaemon::TRUDuTCPServerDaemon(TRUDuTCPServer* AOwner)
    : fsSock(std::make_unique<TTCPBlockSocket>()), fsRUDuTCPServer(AOwner) {}

TRUDuTCPServerDaemon::~TRUDuTCPServerDaemon() {
    CloseListeningSocket();
    fsEnabled = false;
    Terminate();
    WaitFor();
    LiberarReserva();
}

void TRUDuTCPServerDaemon::ReservarDescritor() {
    if (fsReserva == INVALID_SOCKET)
        fsReserva = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Datagram);
}

void TRUDuTCPServerDaemon::LiberarReserva() {
    if (fsReserva == INVALID_SOCKET) return;
    platform::CloseSocket(fsReserva);
    fsReserva = INVALID_SOCKET;
}

void TRUDuTCPServerDaemon::TerminatedSet() {
    fsEvent.SetEvent();
}

void TRUDuTCPServerDaemon::CloseListeningSocket() {
    // Wake a wait on the socket first, then close it once the thread has
    // let go of it.
    TSocket s = fsSock->Socket();
    if (s != INVALID_SOCKET) platform::Shutdown(s, platform::ShutdownHow::Both);
    std::lock_guard<std::mutex> g(fsSockLock);
    fsSock->CloseSocket();
}

void TRUDuTCPServerDaemon::SetEnabled(bool Value) {
    fsEnabled = Value;
    if (!Value) CloseListeningSocket();
    fsEvent.SetEvent();
}

void TRUDuTCPServerDaemon::Execute() {
    for (;;) {
        // Cleared before the flags are read: a Terminate or SetEnabled that
        // comes after the check still finds its event set and ends the wait
        // (cleared after the check, a Terminate in between was lost and the
        // server's destructor waited for ever).
        fsEvent.ResetEvent();
        if (Terminated()) break;
        if (fsEnabled) {
            std::unique_lock<std::mutex> g(fsSockLock);
            if (fsSock->Socket() == INVALID_SOCKET) {
                fsEnabled = false;
                continue;
            }
            if (fsSock->CanRead(fsRUDuTCPServer->WaitInterval()) && fsEnabled && fsSock->LastError() == 0) {
                TSocket client = fsSock->Accept();
                const int erro = client == INVALID_SOCKET ? fsSock->LastError() : 0;
                const std::string ip = client == INVALID_SOCKET ? std::string() : fsSock->GetRemoteSinIP();
                g.unlock();
                if (client == INVALID_SOCKET) {
                    if (erro == platform::kWSAEMFILE || erro == platform::kWSAENOBUFS) SemDescritores(erro);
                    continue;
                }
                fsEsperaDescritor = 0;
                ReservarDescritor(); // given up when the last lack began
                if (fsUltimaFaltaDescritor != 0 &&
                    platform::TickCount64() - fsUltimaFaltaDescritor >= kFimDaFaltaDeDescritores) {
                    fsUltimaFaltaDescritor = 0;
                    fsRUDuTCPServer->Avisar(kMsgDescritoresDeVolta);
                }
                if (!fsEnabled || !fsRUDuTCPServer->EntraEndereco(ip)) {
                    platform::CloseSocket(client);
                    continue;
                }
                auto worker = std::make_unique<TRUDuTCPServerThread>(this, client, ++fsUltimoLink);
                worker->fsEndereco = ip;
                worker->fsWorkerCount = fsRUDuTCPServer->fsWorkers;
                fsRUDuTCPServer->WorkerStarted();
                TThread::StartFreeOnTerminate(std::move(worker));
            }
        } else {
            fsEvent.WaitFor(platform::kInfinite);
        }
    }
}

void TRUDuTCPServerDaemon::SemDescritores(int aErro) {
    // The process has no descriptor left for the client waiting: accepting
    // again at once fails again at once, for as long as the limit lasts, on
    // a whole processor. Said once per episode; a client that never spoke
    // the protocol makes room for the one waiting; otherwise the wait grows.
    if (fsUltimaFaltaDescritor == 0) {
        // Saying so needs a descriptor too (the log file is opened to write
        // the line): the one in reserve is given up for it, and accepting
        // waits a moment for the line to be written.
        LiberarReserva();
        auto feito = std::make_shared<std::atomic<bool>>(false);
        fsRUDuTCPServer->Avisar(kMsgSemDescritores + TBlockSocket::GetErrorDesc(aErro), feito);
        const uint64_t limite = platform::TickCount64() + kEsperaAviso;
        for (;;) {
            fsEvent.ResetEvent();
            if (*feito || Terminated() || !fsEnabled) break;
            const uint64_t agora = platform::TickCount64();
            if (agora >= limite) break;
            fsEvent.WaitFor(static_cast<int>(limite - agora));
        }
        ReservarDescritor();
    }
    fsUltimaFaltaDescritor = platform::TickCount64();
    int espera;
    if (fsRUDuTCPServer->LiberarDescritor()) {
        espera = kEsperaLiberado;
        fsEsperaDescritor = kEsperaLiberado;
    } else {
        fsEsperaDescritor =
            fsEsperaDescritor == 0 ? kEsperaMinima : std::min(fsEsperaDescritor * 2, kEsperaMaxima);
        espera = fsEsperaDescritor;
    }
    // Ended early by a stop (Terminate or a disable sets the event).
    fsEvent.WaitFor(espera);
}

// ================================================================== TRUDuTCPServerThread

TRUDuTCPServerThread::TRUDuTCPServerThread(TRUDuTCPServerDaemon* ADaemon, TSocket AClientSocket,
                                           uint64_t aLink)
    : fsRUDuTCPServerDaemon(ADaemon), fsClientSocket(AClientSocket),
      fsSequencia(std::make_shared<platform::CallSequence>()),
      fsVinculo(std::make_shared<TRUDuTCPServerLink>(aLink)) {}

TRUDuTCPServerThread::~TRUDuTCPServerThread() = default;

bool TRUDuTCPServerThread::Active() const {
    auto* sock = fsSock.get();
    return !Terminated() && sock && sock->LastError() == 0;
}

void TRUDuTCPServerThread::SetEnabled(bool Value) {
    fsEnabled = Value;
    fsEvent.SetEvent();
}

void TRUDuTCPServerThread::TerminatedSet() {
    fsEvent.SetEvent();
}

void TRUDuTCPServerThread::CloseFromOutside() {
    if (auto* sock = fsSock.get()) {
        TSocket s = sock->Socket();
        if (s != INVALID_SOCKET) platform::Shutdown(s, platform::ShutdownHow::Both);
    }
}

void TRUDuTCPServerThread::ConnectStep() {
    TRUDuTCPServer* server = fsRUDuTCPServerDaemon->Server();
    server->Marshal(
        [&] {
            server->ThreadList().Add(this);
            if (server->OnConecta) {
                fsStrToSend.clear();
                server->OnConecta(fsSock.get(), fsStrToSend);
            }
        },
        this, false);
    if (!fsStrToSend.empty()) {
        fsSock->SendString(fsStrToSend);
        fsStrToSend.clear(); // sent once, not again after every wait
        fsErro = fsSock->LastError();
    }
}

void TRUDuTCPServerThread::ReceiveLoop() {
    TRUDuTCPServer* server = fsRUDuTCPServerDaemon->Server();
    while (fsErro == 0) {
        fsEvent.ResetEvent();
        if (Terminated()) {
            fsErro = RUDU_ERRO_TERMINADO;
            break;
        }
        if (fsSock->Socket() == INVALID_SOCKET) {
            fsErro = RUDU_ERRO_SOCKET_FECHADO;
            break;
        }
        if (!fsRUDuTCPServerDaemon) {
            fsErro = RUDU_ERRO_SEM_DAEMON;
            break;
        }
        if (!fsRUDuTCPServerDaemon->Enabled()) {
            fsErro = RUDU_ERRO_SERVIDOR_PARADO;
            break;
        }
        if (fsRUDuTCPServerDaemon->Terminated() || fsRUDuTCPServerDaemon->Finished()) {
            fsErro = RUDU_ERRO_DAEMON_TERMINADO;
            break;
        }
        if (!fsEnabled) {
            fsEvent.WaitFor(platform::kInfinite);
            continue;
        }
        // Bytes already read ahead (a second line of the same packet) count
        // as readable: the socket alone would not wake for them.
        bool readable = fsSock->CanReadEx(server->WaitInterval());
        if (readable && !Terminated()) {
            const std::string& terminator = server->StrTerminador();
            if (!terminator.empty())
                fsStrRcv = fsSock->RecvTerminated(server->TimeOut(), terminator);
            else
                fsStrRcv = fsSock->RecvPacket(server->TimeOut());
            fsErro = fsSock->LastError();
            if (fsErro != 0) break;
            // The handler is read only where it runs: the main thread may
            // clear it at any time (a component being destroyed does), so a
            // look at it from this thread would race with that.
            fsStrToSend.clear();
            server->Marshal(
                [&] {
                    if (server->OnRecebeDados) server->OnRecebeDados(fsSock.get(), fsStrRcv, fsStrToSend);
                },
                this, server->RecebimentoBreve());
        }
        if (readable && !Terminated() && !fsStrToSend.empty()) {
            fsSock->SendString(fsStrToSend);
            fsStrToSend.clear();
            fsErro = fsSock->LastError();
        }
    }
}

void TRUDuTCPServerThread::DisconnectStep() {
    auto* daemon = fsRUDuTCPServerDaemon;
    if (!daemon || daemon->Terminated()) return;
    TRUDuTCPServer* server = daemon->Server();
    int erro = fsErro;
    server->Marshal(
        [&] {
            server->ThreadList().Remove(this);
            if (server->OnDesConecta)
                server->OnDesConecta(fsSock.get(), erro, TBlockSocket::GetErrorDesc(erro));
        },
        this, false);
}

void TRUDuTCPServerThread::Execute() {
    TRUDuTCPServer* server = fsRUDuTCPServerDaemon->Server();
    fsStrToSend.clear();
    fsErro = 0;
    fsSock = std::make_unique<TTCPBlockSocket>();
    fsSock->SetSocket(fsClientSocket);
    fsSock->GetSins();
    fsVinculo->fsRemoteIP = fsSock->GetRemoteSinIP();
    fsVinculo->fsRemoteDigits = OnlyNumber(fsVinculo->fsRemoteIP);
    fsSock->SetOwner(this);
    {
        std::lock_guard<std::mutex> g(fsVinculo->fsLock);
        fsVinculo->fsSock = fsSock.get();
        fsVinculo->fsWorker = this;
    }
    // Writes come from the main thread; a client that stops reading must
    // not hold it for longer than the server's time-out per attempt.
    platform::SetSendTimeout(fsClientSocket, server->TimeOut());
    fsSock->SetNonblockSendTimeout(server->TimeOut());
    bool failed = false;
    try {
        ConnectStep();
        ReceiveLoop();
    } catch (...) {
        failed = true; // a handler failed: report and close this connection
    }
    if (!failed) Terminate();
    try {
        DisconnectStep();
    } catch (...) {
        // Nobody is left to tell.
    }
    // Other threads use the socket only under the list's lock or the
    // link's: leave the list (the handler's failure ends only this
    // connection) and give up the socket under both. Closing waits for
    // unsent bytes (the linger time), so it happens after the locks are
    // released, on a socket nobody can reach.
    std::unique_ptr<TTCPBlockSocket> sock;
    {
        TRUDuTCPServerWorkers workers = server->Workers();
        if (failed) std::erase(workers.FItens, this);
        std::lock_guard<std::mutex> g(fsVinculo->fsLock);
        fsVinculo->fsSock = nullptr;
        fsVinculo->fsWorker = nullptr;
        sock = std::move(fsSock);
    }
    sock->CloseSocket();
    sock.reset();
    // The server may be gone once the count drops; only the shared count is
    // touched from here on.
    server->SaiEndereco(fsEndereco);
    auto count = std::static_pointer_cast<TRUDuTCPServer::WorkerCount>(fsWorkerCount);
    {
        std::lock_guard<std::mutex> g(count->Lock);
        --count->Count;
        count->Done.notify_all();
    }
}
