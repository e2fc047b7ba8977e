// Blocking sockets of the terminal network: TBlockSocket (handles, time-outs,
// sending and receiving with a read-ahead line buffer, error codes and
// texts), and TTCPBlockSocket with SOCKS 4/5, HTTP CONNECT and a TLS plug-in.
//
// Where the classes of this folder live:
//   BlockSerial.h      ESerialError, TBlockSerial
//   SocketApi.h        TVarSin
//   blocksock.h        ESocketError, TSocketOption, TWSAData, TBlockSocket, TSocksBlockSocket, ...
//   ssl_openssl.h      TSSLOpenSSL
//   tls_openssl_lib.h  Api, LibraryPair
#pragma once

#include "platform/Exception.h"
#include "terminals/sockets/SocketApi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TBlockSocket;
class TTCPBlockSocket;
class TStream;

// Raised by a socket whose RaiseExcept is set, with the socket error code.
class ESocketError : public Exception {
public:
    ESocketError(int ErrorCode, const std::string& ErrorMessage, const std::string& Message)
        : Exception(Message), FErrorCode(ErrorCode), FErrorMessage(ErrorMessage) {}
    const char* ClassName() const noexcept override { return "ESocketError"; }
    int ErrorCode() const { return FErrorCode; }
    const std::string& ErrorMessage() const { return FErrorMessage; }

private:
    int FErrorCode;
    std::string FErrorMessage;
};

enum THookSocketReason {
    HR_ResolvingBegin,
    HR_ResolvingEnd,
    HR_SocketCreate,
    HR_SocketClose,
    HR_Bind,
    HR_Connect,
    HR_CanRead,
    HR_CanWrite,
    HR_Listen,
    HR_Accept,
    HR_ReadCount,
    HR_WriteCount,
    HR_Wait,
    HR_Error
};

enum TSocketFamily { SF_Any, SF_IP4, SF_IP6 };

enum TSocketOptionType {
    SOT_Linger,
    SOT_RecvBuff,
    SOT_SendBuff,
    SOT_NonBlock,
    SOT_RecvTimeout,
    SOT_SendTimeout,
    SOT_Reuse,
    SOT_TTL,
    SOT_Broadcast,
    SOT_MulticastTTL,
    SOT_MulticastLoop
};

struct TSocketOption {
    TSocketOptionType Option = SOT_Linger;
    bool Enabled = false;
    int Value = 0;
};

using TSocket = int;
constexpr TSocket INVALID_SOCKET = -1;

using THookSocketStatus =
    std::function<void(TBlockSocket* Sender, THookSocketReason Reason, const std::string& Value)>;
using THookDataFilter = std::function<void(TBlockSocket* Sender, std::string& Value)>;
using THookCreateSocket = std::function<void(TBlockSocket* Sender)>;
using THookMonitor = std::function<void(TBlockSocket* Sender, bool Writing, const void* Buffer, int Len)>;
using THookHeartbeat = std::function<void(TBlockSocket* Sender)>;

// Socket error codes this library sets itself.
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSANO_RECOVERY = 11003;

// The library's start-up record (kept for callers that show it).
struct TWSAData {
    std::uint16_t wVersion = 514;
    std::uint16_t wHighVersion = 514;
    std::string szDescription = "POSIX sockets";
};

// A blocking socket owning one handle.
//
// Life cycle: the constructor creates no handle; Bind, Connect,
// CreateSocket(ByName) create one, SetSocket adopts one (such as Accept's
// result); CloseSocket / AbortSocket / the destructor close it.
//
// Errors: every operation leaves its result in LastError (socket codes,
// 0 for success) and LastErrorDesc; with RaiseExcept set, failures other
// than 10035/10036 raise ESocketError ("TCP/IP Socket error %d: %s").
//
// Threads: one thread per direction. A worker may read while another
// thread writes; LastError, the stop flag and the counters may be touched
// by both. The line buffer belongs to the reading side.
class TBlockSocket {
public:
    TBlockSocket();
    explicit TBlockSocket(const std::string& Stub); // the argument is ignored
    virtual ~TBlockSocket();
    TBlockSocket(const TBlockSocket&) = delete;
    TBlockSocket& operator=(const TBlockSocket&) = delete;

    // --- handle management
    void CreateSocket();
    void CreateSocketByName(const std::string& Value);
    virtual void SetSocket(TSocket Value);
    virtual void CloseSocket();
    virtual void AbortSocket();

