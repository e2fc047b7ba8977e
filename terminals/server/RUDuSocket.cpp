// The multi-client TCP server: the listening thread, the one thread that
// reads every client, the clients' serving state and the events it hands to
// the main thread.
#include "terminals/server/RUDuSocket.h"

#include "framework/Cleanup.h"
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
// The end of a link the server closed itself (told to end, or its listener
// stopped): no socket error, whatever the code says.
const char* const kEncerradaPeloServidor = "Conexão encerrada pelo servidor";
const char* const kServidorParado = "Servidor parado";
const char* const kMsgSemDescritores = "Sem descritores livres para aceitar conexões: ";
const char* const kMsgDescritoresDeVolta = "Aceitando conexões novamente";
const char* const kMsgLimiteEndereco1 = "Conexões recusadas de ";
const char* const kMsgLimiteEndereco2 = ": limite por endereço ";
const char* const kMsgLugarEndereco1 = "Conexão sem falar encerrada para dar lugar a uma nova de ";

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

// The reading thread looks at every waiting client's state at least this
// often (ms), whatever wakes it; without its wake-up socket (none could be
// made) it must look more often, as nothing else wakes it.
constexpr int kEsperaLeitor = 1000;
constexpr int kEsperaSemDespertador = 20;

// Linger on close: 10 s, given in milliseconds. A graceful close waits for
// queued data to leave (at most that long) instead of resetting the link.
constexpr int kLingerMs = 10000;

} // namespace

// The reading thread: waits for data on every client waiting for it (one
// poll over them all, plus a socket of its own that wakes it), reads what
// came and hands it to the client's worker. A client it hands over is not
// looked at again until the worker gives it back (Esperar).
class TRUDuTCPServerLeitor : public TThread {
public:
    explicit TRUDuTCPServerLeitor(TRUDuTCPServer* aServer);
    ~TRUDuTCPServerLeitor() override;
    TRUDuTCPServerLeitor(const TRUDuTCPServerLeitor&) = delete;
    TRUDuTCPServerLeitor& operator=(const TRUDuTCPServerLeitor&) = delete;

    // The worker waits for data (again).
    void Esperar(TRUDuTCPServerThread* aWorker);
    // Something changed (a worker told to end or enabled again, the listener
    // stopped): the wait ends and every waiting worker is looked at.
    void Acordar();

protected:
    void Execute() override;
    void TerminatedSet() override { Acordar(); }

private:
    void Tirar(TRUDuTCPServerThread* aWorker);
    // Reads what came for aWorker, which arrived by aChegada.
    void Ler(TRUDuTCPServerThread* aWorker, TRUDuTCPServerLink::Tempo aChegada);
    void Drenar();

    TRUDuTCPServer* fServer;
    std::mutex fLock;
    std::vector<TRUDuTCPServerThread*> fEsperando;
    // Signalled, it ends the poll.
    TSocket fDespertador = INVALID_SOCKET;
    std::atomic<bool> fAcordado{false};
};

// Closes the sockets of ended clients: a close may wait the linger time for
// unsent bytes, and no serving thread may wait for that.
class TRUDuTCPServerFechador : public TThread {
public:
    TRUDuTCPServerFechador() = default;
    ~TRUDuTCPServerFechador() override {
        Terminate();
        WaitFor();
    }
    TRUDuTCPServerFechador(const TRUDuTCPServerFechador&) = delete;
    TRUDuTCPServerFechador& operator=(const TRUDuTCPServerFechador&) = delete;

    void Fechar(std::unique_ptr<TTCPBlockSocket> aSock) {
        std::lock_guard<std::mutex> g(fLock);
        fFila.push_back(std::move(aSock));
        fChegou.notify_one();
    }

protected:
    void Execute() override {
        std::unique_lock<std::mutex> g(fLock);
        for (;;) {
            fChegou.wait(g, [this] { return !fFila.empty() || Terminated(); });
            if (fFila.empty()) break; // told to end, and nothing left to close
            std::unique_ptr<TTCPBlockSocket> sock = std::move(fFila.front());
            fFila.pop_front();
            g.unlock();
            sock->CloseSocket();
            sock.reset();
            g.lock();
        }
    }
    void TerminatedSet() override {
        std::lock_guard<std::mutex> g(fLock);
        fChegou.notify_one();
    }

private:
    std::mutex fLock;
    std::condition_variable fChegou;
    std::deque<std::unique_ptr<TTCPBlockSocket>> fFila;
};

