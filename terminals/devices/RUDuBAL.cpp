// Scale component and driver base.
#include "terminals/devices/RUDuBAL.h"

#include <algorithm>

#include "framework/Cleanup.h"
#include "framework/DateTime.h"
#include "framework/NumberFormat.h"
#include "platform/Threads.h"
#include "terminals/components/RUDuThreadTimer.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/devices/RUDuBALModelos.h"
#include "terminals/devices/detail/DeviceTexts.h"
#include "terminals/devices/detail/Molde.h"
#include "terminals/devices/detail/Peso.h"

namespace texts = devices_detail::texts;
using namespace devices_detail;

// Reads weights from serial scales and hands them out as kilograms or negative failure codes. The
// component owns the device and one driver; the driver sends the request, reads the reply, keeps
// its text and weight, and interprets it through LerQuadro. A read can be asked for directly or
// started by a timer when bytes are waiting. The device must exist before a driver is built and
// outlive it, and the model can change only while the component is inactive.
const char* RUDuBALModeloStr(TRUDuBALModelo aModelo) {
    // Indexed by the enum's number, so the order must follow TRUDuBALModelo. Numbers past the end
    // fall back to "Generica".
    static const char* const names[] = {"Generica",
                                        "Filizola",
                                        "Toledo",
                                        "Toledo 2090",
                                        "Toledo 2180",
                                        "Urano",
                                        "LucasTec",
                                        "Magna",
                                        "Digitron",
                                        "Magellan",
                                        "Urano",
                                        "Lider",
                                        "Rinnert",
                                        "Muller",
                                        "Saturno",
                                        "AFTS",
                                        "Generica",
                                        "Libratek",
                                        "Micheletti",
                                        "Alfa",
                                        "Toledo 9091 8530 8540",
                                        "Weightech WT1000",
                                        "Marel",
                                        "Weightech WT3000_ABS",
                                        "Toledo 2090N",
                                        "Toledo BCS21",
                                        "Precision",
                                        "Digitron_UL",
                                        "Libratek WT3000IR",
                                        "Toledo Ti420",
                                        "WeightechWT27R_ETH",
                                        "Capital",
                                        "Marte",
                                        "Lenke LK2500",
                                        "Weigh TRU-Test",
                                        "UranoUDC",
                                        "Siciliano"};
    const auto i = static_cast<size_t>(aModelo);
    return i < sizeof names / sizeof names[0] ? names[i] : "Generica";
}

// ------------------------------------------------------------ TRUDuBALClass

struct TRUDuBALClass::MoldesCompilados {
    // The pattern texts that moldes was compiled from, kept to notice when they change.
    std::vector<std::string> fontes;
    std::vector<Molde> moldes;
};

TRUDuBALClass::TRUDuBALClass(TRUDuBAL* AOwner) {
    if (!AOwner) throw Exception(RUDuStr(texts::kDonoBAL));
    fpDevice = &AOwner->Device();
    // Runs for each driver built on this base, so a model change calls it again on the shared
    // device.
    fpDevice->SetDefaultValues();
}

TRUDuBALClass::~TRUDuBALClass() {
    fpDevice = nullptr;
}

std::string TRUDuBALClass::Hora() {
    return FormatDateTime("hh:nn:ss:zzz", Now());
}

void TRUDuBALClass::GravarLog(const std::string& AString, bool Traduz, bool AdicionaTempo) {
    std::string line = Traduz ? TranslateUnprintable(AString) : AString;
    bool tratado = false;
    // The event gets the line without the time stamp and is called even when no log file is set.
    if (fOnGravarLog) fOnGravarLog(line, tratado);
    if (tratado || fArqLOG.empty()) return;
    if (AdicionaTempo) line = "-- " + components_detail::LogTimeStamp() + " - " + line;
    // Text translated above passes through a second translation unchanged, as it is then printable
    // ASCII.
    WriteLog(fArqLOG, line, Traduz);
}

void TRUDuBALClass::EnviarRequisicao(const std::string& aRequisicao, bool Logar, bool Limpar) {
    if (Logar) GravarLog(" - " + Hora() + " TX -> " + aRequisicao);
    // Clearing before sending keeps leftover bytes of an earlier reply from being read as the
    // answer to this request.
    if (Limpar) fpDevice->Limpar();
    fpDevice->EnviaString(aRequisicao);
}

void TRUDuBALClass::LogarResultado(const std::string& Separador, const std::string& Resposta,
                                   const std::string& Extra) {
    GravarLog(std::string(14, ' ') + "UltimoPesoLido: " + FloatToStr(fpUltimoPesoLido) + Separador +
              Resposta + Extra);
}

