// POSIX sockets behind the platform socket layer, with errno and resolver
// codes mapped to the Windows Sockets codes the system reports.
#include "platform/Socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

// Wraps POSIX sockets, name resolution and socket options in calls that report Windows Sockets
// codes. A failing system call has its errno mapped and stored as the calling thread's last error;
// status calls also return that code, while calls that yield a handle or a count return an invalid
// handle or -1. Addresses travel as raw sockaddr bytes with a length, filled from the resolver or
// the kernel and handed back to it unchanged. Waiting goes through poll, which also gives connects
// their time limit. The assertion guarantees that the byte buffer can hold any address the system
// returns.
static_assert(sizeof(sockaddr_storage) <= sizeof(platform::SocketAddress::data));

namespace platform {

namespace {

// One per thread, so a failure elsewhere cannot overwrite it between a call and LastSocketError.
// Success does not clear it: it means something only right after a failure.
thread_local int tLastError = 0;

// Returns the code it stores, so a caller can record and return it in one statement.
int Fail(int code) {
    tLastError = code;
    return code;
}

// Must run straight after the failing call, before anything else can change errno.
int FailErrno() {
    return Fail(SocketErrorFromErrno(errno));
}

// 0 for success, else the mapped errno (also kept as the last error).
int Check(int result) {
    return result < 0 ? FailErrno() : 0;
}

// Unspecified becomes AF_UNSPEC, which lets the resolver answer with either family; CreateSocket
// has to replace it, since a socket needs a definite one.
int SystemFamily(AddressFamily f) {
    switch (f) {
    case AddressFamily::IPv4:
        return AF_INET;
    case AddressFamily::IPv6:
        return AF_INET6;
    default:
        return AF_UNSPEC;
    }
}

int SystemType(SocketType t) {
    switch (t) {
    case SocketType::Datagram:
        return SOCK_DGRAM;
    case SocketType::Raw:
        return SOCK_RAW;
    default:
        return SOCK_STREAM;
    }
}

const sockaddr* Raw(const SocketAddress& a) {
    return reinterpret_cast<const sockaddr*>(a.data);
}

// Clears the target first, so no bytes of a longer earlier address remain behind a shorter one,
// and clips the length to the buffer.
void Store(SocketAddress& out, const sockaddr* sa, socklen_t len) {
    out = SocketAddress{};
    if (len > sizeof(out.data)) len = sizeof(out.data);
    std::memcpy(out.data, sa, len);
    out.length = len;
}

// Asks the kernel, as a handle does not carry its family. If that fails it answers AF_INET, and
// the option call that follows reports the actual error.
int SocketFamily(SocketHandle s) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return AF_INET;
    return ss.ss_family;
}

int SetIntOption(SocketHandle s, int level, int name, int value) {
    return Check(::setsockopt(s, level, name, &value, sizeof(value)));
}

int GetIntOption(SocketHandle s, int level, int name, int& value) {
    socklen_t len = sizeof(value);
    return Check(::getsockopt(s, level, name, &value, &len));
}

// A zero timeval means no time limit, so 0 and negative values switch the limit off. 1500 ms
// becomes 1 s and 500000 µs.
int SetTimeOption(SocketHandle s, int name, int ms) {
    timeval tv{};
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    return Check(::setsockopt(s, SOL_SOCKET, name, &tv, sizeof(tv)));
}

// Returns 1 when ready, 0 on time-out and -1 on failure with the last error set. A negative
// time-out waits without limit.
int WaitOne(SocketHandle s, short events, int timeoutMs) {
    if (s < 0) {
        // poll would skip a negative handle and wait out the whole time.
        Fail(kWSAENOTSOCK);
        return -1;
    }
    pollfd p{};
    p.fd = s;
    p.events = events;
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (r < 0 && errno == EINTR) continue; // a signal is not the caller's failure
        if (r < 0) {
            FailErrno();
            return -1;
        }
        if (r == 0) return 0;
        // poll reports a closed descriptor as an event, not as a failure, so it has to be turned
        // into an error here.
        if (p.revents & POLLNVAL) {
            Fail(kWSAENOTSOCK);
            return -1;
        }
        // Errors and hang-ups count as ready: the next call reports them.
        return 1;
    }
}

} // namespace

// ----------------------------------------------------------------- errors

int LastSocketError() {
    return tLastError;
}

