// TCP server glue of the terminal component: listening, the server's
// connect, data and disconnect handlers, sending and closing.
#include "terminals/server/RUDuMTer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/Cleanup.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/server/RUDuMTerClass.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/server/detail/MTerBytes.h"
#include "terminals/server/detail/PoliticaEndereco.h"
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
    FLifetime.End();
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
    FCandidatas.clear();
    FOlharEndereco.clear();
    FVez.clear();
    FEnderecos.clear();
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
    // Taking a terminal in is brief too: its connection is made and its
    // welcome queued; OnConecta's handler must be as short (the terminal
    // manager only looks at the list of connections).
    FTCPServer->SetConexaoBreve(true);
    // Written before the handler returns: the server keeps a descriptor
    // free for it only that long when none is left.
    FTCPServer->OnAviso = [this](const std::string& texto) {
        GravaLog(texto, false);
        DescarregarLog();
    };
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
    // The stop reports every link's end on this thread before it returns.
    FParando = true;
    const platform::ScopeExit parou([this] { FParando = false; });
    FTCPServer->Desativar();
}
bool TRUDuMTer::ServidorAtivo() const {
    return FTCPServer->Ativo();
}

// ------------------------------------------------------------ server events

namespace {

// The link of a socket the server hands to its events.
std::shared_ptr<TRUDuTCPServerLink> VinculoDe(TTCPBlockSocket* Socket) {
    auto* worker = Socket ? static_cast<TRUDuTCPServerThread*>(Socket->Owner()) : nullptr;
    return worker ? worker->Vinculo() : nullptr;
}

} // namespace

TRUDuMTerConexao* TRUDuMTer::ConexaoDe(const std::shared_ptr<TRUDuTCPServerLink>& aVinculo) const {
    if (!aVinculo) return nullptr;
    if (const auto it = FCandidatas.find(aVinculo->Numero()); it != FCandidatas.end())
        return it->second.get();
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(aVinculo->RemoteIP());
    return conexao && conexao->Vinculo() == aVinculo ? conexao : nullptr;
}

void TRUDuMTer::MTErOnConecta(TTCPBlockSocket* Socket, std::string& Enviar) {
    Enviar.clear();
    const std::shared_ptr<TRUDuTCPServerLink> vinculo = VinculoDe(Socket);
    VinculoConectou(vinculo ? vinculo->RemoteIP() : Socket->GetRemoteSinIP(), vinculo,
                    vinculo ? static_cast<TRUDuTCPServerThread*>(Socket->Owner())->Sequencia() : nullptr);
}

void TRUDuMTer::VinculoConectou(const std::string& ip, const std::shared_ptr<TRUDuTCPServerLink>& vinculo,
                                std::shared_ptr<platform::CallSequence> aSequencia) {
    TRUDuMTerConexao* existente = FConexoes->GetConexao(ip);
    GravaLog("Terminal: " + ip + " - Conectou", false);
    if (existente && vinculo && existente->Vinculo() != vinculo) {
        // The address already has a link: this one waits aside until it
        // speaks (the takeover rules, PoliticaEndereco). It is greeted,
        // since a terminal answers the welcome before anything else.
        auto nova = std::make_unique<TRUDuMTerConexao>(FConexoes.get(), ip, vinculo);
        TRUDuMTerConexao* conexao = nova.get();
        conexao->SetCandidata(true);
        FCandidatas[vinculo->Numero()] = std::move(nova);
        conexao->SetSequencia(std::move(aSequencia));
        Saudar(*conexao);
        return;
    }
    TRUDuMTerConexao* conexao = existente ? existente : FConexoes->New(ip, vinculo);
    // From here on the link's frames go to its connection (ConexaoDe), in
    // the order of the link's events.
    if (vinculo) conexao->SetSequencia(std::move(aSequencia));
    // The application hears of it once it speaks (DoIdentifica): a client
    // that connects and says nothing is no terminal, and serves nobody.
    Saudar(*conexao);
}

