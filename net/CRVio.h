// The byte stream through which the data-access layer talks to a database
// server, its error type and the settings that say how a connection reaches
// its server (proxy, HTTP tunnel, TLS, SSH).
//
// Where the classes of this folder live:
//   CRBase64.h              TBase64
//   CRCipher.h              TCipher_Blowfish, TCipher_Rijndael, TCipher_1DES, TCipher_3DES, TCipher_Cast128,
//                           ...
//   CREncryption.h          TEncryptedPiece, TCREncryptor, TCREncryptorUtils
//   CRHash.h                THash_MD4, THash_MD5, THash_SHA, THash_SHA1, THash_SHA2_256, ...
//   CRHashAlgorithm.h       IHashTransform, THashAlgorithm
//   CRHttp.h                HttpException, TScWebHeaderCollection, TCRHttpWebResponse,
//                           TScWebRequestHeaderCollection, TCRHttpWebRequest
//   CRHttpValues.h          TScVersion, TScNetworkCredential, TScWebProxy, TScHttpParser
//   CRRNG.h                 IScRandom, TScRandom, TScRandomLFSR
//   CRSecureConnection.h    TScSecureConnectionParameters, TScSecureConnection, TScConnectionPool,
//                           TScConnectionPoolManager
//   CRSspi.h                TCRNTLMAuth
//   CRSymmetricAlgorithm.h  TKeySizes, ICryptoTransform, TSymmetricAlgorithm
//   CRVio.h                 SocketException, TCRVio, TProxyOptions, THttpOptions, TSSLOptions, ...
//   CRVioHandler.h          TCRIOHandle, TCRIOHandler, TCRIOHandlerUtils, TCRVioHandler
//   CRVioHttp.h             TCRVioHttp
//   CRVioSocket.h           TCRVioSocket
//   CRVioTcp.h              TCRVioTcp
//   CRVioTcpSSL.h           TCRVioTcpSSL, TCRVioStreamSSL
//   CRWebHandler.h          TCRWebHandler
#pragma once

#include "framework/Classes.h"
#include "platform/Exception.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

enum TIPVersion { ivIPv4 = 0, ivIPv6 = 1, ivIPBoth = 2 };
constexpr TIPVersion DefValIPVersion = ivIPv4;

constexpr int VIO_READ_BUFFER_SIZE = 32768;
constexpr int VIO_UNBUFFERED_READ_MIN_SIZE = 2048;

// The error of the whole transport layer: the message is the stream's
// LastError and ErrorCode its LastErrorCode (a socket error code, or 0).
class SocketException : public Exception {
public:
    explicit SocketException(std::string Message, int ErrorCode = 0)
        : Exception(std::move(Message)), FErrorCode(ErrorCode) {}
    SocketException(std::string Message, int ErrorCode, int /*Ignored*/)
        : Exception(std::move(Message)), FErrorCode(ErrorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }
    const char* ClassName() const noexcept override { return "SocketException"; }

private:
    int FErrorCode;
};

namespace net_detail {
class TAsyncReceiveThread;
} // namespace net_detail

// Asynchronous results are always empty here: callbacks get a null pointer.
class IScAsyncResult;

// An abstract connected two-way byte stream with time-outs (seconds), a
// buffered read that returns the requested count unless the connection ends
// or fails, a write that retries short writes, a wait for incoming data, an
// orderly close that raises OnClose once, and an optional background thread
// that reports incoming data.
//
// Errors: Connect raises SocketException; reads and writes return the bytes
// moved and leave the cause in LastError/LastErrorCode.
// Threads: Close may be called from any thread, also concurrently and from
// the receive thread itself; Read and Write serve one caller at a time.
// A derived stream calls Close in its own destructor, so its virtual close
// steps still run.
class TCRVio {
public:
    using TNotifyEvent = std::function<void(TCRVio* Sender)>;
    using TAsyncCallback = std::function<void(IScAsyncResult* AsyncResult)>;

    TCRVio();
    virtual ~TCRVio();
    TCRVio(const TCRVio&) = delete;
    TCRVio& operator=(const TCRVio&) = delete;

    // --- time-outs, in seconds
    virtual int GetTimeout();
    virtual void SetTimeout(int Value);
    virtual int GetConnectionTimeout() { return 0; }
    virtual void SetConnectionTimeout(int /*Value*/) {}
    virtual int GetSendTimeout() { return 0; }
    virtual void SetSendTimeout(int /*Value*/) {}
    virtual int GetReceiveTimeout() { return 0; }
    virtual void SetReceiveTimeout(int /*Value*/) {}

    // --- connection
    virtual bool GetConnected();
    bool Connected() { return GetConnected(); }
    // Resets the stream for a new connection; overrides then open it.
    virtual bool TryConnect();
    virtual void Connect() = 0;
    virtual void Close();

