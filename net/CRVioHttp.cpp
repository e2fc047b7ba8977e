// HTTP tunnel stream: the script's requests, the connector and lease threads.
#include "net/CRVioHttp.h"

#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "net/detail/HttpTexts.h"
#include "net/detail/VioTexts.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>

namespace txt = net_detail::httptext;

namespace {
constexpr int MaxWritePiece = 2097152;
constexpr int SelectTimeout = 15;
constexpr int SelectRetryPause = 100; // milliseconds
constexpr int TestRetryPauseMax = 20; // milliseconds
constexpr int LeaseTimeout = 30;

// Reads until Count bytes came or the body ended.
int ReadFully(TCRHttpWebResponse& Response, std::uint8_t* Buffer, int Count) {
    int total = 0;
    while (total < Count) {
        const int n = Response.ReadBuffer(Buffer, total, Count - total);
        if (n <= 0) break;
        total += n;
    }
    return total;
}

int ClampedMilliseconds(std::int64_t Seconds) {
    const std::int64_t ms = Seconds * 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}
} // namespace

namespace net_detail {

// Calls OnTimer once Interval milliseconds have passed since the last
// ReStart, checking ten times per interval.
class TTimerThread : public TThread {
public:
    TTimerThread(std::uint32_t Interval, std::function<void()> OnTimer)
        : FInterval(Interval), FOnTimer(std::move(OnTimer)), FPreviousTimeout(platform::GetTickCount()) {}
    ~TTimerThread() override {
        Terminate();
        WaitFor();
    }
    void ReStart() { FPreviousTimeout = platform::GetTickCount(); }

protected:
    void Execute() override {
        const std::uint32_t step = std::max<std::uint32_t>(1, FInterval / 10);
        while (!Terminated()) {
            while (!Terminated() &&
                   platform::TickDiff(FPreviousTimeout, platform::GetTickCount()) + step < FInterval)
                FEvent.WaitFor(static_cast<int>(step));
            if (!Terminated()) FOnTimer();
        }
    }
    void TerminatedSet() override { FEvent.SetEvent(); }

private:
    std::uint32_t FInterval;
    std::function<void()> FOnTimer;
    std::atomic<std::uint32_t> FPreviousTimeout;
    TSimpleEvent FEvent;
};

// Carries the start request while the stream probes the script. Freeing it
// aborts the request and waits for the thread.
class THttpConnector : public TThread {
public:
    explicit THttpConnector(TCRVioHttp& Owner) : FOwner(Owner) {}
    ~THttpConnector() override {
        FOwner.AbortConnectionScript();
        WaitFor();
    }
    bool Done() const { return FDone; }

protected:
    void Execute() override {
        try {
            FOwner.StartServerScript();
        } catch (...) {
            // The probe learns of the failure through the request's status.
        }
        // Whatever happened, the waiting caller goes on.
        FOwner.FIsConnectedEvent.SetEvent();
        FDone = true;
    }

private:
    TCRVioHttp& FOwner;
    std::atomic<bool> FDone{false};
};

} // namespace net_detail

TCRVioHttp::TCRVioHttp(TCRIOHandler* IOHandler, const THttpOptions* HttpOptions,
                       const TProxyOptions* ProxyOptions, const std::string& Hostname, int Port,
                       TIPVersion IPVersion)
    : FIOHandler(IOHandler), FIPVersion(IPVersion) {
    if (HttpOptions) FHttpOptions.Assign(*HttpOptions);
    if (ProxyOptions) FProxyOptions.Assign(*ProxyOptions);

    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> part(0, 999999);
    const std::string id = std::to_string(part(random)) + "_" + std::to_string(part(random));

    FUrl = Trim(FHttpOptions.Url());
    const bool endsInPhp = FUrl.size() >= 4 && FUrl.compare(FUrl.size() - 4, 4, ".php") == 0;
    if (FUrl.empty() || (FUrl.back() != '/' && !endsInPhp)) FUrl += "/";
    auto query = [&](const char* Template) {
        char text[512];
        std::snprintf(text, sizeof text, Template, Hostname.c_str(), Port, id.c_str());
        return FUrl + text;
    };
    FTestUrl = query(txt::TestQuery);

    // Made while the receive time-out is still 0: the start request gets
    // its own time-out when it is sent.
    FReceiveTimeout = 0;
    FStartServerScriptRequest = CreateRequest(query(txt::ConnectQuery), txt::CommandConnect);
    FStartServerScriptRequest->OnConnected = [this](TCRHttpWebRequest*) { FIsConnectedEvent.SetEvent(); };
    FConnectionTimeout = 30;
    FReceiveTimeout = 30;
    FSendTimeout = 0;
    FScriptNotificationTime = 0;
}

