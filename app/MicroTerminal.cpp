// The terminal manager (see MicroTerminal.h).
#include "app/MicroTerminal.h"

#include <atomic>
#include <cmath>
#include <memory>

#include "app/MicroTerminal.Utils.h"
#include "app/UFuncoes.h"
#include "app/detail/ListaTerminais.h"
#include "app/detail/Saida.h"
#include "app/detail/Sessoes.h"
#include "app/detail/Telas.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/IniFiles.h"
#include "framework/Text.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/ScopeExit.h"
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
// How long a stop waits for the screens of the steps already carried out (ms).
constexpr int kEsperaEntregaFinal = 1000;

} // namespace

TMicroTerminal::TMicroTerminal() {
    LeriniMicroterminal();
    ConfiguraComponente();
    // A terminal gets its dialog (and its row) once it has spoken its
    // protocol: any client of the port connects, only terminals answer. The
    // window replaces its manager by making the new one first, so the
    // handler of an old manager only goes quiet; it is never cleared here.
    DMComanda->RUDUMicroTerminal->OnIdentifica = [gerente = FLifetime.Ref()](TObject*,
                                                                             const std::string& ip) {
        if (TMicroTerminal* m = gerente.Get()) m->TerminalIdentificado(ip);
    };
}

TMicroTerminal::~TMicroTerminal() {
    FLifetime.End();
    if (FTimerLista) platform::Dispatcher::Instance().KillTimer(FTimerLista);
    // The workers go before the dialogs they work on.
    FSessoes.reset();
}

std::string TMicroTerminal::ArquivoIni() const {
    return app_detail::PastaConfiguracao() + "MicroTerminal.ini";
}

void TMicroTerminal::LeriniMicroterminal() {
    // Read as the start-up check reads them: the server listens on exactly
    // the port and address that were checked (a quoted "500 " passed the
    // check as 500 and reached the socket with its blank).
    const app_detail::ConfiguracaoTerminal cfg = app_detail::LeConfiguracaoTerminal(ArquivoIni());
    SetModelo(cfg.modelo);
    SetPorta(cfg.porta);
    SetEchoMode(cfg.echoMode);
    SetTerminador(cfg.terminador);
    SetTimeOut(cfg.timeOut);
    // The one address to listen on; none: every address, as always.
    FIP = cfg.ip;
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
    const bool ativo = DMComanda->RUDUMicroTerminal->Ativo();
    if (ativo && !FSessoes) {
        app_detail::ConfiguracaoBanco cfg;
        try {
            // Read again: the sessions made now log in with what it says.
            cfg = app_detail::ConfiguracaoParaConectar(true);
        } catch (const std::exception&) {
            // Reported when the database is connected; the defaults serve.
        }
        FPrazoPasso = cfg.timeOutComando * 1000;
        FSessoes = std::make_unique<app_detail::Sessoes>(*DMComanda, cfg.sessoes,
                                                         std::chrono::milliseconds(FPrazoPasso));
    }
    return ativo;
}

bool TMicroTerminal::Desativar() {
    TRUDuMTer& mter = *DMComanda->RUDUMicroTerminal;
    if (FSessoes && mter.Ativo()) {
        // No step commits from now on; the screens of the steps that did
        // (and of what waited to be sent) go out before the links close: a
        // line stored without its answer is keyed again by its waiter, and
        // stored twice. Bounded: a terminal that does not take its screen
        // does not hold the stop.
        FSessoes->Encerra();
        platform::Dispatcher::Instance().RunUntil([&] { return FPendentes.empty() && !mter.EnvioPendente(); },
                                                  kEsperaEntregaFinal);
    }
    mter.Desativar();
    // Every terminal is gone: the steps still queued go with them, the
    // running ones end, and the sessions are closed.
    FSessoes.reset();
    return DMComanda->RUDUMicroTerminal->Ativo();
}

int TMicroTerminal::Sessoes() const {
    return FSessoes ? FSessoes->Trabalhadores() : 0;
}

int TMicroTerminal::SessoesEntrando() const {
    return FSessoes ? FSessoes->Entrando() : 0;
}