// ================================================================== TRUDuTCPServer

TRUDuTCPServer::TRUDuTCPServer(TComponent* AOwner) : TRUDuComponent(AOwner) {
    fsFechador = std::make_unique<TRUDuTCPServerFechador>();
    fsFechador->Start();
    fsLeitor = std::make_unique<TRUDuTCPServerLeitor>(this);
    fsLeitor->Start();
    fsRUDuTCPServerDaemon = std::make_unique<TRUDuTCPServerDaemon>(this);
    fsRUDuTCPServerDaemon->Start();
}

TRUDuTCPServer::~TRUDuTCPServer() {
    fsLifetime.End();
    OnDesConecta = nullptr; // no events while being destroyed
    RunInDestructor([&] { Desativar(); });
    auto* daemon = fsRUDuTCPServerDaemon.get();
    daemon->CloseListeningSocket();
    daemon->fsEnabled = false;
    daemon->Terminate();
    daemon->WaitFor();
    // Workers refer to the daemon and to this server: wait for them all.
    // With the daemon terminated they end without marshalling anything (a
    // call of theirs already queued still runs while this waits).
    fsLeitor->Acordar();
    WaitForWorkers();
    fsLeitor.reset();
    fsFechador.reset(); // after closing what is left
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
        // Accepted clients are stamped from their first byte on, also one
        // that came before they were accepted (the system stamps nothing
        // while no socket asks it to, and starts only a moment after one
        // does).
        if (sock->LastError() == 0) platform::EnableReceiveTimestamps(sock->Socket());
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
        // it is walked. A worker whose end is reported there leaves the list
        // before it is freed (under the same lock, on this thread): one no
        // longer in the list is not reported again. Every other worker stays
        // alive while the lock is held.
        const std::vector<TRUDuTCPServerThread*> copy(list.begin(), list.end());
        std::vector<TRUDuTCPServerThread*> reported;
        // However the reports end, the reported workers leave the list (the
        // accessor then releases the lock).
        platform::ScopeExit forget([&list, &reported] {
            for (auto* worker : reported)
                std::erase(list, worker);
        });
        for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
            if (std::find(list.begin(), list.end(), *it) == list.end()) continue;
            reported.push_back(*it);
            if (OnDesConecta) OnDesConecta((*it)->TCPBlockSocket(), RUDU_ERRO_SEM_DAEMON, kDesativar);
        }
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
    fsLifetime.Ref().Queue([aTexto, aFeito, daemon](TRUDuTCPServer& server) {
        platform::ScopeExit feito([&] {
            if (!aFeito) return;
            *aFeito = true;
            daemon->fsEvent.SetEvent();
        });
        if (server.OnAviso) server.OnAviso(aTexto);
    });
}

bool TRUDuTCPServer::EntraEndereco(const std::string& aIP) {
    const int limite = fsMaxConexoesPorIP;
    {
        std::lock_guard<std::mutex> g(fsEnderecosLock);
        int& n = fsEnderecos[aIP];
        if (limite <= 0 || n < limite) {
            ++n;
            return true;
        }
    }
    // Full: links that never spoke (left open by a client, or dead after a
    // power cut or a network fault) must not keep the address's terminal
    // out for good. The oldest of them makes room; the count drops when its
    // end is told, so the new link is counted past the bound meanwhile.
    if (LiberarDoEndereco(aIP)) {
        {
            std::lock_guard<std::mutex> g(fsEnderecosLock);
            ++fsEnderecos[aIP];
        }
        Avisar(kMsgLugarEndereco1 + aIP);
        return true;
    }
    bool aviso = false;
    {
        std::lock_guard<std::mutex> g(fsEnderecosLock);
        aviso = fsEnderecosRecusados.insert(aIP).second;
    }
    if (aviso) Avisar(kMsgLimiteEndereco1 + aIP + kMsgLimiteEndereco2 + std::to_string(limite));
    return false;
}

