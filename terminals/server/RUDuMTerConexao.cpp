// One terminal's connection state: command queue, replies and timers.
#include "terminals/server/RUDuMTerConexao.h"

#include <algorithm>

#include "framework/DateTime.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerClass.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/server/detail/ColetaBalanca.h"
#include "terminals/server/detail/MTerBytes.h"
#include "terminals/server/detail/MTerTexts.h"
#include "terminals/server/detail/PoliticaVinculo.h"

namespace {
// What a command's answer is, as its tag says.
terminal_detail::PoliticaVinculo::Aguarda AguardaDaTag(int32_t aTag) {
    using Aguarda = terminal_detail::PoliticaVinculo::Aguarda;
    return aTag == mtcomando::kTagPeso     ? Aguarda::Peso
           : aTag == mtcomando::kTagOnLine ? Aguarda::OnLine
                                           : Aguarda::Resposta;
}
} // namespace

void TRUDuMTerComandoEnviado::Clear() {
    Comando.clear();
    EnviadoEm = 0;
    TimeOut = 0;
    Resposta.clear();
    RespostaEm = 0;
    RespostaTratada.clear();
    PesoLido = 0;
}

// ------------------------------------------------------------ TRUDuMTerConexao

TRUDuMTerConexao::TRUDuMTerConexao(TRUDuMTerConexoes* aOwner, const std::string& AIP,
                                   std::shared_ptr<TRUDuTCPServerLink> aVinculo)
    : fComandos(std::make_unique<TRUDuMTerComandos>()),
      fUltimoComando(std::make_unique<TRUDuMTerComandoEnviado>()),
      fPolitica(std::make_unique<terminal_detail::PoliticaVinculo>()),
      fColeta(std::make_unique<terminal_detail::ColetaBalanca>()), fIP(AIP), fVinculo(std::move(aVinculo)),
      fConexoes(aOwner) {
    fTimer = Componente().Relogio().NovoTimer([this] { OnTimer(); });
    // The server asks the same rule, from its own threads, when it picks a
    // link to close to make room (the record is safe to read from any).
    if (fVinculo)
        fVinculo->SetFala(
            [fala = fPolitica->Fala()](std::optional<std::chrono::steady_clock::time_point> aACaminho,
                                       std::chrono::steady_clock::time_point aAgora) {
                return fala->Falou(aAgora, aACaminho);
            });
    Clear();
}

TRUDuMTerConexao::~TRUDuMTerConexao() {
    fLifetime.End();
    Desativar();
    // A tick already on its way to the main thread finds its timer gone and
    // does nothing.
    fTimer.reset();
}

uint64_t TRUDuMTerConexao::Link() const {
    return fVinculo ? fVinculo->Numero() : 0;
}

TRUDuMTer& TRUDuMTerConexao::Componente() const {
    return *fConexoes->RUDuMTer();
}

void TRUDuMTerConexao::Clear() {
    fUltimoComando->Clear();
    fSerialBalanca = 0;
    fComandos->Clear();
}

void TRUDuMTerConexao::SetSequencia(std::shared_ptr<platform::CallSequence> aSequencia) {
    fSequencia = std::move(aSequencia);
    fTimer->SetSequencia(fSequencia, fBreve);
}

void TRUDuMTerConexao::Desativar() {
    fDesativado = true;
    fPolitica->Desliga();
    Reprogramar();
}

std::chrono::steady_clock::time_point TRUDuMTerConexao::Agora() const {
    return Componente().Agora();
}

void TRUDuMTerConexao::Reprogramar() {
    const auto em = fPolitica->OlharEm();
    if (fDesativado || !em) {
        fOlharEm.reset();
        fTimer->Parar();
        return;
    }
    // The wait under way already ends then.
    if (fOlharEm == em) return;
    fOlharEm = em;
    if (const bool breve = fPolitica->OlharBreve(); breve != fBreve) {
        fBreve = breve;
        fTimer->SetSequencia(fSequencia, fBreve);
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*em - Agora()).count();
    fTimer->Armar(static_cast<int>(std::clamp<decltype(ms)>(ms, 1, INT32_MAX)));
}

