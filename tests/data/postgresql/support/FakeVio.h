// A scripted byte stream for tests of the session layer without a server:
// reads are served from queued chunks, one chunk (or part of it) a call,
// and writes are recorded.
#pragma once

#include "net/CRVio.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace testsupport {

class FakeVio : public TCRVio {
public:
    // Queues bytes the next reads return; a read never crosses a chunk.
    void Feed(const std::string& bytes) { FChunks.push_back(bytes); }
    void Feed(const TBytes& bytes) { FChunks.emplace_back(bytes.begin(), bytes.end()); }
    // Writes accept at most this many bytes (0: none, a failure).
    void SetWriteLimit(int limit) { FWriteLimit = limit; }

    const std::string& Written() const { return FWritten; }
    int WriteCalls() const { return FWriteCalls; }
    int ReadCalls() const { return FReadCalls; }

    void Connect() override {}
    bool GetConnected() override { return true; }
    int ReadNoWait(void* Buffer, int Offset, int Count) override {
        ++FReadCalls;
        if (FChunks.empty()) {
            SetLastError("connection closed by the peer", 104);
            return 0;
        }
        std::string& chunk = FChunks.front();
        const int n = std::min<int>(Count, static_cast<int>(chunk.size()));
        std::memcpy(static_cast<char*>(Buffer) + Offset, chunk.data(), static_cast<size_t>(n));
        chunk.erase(0, static_cast<size_t>(n));
        if (chunk.empty()) FChunks.pop_front();
        return n;
    }
    int WriteNoWait(const void* Buffer, int Offset, int Count) override {
        ++FWriteCalls;
        const int n = FWriteLimit < 0 ? Count : std::min(Count, FWriteLimit);
        if (n == 0) {
            SetLastError("broken pipe", 32);
            return 0;
        }
        FWritten.append(static_cast<const char*>(Buffer) + Offset, static_cast<size_t>(n));
        if (FWriteLimit >= 0) FWriteLimit -= n;
        return n;
    }
    bool WaitForData(int) override { return !FChunks.empty(); }

private:
    std::deque<std::string> FChunks;
    std::string FWritten;
    int FWriteLimit = -1;
    int FWriteCalls = 0;
    int FReadCalls = 0;
};

// Bytes from a list of values, for readable fixtures.
inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

} // namespace testsupport