// Leaves the last error alone; storing is up to the caller. An errno without a case passes through
// as it is, so ENOENT stays 2.
int SocketErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return kWSAEINTR;
    case EBADF:
        return kWSAEBADF;
    case EPERM:
    case EACCES:
        return kWSAEACCES;
    case EFAULT:
        return kWSAEFAULT;
    case EINVAL:
        return kWSAEINVAL;
    case ENFILE:
    case EMFILE:
        return kWSAEMFILE;
    // Also covers EWOULDBLOCK, which is the same number on Linux.
    case EAGAIN:
        return kWSAEWOULDBLOCK;
    case EINPROGRESS:
        return kWSAEINPROGRESS;
    case EALREADY:
        return kWSAEALREADY;
    case ENOTSOCK:
        return kWSAENOTSOCK;
    case EDESTADDRREQ:
        return kWSAEDESTADDRREQ;
    case EMSGSIZE:
        return kWSAEMSGSIZE;
    case EPROTOTYPE:
        return kWSAEPROTOTYPE;
    case ENOPROTOOPT:
        return kWSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return kWSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return kWSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return kWSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return kWSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return kWSAEAFNOSUPPORT;
    case EADDRINUSE:
        return kWSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return kWSAEADDRNOTAVAIL;
    case ENETDOWN:
        return kWSAENETDOWN;
    case ENETUNREACH:
        return kWSAENETUNREACH;
    case ENETRESET:
        return kWSAENETRESET;
    case ECONNABORTED:
        return kWSAECONNABORTED;
    // Linux reports EPIPE when sending on a connection already known to be broken; callers see it
    // as a reset, like ECONNRESET.
    case EPIPE:
    case ECONNRESET:
        return kWSAECONNRESET;
    case ENOMEM:
    case ENOBUFS:
        return kWSAENOBUFS;
    case EISCONN:
        return kWSAEISCONN;
    case ENOTCONN:
        return kWSAENOTCONN;
    case ESHUTDOWN:
        return kWSAESHUTDOWN;
    case ETOOMANYREFS:
        return kWSAETOOMANYREFS;
    case ETIMEDOUT:
        return kWSAETIMEDOUT;
    case ECONNREFUSED:
        return kWSAECONNREFUSED;
    case ELOOP:
        return kWSAELOOP;
    case ENAMETOOLONG:
        return kWSAENAMETOOLONG;
    case EHOSTDOWN:
        return kWSAEHOSTDOWN;
    case EHOSTUNREACH:
        return kWSAEHOSTUNREACH;
    case ENOTEMPTY:
        return kWSAENOTEMPTY;
    case EUSERS:
        return kWSAEUSERS;
    case EDQUOT:
        return kWSAEDQUOT;
    case ESTALE:
        return kWSAESTALE;
    case EREMOTE:
        return kWSAEREMOTE;
    default:
        return err;
    }
}

// Resolver results are a numbering of their own, not errno values, and need this separate table.
int SocketErrorFromResolver(int gaiResult) {
    switch (gaiResult) {
    case 0:
        return 0;
    case EAI_NONAME:
        return kWSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return kWSATRY_AGAIN;
    case EAI_FAIL:
        return kWSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return kWSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return kWSANO_DATA;
#endif
    case EAI_FAMILY:
        return kWSAEAFNOSUPPORT;
    case EAI_SOCKTYPE:
        return kWSAESOCKTNOSUPPORT;
    case EAI_SERVICE:
        return kWSATYPE_NOT_FOUND;
    case EAI_MEMORY:
        return kWSAENOBUFS;
    case EAI_BADFLAGS:
        return kWSAEINVAL;
    // The real reason is in errno, so this function has to be called right after the resolver,
    // before another system call.
    case EAI_SYSTEM:
        return SocketErrorFromErrno(errno);
    default:
        return kWSANO_RECOVERY;
    }
}

