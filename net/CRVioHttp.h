// The HTTP tunnel: a byte stream whose bytes travel as HTTP requests to a
// relay script on a web server, which holds the real connection to the
// database server.
#pragma once

#include "net/CRHttp.h"
#include "platform/Threads.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace net_detail {

class TTimerThread;
class THttpConnector;
} // namespace net_detail

// Each operation is one HTTP request on its own connection to the web
// server: a start request ("c") that asks the script to open the database
// connection, test requests ("t") until the script names the relay and its
// lease time, then read ("r"), write ("w", POST), select ("s"), lease ("l")
// and close ("x") requests. Every reply starts with "OK:" or "ER:".
//
// Life cycle: created closed; Connect starts the script on a connector
// thread, probes it and starts the lease timer, which sends a lease request
// after about nine tenths of a lease period without other traffic. Close
// (or a failed reply, or the destructor) ends the relay.
// Errors: Connect raises HttpException "Cannot establish HTTP connection"
// (with the last start-request failure after ": "); reads and writes never
// raise: they return what they moved and leave the reason in LastError.
// A failed lease is raised by the next read, write or test.
// Threads: the caller's thread drives the stream; the connector and the
// timer thread are the stream's own. Close may come from any thread.
class TCRVioHttp : public TCRVio {
public:
    TCRVioHttp(TCRIOHandler* IOHandler, const THttpOptions* HttpOptions, const TProxyOptions* ProxyOptions,
               const std::string& Hostname, int Port, TIPVersion IPVersion);
    ~TCRVioHttp() override;

    int GetConnectionTimeout() override { return FConnectionTimeout; }
    void SetConnectionTimeout(int Value) override { FConnectionTimeout = Value; }
    int GetSendTimeout() override { return FSendTimeout; }
    void SetSendTimeout(int Value) override { FSendTimeout = Value; }
    int GetReceiveTimeout() override { return FReceiveTimeout; }
    void SetReceiveTimeout(int Value) override { FReceiveTimeout = Value; }
    bool GetConnected() override { return !FClosed; }
    void Connect() override;
    void Close() override;
    int ReadNoWait(void* Buffer, int Offset, int Count) override;
    int WriteNoWait(const void* Buffer, int Offset, int Count) override;
    int Write(const void* Buffer, int Offset, int Count) override {
        return WriteNoWait(Buffer, Offset, Count);
    }
    bool WaitForData(int MillisecondsTimeout) override;
    // Raises SocketException on an open stream.
    void SetIPVersion(TIPVersion Value);

    // --- what the stream learnt (for diagnostics)
    const std::string& Url() const { return FUrl; }
    const std::string& TestUrl() const { return FTestUrl; }
    int PortID() const { return FPortID; }
    // Milliseconds between lease requests once connected.
    int ScriptNotificationTime() const { return FScriptNotificationTime; }

private:
    friend class net_detail::THttpConnector;
    std::unique_ptr<TCRHttpWebRequest> CreateRequest(const std::string& Url, const char* Command);
    std::unique_ptr<TCRHttpWebResponse> ExecuteGetRequest(const std::string& Url, const char* Command,
                                                          bool CheckException, int Timeout);
    void SendPostRequest(const std::uint8_t* Data, int Count);
    void StartServerScript();
    void AbortConnectionScript();
    void CheckTestConnectionResponse(TCRHttpWebResponse& Response);
    void CheckResponseSuccess(TCRHttpWebResponse& Response);
    static void ReadSuccessFlag(TCRHttpWebResponse& Response);
    void CheckThreadException();
    void OnScriptNotification();
    bool OnLeaseThread();
    void KeepThreadFailure();
    void ReStartNotification();
    void StopTimer();
    // A failed lease closes the stream from the timer thread; the next read
    // or write on the closed stream says why instead of returning 0 silently.
    void ReportPendingFailure();

    TCRIOHandler* FIOHandler;
    THttpOptions FHttpOptions;
    TProxyOptions FProxyOptions;
    std::string FUrl;
    std::string FTestUrl;
    int FPortID = 0;
    std::atomic<bool> FClosed{true};
    std::unique_ptr<TCRHttpWebRequest> FStartServerScriptRequest;
    std::unique_ptr<TCRHttpWebResponse> FLastReadResponse;
    int FConnectionTimeout = 30;
    int FSendTimeout = 0;
    int FReceiveTimeout = 30;
    int FScriptNotificationTime = 0;
    std::mutex FExceptionLock;
    std::exception_ptr FThreadException;
    TIPVersion FIPVersion;
    TSimpleEvent FIsConnectedEvent;
    std::mutex FCloseLock;
    std::unique_ptr<net_detail::TTimerThread> FTimerThread;
};
