// TBlockSocket: handles, addressing, waiting, sending, options and errors.
#include "terminals/sockets/blocksock.h"

#include "framework/Streams.h"
#include "platform/Socket.h"
#include "platform/Threads.h"
#include "terminals/sockets/SocketUtils.h"

#include <algorithm>
#include <cstdio>

namespace {

// Process start: the socket interface is loaded once for every socket.
const bool gInterfaceLoaded = InitSocketInterface("");

// Any other value, SF_Any included, becomes the unspecified family, which leaves the choice
// between IPv4 and IPv6 to the name lookup.
int ToSystemFamily(TSocketFamily f) {
    switch (f) {
    case SF_IP4:
        return AF_INET_;
    case SF_IP6:
        return AF_INET6_;
    default:
        return AF_UNSPEC_;
    }
}

// Everything except AF_INET6_ counts as IPv4, even an unspecified family, so callers have to
// settle the family before they create a handle.
platform::AddressFamily ToPlatformFamily(int family) {
    switch (family) {
    case AF_INET6_:
        return platform::AddressFamily::IPv6;
    default:
        return platform::AddressFamily::IPv4;
    }
}

platform::SocketType ToPlatformType(int type) {
    switch (type) {
    case SOCK_DGRAM_:
        return platform::SocketType::Datagram;
    case SOCK_RAW_:
        return platform::SocketType::Raw;
    default:
        return platform::SocketType::Stream;
    }
}

} // namespace

// The cast only marks the variable as used. The load itself runs in its initializer, not once per
// object.
TBlockSocket::TBlockSocket() {
    (void)gInterfaceLoaded;
}

TBlockSocket::TBlockSocket(const std::string&) : TBlockSocket() {}

// Uses CloseHandleOnly rather than AbortSocket, so no HR_SocketClose status reaches a hook while
// the object is being destroyed.
TBlockSocket::~TBlockSocket() {
    // Derived classes close in their own destructors; this closes what is left.
    CloseHandleOnly();
    FDelayedOptions.clear();
}

// ------------------------------------------------------------------ errors

void TBlockSocket::SetLastError(int Code) {
    FLastError = Code;
    std::lock_guard<std::mutex> g(FErrorLock);
    FLastErrorDesc = GetErrorDesc(Code);
}

// Returns a copy made under the lock, because another thread may be replacing the text at that
// moment.
std::string TBlockSocket::LastErrorDesc() const {
    std::lock_guard<std::mutex> g(FErrorLock);
    return FLastErrorDesc;
}

void TBlockSocket::ResetLastError() {
    FLastError = 0;
    std::lock_guard<std::mutex> g(FErrorLock);
    FLastErrorDesc.clear();
}

// Only -1 counts as failure, so callers first map their own results to 0 or -1. Call it straight
// after the socket operation: another system call in between could replace the error code it
// fetches. The code must be stored before GetErrorDescEx, which reads FLastError.
int TBlockSocket::SockCheck(int SockResult) {
    ResetLastError();
    if (SockResult == -1) {
        FLastError = platform::LastSocketError();
        std::string desc = GetErrorDescEx();
        std::lock_guard<std::mutex> g(FErrorLock);
        FLastErrorDesc = desc;
    }
    return FLastError;
}

// Reports the stored error at the end of an operation. Would-block and in-progress codes stay in
// FLastError but cause neither a status nor an exception. Other codes go to the status hook first
// and are then thrown if FRaiseExcept is set, so statements that follow this call in a caller may
// not run.
void TBlockSocket::ExceptCheck() {
    int code = FLastError;
    std::string desc = GetErrorDescEx();
    {
        std::lock_guard<std::mutex> g(FErrorLock);
        FLastErrorDesc = desc;
    }
    if (code != 0 && code != WSAEWOULDBLOCK && code != WSAEINPROGRESS) {
        DoStatus(HR_Error, std::to_string(code) + "," + desc);
        if (FRaiseExcept) {
            char text[512];
            std::snprintf(text, sizeof(text), "TCP/IP Socket error %d: %s", code, desc.c_str());
            throw ESocketError(code, desc, text);
        }
    }
}

