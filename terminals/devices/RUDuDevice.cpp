// Device facade: port-string deduction, routing to the current transport,
// time-outs, positioned printing and the log.
#include "terminals/devices/RUDuDevice.h"

#include <algorithm>
#include <cctype>

#include "framework/Strings.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/devices/RUDuDeviceBlueTooth.h"
#include "terminals/devices/RUDuDeviceHook.h"
#include "terminals/devices/RUDuDeviceLPT.h"
#include "terminals/devices/RUDuDeviceSerial.h"
#include "terminals/devices/RUDuDeviceTCP.h"
#include "terminals/devices/RUDuDeviceUSB.h"
#include "terminals/devices/detail/DeviceTexts.h"

namespace texts = devices_detail::texts;

// The table is indexed by the enum's numeric value, so its order must follow TRUDuDeviceType. A
// new type needs a name here and a larger bound in the check below. A value cast from outside the
// enum, such as 12, falls back to "dtNenhum" instead of reading past the array.
const char* RUDuDeviceTypeName(TRUDuDeviceType Value) {
    static const char* const names[] = {"dtNenhum",     "dtFile", "dtSerial", "dtParallel", "dtTCP",
                                        "dtRawPrinter", "dtHook", "dtUSB",    "dtBlueTooth"};
    const auto i = static_cast<size_t>(Value);
    return i < 9 ? names[i] : "dtNenhum";
}

// ------------------------------------------------------------ TRUDuDeviceClass

TRUDuDeviceClass::TRUDuDeviceClass(TRUDuDevice* AOwner) : fpOwner(AOwner) {
    if (!AOwner) throw Exception(RUDuStr(texts::kDonoDeviceClass));
}

TRUDuDeviceClass::~TRUDuDeviceClass() = default;

// Transports keep no log file through this class: their lines go to the owner's log, with the
// owner's time stamp and on/off switch.
void TRUDuDeviceClass::GravaLog(const std::string& AString, bool Traduz) {
    fpOwner->GravaLog(AString, Traduz);
}

// The exception raised here is a plain Exception carrying only the message; the class name of E
// survives only in the log line written first. The facade's own DoException differs, as it raises
// the type it was given.
void TRUDuDeviceClass::DoException(const Exception& E) {
    fpOwner->LogException(E);
    throw Exception(E.Message());
}

void TRUDuDeviceClass::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    // ClassName() is virtual, so the line names the actual transport even though the base writes
    // it.
    GravaLog(std::string("   ") + ClassName() + ".Conectar(" + APorta + ", " +
             std::to_string(ATimeOutMilissegundos) + ")");
    fpPorta = APorta;
}

void TRUDuDeviceClass::Desconectar(bool IgnorarErros) {
    GravaLog(std::string("   ") + ClassName() + ".Desconectar(" + (IgnorarErros ? "True" : "False") + ")");
}

// Sends the byte as a one-character string, so a transport that overrides only EnviaString handles
// single bytes as well.
void TRUDuDeviceClass::EnviaByte(uint8_t AByte) {
    EnviaString(std::string(1, static_cast<char>(AByte)));
}

std::string TRUDuDeviceClass::LeString(int, int, const std::string&) {
    return {};
}

// A result of 0 means either that nothing arrived in time or that a zero byte was read; a caller
// that must tell them apart has to use LeString with a length of 1.
uint8_t TRUDuDeviceClass::LeByte(int ATimeOutMilissegundos) {
    const std::string s = LeString(ATimeOutMilissegundos, 1, {});
    return s.empty() ? 0 : static_cast<uint8_t>(s[0]);
}