const TRUDuTCPServerLink* TRUDuTCPServerLink::DaLugar(const std::vector<const TRUDuTCPServerLink*>& aLinks,
                                                      Tempo aAgora) {
    for (const TRUDuTCPServerLink* v : aLinks)
        if (!v->Falou(aAgora)) return v;
    return nullptr;
}

bool TRUDuTCPServer::LiberarDoEndereco(const std::string& aIP) {
    TRUDuTCPServerWorkers workers = Workers();
    // The list is in the order of connection.
    std::vector<const TRUDuTCPServerLink*> abertos;
    for (TRUDuTCPServerThread* w : workers)
        if (w->fsEndereco == aIP && !w->Terminated() && w->fsSock) abertos.push_back(w->fsVinculo.get());
    const TRUDuTCPServerLink* sai = TRUDuTCPServerLink::DaLugar(abertos, std::chrono::steady_clock::now());
    for (TRUDuTCPServerThread* w : workers) {
        if (!sai || w->fsVinculo.get() != sai) continue;
        w->Terminate();
        w->CloseFromOutside();
        return true;
    }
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
    const auto agora = std::chrono::steady_clock::now();
    for (const bool falou : {false, true}) {
        for (TRUDuTCPServerThread* w : workers) {
            const TRUDuTCPServerLink& v = *w->fsVinculo;
            if (v.EmUso() || w->Terminated() || !w->fsSock || v.Falou(agora) != falou) continue;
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
    // link. Only a caller with no link of its own asks by address; which
    // link serves a terminal is its owner's to say (the terminal component
    // sends and closes through the link of the terminal's connection).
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

TRUDuTCPServerLink::TRUDuTCPServerLink(uint64_t aNumero, std::string aRemoteIP)
    : fsNumero(aNumero), fsRemoteIP(std::move(aRemoteIP)), fsRemoteDigits(OnlyNumber(fsRemoteIP)) {}

bool TRUDuTCPServerLink::Enviar(const std::string& aDados, int& aErro) {
    std::lock_guard<std::mutex> g(fsLock);
    if (!fsSock) return false;
    fsSock->SendString(aDados);
    aErro = fsSock->LastError();
    return true;
}

void TRUDuTCPServerLink::SetFala(Fala aFala) {
    std::lock_guard<std::mutex> g(fsLock);
    fsFala = std::move(aFala);
}

bool TRUDuTCPServerLink::Falou(Tempo aAgora) const {
    Fala fala;
    {
        std::lock_guard<std::mutex> g(fsLock);
        fala = fsFala;
    }
    return fala && fala(ChegadaACaminho(aAgora), aAgora);
}

std::optional<TRUDuTCPServerLink::Tempo> TRUDuTCPServerLink::ChegadaACaminho(Tempo aAgora) const {
    // The count first: bytes leave the socket only inside a read it counts.
    if (fsEmCaminho.load() > 0) {
        // Counted an instant before they are stamped: they arrived by now.
        const int64_t desde = fsACaminhoDesde.load();
        return desde == kNenhum ? aAgora : std::min(aAgora, Tempo(Tempo::duration(desde)));
    }
    std::lock_guard<std::mutex> g(fsLock);
    if (fsSock && platform::BytesAvailable(fsSock->Socket()) > 0) return aAgora;
    return std::nullopt;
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
    // Clients waiting for data end once the listener stops.
    if (!Value && fsRUDuTCPServer->fsLeitor) fsRUDuTCPServer->fsLeitor->Acordar();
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
                // No thread is started for the client: its connect step is
                // handed to the main thread, and the reading thread serves it
                // from then on. The worker frees itself once its end is told.
                auto* worker = new TRUDuTCPServerThread(this, client, ++fsUltimoLink);
                worker->fsEndereco = ip;
                worker->fsWorkerCount = fsRUDuTCPServer->fsWorkers;
                fsRUDuTCPServer->WorkerStarted();
                worker->Iniciar();
                worker->ConnectStep();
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
    : fsRUDuTCPServerDaemon(ADaemon), fsServer(ADaemon->Server()), fsClientSocket(AClientSocket),
      fsSequencia(std::make_shared<platform::CallSequence>()),
      fsVinculo(std::make_shared<TRUDuTCPServerLink>(aLink)) {}

TRUDuTCPServerThread::~TRUDuTCPServerThread() = default;

bool TRUDuTCPServerThread::Active() const {
    auto* sock = fsSock.get();
    return !Terminated() && sock && sock->LastError() == 0;
}

void TRUDuTCPServerThread::SetEnabled(bool Value) {
    fsEnabled = Value;
    fsServer->fsLeitor->Acordar();
}

void TRUDuTCPServerThread::Terminate() {
    fsTerminated = true;
    fsServer->fsLeitor->Acordar();
}

void TRUDuTCPServerThread::CloseFromOutside() {
    if (auto* sock = fsSock.get()) {
        TSocket s = sock->Socket();
        if (s != INVALID_SOCKET) platform::Shutdown(s, platform::ShutdownHow::Both);
    }
}

int TRUDuTCPServerThread::EndCode() const {
    if (Terminated()) return RUDU_ERRO_TERMINADO;
    if (!fsSock || fsSock->Socket() == INVALID_SOCKET) return RUDU_ERRO_SOCKET_FECHADO;
    auto* daemon = fsRUDuTCPServerDaemon;
    if (!daemon) return RUDU_ERRO_SEM_DAEMON;
    if (!daemon->Enabled()) return RUDU_ERRO_SERVIDOR_PARADO;
    if (daemon->Terminated() || daemon->Finished()) return RUDU_ERRO_DAEMON_TERMINADO;
    return 0;
}

void TRUDuTCPServerThread::Iniciar() {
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
    // What it receives is stamped with when it arrived (see the reader).
    platform::EnableReceiveTimestamps(fsClientSocket);
    // Writes come from the main thread; a client that stops reading must
    // not hold it for longer than the server's time-out per attempt.
    platform::SetSendTimeout(fsClientSocket, fsServer->TimeOut());
    fsSock->SetNonblockSendTimeout(fsServer->TimeOut());
}

namespace {

// A worker's event on its way to the main thread. When the loop drops it
// unrun (it shut down), the worker is released instead, as the last copy of
// the queued call goes.
struct EventoEmCaminho {
    std::function<void()> release;
    std::atomic<bool> ran{false};
    EventoEmCaminho() = default;
    EventoEmCaminho(const EventoEmCaminho&) = delete;
    EventoEmCaminho& operator=(const EventoEmCaminho&) = delete;
    ~EventoEmCaminho() {
        if (ran) return;
        RunInDestructor([&] { release(); });
    }
};

} // namespace

void TRUDuTCPServerThread::HandToMainThread(void (TRUDuTCPServerThread::*aEvent)(), bool aBrief) {
    if (!fsServer->UsaSynchronize()) {
        (this->*aEvent)();
        return;
    }
    // Queued, not waited for: the worker is not looked at again until its
    // event has run, so no thread needs to wait for the main thread.
    auto emCaminho = std::make_shared<EventoEmCaminho>();
    emCaminho->release = [this] { Release(); };
    platform::Dispatcher::Instance().Queue(
        [this, aEvent, emCaminho] {
            emCaminho->ran = true;
            (this->*aEvent)();
        },
        fsSequencia, aBrief);
}

void TRUDuTCPServerThread::ConnectStep() {
    HandToMainThread(&TRUDuTCPServerThread::ConnectEvent, fsServer->ConexaoBreve());
}

void TRUDuTCPServerThread::ConnectEvent() {
    TRUDuTCPServer* server = fsServer;
    bool failed = false;
    try {
        server->ThreadList().Add(this);
        if (server->OnConecta) {
            fsStrToSend.clear();
            server->OnConecta(fsSock.get(), fsStrToSend);
        }
    } catch (...) {
        failed = true; // a handler failed: report and close this connection
    }
    AfterEvent(failed);
}

void TRUDuTCPServerThread::DataStep(std::string aDados, TRUDuTCPServerLink::Tempo aChegada) {
    ++fsVinculo->fsEmCaminho; // until its event has run
    fsStrRcv = std::move(aDados);
    fsChegadaRcv = aChegada;
    fsStrToSend.clear();
    HandToMainThread(&TRUDuTCPServerThread::DataEvent, fsServer->RecebimentoBreve());
}

void TRUDuTCPServerThread::DataEvent() {
    // The link, not this worker: the event may end the worker (its link
    // lives on while anyone holds it).
    const std::shared_ptr<TRUDuTCPServerLink> vinculo = fsVinculo;
    const platform::ScopeExit handled([&vinculo] { --vinculo->fsEmCaminho; });
    TRUDuTCPServer* server = fsServer;
    bool failed = false;
    // The handler is read only where it runs: the main thread may clear it
    // at any time (a component being destroyed does).
    vinculo->fsChegadaRecebida = fsChegadaRcv;
    try {
        if (server->OnRecebeDados) server->OnRecebeDados(fsSock.get(), fsStrRcv, fsStrToSend);
    } catch (...) {
        failed = true;
    }
    AfterEvent(failed);
}

void TRUDuTCPServerThread::AfterEvent(bool aFailed) {
    if (aFailed) {
        End(fsErro, true);
        return;
    }
    if (!fsStrToSend.empty() && !Terminated()) {
        const std::string enviar = std::exchange(fsStrToSend, std::string());
        int erro = 0;
        {
            std::lock_guard<std::mutex> g(fsVinculo->fsLock);
            fsSock->SendString(enviar);
            erro = fsSock->LastError();
        }
        if (erro != 0) {
            End(erro, false);
            return;
        }
    }
    fsStrToSend.clear();
    if (!fsLinhas.empty() && EndCode() == 0) {
        // Lines of one read go out one event at a time.
        std::string linha = std::move(fsLinhas.front());
        fsLinhas.pop_front();
        DataStep(std::move(linha), fsChegadaRcv);
        return;
    }
    // Everything read was handed over; what the reading thread reads next
    // is stamped afresh (until the count drops, the bytes count as in the
    // way from now on: they were there, handed or not).
    fsVinculo->fsACaminhoDesde = TRUDuTCPServerLink::kNenhum;
    fsServer->fsLeitor->Esperar(this);
}

void TRUDuTCPServerThread::End(int aErro, bool aFailed) {
    fsErro = aErro;
    if (!aFailed) fsTerminated = true;
    auto* daemon = fsRUDuTCPServerDaemon;
    // Once the listening thread has ended (the server is being destroyed)
    // nothing is reported.
    if (!daemon || daemon->Terminated()) {
        Release();
        return;
    }
    HandToMainThread(&TRUDuTCPServerThread::EndEvent, false);
}

void TRUDuTCPServerThread::EndEvent() {
    // The worker leaves and its link is closed before its end is reported:
    // whoever hears of the end (on any thread, without UsaSynchronize)
    // finds sends refused.
    Sair(fsServer->Workers());
    try {
        DisconnectStep();
    } catch (...) {
        // Nobody is left to tell.
    }
    Release();
}

void TRUDuTCPServerThread::DisconnectStep() {
    TRUDuTCPServer* server = fsServer;
    const int erro = fsErro;
    server->ThreadList().Remove(this);
    if (!server->OnDesConecta) return;
    const std::string desc = erro == RUDU_ERRO_TERMINADO         ? std::string(kEncerradaPeloServidor)
                             : erro == RUDU_ERRO_SERVIDOR_PARADO ? std::string(kServidorParado)
                                                                 : TBlockSocket::GetErrorDesc(erro);
    server->OnDesConecta(fsSock.get(), erro, desc);
}

void TRUDuTCPServerThread::Sair(TRUDuTCPServerWorkers&& aWorkers) {
    std::erase(aWorkers.FItens, this);
    std::lock_guard<std::mutex> g(fsVinculo->fsLock);
    fsVinculo->fsSock = nullptr;
    fsVinculo->fsWorker = nullptr;
}

void TRUDuTCPServerThread::Release() {
    TRUDuTCPServer* server = fsServer;
    // Other threads use the socket only under the list's lock or the
    // link's: leave the list (a failed handler's worker, or one that
    // reported nothing, is still in it) and close the link under both;
    // nobody reaches the socket then. Closing waits for unsent bytes (the
    // linger time), so it happens on the closing thread.
    Sair(server->Workers());
    std::unique_ptr<TTCPBlockSocket> sock = std::move(fsSock);
    if (sock) server->fsFechador->Fechar(std::move(sock));
    server->SaiEndereco(fsEndereco);
    // The server may be gone once the count drops; only the shared count is
    // touched from here on.
    std::shared_ptr<TRUDuTCPServer::WorkerCount> count = std::move(fsWorkerCount);
    delete this;
    {
        std::lock_guard<std::mutex> g(count->Lock);
        --count->Count;
        count->Done.notify_all();
    }
}

// ================================================================== TRUDuTCPServerLeitor

TRUDuTCPServerLeitor::TRUDuTCPServerLeitor(TRUDuTCPServer* aServer)
    : fServer(aServer), fDespertador(platform::CreateWakeHandle()) {}

TRUDuTCPServerLeitor::~TRUDuTCPServerLeitor() {
    Terminate();
    WaitFor();
    if (fDespertador != INVALID_SOCKET) platform::CloseSocket(fDespertador);
}

void TRUDuTCPServerLeitor::Acordar() {
    if (fDespertador == INVALID_SOCKET || fAcordado.exchange(true)) return;
    platform::SignalWakeHandle(fDespertador);
}

void TRUDuTCPServerLeitor::Drenar() {
    // Emptied before the mark is cleared: a wake-up that comes while it is
    // emptied finds the mark still set and sends nothing, and its client is
    // already in the list this thread reads next; cleared first, that
    // wake-up's signal would be drained with the others and leave the mark
    // set with nothing to read, and no wake-up would reach this thread again
    // (each client back from its event would wait for the periodic look).
    platform::DrainWakeHandle(fDespertador);
    fAcordado = false;
}

void TRUDuTCPServerLeitor::Esperar(TRUDuTCPServerThread* aWorker) {
    {
        std::lock_guard<std::mutex> g(fLock);
        fEsperando.push_back(aWorker);
    }
    Acordar();
}

void TRUDuTCPServerLeitor::Tirar(TRUDuTCPServerThread* aWorker) {
    std::lock_guard<std::mutex> g(fLock);
    const auto it = std::find(fEsperando.begin(), fEsperando.end(), aWorker);
    if (it == fEsperando.end()) return;
    *it = fEsperando.back();
    fEsperando.pop_back();
}

void TRUDuTCPServerLeitor::Execute() {
    std::vector<TRUDuTCPServerThread*> esperando, lidos;
    std::vector<platform::SocketHandle> handles;
    std::vector<bool> prontos;
    while (!Terminated()) {
        {
            std::lock_guard<std::mutex> g(fLock);
            esperando = fEsperando;
        }
        handles.clear();
        lidos.clear();
        const bool despertador = fDespertador != INVALID_SOCKET;
        if (despertador) handles.push_back(fDespertador);
        int espera = despertador ? kEsperaLeitor : kEsperaSemDespertador;
        const uint64_t agora = platform::TickCount64();
        const uint64_t timeOut = static_cast<uint64_t>(std::max(fServer->TimeOut(), 0));
        for (TRUDuTCPServerThread* w : esperando) {
            int codigo = w->EndCode();
            // Part of a line whose terminator is late: the read timed out.
            if (codigo == 0 && !w->fsPendente.empty()) {
                const uint64_t fim = w->fsPendenteDesde + timeOut;
                if (agora >= fim)
                    codigo = platform::kWSAETIMEDOUT;
                else
                    espera = std::min(espera, static_cast<int>(fim - agora));
            }
            if (codigo != 0) {
                Tirar(w);
                w->End(codigo, false);
                continue;
            }
            if (!w->Enabled()) continue;
            handles.push_back(w->fsSock->Socket());
            lidos.push_back(w);
        }
        if (platform::WaitAnyReadable(handles, espera, prontos) < 0) {
            // Not a wait that failed for one client (each is looked at on
            // its own once readable): a moment, then the state again.
            platform::Sleep(kEsperaSemDespertador);
            continue;
        }
        // When what the wait found arrived at the latest, for every client
        // at once (the system's own stamp, when the read brings one, says
        // better): this thread reads them one after another in the order
        // they connected, and a stamp taken at each read would rank them by
        // that order, not by arrival.
        const auto chegada = std::chrono::steady_clock::now();
        const size_t base = despertador ? 1 : 0;
        if (despertador && prontos[0]) Drenar();
        for (size_t i = 0; i < lidos.size(); ++i) {
            if (!prontos[base + i]) continue;
            TRUDuTCPServerThread* w = lidos[i];
            Tirar(w);
            // Told to end meanwhile (ending from outside also wakes the
            // socket): that is what is reported, not the read's failure.
            if (w->Terminated())
                w->End(RUDU_ERRO_TERMINADO, false);
            else
                Ler(w, chegada);
        }
    }
}

void TRUDuTCPServerLeitor::Ler(TRUDuTCPServerThread* w, TRUDuTCPServerLink::Tempo aChegada) {
    // Counted from before the read, so that the bytes are counted while
    // they are neither in the socket nor in a queued event.
    const std::shared_ptr<TRUDuTCPServerLink> vinculo = w->fsVinculo;
    ++vinculo->fsEmCaminho;
    const platform::ScopeExit lido([&vinculo] { --vinculo->fsEmCaminho; });
    TTCPBlockSocket& sock = *w->fsSock;
    // What came is read at once. The packet read gives up the processor
    // first (fine for a thread of one client's own, but on a busy machine
    // this one thread would then wait its turn once per client); it is left
    // for a readable socket with nothing to read (the peer closed, or the
    // link failed: the read tells which).
    std::string dados;
    if (const int n = sock.WaitingData(); n > 0) {
        // When the system received them, which a reader held up (a busy
        // machine) reads later than they came: the order of two clients'
        // bytes is theirs, not the order this thread reads them in.
        std::optional<TRUDuTCPServerLink::Tempo> carimbo;
        dados.resize(static_cast<size_t>(n));
        const long lidos = platform::RecvStamped(sock.Socket(), dados.data(), dados.size(), carimbo);
        if (lidos < 0) {
            w->End(platform::LastSocketError(), false);
            return;
        }
        dados.resize(static_cast<size_t>(lidos));
        if (carimbo) aChegada = std::min(aChegada, *carimbo);
    } else {
        dados = sock.RecvPacket(fServer->TimeOut());
    }
    if (const int erro = sock.LastError()) {
        w->End(erro, false);
        return;
    }
    if (!dados.empty()) {
        int64_t nenhum = TRUDuTCPServerLink::kNenhum;
        vinculo->fsACaminhoDesde.compare_exchange_strong(nenhum, aChegada.time_since_epoch().count());
    }
    const std::string& terminador = fServer->StrTerminador();
    if (terminador.empty()) {
        w->DataStep(std::move(dados), aChegada);
        return;
    }
    // One event per line, the terminator removed; the rest waits for its
    // terminator (for the time-out at most).
    if (w->fsPendente.empty()) w->fsPendenteDesde = platform::TickCount64();
    w->fsPendente += dados;
    bool cortou = false;
    for (size_t p; (p = w->fsPendente.find(terminador)) != std::string::npos;) {
        w->fsLinhas.push_back(w->fsPendente.substr(0, p));
        w->fsPendente.erase(0, p + terminador.size());
        cortou = true;
    }
    if (cortou) w->fsPendenteDesde = platform::TickCount64();
    if (w->fsLinhas.empty()) {
        vinculo->fsACaminhoDesde = TRUDuTCPServerLink::kNenhum;
        Esperar(w);
        return;
    }
    std::string linha = std::move(w->fsLinhas.front());
    w->fsLinhas.pop_front();
    w->DataStep(std::move(linha), aChegada);
}
