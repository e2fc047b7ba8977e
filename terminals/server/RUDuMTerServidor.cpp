// TCP server glue of the terminal component: listening, the server's
// connect, data and disconnect handlers, and the socket search by IP.
#include "terminals/server/RUDuMTer.h"

#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "terminals/sockets/blocksock.h"
#include "terminals/server/RUDuMTerClass.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/server/detail/MTerBytes.h"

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
    try {
        Desativar();
    } catch (...) {
    }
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

void TRUDuMTer::MTErOnConecta(TTCPBlockSocket* Socket, std::string& Enviar) {
    const std::string ip = Socket->GetRemoteSinIP();
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(ip);
    if (!conexao) conexao = FConexoes->New(ip);
    if (auto* worker = static_cast<TRUDuTCPServerThread*>(Socket->Owner()))
        conexao->SetSequencia(worker->Sequencia());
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
        GravaLog("Terminal: " + ip + " - Desconectou - " + texto, false);
        FConexoes->Remove(ip);
    } else {
        GravaLog(texto, false);
    }
    if (OnDesconecta) OnDesconecta(this, ip, Erro, ErroDesc);
}

void TRUDuMTer::MTErOnRecebeDados(TTCPBlockSocket* Socket, const std::string& Recebido, std::string& Enviar) {
    Enviar.clear(); // nothing is ever answered from the worker
    const std::string ip = Socket->GetRemoteSinIP();
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(ip);
    if (Recebido.empty() || !conexao) return;
    GravaLog("Terminal: " + ip + " - RX <- " + std::to_string(Recebido.size()) + " bytes -> " +
                 TranslateUnprintable(Recebido),
             false);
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
    if (!FTCPServer->EnviarParaIP(ip, aCmd, erro))
        throw Exception("Socket [" + terminal_detail::QuotedStr(IP) + "] não encontrado");
    GravaLog("Terminal: " + IP + " - TX -> " + std::to_string(aCmd.size()) + " bytes -> " +
                 TranslateUnprintable(aCmd),
             false);
    if (erro)
        throw Exception("Terminal: " + IP + " - Erro " + std::to_string(erro) + " - " +
                        TBlockSocket::GetErrorDesc(erro));
}

TTCPBlockSocket* TRUDuMTer::EncontrarSocket(const std::string& aIP) const {
    const std::string ip = terminal_detail::TrimControls(aIP);
    if (ip.empty()) return nullptr;
    if (TTCPBlockSocket* s = BuscarSocketPorIP(ip)) return s;
    throw Exception("Socket [" + terminal_detail::QuotedStr(aIP) + "] não encontrado");
}

TTCPBlockSocket* TRUDuMTer::BuscarSocketPorIP(const std::string& aIP) const {
    TRUDuTCPServerThread* worker = FTCPServer->Workers().PorIP(aIP);
    return worker ? worker->TCPBlockSocket() : nullptr;
}

void TRUDuMTer::FecharSocket(const std::string& IP) {
    const std::string ip = terminal_detail::TrimControls(IP);
    if (ip.empty()) return;
    // The worker closes its own socket and reports the disconnection.
    if (!FTCPServer->TerminarIP(ip))
        throw Exception("Socket [" + terminal_detail::QuotedStr(IP) + "] não encontrado");
}
