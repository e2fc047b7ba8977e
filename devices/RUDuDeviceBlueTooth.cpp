// Bluetooth serial links of the device facade.
#include "devices/RUDuDeviceBlueTooth.h"

void TRUDuDeviceBlueTooth::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    TRUDuDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    DoException(Exception("Dispositivo Bluetooth [" + APorta + "] não disponível nesta plataforma"));
}
