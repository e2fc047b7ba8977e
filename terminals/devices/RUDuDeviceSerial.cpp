// Serial transport: parameters, their text form, chunked sends and reads.
#include "terminals/devices/RUDuDeviceSerial.h"

#include <algorithm>
#include <cctype>

#include "framework/Strings.h"
#include "platform/SerialPort.h"
#include "platform/Threads.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/devices/detail/DeviceTexts.h"

namespace texts = devices_detail::texts;

namespace {

// Holds the serial line settings and carries bytes through one TBlockSerial. A setting changed
// while the port is closed just waits in its field; Conectar opens the port and then has
// ConfigurarSerial hand over the whole set at once. The same settings travel as "KEY=value" text,
// written by ParametrosSerial and read back by SetParamsString, which starts from the defaults so
// that left-out items regain them. Chunk size, pause and bandwidth limit belong to the owner, and
// sending asks it for them on each pass.
const char* ParityName(TRUDuSerialParity p) {
    static const char* const n[] = {"pNone", "pOdd", "pEven", "pMark", "pSpace"};
    return p <= pSpace ? n[p] : "pNone";
}
const char* StopName(TRUDuSerialStop s) {
    static const char* const n[] = {"s1", "s1eMeio", "s2"};
    return s <= s2 ? n[s] : "s1";
}
const char* HandShakeName(TRUDuHandShake h) {
    static const char* const n[] = {"hsNenhum", "hsXON_XOFF", "hsRTS_CTS", "hsDTR_DSR"};
    return h <= hsDTR_DSR ? n[h] : "hsNenhum";
}

// Cuts blanks and control characters, codes 0 to 32, from both ends; a text made only of these
// becomes empty. The cast to unsigned char keeps accented bytes from turning negative and being
// cut as well.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

bool ToInt(const std::string& s, int& v) {
    // Nine digits at most keep the sum inside an int, since 999999999 is below 2147483647. A sign,
    // a blank or an empty text is refused, and v then keeps its old value.
    if (s.empty() || s.size() > 9) return false;
    int n = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        n = n * 10 + (c - '0');
    }
    v = n;
    return true;
}

// The value after a key in the parameter text: up to 200 characters after
// the key's first occurrence, an optional "=", then up to the next blank.
std::string ValorChave(const std::string& text, const std::string& key) {
    // The key is found as plain text, not as a whole word. For "BAUD = 9600 DATA=7" and the key
    // "BAUD", the rest " = 9600 DATA=7" is trimmed, loses its "=", and is cut at the next blank,
    // which gives "9600". A missing key gives an empty text, which ToInt refuses.
    const auto p = text.find(key);
    if (p == std::string::npos) return {};
    std::string v = Trim(text.substr(p + key.size(), 200));
    if (!v.empty() && v[0] == '=') v = Trim(v.substr(1));
    const auto blank = v.find(' ');
    return Trim(blank == std::string::npos ? v : v.substr(0, blank));
}

} // namespace

TRUDuDeviceSerial::TRUDuDeviceSerial(TRUDuDevice* AOwner)
    : TRUDuDeviceClass(AOwner), fsSerial(std::make_unique<TBlockSerial>()) {
    // Makes the port report failures as exceptions; the ESerialError handler in Conectar depends
    // on it.
    fsSerial->RaiseExcept = true;
}

TRUDuDeviceSerial::~TRUDuDeviceSerial() = default;

// Sets the fields alone; an open port keeps its settings until ConfigurarSerial runs. These are
// also the values ParametrosSerial leaves out when asked for exceptions, so the two must change
// together.
void TRUDuDeviceSerial::ValoresPadroes() {
    fsHardFlow = false;
    fsSoftFlow = false;
    fsHandShake = hsNenhum;
    fsParity = 'N';
    fsData = 8;
    fsBaud = 9600;
    fsStop = 0;
}

void TRUDuDeviceSerial::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    TRUDuDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    try {
        // Drops any earlier connection first, with its errors silenced, so that a port already
        // lost does not stop the new one from opening.
        Desconectar(true);
        fsSerial->DeadlockTimeout = ATimeOutMilissegundos;
        fsSerial->Connect(APorta);
        // The line settings need an open port, so this follows Connect. The purge comes last and
        // drops what arrived before the settings were in force.
        ConfigurarSerial();
        Limpar();
    } catch (const ESerialError& e) {
        // The message is built before the port is closed, while LastError still tells of the
        // failed step.
        const std::string msg = fsSerial->LastError() == platform::kSerialFileNotFound
                                    ? devices_detail::Fmt(texts::kPortaNaoEncontrada, APorta)
                                    : std::string(e.Message());
        const bool raise = fsSerial->RaiseExcept;
        // With exceptions off, a failure to close cannot take the place of the error about to be
        // reported. The former setting is put back for later calls.
        fsSerial->RaiseExcept = false;
        fsSerial->CloseSocket();
        fsSerial->RaiseExcept = raise;
        DoException(Exception(RUDuStr(msg)));
    } catch (const Exception& e) {
        // The new exception loses the original type, so the class name goes into the text.
        DoException(Exception(std::string(e.ClassName()) + ": " + e.Message()));
    }
}