void TRUDuMTerConexao::OnTimer() {
    // The wait armed is over; what is still to come is armed afresh.
    fOlharEm.reset();
    fTimer->Parar();
    const auto agora = Agora();
    using Prazo = terminal_detail::PoliticaVinculo::Prazo;
    while (!fDesativado) {
        const auto prazo = fPolitica->Vence(agora);
        if (!prazo) break;
        switch (*prazo) {
        case Prazo::Assento:
            OnBufferWaitDone();
            break;
        case Prazo::Resposta:
            OnTimeOutResposta(agora);
            break;
        case Prazo::Fala:
            OnSemFala();
            break;
        case Prazo::Fila:
            OnProcessarComandoDaFila();
            break;
        case Prazo::KeepAlive:
            OnKeepAlive(agora);
            break;
        }
    }
    Reprogramar();
}

void TRUDuMTerConexao::Registrar(int32_t aTag) {
    fPolitica->Registro(AguardaDaTag(aTag));
}

bool TRUDuMTerConexao::EsperandoResposta() const {
    return fPolitica->Esperando();
}

bool TRUDuMTerConexao::Conectado() const {
    return !fDesativado && fPolitica->Conectado();
}

std::optional<std::chrono::steady_clock::time_point> TRUDuMTerConexao::ACaminho() const {
    return fVinculo ? fVinculo->ChegadaACaminho(Agora()) : std::nullopt;
}

bool TRUDuMTerConexao::Falou() const {
    return fPolitica->Falou(Agora(), ACaminho());
}

std::optional<std::chrono::steady_clock::time_point> TRUDuMTerConexao::FalandoDesde() const {
    if (fPolitica->Identificada()) return std::nullopt;
    const auto desde = fPolitica->Fala()->Desde();
    return desde ? desde : ACaminho();
}

bool TRUDuMTerConexao::Identificada() const {
    return fPolitica->Identificada();
}

int TRUDuMTerConexao::ProximoEnviavel() const {
    if (fComandos->Empty()) return -1;
    if (fPolitica->Identificada()) return 0;
    // A client that has not sent what a terminal sends is drawn no screen:
    // a screen sent by address (made for the terminal that was there
    // before) waits until the link is its terminal's.
    for (int i = 0; i < fComandos->Count(); ++i) {
        const int32_t tag = fComandos->GetObject(i)->Tag();
        if (tag == mtcomando::kTagBoasVindas || tag == mtcomando::kTagOnLine) return i;
    }
    return -1;
}

bool TRUDuMTerConexao::EnvioPendente() const {
    return !fDesativado && (ProximoEnviavel() >= 0 || fPolitica->Esperando());
}

bool TRUDuMTerConexao::Teclou() const {
    return fTeclou;
}

void TRUDuMTerConexao::Conectou(bool aCobrar) {
    if (fDesativado) return;
    fPolitica->Conectou(Componente().TimeOut(), aCobrar, Agora());
    Reprogramar();
}

void TRUDuMTerConexao::CobrarFala() {
    if (fDesativado) return;
    fPolitica->CobraFala(Agora());
    Reprogramar();
}

void TRUDuMTerConexao::OnSemFala() {
    // Bytes sent in time that may still be a reply, held here or still on
    // their way from a busy server, put the close off until they are
    // nothing: the policy arms the wait again for then.
    if (!fPolitica->SemFala(Agora(), ACaminho())) return;
    TRUDuMTer& mter = Componente();
    mter.GravaLog("Terminal: " + fIP + " - Conexão encerrada: não falou em " +
                      std::to_string(mter.TimeOut()) + " ms",
                  false);
    try {
        mter.FecharSocket(*this);
    } catch (const std::exception&) {
        // Already gone: its end is on its way.
    }
}

void TRUDuMTerConexao::AssentarAgora() {
    if (fDesativado || !fPolitica->Assentando()) return;
    OnBufferWaitDone();
    Reprogramar();
}

bool TRUDuMTerConexao::FechamentoPendente() const {
    return fPolitica->FechamentoPendente();
}

void TRUDuMTerConexao::FecharAposEnvio() {
    fPolitica->FechaAposEnvio();
    LigarFilaDeComandos();
}

void TRUDuMTerConexao::LigarFilaDeComandos() {
    if (fDesativado) return;
    using Fila = terminal_detail::PoliticaVinculo::Fila;
    const Fila fila = fPolitica->Proxima(ProximoEnviavel() < 0, Agora());
    if (fila != Fila::Bombeia) LigarKeepAlive();
    Reprogramar();
    if (fila == Fila::Fecha) Componente().FecharSocket(*this);
}

void TRUDuMTerConexao::SetCandidata(bool Value) {
    fCandidata = Value;
    LigarKeepAlive();
}

void TRUDuMTerConexao::LigarKeepAlive() {
    if (fDesativado) return;
    fPolitica->LigaKeepAlive(Componente().KeepAlive(), fCandidata, Agora());
    Reprogramar();
}

