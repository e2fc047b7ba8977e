// Proxy negotiation of the TCP stream: SOCKS4, SOCKS5 with user name and
// password, HTTP CONNECT with Basic authorization, and the SOCKS server side.
#include "framework/Text.h"
#include "net/CRBase64.h"
#include "net/CRVioTcp.h"
#include "net/detail/VioTexts.h"

#include <cstdio>
#include <cstring>

namespace texts = net_detail::texts;

namespace {

// The four address bytes of a dotted IPv4 literal, or false.
bool ParseIPv4(const std::string& Text, std::uint8_t Out[4]) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(Text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
    // %u takes numbers beyond a byte, and the casts below would quietly turn 300 into 44. Out is
    // written only after this check, so a refused text leaves it untouched.
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    Out[0] = static_cast<std::uint8_t>(a), Out[1] = static_cast<std::uint8_t>(b);
    Out[2] = static_cast<std::uint8_t>(c), Out[3] = static_cast<std::uint8_t>(d);
    return true;
}

// Fills a printf template with its arguments in the fixed order A, B, C, D. A template with fewer
// placeholders ignores the rest, which is how the request without credentials omits D.
std::string FormatText(const char* Template, const std::string& A, int B, const std::string& C,
                       const std::string& D = {}) {
    std::string out;
    out.resize(Template == nullptr ? 0 : 4096 + A.size() + C.size() + D.size());
    const int n = std::snprintf(out.data(), out.size(), Template, A.c_str(), B, C.c_str(), D.c_str());
    // snprintf returns the length without its terminator, so this trims the oversized buffer to
    // the text itself; a formatting error gives an empty string.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

} // namespace

[[noreturn]] void TCRVioTcp::RaiseStreamError() {
    // Belongs directly after the read or write that came up short, because it throws whatever
    // cause that call left in the last error.
    throw SocketException(LastError(), LastErrorCode());
}

[[noreturn]] void TCRVioTcp::RaiseUnknownHost(const std::string& Host, int Code) {
    const std::string text = texts::FormatSocketError(texts::UnknownHost, Code, &Host);
    // Stored as well as thrown, so that LastError and LastErrorCode agree with the exception the
    // caller catches.
    SetLastError(text, Code);
    throw SocketException(text, Code);
}

void TCRVioTcp::WriteAll(const std::uint8_t* Buffer, int Count) {
    // A partial write counts as a failure and is not resumed; when this returns, the stream has
    // accepted the whole message.
    if (WriteNoWait(Buffer, 0, Count) != Count) RaiseStreamError();
}

// ------------------------------------------------------------ SOCKS4

void TCRVioTcp::Socks4Negotiate() {
    const std::string user = FProxyOptions.Username(); // UTF-8 already
    // Eight fixed bytes, the user name and a closing zero that comes from the zero fill. For "bob"
    // that is 12 bytes, with the name at 8 to 10 and the terminator at 11.
    std::vector<std::uint8_t> request(9 + user.size(), 0);
    request[0] = 4;
    request[1] = 1;
    // The port goes out high byte first: 443 becomes 1 and 187.
    request[2] = static_cast<std::uint8_t>(FPort >> 8);
    request[3] = static_cast<std::uint8_t>(FPort);
    // The request has room for four address bytes only, so a host name is resolved here as IPv4,
    // whatever the ResolveDNS option says.
    if (!ParseIPv4(FHostName, &request[4])) {
        platform::SocketAddress address;
        const int code = platform::ResolveAddress(FHostName, "0", platform::AddressFamily::IPv4,
                                                  platform::SocketType::Stream, false, true, address);
        if (code != 0) RaiseUnknownHost(FHostName, code);
        unsigned char record[28];
        platform::ToRecordLayout(address, record);
        std::memcpy(&request[4], record + 4, 4);
    }
    std::memcpy(&request[8], user.data(), user.size());
    WriteAll(request.data(), static_cast<int>(request.size()));
    // All eight bytes are taken although only the second is examined; any left behind would be
    // read later as data from the target host.
    std::uint8_t reply[8];
    if (ReadNoWait(reply, 0, 8) < 8) RaiseStreamError();
    if (reply[1] != 0x5A) throw SocketException(texts::SocksAccessDenied, 0);
}

// ------------------------------------------------------------ SOCKS5

void TCRVioTcp::WriteSocks5Address(std::uint8_t* Buffer, int& Position, int Port, const std::string& Host) {
    // Appends address type, address and port at Position and moves Position past them. The longest
    // form takes 1 + 1 + 255 + 2 = 259 bytes, so after a three-byte head the caller's buffer needs
    // 262.
    std::uint8_t v4[4];
    if (ParseIPv4(Host, v4)) {
        Buffer[Position++] = 1;
        std::memcpy(Buffer + Position, v4, 4);
        Position += 4;
    } else if (FProxyOptions.ResolveDNS()) {
        platform::SocketAddress address;
        const platform::AddressFamily family = FIPVersion == ivIPv4   ? platform::AddressFamily::IPv4
                                               : FIPVersion == ivIPv6 ? platform::AddressFamily::IPv6
                                                                      : platform::AddressFamily::Unspecified;
        const int code =
            platform::ResolveAddress(Host, "0", family, platform::SocketType::Stream, false, true, address);
        if (code != 0) RaiseUnknownHost(Host, code);
        unsigned char record[28];
        platform::ToRecordLayout(address, record);
        // Goes by the family the resolver returned, not the one asked for, since an unspecified
        // request can yield either. The address starts at offset 8 of the record for IPv6 and at
        // offset 4 for IPv4.
        if (address.Family() == platform::AddressFamily::IPv6) {
            Buffer[Position++] = 4;
            std::memcpy(Buffer + Position, record + 8, 16);
            Position += 16;
        } else {
            Buffer[Position++] = 1;
            std::memcpy(Buffer + Position, record + 4, 4);
            Position += 4;
        }
    } else {
        // Without local resolving the name itself is sent and the proxy looks it up. Its length is
        // checked after the conversion, because the byte count can differ from that of the UTF-8
        // text.
        const std::string name = Utf8ToCp1252(Host);
        if (name.size() > 255) {
            char text[96];
            std::snprintf(text, sizeof text, texts::SocksFieldTooLong, "host name");
            throw SocketException(text, 0);
        }
        const std::size_t n = name.size();
        Buffer[Position++] = 3;
        Buffer[Position++] = static_cast<std::uint8_t>(n);
        std::memcpy(Buffer + Position, name.data(), n);
        Position += static_cast<int>(n);
    }
    Buffer[Position++] = static_cast<std::uint8_t>(Port >> 8);
    Buffer[Position++] = static_cast<std::uint8_t>(Port);
}

namespace {
// The full length of a SOCKS5 reply or request by its address type, or 0.
int Socks5Length(const std::uint8_t* Head) {
    // Four head bytes, the address and two port bytes: 4 + 4 + 2 = 10 for IPv4 and 4 + 16 + 2 = 22
    // for IPv6. A name adds its length byte, so one of 11 characters gives 18. Head must hold at
    // least five bytes.
    switch (Head[3]) {
    case 1:
        return 10;
    case 3:
        return 7 + Head[4];
    case 4:
        return 22;
    default:
        return 0;
    }
}
} // namespace

void TCRVioTcp::Socks5Negotiate() {
    std::uint8_t buf[1024];
    const std::string user = FProxyOptions.Username(), password = FProxyOptions.Password();
    // Each field carries its length in one byte: a longer one is refused
    // before anything goes to the proxy.
    auto tooLong = [](const char* field) {
        char text[96];
        std::snprintf(text, sizeof text, texts::SocksFieldTooLong, field);
        throw SocketException(text, 0);
    };
    if (user.size() > 255) tooLong("user name");
    if (password.size() > 255) tooLong("password");
    std::uint8_t v4[4];
    // Mirrors the choice made in WriteSocks5Address: only a host that is neither an IPv4 literal
    // nor resolved locally travels as a name and is bound by the one-byte length.
    if (!ParseIPv4(FHostName, v4) && !FProxyOptions.ResolveDNS() && Utf8ToCp1252(FHostName).size() > 255)
        tooLong("host name");
    if (user.empty()) {
        const std::uint8_t greeting[] = {5, 1, 0};
        WriteAll(greeting, 3);
    } else {
        // Version, number of methods, then the methods: 0 is no authentication, 2 is user name and
        // password.
        const std::uint8_t greeting[] = {5, 2, 0, 2};
        WriteAll(greeting, 4);
    }
    if (ReadNoWait(buf, 0, 2) < 2) RaiseStreamError();
    if (buf[0] != 5 || buf[1] == 0xFF) throw SocketException(texts::SocksAccessDenied, 0);
    // The proxy chooses the method. If it picks 0 although credentials were offered, this exchange
    // is skipped and the password is never sent.
    if (buf[1] == 2) {
        int n = 0;
        // The leading 1 is the version of the password exchange, which is numbered separately from
        // SOCKS itself.
        buf[n++] = 1;
        buf[n++] = static_cast<std::uint8_t>(user.size());
        std::memcpy(buf + n, user.data(), std::min<std::size_t>(user.size(), 255));
        n += static_cast<int>(std::min<std::size_t>(user.size(), 255));
        buf[n++] = static_cast<std::uint8_t>(password.size());
        std::memcpy(buf + n, password.data(), std::min<std::size_t>(password.size(), 255));
        n += static_cast<int>(std::min<std::size_t>(password.size(), 255));
        WriteAll(buf, n);
        std::memset(buf, 0, static_cast<std::size_t>(n)); // the password does not linger
        if (ReadNoWait(buf, 0, 2) < 2) RaiseStreamError();
        if (buf[1] != 0) throw SocketException(texts::SocksAccessDenied, 0);
    }
    int n = 0;
    buf[n++] = 5;
    buf[n++] = 1;
    buf[n++] = 0;
    WriteSocks5Address(buf, n, FPort, FHostName);
    WriteAll(buf, n);
    const int got = ReadNoWait(buf, 0, sizeof buf);
    // Seven bytes is the shortest reply Socks5Length can describe, one with an empty name; it also
    // guarantees that the type and length bytes it reads are there.
    if (got < 7) RaiseStreamError();
    if (buf[1] != 0)
        throw SocketException(std::string(texts::SocksAccessDenied) + " [" + std::to_string(buf[1]) + "]", 0);
    const int expected = Socks5Length(buf);
    if (expected == 0)
        throw SocketException(
            std::string(texts::UnknownSocksAddressType) + " [" + std::to_string(buf[3]) + "]", 0);
    // The reply may arrive in pieces: with 7 bytes of an IPv4 reply in hand, the missing 3 are
    // read in behind them. Surplus bytes cannot be put back into the stream, so a longer reply is
    // refused.
    if (got < expected) {
        if (ReadNoWait(buf, got, expected - got) < expected - got) RaiseStreamError();
    } else if (got > expected) {
        throw SocketException(texts::SocksResponseTooLarge, 0);
    }
}

// ------------------------------------------------------------ HTTP CONNECT

std::string TCRVioTcp::ReadLine() {
    std::uint8_t buf[1024];
    // Sixteen bytes is the length of a bare "HTTP/1.1 200" with its closing CR LF CR LF, so the
    // first read does not run past such a head.
    int size = ReadNoWait(buf, 0, 16);
    if (size < 1) RaiseStreamError();
    // state counts how many bytes of CR LF CR LF have just matched. A CR out of place restarts at
    // 1, since it may begin a new terminator; any other mismatch resets to 0.
    int state = 0, scanned = 0;
    for (;;) {
        for (; scanned < size && state < 4; ++scanned) {
            const std::uint8_t c = buf[scanned];
            if (c == '\r')
                state = (state == 0 || state == 2) ? state + 1 : 1;
            else if (c == '\n' && (state == 1 || state == 3))
                ++state;
            else
                state = 0;
        }
        if (state == 4) break;
        // Ask only for what could complete the terminator: nothing past the
        // head is taken from the stream.
        const int want = 4 - state;
        if (size + 4 >= static_cast<int>(sizeof buf)) throw SocketException(texts::HttpResponseTooLarge, 0);
        const int got = ReadNoWait(buf, size, want);
        if (got < 1) RaiseStreamError();
        size += got;
    }
    return Cp1252ToUtf8(
        std::string_view(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(scanned - 4)));
}

void TCRVioTcp::HttpNegotiate() {
    std::string agent;
    // A blank provider name leaves agent empty, so the request carries no user agent line.
    if (!Trim(FProviderName).empty()) agent = texts::UserAgentLine + FProviderName;
    std::string request;
    if (!FProxyOptions.Username().empty()) {
        const std::string pair = FProxyOptions.Username() + ":" + FProxyOptions.Password();
        const TBytes encoded = TBase64::Encode(TBytes(pair.begin(), pair.end()));
        const std::string credentials(encoded.begin(), encoded.end());
        request = FormatText(texts::HttpConnectAuth, FHostName, FPort, agent, credentials);
    } else {
        request = FormatText(texts::HttpConnect, FHostName, FPort, agent);
    }
    request = Utf8ToCp1252(request);
    WriteAll(reinterpret_cast<const std::uint8_t*>(request.data()), static_cast<int>(request.size()));
    std::fill(request.begin(), request.end(), '\0'); // the credentials do not linger
    const std::string head = ReadLine();
    const std::string version = head.substr(0, 9);
    if (version != "HTTP/1.1 " && version != "HTTP/1.0 ")
        throw SocketException(texts::UnknownHttpVersion + version, 0);
    // Only 200 opens the tunnel; other success codes are refused too. The error text is the reply
    // from the status code onward.
    if (head.substr(9, 3) != "200") throw SocketException(texts::HttpError + head.substr(9), 0);
}

// ------------------------------------------------------------ server side

void TCRVioTcp::ReadSocksRequest(std::string& Host, int& Port) {
    std::uint8_t buf[1024];
    int size = ReadNoWait(buf, 0, sizeof buf);
    if (size < 2) RaiseStreamError();
    // Tops up buf to count bytes in total and keeps size in step; it does nothing when the first
    // read already brought enough.
    const auto need = [&](int count) {
        if (size >= count) return;
        if (count > static_cast<int>(sizeof buf)) throw SocketException(texts::UnknownSocksVersion, 0);
        const int got = ReadNoWait(buf, size, count - size);
        if (got < count - size) RaiseStreamError();
        size += got;
    };
    if (buf[0] == 4) {
        FSocksVersion = svSocks4;
        // Eight fixed bytes plus at least the zero that ends the user name. The loop below reads
        // until that zero arrives; the name itself is not used.
        need(9);
        while (std::memchr(buf + 8, 0, static_cast<std::size_t>(size - 8)) == nullptr) {
            if (size >= static_cast<int>(sizeof buf)) RaiseStreamError();
            const int got = ReadNoWait(buf, size, static_cast<int>(sizeof buf) - size);
            if (got < 1) RaiseStreamError();
            size += got;
        }
        if (buf[1] != 1) throw SocketException(texts::UnsupportedSocksCommand, 0);
        Port = (buf[2] << 8) | buf[3];
        Host = std::to_string(buf[4]) + "." + std::to_string(buf[5]) + "." + std::to_string(buf[6]) + "." +
               std::to_string(buf[7]);
        return;
    }
    if (buf[0] != 5) throw SocketException(texts::UnknownSocksVersion, 0);
    FSocksVersion = svSocks5;
    // The second byte counts the methods that follow, so an offer of two needs four bytes.
    need(2 + buf[1]);
    bool none = false, password = false;
    for (int i = 0; i < buf[1]; ++i) {
        none = none || buf[2 + i] == 0;
        password = password || buf[2 + i] == 2;
    }
    if (!none && !password) throw SocketException(texts::UnsupportedSocksAuth, 0);
    const std::uint8_t answer[] = {5, 0};
    WriteAll(answer, 2);
    // The buffer is reused for the request proper, and size starts afresh so that need counts this
    // message alone.
    size = ReadNoWait(buf, 0, sizeof buf);
    // Socks5Length looks at the fifth byte for a name, so five must be present before it is
    // called.
    if (size < 5) RaiseStreamError();
    if (buf[0] != 5) throw SocketException(texts::UnknownSocksVersion, 0);
    if (buf[1] != 1) throw SocketException(texts::UnsupportedSocksCommand, 0);
    const int expected = Socks5Length(buf);
    if (expected == 0) throw SocketException(texts::UnknownSocksAddressType, 0);
    need(expected);
    char text[64];
    switch (buf[3]) {
    case 1:
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", buf[4], buf[5], buf[6], buf[7]);
        Host = text;
        break;
    case 3:
        Host = Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(buf + 5), buf[4]));
        break;
    default:
        // Only type 4 gets here, as Socks5Length gave 0 for unknown types. Each pair of bytes
        // becomes one group, padded with zeros.
        Host.clear();
        for (int i = 0; i < 8; ++i) {
            std::snprintf(text, sizeof text, "%s%02X%02X", i ? ":" : "", buf[4 + 2 * i], buf[5 + 2 * i]);
            Host += text;
        }
    }
    // The port is the last two bytes of the message, wherever the address form puts them.
    Port = (buf[expected - 2] << 8) | buf[expected - 1];
}

void TCRVioTcp::WriteSocksResponse(const std::string& Host, int Port) {
    std::uint8_t buf[300]; // room for a host name of 255 bytes
    int n = 0;
    // The version was recorded by ReadSocksRequest, which therefore has to run first; without it
    // the call ends in the exception below. The version 4 answer ignores Host and Port.
    if (FSocksVersion == svSocks4) {
        const std::uint8_t granted[8] = {0, 0x5A, 0, 0, 0, 0, 0, 0};
        std::memcpy(buf, granted, 8);
        n = 8;
    } else if (FSocksVersion == svSocks5) {
        buf[n++] = 5;
        buf[n++] = 0;
        buf[n++] = 0;
        WriteSocks5Address(buf, n, Port, Host);
    } else {
        throw SocketException(texts::UnknownSocksVersion, 0);
    }
    WriteAll(buf, n);
}
