// TTCPBlockSocket: SOCKS 4/4a and 5 client, HTTP CONNECT tunnel, and the TLS
// plug-in interface with its no-TLS plug-in.
#include "terminals/sockets/blocksock.h"
#include "terminals/sockets/ssl_openssl.h"

#include "platform/Socket.h"
#include "platform/Threads.h"
#include "terminals/sockets/SocketUtils.h"

#include <mutex>

namespace {

const char* const kNoTLS = "SSL/TLS support is not compiled!";

std::mutex gSSLFactoryLock;

TSSLClass& SSLFactory() {
    // OpenSSL is loaded only when a socket starts TLS.
    static TSSLClass factory = [](TTCPBlockSocket* s) -> std::unique_ptr<TCustomSSL> {
        return std::make_unique<TSSLOpenSSL>(s);
    };
    return factory;
}

} // namespace

void SetSSLImplementation(TSSLClass Factory) {
    std::lock_guard<std::mutex> g(gSSLFactoryLock);
    SSLFactory() = std::move(Factory);
}

TSSLClass SSLImplementation() {
    std::lock_guard<std::mutex> g(gSSLFactoryLock);
    return SSLFactory();
}

// ------------------------------------------------------------------ TCustomSSL

TCustomSSL::TCustomSSL(TTCPBlockSocket* Value) : FSocket(Value) {}

void TCustomSSL::ReturnError() {
    FLastError = -1;
    FLastErrorDesc = kNoTLS;
}

bool TCustomSSL::CreateSelfSignedCert(const std::string&) {
    return false;
}

void TCustomSSL::Assign(const TCustomSSL& Value) {
    Username = Value.Username;
    Password = Value.Password;
    VerifyCert = Value.VerifyCert;
    SSLType = Value.SSLType;
    KeyPassword = Value.KeyPassword;
    Ciphers = Value.Ciphers;
    CertificateFile = Value.CertificateFile;
    PrivateKeyFile = Value.PrivateKeyFile;
    FCertCAFile = Value.FCertCAFile;
    CertCA = Value.CertCA;
    TrustCertificate = Value.TrustCertificate;
    TrustCertificateFile = Value.TrustCertificateFile;
    Certificate = Value.Certificate;
    PrivateKey = Value.PrivateKey;
    PFX = Value.PFX;
    PFXfile = Value.PFXfile;
    CertComplianceLevel = Value.CertComplianceLevel;
    SNIHost = Value.SNIHost;
}

bool TCustomSSL::Connect() {
    ReturnError();
    return false;
}

bool TCustomSSL::Accept() {
    ReturnError();
    return false;
}

bool TCustomSSL::Shutdown() {
    ReturnError();
    return false;
}

bool TCustomSSL::BiShutdown() {
    ReturnError();
    return false;
}

int TCustomSSL::SendBuffer(const void*, int) {
    ReturnError();
    return -1;
}

int TCustomSSL::RecvBuffer(void*, int) {
    ReturnError();
    return -1;
}

int TCustomSSL::WaitingData() {
    ReturnError();
    return 0;
}

bool TCustomSSL::DoVerifyCert() {
    return OnVerifyCert ? OnVerifyCert(this) : true;
}

// ------------------------------------------------------------------ SOCKS

TSocksBlockSocket::TSocksBlockSocket() = default;

bool TSocksBlockSocket::SocksOpen() {
    FUsingSocks = false;
    if (FSocksType == ST_Socks4) {
        FUsingSocks = true;
        return true;
    }
    bool ok = false;
    FBypassFlag = true;
    if (FSocksUsername.empty())
        SendString(std::string("\x05\x01\x00", 3));
    else
        SendString(std::string("\x05\x02\x02\x00", 4));
    if (FLastError == 0) {
        std::string answer = RecvBufferStr(2, FSocksTimeout);
        if (FLastError == 0 && answer.size() >= 2 && answer[0] == 5) {
            if (answer[1] == 0)
                ok = true;
            else if (answer[1] == 2) {
                std::string auth = std::string(1, '\x01') + static_cast<char>(FSocksUsername.size()) +
                                   FSocksUsername + static_cast<char>(FSocksPassword.size()) + FSocksPassword;
                SendString(auth);
                answer = RecvBufferStr(2, FSocksTimeout);
                ok = FLastError == 0 && answer.size() == 2 && answer[1] == 0;
            }
        }
    }
    FBypassFlag = false;
    FUsingSocks = ok;
    return ok;
}

