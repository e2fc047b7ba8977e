// The micro-terminal server component: settings, operations by IP, event
// delivery and the log. The TCP server glue is in RUDuMTerServidor.cpp.
#include "terminals/server/RUDuMTer.h"

#include "framework/DateTime.h"
#include "platform/Exception.h"
#include "terminals/components/RUDuConsts.h"
#include "terminals/components/RUDuUtil.Base.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTerClass.h"
#include "terminals/server/RUDuMTerPMTG.h"
#include "terminals/server/RUDuMTerStxEtx.h"
#include "terminals/server/RUDuMTerVT100.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/server/detail/MTerBytes.h"
#include "terminals/server/detail/MTerTexts.h"

namespace texts = terminal_detail::mtertexts;

namespace {

std::string Texto(const std::string& s) {
    return "\"" + s + "\"";
}

} // namespace

const char* TRUDuMTerEchoModeName(TRUDuMTerEchoMode aMode) {
    switch (aMode) {
    case mdeNormal:
        return "mdeNormal";
    case mdeNone:
        return "mdeNone";
    case mdePassword:
        return "mdePassword";
    }
    return "mdeNormal";
}

// ------------------------------------------------------------ activation

bool TRUDuMTer::Ativo() const {
    return ServidorAtivo();
}

void TRUDuMTer::SetAtivo(bool Value) {
    if (Value)
        Ativar();
    else
        Desativar();
}

void TRUDuMTer::VerificarAtivo() const {
    if (Ativo()) throw Exception(texts::kComponenteAtivo);
}

void TRUDuMTer::Ativar() {
    if (Ativo()) return;
    const std::string balanca = FBalanca ? FBalanca->ModeloStr() : "Nenhuma";
    if (FModelo == mtrNenhum) throw Exception(texts::kModeloIndefinido);
    const std::string linha(80, '-');
    GravaLog("\r\n" + linha + "\r\nATIVAR - " +
                 FormatDateTime("dd/mm/yy hh:nn:ss:zzz", Now(), CreateFormatSettings()) +
                 " - Modelo: " + ModeloStr() + " - Porta: " + FPort + " - Terminador: " + FTerminador +
                 " - Timeout: " + std::to_string(FTimeOut) + " - Balança: " + balanca + "\r\n" + linha +
                 "\r\n",
             false);
    AtivarServidor();
}

void TRUDuMTer::Desativar() {
    if (Ativo()) DesativarServidor();
}

// ------------------------------------------------------------ settings

void TRUDuMTer::SetIP(const std::string& Value) {
    if (Value == FIP) return;
    VerificarAtivo();
    FIP = Value;
    ConfigurarServidor();
}

void TRUDuMTer::SetPort(const std::string& Value) {
    if (Value == FPort) return;
    VerificarAtivo();
    FPort = Value;
    ConfigurarServidor();
}

void TRUDuMTer::SetTimeOut(int Value) {
    if (Value == FTimeOut) return;
    VerificarAtivo();
    FTimeOut = Value;
    ConfigurarServidor();
}

void TRUDuMTer::SetWaitInterval(int Value) {
    FWaitInterval = Value < 0 ? 0 : (Value > 5000 ? 5000 : Value);
}

namespace {

// Stores a terminator setting and its raw bytes. Text that holds no codes
// is itself the terminator, and is shown in the code notation from then on.
void StoreTerminator(const std::string& value, std::string& text, std::string& raw) {
    if (value == text) return;
    text = value;
    // Text without any "#" code is taken literally.
    raw = value.find('#') == std::string::npos ? std::string() : TraduzComando(value);
    if (raw.empty() && !value.empty()) {
        raw = value;
        text = StringToAsc(value);
    }
}

} // namespace

void TRUDuMTer::SetTerminador(const std::string& Value) {
    StoreTerminator(Value, FTerminador, FTerminadorAsc);
}

void TRUDuMTer::SetTerminadorBalanca(const std::string& Value) {
    StoreTerminator(Value, FTerminadorBalanca, FTerminadorBalancaAsc);
}