std::string TBlockSocket::GetErrorDesc(int ErrorCode) {
    return platform::SocketErrorDescription(ErrorCode);
}

std::string TBlockSocket::GetErrorDescEx() {
    return GetErrorDesc(FLastError);
}

// ------------------------------------------------------------------ hooks

void TBlockSocket::DoStatus(THookSocketReason Reason, const std::string& Value) {
    if (OnStatus) OnStatus(this, Reason, Value);
}

// The filter works on a string copy, and at most Length bytes come back into the caller's buffer.
// With Length 10, a 4-byte result sets Length to 4, while a 15-byte result loses its last 5 bytes.
void TBlockSocket::DoReadFilter(void* Buffer, int& Length) {
    if (!OnReadFilter || Length <= 0) return;
    std::string s(static_cast<char*>(Buffer), Length);
    OnReadFilter(this, s);
    // The filter may shorten the data, never lengthen it.
    int n = std::min<int>(Length, static_cast<int>(s.size()));
    std::copy(s.begin(), s.begin() + n, static_cast<char*>(Buffer));
    Length = n;
}

void TBlockSocket::DoMonitor(bool Writing, const void* Buffer, int Length) {
    if (OnMonitor) OnMonitor(this, Writing, Buffer, Length);
}

// A rate of 0 turns the heartbeat off even when a hook is assigned.
void TBlockSocket::DoHeartbeat() {
    if (OnHeartbeat && FHeartbeatRate != 0) OnHeartbeat(this);
}

// ------------------------------------------------------------------ options

void TBlockSocket::SetDelayedOption(const TSocketOption& Value) {
    TSocket s = FSocket;
    switch (Value.Option) {
    case SOT_Linger:
        // The value is in milliseconds; the system counts whole seconds.
        platform::SetLinger(s, Value.Enabled, Value.Value / 1000);
        break;
    case SOT_RecvBuff:
        platform::SetRecvBufferSize(s, Value.Value);
        break;
    case SOT_SendBuff:
        platform::SetSendBufferSize(s, Value.Value);
        break;
    case SOT_NonBlock:
        // The mode is recorded only when the option is applied, so a request still waiting in the
        // queue does not show in FNonBlockMode yet.
        FNonBlockMode = Value.Enabled;
        platform::SetNonBlocking(s, Value.Enabled);
        break;
    case SOT_RecvTimeout:
        platform::SetRecvTimeout(s, Value.Value);
        break;
    case SOT_SendTimeout:
        platform::SetSendTimeout(s, Value.Value);
        break;
    case SOT_Reuse:
        platform::SetReuseAddress(s, Value.Enabled);
        break;
    case SOT_TTL:
        platform::SetTTL(s, Value.Value);
        break;
    case SOT_Broadcast:
        platform::SetBroadcast(s, Value.Enabled);
        break;
    case SOT_MulticastTTL:
        platform::SetMulticastTTL(s, Value.Value);
        break;
    case SOT_MulticastLoop:
        platform::SetMulticastLoop(s, Value.Enabled);
        break;
    }
}

// Without a handle the option waits in the queue until InternalCreateSocket applies it. Repeated
// settings are not merged: TTL 5 followed by TTL 10 is applied in that order, and 10 remains in
// force.
void TBlockSocket::DelayedOption(const TSocketOption& Value) {
    if (FSocket == INVALID_SOCKET)
        FDelayedOptions.push_front(Value);
    else
        SetDelayedOption(Value);
}