std::string TSocksBlockSocket::SocksCode(std::string IP, const std::string& Port) {
    if (!FSocksResolver) IP = ResolveName(IP);
    std::uint16_t port = ResolvePort(Port);
    std::string out;
    if (FSocksType == ST_Socks4) {
        out = CodeInt(port);
        if (IsIP(IP))
            out += IPToID(IP) + FSocksUsername + std::string(1, '\0');
        else // 4a: the proxy resolves the name
            out += IPToID("0.0.0.1") + FSocksUsername + std::string(1, '\0') + IP + std::string(1, '\0');
    } else {
        if (IsIP(IP))
            out = std::string(1, '\x01') + IPToID(IP);
        else if (IsIP6(IP))
            out = std::string(1, '\x04') + StrToIp6(IP);
        else
            out = std::string(1, '\x03') + static_cast<char>(IP.size()) + IP;
        out += CodeInt(port);
    }
    return out;
}

bool TSocksBlockSocket::SocksRequest(std::uint8_t Cmd, const std::string& IP, const std::string& Port) {
    FBypassFlag = true;
    std::string request;
    if (FSocksType == ST_Socks4)
        request = std::string(1, '\x04') + static_cast<char>(Cmd) + SocksCode(IP, Port);
    else
        request =
            std::string(1, '\x05') + static_cast<char>(Cmd) + std::string(1, '\0') + SocksCode(IP, Port);
    SendString(request);
    FBypassFlag = false;
    return FLastError == 0;
}

int TSocksBlockSocket::SocksDecode(const std::string& Value) {
    auto byteAt = [&](size_t i) -> unsigned {
        return i < Value.size() ? static_cast<unsigned char>(Value[i]) : 0;
    };
    FSocksResponsePort = "0";
    if (FSocksType == ST_Socks4) {
        if (Value.size() >= 4) FSocksResponsePort = std::to_string(DecodeInt(Value, 3));
        FSocksResponseIP = std::to_string(byteAt(4)) + "." + std::to_string(byteAt(5)) + "." +
                           std::to_string(byteAt(6)) + "." + std::to_string(byteAt(7));
        return 8;
    }
    size_t next = 4;
    switch (byteAt(3)) {
    case 1:
        FSocksResponseIP = std::to_string(byteAt(4)) + "." + std::to_string(byteAt(5)) + "." +
                           std::to_string(byteAt(6)) + "." + std::to_string(byteAt(7));
        next = 8;
        break;
    case 3: {
        size_t len = byteAt(4);
        FSocksResponseIP = Value.substr(5, len);
        next = 5 + len;
        break;
    }
    case 4:
        FSocksResponseIP = Ip6ToStr(Value.substr(4, 16));
        next = 20;
        break;
    default:
        return static_cast<int>(next);
    }
    if (Value.size() >= next + 2)
        FSocksResponsePort = std::to_string(DecodeInt(Value, static_cast<int>(next) + 1));
    return static_cast<int>(next + 2);
}

bool TSocksBlockSocket::SocksResponse() {
    FSocksLastError = -1;
    FSocksResponseIP.clear();
    FSocksResponsePort.clear();
    FBypassFlag = true;
    bool ok = false;
    std::string answer;
    if (FSocksType == ST_Socks4) {
        answer = RecvBufferStr(8, FSocksTimeout);
        ok = FLastError == 0 && answer.size() == 8 && answer[0] == 0;
    } else {
        answer = RecvBufferStr(4, FSocksTimeout);
        if (FLastError == 0 && answer.size() == 4 && answer[0] == 5) {
            ok = true;
            switch (static_cast<unsigned char>(answer[3])) {
            case 1:
                answer += RecvBufferStr(4, FSocksTimeout);
                break;
            case 3: {
                std::string len = RecvBufferStr(1, FSocksTimeout);
                answer += len;
                if (FLastError == 0 && !len.empty())
                    answer += RecvBufferStr(static_cast<unsigned char>(len[0]), FSocksTimeout);
                break;
            }
            case 4:
                answer += RecvBufferStr(16, FSocksTimeout);
                break;
            default:
                ok = false;
            }
            if (ok) answer += RecvBufferStr(2, FSocksTimeout);
            ok = ok && FLastError == 0;
        }
    }
    if (ok) {
        FSocksLastError = static_cast<unsigned char>(answer[1]);
        ok = FSocksLastError == 0 || FSocksLastError == 90;
        if (ok) SocksDecode(answer);
    }
    FBypassFlag = false;
    return ok;
}

