// The TCP byte stream: name resolution for IPv4 and IPv6, a connect with a
// time-out run by a separate thread, keep-alive and no-delay, reads and
// writes with error texts, and a server side (bind, listen, accept).
#pragma once

#include "net/CRVioSocket.h"
#include "platform/Socket.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>

class TEvent;

enum TCRConnectMode { cmBind = 0, cmConnect = 1 };

namespace net_detail {
class TConnector;
}

// Life cycle: created unconnected; Connect (or TryConnect) opens it, Close
// or the destructor closes it, and it may be connected again afterwards.
// With a connection time-out above 0 the connect runs on a TConnector
// thread while the caller waits; a connector that outlives the wait closes
// whatever socket it obtained and ends on its own.
// Errors: Connect and Bind raise SocketException with LastError and
// LastErrorCode; reads and writes return 0 and leave the cause there.
// Threads: Close may come from any thread, also during a connect, which
// then gives up at once.
class TCRVioTcp : public TCRVioSocket {
public:
    TCRVioTcp();
    TCRVioTcp(const TProxyOptions* ProxyOptions, const std::string& ProviderName, const std::string& Hostname,
              int Port, TIPVersion IPVersion);
    ~TCRVioTcp() override;

    bool TryConnect() override;
    void Connect() override;
    void Close() override;
    int ReadNoWait(void* Buffer, int Offset, int Count) override;
    int WriteNoWait(const void* Buffer, int Offset, int Count) override;
    int Write(const void* Buffer, int Offset, int Count) override;
    int GetAvailable() override;
    void CloseSocket() override;

    // --- server side
    bool TryBind();
    void Bind();
    void Listen(int Backlog);
    void Accept(int& NewSd, platform::SocketAddress& From);
    // A stream over an accepted socket, with the defaults of a new stream.
    std::unique_ptr<TCRVioTcp> CreateNew(int NewSd, const platform::SocketAddress& From);
    void ShutDown(int How);

    // --- socket options: 32-bit values by the system's level and name
    // numbers (platform::SocketLevel(), platform::KeepAliveOption(), ...);
    // without a socket "Socket not connected", a refusal its error text.
    int GetSocketOption(int Level, int Name);
    void SetSocketOption(int Level, int Name, int Value);

    // --- addresses; IPv6 addresses come as eight groups of four upper-case
    // hexadecimal digits joined by ":".
    std::string GetLocalIP();
    int GetLocalPort();
    std::string GetRemoteIP();
    int GetRemotePort();

    // --- SOCKS server side, on an accepted connection: reads a client's
    // CONNECT request (version 4 or 5) and answers it as granted.
    void ReadSocksRequest(std::string& Host, int& Port);
    void WriteSocksResponse(const std::string& Host, int Port);

    const TProxyOptions& ProxyOptions() const { return FProxyOptions; }
    const std::string& ProviderName() const { return FProviderName; }

    // Resolves Hostname, creates the socket (with keep-alive) and connects
    // or binds it; gives up at its next step once Aborted is set. Sd is
    // the socket on success (or the caller's when it was not -1). A
    // connecting socket is first bound to LocalAddress when one is given.
    static bool InternalConnect(const std::string& Hostname, int Port, TIPVersion IPVersion,
                                TCRConnectMode ConnectMode, const std::atomic<bool>& Aborted, int& Sd,
                                platform::SocketAddress& SockAddr, std::string& ErrorDesc, int& ErrorCode,
                                const std::string& LocalAddress = std::string());

protected:
    // Waits for the connect thread's report; false when the time ran out.
    virtual bool WaitForConnect(int Milliseconds, std::string& ErrorText);

private:
    void CloseConnector();
    // The connector's result, on its thread; Failure is what it could not
    // handle, made the connect's error text by TakeConnectFailure on the
    // caller's thread.
    void ConnectorReport(int Sd, const platform::SocketAddress& Address, std::string ErrorText, int ErrorCode,
                         std::exception_ptr Failure) noexcept;
    void TakeConnectFailure(const std::string& Host);
    void ApplySocketSettings();

    // --- proxy exchanges on a fresh connection to the proxy
    void Socks4Negotiate();
    void Socks5Negotiate();
    void HttpNegotiate();
    void WriteSocks5Address(std::uint8_t* Buffer, int& Position, int Port, const std::string& Host);
    [[noreturn]] void RaiseStreamError();
    [[noreturn]] void RaiseUnknownHost(const std::string& Host, int Code);
    void WriteAll(const std::uint8_t* Buffer, int Count);
    // Reads the proxy's reply head up to CR LF CR LF, nothing past it.
    std::string ReadLine();

    std::string FProviderName;
    TProxyOptions FProxyOptions;
    std::shared_ptr<net_detail::TConnector> FConnector;
    std::exception_ptr FConnectFailure; // under FLockSd
    std::unique_ptr<TEvent> FEndEvent;
    platform::SocketAddress FLocalSockAddr;
    platform::SocketAddress FRemoteSockAddr;
    TCRConnectMode FConnectMode = cmConnect;
    TCRSocksVersion FSocksVersion = svNoSocks;

    friend class net_detail::TConnector;
};

// Whether the text looks like an IPv6 address literal: only ASCII letters,
// digits, "%", "/" and ":", with at least one ":".
bool IsAddressIPv6(const std::string& Text);