void TBlockSocket::ProcessDelayedOptions() {
    // Queued at the front, so the oldest is at the back.
    for (auto it = FDelayedOptions.rbegin(); it != FDelayedOptions.rend(); ++it)
        SetDelayedOption(*it);
    // Applied options are not remembered. A handle created after a close starts without them, and
    // the caller has to set them again.
    FDelayedOptions.clear();
}

// Linger is given in milliseconds and loses its fraction when applied: 2500 becomes 2 seconds, and
// a value below 1000 becomes 0.
void TBlockSocket::SetLinger(bool Enable, int Linger) {
    DelayedOption({SOT_Linger, Enable, Linger});
}
void TBlockSocket::SetSizeRecvBuffer(int Size) {
    DelayedOption({SOT_RecvBuff, false, Size});
}
void TBlockSocket::SetSizeSendBuffer(int Size) {
    DelayedOption({SOT_SendBuff, false, Size});
}
void TBlockSocket::SetNonBlockMode(bool Value) {
    DelayedOption({SOT_NonBlock, Value, 0});
}
void TBlockSocket::SetSendTimeout(int Timeout) {
    DelayedOption({SOT_SendTimeout, false, Timeout});
}
void TBlockSocket::SetRecvTimeout(int Timeout) {
    DelayedOption({SOT_RecvTimeout, false, Timeout});
}
void TBlockSocket::EnableReuse(bool Value) {
    DelayedOption({SOT_Reuse, Value, 0});
}
void TBlockSocket::SetTTL(int TTL) {
    DelayedOption({SOT_TTL, false, TTL});
}

void TBlockSocket::SetTimeout(int Timeout) {
    SetSendTimeout(Timeout);
    SetRecvTimeout(Timeout);
}

// Falls back to 1024 when the system query fails, so the result alone does not tell a real size
// from a failed query.
int TBlockSocket::GetSizeRecvBuffer() {
    int size = 0;
    return platform::GetRecvBufferSize(FSocket, size) == 0 ? size : 1024;
}

int TBlockSocket::GetSizeSendBuffer() {
    int size = 0;
    return platform::GetSendBufferSize(FSocket, size) == 0 ? size : 1024;
}

// Returns -1 when the query fails.
int TBlockSocket::GetTTL() {
    int ttl = 0;
    return platform::GetTTL(FSocket, ttl) == 0 ? ttl : -1;
}

// The second copy is what AbortSocket restores, so the chosen family survives closing and
// reopening.
void TBlockSocket::SetFamily(TSocketFamily Value) {
    FFamily = Value;
    FFamilySave = Value;
}

// The limits are in bytes per second, and LimitBandwidth treats 0 or less as no limit.
void TBlockSocket::SetBandwidth(int Value) {
    FMaxSendBandwidth = Value;
    FMaxRecvBandwidth = Value;
}

// ------------------------------------------------------------------ addresses

void TBlockSocket::SetSin(TVarSin& Sin, const std::string& IP, const std::string& Port) {
    DoStatus(HR_ResolvingBegin, IP + ":" + Port);
    // Callers decide by FLastError == 0 whether Sin is usable, so an error left from an earlier
    // operation must not survive to that test.
    ResetLastError();
    int family;
    if (FSocket != INVALID_SOCKET)
        family = FIP6used ? AF_INET6_ : AF_INET_;
    else if (FFamily != SF_Any)
        family = ToSystemFamily(FFamily);
    else if (IsIP(IP))
        family = AF_INET_;
    else if (IsIP6(IP))
        family = AF_INET6_;
    else
        family = AF_UNSPEC_;
    int r = ::SetVarSin(Sin, IP, Port, family, GetSocketProtocol(), GetSocketType(), FPreferIP4);
    // A failed lookup is only stored here. The calling method raises it later through ExceptCheck,
    // if it makes that call.
    if (r != 0) SetLastError(r);
    DoStatus(HR_ResolvingEnd, GetSinIP(Sin) + ":" + std::to_string(GetSinPort(Sin)));
}

