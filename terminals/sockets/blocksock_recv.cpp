// TBlockSocket's receiving side: packets, exact counts, terminated lines,
// length-prefixed blocks, peeking and purging, all through the line buffer.
#include "terminals/sockets/blocksock.h"

#include "framework/Streams.h"
#include "platform/Socket.h"
#include "platform/Threads.h"
#include "terminals/sockets/SocketUtils.h"

#include <algorithm>
#include <cstring>

int TBlockSocket::RecvBuffer(void* Buffer, int Length) {
    if (TestStopFlag()) return 0;
    LimitBandwidth(Length, FMaxRecvBandwidth, FNextRecv);
    long r = platform::Recv(FSocket, Buffer, Length);
    if (r == 0) {
        SetLastError(WSAECONNRESET); // the peer closed the connection
    } else
        SockCheck(r < 0 ? -1 : 0);
    ExceptCheck();
    if (r <= 0) return 0;
    int n = static_cast<int>(r);
    FRecvCounter += n;
    DoStatus(HR_ReadCount, std::to_string(n));
    DoMonitor(false, Buffer, n);
    DoReadFilter(Buffer, n);
    return n;
}

std::string TBlockSocket::RecvPacket(int Timeout) {
    ResetLastError();
    std::string result;
    if (!FBuffer.empty()) {
        result.swap(FBuffer);
        return result;
    }
    platform::Sleep(0);
    int n = WaitingData();
    if (n > 0) {
        result.resize(n);
        int x = RecvBuffer(result.data(), n);
        result.resize(x);
    } else if (CanRead(Timeout)) {
        n = WaitingData();
        if (n == 0) {
            // Readable with nothing to read: the peer closed, or the
            // connection failed (the read tells which).
            char probe;
            long r = platform::Recv(FSocket, &probe, 1, true);
            if (r < 0)
                SockCheck(-1);
            else
                SetLastError(WSAECONNRESET);
        } else {
            result.resize(n);
            int x = RecvBuffer(result.data(), n);
            result.resize(x);
        }
    } else if (FLastError == 0)
        SetLastError(WSAETIMEDOUT);
    if (FConvertLineEnd && !result.empty()) {
        if (FLastCR && result[0] == '\n')
            result.erase(0, 1);
        else if (FLastLF && result[0] == '\r')
            result.erase(0, 1);
        FLastCR = false;
        FLastLF = false;
    }
    ExceptCheck();
    return result;
}

int TBlockSocket::RecvBufferEx(void* Buffer, int Len, int Timeout) {
    ResetLastError();
    if (Len <= 0) return 0;
    char* out = static_cast<char*>(Buffer);
    int got = 0;
    std::string rest;
    while (got < Len) {
        std::uint32_t start = GetTick();
        std::string packet = RecvPacket(Timeout);
        if (FLastError != 0) break;
        int take = std::min<int>(Len - got, static_cast<int>(packet.size()));
        std::memcpy(out + got, packet.data(), take);
        got += take;
        rest = packet.substr(take);
        if (got >= Len) break;
        if (!FInterPacketTimeout && Timeout >= 0) {
            Timeout -= static_cast<int>(TickDelta(start, GetTick()));
            if (Timeout <= 0) {
                SetLastError(WSAETIMEDOUT);
                break;
            }
        }
    }
    // Whatever did not fit is served by the next read.
    FBuffer = rest + FBuffer;
    return got;
}

std::string TBlockSocket::RecvBufferStr(int Len, int Timeout) {
    if (Len < 1) return std::string();
    // The length may come from the peer (RecvBlock): grow with what really
    // arrives instead of reserving whatever was announced.
    constexpr int kPiece = 65536;
    std::string result;
    while (static_cast<int>(result.size()) < Len) {
        int want = std::min(kPiece, Len - static_cast<int>(result.size()));
        std::string piece(want, '\0');
        int x = RecvBufferEx(piece.data(), want, Timeout);
        if (FLastError != 0) return std::string();
        result.append(piece, 0, x);
        if (x < want) break;
    }
    return result;
}

std::uint8_t TBlockSocket::RecvByte(int Timeout) {
    ResetLastError();
    std::uint8_t result = 0;
    if (FBuffer.empty()) FBuffer = RecvPacket(Timeout);
    if (FLastError == 0 && !FBuffer.empty()) {
        result = static_cast<std::uint8_t>(FBuffer[0]);
        FBuffer.erase(0, 1);
    }
    ExceptCheck();
    return result;
}

std::int32_t TBlockSocket::RecvInteger(int Timeout) {
    std::string s = RecvBufferStr(4, Timeout);
    if (FLastError != 0 || s.size() < 4) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[i]);
    return static_cast<std::int32_t>(v);
}

