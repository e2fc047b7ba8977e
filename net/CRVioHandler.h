// Pluggable IO handler transport: the abstract handler component a
// connection may be given (it owns the real transport and hands out
// channel handles) and the byte stream that forwards to it.
#pragma once

#include "framework/Classes.h"
#include "net/CRVio.h"

#include <memory>
#include <string>
#include <vector>

// Identifies one channel of a handler; a handler derives its own.
class TCRIOHandle {
public:
    virtual ~TCRIOHandle() = default;
};

// Base of IO handler components. The system carries no concrete handler:
// the base operations fail with "Not overriden in an inherited class"
// unless a derived handler overrides them. Not thread-safe by itself.
class TCRIOHandler : public TComponent {
public:
    explicit TCRIOHandler(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    const char* ClassName() const noexcept override { return "TCRIOHandler"; }

    virtual void SetIsSecure(TCRIOHandle* Handle, bool Value);
    virtual bool GetIsSecure(TCRIOHandle* Handle);
    virtual void Renegotiate(TCRIOHandle* Handle);
    // The handler's kind; database connections look for "ssl".
    virtual std::string GetHandlerType() const { return std::string(); }
    virtual std::unique_ptr<TCRIOHandle> Connect(const std::string& Server, int Port,
                                                 THttpOptions* HttpOptions, TProxyOptions* ProxyOptions,
                                                 TSSLOptions* SSLOptions, TSSHOptions* SSHOptions,
                                                 TIPVersion IPVersion) = 0;
    virtual void Disconnect(TCRIOHandle* Handle);
    virtual int ReadNoWait(TCRIOHandle* Handle, void* Buffer, int Offset, int Count);
    virtual int Read(TCRIOHandle* Handle, void* Buffer, int Offset, int Count);
    virtual int Write(TCRIOHandle* Handle, const void* Buffer, int Offset, int Count);
    virtual bool WaitForData(TCRIOHandle* Handle, int MillisecondsTimeout);
    virtual int GetTimeout(TCRIOHandle* Handle);
    virtual void SetTimeout(TCRIOHandle* Handle, int Value);

    // Registered client objects (not owned, not told when the handler goes).
    void RegisterClient(void* Client);
    void UnRegisterClient(void* Client);
    const std::vector<void*>& Clients() const { return FList; }

private:
    std::vector<void*> FList;
};

struct TCRIOHandlerUtils {
    static void RegisterClient(TCRIOHandler* Handler, void* Client) {
        if (Handler) Handler->RegisterClient(Client);
    }
    static void UnRegisterClient(TCRIOHandler* Handler, void* Client) {
        if (Handler) Handler->UnRegisterClient(Client);
    }
};

// A byte stream over one channel of a handler. Before Connect it has no
// handle: time-outs are kept and handed over right after the handle is
// made, reads and writes return 0. Whatever the handler raises passes
// through. One caller at a time; Close from any thread.
class TCRVioHandler : public TCRVio {
public:
    // Raises Exception when IOHandler is empty; the settings are copied.
    TCRVioHandler(const std::string& Hostname, int Port, TCRIOHandler* IOHandler,
                  const THttpOptions* HttpOptions, const TProxyOptions* ProxyOptions,
                  const TSSLOptions* SSLOptions, const TSSHOptions* SSHOptions, TIPVersion IPVersion);
    ~TCRVioHandler() override;

    int GetTimeout() override;
    void SetTimeout(int Value) override;
    int GetReceiveTimeout() override { return GetTimeout(); }
    void SetReceiveTimeout(int Value) override { SetTimeout(Value); }
    void Connect() override;
    void Close() override;
    int ReadNoWait(void* Buffer, int Offset, int Count) override;
    int WriteNoWait(const void* Buffer, int Offset, int Count) override;
    int Write(const void* Buffer, int Offset, int Count) override;
    bool WaitForData(int MillisecondsTimeout) override;
    IScAsyncResult* BeginReceive(TBytes& Buffer, int Offset, int Count, TAsyncCallback Callback,
                                 void* State) override;
    int EndReceive(IScAsyncResult* AsyncResult) override;

    void SetIsSecure(bool Value);
    bool GetIsSecure();
    void Renegotiate();
    TCRIOHandler* IOHandler() const { return FIOHandler; }

private:
    TCRIOHandler* FIOHandler;
    std::unique_ptr<TCRIOHandle> FHandle;
    std::string FHostname;
    int FPort;
    int FTimeout = 0;
    TIPVersion FIPVersion;
    THttpOptions FHttpOptions;
    TProxyOptions FProxyOptions;
    TSSLOptions FSSLOptions;
    TSSHOptions FSSHOptions;
};