std::string TBlockSocket::GetSinIP(const TVarSin& Sin) {
    return ::GetSinIP(Sin);
}
int TBlockSocket::GetSinPort(const TVarSin& Sin) {
    return ::GetSinPort(Sin);
}

// If the query fails, the previously stored address stays as it was. GetSinRemote follows the same
// rule.
void TBlockSocket::GetSinLocal() {
    platform::SocketAddress a;
    if (platform::LocalAddress(FSocket, a) == 0) platform::ToRecordLayout(a, FLocalSin.Bytes);
}

void TBlockSocket::GetSinRemote() {
    platform::SocketAddress a;
    if (platform::PeerAddress(FSocket, a) == 0) platform::ToRecordLayout(a, FRemoteSin.Bytes);
}

void TBlockSocket::GetSins() {
    GetSinLocal();
    GetSinRemote();
}

std::string TBlockSocket::GetLocalSinIP() {
    return GetSinIP(FLocalSin);
}
std::string TBlockSocket::GetRemoteSinIP() {
    return GetSinIP(FRemoteSin);
}
int TBlockSocket::GetLocalSinPort() {
    return GetSinPort(FLocalSin);
}
int TBlockSocket::GetRemoteSinPort() {
    return GetSinPort(FRemoteSin);
}

// Sets the destination that SendBufferTo uses. A later successful Connect or Accept can overwrite
// it.
int TBlockSocket::SetRemoteSin(const std::string& IP, const std::string& Port) {
    SetSin(FRemoteSin, IP, Port);
    return FLastError;
}

std::string TBlockSocket::LocalName() {
    std::string name = ::GetHostName();
    return name.empty() ? "127.0.0.1" : name;
}

void TBlockSocket::ResolveNameToIP(const std::string& Name, std::vector<std::string>& IPList) {
    ::ResolveNameToIP(Name, ToSystemFamily(FFamily), GetSocketProtocol(), GetSocketType(), IPList);
    if (IPList.empty()) IPList.push_back("0.0.0.0");
}

std::string TBlockSocket::ResolveName(const std::string& Name) {
    std::vector<std::string> list;
    ResolveNameToIP(Name, list);
    return list.front();
}

std::uint16_t TBlockSocket::ResolvePort(const std::string& Port) {
    return ::ResolvePort(Port, ToSystemFamily(FFamily), GetSocketProtocol(), GetSocketType());
}

std::string TBlockSocket::ResolveIPToName(std::string IP) {
    // A host name is first turned into an address, because the reverse lookup below starts from an
    // IP. The parameter is passed by value so that it can be replaced here.
    if (!IsIP(IP) && !IsIP6(IP)) IP = ResolveName(IP);
    return ::ResolveIPToName(IP, ToSystemFamily(FFamily), GetSocketProtocol(), GetSocketType());
}

// ------------------------------------------------------------------ handles

void TBlockSocket::InternalCreateSocket(const TVarSin& Sin) {
    FStopFlag = false;
    FRecvCounter = 0;
    FSendCounter = 0;
    ResetLastError();
    // With a handle already open, the call only clears the stop flag, the counters and the last
    // error. The buffer and options are left alone.
    if (FSocket != INVALID_SOCKET) return;
    FBuffer.clear();
    FBinded = false;
    FIP6used = Sin.sin_family() == AF_INET6_;
    int family = FIP6used ? AF_INET6_ : AF_INET_;
    TSocket s = platform::CreateSocket(ToPlatformFamily(family), ToPlatformType(GetSocketType()));
    if (s == INVALID_SOCKET) SetLastError(platform::LastSocketError());
    // The handle must be stored before the options are processed, because SetDelayedOption reads
    // FSocket. It is also stored before ExceptCheck may throw, so the object then holds
    // INVALID_SOCKET.
    FSocket = s;
    ExceptCheck();
    if (s == INVALID_SOCKET) return;
    DoStatus(HR_SocketCreate, FIP6used ? "IPv6" : "IPv4");
    ProcessDelayedOptions();
    // Runs last, so the hook sees an open handle with the queued options already applied and can
    // still override them.
    if (OnCreateSocket) OnCreateSocket(this);
}

