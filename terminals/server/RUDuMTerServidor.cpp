// TCP server glue of the terminal component: listening, the server's
// connect, data and disconnect handlers, sending and closing.
#include "terminals/server/RUDuMTer.h"

#include "framework/Cleanup.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/server/RUDuMTerClass.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/server/detail/MTerBytes.h"
#include "terminals/sockets/blocksock.h"

namespace {

constexpr int kMaxConexoesPorIP = 8;

} // namespace

TRUDuMTer::TRUDuMTer(TComponent* AOwner)
    : TRUDuComponent(AOwner), FConexoes(std::make_unique<TRUDuMTerConexoes>(this)),
      FMTer(std::make_unique<TRUDuMTerClass>(this)) {
    // The dispatcher takes the thread that first reaches it as the main
    // thread. Reach it here, on the thread that owns this component, before
    // any server worker or timer thread marshals through it.
    platform::Dispatcher::Instance();
    SetTerminadorBalanca("#3");
    CriarServidor();
}

TRUDuMTer::~TRUDuMTer() {
    *FVivo = false;
    RunInDestructor([&] { Desativar(); });
    // The server's destructor waits for its workers; their last reports
    // must no longer reach a half-destroyed component.
    FTCPServer->OnConecta = nullptr;
    FTCPServer->OnRecebeDados = nullptr;
    FTCPServer->OnDesConecta = nullptr;
    // The connections go before the server: waiting for its threads runs the
    // calls queued on the main thread, among them timer ticks of the
    // connections (a command pump, a keep-alive). Run then, a tick would send
    // through a server that is being freed and report to handlers whose
    // owners may be gone; with its connection freed, a tick does nothing.
    FConexoes->Clear();
    FTCPServer.reset();
}

void TRUDuMTer::CriarServidor() {
    FTCPServer = std::make_unique<TRUDuTCPServer>();
    FTCPServer->OnConecta = [this](TTCPBlockSocket* s, std::string& enviar) { MTErOnConecta(s, enviar); };
    FTCPServer->OnDesConecta = [this](TTCPBlockSocket* s, int erro, const std::string& desc) {
        MTErOnDesconecta(s, erro, desc);
    };
    FTCPServer->OnRecebeDados = [this](TTCPBlockSocket* s, const std::string& r, std::string& enviar) {
        MTErOnRecebeDados(s, r, enviar);
    };
    // The data handler only buffers the bytes; what reaches the application
    // is queued by the connection in its turn.
    FTCPServer->SetRecebimentoBreve(true);
    FTCPServer->OnAviso = [this](const std::string& texto) { GravaLog(texto, false); };
    // A terminal has one link, two while it comes back: more from one
    // address are no terminal's, and must not take every descriptor.
    FTCPServer->SetMaxConexoesPorIP(kMaxConexoesPorIP);
    ConfigurarServidor();
}

void TRUDuMTer::ConfigurarServidor() {
    FTCPServer->SetIP(FIP);
    FTCPServer->SetPort(FPort);
    FTCPServer->SetTimeOut(FTimeOut);
}

void TRUDuMTer::AtivarServidor() {
    FTCPServer->Ativar();
}
void TRUDuMTer::DesativarServidor() {
    FTCPServer->Desativar();
}
bool TRUDuMTer::ServidorAtivo() const {
    return FTCPServer->Ativo();
}

// ------------------------------------------------------------ server events

namespace {

// The server's worker of a socket the server hands to its events.
TRUDuTCPServerThread* WorkerDe(TTCPBlockSocket* Socket) {
    return Socket ? static_cast<TRUDuTCPServerThread*>(Socket->Owner()) : nullptr;
}

uint64_t LinkDe(TTCPBlockSocket* Socket) {
    TRUDuTCPServerThread* worker = WorkerDe(Socket);
    return worker ? worker->Link() : 0;
}

} // namespace

