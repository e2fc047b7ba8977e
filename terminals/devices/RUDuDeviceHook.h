// Transports without a port of their own: the caller's callbacks ("DLL")
// and raw jobs on a print queue.
#pragma once

#include <string>

#include "terminals/devices/RUDuDevice.h"

// Hands every open, close, send and read to the owner's callbacks. Works
// unopened: the terminal connections only set the send callback. A missing
// callback makes its operation do nothing (reads return nothing).
class TRUDuDeviceHook : public TRUDuDeviceClass {
public:
    using TRUDuDeviceClass::TRUDuDeviceClass;
    const char* ClassName() const override { return "TRUDuDeviceHook"; }

    void Conectar(const std::string& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    void EnviaString(const std::string& AString) override;
    // Calls HookLeString until NumBytes (at least 1) arrived, a piece ends
    // with the terminator (cut off) or the time-out passed; a callback
    // that has nothing is asked again after a short pause.
    std::string LeString(int ATimeOutMilissegundos, int NumBytes, const std::string& Terminador) override;

    TRUDuDeviceHookAtivar HookAtivar;
    TRUDuDeviceHookDesativar HookDesativar;
    TRUDuDeviceHookEnviaString HookEnviaString;
    TRUDuDeviceHookLeString HookLeString;
};

// One raw print job per send, on the print queue the port names: "*" or
// "RAW:*" the default queue, "RAW:" + name or a queue's bare name. Raises
// "Impressora não encontrada [%s]" for a queue that does not exist (at
// Conectar and at every job) and the spooler's own failure text when a job
// is refused.
class TRUDuDeviceRaw : public TRUDuDeviceClass {
public:
    using TRUDuDeviceClass::TRUDuDeviceClass;
    const char* ClassName() const override { return "TRUDuDeviceRaw"; }

    void Conectar(const std::string& APorta, int ATimeOutMilissegundos) override;
    void EnviaString(const std::string& AString) override;

    void AcharPortasRAW(TStrings& AStringList);
    // Position of the queue in the list (case-insensitive), or -1.
    static int GetLabelPrinterIndex(const std::string& APrinterName);
    int GetPrinterIndex();
    std::string GetNomeDocumento();
};