// Returns a fixed text the caller must not free, or nullptr for an unknown code, which
// SocketErrorDescription turns into a general message.
const char* SocketErrorText(int code) {
    switch (code) {
    case 10004:
        return "Interrupted system call";
    case 10009:
        return "Bad file number";
    case 10013:
        return "Permission denied";
    case 10014:
        return "Bad address";
    case 10022:
        return "Invalid argument";
    case 10024:
        return "Too many open files";
    case 10035:
        return "Operation would block";
    case 10036:
        return "Operation now in progress";
    case 10037:
        return "Operation already in progress";
    case 10038:
        return "Socket operation on nonsocket";
    case 10039:
        return "Destination address required";
    case 10040:
        return "Message too long";
    case 10041:
        return "Protocol wrong type for Socket";
    case 10042:
        return "Protocol not available";
    case 10043:
        return "Protocol not supported";
    case 10044:
        return "Socket not supported";
    case 10045:
        return "Operation not supported on Socket";
    case 10046:
        return "Protocol family not supported";
    case 10047:
        return "Address family not supported";
    case 10048:
        return "Address already in use";
    case 10049:
        return "Can't assign requested address";
    case 10050:
        return "Network is down";
    case 10051:
        return "Network is unreachable";
    case 10052:
        return "Network dropped connection on reset";
    case 10053:
        return "Software caused connection abort";
    case 10054:
        return "Connection reset by peer";
    case 10055:
        return "No Buffer space available";
    case 10056:
        return "Socket is already connected";
    case 10057:
        return "Socket is not connected";
    case 10058:
        return "Can't send after Socket shutdown";
    case 10059:
        return "Too many references:can't splice";
    case 10060:
        return "Connection timed out";
    case 10061:
        return "Connection refused";
    case 10062:
        return "Too many levels of symbolic links";
    case 10063:
        return "File name is too long";
    case 10064:
        return "Host is down";
    case 10065:
        return "No route to host";
    case 10066:
        return "Directory is not empty";
    case 10067:
        return "Too many processes";
    case 10068:
        return "Too many users";
    case 10069:
        return "Disk quota exceeded";
    case 10070:
        return "Stale NFS file handle";
    case 10071:
        return "Too many levels of remote in path";
    case 10091:
        return "Network subsystem is unusable";
    case 10092:
        return "Winsock DLL cannot support this application";
    case 10093:
        return "Winsock not initialized";
    case 10101:
        return "Disconnect";
    case 11001:
        return "Host not found";
    case 11002:
        return "Non authoritative - host not found";
    case 11003:
        return "Non recoverable error";
    case 11004:
        return "Valid name, no data record of requested type";
    default:
        return nullptr;
    }
}

// 0 gives an empty text. A code outside the table keeps its number: 2 gives "Other Winsock error
// (2)".
std::string SocketErrorDescription(int code) {
    if (code == 0) return std::string();
    if (const char* text = SocketErrorText(code)) return text;
    return "Other Winsock error (" + std::to_string(code) + ")";
}

// ----------------------------------------------------------------- addresses

AddressFamily SocketAddress::Family() const {
    if (length == 0) return AddressFamily::Unspecified;
    switch (Raw(*this)->sa_family) {
    case AF_INET:
        return AddressFamily::IPv4;
    case AF_INET6:
        return AddressFamily::IPv6;
    default:
        return AddressFamily::Unspecified;
    }
}

