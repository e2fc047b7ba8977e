// USB devices: the id table, enumeration from the device tree and raw I/O
// through the device node.
#include "terminals/devices/RUDuDeviceUSB.h"

#include <algorithm>
#include <filesystem>

#include "framework/IniFiles.h"
#include "framework/Strings.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "platform/Threads.h"
#include "platform/UsbDevices.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/devices/detail/DeviceTexts.h"
#include "terminals/devices/detail/Peso.h"
#include "terminals/devices/detail/UsbIdTable.h"

using namespace devices_detail;

namespace {

// Finds the USB devices present, names them from an id table and talks to one of them through its
// device node. Enumeration fills a device list, and each device looks up its vendor, model, kind
// and protocol when one of them is first asked for. Connect turns a port text into a place in that
// list, or takes it as a path, and opens the node. Reads by count and by terminator share a buffer
// that keeps surplus bytes for the next call. The transport class at the end fits all this to the
// device facade.
bool Hexa(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Refuses an id with a character that is not a hex digit. An empty id passes, since all_of is true
// when there is nothing to test.
void ChecaId(const char* Nome, const std::string& Id) {
    if (!Hexa(Id)) throw Exception(std::string(Nome) + " inválido [" + Id + "]");
}

std::string ConcatDescription(const std::string& Texto, const std::string& Adicao) {
    // A blank addition leaves the text as it is, so no stray ", " appears when the vendor or the
    // model is unknown.
    if (Aparado(Adicao).empty()) return Texto;
    return Texto.empty() ? Adicao : Texto + ", " + Adicao;
}

} // namespace

// ------------------------------------------------------------ id table

TRUDuUSBIDDataBase::TRUDuUSBIDDataBase(const std::string& ADataBaseFileName)
    : FIni(std::make_unique<TMemIniFile>(std::string())),
      FFileName(ADataBaseFileName.empty() ? platform::ExecutableDir() + "RUDuUSBID.ini" : ADataBaseFileName) {
}

TRUDuUSBIDDataBase::~TRUDuUSBIDDataBase() = default;

void TRUDuUSBIDDataBase::Clear() {
    FIni = std::make_unique<TMemIniFile>(std::string());
    // Makes the next FindDeviceByID load the table again.
    FLoaded = false;
}

bool TRUDuUSBIDDataBase::Load() {
    Clear();
    TStringList lines;
    std::error_code ec;
    // A file on disk takes the place of the built-in table as a whole; the two are not merged.
    // With the error_code form a path that cannot be examined counts as absent instead of
    // throwing.
    if (!FFileName.empty() && std::filesystem::exists(FFileName, ec))
        lines.LoadFromFile(FFileName);
    else
        lines.SetText(kUsbIdTable);
    FIni->SetStrings(lines);
    FLoaded = true;
    return true;
}

void TRUDuUSBIDDataBase::SetFileName(const std::string& Value) {
    if (Value == FFileName) return;
    std::error_code ec;
    // Checked before anything changes, so a refused name leaves the old table in use. An empty
    // name is accepted and makes Load take the built-in table.
    if (!Value.empty() && !std::filesystem::exists(Value, ec))
        throw Exception("Arquivo: " + Value + " não encontrado");
    FFileName = Value;
    Load();
}

bool TRUDuUSBIDDataBase::FindDeviceByID(const std::string& AVendorID, const std::string& AProductID,
                                        std::string& AVendorName, std::string& AProductModel,
                                        int& ARUDuProtocol, TRUDuUSBHardwareType& ADeviceKind) {
    // Cleared before the ids are checked, so the caller does not keep the data of an earlier
    // device even when the check throws.
    AVendorName.clear();
    AProductModel.clear();
    ARUDuProtocol = 0;
    ADeviceKind = htUnknown;
    ChecaId("VendorID", AVendorID);
    ChecaId("ProductID", AProductID);
    // The table is read at the first search, not when the object is made.
    if (!FLoaded) Load();
    AVendorName = FIni->ReadString("Vendors", AVendorID, "");
    // Each vendor id is a section and each product id a key in it, with the value
    // "model;kind;protocol". "Model X;1;2" gives the model "Model X", kind 1 and protocol 2.
    const std::string produto = FIni->ReadString(AVendorID, AProductID, "");
    std::vector<std::string> partes;
    size_t start = 0;
    for (;;) {
        const auto p = produto.find(';', start);
        // Runs at least once, even for an empty value, so partes[0] below exists in every case.
        partes.push_back(produto.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    AProductModel = partes[0];
    int64_t n = 0;
    // A missing or unreadable field leaves the htUnknown set above, and the protocol likewise
    // stays 0.
    if (partes.size() > 1 && LerInteiro(Aparado(partes[1]), n))
        ADeviceKind = static_cast<TRUDuUSBHardwareType>(n);
    if (partes.size() > 2 && LerInteiro(Aparado(partes[2]), n)) ARUDuProtocol = static_cast<int>(n);
    // One known name is enough: a listed vendor with an unlisted product still counts as found.
    return !AVendorName.empty() || !AProductModel.empty();
}

// ------------------------------------------------------------ devices

TRUDuUSBWinDevice::TRUDuUSBWinDevice(TRUDuUSBWinDeviceList* AOwner, const std::string& AVendorID,
                                     const std::string& AProductID)
    : FOwner(AOwner) {
    ChecaId("VendorID", AVendorID);
    ChecaId("ProductID", AProductID);
    // Held in lower case, so ids given in either case end up alike.
    FVendorID = Minusculas(AVendorID);
    FProductID = Minusculas(AProductID);
}

void TRUDuUSBWinDevice::LoadDescriptions() {
    if (FDescriptionsLoaded) return;
    // Set before the search, so a device that is not in the table, or whose search throws, is not
    // looked up again. A table loaded later does not change a device already described.
    FDescriptionsLoaded = true;
    FOwner->Database().FindDeviceByID(FVendorID, FProductID, FVendorName, FProductModel, FRUDuProtocol,
                                      FDeviceKind);
}

TRUDuUSBHardwareType TRUDuUSBWinDevice::DeviceKind() {
    LoadDescriptions();
    return FDeviceKind;
}
std::string TRUDuUSBWinDevice::VendorName() {
    LoadDescriptions();
    return FVendorName;
}
std::string TRUDuUSBWinDevice::ProductModel() {
    LoadDescriptions();
    return FProductModel;
}
int TRUDuUSBWinDevice::RUDuProtocol() {
    LoadDescriptions();
    return FRUDuProtocol;
}

std::string TRUDuUSBWinDevice::DeviceRUDuName() {
    LoadDescriptions();
    std::string s;
    // A model with a comma is taken to carry its vendor already. Vendor "V" with model "M" gives
    // "V, M", while model "V, M" stays as it is. With neither known, the two ids stand in, as in
    // "1a2b, 3c4d".
    if (FProductModel.find(',') == std::string::npos) s = ConcatDescription(s, FVendorName);
    s = ConcatDescription(s, FProductModel);
    return s.empty() ? FVendorID + ", " + FProductID : s;
}

std::string TRUDuUSBWinDevice::DeviceName() {
    const std::string s = DeviceRUDuName();
    const auto comma = s.find(',');
    if (FrendlyName.empty() || comma == std::string::npos) return s;
    const std::string before = Aparado(s.substr(0, comma)), after = Aparado(s.substr(comma + 1));
    // Four hex digits, a comma and more hex digits mean the table had no name and these are the
    // bare ids, so the name the system gives is better.
    if (comma == 4 && Hexa(before) && Hexa(after)) return FrendlyName;
    // A system name that begins with the vendor is preferred too, as it can carry the port in
    // parentheses that FindCOMPortInDeviceName looks for.
    if (!before.empty() && FrendlyName.rfind(before, 0) == 0) return FrendlyName;
    return s;
}

TRUDuUSBWinDeviceList::TRUDuUSBWinDeviceList(const std::string& ADataBaseFileName)
    : FDataBase(ADataBaseFileName) {}

TRUDuUSBWinDevice* TRUDuUSBWinDeviceList::New(const std::string& AVendorID, const std::string& AProductID) {
    // The list owns the device, so callers must not delete the pointer they get. It stays valid
    // while the list grows, because the vector moves the unique_ptr and not the device. A bad id
    // throws before anything is added.
    FItems.push_back(std::make_unique<TRUDuUSBWinDevice>(this, AVendorID, AProductID));
    return FItems.back().get();
}

int TRUDuUSBWinDeviceList::FindDeviceByGUID(const std::string& AGUID) const {
    if (FItems.empty() || Aparado(AGUID).empty()) return -1;
    // Gives the first match, which FindUSBKnownDevices uses to spot repeats. The sought text is
    // lowered and the stored one is not, so a GUID has to be kept in lower case to be found.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->GUID == Minusculas(AGUID)) return static_cast<int>(i);
    return -1;
}

std::string FindCOMPortInDeviceName(const std::string& AName) {
    // "Adapter (COM3)" gives "COM3" and "Adapter (/dev/ttyUSB0)" gives "/dev/ttyUSB0". An unclosed
    // parenthesis counts as no port.
    auto p = AName.find("(COM");
    if (p == std::string::npos) p = AName.find("(/dev/tty");
    if (p == std::string::npos) return {};
    const auto e = AName.find(')', p);
    return e == std::string::npos ? std::string() : AName.substr(p + 1, e - p - 1);
}

std::string DeviceNameWithoutCOMPort(const std::string& AName) {
    const std::string com = FindCOMPortInDeviceName(AName);
    // The port number can change between connections. "Adapter (COM3)" and "Adapter (COM5)" both
    // become "Adapter (VCOM)" and so compare as equal.
    return com.empty() ? AName : Trocar(AName, com, "VCOM");
}

int TRUDuUSBWinDeviceList::FindDeviceByDescription(const std::string& ADeviceName) const {
    if (FItems.empty()) return -1;
    // No name means the first device.
    if (ADeviceName.empty()) return 0;
    const std::string n = Maiusculas(DeviceNameWithoutCOMPort(ADeviceName));
    for (size_t i = 0; i < FItems.size(); ++i) {
        const std::string d = Maiusculas(DeviceNameWithoutCOMPort(FItems[i]->DeviceName()));
        // The start of the name is enough, in either case of letters, so a short text picks the
        // first device that begins with it.
        if (d.compare(0, n.size(), n) == 0) return static_cast<int>(i);
    }
    return -1;
}

// ------------------------------------------------------------ enumeration and I/O

TRUDuUSBWinDeviceAPI::TRUDuUSBWinDeviceAPI() = default;

TRUDuUSBWinDeviceAPI::~TRUDuUSBWinDeviceAPI() {
    if (FUSBHandle >= 0) platform::SerialClose(FUSBHandle);
}

void TRUDuUSBWinDeviceAPI::DoLog(const std::string& AMessage, bool Translate) {
    std::string m = Translate ? TranslateUnprintable(AMessage) : AMessage;
    bool tratado = false;
    // The handler comes first, and by setting tratado it keeps the message out of the file.
    if (OnLog) OnLog(m, tratado);
    if (!tratado && !LogFile.empty())
        WriteLog(LogFile, "-- " + components_detail::LogTimeStamp() + " - " + m);
}

namespace {

void Adiciona(TRUDuUSBWinDeviceList& list, const platform::UsbDevice& u) {
    TRUDuUSBWinDevice* d = list.New(u.vendorId, u.productId);
    d->ClassGUID = u.kind;
    d->DeviceInterface = u.node;
    d->USBPort = u.location;
    // The location is part of the key, so two devices of the same model on different ports stay
    // apart, as in "1a2b:3c4d@1-2".
    d->GUID = u.vendorId + ":" + u.productId + "@" + u.location;
    d->FrendlyName = u.friendlyName;
    d->HardwareID = u.hardwareId;
}

} // namespace

int TRUDuUSBWinDeviceAPI::FindUSBPrinters(TRUDuUSBWinDeviceList* ADeviceList) {
    // A null list means the object's own, the one Connect searches.
    TRUDuUSBWinDeviceList& list = ADeviceList ? *ADeviceList : FDeviceList;
    list.Clear();
    int n = 0;
    // Devices with a node of their own (printers, serial adapters) first,
    // then the known ones the id table names.
    for (const auto& u : platform::UsbDevices())
        if (!u.node.empty()) {
            Adiciona(list, u);
            ++n;
        }
    // The second pass adds every device again; those already listed are dropped there as repeats,
    // so the sum counts each device once.
    return n + FindUSBKnownDevices(&list);
}

int TRUDuUSBWinDeviceAPI::FindUSBKnownDevices(TRUDuUSBWinDeviceList* ADeviceList) {
    TRUDuUSBWinDeviceList& list = ADeviceList ? *ADeviceList : FDeviceList;
    // Entries before this point were put in by the caller and are not tested or removed.
    const int first = list.Count();
    for (const auto& u : platform::UsbDevices())
        Adiciona(list, u);
    int n = 0;
    for (int i = first; i < list.Count();) {
        TRUDuUSBWinDevice* d = list.Items(i);
        // A device stays if its kind fits the filter, where htUnknown lets all kinds through, if
        // the table knows its vendor, and if no earlier entry has the same GUID.
        const bool keep = (HardwareType == htUnknown || HardwareType == d->DeviceKind()) &&
                          !d->VendorName().empty() && list.FindDeviceByGUID(d->GUID) == i;
        if (keep) {
            ++n;
            ++i;
        } else {
            // The next device moves into place i, so the index must not advance here.
            list.Delete(i);
        }
    }
    return n;
}

void TRUDuUSBWinDeviceAPI::SetDeviceIndex(int Value) {
    if (Value == FDeviceIndex) return;
    // A negative value passes: Connect uses -1 when it opens a path that does not come from the
    // list.
    if (Value >= FDeviceList.Count())
        throw Exception("Dispositivo USB num: " + std::to_string(Value) + " não existe");
    // The open handle belongs to the device chosen before, so it is closed before the index moves.
    Close();
    FDeviceIndex = Value;
}

void TRUDuUSBWinDeviceAPI::Connect(const std::string& AInterfaceName) {
    Close();
    std::string t = Aparado(AInterfaceName);
    // "USB:Name" leaves "Name". "USB" or "USB:" alone leaves nothing, which selects the first
    // device below.
    if (Maiusculas(t.substr(0, 3)) == "USB") t = t.size() > 4 ? t.substr(4) : std::string();
    // The devices are searched for when the list is empty; otherwise the earlier list is used, and
    // a device plugged in since then is not in it until FindUSBPrinters runs again.
    if (FDeviceList.Count() == 0) FindUSBPrinters();
    std::string path;
    // Text that starts with "/" or two backslashes is a path; anything else is the beginning of a
    // device name.
    if (!t.empty() && t[0] != '/' && t.rfind("\\\\", 0) != 0) {
        const int i = FDeviceList.FindDeviceByDescription(t);
        if (i < 0) throw Exception("Erro, dispositivo [" + AInterfaceName + "] não encontrado");
        SetDeviceIndex(i);
    } else if (!t.empty()) {
        // With -1 the step further down does not replace this path with a listed device's node.
        SetDeviceIndex(-1);
        path = t;
    } else {
        if (FDeviceList.Count() == 0) throw Exception("Nenhum dispositivo USB encontrado");
        SetDeviceIndex(0);
    }
    if (FDeviceIndex >= 0) path = FDeviceList.Items(FDeviceIndex)->DeviceInterface;
    int handle = -1;
    // A listed device may have no node of its own. Its empty path is reported as a file not found,
    // without an attempt to open it.
    const int err = path.empty() ? platform::kSerialFileNotFound : platform::DeviceOpen(path, handle);
    if (err != 0)
        throw Exception("Erro " + GetLastErrorAsHexaStr(static_cast<uint32_t>(err)) +
                        " ao abrir o Porta USB " + AInterfaceName);
    // Stored after a successful open, so a failed Connect leaves the object closed.
    FUSBHandle = handle;
    FInterfaceName = AInterfaceName;
}

void TRUDuUSBWinDeviceAPI::Close() {
    if (FUSBHandle >= 0) platform::SerialClose(FUSBHandle);
    // Marks the object as closed: a second Close skips the platform call, and sends and reads
    // refuse to run.
    FUSBHandle = -1;
    FInterfaceName.clear();
}

void TRUDuUSBWinDeviceAPI::Purge() {
    DoLog("Purge");
    if (FUSBHandle < 0) return;
    DoLog("  RX");
    DoLog("  TX");
    // Only serial lines have driver queues to drop; a printer node has none.
    platform::SerialPurge(FUSBHandle);
}

int TRUDuUSBWinDeviceAPI::SendData(const std::string& AData, int ATimeout) {
    if (FUSBHandle < 0) throw Exception("Dispositivo USB não está aberto");
    // Zero stands for the TimeOut property here and in the reads below.
    const int t = ATimeout == 0 ? TimeOut : ATimeout;
    int err = 0;
    const long n = platform::SerialWrite(FUSBHandle, AData.data(), AData.size(), t, err);
    if (n < 0)
        throw Exception("Erro " + GetLastErrorAsHexaStr(static_cast<uint32_t>(err)) + ", ao enviar " +
                        std::to_string(AData.size()) + " bytes para USB");
    // Fewer bytes than asked without an error means time ran out. A normal return therefore means
    // that all the data was written.
    if (static_cast<size_t>(n) < AData.size())
        throw Exception("Erro TimeOut, ao enviar " + std::to_string(AData.size()) + " bytes para USB");
    return static_cast<int>(n);
}

std::string TRUDuUSBWinDeviceAPI::ReceivePacket(int ATimeOut) {
    if (FUSBHandle < 0) throw Exception("Dispositivo USB não está aberto");
    const int t = ATimeOut == 0 ? TimeOut : ATimeOut;
    DoLog("ReceivePacket: TimeOut: " + std::to_string(t));
    // The code the log gives a read that has to wait for its bytes.
    constexpr int kReadPending = 997;
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(t);
    std::string result;
    // Returns the first bytes that arrive, up to 1024, without waiting for more; an error or a
    // time-out gives an empty text. A wake-up without data goes round again with the full wait, so
    // a call can last longer than t, up to about twice.
    for (;;) {
        std::string buf(1024, '\0');
        int err = 0;
        long n = platform::SerialReadNow(FUSBHandle, buf.data(), buf.size(), err);
        // Zero bytes without an error means that nothing has arrived yet, so the read waits and
        // then tries once more.
        const bool pending = n == 0 && err == 0;
        DoLog("  ReadFile: Err: " + std::to_string(pending ? kReadPending : err));
        if (pending) {
            if (!platform::SerialWaitReadable(FUSBHandle, t, err)) {
                DoLog(err ? "  Err: " + std::to_string(err) : std::string("  ReadFile: TimeOut"));
                break;
            }
            n = platform::SerialReadNow(FUSBHandle, buf.data(), buf.size(), err);
        }
        DoLog("  Err: " + std::to_string(err) + ", BytesReaded: " + std::to_string(std::max(n, 0L)));
        if (n > 0) {
            buf.resize(static_cast<size_t>(n));
            DoLog("  Buffer Lido: " + buf, true);
            result += buf;
            break;
        }
        // A device that fails its reads (unplugged) gives nothing more: the
        // error is in the log, and going round would only spin.
        if (n < 0 || platform::TickCount64() > deadline) break;
    }
    return result;
}

std::string TRUDuUSBWinDeviceAPI::ReceiveNumBytes(int BytesToRead, int ATimeout) {
    if (BytesToRead <= 0) return {};
    const int t = ATimeout == 0 ? TimeOut : ATimeout;
    DoLog("ReceiveNumBytes: BytesToRead: " + std::to_string(BytesToRead) + ", TimeOut: " + std::to_string(t));
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(t);
    // Bytes left from an earlier call are used first, and the device may not be read at all. If 4
    // bytes are wanted and 10 arrive, 4 are returned and 6 stay for the next call.
    while (static_cast<int>(FInternalBuffer.size()) < BytesToRead && platform::TickCount64() < deadline)
        FInternalBuffer += ReceivePacket(t);
    // When time runs out this is whatever has come, so the caller must check the length.
    const std::string r = FInternalBuffer.substr(0, static_cast<size_t>(BytesToRead));
    FInternalBuffer.erase(0, r.size());
    return r;
}

std::string TRUDuUSBWinDeviceAPI::ReceiveTerminated(const std::string& ATerminator, int ATimeOut) {
    if (ATerminator.empty()) return {};
    const int t = ATimeOut == 0 ? TimeOut : ATimeOut;
    DoLog("ReceiveTerminated: Terminator: " + ATerminator + ", TimeOut: " + std::to_string(t), true);
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(t);
    // The whole buffer is searched after each packet, so a terminator split between two packets is
    // still found.
    while (FInternalBuffer.find(ATerminator) == std::string::npos && platform::TickCount64() < deadline)
        FInternalBuffer += ReceivePacket(t);
    const auto p = FInternalBuffer.find(ATerminator);
    // The bytes received so far stay in the buffer, and a later call can complete the message.
    if (p == std::string::npos) return {};
    const std::string r = FInternalBuffer.substr(0, p);
    // The terminator is removed but not returned: with "#", the text "12#34" gives "12" and leaves
    // "34".
    FInternalBuffer.erase(0, p + ATerminator.size());
    return r;
}

// ------------------------------------------------------------ transport

TRUDuDeviceWinUSB::TRUDuDeviceWinUSB(TRUDuDevice* AOwner)
    : TRUDuDeviceClass(AOwner), fsWinUSB(std::make_unique<TRUDuUSBWinDeviceAPI>()) {
    // The owner is used at once and so must not be null; its log file name is taken at this
    // moment.
    fsWinUSB->LogFile = AOwner->ArqLOG();
}

TRUDuDeviceWinUSB::~TRUDuDeviceWinUSB() = default;

void TRUDuDeviceWinUSB::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    TRUDuDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    fsWinUSB->Connect(APorta);
    // Becomes the default for sends, which pass 0 as their time-out.
    fsWinUSB->TimeOut = ATimeOutMilissegundos;
}

void TRUDuDeviceWinUSB::Desconectar(bool IgnorarErros) {
    TRUDuDeviceClass::Desconectar(IgnorarErros);
    fsWinUSB->Close();
}

void TRUDuDeviceWinUSB::EnviaString(const std::string& AString) {
    GravaLog("  TRUDuDeviceWinUSB.EnviaString");
    const int count = Owner().SendBytesCount();
    const size_t chunk = count > 0 ? static_cast<size_t>(count) : std::max<size_t>(AString.size(), 1);
    for (size_t pos = 0; pos < AString.size(); pos += chunk) {
        GravaLog("  BytesToSend:" + std::to_string(chunk));
        // SendData throws unless the whole piece was written, so advancing by a full chunk loses
        // nothing.
        fsWinUSB->SendData(AString.substr(pos, chunk), 0);
        const int interval = Owner().SendBytesInterval();
        if (interval > 0) {
            GravaLog("  Sleep(" + std::to_string(interval) + ")");
            platform::Sleep(interval);
        }
    }
}

std::string TRUDuDeviceWinUSB::LeString(int ATimeOutMilissegundos, int NumBytes,
                                        const std::string& Terminador) {
    if (NumBytes > 0) return fsWinUSB->ReceiveNumBytes(NumBytes, ATimeOutMilissegundos);
    if (!Terminador.empty()) return fsWinUSB->ReceiveTerminated(Terminador, ATimeOutMilissegundos);
    return fsWinUSB->ReceivePacket(ATimeOutMilissegundos);
}

void TRUDuDeviceWinUSB::Limpar() {
    fsWinUSB->Purge();
}

void TRUDuDeviceWinUSB::AcharPortasUSB(TStrings& AStringList) {
    GravaLog("AcharPortasUSB");
    fsWinUSB->FindUSBPrinters();
    // The text has the form Connect takes: it strips "USB:" and searches the list for the rest.
    for (int i = 0; i < fsWinUSB->DeviceList().Count(); ++i)
        AStringList.Add("USB:" + fsWinUSB->DeviceList().Items(i)->DeviceName());
}

void TRUDuDeviceWinUSB::DetectarTipoEProtocolo(const std::string& APorta, TRUDuUSBHardwareType& TipoHardware,
                                               int& ProtocoloRUDu) {
    TRUDuUSBWinDeviceList& list = fsWinUSB->DeviceList();
    if (list.Count() == 0) fsWinUSB->FindUSBPrinters();
    const std::string u = Maiusculas(APorta);
    for (int i = 0; i < list.Count(); ++i) {
        TRUDuUSBWinDevice* d = list.Items(i);
        bool match = false;
        // The parentheses are part of the search, so "COM1" does not match a device shown as
        // "(COM12)".
        if (u.rfind("COM", 0) == 0 || u.rfind("/DEV/TTY", 0) == 0)
            match = Maiusculas(d->FrendlyName).find("(" + u + ")") != std::string::npos;
        else if (u.rfind("USB", 0) == 0) {
            // Compared by beginning and without the port number, as in FindDeviceByDescription.
            // "USB" alone leaves an empty text, which matches the first device.
            const std::string want =
                Maiusculas(DeviceNameWithoutCOMPort(u.size() > 4 ? u.substr(4) : std::string()));
            match = Maiusculas(DeviceNameWithoutCOMPort(d->DeviceName())).compare(0, want.size(), want) == 0;
        } else
            match = Maiusculas(d->DeviceInterface).compare(0, u.size(), u) == 0;
        // If no device matches, both output arguments keep the values the caller gave them.
        if (!match) continue;
        TipoHardware = d->DeviceKind();
        ProtocoloRUDu = d->RUDuProtocol();
        const std::string com = FindCOMPortInDeviceName(d->DeviceName());
        // A USB device whose name shows a serial port is reached through that port, so the owner's
        // port is changed to it. The search ends at the first match.
        if (Owner().DeviceType() == dtUSB && !com.empty()) Owner().SetPorta(com);
        return;
    }
}