// Does nothing while the family is SF_Any. Creation then waits for Bind, Connect or
// CreateSocketByName, where an address settles the family.
void TBlockSocket::CreateSocket() {
    if (FFamily == SF_Any || FSocket != INVALID_SOCKET) return;
    TVarSin sin;
    sin.Bytes[0] = static_cast<unsigned char>(ToSystemFamily(FFamily));
    InternalCreateSocket(sin);
}

// The name is resolved only to learn its family, which is all InternalCreateSocket takes from the
// address. Port "0" is just a filler for SetSin.
void TBlockSocket::CreateSocketByName(const std::string& Value) {
    TVarSin sin;
    SetSin(sin, Value, "0");
    if (FLastError == 0) InternalCreateSocket(sin);
}

// Adopts an existing handle, such as one returned by Accept, and this object will then close it.
// GetSins has to run before the last line, which takes the family from the peer address.
void TBlockSocket::SetSocket(TSocket Value) {
    FRecvCounter = 0;
    FSendCounter = 0;
    FSocket = Value;
    GetSins();
    FIP6used = FRemoteSin.sin_family() == AF_INET6_;
}

// The member is set to INVALID_SOCKET before the handle is closed, so a second call finds nothing
// and the same handle is not closed twice.
void TBlockSocket::CloseHandleOnly() {
    TSocket s = FSocket.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) platform::CloseSocket(s);
}

// Also drops options that were queued but never applied. The close status is sent even if no
// handle was open.
void TBlockSocket::AbortSocket() {
    CloseHandleOnly();
    FDelayedOptions.clear();
    FFamily = FFamilySave;
    DoStatus(HR_SocketClose, "");
}

void TBlockSocket::CloseSocket() {
    AbortSocket();
}

void TBlockSocket::Bind(const std::string& IP, const std::string& Port) {
    ResetLastError();
    // With any address, any port and no chosen family there is nothing to decide yet. The method
    // returns without a handle or a status, and a later Connect can pick the family from its
    // target.
    if (FSocket == INVALID_SOCKET && FFamily == SF_Any && IP == "0.0.0.0" && Port == "0") return;
    TVarSin sin;
    SetSin(sin, IP, Port);
    if (FLastError == 0) {
        if (FSocket == INVALID_SOCKET) InternalCreateSocket(sin);
        if (FSocket != INVALID_SOCKET) {
            // SockCheck must come before GetSinLocal, whose own system call could replace the
            // error code. Reading the local address afterwards reveals the port the system picked
            // when "0" was requested.
            SockCheck(platform::Bind(FSocket, platform::FromRecordLayout(sin.Bytes)) == 0 ? 0 : -1);
            GetSinLocal();
            FBuffer.clear();
            FBinded = true;
        }
    }
    ExceptCheck();
    DoStatus(HR_Bind, IP + ":" + Port);
}

void TBlockSocket::Connect(const std::string& IP, const std::string& Port) {
    TVarSin sin;
    SetSin(sin, IP, Port);
    if (FLastError == 0) {
        if (FSocket == INVALID_SOCKET) InternalCreateSocket(sin);
        if (FSocket != INVALID_SOCKET) {
            auto target = platform::FromRecordLayout(sin.Bytes);
            int r;
            if (FConnectionTimeout <= 0)
                r = platform::Connect(FSocket, target);
            else
                r = platform::ConnectWithTimeout(FSocket, target, FConnectionTimeout);
            // The connect calls return the error code itself, so it is stored directly instead of
            // going through SockCheck.
            if (r == 0)
                ResetLastError();
            else
                SetLastError(r);
            if (FLastError == 0) GetSins();
        }
    }
    // Unread bytes and line-ending state from an earlier connection must not mix with data of the
    // new one. They are cleared even if connecting failed.
    FBuffer.clear();
    FLastCR = false;
    FLastLF = false;
    ExceptCheck();
    DoStatus(HR_Connect, IP + ":" + Port);
}