void TRUDuMTerConexao::OnProcessarComandoDaFila() {
    if (ProximoEnviavel() < 0) {
        LigarKeepAlive();
        return;
    }
    TRUDuMTer& mter = Componente();
    do {
        const int proximo = ProximoEnviavel();
        TRUDuMTerComando* cmd = fComandos->GetObject(proximo);
        fUltimoComando->Clear();
        fUltimoComando->Comando = cmd->Comando();
        fUltimoComando->TimeOut = cmd->TimeOut();
        fUltimoComando->EnviadoEm = Now();
        const std::string bytes = cmd->Comando();
        const auto aguarda = AguardaDaTag(cmd->Tag());
        fComandos->Delete(proximo);
        try {
            mter.DoEnviarComando(*this, bytes);
        } catch (const Exception& e) {
            // The terminal is gone (or its socket failed): say so in the log
            // and let its disconnection clean up; other terminals go on.
            mter.GravaLog("Terminal: " + fIP + " - EnviarComando: " + e.Message(), false);
            return;
        }
        fPolitica->Enviou(aguarda, fUltimoComando->TimeOut, Agora());
    } while (fPolitica->EnviaMais(ProximoEnviavel() < 0) && !fDesativado);
    if (!fPolitica->Esperando()) LigarFilaDeComandos(); // anything left waits for the next tick
}

void TRUDuMTerConexao::AdicionarBufferResposta(
    const std::string& ABuffer, std::optional<std::chrono::steady_clock::time_point> aChegada) {
    if (fDesativado || ABuffer.empty()) return;
    const auto agora = Agora();
    // Stamped where the bytes arrived: a server held up before it handed
    // them over must not turn the order of two links' bytes around.
    const auto chegada = std::min(aChegada.value_or(agora), agora);
    if (fBuffer.empty()) fBufferDesde = agora;
    fBuffer += ABuffer;
    fChegadas.push_back({ABuffer.size(), chegada});
    // Bytes that never make a reply (a terminator that never comes) are
    // not kept without limit. The bound is above the largest frame any
    // protocol can announce (64 KiB); the newest bytes stay, since a reply
    // being received is at the end.
    constexpr size_t kMaxBuffer = 256 * 1024;
    if (fBuffer.size() > kMaxBuffer) {
        Componente().GravaLog("Terminal: " + fIP + " - Resposta descartada: " +
                                  std::to_string(fBuffer.size() - kMaxBuffer) + " bytes",
                              false);
        fBuffer.erase(0, fBuffer.size() - kMaxBuffer);
    }
    AcertarChegadas();
    using Assento = terminal_detail::PoliticaVinculo::Assento;
    const auto assento = fPolitica->Chegaram(Componente().WaitInterval(), chegada, agora);
    if (assento.acao == Assento::Trata) OnBufferWaitDone();
    Reprogramar();
}

void TRUDuMTerConexao::OnBufferWaitDone() {
    fPolitica->Assentou();
    if (fDesativado) return;
    Entregar();
}

void TRUDuMTerConexao::AcertarChegadas() {
    size_t total = 0;
    for (const Chegada& c : fChegadas)
        total += c.bytes;
    while (total > fBuffer.size() && !fChegadas.empty()) {
        const size_t sobra = total - fBuffer.size();
        if (fChegadas.front().bytes > sobra) {
            fChegadas.front().bytes -= sobra;
            break;
        }
        total -= fChegadas.front().bytes;
        fChegadas.pop_front();
    }
    if (!fChegadas.empty()) fBufferChegada = fChegadas.front().em;
}

std::string TRUDuMTerConexao::CortarResposta() {
    AcertarChegadas();
    // A reply arrived with its first byte: the oldest in the buffer.
    fChegadaResposta = fBufferChegada;
    std::string reply = ProximaResposta();
    AcertarChegadas();
    return reply;
}

bool TRUDuMTerConexao::TemRespostaInteira() const {
    std::string buffer = fBuffer;
    return !buffer.empty() && !Componente().MTer()->ExtrairResposta(buffer, false).empty();
}

template <typename Fn> void TRUDuMTerConexao::Protegido(Fn&& fn) {
    if (fDesativado) return;
    try {
        fn();
    } catch (const std::exception& e) {
        // The application failed on this terminal's reply. As when it fails
        // inside the server's own data event, the terminal is disconnected
        // (and reported) and its dialog state waits for the next connection.
        TRUDuMTer& mter = Componente();
        mter.GravaLog("Terminal: " + fIP + " - Erro: " + e.what(), false);
        try {
            mter.FecharSocket(*this);
        } catch (const std::exception&) {
            // Already gone: its disconnection is on its way.
        }
    }
}