std::string TBlockSocket::RecvTerminated(int Timeout, const std::string& Terminator) {
    ResetLastError();
    if (Terminator.empty()) return std::string();
    bool lineEndMode = FConvertLineEnd && Terminator == "\r\n";
    std::string collected;
    int found = 0; // position from 1; 0 while not found
    size_t endLength = Terminator.size();
    for (;;) {
        std::uint32_t start = GetTick();
        collected += RecvPacket(Timeout);
        if (FLastError != 0) break;
        if (lineEndMode) {
            std::string seen;
            int p = PosCRLF(collected, seen);
            if (p > 0) {
                found = p;
                endLength = seen.size();
                if (seen == "\r") FLastCR = true;
                if (seen == "\n") FLastLF = true;
            }
        } else {
            auto p = collected.find(Terminator);
            if (p != std::string::npos) found = static_cast<int>(p) + 1;
        }
        // The limit is on the line: a short line followed by more data in
        // the same packet is not an overlong line.
        size_t lineLength = found > 0 ? static_cast<size_t>(found - 1) : collected.size();
        if (FMaxLineLength != 0 && lineLength > static_cast<size_t>(FMaxLineLength)) {
            SetLastError(WSAENOBUFS);
            found = 0;
            break;
        }
        if (found > 0) break;
        if (!FInterPacketTimeout && Timeout >= 0) {
            Timeout -= static_cast<int>(TickDelta(start, GetTick()));
            if (Timeout <= 0) {
                SetLastError(WSAETIMEDOUT);
                break;
            }
        }
    }
    std::string result;
    if (found > 0) {
        result = collected.substr(0, found - 1);
        collected.erase(0, found - 1 + endLength);
    }
    FBuffer = collected;
    ExceptCheck();
    return result;
}

std::string TBlockSocket::RecvString(int Timeout) {
    std::string s = RecvTerminated(Timeout, "\r\n");
    if (FLastError != 0) return std::string();
    return s;
}

std::string TBlockSocket::RecvBlock(int Timeout) {
    std::int32_t n = RecvInteger(Timeout);
    if (FLastError != 0) return std::string();
    return RecvBufferStr(n, Timeout);
}

int TBlockSocket::RecvBufferFrom(void* Buffer, int Length) {
    if (TestStopFlag()) return 0;
    LimitBandwidth(Length, FMaxRecvBandwidth, FNextRecv);
    platform::SocketAddress from;
    long r = platform::RecvFrom(FSocket, Buffer, Length, from);
    SockCheck(r < 0 ? -1 : 0);
    ExceptCheck();
    if (r < 0) return 0;
    platform::ToRecordLayout(from, FRemoteSin.Bytes);
    FRecvCounter += r;
    DoStatus(HR_ReadCount, std::to_string(r));
    DoMonitor(false, Buffer, static_cast<int>(r));
    return static_cast<int>(r);
}

int TBlockSocket::PeekBuffer(void* Buffer, int Length) {
    long r = platform::Recv(FSocket, Buffer, Length, true);
    SockCheck(r < 0 ? -1 : 0);
    ExceptCheck();
    return r < 0 ? 0 : static_cast<int>(r);
}

std::uint8_t TBlockSocket::PeekByte(int Timeout) {
    // A byte already read ahead is the next one a read would return.
    if (!FBuffer.empty()) {
        ResetLastError();
        return static_cast<std::uint8_t>(FBuffer[0]);
    }
    std::uint8_t b = 0;
    if (CanRead(Timeout)) {
        PeekBuffer(&b, 1);
        return b;
    }
    SetLastError(WSAETIMEDOUT);
    return 0;
}

void TBlockSocket::Purge() {
    platform::Sleep(1);
    try {
        while (!FBuffer.empty() || WaitingData() > 0) {
            RecvPacket(0);
            if (FLastError != 0) break;
        }
    } catch (...) {
        // Purging never fails: whatever went wrong is dropped with the data.
    }
    ResetLastError();
}

void TBlockSocket::RecvStreamRaw(TStream& Stream, int Timeout) {
    for (;;) {
        std::string packet = RecvPacket(Timeout);
        if (FLastError != 0) break;
        Stream.WriteString(packet);
    }
}

void TBlockSocket::RecvStreamSize(TStream& Stream, int Timeout, std::int64_t Size) {
    std::int64_t chunks = Size / FSendMaxChunk;
    for (std::int64_t i = 0; i < chunks; ++i) {
        std::string s = RecvBufferStr(FSendMaxChunk, Timeout);
        if (FLastError != 0) return;
        Stream.WriteString(s);
    }
    int rest = static_cast<int>(Size % FSendMaxChunk);
    if (rest > 0) {
        std::string s = RecvBufferStr(rest, Timeout);
        if (FLastError == 0) Stream.WriteString(s);
    }
}

void TBlockSocket::RecvStream(TStream& Stream, int Timeout) {
    std::int32_t size = RecvInteger(Timeout);
    if (FLastError == 0) RecvStreamSize(Stream, Timeout, static_cast<std::uint32_t>(size));
}

void TBlockSocket::RecvStreamIndy(TStream& Stream, int Timeout) {
    std::int32_t size = RecvInteger(Timeout);
    if (FLastError == 0) RecvStreamSize(Stream, Timeout, static_cast<std::uint32_t>(SwapBytes(size)));
}