    // --- addressing
    void Bind(const std::string& IP, const std::string& Port);
    virtual void Connect(const std::string& IP, const std::string& Port);
    virtual void Listen();
    virtual TSocket Accept();
    int SetRemoteSin(const std::string& IP, const std::string& Port);
    void GetSinLocal();
    void GetSinRemote();
    void GetSins();
    virtual std::string GetLocalSinIP();
    virtual std::string GetRemoteSinIP();
    virtual int GetLocalSinPort();
    virtual int GetRemoteSinPort();
    std::string LocalName();
    void ResolveNameToIP(const std::string& Name, std::vector<std::string>& IPList);
    std::string ResolveName(const std::string& Name);
    std::uint16_t ResolvePort(const std::string& Port);
    std::string ResolveIPToName(std::string IP);

    // --- waiting
    virtual bool CanRead(int Timeout);
    virtual bool CanReadEx(int Timeout);
    virtual bool CanWrite(int Timeout);
    bool GroupCanRead(const std::vector<TBlockSocket*>& SocketList, int Timeout,
                      std::vector<TBlockSocket*>& CanReadList);
    virtual int WaitingData();
    int WaitingDataEx();

    // --- sending
    virtual int SendBuffer(const void* Buffer, int Length);
    virtual void SendByte(std::uint8_t Data);
    virtual void SendString(const std::string& Data);
    virtual void SendInteger(std::int32_t Data);
    virtual void SendBlock(const std::string& Data);
    virtual int SendBufferTo(const void* Buffer, int Length);
    // Streams from their position to the end: raw, or after a 4-byte size
    // (little-endian; big-endian for the Indy form).
    virtual void SendStreamRaw(TStream& Stream);
    virtual void SendStream(TStream& Stream);
    virtual void SendStreamIndy(TStream& Stream);

    // --- receiving (see the line buffer: bytes read ahead are served first)
    virtual int RecvBuffer(void* Buffer, int Length);
    virtual int RecvBufferEx(void* Buffer, int Len, int Timeout);
    virtual std::string RecvBufferStr(int Len, int Timeout);
    virtual std::uint8_t RecvByte(int Timeout);
    virtual std::int32_t RecvInteger(int Timeout);
    virtual std::string RecvString(int Timeout);
    virtual std::string RecvTerminated(int Timeout, const std::string& Terminator);
    virtual std::string RecvPacket(int Timeout);
    virtual std::string RecvBlock(int Timeout);
    virtual int RecvBufferFrom(void* Buffer, int Length);
    // Packets into the stream until an error (normally the time-out).
    virtual void RecvStreamRaw(TStream& Stream, int Timeout);
    // A 4-byte size (little-endian / big-endian), then that many bytes.
    virtual void RecvStream(TStream& Stream, int Timeout);
    virtual void RecvStreamIndy(TStream& Stream, int Timeout);
    void RecvStreamSize(TStream& Stream, int Timeout, std::int64_t Size);
    virtual int PeekBuffer(void* Buffer, int Length);
    virtual std::uint8_t PeekByte(int Timeout);
    void Purge();

    // --- options (kept until a handle exists)
    void SetLinger(bool Enable, int Linger);
    void SetSizeRecvBuffer(int Size);
    void SetSizeSendBuffer(int Size);
    int GetSizeRecvBuffer();
    int GetSizeSendBuffer();
    void SetNonBlockMode(bool Value);
    bool NonBlockMode() const { return FNonBlockMode; }
    void SetTimeout(int Timeout);
    void SetSendTimeout(int Timeout);
    void SetRecvTimeout(int Timeout);
    void EnableReuse(bool Value);
    void SetTTL(int TTL);
    int GetTTL();
    virtual void SetFamily(TSocketFamily Value);
    void SetBandwidth(int Value); // both directions
    void SetMaxBandwidth(int Value) { SetBandwidth(Value); }

    // --- errors
    void ResetLastError();
    virtual int SockCheck(int SockResult);
    void ExceptCheck();
    static std::string GetErrorDesc(int ErrorCode);
    virtual std::string GetErrorDescEx();

    virtual int GetSocketType() { return 0; }
    virtual int GetSocketProtocol() { return 0; }