void TRUDuDeviceClass::Limpar() {
    // Reads what is pending until the device falls silent, but never longer
    // than kLimparMs nor more than kLimparBytes: a scale in continuous mode
    // never falls silent, and its caller is about to ask it anyway.
    constexpr uint64_t kLimparMs = 200;
    // The total is checked between reads, so the last chunk may carry it past this limit.
    constexpr size_t kLimparBytes = 64 * 1024;
    const uint64_t fim = platform::TickCount64() + kLimparMs;
    size_t lidos = 0;
    for (uint64_t agora = platform::TickCount64(); agora < fim && lidos < kLimparBytes;
         agora = platform::TickCount64()) {
        // Each read waits 100 ms at most, or what is left of the 200 ms if that is less, so a
        // quiet device ends the loop after about 100 ms. The loop condition keeps fim above agora,
        // so the unsigned subtraction cannot wrap and the time-out is at least 1. On a transport
        // that keeps the base LeString, the first pass returns empty and ends it.
        const std::string s = LeString(static_cast<int>(std::min<uint64_t>(fim - agora, 100)), 0, {});
        if (s.empty()) break;
        lidos += s.size();
    }
}

// ------------------------------------------------------------ TRUDuDevice

TRUDuDevice::TRUDuDevice(TComponent* AOwner) : TRUDuComponent(AOwner) {
    fsDeviceNenhum = std::make_unique<TRUDuDeviceClass>(this);
    fsDeviceSerial = std::make_unique<TRUDuDeviceSerial>(this);
    fsDeviceTCP = std::make_unique<TRUDuDeviceTCP>(this);
    fsDeviceLPT = std::make_unique<TRUDuDeviceLPT>(this);
    fsDeviceHook = std::make_unique<TRUDuDeviceHook>(this);
    fsDeviceRaw = std::make_unique<TRUDuDeviceRaw>(this);
    fsDeviceWinUSB = std::make_unique<TRUDuDeviceWinUSB>(this);
    fsDeviceBlueTooth = std::make_unique<TRUDuDeviceBlueTooth>(this);
    // The plain base object stands in for "no transport", so calls can be routed without a null
    // check from here until the destructor.
    fsDeviceAtivo = fsDeviceNenhum.get();
    // Must come after the transports are made, because it dereferences the serial one.
    SetDefaultValues();
}

// The transports are freed in the body rather than left to member destruction. Members die in
// reverse order of declaration, so fsArqLOG would be gone before the transports, and one that logs
// through its owner while closing would use a dead string. The active pointer owns nothing and is
// cleared first so that it does not dangle.
TRUDuDevice::~TRUDuDevice() {
    GravaLog("Destroy");
    fsDeviceAtivo = nullptr;
    fsDeviceNenhum.reset();
    fsDeviceSerial.reset();
    fsDeviceTCP.reset();
    fsDeviceLPT.reset();
    fsDeviceHook.reset();
    fsDeviceRaw.reset();
    fsDeviceWinUSB.reset();
    fsDeviceBlueTooth.reset();
}

// Resets only the serial parameters and the print position; the port, type, time-out and open
// state stay as they are.
void TRUDuDevice::SetDefaultValues() {
    GravaLog("SetDefaultValues");
    fsDeviceSerial->ValoresPadroes();
    fsPosImp = {0, 0};
}

void TRUDuDevice::LogException(const Exception& E) {
    GravaLog(std::string(E.ClassName()) + ": " + E.Message());
}

void TRUDuDevice::GravaLog(const std::string& AString, bool Traduz) {
    // An empty file name is the log's off switch, which is why the other methods call this without
    // testing it first.
    if (fsArqLOG.empty()) return;
    const std::string text = Traduz ? TranslateUnprintable(AString) : AString;
    WriteLog(fsArqLOG, "-- " + components_detail::LogTimeStamp() + " " + text);
}

void TRUDuDevice::SetArqLOG(const std::string& Value) {
    if (Value == fsArqLOG) return;
    fsArqLOG = Value;
    // The USB transport is told the path as well, so a change of log file has to pass through this
    // setter to reach both.
    fsDeviceWinUSB->SetArqLOG(Value);
}

namespace {

std::string Upper(std::string s) {
    // The cast to unsigned char matters: toupper is undefined for negative values, which accented
    // bytes have where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool StartsWith(const std::string& s, const char* p) {
    // Starting rfind at position 0 tests only the beginning of s, without searching the rest. The
    // test is case-sensitive, so callers pass text already in upper case.
    return s.rfind(p, 0) == 0;
}

// Strips every byte up to 32 at both ends, so line ends and tabs go along with spaces: " COM1\r\n"
// becomes "COM1". Blank text gives an empty string, since b then reaches e.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

} // namespace