std::string SocketAddress::IP() const {
    if (length == 0) return std::string();
    char host[NI_MAXHOST] = {};
    // NI_NUMERICHOST formats the address without asking a name server, so this does not wait on
    // the network. An IPv6 address with a scope may carry it as a suffix, as in fe80::1%eth0.
    if (::getnameinfo(Raw(*this), length, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0)
        return std::string();
    return host;
}

int SocketAddress::Port() const {
    if (length == 0) return 0;
    const sockaddr* sa = Raw(*this);
    // The port is stored in network byte order; ntohs turns it into the host's.
    if (sa->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
    if (sa->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
    return 0;
}

// Writes the Windows layout, whose family numbers are fixed here as 2 and 23, since AF_INET6 has
// another value on Linux. An empty address or another family leaves 28 zero bytes, which
// FromRecordLayout reads back as empty.
void ToRecordLayout(const SocketAddress& address, unsigned char record[28]) {
    std::memset(record, 0, 28);
    if (address.length == 0) return;
    const sockaddr* sa = Raw(address);
    if (sa->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        record[0] = 2;
        // Port and address are in network order in both layouts, so their bytes are copied without
        // conversion.
        std::memcpy(record + 2, &in->sin_port, 2);
        std::memcpy(record + 4, &in->sin_addr, 4);
    } else if (sa->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        record[0] = 23;
        std::memcpy(record + 2, &in6->sin6_port, 2);
        std::memcpy(record + 4, &in6->sin6_flowinfo, 4);
        std::memcpy(record + 8, &in6->sin6_addr, 16);
        // The scope is a host-order number, written lowest byte first whatever the machine: 0x0102
        // becomes 02 01 00 00 in bytes 24 to 27.
        std::uint32_t scope = in6->sin6_scope_id;
        for (int i = 0; i < 4; ++i)
            record[24 + i] = static_cast<unsigned char>(scope >> (8 * i));
    }
}

SocketAddress FromRecordLayout(const unsigned char record[28]) {
    SocketAddress out;
    // The family takes two bytes, low one first: 23 and 0 give 23. Anything but 2 or 23 returns an
    // empty address.
    int family = record[0] | (record[1] << 8);
    if (family == 2) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        std::memcpy(&in.sin_port, record + 2, 2);
        std::memcpy(&in.sin_addr, record + 4, 4);
        Store(out, reinterpret_cast<sockaddr*>(&in), sizeof(in));
    } else if (family == 23) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_port, record + 2, 2);
        std::memcpy(&in6.sin6_flowinfo, record + 4, 4);
        std::memcpy(&in6.sin6_addr, record + 8, 16);
        std::uint32_t scope = 0;
        for (int i = 0; i < 4; ++i)
            scope |= std::uint32_t(record[24 + i]) << (8 * i);
        in6.sin6_scope_id = scope;
        Store(out, reinterpret_cast<sockaddr*>(&in6), sizeof(in6));
    }
    return out;
}

// An empty host is passed as null: the resolver then gives the wildcard address if passive, to
// bind to, and loopback otherwise. On failure `out` stays empty and the code is returned.
int ResolveAddress(const std::string& host, const std::string& port, AddressFamily family, SocketType type,
                   bool passive, bool preferIPv4, SocketAddress& out) {
    out = SocketAddress{};
    addrinfo hints{};
    hints.ai_family = SystemFamily(family);
    // Without a type the resolver repeats each address for stream, datagram and raw. Raw sockets
    // leave it open, because a port or service lookup may be refused for that type.
    if (type != SocketType::Raw) hints.ai_socktype = SystemType(type);
    if (passive) hints.ai_flags |= AI_PASSIVE;
    addrinfo* answers = nullptr;
    int r = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.empty() ? nullptr : port.c_str(),
                          &hints, &answers);
    if (r != 0) return Fail(SocketErrorFromResolver(r));
    // The first answer is the fallback: with IPv4 preferred, a host that has only IPv6 addresses
    // still resolves.
    const addrinfo* chosen = answers;
    if (family == AddressFamily::Unspecified) {
        int wanted = preferIPv4 ? AF_INET : AF_INET6;
        for (const addrinfo* a = answers; a; a = a->ai_next)
            if (a->ai_family == wanted) {
                chosen = a;
                break;
            }
    }
    // Copied out before freeaddrinfo releases the list that `chosen` points into.
    if (chosen) Store(out, chosen->ai_addr, chosen->ai_addrlen);
    ::freeaddrinfo(answers);
    return chosen ? 0 : Fail(kWSAHOST_NOT_FOUND);
}

int ResolveAllAddresses(const std::string& host, AddressFamily family, SocketType type,
                        std::vector<std::string>& out) {
    out.clear();
    addrinfo hints{};
    hints.ai_family = SystemFamily(family);
    if (type != SocketType::Raw) hints.ai_socktype = SystemType(type);
    addrinfo* answers = nullptr;
    int r = ::getaddrinfo(host.c_str(), nullptr, &hints, &answers);
    if (r != 0) return Fail(SocketErrorFromResolver(r));
    // Keeps the resolver's order and skips addresses that cannot be written as text. The list is
    // emptied at the start, so a failure leaves no old entries.
    for (const addrinfo* a = answers; a; a = a->ai_next) {
        SocketAddress sa;
        Store(sa, a->ai_addr, a->ai_addrlen);
        std::string ip = sa.IP();
        if (!ip.empty()) out.push_back(ip);
    }
    ::freeaddrinfo(answers);
    return 0;
}