void TBlockSocket::Listen() {
    SockCheck(platform::Listen(FSocket, SOMAXCONN_) == 0 ? 0 : -1);
    GetSins();
    ExceptCheck();
    DoStatus(HR_Listen, "");
}

// The new handle is returned and not kept here, so the caller has to close it or pass it to
// SetSocket. FRemoteSin of the listening object receives the client's address.
TSocket TBlockSocket::Accept() {
    platform::SocketAddress peer;
    TSocket s = platform::Accept(FSocket, &peer);
    if (s == INVALID_SOCKET)
        SetLastError(platform::LastSocketError());
    else {
        ResetLastError();
        platform::ToRecordLayout(peer, FRemoteSin.Bytes);
    }
    ExceptCheck();
    DoStatus(HR_Accept, "");
    return s;
}

// ------------------------------------------------------------------ waiting

bool TBlockSocket::InternalCanRead(int Timeout) {
    // A timeout and an error both return false; only FLastError tells them apart, being 0 after a
    // timeout.
    int r = platform::WaitReadable(FSocket, Timeout);
    SockCheck(r < 0 ? -1 : 0);
    return r > 0;
}

bool TBlockSocket::InternalCanWrite(int Timeout) {
    int r = platform::WaitWritable(FSocket, Timeout);
    SockCheck(r < 0 ? -1 : 0);
    return r > 0;
}

bool TBlockSocket::CanRead(int Timeout) {
    int n = 0;
    // With a heartbeat the wait is cut into slices so that the hook runs in between. For a rate of
    // 100 and a Timeout of 250, n is 2 and the first wait takes the remainder of 50; later waits
    // last 100 each. A Timeout of -1 is passed on undivided.
    if (FHeartbeatRate != 0 && Timeout != -1) {
        n = Timeout / FHeartbeatRate;
        Timeout = Timeout % FHeartbeatRate;
    }
    bool r = InternalCanRead(Timeout);
    while (!r && n >= 0 && FHeartbeatRate != 0) {
        DoHeartbeat();
        // The exchange consumes the stop request. Unlike TestStopFlag, this path sets no error
        // code, so the caller just sees false.
        if (FStopFlag.exchange(false)) return false;
        r = InternalCanRead(FHeartbeatRate);
        --n;
    }
    ExceptCheck();
    if (r) DoStatus(HR_CanRead, "");
    return r;
}

bool TBlockSocket::CanReadEx(int Timeout) {
    // Bytes already in FBuffer have left the system's queue, so waiting on the handle could block
    // although data is at hand.
    return !FBuffer.empty() || CanRead(Timeout);
}

bool TBlockSocket::CanWrite(int Timeout) {
    int n = 0;
    if (FHeartbeatRate != 0 && Timeout != -1) {
        n = Timeout / FHeartbeatRate;
        Timeout = Timeout % FHeartbeatRate;
    }
    bool r = InternalCanWrite(Timeout);
    while (!r && n >= 0 && FHeartbeatRate != 0) {
        DoHeartbeat();
        if (FStopFlag.exchange(false)) return false;
        r = InternalCanWrite(FHeartbeatRate);
        --n;
    }
    ExceptCheck();
    if (r) DoStatus(HR_CanWrite, "");
    return r;
}