void TRUDuMTer::SetModelo(TRUDuMTerModelo Value) {
    if (Value == FModelo) return;
    VerificarAtivo();
    FMTer.reset();
    switch (Value) {
    case mtrVT100:
        FMTer = std::make_unique<TRUDuMTerVT100>(this);
        break;
    case mtrStxEtx:
        FMTer = std::make_unique<TRUDuMTerStxEtx>(this);
        break;
    case mtrPMTG:
        FMTer = std::make_unique<TRUDuMTerPMTG>(this);
        break;
    case mtrSB100:
        FMTer = std::make_unique<TRUDuMTerSB100>(this);
        break;
    default:
        FMTer = std::make_unique<TRUDuMTerClass>(this);
        break;
    }
    FModelo = Value;
}

int TRUDuMTer::KeepAlive() const {
    if (FKeepAlive != 0) return FKeepAlive;
    // Resolved here, not written into the setting when the model is chosen:
    // written, it stayed after the model was switched to one without it.
    return FModelo == mtrPMTG ? pmtg::kKeepAliveS : 0;
}

void TRUDuMTer::SetBalanca(TRUDuBAL* Value) {
    if (Value == FBalanca) return;
    if (FBalanca) RemoveFreeNotification(FBalanca);
    FBalanca = Value;
    if (FBalanca) {
        FreeNotification(FBalanca);
        FBalanca->SetPorta("USB");
    }
}

void TRUDuMTer::Notification(TComponent* AComponent, TOperation Operation) {
    TRUDuComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && FBalanca && AComponent == FBalanca) FBalanca = nullptr;
}

const std::string& TRUDuMTer::ModeloStr() const {
    return FMTer->ModeloStr();
}

// ------------------------------------------------------------ log

void TRUDuMTer::GravaLog(const std::string& aString, bool Traduz) {
    std::string line = Traduz ? TranslateUnprintable(aString) : aString;
    if (OnGravarLog) {
        bool tratado = false;
        OnGravarLog(this, line, tratado);
        if (tratado) return;
    }
    // Written off the calling (main) thread, in files of bounded size.
    if (!FArqLog.empty()) FLog->Escreve(FArqLog, " -- " + components_detail::LogTimeStamp() + " -- " + line);
}

bool TRUDuMTer::EnvioPendente() const {
    for (int i = 0; i < FConexoes->Count(); ++i) {
        TRUDuMTerConexao* c = FConexoes->Items(i);
        if (c->EnvioPendente()) return true;
    }
    return false;
}

void TRUDuMTer::DescarregarLog() {
    FLog->Descarrega();
}

void TRUDuMTer::LogOperacao(const std::string& aNome, const std::string& aIP, const std::string& aArgs,
                            bool aTraduz) {
    GravaLog(aNome + "( " + aIP + aArgs + " )", aTraduz);
}

// ------------------------------------------------------------ operations by IP

template <typename Fn> void TRUDuMTer::Enfileirar(const std::string& aIP, Fn&& fn) {
    TRUDuMTerConexao* conexao = EncontrarConexao(aIP);
    if (!conexao) return; // a blank IP addresses no terminal
    fn(*FMTer, conexao->Comandos());
    conexao->LigarFilaDeComandos();
}

void TRUDuMTer::BackSpace(const std::string& aIP) {
    LogOperacao("BackSpace", aIP, "", false);
    Enfileirar(aIP, [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) { mt.ComandoBackSpace(q); });
}

void TRUDuMTer::Beep(const std::string& aIP, int aTempo) {
    if (aTempo == 0) aTempo = 500;
    LogOperacao("Beep", aIP, ", " + std::to_string(aTempo), false);
    Enfileirar(aIP, [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) { mt.ComandoBeep(q, aTempo); });
}

void TRUDuMTer::DeslocarCursor(const std::string& aIP, int aValue) {
    LogOperacao("DeslocarCursor", aIP, ", " + std::to_string(aValue), false);
    Enfileirar(aIP, [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) { mt.ComandoDeslocarCursor(q, aValue); });
}

void TRUDuMTer::DeslocarLinha(const std::string& aIP, int aValue) {
    LogOperacao("DeslocarLinha", aIP, ", " + std::to_string(aValue), false);
    Enfileirar(aIP, [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) { mt.ComandoDeslocarLinha(q, aValue); });
}

void TRUDuMTer::EnviarParaParalela(const std::string& aIP, const std::string& aDados) {
    LogOperacao("EnviarParaParalela", aIP, ", " + Texto(aDados), true);
    Enfileirar(aIP,
               [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) { mt.ComandoEnviarParaParalela(q, aDados); });
}

