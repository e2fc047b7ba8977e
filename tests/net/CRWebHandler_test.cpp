// The buffered web connection over an in-memory stream: lines split over
// reads, bytes left after a line, direct and buffered reads, merged writes
// and the reference count.
#include "net/CRWebHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

// Hands out the queued pieces one per read and records every write.
class MemoryConnection : public TCRWebHandler {
public:
    std::deque<std::string> Pieces;
    std::vector<int> Writes;
    std::vector<int> ReadSizes;

    int DirectWrite(const void*, int, int Count) override {
        Writes.push_back(Count);
        return Count;
    }
    bool IsValid() override { return true; }
    void RaiseLastError() override { throw SocketException("ended"); }
    int ReadNoWait(void* Buffer, int Offset, int Count) override {
        ReadSizes.push_back(Count);
        if (Pieces.empty()) return 0;
        std::string& piece = Pieces.front();
        const int n = std::min<int>(Count, static_cast<int>(piece.size()));
        std::memcpy(static_cast<char*>(Buffer) + Offset, piece.data(), n);
        piece.erase(0, n);
        if (piece.empty()) Pieces.pop_front();
        return n;
    }
};

} // namespace

TEST(WebHandler, LinesEndOnlyWithCrLfAndLeaveTheRestBuffered) {
    auto* c = new MemoryConnection();
    c->Pieces = {"HTTP/1.1 2", "00 OK\nstill\r", "\n\r\nbody"};
    EXPECT_EQ(c->ReadLine(), "HTTP/1.1 200 OK\nstill");
    EXPECT_EQ(c->ReadLine(), "");
    char buffer[8] = {};
    EXPECT_EQ(c->Read(buffer, 0, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "body");
    EXPECT_THROW(c->ReadLine(), SocketException);
    TCRWebHandler::Release(c);
}

TEST(WebHandler, LargeReadsGoStraightToTheCallerSmallOnesThroughTheBuffer) {
    MemoryConnection* c = new MemoryConnection();
    c->Pieces = {std::string(5000, 'a'), std::string(5000, 'b')};
    std::vector<char> big(4096);
    EXPECT_EQ(c->Read(big.data(), 0, 4096), 4096);
    EXPECT_EQ(c->ReadSizes.back(), 4096);
    char small[100];
    EXPECT_EQ(c->Read(small, 0, 100), 100);
    EXPECT_EQ(c->ReadSizes.back(), READ_BUFFER_SIZE);
    EXPECT_EQ(c->BufferedCount(), 5000 - 4096 - 100);
    TCRWebHandler::Release(c);
}

TEST(WebHandler, BufferedWritesLeaveInBlocks) {
    auto* c = new MemoryConnection();
    c->BeginWriteBuffering();
    const std::string piece(10000, 'x');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c->Write(piece.data(), 0, 10000), 10000);
    EXPECT_EQ(c->Writes, (std::vector<int>{16384}));
    c->EndWriteBuffering();
    EXPECT_EQ(c->Writes, (std::vector<int>{16384, 13616}));
    // A block of its own size on an empty buffer goes out whole.
    c->BeginWriteBuffering();
    const std::string block(20000, 'y');
    c->Write(block.data(), 0, 20000);
    EXPECT_EQ(c->Writes.back(), 20000);
    c->EndWriteBuffering();
    TCRWebHandler::Release(c);
}

// A connection that takes only part of each block, as a peer that went away.
class ShortConnection : public MemoryConnection {
public:
    int DirectWrite(const void* Buffer, int Offset, int Count) override {
        MemoryConnection::DirectWrite(Buffer, Offset, Count);
        return Count / 2;
    }
};

TEST(WebHandler, ABufferedBlockWrittenInPartReachesTheCaller) {
    struct Case {
        const char* what;
        int first, second; // sizes written while buffering
    };
    const Case cases[] = {
        {"a block of its own size", 20000, 0},
        {"the buffer filled", 10000, 10000},
        {"the tail at the end", 100, 0},
    };
    for (const Case& c : cases) {
        auto* s = new ShortConnection();
        const std::string bytes(20000, 'z');
        std::string error;
        try {
            s->BeginWriteBuffering();
            s->Write(bytes.data(), 0, c.first);
            if (c.second) s->Write(bytes.data(), 0, c.second);
            s->EndWriteBuffering();
        } catch (const SocketException& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, "ended") << c.what;
        TCRWebHandler::Release(s);
    }
}

TEST(WebHandler, TheLastReleaseFreesTheObject) {
    auto* c = new MemoryConnection();
    c->AddRef();
    TCRWebHandler::Release(c);
    EXPECT_EQ(c->RefCount(), 1);
    TCRWebHandler::Release(c); // freed; a sanitizer build would see a leak otherwise
    TCRWebHandler::Release(nullptr);
}