    // --- properties
    TSocket Socket() const { return FSocket; }
    int LastError() const { return FLastError; }
    std::string LastErrorDesc() const;
    const std::string& LineBuffer() const { return FBuffer; }
    void SetLineBuffer(const std::string& Value) { FBuffer = Value; }
    bool RaiseExcept() const { return FRaiseExcept; }
    void SetRaiseExcept(bool Value) { FRaiseExcept = Value; }
    int MaxLineLength() const { return FMaxLineLength; }
    void SetMaxLineLength(int Value) { FMaxLineLength = Value; }
    int MaxSendBandwidth() const { return FMaxSendBandwidth; }
    void SetMaxSendBandwidth(int Value) { FMaxSendBandwidth = Value; }
    int MaxRecvBandwidth() const { return FMaxRecvBandwidth; }
    void SetMaxRecvBandwidth(int Value) { FMaxRecvBandwidth = Value; }
    bool ConvertLineEnd() const { return FConvertLineEnd; }
    void SetConvertLineEnd(bool Value) { FConvertLineEnd = Value; }
    TSocketFamily Family() const { return FFamily; }
    bool PreferIP4() const { return FPreferIP4; }
    void SetPreferIP4(bool Value) { FPreferIP4 = Value; }
    bool InterPacketTimeout() const { return FInterPacketTimeout; }
    void SetInterPacketTimeout(bool Value) { FInterPacketTimeout = Value; }
    int SendMaxChunk() const { return FSendMaxChunk; }
    void SetSendMaxChunk(int Value) { FSendMaxChunk = Value; }
    bool StopFlag() const { return FStopFlag; }
    void SetStopFlag(bool Value) { FStopFlag = Value; }
    int NonblockSendTimeout() const { return FNonblockSendTimeout; }
    void SetNonblockSendTimeout(int Value) { FNonblockSendTimeout = Value; }
    int ConnectionTimeout() const { return FConnectionTimeout; }
    void SetConnectionTimeout(int Value) { FConnectionTimeout = Value; }
    int HeartbeatRate() const { return FHeartbeatRate; }
    void SetHeartbeatRate(int Value) { FHeartbeatRate = Value; }
    void* Owner() const { return FOwner; }
    void SetOwner(void* Value) { FOwner = Value; }
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }
    const TVarSin& LocalSin() const { return FLocalSin; }
    const TVarSin& RemoteSin() const { return FRemoteSin; }
    bool IP6used() const { return FIP6used; }
    std::uint64_t RecvCounter() const { return FRecvCounter; }
    std::uint64_t SendCounter() const { return FSendCounter; }
    TWSAData WSAData() const { return TWSAData{}; }

    THookSocketStatus OnStatus;
    THookDataFilter OnReadFilter;
    THookCreateSocket OnCreateSocket;
    THookMonitor OnMonitor;
    THookHeartbeat OnHeartbeat;

protected:
    void SetSin(TVarSin& Sin, const std::string& IP, const std::string& Port);
    std::string GetSinIP(const TVarSin& Sin);
    int GetSinPort(const TVarSin& Sin);
    void InternalCreateSocket(const TVarSin& Sin);
    void DoStatus(THookSocketReason Reason, const std::string& Value);
    void DoReadFilter(void* Buffer, int& Length);
    void DoMonitor(bool Writing, const void* Buffer, int Length);
    void DoHeartbeat();
    void DelayedOption(const TSocketOption& Value);
    void ProcessDelayedOptions();
    void SetDelayedOption(const TSocketOption& Value);
    bool TestStopFlag();
    void LimitBandwidth(int Length, int MaxB, std::uint32_t& Next);
    bool InternalCanRead(int Timeout);
    bool InternalCanWrite(int Timeout);
    void SetLastError(int Code);
    void CloseHandleOnly();
    virtual void InternalSendStream(TStream& Stream, bool WithSize, bool Indy);

    TVarSin FLocalSin;
    TVarSin FRemoteSin;
    std::string FBuffer;
    bool FRaiseExcept = false;
    bool FNonBlockMode = false;
    int FMaxLineLength = 0;
    int FMaxSendBandwidth = 0;
    int FMaxRecvBandwidth = 0;
    std::uint32_t FNextSend = 0;
    std::uint32_t FNextRecv = 0;
    bool FConvertLineEnd = false;
    bool FLastCR = false;
    bool FLastLF = false;
    bool FBinded = false;
    TSocketFamily FFamily = SF_Any;
    TSocketFamily FFamilySave = SF_Any;
    bool FIP6used = false;
    bool FPreferIP4 = true;
    std::list<TSocketOption> FDelayedOptions;
    bool FInterPacketTimeout = true;
    std::atomic<std::uint64_t> FRecvCounter{0};
    std::atomic<std::uint64_t> FSendCounter{0};
    int FSendMaxChunk = 65536;
    std::atomic<bool> FStopFlag{false};
    int FNonblockSendTimeout = 15000;
    int FHeartbeatRate = 0;
    int FConnectionTimeout = 0;
    std::atomic<TSocket> FSocket{INVALID_SOCKET};
    std::atomic<int> FLastError{0};
    mutable std::mutex FErrorLock; // guards FLastErrorDesc (two threads may fail at once)
    std::string FLastErrorDesc;
    void* FOwner = nullptr;
    int FTag = 0;
};