void TRUDuBALClass::Ativar() {
    if (fAtivo) return;
    const std::string linha(80, '-');
    GravarLog("\r\n" + linha + "\r\nATIVAR - " + FormatDateTime("dd/mm/yy hh:nn:ss:zzz", Now()) +
              " - Modelo: " + fpModeloStr + " - Porta: " + fpDevice->Porta() + std::string(9, ' ') +
              "Device: " + fpDevice->DeviceToString(false) + "\r\n" + linha + "\r\n");
    // With an empty port the device is not opened, yet the driver still counts as active. If
    // opening raises, fAtivo stays false.
    if (!fpDevice->Porta().empty()) fpDevice->Ativar();
    fAtivo = true;
    fpUltimaResposta.clear();
    fpUltimoPesoLido = 0;
}

void TRUDuBALClass::Desativar() {
    if (!fAtivo) return;
    if (!fpDevice->Porta().empty()) fpDevice->Desativar();
    fAtivo = false;
}

void TRUDuBALClass::SolicitarPeso() {
    EnviarRequisicao("\x05");
}

void TRUDuBALClass::LeSerial(int MillisecTimeOut) {
    // Both results are reset first, so a failed read cannot leave the previous weight or reply
    // behind.
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    try {
        fpUltimaResposta = fpDevice->LeString(MillisecTimeOut, 0, {});
        GravarLog(" - " + Hora() + " RX <- " + fpUltimaResposta);
        fpUltimoPesoLido = Interpretar(fpUltimaResposta);
    } catch (const std::exception&) {
        // Covers reading, logging the reply and interpreting it. A reply that arrived before the
        // failure stays in fpUltimaResposta.
        fpUltimoPesoLido = peso::kSemResposta;
    }
    LogarResultado(" - Resposta: ", fpUltimaResposta);
}

double TRUDuBALClass::AguardarRespostaPeso(int aMillisecTimeOut, bool aReenviarSolicitacao) {
    double result = -1;
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(std::max(aMillisecTimeOut, 0));
    // Only -1 (unstable) keeps the loop going; -9 for no reply ends it like a weight does. With a
    // time-out of 0 or less the loop is not entered and -1 is returned.
    while (result == -1 && platform::TickCount64() < deadline) {
        if (aReenviarSolicitacao) {
            SolicitarPeso();
            platform::Sleep(200);
        }
        const uint64_t now = platform::TickCount64();
        // The pause may have run past the deadline, and the unsigned subtraction would then wrap.
        const int left = now < deadline ? static_cast<int>(deadline - now) : 0;
        // A read gets at least 1000 ms, so the total can exceed the time-out: 300 ms with
        // resending is a 200 ms pause and then a read of up to 1000 ms.
        LeSerial(std::max(left, 1000));
        result = fpUltimoPesoLido;
    }
    return result;
}

double TRUDuBALClass::LePeso(int MillisecTimeOut) {
    // Decided by the model text, not the class: a driver that leaves fpModeloStr at its default
    // asks repeatedly. Others ask once, wait 200 ms and read once.
    if (fpModeloStr == "Generica") return AguardarRespostaPeso(MillisecTimeOut, true);
    SolicitarPeso();
    platform::Sleep(200);
    LeSerial(MillisecTimeOut);
    return fpUltimoPesoLido;
}

double TRUDuBALClass::Interpretar(const std::string& aResposta) {
    return PesoValido(InterpretarRepostaPeso(aResposta));
}

double TRUDuBALClass::InterpretarRepostaPeso(const std::string& aResposta) {
    return LerQuadro(aResposta).peso;
}

TRUDuBALLeitura TRUDuBALClass::LerQuadro(const std::string& aResposta) const {
    if (aResposta.empty()) return {};
    if (fPosIni == 0 && fPosFim == 0) return {};
    // fPosFim serves as a length, not an end position: with 3 and 7 the field covers characters 3
    // to 9.
    const std::string campo = Copia(aResposta, fPosIni, fPosFim);
    const std::string t = Aparado(campo);
    // The field as far as the reply goes (as it is read), with no control
    // byte inside what it holds (a frame's marks stand around it: an ETX or
    // a CR LF may end the reply within a wide field, as the scale sends it),
    // five characters of it at least (all of a shorter field), and the reply
    // ends within it: a key of a few characters, or a bar code running past
    // the field, is no frame.
    const bool inteiro =
        fPosFim > 0 && t.size() >= std::min<size_t>(static_cast<size_t>(fPosFim), kCampoMinimo) &&
        std::none_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }) &&
        SoControlesApos(aResposta, std::max(fPosIni, 1) + fPosFim - 1);
    // The weight is worked out even when the reply is no whole frame, so callers that need a frame
    // must look at quadro.
    return {PesoPadrao(t, 1000), inteiro && (Numero(t, true) || Status(t))};
}

