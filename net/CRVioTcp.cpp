// TCP stream: resolution, timed connect on a connector thread, settings,
// reading and writing, server side and address queries.
#include "net/CRVioTcp.h"

#include "framework/Cleanup.h"
#include "net/detail/VioTexts.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace texts = net_detail::texts;

namespace {

// Keep-alive probes start after 15 s of silence and repeat every second.
constexpr int kKeepAliveIdleSec = 15;
constexpr int kKeepAliveIntervalSec = 1;
// How often a connect in progress looks at its abort flag.
constexpr int kAbortPollMs = 50;
// A loopback name for an empty host.
const char kLocalHost[] = "localhost";

// Binds a client socket to a local address of the peer's family (any port).
bool BindLocal(int Sd, const std::string& Local, platform::AddressFamily Family, std::string& ErrorDesc,
               int& ErrorCode) {
    // Port "0" lets the system pick a free port. Each step runs only while r is still 0, so the
    // code reported at the end is that of the first step that failed.
    platform::SocketAddress local;
    int r = platform::ResolveAddress(Local, "0", Family, platform::SocketType::Stream, true, true, local);
    if (r == 0 && local.Empty()) r = platform::kWSAHOST_NOT_FOUND;
    if (r == 0) r = platform::Bind(Sd, local);
    if (r == 0) return true;
    ErrorCode = r;
    ErrorDesc = texts::FormatSocketError(texts::CannotBind, r, &Local);
    return false;
}

platform::AddressFamily FamilyFor(TIPVersion version) {
    switch (version) {
    case ivIPv4:
        return platform::AddressFamily::IPv4;
    case ivIPv6:
        // IPv6 asked for is IPv6 got, for names too: never an IPv4 address.
        return platform::AddressFamily::IPv6;
    // Any other version leaves the family to the resolver, which InternalConnect asks to prefer
    // IPv4.
    default:
        return platform::AddressFamily::Unspecified;
    }
}

// A blocking connect that can be abandoned: the socket connects in
// non-blocking mode while the abort flag is polled, then turns blocking.
int AbortableConnect(int sd, const platform::SocketAddress& address, const std::atomic<bool>& aborted) {
    platform::SetNonBlocking(sd, true);
    int r = platform::Connect(sd, address);
    // These two codes mean that the connect is under way. Any other result, 0 included, is final
    // and skips the loop.
    if (r == platform::kWSAEWOULDBLOCK || r == platform::kWSAEINPROGRESS) {
        for (;;) {
            // The flag is read before each wait, so an abort is noticed after about 50 ms at most
            // instead of after the system's own connect limit.
            if (aborted) {
                r = platform::kWSAEINTR;
                break;
            }
            const int w = platform::WaitWritable(sd, kAbortPollMs);
            if (w < 0) {
                r = platform::LastSocketError();
                break;
            }
            if (w == 1) {
                // Writable only means that the connect has finished. The pending error says how: 0
                // for connected, otherwise the reason for the failure.
                r = platform::PendingError(sd);
                break;
            }
        }
    }
    // Reached on every path, because reading and writing rely on a blocking socket.
    platform::SetNonBlocking(sd, false);
    return r;
}

// The mask keeps the value to 16 bits, so exactly four digits come out and the buffer suffices: 10
// gives "000A".
std::string Hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
    return buf;
}