    // --- data
    virtual int GetAvailable();
    int Available() { return GetAvailable(); }
    // One receive of at most Count bytes; 0 on a closed connection or a failure.
    virtual int ReadNoWait(void* Buffer, int Offset, int Count) = 0;
    // One send of at most Count bytes; 0 on a failure.
    virtual int WriteNoWait(const void* Buffer, int Offset, int Count) = 0;
    virtual int Read(void* Buffer, int Offset, int Count);
    virtual int Write(const void* Buffer, int Offset, int Count);
    // Whether data can be read within the time (-1 waits without limit).
    virtual bool WaitForData(int MillisecondsTimeout);

    // --- asynchronous receive
    // Starts the receive thread (or wakes it) to call Callback once data
    // waits; the callback (or EndReceive) reads it into Buffer, which the
    // caller keeps alive until the receive ends.
    virtual IScAsyncResult* BeginReceive(TBytes& Buffer, int Offset, int Count, TAsyncCallback Callback,
                                         void* State);
    virtual int EndReceive(IScAsyncResult* AsyncResult);
    bool NonBlocking() const { return FNonBlocking; }
    void SetNonBlocking(bool Value);
    void StopAsync();

    // --- events and errors
    void SetOnAsyncReceive(TNotifyEvent Handler);
    void SetOnClose(TNotifyEvent Handler);
    std::string LastError() const;
    int LastErrorCode() const { return FLastErrorCode.load(); }

protected:
    virtual void BeforeClosing() {}
    virtual void InternalClose() {}
    void SetLastError(std::string Text, int Code);
    void ClearLastError() { SetLastError(std::string(), 0); }
    bool Closing() const { return FClosing.load(); }

private:
    void DoOnClose();
    void OnReceive(IScAsyncResult* AsyncResult);
    void ReapReceiveThread();
    int CopyFromBuffer(std::uint8_t* Dest, int Count);

    std::atomic<bool> FClosing{false};
    TNotifyEvent FOnClose;
    std::mutex FEvClose; // guards FClosing's transition and FOnClose
    // Lock order: FThreadLock before the thread's own callback lock. Code
    // that runs inside a callback (EndReceive, OnReceive, a Close from the
    // callback) must not take FThreadLock: it reads FThreadPtr instead.
    std::recursive_mutex FThreadLock; // guards FReceiveThread
    std::unique_ptr<net_detail::TAsyncReceiveThread> FReceiveThread;
    std::atomic<net_detail::TAsyncReceiveThread*> FThreadPtr{nullptr};
    std::atomic<bool> FNonBlocking{false};
    std::mutex FHandlerLock; // guards FOnAsyncReceive
    TNotifyEvent FOnAsyncReceive;
    mutable std::mutex FErrorLock;
    std::string FLastError;
    std::atomic<int> FLastErrorCode{0};
    TBytes FBuffer;
    int FBufferLen = 0;
    int FBufferPos = 0;

    friend class net_detail::TAsyncReceiveThread;
};

// ------------------------------------------------------------------ settings

enum TCRSocksVersion { svNoSocks = 0, svSocks4 = 1, svSocks5 = 2 };
constexpr TCRSocksVersion DefValSocksVersion = svNoSocks;
constexpr bool DefValResolveDNS = true;

// The four settings classes are persistent values a transport copies at
// creation. Assign copies through the source's AssignTo; a pair the source
// does not support raises EConvertError "Cannot assign a <source> to a <dest>".

// A SOCKS or HTTP CONNECT proxy; an empty Hostname means no proxy.
class TProxyOptions : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TProxyOptions"; }
    using TPersistent::Assign;
    void Assign(const TProxyOptions& Source) { TPersistent::Assign(&Source); }
    // ResolveDNS is not part of the comparison.
    bool Equals(const TProxyOptions* Other) const;
    const std::string& Hostname() const { return FHostname; }
    void SetHostname(const std::string& Value) { FHostname = Value; }
    int Port() const { return FPort; }
    void SetPort(int Value) { FPort = Value; }
    const std::string& Username() const { return FUsername; }
    void SetUsername(const std::string& Value) { FUsername = Value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value) { FPassword = Value; }
    TCRSocksVersion SocksVersion() const { return FSocksVersion; }
    void SetSocksVersion(TCRSocksVersion Value) { FSocksVersion = Value; }
    bool ResolveDNS() const { return FResolveDNS; }
    void SetResolveDNS(bool Value) { FResolveDNS = Value; }

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    std::string FHostname;
    int FPort = 0;
    std::string FUsername;
    std::string FPassword;
    TCRSocksVersion FSocksVersion = DefValSocksVersion;
    bool FResolveDNS = DefValResolveDNS;
};