// ------------------------------------------------------------------ TTCPBlockSocket

TTCPBlockSocket::TTCPBlockSocket() : TTCPBlockSocket(SSLImplementation()) {}

TTCPBlockSocket::TTCPBlockSocket(const TSSLClass& SSLPlugin) {
    FSSL = SSLPlugin ? SSLPlugin(this) : std::make_unique<TSSLNone>(this);
}

TTCPBlockSocket::~TTCPBlockSocket() {
    CloseSocket();
    FSSL.reset();
}

void TTCPBlockSocket::CloseSocket() {
    if (FSSL && FSSL->SSLEnabled()) FSSL->Shutdown();
    if (FSocket != INVALID_SOCKET && FLastError == 0) {
        // Tell the peer we are done, and drain what it still sends: closing
        // with unread input would reset the connection and lose our data.
        platform::Shutdown(FSocket, platform::ShutdownHow::Send);
        Purge();
    }
    TBlockSocket::CloseSocket();
}

int TTCPBlockSocket::WaitingData() {
    if (FSSL->SSLEnabled() && !FBypassFlag) {
        int n = FSSL->WaitingData();
        if (n != 0) return n;
    }
    return TBlockSocket::WaitingData();
}

void TTCPBlockSocket::Listen() {
    if (FSocksIP.empty()) {
        TBlockSocket::Listen();
        return;
    }
    std::string sip = GetLocalSinIP();
    if (sip == "0.0.0.0") sip = ResolveName(LocalName());
    std::string sport = std::to_string(GetLocalSinPort());
    TBlockSocket::Connect(FSocksIP, FSocksPort);
    bool ok = FLastError == 0 && SocksOpen();
    if (ok) ok = SocksRequest(2, sip, sport);
    if (ok) ok = SocksResponse();
    if (!ok && FLastError == 0) SetLastError(WSANO_RECOVERY);
    FSocksLocalIP = FSocksResponseIP == "0.0.0.0" ? FSocksIP : FSocksResponseIP;
    FSocksLocalPort = FSocksResponsePort;
    FSocksRemoteIP.clear();
    FSocksRemotePort.clear();
    ExceptCheck();
    DoStatus(HR_Listen, "");
}

TSocket TTCPBlockSocket::Accept() {
    if (!FUsingSocks) return TBlockSocket::Accept();
    if (!SocksResponse() && FLastError == 0) SetLastError(WSANO_RECOVERY);
    FSocksRemoteIP = FSocksResponseIP;
    FSocksRemotePort = FSocksResponsePort;
    ExceptCheck();
    DoStatus(HR_Accept, "");
    return FSocket;
}

void TTCPBlockSocket::SocksDoConnect(const std::string& IP, const std::string& Port) {
    TBlockSocket::Connect(FSocksIP, FSocksPort);
    if (FLastError == 0) {
        bool ok = SocksOpen();
        if (ok) ok = SocksRequest(1, IP, Port);
        if (ok) ok = SocksResponse();
        if (!ok && FLastError == 0) SetLastError(WSASYSNOTREADY);
        FSocksLocalIP = FSocksResponseIP;
        FSocksLocalPort = FSocksResponsePort;
        FSocksRemoteIP = IP;
        FSocksRemotePort = Port;
    }
    ExceptCheck();
    DoStatus(HR_Connect, IP + ":" + Port);
}

void TTCPBlockSocket::HTTPTunnelDoConnect(const std::string& IP, const std::string& Port) {
    std::string port = std::to_string(ResolvePort(Port));
    TBlockSocket::Connect(FHTTPTunnelIP, FHTTPTunnelPort);
    if (FLastError != 0) return;
    FHTTPTunnel = false;
    std::string target = IsIP6(IP) ? "[" + IP + "]" : IP;
    std::string request = "CONNECT " + target + ":" + port + " HTTP/1.0\r\n";
    if (!FHTTPTunnelUser.empty())
        request +=
            "Proxy-Authorization: Basic " + EncodeBase64(FHTTPTunnelUser + ":" + FHTTPTunnelPass) + "\r\n";
    SendString(request + "\r\n");
    while (FLastError == 0) {
        std::string line = RecvTerminated(FHTTPTunnelTimeout, "\n");
        if (FLastError != 0) break;
        if (line.rfind("HTTP/", 0) == 0 && line.size() > 11) FHTTPTunnel = line[9] == '2';
        if (line.empty() || line == "\r") break;
    }
    if (FLastError == 0 && !FHTTPTunnel) SetLastError(WSAECONNREFUSED);
    FHTTPTunnelRemoteIP = IP;
    FHTTPTunnelRemotePort = Port;
    ExceptCheck();
}

