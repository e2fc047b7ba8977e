// Device facade: one object through which drivers reach a piece of
// equipment on a serial port, TCP, a file or parallel port, a print queue,
// the caller's callbacks, USB or Bluetooth, chosen by a port string.
//
// Where the classes of this folder live:
//   RUDuBAL.h              TRUDuBALClass, TRUDuBAL
//   RUDuBALModelos.h       TRUDuBALSelfCheckout, TRUDuBALToledo, TRUDuBALMagellan, TRUDuBALUranoUDC,
//                          TRUDuBALSiciliano, ...
//   RUDuDevice.h           TRUDuDeviceClass, TRUDuDevice
//   RUDuDeviceBlueTooth.h  TRUDuDeviceBlueTooth
//   RUDuDeviceHook.h       TRUDuDeviceHook, TRUDuDeviceRaw
//   RUDuDeviceLPT.h        TRUDuDeviceLPT
//   RUDuDeviceSerial.h     TRUDuDeviceSerial
//   RUDuDeviceTCP.h        TRUDuDeviceTCP
//   RUDuDeviceUSB.h        TRUDuUSBIDDataBase, TRUDuUSBWinDevice, TRUDuUSBWinDeviceList,
//                          TRUDuUSBWinDeviceAPI, TRUDuDeviceWinUSB
// The blocking TCP and serial sockets are in sockets/, the component base in components/.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "terminals/components/RUDuComponent.h"
#include "terminals/sockets/BlockSerial.h"

class TStrings;
class TRUDuDevice;
class TRUDuDeviceSerial;
class TRUDuDeviceTCP;
class TRUDuDeviceLPT;
class TRUDuDeviceHook;
class TRUDuDeviceRaw;
class TRUDuDeviceWinUSB;
class TRUDuDeviceBlueTooth;
class TTCPBlockSocket;

enum TRUDuDeviceType : uint8_t {
    dtNenhum = 0,
    dtFile = 1,
    dtSerial = 2,
    dtParallel = 3,
    dtTCP = 4,
    dtRawPrinter = 5,
    dtHook = 6,
    dtUSB = 7,
    dtBlueTooth = 8,
};
// "dtNenhum", "dtSerial", ...
const char* RUDuDeviceTypeName(TRUDuDeviceType Value);

enum TRUDuUSBHardwareType : uint8_t { htUnknown = 0, htPOSPrinter = 1, htLabelPrinter = 2, htFiscal = 3 };

enum TRUDuSerialParity : uint8_t { pNone = 0, pOdd = 1, pEven = 2, pMark = 3, pSpace = 4 };
enum TRUDuSerialStop : uint8_t { s1 = 0, s1eMeio = 1, s2 = 2 };
enum TRUDuHandShake : uint8_t { hsNenhum = 0, hsXON_XOFF = 1, hsRTS_CTS = 2, hsDTR_DSR = 3 };

using TRUDuDeviceHookAtivar = std::function<void(const std::string& APort, const std::string& Params)>;
using TRUDuDeviceHookDesativar = std::function<void(const std::string& APort)>;
using TRUDuDeviceHookEnviaString = std::function<void(const std::string& cmd)>;
using TRUDuDeviceHookLeString = std::function<void(int NumBytes, int ATimeOut, std::string& Retorno)>;

// The transport interface: one object per transport kind, owned by the
// facade. The base does nothing (reads return nothing, EmLinha is true).
// Every override of Conectar and Desconectar calls the base first, which
// logs and remembers the port.
class TRUDuDeviceClass {
public:
    // Raises "Dono de TRUDuDeviceClass deve ser TRUDuDevice" without an owner.
    explicit TRUDuDeviceClass(TRUDuDevice* AOwner);
    virtual ~TRUDuDeviceClass();
    TRUDuDeviceClass(const TRUDuDeviceClass&) = delete;
    TRUDuDeviceClass& operator=(const TRUDuDeviceClass&) = delete;
    virtual const char* ClassName() const { return "TRUDuDeviceClass"; }

