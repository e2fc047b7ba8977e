// One terminal's connection state: command queue, replies and timers.
#include "terminals/server/RUDuMTerConexao.h"

#include <algorithm>

#include "framework/DateTime.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/Threads.h"
#include "terminals/components/RUDuThreadTimer.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerClass.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/server/detail/MTerBytes.h"
#include "terminals/server/detail/MTerTexts.h"

void TRUDuMTerComandoEnviado::Clear() {
    Comando.clear();
    EnviadoEm = 0;
    TimeOut = 0;
    Tag = 0;
    Resposta.clear();
    RespostaEm = 0;
    RespostaTratada.clear();
    PesoLido = 0;
    EnviadoTick = 0;
}

// ------------------------------------------------------------ TRUDuMTerConexao

TRUDuMTerConexao::TRUDuMTerConexao(TRUDuMTerConexoes* aOwner, const std::string& AIP,
                                   std::shared_ptr<TRUDuTCPServerLink> aVinculo)
    : fComandos(std::make_unique<TRUDuMTerComandos>()),
      fUltimoComando(std::make_unique<TRUDuMTerComandoEnviado>()),
      fTimerFilaComandos(std::make_unique<TRUDuThreadTimer>()),
      fTimerTimeOut(std::make_unique<TRUDuThreadTimer>()),
      fTimerWaitBuffer(std::make_unique<TRUDuThreadTimer>()),
      fTimerKeepAlive(std::make_unique<TRUDuThreadTimer>()), fIP(AIP), fVinculo(std::move(aVinculo)),
      fConexoes(aOwner) {
    TRUDuMTer& mter = Componente();
    fTimerTimeOut->SetInterval(mter.TimeOut());
    fTimerFilaComandos->SetInterval(10);
    fTimerKeepAlive->SetInterval(mter.KeepAlive() * 1000);
    fTimerTimeOut->OnTimer = [this](TRUDuThreadTimer*) { OnTimeOutResposta(); };
    fTimerFilaComandos->OnTimer = [this](TRUDuThreadTimer*) { OnProcessarComandoDaFila(); };
    fTimerWaitBuffer->OnTimer = [this](TRUDuThreadTimer*) { OnBufferWaitDone(); };
    fTimerKeepAlive->OnTimer = [this](TRUDuThreadTimer*) { OnKeepAlive(); };
    Clear();
}

TRUDuMTerConexao::~TRUDuMTerConexao() {
    fLifetime.End();
    Desativar();
    // A tick already on its way to the main thread finds its timer gone and
    // does nothing.
    fTimerFilaComandos.reset();
    fTimerTimeOut.reset();
    fTimerWaitBuffer.reset();
    fTimerKeepAlive.reset();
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
    fTimerFilaComandos->SetSequence(fSequencia, true);
    fTimerWaitBuffer->SetSequence(fSequencia, true);
    fTimerTimeOut->SetSequence(fSequencia, false);
    fTimerKeepAlive->SetSequence(fSequencia, false);
}

void TRUDuMTerConexao::Desativar() {
    fDesativado = true;
    fConectado = false;
    fTimerFilaComandos->SetEnabled(false);
    fTimerTimeOut->SetEnabled(false);
    fTimerWaitBuffer->SetEnabled(false);
    fTimerKeepAlive->SetEnabled(false);
}

bool TRUDuMTerConexao::EsperandoResposta() const {
    return fTimerTimeOut->Enabled();
}

void TRUDuMTerConexao::FecharAposEnvio() {
    fFecharAposEnvio = true;
    LigarFilaDeComandos();
}

void TRUDuMTerConexao::LigarFilaDeComandos() {
    if (fDesativado) return;
    const bool pump = !fTimerTimeOut->Enabled() && !fComandos->Empty();
    fTimerFilaComandos->SetEnabled(pump);
    if (pump) return;
    LigarKeepAlive();
    if (fFecharAposEnvio && !fTimerTimeOut->Enabled() && fComandos->Empty()) {
        fFecharAposEnvio = false;
        Componente().FecharSocket(*this);
    }
}

void TRUDuMTerConexao::SetCandidata(bool Value) {
    fCandidata = Value;
    LigarKeepAlive();
}