// The first matching rule wins, so the order is part of the result. "COM1.txt" is a file because
// the suffix is tested before the COM prefix, while "TCP:host/a.txt" is TCP. A print queue called
// "Comanda" would match COM, but "RAW:Comanda" reaches the raw printer. Queue names are looked up
// before the final slash test, so a known "\\server\queue" is a printer and not a file. A name
// that matches nothing gives dtNenhum, which Ativar later refuses.
TRUDuDeviceType TRUDuDevice::DeduzirTipoPorta(const std::string& APorta) {
    GravaLog("DeduzirTipoPorta(" + APorta + ")");
    const std::string u = Upper(APorta);
    TRUDuDeviceType t = dtNenhum;
    if (APorta == "*")
        t = dtRawPrinter;
    else if (StartsWith(u, "NULL"))
        t = dtNenhum;
    else if (StartsWith(u, "TCP:"))
        t = dtTCP;
    else if (StartsWith(u, "RAW:"))
        t = dtRawPrinter;
    else if (StartsWith(u, "BTH:"))
        t = dtBlueTooth;
    else if (u.size() >= 4 && u.compare(u.size() - 4, 4, ".TXT") == 0)
        t = dtFile;
    else if (StartsWith(u, "FILE:"))
        t = dtFile;
    else if (StartsWith(u, "LPT"))
        t = dtParallel;
    else if (StartsWith(u, "COM"))
        t = dtSerial;
    else if (StartsWith(APorta, "\\\\.\\"))
        t = dtSerial;
    else if (StartsWith(u, "/DEV/TTY") || StartsWith(u, "/DEV/PTS/"))
        // Serial lines by their device path, USB adapters included.
        t = dtSerial;
    else if (StartsWith(u, "/DEV/LP") || StartsWith(u, "/DEV/USB/LP"))
        t = dtParallel;
    else if (StartsWith(u, "DLL"))
        t = dtHook;
    else if (StartsWith(u, "USB"))
        t = dtUSB;
    else if (Lower(APorta.substr(0, 7)) == "\\\\?\\usb")
        t = dtUSB;
    else if (!APorta.empty() && TRUDuDeviceRaw::GetLabelPrinterIndex(APorta) >= 0)
        t = dtRawPrinter;
    else if (APorta.find('\\') != std::string::npos || APorta.find('/') != std::string::npos)
        t = dtFile;
    if (TemArqLog()) GravaLog(std::string("  ") + RUDuDeviceTypeName(t));
    return t;
}

void TRUDuDevice::SetPorta(const std::string& Value) {
    if (Value == fsPorta) return;
    GravaLog("SetPorta(" + Value + ")");
    // The port cannot change under an open transport; call Desativar first. Setting the identical
    // string is accepted even while active, because of the return above.
    if (fsAtivo) DoException(Exception(RUDuStr(texts::kPortaComDispositivoAtivo)));
    std::string p = Trim(Value);
    const std::string u = Upper(p);
    // Only LPT and COM names are put in upper case; other ports keep their case, since a path or
    // device name may depend on it.
    if (StartsWith(u, "LPT") || StartsWith(u, "COM")) p = u;
    const TRUDuDeviceType t = DeduzirTipoPorta(p);
    const std::string old = fsPorta;
    // The port is stored before the type is set because SetDeviceType deduces the type again from
    // fsPorta. If that raises, undo puts the old port back, so port and type still match.
    fsPorta = p;
    platform::ScopeFail undo([&] { fsPorta = old; });
    SetDeviceType(t);
}

