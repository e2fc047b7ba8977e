// A thin layer over the system's socket calls, shared by the terminal
// sockets and the database transport. Errors come out as the Windows
// Sockets codes (10035, 10060, 11001, ...) the rest of the system reports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// ----------------------------------------------------------------- error codes
//
// Every call either returns 0 / a count on success, or reports a failure
// code from this list (system errno and resolver codes are mapped onto it).
// A call that returns a count returns -1 on failure; LastSocketError() then
// gives the code (it is kept per thread and set only by failing calls of
// this layer). A call that returns int returns 0 or the code itself.
enum SocketErrorCode : int {
    kWSAEINTR = 10004,
    kWSAEBADF = 10009,
    kWSAEACCES = 10013,
    kWSAEFAULT = 10014,
    kWSAEINVAL = 10022,
    kWSAEMFILE = 10024,
    kWSAEWOULDBLOCK = 10035,
    kWSAEINPROGRESS = 10036,
    kWSAEALREADY = 10037,
    kWSAENOTSOCK = 10038,
    kWSAEDESTADDRREQ = 10039,
    kWSAEMSGSIZE = 10040,
    kWSAEPROTOTYPE = 10041,
    kWSAENOPROTOOPT = 10042,
    kWSAEPROTONOSUPPORT = 10043,
    kWSAESOCKTNOSUPPORT = 10044,
    kWSAEOPNOTSUPP = 10045,
    kWSAEPFNOSUPPORT = 10046,
    kWSAEAFNOSUPPORT = 10047,
    kWSAEADDRINUSE = 10048,
    kWSAEADDRNOTAVAIL = 10049,
    kWSAENETDOWN = 10050,
    kWSAENETUNREACH = 10051,
    kWSAENETRESET = 10052,
    kWSAECONNABORTED = 10053,
    kWSAECONNRESET = 10054,
    kWSAENOBUFS = 10055,
    kWSAEISCONN = 10056,
    kWSAENOTCONN = 10057,
    kWSAESHUTDOWN = 10058,
    kWSAETOOMANYREFS = 10059,
    kWSAETIMEDOUT = 10060,
    kWSAECONNREFUSED = 10061,
    kWSAELOOP = 10062,
    kWSAENAMETOOLONG = 10063,
    kWSAEHOSTDOWN = 10064,
    kWSAEHOSTUNREACH = 10065,
    kWSAENOTEMPTY = 10066,
    kWSAEPROCLIM = 10067,
    kWSAEUSERS = 10068,
    kWSAEDQUOT = 10069,
    kWSAESTALE = 10070,
    kWSAEREMOTE = 10071,
    kWSASYSNOTREADY = 10091,
    kWSAVERNOTSUPPORTED = 10092,
    kWSANOTINITIALISED = 10093,
    kWSAEDISCON = 10101,
    kWSATYPE_NOT_FOUND = 10109,
    kWSAHOST_NOT_FOUND = 11001,
    kWSATRY_AGAIN = 11002,
    kWSANO_RECOVERY = 11003,
    kWSANO_DATA = 11004,
};

// The code of the last failing call of this layer on the calling thread.
int LastSocketError();
// Maps a system errno value / a getaddrinfo result to the codes above
// (unknown values keep their own number).
int SocketErrorFromErrno(int err);
int SocketErrorFromResolver(int gaiResult);
// The fixed English text of a code ("Address already in use" for 10048),
// or nullptr when the code has none.
const char* SocketErrorText(int code);
// The text a user sees: "" for 0, the fixed text, or
// "Other Winsock error (<code>)" for any other code.
std::string SocketErrorDescription(int code);

// ----------------------------------------------------------------- addresses

enum class AddressFamily { Unspecified, IPv4, IPv6 };
enum class SocketType { Stream, Datagram, Raw };

// A socket address of either family, held by value (no system types leak
// into callers).
struct SocketAddress {
    unsigned char data[128] = {};
    unsigned length = 0; // 0: empty

    AddressFamily Family() const;
    // Numeric address text ("127.0.0.1", "::1"); "" when empty.
    std::string IP() const;
    // Port in host byte order; 0 when empty.
    int Port() const;
    bool Empty() const { return length == 0; }
};

// The 28-byte address record of the system's own socket interface: family
// (2 IPv4, 23 IPv6; little-endian), port (network order), then the IPv4
// address at offset 4, or flow information at 4, the IPv6 address at 8..23
// and the scope id at 24. The terminal socket library stores addresses that
// way; these two convert (an unknown family gives an empty result).
void ToRecordLayout(const SocketAddress& address, unsigned char record[28]);
SocketAddress FromRecordLayout(const unsigned char record[28]);

// Resolves host and port (a number or a service name) to one address.
// An empty host or "0.0.0.0"/"::0" with passive gives the any-address; an
// empty host without passive gives loopback. With Unspecified family and
// preferIPv4 the IPv4 answer is taken before IPv6 (and the reverse without
// it). Returns 0 or a code (11001 for an unknown host).
int ResolveAddress(const std::string& host, const std::string& port, AddressFamily family, SocketType type,
                   bool passive, bool preferIPv4, SocketAddress& out);
// Every numeric address of a host name, IPv4 and IPv6 as asked.
int ResolveAllAddresses(const std::string& host, AddressFamily family, SocketType type,
                        std::vector<std::string>& out);
// The port of a service name or number; 0 when unknown.
int ResolveServicePort(const std::string& service, SocketType type);
// The host name of an address (reverse lookup); the numeric text when the
// lookup gives nothing.
std::string ResolveHostName(const SocketAddress& address);
// This machine's host name.
std::string LocalHostName();

