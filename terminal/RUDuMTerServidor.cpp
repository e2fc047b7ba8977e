// TCP server glue of the terminal component: listening, the server's
// connect, data and disconnect handlers, and the socket search by IP.
#include "terminal/RUDuMTer.h"

#include "platform/Exception.h"
#include "terminal/RUDuMTerClass.h"

// Placeholder until the multi-client server is available.
class TRUDuTCPServer {};
class TTCPBlockSocket {};

void TRUDuMTer::CriarServidor() {}
void TRUDuMTer::ConfigurarServidor() {}
void TRUDuMTer::AtivarServidor() { throw Exception("TRUDuTCPServer indisponível"); }
void TRUDuMTer::DesativarServidor() {}
bool TRUDuMTer::ServidorAtivo() const { return false; }
void TRUDuMTer::FecharSocket(const std::string&) {}
void TRUDuMTer::DoEnviarComando(const std::string&, const std::string& aCmd) { FCmdEnviado = aCmd; }
TTCPBlockSocket* TRUDuMTer::EncontrarSocket(const std::string&) const { return nullptr; }
TTCPBlockSocket* TRUDuMTer::BuscarSocketPorIP(const std::string&) const { return nullptr; }
void TRUDuMTer::MTErOnConecta(TTCPBlockSocket*, std::string&) {}
void TRUDuMTer::MTErOnDesconecta(TTCPBlockSocket*, int, const std::string&) {}
void TRUDuMTer::MTErOnRecebeDados(TTCPBlockSocket*, const std::string&, std::string&) {}

TRUDuMTer::TRUDuMTer()
    : FConexoes(std::make_unique<TRUDuMTerConexoes>(this)), FMTer(std::make_unique<TRUDuMTerClass>(this))
{
    SetTerminadorBalanca("#3");
    CriarServidor();
}

TRUDuMTer::~TRUDuMTer()
{
    try {
        Desativar();
    } catch (...) {
    }
    FConexoes->Clear();
}