bool TMicroTerminal::Ocupado(const std::string& aIP) const {
    return FPendentes.count(aIP) != 0;
}

void TMicroTerminal::Passo(TTErminal& aTerminal, PassoDialogo aPasso, ConclusaoPrincipal aConclusao,
                           bool aAqui, std::string aPedido, std::chrono::steady_clock::time_point aChegada) {
    const std::string ip = aTerminal.IP();
    ++FPendentes[ip];
    if (!FSessoes || aAqui) {
        app_detail::Saida saida;
        {
            app_detail::CapturaSaida captura(saida);
            aPasso(aTerminal);
        }
        ConcluiPasso(ip, saida, aTerminal.Sigiloso(), aConclusao);
        return;
    }
    app_detail::Sessoes::Trabalho trabalho;
    trabalho.grupo = std::move(aPedido);
    trabalho.chegada = aChegada;
    const platform::LiveRef<TMicroTerminal> gerente = FLifetime.Ref();
    // On the worker: given up (past its time, or while it waited): the
    // dialog waits on the error screen its terminal was shown, and what the
    // step drew is dropped.
    const auto largado = [gerente, terminal = &aTerminal, ip] {
        terminal->MarcaFalha();
        gerente.Queue([ip](TMicroTerminal& m) { m.FimPasso(ip); });
    };
    trabalho.descartaNoTrabalhador = largado;
    // On the watchdog thread: the error screen goes out on the main thread.
    trabalho.desisteNoVigia = [gerente, terminal = &aTerminal, conclusao = aConclusao] {
        gerente.Queue([terminal, conclusao](TMicroTerminal& m) { m.Desiste(*terminal, conclusao); });
    };
    trabalho.executaNoTrabalhador = [gerente, terminal = &aTerminal, ip, largado, passo = std::move(aPasso),
                                     conclusao = std::move(aConclusao)] {
        auto saida = std::make_shared<app_detail::Saida>();
        {
            app_detail::CapturaSaida captura(*saida);
            try {
                passo(*terminal);
            } catch (const std::exception& e) {
                // The dialog shows its own failures; the step is still
                // concluded, or the terminal's next key would wait for good.
                app_detail::GravaLog("Falha num passo do terminal " + ip + ": " + e.what());
            }
        }
        if (!app_detail::Sessoes::Conclui()) {
            largado();
            return false;
        }
        const bool sigiloso = terminal->Sigiloso();
        gerente.Queue([ip, saida, sigiloso, conclusao](TMicroTerminal& m) {
            m.ConcluiPasso(ip, *saida, sigiloso, conclusao);
        });
        return !terminal->Falha();
    };
    FSessoes->Executa(aTerminal, std::move(trabalho));
}

void TMicroTerminal::Desiste(TTErminal& aTerminal, const ConclusaoPrincipal& aConclusao) {
    // The dialog itself is left alone: its step may still run on a worker,
    // which marks it failed when it ends.
    app_detail::GravaLog("Terminal " + aTerminal.IP() + ": sem resposta do banco de dados em " +
                         std::to_string(FPrazoPasso / 1000) + " s");
    aTerminal.EnviaMensagemTerminal(mttela::FalhaLinha1, mttela::FalhaLinha2);
    AtualizaSigilo(aTerminal.IP(), false);
    if (aConclusao) aConclusao(*this);
}

void TMicroTerminal::FimPasso(const std::string& aIP) {
    auto it = FPendentes.find(aIP);
    if (it != FPendentes.end() && --it->second <= 0) FPendentes.erase(it);
}

void TMicroTerminal::ConcluiPasso(const std::string& aIP, app_detail::Saida& aSaida, bool aSigiloso,
                                  const ConclusaoPrincipal& aConclusao) {
    if (DMComanda && DMComanda->RUDUMicroTerminal)
        app_detail::AplicaSaida(aSaida, *DMComanda->RUDUMicroTerminal, aIP);
    AtualizaSigilo(aIP, aSigiloso);
    if (aConclusao) aConclusao(*this);
    FimPasso(aIP);
}

