// The byte stream frame: buffered reading, retrying writes, orderly close,
// asynchronous receive, and the transport settings classes.
#include "net/CRVio.h"

#include "framework/Cleanup.h"
#include "framework/SharedExceptions.h" // EAssertionFailed, for broken invariants
#include "net/detail/AsyncReceiveThread.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"

#include <algorithm>
#include <cstring>

namespace {
// Text of the exceptions raised when a receive is begun while another is pending, or ended while
// none is.
const char kIOError[] = "Input/Output error";
} // namespace

// ------------------------------------------------------------ receive thread

namespace net_detail {

// Runs one stream's receive loop on a thread of its own. The loop waits until it is resumed, waits
// for data, then calls the callback, which fetches the bytes itself. FLock guards the callback and
// its buffer details, while FEventLock guards only the resume flag.
TAsyncReceiveThread::TAsyncReceiveThread(TCRVio* Vio, TCRVio::TAsyncCallback Callback, TBytes* Buffer,
                                         int Offset, int Size)
    : FVio(Vio), FCallbackProc(std::move(Callback)), FBuffer(Buffer), FOffset(Offset), FSize(Size) {
    FResumed = true; // a new receive starts at once
    // Started last, because Execute may read the fields at once on the new thread.
    FThread = std::thread([this] { Execute(); });
}

// Terminate comes before Resume: a parked loop wakes, sees the flag and leaves. The other way
// round, it could wake too early and go back to waiting for data.
TAsyncReceiveThread::~TAsyncReceiveThread() {
    Terminate();
    Resume();
    Join();
}

void TAsyncReceiveThread::Join() {
    if (FThread.joinable()) {
        // A std::thread cannot join itself, and destroying one that is still joinable ends the
        // program, so the receive thread is detached when it gets here on its own.
        if (IsCurrentThread())
            FThread.detach();
        else
            FThread.join();
    }
}

// Reuses the parked thread for another receive. The fields change under FLock, which Execute holds
// during the callback, so a callback running on the receive thread finishes before another thread
// can replace them. The lock is recursive, so the callback itself may also come through here.
void TAsyncReceiveThread::Restart(TCRVio* Vio, TCRVio::TAsyncCallback Callback, TBytes* Buffer, int Offset,
                                  int Size) {
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        FVio = Vio;
        FCallbackProc = std::move(Callback);
        FBuffer = Buffer;
        FOffset = Offset;
        FSize = Size;
    }
    // Resumed only after the new fields are in place, so that a parked loop does not wake to the
    // old ones.
    Resume();
}

// Parks the loop at its next WaitResumed and drops the callback. With the callback gone
// HasCallback is false, which is how BeginReceive knows that a new receive may start. Called from
// another thread, it waits for a running callback to return.
void TAsyncReceiveThread::Pause() {
    {
        std::lock_guard<std::mutex> g(FEventLock);
        FResumed = false;
    }
    std::lock_guard<std::recursive_mutex> g(FLock);
    FCallbackProc = nullptr;
}

void TAsyncReceiveThread::Resume() {
    {
        std::lock_guard<std::mutex> g(FEventLock);
        FResumed = true;
    }
    FEventCond.notify_all();
}

bool TAsyncReceiveThread::HasCallback() {
    std::lock_guard<std::recursive_mutex> g(FLock);
    return static_cast<bool>(FCallbackProc);
}

// The flag is not reset on waking, so the loop keeps going round until Pause clears it. The
// predicate also covers a Resume that came before the wait and spurious wake-ups.
bool TAsyncReceiveThread::WaitResumed() {
    std::unique_lock<std::mutex> l(FEventLock);
    FEventCond.wait(l, [this] { return FResumed; });
    return true;
}