void TRUDuMTer::EnviarParaSerial(const std::string& aIP, const std::string& aDados, int aSerial) {
    LogOperacao("EnviarParaSerial", aIP, ", " + Texto(aDados), true);
    Enfileirar(aIP, [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) {
        mt.ComandoEnviarParaSerial(q, aDados, static_cast<uint8_t>(aSerial & 0xFF));
    });
}

void TRUDuMTer::EnviarTexto(const std::string& aIP, const std::string& aTexto) {
    LogOperacao("EnviarTexto", aIP, ", " + Texto(aTexto), true);
    Enfileirar(aIP, [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) { mt.ComandoEnviarTexto(q, aTexto); });
}

void TRUDuMTer::LimparDisplay(const std::string& aIP) {
    LogOperacao("LimparDisplay", aIP, "", false);
    Enfileirar(aIP, [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) { mt.ComandoLimparDisplay(q); });
}

void TRUDuMTer::LimparLinha(const std::string& aIP, int aLinha) {
    LogOperacao("LimparLinha", aIP, ", " + std::to_string(aLinha), false);
    Enfileirar(aIP, [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) { mt.ComandoLimparLinha(q, aLinha); });
}

void TRUDuMTer::PosicionarCursor(const std::string& aIP, int aLinha, int aColuna) {
    LogOperacao("PosicionarCursor", aIP, ", " + std::to_string(aLinha) + ", " + std::to_string(aColuna),
                false);
    Enfileirar(aIP, [&](TRUDuMTerClass& mt, TRUDuMTerComandos& q) {
        mt.ComandoPosicionarCursor(q, aLinha, aColuna);
    });
}

void TRUDuMTer::EnviarComando(const std::string& aIP, const std::string& ACmd) {
    LogOperacao("EnviarComando", aIP, ", " + Texto(ACmd), true);
    if (!Ativo()) throw Exception(texts::kComponenteInativo);
    if (ACmd.empty()) return;
    Enfileirar(aIP, [&](TRUDuMTerClass&, TRUDuMTerComandos& q) { q.New(ACmd, 0); });
}

void TRUDuMTer::SolicitarPeso(const std::string& aIP, int aSerial) {
    SolicitarPeso(aIP, aSerial, FBalanca ? FBalanca->Modelo() : balNenhum);
}

void TRUDuMTer::SolicitarPeso(const std::string& aIP, int aSerial, TRUDuBALModelo aModelo) {
    LogOperacao("SolicitarPeso", aIP, ", " + std::to_string(aSerial), false);
    if (!FBalanca) throw Exception(texts::kSemBalanca);
    if (aSerial <= 0) throw Exception("Porta Serial [" + std::to_string(aSerial) + "] inválida.");
    SetBalancaTerminal(aIP, aModelo);
    if (TRUDuMTerConexao* conexao = EncontrarConexao(aIP)) conexao->SolicitarPeso(aSerial, aModelo);
}

void TRUDuMTer::SetBalancaTerminal(const std::string& aIP, std::optional<TRUDuBALModelo> aModelo) {
    const std::string ip = terminal_detail::TrimControls(aIP);
    if (ip.empty()) return;
    if (aModelo)
        FBalancasTerminais[ip] = *aModelo;
    else
        FBalancasTerminais.erase(ip);
}

std::optional<TRUDuBALModelo> TRUDuMTer::BalancaTerminal(const std::string& aIP) const {
    const auto it = FBalancasTerminais.find(terminal_detail::TrimControls(aIP));
    if (it == FBalancasTerminais.end()) return std::nullopt;
    return it->second;
}

void TRUDuMTer::VerificarOnline(const std::string& aIP) {
    LogOperacao("VerificarOnline", aIP, "", false);
    if (TRUDuMTerConexao* conexao = FConexoes->GetConexao(aIP)) {
        conexao->UltimoComando().Clear();
        conexao->VerificarOnLine();
    } else {
        DoRecebeOnLine(aIP, false, "");
    }
}

