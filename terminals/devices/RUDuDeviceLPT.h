// Parallel-port and file transport: every send opens the target (a file,
// /dev/lp0, "LPT1" ...), writes the bytes as they are and closes it again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

#include "terminals/devices/RUDuDevice.h"

// Port names: "FILE:" + path or a path (written as given), "x.txt", and
// "LPTn" for the n-th parallel port (/dev/lp(n-1)); /dev/lp* and
// /dev/usb/lp* as given. Activating a file port empties its file; each send
// appends. With UsarThread a send runs on a thread of its own while the
// caller waits, giving up when no piece went out within the transport's
// time-out. Raises stream errors (EFOpenError, EWriteError) or Exception
// with the transport's texts, through the owner's DoException. One thread
// at a time (the sending thread only while its caller waits).
class TRUDuDeviceLPT : public TRUDuDeviceClass {
public:
    using TRUDuDeviceClass::TRUDuDeviceClass;
    ~TRUDuDeviceLPT() override;
    const char* ClassName() const override { return "TRUDuDeviceLPT"; }

    void Conectar(const std::string& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    void EnviaString(const std::string& AString) override;

    static std::string ObterNomeArquivo(const std::string& APorta);
    bool UsarStream = false;
    bool UsarThread = false;
    // The time without progress a threaded send waits before giving up.
    int TimeOutThread = 100;

    // Opens, writes and closes the target (the sending thread's step too).
    void EnviarStringNormal(const std::string& AString);

private:
    void AbrirArquivo();
    void EnviarDados(const std::string& AString);
    void FecharArquivo();
    void EnviarStringThread(const std::string& AString);
    // The threaded send's step: one piece, opened and written without ever
    // blocking, until it is out or AParar is set; AEnviados counts bytes.
    void EnviarPedacoSemBloquear(const std::string& APedaco, const std::atomic<bool>& AParar,
                                 std::atomic<size_t>& AEnviados);

    std::FILE* fsArq = nullptr;
};