void TAsyncReceiveThread::Execute() {
    try {
        while (!FTerminated) {
            // FTerminated is tested again after each wait, since it may have been set while the
            // thread was blocked.
            if (!WaitResumed() || FTerminated) continue;
            if (!FVio->WaitForData(-1) || FTerminated) continue;
            std::lock_guard<std::recursive_mutex> g(FLock);
            // Runs under FLock and gets nullptr as its result object. Unless the callback pauses
            // the thread or consumes the data, the next round finds the same data and calls it
            // again.
            if (FCallbackProc) FCallbackProc(nullptr);
        }
    } catch (...) {
        // A closed or failed socket ends the loop; the stream is closed below.
    }
    // However the loop ended, the stream is closed from here. If another thread is already closing
    // it, Close returns at once, because the receive thread does not reap itself.
    try {
        FVio->Close();
    } catch (...) {
        // The loop ended on a closed or failed socket: nothing is lost.
    }
    std::lock_guard<std::recursive_mutex> g(FLock);
    FCallbackProc = nullptr;
}

} // namespace net_detail

// ------------------------------------------------------------ TCRVio

TCRVio::TCRVio() = default;

TCRVio::~TCRVio() {
    // Virtual calls made from here reach TCRVio's own versions, as the derived part is already
    // destroyed. Closing work that needs derived state must be done before this point.
    RunInDestructor([&] { Close(); });
    // Covers a Close that left by an exception before its own reap; with no thread left it does
    // nothing.
    ReapReceiveThread();
}

// Reports the receive timeout only, although SetTimeout sets the connection timeout to the same
// value.
int TCRVio::GetTimeout() {
    return GetReceiveTimeout();
}

void TCRVio::SetTimeout(int Value) {
    SetReceiveTimeout(Value);
    SetConnectionTimeout(Value);
}

bool TCRVio::GetConnected() {
    return !FClosing;
}

// The answer is 1 or 0, meaning whether data is waiting and not how many bytes; the zero timeout
// makes it a poll.
int TCRVio::GetAvailable() {
    return WaitForData(0) ? 1 : 0;
}

// Resets the frame for a new connection: the stream counts as open again and bytes left in the
// buffer from an earlier connection are dropped. It connects nothing itself, hence the false.
bool TCRVio::TryConnect() {
    FClosing = false;
    FBufferLen = 0;
    FBufferPos = 0;
    FBuffer.assign(VIO_READ_BUFFER_SIZE, 0);
    return false;
}

void TCRVio::SetLastError(std::string Text, int Code) {
    // Text and code change under one lock, and LastError returns a copy, so a reader's string is
    // unaffected by a later error.
    std::lock_guard<std::mutex> g(FErrorLock);
    FLastError = std::move(Text);
    FLastErrorCode = Code;
}

std::string TCRVio::LastError() const {
    std::lock_guard<std::mutex> g(FErrorLock);
    return FLastError;
}

void TCRVio::ReapReceiveThread() {
    // The receive thread never reaps itself (and must not take the lock).
    net_detail::TAsyncReceiveThread* current = FThreadPtr.load();
    if (current == nullptr || current->IsCurrentThread()) return;
    std::unique_ptr<net_detail::TAsyncReceiveThread> thread;
    {
        std::lock_guard<std::recursive_mutex> g(FThreadLock);
        // Checked again under the lock, since another thread may have taken the object in the
        // meantime.
        if (!FReceiveThread || FReceiveThread->IsCurrentThread()) return;
        // Ownership is moved out under the lock, but the join happens after it is released. A
        // callback on the receive thread may be waiting for FThreadLock in BeginReceive, and
        // joining with the lock held would then deadlock.
        thread = std::move(FReceiveThread);
        FThreadPtr = nullptr;
    }
    thread.reset(); // stops and joins
}

// Only the call that turns FClosing from false to true does the closing, so concurrent or repeated
// calls do not close twice. FEvClose is held just for that exchange, not during the close itself.
void TCRVio::Close() {
    bool first;
    {
        std::lock_guard<std::mutex> g(FEvClose);
        first = !FClosing;
        FClosing = true;
    }
    if (!first) {
        // Someone else closes (or closed) the stream; only reap a finished
        // receive thread.
        ReapReceiveThread();
        return;
    }
    // Set up before the work starts, so the close handler runs last, and also when a step below
    // throws.
    platform::ScopeExit cleanup([&] { DoOnClose(); });
    BeforeClosing();
    net_detail::TAsyncReceiveThread* thread = FThreadPtr.load();
    const bool hasThread = thread != nullptr;
    if (hasThread) {
        // Told to stop before the stream goes down, so that a wait ended by InternalClose leads
        // out of the loop and not into another round.
        thread->Terminate();
        thread->Resume();
    }
    InternalClose();
    // Does nothing when the receive thread is the one closing; its object then stays until another
    // thread calls Close or the destructor runs.
    if (hasThread) ReapReceiveThread();
}