// ----------------------------------------------------------------- sockets

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// Creates a socket (close-on-exec; writes to a closed peer never raise a
// signal). Returns kInvalidSocket and sets LastSocketError on failure.
SocketHandle CreateSocket(AddressFamily family, SocketType type);
// Closes a handle; kInvalidSocket is ignored. Queued outgoing data is still
// delivered unless the caller asked for an abortive close with SetLinger.
int CloseSocket(SocketHandle s);
int SetNonBlocking(SocketHandle s, bool on);
bool IsNonBlocking(SocketHandle s);

int Bind(SocketHandle s, const SocketAddress& address);
int Listen(SocketHandle s, int backlog);
// Accepts a connection; the peer's address goes to peer when given.
SocketHandle Accept(SocketHandle s, SocketAddress* peer);
// A plain connect (blocking unless the socket is non-blocking, which gives
// 10035 while it is in progress).
int Connect(SocketHandle s, const SocketAddress& address);
// Connects within timeoutMs (the socket's blocking mode is kept): 0,
// 10060 when the time passes, or the connect's own failure (10061 ...).
int ConnectWithTimeout(SocketHandle s, const SocketAddress& address, int timeoutMs);

// Waits up to timeoutMs (-1: no limit) for the socket to become readable
// (data, a pending connection, or the peer's close) or writable. Returns 1
// ready, 0 time-out, -1 failure (LastSocketError). Built on poll.
int WaitReadable(SocketHandle s, int timeoutMs);
int WaitWritable(SocketHandle s, int timeoutMs);
// Waits on several sockets for readability at once; ready[i] tells which.
int WaitAnyReadable(const std::vector<SocketHandle>& sockets, int timeoutMs, std::vector<bool>& ready);

// A handle WaitAnyReadable waits on beside sockets: readable once signalled
// (by any thread, any number of times) until drained; another thread's way
// to end a wait on sockets. kInvalidSocket (LastSocketError set) when none
// can be made; closed with CloseSocket.
SocketHandle CreateWakeHandle();
void SignalWakeHandle(SocketHandle h);
void DrainWakeHandle(SocketHandle h);

// Counts, or -1 with LastSocketError. Recv returns 0 when the peer closed.
long Send(SocketHandle s, const void* data, std::size_t length);
long Recv(SocketHandle s, void* buffer, std::size_t length, bool peek = false);
long SendTo(SocketHandle s, const void* data, std::size_t length, const SocketAddress& to);
long RecvFrom(SocketHandle s, void* buffer, std::size_t length, SocketAddress& from);
// Bytes waiting to be read; -1 on failure.
long BytesAvailable(SocketHandle s);
// The system stamps what the socket receives with the moment it arrived
// (0, or a code); RecvStamped reads the stamp back with the bytes: when the
// latest of them arrived, on the steady clock (none when no stamp came: the
// system turns its stamping on a moment after the first socket of the
// machine asks, so the first bytes may come unstamped). A reader that reads
// late still knows when the bytes came.
int EnableReceiveTimestamps(SocketHandle s);
long RecvStamped(SocketHandle s, void* buffer, std::size_t length,
                 std::optional<std::chrono::steady_clock::time_point>& arrived);

enum class ShutdownHow { Receive, Send, Both };
int Shutdown(SocketHandle s, ShutdownHow how);

// ----------------------------------------------------------------- options
// All return 0 or a code.
int SetReuseAddress(SocketHandle s, bool on);
int SetBroadcast(SocketHandle s, bool on);
int SetNoDelay(SocketHandle s, bool on);
// Keep-alive probes: first after idleSec of silence, then every intervalSec,
// the connection dropped after count unanswered probes (0 keeps the
// system's value for that setting).
int SetKeepAlive(SocketHandle s, bool on, int idleSec = 0, int intervalSec = 0, int count = 0);
// How long sent data may stay unacknowledged before the system gives the
// connection up (TCP_USER_TIMEOUT); 0 restores the system's own rule.
int SetTcpUserTimeout(SocketHandle s, int ms);
// on with 0 seconds makes CloseSocket abortive (queued data is dropped and
// the peer sees a reset); use only when that is the intent.
int SetLinger(SocketHandle s, bool on, int seconds);
int GetLinger(SocketHandle s, bool& on, int& seconds);
int SetRecvBufferSize(SocketHandle s, int bytes);
int SetSendBufferSize(SocketHandle s, int bytes);
int GetRecvBufferSize(SocketHandle s, int& bytes);
int GetSendBufferSize(SocketHandle s, int& bytes);
// Any 32-bit option by the system's level and name numbers.
int GetSocketOption(SocketHandle s, int level, int name, int& value);
int SetSocketOption(SocketHandle s, int level, int name, int value);
// The system's numbers of the socket level and of its keep-alive switch.
int SocketLevel();
int KeepAliveOption();
int SetRecvTimeout(SocketHandle s, int ms);
int SetSendTimeout(SocketHandle s, int ms);
// TTL / hop limit on the socket's own family.
int SetTTL(SocketHandle s, int ttl);
int GetTTL(SocketHandle s, int& ttl);
int SetMulticastTTL(SocketHandle s, int ttl);
int SetMulticastLoop(SocketHandle s, bool on);
// SO_ERROR: the pending error of the socket as a code (0 for none).
int PendingError(SocketHandle s);

// The addresses of a socket's two ends; 0 or a code.
int LocalAddress(SocketHandle s, SocketAddress& out);
int PeerAddress(SocketHandle s, SocketAddress& out);

// Whether a local (AF_UNIX) stream socket at path accepts a connection; in
// the abstract namespace when abstract is set. A display server is
// reachable when its socket answers.
bool UnixSocketAnswers(const std::string& path, bool abstract);

} // namespace platform
