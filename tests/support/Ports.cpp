// A loopback port for a test server to listen on.
#include "support/TestSupport.h"

#include "platform/Socket.h"

namespace testsupport {

int FreeTcpPort() {
    platform::SocketAddress addr;
    platform::ResolveAddress("127.0.0.1", "0", platform::AddressFamily::IPv4, platform::SocketType::Stream,
                             true, true, addr);
    const int s = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
    platform::Bind(s, addr);
    platform::SocketAddress bound;
    platform::LocalAddress(s, bound);
    const int port = bound.Port();
    platform::CloseSocket(s);
    return port;
}

} // namespace testsupport