// Takes a service name or a number as text, so "80" gives 80. Failure gives 0 and does not touch
// the last error.
int ResolveServicePort(const std::string& service, SocketType type) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_PASSIVE;
    if (type != SocketType::Raw) hints.ai_socktype = SystemType(type);
    addrinfo* answers = nullptr;
    if (::getaddrinfo(nullptr, service.c_str(), &hints, &answers) != 0) return 0;
    int port = 0;
    // The port is the same in the answers for one service, so the first IPv4 or IPv6 one is
    // enough.
    for (const addrinfo* a = answers; a; a = a->ai_next) {
        if (a->ai_family == AF_INET || a->ai_family == AF_INET6) {
            SocketAddress sa;
            Store(sa, a->ai_addr, a->ai_addrlen);
            port = sa.Port();
            break;
        }
    }
    ::freeaddrinfo(answers);
    return port;
}

// The reverse lookup may wait on a name server. If it fails, the numeric address is returned in
// place of a name.
std::string ResolveHostName(const SocketAddress& address) {
    if (address.length == 0) return std::string();
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(Raw(address), address.length, host, sizeof(host), nullptr, 0, NI_NUMERICSERV) != 0)
        return address.IP();
    return host;
}

std::string LocalHostName() {
    char name[256] = {};
    // One byte less than the buffer is offered, since gethostname may leave out the terminator
    // when it cuts a long name; the last byte stays zero.
    if (::gethostname(name, sizeof(name) - 1) != 0) return std::string();
    return name;
}

// ----------------------------------------------------------------- sockets

SocketHandle CreateSocket(AddressFamily family, SocketType type) {
    int f = SystemFamily(family);
    // With no family given the socket is IPv4.
    if (f == AF_UNSPEC) f = AF_INET;
    int protocol = 0;
    if (type == SocketType::Raw) protocol = IPPROTO_RAW;
    // SOCK_CLOEXEC sets the flag as the socket is made, so another thread starting a program at
    // that moment cannot leak it into the child.
    int s = ::socket(f, SystemType(type) | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        FailErrno();
        return kInvalidSocket;
    }
    return s;
}

int CloseSocket(SocketHandle s) {
    // Closing an invalid handle is a success, so cleanup code need not test for it.
    if (s == kInvalidSocket) return 0;
    // close() after EINTR must not be retried on Linux: the handle is gone.
    if (::close(s) < 0 && errno != EINTR) return FailErrno();
    return 0;
}

int SetNonBlocking(SocketHandle s, bool on) {
    int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0) return FailErrno();
    // Changes this one flag and keeps the others as they were read.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return Check(::fcntl(s, F_SETFL, flags));
}

// A handle whose flags cannot be read counts as blocking.
bool IsNonBlocking(SocketHandle s) {
    int flags = ::fcntl(s, F_GETFL, 0);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

int Bind(SocketHandle s, const SocketAddress& address) {
    return Check(::bind(s, Raw(address), address.length));
}

int Listen(SocketHandle s, int backlog) {
    return Check(::listen(s, backlog));
}

// Retries after a signal, and gives the new socket close-on-exec in the same call. `peer` may be
// null; on failure it is not written.
SocketHandle Accept(SocketHandle s, SocketAddress* peer) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    int r;
    do
        r = ::accept4(s, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        FailErrno();
        return kInvalidSocket;
    }
    // The kernel has set `len` to the size of the peer's address, which becomes the stored length.
    if (peer) Store(*peer, reinterpret_cast<sockaddr*>(&ss), len);
    return r;
}

int Connect(SocketHandle s, const SocketAddress& address) {
    if (::connect(s, Raw(address), address.length) == 0) return 0;
    // Linux says EINPROGRESS where Winsock says WSAEWOULDBLOCK. The caller then waits with
    // WaitWritable and reads the outcome with PendingError.
    if (errno == EINPROGRESS && IsNonBlocking(s))
        return Fail(kWSAEWOULDBLOCK); // what a non-blocking connect reports
    if (errno == EINTR) {
        // The connect goes on in the background; wait for its outcome.
        if (WaitOne(s, POLLOUT, -1) < 0) return tLastError;
        // Writable only says that the attempt has ended; whether it succeeded is in the socket's
        // pending error. Calling connect again instead would report EALREADY or EISCONN.
        int pending = PendingError(s);
        return pending ? Fail(pending) : 0;
    }
    return FailErrno();
}