void TRUDuMTer::Saudar(TRUDuMTerConexao& aConexao) {
    const int antes = aConexao.Comandos().Count();
    FMTer->ComandoBoasVindas(aConexao.Comandos());
    // The welcome goes out before the link has spoken (what the application
    // sends by address waits for that).
    for (int i = antes; i < aConexao.Comandos().Count(); ++i)
        aConexao.Comandos().GetObject(i)->SetTag(mtcomando::kTagBoasVindas);
    // When a silent link is closed (README, "Terminal links"): every link
    // is told when it connects whether its terminal answers the welcome
    // (then silence past the answer time-out is no terminal's), and every
    // older link of its address is told that a newer one connected (a
    // terminal that speaks only when keyed and came back is on that one).
    // Whether a link has spoken is its own to say (TRUDuMTerConexao::Falou):
    // one that has is never due.
    aConexao.Conectou(FMTer->RespondeBoasVindas());
    aConexao.LigarFilaDeComandos();
    const std::string& ip = aConexao.IP();
    if (TRUDuMTerConexao* c = FConexoes->GetConexao(ip); c && c != &aConexao) c->CobrarFala();
    for (const auto& [link, c] : FCandidatas)
        if (c.get() != &aConexao && c->IP() == ip) c->CobrarFala();
}

bool TRUDuMTer::TemCandidatas(const std::string& aIP) const {
    return std::any_of(FCandidatas.begin(), FCandidatas.end(),
                       [&](const auto& c) { return c.second->IP() == aIP; });
}

struct TRUDuMTer::Substituicao {
    // Carries out the takeover rules' steps for aIP.
    static void Executa(TRUDuMTer& m, const std::string& aIP,
                        const terminal_detail::PoliticaEndereco::Passos& aPassos) {
        using Passo = terminal_detail::PoliticaEndereco::Passo;
        for (const Passo& p : aPassos) {
            switch (p.tipo) {
            case Passo::Verifica:
                if (TRUDuMTerConexao* antiga = m.FConexoes->GetConexao(aIP);
                    antiga && antiga->Link() == p.link) {
                    m.GravaLog("Terminal: " + aIP + " - Nova conexão: verificando a conexão em uso", false);
                    antiga->VerificarSubstituicao();
                }
                break;
            case Passo::Promove:
                m.Promover(p.link);
                break;
            case Passo::Recusa:
                if (const auto it = m.FCandidatas.find(p.link); it != m.FCandidatas.end())
                    m.RecusarCandidata(*it->second, Motivo(p.motivo));
                break;
            }
        }
        Esquece(m, aIP);
        Acompanha(m, aIP);
    }
    static const char* Motivo(terminal_detail::PoliticaEndereco::Passo::Motivo aMotivo) {
        using Passo = terminal_detail::PoliticaEndereco::Passo;
        switch (aMotivo) {
        case Passo::Respondeu:
            return "o terminal responde na conexão em uso";
        case Passo::OutraAssume:
            return "uma conexão anterior do endereço assume";
        case Passo::Nenhum:
            break;
        }
        return "";
    }
    // The rules of an address with nothing left to remember go; while links
    // of it wait aside, the time of the terminal's last reply is kept (their
    // bytes may have come before it and settle after it).
    static void Esquece(TRUDuMTer& m, const std::string& aIP) {
        const auto it = m.FEnderecos.find(aIP);
        if (it != m.FEnderecos.end() && it->second->Ociosa(m.Agora()) && !m.TemCandidatas(aIP))
            m.FEnderecos.erase(it);
    }
    // Sets the address's timer for its next look, or stops it.
    static void Acompanha(TRUDuMTer& m, const std::string& aIP) {
        const auto it = m.FEnderecos.find(aIP);
        const auto em = it == m.FEnderecos.end() ? std::nullopt : it->second->OlharEm();
        // Stopped, not freed: this may run inside its own tick.
        if (!em) {
            if (const auto t = m.FOlharEndereco.find(aIP); t != m.FOlharEndereco.end()) t->second->Parar();
            return;
        }
        auto& timer = m.FOlharEndereco[aIP];
        if (!timer)
            timer = m.FRelogio->NovoTimer([ref = m.Ref(), aIP] {
                if (TRUDuMTer* c = ref.Get()) c->OlharEndereco(aIP);
            });
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*em - m.Agora()).count();
        timer->Armar(static_cast<int>(std::clamp<decltype(ms)>(ms, 1, INT32_MAX)));
    }
    static void Para(TRUDuMTer& m) { m.FOlharEndereco.clear(); }
};