std::vector<std::string> TRUDuBALClass::Moldes() const {
    // LerQuadro's field: PosFim characters from PosIni (a number with one
    // decimal mark at most, or a status), whatever stands before it, and
    // the line end after it (also within a wide field).
    if (fPosFim <= 0) return {};
    // Exactly this many bytes may precede the field, none of them BS or ESC: 2 for fPosIni 3, and
    // 0 for fPosIni 0 or 1.
    const std::string antes = std::to_string(std::max(fPosIni, 1) - 1);
    const std::string f = std::to_string(fPosFim);
    return {Moldado(R"([^\x08\x1b]{)" + antes + "}( {0," + f + R"(}[+\-]?[0-9]{0,)" + f +
                    R"(}([.,][0-9]{0,)" + f + "})? {0," + f + R"(}|[INS+\-., ]{1,)" + f + "})")};
}

bool TRUDuBALClass::InicioDeQuadro(const std::string& aBytes) const {
    std::vector<std::string> fontes = Moldes();
    // Compiled patterns are reused until Moldes returns other texts, as the base does after its
    // positions change. This const method writes the cache, so calls on one driver must not
    // overlap.
    if (!fMoldes || fMoldes->fontes != fontes) {
        auto compilados = std::make_unique<MoldesCompilados>();
        for (const std::string& f : fontes)
            compilados->moldes.emplace_back(f);
        // Moved only after the loop has read the texts. fMoldes is replaced last, so an exception
        // while compiling leaves the old cache whole.
        compilados->fontes = std::move(fontes);
        fMoldes = std::move(compilados);
    }
    const auto inicio = [this](std::string_view b) {
        return std::any_of(fMoldes->moldes.begin(), fMoldes->moldes.end(),
                           [&](const Molde& m) { return m.Inicio(b); });
    };
    if (inicio(aBytes)) return true;
    // Whole frames that came together, and the start of the next one (a
    // scale that sends frame after frame, asked as one arrives): the next
    // is the newest, and its rest is to come. A frame that came with others
    // ends with its line end.
    for (size_t i = 1; i < aBytes.size(); ++i) {
        const char fim = aBytes[i - 1];
        // With a field of 5 from position 1, "12345\r\n12" is accepted at the split after the line
        // feed: the left part is a whole frame and "12" starts another.
        if ((fim == '\x03' || fim == '\r' || fim == '\n') && inicio(std::string_view(aBytes).substr(i)) &&
            QuadroProprio(aBytes.substr(0, i)))
            return true;
    }
    return false;
}

bool TRUDuBALClass::EnviarPrecoKg(double, int) {
    throw Exception(
        RUDuStr(std::string(texts::kSemFuncionalidade1) + fpModeloStr + texts::kSemFuncionalidade2));
}

// ------------------------------------------------------------ TRUDuBAL

TRUDuBAL::TRUDuBAL(TComponent* AOwner)
    : TRUDuComponent(AOwner), fsDevice(std::make_unique<TRUDuDevice>(this)) {
    fsDevice->SetPorta("COM1");
    fsDevice->SetTimeOut(1);
    // Comes last because the driver's constructor asks this component for its device.
    fsBAL = std::make_unique<TRUDuBALClass>(this);
}

TRUDuBAL::~TRUDuBAL() {
    RunInDestructor([&] { Desativar(); });
    // The timer goes first because its callback uses the driver and device; the driver goes before
    // the device it points to.
    fsTimer.reset();
    fsBAL.reset();
    fsDevice.reset();
}

void TRUDuBAL::SetModelo(TRUDuBALModelo Value) {
    if (Value == fsModelo) return;
    if (fsAtivo) throw Exception(RUDuStr(texts::kModeloComBALAtivo));
    // The log file name and event live in the driver, so they are copied out before it is
    // destroyed and given to the next one.
    const std::string arq = fsBAL->ArqLOG();
    TRUDuGravarLog evento = fsBAL->OnGravarLog();
    fsBAL.reset();
    fsBAL = NovoDriverBAL(Value, this);
    // A driver that chose its own reply positions keeps them: the
    // component's positions describe another reply. Every other driver gets
    // the component's positions, never those a previous driver chose for
    // itself.
    if (!fsBAL->PosicoesProprias()) {
        fsBAL->SetPosIni(fsPosIni);
        fsBAL->SetPosFim(fsPosFim);
    }
    fsBAL->SetArqLOG(arq);
    fsBAL->SetOnGravarLog(std::move(evento));
    fsModelo = Value;
}

