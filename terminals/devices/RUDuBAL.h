// Scale component and driver base: the model selector, weight requests,
// reads and the interpretation of a scale's reply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminals/components/RUDuComponent.h"
#include "terminals/devices/RUDuDevice.h"

// Scale model selector. 0 and 16 (and unknown values) use the base driver.
enum TRUDuBALModelo : uint8_t {
    balNenhum = 0,
    balFilizola = 1,
    balToledo = 2,
    balToledo2090 = 3,
    balToledo2180 = 4,
    balUrano = 5,
    balLucasTec = 6,
    balMagna = 7,
    balDigitron = 8,
    balMagellan = 9,
    balUranoPOP = 10,
    balLider = 11,
    balRinnert = 12,
    balMuller = 13,
    balSaturno = 14,
    balAFTS = 15,
    balGenerica = 16,
    balLibratek = 17,
    balMicheletti = 18,
    balAlfa = 19,
    balToledo9091_8530_8540 = 20,
    balWeightechWT1000 = 21,
    balMarelCG62XL = 22,
    balWeightechWT3000_ABS = 23,
    balToledo2090N = 24,
    balToledoBCS21 = 25,
    balPrecision = 26,
    balDigitron_UL = 27,
    balLibratekWT3000IR = 28,
    balToledoTi420 = 29,
    balWeightechWT27R_ETH = 30,
    balCapital = 31,
    balMarte = 32,
    balLenkeLK2500 = 33,
    balWeighTRUTest = 34,
    balUranoUDC = 35,
    balSiciliano = 36,
};

// The model text of a model's driver ("Generica", "Toledo", ...).
const char* RUDuBALModeloStr(TRUDuBALModelo aModelo);

// Log event of the drivers: the line, and Tratado set by the callee when it
// handled the line (then nothing is written to the file).
using TRUDuGravarLog = std::function<void(const std::string& ALogLine, bool& Tratado)>;
// Weight event of the monitoring timer.
using TRUDuBALLePeso = std::function<void(double Peso, const std::string& Resposta)>;

class TRUDuBAL;
class TRUDuThreadTimer;

// A reply as a model's driver reads it: the weight or failure code its
// interpretation gives, and whether the reply is one whole frame of the
// model's scales (every field of the frame where the model puts it, at its
// width, nothing but control bytes behind it, and a weight or a status the
// model sends in its weight field).
struct TRUDuBALLeitura {
    double peso = 0;
    bool quadro = false;
};

// Weights are kilograms; negative values are failure codes.
namespace peso {
constexpr double kInstavel = -1;    // reply marked "I", or readings that did not agree
constexpr double kNegativo = -2;    // reply marked "N"
constexpr double kSemResposta = -9; // no reply, or the read failed
constexpr double kSobrecarga = -10; // reply marked "S"
constexpr double kCodigoC = -11;    // Toledo "C"
constexpr double kCodigoE = -12;    // Toledo "E"
} // namespace peso

// The driver base: one family of scales. Requests ENQ, reads one reply and
// cuts the weight at PosIni/PosFim. Model drivers replace some of the eight
// virtual operations. Created and freed only by its TRUDuBAL (SetModelo);
// uses the component's device, which it does not own. Reads turn every
// failure into -9; nothing here raises for a bad reply: an interpretation
// answers a reply it cannot read with its model's fallback (0) or a
// failure code.
class TRUDuBALClass {
public:
    // Raises "Essa Classe deve ser instanciada por TRUDuBAL" without owner.
    explicit TRUDuBALClass(TRUDuBAL* AOwner);
    virtual ~TRUDuBALClass();
    TRUDuBALClass(const TRUDuBALClass&) = delete;
    TRUDuBALClass& operator=(const TRUDuBALClass&) = delete;

