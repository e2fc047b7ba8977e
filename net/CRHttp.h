// A small HTTP/1.1 client: request methods, status codes and HttpException,
// header lists, the response reader (counted, chunked or open-ended bodies)
// and the request (fixed header order, buffered or chunked bodies, HTTP and
// SOCKS proxies, TLS through an IO handler, redirections and retries).
#pragma once

#include "framework/CancellationToken.h"
#include "framework/Filer.h"
#include "framework/SharedExceptions.h"
#include "net/CRHttpValues.h"
#include "net/CRSecureConnection.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TStream;

enum TScRequestMethod { rmGET, rmHEAD, rmOPTIONS, rmPOST, rmPUT, rmDELETE, rmTRACE, rmCONNECT, rmPATCH };
extern const char* const REQUEST_METHOD_STR[9];

// In alphabetical order of the names; HTTP_STATUS_CODES holds the number
// of each. Some numbers have two names (302, 303, 307): the first wins.
enum TScHttpStatusCode {
    scAccepted,
    scAlreadyReported,
    scBadGateway,
    scBadRequest,
    scConflict,
    scContinue,
    scCreated,
    scEarlyHints,
    scExpectationFailed,
    scFailedDependency,
    scForbidden,
    scFound,
    scGatewayTimeout,
    scGone,
    scHttpVersionNotSupported,
    scIMUsed,
    scInsufficientStorage,
    scInternalServerError,
    scLengthRequired,
    scLocked,
    scLoopDetected,
    scMethodNotAllowed,
    scMisdirectedRequest,
    scMovedPermanently,
    scMultipleChoices,
    scMultiStatus,
    scNetworkAuthenticationRequired,
    scNoContent,
    scNonAuthoritativeInformation,
    scNotAcceptable,
    scNotExtended,
    scNotFound,
    scNotImplemented,
    scNotModified,
    scOK,
    scPartialContent,
    scPaymentRequired,
    scPermanentRedirect,
    scPreconditionFailed,
    scPreconditionRequired,
    scProcessing,
    scProxyAuthenticationRequired,
    scRedirect,
    scRedirectKeepVerb,
    scRedirectMethod,
    scRequestedRangeNotSatisfiable,
    scRequestEntityTooLarge,
    scRequestHeaderFieldsTooLarge,
    scRequestTimeout,
    scRequestUriTooLong,
    scResetContent,
    scSeeOther,
    scServiceUnavailable,
    scSwitchingProtocols,
    scTemporaryRedirect,
    scTooManyRequests,
    scUnauthorized,
    scUnavailableForLegalReasons,
    scUnprocessableEntity,
    scUnsupportedMediaType,
    scUnused,
    scUpgradeRequired,
    scUseProxy,
    scVariantAlsoNegotiates,
    scUnknown
};
inline constexpr int HttpStatusCodeCount = scUnknown + 1;
extern const int HTTP_STATUS_CODES[HttpStatusCodeCount];
TScHttpStatusCode ConvertToStatusCode(int Code);

// An HTTP failure: the status number (0 when none) and the body of the
// error response when one was read.
class HttpException : public Exception {
public:
    explicit HttpException(std::string Msg) : Exception(std::move(Msg)) {}
    HttpException(int StatusCode, std::string Msg) : Exception(std::move(Msg)), FStatusCode(StatusCode) {}
    HttpException(TScHttpStatusCode StatusCode, std::string Msg)
        : Exception(std::move(Msg)), FStatusCode(HTTP_STATUS_CODES[StatusCode]) {}
    HttpException(int StatusCode, std::string Msg, std::string ServerMessage)
        : Exception(std::move(Msg)), FStatusCode(StatusCode), FServerMessage(std::move(ServerMessage)) {}
    const char* ClassName() const noexcept override { return "HttpException"; }
    TScHttpStatusCode StatusCode() const { return ConvertToStatusCode(FStatusCode); }
    int StatusNumber() const { return FStatusCode; }
    const std::string& ServerMessage() const { return FServerMessage; }

private:
    int FStatusCode = 0;
    std::string FServerMessage;
};

