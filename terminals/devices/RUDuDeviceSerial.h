// Serial transport of the device facade: the serial parameters, their text
// form and the traffic through one TBlockSerial.
#pragma once

#include <memory>
#include <string>

#include "terminals/devices/RUDuDevice.h"
#include "terminals/sockets/BlockSerial.h"

// Keeps the parameters whatever transport is current (they are applied
// when the port opens and, for most setters, at once while it is open).
// Port errors come out as ESerialError ("Communication error %d: %s"),
// raised by the port itself; the transport's own checks go through the
// owner's DoException. One thread at a time.
class TRUDuDeviceSerial : public TRUDuDeviceClass {
public:
    explicit TRUDuDeviceSerial(TRUDuDevice* AOwner);
    ~TRUDuDeviceSerial() override;
    const char* ClassName() const override { return "TRUDuDeviceSerial"; }

    int GetMaxSendBandwidth() override { return fsSerial->MaxSendBandwidth; }
    void SetMaxSendBandwidth(int Value) override { fsSerial->MaxSendBandwidth = Value; }
    int GetTimeOutMilissegundos() override { return fsSerial->DeadlockTimeout; }
    void SetTimeOutMilissegundos(int Value) override { fsSerial->DeadlockTimeout = Value; }
    void Conectar(const std::string& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    bool EmLinha(int ATimeOutMilissegundos) override;
    int BytesParaLer() override;
    void EnviaString(const std::string& AString) override;
    void EnviaByte(uint8_t AByte) override;
    std::string LeString(int ATimeOutMilissegundos, int NumBytes, const std::string& Terminador) override;
    uint8_t LeByte(int ATimeOutMilissegundos) override;
    void Limpar() override;

    void ValoresPadroes();
    void ConfigurarSerial();
    std::string ParametrosSerial(bool ApenasExcecoes);
    std::string GetParamsString() { return ParametrosSerial(true); }
    void SetParamsString(const std::string& Value);
    // Appends the serial lines present ("COMn" for the UARTs 1 to
    // UltimaPorta, and the USB adapters by their device path).
    void AcharPortasSeriais(TStrings& AStringList, int UltimaPorta);

    int Baud() const { return fsBaud; }
    void SetBaud(int Value);
    int Data() const { return fsData; }
    void SetData(int Value);
    TRUDuSerialParity Parity() const;
    void SetParity(TRUDuSerialParity Value);
    TRUDuSerialStop Stop() const;
    void SetStop(TRUDuSerialStop Value);
    TRUDuHandShake HandShake() const { return fsHandShake; }
    void SetHandShake(TRUDuHandShake Value);
    bool HardFlow() const { return fsHardFlow; }
    void SetHardFlow(bool Value);
    bool SoftFlow() const { return fsSoftFlow; }
    void SetSoftFlow(bool Value);
    TBlockSerial& Serial() { return *fsSerial; }

private:
    std::unique_ptr<TBlockSerial> fsSerial;
    bool fsHardFlow = false;
    bool fsSoftFlow = false;
    TRUDuHandShake fsHandShake = hsNenhum;
    char fsParity = 'N';
    int fsData = 8;
    int fsBaud = 9600;
    int fsStop = 0;
};