void TRUDuMTer::OlharEndereco(const std::string& aIP) {
    const auto it = FEnderecos.find(aIP);
    if (it == FEnderecos.end()) return;
    // The hold-off is over: the candidates kept through it have the serving
    // link checked now.
    Substituicao::Executa(*this, aIP, it->second->Olha(Agora()));
}

terminal_detail::PoliticaEndereco& TRUDuMTer::Endereco(const std::string& aIP) {
    auto& politica = FEnderecos[aIP];
    if (!politica) {
        TRUDuMTerComandos verificacao;
        FMTer->ComandoOnline(verificacao);
        politica = std::make_unique<terminal_detail::PoliticaEndereco>(std::chrono::milliseconds(FTimeOut),
                                                                       !verificacao.Empty());
    }
    // The address's connection serves it once a reply of its terminal
    // arrived on it; before that nobody does, and the first link whose
    // reply arrives is served.
    const TRUDuMTerConexao* conexao = FConexoes->GetConexao(aIP);
    const uint64_t servindo = conexao && conexao->Identificada() ? conexao->Link() : 0;
    if (politica->Servindo() != servindo)
        // A link with no reply yet has none that came before another's.
        politica->Serve(servindo, conexao && conexao->PrimeiraResposta()
                                      ? *conexao->PrimeiraResposta()
                                      : std::chrono::steady_clock::time_point{});
    return *politica;
}

void TRUDuMTer::Promover(uint64_t aLink) {
    const auto it = FCandidatas.find(aLink);
    if (it == FCandidatas.end()) return;
    std::unique_ptr<TRUDuMTerConexao> nova = std::move(it->second);
    FCandidatas.erase(it);
    const std::string ip = nova->IP();
    if (TRUDuMTerConexao* antiga = FConexoes->GetConexao(ip)) {
        // The old link is closed now, and its end, when reported, is no end
        // of the terminal.
        const std::shared_ptr<TRUDuTCPServerLink> antigo = antiga->Vinculo();
        GravaLog("Terminal: " + ip + " - Nova conexão substitui a anterior", false);
        FConexoes->Remove(ip);
        if (antigo && antigo->Terminar()) FLinksSubstituidos.insert(antigo->Numero());
    }
    TRUDuMTerConexao* conexao = FConexoes->Adicionar(std::move(nova));
    conexao->SetCandidata(false);
    const platform::LiveRef<TRUDuMTerConexao> viva = conexao->Ref();
    if (OnConecta) OnConecta(this, ip);
    if (OnIdentifica && viva.Get()) OnIdentifica(this, ip);
    // What it keyed while its old link was checked, after the handlers
    // above (a dialog drawn again) have queued their work.
    if (TRUDuMTerConexao* c = viva.Get()) c->RetomarEntregas();
}

void TRUDuMTer::AvaliarCandidata(TRUDuMTerConexao& aConexao) {
    const std::string ip = aConexao.IP();
    const auto chegada = aConexao.PrimeiraResposta().value_or(aConexao.ChegadaResposta());
    // The address's connection has not replied, but holds bytes that came
    // no later than this link's reply and may still become one: whichever
    // reply came first serves, so this link waits until they are a reply
    // or nothing (ReavaliarCandidatas).
    if (const TRUDuMTerConexao* conexao = FConexoes->GetConexao(ip);
        conexao && !conexao->Identificada() && conexao->Falou()) {
        if (const auto desde = conexao->FalandoDesde(); desde && *desde <= chegada) {
            FCandidatasAdiadas.insert(aConexao.Link());
            return;
        }
    }
    FCandidatasAdiadas.erase(aConexao.Link());
    Substituicao::Executa(*this, ip, Endereco(ip).Falou(aConexao.Link(), chegada, Agora()));
    // A connection that waited for this reply goes on, unless it was just
    // replaced (this reply came first).
    if (!FVez.empty()) RetomarVez(ip);
}