void TCRVio::DoOnClose() {
    TNotifyEvent handler;
    {
        std::lock_guard<std::mutex> g(FEvClose);
        // Swapping empties FOnClose, so a handler runs at most once per SetOnClose. It is called
        // after the lock is released, because FEvClose is not recursive and the handler may itself
        // call Close or SetOnClose.
        handler.swap(FOnClose);
    }
    if (handler) {
        try {
            handler(this);
        } catch (...) {
            // A failing close handler must not stop the close.
        }
    }
}

void TCRVio::SetOnClose(TNotifyEvent Handler) {
    std::lock_guard<std::mutex> g(FEvClose);
    FOnClose = std::move(Handler);
}

void TCRVio::SetOnAsyncReceive(TNotifyEvent Handler) {
    std::lock_guard<std::mutex> g(FHandlerLock);
    FOnAsyncReceive = std::move(Handler);
}

// Hands out buffered bytes and returns how many. With FBufferPos 10, FBufferLen 50 and Count 100
// it copies 40 and sets both marks back to 0, the empty state. An empty buffer gives 0.
int TCRVio::CopyFromBuffer(std::uint8_t* Dest, int Count) {
    if (FBufferLen <= FBufferPos) return 0;
    const int n = std::min(FBufferLen - FBufferPos, Count);
    std::memcpy(Dest, FBuffer.data() + FBufferPos, static_cast<std::size_t>(n));
    FBufferPos += n;
    if (FBufferPos >= FBufferLen) {
        FBufferPos = 0;
        FBufferLen = 0;
    }
    return n;
}

// Takes buffered bytes first to keep stream order, then refills the buffer for a small remainder
// or reads a large one straight into the caller's memory. The result may be short: of 100 bytes
// wanted, 30 buffered and 50 from a refill leave 20 for the direct loop, and if that gets nothing,
// 80 is returned.
int TCRVio::Read(void* Buffer, int Offset, int Count) {
    auto* dest = static_cast<std::uint8_t*>(Buffer);
    int result = 0;
    if (Count <= 0) return 0;
    int n = CopyFromBuffer(dest + Offset, Count);
    Offset += n;
    result += n;
    Count -= n;
    if (Count == 0) return result;

    if (Count < VIO_UNBUFFERED_READ_MIN_SIZE) {
        if (FBuffer.size() < static_cast<std::size_t>(VIO_READ_BUFFER_SIZE))
            FBuffer.assign(VIO_READ_BUFFER_SIZE, 0);
        // Nothing is lost by rewinding: bytes are still wanted here, so CopyFromBuffer has drained
        // the buffer.
        FBufferPos = 0;
        // Asks for a full buffer whatever Count is, so that later small reads need no call to the
        // transport. A negative result becomes 0 to keep FBufferLen a valid length.
        FBufferLen = std::max(0, ReadNoWait(FBuffer.data(), 0, VIO_READ_BUFFER_SIZE));
        // An empty refill ends the read only when an error is recorded; otherwise the direct loop
        // below makes one more try.
        if (FBufferLen == 0 && LastErrorCode() != 0) return result;
        n = CopyFromBuffer(dest + Offset, Count);
        Offset += n;
        result += n;
        Count -= n;
    }
    while (Count > 0) {
        n = ReadNoWait(dest, Offset, Count);
        if (n <= 0) break;
        result += n;
        Offset += n;
        Count -= n;
    }
    return result;
}