// "::1" -> "0000:0000:0000:0000:0000:0000:0000:0001"; a dotted IPv4 tail
// becomes the last two groups.
std::string FullIPv6(const std::string& text) {
    // A zone suffix such as "%eth0" is cut off; it is not part of the eight groups.
    std::string addr = text.substr(0, text.find('%'));
    std::vector<unsigned> tail;
    const auto lastColon = addr.rfind(':');
    if (lastColon != std::string::npos && addr.find('.', lastColon) != std::string::npos) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (std::sscanf(addr.c_str() + lastColon + 1, "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
            tail = {(a << 8) | b, (c << 8) | d};
            addr = addr.substr(0, lastColon + 1) + "0:0"; // placeholders, replaced below
        }
    }
    // Empty text yields no groups, which is what the part before the "::" of "::1" needs. The
    // input must be a well-formed address, since std::stoul throws on a group without hex digits.
    auto parse = [](const std::string& part) {
        std::vector<unsigned> groups;
        std::size_t start = 0;
        while (start < part.size()) {
            auto end = part.find(':', start);
            if (end == std::string::npos) end = part.size();
            groups.push_back(static_cast<unsigned>(std::stoul(part.substr(start, end - start), nullptr, 16)));
            start = end + 1;
        }
        return groups;
    };
    std::vector<unsigned> groups;
    const auto gap = addr.find("::");
    if (gap == std::string::npos) {
        groups = parse(addr);
    } else {
        const auto head = parse(addr.substr(0, gap));
        const auto rest = parse(addr.substr(gap + 2));
        groups = head;
        // The head is padded with zeros up to where the rest begins. For "fe80::1" head and rest
        // hold one group each: the list grows to 7 and the last group makes 8. The minimum keeps
        // the unsigned subtraction from wrapping round.
        groups.resize(8 - std::min<std::size_t>(8, rest.size()), 0);
        groups.insert(groups.end(), rest.begin(), rest.end());
    }
    // Forces exactly eight groups, so that indexes 6 and 7 and the loop below stay in range
    // whatever was parsed.
    groups.resize(8, 0);
    if (!tail.empty()) {
        groups[6] = tail[0];
        groups[7] = tail[1];
    }
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i) out += ':';
        out += Hex4(groups[i]);
    }
    return out;
}

// IPv4 text is returned as the platform gives it, IPv6 text in its full eight-group form, so equal
// IPv6 addresses compare equal as strings. An address with no family raises.
std::string AddressIP(const platform::SocketAddress& a) {
    switch (a.Family()) {
    case platform::AddressFamily::IPv4:
        return a.IP();
    case platform::AddressFamily::IPv6:
        return FullIPv6(a.IP());
    default:
        throw SocketException(texts::UnknownSocketError);
    }
}

int AddressPort(const platform::SocketAddress& a) {
    if (a.Family() == platform::AddressFamily::Unspecified) throw SocketException(texts::UnknownSocketError);
    return a.Port();
}

} // namespace

// A test of characters, not a parser: it wants at least one colon and otherwise only ASCII
// letters, digits, '%' and '/'. "::1" passes, "localhost" fails for want of a colon, and any text
// with a dot fails. The check against 128 keeps letters of the current locale out.
bool IsAddressIPv6(const std::string& Text) {
    if (Text.empty()) return false;
    bool colon = false;
    for (unsigned char c : Text) {
        if (c == ':')
            colon = true;
        else if (!(c < 128 && (std::isalnum(c) || c == '%' || c == '/')))
            return false;
    }
    return colon;
}

// ------------------------------------------------------------ connector

namespace net_detail {

// The thread of one timed connect. It hands its result to the owner under
// its own lock and then the owner's FLockSd (the order CloseConnector uses
// too); an owner that gave up has cleared FOwner, and the connector then
// closes what it obtained. Shared ownership keeps it alive until it ends.
class TConnector : public std::enable_shared_from_this<TConnector> {
public:
    // Everything the connect needs is copied here, on the owner's thread. The connector's thread
    // therefore touches the owner only to report, and an owner that gave up may be destroyed while
    // the connect still runs.
    TConnector(const std::string& Host, TCRVioTcp* Owner, int Port, const std::string& LocalAddress)
        : FOwner(Owner), FHostname(Host), FLocalAddress(LocalAddress), FPort(Port),
          FIPVersion(Owner->IPVersion()), FConnectMode(Owner->FConnectMode) {}

    // Started under its lock, so that an owner giving up (CloseConnector,
    // from any thread) finds the thread either there to detach or never to
    // be started: an owner that gave up first wants no connect.
    void Start() {
        // The thread's lambda holds this reference, so a detached connector lives until Execute
        // returns. It requires that the object was made by make_shared, as TryConnect does.
        auto self = shared_from_this();
        std::lock_guard<std::mutex> g(FLock);
        if (FOwner == nullptr) return;
        FThread = std::thread([self] { self->Execute(); });
    }