// Changes the type and the active transport together, after checking that the type suits the
// current port. dtParallel and dtNenhum are taken without that check.
void TRUDuDevice::SetDeviceType(TRUDuDeviceType Value) {
    if (Value == fsDeviceType) return;
    GravaLog(std::string("SetDeviceType(") + RUDuDeviceTypeName(Value) + ")");
    bool ok = true;
    switch (Value) {
    case dtTCP:
    case dtRawPrinter:
    case dtHook:
    case dtUSB:
    case dtBlueTooth:
        ok = DeduzirTipoPorta(fsPorta) == Value;
        break;
    case dtFile:
    case dtSerial: {
        const TRUDuDeviceType d = DeduzirTipoPorta(fsPorta);
        // File and serial may replace each other, because a path alone cannot always tell them
        // apart: "/dev/rfcomm0" matches no serial prefix and is deduced as a file, yet the caller
        // may set dtSerial for it.
        ok = d == dtFile || d == dtSerial;
        break;
    }
    default:
        break;
    }
    // Raised before any field changes, so a refused type leaves the previous type and transport in
    // place.
    if (!ok) DoException(Exception(RUDuStr(texts::kTipoNaoCondiz)));
    fsDeviceType = Value;
    switch (Value) {
    case dtFile:
    case dtParallel:
        // Files and parallel ports share one transport; only fsDeviceType tells them apart.
        fsDeviceAtivo = fsDeviceLPT.get();
        break;
    case dtSerial:
        fsDeviceAtivo = fsDeviceSerial.get();
        break;
    case dtTCP:
        fsDeviceAtivo = fsDeviceTCP.get();
        break;
    case dtRawPrinter:
        fsDeviceAtivo = fsDeviceRaw.get();
        break;
    case dtHook:
        fsDeviceAtivo = fsDeviceHook.get();
        break;
    case dtUSB:
        fsDeviceAtivo = fsDeviceWinUSB.get();
        break;
    case dtBlueTooth:
        fsDeviceAtivo = fsDeviceBlueTooth.get();
        break;
    default:
        fsDeviceAtivo = fsDeviceNenhum.get();
        break;
    }
}

namespace {
const char* TypeShortName(TRUDuDeviceType t) {
    // Skips the "dt" prefix, so "dtSerial" gives "Serial". This relies on each name in the table,
    // the fallback included, starting with those two letters.
    return RUDuDeviceTypeName(t) + 2;
}
} // namespace

void TRUDuDevice::Ativar() {
    if (fsAtivo) return;
    GravaLog(std::string("Ativar - Porta ") + TypeShortName(fsDeviceType) + ": " + fsPorta);
    // dtNenhum is valid only when asked for with a port starting with "NULL", in any case.
    // Otherwise it means that no rule recognised the port.
    if (fsPorta.empty() || (fsDeviceType == dtNenhum && !StartsWith(Upper(fsPorta), "NULL")))
        DoException(Exception(RUDuStr(texts::kPortaNaoDefinida)));
    // The time-out is passed here because the setters reach only the transport active at that
    // moment; one selected later receives the value when it connects.
    fsDeviceAtivo->Conectar(fsPorta, fsTimeOutMilissegundos);
    // Set only after Conectar returns: if it raises, the device stays inactive and Ativar can be
    // tried again.
    fsAtivo = true;
}

void TRUDuDevice::Desativar() {
    if (!fsAtivo) return;
    GravaLog("Desativar");
    try {
        fsDeviceAtivo->Desconectar(true);
    } catch (const std::exception&) {
        // Closing ignores the transport's errors: the device is closed
        // either way.
    }
    fsAtivo = false;
}

int TRUDuDevice::TimeOut() const {
    // Whole seconds, rounded down but never below 1: 2500 ms reads as 2 and 300 ms as 1. Passing
    // the result back to SetTimeOut can therefore change the stored value, here from 2500 to 2000.
    return std::max(fsTimeOutMilissegundos / 1000, 1);
}

void TRUDuDevice::SetTimeOut(int Value) {
    // Zero and negative values become one second.
    const int ms = std::max(Value, 1) * 1000;
    if (ms == fsTimeOutMilissegundos) return;
    GravaLog("SetTimeOut(" + std::to_string(Value) + ")");
    fsTimeOutMilissegundos = ms;
    fsDeviceAtivo->SetTimeOutMilissegundos(ms);
}