// Header lines in insertion order; names are found ignoring case and may
// repeat. A check hook (set by the request's list) may refuse a new name.
class TScWebHeaderCollection {
public:
    using TCheckNewHeader = std::function<void(const std::string& Key, const std::string& Value)>;

    virtual ~TScWebHeaderCollection() = default;
    void Add(const std::string& Key, const std::string& Value);
    void Clear() { FItems.clear(); }
    void Delete(int Index) { FItems.erase(FItems.begin() + Index); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Keys(int Index) const { return FItems[Index].first; }
    const std::string& ValueFromIndex(int Index) const { return FItems[Index].second; }
    int IndexOf(const std::string& Key) const;
    // The value of the first line of that name; empty when none.
    std::string Values(const std::string& Key) const;
    // Key, Separator, value and CR LF for every line.
    std::string SaveToString(const std::string& Separator) const;
    std::string Text() const { return SaveToString("="); }
    void SetText(const std::string& Value);
    virtual std::string ToString() const { return SaveToString(": "); }
    TCheckNewHeader OnCheckNewHeader;

protected:
    virtual void CheckNewValue(const std::string&, const std::string&) {}

private:
    std::vector<std::pair<std::string, std::string>> FItems;
};

enum TScRequestCacheLevel { clDefault = 0, clNoCacheNoStore = 1, clReload = 2 };

// ------------------------------------------------------------------ response

// The reading side of one exchange: status line, headers, then the body.
//
// Life cycle: made empty by the request, which gives it a reference to the
// connection and runs RetrieveHeaders (possibly several times while it
// follows redirections). The caller of GetResponse owns it; destroying it
// drops the unread body and offers the connection back to its pool.
// Errors: HttpException "Unknown protocol" and the chunked coding errors,
// OperationCanceledException "Data reading canceled" from OnProgress,
// SocketException from the connection.
// Threads: one reader; Abort from any thread.
class TCRHttpWebResponse {
public:
    using TProgressEvent =
        std::function<void(TCRHttpWebResponse* Sender, std::int64_t Read, std::int64_t Total, bool& Cancel)>;

    TCRHttpWebResponse() = default;
    ~TCRHttpWebResponse();
    TCRHttpWebResponse(const TCRHttpWebResponse&) = delete;
    TCRHttpWebResponse& operator=(const TCRHttpWebResponse&) = delete;

    void RetrieveHeaders(const TScCancellationToken* Token = nullptr);
    int ReadBuffer(void* Buffer, int Offset, int Count);
    // Sequential-stream form: the count through Read (when given), result 0;
    // a response takes no writes (count 0, result 1).
    int Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead);
    int Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten);
    std::string ReadAsString();
    TBytes ReadAsBytes();
    int ReadToStream(TStream& Stream);
    bool WaitForData(int MillisecondsTimeout);
    void SkipAll();
    // Raises Exception "\"<name>\" header field is not found".
    std::string GetResponseHeader(const std::string& HeaderName) const;
    void Abort();

    // --- what the response said
    const std::vector<std::string>& Cookies() const { return FCookies; }
    TScWebHeaderCollection& Headers() { return FHeaders; }
    const TScVersion& ProtocolVersion() const { return FProtocolVersion; }
    const std::string& Location() const { return FLocation; }
    TScHttpStatusCode StatusCode() const { return ConvertToStatusCode(FStatusCode); }
    int StatusNumber() const { return FStatusCode; }
    const std::string& StatusDescription() const { return FStatusDescription; }
    const std::string& ResponseUri() const { return FResponseUri; }
    int RetryAfter() const { return FRetryAfter; }
    std::int64_t ContentLength() const { return FContentLength; }
    std::int64_t ContentRead() const { return FContentRead; }
    bool Chunked() const { return FChunked; }
    std::string ContentEncoding() const { return FHeaders.Values("Content-Encoding"); }
    std::string ContentType() const { return FHeaders.Values("Content-Type"); }
    std::string Server() const { return FHeaders.Values("Server"); }
    double LastModified() const;
    TScRequestMethod Method() const { return FMethod; }
    bool IsSecure();
    TProgressEvent OnProgress;

