// Scale component: the model selector and the operations a terminal
// connection needs to ask a scale for a weight through the terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "terminal/RUDuComponent.h"

// Scale model selector. 0 and 16 (and unknown values) use the generic driver.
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

// The model text a driver reports ("Generica", "Toledo", ...).
const char* RUDuBALModeloStr(TRUDuBALModelo aModelo);

// Send callback of the callback-hook transport ("DLL" port): receives the
// bytes the driver writes to the scale.
using TRUDuHookEnviaString = std::function<void(const std::string& aDados)>;

// The scale component. A driver chosen by `Modelo` builds the weight request
// and interprets the reply; the request leaves through the device named by
// `Porta` ("DLL": the send callback).
//
// Every operation the terminal component uses is virtual, so that the
// terminal library reaches a scale only through this interface and a
// connection creates its private scale with NewUnowned().
//
// Life cycle: no resources are held besides the callback. Raises Exception
// with the driver's texts. Main thread only.
class TRUDuBAL : public TRUDuComponent {
public:
    explicit TRUDuBAL(TComponent* AOwner = nullptr);
    ~TRUDuBAL() override;
    const char* ClassName() const noexcept override { return "TRUDuBAL"; }
    TRUDuBAL(const TRUDuBAL&) = delete;
    TRUDuBAL& operator=(const TRUDuBAL&) = delete;

    // A new scale of the same class, without an owner and with default
    // settings: the private scale of one terminal connection.
    virtual std::unique_ptr<TRUDuBAL> NewUnowned() const;

    virtual TRUDuBALModelo Modelo() const { return fsModelo; }
    virtual void SetModelo(TRUDuBALModelo Value);
    virtual std::string ModeloStr() const { return RUDuBALModeloStr(fsModelo); }

    virtual std::string Porta() const { return fsPorta; }
    virtual void SetPorta(const std::string& Value) { fsPorta = Value; }
    virtual void SetHookEnviaString(TRUDuHookEnviaString aHook) { fsHookEnviaString = std::move(aHook); }

    int PosIni() const { return fsPosIni; }
    void SetPosIni(int Value) { fsPosIni = Value; }
    int PosFim() const { return fsPosFim; }
    void SetPosFim(int Value) { fsPosFim = Value; }

    // Lets the driver write its weight request to the device.
    virtual void SolicitarPeso();
    // Turns a reply into kilograms or a negative failure code.
    virtual double InterpretarRepostaPeso(const std::string& aResposta);

protected:
    // The request bytes of the current model (ENQ for the generic driver).
    virtual std::string RequisicaoPeso() const;
    // Writes bytes through the device of `Porta`.
    void EnviarParaDispositivo(const std::string& aDados);

private:
    TRUDuBALModelo fsModelo = balNenhum;
    std::string fsPorta = "COM1";
    TRUDuHookEnviaString fsHookEnviaString;
    int fsPosIni = 0;
    int fsPosFim = 0;
};