    virtual double AguardarRespostaPeso(int aMillisecTimeOut, bool aReenviarSolicitacao);
    virtual void Ativar();
    virtual void Desativar();
    virtual void SolicitarPeso();
    virtual void LeSerial(int MillisecTimeOut);
    virtual double LePeso(int MillisecTimeOut);
    // The reply's weight or failure code: LerQuadro's reading (a model
    // whose reading also notes the layout it found does so here).
    virtual double InterpretarRepostaPeso(const std::string& aResposta);
    virtual bool EnviarPrecoKg(double aValor, int aMillisecTimeOut);
    // The one place a model says what its frame is: the interpretation and
    // the frame check both come from it, so a reply is a frame exactly when
    // it is read as one. A reply given as the scale sent it, or with the
    // control bytes around it trimmed (as a terminal hands it over). A
    // terminal that forwards its scale's bytes as they come tells the
    // scale's frame from a key by this; a key text is a frame only where it
    // is exactly such a frame (the base at positions 1 and 5: any number of
    // five characters). The base: the field at PosIni and PosFim, five
    // characters of it at least (all of a shorter one), and the reply
    // ending within it.
    virtual TRUDuBALLeitura LerQuadro(const std::string& aResposta) const;
    bool QuadroProprio(const std::string& aResposta) const { return LerQuadro(aResposta).quadro; }
    // The shapes of the model's frames, as patterns of their bytes as its
    // scales send them (the syntax of devices_detail::Molde): each layout
    // from its first byte to its line end, tight enough that a key is no
    // start of one unless it could be. The base: the field at PosIni and
    // PosFim (none while they say nothing).
    virtual std::vector<std::string> Moldes() const;
    // Whether bytes are the start of one of the model's frames, the rest
    // still to come (a whole frame is one too), or whole frames that came
    // together followed by such a start: what a terminal gathers while its
    // scale's frame arrives in pieces. A reply that is no such start can
    // be no frame of the model however its rest may come.
    bool InicioDeQuadro(const std::string& aBytes) const;

    const std::string& ModeloStr() const { return fpModeloStr; }
    bool Ativo() const { return fAtivo; }
    void SetAtivo(bool Value) { Value ? Ativar() : Desativar(); }
    const std::string& ArqLOG() const { return fArqLOG; }
    void SetArqLOG(const std::string& Value) { fArqLOG = Value; }
    const TRUDuGravarLog& OnGravarLog() const { return fOnGravarLog; }
    void SetOnGravarLog(TRUDuGravarLog Value) { fOnGravarLog = std::move(Value); }
    int PosIni() const { return fPosIni; }
    void SetPosIni(int Value) { fPosIni = Value; }
    int PosFim() const { return fPosFim; }
    void SetPosFim(int Value) { fPosFim = Value; }
    // Whether the driver's constructor chose its own reply positions, which
    // a change of model then keeps.
    bool PosicoesProprias() const { return fPosicoesProprias; }
    const std::string& UltimaResposta() const { return fpUltimaResposta; }
    double UltimoPesoLido() const { return fpUltimoPesoLido; }

protected:
    void GravarLog(const std::string& AString, bool Traduz = false, bool AdicionaTempo = true);
    // Logs " - hh:nn:ss:zzz TX -> " + request (when Logar), clears the
    // input (when Limpar) and sends.
    void EnviarRequisicao(const std::string& aRequisicao, bool Logar = true, bool Limpar = true);
    // The closing line of a read: 14 blanks, the weight and the reply.
    void LogarResultado(const std::string& Separador, const std::string& Resposta,
                        const std::string& Extra = {});
    static std::string Hora();
    // The driver's interpretation, kept to a weight below a million or a
    // failure code (what every read stores in UltimoPesoLido).
    double Interpretar(const std::string& aResposta);

    TRUDuDevice* fpDevice;
    std::string fpModeloStr = "Generica";
    double fpUltimoPesoLido = 0;
    std::string fpUltimaResposta;
    bool fPosicoesProprias = false;

private:
    // The patterns of Moldes, compiled once for as long as they stay the
    // same (the base's follow its positions).
    struct MoldesCompilados;
    mutable std::unique_ptr<MoldesCompilados> fMoldes;
    bool fAtivo = false;
    TRUDuGravarLog fOnGravarLog;
    std::string fArqLOG;
    int fPosIni = 0;
    int fPosFim = 0;
};

