// USB devices of the device facade.
#include "devices/RUDuDeviceUSB.h"

void TRUDuDeviceWinUSB::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    TRUDuDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    DoException(Exception("Dispositivo USB [" + APorta + "] não disponível nesta plataforma"));
}