void TRUDuDeviceSerial::Desconectar(bool IgnorarErros) {
    TRUDuDeviceClass::Desconectar(IgnorarErros);
    const bool raise = fsSerial->RaiseExcept;
    if (IgnorarErros) fsSerial->RaiseExcept = false;
    // The handle is tested as well, so that a port which holds one without being active is also
    // closed. If CloseSocket throws, IgnorarErros was false and the flag had not been changed, so
    // nothing is left to restore.
    if (fsSerial->InstanceActive() || fsSerial->Handle() >= 0) fsSerial->CloseSocket();
    fsSerial->RaiseExcept = raise;
}

void TRUDuDeviceSerial::ConfigurarSerial() {
    // A closed port is passed over quietly, which lets the setters be called before Conectar.
    if (!fsSerial->InstanceActive()) return;
    GravaLog("  ConfigurarSerial");
    fsSerial->Config(fsBaud, fsData, fsParity, fsStop, fsSoftFlow, fsHardFlow);
    // The ready line is raised by hand after Config. For DTR/DSR this is the one step that sets
    // the mode up, because SetHandShake leaves both flow flags false for it.
    if (fsHandShake == hsRTS_CTS) {
        GravaLog("  Serial.RTS");
        fsSerial->SetRTS(true);
    } else if (fsHandShake == hsDTR_DSR) {
        GravaLog("  Serial.DTR");
        fsSerial->SetDTR(true);
    }
}

bool TRUDuDeviceSerial::EmLinha(int ATimeOutMilissegundos) {
    if (!fsSerial->InstanceActive()) return false;
    // A zero or negative time-out makes the deadline the present moment, so the loop does not run
    // and the answer is false.
    const uint64_t deadline =
        platform::TickCount64() + static_cast<uint64_t>(std::max(ATimeOutMilissegundos, 0));
    while (platform::TickCount64() < deadline) {
        // Without RTS/CTS or DTR/DSR there is no line to ask, so ok stays true and the first pass
        // answers. Otherwise CTS or DSR is polled every 10 ms until it rises or time runs out.
        bool ok = true;
        if (fsHandShake == hsRTS_CTS)
            ok = fsSerial->CTS();
        else if (fsHandShake == hsDTR_DSR)
            ok = fsSerial->DSR();
        if (ok) return true;
        platform::Sleep(10);
    }
    return false;
}

int TRUDuDeviceSerial::BytesParaLer() {
    return fsSerial->WaitingDataEx();
}

void TRUDuDeviceSerial::EnviaString(const std::string& AString) {
    GravaLog("  TRUDuDeviceSerial.EnviaString");
    size_t pos = 0;
    int fails = 0;
    // Ends when all is sent or after ten failed writes in a row. With 10 bytes and a count of 4,
    // full writes go out as 4, 4 and 2.
    while (pos < AString.size() && fails < 10) {
        const int count = Owner().SendBytesCount();
        // A count of zero or less means the whole text in one piece. The log shows this size,
        // while the last piece sent may be shorter.
        const size_t chunk = count > 0 ? static_cast<size_t>(count) : AString.size();
        GravaLog("  BytesToSend:" + std::to_string(chunk));
        const size_t n = std::min(chunk, AString.size() - pos);
        const int written = fsSerial->SendBuffer(AString.data() + pos, static_cast<int>(n));
        if (written > 0) {
            // One good write clears the count, so scattered failures do not add up to ten.
            fails = 0;
        } else {
            ++fails;
            GravaLog("  FailCount:" + std::to_string(fails));
        }
        // The pause follows a failed write too, which gives a busy device time before the retry.
        const int interval = Owner().SendBytesInterval();
        if (interval > 0) {
            GravaLog("  Sleep(" + std::to_string(interval) + ")");
            platform::Sleep(interval);
        }
        // Moves on by what the port really took, so a partial write is continued from its end. The
        // max keeps a negative result from becoming a huge size_t.
        pos += static_cast<size_t>(std::max(written, 0));
    }
    // If the loop ended because all was sent, the last write succeeded and fails is 0.
    if (fails >= 10) DoException(Exception(devices_detail::Fmt(texts::kErroEnviar, fpPorta)));
}

void TRUDuDeviceSerial::EnviaByte(uint8_t AByte) {
    fsSerial->SendByte(AByte);
}