bool TMicroTerminal::RegistraAoIniciar(const TRUDuMTerConexao& aConexao) {
    // A link gets its dialog (and its first screen) once it has spoken its
    // protocol, but its row only once it has keyed: a client that answers
    // the welcome and nothing more leaves no row behind. Until then the
    // dialog reads the columns as a new row's, and its first Enter or
    // Escape adds the row.
    return aConexao.Teclou();
}

void TMicroTerminal::AgendaListaTerminais(int aEsperaMs) {
    // The terminal list the main window shows is read again a moment later,
    // once for every connection of that moment: read here, at every
    // connection, it made each terminal wait for the whole list.
    if (!FTimerLista)
        FTimerLista = platform::Dispatcher::Instance().SetTimer(aEsperaMs, [this] {
            platform::Dispatcher::Instance().KillTimer(FTimerLista);
            FTimerLista = 0;
            AtualizarListaTerminais();
        });
}

TTErminal* TMicroTerminal::Terminal(const std::string& aIP) const {
    const auto it = FPorIP.find(aIP);
    return it == FPorIP.end() ? nullptr : it->second;
}

void TMicroTerminal::TerminalConectou(const std::string&) {
    AgendaListaTerminais();
}

void TMicroTerminal::AtualizarConexoes() {
    AgendaListaTerminais();
    // One connection per terminal IP, the one of the link that serves it;
    // only a terminal that has spoken its protocol gets a dialog (and a row).
    TRUDuMTerConexoes& conexoes = *DMComanda->RUDUMicroTerminal->Conexoes();
    for (int i = 0; i < conexoes.Count(); ++i) {
        const TRUDuMTerConexao* conexao = conexoes.Items(i);
        const std::string ip = conexao->IP();
        if (!conexao->Identificada() || ip.empty() || Terminal(ip)) continue;
        FListaTerminais.push_back(std::make_unique<TTErminal>(ip, false));
        FPorIP.emplace(ip, FListaTerminais.back().get());
        if (conexao->Teclou())
            Teclou(ip);
        else if (FSessoes)
            // It answered the welcome: its session logs in while its first
            // screen goes out, not in front of its first key.
            FSessoes->Saudou(*FListaTerminais.back());
        const bool registra = RegistraAoIniciar(*conexao);
        if (!registra) FSemLinha.insert(ip);
        // Its row (a new terminal's is added) and its first screen.
        Passo(
            *FListaTerminais.back(), [registra](TTErminal& t) { t.Inicia(registra); },
            [](TMicroTerminal& m) { m.AgendaListaTerminais(); });
    }
    // The main loop is not run from here: run inside a connection's handler,
    // it took the next connection's handler in, and that one the next, so
    // that no terminal's first screen went out before the last terminal of
    // a burst had its dialog.
}

void TMicroTerminal::Teclou(const std::string& aIP) {
    // A terminal that keys keeps a session ahead of its work; one that only
    // answered the welcome (a terminal nobody uses, a client that speaks
    // the protocol and nothing more) keeps none for long.
    TTErminal* t = Terminal(aIP);
    if (t && FTeclaram.insert(aIP).second && FSessoes) FSessoes->Teclou(*t);
}