TCRVioHttp::~TCRVioHttp() {
    RunInDestructor([&] { Close(); });
    FTimerThread.reset();
}

void TCRVioHttp::SetIPVersion(TIPVersion Value) {
    if (!FClosed) {
        SetLastError(net_detail::texts::CannotChangeIPVersion, 0);
        throw SocketException(LastError(), 0);
    }
    FIPVersion = Value;
}

// ------------------------------------------------------------ requests

std::unique_ptr<TCRHttpWebRequest> TCRVioHttp::CreateRequest(const std::string& Url, const char* Command) {
    std::string address = Url;
    if (std::string(Command) != txt::CommandConnect && std::string(Command) != txt::CommandTest)
        address += std::string("?a=") + Command;
    address += "&port=" + std::to_string(FPortID);
    auto request = std::make_unique<TCRHttpWebRequest>(address);
    request->SetIOHandler(FIOHandler);
    const bool trust = FHttpOptions.TrustServerCertificate();
    request->SSLOptions().SetIgnoreServerCertificateValidity(trust);
    request->SSLOptions().SetIgnoreServerCertificateConstraints(trust);
    request->SSLOptions().SetTrustServerCertificate(trust);
    request->SetIPVersion(FIPVersion);
    request->SetReadWriteTimeout(FReceiveTimeout);
    request->SetContentType(txt::OctetStream);
    request->SetCachePolicy(clNoCacheNoStore);
    TScNetworkCredential credentials;
    credentials.UserName = FHttpOptions.Username();
    credentials.Password = FHttpOptions.Password();
    request->SetCredentials(credentials);
    // Always an HTTP proxy: the script is reached with CONNECT through it.
    TScWebProxy proxy;
    proxy.Address = FProxyOptions.Hostname();
    proxy.Port = FProxyOptions.Port();
    proxy.Credentials().UserName = FProxyOptions.Username();
    proxy.Credentials().Password = FProxyOptions.Password();
    request->SetProxy(proxy);
    return request;
}

std::unique_ptr<TCRHttpWebResponse> TCRVioHttp::ExecuteGetRequest(const std::string& Url, const char* Command,
                                                                  bool CheckException, int Timeout) {
    if (CheckException) CheckThreadException();
    auto request = CreateRequest(Url, Command);
    if (Timeout >= 0) request->SetReadWriteTimeout(Timeout);
    request->SetMethod(rmGET);
    auto response = request->GetResponse();
    CheckResponseSuccess(*response);
    return response;
}

void TCRVioHttp::CheckResponseSuccess(TCRHttpWebResponse& Response) {
    try {
        ReadSuccessFlag(Response);
    } catch (const std::exception&) {
        // On the lease thread the failure must be waiting for the next read
        // before the stream reads as closed: a read in between would end
        // with no error at all.
        if (OnLeaseThread()) KeepThreadFailure();
        try {
            if (!FClosed) Close();
        } catch (...) {
            // The script's answer is the error worth reporting.
        }
        throw;
    }
}

void TCRVioHttp::ReadSuccessFlag(TCRHttpWebResponse& Response) {
    std::uint8_t flag[3];
    if (ReadFully(Response, flag, 3) < 3) throw HttpException(txt::FailedToReadFlag);
    const std::string text(flag, flag + 3);
    if (SameText(text, txt::FlagSuccess)) return;
    std::string message = SameText(text, txt::FlagError) ? std::string() : txt::ScriptUnknownError + text;
    std::uint8_t rest[1024];
    const int n = Response.ReadBuffer(rest, 0, sizeof rest);
    if (n > 0) message.append(rest, rest + n);
    if (message.empty()) throw HttpException(txt::ScriptReportedError);
    throw HttpException(message);
}

void TCRVioHttp::SendPostRequest(const std::uint8_t* Data, int Count) {
    CheckThreadException();
    auto request = CreateRequest(FUrl, txt::CommandWrite);
    request->SetMethod(rmPOST);
    request->SetContentLength(Count);
    request->WriteBuffer(Data, 0, Count);
    auto response = request->GetResponse();
    CheckResponseSuccess(*response);
    ReStartNotification();
}

void TCRVioHttp::CheckThreadException() {
    std::exception_ptr pending;
    {
        std::lock_guard lock(FExceptionLock);
        std::swap(pending, FThreadException);
    }
    if (pending) std::rethrow_exception(pending);
}

void TCRVioHttp::ReStartNotification() {
    std::lock_guard lock(FCloseLock);
    if (FTimerThread) FTimerThread->ReStart();
}

// ------------------------------------------------------------ connecting