    // Nothing leaves the thread, where it would end the process: whatever
    // the connect could not handle (memory running out while an error text
    // is built, say) goes to the owner as the connect's failure, and the
    // owner makes its text on its own thread. Reporting takes no memory.
    void Execute() noexcept {
        int sd = -1;
        platform::SocketAddress address;
        std::string error;
        int code = 0;
        std::exception_ptr failure;
        try {
            // The returned flag is not needed: a failure shows as sd being -1 and as the error
            // text. The FAborted passed is the connector's own, so a later TryConnect that clears
            // the stream's flag cannot revive an abandoned attempt.
            TCRVioTcp::InternalConnect(FHostname, FPort, FIPVersion, FConnectMode, FAborted, sd, address,
                                       error, code, FLocalAddress);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && sd != -1) {
            // A connect that failed half-way never hands on its socket.
            platform::CloseSocket(sd);
            sd = -1;
        }
        // CloseConnector needs this same lock to clear FOwner. Either the report is complete
        // before the owner can let go, or the owner is already gone and the socket is closed here;
        // in neither case is a dead owner called or a handle lost.
        std::lock_guard<std::mutex> g(FLock);
        if (FOwner != nullptr) {
            FOwner->ConnectorReport(sd, address, std::move(error), code, std::move(failure));
            // Tells CloseConnector that the result was delivered, so that it joins the thread
            // instead of abandoning it.
            FOwner = nullptr;
        } else if (sd != -1) {
            platform::CloseSocket(sd);
        }
    }

    std::mutex FLock;
    // Guarded by FLock. Null once the result was handed over or the owner gave up, whichever came
    // first.
    TCRVioTcp* FOwner;
    // Polled during the connect without FLock, hence atomic.
    std::atomic<bool> FAborted{false};
    std::string FHostname;
    std::string FLocalAddress;
    int FPort;
    TIPVersion FIPVersion;
    TCRConnectMode FConnectMode;
    // Must be joined or detached before the connector is freed, because destroying a joinable
    // std::thread ends the process. CloseConnector does one or the other.
    std::thread FThread;
};

} // namespace net_detail

// ------------------------------------------------------------ TCRVioTcp

TCRVioTcp::TCRVioTcp() : FEndEvent(std::make_unique<TEvent>(true, false)) {}

TCRVioTcp::TCRVioTcp(const TProxyOptions* ProxyOptions, const std::string& ProviderName,
                     const std::string& Hostname, int Port, TIPVersion IPVersion)
    : TCRVioSocket(Hostname, Port, IPVersion), FProviderName(ProviderName),
      FEndEvent(std::make_unique<TEvent>(true, false)) {
    if (ProxyOptions != nullptr) FProxyOptions.Assign(*ProxyOptions);
}

TCRVioTcp::~TCRVioTcp() {
    RunInDestructor([&] { Close(); });
    // Close has normally ended the connector already, and this call then finds none. It stands
    // outside the guarded block because no connector may keep a pointer to this object once it is
    // gone.
    CloseConnector();
}

// Runs on the connector's thread with the connector's FLock held. The event is set last, so the
// thread that wakes in TryConnect finds the handle, address, failure and error text complete.
void TCRVioTcp::ConnectorReport(int Sd, const platform::SocketAddress& Address, std::string ErrorText,
                                int ErrorCode, std::exception_ptr Failure) noexcept {
    std::lock_guard<std::recursive_mutex> g(FLockSd);
    FSd = Sd;
    FRemoteSockAddr = Address;
    FConnectFailure = std::move(Failure);
    SetLastError(std::move(ErrorText), ErrorCode);
    FEndEvent->SetEvent();
}

// Runs on the thread that called TryConnect, after the event was signalled. Without a stored
// exception LastError stays as the connector reported it; otherwise the text set here makes
// TryConnect count the attempt as failed.
void TCRVioTcp::TakeConnectFailure(const std::string& Host) {
    std::exception_ptr failure;
    {
        std::lock_guard<std::recursive_mutex> g(FLockSd);
        // Taken out, not just read, so that one failure is reported once and cannot show up in a
        // later connect.
        failure = std::exchange(FConnectFailure, nullptr);
    }
    if (!failure) return;
    std::string text;
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        // An Exception's message is used as it stands, while the branches below put theirs
        // together with the host name.
        text = e.Message();
    } catch (const std::bad_alloc&) {
        text = texts::FormatConnectFailure(Host, texts::OutOfMemory);
    } catch (const std::exception& e) {
        text = texts::FormatConnectFailure(Host, e.what());
    } catch (...) {
        text = texts::FormatConnectFailure(Host, texts::UnknownFailure);
    }
    SetLastError(std::move(text), 0);
}

