// A raw queue on the private print server whose device is a TCP listener of
// the test: what a raw job delivers can be read back byte for byte.
#pragma once

#include <string>

namespace testsupport {

// Created on the test print server (started if needed) and removed again
// when it goes. Not copyable; one test thread uses it.
class RawQueue {
public:
    RawQueue();
    ~RawQueue();
    RawQueue(const RawQueue&) = delete;
    RawQueue& operator=(const RawQueue&) = delete;

    const std::string& Name() const { return FName; }
    // Everything one job's connection delivers, up to its close;
    // "(no connection)" when none comes within timeoutMs.
    std::string ReceiveJob(int timeoutMs);
    // A job that must come through byte for byte: printer commands, the
    // bytes code page 1252 leaves undefined, a NUL, then every byte value.
    static std::string EveryByte();

private:
    int FListener = -1;
    std::string FName;
};

} // namespace testsupport