void TMicroTerminal::TerminalIdentificado(const std::string& aIP) {
    TTErminal* t = Terminal(aIP);
    if (!t) {
        AtualizarConexoes();
        return;
    }
    // A terminal that comes back (after a power cut its display is blank)
    // is shown where its dialog stands, with what had been typed there; but
    // an order line not yet stored is keyed again from the item prompt. The
    // protocol has no authentication: the new link may be another client of
    // the address (the takeover rules, see TRUDuMTer),
    // and its Enter must never store a line that was keyed and shown on the
    // old link and not confirmed there.
    auto digitado = std::make_shared<std::string>();
    Passo(
        *t,
        [digitado](TTErminal& d) {
            if (d.Falha()) {
                d.EnviaMensagemTerminal(mttela::FalhaLinha1, mttela::FalhaLinha2);
                return;
            }
            namespace mesa = mttela::mesa;
            const bool servico =
                !d.Entrega() && !d.LiberaEntrega() && !d.SomenteAlerta() && !d.EntregaPedidoVenda();
            if (servico &&
                (d.Opcao() == mesa::Item || d.Opcao() == mesa::Peso || d.Opcao() == mesa::Confirma)) {
                d.AlteraStatusTerminal(d.Mesa() ? mesa::Item : mesa::Atendente);
                return;
            }
            *digitado = d.Resposta();
            d.AlteraStatusTerminal(d.Opcao());
            d.SetResposta(*digitado);
        },
        [aIP, digitado](TMicroTerminal&) {
            TRUDuMTer& mter = *DMComanda->RUDUMicroTerminal;
            const std::string eco = Utf8ToCp1252(*digitado);
            TRUDuMTerConexao* conexao = mter.Conexoes()->GetConexao(aIP);
            if (!eco.empty() && conexao && mter.EchoMode() != mdeNone)
                mter.EnviarTexto(aIP, conexao->Sigilosa() || mter.EchoMode() == mdePassword
                                          ? std::string(eco.size(), mter.PasswordChar())
                                          : eco);
        });
}

void TMicroTerminal::AtualizaSigilo(const std::string& aIP, bool aSigiloso) {
    if (TRUDuMTerConexao* conexao = DMComanda->RUDUMicroTerminal->Conexoes()->GetConexao(aIP))
        conexao->SetSigilosa(aSigiloso);
}

void TMicroTerminal::IniciaBanco() {
    if (!FSessoes) {
        ConectarBanco();
        return;
    }
    FInativaPendente = true;
    AtualizarListaTerminais(true);
}

void TMicroTerminal::AtualizarListaTerminais(bool aInicio) {
    // The server stopped and its sessions are gone (its terminals' ends
    // asked for this read): the list is left as it is until the next start
    // reads it on a session. Read here, a database that does not answer
    // froze the window for a login's whole time-out, and more.
    if (!FSessoes) return;
    // Read on a session and shown from memory here, also the first time
    // (the database away at start): read here, a database that did not
    // answer held every terminal for a login's time-out at each connection.
    if (FListaEmCurso) {
        FListaDeNovo = true;
        return;
    }
    FListaEmCurso = true;
    app_detail::Sessoes::Trabalho trabalho;
    const platform::LiveRef<TMicroTerminal> gerente = FLifetime.Ref();
    // On the worker: the read ended without rows to show.
    trabalho.descartaNoTrabalhador = [gerente] {
        gerente.Queue([](TMicroTerminal& m) { m.FimListaTerminais(false); });
    };
    // The start's failure is said once: by the watchdog when the database
    // keeps it waiting past the time limit, or by the worker when it fails
    // first. Given up by a stop it says nothing.
    auto dito = std::make_shared<std::atomic<bool>>(!aInicio);
    const auto avisa = [dito](const std::string& aMotivo) {
        if (!dito->exchange(true))
            app_detail::MostraMensagem(std::string(app_detail::kSemBanco) + " " + aMotivo, false);
    };
    if (aInicio)
        trabalho.desisteNoVigia = [avisa, prazo = FPrazoPasso / 1000] {
            avisa("sem resposta do banco de dados em " + std::to_string(prazo) + " s");
        };
    // The start's update waits for the first read that reaches the database.
    const bool inativa = FInativaPendente;
    trabalho.executaNoTrabalhador = [gerente, inativa, avisa, fim = trabalho.descartaNoTrabalhador] {
        auto lida = std::make_shared<app_detail::ListaLida>();
        try {
            ReconectaBanco();
            if (inativa) DMComanda->QInativaTerminais->ExecSQL();
            TUniQuery& q = *DMComanda->QMicroTerminal;
            q.Close();
            q.Open();
            platform::ScopeExit fecha([&q] { q.Close(); });
            *lida = app_detail::LeLista(q);
        } catch (const std::exception& e) {
            app_detail::GravaLog(std::string("AtualizarConexoes: ") + e.what());
            if (app_detail::Sessoes::Conclui()) avisa(e.what());
            fim();
            return false;
        }
        if (!app_detail::Sessoes::Conclui()) {
            fim();
            return false;
        }
        gerente.Queue([lida, inativa](TMicroTerminal& m) {
            if (inativa) m.FInativaPendente = false;
            m.AplicaListaTerminais(*lida);
            m.FimListaTerminais(true);
        });
        return true;
    };
    // The manager's own work: one read at a time (FListaEmCurso), beside
    // the dialogs' steps.
    FSessoes->Executa(*this, std::move(trabalho));
}