// Repeats WriteNoWait until everything is sent, and returns the number of bytes written, which is
// less than Count after an error or three fruitless tries in a row. Callers must compare the two.
int TCRVio::Write(const void* Buffer, int Offset, int Count) {
    int attempts = 3;
    int result = 0;
    while (Count > 0) {
        const int n = WriteNoWait(Buffer, Offset, Count);
        if (n > 0) {
            result += n;
            Offset += n;
            Count -= n;
            // Any progress restores the full allowance, so a slow but moving stream is not given
            // up.
            attempts = 3;
        } else {
            if (LastErrorCode() != 0) break;
            if (--attempts == 0) break;
            platform::Sleep(10);
        }
    }
    return result;
}

bool TCRVio::WaitForData(int /*MillisecondsTimeout*/) {
    // GetAvailable and the receive loop both depend on an override. Without one, this exception
    // ends the loop in Execute, which then closes the stream.
    throw EAssertionFailed("Assertion failure (CRVio): WaitForData is not implemented by this stream");
}

// Starts a receive whose completion is reported through Callback alone; the returned pointer is
// null. Buffer is kept by address, so it must stay alive and in place until EndReceive has filled
// it.
IScAsyncResult* TCRVio::BeginReceive(TBytes& Buffer, int Offset, int Count, TAsyncCallback Callback,
                                     void* /*State*/) {
    std::lock_guard<std::recursive_mutex> g(FThreadLock);
    // One receive at a time: the callback stays set until EndReceive pauses the thread. The
    // callback installed by SetNonBlocking counts as well.
    if (FReceiveThread && FReceiveThread->HasCallback()) throw Exception(kIOError);
    if (!FReceiveThread) {
        FReceiveThread = std::make_unique<net_detail::TAsyncReceiveThread>(this, std::move(Callback), &Buffer,
                                                                           Offset, Count);
        // A copy of the pointer for EndReceive, Close and ReapReceiveThread, which look at it
        // without taking FThreadLock.
        FThreadPtr = FReceiveThread.get();
    } else {
        FReceiveThread->Restart(this, std::move(Callback), &Buffer, Offset, Count);
    }
    return nullptr;
}

int TCRVio::EndReceive(IScAsyncResult* /*AsyncResult*/) {
    // Usually called from the callback itself: no FThreadLock here.
    net_detail::TAsyncReceiveThread* thread = FThreadPtr.load();
    if (thread == nullptr || !thread->HasCallback()) throw Exception(kIOError);
    // Paused before reading, so the loop does not report the same data again and the callback may
    // begin the next receive.
    thread->Pause();
    int result = 0;
    if (GetConnected() && thread->Buffer() != nullptr)
        result = ReadNoWait(thread->Buffer()->data(), thread->Offset(), thread->Size());
    // Nothing read means the stream has ended or failed, so the loop is told to stop. A recorded
    // error is thrown unless the stream is being closed; otherwise the caller sees the zero or
    // negative result.
    if (result <= 0) {
        thread->Terminate();
        const std::string error = LastError();
        if (!error.empty() && !Closing()) throw SocketException(error, LastErrorCode());
    }
    return result;
}

void TCRVio::OnReceive(IScAsyncResult* /*AsyncResult*/) {
    TNotifyEvent handler;
    {
        std::lock_guard<std::mutex> g(FHandlerLock);
        // Copied so that the handler runs without the lock and may replace itself through
        // SetOnAsyncReceive.
        handler = FOnAsyncReceive;
    }
    if (handler) handler(this);
}

// Switching on keeps a receive thread calling OnReceive whenever data waits. No buffer is passed,
// so the handler has to read for itself. Switching off only parks the thread, ready for reuse.
void TCRVio::SetNonBlocking(bool Value) {
    std::lock_guard<std::recursive_mutex> g(FThreadLock);
    if (Value != FNonBlocking) {
        FNonBlocking = Value;
        if (Value) {
            auto callback = [this](IScAsyncResult* r) { OnReceive(r); };
            if (!FReceiveThread) {
                FReceiveThread =
                    std::make_unique<net_detail::TAsyncReceiveThread>(this, callback, nullptr, 0, 0);
                FThreadPtr = FReceiveThread.get();
            } else {
                FReceiveThread->Restart(this, callback, nullptr, 0, 0);
            }
        } else if (FReceiveThread) {
            FReceiveThread->Pause();
        }
    } else if (!Value && FReceiveThread) {
        // Setting false when it is already false still has an effect: it drops the callback of a
        // pending BeginReceive.
        FReceiveThread->Pause();
    }
}

