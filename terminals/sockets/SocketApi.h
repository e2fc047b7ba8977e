// The socket API layer of the terminal socket library: address records,
// name and port resolution, and the process-wide lock and load counter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TCriticalSection;

// Address record: the union of the IPv4 and IPv6 address layouts, 28 bytes
// (family at 0, port in network order at 2, IPv4 address at 4; IPv6: flow
// information at 4, address at 8..23, scope id at 24).
struct TVarSin {
    unsigned char Bytes[28] = {};

    int sin_family() const { return Bytes[0] | Bytes[1] << 8; }
};

// Families, socket types and protocols as the layer numbers them.
constexpr int AF_UNSPEC_ = 0;
constexpr int AF_INET_ = 2;
constexpr int AF_INET6_ = 23;
constexpr int SOCK_STREAM_ = 1;
constexpr int SOCK_DGRAM_ = 2;
constexpr int SOCK_RAW_ = 3;
constexpr int IPPROTO_IP_ = 0;
constexpr int IPPROTO_TCP_ = 6;
constexpr int IPPROTO_UDP_ = 17;
constexpr int IPPROTO_IPV6_ = 41;
constexpr int SOMAXCONN_ = 2147483647;

// 16 for an IPv4 record, 28 for IPv6, 0 otherwise.
int SizeOfVarSin(const TVarSin& Sin);

// The lock that serialises loading, unloading and the old IPv4-only lookups.
TCriticalSection& SynSockCS();

// Whether the resolver offers the address-family-neutral calls. On this
// system it always does; clearing it sends lookups through the IPv4-only
// path (for tests of that path).
extern bool SockEnhancedApi;
extern bool SockWship6Api;
bool IsNewApi(int Family);

// Counts users of the socket interface; true when it is usable.
bool InitSocketInterface(const std::string& Stack = std::string());
bool DestroySocketInterface();

// Builds an address record from IP and Port (a number or a service name);
// returns 0 or the resolver's error code (11001 for an unknown host).
int SetVarSin(TVarSin& Sin, const std::string& IP, const std::string& Port, int Family, int SockProtocol,
              int SockType, bool PreferIP4);
std::string GetSinIP(const TVarSin& Sin);
int GetSinPort(const TVarSin& Sin);

void ResolveNameToIP(const std::string& Name, int Family, int SockProtocol, int SockType,
                     std::vector<std::string>& IPList);
std::uint16_t ResolvePort(const std::string& Port, int Family, int SockProtocol, int SockType);
std::string ResolveIPToName(const std::string& IP, int Family, int SockProtocol, int SockType);
std::string GetHostName();
