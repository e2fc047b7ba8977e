// The base of every socket stream: host, port, IP version, bind address,
// time-outs and buffer sizes applied as socket options, the wait for data,
// and a close that is safe against other threads.
#pragma once

#include "net/CRVio.h"

#include <atomic>
#include <mutex>
#include <string>

constexpr int DefaultTimeOut = 30;  // seconds
constexpr int DefaultBuffer = 8192; // bytes
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// Unconnected after construction; the derived stream opens the socket.
// Host, port, IP version and bind address can only change while no socket
// is open (SocketException otherwise). Time-outs and buffer sizes reach the
// socket at once when one is open, else when it is opened.
// CloseSocket may run on any thread: it publishes "no socket" before closing
// the handle, which wakes a thread waiting on it.
class TCRVioSocket : public TCRVio {
public:
    TCRVioSocket();
    TCRVioSocket(const std::string& Hostname, int Port, TIPVersion IPVersion);
    ~TCRVioSocket() override;

    int GetConnectionTimeout() override { return FConnectionTimeout; }
    void SetConnectionTimeout(int Value) override { FConnectionTimeout = Value; }
    int GetSendTimeout() override { return FSendTimeout; }
    void SetSendTimeout(int Value) override;
    int GetReceiveTimeout() override { return FReceiveTimeout; }
    void SetReceiveTimeout(int Value) override;
    int SendBuffer() const { return FSendBuffer; }
    void SetSendBuffer(int Value);
    int ReceiveBuffer() const { return FReceiveBuffer; }
    void SetReceiveBuffer(int Value);

    const std::string& Host() const { return FHostName; }
    void SetHost(const std::string& Value);
    int Port() const { return FPort; }
    void SetPort(int Value);
    TIPVersion IPVersion() const { return FIPVersion; }
    void SetIPVersion(TIPVersion Value);
    const std::string& BindAddress() const { return FBindAddress; }
    void SetBindAddress(const std::string& Value);

    bool GetConnected() override { return FSd.load() != -1; }
    bool WaitForData(int MillisecondsTimeout) override;
    virtual void CloseSocket();
    // The operating system's socket handle, -1 when none is open.
    int GetSocket() const { return FSd.load(); }

protected:
    void BeforeClosing() override;
    void InternalClose() override;
    [[noreturn]] void RaiseRefused(const char* Text);

    std::string FBindAddress;
    std::string FHostName;
    int FPort = 0;
    int FConnectionTimeout = 0;
    int FSendTimeout = 0;
    int FReceiveTimeout = DefaultTimeOut;
    int FSendBuffer = DefaultBuffer;
    int FReceiveBuffer = DefaultBuffer;
    TIPVersion FIPVersion = ivIPv4;
    std::recursive_mutex FLockSd;
    std::atomic<int> FSd{-1};
    std::atomic<bool> FAborted{false};
};

namespace net_detail {
// Socket option routines of the socket streams; handle -1 is ignored and a
// refused option raises EOSError with the system's text.
void Set_SendTimeout(int sd, int seconds);
void Set_ReceiveTimeout(int sd, int seconds);
void Set_SendBuffer(int sd, int bytes);
void Set_ReceiveBuffer(int sd, int bytes);
} // namespace net_detail