bool TBlockSocket::GroupCanRead(const std::vector<TBlockSocket*>& SocketList, int Timeout,
                                std::vector<TBlockSocket*>& CanReadList) {
    CanReadList.clear();
    std::vector<platform::SocketHandle> handles;
    // Kept parallel to handles: ready[i] belongs to members[i]. Only the handles are tested, so
    // data already held in a socket's FBuffer does not put it on the list.
    std::vector<TBlockSocket*> members;
    for (auto* s : SocketList) {
        if (members.size() >= 64) break; // the descriptor set holds 64 handles at most
        handles.push_back(s->Socket());
        members.push_back(s);
    }
    std::vector<bool> ready;
    int r = platform::WaitAnyReadable(handles, Timeout, ready);
    SockCheck(r < 0 ? -1 : 0);
    ExceptCheck();
    // The test of r keeps the ready flags from being read after a timeout or an error.
    for (size_t i = 0; i < members.size() && r > 0; ++i)
        if (ready[i]) CanReadList.push_back(members[i]);
    return !CanReadList.empty();
}

// A failed query counts as no data, and larger amounts are reported as 65536.
int TBlockSocket::WaitingData() {
    long n = platform::BytesAvailable(FSocket);
    if (n < 0) return 0;
    return static_cast<int>(std::min<long>(n, 65536));
}

int TBlockSocket::WaitingDataEx() {
    if (!FBuffer.empty()) return static_cast<int>(FBuffer.size());
    return WaitingData();
}

// ------------------------------------------------------------------ stop flag and bandwidth

bool TBlockSocket::TestStopFlag() {
    // The heartbeat comes first, so a stop requested inside the hook takes effect in this same
    // call.
    DoHeartbeat();
    if (!FStopFlag.exchange(false)) return false;
    SetLastError(WSAECONNABORTED);
    ExceptCheck();
    return true;
}

// Paces transfers by keeping in Next the tick at which the following piece may start. The first
// piece passes without delay because Next is still 0.
void TBlockSocket::LimitBandwidth(int Length, int MaxB, std::uint32_t& Next) {
    if (FStopFlag || MaxB <= 0) return;
    std::uint32_t now = GetTick();
    // The signed difference stays correct across the 32-bit wrap: Next 0x10 and now 0xFFFFFFF0
    // give 32 ms ahead.
    auto ahead = static_cast<std::int32_t>(Next - now);
    if (Next != 0 && ahead > 0) {
        DoStatus(HR_Wait, std::to_string(ahead));
        // Sleeps the remainder first and then steps of 250 ms, so a stop request is noticed
        // between steps. For 620 ms that is 120, 250 and 250. The flag is only read here and stays
        // set for a later check.
        platform::Sleep(ahead % 250);
        for (int i = 0; i < ahead / 250 && !FStopFlag; ++i)
            platform::Sleep(250);
    }
    // Books the time this piece should take: 1000 bytes at a limit of 4000 give 250 ms.
    Next = GetTick() + static_cast<std::uint32_t>(static_cast<double>(Length) / MaxB * 1000);
}

// ------------------------------------------------------------------ sending

int TBlockSocket::SendBuffer(const void* Buffer, int Length) {
    if (TestStopFlag()) return 0;
    // The monitor sees the whole buffer once, before sending, even if fewer bytes go out in the
    // end.
    DoMonitor(true, Buffer, Length);
    const char* p = static_cast<const char*>(Buffer);
    int total = 0;
    // With a Length of 0 the loop never runs, and without this reset ExceptCheck would report an
    // old error.
    ResetLastError();
    while (total < Length) {
        // With a chunk limit of 1400, a buffer of 3000 goes out as 1400, 1400 and 200. If the
        // system accepts only part of a piece, total grows by that part and the next round
        // continues from there.
        int piece = std::min(FSendMaxChunk, Length - total);
        LimitBandwidth(piece, FMaxSendBandwidth, FNextSend);
        long r = platform::Send(FSocket, p + total, piece);
        SockCheck(r < 0 ? -1 : 0);
        // A full send buffer gets one wait and one retry of the same piece. If the retry would
        // block too, the loop ends, and since ExceptCheck ignores that code, the short return
        // value and FLastError are the only signs.
        if (FLastError == WSAEWOULDBLOCK) {
            if (CanWrite(FNonblockSendTimeout)) {
                r = platform::Send(FSocket, p + total, piece);
                SockCheck(r < 0 ? -1 : 0);
            } else
                SetLastError(WSAETIMEDOUT);
        }
        if (FLastError != 0 || r < 0) break;
        total += static_cast<int>(r);
        FSendCounter += r;
        DoStatus(HR_WriteCount, std::to_string(r));
    }
    ExceptCheck();
    return total;
}