// Asks the loop to end without waiting for it. A thread blocked in WaitForData notices only when
// that call returns, and on its way out it closes the stream.
void TCRVio::StopAsync() {
    std::lock_guard<std::recursive_mutex> g(FThreadLock);
    if (FReceiveThread) {
        FReceiveThread->Terminate();
        FReceiveThread->Resume();
    }
}

// ------------------------------------------------------------ settings

void TProxyOptions::AssignTo(TPersistent* Dest) const {
    // Only the class itself takes the values, not a class derived from it.
    auto* dest =
        std::strcmp(Dest->ClassName(), "TProxyOptions") == 0 ? dynamic_cast<TProxyOptions*>(Dest) : nullptr;
    // Any other target, a null cast included, is left to the base class, and none of the fields
    // below are touched.
    if (dest == nullptr) {
        TPersistent::AssignTo(Dest);
        return;
    }
    dest->FHostname = FHostname;
    dest->FPort = FPort;
    dest->FUsername = FUsername;
    dest->FPassword = FPassword;
    dest->FSocksVersion = FSocksVersion;
    dest->FResolveDNS = FResolveDNS;
}

// FResolveDNS is copied by AssignTo but not compared here, so objects differing only in it count
// as equal. A null Other is unequal.
bool TProxyOptions::Equals(const TProxyOptions* Other) const {
    return Other != nullptr && FHostname == Other->FHostname && FPort == Other->FPort &&
           FUsername == Other->FUsername && FPassword == Other->FPassword &&
           FSocksVersion == Other->FSocksVersion;
}

void THttpOptions::AssignTo(TPersistent* Dest) const {
    // Any THttpOptions, derived classes included, takes the values.
    auto* dest = dynamic_cast<THttpOptions*>(Dest);
    if (dest == nullptr) {
        TPersistent::AssignTo(Dest);
        return;
    }
    dest->FEnabled = FEnabled;
    dest->FUrl = FUrl;
    dest->FUsername = FUsername;
    dest->FPassword = FPassword;
    dest->FTrustServerCertificate = FTrustServerCertificate;
    // The values are copied into the target's own proxy object and the pointers stay as they are,
    // so the two never come to share one. If either side has none, the target's proxy settings are
    // unchanged.
    if (FProxyOptions != nullptr && dest->FProxyOptions != nullptr && FProxyOptions != dest->FProxyOptions)
        dest->FProxyOptions->Assign(*FProxyOptions);
}

// Compares the address, the login and the trust flag; FEnabled and the proxy options do not take
// part.
bool THttpOptions::Equals(const THttpOptions* Other) const {
    return Other != nullptr && FUrl == Other->FUrl && FUsername == Other->FUsername &&
           FPassword == Other->FPassword && FTrustServerCertificate == Other->FTrustServerCertificate;
}

TProxyOptions& THttpOptions::GetProxyOptions() const {
    // A reference cannot be null, so asking without a proxy object raises an exception.
    if (FProxyOptions == nullptr) throw EArgumentException("ProxyOptions");
    return *FProxyOptions;
}