void TTCPBlockSocket::DoAfterConnect() {
    if (OnAfterConnect) OnAfterConnect(this);
}

void TTCPBlockSocket::Connect(const std::string& IP, const std::string& Port) {
    if (!FSocksIP.empty())
        SocksDoConnect(IP, Port);
    else if (!FHTTPTunnelIP.empty())
        HTTPTunnelDoConnect(IP, Port);
    else
        TBlockSocket::Connect(IP, Port);
    if (FLastError == 0) DoAfterConnect();
}

void TTCPBlockSocket::SSLDoConnect() {
    ResetLastError();
    if (!FSSL->Connect()) SetLastError(WSASYSNOTREADY);
    ExceptCheck();
}

void TTCPBlockSocket::SSLDoShutdown() {
    ResetLastError();
    FSSL->BiShutdown();
}

bool TTCPBlockSocket::SSLAcceptConnection() {
    ResetLastError();
    if (!FSSL->Accept()) SetLastError(WSASYSNOTREADY);
    ExceptCheck();
    return FLastError == 0;
}

std::string TTCPBlockSocket::GetLocalSinIP() {
    return FUsingSocks ? FSocksLocalIP : TBlockSocket::GetLocalSinIP();
}

std::string TTCPBlockSocket::GetRemoteSinIP() {
    if (FUsingSocks) return FSocksRemoteIP;
    if (FHTTPTunnel) return FHTTPTunnelRemoteIP;
    return TBlockSocket::GetRemoteSinIP();
}

int TTCPBlockSocket::GetLocalSinPort() {
    if (!FUsingSocks) return TBlockSocket::GetLocalSinPort();
    try {
        return std::stoi(FSocksLocalPort);
    } catch (...) {
        return 0;
    }
}

int TTCPBlockSocket::GetRemoteSinPort() {
    if (FUsingSocks) return ResolvePort(FSocksRemotePort);
    if (FHTTPTunnel) return ResolvePort(FHTTPTunnelRemotePort);
    return TBlockSocket::GetRemoteSinPort();
}

int TTCPBlockSocket::SendBuffer(const void* Buffer, int Length) {
    if (!FSSL->SSLEnabled() || FBypassFlag) return TBlockSocket::SendBuffer(Buffer, Length);
    if (TestStopFlag()) return 0;
    ResetLastError();
    DoMonitor(true, Buffer, Length);
    const char* p = static_cast<const char*>(Buffer);
    int total = 0;
    while (total < Length) {
        int piece = std::min(FSendMaxChunk, Length - total);
        LimitBandwidth(piece, FMaxSendBandwidth, FNextSend);
        int r = FSSL->SendBuffer(p + total, piece);
        if (FSSL->LastError() != 0 || r < 0) {
            SetLastError(WSASYSNOTREADY);
            break;
        }
        total += r;
        FSendCounter += r;
        DoStatus(HR_WriteCount, std::to_string(r));
    }
    ExceptCheck();
    return total;
}

int TTCPBlockSocket::RecvBuffer(void* Buffer, int Length) {
    if (!FSSL->SSLEnabled() || FBypassFlag) return TBlockSocket::RecvBuffer(Buffer, Length);
    if (TestStopFlag()) return 0;
    ResetLastError();
    LimitBandwidth(Length, FMaxRecvBandwidth, FNextRecv);
    int r = FSSL->RecvBuffer(Buffer, Length);
    if (FSSL->LastError() != 0 || r < 0) SetLastError(WSASYSNOTREADY);
    ExceptCheck();
    if (r <= 0) return 0;
    FRecvCounter += r;
    DoStatus(HR_ReadCount, std::to_string(r));
    DoMonitor(false, Buffer, r);
    DoReadFilter(Buffer, r);
    return r;
}

std::string TTCPBlockSocket::GetErrorDescEx() {
    if (FLastError == WSASYSNOTREADY && FSSL && FSSL->LastError() != 0) return FSSL->LastErrorDesc();
    return TBlockSocket::GetErrorDescEx();
}