private:
    friend class TCRHttpWebRequest;
    void SetConnection(TScSecureConnection* Connection);
    void ReleaseConnection();
    int InternalRead(void* Buffer, int Offset, int Count);
    int ReadChunk(void* Buffer, int Offset, int Count);
    void ReadChunkSize();
    void ReadHeaders(const TScCancellationToken* Token = nullptr);

    std::vector<std::string> FCookies;
    TScWebHeaderCollection FHeaders;
    TScRequestMethod FMethod = rmGET;
    TScVersion FProtocolVersion;
    std::string FLocation;
    int FStatusCode = 0;
    std::string FStatusDescription;
    std::string FResponseUri;
    int FRetryAfter = 0;
    std::int64_t FContentLength = -1;
    std::int64_t FContentRead = 0;
    bool FChunked = false;
    TBytes FTmpBuf;
    TScSecureConnection* FSecureConnection = nullptr; // one reference held
};

// ------------------------------------------------------------------ request

class TCRHttpWebRequest;

// The caller's extra headers; names that have their own property are refused.
class TScWebRequestHeaderCollection : public TScWebHeaderCollection {
public:
    explicit TScWebRequestHeaderCollection(TCRHttpWebRequest* Owner) : FOwner(Owner) {}
    std::string ToString() const override;

protected:
    void CheckNewValue(const std::string& Key, const std::string& Value) override;

private:
    TCRHttpWebRequest* FOwner;
};

// One HTTP/1.1 request and its execution.
//
// Life cycle: idle (properties may change) until GetResponse, which leaves
// it holding a connection until Disconnect; meanwhile setters raise
// HttpException "The operation is not allowed when the request is executed".
// A request without a connection group opens a private connection; with a
// group and KeepAlive it borrows one from the pool of its parameters.
// Errors: HttpException with the status for error answers (unless allowed),
// failed redirections and exhausted retries; the checks of CheckRequest
// before anything is sent; SocketException and TLS errors of the transport.
// Threads: one driver; Abort from another thread breaks a blocked request.
class TCRHttpWebRequest : public IStreamedProperties {
public:
    using TNotifyEvent = std::function<void(TCRHttpWebRequest* Sender)>;
    using TGetNextChunkData =
        std::function<void(TCRHttpWebRequest* Sender, const std::uint8_t*& Data, int& Count)>;
    using TBeforeSendData =
        std::function<void(TCRHttpWebRequest* Sender, std::int64_t Sent, std::int64_t Total, bool& Cancel)>;

    explicit TCRHttpWebRequest(const std::string& Uri);
    ~TCRHttpWebRequest() override;
    TCRHttpWebRequest(const TCRHttpWebRequest&) = delete;
    TCRHttpWebRequest& operator=(const TCRHttpWebRequest&) = delete;

    // --- form data: the extra headers as "HeadersText" (lines of name,
    // "=", value) when there are any; read back through the header list,
    // which refuses the headers set by their own properties
    void DefineProperties(TFiler& Filer) override;

    // --- execution
    // The caller owns the response. A given token is consulted after the
    // connection is taken, after the request text and after every body
    // piece, breaks a connect in progress, and is watched while the answer's
    // head is read (OperationCanceledException "Operation canceled").
    std::unique_ptr<TCRHttpWebResponse> GetResponse(TScCancellationToken* Token = nullptr);
    void Abort();
    void Disconnect();
    bool IsSecure();
    static std::string DefaultPort(const std::string& Scheme);