void TRUDuMTerConexao::Entregar() {
    Protegido([this] { EntregarRespostas(); });
}

void TRUDuMTerConexao::Liberar(bool aEcoar, const std::string& aEco) {
    fRetida = false;
    if (fDesativado) return;
    Protegido([&] {
        if (aEcoar) Componente().MTer()->ComandoEco(*fComandos, aEco);
        EntregarPendentes();
    });
    LigarFilaDeComandos();
}

std::vector<std::string> TRUDuMTerConexao::TeclasRetidas() const {
    std::vector<std::string> teclas;
    for (const Entrega& e : fEntregas)
        if (e.tipo == Entrega::Dados) teclas.push_back(e.texto);
    return teclas;
}

void TRUDuMTerConexao::EntregarPendentes() {
    TRUDuMTer& mter = Componente();
    while (!fRetida && !fCandidata && !fDesativado && !fEntregas.empty()) {
        Entrega e = std::move(fEntregas.front());
        fEntregas.pop_front();
        fChegadaEntrega = e.chegada;
        switch (e.tipo) {
        case Entrega::Dados:
            // The first key delivered on this link, right before it: a key
            // of a link that waited aside and was refused never was one.
            if (!fTeclou) {
                fTeclou = true;
                mter.DoTeclou(*this);
                if (fDesativado) return;
            }
            mter.DoRecebeDados(*this, e.texto);
            break;
        case Entrega::Peso:
            mter.DoRecebePeso(*this, e.peso);
            break;
        case Entrega::OnLine:
            mter.DoRecebeOnLine(fIP, true, e.texto);
            break;
        }
    }
}

namespace {
// The scale's bytes with no weighing awaiting them: never typed into the
// dialog; a frame of the scale's own goes on as a weight nobody asked for.
void LogBalancaSemPesagem(TRUDuMTer& mter, const std::string& ip, const std::string& bytes, bool quadro) {
    constexpr size_t kAmostra = 32;
    mter.GravaLog("Terminal: " + ip + " - Balança sem pesagem: " + std::to_string(bytes.size()) +
                      " bytes -> " + TranslateUnprintable(std::string_view(bytes).substr(0, kAmostra)) +
                      (bytes.size() > kAmostra ? "..." : "") + (quadro ? "" : " - descartados"),
                  false);
}

// A weighing's result: the driver's reading of the reply, or -9 (no usable
// reply) when reading it fails. A reply the scale driver cannot read is a
// failed weighing like any other: it is reported as one, and the terminal
// keeps its link and its queue.
template <typename Fn> double PesoOuFalha(TRUDuMTer& mter, const std::string& ip, Fn&& interpretar) {
    try {
        return interpretar();
    } catch (const std::exception& e) {
        mter.GravaLog("Terminal: " + ip + " - Erro: " + e.what(), false);
        return peso::kSemResposta;
    }
}
} // namespace