// Ends a connect from whichever thread calls: one still running is abandoned, one that has
// reported is joined. Without a connector it does nothing, so it may be called repeatedly.
void TCRVioTcp::CloseConnector() {
    std::shared_ptr<net_detail::TConnector> connector;
    {
        std::lock_guard<std::recursive_mutex> g(FLockSd);
        // Moved out under the lock, so of two threads closing at once only one gets the connector
        // to join or detach.
        connector = std::move(FConnector);
    }
    if (connector) {
        bool abandoned = false;
        {
            // FLockSd had to be released first. The connector's thread takes its own FLock and
            // then FLockSd in ConnectorReport; holding them the other way round here could
            // deadlock.
            std::lock_guard<std::mutex> g(connector->FLock);
            std::lock_guard<std::recursive_mutex> g2(FLockSd);
            if (connector->FOwner != nullptr) {
                // Still connecting: tell it to give up and to report to nobody.
                connector->FAborted = true;
                connector->FOwner = nullptr;
                abandoned = true;
                SetLastError(texts::SocketWasAborted, 0);
            }
        }
        // Wakes a TryConnect waiting on another thread. It then finds the abort text set above in
        // LastError and returns false.
        FEndEvent->SetEvent();
        // Settled under its lock above: started, or never to be.
        if (!connector->FThread.joinable()) return;
        // A connector that has reported is about to leave Execute, so the join is short. One still
        // resolving a name could hold the caller up for as long as the resolver takes, so it is
        // let go.
        if (abandoned)
            connector->FThread.detach(); // it ends on its own and frees itself
        else
            connector->FThread.join();
    }
}

// ErrorText comes back empty here, so on a time-out TryConnect uses its own text.
bool TCRVioTcp::WaitForConnect(int Milliseconds, std::string& ErrorText) {
    ErrorText.clear();
    return FEndEvent->WaitFor(Milliseconds) == wrSignaled;
}

// Uses nothing but its parameters, which lets it run on the caller's thread or on a connector that
// has lost its owner. It resolves the name, creates a socket when Sd is -1, then binds or
// connects. SockAddr is written only on success, and a socket that did not get that far is closed
// and Sd set back to -1.
bool TCRVioTcp::InternalConnect(const std::string& Hostname, int Port, TIPVersion IPVersion,
                                TCRConnectMode ConnectMode, const std::atomic<bool>& Aborted, int& Sd,
                                platform::SocketAddress& SockAddr, std::string& ErrorDesc, int& ErrorCode,
                                const std::string& LocalAddress) {
    platform::SocketAddress address;
    const int resolved = platform::ResolveAddress(Hostname, std::to_string(Port), FamilyFor(IPVersion),
                                                  platform::SocketType::Stream, ConnectMode == cmBind,
                                                  /*preferIPv4=*/true, address);
    // A resolver that reports success but yields no address counts as host not found.
    if (resolved != 0 || address.Empty()) {
        ErrorCode = resolved != 0 ? resolved : platform::kWSAHOST_NOT_FOUND;
        ErrorDesc = texts::FormatSocketError(texts::UnknownHost, ErrorCode, &Hostname);
        return false;
    }
    // The resolver does not know the flag, so an abort raised during resolution is first noticed
    // here, before a socket is created.
    if (Aborted) return false;

    bool result = false;
    if (Sd == -1) {
        Sd = platform::CreateSocket(address.Family(), platform::SocketType::Stream);
        if (Sd == -1) {
            ErrorCode = platform::LastSocketError();
            ErrorDesc = texts::FormatSocketError(texts::CannotCreateSocket, ErrorCode);
            return false;
        }
        platform::SetKeepAlive(Sd, true, kKeepAliveIdleSec, kKeepAliveIntervalSec);
    }

    if (!Aborted) {
        if (ConnectMode == cmBind) {
            // Must precede the bind to affect it. It lets a restarted server take its port again
            // while connections of the earlier run are still winding down.
            platform::SetReuseAddress(Sd, true);
            const int r = platform::Bind(Sd, address);
            if (r != 0) {
                ErrorCode = r;
                ErrorDesc = texts::FormatSocketError(texts::CannotBind, r, &Hostname);
            } else {
                result = true;
            }
        } else if (!LocalAddress.empty() &&
                   !BindLocal(Sd, LocalAddress, address.Family(), ErrorDesc, ErrorCode)) {
            // The chosen local address is not this machine's (or is taken).
        } else {
            const int r = AbortableConnect(Sd, address, Aborted);
            // A failure that came with an abort gets no text here; the abort text is filled in
            // below.
            if (r != 0 && !Aborted) {
                ErrorCode = r;
                ErrorDesc = texts::FormatSocketError(texts::CannotConnect, r, &Hostname);
            } else if (r == 0) {
                result = true;
            }
        }
    }

    // An abort wins even over a connect that succeeded: the owner no longer wants the socket, so
    // it is closed here.
    if (!result || Aborted) {
        platform::CloseSocket(Sd);
        Sd = -1;
    }
    if (Aborted) {
        // An error found before the abort, such as a failed local bind, keeps its text.
        if (ErrorDesc.empty()) ErrorDesc = texts::SocketWasAborted;
        return false;
    }
    if (result) SockAddr = address;
    return result;
}