// SOCKS 4/4a and 5 client part of the TCP socket.
enum TSocksType { ST_Socks5, ST_Socks4 };

class TSocksBlockSocket : public TBlockSocket {
public:
    TSocksBlockSocket();

    bool SocksOpen();
    bool SocksRequest(std::uint8_t Cmd, const std::string& IP, const std::string& Port);
    bool SocksResponse();

    std::string SocksIP() const { return FSocksIP; }
    void SetSocksIP(const std::string& Value) { FSocksIP = Value; }
    std::string SocksPort() const { return FSocksPort; }
    void SetSocksPort(const std::string& Value) { FSocksPort = Value; }
    int SocksTimeout() const { return FSocksTimeout; }
    void SetSocksTimeout(int Value) { FSocksTimeout = Value; }
    std::string SocksUsername() const { return FSocksUsername; }
    void SetSocksUsername(const std::string& Value) { FSocksUsername = Value; }
    std::string SocksPassword() const { return FSocksPassword; }
    void SetSocksPassword(const std::string& Value) { FSocksPassword = Value; }
    bool UsingSocks() const { return FUsingSocks; }
    bool SocksResolver() const { return FSocksResolver; }
    void SetSocksResolver(bool Value) { FSocksResolver = Value; }
    int SocksLastError() const { return FSocksLastError; }
    std::string SocksResponseIP() const { return FSocksResponseIP; }
    std::string SocksResponsePort() const { return FSocksResponsePort; }
    std::string SocksLocalIP() const { return FSocksLocalIP; }
    std::string SocksLocalPort() const { return FSocksLocalPort; }
    std::string SocksRemoteIP() const { return FSocksRemoteIP; }
    std::string SocksRemotePort() const { return FSocksRemotePort; }
    TSocksType SocksType() const { return FSocksType; }
    void SetSocksType(TSocksType Value) { FSocksType = Value; }

protected:
    std::string SocksCode(std::string IP, const std::string& Port);
    int SocksDecode(const std::string& Value);

    std::string FSocksIP;
    std::string FSocksPort = "1080";
    int FSocksTimeout = 60000;
    std::string FSocksUsername;
    std::string FSocksPassword;
    bool FUsingSocks = false;
    bool FSocksResolver = true;
    int FSocksLastError = 0;
    std::string FSocksResponseIP;
    std::string FSocksResponsePort;
    std::string FSocksLocalIP;
    std::string FSocksLocalPort;
    std::string FSocksRemoteIP;
    std::string FSocksRemotePort;
    bool FBypassFlag = false;
    TSocksType FSocksType = ST_Socks5;
};

enum TSSLType { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3, LT_SSHv2 };

// The TLS plug-in interface: this base has no TLS and refuses every TLS
// operation (LastError -1, "SSL/TLS support is not compiled!").
class TCustomSSL {
public:
    using THookVerifyCert = std::function<bool(TCustomSSL* Sender)>;

    explicit TCustomSSL(TTCPBlockSocket* Value);
    virtual ~TCustomSSL() = default;

    virtual void SetCertCAFile(const std::string& Value) { FCertCAFile = Value; }
    virtual bool CreateSelfSignedCert(const std::string& Host);
    virtual void Assign(const TCustomSSL& Value);
    virtual std::string LibVersion() { return std::string(); }
    virtual std::string LibName() { return std::string(); }
    virtual bool Connect();
    virtual bool Accept();
    virtual bool Shutdown();
    virtual bool BiShutdown();
    virtual int SendBuffer(const void* Buffer, int Len);
    virtual int RecvBuffer(void* Buffer, int Len);
    virtual int WaitingData();
    virtual std::string GetSSLVersion() { return std::string(); }
    virtual std::string GetPeerSubject() { return std::string(); }
    virtual int GetPeerSerialNo() { return -1; }
    virtual std::string GetPeerIssuer() { return std::string(); }
    virtual std::string GetPeerName() { return std::string(); }
    virtual int GetPeerNameHash() { return 0; }
    virtual std::string GetPeerFingerprint() { return std::string(); }
    virtual std::string GetCertInfo() { return std::string(); }
    virtual std::string GetCipherName() { return std::string(); }
    virtual int GetCipherBits() { return 0; }
    virtual int GetCipherAlgBits() { return 0; }
    virtual int GetVerifyCert() { return 1; }
    bool DoVerifyCert();

