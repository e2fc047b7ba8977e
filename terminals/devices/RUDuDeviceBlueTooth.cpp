// Bluetooth serial links of the device facade.
#include "terminals/devices/RUDuDeviceBlueTooth.h"

#include <algorithm>

#include "framework/Strings.h"
#include "platform/Threads.h"
#include "terminals/devices/detail/Peso.h"

using namespace devices_detail;

// Connects to a paired Bluetooth device by name and exchanges bytes with it over one socket.
// Conectar picks the device, stores the time-out and then opens the link, an order that matters
// because ConectarSocket reads both from the object. EnviaString needs that open link and may
// rebuild it by itself after a failure. Counted and terminated reads collect packets in
// fsInternalBuffer, so bytes beyond what one call returns stay there for the next. A negative
// fsSocket is the shared mark for a closed link.
TRUDuDeviceBlueTooth::~TRUDuDeviceBlueTooth() {
    FecharSocket();
}

bool TRUDuDeviceBlueTooth::PedirPermissoes() {
    fsTemPermissao = true;
    return true;
}

void TRUDuDeviceBlueTooth::AtivarBlueTooth() {
    if (!PedirPermissoes()) DoException(Exception("Sem Permissão para acesso a Dispositivos BlueTooth"));
    // The radio is switched on by the system; without one there is nothing
    // to reach, and saying so beats a failing socket call.
    if (!platform::BluetoothAdapterPresent()) DoException(Exception("Nenhum adaptador BlueTooth encontrado"));
}

// Appends to AStringList without clearing it. With TodasPortas false, a device is listed when both
// 0x600 bits of its class are set: 0x680 passes, 0x200 does not. The "BTH:" prefix makes each
// entry usable as a port name.
void TRUDuDeviceBlueTooth::AcharPortasBlueTooth(TStrings& AStringList, bool TodasPortas) {
    GravaLog("AcharPortasBlueTooth");
    const bool conectado = platform::BluetoothAdapterPresent();
    GravaLog(conectado ? "BlueTooth Conectado!" : "BlueTooth Desconetado!");
    if (!conectado) return;
    for (const auto& d : platform::BluetoothPairedDevices())
        if (TodasPortas || IsPrinterDevice(d)) AStringList.Add("BTH:" + d.name);
}

std::string TRUDuDeviceBlueTooth::GetDeviceName() const {
    std::string p = fpPorta;
    // The prefix is removed only when all four characters match, so a bare device name works too,
    // and substr(4) cannot run past the end of a shorter string.
    if (Maiusculas(p.substr(0, 4)) == "BTH:") p = p.substr(4);
    return Aparado(p);
}

void TRUDuDeviceBlueTooth::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    TRUDuDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    AtivarBlueTooth();
    const std::string nome = Maiusculas(GetDeviceName());
    fsTemDevice = false;
    // The requested name needs to match just the beginning of a paired name, and the first match
    // in list order wins. With "Printer-A" and "Printer-B" paired, "BTH:Printer" takes whichever
    // is listed first, so a longer name is needed to tell them apart.
    for (const auto& d : platform::BluetoothPairedDevices())
        if (Maiusculas(d.name).compare(0, nome.size(), nome) == 0 &&
            Maiusculas(d.name).size() >= nome.size()) {
            fsBlueToothDevice = d;
            fsTemDevice = true;
            break;
        }
    if (!fsTemDevice) DoException(Exception("Dispositivo [" + APorta + "] não encontrado ou não pareado"));
    // Must come before ConectarSocket, which passes fsTimeOut to both the channel lookup and the
    // connection.
    SetTimeOutMilissegundos(ATimeOutMilissegundos);
    ConectarSocket();
}

void TRUDuDeviceBlueTooth::ConectarSocket() {
    if (!fsTemDevice) return;
    FecharSocket();
    // The device says on which channel its serial port listens; one that
    // cannot be asked is tried on the channel most devices use.
    std::string error;
    int channel = platform::BluetoothSerialPortChannel(fsBlueToothDevice.address, fsTimeOut, error);
    if (channel <= 0) {
        GravaLog("  " + error + ", usando o canal RFCOMM " + std::to_string(BLUETOOTH_RFCOMM_CHANNEL));
        channel = BLUETOOTH_RFCOMM_CHANNEL;
        // Drops the lookup's text so that the connection attempt below starts with an empty error.
        error.clear();
    }
    fsSocket = platform::BluetoothConnect(fsBlueToothDevice.address, channel, fsTimeOut, error);
    if (fsSocket < 0) {
        GravaLog("  " + error);
        DoException(Exception("Erro ao conectar com Dispositivo [" + fsBlueToothDevice.name + "]"));
    }
}