// The common path of Connect and TryBind; FConnectMode, set by the caller, selects client or
// server. On false no socket is open. An exception can still come from applying the settings, in
// which case the socket is closed first.
bool TCRVioTcp::TryConnect() {
    TCRVio::TryConnect();
    // Any earlier connector must be gone before the flag and addresses are reset; a late report
    // from it would otherwise overwrite the state of this attempt.
    CloseConnector();
    FAborted = false;
    {
        std::lock_guard<std::recursive_mutex> g(FLockSd);
        FLocalSockAddr = {};
        FRemoteSockAddr = {};
    }
    ClearLastError();

    bool result = false;
    std::string host, local;
    int port;
    if (FConnectMode == cmConnect) {
        // A client binds to its chosen local address before connecting.
        local = FBindAddress;
        // With a proxy the socket leads to the proxy's host and port; Connect negotiates the rest
        // over it.
        if (!FProxyOptions.Hostname().empty()) {
            host = FProxyOptions.Hostname();
            port = FProxyOptions.Port();
        } else {
            // An empty host means this machine: the literal "::1" when IPv6 is asked for,
            // otherwise the loopback name.
            host = !FHostName.empty()     ? FHostName
                   : FIPVersion == ivIPv6 ? std::string("::1")
                                          : std::string(kLocalHost);
            port = FPort;
        }
    } else {
        // When binding, the bind address is itself the target and local stays empty, so
        // InternalConnect does no second bind.
        host = FBindAddress;
        port = FPort;
    }

    // Without a time-out the connect runs on the calling thread. It polls the stream's own
    // FAborted, so a CloseSocket from another thread still ends it.
    if (GetConnectionTimeout() <= 0) {
        int sd = -1;
        platform::SocketAddress address;
        std::string error;
        int code = 0;
        result =
            InternalConnect(host, port, FIPVersion, FConnectMode, FAborted, sd, address, error, code, local);
        SetLastError(error, code);
        if (result) {
            // CloseSocket sets FAborted under this same lock, so no close can slip in between
            // testing the flag and publishing the handle.
            std::lock_guard<std::recursive_mutex> g(FLockSd);
            if (FAborted) {
                // Closed by another thread just as the connect succeeded.
                platform::CloseSocket(sd);
                SetLastError(texts::SocketWasAborted, 0);
                result = false;
            } else {
                FSd = sd;
                FRemoteSockAddr = address;
            }
        }
    } else {
        // Placed after CloseConnector, which may have set the event, and before Start, whose
        // thread sets it. Earlier, a stale signal would end the wait at once; later, the new
        // signal could be lost.
        FEndEvent->ResetEvent();
        auto connector = std::make_shared<net_detail::TConnector>(host, this, port, local);
        {
            std::lock_guard<std::recursive_mutex> g(FLockSd);
            // Published before Start, so that a Close from another thread in between finds the
            // connector and clears its owner. Start then launches no thread, and the event set by
            // CloseConnector ends the wait below.
            FConnector = connector;
        }
        connector->Start();
        // A time-out of 30 s gives 30000 ms; larger values stop at INT_MAX.
        const long long ms =
            std::min<long long>(static_cast<long long>(GetConnectionTimeout()) * 1000, INT_MAX);
        std::string waitError;
        if (WaitForConnect(static_cast<int>(ms), waitError)) {
            TakeConnectFailure(host);
            // The signal means finished, not connected. A failed connect and a Close from another
            // thread set the event too, so both the error text and the handle are checked.
            result = LastError().empty() && FSd != -1;
        } else {
            FAborted = true;
            // Abandon the connector now, so that a late report cannot
            // overwrite the time-out text.
            CloseConnector();
            const std::string text =
                !waitError.empty() ? waitError : texts::FormatSocketError(texts::ConnectTimedOut, 0, &host);
            // Stored after CloseConnector, which leaves its own abort text in LastError.
            SetLastError(text, platform::kWSAETIMEDOUT);
            result = false;
        }
    }

    if (result) {
        // A refused option raises EOSError; the guard closes the socket so that no half-configured
        // stream stays open.
        platform::ScopeFail undo([&] { CloseSocket(); });
        ApplySocketSettings();
    } else {
        CloseSocket();
    }
    return result;
}