void TCRVioHttp::StartServerScript() {
    TCRHttpWebRequest& request = *FStartServerScriptRequest;
    if (FConnectionTimeout > 0)
        request.SetReadWriteTimeout(FConnectionTimeout);
    else if (request.ReadWriteTimeout() == 0)
        request.SetReadWriteTimeout(30);
    request.SetMethod(rmGET);
    platform::ScopeExit disconnect([&r = request] {
        try {
            r.Disconnect();
        } catch (...) {
            // The request is done with: a link that fails to close has
            // nothing left to lose.
        }
    });
    // The script may hold this request as long as it holds the database
    // connection; Abort from the caller's thread ends the wait (the request
    // guards its connection against that).
    request.GetResponse();
}

void TCRVioHttp::AbortConnectionScript() {
    FStartServerScriptRequest->Abort();
}

void TCRVioHttp::CheckTestConnectionResponse(TCRHttpWebResponse& Response) {
    std::uint8_t buffer[64];
    const int n = ReadFully(Response, buffer, sizeof buffer);
    const std::string text(buffer, buffer + n);
    const auto invalid = [] { return HttpException(txt::InvalidConnectResponse); };
    if (n < 4) throw invalid();
    const auto first = text.find('\n', 1);
    if (first == std::string::npos) throw invalid();
    const auto second = text.find('\n', first + 1);
    if (second == std::string::npos) throw invalid();
    int portId = 0, lease = 0;
    if (!TryStrToInt(Trim(text.substr(0, first)), portId) ||
        !TryStrToInt(Trim(text.substr(first + 1, second - first - 1)), lease))
        throw invalid();
    FPortID = portId;
    const int r = FReceiveTimeout < 1 ? 7 : FReceiveTimeout;
    int period = lease > 2 * r ? lease - r : lease / 2;
    if (period < 1) period = 1;
    FScriptNotificationTime = ClampedMilliseconds(period);
}

void TCRVioHttp::Connect() {
    TryConnect();
    ClearLastError();
    bool success = false;
    try {
        const int limit = FConnectionTimeout <= 0 ? 0 : ClampedMilliseconds(FConnectionTimeout);
        FStartServerScriptRequest->SetIPVersion(FIPVersion);
        for (int attempt = 0; attempt < 3 && !success; ++attempt) {
            FIsConnectedEvent.ResetEvent();
            const std::uint32_t start = platform::GetTickCount();
            auto connector = std::make_unique<net_detail::THttpConnector>(*this);
            connector->Start();
            int pause = 1;
            FIsConnectedEvent.WaitFor(platform::kInfinite);
            for (;;) {
                if (limit > 0 &&
                    platform::TickDiff(start, platform::GetTickCount()) >= static_cast<std::uint32_t>(limit))
                    break;
                try {
                    auto response =
                        ExecuteGetRequest(FTestUrl, txt::CommandTest, true, std::max(FConnectionTimeout, 1));
                    CheckTestConnectionResponse(*response);
                    success = true;
                    break;
                } catch (...) {
                    // Not ready yet, or not at all: the start request tells.
                }
                if (connector->Done()) {
                    const TCRHttpWebRequest& r = *FStartServerScriptRequest;
                    SetLastError(r.StatusCode() == scOK ? std::string() : r.StatusDescription(), 0);
                    break;
                }
                // The script is still opening the relay: ask again soon
                // (1, 2, 4 ... ms, then every 20 ms), not in a tight loop.
                platform::Sleep(pause);
                pause = std::min(pause * 2, TestRetryPauseMax);
            }
        }
    } catch (const std::exception& e) {
        SetLastError(e.what(), 0);
        throw;
    }
    if (!success) {
        const std::string previous = LastError();
        SetLastError(std::string(txt::CannotEstablish) + (previous.empty() ? "" : ": " + previous), 0);
        throw HttpException(LastError());
    }
    FClosed = false;
    {
        std::lock_guard lock(FCloseLock);
        FTimerThread = std::make_unique<net_detail::TTimerThread>(
            static_cast<std::uint32_t>(FScriptNotificationTime), [this] { OnScriptNotification(); });
        FTimerThread->Start();
    }
    ReStartNotification();
}

// ------------------------------------------------------------ lease

void TCRVioHttp::OnScriptNotification() {
    if (FClosed) {
        std::lock_guard lock(FCloseLock);
        if (FTimerThread) FTimerThread->Terminate();
        return;
    }
    try {
        ExecuteGetRequest(FUrl, txt::CommandLease, false, LeaseTimeout);
    } catch (const std::exception&) {
        // A failure that closed the stream is already waiting.
        if (!FClosed) KeepThreadFailure();
    }
    ReStartNotification();
}

bool TCRVioHttp::OnLeaseThread() {
    std::lock_guard lock(FCloseLock);
    return FTimerThread && FTimerThread->ThreadID() == platform::CurrentThreadID();
}