void TRUDuMTerConexao::EntregarRespostas() {
    TRUDuMTer& mter = Componente();
    TRUDuMTerClass& mt = *mter.MTer();
    std::string reply = CortarResposta();
    while (!reply.empty() && !fDesativado) {
        ++fInterpretadas;
        const auto agora = Agora();
        terminal_detail::PoliticaVinculo::Leitura leitura;
        leitura.reconhecida = mt.RespostaReconhecida(reply);
        fUltimoComando->Resposta = reply;
        fUltimoComando->RespostaEm = Now();
        fUltimoComando->RespostaTratada = mt.InterpretarResposta(reply);
        const std::string& tratada = fUltimoComando->RespostaTratada;
        leitura.vazia = tratada.empty();
        if (!leitura.vazia) {
            leitura.tecla = mt.RespostaTecla(reply);
            leitura.serial = mt.RespostaSerial(reply);
            // Told whenever it comes: the model's own on-line answer is
            // never a key.
            const TRUDuMTerRespostaOnLine r = mt.RespostaOnLine(reply);
            leitura.respostaOnLine = r != TRUDuMTerRespostaOnLine::Tecla;
            leitura.podeSerTecla = r != TRUDuMTerRespostaOnLine::Resposta;
        }
        // What the terminal's serial device sent, as it came: gathered until
        // the scale's driver reads a whole frame of its own.
        leitura.pedaco = JuntarDaBalanca(reply, tratada, leitura.serial, leitura.tecla,
                                         leitura.respostaOnLine && !leitura.podeSerTecla);
        if (fDesativado) break;
        const auto d = fPolitica->Resposta(leitura, agora);
        if (d.identifica) fPrimeiraResposta = fChegadaResposta;
        // Any reply of the serving link's terminal, checked or not, has
        // its say on the links of its address that wait.
        if (leitura.reconhecida && !fCandidata) mter.DoOuvido(*this);
        if (fDesativado) break;
        if (d.pedeOnLine) VerificarOnLine();
        if (!leitura.reconhecida) {
            // Bytes no terminal sends: their size and first bytes are
            // enough to tell what came, however much it was.
            constexpr size_t kAmostra = 16;
            mter.GravaLog("Terminal: " + fIP +
                              " - Resposta não reconhecida: " + std::to_string(reply.size()) + " bytes -> " +
                              TranslateUnprintable(std::string_view(reply).substr(0, kAmostra)) +
                              (reply.size() > kAmostra ? "..." : ""),
                          false);
        } else if (d.identifica) {
            mter.DoIdentifica(*this);
            if (fDesativado) {
                // Refused as it spoke (a new link of an address whose
                // terminal answers): its key goes nowhere, and the log says so.
                if (d.tecla)
                    mter.GravaLog("Terminal: " + fIP + " - Nova conexão recusada: teclas descartadas: " +
                                      (fSigilosa ? std::string("(sigilosa)") : TranslateUnprintable(tratada)),
                                  false);
                break;
            }
        }
        if (d.avulsa) LogBalancaSemPesagem(mter, fIP, reply, false);
        if (d.onLine) fEntregas.push_back({Entrega::OnLine, terminal_detail::TrimControls(tratada)});
        if (d.tecla) fEntregas.push_back({Entrega::Dados, tratada});
        reply = CortarResposta();
    }
    // The scale's frame that settled with these bytes is whole: its weight.
    if (!fDesativado) EntregarLeitura();
    // What is left is the start of a reply waiting for its rest; bytes of
    // no terminal left nothing (the link is as silent as before they came).
    AcertarChegadas();
    if (!fDesativado) fPolitica->Restam(fBuffer.empty() ? std::nullopt : std::optional(fBufferChegada));
    EntregarPendentes();
    LigarFilaDeComandos();
}

std::string TRUDuMTerConexao::ProximaResposta() {
    TRUDuMTerClass& mt = *Componente().MTer();
    // A line feed right behind bytes held as the start of the scale's frame
    // is that frame's (a Weightech WT1000's first line ends with it): the
    // protocol would drop it as the rest of a line end come apart.
    if (fColeta->Guardando() && mt.SerialEntreTeclas() && !fBuffer.empty() && fBuffer.front() == '\n') {
        fBuffer.erase(0, 1);
        return "\n";
    }
    return mt.ExtrairResposta(fBuffer, false);
}

void TRUDuMTerConexao::OnTimeOutResposta(std::chrono::steady_clock::time_point agora) {
    const auto d = fPolitica->Esgotou(TemRespostaInteira(), fBufferDesde, agora);
    if (d.pedeOnLine) VerificarOnLine();
    if (d.fimDaPausa) {
        LigarFilaDeComandos();
        return;
    }
    if (d.reler) {
        Entregar();
        return;
    }
    TRUDuMTer& mter = Componente();
    if (d.calou) {
        // Silent for a whole time-out while a new link of its address waits.
        mter.DoCalou(*this);
        if (fDesativado) return;
    }
    fUltimoComando->Resposta = fBuffer;
    fUltimoComando->RespostaEm = Now();
    if (d.pesoFalhou) {
        // The scale's silence: its weight is the newest whole frame that
        // came, or none. A piece of a frame is no weight (a Toledo's
        // "\x02001" was 0.001 kg). Where the terminal forwards its scale's
        // bytes among its keys, what was held for a rest that never came is
        // what the terminal sent: keys, typed before the weighing failed.
        const bool entreTeclas = mter.MTer()->SerialEntreTeclas();
        terminal_detail::ColetaBalanca::Fim fim = fColeta->Esgota(entreTeclas, agora);
        std::string quadro = fim.leitura.value_or(std::string());
        if (quadro.empty() && entreTeclas) {
            // Bytes a terminator kept from being cut into a reply.
            const std::string pendente = fim.soltos + fBuffer;
            if (!pendente.empty() && QuadroDaBalanca(pendente, false)) {
                quadro = pendente;
                fim.soltos.clear();
            }
        }
        if (const std::string teclas = mter.MTer()->InterpretarResposta(fim.soltos); !teclas.empty())
            fEntregas.push_back({Entrega::Dados, teclas});
        fUltimoComando->PesoLido = quadro.empty() ? peso::kSemResposta : PesoOuFalha(mter, fIP, [&] {
            return GetRUDuBALConexao().InterpretarRepostaPeso(quadro);
        });
        // In turn with the keys that wait for the application.
        fEntregas.push_back({Entrega::Peso, std::string(), fUltimoComando->PesoLido});
        Protegido([this] { EntregarPendentes(); });
        if (fDesativado) return;
    } else if (d.offLine) {
        mter.DoRecebeOnLine(fIP, false, terminal_detail::TrimControls(fBuffer));
    }
    if (d.limpaBuffer) {
        fBuffer.clear();
        AcertarChegadas();
        fPolitica->Restam(std::nullopt);
    }
    LigarFilaDeComandos();
}