void TBlockSocket::SendByte(std::uint8_t Data) {
    SendBuffer(&Data, 1);
}

void TBlockSocket::SendString(const std::string& Data) {
    SendBuffer(Data.data(), static_cast<int>(Data.size()));
}

// Sends the low byte first whatever the machine's byte order: 0x01020304 goes out as 04 03 02 01.
void TBlockSocket::SendInteger(std::int32_t Data) {
    auto v = static_cast<std::uint32_t>(Data);
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    SendBuffer(b, 4);
}

// Puts a 4-byte length, low byte first, before the data: 258 bytes start with 02 01 00 00. Empty
// data still sends four zero bytes, so the receiver can tell an empty block from none.
void TBlockSocket::SendBlock(const std::string& Data) {
    auto v = static_cast<std::uint32_t>(Data.size());
    std::string block{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                      static_cast<char>(v >> 24)};
    SendString(block + Data);
}

// Sends one datagram to FRemoteSin. It is not cut into chunks as in SendBuffer, because each send
// call would become a separate message.
int TBlockSocket::SendBufferTo(const void* Buffer, int Length) {
    if (TestStopFlag()) return 0;
    DoMonitor(true, Buffer, Length);
    LimitBandwidth(Length, FMaxSendBandwidth, FNextSend);
    long r = platform::SendTo(FSocket, Buffer, Length, platform::FromRecordLayout(FRemoteSin.Bytes));
    SockCheck(r < 0 ? -1 : 0);
    ExceptCheck();
    if (r > 0) {
        FSendCounter += r;
        DoStatus(HR_WriteCount, std::to_string(r));
    }
    return r < 0 ? 0 : static_cast<int>(r);
}

void TBlockSocket::InternalSendStream(TStream& Stream, bool WithSize, bool Indy) {
    std::string prefix;
    if (WithSize) {
        // Counts only what remains from the current position, matching what the loop below reads.
        auto size = static_cast<std::uint32_t>(Stream.Size() - Stream.Position());
        if (Indy) size = static_cast<std::uint32_t>(SwapBytes(static_cast<std::int32_t>(size)));
        prefix = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                  static_cast<char>(size >> 24)};
    }
    std::string piece(FSendMaxChunk, '\0');
    for (;;) {
        auto n = Stream.Read(piece.data(), FSendMaxChunk);
        if (n <= 0) {
            if (!prefix.empty()) // an empty stream still sends its size
                SendString(prefix);
            break;
        }
        // The size travels with the first piece and is then cleared so that it is sent once. That
        // first string can exceed FSendMaxChunk by 4 bytes, which SendBuffer splits again.
        SendString(prefix + piece.substr(0, static_cast<size_t>(n)));
        prefix.clear();
        // Also ends the loop after a stop request, because TestStopFlag leaves WSAECONNABORTED in
        // FLastError.
        if (FLastError != 0) break;
    }
}

// No size is sent, so the receiver must learn the end of the data in some other way.
void TBlockSocket::SendStreamRaw(TStream& Stream) {
    InternalSendStream(Stream, false, false);
}
void TBlockSocket::SendStream(TStream& Stream) {
    InternalSendStream(Stream, true, false);
}
// Differs from SendStream only in passing the size through SwapBytes, so both sides must agree on
// which form is used.
void TBlockSocket::SendStreamIndy(TStream& Stream) {
    InternalSendStream(Stream, true, true);
}
