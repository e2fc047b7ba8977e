// The terminal manager (see MicroTerminal.h).
#include "app/MicroTerminal.h"

#include <cmath>

#include "app/MicroTerminal.Utils.h"
#include "app/UFuncoes.h"
#include "app/detail/Telas.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/IniFiles.h"
#include "framework/Text.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/sockets/blocksock.h"

namespace {

// The echo mode a stored name stands for; null for a name that is none.
const TRUDuMTerEchoMode* EchoModeDe(const std::string& aNome) {
    static constexpr TRUDuMTerEchoMode kModos[] = {mdeNormal, mdeNone, mdePassword};
    for (const TRUDuMTerEchoMode& m : kModos)
        if (aNome == TRUDuMTerEchoModeName(m)) return &m;
    return nullptr;
}

constexpr const char* kSecao = "Terminal";
constexpr const char* kErroConfigurar = "Erro ao Configurar Terminal!";
// How long after a connection the terminal list is read again (ms).
constexpr int kEsperaLista = 300;

} // namespace

TMicroTerminal::TMicroTerminal() {
    LeriniMicroterminal();
    ConfiguraComponente();
    // A terminal gets its dialog (and its row) once it has spoken its
    // protocol: any client of the port connects, only terminals answer. The
    // window replaces its manager by making the new one first, so the
    // handler of an old manager only goes quiet; it is never cleared here.
    DMComanda->RUDUMicroTerminal->OnIdentifica = [vivo = FVivo](TObject*, const std::string& ip) {
        if (*vivo) (*vivo)->TerminalIdentificado(ip);
    };
}

TMicroTerminal::~TMicroTerminal() {
    *FVivo = nullptr;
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
    // The one address to listen on; none: every address, as always.
    FIP = ini.ReadString(kSecao, "IP", "");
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
        if (!FIP.empty()) mter.SetIP(FIP);
        // The stored echo mode is the one keys are echoed with (a password
        // prompt masks its keys whatever it says); the others' settings are
        // applied before a mode nobody knows is refused.
        const TRUDuMTerEchoMode* eco = EchoModeDe(FEchoMode);
        mter.SetEchoMode(eco ? *eco : mdeNormal);
        mter.SetTerminador(FTerminador);
        mter.SetTimeOut(FTimeOut);
        mter.SetTerminadorBalanca("#3 | ETX");
        if (!eco) throw Exception("EchoMode inválido em MicroTerminal.ini: \"" + FEchoMode + "\"");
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

    // One connection per terminal IP, the one of its newest link; only a
    // terminal that has spoken its protocol gets a dialog (and a row).
    TRUDuMTerConexoes& conexoes = *DMComanda->RUDUMicroTerminal->Conexoes();
    for (int i = 0; i < conexoes.Count(); ++i) {
        const TRUDuMTerConexao* conexao = conexoes.Items(i);
        const std::string ip = conexao->IP();
        if (!conexao->Identificada() || ip.empty() || Terminal(ip)) continue;
        FListaTerminais.push_back(std::make_unique<TTErminal>(ip));
        FPorIP.emplace(ip, FListaTerminais.back().get());
        AtualizaSigilo(ip);
    }
    // The main loop is not run from here: run inside a connection's handler,
    // it took the next connection's handler in, and that one the next, so
    // that no terminal's first screen went out before the last terminal of
    // a burst had its dialog.
}

void TMicroTerminal::TerminalIdentificado(const std::string& aIP) {
    TTErminal* t = Terminal(aIP);
    if (!t) {
        AtualizarConexoes();
        return;
    }
    // A terminal that comes back (after a power cut its display is blank)
    // is shown where its dialog stands, with what had been typed there.
    TRUDuMTer& mter = *DMComanda->RUDUMicroTerminal;
    if (t->Falha()) {
        t->EnviaMensagemTerminal(mttela::FalhaLinha1, mttela::FalhaLinha2);
    } else {
        const std::string digitado = t->Resposta();
        t->AlteraStatusTerminal(t->Opcao());
        t->SetResposta(digitado);
        AtualizaSigilo(aIP);
        const std::string eco = Utf8ToCp1252(digitado);
        TRUDuMTerConexao* conexao = mter.Conexoes()->GetConexao(aIP);
        if (!eco.empty() && conexao && mter.EchoMode() != mdeNone)
            mter.EnviarTexto(aIP, conexao->Sigilosa() || mter.EchoMode() == mdePassword
                                      ? std::string(eco.size(), mter.PasswordChar())
                                      : eco);
    }
}

void TMicroTerminal::AtualizaSigilo(const std::string& aIP) {
    TTErminal* t = Terminal(aIP);
    TRUDuMTerConexao* conexao = DMComanda->RUDUMicroTerminal->Conexoes()->GetConexao(aIP);
    if (!t || !conexao) return;
    namespace pv = mttela::pedidovenda;
    // The courier's password at a hand-over terminal.
    conexao->SetSigilosa(t->EntregaPedidoVenda() && !t->Falha() &&
                         (t->Opcao() == pv::Senha || t->Opcao() == pv::SenhaEntrega));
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
    TTErminal* t = Terminal(aIP);
    if (!t) return;
    t->AvaliarResposta(aString);
    // What is keyed next may be a password.
    AtualizaSigilo(aIP);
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