    // --- body
    void WriteBuffer(const void* Buffer, int Offset, int Count);
    void WriteBuffer(const TBytes& Bytes) { WriteBuffer(Bytes.data(), 0, static_cast<int>(Bytes.size())); }
    void WriteData(TStream& Stream);
    void WriteAsStringParams(const std::vector<std::string>& Params,
                             TUrlEncoding Encoding = TUrlEncoding::Utf8);
    TBytes ReadBuffer() const;
    // Sequential-stream form of the body buffer (result 0): Write appends
    // like WriteBuffer; Read copies from its start, at most ContentLength
    // bytes when that is given.
    int Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten);
    int Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) const;

    // --- properties (setters refuse while the request is executed)
#define MT_HTTP_TEXT_PROPERTY(Name)                                                                          \
    const std::string& Name() const {                                                                        \
        return F##Name;                                                                                      \
    }                                                                                                        \
    void Set##Name(const std::string& Value) {                                                               \
        CheckInactive();                                                                                     \
        F##Name = Value;                                                                                     \
    }
    MT_HTTP_TEXT_PROPERTY(Accept)
    MT_HTTP_TEXT_PROPERTY(Connection)
    MT_HTTP_TEXT_PROPERTY(ConnectionGroupName)
    MT_HTTP_TEXT_PROPERTY(ContentType)
    MT_HTTP_TEXT_PROPERTY(Expect)
    MT_HTTP_TEXT_PROPERTY(From)
    MT_HTTP_TEXT_PROPERTY(Host)
    MT_HTTP_TEXT_PROPERTY(Range)
    MT_HTTP_TEXT_PROPERTY(Referer)
    MT_HTTP_TEXT_PROPERTY(Upgrade)
    MT_HTTP_TEXT_PROPERTY(UserAgent)
#undef MT_HTTP_TEXT_PROPERTY
    const std::string& TransferEncoding() const {
        return FTransferEncoding;
    }
    // "binary" while SendChunked raises EArgumentException.
    void SetTransferEncoding(const std::string& Value);
    TScRequestCacheLevel CachePolicy() const {
        return FCachePolicy;
    }
    void SetCachePolicy(TScRequestCacheLevel Value);
    std::int64_t ContentLength() const {
        return FContentLength;
    }
    void SetContentLength(std::int64_t Value);
    const std::vector<std::string>& Cookies() const {
        return FCookies;
    }
    void SetCookies(const std::vector<std::string>& Value);
    const TScNetworkCredential& Credentials() const {
        return FCredentials;
    }
    void SetCredentials(const TScNetworkCredential& Value);
    double Date() const {
        return FDate;
    }
    void SetDate(double Value);
    double IfModifiedSince() const {
        return FIfModifiedSince;
    }
    void SetIfModifiedSince(double Value);
    // Extra headers; adding a protected name raises Exception.
    TScWebRequestHeaderCollection& Headers() {
        return FHeaders;
    }
    bool KeepAlive() const {
        return FKeepAlive;
    }
    void SetKeepAlive(bool Value);
    TScRequestMethod Method() const {
        return FMethod;
    }
    void SetMethod(TScRequestMethod Value);
    const TScVersion& ProtocolVersion() const {
        return FProtocolVersion;
    }
    void SetProtocolVersion(const TScVersion& Value);
    const TScWebProxy& Proxy() const {
        return FProxy;
    }
    void SetProxy(const TScWebProxy& Value);
    int ReadWriteTimeout() const {
        return FReadWriteTimeout;
    }
    void SetReadWriteTimeout(int Value);
    const std::string& RequestUri() const {
        return FRequestUri;
    }
    void SetRequestUri(const std::string& Value);
    TIPVersion IPVersion() const {
        return FIPVersion;
    }
    void SetIPVersion(TIPVersion Value);
    int MaximumAutomaticRedirections() const {
        return FMaximumAutomaticRedirections;
    }
    void SetMaximumAutomaticRedirections(int Value);
    int MaximumAutomaticReconnections() const {
        return FMaximumAutomaticReconnections;
    }
    void SetMaximumAutomaticReconnections(int Value);
    bool SendChunked() const {
        return FSendChunked;
    }
    void SetSendChunked(bool Value);
    int SendBlockSize() const {
        return FSendBlockSize;
    }
    void SetSendBlockSize(int Value);
    const std::set<TScHttpStatusCode>& AllowedStatuses() const {
        return FAllowedStatuses;
    }
    void SetAllowedStatuses(const std::set<TScHttpStatusCode>& Value);
    TStream* RequestStream() const {
        return FRequestStream;
    }
    void SetRequestStream(TStream* Value);
    TSSLOptions& SSLOptions() {
        return FSSLOptions;
    }
    void SetSSLOptions(const TSSLOptions& Value);
    TCRIOHandler* IOHandler() const {
        return FIOHandler;
    }
    void SetIOHandler(TCRIOHandler* Value);
    TScHttpStatusCode StatusCode() const {
        return ConvertToStatusCode(FStatusCode);
    }
    int StatusNumber() const {
        return FStatusCode;
    }
    const std::string& StatusDescription() const {
        return FStatusDescription;
    }
    // The address now requested (changes on redirection).
    const std::string& Address() const {
        return FAddress;
    }

    // --- events
    TGetNextChunkData OnGetNextChunkData;
    TNotifyEvent OnConnected, OnAuthenticationNeeded, BeforeSendRequest, AfterSendRequest,
        AfterRetrieveHeaders;
    TBeforeSendData BeforeSendData;