// Called while a lease failure is being handled: a copy of it waits for the
// next read or write on the caller's thread.
void TCRVioHttp::KeepThreadFailure() {
    std::exception_ptr failure;
    try {
        throw;
    } catch (const HttpException& e) {
        failure = std::make_exception_ptr(HttpException(e.StatusNumber(), e.Message()));
    } catch (const SocketException& e) {
        failure = std::make_exception_ptr(SocketException(e.Message(), e.ErrorCode()));
    } catch (const std::exception& e) {
        failure = std::make_exception_ptr(Exception(e.what()));
    }
    std::lock_guard lock(FExceptionLock);
    if (!FThreadException) FThreadException = failure;
}

// ------------------------------------------------------------ data

void TCRVioHttp::ReportPendingFailure() {
    std::exception_ptr pending;
    {
        std::lock_guard lock(FExceptionLock);
        std::swap(pending, FThreadException);
    }
    if (!pending) return;
    try {
        std::rethrow_exception(pending);
    } catch (const std::exception& e) {
        SetLastError(e.what(), 0);
    }
}

int TCRVioHttp::WriteNoWait(const void* Buffer, int Offset, int Count) {
    if (FClosed) {
        ReportPendingFailure();
        return 0;
    }
    const auto* data = static_cast<const std::uint8_t*>(Buffer) + Offset;
    int done = 0;
    while (done < Count) {
        const int piece = std::min(Count - done, MaxWritePiece);
        ClearLastError();
        try {
            SendPostRequest(data + done, piece);
        } catch (const std::exception& e) {
            SetLastError(e.what(), 0);
            break;
        }
        done += piece;
    }
    return done;
}

int TCRVioHttp::ReadNoWait(void* Buffer, int Offset, int Count) {
    if (FClosed) {
        ReportPendingFailure();
        return 0;
    }
    if (Count == 0) return 0;
    ClearLastError();
    int n = 0;
    try {
        std::unique_ptr<TCRHttpWebResponse> response = std::move(FLastReadResponse);
        if (!response) {
            response = ExecuteGetRequest(FUrl, txt::CommandRead, true, -1);
            ReStartNotification();
        }
        n = response->ReadBuffer(Buffer, Offset, Count);
        // A reply with more than was asked for serves the next reads.
        if (n == Count && response->WaitForData(0)) FLastReadResponse = std::move(response);
    } catch (const std::exception& e) {
        SetLastError(e.what(), 0);
    }
    return n;
}

bool TCRVioHttp::WaitForData(int MillisecondsTimeout) {
    if (FLastReadResponse) return true;
    if (MillisecondsTimeout == 0) return false;
    while (!FClosed) {
        std::unique_ptr<TCRHttpWebResponse> response;
        try {
            auto request = CreateRequest(FUrl, txt::CommandSelect);
            request->SetReadWriteTimeout(SelectTimeout);
            response = request->GetResponse();
        } catch (...) {
            // A script that cannot be reached is asked again, but not in a
            // tight loop that would burn a processor until the stream closes.
            platform::Sleep(SelectRetryPause);
            continue;
        }
        std::uint8_t flag[3];
        if (ReadFully(*response, flag, 3) < 3) throw HttpException(txt::FailedToReadFlag);
        if (SameText(std::string(flag, flag + 3), txt::FlagSuccess)) {
            ReStartNotification();
            return true;
        }
    }
    return true;
}

// ------------------------------------------------------------ closing

void TCRVioHttp::StopTimer() {
    std::unique_ptr<net_detail::TTimerThread> timer;
    {
        std::lock_guard lock(FCloseLock);
        if (!FTimerThread) return;
        if (FTimerThread->ThreadID() == platform::CurrentThreadID()) {
            // Closed by a failed lease: the timer cannot wait for itself.
            // It ends after this call and is joined by the next Connect or
            // the destructor.
            FTimerThread->Terminate();
            return;
        }
        timer = std::move(FTimerThread);
    }
    timer.reset();
}

void TCRVioHttp::Close() {
    {
        std::lock_guard lock(FCloseLock);
        if (FClosed) {
            TCRVio::Close();
            return;
        }
        FClosed = true;
    }
    try {
        ExecuteGetRequest(FUrl, txt::CommandClose, false, 1);
    } catch (...) {
        // The relay goes away on its own when its lease runs out.
    }
    TCRVio::Close();
    if (!OnLeaseThread()) {
        // A failure of the lease is the reason this stream closed and waits
        // for the next read; one the owner closed over is of no interest.
        std::lock_guard lock(FExceptionLock);
        FThreadException = nullptr;
    }
    StopTimer();
    FLastReadResponse.reset();
}