// A blocking connect has no time limit of its own, so the socket is made non-blocking, the wait is
// done in poll, and the old mode is put back whatever the result.
int ConnectWithTimeout(SocketHandle s, const SocketAddress& address, int timeoutMs) {
    bool wasNonBlocking = IsNonBlocking(s);
    if (!wasNonBlocking) SetNonBlocking(s, true);
    int result = 0;
    // A connect that completes at once, as may happen on the local machine, skips the wait. Other
    // errors, such as an unreachable network, are reported without waiting.
    if (::connect(s, Raw(address), address.length) != 0) {
        if (errno == EINPROGRESS || errno == EINTR) {
            int w = WaitOne(s, POLLOUT, timeoutMs);
            if (w == 0)
                result = Fail(kWSAETIMEDOUT);
            else if (w < 0)
                result = tLastError;
            else {
                int pending = PendingError(s);
                result = pending ? Fail(pending) : 0;
            }
        } else {
            result = FailErrno();
        }
    }
    // The mode is restored only if it was changed here. After a time-out the attempt may still be
    // under way, so the caller should close the socket.
    if (!wasNonBlocking) SetNonBlocking(s, false);
    return result;
}

int WaitReadable(SocketHandle s, int timeoutMs) {
    return WaitOne(s, POLLIN, timeoutMs);
}
int WaitWritable(SocketHandle s, int timeoutMs) {
    return WaitOne(s, POLLOUT, timeoutMs);
}

// Returns 1 when at least one is ready, 0 on time-out and -1 on failure; `ready` matches `sockets`
// by position. poll ignores negative handles, so their entries stay false.
int WaitAnyReadable(const std::vector<SocketHandle>& sockets, int timeoutMs, std::vector<bool>& ready) {
    std::vector<pollfd> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = sockets[i];
        fds[i].events = POLLIN;
    }
    ready.assign(sockets.size(), false);
    int r;
    do
        r = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        FailErrno();
        return -1;
    }
    for (size_t i = 0; i < fds.size(); ++i)
        ready[i] = fds[i].revents != 0;
    return r > 0 ? 1 : 0;
}

// Gives a handle that can sit in WaitAnyReadable beside sockets. SignalWakeHandle makes it
// readable and DrainWakeHandle makes it quiet again; it is closed like any other descriptor.
SocketHandle CreateWakeHandle() {
    // A counter the kernel keeps: a signal is one small write, not a
    // datagram through the network stack.
    const int h = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (h < 0) {
        FailErrno();
        return kInvalidSocket;
    }
    return h;
}