    TTCPBlockSocket* Socket() const { return FSocket; }
    bool SSLEnabled() const { return FSSLEnabled; }
    int LastError() const { return FLastError; }
    std::string LastErrorDesc() const { return FLastErrorDesc; }

    THookVerifyCert OnVerifyCert;
    TSSLType SSLType = LT_all;
    std::string KeyPassword, Ciphers, CertificateFile, PrivateKeyFile;
    std::string Certificate, PrivateKey, PFX, PFXfile;
    std::string CertCA, TrustCertificate, TrustCertificateFile;
    bool VerifyCert = false;
    std::string Username, Password;
    std::string SSHChannelType, SSHChannelArg1, SSHChannelArg2;
    int CertComplianceLevel = -1;
    std::string SNIHost;
    const std::string& CertCAFile() const { return FCertCAFile; }

protected:
    void ReturnError();

    TTCPBlockSocket* FSocket;
    bool FSSLEnabled = false;
    int FLastError = 0;
    std::string FLastErrorDesc;
    std::string FCertCAFile;
};

class TSSLNone : public TCustomSSL {
public:
    using TCustomSSL::TCustomSSL;
    std::string LibVersion() override { return "Without SSL support"; }
    std::string LibName() override { return "ssl_none"; }
};

// Makes the TLS plug-in of new TCP sockets; TSSLNone until a TLS unit
// installs its own.
using TSSLClass = std::function<std::unique_ptr<TCustomSSL>(TTCPBlockSocket* Socket)>;
void SetSSLImplementation(TSSLClass Factory);
TSSLClass SSLImplementation();

// The stream socket the program uses everywhere it needs TCP.
class TTCPBlockSocket : public TSocksBlockSocket {
public:
    using THookAfterConnect = std::function<void(TTCPBlockSocket* Sender)>;

    TTCPBlockSocket();
    explicit TTCPBlockSocket(const TSSLClass& SSLPlugin);
    ~TTCPBlockSocket() override;

    void CloseSocket() override;
    int WaitingData() override;
    void Listen() override;
    TSocket Accept() override;
    void Connect(const std::string& IP, const std::string& Port) override;
    void SSLDoConnect();
    void SSLDoShutdown();
    bool SSLAcceptConnection();
    std::string GetLocalSinIP() override;
    std::string GetRemoteSinIP() override;
    int GetLocalSinPort() override;
    int GetRemoteSinPort() override;
    int SendBuffer(const void* Buffer, int Length) override;
    int RecvBuffer(void* Buffer, int Length) override;
    int GetSocketType() override { return SOCK_STREAM_; }
    int GetSocketProtocol() override { return IPPROTO_TCP_; }
    std::string GetErrorDescEx() override;

    TCustomSSL& SSL() { return *FSSL; }
    bool HTTPTunnel() const { return FHTTPTunnel; }
    std::string HTTPTunnelIP() const { return FHTTPTunnelIP; }
    void SetHTTPTunnelIP(const std::string& Value) { FHTTPTunnelIP = Value; }
    std::string HTTPTunnelPort() const { return FHTTPTunnelPort; }
    void SetHTTPTunnelPort(const std::string& Value) { FHTTPTunnelPort = Value; }
    std::string HTTPTunnelUser() const { return FHTTPTunnelUser; }
    void SetHTTPTunnelUser(const std::string& Value) { FHTTPTunnelUser = Value; }
    std::string HTTPTunnelPass() const { return FHTTPTunnelPass; }
    void SetHTTPTunnelPass(const std::string& Value) { FHTTPTunnelPass = Value; }
    int HTTPTunnelTimeout() const { return FHTTPTunnelTimeout; }
    void SetHTTPTunnelTimeout(int Value) { FHTTPTunnelTimeout = Value; }

    THookAfterConnect OnAfterConnect;

protected:
    void SocksDoConnect(const std::string& IP, const std::string& Port);
    void HTTPTunnelDoConnect(const std::string& IP, const std::string& Port);
    void DoAfterConnect();

    std::unique_ptr<TCustomSSL> FSSL;
    std::string FHTTPTunnelIP;
    std::string FHTTPTunnelPort;
    bool FHTTPTunnel = false;
    std::string FHTTPTunnelRemoteIP;
    std::string FHTTPTunnelRemotePort;
    std::string FHTTPTunnelUser;
    std::string FHTTPTunnelPass;
    int FHTTPTunnelTimeout = 30000;
};