void TRUDuMTer::Desconectar(const std::string& aIP) {
    // Display frames still queued for the terminal go out first: closing at
    // once would lose the last screen the application drew.
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(terminal_detail::TrimControls(aIP));
    if (conexao && (!conexao->Comandos().Empty() || conexao->EsperandoResposta()))
        conexao->FecharAposEnvio();
    else
        FecharSocket(aIP);
}

TRUDuMTerConexao* TRUDuMTer::EncontrarConexao(const std::string& aIP) const {
    const std::string ip = terminal_detail::TrimControls(aIP);
    if (ip.empty()) return nullptr;
    if (TRUDuMTerConexao* c = FConexoes->GetConexao(ip)) return c;
    throw Exception("Conexão [" + terminal_detail::QuotedStr(aIP) + "] não encontrado");
}

// ------------------------------------------------------------ events

void TRUDuMTer::DoRecebeDados(TRUDuMTerConexao& aConexao, const std::string& aResposta) {
    if (aResposta.empty()) return;
    TRUDuMTerConexao* conexao = &aConexao;
    // The handler may end the connection: this tells whether it still lives.
    const platform::LiveRef<TRUDuMTerConexao> viva = conexao->Ref();
    const std::string IP = conexao->IP();
    // Keys typed at a password prompt are echoed masked and kept out of the
    // log, whatever the echo mode says.
    const bool sigilosa = conexao->Sigilosa();
    // A long reply (serial data, a flood) is logged by its start only.
    constexpr size_t kMaxLogado = 256;
    const std::string conteudo =
        sigilosa ? std::string("(sigilosa)")
                 : TranslateUnprintable(std::string_view(aResposta).substr(0, kMaxLogado)) +
                       (aResposta.size() > kMaxLogado ? "..." : "");
    GravaLog("Terminal: " + IP + " - RecebeResposta: " + std::to_string(aResposta.size()) + " bytes -> " +
                 conteudo,
             false);
    TRUDuMTerEchoMode mode = FEchoMode;
    if (sigilosa && mode == mdeNormal) mode = mdePassword;
    const std::string eco = FMTer->LimparConteudoParaEnviarEcho(aResposta);
    if (OnRecebeDados) {
        GravaLog("  OnRecebeDados", false);
        // A handler that concludes at once lets the next key in from inside
        // itself: what this call set up is put back for it afterwards.
        struct Recebendo {
            TRUDuMTer& m;
            TRUDuMTerConexao* conexao;
            std::string eco;
            std::chrono::steady_clock::time_point chegada;
            bool sigilosa;
            TRUDuMTerRecebimentoRef recebimento;
            ~Recebendo() {
                m.FConexaoRecebendo = conexao;
                m.FEcoRecebendo = std::move(eco);
                m.FChegadaRecebendo = chegada;
                m.FSigilosaRecebendo = sigilosa;
                m.FRecebimento = std::move(recebimento);
            }
        };
        bool adiada = false;
        {
            Recebendo anterior{
                *this, FConexaoRecebendo, FEcoRecebendo, FChegadaRecebendo, FSigilosaRecebendo, FRecebimento};
            FConexaoRecebendo = conexao;
            FEcoRecebendo = eco;
            // Behind a held key it waited at the link: its time counts from
            // when it came, not from its delivery.
            FChegadaRecebendo = conexao->ChegadaEntrega();
            FSigilosaRecebendo = sigilosa;
            FRecebimento.reset();
            OnRecebeDados(this, IP, aResposta, mode);
            adiada = FRecebimento != nullptr;
        }
        // A handler that answers later echoes when it concludes.
        if (adiada) return;
        GravaLog(std::string("    EchoMode: ") + TRUDuMTerEchoModeName(mode), false);
        // The handler may have ended the connection.
        conexao = viva.Get();
        if (!conexao) return;
        if (sigilosa && mode == mdeNormal) mode = mdePassword;
    }
    if (mode == mdeNormal)
        FMTer->ComandoEco(conexao->Comandos(), eco);
    else if (mode == mdePassword)
        FMTer->ComandoEco(conexao->Comandos(), std::string(eco.size(), FPasswordChar));
}