std::optional<std::chrono::steady_clock::time_point>
TRUDuMTer::VezDeOutra(const std::string& aIP, std::chrono::steady_clock::time_point aAntes) const {
    std::optional<std::chrono::steady_clock::time_point> fim;
    for (const auto& [link, c] : FCandidatas) {
        if (c->IP() != aIP || !c->Falou()) continue;
        const auto desde = c->FalandoDesde();
        if (!desde || *desde > aAntes) continue;
        const auto ate = *desde + std::chrono::milliseconds(FTimeOut);
        if (!fim || ate < *fim) fim = ate;
    }
    return fim;
}

bool TRUDuMTer::AguardaVez(TRUDuMTerConexao& aConexao) {
    const std::string& ip = aConexao.IP();
    if (FCandidatas.empty() || !aConexao.PrimeiraResposta()) return false;
    const auto ate = VezDeOutra(ip, *aConexao.PrimeiraResposta());
    if (!ate) return false;
    GravaLog("Terminal: " + ip + " - Aguardando a resposta de uma nova conexão que chegou antes", false);
    // Its replies wait, undelivered, meanwhile (as a candidate's do).
    aConexao.SetCandidata(true);
    auto& timer = FVez[ip];
    if (!timer)
        timer = FRelogio->NovoTimer([ref = Ref(), ip] {
            if (TRUDuMTer* c = ref.Get()) c->RetomarVez(ip);
        });
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*ate - Agora()).count();
    timer->Armar(static_cast<int>(std::clamp<decltype(ms)>(ms, 1, INT32_MAX)));
    return true;
}

void TRUDuMTer::RetomarVez(const std::string& aIP) {
    const auto it = FVez.find(aIP);
    if (it == FVez.end()) return;
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(aIP);
    if (!conexao || !conexao->Candidata() || !conexao->PrimeiraResposta()) {
        // Replaced or gone meanwhile. Stopped, not freed: this may run
        // inside its own tick.
        it->second->Parar();
        return;
    }
    if (const auto ate = VezDeOutra(aIP, *conexao->PrimeiraResposta())) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*ate - Agora()).count();
        it->second->Armar(static_cast<int>(std::clamp<decltype(ms)>(ms, 1, INT32_MAX)));
        return;
    }
    it->second->Parar();
    conexao->SetCandidata(false);
    const platform::LiveRef<TRUDuMTerConexao> viva = conexao->Ref();
    if (OnConecta) OnConecta(this, aIP);
    if (OnIdentifica && viva.Get()) OnIdentifica(this, aIP);
    if (TRUDuMTerConexao* c = viva.Get()) c->RetomarEntregas();
    if (!FCandidatasAdiadas.empty()) ReavaliarCandidatas(aIP);
}

void TRUDuMTer::ReavaliarCandidatas(const std::string& aIP) {
    std::vector<uint64_t> adiadas;
    for (const uint64_t link : FCandidatasAdiadas)
        if (const auto it = FCandidatas.find(link); it != FCandidatas.end() && it->second->IP() == aIP)
            adiadas.push_back(link);
    // In the order their replies arrived (each may promote or refuse the
    // others).
    std::sort(adiadas.begin(), adiadas.end(), [this](uint64_t a, uint64_t b) {
        return FCandidatas.at(a)->PrimeiraResposta() < FCandidatas.at(b)->PrimeiraResposta();
    });
    for (const uint64_t link : adiadas)
        if (const auto it = FCandidatas.find(link); it != FCandidatas.end()) AvaliarCandidata(*it->second);
}

void TRUDuMTer::RecusarCandidata(TRUDuMTerConexao& aConexao, const char* aMotivo) {
    std::string teclas;
    for (const std::string& t : aConexao.TeclasRetidas())
        teclas += (teclas.empty() ? "" : ", ") + TranslateUnprintable(t);
    GravaLog("Terminal: " + aConexao.IP() + " - Nova conexão recusada: " + aMotivo +
                 (teclas.empty() ? std::string() : " - teclas descartadas: " + teclas),
             false);
    // Kept aside until its end is reported; nothing of it goes on meanwhile.
    aConexao.Desativar();
    if (aConexao.Vinculo()) aConexao.Vinculo()->Terminar();
}