void TRUDuDevice::SetTimeOutMilissegundos(int Value) {
    if (Value == fsTimeOutMilissegundos) return;
    GravaLog("SetTimeOutMilissegundos(" + std::to_string(Value) + ")");
    fsTimeOutMilissegundos = Value;
    fsDeviceAtivo->SetTimeOutMilissegundos(Value);
}

void TRUDuDevice::Assign(const TRUDuDevice& Source) {
    // The serial settings are read from the source's serial transport whatever its current type.
    const TRUDuDeviceSerial& s = *Source.fsDeviceSerial;
    SetBaud(s.Baud());
    SetData(s.Data());
    SetParity(s.Parity());
    SetStop(s.Stop());
    // This value, unlike the serial settings, goes from the source's active transport to this
    // device's active one. While this device is still dtNenhum, SetMaxBandwidth ignores it, so
    // choose the port before calling Assign if the limit matters.
    SetMaxBandwidth(Source.fsDeviceAtivo->GetMaxSendBandwidth());
    fsSendBytesCount = Source.fsSendBytesCount;
    fsSendBytesInterval = Source.fsSendBytesInterval;
    SetHandShake(s.HandShake());
    SetSoftFlow(s.SoftFlow());
    SetHardFlow(s.HardFlow());
    fProcessMessages = Source.fProcessMessages;
    SetOnStatus(Source.OnStatus());
    SetHookEnviaString(Source.HookEnviaString());
    SetHookLeString(Source.HookLeString());
    SetHookAtivar(Source.HookAtivar());
    SetHookDesativar(Source.HookDesativar());
}

void TRUDuDevice::Assign(const TPersistent* Source) {
    // A null Source or an object of another class fails the cast and is left to the base class.
    if (const auto* device = dynamic_cast<const TRUDuDevice*>(Source)) {
        Assign(*device);
    } else {
        TRUDuComponent::Assign(Source);
    }
}

// ---- traffic

void TRUDuDevice::EnviaString(const std::string& AString) {
    // Logged before sending, so a send that raises still leaves its data in the log. The text is
    // translated because device commands contain control bytes.
    GravaLog("EnviaString(" + AString + ")", true);
    fsDeviceAtivo->EnviaString(AString);
}

void TRUDuDevice::EnviaByte(uint8_t AByte) {
    GravaLog("EnviaByte(" + std::to_string(AByte) + ")");
    fsDeviceAtivo->EnviaByte(AByte);
}

std::string TRUDuDevice::LeString(int ATimeOutMilissegundos, int NumBytes, const std::string& Terminador) {
    // Transports get the resolved time-out, so a 0 from the caller reaches them as the device's
    // own, 3000 ms unless changed.
    const int t = ATimeOutMilissegundos < 1 ? fsTimeOutMilissegundos : ATimeOutMilissegundos;
    GravaLog("LeString(" + std::to_string(t) + ", " + std::to_string(NumBytes) + ", " + Terminador + ")",
             true);
    std::string r = fsDeviceAtivo->LeString(t, NumBytes, Terminador);
    GravaLog("  " + r, true);
    return r;
}

uint8_t TRUDuDevice::LeByte(int ATimeOutMilissegundos) {
    const int t = ATimeOutMilissegundos < 1 ? fsTimeOutMilissegundos : ATimeOutMilissegundos;
    GravaLog("LeByte(" + std::to_string(t) + ")");
    const uint8_t b = fsDeviceAtivo->LeByte(t);
    GravaLog("  " + std::to_string(b));
    return b;
}

int TRUDuDevice::BytesParaLer() {
    const int n = fsDeviceAtivo->BytesParaLer();
    GravaLog("BytesParaLer: " + std::to_string(n));
    return n;
}

void TRUDuDevice::Limpar() {
    GravaLog("Limpar");
    fsDeviceAtivo->Limpar();
}

bool TRUDuDevice::EmLinha(int ATimeOutSegundos) {
    GravaLog("EmLinha(" + std::to_string(ATimeOutSegundos) + ")");
    // Takes seconds, unlike the read methods, and waits at least one: 0 is passed on as 1000 ms.
    const bool r = fsDeviceAtivo->EmLinha(std::max(ATimeOutSegundos, 1) * 1000);
    GravaLog(r ? "  True" : "  False");
    return r;
}