// Brings a newly opened socket in line with values set while none was open. The setters ignore an
// unchanged value, so each field is first moved off it: with FSendTimeout at 10 the field becomes
// -1, then SetSendTimeout(10) sees a change, restores 10 and sets 10000 ms.
void TCRVioTcp::ApplySocketSettings() {
    const int sd = FSd;
    if (FConnectMode == cmConnect) platform::SetNoDelay(sd, true);
    // Each value is re-applied by making the setter see a change.
    if (FSendTimeout != 0) {
        const int v = FSendTimeout;
        FSendTimeout = -1;
        SetSendTimeout(v);
    }
    {
        // Applied even when 0, which Set_ReceiveTimeout turns into no limit.
        const int v = FReceiveTimeout;
        FReceiveTimeout = -1;
        SetReceiveTimeout(v);
    }
    // A size equal to DefaultBuffer is not sent to the socket, which then keeps the system's own
    // buffer size. The receive buffer below follows the same rule.
    if (FSendBuffer != DefaultBuffer) {
        const int v = FSendBuffer;
        FSendBuffer = -1;
        SetSendBuffer(v);
    }
    if (FReceiveBuffer != DefaultBuffer) {
        const int v = FReceiveBuffer;
        FReceiveBuffer = -1;
        SetReceiveBuffer(v);
    }
}

// Turns TryConnect's false into a SocketException with the text and code from LastError. With a
// proxy host set, the stream is usable only after the negotiation that follows.
void TCRVioTcp::Connect() {
    FConnectMode = cmConnect;
    if (!TryConnect()) {
        const std::string error = LastError();
        if (error.empty()) throw SocketException(texts::UnknownSocketError);
        throw SocketException(error, LastErrorCode());
    }
    if (FProxyOptions.Hostname().empty()) return;
    platform::ScopeFail undo([&] {
        // The socket leads to the proxy, not the server: never keep it.
        CloseSocket();
    });
    switch (FProxyOptions.SocksVersion()) {
    case svSocks4:
        Socks4Negotiate();
        break;
    case svSocks5:
        Socks5Negotiate();
        break;
    // Any setting other than the two SOCKS versions means an HTTP proxy.
    default:
        HttpNegotiate();
        break;
    }
}

void TCRVioTcp::Close() {
    // The connector goes first; otherwise it could still report a new socket into FSd after the
    // base class had closed the old one.
    CloseConnector();
    TCRVioSocket::Close();
}

void TCRVioTcp::CloseSocket() {
    // The base version takes the lock again, which the recursive mutex allows. Holding it
    // throughout keeps the handle and both addresses changing together.
    std::lock_guard<std::recursive_mutex> g(FLockSd);
    TCRVioSocket::CloseSocket();
    FLocalSockAddr = {};
    FRemoteSockAddr = {};
}

