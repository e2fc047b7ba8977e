// USB devices of the device facade.
#pragma once

#include <string>

#include "devices/RUDuDevice.h"

// Not yet able to open a device: Conectar raises a clear error, and the
// listing finds nothing.
class TRUDuDeviceWinUSB : public TRUDuDeviceClass {
public:
    using TRUDuDeviceClass::TRUDuDeviceClass;
    const char* ClassName() const override { return "TRUDuDeviceWinUSB"; }

    void Conectar(const std::string& APorta, int ATimeOutMilissegundos) override;
    void AcharPortasUSB(TStrings&) {}
    void SetArqLOG(const std::string& Value) { fsArqLOG = Value; }
    void DetectarTipoEProtocolo(const std::string&, std::string&, int&) {}

private:
    std::string fsArqLOG;
};