// True means that the name was recognised, false that the caller should look elsewhere.
// "HttpOptions.ProxyOptions.Port" with "8080" leaves the key "Port" and sets port 8080. Names are
// matched case-sensitively.
bool THttpOptions::ReadLegacyProperty(const std::string& Name, const std::string& Value) {
    static const std::string prefix = "HttpOptions.ProxyOptions.";
    if (Name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string key = Name.substr(prefix.size());
    if (key != "Hostname" && key != "Port" && key != "Username" && key != "Password") return false;
    if (FProxyOptions == nullptr) return true; // recognised, but there is nowhere to put it
    if (key == "Hostname")
        FProxyOptions->SetHostname(Value);
    else if (key == "Port") {
        try {
            std::size_t used = 0;
            const int port = std::stoi(Value, &used);
            // std::stoi stops quietly at the first character that is not a digit: "80a" gives 80
            // with used at 2, while the size is 3. The comparison turns that into the same
            // EConvertError as text without a number or a value out of int's range.
            if (used != Value.size()) throw std::invalid_argument(Value);
            FProxyOptions->SetPort(port);
        } catch (const std::exception&) {
            throw EConvertError("'" + Value + "' is not a valid integer value");
        }
    } else if (key == "Username")
        FProxyOptions->SetUsername(Value);
    else
        FProxyOptions->SetPassword(Value);
    return true;
}

void TSSLOptions::AssignTo(TPersistent* Dest) const {
    auto* dest =
        std::strcmp(Dest->ClassName(), "TSSLOptions") == 0 ? dynamic_cast<TSSLOptions*>(Dest) : nullptr;
    // As with TProxyOptions, the class name must match exactly, so a derived class reporting its
    // own name goes to the base class.
    if (dest == nullptr) {
        TPersistent::AssignTo(Dest);
        return;
    }
    dest->FEnabled = FEnabled;
    dest->FCA = FCA;
    dest->FCert = FCert;
    dest->FKey = FKey;
    dest->FCipher = FCipher;
    dest->FIgnoreServerCertificateValidity = FIgnoreServerCertificateValidity;
    dest->FIgnoreServerCertificateConstraints = FIgnoreServerCertificateConstraints;
    dest->FIgnoreServerCertificateInsecurity = FIgnoreServerCertificateInsecurity;
    dest->FTrustServerCertificate = FTrustServerCertificate;
    dest->FTrustSelfSignedCertificate = FTrustSelfSignedCertificate;
    dest->FForceUseTrustServerCertificate = FForceUseTrustServerCertificate;
    dest->FServerCertDN = FServerCertDN;
    dest->FIdentityDNSName = FIdentityDNSName;
}

// Compares the same fields that AssignTo copies, so a copy equals its source. A new setting has to
// be added to both.
bool TSSLOptions::Equals(const TSSLOptions* Other) const {
    return Other != nullptr && FEnabled == Other->FEnabled && FCA == Other->FCA && FCert == Other->FCert &&
           FKey == Other->FKey && FCipher == Other->FCipher &&
           FIgnoreServerCertificateValidity == Other->FIgnoreServerCertificateValidity &&
           FIgnoreServerCertificateConstraints == Other->FIgnoreServerCertificateConstraints &&
           FIgnoreServerCertificateInsecurity == Other->FIgnoreServerCertificateInsecurity &&
           FTrustServerCertificate == Other->FTrustServerCertificate &&
           FTrustSelfSignedCertificate == Other->FTrustSelfSignedCertificate &&
           FForceUseTrustServerCertificate == Other->FForceUseTrustServerCertificate &&
           FServerCertDN == Other->FServerCertDN && FIdentityDNSName == Other->FIdentityDNSName;
}

// Takes only a target whose class name is exactly TSSHOptions. The fields are listed by hand, so a
// new one is lost in copies until it is added here.
void TSSHOptions::AssignTo(TPersistent* Dest) const {
    auto* dest =
        std::strcmp(Dest->ClassName(), "TSSHOptions") == 0 ? dynamic_cast<TSSHOptions*>(Dest) : nullptr;
    if (dest == nullptr) {
        TPersistent::AssignTo(Dest);
        return;
    }
    dest->FEnabled = FEnabled;
    dest->FHostname = FHostname;
    dest->FPort = FPort;
    dest->FUsername = FUsername;
    dest->FPassword = FPassword;
    dest->FClientKey = FClientKey;
    dest->FClientKeyPassword = FClientKeyPassword;
    dest->FServerKey = FServerKey;
    dest->FPath = FPath;
}