std::string TRUDuDeviceSerial::LeString(int ATimeOutMilissegundos, int NumBytes,
                                        const std::string& Terminador) {
    // A byte count takes precedence over a terminator; with neither, whatever packet comes is
    // returned.
    if (NumBytes > 0) return fsSerial->RecvBufferStr(NumBytes, ATimeOutMilissegundos);
    if (!Terminador.empty()) return fsSerial->RecvTerminated(ATimeOutMilissegundos, Terminador);
    return fsSerial->RecvPacket(ATimeOutMilissegundos);
}

uint8_t TRUDuDeviceSerial::LeByte(int ATimeOutMilissegundos) {
    return fsSerial->RecvByte(ATimeOutMilissegundos);
}

void TRUDuDeviceSerial::Limpar() {
    fsSerial->Purge();
}

// ---- parameters

TRUDuSerialParity TRUDuDeviceSerial::Parity() const {
    // The stored form is the letter that Config takes; the enum is worked out from it, and an
    // unlisted letter reads as pNone.
    switch (fsParity) {
    case 'O':
        return pOdd;
    case 'E':
        return pEven;
    case 'M':
        return pMark;
    case 'S':
        return pSpace;
    default:
        return pNone;
    }
}

TRUDuSerialStop TRUDuDeviceSerial::Stop() const {
    return fsStop == 1 ? s1eMeio : fsStop == 2 ? s2 : s1;
}

void TRUDuDeviceSerial::SetBaud(int Value) {
    if (Value == fsBaud) return;
    GravaLog("SetBaud(" + std::to_string(Value) + ")");
    // Both limits are allowed. The check stands before the assignment, so when DoException throws,
    // the old speed stays in force.
    if (Value < 50 || Value > 4000000) DoException(Exception(RUDuStr(texts::kFaixaBaud)));
    fsBaud = Value;
    ConfigurarSerial();
}

void TRUDuDeviceSerial::SetData(int Value) {
    if (Value == fsData) return;
    GravaLog("SetData(" + std::to_string(Value) + ")");
    if (Value < 5 || Value > 8) DoException(Exception(RUDuStr(texts::kFaixaData)));
    fsData = Value;
    ConfigurarSerial();
}

void TRUDuDeviceSerial::SetParity(TRUDuSerialParity Value) {
    if (Value == Parity()) return;
    GravaLog(std::string("SetParity(") + ParityName(Value) + ")");
    // Indexed by the enum value, so the letters must keep the order of TRUDuSerialParity, as must
    // the names in ParityName.
    static const char letters[] = {'N', 'O', 'E', 'M', 'S'};
    fsParity = Value <= pSpace ? letters[Value] : 'N';
    ConfigurarSerial();
}

void TRUDuDeviceSerial::SetStop(TRUDuSerialStop Value) {
    if (Value == Stop()) return;
    GravaLog(std::string("SetStop(") + StopName(Value) + ")");
    // The stored codes are 0 for one stop bit, 1 for one and a half and 2 for two; Stop and
    // ParametrosSerial read them the same way.
    fsStop = Value == s1eMeio ? 1 : Value == s2 ? 2 : 0;
    ConfigurarSerial();
}

void TRUDuDeviceSerial::SetHandShake(TRUDuHandShake Value) {
    GravaLog(std::string("SetHandShake(") + HandShakeName(Value) + ")");
    // An equal value is not skipped here, so the flags are worked out again and the port set up
    // again. At most one of the two flags ends up true; hsNenhum and hsDTR_DSR clear both.
    fsHandShake = Value;
    fsHardFlow = Value == hsRTS_CTS;
    fsSoftFlow = Value == hsXON_XOFF;
    ConfigurarSerial();
}

void TRUDuDeviceSerial::SetHardFlow(bool Value) {
    GravaLog(std::string("SetHardFlow(") + (Value ? "True" : "False") + ")");
    if (Value)
        fsHandShake = hsRTS_CTS;
    else if (fsHandShake == hsRTS_CTS)
        fsHandShake = hsNenhum;
}

void TRUDuDeviceSerial::SetSoftFlow(bool Value) {
    GravaLog(std::string("SetSoftFlow(") + (Value ? "True" : "False") + ")");
    if (Value)
        fsHandShake = hsXON_XOFF;
    else if (fsHandShake == hsXON_XOFF)
        fsHandShake = hsNenhum;
}

