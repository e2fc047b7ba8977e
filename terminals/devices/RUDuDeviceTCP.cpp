// TCP client transport.
#include "terminals/devices/RUDuDeviceTCP.h"

#include <algorithm>

#include "platform/Threads.h"
#include "terminals/sockets/blocksock.h"

// Connects to a network device through one TTCPBlockSocket, which is told to raise its errors as
// exceptions. Conectar splits the port text into host and port, drops any earlier connection,
// connects and purges; sending then cuts the text into pieces as the owner's settings ask. The
// socket lives as long as this object, so a reconnection uses the same one.
TRUDuDeviceTCP::TRUDuDeviceTCP(TRUDuDevice* AOwner)
    : TRUDuDeviceClass(AOwner), fsSocket(std::make_unique<TTCPBlockSocket>()) {
    fsSocket->SetRaiseExcept(true);
}

// Defined here, where blocksock.h is included, because unique_ptr needs the complete socket type
// to delete it.
TRUDuDeviceTCP::~TRUDuDeviceTCP() = default;

int TRUDuDeviceTCP::GetMaxSendBandwidth() {
    return fsSocket->MaxSendBandwidth();
}
void TRUDuDeviceTCP::SetMaxSendBandwidth(int Value) {
    fsSocket->SetMaxSendBandwidth(Value);
}
int TRUDuDeviceTCP::GetTimeOutMilissegundos() {
    return fsSocket->ConnectionTimeout();
}
void TRUDuDeviceTCP::SetTimeOutMilissegundos(int Value) {
    fsSocket->SetConnectionTimeout(Value);
}

void TRUDuDeviceTCP::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    TRUDuDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    // Skips the four characters of "TCP:". "TCP:printer:9101" gives host "printer" and port
    // "9101", and "TCP:printer" gets port "9100". A text of four characters or fewer leaves the
    // host empty.
    const std::string rest = APorta.size() > 4 ? APorta.substr(4, 255) : std::string();
    const auto colon = rest.find(':');
    fsIP = colon == std::string::npos ? rest : rest.substr(0, colon);
    // Five characters hold the highest port, 65535; the rest is cut off.
    fsPorta = colon == std::string::npos ? std::string() : rest.substr(colon + 1, 5);
    if (fsPorta.empty()) fsPorta = "9100";
    Desconectar(true);
    GravaLog("  IP:" + fsIP + ", Porta:" + fsPorta + ")");
    fsSocket->SetConnectionTimeout(ATimeOutMilissegundos);
    fsSocket->Connect(fsIP, fsPorta);
    Limpar();
}

void TRUDuDeviceTCP::Desconectar(bool IgnorarErros) {
    TRUDuDeviceClass::Desconectar(IgnorarErros);
    const bool raise = fsSocket->RaiseExcept();
    // Silenced just for the close, then restored so that later sends and reads raise again.
    if (IgnorarErros) fsSocket->SetRaiseExcept(false);
    fsSocket->CloseSocket();
    fsSocket->SetRaiseExcept(raise);
}

int TRUDuDeviceTCP::BytesParaLer() {
    return fsSocket->WaitingDataEx();
}

void TRUDuDeviceTCP::EnviaString(const std::string& AString) {
    GravaLog("  TRUDuDeviceTCP.EnviaString");
    const int count = Owner().SendBytesCount();
    const size_t chunk = count > 0 ? static_cast<size_t>(count) : std::max<size_t>(AString.size(), 1);
    // The last substr is cut at the end of the text: 10 bytes with a count of 4 go as 4, 4 and 2.
    for (size_t pos = 0; pos < AString.size(); pos += chunk) {
        GravaLog("  BytesToSend:" + std::to_string(chunk));
        // A failed send raises and leaves the loop, so pos can move on by a whole chunk without
        // looking at a result.
        fsSocket->SendString(AString.substr(pos, chunk));
        const int interval = Owner().SendBytesInterval();
        if (interval > 0) {
            GravaLog("  Sleep(" + std::to_string(interval) + ")");
            platform::Sleep(interval);
        }
    }
}

void TRUDuDeviceTCP::EnviaByte(uint8_t AByte) {
    fsSocket->SendByte(AByte);
}

std::string TRUDuDeviceTCP::LeString(int ATimeOutMilissegundos, int NumBytes, const std::string& Terminador) {
    // The count wins over the terminator, as in the other transports.
    if (NumBytes > 0) return fsSocket->RecvBufferStr(NumBytes, ATimeOutMilissegundos);
    if (!Terminador.empty()) return fsSocket->RecvTerminated(ATimeOutMilissegundos, Terminador);
    return fsSocket->RecvPacket(ATimeOutMilissegundos);
}

uint8_t TRUDuDeviceTCP::LeByte(int ATimeOutMilissegundos) {
    return fsSocket->RecvByte(ATimeOutMilissegundos);
}

void TRUDuDeviceTCP::Limpar() {
    fsSocket->Purge();
}