void TRUDuMTer::DoOuvido(TRUDuMTerConexao& aConexao) {
    // Most addresses have nothing to decide: no rules kept for them, and no
    // link of theirs waiting aside.
    if (FEnderecos.empty() && FCandidatas.empty()) return;
    const std::string& ip = aConexao.IP();
    if (!FEnderecos.contains(ip) && !TemCandidatas(ip)) return;
    terminal_detail::PoliticaEndereco& endereco = Endereco(ip);
    if (endereco.Servindo() != aConexao.Link()) return;
    // Only candidates are closed: safe inside the old connection's handling.
    Substituicao::Executa(*this, ip, endereco.Ouvido(aConexao.ChegadaResposta(), Agora()));
}

void TRUDuMTer::DoCalou(TRUDuMTerConexao& aConexao) {
    // Called from inside the old connection's own handling, which acting
    // now could free under it.
    Ref().Queue([ip = aConexao.IP(), link = aConexao.Link()](TRUDuMTer& m) { m.ResolverSilencio(ip, link); });
}

void TRUDuMTer::ResolverSilencio(const std::string& aIP, uint64_t aLink) {
    const auto it = FEnderecos.find(aIP);
    // A newer link serves the address already, or it ended meanwhile (its
    // end decided): this silence is of no use.
    if (it == FEnderecos.end() || it->second->Servindo() != aLink) return;
    if (!it->second->Verificando()) return;
    GravaLog("Terminal: " + aIP + " - A conexão em uso não respondeu", false);
    Substituicao::Executa(*this, aIP, it->second->Calou(Agora()));
}

void TRUDuMTer::MTErOnDesconecta(TTCPBlockSocket* Socket, int Erro, const std::string& ErroDesc) {
    if (Socket) {
        const std::shared_ptr<TRUDuTCPServerLink> vinculo = VinculoDe(Socket);
        VinculoTerminou(vinculo ? vinculo->RemoteIP() : Socket->GetRemoteSinIP(), vinculo, Erro, ErroDesc);
        return;
    }
    // The server's last word on a stop: every link is gone.
    Substituicao::Para(*this);
    FEnderecos.clear();
    FLinksSubstituidos.clear();
    auto candidatas = std::move(FCandidatas);
    FCandidatas.clear();
    FCandidatasAdiadas.clear();
    for (auto& [ip, timer] : FVez)
        timer->Parar();
    candidatas.clear();
    GravaLog(std::to_string(Erro) + "-" + ErroDesc, false);
    if (OnDesconecta) OnDesconecta(this, std::string(), Erro, ErroDesc);
}

void TRUDuMTer::VinculoTerminou(const std::string& ip, const std::shared_ptr<TRUDuTCPServerLink>& vinculo,
                                int Erro, const std::string& ErroDesc) {
    const std::string texto = std::to_string(Erro) + "-" + ErroDesc;
    if (vinculo && FLinksSubstituidos.erase(vinculo->Numero()) != 0) {
        // A newer link serves this terminal: nothing of it ends here.
        GravaLog("Terminal: " + ip + " - Conexão substituída encerrada - " + texto, false);
        return;
    }
    if (vinculo) {
        const auto it = FCandidatas.find(vinculo->Numero());
        if (it != FCandidatas.end()) {
            // A new link that never served: the terminal of the address,
            // if any, is still served on its own link.
            GravaLog("Terminal: " + ip + " - Nova conexão encerrada" +
                         (it->second->Falou() ? " - " : " sem falar - ") + texto,
                     false);
            std::unique_ptr<TRUDuMTerConexao> gone = std::move(it->second);
            FCandidatas.erase(it);
            FCandidatasAdiadas.erase(vinculo->Numero());
            gone->Desativar();
            gone.reset();
            if (const auto e = FEnderecos.find(ip); e != FEnderecos.end())
                Substituicao::Executa(*this, ip, e->second->Terminou(vinculo->Numero(), Agora()));
            if (!FVez.empty()) RetomarVez(ip);
            return;
        }
    }
    // What the link received before its end (a key right before a FIN) is
    // handled before the end is: as a reply, it refuses the links of the
    // address that spoke before it, before the address is given away.
    if (TRUDuMTerConexao* conexao = ConexaoDe(vinculo); conexao && !FParando) conexao->AssentarAgora();
    GravaLog("Terminal: " + ip + " - Desconectou - " + texto, false);
    // Only the connection of this link goes: the address may already be
    // served by a newer one.
    uint64_t link = 0;
    if (TRUDuMTerConexao* conexao = ConexaoDe(vinculo)) {
        link = conexao->Link();
        FConexoes->Remove(std::string(conexao->IP()));
    }
    if (OnDesconecta) OnDesconecta(this, ip, Erro, ErroDesc);
    // The serving link is gone: the takeover rules give the address to the
    // first link of it still waiting that spoke after its last reply.
    if (link != 0 && !FParando && !FConexoes->GetConexao(ip)) {
        if (const auto e = FEnderecos.find(ip); e != FEnderecos.end())
            Substituicao::Executa(*this, ip, e->second->Terminou(link, Agora()));
        // Links that waited for what this one's bytes would become.
        ReavaliarCandidatas(ip);
    }
}

