// Socket stream base: settings, option routines, waiting and closing.
#include "net/CRVioSocket.h"

#include "framework/Cleanup.h"
#include "net/detail/VioTexts.h"
#include "platform/Socket.h"

#include <climits>

namespace net_detail {

namespace {
// The result is itself the system's error code, 0 for success, so the last socket error is not
// consulted.
void CheckOption(int result) {
    if (result != 0) throw EOSError(platform::SocketErrorDescription(result));
}
// The product is formed in 64 bits, so a large value saturates instead of overflowing: 30 gives
// 30000, while 3000000 would need 3000000000 and becomes INT_MAX. Both callers pass at least 1.
int SecondsToMs(int seconds) {
    const long long ms = static_cast<long long>(seconds) * 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}
} // namespace

// A value below 1 makes no call at all, whereas Set_ReceiveTimeout passes 0 on to lift the limit.
void Set_SendTimeout(int sd, int seconds) {
    if (sd != -1 && seconds >= 1) CheckOption(platform::SetSendTimeout(sd, SecondsToMs(seconds)));
}

void Set_ReceiveTimeout(int sd, int seconds) {
    // 0 removes the limit.
    if (sd != -1) CheckOption(platform::SetRecvTimeout(sd, seconds > 0 ? SecondsToMs(seconds) : 0));
}

void Set_SendBuffer(int sd, int bytes) {
    if (sd != -1 && bytes > 0) CheckOption(platform::SetSendBufferSize(sd, bytes));
}

void Set_ReceiveBuffer(int sd, int bytes) {
    if (sd != -1) CheckOption(platform::SetRecvBufferSize(sd, bytes));
}

} // namespace net_detail

TCRVioSocket::TCRVioSocket() = default;

TCRVioSocket::TCRVioSocket(const std::string& Hostname, int Port, TIPVersion IPVersion)
    : FHostName(Hostname), FPort(Port), FIPVersion(IPVersion) {}

// A derived stream's part is already destroyed here, so the virtual calls inside Close stop at
// this class. A derived class with closing work of its own must do it in its own destructor, as
// TCRVioTcp does.
TCRVioSocket::~TCRVioSocket() {
    RunInDestructor([&] { Close(); });
}

void TCRVioSocket::RaiseRefused(const char* Text) {
    SetLastError(Text, 0);
    throw SocketException(Text);
}

void TCRVioSocket::SetHost(const std::string& Value) {
    if (GetConnected()) RaiseRefused(net_detail::texts::CannotChangeHost);
    FHostName = Value;
}

void TCRVioSocket::SetPort(int Value) {
    if (GetConnected()) RaiseRefused(net_detail::texts::CannotChangePort);
    FPort = Value;
}

void TCRVioSocket::SetIPVersion(TIPVersion Value) {
    if (GetConnected()) RaiseRefused(net_detail::texts::CannotChangeIPVersion);
    FIPVersion = Value;
}

void TCRVioSocket::SetBindAddress(const std::string& Value) {
    if (GetConnected()) RaiseRefused(net_detail::texts::CannotChangeHost);
    FBindAddress = Value;
}

// With no socket open FSd is -1 and only the field changes. An equal value is not sent to the
// socket again, which is why TCRVioTcp::ApplySocketSettings alters the field before it calls this
// setter.
void TCRVioSocket::SetSendTimeout(int Value) {
    if (Value != FSendTimeout) {
        FSendTimeout = Value;
        net_detail::Set_SendTimeout(FSd, Value);
    }
}

void TCRVioSocket::SetReceiveTimeout(int Value) {
    if (Value != FReceiveTimeout) {
        FReceiveTimeout = Value;
        net_detail::Set_ReceiveTimeout(FSd, Value);
    }
}

void TCRVioSocket::SetSendBuffer(int Value) {
    if (Value != FSendBuffer) {
        FSendBuffer = Value;
        net_detail::Set_SendBuffer(FSd, Value);
    }
}

void TCRVioSocket::SetReceiveBuffer(int Value) {
    if (Value != FReceiveBuffer) {
        FReceiveBuffer = Value;
        net_detail::Set_ReceiveBuffer(FSd, Value);
    }
}

// Returns false both when the time runs out and when another thread closed the socket during the
// wait; any negative time-out waits without limit. The handle is copied once, since FSd may turn
// to -1 at any moment.
bool TCRVioSocket::WaitForData(int MillisecondsTimeout) {
    const int sd = FSd;
    if (sd == -1) throw SocketException(net_detail::texts::SocketNotConnected);
    ClearLastError();
    const int r = platform::WaitReadable(sd, MillisecondsTimeout < 0 ? -1 : MillisecondsTimeout);
    if (r < 0) {
        const int code = platform::LastSocketError();
        if (FSd == -1) return false; // closed by another thread during the wait
        SetLastError(net_detail::texts::FormatSocketError(net_detail::texts::WaitingError, code), code);
        throw SocketException(LastError(), code);
    }
    // A close from another thread wakes the wait as "readable".
    if (FSd == -1) return false;
    return r == 1;
}

// Only the sending side is shut, so the peer sees the end of the stream while its last data can
// still arrive.
void TCRVioSocket::BeforeClosing() {
    const int sd = FSd;
    if (sd != -1) platform::Shutdown(sd, platform::ShutdownHow::Send);
}

void TCRVioSocket::InternalClose() {
    CloseSocket();
}

void TCRVioSocket::CloseSocket() {
    std::lock_guard<std::recursive_mutex> g(FLockSd);
    // Set even when no socket is open: a connect running on another thread with this flag has not
    // published its handle yet and stops because of it.
    FAborted = true;
    // The exchange hands the handle to one caller only, so a second close finds -1 and does
    // nothing.
    const int old = FSd.exchange(-1);
    if (old != -1) {
        // Shutting the receive side down first wakes any thread blocked in a
        // wait or receive on this handle; closing alone would not.
        platform::Shutdown(old, platform::ShutdownHow::Both);
        platform::CloseSocket(old);
    }
}