// The scale component.
//
// It owns its device (port, time-out, serial settings) and exactly one
// driver, chosen by Modelo. The terminal connections each keep an unowned
// scale whose device port is "DLL": its request leaves through the send
// callback and the reply comes back through InterpretarRepostaPeso.
//
// Raises Exception with the component's texts ("Não é possível mudar o
// Modelo com RUDuBAL Ativo", ...) and the device's errors on activation.
// Life cycle: created inactive with the base driver and the device on
// "COM1", 1 s; the destructor deactivates. Main thread only; reads block the
// caller for up to their time-out.
class TRUDuBAL : public TRUDuComponent {
public:
    explicit TRUDuBAL(TComponent* AOwner = nullptr);
    ~TRUDuBAL() override;
    const char* ClassName() const noexcept override { return "TRUDuBAL"; }
    TRUDuBAL(const TRUDuBAL&) = delete;
    TRUDuBAL& operator=(const TRUDuBAL&) = delete;

    void Ativar();
    void Desativar();
    bool Ativo() const { return fsAtivo; }
    void SetAtivo(bool Value) { Value ? Ativar() : Desativar(); }

    TRUDuBALModelo Modelo() const { return fsModelo; }
    void SetModelo(TRUDuBALModelo Value);
    std::string ModeloStr() const { return fsBAL->ModeloStr(); }
    TRUDuBALClass& BAL() { return *fsBAL; }
    TRUDuDevice& Device() { return *fsDevice; }

    std::string Porta() const { return fsDevice->Porta(); }
    void SetPorta(const std::string& Value) { fsDevice->SetPorta(Value); }
    const std::string& ArqLOG() const { return fsBAL->ArqLOG(); }
    void SetArqLOG(const std::string& Value) { fsBAL->SetArqLOG(Value); }
    const TRUDuGravarLog& OnGravarLog() const { return fsBAL->OnGravarLog(); }
    void SetOnGravarLog(TRUDuGravarLog Value) { fsBAL->SetOnGravarLog(std::move(Value)); }
    // The current driver's reply positions. What is set here is also the
    // component's own setting: a driver with positions of its own
    // (Libratek) shows its own while selected, and the next model gets the
    // setting back.
    int PosIni() const { return fsBAL->PosIni(); }
    void SetPosIni(int Value) {
        fsPosIni = Value;
        fsBAL->SetPosIni(Value);
    }
    int PosFim() const { return fsBAL->PosFim(); }
    void SetPosFim(int Value) {
        fsPosFim = Value;
        fsBAL->SetPosFim(Value);
    }
    const std::string& UltimaResposta() const { return fsBAL->UltimaResposta(); }
    double UltimoPesoLido() const { return fsBAL->UltimoPesoLido(); }

    // A complete synchronous reading: activates when needed, asks, reads,
    // calls OnLePeso and restores the active state.
    double LePeso(int MillisecTimeOut);
    // The driver's request, written to the device (active or not).
    void SolicitarPeso();
    virtual double InterpretarRepostaPeso(const std::string& aResposta);
    // Whether the current driver reads a reply as a frame of its own, and
    // whether bytes are the start of one (see TRUDuBALClass).
    bool QuadroProprio(const std::string& aResposta) const { return fsBAL->QuadroProprio(aResposta); }
    bool InicioDeQuadro(const std::string& aBytes) const { return fsBAL->InicioDeQuadro(aBytes); }
    bool EnviarPrecoKg(double aValor, int aMillisecTimeOut);

    // ---- monitoring: while active, pending bytes are read every Intervalo
    int Intervalo() const { return fsIntervalo; }
    void SetIntervalo(int Value);
    bool MonitorarBalanca() const { return fsMonitorarBalanca; }
    void SetMonitorarBalanca(bool Value);
    bool TimerAtivo() const { return fsTimerAtivo; }
    TRUDuBALLePeso OnLePeso;
    // One tick of the monitoring timer (also called by the timer).
    void LeSerial();

private:
    void AplicarTimer();

    std::unique_ptr<TRUDuDevice> fsDevice;
    bool fsAtivo = false;
    TRUDuBALModelo fsModelo = balNenhum;
    std::unique_ptr<TRUDuBALClass> fsBAL;
    int fsPosIni = 0, fsPosFim = 0; // the positions set on the component
    bool fsMonitorarBalanca = false;
    int fsIntervalo = 200;
    bool fsTimerAtivo = false;
    std::unique_ptr<TRUDuThreadTimer> fsTimer;
};
