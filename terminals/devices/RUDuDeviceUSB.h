// USB devices of the device facade: enumeration from the device tree, the
// vendor and product id table and raw I/O through the device node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminals/devices/RUDuBAL.h"
#include "terminals/devices/RUDuDevice.h"

class TMemIniFile;

// The id table: "RUDuUSBID.ini" beside the executable, or the built-in
// copy. Loaded on the first lookup. Raises Exception for ids that are not
// hexadecimal ("%S inválido [%s]") and for a missing file given by name.
class TRUDuUSBIDDataBase {
public:
    explicit TRUDuUSBIDDataBase(const std::string& ADataBaseFileName = {});
    ~TRUDuUSBIDDataBase();
    void Clear();
    bool Load();
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value);
    bool FindDeviceByID(const std::string& AVendorID, const std::string& AProductID, std::string& AVendorName,
                        std::string& AProductModel, int& ARUDuProtocol, TRUDuUSBHardwareType& ADeviceKind);

private:
    std::unique_ptr<TMemIniFile> FIni;
    std::string FFileName;
    bool FLoaded = false;
};

class TRUDuUSBWinDeviceList;

// One device found.
class TRUDuUSBWinDevice {
public:
    TRUDuUSBWinDevice(TRUDuUSBWinDeviceList* AOwner, const std::string& AVendorID,
                      const std::string& AProductID);

    TRUDuUSBHardwareType DeviceKind();
    std::string DeviceRUDuName();
    std::string DeviceName();
    std::string VendorName();
    std::string ProductModel();
    int RUDuProtocol();
    const std::string& VendorID() const { return FVendorID; }
    const std::string& ProductID() const { return FProductID; }

    std::string DeviceInterface;
    std::string USBPort;
    std::string FrendlyName;
    std::string HardwareID;
    std::string ClassGUID;
    std::string GUID;

private:
    void LoadDescriptions();
    TRUDuUSBWinDeviceList* FOwner;
    std::string FVendorID, FProductID, FVendorName, FProductModel;
    int FRUDuProtocol = 0;
    TRUDuUSBHardwareType FDeviceKind = htUnknown;
    bool FDescriptionsLoaded = false;
};

class TRUDuUSBWinDeviceList {
public:
    explicit TRUDuUSBWinDeviceList(const std::string& ADataBaseFileName = {});
    TRUDuUSBWinDevice* New(const std::string& AVendorID, const std::string& AProductID);
    int Count() const { return static_cast<int>(FItems.size()); }
    TRUDuUSBWinDevice* Items(int i) const { return FItems.at(static_cast<size_t>(i)).get(); }
    void Delete(int i) { FItems.erase(FItems.begin() + i); }
    void Clear() { FItems.clear(); }
    int FindDeviceByGUID(const std::string& AGUID) const;
    int FindDeviceByDescription(const std::string& ADeviceName) const;
    TRUDuUSBIDDataBase& Database() { return FDataBase; }

private:
    std::vector<std::unique_ptr<TRUDuUSBWinDevice>> FItems;
    TRUDuUSBIDDataBase FDataBase;
};

// Enumeration and raw I/O of USB devices. Printers (interface class 7) and
// serial adapters are found with their nodes; known devices are those the
// id table names. Raises Exception with the USB layer's texts. One thread.
class TRUDuUSBWinDeviceAPI {
public:
    TRUDuUSBWinDeviceAPI();
    ~TRUDuUSBWinDeviceAPI();

    int FindUSBPrinters(TRUDuUSBWinDeviceList* ADeviceList = nullptr);
    int FindUSBKnownDevices(TRUDuUSBWinDeviceList* ADeviceList = nullptr);
    void Connect(const std::string& AInterfaceName);
    void Close();
    void Purge();
    int SendData(const std::string& AData, int ATimeout = 0);
    std::string ReceiveNumBytes(int BytesToRead, int ATimeout = 0);
    std::string ReceiveTerminated(const std::string& ATerminator, int ATimeOut = 0);
    std::string ReceivePacket(int ATimeOut = 0);

    TRUDuUSBWinDeviceList& DeviceList() { return FDeviceList; }
    int DeviceIndex() const { return FDeviceIndex; }
    void SetDeviceIndex(int Value);
    bool Active() const { return FUSBHandle >= 0; }
    const std::string& InterfaceName() const { return FInterfaceName; }
    int TimeOut = 1000;
    TRUDuUSBHardwareType HardwareType = htUnknown;
    std::string LogFile;
    TRUDuGravarLog OnLog;

private:
    void DoLog(const std::string& AMessage, bool Translate = false);
    TRUDuUSBWinDeviceList FDeviceList;
    int FUSBHandle = -1;
    std::string FInterfaceName;
    int FDeviceIndex = -1;
    std::string FInternalBuffer;
};

// "(COM3)" or "(/dev/ttyUSB0)" in a device name gives its serial line.
std::string FindCOMPortInDeviceName(const std::string& AName);
std::string DeviceNameWithoutCOMPort(const std::string& AName);

class TRUDuDeviceWinUSB : public TRUDuDeviceClass {
public:
    explicit TRUDuDeviceWinUSB(TRUDuDevice* AOwner);
    ~TRUDuDeviceWinUSB() override;
    const char* ClassName() const override { return "TRUDuDeviceWinUSB"; }

    int GetTimeOutMilissegundos() override { return fsWinUSB->TimeOut; }
    void SetTimeOutMilissegundos(int Value) override { fsWinUSB->TimeOut = Value; }
    void Conectar(const std::string& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    void EnviaString(const std::string& AString) override;
    std::string LeString(int ATimeOutMilissegundos, int NumBytes, const std::string& Terminador) override;
    void Limpar() override;

    void AcharPortasUSB(TStrings& AStringList);
    void SetArqLOG(const std::string& Value) { fsWinUSB->LogFile = Value; }
    void DetectarTipoEProtocolo(const std::string& APorta, TRUDuUSBHardwareType& TipoHardware,
                                int& ProtocoloRUDu);
    TRUDuUSBWinDeviceAPI& WinUSB() { return *fsWinUSB; }

private:
    std::unique_ptr<TRUDuUSBWinDeviceAPI> fsWinUSB;
};