std::string TRUDuDeviceSerial::ParametrosSerial(bool ApenasExcecoes) {
    std::string s;
    auto add = [&s](const std::string& item) { s += item + " "; };
    // With ApenasExcecoes an item is written when it differs from its default: 115200 baud with
    // the rest untouched gives "BAUD=115200", and a fully default set gives an empty text.
    if (!ApenasExcecoes || fsBaud != 9600) add("BAUD=" + std::to_string(fsBaud));
    if (!ApenasExcecoes || fsData != 8) add("DATA=" + std::to_string(fsData));
    if (!ApenasExcecoes || fsParity != 'N') add(std::string("PARITY=") + fsParity);
    if (!ApenasExcecoes || fsStop != 0)
        add(std::string("STOP=") + (fsStop == 1 ? "1,5" : fsStop == 2 ? "2" : "1"));
    if (!ApenasExcecoes || fsHandShake != hsNenhum) {
        const char* h = fsHandShake == hsXON_XOFF  ? "XON/XOFF"
                        : fsHandShake == hsRTS_CTS ? "RTS/CTS"
                        : fsHandShake == hsDTR_DSR ? "DTR/DSR"
                                                   : "";
        add(std::string("HANDSHAKE=") + h);
    }
    if (fsHardFlow) add("HARDFLOW");
    if (fsSoftFlow) add("SOFTFLOW");
    TRUDuDevice& o = Owner();
    const int bw = o.MaxBandwidth();
    if (!ApenasExcecoes || bw > 0) add("MAXBANDWIDTH=" + std::to_string(bw));
    if (!ApenasExcecoes || o.SendBytesCount() > 0)
        add("SENDBYTESCOUNT=" + std::to_string(o.SendBytesCount()));
    if (!ApenasExcecoes || o.SendBytesInterval() > 0)
        add("SENDBYTESINTERVAL=" + std::to_string(o.SendBytesInterval()));
    // Each item was added with a blank after it; this removes the last one.
    s = Trim(s);
    GravaLog("  DeviceToString: " + s);
    return s;
}

void TRUDuDeviceSerial::SetParamsString(const std::string& Value) {
    GravaLog("SetParamsString(" + Value + ")");
    // Keys missing from the text must fall back to the defaults, not to the settings of the
    // previous device.
    ValoresPadroes();
    std::string text = Trim(Value);
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int n = 0;
    // A missing or unreadable number passes the current value back in, which SetBaud takes as no
    // change. SetData below works alike.
    SetBaud(ToInt(ValorChave(text, "BAUD"), n) ? n : fsBaud);
    const std::string parity = ValorChave(text, "PARITY");
    // The first letter alone counts, so "EVEN" is stored as 'E'. Other letters leave the default
    // 'N'.
    if (!parity.empty() && std::string("EMNOS").find(parity[0]) != std::string::npos) fsParity = parity[0];
    SetData(ToInt(ValorChave(text, "DATA"), n) ? n : fsData);
    const std::string stop = ValorChave(text, "STOP");
    if (stop == "1")
        fsStop = 0;
    else if (stop == "1,5")
        fsStop = 1;
    else if (stop == "2")
        fsStop = 2;
    SetHardFlow(text.find("HARDFLOW") != std::string::npos);
    SetSoftFlow(text.find("SOFTFLOW") != std::string::npos);
    // Read after the two flow words, so a handshake given by name has the last say. Any other text
    // leaves the handshake as it is.
    const std::string hs = ValorChave(text, "HANDSHAKE");
    if (hs == "XON/XOFF")
        SetHandShake(hsXON_XOFF);
    else if (hs == "DTR/DSR")
        SetHandShake(hsDTR_DSR);
    else if (hs == "RTS/CTS")
        SetHandShake(hsRTS_CTS);
    // ValoresPadroes does not reset the owner's three values, so a key left out keeps what the
    // owner has now.
    TRUDuDevice& o = Owner();
    o.SetMaxBandwidth(ToInt(ValorChave(text, "MAXBANDWIDTH"), n) ? n : o.MaxBandwidth());
    o.SetSendBytesCount(ToInt(ValorChave(text, "SENDBYTESCOUNT"), n) ? n : o.SendBytesCount());
    o.SetSendBytesInterval(ToInt(ValorChave(text, "SENDBYTESINTERVAL"), n) ? n : o.SendBytesInterval());
}

void TRUDuDeviceSerial::AcharPortasSeriais(TStrings& AStringList, int UltimaPorta) {
    GravaLog("AcharPortasSeriais(" + std::to_string(UltimaPorta) + ")");
    for (const std::string& dev : platform::SerialDevices()) {
        if (dev.rfind("/dev/ttyS", 0) == 0) {
            int n = 0;
            // The lines count from 0 and the COM names from 1: "/dev/ttyS0" leaves "0" after its
            // nine leading characters and becomes "COM1". With UltimaPorta 2, ttyS0 and ttyS1 are
            // listed and ttyS2 is not.
            if (ToInt(dev.substr(9), n) && n + 1 <= UltimaPorta)
                AStringList.Add("COM" + std::to_string(n + 1));
        } else {
            // Other devices keep their path, and UltimaPorta does not limit them.
            AStringList.Add(dev);
        }
    }
}
