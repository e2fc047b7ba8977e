// The socket API layer over the platform's sockets: address records and
// name resolution.
#include "terminals/sockets/SocketApi.h"

#include "platform/Socket.h"
#include "platform/Threads.h"
#include "terminals/sockets/SocketUtils.h"

#include <cstring>

using platform::AddressFamily;
using platform::SocketAddress;
using platform::SocketType;

// Turns host names, address literals and port strings into 28-byte address records and back, using
// the platform resolver. SetVarSin and ResolveNameToIP ask IsNewApi which path to take: a
// family-aware one that runs without the lock, or an IPv4-only one held under SynSockCS. The same
// lock guards the load counter. Resolved addresses enter a record through FromAddress, and
// GetSinIP converts them back to text.
bool SockEnhancedApi = true;
bool SockWship6Api = false;

namespace {

int gLoadCount = 0;

AddressFamily ToFamily(int family) {
    switch (family) {
    case AF_INET_:
        return AddressFamily::IPv4;
    case AF_INET6_:
        return AddressFamily::IPv6;
    default:
        return AddressFamily::Unspecified;
    }
}

SocketType ToType(int type) {
    switch (type) {
    case SOCK_DGRAM_:
        return SocketType::Datagram;
    case SOCK_RAW_:
        return SocketType::Raw;
    default:
        return SocketType::Stream;
    }
}

void FromAddress(const SocketAddress& a, TVarSin& Sin) {
    platform::ToRecordLayout(a, Sin.Bytes);
}

// One modern lookup with the special cases of the any and loopback literals.
int GetAddr(const std::string& IP, const std::string& Port, int family, int type, TVarSin& Sin) {
    // Cleared first, so a failed lookup leaves family 0, for which SizeOfVarSin gives 0.
    Sin = TVarSin{};
    SocketAddress a;
    int r;
    if (type == SOCK_RAW_)
        r = platform::ResolveAddress(IP, "", ToFamily(family), SocketType::Raw, false, true, a);
    else if (IP == "0.0.0.0" || IP == "::0")
        r = platform::ResolveAddress("", Port, ToFamily(family), ToType(type), true, true, a);
    else if (IP == "127.0.0.1" || IP == "::1")
        r = platform::ResolveAddress("", Port, ToFamily(family), ToType(type), false, true, a);
    else
        r = platform::ResolveAddress(IP, Port, ToFamily(family), ToType(type), false, true, a);
    if (r == 0) FromAddress(a, Sin);
    return r;
}

bool IsNumber(const std::string& s) {
    // An empty port is no number, which keeps it away from std::stoi and std::stoul; both throw on
    // empty text.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

int SizeOfVarSin(const TVarSin& Sin) {
    switch (Sin.sin_family()) {
    case AF_INET_:
        return 16;
    case AF_INET6_:
        return 28;
    default:
        return 0;
    }
}

TCriticalSection& SynSockCS() {
    static TCriticalSection cs;
    return cs;
}

bool IsNewApi(int Family) {
    // With SockEnhancedApi cleared, SockWship6Api opens the new path for AF_INET6_ alone;
    // AF_UNSPEC_ then still takes the IPv4 path.
    return SockEnhancedApi || (Family == AF_INET6_ && SockWship6Api);
}

bool InitSocketInterface(const std::string&) {
    TCriticalSectionGuard g(SynSockCS());
    ++gLoadCount;
    return true;
}

bool DestroySocketInterface() {
    TCriticalSectionGuard g(SynSockCS());
    // An unload without a matching load leaves the count at zero.
    if (gLoadCount > 0) --gLoadCount;
    return true;
}

int SetVarSin(TVarSin& Sin, const std::string& IP, const std::string& Port, int Family, int SockProtocol,
              int SockType, bool PreferIP4) {
    Sin = TVarSin{};
    if (IsNewApi(Family)) {
        // A named family gets one lookup; the fallback to the other family is for AF_UNSPEC_ only.
        if (Family != AF_UNSPEC_) return GetAddr(IP, Port, Family, SockType, Sin);
        int first = PreferIP4 ? AF_INET_ : AF_INET6_;
        int second = PreferIP4 ? AF_INET6_ : AF_INET_;
        int r = GetAddr(IP, Port, first, SockType, Sin);
        if (r != 0) {
            TVarSin other;
            // The second try fills its own record, so if both fail Sin stays cleared and the
            // caller gets the error of the preferred family.
            int r2 = GetAddr(IP, Port, second, SockType, other);
            if (r2 == 0) {
                Sin = other;
                r = 0;
            }
        }
        return r;
    }
    // Old path: IPv4 only, under the lock (the old lookups share static data).
    TCriticalSectionGuard g(SynSockCS());
    // Port 0 stands when the port is not numeric and SockProtocol is 0. Numeric ports keep their
    // low 16 bits, so "65616" becomes 80.
    int port = 0;
    if (IsNumber(Port))
        port = std::stoi(Port) & 0xFFFF;
    else if (SockProtocol != 0)
        port = platform::ResolveServicePort(Port, ToType(SockType));
    SocketAddress a;
    int r = 0;
    std::string host = IP;
    if (IP == "255.255.255.255" || IsIP(IP) || IP.empty()) {
        if (IP.empty()) host = "0.0.0.0";
        r = platform::ResolveAddress(host, std::to_string(port), AddressFamily::IPv4, ToType(SockType), false,
                                     true, a);
    } else {
        r = platform::ResolveAddress(IP, std::to_string(port), AddressFamily::IPv4, ToType(SockType), false,
                                     true, a);
    }
    if (r == 0) FromAddress(a, Sin);
    return r;
}

std::string GetSinIP(const TVarSin& Sin) {
    SocketAddress a = platform::FromRecordLayout(Sin.Bytes);
    if (a.Empty()) return std::string();
    return a.IP();
}

int GetSinPort(const TVarSin& Sin) {
    // The port sits at offset 2 in both layouts, high byte first: 0x1F, 0x90 gives 8080.
    return Sin.Bytes[2] << 8 | Sin.Bytes[3];
}

void ResolveNameToIP(const std::string& Name, int Family, int, int SockType,
                     std::vector<std::string>& IPList) {
    IPList.clear();
    if (IsNewApi(Family)) {
        std::vector<std::string> all;
        platform::ResolveAllAddresses(Name, ToFamily(Family), ToType(SockType), all);
        for (const auto& ip : all) {
            // A colon occurs only in IPv6 text, so it serves as the family test. AF_UNSPEC_
            // matches neither condition below and keeps both kinds.
            bool v6 = ip.find(':') != std::string::npos;
            if ((Family == AF_INET6_ && !v6) || (Family == AF_INET_ && v6)) continue;
            IPList.push_back(ip);
        }
    } else if (IsIP(Name)) {
        IPList.push_back(Name);
    } else {
        TCriticalSectionGuard g(SynSockCS());
        platform::ResolveAllAddresses(Name, AddressFamily::IPv4, ToType(SockType), IPList);
    }
    if (IPList.empty()) IPList.push_back("0.0.0.0");
}

std::uint16_t ResolvePort(const std::string& Port, int, int, int SockType) {
    // At most nine digits reach std::stoul, which keeps the value within 32 bits; the cast then
    // keeps the low 16.
    if (IsNumber(Port)) return static_cast<std::uint16_t>(std::stoul(Port.substr(0, 9)));
    return static_cast<std::uint16_t>(platform::ResolveServicePort(Port, ToType(SockType)));
}

std::string ResolveIPToName(const std::string& IP, int Family, int, int SockType) {
    SocketAddress a;
    // Both failures, an address that does not resolve and one without a name, hand the input back
    // unchanged.
    if (platform::ResolveAddress(IP, "0", ToFamily(Family), ToType(SockType), false, true, a) != 0) return IP;
    std::string name = platform::ResolveHostName(a);
    return name.empty() ? IP : name;
}

std::string GetHostName() {
    return platform::LocalHostName();
}