void TRUDuDevice::ImprimePos(int Linha, int Coluna, const std::string& AString) {
    if (AString.empty() || Linha < 0 || Coluna < 0) return;
    std::string prefix;
    // Paper cannot move back up, so a smaller line number starts a new page; Eject sets the line
    // to 0 and the code below feeds down from there.
    if (Linha < fsPosImp.first) Eject();
    if (fsPosImp.first < Linha) {
        // A line feed is counted as moving down without changing the column; the column is settled
        // separately below.
        prefix.append(static_cast<size_t>(Linha - fsPosImp.first), '\n');
        fsPosImp.first = Linha;
    }
    if (Coluna < fsPosImp.second) {
        prefix += '\r';
        fsPosImp.second = 0;
    }
    if (fsPosImp.second < Coluna) {
        prefix.append(static_cast<size_t>(Coluna - fsPosImp.second), ' ');
        fsPosImp.second = Coluna;
    }
    EnviaString(prefix + AString);
    // Counts bytes, so a line break or multi-byte character inside AString counts as columns too.
    fsPosImp.second += static_cast<int>(AString.size());
}

void TRUDuDevice::Eject() {
    EnviaString("\f");
    // Only the line is reset. The column is kept, so the next ImprimePos to a smaller column still
    // sends its carriage return.
    fsPosImp.first = 0;
}

// ---- serial parameters

int TRUDuDevice::Baud() const {
    return fsDeviceSerial->Baud();
}
void TRUDuDevice::SetBaud(int Value) {
    fsDeviceSerial->SetBaud(Value);
}
int TRUDuDevice::Data() const {
    return fsDeviceSerial->Data();
}
void TRUDuDevice::SetData(int Value) {
    fsDeviceSerial->SetData(Value);
}
TRUDuSerialParity TRUDuDevice::Parity() const {
    return fsDeviceSerial->Parity();
}
void TRUDuDevice::SetParity(TRUDuSerialParity Value) {
    fsDeviceSerial->SetParity(Value);
}
TRUDuSerialStop TRUDuDevice::Stop() const {
    return fsDeviceSerial->Stop();
}
void TRUDuDevice::SetStop(TRUDuSerialStop Value) {
    fsDeviceSerial->SetStop(Value);
}
TRUDuHandShake TRUDuDevice::HandShake() const {
    return fsDeviceSerial->HandShake();
}
void TRUDuDevice::SetHandShake(TRUDuHandShake Value) {
    fsDeviceSerial->SetHandShake(Value);
}
bool TRUDuDevice::SoftFlow() const {
    return fsDeviceSerial->SoftFlow();
}
void TRUDuDevice::SetSoftFlow(bool Value) {
    fsDeviceSerial->SetSoftFlow(Value);
}
bool TRUDuDevice::HardFlow() const {
    return fsDeviceSerial->HardFlow();
}
void TRUDuDevice::SetHardFlow(bool Value) {
    fsDeviceSerial->SetHardFlow(Value);
}
std::string TRUDuDevice::ParamsString() {
    return fsDeviceSerial->GetParamsString();
}
void TRUDuDevice::SetParamsString(const std::string& Value) {
    fsDeviceSerial->SetParamsString(Value);
}
std::string TRUDuDevice::DeviceToString(bool OnlyException) {
    return fsDeviceSerial->ParametrosSerial(OnlyException);
}
THookSerialStatus TRUDuDevice::OnStatus() const {
    // The callback is stored in the serial socket object itself, so it can be set before a serial
    // port is chosen.
    return fsDeviceSerial->Serial().OnStatus;
}
void TRUDuDevice::SetOnStatus(THookSerialStatus Value) {
    fsDeviceSerial->Serial().OnStatus = std::move(Value);
}

int TRUDuDevice::MaxBandwidth() {
    return fsDeviceType == dtNenhum ? 0 : fsDeviceAtivo->GetMaxSendBandwidth();
}