void TRUDuMTerConexao::LigarKeepAlive() {
    fTimerKeepAlive->SetEnabled(false);
    const int keepAlive = Componente().KeepAlive();
    // A link that has not spoken yet is no terminal to check on: its
    // answers would be reported as its address's terminal's.
    if (!fDesativado && !fCandidata && keepAlive > 0) {
        fTimerKeepAlive->SetInterval(keepAlive * 1000);
        fTimerKeepAlive->SetEnabled(true);
    }
}

void TRUDuMTerConexao::LigarEsperaDeResposta() {
    const int32_t t = fUltimoComando->TimeOut;
    if (t != 0) {
        fTimerTimeOut->SetInterval(t < 0 ? -t : t);
        fTimerTimeOut->SetEnabled(true);
    }
}

void TRUDuMTerConexao::OnProcessarComandoDaFila() {
    fTimerFilaComandos->SetEnabled(false);
    if (fDesativado) return;
    if (fComandos->Empty()) {
        LigarKeepAlive();
        return;
    }
    TRUDuMTer& mter = Componente();
    do {
        TRUDuMTerComando* cmd = fComandos->GetObject(0);
        fUltimoComando->Clear();
        fUltimoComando->Comando = cmd->Comando();
        fUltimoComando->TimeOut = cmd->TimeOut();
        fUltimoComando->Tag = cmd->Tag();
        fUltimoComando->EnviadoEm = Now();
        fUltimoComando->EnviadoTick = platform::TickCount64();
        const std::string bytes = cmd->Comando();
        fComandos->Delete(0);
        try {
            mter.DoEnviarComando(*this, bytes);
        } catch (const Exception& e) {
            // The terminal is gone (or its socket failed): say so in the log
            // and let its disconnection clean up; other terminals go on.
            mter.GravaLog("Terminal: " + fIP + " - EnviarComando: " + e.Message(), false);
            return;
        }
        LigarEsperaDeResposta();
    } while (!fComandos->Empty() && fConectado && !fTimerTimeOut->Enabled() && !fDesativado);
    if (!fTimerTimeOut->Enabled()) LigarFilaDeComandos(); // anything left waits for the next tick
}

void TRUDuMTerConexao::AdicionarBufferResposta(const std::string& ABuffer) {
    if (fDesativado) return;
    if (fBuffer.empty()) fBufferDesde = platform::TickCount64();
    fBuffer += ABuffer;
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
    const int wait = Componente().WaitInterval();
    if (wait <= 0) {
        OnBufferWaitDone();
        return;
    }
    if (!fTimerWaitBuffer->Enabled()) {
        fTimerWaitBuffer->SetInterval(wait);
        fTimerWaitBuffer->SetEnabled(true);
    }
}

