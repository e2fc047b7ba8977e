// Bluetooth serial links of the device facade: "BTH:" + the name (or its
// first letters) of a paired device, reached over RFCOMM on the channel its
// serial port profile names through service discovery.
#pragma once

#include <string>

#include "platform/Bluetooth.h"
#include "terminals/devices/RUDuDevice.h"

constexpr int BLUETOOTH_TIMEOUT = 5000;
constexpr int BLUETOOTH_BPS = 9600;
constexpr int BLUETOOTH_RETRIES = 5;
// The serial port profile's channel most devices offer: tried when service
// discovery cannot tell (no adapter, no answer, no such service).
constexpr int BLUETOOTH_RFCOMM_CHANNEL = 1;

// Sends are paced to a 9600-baud line behind the radio and retried after
// reconnecting when the link fails. Raises Exception with the transport's
// texts through the owner's DoException: no adapter, no such paired
// device, no connection, and a send without an open link. One thread.
class TRUDuDeviceBlueTooth : public TRUDuDeviceClass {
public:
    using TRUDuDeviceClass::TRUDuDeviceClass;
    ~TRUDuDeviceBlueTooth() override;
    const char* ClassName() const override { return "TRUDuDeviceBlueTooth"; }

    int GetTimeOutMilissegundos() override { return fsTimeOut; }
    void SetTimeOutMilissegundos(int Value) override { fsTimeOut = Value; }
    bool PedirPermissoes() override;
    void Conectar(const std::string& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    void EnviaString(const std::string& AString) override;
    std::string LeString(int ATimeOutMilissegundos, int NumBytes, const std::string& Terminador) override;

    void AcharPortasBlueTooth(TStrings& AStringList, bool TodasPortas);
    static bool IsPrinterDevice(const platform::BluetoothDevice& d) {
        return (d.deviceClass & 0x600) == 0x600;
    }
    const platform::BluetoothDevice& BlueToothDevice() const { return fsBlueToothDevice; }
    bool Conectado() const { return fsSocket >= 0; }

private:
    void AtivarBlueTooth();
    void ConectarSocket();
    void FecharSocket();
    void ReconectarSocket();
    std::string GetDeviceName() const;
    std::string ReceiveNumBytes(int BytesToRead, int ATimeout);
    std::string ReceiveTerminated(const std::string& ATerminator, int ATimeOut);
    std::string ReceivePacket(int ATimeOut);

    int fsSocket = -1;
    platform::BluetoothDevice fsBlueToothDevice;
    bool fsTemDevice = false;
    std::string fsInternalBuffer;
    bool fsTemPermissao = false;
    int fsTimeOut = BLUETOOTH_TIMEOUT;
};