void TRUDuMTerConexao::OnKeepAlive(std::chrono::steady_clock::time_point agora) {
    if (!fPolitica->KeepAliveVence(Componente().KeepAlive(), agora))
        LigarKeepAlive();
    else if (!fPolitica->SondaNaEspera())
        VerificarOnLine();
    // else: the reply awaited tells, its silence reports the terminal off line
}

void TRUDuMTerConexao::VerificarOnLine() {
    fPolitica->PedeOnLine();
    if (fDesativado) return;
    TRUDuMTer& mter = Componente();
    const int before = fComandos->Count();
    mter.MTer()->ComandoOnline(*fComandos);
    if (fComandos->Count() > before) {
        TRUDuMTerComando* last = fComandos->Last();
        last->SetTag(mtcomando::kTagOnLine);
        last->SetTimeOut(mter.TimeOut());
        LigarFilaDeComandos();
        return;
    }
    fPolitica->SemOnLine();
    mter.DoRecebeOnLine(fIP, true, "Modelo: " + mter.ModeloStr() + " não suporta verificação Status OnLine");
}

void TRUDuMTerConexao::VerificarSubstituicao() {
    if (fDesativado) return;
    if (fPolitica->Verifica()) VerificarOnLine();
}

void TRUDuMTerConexao::RetomarEntregas() {
    if (fDesativado) return;
    Protegido([this] { EntregarPendentes(); });
    LigarFilaDeComandos();
}

bool TRUDuMTerConexao::QuadroDaBalanca(const std::string& aBytes, bool aSerial) {
    const TRUDuMTer& mter = Componente();
    // A terminal without a scale has no scale frames, and the application's
    // scale (its positions, no model) is no terminal's: a bar code or a
    // number keyed as one reply was taken for a frame and dropped.
    const std::optional<TRUDuBALModelo> modelo = mter.BalancaTerminal(fIP);
    if (!modelo || !mter.Balanca()) return false;
    // The bytes whole, as the driver reads its scale's own port: the reply
    // a key makes of them (no STX, no trailing ETX), trimmed of its control
    // bytes and blanks, had lost what most layouts count from (Toledo's A
    // and P03 their STX, Magna its TAB, Capital and LucasTec their CR and
    // STX), and the weight was typed into the dialog as keys.
    if (BalancaDoModelo(*modelo).QuadroProprio(aBytes)) return true;
    // Device bytes that end with the scale terminator are the scale's frame
    // as the terminator says (the terminator alone is none).
    const std::string& termBal = mter.TerminadorBalancaAsc();
    return aSerial && !termBal.empty() && aBytes.size() >= termBal.size() &&
           aBytes.compare(aBytes.size() - termBal.size(), termBal.size(), termBal) == 0 &&
           !terminal_detail::TrimControls(aBytes).empty();
}