// Despite its name it can block, up to the receive time-out. A result of 0 means that the peer
// ended the stream, that an error occurred or that nothing was asked for; LastError, cleared
// before the call, shows whether it was an error. A negative Count is taken as 0.
int TCRVioTcp::ReadNoWait(void* Buffer, int Offset, int Count) {
    const int sd = FSd;
    if (sd == -1) throw SocketException(texts::SocketNotConnected);
    ClearLastError();
    const long n = platform::Recv(sd, static_cast<std::uint8_t*>(Buffer) + Offset,
                                  static_cast<std::size_t>(std::max(Count, 0)));
    if (n >= 0) return static_cast<int>(n);
    int code = platform::LastSocketError();
    // A receive time-out on a blocking socket reports "would block" here;
    // callers know it as a time-out.
    if (code == platform::kWSAEWOULDBLOCK) code = platform::kWSAETIMEDOUT;
    SetLastError(texts::FormatSocketError(texts::ReadingError, code), code);
    return 0;
}

// The system may take fewer bytes than Count; the result says how many went out. A failure returns
// 0 with the reason in LastError, and a missing socket raises.
int TCRVioTcp::WriteNoWait(const void* Buffer, int Offset, int Count) {
    const int sd = FSd;
    if (sd == -1) throw SocketException(texts::SocketNotConnected);
    ClearLastError();
    const long n = platform::Send(sd, static_cast<const std::uint8_t*>(Buffer) + Offset,
                                  static_cast<std::size_t>(std::max(Count, 0)));
    if (n >= 0) return static_cast<int>(n);
    int code = platform::LastSocketError();
    if (code == platform::kWSAEWOULDBLOCK) code = platform::kWSAETIMEDOUT;
    SetLastError(texts::FormatSocketError(texts::WritingError, code), code);
    return 0;
}

// Unlike WriteNoWait, a missing socket does not raise here: the caller gets 0 and finds the reason
// in LastError.
int TCRVioTcp::Write(const void* Buffer, int Offset, int Count) {
    if (FSd == -1) {
        SetLastError(texts::WriteInvalidSocket, 0);
        return 0;
    }
    return TCRVioSocket::Write(Buffer, Offset, Count);
}

int TCRVioTcp::GetAvailable() {
    const int sd = FSd;
    if (sd == -1) throw SocketException(texts::SocketNotConnected);
    const long n = platform::BytesAvailable(sd);
    if (n < 0) {
        const int code = platform::LastSocketError();
        SetLastError(texts::FormatSocketError(texts::RetrievingOptions, code), code);
        throw SocketException(LastError(), code);
    }
    return static_cast<int>(n);
}

// ------------------------------------------------------------ server side

bool TCRVioTcp::TryBind() {
    if (FSd != -1) throw SocketException(texts::SocketError);
    // An empty address becomes the wildcard of the family, so the server listens on all
    // interfaces. The chosen text stays in FBindAddress afterwards.
    if (FBindAddress.empty()) FBindAddress = FIPVersion == ivIPv4 ? "0.0.0.0" : "::";
    FConnectMode = cmBind;
    // The mode must go back to cmConnect on both ways out: this guard covers an exception, the
    // assignment below a normal return.
    platform::ScopeFail undo([&] { FConnectMode = cmConnect; });
    const bool result = TryConnect();
    FConnectMode = cmConnect;
    return result;
}

void TCRVioTcp::Bind() {
    if (!TryBind()) {
        const std::string error = LastError();
        if (error.empty()) throw SocketException(texts::UnknownSocketError);
        throw SocketException(error, LastErrorCode());
    }
}

void TCRVioTcp::Listen(int Backlog) {
    const int sd = FSd;
    if (sd == -1) throw SocketException(texts::SocketNotConnected);
    platform::SetLinger(sd, true, 5);
    const int r = platform::Listen(sd, Backlog);
    if (r != 0) {
        SetLastError(texts::FormatSocketError(texts::ListeningError, r), r);
        // Closing returns the stream to its unconnected state, in which address and port may be
        // changed and TryBind called again; TryBind refuses while a socket is open.
        CloseSocket();
        throw SocketException(LastError(), r);
    }
}

// Hands out a bare handle that the caller must close or pass to CreateNew. On failure NewSd is -1,
// From is empty and the error is both stored and raised.
void TCRVioTcp::Accept(int& NewSd, platform::SocketAddress& From) {
    const int sd = FSd;
    if (sd == -1) throw SocketException(texts::SocketNotConnected);
    From = {};
    NewSd = platform::Accept(sd, &From);
    if (NewSd == -1) {
        const int code = platform::LastSocketError();
        From = {};
        SetLastError(texts::FormatSocketError(texts::AcceptingError, code), code);
        throw SocketException(LastError(), code);
    }
}

