// Bluetooth serial links of the device facade.
#pragma once

#include <string>

#include "devices/RUDuDevice.h"

// Not yet able to open a link: Conectar raises a clear error, and the
// listing finds nothing.
class TRUDuDeviceBlueTooth : public TRUDuDeviceClass {
public:
    using TRUDuDeviceClass::TRUDuDeviceClass;
    const char* ClassName() const override { return "TRUDuDeviceBlueTooth"; }

    void Conectar(const std::string& APorta, int ATimeOutMilissegundos) override;
    void AcharPortasBlueTooth(TStrings&, bool) {}
};