bool TRUDuMTerConexao::JuntarDaBalanca(const std::string& aResposta, const std::string& aTratada,
                                       bool aSerial, bool aTecla, bool aOnLineProprio) {
    TRUDuMTer& mter = Componente();
    const TRUDuMTerClass& mt = *mter.MTer();
    const std::optional<TRUDuBALModelo> modelo = mter.BalancaTerminal(fIP);
    using Coleta = terminal_detail::ColetaBalanca;
    // The bytes as the terminal's serial device sent them, and how they are
    // taken: a PMTG terminal's serial data is its device's whatever it
    // holds; another terminal's reply is the scale's only while it can be
    // its frame, and waits for its rest only during a weighing (a key typed
    // meanwhile that can be no frame is a key at once).
    std::string bytes;
    Coleta::Modo modo;
    if (modelo && mter.Balanca()) {
        if (aSerial) {
            bytes = aTratada;
            modo = {true, true};
        } else if (mt.SerialEntreTeclas() && !aTecla && !aOnLineProprio && !aResposta.empty() &&
                   aResposta.front() != '\x06' && aResposta.front() != '\x15') {
            bytes = aResposta;
            modo = {fPolitica->AguardaPeso() || fColeta->Pesando(), false};
            // A frame's bytes come one right behind the other: a reply that
            // begins later than the receive wait after the last piece was
            // handled is no part of it (a CR is then the Enter a waiter
            // keyed, not the line end of a frame read; digits keyed one by
            // one never join into a frame).
            const auto ultima = fColeta->UltimaPeca();
            if (ultima &&
                fChegadaResposta > *ultima + std::chrono::milliseconds(std::max(mter.WaitInterval(), 0))) {
                Coleta::Resultado r = fColeta->Interrompe(Agora());
                if (r.leituraAntes) EntregarLeitura(*r.leituraAntes);
                if (!r.soltos.empty()) EntregarSoltos(r.soltos);
            }
        }
    }
    if (bytes.empty()) {
        // A frame that came before this reply is delivered before it.
        EntregarLeitura();
        return false;
    }
    TRUDuBAL& balanca = BalancaDoModelo(*modelo);
    const Coleta::Juiz juiz{[&](const std::string& b) { return QuadroDaBalanca(b, aSerial); },
                            [&](const std::string& b) { return balanca.InicioDeQuadro(b); }};
    Coleta::Resultado r = fColeta->Junta(bytes, juiz, modo, Agora());
    if (r.leituraAntes) EntregarLeitura(*r.leituraAntes);
    if (!r.soltos.empty()) EntregarSoltos(r.soltos);
    if (!r.descartados.empty()) {
        constexpr size_t kAmostra = 32;
        mter.GravaLog("Terminal: " + fIP + " - Balança: " + std::to_string(r.descartados.size()) +
                          " bytes de nenhum quadro descartados -> " +
                          TranslateUnprintable(std::string_view(r.descartados).substr(0, kAmostra)) +
                          (r.descartados.size() > kAmostra ? "..." : ""),
                      false);
    }
    if (!r.daBalanca) EntregarLeitura();
    return r.daBalanca;
}

void TRUDuMTerConexao::EntregarLeitura() {
    if (const std::optional<std::string> quadro = fColeta->Leitura(Agora())) EntregarLeitura(*quadro);
}

void TRUDuMTerConexao::EntregarLeitura(const std::string& aQuadro) {
    if (fDesativado) return;
    TRUDuMTer& mter = Componente();
    terminal_detail::PoliticaVinculo::Leitura leitura;
    leitura.peso = true;
    leitura.serial = !mter.MTer()->SerialEntreTeclas();
    const auto d = fPolitica->Resposta(leitura, Agora());
    if (d.pedeOnLine) VerificarOnLine();
    if (d.avulsa) LogBalancaSemPesagem(mter, fIP, aQuadro, true);
    if (!d.peso) return;
    fUltimoComando->PesoLido =
        PesoOuFalha(mter, fIP, [&] { return GetRUDuBALConexao().InterpretarRepostaPeso(aQuadro); });
    fEntregas.push_back({Entrega::Peso, std::string(), fUltimoComando->PesoLido});
}

void TRUDuMTerConexao::EntregarSoltos(const std::string& aSoltos) {
    if (fDesativado) return;
    TRUDuMTer& mter = Componente();
    terminal_detail::PoliticaVinculo::Leitura leitura;
    const std::string teclas = mter.MTer()->InterpretarResposta(aSoltos);
    leitura.vazia = teclas.empty();
    const auto d = fPolitica->Resposta(leitura, Agora());
    if (d.pedeOnLine) VerificarOnLine();
    if (d.tecla) fEntregas.push_back({Entrega::Dados, teclas});
}

TRUDuBAL& TRUDuMTerConexao::BalancaDoModelo(TRUDuBALModelo aModelo) {
    TRUDuBAL& balanca = GetRUDuBALConexao();
    // The application's scale is never changed: its positions stay those of
    // its settings, and a driver with positions of its own (Libratek) keeps
    // them.
    balanca.SetModelo(aModelo);
    if (!balanca.BAL().PosicoesProprias()) {
        if (TRUDuBAL* aplicacao = Componente().Balanca()) {
            balanca.SetPosIni(aplicacao->PosIni());
            balanca.SetPosFim(aplicacao->PosFim());
        }
    }
    return balanca;
}