void TRUDuMTer::MTErOnConecta(TTCPBlockSocket* Socket, std::string& Enviar) {
    const std::string ip = Socket->GetRemoteSinIP();
    const uint64_t link = LinkDe(Socket);
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(ip);
    if (conexao && conexao->Link() != link) {
        // A terminal is its newest link: one that comes back after a power
        // cut, or before its old link's end has been seen, must not be served
        // through the old one, which is closed now. Its end, when reported,
        // is no end of the terminal.
        const uint64_t antigo = conexao->Link();
        GravaLog("Terminal: " + ip + " - Nova conexão substitui a anterior", false);
        FConexoes->Remove(ip);
        if (antigo != 0 && FTCPServer->TerminarLink(antigo)) FLinksSubstituidos.insert(antigo);
        conexao = nullptr;
    }
    if (!conexao) conexao = FConexoes->New(ip, link);
    if (TRUDuTCPServerThread* worker = WorkerDe(Socket)) conexao->SetSequencia(worker->Sequencia());
    GravaLog("Terminal: " + ip + " - Conectou", false);
    FMTer->ComandoBoasVindas(conexao->Comandos());
    if (OnConecta) OnConecta(this, ip);
    // The handler may have dropped the terminal again.
    if ((conexao = FConexoes->GetConexao(ip))) conexao->LigarFilaDeComandos();
    Enviar.clear();
}

void TRUDuMTer::MTErOnDesconecta(TTCPBlockSocket* Socket, int Erro, const std::string& ErroDesc) {
    const std::string texto = std::to_string(Erro) + "-" + ErroDesc;
    std::string ip;
    if (Socket) {
        ip = Socket->GetRemoteSinIP();
        const uint64_t link = LinkDe(Socket);
        if (FLinksSubstituidos.erase(link) != 0) {
            // A newer link serves this terminal: nothing of it ends here.
            GravaLog("Terminal: " + ip + " - Conexão substituída encerrada - " + texto, false);
            return;
        }
        GravaLog("Terminal: " + ip + " - Desconectou - " + texto, false);
        // Only the connection of this link goes: the address may already be
        // served by a newer one.
        TRUDuMTerConexao* conexao = FConexoes->GetConexao(ip);
        if (conexao && (conexao->Link() == link || link == 0)) FConexoes->Remove(ip);
    } else {
        FLinksSubstituidos.clear();
        GravaLog(texto, false);
    }
    if (OnDesconecta) OnDesconecta(this, ip, Erro, ErroDesc);
}

void TRUDuMTer::MTErOnRecebeDados(TTCPBlockSocket* Socket, const std::string& Recebido, std::string& Enviar) {
    Enviar.clear(); // nothing is ever answered from the worker
    const std::string ip = Socket->GetRemoteSinIP();
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(ip);
    // Bytes of a link that a newer one replaced belong to no terminal.
    if (Recebido.empty() || !conexao || conexao->Link() != LinkDe(Socket)) return;
    // Only the size: what the bytes say is logged per reply once they are
    // cut into replies (in full for a reply of the terminal's protocol, as a
    // sample for anything else, never for a password).
    GravaLog("Terminal: " + ip + " - RX <- " + std::to_string(Recebido.size()) + " bytes", false);
    conexao->AdicionarBufferResposta(Recebido);
}

// ------------------------------------------------------------ sending

void TRUDuMTer::DoEnviarComando(const std::string& IP, const std::string& aCmd) {
    FCmdEnviado = aCmd;
    const std::string ip = terminal_detail::TrimControls(IP);
    if (ip.empty()) {
        GravaLog("Terminal: " + IP + " - EnviarComando: Conexão não encontrada", false);
        return;
    }
    // Found and sent under the workers' lock: a worker that fails meanwhile
    // cannot free its socket under the send.
    int erro = 0;
    // A terminal's commands go to its own link, never to an older or a
    // second link of its address.
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(ip);
    const bool enviado = conexao && conexao->Link() != 0
                             ? FTCPServer->EnviarParaLink(conexao->Link(), aCmd, erro)
                             : FTCPServer->EnviarParaIP(ip, aCmd, erro);
    if (!enviado) throw Exception("Socket [" + terminal_detail::QuotedStr(IP) + "] não encontrado");
    GravaLog("Terminal: " + IP + " - TX -> " + std::to_string(aCmd.size()) + " bytes -> " +
                 TranslateUnprintable(aCmd),
             false);
    if (erro)
        throw Exception("Terminal: " + IP + " - Erro " + std::to_string(erro) + " - " +
                        TBlockSocket::GetErrorDesc(erro));
}

void TRUDuMTer::FecharSocket(const std::string& IP) {
    const std::string ip = terminal_detail::TrimControls(IP);
    if (ip.empty()) return;
    // The worker closes its own socket and reports the disconnection.
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(ip);
    const bool achado = conexao && conexao->Link() != 0 ? FTCPServer->TerminarLink(conexao->Link())
                                                        : FTCPServer->TerminarIP(ip);
    if (!achado) throw Exception("Socket [" + terminal_detail::QuotedStr(IP) + "] não encontrado");
}