    virtual int GetMaxSendBandwidth() { return 0; }
    virtual int GetTimeOutMilissegundos() { return 100; }
    virtual void SetMaxSendBandwidth(int) {}
    virtual void SetTimeOutMilissegundos(int) {}
    virtual bool PedirPermissoes() { return true; }
    virtual void Conectar(const std::string& APorta, int ATimeOutMilissegundos);
    virtual void Desconectar(bool IgnorarErros = true);
    virtual bool EmLinha(int) { return true; }
    virtual int BytesParaLer() { return 0; }
    virtual void EnviaString(const std::string&) {}
    virtual void EnviaByte(uint8_t AByte);
    virtual std::string LeString(int ATimeOutMilissegundos, int NumBytes, const std::string& Terminador);
    virtual uint8_t LeByte(int ATimeOutMilissegundos);
    virtual void Limpar();

    TRUDuDevice& Owner() const { return *fpOwner; }
    const std::string& Porta() const { return fpPorta; }

protected:
    void GravaLog(const std::string& AString, bool Traduz = false);
    [[noreturn]] void DoException(const Exception& E);

    TRUDuDevice* fpOwner;
    std::string fpPorta;
};

// The device facade.
//
// A port string selects the transport (DeduzirTipoPorta); every call goes
// to the current transport, also while the device is inactive, where the
// transport's own state decides (the hook transport calls its callbacks
// unopened). The serial parameters live in the serial transport whatever
// the current type, so they can be set before the port is known.
//
// Raises Exception with the facade's texts ("Porta não definida", ...),
// logged first through DoException; the transports' port errors
// (ESerialError, ESocketError, stream errors) pass through. Life cycle: the
// constructor makes the eight transports, inactive, type dtNenhum, 3000 ms;
// the destructor frees them without Desativar (each closes its own handle).
// One thread at a time.
class TRUDuDevice : public TRUDuComponent {
public:
    explicit TRUDuDevice(TComponent* AOwner = nullptr);
    ~TRUDuDevice() override;
    const char* ClassName() const noexcept override { return "TRUDuDevice"; }

    void SetDefaultValues();
    void Ativar();
    void Desativar();
    bool Ativo() const { return fsAtivo; }
    void SetAtivo(bool Value) { Value ? Ativar() : Desativar(); }

    const std::string& Porta() const { return fsPorta; }
    void SetPorta(const std::string& Value);
    TRUDuDeviceType DeviceType() const { return fsDeviceType; }
    void SetDeviceType(TRUDuDeviceType Value);
    TRUDuDeviceType DeduzirTipoPorta(const std::string& APorta);

    int TimeOut() const;
    void SetTimeOut(int Value);
    int TimeOutMilissegundos() const { return fsTimeOutMilissegundos; }
    void SetTimeOutMilissegundos(int Value);

    // Copies the serial and chunk settings and the callbacks of another
    // device (not its port, time-out, log file or document name).
    void Assign(const TRUDuDevice& Source);
    // The same through the base: another device is copied as above.
    void Assign(const TPersistent* Source) override;

    // ---- traffic (time-outs in ms; below 1: the device's time-out)
    void EnviaString(const std::string& AString);
    void EnviaByte(uint8_t AByte);
    std::string LeString(int ATimeOutMilissegundos = 0, int NumBytes = 0, const std::string& Terminador = {});
    uint8_t LeByte(int ATimeOutMilissegundos = 0);
    int BytesParaLer();
    void Limpar();
    // Whether the equipment is ready, waiting up to ATimeOutSegundos.
    bool EmLinha(int ATimeOutSegundos = 1);
    void ImprimePos(int Linha, int Coluna, const std::string& AString);
    void Eject();
    std::pair<int, int> PosImp() const { return fsPosImp; }

    // ---- serial parameters (kept by the serial transport)
    int Baud() const;
    void SetBaud(int Value);
    int Data() const;
    void SetData(int Value);
    TRUDuSerialParity Parity() const;
    void SetParity(TRUDuSerialParity Value);
    TRUDuSerialStop Stop() const;
    void SetStop(TRUDuSerialStop Value);
    TRUDuHandShake HandShake() const;
    void SetHandShake(TRUDuHandShake Value);
    bool SoftFlow() const;
    void SetSoftFlow(bool Value);
    bool HardFlow() const;
    void SetHardFlow(bool Value);
    std::string ParamsString();
    void SetParamsString(const std::string& Value);
    std::string DeviceToString(bool OnlyException = false);
    THookSerialStatus OnStatus() const;
    void SetOnStatus(THookSerialStatus Value);

