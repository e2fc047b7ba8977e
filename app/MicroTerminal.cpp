// The terminal manager (see MicroTerminal.h).
#include "app/MicroTerminal.h"

#include <cmath>

#include "app/MicroTerminal.Utils.h"
#include "app/UFuncoes.h"
#include "app/detail/Telas.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/IniFiles.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "terminals/sockets/blocksock.h"
#include "terminals/server/RUDuSocket.h"

namespace {

constexpr const char* kSecao = "Terminal";
constexpr const char* kErroConfigurar = "Erro ao Configurar Terminal!";
// How long after a connection the terminal list is read again (ms).
constexpr int kEsperaLista = 300;

} // namespace

TMicroTerminal::TMicroTerminal() {
    LeriniMicroterminal();
    ConfiguraComponente();
}

TMicroTerminal::~TMicroTerminal() {
    if (FTimerLista) platform::Dispatcher::Instance().KillTimer(FTimerLista);
}

std::string TMicroTerminal::ArquivoIni() const {
    return app_detail::PastaConfiguracao() + "MicroTerminal.ini";
}

void TMicroTerminal::LeriniMicroterminal() {
    TIniFile ini(ArquivoIni());
    SetModelo(ini.ReadString(kSecao, "Modelo", "mtrPMTG"));
    SetPorta(ini.ReadString(kSecao, "Porta", "6550"));
    SetEchoMode(ini.ReadString(kSecao, "EchoMode", "mdeNormal"));
    SetTerminador(ini.ReadString(kSecao, "Terminador", ""));
    SetTimeOut(ini.ReadInteger(kSecao, "TimeOut", 5000));
}

void TMicroTerminal::SalvaConfiguracao() {
    TIniFile ini(ArquivoIni());
    ini.WriteString(kSecao, "Modelo", FModelo);
    ini.WriteString(kSecao, "Porta", FPorta);
    ini.WriteString(kSecao, "EchoMode", FEchoMode);
    ini.WriteString(kSecao, "Terminador", FTerminador);
    ini.WriteInteger(kSecao, "TimeOut", FTimeOut);
}

void TMicroTerminal::ConfiguraComponente() {
    TRUDuMTer& mter = *DMComanda->RUDUMicroTerminal;
    try {
        if (mter.Ativo()) mter.Desativar();
        mter.SetModelo(ModeloTerminal(FModelo));
        mter.SetPort(FPorta);
        // Keys are always echoed as typed: the dialogs rely on the echo to
        // show what is being keyed, whatever the stored echo mode says.
        mter.SetEchoMode(mdeNormal);
        mter.SetTerminador(FTerminador);
        mter.SetTimeOut(FTimeOut);
        mter.SetTerminadorBalanca("#3 | ETX");
    } catch (const std::exception& e) {
        app_detail::MostraMensagem(kErroConfigurar);
        mter.GravaLog(std::string("ConfiguraComponente: ") + e.what(), false);
    }
}

bool TMicroTerminal::Inicializar() {
    DMComanda->RUDUMicroTerminal->Ativar();
    return DMComanda->RUDUMicroTerminal->Ativo();
}

bool TMicroTerminal::Desativar() {
    DMComanda->RUDUMicroTerminal->Desativar();
    return DMComanda->RUDUMicroTerminal->Ativo();
}

TTErminal* TMicroTerminal::Terminal(const std::string& aIP) const {
    const auto it = FPorIP.find(aIP);
    return it == FPorIP.end() ? nullptr : it->second;
}

void TMicroTerminal::AtualizarConexoes() {
    // The terminal list the main window shows is read again a moment later,
    // once for every connection of that moment: read here, at every
    // connection, it made each terminal wait for the whole list.
    if (!FTimerLista)
        FTimerLista = platform::Dispatcher::Instance().SetTimer(kEsperaLista, [this] {
            platform::Dispatcher::Instance().KillTimer(FTimerLista);
            FTimerLista = 0;
            AtualizarListaTerminais();
        });

    TRUDuTCPServer* servidor = DMComanda->RUDUMicroTerminal->TCPServer();
    if (!servidor) return;
    {
        TRUDuTCPServerWorkers workers = servidor->Workers();
        for (TRUDuTCPServerThread* worker : workers) {
            if (!worker || !worker->Active() || !worker->TCPBlockSocket()) continue;
            const std::string& ip = worker->RemoteIP();
            if (ip.empty() || Terminal(ip)) continue;
            FListaTerminais.push_back(std::make_unique<TTErminal>(ip));
            FPorIP.emplace(ip, FListaTerminais.back().get());
        }
    }
    // The main loop is not run from here: run inside a connection's handler,
    // it took the next connection's handler in, and that one the next, so
    // that no terminal's first screen went out before the last terminal of
    // a burst had its dialog.
}

void TMicroTerminal::AtualizarListaTerminais() {
    // A database that is not there must not keep terminals from getting
    // their dialog.
    try {
        ReconectaBanco();
        DMComanda->QMicroTerminal->Refresh();
    } catch (const std::exception& e) {
        DMComanda->RUDUMicroTerminal->GravaLog(std::string("AtualizarConexoes: ") + e.what(), false);
    }
}

void TMicroTerminal::AvaliarRespostaTerminal(const std::string& aIP, const std::string& aString) {
    if (TTErminal* t = Terminal(aIP)) t->AvaliarResposta(aString);
}

void TMicroTerminal::RecebePeso(const std::string& aIP, double Peso) {
    namespace mesa = mttela::mesa;
    TTErminal* t = Terminal(aIP);
    if (!t || t->Opcao() != mesa::Peso) return;
    // A weight no scale on a terminal gives (a driver's error, a reply
    // nobody checked) never becomes an order line: the waiter sees it was
    // refused, and Enter asks the scale again.
    if (std::isnan(Peso) || Peso > mesa::PesoMaximo) {
        DMComanda->RUDUMicroTerminal->GravaLog(
            "Terminal: " + aIP + " - peso recusado: " + std::to_string(Peso), false);
        t->EnviaMensagemTerminal(mesa::TextoPeso, mesa::TextoPesoInvalido);
        return;
    }
    if (Peso > 0) {
        t->SetPeso(Peso);
        t->AlteraStatusTerminal(mesa::Confirma);
    }
}