TRUDuMTerRecebimentoRef TRUDuMTer::AdiaResposta() {
    if (!FConexaoRecebendo) return nullptr;
    if (FRecebimento) return FRecebimento;
    auto r = TRUDuMTerRecebimentoRef(new TRUDuMTerRecebimento());
    r->FComponente = Ref();
    r->FConexao = FConexaoRecebendo->Ref();
    r->FIP = FConexaoRecebendo->IP();
    r->FEco = FEcoRecebendo;
    r->FChegada = FChegadaRecebendo;
    r->FModoPadrao = FEchoMode;
    r->FSigilosa = FSigilosaRecebendo;
    FConexaoRecebendo->Reter();
    FRecebimento = r;
    return r;
}

void TRUDuMTerRecebimento::Concluir(TRUDuMTerEchoMode aModo) {
    if (FConcluido) return;
    FConcluido = true;
    TRUDuMTerConexao* conexao = FConexao.Get();
    TRUDuMTer* componente = FComponente.Get();
    if (!conexao || !componente) return;
    componente->GravaLog(std::string("    EchoMode: ") + TRUDuMTerEchoModeName(aModo), false);
    if (FSigilosa && aModo == mdeNormal) aModo = mdePassword;
    if (aModo == mdeNormal)
        conexao->Liberar(true, FEco);
    else if (aModo == mdePassword)
        conexao->Liberar(true, std::string(FEco.size(), componente->PasswordChar()));
    else
        conexao->Liberar(false, std::string());
}

TRUDuMTerRecebimento::~TRUDuMTerRecebimento() {
    if (FConcluido) return;
    // Nobody answered the key (its work was dropped): the terminal must not
    // wait for it for good. Concluded on the main thread, if the connection
    // and the component are still there.
    FConexao.Queue([conexao = FConexao, componente = FComponente, modo = FModoPadrao, eco = FEco,
                    sigilosa = FSigilosa](TRUDuMTerConexao&) {
        TRUDuMTerRecebimento r;
        r.FComponente = componente;
        r.FConexao = conexao;
        r.FEco = eco;
        r.FSigilosa = sigilosa;
        r.Concluir(modo);
    });
}

void TRUDuMTer::DoRecebePeso(TRUDuMTerConexao& aConexao, double aPeso) {
    const std::string IP = aConexao.IP();
    std::string line = "Terminal: " + IP + " - RecebePeso: " + FormatFloatBr(aPeso, FloatMask(4, true));
    // The model the terminal's own scale was read as.
    if (aConexao.BalancaConexao())
        line += ", Balança: " + aConexao.BalancaConexao()->ModeloStr();
    else if (FBalanca)
        line += ", Balança: " + FBalanca->ModeloStr();
    GravaLog(line, false);
    if (OnRecebePeso) OnRecebePeso(this, IP, aPeso);
}

void TRUDuMTer::DoRecebeOnLine(const std::string& IP, bool aConectado, const std::string& aResposta) {
    GravaLog("Terminal: " + IP + " - RecebeOnLine: " + (aConectado ? "SIM" : "NÃO") + " - " +
                 TranslateUnprintable(aResposta),
             false);
    if (OnRecebeOnLine) OnRecebeOnLine(this, IP, aConectado, aResposta);
}

void TRUDuMTer::DoIdentifica(TRUDuMTerConexao& aConexao) {
    const std::string IP = aConexao.IP();
    GravaLog("Terminal: " + IP + " - Identificado (" + ModeloStr() + ")", false);
    // A new link of an address with a terminal is told once it serves it.
    if (aConexao.Candidata()) {
        AvaliarCandidata(aConexao);
        return;
    }
    if (AguardaVez(aConexao)) return;
    // The address's connection spoke first: it serves the address from
    // now on, and the application hears that it connected.
    const platform::LiveRef<TRUDuMTerConexao> viva = aConexao.Ref();
    if (OnConecta) OnConecta(this, IP);
    if (OnIdentifica && viva.Get()) OnIdentifica(this, IP);
    // Links of the address that waited for what its bytes would become.
    if (!FCandidatasAdiadas.empty()) ReavaliarCandidatas(IP);
}

void TRUDuMTer::DoTeclou(TRUDuMTerConexao& aConexao) {
    const std::string IP = aConexao.IP();
    GravaLog("Terminal: " + IP + " - Teclou", false);
    // Kept when descriptors run out: a terminal in use, not a client that
    // only answers the welcome.
    if (aConexao.Vinculo()) aConexao.Vinculo()->MarcarEmUso();
    if (OnTeclou) OnTeclou(this, IP);
}