    int MaxBandwidth();
    void SetMaxBandwidth(int Value);
    int SendBytesCount() const { return fsSendBytesCount; }
    void SetSendBytesCount(int Value) { fsSendBytesCount = Value; }
    int SendBytesInterval() const { return fsSendBytesInterval; }
    void SetSendBytesInterval(int Value) { fsSendBytesInterval = Value; }
    bool ProcessMessages() const { return fProcessMessages; }
    void SetProcessMessages(bool Value) { fProcessMessages = Value; }
    std::string NomeDocumento();
    void SetNomeDocumento(const std::string& Value);

    // ---- callbacks of the hook transport ("DLL")
    const TRUDuDeviceHookAtivar& HookAtivar() const;
    void SetHookAtivar(TRUDuDeviceHookAtivar Value);
    const TRUDuDeviceHookDesativar& HookDesativar() const;
    void SetHookDesativar(TRUDuDeviceHookDesativar Value);
    const TRUDuDeviceHookEnviaString& HookEnviaString() const;
    void SetHookEnviaString(TRUDuDeviceHookEnviaString Value);
    const TRUDuDeviceHookLeString& HookLeString() const;
    void SetHookLeString(TRUDuDeviceHookLeString Value);

    // ---- the transports
    TBlockSerial& Serial();
    TTCPBlockSocket& Socket();
    TRUDuDeviceSerial& DeviceSerial() { return *fsDeviceSerial; }
    TRUDuDeviceTCP& DeviceTCP() { return *fsDeviceTCP; }
    TRUDuDeviceLPT& DeviceLPT() { return *fsDeviceLPT; }
    TRUDuDeviceHook& DeviceHook() { return *fsDeviceHook; }
    TRUDuDeviceRaw& DeviceRaw() { return *fsDeviceRaw; }
    TRUDuDeviceWinUSB& WinUSB() { return *fsDeviceWinUSB; }
    TRUDuDeviceBlueTooth& BlueTooth() { return *fsDeviceBlueTooth; }
    TRUDuDeviceClass& DeviceAtivo() { return *fsDeviceAtivo; }

    bool IsSerialPort() const { return fsDeviceType == dtSerial; }
    bool IsParallelPort() const { return fsDeviceType == dtParallel; }
    bool IsTCPPort() const { return fsDeviceType == dtTCP; }
    bool IsRawPort() const { return fsDeviceType == dtRawPrinter; }
    bool IsTXTFilePort() const { return fsDeviceType == dtFile; }
    bool IsDLLPort() const { return fsDeviceType == dtHook; }
    bool IsUSBPort() const { return fsDeviceType == dtUSB; }

    // Appends the USB devices, the serial ports, the print queues and the
    // Bluetooth devices.
    void AcharPortas(TStrings& AStringList);
    bool PedirPermissoes();
    bool PedirPermissoesBlueTooth();
    void DetectarTipoEProtocoloDispositivoUSB(TRUDuUSBHardwareType& TipoHardware, int& ProtocoloRUDu);

    // ---- log
    const std::string& ArqLOG() const { return fsArqLOG; }
    void SetArqLOG(const std::string& Value);
    bool TemArqLog() const { return !fsArqLOG.empty(); }
    void GravaLog(const std::string& AString, bool Traduz = false);
    // Logs the exception's class name and message, then raises it.
    template <class E> [[noreturn]] void DoException(const E& e) {
        LogException(e);
        throw e;
    }
    void LogException(const Exception& E);

private:
    TRUDuDeviceClass* fsDeviceAtivo = nullptr;
    std::unique_ptr<TRUDuDeviceClass> fsDeviceNenhum;
    std::unique_ptr<TRUDuDeviceSerial> fsDeviceSerial;
    std::unique_ptr<TRUDuDeviceTCP> fsDeviceTCP;
    std::unique_ptr<TRUDuDeviceLPT> fsDeviceLPT;
    std::unique_ptr<TRUDuDeviceHook> fsDeviceHook;
    std::unique_ptr<TRUDuDeviceRaw> fsDeviceRaw;
    std::unique_ptr<TRUDuDeviceWinUSB> fsDeviceWinUSB;
    std::unique_ptr<TRUDuDeviceBlueTooth> fsDeviceBlueTooth;
    std::pair<int, int> fsPosImp{0, 0};
    std::string fsPorta;
    std::string fsNomeDocumento;
    TRUDuDeviceType fsDeviceType = dtNenhum;
    int fsTimeOutMilissegundos = 3000;
    bool fsAtivo = false;
    int fsSendBytesCount = 0;
    int fsSendBytesInterval = 0;
    bool fProcessMessages = true;
    std::string fsArqLOG;
};