private:
    friend class TScWebRequestHeaderCollection;
    void CheckInactive() const;
    void CheckRequest();
    void CheckKeepAliveHeader();
    void SendRequest(const TScCancellationToken* Token);
    void InternalWriteData(const TScCancellationToken* Token);
    void WriteChunk(const std::uint8_t* Data, int Count, const TScCancellationToken* Token);
    int GetNextChunkData(const std::uint8_t*& Data);
    void ParseAddress();
    void ExecuteOnce(TCRHttpWebResponse& Response, bool& ConnectionFailed, TScCancellationToken* Token);
    void ReleaseConnection();
    void SetConnection(TScSecureConnection* Connection);

    std::string FAccept, FConnection, FConnectionGroupName, FContentType, FExpect, FFrom, FHost, FRange,
        FReferer, FTransferEncoding, FUpgrade, FUserAgent;
    TScRequestCacheLevel FCachePolicy = clDefault;
    std::int64_t FContentLength = -1;
    std::vector<std::string> FCookies;
    TScNetworkCredential FCredentials;
    double FDate = 0, FIfModifiedSince = 0;
    TScWebRequestHeaderCollection FHeaders{this};
    bool FKeepAlive = true;
    TScRequestMethod FMethod = rmGET;
    TScVersion FProtocolVersion{1, 1};
    TScWebProxy FProxy;
    int FReadWriteTimeout = 15;
    std::string FRequestUri;
    TIPVersion FIPVersion = ivIPv4;
    int FMaximumAutomaticRedirections = 50;
    int FMaximumAutomaticReconnections = 10;
    bool FSendChunked = false;
    int FSendBlockSize = 16384;
    std::set<TScHttpStatusCode> FAllowedStatuses;
    TStream* FRequestStream = nullptr;
    TSSLOptions FSSLOptions;
    TCRIOHandler* FIOHandler = nullptr;
    int FStatusCode = 0;
    std::string FStatusDescription;

    TScRequestMethod FOldMethod = rmGET;
    std::int64_t FContentWrote = 0;
    TBytes FSendBuffer;
    // One reference held. Abort may come from another thread, so the
    // pointer changes and Abort's use of it happen under FConnectionLock.
    TScSecureConnection* FSecureConnection = nullptr;
    std::mutex FConnectionLock;
    std::string FAddress;
    std::string FScheme, FPort, FQuery, FResource, FParameters, FPath, FFragment, FNetworkLocation;
    int FPortNo = 0;
};