// The HTTP tunnel. Its proxy settings are borrowed from the owner, which
// must set them before use and keep them alive.
class THttpOptions : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "THttpOptions"; }
    using TPersistent::Assign;
    void Assign(const THttpOptions& Source) { TPersistent::Assign(&Source); }
    // Enabled and the proxy settings are not part of the comparison.
    bool Equals(const THttpOptions* Other) const;
    // Raises EArgumentException "ProxyOptions" when none was set.
    TProxyOptions& GetProxyOptions() const;
    void SetProxyOptions(TProxyOptions* Value) { FProxyOptions = Value; }
    bool HasProxyOptions() const { return FProxyOptions != nullptr; }
    // Stored component data of older versions kept the proxy settings under
    // "HttpOptions.ProxyOptions.Hostname" (.Port, .Username, .Password);
    // such an entry is read into the referenced proxy settings. Returns
    // whether Name was one of them. Nothing is ever written under these names.
    bool ReadLegacyProperty(const std::string& Name, const std::string& Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    const std::string& Url() const { return FUrl; }
    void SetUrl(const std::string& Value) { FUrl = Value; }
    const std::string& Username() const { return FUsername; }
    void SetUsername(const std::string& Value) { FUsername = Value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value) { FPassword = Value; }
    bool TrustServerCertificate() const { return FTrustServerCertificate; }
    void SetTrustServerCertificate(bool Value) { FTrustServerCertificate = Value; }

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    bool FEnabled = false;
    std::string FUrl;
    std::string FUsername;
    std::string FPassword;
    bool FTrustServerCertificate = false;
    TProxyOptions* FProxyOptions = nullptr;
};

// TLS files and trust settings.
class TSSLOptions : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TSSLOptions"; }
    using TPersistent::Assign;
    void Assign(const TSSLOptions& Source) { TPersistent::Assign(&Source); }
    bool Equals(const TSSLOptions* Other) const;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    const std::string& CA() const { return FCA; }
    void SetCA(const std::string& Value) { FCA = Value; }
    const std::string& Cert() const { return FCert; }
    void SetCert(const std::string& Value) { FCert = Value; }
    const std::string& Key() const { return FKey; }
    void SetKey(const std::string& Value) { FKey = Value; }
    const std::string& Cipher() const { return FCipher; }
    void SetCipher(const std::string& Value) { FCipher = Value; }
    bool IgnoreServerCertificateValidity() const { return FIgnoreServerCertificateValidity; }
    void SetIgnoreServerCertificateValidity(bool Value) { FIgnoreServerCertificateValidity = Value; }
    bool IgnoreServerCertificateConstraints() const { return FIgnoreServerCertificateConstraints; }
    void SetIgnoreServerCertificateConstraints(bool Value) { FIgnoreServerCertificateConstraints = Value; }
    bool IgnoreServerCertificateInsecurity() const { return FIgnoreServerCertificateInsecurity; }
    void SetIgnoreServerCertificateInsecurity(bool Value) { FIgnoreServerCertificateInsecurity = Value; }
    bool TrustServerCertificate() const { return FTrustServerCertificate; }
    void SetTrustServerCertificate(bool Value) { FTrustServerCertificate = Value; }
    bool TrustSelfSignedCertificate() const { return FTrustSelfSignedCertificate; }
    void SetTrustSelfSignedCertificate(bool Value) { FTrustSelfSignedCertificate = Value; }
    bool ForceUseTrustServerCertificate() const { return FForceUseTrustServerCertificate; }
    void SetForceUseTrustServerCertificate(bool Value) { FForceUseTrustServerCertificate = Value; }
    const std::string& ServerCertDN() const { return FServerCertDN; }
    void SetServerCertDN(const std::string& Value) { FServerCertDN = Value; }
    const std::string& IdentityDNSName() const { return FIdentityDNSName; }
    void SetIdentityDNSName(const std::string& Value) { FIdentityDNSName = Value; }

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    bool FEnabled = false;
    std::string FCA;
    std::string FCert;
    std::string FKey;
    std::string FCipher;
    bool FIgnoreServerCertificateValidity = false;
    bool FIgnoreServerCertificateConstraints = false;
    bool FIgnoreServerCertificateInsecurity = false;
    bool FTrustServerCertificate = false;
    bool FTrustSelfSignedCertificate = false;
    bool FForceUseTrustServerCertificate = false;
    std::string FServerCertDN;
    std::string FIdentityDNSName;
};

// An SSH tunnel, carried by an external IO handler; nothing here reads it.
class TSSHOptions : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TSSHOptions"; }
    using TPersistent::Assign;
    void Assign(const TSSHOptions& Source) { TPersistent::Assign(&Source); }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    const std::string& Hostname() const { return FHostname; }
    void SetHostname(const std::string& Value) { FHostname = Value; }
    int Port() const { return FPort; }
    void SetPort(int Value) { FPort = Value; }
    const std::string& Username() const { return FUsername; }
    void SetUsername(const std::string& Value) { FUsername = Value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value) { FPassword = Value; }
    const std::string& ClientKey() const { return FClientKey; }
    void SetClientKey(const std::string& Value) { FClientKey = Value; }
    const std::string& ClientKeyPassword() const { return FClientKeyPassword; }
    void SetClientKeyPassword(const std::string& Value) { FClientKeyPassword = Value; }
    const std::string& ServerKey() const { return FServerKey; }
    void SetServerKey(const std::string& Value) { FServerKey = Value; }
    const std::string& Path() const { return FPath; }
    void SetPath(const std::string& Value) { FPath = Value; }

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    bool FEnabled = false;
    std::string FHostname;
    int FPort = 0;
    std::string FUsername;
    std::string FPassword;
    std::string FClientKey;
    std::string FClientKeyPassword;
    std::string FServerKey;
    std::string FPath;
};