TRUDuBAL& TRUDuMTerConexao::GetRUDuBALConexao() {
    TRUDuBAL* modelo = Componente().Balanca();
    if (!fRUDuBAL) {
        if (!modelo) throw Exception(terminal_detail::mtertexts::kSemBalanca);
        fRUDuBAL = std::make_unique<TRUDuBAL>(nullptr);
        fRUDuBAL->SetPorta("DLL");
        fRUDuBAL->Device().SetHookEnviaString(
            [this](const std::string& aDados) { DoHookEnviaStringSerial(aDados); });
        // A weight sent before any request is read as the application's
        // scale reads it.
        fRUDuBAL->SetModelo(modelo->Modelo());
        fRUDuBAL->SetPosIni(modelo->PosIni());
        fRUDuBAL->SetPosFim(modelo->PosFim());
    }
    return *fRUDuBAL;
}

void TRUDuMTerConexao::SolicitarPeso(int aSerial, TRUDuBALModelo aModelo) {
    fSerialBalanca = aSerial;
    // What the scale sent before is no part of its answer (its driver clears
    // its own port's input before it asks); bytes held where keys come too
    // are judged with what follows.
    fColeta->NovaPesagem(!Componente().MTer()->SerialEntreTeclas());
    // This terminal's model, so that its reply is read as its own scale's
    // whatever other terminals asked meanwhile.
    BalancaDoModelo(aModelo).SolicitarPeso();
    LigarFilaDeComandos();
}

void TRUDuMTerConexao::DoHookEnviaStringSerial(const std::string& aDados) {
    TRUDuMTer& mter = Componente();
    const int before = fComandos->Count();
    mter.MTer()->ComandoEnviarParaSerial(*fComandos, aDados, static_cast<uint8_t>(fSerialBalanca & 0xFF));
    if (fComandos->Count() > before) {
        TRUDuMTerComando* last = fComandos->Last();
        last->SetTag(mtcomando::kTagPeso);
        last->SetTimeOut(mter.TimeOut());
    }
}

// ------------------------------------------------------------ TRUDuMTerConexoes

TRUDuMTerConexoes::~TRUDuMTerConexoes() {
    Clear();
}

TRUDuMTerConexao* TRUDuMTerConexoes::New(const std::string& AIP,
                                         std::shared_ptr<TRUDuTCPServerLink> aVinculo) {
    if (GetConexao(AIP))
        throw Exception(std::string(terminal_detail::mtertexts::kConexaoJaExiste1) + AIP +
                        terminal_detail::mtertexts::kConexaoJaExiste2);
    fItems.push_back(std::make_unique<TRUDuMTerConexao>(this, AIP, std::move(aVinculo)));
    fPorIP.emplace(AIP, fItems.back().get());
    return fItems.back().get();
}

TRUDuMTerConexao* TRUDuMTerConexoes::Adicionar(std::unique_ptr<TRUDuMTerConexao> aConexao) {
    if (GetConexao(aConexao->IP()))
        throw Exception(std::string(terminal_detail::mtertexts::kConexaoJaExiste1) + aConexao->IP() +
                        terminal_detail::mtertexts::kConexaoJaExiste2);
    fItems.push_back(std::move(aConexao));
    fPorIP.emplace(fItems.back()->IP(), fItems.back().get());
    return fItems.back().get();
}

void TRUDuMTerConexoes::Remove(const std::string& AIP) {
    auto it = std::find_if(fItems.begin(), fItems.end(), [&](const auto& c) { return c->IP() == AIP; });
    if (it == fItems.end()) return;
    (*it)->Desativar();
    // Take it out of the list first: stopping its timers may run queued
    // calls, which must no longer find it.
    std::unique_ptr<TRUDuMTerConexao> gone = std::move(*it);
    fItems.erase(it);
    fPorIP.erase(AIP);
    gone.reset();
}

TRUDuMTerConexao* TRUDuMTerConexoes::GetConexao(const std::string& aIP) const {
    if (aIP.empty()) return nullptr;
    const auto it = fPorIP.find(aIP);
    return it == fPorIP.end() ? nullptr : it->second;
}

void TRUDuMTerConexoes::Clear() {
    while (!fItems.empty())
        Remove(fItems.back()->IP());
}