void TRUDuDeviceBlueTooth::FecharSocket() {
    platform::StreamClose(fsSocket);
    fsSocket = -1;
}

void TRUDuDeviceBlueTooth::ReconectarSocket() {
    if (!fsTemDevice) return;
    FecharSocket();
    platform::Sleep(100);
    ConectarSocket();
}

void TRUDuDeviceBlueTooth::Desconectar(bool) {
    // The matched device is remembered, but sends are refused until Conectar opens a new socket.
    FecharSocket();
    fsTemPermissao = false;
}

void TRUDuDeviceBlueTooth::EnviaString(const std::string& AString) {
    GravaLog("  TRUDuDeviceBlueTooth.EnviaString");
    // Bytes handed to a link that is not open would be lost without a word.
    if (fsSocket < 0) DoException(Exception("Dispositivo BlueTooth [" + fpPorta + "] não está conectado"));
    // Counts from 0, so BLUETOOTH_RETRIES = 5 allows five reconnects and six sends. Each attempt
    // sends the whole string again from its first byte.
    for (int tentativas = 0;; ++tentativas) {
        std::string error;
        // The result is checked after the pause, so a failed send waits too. At 9600, 960 bytes or
        // fewer get the 100 ms minimum, while 4800 bytes give 500 ms.
        const bool ok = platform::StreamSend(fsSocket, AString, error);
        // The bytes need this long on the serial line behind the radio.
        platform::Sleep(std::max(static_cast<int>(AString.size() * 1000 / BLUETOOTH_BPS), 100));
        if (ok) return;
        // Reconnects only for link errors, recognised by "ioexception" somewhere after the first
        // character of the text. Other errors are raised at once, and so is a failed reconnect,
        // from inside ConectarSocket.
        if (Minusculas(error).find("ioexception") != std::string::npos &&
            Minusculas(error).find("ioexception") >= 1 && tentativas < BLUETOOTH_RETRIES) {
            ReconectarSocket();
            continue;
        }
        DoException(Exception(error));
    }
}

std::string TRUDuDeviceBlueTooth::ReceivePacket(int ATimeOut) {
    std::string r;
    if (fsSocket < 0) return r;
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(ATimeOut);
    // Returns with the first bytes that arrive rather than waiting for more; the callers below
    // join packets together. A receive error ends the wait and yields what was read, possibly
    // nothing.
    while (r.empty() && platform::TickCount64() <= deadline) {
        bool ok = true;
        std::string error;
        r += platform::StreamReceive(fsSocket, ATimeOut, ok, error);
        if (!ok) break;
    }
    return r;
}

std::string TRUDuDeviceBlueTooth::ReceiveNumBytes(int BytesToRead, int ATimeout) {
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(ATimeout);
    while (static_cast<int>(fsInternalBuffer.size()) < BytesToRead && platform::TickCount64() < deadline)
        fsInternalBuffer += ReceivePacket(ATimeout);
    // After a time-out this returns fewer bytes than asked for. Surplus stays buffered: with 10
    // bytes held and 4 requested, 6 remain for the next read.
    const std::string r = fsInternalBuffer.substr(0, static_cast<size_t>(BytesToRead));
    fsInternalBuffer.erase(0, r.size());
    return r;
}

std::string TRUDuDeviceBlueTooth::ReceiveTerminated(const std::string& ATerminator, int ATimeOut) {
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(ATimeOut);
    while (fsInternalBuffer.find(ATerminator) == std::string::npos && platform::TickCount64() < deadline)
        fsInternalBuffer += ReceivePacket(ATimeOut);
    const auto p = fsInternalBuffer.find(ATerminator);
    // On time-out the partial text stays in fsInternalBuffer, so a later call can still complete
    // it.
    if (p == std::string::npos) return {};
    const std::string r = fsInternalBuffer.substr(0, p);
    // The terminator is removed from the buffer but not returned: "OK;12" with ";" returns "OK"
    // and leaves "12".
    fsInternalBuffer.erase(0, p + ATerminator.size());
    return r;
}

std::string TRUDuDeviceBlueTooth::LeString(int ATimeOutMilissegundos, int NumBytes,
                                           const std::string& Terminador) {
    // Zero selects the default of 5000 ms. A positive NumBytes takes precedence over the
    // terminator, which is then ignored.
    const int t = ATimeOutMilissegundos == 0 ? BLUETOOTH_TIMEOUT : ATimeOutMilissegundos;
    if (NumBytes > 0) return ReceiveNumBytes(NumBytes, t);
    if (!Terminador.empty()) return ReceiveTerminated(Terminador, t);
    return ReceivePacket(t);
}
