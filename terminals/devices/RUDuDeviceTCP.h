// TCP client transport: "TCP:host:port" (port 9100 when none is given).
#pragma once

#include <memory>
#include <string>

#include "terminals/devices/RUDuDevice.h"

// Socket failures (refused, time-out, unknown host) are the socket
// library's ESocketError, raised as they come. One thread at a time.
class TRUDuDeviceTCP : public TRUDuDeviceClass {
public:
    explicit TRUDuDeviceTCP(TRUDuDevice* AOwner);
    ~TRUDuDeviceTCP() override;
    const char* ClassName() const override { return "TRUDuDeviceTCP"; }

    int GetMaxSendBandwidth() override;
    void SetMaxSendBandwidth(int Value) override;
    int GetTimeOutMilissegundos() override;
    void SetTimeOutMilissegundos(int Value) override;
    void Conectar(const std::string& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    int BytesParaLer() override;
    void EnviaString(const std::string& AString) override;
    void EnviaByte(uint8_t AByte) override;
    std::string LeString(int ATimeOutMilissegundos, int NumBytes, const std::string& Terminador) override;
    uint8_t LeByte(int ATimeOutMilissegundos) override;
    void Limpar() override;

    TTCPBlockSocket& Socket() { return *fsSocket; }
    const std::string& IP() const { return fsIP; }
    const std::string& PortaTCP() const { return fsPorta; }

private:
    std::unique_ptr<TTCPBlockSocket> fsSocket;
    std::string fsIP;
    std::string fsPorta;
};