void TRUDuBAL::Ativar() {
    if (fsAtivo) return;
    fsBAL->Ativar();
    fsAtivo = true;
    // The interval is unchanged; the call starts the timer if monitoring was requested while
    // inactive.
    SetIntervalo(fsIntervalo);
}

void TRUDuBAL::Desativar() {
    if (!fsAtivo) return;
    // Ticks are switched off before the driver closes the device they read from.
    if (fsTimer) fsTimer->SetEnabled(false);
    fsTimerAtivo = false;
    fsBAL->Desativar();
    fsAtivo = false;
}

double TRUDuBAL::LePeso(int MillisecTimeOut) {
    const bool ativo = fsAtivo;
    const bool monitorar = fsMonitorarBalanca;
    // Monitoring pauses so that a timer tick does not take the reply this reading waits for.
    SetMonitorarBalanca(false);
    struct Restaura {
        TRUDuBAL& b;
        bool ativo, monitorar;
        ~Restaura() {
            // Runs on return and on exceptions alike. The active state comes back before
            // monitoring, so the timer is set for the final state.
            RunInDestructor([&] { b.SetAtivo(ativo); });
            b.SetMonitorarBalanca(monitorar);
        }
    } restaura{*this, ativo, monitorar};
    if (!fsAtivo) Ativar();
    const double r = fsBAL->LePeso(MillisecTimeOut);
    if (OnLePeso) OnLePeso(fsBAL->UltimoPesoLido(), fsBAL->UltimaResposta());
    return r;
}

void TRUDuBAL::SolicitarPeso() {
    fsBAL->SolicitarPeso();
}

double TRUDuBAL::InterpretarRepostaPeso(const std::string& aResposta) {
    // Serves replies that did not come through the device; the stored last weight and reply are
    // not set here.
    return PesoValido(fsBAL->InterpretarRepostaPeso(aResposta));
}

bool TRUDuBAL::EnviarPrecoKg(double aValor, int aMillisecTimeOut) {
    struct Restaura {
        TRUDuBAL& b;
        bool ativo;
        ~Restaura() {
            // Closes the scale again if this call opened it, also when the driver raises because
            // it cannot send prices.
            RunInDestructor([&] { b.SetAtivo(ativo); });
        }
    } restaura{*this, fsAtivo};
    if (!fsAtivo) Ativar();
    return fsBAL->EnviarPrecoKg(aValor, aMillisecTimeOut);
}

void TRUDuBAL::AplicarTimer() {
    // Needs all three conditions, so the setters and Ativar can call this in whatever order. An
    // interval of 0 or less switches the timer off.
    const bool on = fsMonitorarBalanca && fsAtivo && fsIntervalo > 0;
    if (on && !fsTimer) {
        // Only scales that monitor get a timer.
        fsTimer = std::make_unique<TRUDuThreadTimer>();
        // The callback holds this, so the timer must not outlive the component.
        fsTimer->OnTimer = [this](TRUDuThreadTimer*) { LeSerial(); };
    }
    if (fsTimer) {
        fsTimer->SetInterval(fsIntervalo);
        fsTimer->SetEnabled(on);
    }
    fsTimerAtivo = on;
}

void TRUDuBAL::SetIntervalo(int Value) {
    fsIntervalo = Value;
    AplicarTimer();
}

void TRUDuBAL::SetMonitorarBalanca(bool Value) {
    fsMonitorarBalanca = Value;
    SetIntervalo(fsIntervalo);
}

void TRUDuBAL::LeSerial() {
    // Stopped during the read so that ticks do not pile up while it blocks.
    if (fsTimer) fsTimer->SetEnabled(false);
    fsTimerAtivo = false;
    // Without waiting bytes the tick skips the read, which would block for up to 500 ms and
    // replace the last weight with -9.
    if (fsDevice->Ativo() && fsDevice->BytesParaLer() > 0) {
        fsBAL->LeSerial(500);
        if (OnLePeso) OnLePeso(fsBAL->UltimoPesoLido(), fsBAL->UltimaResposta());
    }
    if (fsTimer) fsTimer->SetEnabled(true);
    fsTimerAtivo = true;
}
