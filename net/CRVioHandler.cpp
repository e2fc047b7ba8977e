// IO handler base and the stream that forwards to a handler's channel.
#include "net/CRVioHandler.h"

#include "framework/Cleanup.h"

#include <algorithm>

namespace {
constexpr const char* SNotOverriden = "Not overriden in an inherited class";
constexpr const char* SIOError = "Input/Output error";
constexpr const char* SNoHandler = "An IO handler stream needs an IO handler";
} // namespace

// ------------------------------------------------------------ TCRIOHandler

void TCRIOHandler::SetIsSecure(TCRIOHandle*, bool) {}
// A handler that overrides neither security method ignores SetIsSecure and still reports false
// here, whereas the operations below raise an exception.
bool TCRIOHandler::GetIsSecure(TCRIOHandle*) {
    return false;
}
void TCRIOHandler::Renegotiate(TCRIOHandle*) {
    throw Exception(SNotOverriden);
}
void TCRIOHandler::Disconnect(TCRIOHandle*) {
    throw Exception(SNotOverriden);
}
int TCRIOHandler::ReadNoWait(TCRIOHandle*, void*, int, int) {
    throw Exception(SNotOverriden);
}
int TCRIOHandler::Read(TCRIOHandle*, void*, int, int) {
    throw Exception(SNotOverriden);
}
int TCRIOHandler::Write(TCRIOHandle*, const void*, int, int) {
    throw Exception(SNotOverriden);
}
bool TCRIOHandler::WaitForData(TCRIOHandle*, int) {
    throw Exception(SNotOverriden);
}
int TCRIOHandler::GetTimeout(TCRIOHandle*) {
    throw Exception(SNotOverriden);
}
void TCRIOHandler::SetTimeout(TCRIOHandle*, int) {
    throw Exception(SNotOverriden);
}

// Duplicates are kept, and the pointer is only stored, so a client has to unregister before it is
// destroyed.
void TCRIOHandler::RegisterClient(void* Client) {
    FList.push_back(Client);
}

void TCRIOHandler::UnRegisterClient(void* Client) {
    // Removes every entry equal to Client: with A, B, A registered, unregistering A leaves only B.
    // An unknown pointer changes nothing.
    FList.erase(std::remove(FList.begin(), FList.end(), Client), FList.end());
}

// ------------------------------------------------------------ TCRVioHandler

TCRVioHandler::TCRVioHandler(const std::string& Hostname, int Port, TCRIOHandler* IOHandler,
                             const THttpOptions* HttpOptions, const TProxyOptions* ProxyOptions,
                             const TSSLOptions* SSLOptions, const TSSHOptions* SSHOptions,
                             TIPVersion IPVersion)
    : FIOHandler(IOHandler), FHostname(Hostname), FPort(Port), FIPVersion(IPVersion) {
    if (!FIOHandler) throw Exception(SNoHandler);
    // A null settings pointer leaves that member at its defaults.
    if (HttpOptions) FHttpOptions.Assign(*HttpOptions);
    if (ProxyOptions) FProxyOptions.Assign(*ProxyOptions);
    if (SSLOptions) FSSLOptions.Assign(SSLOptions);
    if (SSHOptions) FSSHOptions.Assign(SSHOptions);
}

TCRVioHandler::~TCRVioHandler() {
    // FHandle is destroyed only after this body, so Disconnect still receives a live handle.
    RunInDestructor([&] { Close(); });
}

int TCRVioHandler::GetTimeout() {
    return FHandle ? FIOHandler->GetTimeout(FHandle.get()) : FTimeout;
}

void TCRVioHandler::SetTimeout(int Value) {
    // With a handle present the value goes to the handler alone and FTimeout keeps its earlier
    // value. After 30 set before Connect and 60 after it, the next Connect applies 30 again.
    if (FHandle)
        FIOHandler->SetTimeout(FHandle.get(), Value);
    else
        FTimeout = Value;
}

void TCRVioHandler::Connect() {
    TryConnect();
    FHandle.reset(); // the previous channel's object goes before a new one is asked for
    // The handler gets pointers to this stream's own copies of the settings. If it raises, FHandle
    // is already empty, so later reads and writes return 0.
    FHandle = FIOHandler->Connect(FHostname, FPort, &FHttpOptions, &FProxyOptions, &FSSLOptions, &FSSHOptions,
                                  FIPVersion);
    // An FTimeout of 0 counts as not set and leaves the new channel's own time-out alone.
    if (FHandle && FTimeout > 0) FIOHandler->SetTimeout(FHandle.get(), FTimeout);
}

void TCRVioHandler::Close() {
    // The handle object stays until the next Connect or destruction, so a second Close, such as
    // the destructor's, calls Disconnect on it again.
    if (FHandle) FIOHandler->Disconnect(FHandle.get());
}

int TCRVioHandler::ReadNoWait(void* Buffer, int Offset, int Count) {
    return FHandle ? FIOHandler->ReadNoWait(FHandle.get(), Buffer, Offset, Count) : 0;
}

int TCRVioHandler::WriteNoWait(const void* Buffer, int Offset, int Count) {
    return FHandle ? FIOHandler->Write(FHandle.get(), Buffer, Offset, Count) : 0;
}

int TCRVioHandler::Write(const void* Buffer, int Offset, int Count) {
    // Replaces the inherited retrying write with a single handler call, so a short count goes
    // straight back to the caller.
    return WriteNoWait(Buffer, Offset, Count);
}

bool TCRVioHandler::WaitForData(int MillisecondsTimeout) {
    // Without a handle this returns false at once, even for -1.
    return FHandle ? FIOHandler->WaitForData(FHandle.get(), MillisecondsTimeout) : false;
}

IScAsyncResult* TCRVioHandler::BeginReceive(TBytes&, int, int, TAsyncCallback, void*) {
    throw Exception(SIOError);
}

int TCRVioHandler::EndReceive(IScAsyncResult*) {
    throw Exception(SIOError);
}

void TCRVioHandler::SetIsSecure(bool Value) {
    // Unlike the time-out, a value set before Connect is dropped, not kept for later.
    if (FHandle) FIOHandler->SetIsSecure(FHandle.get(), Value);
}

bool TCRVioHandler::GetIsSecure() {
    return FHandle ? FIOHandler->GetIsSecure(FHandle.get()) : false;
}

void TCRVioHandler::Renegotiate() {
    if (FHandle) FIOHandler->Renegotiate(FHandle.get());
}