void TRUDuMTerConexao::OnBufferWaitDone() {
    fTimerWaitBuffer->SetEnabled(false);
    if (fDesativado) return;
    Entregar();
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

void TRUDuMTerConexao::EntregarPendentes() {
    TRUDuMTer& mter = Componente();
    while (!fRetida && !fCandidata && !fDesativado && !fEntregas.empty()) {
        Entrega e = std::move(fEntregas.front());
        fEntregas.pop_front();
        switch (e.tipo) {
        case Entrega::Dados:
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
    std::string reply = mt.ExtrairResposta(fBuffer, false);
    while (!reply.empty() && !fDesativado) {
        ++fInterpretadas;
        const bool reconhecida = mt.RespostaReconhecida(reply);
        if (reconhecida && fVerificandoSubstituicao) {
            // The terminal answers on this link: a newer one is not it.
            fVerificandoSubstituicao = false;
            mter.FimVerificacaoSubstituicao(*this, true);
        }
        if (!reconhecida) {
            // Bytes no terminal sends: their size and first bytes are
            // enough to tell what came, however much it was.
            constexpr size_t kAmostra = 16;
            mter.GravaLog("Terminal: " + fIP +
                              " - Resposta não reconhecida: " + std::to_string(reply.size()) + " bytes -> " +
                              TranslateUnprintable(std::string_view(reply).substr(0, kAmostra)) +
                              (reply.size() > kAmostra ? "..." : ""),
                          false);
        } else if (!fIdentificada) {
            fIdentificada = true;
            mter.DoIdentifica(*this);
            if (fDesativado) break;
        }
        fUltimoComando->Resposta = reply;
        fUltimoComando->RespostaEm = Now();
        fUltimoComando->RespostaTratada = mt.InterpretarResposta(reply);
        const std::string& tratada = fUltimoComando->RespostaTratada;
        if (!tratada.empty()) {
            fTimerTimeOut->SetEnabled(false);
            fPausando = false;
            const std::string& termBal = mter.TerminadorBalancaAsc();
            // An unsolicited reply ending with the scale terminator is a
            // weight, but only when there is a scale to read it; otherwise
            // it is delivered as ordinary data.
            if (fUltimoComando->Tag == 0 && !termBal.empty() && tratada.size() >= termBal.size() &&
                tratada.compare(tratada.size() - termBal.size(), termBal.size(), termBal) == 0 &&
                (fRUDuBAL || mter.Balanca()))
                fUltimoComando->Tag = 1;
            if (fUltimoComando->Tag == 1) {
                fUltimoComando->Tag = 0;
                fUltimoComando->PesoLido = PesoOuFalha(mter, fIP, [&] {
                    return GetRUDuBALConexao().InterpretarRepostaPeso(terminal_detail::TrimControls(tratada));
                });
                fEntregas.push_back({Entrega::Peso, std::string(), fUltimoComando->PesoLido});
            } else if (fUltimoComando->Tag == 2 && mt.RespostaOnLine(reply)) {
                fUltimoComando->Tag = 0;
                fConectado = true;
                fEntregas.push_back({Entrega::OnLine, terminal_detail::TrimControls(tratada)});
            } else {
                // A key that came before the on-line answer: the check
                // still waits for its own.
                if (fUltimoComando->Tag == 2) fTimerTimeOut->SetEnabled(true);
                if (!fTeclou) {
                    fTeclou = true;
                    mter.DoTeclou(*this);
                    if (fDesativado) break;
                }
                fEntregas.push_back({Entrega::Dados, tratada});
            }
        } else {
            fTimerTimeOut->SetEnabled(fUltimoComando->Tag > 0);
            fPausando = false;
        }
        // A pause (negative time-out) still runs after its reply: hold this
        // terminal's queue for the rest of it on the time-out timer instead
        // of sleeping, so the other terminals are served meanwhile.
        if (fUltimoComando->TimeOut < 0 && !fTimerTimeOut->Enabled()) {
            const uint64_t pauseEnd =
                fUltimoComando->EnviadoTick + static_cast<uint64_t>(-int64_t(fUltimoComando->TimeOut));
            const uint64_t now = platform::TickCount64();
            if (now < pauseEnd) {
                fPausando = true;
                fTimerTimeOut->SetInterval(static_cast<int>(pauseEnd - now));
                fTimerTimeOut->SetEnabled(true);
            }
        }
        reply = mt.ExtrairResposta(fBuffer, false);
    }
    EntregarPendentes();
    LigarFilaDeComandos();
}

void TRUDuMTerConexao::OnTimeOutResposta() {
    fTimerTimeOut->SetEnabled(false);
    if (fDesativado) return;
    if (fPausando) {
        // The end of a pause whose reply was already handled: nothing timed
        // out, and bytes of the next reply may already be in the buffer.
        fPausando = false;
        LigarFilaDeComandos();
        return;
    }
    if (TemRespostaInteira()) {
        // The answer is already here: the main thread was held up past the
        // time-out (a slow step of some dialog) and this tick was queued
        // before the bytes that answer were handled. Nothing timed out, and
        // what came with the answer (a key, typically) is no less a key:
        // every reply is handled as it would have been on time.
        fTimerWaitBuffer->SetEnabled(false);
        Entregar();
        return;
    }
    TRUDuMTer& mter = Componente();
    if (fVerificandoSubstituicao) {
        // Silent for a whole time-out while a new link of its address waits.
        fVerificandoSubstituicao = false;
        mter.FimVerificacaoSubstituicao(*this, false);
    }
    fUltimoComando->Resposta = fBuffer;
    fUltimoComando->RespostaEm = Now();
    // The wait is over: whatever the terminal sends next (a key, typically)
    // answers nothing, so it must not be taken for the weight or the
    // on-line answer that never came.
    const int32_t tag = fUltimoComando->Tag;
    fUltimoComando->Tag = 0;
    if (tag == 1) {
        const std::string pending = terminal_detail::TrimControls(fBuffer);
        fUltimoComando->PesoLido = fBuffer.empty() ? peso::kSemResposta : PesoOuFalha(mter, fIP, [&] {
            return GetRUDuBALConexao().InterpretarRepostaPeso(pending);
        });
        // In turn with the keys that wait for the application.
        fEntregas.push_back({Entrega::Peso, std::string(), fUltimoComando->PesoLido});
        Protegido([this] { EntregarPendentes(); });
        if (fDesativado) return;
    } else if (tag == 2) {
        fConectado = false;
        mter.DoRecebeOnLine(fIP, false, terminal_detail::TrimControls(fBuffer));
    }
    // The start of a reply that came in only now (its rest still on the
    // way) stays; bytes that have waited as long as the answer would have
    // are no reply of anything and go.
    const int32_t espera = fUltimoComando->TimeOut < 0 ? -fUltimoComando->TimeOut : fUltimoComando->TimeOut;
    if (tag != 0 || platform::TickCount64() - fBufferDesde >= static_cast<uint64_t>(espera)) fBuffer.clear();
    LigarFilaDeComandos();
}

void TRUDuMTerConexao::OnKeepAlive() {
    fTimerKeepAlive->SetEnabled(false);
    if (fDesativado) return;
    const int keepAlive = Componente().KeepAlive();
    const uint64_t idleMs = platform::TickCount64() - fUltimoComando->EnviadoTick;
    if (fUltimoComando->EnviadoTick != 0 && idleMs / 1000 < static_cast<uint64_t>(keepAlive))
        LigarKeepAlive();
    else
        VerificarOnLine();
}

void TRUDuMTerConexao::VerificarOnLine() {
    fConectado = false;
    if (fDesativado) return;
    TRUDuMTer& mter = Componente();
    const int before = fComandos->Count();
    mter.MTer()->ComandoOnline(*fComandos);
    if (fComandos->Count() > before) {
        TRUDuMTerComando* last = fComandos->Last();
        last->SetTag(2);
        last->SetTimeOut(mter.TimeOut());
        LigarFilaDeComandos();
        return;
    }
    fConectado = true;
    mter.DoRecebeOnLine(fIP, true, "Modelo: " + mter.ModeloStr() + " não suporta verificação Status OnLine");
}

void TRUDuMTerConexao::VerificarSubstituicao() {
    if (fDesativado || fVerificandoSubstituicao) return;
    fVerificandoSubstituicao = true;
    // A wait under way (not a pause) ends with a reply or a time-out: either
    // tells. Otherwise the on-line check asks.
    if (fTimerTimeOut->Enabled() && !fPausando) return;
    VerificarOnLine();
}

void TRUDuMTerConexao::RetomarEntregas() {
    if (fDesativado) return;
    Protegido([this] { EntregarPendentes(); });
    LigarFilaDeComandos();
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
    // This terminal's model, set here and kept until its next request, so
    // that its reply is read as its own scale's whatever other terminals
    // asked meanwhile. The application's scale is never changed: its
    // positions stay those of its settings, and a driver with positions of
    // its own (Libratek) keeps them.
    TRUDuBAL& balanca = GetRUDuBALConexao();
    balanca.SetModelo(aModelo);
    if (!balanca.BAL().PosicoesProprias()) {
        if (TRUDuBAL* aplicacao = Componente().Balanca()) {
            balanca.SetPosIni(aplicacao->PosIni());
            balanca.SetPosFim(aplicacao->PosFim());
        }
    }
    balanca.SolicitarPeso();
    LigarFilaDeComandos();
}

void TRUDuMTerConexao::DoHookEnviaStringSerial(const std::string& aDados) {
    TRUDuMTer& mter = Componente();
    const int before = fComandos->Count();
    mter.MTer()->ComandoEnviarParaSerial(*fComandos, aDados, static_cast<uint8_t>(fSerialBalanca & 0xFF));
    if (fComandos->Count() > before) {
        TRUDuMTerComando* last = fComandos->Last();
        last->SetTag(1);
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