std::unique_ptr<TCRVioTcp> TCRVioTcp::CreateNew(int NewSd, const platform::SocketAddress& From) {
    auto stream = std::make_unique<TCRVioTcp>();
    stream->FIPVersion = FIPVersion;
    // The qualified call runs only the base step; the stream's own TryConnect would open a
    // connection of its own.
    stream->TCRVio::TryConnect(); // an accepted stream reads through the same buffer
    // From here the new stream owns the handle: if reading the listener's option below raises, its
    // destructor closes it. No lock is needed, as no other thread knows the stream yet.
    stream->FSd = NewSd;
    stream->FRemoteSockAddr = From;
    platform::SetNoDelay(NewSd, true);
    // Keep-alive as the listener has it (on, for a stream that listens on
    // no socket of its own).
    int keepAlive = 1;
    if (FSd != -1) keepAlive = GetSocketOption(platform::SocketLevel(), platform::KeepAliveOption());
    platform::SetKeepAlive(NewSd, keepAlive != 0, kKeepAliveIdleSec, kKeepAliveIntervalSec);
    return stream;
}

// The platform call returns the error code itself, 0 for success, and value is meaningful only
// then. A failure is stored in LastError before it is raised.
int TCRVioTcp::GetSocketOption(int Level, int Name) {
    const int sd = FSd;
    if (sd == -1) throw SocketException(texts::SocketNotConnected);
    int value = 0;
    if (const int code = platform::GetSocketOption(sd, Level, Name, value)) {
        SetLastError(texts::FormatSocketError(texts::RetrievingOptions, code), code);
        throw SocketException(LastError(), code);
    }
    return value;
}

void TCRVioTcp::SetSocketOption(int Level, int Name, int Value) {
    const int sd = FSd;
    if (sd == -1) throw SocketException(texts::SocketNotConnected);
    if (const int code = platform::SetSocketOption(sd, Level, Name, Value)) {
        SetLastError(texts::FormatSocketError(texts::SettingOptions, code), code);
        throw SocketException(LastError(), code);
    }
}

// How follows the usual numbering: 0 ends receiving, 1 sending, anything else both. The handle
// stays open, so CloseSocket is still needed. Without a socket nothing happens.
void TCRVioTcp::ShutDown(int How) {
    const int sd = FSd;
    if (sd != -1)
        platform::Shutdown(sd, How == 0   ? platform::ShutdownHow::Receive
                               : How == 1 ? platform::ShutdownHow::Send
                                          : platform::ShutdownHow::Both);
}

// ------------------------------------------------------------ addresses

std::string TCRVioTcp::GetLocalIP() {
    const int sd = FSd;
    // The system is asked once and the answer kept until CloseSocket or the next TryConnect clears
    // it. A stored remote address is required, as it shows that the socket was connected, bound or
    // accepted.
    if (FLocalSockAddr.Empty() && !FRemoteSockAddr.Empty() && sd != -1) {
        const int r = platform::LocalAddress(sd, FLocalSockAddr);
        if (r != 0) {
            // Emptied so that the next call asks again instead of taking a half-filled address for
            // a valid one.
            FLocalSockAddr = {};
            throw SocketException(texts::FormatSocketError(texts::GenericSocketError, r), r);
        }
    }
    if (FLocalSockAddr.Empty()) throw SocketException(texts::SocketNotConnected);
    return AddressIP(FLocalSockAddr);
}

int TCRVioTcp::GetLocalPort() {
    // Called for its effect: it fills FLocalSockAddr or raises, so the port below is read from a
    // valid address.
    GetLocalIP();
    return AddressPort(FLocalSockAddr);
}

// Answers from the stored address without asking the system. TryConnect stores the address it
// connected or bound to, so with a proxy set that is the proxy's; CreateNew stores the accepted
// peer's.
std::string TCRVioTcp::GetRemoteIP() {
    if (FRemoteSockAddr.Empty()) throw SocketException(texts::SocketNotConnected);
    return AddressIP(FRemoteSockAddr);
}

int TCRVioTcp::GetRemotePort() {
    if (FRemoteSockAddr.Empty()) throw SocketException(texts::SocketNotConnected);
    return AddressPort(FRemoteSockAddr);
}