void SignalWakeHandle(SocketHandle h) {
    // An eventfd takes exactly 8 bytes and adds them to its counter, so three signals before a
    // drain leave 3 and cause one wake-up, not three.
    const uint64_t one = 1;
    // Only a counter at its limit refuses (EAGAIN), and that is readable.
    while (::write(h, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void DrainWakeHandle(SocketHandle h) {
    uint64_t count;
    // One read returns the whole count and resets it to 0. As the handle is non-blocking, draining
    // one that was not signalled returns at once.
    while (::read(h, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// May send fewer bytes than asked; the caller goes on from the returned count.
long Send(SocketHandle s, const void* data, std::size_t length) {
    ssize_t r;
    do
        r = ::send(s, data, length, MSG_NOSIGNAL);
    while (r < 0 && errno == EINTR);
    if (r < 0) FailErrno();
    return r;
}

// On a stream, 0 means the peer has finished sending, not an error. With peek the bytes stay
// queued for the next call.
long Recv(SocketHandle s, void* buffer, std::size_t length, bool peek) {
    ssize_t r;
    do
        r = ::recv(s, buffer, length, peek ? MSG_PEEK : 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) FailErrno();
    return r;
}

// Has to be on before the data arrives: RecvStamped finds a stamp only on what the kernel marked.
int EnableReceiveTimestamps(SocketHandle s) {
    const int on = 1;
    return ::setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 ? 0 : FailErrno();
}

long RecvStamped(SocketHandle s, void* buffer, std::size_t length,
                 std::optional<std::chrono::steady_clock::time_point>& arrived) {
    // Stays empty when the message carries no stamp, so the caller can tell that from an arrival
    // time.
    arrived.reset();
    iovec iov{buffer, length};
    // Control messages start with a cmsghdr, so a plain char array needs its alignment; CMSG_SPACE
    // adds the header and padding to the timespec.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t r;
    do
        r = ::recvmsg(s, &msg, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        FailErrno();
        return r;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec ts;
        // Copied because the payload need not be aligned for a timespec.
        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
        // The stamp is on the wall clock: how long ago it was, taken off the
        // steady clock's now (a wall clock set back meanwhile gives now).
        timespec agora;
        ::clock_gettime(CLOCK_REALTIME, &agora);
        const auto steady = std::chrono::steady_clock::now();
        // The nanosecond part may be negative and the sum still comes out right: stamp 10 s 900 ms
        // and now 11 s 100 ms give 1 s - 800 ms = 200 ms ago.
        const auto atras = std::chrono::seconds(agora.tv_sec - ts.tv_sec) +
                           std::chrono::nanoseconds(agora.tv_nsec - ts.tv_nsec);
        // The age is held at zero or more, so an arrival is not placed in the future.
        arrived = steady - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::max(atras, decltype(atras)::zero()));
    }
    return r;
}

long SendTo(SocketHandle s, const void* data, std::size_t length, const SocketAddress& to) {
    ssize_t r;
    do
        r = ::sendto(s, data, length, MSG_NOSIGNAL, Raw(to), to.length);
    while (r < 0 && errno == EINTR);
    if (r < 0) FailErrno();
    return r;
}

// `from` is written only on success; the data count and the sender come from the same call, so
// they belong together.
long RecvFrom(SocketHandle s, void* buffer, std::size_t length, SocketAddress& from) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    ssize_t r;
    do
        r = ::recvfrom(s, buffer, length, 0, reinterpret_cast<sockaddr*>(&ss), &len);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        FailErrno();
    else
        Store(from, reinterpret_cast<sockaddr*>(&ss), len);
    return r;
}

// For a datagram socket this is the size of the next datagram, not the total queued.
long BytesAvailable(SocketHandle s) {
    int n = 0;
    if (::ioctl(s, FIONREAD, &n) < 0) {
        FailErrno();
        return -1;
    }
    return n;
}

// Ends one or both directions but does not release the handle; CloseSocket is still needed.
int Shutdown(SocketHandle s, ShutdownHow how) {
    int h = how == ShutdownHow::Receive ? SHUT_RD : how == ShutdownHow::Send ? SHUT_WR : SHUT_RDWR;
    return Check(::shutdown(s, h));
}

// ----------------------------------------------------------------- options

int SetReuseAddress(SocketHandle s, bool on) {
    return SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}
int SetBroadcast(SocketHandle s, bool on) {
    return SetIntOption(s, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}
// Sends small writes at once instead of gathering them while earlier data is unacknowledged. Valid
// for TCP sockets only.
int SetNoDelay(SocketHandle s, bool on) {
    return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

// Stops at the first option refused, leaving those already set in force. A timing value of 0 or
// less is skipped and keeps the socket's current one. With idle 60, interval 10 and count 5, a
// silent peer is given up after about 60 + 5 × 10 = 110 seconds.
int SetKeepAlive(SocketHandle s, bool on, int idleSec, int intervalSec, int count) {
    if (int r = SetIntOption(s, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0)) return r;
    if (!on) return 0;
    if (idleSec > 0)
        if (int r = SetIntOption(s, IPPROTO_TCP, TCP_KEEPIDLE, idleSec)) return r;
    if (intervalSec > 0)
        if (int r = SetIntOption(s, IPPROTO_TCP, TCP_KEEPINTVL, intervalSec)) return r;
    if (count > 0)
        if (int r = SetIntOption(s, IPPROTO_TCP, TCP_KEEPCNT, count)) return r;
    return 0;
}

int GetSocketOption(SocketHandle s, int level, int name, int& value) {
    return GetIntOption(s, level, name, value);
}

int SetSocketOption(SocketHandle s, int level, int name, int value) {
    return SetIntOption(s, level, name, value);
}

// Gives callers the system's constant for SetSocketOption and GetSocketOption, as Windows uses
// other numbers for the same names.
int SocketLevel() {
    return SOL_SOCKET;
}

int KeepAliveOption() {
    return SO_KEEPALIVE;
}

// Limits how long sent data may stay unacknowledged before the connection is dropped. Negative
// values become 0, which leaves the system's default.
int SetTcpUserTimeout(SocketHandle s, int ms) {
    return SetIntOption(s, IPPROTO_TCP, TCP_USER_TIMEOUT, ms < 0 ? 0 : ms);
}

// With `on` and 0 seconds, closing drops unsent data and resets the connection; with more, the
// close may wait that long for it to go out.
int SetLinger(SocketHandle s, bool on, int seconds) {
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds < 0 ? 0 : seconds;
    return Check(::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof(l)));
}

int GetLinger(SocketHandle s, bool& on, int& seconds) {
    linger l{};
    socklen_t len = sizeof(l);
    if (int r = Check(::getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &len))) return r;
    on = l.l_onoff != 0;
    seconds = l.l_linger;
    return 0;
}

// Linux doubles the requested size for its own bookkeeping and caps it at a system limit, so
// GetRecvBufferSize may return another number: 8192 reads back as 16384.
int SetRecvBufferSize(SocketHandle s, int bytes) {
    return SetIntOption(s, SOL_SOCKET, SO_RCVBUF, bytes);
}
int SetSendBufferSize(SocketHandle s, int bytes) {
    return SetIntOption(s, SOL_SOCKET, SO_SNDBUF, bytes);
}
int GetRecvBufferSize(SocketHandle s, int& bytes) {
    return GetIntOption(s, SOL_SOCKET, SO_RCVBUF, bytes);
}
int GetSendBufferSize(SocketHandle s, int& bytes) {
    return GetIntOption(s, SOL_SOCKET, SO_SNDBUF, bytes);
}
int SetRecvTimeout(SocketHandle s, int ms) {
    return SetTimeOption(s, SO_RCVTIMEO, ms);
}
int SetSendTimeout(SocketHandle s, int ms) {
    return SetTimeOption(s, SO_SNDTIMEO, ms);
}

// IPv6 calls this the hop limit and has it under another level and name, so the family decides
// which option is used.
int SetTTL(SocketHandle s, int ttl) {
    if (SocketFamily(s) == AF_INET6) return SetIntOption(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, ttl);
    return SetIntOption(s, IPPROTO_IP, IP_TTL, ttl);
}

int GetTTL(SocketHandle s, int& ttl) {
    if (SocketFamily(s) == AF_INET6) return GetIntOption(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, ttl);
    return GetIntOption(s, IPPROTO_IP, IP_TTL, ttl);
}

int SetMulticastTTL(SocketHandle s, int ttl) {
    if (SocketFamily(s) == AF_INET6) return SetIntOption(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl);
    return SetIntOption(s, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
}

// Decides whether this host's own members of the group receive what the socket sends.
int SetMulticastLoop(SocketHandle s, bool on) {
    if (SocketFamily(s) == AF_INET6) return SetIntOption(s, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on ? 1 : 0);
    return SetIntOption(s, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
}

// Reading SO_ERROR also clears it, so a second call returns 0; keep the result. It is not stored
// as the last error here, so the connect calls pass it to Fail themselves.
int PendingError(SocketHandle s) {
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return SocketErrorFromErrno(errno);
    return SocketErrorFromErrno(err);
}

// After a bind to port 0, this is how the port the system picked is learned.
int LocalAddress(SocketHandle s, SocketAddress& out) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    out = SocketAddress{};
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return FailErrno();
    Store(out, reinterpret_cast<sockaddr*>(&ss), len);
    return 0;
}

int PeerAddress(SocketHandle s, SocketAddress& out) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    out = SocketAddress{};
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return FailErrno();
    Store(out, reinterpret_cast<sockaddr*>(&ss), len);
    return 0;
}

// Tells a live listener from a leftover socket file: the file may exist, but connect succeeds only
// if something is listening. The connection is closed at once, and the last error is not touched.
bool UnixSocketAnswers(const std::string& path, bool abstract) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Abstract names live outside the file system and start with a zero byte, which the cleared
    // struct already holds; the name goes in from index 1.
    size_t offset = abstract ? 1 : 0;
    // Leaves at least one byte of sun_path unused. With Linux's 108 bytes, a path may have 107
    // characters and an abstract name 106.
    if (path.size() + offset >= sizeof(addr.sun_path)) {
        ::close(fd);
        return false;
    }
    std::memcpy(addr.sun_path + offset, path.data(), path.size());
    // The length must be exact for abstract names, since trailing zero bytes would count as part
    // of the name and match no listener.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    ::close(fd);
    return ok;
}

} // namespace platform