void TRUDuDevice::SetMaxBandwidth(int Value) {
    GravaLog("SetMaxBandwidth(" + std::to_string(Value) + ")");
    // Without a transport type the value is dropped, not remembered for later; set the port first.
    if (fsDeviceType == dtNenhum) return;
    fsDeviceAtivo->SetMaxSendBandwidth(Value);
}

std::string TRUDuDevice::NomeDocumento() {
    // Filled with the class name on first use. Setting a blank name brings this default back,
    // since SetNomeDocumento trims it to empty.
    if (fsNomeDocumento.empty()) fsNomeDocumento = ClassName();
    return fsNomeDocumento;
}

void TRUDuDevice::SetNomeDocumento(const std::string& Value) {
    GravaLog("SetNomeDocumento(" + Value + ")");
    fsNomeDocumento = Trim(Value);
}

// ---- hook callbacks

const TRUDuDeviceHookAtivar& TRUDuDevice::HookAtivar() const {
    return fsDeviceHook->HookAtivar;
}
void TRUDuDevice::SetHookAtivar(TRUDuDeviceHookAtivar Value) {
    // Callbacks are kept in the hook transport whatever the current type, so they may be set
    // before the port and remain after it changes.
    fsDeviceHook->HookAtivar = std::move(Value);
}
const TRUDuDeviceHookDesativar& TRUDuDevice::HookDesativar() const {
    return fsDeviceHook->HookDesativar;
}
void TRUDuDevice::SetHookDesativar(TRUDuDeviceHookDesativar Value) {
    fsDeviceHook->HookDesativar = std::move(Value);
}
const TRUDuDeviceHookEnviaString& TRUDuDevice::HookEnviaString() const {
    return fsDeviceHook->HookEnviaString;
}
void TRUDuDevice::SetHookEnviaString(TRUDuDeviceHookEnviaString Value) {
    fsDeviceHook->HookEnviaString = std::move(Value);
}
const TRUDuDeviceHookLeString& TRUDuDevice::HookLeString() const {
    return fsDeviceHook->HookLeString;
}
void TRUDuDevice::SetHookLeString(TRUDuDeviceHookLeString Value) {
    fsDeviceHook->HookLeString = std::move(Value);
}

TBlockSerial& TRUDuDevice::Serial() {
    return fsDeviceSerial->Serial();
}

TTCPBlockSocket& TRUDuDevice::Socket() {
    return fsDeviceTCP->Socket();
}

// ---- ports and permissions

void TRUDuDevice::AcharPortas(TStrings& AStringList) {
    fsDeviceWinUSB->AcharPortasUSB(AStringList);
    fsDeviceSerial->AcharPortasSeriais(AStringList, 64);
    fsDeviceRaw->AcharPortasRAW(AStringList);
    fsDeviceBlueTooth->AcharPortasBlueTooth(AStringList, true);
}

bool TRUDuDevice::PedirPermissoes() {
    GravaLog("PedirPermissoes");
    const bool r = fsDeviceAtivo->PedirPermissoes();
    GravaLog(r ? "  True" : "  False");
    return r;
}

bool TRUDuDevice::PedirPermissoesBlueTooth() {
    GravaLog("PedirPermissoesBlueTooth");
    // Asks the Bluetooth transport directly, so it works before a Bluetooth port is chosen;
    // PedirPermissoes asks whichever transport is active.
    const bool r = fsDeviceBlueTooth->PedirPermissoes();
    GravaLog(r ? "  True" : "  False");
    return r;
}

void TRUDuDevice::DetectarTipoEProtocoloDispositivoUSB(TRUDuUSBHardwareType& TipoHardware,
                                                       int& ProtocoloRUDu) {
    // For types other than serial and USB this is the only output written: TipoHardware keeps the
    // caller's value, so the caller should initialise it.
    ProtocoloRUDu = 0;
    // Serial ports are included because USB equipment can also appear as a serial port.
    if (fsDeviceType == dtSerial || fsDeviceType == dtUSB)
        fsDeviceWinUSB->DetectarTipoEProtocolo(fsPorta, TipoHardware, ProtocoloRUDu);
}