void TRUDuMTer::MTErOnRecebeDados(TTCPBlockSocket* Socket, const std::string& Recebido, std::string& Enviar) {
    Enviar.clear(); // nothing is ever answered from the worker
    const std::shared_ptr<TRUDuTCPServerLink> vinculo = VinculoDe(Socket);
    VinculoRecebeu(vinculo, Recebido, vinculo ? std::optional(vinculo->ChegadaRecebida()) : std::nullopt);
}

void TRUDuMTer::VinculoRecebeu(const std::shared_ptr<TRUDuTCPServerLink>& aVinculo,
                               const std::string& Recebido,
                               std::optional<std::chrono::steady_clock::time_point> aChegada) {
    // Bytes of a link that a newer one replaced belong to no terminal: its
    // connection is gone.
    TRUDuMTerConexao* conexao = ConexaoDe(aVinculo);
    if (Recebido.empty() || !conexao) return;
    // Only the size: what the bytes say is logged per reply once they are
    // cut into replies (in full for a reply of the terminal's protocol, as a
    // sample for anything else, never for a password).
    GravaLog("Terminal: " + conexao->IP() + " - RX <- " + std::to_string(Recebido.size()) + " bytes", false);
    conexao->AdicionarBufferResposta(Recebido, aChegada);
}

// ------------------------------------------------------------ sending

void TRUDuMTer::DoEnviarComando(TRUDuMTerConexao& aConexao, const std::string& aCmd) {
    FCmdEnviado = aCmd;
    const std::string& ip = aConexao.IP();
    int erro = 0;
    // A terminal's commands go to its own link, never to an older or a
    // second link of its address; the link sends under its own lock, so a
    // worker that ends meanwhile cannot free its socket under the send.
    const bool enviado = aConexao.Vinculo() ? aConexao.Vinculo()->Enviar(aCmd, erro)
                                            : FTCPServer->EnviarParaIP(ip, aCmd, erro);
    if (!enviado) throw Exception("Socket [" + terminal_detail::QuotedStr(ip) + "] não encontrado");
    GravaLog("Terminal: " + ip + " - TX -> " + std::to_string(aCmd.size()) + " bytes -> " +
                 TranslateUnprintable(aCmd),
             false);
    if (erro)
        throw Exception("Terminal: " + ip + " - Erro " + std::to_string(erro) + " - " +
                        TBlockSocket::GetErrorDesc(erro));
}

void TRUDuMTer::FecharSocket(const std::string& IP) {
    const std::string ip = terminal_detail::TrimControls(IP);
    if (ip.empty()) return;
    TRUDuMTerConexao* conexao = FConexoes->GetConexao(ip);
    const bool achado =
        conexao && conexao->Vinculo() ? conexao->Vinculo()->Terminar() : FTCPServer->TerminarIP(ip);
    if (!achado) throw Exception("Socket [" + terminal_detail::QuotedStr(IP) + "] não encontrado");
}

void TRUDuMTer::FecharSocket(TRUDuMTerConexao& aConexao) {
    // The worker closes its own socket and reports the disconnection.
    const bool achado =
        aConexao.Vinculo() ? aConexao.Vinculo()->Terminar() : FTCPServer->TerminarIP(aConexao.IP());
    if (!achado) throw Exception("Socket [" + terminal_detail::QuotedStr(aConexao.IP()) + "] não encontrado");
}