void TMicroTerminal::FimListaTerminais(bool aLeu) {
    FListaEmCurso = false;
    if (FListaDeNovo) {
        FListaDeNovo = false;
        AgendaListaTerminais();
    } else if (!aLeu) {
        // Not read (the database away, the read given up): read again a
        // while later, so that the terminals that connected meanwhile show
        // once the database answers, though no terminal connects then.
        AgendaListaTerminais(kEsperaNovaLista);
    }
}

void TMicroTerminal::AplicaListaTerminais(const app_detail::ListaLida& aLida) {
    try {
        app_detail::MostraLista(aLida, *DMComanda->ListaMicroTerminal);
    } catch (const std::exception& e) {
        app_detail::GravaLog(std::string("Lista de terminais: ") + e.what());
    }
}

void TMicroTerminal::AvaliarRespostaTerminal(const std::string& aIP, const std::string& aString,
                                             TRUDuMTerRecebimentoRef aRecebimento, TRUDuMTerEchoMode aEco) {
    TTErminal* t = Terminal(aIP);
    if (!t) {
        if (aRecebimento) aRecebimento->Concluir(aEco);
        return;
    }
    Teclou(aIP);
    // The key's echo follows the screen its step sends; what is keyed next
    // may be a password (the step marks it before the next key is taken).
    // Typing alone (no Enter, no Escape) only adds to what the dialog
    // holds: with nothing of the terminal's pending it is taken here, not
    // queued behind other terminals' database work.
    const bool livre = !Ocupado(aIP);
    const bool digitacao = livre && aString.find_first_of("\r\x1b") == std::string::npos;
    // An Enter that stores on an order (or cancels from it) waits for the
    // order's turn among the terminals keying it (read here only while
    // none of the terminal's steps runs).
    std::string pedido =
        livre && aString.find('\r') != std::string::npos ? t->PedidoDoEnter() : std::string();
    // A key that waited at the link behind the terminal's step before it
    // has its time-out counted from its arrival, not from now.
    auto chegada = std::chrono::steady_clock::time_point::max();
    if (aRecebimento && aRecebimento->Chegada() != std::chrono::steady_clock::time_point{})
        chegada = aRecebimento->Chegada();
    Passo(
        *t, [aString](TTErminal& d) { d.AvaliarResposta(aString); },
        [aRecebimento, aEco, t](TMicroTerminal& m) {
            if (aRecebimento) aRecebimento->Concluir(aEco);
            // No step of the terminal runs now: its dialog may be read.
            if (m.FSemLinha.count(t->IP()) && t->Registrado()) {
                m.FSemLinha.erase(t->IP());
                m.AgendaListaTerminais();
            }
        },
        digitacao, std::move(pedido), chegada);
}

void TMicroTerminal::RecebePeso(const std::string& aIP, double Peso) {
    TTErminal* t = Terminal(aIP);
    if (!t) return;
    Passo(*t, [Peso](TTErminal& d) {
        namespace mesa = mttela::mesa;
        if (d.Opcao() != mesa::Peso) return;
        // A weight no scale on a terminal gives (a driver's error, a reply
        // nobody checked) never becomes an order line: the waiter sees it
        // was refused, and Enter asks the scale again.
        if (std::isnan(Peso) || Peso > mesa::PesoMaximo) {
            app_detail::GravaLog("Terminal: " + d.IP() + " - peso recusado: " + std::to_string(Peso));
            d.EnviaMensagemTerminal(mesa::TextoPeso, mesa::TextoPesoInvalido);
            return;
        }
        if (Peso > 0) {
            d.SetPeso(Peso);
            d.AlteraStatusTerminal(mesa::Confirma);
        }
    });
}
